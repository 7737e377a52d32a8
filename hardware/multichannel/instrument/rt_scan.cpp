// The reflection and transmission scan of the multichannel instrument: a
// baseline pass records the lamp-and-detector spectrum (straight through,
// or on a reference sample) into the BaselineStore, and a data pass at each
// angle divides the sample's spectrum by it.
//
// Its measurement and point rule serve the translation scan's R&T mode too.
#include <algorithm>
#include <cmath>
#include <cstdlib>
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

bool RtMeasure() { return TqqMeasure(5, 0) != 0 && TqqMeasure(ScanSettings.Revs, 0) != 0; }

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
  bool DataPass();
  bool SampleAngleMove(double angle, int transmission);

  bool dataOnly_, baselineOnly_;
  AngleBase_Class& base_;
  int type_ = 4;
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
  const int n = RtSelectedCount();
  const int each = RtGeneralized(type_) ? 2 : 1;
  for (double j : angles_) {
    if (!fixed && !horizontalT) {
      if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(j);
      if (base_.AngleSet(j, transmission, 0) != 0) return false;
      if (base_.clamped != 0 || base_.keptOutside != 0) continue;
    }
    if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(base_.AngleGet());
    const double angle = base_.AngleGet();
    HardwareStatusText(StrPrintf("Acquiring Data at Angle = %.5g", angle));
    if (!RtMeasure()) return false;
    if (!RtRoom(set, n * each)) return false;
    const TqqPSG_Class& g = TqqPSG();
    int b = 0;
    for (int i = 0; i < TqqChannels.count && b < BaselineStore.count; ++i) {
      if (!RtSelected(i)) continue;
      // Only a pixel the baseline holds: its wavelength is the next one's.
      if (static_cast<float>(TqqChannelWvl(i)) !=
          BaselineStore.wavelength[static_cast<std::size_t>(b)])
        continue;
      const auto u = static_cast<std::size_t>(i);
      set.numPoints += RtPointRule(&set.points[set.numPoints], type_, RtIntensity(i), g.a2[u],
                                   g.b2[u], b, TqqChannelWvl(i), angle, errorScale_);
      ++b;
    }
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
  if (!RtRoom(set, RtSelectedCount() * (RtGeneralized(type) ? 2 : 1))) return false;
  const TqqPSG_Class& g = TqqPSG();
  int b = 0;
  for (int i = 0; i < TqqChannels.count && b < BaselineStore.count; ++i) {
    if (!RtSelected(i)) continue;
    if (static_cast<float>(TqqChannelWvl(i)) !=
        BaselineStore.wavelength[static_cast<std::size_t>(b)])
      continue;
    const auto u = static_cast<std::size_t>(i);
    DataPoint* out = &set.points[set.numPoints];
    const int added = RtPointRule(out, type, RtIntensity(i), g.a2[u], g.b2[u], b, TqqChannelWvl(i),
                                  angle, errorScale);
    // The grid position; the second value and bar as the R&T scan's (0, 1).
    for (int k = 0; k < added; ++k) {
      out[k].stamp = static_cast<float>(x);
      out[k].extra1 = static_cast<float>(y);
    }
    set.numPoints += added;
    ++b;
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
  // The compensator's cross and non-polarized measurement (its four-position
  // baseline) is not built: measured as a plain pair it would be wrong.
  if (RceDetConfig.rceFlag != 0 && RtGeneralized(InstrumentSettings.rtType)) {
    ShowErrorBox("The cross & non-polarized R&T types are not available yet");
    return 0;
  }
  // The multiple-angle base cannot take its sample out of the beam: its
  // baseline is always on a reference sample.
  if (CurrentAngleBase() == &PrulAngle()) InstrumentSettings.rtRefSample = 1;
  if (dataOnly && BaselineStore.count == 0) {
    ShowErrorBox("No baseline data");
    return 0;
  }
  DataSet& set = ExpData[CurrentDataSlot];
  if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
  HardCancelFlag = 0;
  HardwareAction action("R&T Scan", 1, 1);
  RtRun run(dataOnly, baselineOnly);
  run.Run();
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
