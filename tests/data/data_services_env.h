// The data-services fixture: the data store of DataFileTest plus a small
// stand-in for the fit's wavelength and angle lists, fresh range settings
// and fresh remembered values.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/data_info.h"
#include "data/data_types.h"
#include "data/data_window.h"
#include "data/fit_wvl_link.h"
#include "data/halvora.h"
#include "data/range_settings.h"
#include "tests/data/data_test_env.h"

namespace zt {

// The fit's lists as the data services see them: appended in the order
// given, looked up within the relative tolerance.
class FakeFitWvls final : public FitWvlLink {
 public:
  std::vector<double> wvl;
  std::vector<int> used;
  int first = -1, last = -1;
  int rebuilt = 0;
  std::vector<double> angles;
  double angleValue[5] = {};

  void SetList(std::vector<double> w) {
    wvl = std::move(w);
    used.assign(wvl.size(), 0);
  }
  int Count() override { return static_cast<int>(wvl.size()); }
  double At(int i) override { return wvl[static_cast<std::size_t>(i)]; }
  int Find(double w) override {
    for (std::size_t i = 0; i < wvl.size(); ++i)
      if (std::fabs(w - wvl[i]) < std::fabs(1e-6 * w)) return static_cast<int>(i);
    return -1;
  }
  int Append(double w) override {
    if (Count() >= WvlCapacity.load()) return -1;
    wvl.push_back(w);
    used.push_back(0);
    return Count() - 1;
  }
  void Clear() override {
    wvl.clear();
    used.clear();
  }
  void ClearUsed() override { std::fill(used.begin(), used.end(), 0); }
  void MarkUsed(int i) override { used[static_cast<std::size_t>(i)] = 1; }
  void SetWindow(int f, int l) override { first = f, last = l; }
  void RebuildUsedList() override { ++rebuilt; }
  int AngleCount() override { return static_cast<int>(angles.size()); }
  double NominalAngle(int i) override { return angles[static_cast<std::size_t>(i)]; }
  double AngleValue(int i) override { return angleValue[i]; }
  void SetAngleValue(int i, double v) override { angleValue[i] = v; }
  void SetOneAngle(double a) override {
    angles.assign(1, a);
    angleValue[0] = a;
  }
  // Weighting mode 0 compares Psi and Delta as they are.
  int weighting = 0;
  bool FitWeighting(int& mode) override {
    mode = weighting;
    return true;
  }
  bool SetFitWeighting(int mode) override {
    weighting = mode;
    return true;
  }
  bool ToFitRepresentation(DataPoint&) override { return true; }
};

class DataServicesTest : public DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    RangeSettings_ResetForTests();
    RangeSettings_ResetChannels();
    ExpAdd_ResetForTests();
    ExpDataWindow_ResetForTests();
    HalvoraExchange_ResetForTests();
    for (int t = 0; t < kDataTypeCount; ++t) DataTypes[t].selected = 1;
    RegisterFitWvlLink(&fits);
  }
  void TearDown() override {
    RegisterFitWvlLink(nullptr);
    RangeSettings_ResetForTests();
    ExpAdd_ResetForTests();
    ExpDataWindow_ResetForTests();
    HalvoraExchange_ResetForTests();
    DataFileTest::TearDown();
  }
  // Points in stored order.
  static std::vector<int> Selected(const DataSet& s) {
    std::vector<int> out;
    for (int i = 0; i < s.numPoints; ++i) out.push_back(s.points[i].selected);
    return out;
  }
  FakeFitWvls fits;
};

}  // namespace zt
