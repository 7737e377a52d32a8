#include "hardware/measurement/procedures/scan_record.h"

#include <cstring>

#include "core/current_slot.h"
#include "core/log.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/method_line.h"
#include "hardware/link/attachments.h"
#include "hardware/measurement/model_mueller_at.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/measurement/procedures/scan_summary.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_point_result.h"
#include "model/model.h"

namespace {

constexpr std::int32_t kTypeE = 0, kTypeEt = 3, kTypeDpolE = 56, kTypeDpolEt = 59;

std::uint8_t LowByte(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// The window correction in force goes with the data: the generator's
// effects take the polarizer azimuth and zone averaging of this point and
// are copied into the model of the set's slot.
void KeepWindowEffects(PSG_Class& psg) {
  if (AttachWinMode() == 0) return;
  psg.WinEffects.Pol = psg.PolAzimuth();
  psg.WinEffects.zoneAveMode = psg.ZoneAverage;
  const int slot = CurrentDataSlot;
  if (slot >= 0 && slot < kModelCount) Models[slot].options.WinEffects = psg.WinEffects;
}

}  // namespace

bool ScanAppendPoint(DataSet& set, const DataPoint& point) {
  if (set.points == nullptr || set.numPoints < 0 || set.numPoints >= DataPointCapacity.load())
    return false;
  set.points[set.numPoints++] = point;
  return true;
}

int RetarderModeInUse() {
  const PSG_Class& psg = *CurrentPsg();
  const bool inUse = psg.comppresent != 0 && psg.SampleType != 2 && psg.SampleType != 6;
  return inUse ? psg.RetarderMode : 0;
}

int ScanRecordResults(const MeasPointResults& r, double wvl, double angle, double time,
                      double stamp, int enabled, double extra1, double extra2) {
  DataChanged = 1;
  PSG_Class& psg = *CurrentPsg();
  DataSet& set = ExpData[CurrentDataSlot];
  DataPoint t{};
  t.selected = LowByte(enabled);
  t.fileSlot = 0;
  t.fileMode = LowByte(set.mode);
  t.fileStamp1 = LowByte(set.stamp1Kind);
  t.ellipsometerType = LowByte(RetarderModeInUse());
  t.fileStamp2 = LowByte(set.stamp2Kind);
  t.type = 0;
  t.wvl = static_cast<float>(wvl);
  t.angle = static_cast<float>(angle);
  t.value1 = t.value2 = t.sigma1 = t.sigma2 = -999.0f;
  t.stamp = static_cast<float>(stamp);
  t.time = static_cast<float>(time);
  t.extra1 = static_cast<float>(extra1);
  t.extra2 = static_cast<float>(extra2);
  KeepWindowEffects(psg);
  const int type = psg.SampleType;
  if (type == 2) {
    // Psi and Delta, then the further pairs 3, 2 and 1, at the scaled angle.
    const double factor = psg.aniso_angle != 0 ? psg.aniso_angle : 1.0;
    t.angle = static_cast<float>(angle * factor);
    const bool trans = psg.Transmission != 0;
    const double* values[4] = {nullptr, r.sub[2], r.sub[1], r.sub[0]};
    const std::int32_t codes[4] = {148, 152, 188, 192};
    int appended = 0;
    for (int k = 0; k < 4; ++k) {
      DataPoint p = t;
      p.type = codes[k] + (trans ? 3 : 0);
      const double v[4] = {r.psi, r.delta, r.psiSigma, r.deltaSigma};
      const double* q = values[k] != nullptr ? values[k] : v;
      p.value1 = static_cast<float>(q[0]), p.value2 = static_cast<float>(q[1]);
      p.sigma1 = static_cast<float>(q[2]), p.sigma2 = static_cast<float>(q[3]);
      if (ScanAppendPoint(set, p)) ++appended;
    }
    return appended;
  }
  if (type == 1) {
    // Group B: the main pair, the Jones quality, then the further pairs 2
    // and 1, at the scaled angle.
    const double factor = psg.aniso_angle != 0 ? psg.aniso_angle : 1.0;
    t.angle = static_cast<float>(angle * factor);
    const bool trans = psg.Transmission != 0;
    const double main[4] = {r.psi, r.delta, r.psiSigma, r.deltaSigma};
    const double jones[4] = {r.jonesQuality, r.jonesQuality, r.jonesQualitySigma,
                             r.jonesQualitySigma};
    const double* values[4] = {main, jones, r.sub[1], r.sub[0]};
    const std::int32_t codes[4][2] = {{18, 24}, {196, 199}, {19, 25}, {20, 26}};
    int appended = 0;
    for (int k = 0; k < 4; ++k) {
      DataPoint p = t;
      p.type = codes[k][trans ? 1 : 0];
      if (k == 1) p.selected = 0;
      const double* q = values[k];
      p.value1 = static_cast<float>(q[0]), p.value2 = static_cast<float>(q[1]);
      p.sigma1 = static_cast<float>(q[2]), p.sigma2 = static_cast<float>(q[3]);
      if (ScanAppendPoint(set, p)) ++appended;
    }
    return appended;
  }
  if (type != 0 && type != 5) {
    LogDiagnoseS(
        StrPrintf("ScanRecordPoint: sample type %d is not recorded in this version", type));
    return 0;
  }
  const bool trans = psg.Transmission != 0;
  int appended = 0;
  DataPoint p = t;
  p.type = trans ? kTypeEt : kTypeE;
  p.value1 = static_cast<float>(r.psi), p.value2 = static_cast<float>(r.delta);
  p.sigma1 = static_cast<float>(r.psiSigma), p.sigma2 = static_cast<float>(r.deltaSigma);
  if (ScanAppendPoint(set, p)) ++appended;
  if (type == 5) {
    p = t;
    p.type = trans ? kTypeDpolEt : kTypeDpolE;
    p.value1 = p.value2 = static_cast<float>(r.depol);
    p.sigma1 = p.sigma2 = static_cast<float>(r.depolSigma);
    if (ScanAppendPoint(set, p)) ++appended;
  }
  return appended;
}

int ScanRecordPoint(double wvl, double angle, double time, double stamp, int enabled, double extra1,
                    double extra2) {
  const PsgPointResultRec& last = PsgPointResult;
  // A failed reduction is never written as data.
  if (last.measured == 0 || !PsgBarDetermined(last.psiErr) || !PsgBarDetermined(last.deltaErr))
    return 0;
  // The reduction gives no further pairs in this version: a sample type 2
  // point would carry empty ones, so none is written.
  if (CurrentPsg()->SampleType == 2) {
    LogDiagnoseS("ScanRecordPoint: sample type 2 is not recorded in this version");
    return 0;
  }
  MeasPointResults r;
  r.psi = last.psi, r.delta = last.delta;
  r.psiSigma = last.psiErr, r.deltaSigma = last.deltaErr;
  r.depol = last.depol, r.depolSigma = last.depolErr;
  if (CurrentPsg()->SampleType == 1) {
    // The Mueller-matrix fit's pairs: 1 is rho_sp, 2 is rho_ps.
    const PsiDeltaSetRec& d = PsiDeltaSet;
    for (int k = 0; k < 2; ++k) {
      r.sub[k][0] = d.value[2 * k], r.sub[k][1] = d.value[2 * k + 1];
      r.sub[k][2] = d.error[2 * k], r.sub[k][3] = d.error[2 * k + 1];
    }
    r.jonesQuality = JonesQJ, r.jonesQualitySigma = JonesQJErr;
  }
  return ScanRecordResults(r, wvl, angle, time, stamp, enabled, extra1, extra2);
}

int ScanRecordRetarderPairs(double wvl, double angle) {
  const PsgPointResultRec& last = PsgPointResult;
  if (last.retarderPairs == 0) {
    static bool said = false;
    if (!said)
      LogDiagnoseS(
          "DruxScan:: the retarder's further pairs are not available; the points are "
          "recorded without them");
    said = true;
    return ScanRecordPoint(wvl, angle, 0, 0, 1, 0, 0);
  }
  if (last.measured == 0 || !PsgBarDetermined(last.psiErr) || !PsgBarDetermined(last.deltaErr))
    return 0;
  MeasPointResults r;
  r.psi = last.psi, r.delta = last.delta;
  r.psiSigma = last.psiErr, r.deltaSigma = last.deltaErr;
  r.depol = last.depol, r.depolSigma = last.depolErr;
  // The retarder's first pair is pair 2, its second pair 1; Psi negated
  // marks them as the retarder's. The point had no Mueller-matrix fit, so
  // its Jones quality stays unset.
  for (int k = 0; k < 2; ++k) {
    double* to = r.sub[1 - k];
    for (int i = 0; i < 4; ++i) to[i] = last.retarder[k][i];
    to[0] = -to[0];
  }
  PSG_Class& psg = *CurrentPsg();
  const int type = psg.SampleType;
  psg.SampleType = 1;
  const int appended = ScanRecordResults(r, wvl, angle, 0, 0, 1, 0, 0);
  psg.SampleType = type;
  return appended;
}

void ModelMuellerToPSG(double wvl, double angle, int transmission) {
  PSG_Class& psg = *CurrentPsg();
  const DataSet& exp = ExpData[0];
  DataPoint point{};
  if (exp.points != nullptr && exp.numPoints > 0) point = exp.points[0];
  point.ellipsometerType = 1;
  point.time =
      DynStartValid != 0
          ? static_cast<float>(static_cast<std::uint32_t>(TickMs() - DynStartTick) / 60000.0)
          : 0.0f;
  // No translator is fitted in this version: the point keeps its class.
  point.wvl = static_cast<float>(wvl < 1000 ? 5000.0 : wvl);
  const double factor = psg.aniso_angle != 0 ? psg.aniso_angle : 1.0;
  point.angle = static_cast<float>(angle * factor);
  point.type = transmission != 0 ? kTypeEt : kTypeE;
  RMat4 m;
  ModelMuellerOfPoint(point, &m);
  psg.MuellerMatrix = m;
}

void DruxStoreMethod() {
  DataSet& set = ExpData[CurrentDataSlot];
  set.methodLine[0] = '\0';
  MeasMethod_Capture(MethodSummaryRecord, kMethodDrux);
  std::string line;
  MeasMethod_DruxMethodLine(MethodSummaryRecord, line, &set);
  // The set keeps what its method text holds.
  const std::size_t n = std::min(line.size(), sizeof set.methodLine - 1);
  std::memcpy(set.methodLine, line.data(), n);
  set.methodLine[n] = '\0';
  DataSet_StoreSlotHeader(&set, &set, 1);
  DataSet_ParseMethod(&set, &MethodSummaryRecord, 0, 0);
}

void ScanAutoSave(int force) {
  const std::uint32_t now = static_cast<std::uint32_t>(TickMs());
  if (now < AutoSaveTick) AutoSaveTick = now;
  if (!force) {
    if (ScanSettings.AutoSave == 0) return;
    if (!(ScanSettings.AutoSaveMinutes * 60000.0 < static_cast<double>(now - AutoSaveTick))) return;
  }
  DruxStoreMethod();
  std::string path = ScanSettings.AutoSaveFile;
  const std::size_t sep = path.find_last_of("\\/");
  if (path.find('.', sep == std::string::npos ? 0 : sep + 1) == std::string::npos) path += ".dat";
  DataFileSave(&ExpData[CurrentDataSlot], 1, 0, path.c_str());
  AutoSaveTick = static_cast<std::uint32_t>(TickMs());
}
