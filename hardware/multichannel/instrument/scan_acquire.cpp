#include "hardware/multichannel/instrument/scan_acquire.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/time_utils.h"
#include "data/data_info.h"
#include "data/data_set.h"
#include "data/method_line.h"
#include "fit/engine/fit_orderings.h"
#include "hardware/link/angle_base.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "model/model.h"

namespace {

constexpr double kScanAcqDeg = 180.0 / 3.14159265358979323846;

// The point kinds of the standard and depolarization types, reflection and
// transmission.
constexpr int kScanAcqE = 0, kScanAcqEt = 3, kScanAcqDpolE = 56, kScanAcqDpolEt = 59;

bool ScanAcqRce() { return RceDetConfig.rceFlag == 1; }

void ScanAcqMoveTo(double setting) {
  TqqPSG_Class& g = TqqPSG();
  g.TqqPolMoveTo(g.Az1 + setting);
  WaitWithMessages(100);
}

bool ScanAcqSelected(int i) {
  const auto k = static_cast<std::size_t>(i);
  return TqqChanEnabled[k] != 0 && TqqChanMeasured[k] != 0;
}

// Room for `more` points beyond the set's count: the capacity grows when it
// can; false when it cannot.
bool ScanAcqRoom(const DataSet& set, int more) {
  const int need = set.numPoints + more;
  if (need > DataPointCapacity.load() &&
      (GrowDataPointCapacity(need) == 0 || need > DataPointCapacity.load()))
    return false;
  // The array itself must hold them: a capacity raised where no array was
  // reallocated is no room.
  const std::size_t block = VGAListBlockSize(set.points);
  return block == 0 || block >= static_cast<std::size_t>(need) * sizeof(DataPoint);
}

}  // namespace

int PointsPerWavelength(int type) {
  static const int kPoints[kInstrDataTypes] = {1, 2, 3, 11, 14};
  return type >= 0 && type < kInstrDataTypes ? kPoints[type] : 0;
}

int TqqFillPoint(DataPoint& point, int pixel, int type, double angle, double x, double y) {
  TqqStorePsiDelta(point, pixel, type, angle, 0.0, 0.0);
  point.stamp = static_cast<float>(x);
  point.extra1 = static_cast<float>(y);
  return 1;
}

int InstrumentScanAcquire(int slot, int transmission, int revs, double pol, double angle, double x,
                          double y) {
  if (slot < 0 || slot >= kDataSlots || ExpData[slot].points == nullptr) return kInstrNoStorage;
  DataSet& set = ExpData[slot];
  const int type = InstrumentSettings.dataType;
  if (type != 0 && type != 1) {
    ShowErrorBoxS(StrPrintf(
        "Data type %d is not measured by this instrument yet (0 standard, 1 depolarization)",
        type));
    return kInstrTypeRefused;
  }
  TqqPSG_Class& g = TqqPSG();
  int n = 0;
  for (int i = 0; i < TqqChannels.count; ++i)
    if (TqqChanEnabled[static_cast<std::size_t>(i)] != 0) ++n;
  // The whole spectrum must fit before anything is measured: a set is never
  // written past its capacity, and the points so far stay.
  if (!ScanAcqRoom(set, n * PointsPerWavelength(type))) {
    ShowErrorBox("Maximum # of data points exceeded");
    return kInstrSetFull;
  }
  double u = pol;
  if (InstrumentSettings.highAccuracy != 0 && type == 0)
    u = (static_cast<double>(TqqPolPos()) - g.Az1 >= 0 ? 1.0 : -1.0) * std::fabs(pol);
  const int measureRevs = revs > 0 ? revs : ScanSettings.Revs;
  ScanAcqMoveTo(u);
  if (TqqMeasure(measureRevs, 0) == 0) return kInstrNotMeasured;
  int twoZone = 0;
  if (InstrumentSettings.highAccuracy != 0) {
    g.a2z = g.a2, g.b2z = g.b2, g.coefErrZ = g.coefErr;
    if (ScanAcqRce()) g.a4z = g.a4, g.b4z = g.b4;
    g.firstZonePol = static_cast<double>(TqqPolPos());
    const double other = ScanAcqRce() ? (u < 0 ? u + 90 : u - 90) : -u;
    ScanAcqMoveTo(other);
    if (TqqMeasure(ScanSettings.Revs, 0) == 0) return kInstrNotMeasured;
    twoZone = 1;
  }
  TqqReduce(twoZone, 100000.0f, 0);
  AngleBase_Class* base = CurrentAngleBase();
  const bool prul = base == &PrulAngle() && PrulAngle().currentIndex >= 0;
  const WinEffCorrection win =
      prul ? WinEffCorrectionOf(PrulAngle().currentIndex) : WinEffCorrection{};
  const double minDelta = CurrentDataSlot >= 0 && CurrentDataSlot < kModelCount
                              ? ModelOptionsInUse(Models[CurrentDataSlot]).MinDelta
                              : -90.0;
  for (int i = 0; i < TqqChannels.count; ++i) {
    if (!ScanAcqSelected(i)) continue;
    double psi = g.Psi[i], delta = g.Delta[i];
    if (prul) win.Apply(TqqChannelWvl(i), &psi, &delta);
    while (minDelta > delta) delta += 360;
    while (minDelta + 360 < delta) delta -= 360;
    g.Psi[i] = psi, g.Delta[i] = delta;
    TqqFillPoint(set.points[set.numPoints++], i, transmission ? kScanAcqEt : kScanAcqE, angle, x,
                 y);
    if (type == 1) {
      DataPoint& p = set.points[set.numPoints++];
      TqqFillPoint(p, i, transmission ? kScanAcqDpolEt : kScanAcqDpolE, angle, x, y);
      p.value1 = static_cast<float>(g.psi2[i]);
      p.sigma1 = static_cast<float>(g.del2[i]);
    }
  }
  return 0;
}

void WinEffCorrection::Read(const std::string& text) {
  std::sscanf(text.c_str(), "%d,%d,%d,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &first, &second, &deltaMode,
              &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]);
  psiMode = 3;
}

double WinEffCorrection::DeltaOffset(double wvl) const {
  const double b = 10000.0 / wvl, cc = b * b;
  if (deltaMode == 2) return 0.5 * b * c[0] * (c[2] * cc * cc + c[1] * cc + 1);
  if (deltaMode == 1) return c[2] * cc * cc + c[3] / cc + c[1] * cc + c[0];
  return 0.0;
}

double WinEffCorrection::AnalyzerAngle(double wvl) const {
  if (psiMode != 3) return 45.0;
  const double b = 10000.0 / wvl;
  const double u = (0.2 * b) * (0.2 * b);
  return c[7] * u * u * u * u + c[6] * u * u * u + c[5] * u * u + c[4] * u + 45.0;
}

void WinEffCorrection::Apply(double wvl, double* psi, double* delta) const {
  *delta -= DeltaOffset(wvl);
  const double a = AnalyzerAngle(wvl);
  if (a == 45.0) return;
  *psi = std::atan(std::tan(*psi / kScanAcqDeg) / std::tan(a / kScanAcqDeg)) * kScanAcqDeg;
}

WinEffCorrection WinEffCorrectionOf(int index) {
  WinEffCorrection w;
  const std::string key = StrPrintf("WinEff%d", index);
  w.Read(HardwareCnfGet("PRUL", key.c_str(), ""));
  return w;
}

void FinishScanSet(DataSet& set, MethodLineSource& header) {
  if (set.numPoints > 1)
    std::qsort(set.points, static_cast<std::size_t>(set.numPoints), sizeof(DataPoint),
               DataPointCompare);
  DataSet_CountGroups(&set, 0);
  set.methodLine[0] = set.rtMethodLine[0] = '\0';
  TqqPSG_FillDataHeader(header);
}
