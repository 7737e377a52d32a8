// A clean data-store environment for the file tests: fresh program folder,
// capacities, data-type table, experimental and generated set 0, and a box
// responder that records every box and answers as the test says.
#pragma once
#include <gtest/gtest.h>
#include "tests/support/test_paths.h"

#include <string>
#include <vector>

#include "core/capacity_hooks.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/method_line.h"
#include "platform/message_box.h"
#include "platform/win_types.h"
#include "tests/support/test_home.h"

namespace zt {

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets left by an earlier test are freed before the memory list is.
    DataSets_ResetForTests();
    ResetTrackedMemory();
    ResetCapacityHooks();
    remote::ResetRemoteState();
    DDE_mode = 0;
    SpectralUnitsReset();
    MethodLine_ResetForTests();
    DataFile_ResetForTests();
    DataSets_ResetForTests();
    DataTypes_Init(1);
    DataSets_RegisterCapacityHooks();
    DataPointCapacity = 1000;
    DataSet_Allocate(&ExpData[0], 0, 0);
    DataSet_Allocate(&GenData[0], 0, 1);
    platform::SetBoxResponder([this](const platform::BoxRequest& box) {
      boxes.push_back(box.text);
      return answer;
    });
  }
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    remote::ResetRemoteState();
    DDE_mode = 0;
    DataSets_ResetForTests();
    ResetCapacityHooks();
    ResetTrackedMemory();
    MethodLine_ResetForTests();
    DataFile_ResetForTests();
    SpectralUnitsReset();
  }

  // Runs f as the body of a remote command with the given arguments.
  template <class F>
  void Remote(const std::string& args, F f) {
    DDE_ArgsCase = args;
    DDE_Args = args;
    for (char& c : DDE_Args) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    DDE_Return = "OK";
    DDE_mode = 1;
    f();
    DDE_mode = 0;
  }

  static std::string Fixture(const std::string& name) {
    return zt::SourceDir() + "/tests/data/fixtures/" + name;
  }
  bool SawBox(const std::string& part) const {
    for (const std::string& b : boxes)
      if (b.find(part) != std::string::npos) return true;
    return false;
  }

  TestHome home;
  std::vector<std::string> boxes;
  int answer = IDYES;
};

inline DataPoint MakePoint(int type, float wvl, float angle, float v1, float v2, float s1,
                           float s2) {
  DataPoint p{};
  p.selected = 1;
  p.type = type;
  p.wvl = wvl;
  p.angle = angle;
  p.value1 = v1;
  p.value2 = v2;
  p.sigma1 = s1;
  p.sigma2 = s2;
  return p;
}

inline void AddPoint(DataSet& s, const DataPoint& p) { s.points[s.numPoints++] = p; }

}  // namespace zt
