// The reflection and transmission scan of the multichannel instrument: a
// baseline pass records the lamp-and-detector spectrum (straight through,
// or on a reference sample) into the BaselineStore, and a data pass at each
// angle divides the sample's spectrum by it.
//
// Its measurement and point rule serve the translation scan's R&T mode too.
// On a rotating-compensator system the cross and non-polarized types take
// a four-position baseline and split the sample's light into its co- and
// cross-polarized parts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/fit_port.h"
#include "core/hard_cancel.h"
#include "core/message_boxes.h"
#include "core/ports.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/tracked_memory.h"
#include "data/data_info.h"
#include "data/data_types.h"
#include "data/data_point_sigma.h"
#include "data/data_set.h"
#include "data/method_line.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/remote_check.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_signal.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/rt_scan_param_dlg.h"
#include "hardware/multichannel/instrument/scan_acquire.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "remote/dde_args.h"

namespace {

constexpr double kRtRad = 3.14159265358979323846 / 180.0;
// "type=" 1..6 of a remote baseline: pT, sT, uT, pR, sR, uR.
constexpr int kRtRemoteTypes[6] = {4, 5, 6, 10, 11, 12};
constexpr int kRtBaselineKind = 6;  // uT
constexpr float kRtLeast = 0.00001f;

bool RtReflection(int type) { return (type >= 10 && type <= 12) || (type >= 38 && type <= 43); }

bool RtGeneralized(int type) { return type >= 32 && type <= 43; }

// The other member of a generalized pair, and whether a type is the pair's
// direct member (pp, ss, uu).
int RtPartner(int type) {
  switch (type) {
    case 32: return 34;
    case 34: return 32;
    case 33: return 35;
    case 35: return 33;
    case 36: return 37;
    case 37: return 36;
    case 38: return 40;
    case 40: return 38;
    case 39: return 41;
    case 41: return 39;
    case 42: return 43;
    case 43: return 42;
    default: return type;
  }
}

bool RtDirect(int type) {
  return type == 32 || type == 33 || type == 36 || type == 38 || type == 39 || type == 42;
}

// The polarizer setting of a type (degrees from the offset); false for a
// type that leaves the polarizer where it is.
bool RtPolSetting(int type, double userPol, double* setting) {
  switch (type) {
    case 4:
    case 7:
    case 10:
    case 32:
    case 34:
    case 38:
    case 40: *setting = 0; return true;
    case 5:
    case 8:
    case 11:
    case 33:
    case 35:
    case 39:
    case 41: *setting = 90; return true;
    case 6:
    case 9:
    case 12:
    case 36:
    case 37:
    case 42:
    case 43: *setting = userPol; return true;
    default: return false;
  }
}

// The pixel's intensity: on a rotating-compensator system the light's
// whole polarized intensity from both harmonics (stored back), else the
// generator's.
double RtIntensity(int i) {
  TqqPSG_Class& g = TqqPSG();
  const auto k = static_cast<std::size_t>(i);
  const double d = g.Attn[k] * kRtRad;
  if (RceDetConfig.rceFlag != 0 && g.Attn[k] > 0) {
    const double s = std::sin(d), h = (1 - std::cos(d)) / 2;
    g.intensity[k] = g.DC[k] * std::sqrt((g.a2[k] * g.a2[k] + g.b2[k] * g.b2[k]) / (s * s) +
                                         (g.a4[k] * g.a4[k] + g.b4[k] * g.b4[k]) / (h * h));
  }
  return g.intensity[k];
}

bool RtSelected(int i) {
  const auto k = static_cast<std::size_t>(i);
  return TqqChanEnabled[k] != 0 && TqqChanMeasured[k] != 0;
}

// A short settling measurement first, then the one kept.
bool RtMeasure(int settle = 5) {
  return TqqMeasure(settle, 0) != 0 && TqqMeasure(ScanSettings.Revs, 0) != 0;
}

// The compensator's cross and non-polarized measurement: the pair of a
// generalized type (pp with ps, or its transmission twin) split by the
// four-position baseline below into the co- and cross-polarized parts.
bool RtCrossMode(int type) { return RceDetConfig.rceFlag != 0 && (type == 32 || type == 38); }

// The four-position baseline: 18 values per selected pixel in the
// baseline's order (from the 4-omega coefficients at the polarizer at +45,
// -45, 0 and +90 degrees), kept between scans for data-only passes and
// grown when the pixels do.
using RtCrossRecord = std::array<float, 18>;
std::vector<RtCrossRecord> RtCrossRecords;

// Room for `more` points: the set grows when it can.
bool RtRoom(const DataSet& set, int more) {
  const int need = set.numPoints + more;
  if (need > DataPointCapacity.load() &&
      (GrowDataPointCapacity(need) == 0 || need > DataPointCapacity.load())) {
    ShowErrorBox("Maximum # of data points exceeded");
    return false;
  }
  return true;
}

int RtSelectedCount() {
  int n = 0;
  for (int i = 0; i < TqqChannels.count; ++i)
    if (RtSelected(i)) ++n;
  return n;
}

// The R&T point rule for every selected pixel the baseline holds (its
// wavelength is the baseline's next one), appended to the set after the
// last measurement; false (said why) when the set has no room for them.
bool RtAppendBaselinePixels(DataSet& set, int type, double angle, double errorScale) {
  if (!RtRoom(set, RtSelectedCount() * (RtGeneralized(type) ? 2 : 1))) return false;
  const TqqPSG_Class& g = TqqPSG();
  int b = 0;
  for (int i = 0; i < TqqChannels.count && b < BaselineStore.count; ++i) {
    if (!RtSelected(i)) continue;
    if (static_cast<float>(TqqChannelWvl(i)) !=
        BaselineStore.wavelength[static_cast<std::size_t>(b)])
      continue;
    const auto u = static_cast<std::size_t>(i);
    set.numPoints += RtPointRule(&set.points[set.numPoints], type, RtIntensity(i), g.a2[u], g.b2[u],
                                 b, TqqChannelWvl(i), angle, errorScale);
    ++b;
  }
  return true;
}

// The remote options into the settings; false after an error box, with
// nothing changed.
bool RtRemoteOptions(bool* baselineOnly) {
  InstrumentSettingsRec s = InstrumentSettings;
  double start = AngStart, end = AngEnd, by = AngBy;
  int revs = ScanSettings.Revs;
  if (DDE_HasKey("revs=")) TqqRevsFromArgs(&revs);
  *baselineOnly = DDE_HasWord("baseline");
  if (*baselineOnly) {
    s.rtRefSample = DDE_HasKey("baselineonsample") ? 1 : 0;
    double at = 0;
    DDE_GetDouble(at, "baselineonsample=");
    start = end = at, by = 1;
    int type = 1;
    DDE_GetInt(type, "type=");
    s.rtType = kRtRemoteTypes[std::clamp(type, 1, 6) - 1];
    if (DDE_HasKey("pol")) DDE_GetDouble(s.rtUserPol, "pol=");
  } else {
    DDE_GetDouble(start, "angstart=");
    DDE_GetDouble(end, "angend=");
    DDE_GetDouble(by, "angby=");
    if (by == 0) by = 1, end = start;
  }
  if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(by) ||
      !std::isfinite(s.rtUserPol)) {
    ShowErrorBox("The angle and polarizer options must be numbers");
    return false;
  }
  InstrumentSettings = s;
  AngStart = start, AngEnd = end, AngBy = by;
  ScanSettings.Revs = revs;
  return true;
}

// The scan after its settings; `stopped` tells whether it ended early.
class RtRun {
 public:
  RtRun(bool dataOnly, bool baselineOnly)
      : dataOnly_(dataOnly), baselineOnly_(baselineOnly), base_(*CurrentAngleBase()) {}

  void Run();
  bool stopped = false;

 private:
  bool Cancelled() {
    if (HardCancelFlag.load() == 0) return false;
    if (DDE_mode.load() != 0) ShowErrorBox("Escape key pressed");
    return true;
  }
  bool BaselinePass();
  bool CrossBaseline();
  bool DataPass();
  bool CrossData(DataSet& set, double angle);
  bool SampleAngleMove(double angle, int transmission);

  bool dataOnly_, baselineOnly_;
  AngleBase_Class& base_;
  int type_ = 4;
  bool cross_ = false;
  double errorScale_ = 0.01, reference_ = -999;
  std::vector<double> angles_;
};

void RtRun::Run() {
  DataSet& set = ExpData[CurrentDataSlot];
  HardwareStatusText("Preparing hardware for scan ...");
  RemoteDisplayStatus(3);
  DataSet_Delete(&set);
  SampleTiltMoveToAlign(ActiveSampleTilt());
  if (AngStart > AngEnd) std::swap(AngStart, AngEnd);
  if (AngBy <= 0) AngBy = 5;
  angles_ = InstrumentScanAngles(0.0001);
  reference_ = angles_.empty() ? -999.0 : angles_.front();
  type_ = InstrumentSettings.rtType;
  cross_ = RtCrossMode(type_);
  errorScale_ = RtTypePrepare(type_, InstrumentSettings.rtUserPol);
  TqqSelectChannels(-3);
  if (base_.horizontal != 0 && !RtReflection(type_)) AngStart = AngEnd = 0;
  if (!angles_.empty()) angles_ = InstrumentScanAngles(0.0001);
  if (!dataOnly_ && !BaselinePass()) {
    stopped = true;
    return;
  }
  if (baselineOnly_) return;
  stopped = !DataPass();
}

bool RtRun::BaselinePass() {
  if (Cancelled()) return false;
  if (InstrumentSettings.rtRefSample != 0) {
    if (InstrumentObject()->InstrumentMeasurePosition(reference_) != 0) return false;
  } else if (InstrumentObject()->InstrumentBaselinePosition() != 0) {
    return false;
  }
  TqqSelectChannels(-3);
  if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(base_.AngleGet());
  HardwareStatusText("Calculating DC Offset ...");
  if (RceDetConfig.rceFlag == 0 && TqqDcOffsetCorrect(ScanSettings.Revs) == 0) return false;
  BaselineStore.count = 0;
  DataSet& set = ExpData[CurrentDataSlot];
  DataSet_Delete(&set);
  HardwareStatusText("Acquiring Baseline Data ...");
  if (cross_) {
    if (!CrossBaseline()) return false;
    base_.RtBaselineEnd();
    return true;
  }
  if (!RtMeasure()) return false;
  if (!RtRoom(set, RtSelectedCount())) return false;
  const TqqPSG_Class& g = TqqPSG();
  const double angle = base_.AngleGet();
  for (int i = 0; i < TqqChannels.count && BaselineStore.count < 1400; ++i) {
    if (!RtSelected(i)) continue;
    float v = static_cast<float>(RtIntensity(i));
    if (std::fabs(v) < kRtLeast) v = kRtLeast;
    const float wvl = static_cast<float>(TqqChannelWvl(i));
    DataPoint& p = set.points[set.numPoints++];
    p = DataPoint{};
    p.type = kRtBaselineKind;
    p.wvl = wvl;
    p.angle = static_cast<float>(angle);
    p.value1 = v;
    p.sigma1 = static_cast<float>(errorScale_);
    p.selected = 1;
    const auto k = static_cast<std::size_t>(BaselineStore.count++);
    const auto u = static_cast<std::size_t>(i);
    BaselineStore.intensity[k] = v;
    BaselineStore.wavelength[k] = wvl;
    BaselineStore.alpha[k] = static_cast<float>(g.a2[u]);
    BaselineStore.beta[k] = static_cast<float>(g.b2[u]);
  }
  base_.RtBaselineEnd();
  return true;
}

bool RtRun::CrossBaseline() {
  try {
    if (RtCrossRecords.size() < static_cast<std::size_t>(TqqChannels.count))
      RtCrossRecords.resize(static_cast<std::size_t>(TqqChannels.count));
  } catch (const std::bad_alloc&) {
    ShowErrorBox("Unable to allocate storage for baseline data.");
    return false;
  }
  TqqPSG_Class& g = TqqPSG();
  std::vector<double> saved(static_cast<std::size_t>(TqqChannels.count), 0.0);
  constexpr double kPositions[4] = {45, -45, 0, 90};
  const auto sq = [](double a, double b) { return a * a + b * b; };
  for (int step = 0; step < 4; ++step) {
    if (Cancelled()) return false;
    g.TqqPolMoveTo(g.Az1 + kPositions[step]);
    if (!RtMeasure(2)) return false;
    int b = 0;
    for (int i = 0; i < TqqChannels.count && b < 1400; ++i) {
      if (!RtSelected(i)) continue;
      const auto u = static_cast<std::size_t>(i);
      const auto k = static_cast<std::size_t>(b++);
      RtCrossRecord& r = RtCrossRecords[k];
      double& S = saved[k];
      const double w = g.DC[u], A = w * g.a4[u], B = w * g.b4[u];
      switch (step) {
        case 0:
          S = w;
          r[14] = static_cast<float>(w), r[16] = static_cast<float>(A);
          r[17] = static_cast<float>(B);
          BaselineStore.wavelength[k] = static_cast<float>(TqqChannelWvl(i));
          BaselineStore.intensity[k] = static_cast<float>(w);
          BaselineStore.alpha[k] = BaselineStore.beta[k] = 0;
          BaselineStore.count = b;
          break;
        case 1: {
          r[0] = static_cast<float>(w), r[5] = static_cast<float>(A), r[6] = static_cast<float>(B);
          const double t = std::sqrt(sq(r[16], r[17]) / sq(r[5], r[6]));
          r[14] = static_cast<float>(0.5 * (t * r[0] + r[14]));
          r[15] = static_cast<float>(S - r[14]);
          break;
        }
        case 2:
          S = w;
          r[0] = static_cast<float>(w), r[2] = static_cast<float>(A), r[3] = static_cast<float>(B);
          break;
        default: {
          r[7] = static_cast<float>(w), r[9] = static_cast<float>(-A);
          r[10] = static_cast<float>(-B);
          const double t = std::sqrt(sq(r[2], r[3]) / sq(r[9], r[10]));
          r[0] = static_cast<float>(0.5 * (t * r[7] + r[0]));
          r[7] = static_cast<float>(r[0] / t);
          r[1] = static_cast<float>(S - r[0]);
          r[8] = static_cast<float>(r[7] - w);
          r[5] = -r[3], r[6] = r[2], r[12] = -r[10], r[13] = r[9];
          const double plus45 = sq(r[16], r[17]);
          r[4] = static_cast<float>(r[15] * std::sqrt(sq(r[2], r[3]) / plus45));
          r[11] = static_cast<float>(r[15] * std::sqrt(sq(r[9], r[10]) / plus45));
          break;
        }
      }
    }
  }
  return true;
}

// The cross and non-polarized data of every selected pixel the baseline
// holds, at polarizer 0 and +90 degrees: five points each, the whole
// intensity (m11) and the four co- and cross-polarized parts.
bool RtRun::CrossData(DataSet& set, double angle) {
  TqqPSG_Class& g = TqqPSG();
  const auto count = static_cast<std::size_t>(TqqChannels.count);
  std::vector<double> a0(count), b0(count), s0(count);
  g.TqqPolMoveTo(g.Az1);
  if (!RtMeasure(2)) return false;
  for (std::size_t u = 0; u < count; ++u) {
    s0[u] = g.DC[u];
    a0[u] = g.DC[u] * g.a4[u], b0[u] = g.DC[u] * g.b4[u];
  }
  g.TqqPolMoveTo(g.Az1 + 90);
  if (!RtMeasure(2)) return false;
  if (!RtRoom(set, 5 * RtSelectedCount())) return false;
  const bool reflection = RtReflection(type_);
  const int kinds[5] = {DataTypeCode(reflection ? "mm11" : "mm11t"), reflection ? 38 : 32,
                        reflection ? 39 : 33, reflection ? 40 : 34, reflection ? 41 : 35};
  int b = 0;
  // A baseline of another kind holds no records for its pixels.
  const int held = std::min(BaselineStore.count, static_cast<int>(RtCrossRecords.size()));
  for (int i = 0; i < TqqChannels.count && b < held; ++i) {
    if (!RtSelected(i)) continue;
    const auto k = static_cast<std::size_t>(b);
    if (static_cast<float>(TqqChannelWvl(i)) != BaselineStore.wavelength[k]) continue;
    ++b;
    const RtCrossRecord& r = RtCrossRecords[k];
    const auto u = static_cast<std::size_t>(i);
    const double n0 = r[2] * r[2] + r[3] * r[3], n9 = r[9] * r[9] + r[10] * r[10];
    const double x0 = (a0[u] * r[2] + b0[u] * r[3]) / n0, y0 = (b0[u] * r[2] - a0[u] * r[3]) / n0;
    const double T0 = (s0[u] - r[1] * x0 - r[4] * y0) / r[0];
    const double w = g.DC[u], a9 = w * g.a4[u], b9 = w * g.b4[u];
    const double x9 = (a9 * r[9] + b9 * r[10]) / n9, y9 = (b9 * r[9] - a9 * r[10]) / n9;
    const double T9 = (w - r[8] * x9 - r[11] * y9) / r[7];
    const double values[5] = {0.5 * (T0 + T9), 0.5 * (T0 + x0), 0.5 * (T9 - x9), 0.5 * (T9 + x9),
                              0.5 * (T0 - x0)};
    for (int e = 0; e < 5; ++e) {
      DataPoint& p = set.points[set.numPoints++];
      p = DataPoint{};
      p.type = kinds[e];
      p.wvl = static_cast<float>(TqqChannelWvl(i));
      p.angle = static_cast<float>(angle);
      p.value1 = static_cast<float>(values[e]);
      p.sigma1 = 0.01f;
      p.value2 = 0;
      p.sigma2 = 1;
      p.selected = 1;
    }
  }
  return true;
}

// To an angle for the sample: 0 moved; a refused or failed move, or one
// the base kept outside its range, stops the scan (said why).
bool RtRun::SampleAngleMove(double angle, int transmission) {
  if (base_.AngleSet(angle, transmission, 0) != 0) return false;
  if (base_.clamped != 0 || base_.keptOutside != 0) {
    ShowErrorBoxS(StrPrintf(
        "Specified angle (%.3f) exceeds operating range.\nThe measurement will be canceled.\n",
        angle));
    return false;
  }
  return true;
}

bool RtRun::DataPass() {
  HardwareStatusText("Preparing hardware for scan ...");
  const int transmission = RtReflection(type_) ? 0 : 1;
  const bool fixed = InstrumentAngleFixed();
  const bool horizontalT = base_.horizontal != 0 && transmission != 0;
  // No discrete angle chosen: nothing to measure.
  if (angles_.empty()) return true;
  if (!fixed && !SampleAngleMove(horizontalT ? 90 : reference_, transmission)) return false;
  if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(base_.AngleGet());
  DataSet& set = ExpData[CurrentDataSlot];
  DataSet_Delete(&set);
  for (double j : angles_) {
    if (!fixed && !horizontalT) {
      if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(j);
      if (base_.AngleSet(j, transmission, 0) != 0) return false;
      if (base_.clamped != 0 || base_.keptOutside != 0) continue;
    }
    if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(base_.AngleGet());
    InstrumentHeightAlign();
    const double angle = base_.AngleGet();
    HardwareStatusText(StrPrintf("Acquiring Data at Angle = %.5g", angle));
    if (cross_) {
      if (!CrossData(set, angle)) return false;
      if (Cancelled()) return false;
      continue;
    }
    if (!RtMeasure()) return false;
    if (!RtAppendBaselinePixels(set, type_, angle, errorScale_)) return false;
    if (Cancelled()) return false;
  }
  return true;
}

}  // namespace

int RtPointRule(DataPoint* out, int type, double intensity, double alpha, double beta, int b,
                double wvl, double angle, double errorScale) {
  if (b < 0 || b >= BaselineStore.count) return 0;
  const auto k = static_cast<std::size_t>(b);
  const double r = intensity / BaselineStore.intensity[k];
  const auto fill = [&](DataPoint& p, int kind, double value) {
    p = DataPoint{};
    p.type = kind;
    p.wvl = static_cast<float>(wvl);
    p.angle = static_cast<float>(angle);
    p.value1 = static_cast<float>(value);
    p.sigma1 = static_cast<float>((0.5 + r) * errorScale);
    p.value2 = 0;
    p.sigma2 = 1;
    p.selected = 1;
  };
  if ((type >= 4 && type <= 12)) {
    fill(out[0], type, r);
    return 1;
  }
  if (!RtGeneralized(type)) return 0;
  const double a0 = BaselineStore.alpha[k], b0 = BaselineStore.beta[k];
  const double phi = std::atan2(b0, a0), y = 1 / std::sqrt(a0 * a0 + b0 * b0);
  const double c = y * (alpha * std::cos(phi) + beta * std::sin(phi));
  const int partner = RtPartner(type);
  const auto share = [&](int kind) { return (RtDirect(kind) ? 0.5 * (1 + c) : 0.5 * (1 - c)) * r; };
  fill(out[0], partner, share(partner));
  fill(out[1], type, share(type));
  return 2;
}

bool RtTypeReflection(int type) { return RtReflection(type); }

double RtTypePrepare(int type, double userPol) {
  TqqPSG_Class& g = TqqPSG();
  if (double setting = 0; RtPolSetting(type, userPol, &setting)) g.TqqPolMoveTo(g.Az1 + setting);
  return RtReflection(type) ? DefaultSigma.dRefl : DefaultSigma.dTrans;
}

bool RtAppendGridPoints(DataSet& set, int type, double angle, double errorScale, double x,
                        double y) {
  const int first = set.numPoints;
  if (!RtAppendBaselinePixels(set, type, angle, errorScale)) return false;
  // The grid position; the second value and bar as the R&T scan's (0, 1).
  for (int k = first; k < set.numPoints; ++k) {
    set.points[k].stamp = static_cast<float>(x);
    set.points[k].extra1 = static_cast<float>(y);
  }
  return true;
}

int Instrument::InstrumentRTScan() {
  if (AngStart == 0 && AngEnd == 0) AngStart = AngEnd = CurrentAngleBase()->AngleGet();
  DataChanged = 1;
  if (SysInitFlagsHave(0x3FFF) == 0) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  TqqSelectChannels(-3);
  bool baselineOnly = false, dataOnly = false;
  if (DDE_mode.load() == 0) {
    if (RTScanParamDlgRun(&dataOnly, &baselineOnly) != 1) return 0;
  } else {
    if (!RtRemoteOptions(&baselineOnly)) return 0;
    dataOnly = !baselineOnly;
  }
  // The compensator's "Cross & Non-Polarized Refl." (34 in its list) is
  // measured as the reflection pair 38, and shown as 34 again afterwards.
  const bool crossRefl = RceDetConfig.rceFlag != 0 && InstrumentSettings.rtType == 34;
  if (crossRefl) InstrumentSettings.rtType = 38;
  // The multiple-angle base cannot take its sample out of the beam: its
  // baseline is always on a reference sample.
  if (CurrentAngleBase() == &PrulAngle()) InstrumentSettings.rtRefSample = 1;
  if (dataOnly && BaselineStore.count == 0) {
    if (crossRefl) InstrumentSettings.rtType = 34;
    ShowErrorBox("No baseline data");
    return 0;
  }
  DataSet& set = ExpData[CurrentDataSlot];
  if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
  HardCancelFlag = 0;
  HardwareAction action("R&T Scan", 1, 1);
  RtRun run(dataOnly, baselineOnly);
  run.Run();
  if (crossRefl) InstrumentSettings.rtType = 34;
  MethodLineSource header;
  FinishScanSet(set, header);
  const TqqPSG_Class& g = TqqPSG();
  header.rtPolAngle = static_cast<double>(TqqPolPos()) - g.Az1;
  header.rtRevolutions = ScanSettings.Revs;
  BuildRTMethodDescription(&set, header);
  RemoteDisplayStatus(2);
  action.End();
  ports::Fit().BuildWavelengthList(1);
  return 1;
}
