/*
 * Turns measured values into data points at the end of the current slot's set, and keeps the set's
 * method text and automatic saves up to date. Ellipsometric results are gathered into one
 * structure and expanded by sample type into one to four points; intensities are divided by a
 * stored baseline and, for analyzer types, split into a co- and a cross-polarised point. The
 * recorders return how many points were appended. They read the current generator, slot and last
 * point result, so these must still belong to the point being recorded. Both automatic saves
 * rebuild the method text before writing and share one timer.
 */
#include "hardware/measurement/procedures/scan_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/current_slot.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/method_line.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/link_state.h"
#include "hardware/measurement/model_mueller_at.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/measurement/procedures/scan_summary.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_point_result.h"
#include "model/optics/model.h"

namespace {

// Each transmission code lies 3 above its counterpart.
constexpr std::int32_t kTypeE = 0, kTypeEt = 3, kTypeDpolE = 56, kTypeDpolEt = 59;

// Keeps the low eight bits, so 256 becomes 0 and -1 becomes 255.
std::uint8_t LowByte(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// The window correction in force goes with the data: the generator's
// effects take the polarizer azimuth and zone averaging of this point and
// are copied into the model of the set's slot.
void KeepWindowEffects(PSG_Class& psg) {
  if (AttachWinMode() == 0) return;
  psg.WinEffects.Pol = psg.PolAzimuth();
  psg.WinEffects.zoneAveMode = psg.ZoneAverage;
  // The slot is checked against the model table here, as it also serves as an index into the data
  // sets.
  const int slot = CurrentDataSlot;
  if (slot >= 0 && slot < kModelCount) Models[slot].options.WinEffects = psg.WinEffects;
}

}  // namespace

// Appends a copy, or returns false and leaves the set untouched when it has no storage or is full.
// The callers count the successes, so a full set shows up as a lower count.
bool ScanAppendPoint(DataSet& set, const DataPoint& point) {
  if (set.points == nullptr || set.numPoints < 0 || set.numPoints >= DataPointCapacity.load())
    return false;
  set.points[set.numPoints++] = point;
  return true;
}

// Gives 0 when comppresent is not set or the sample type is 2 or 6, whatever RetarderMode holds.
// The result is stored with every ellipsometric point.
int RetarderModeInUse() {
  const PSG_Class& psg = *CurrentPsg();
  const bool inUse = psg.comppresent != 0 && psg.SampleType != 2 && psg.SampleType != 6;
  return inUse ? psg.RetarderMode : 0;
}

// Fills a template with what the points have in common, then copies it for each point and adds
// type, values and errors. With room in the set, sample type 0 gives one point, type 5 two, types
// 1 and 2 four each, and other types none.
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
  // Holds the place until the branch for the sample type writes its own pair.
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
    // The null first entry stands for the main pair, which is taken from v below. The rest run
    // from pair 3 down to pair 1, matching the order of the codes; transmission adds 3, so 148
    // becomes 151.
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
    // One row per point, with the second column for transmission. The distance between the columns
    // differs (18 to 24, but 196 to 199), so a fixed offset would not do.
    const std::int32_t codes[4][2] = {{18, 24}, {196, 199}, {19, 25}, {20, 26}};
    int appended = 0;
    for (int k = 0; k < 4; ++k) {
      DataPoint p = t;
      p.type = codes[k][trans ? 1 : 0];
      // The quality point is stored but left unselected, whatever the caller asked for the others.
      // It carries the same number in both value fields.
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
    // Starting again from the template drops the Psi and Delta just written; the depolarization
    // then fills both values and both errors.
    p = t;
    p.type = trans ? kTypeDpolEt : kTypeDpolE;
    p.value1 = p.value2 = static_cast<float>(r.depol);
    p.sigma1 = p.sigma2 = static_cast<float>(r.depolSigma);
    if (ScanAppendPoint(set, p)) ++appended;
  }
  return appended;
}

// Records the last point result under the given coordinates. Nothing is written unless the point
// was measured and both the Psi and the Delta error are determined. Sample type 1 also takes the
// pairs and the quality of the matrix fit, which must therefore have run for this same point.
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
    // The four numbers lie flat as Psi, Delta, Psi, Delta: k = 0 takes indices 0 and 1 for pair 1,
    // k = 1 takes 2 and 3 for pair 2.
    for (int k = 0; k < 2; ++k) {
      r.sub[k][0] = d.value[2 * k], r.sub[k][1] = d.value[2 * k + 1];
      r.sub[k][2] = d.error[2 * k], r.sub[k][3] = d.error[2 * k + 1];
    }
    r.jonesQuality = JonesQJ, r.jonesQualitySigma = JonesQJErr;
  }
  return ScanRecordResults(r, wvl, angle, time, stamp, enabled, extra1, extra2);
}

// Records a point together with the two pairs measured through the retarder, in the layout of
// sample type 1. Without those pairs it falls back to ScanRecordPoint, which follows the real
// sample type.
int ScanRecordRetarderPairs(double wvl, double angle) {
  const PsgPointResultRec& last = PsgPointResult;
  if (last.retarderPairs == 0) {
    // Static, so the note appears once per program run and not at every point of a scan.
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
    // Swaps the order: k = 0 goes to sub[1], which is pair 2, and k = 1 to sub[0], which is pair
    // 1.
    double* to = r.sub[1 - k];
    for (int i = 0; i < 4; ++i) to[i] = last.retarder[k][i];
    // A Psi of 25 is stored as -25; the errors keep their sign.
    to[0] = -to[0];
  }
  PSG_Class& psg = *CurrentPsg();
  const int type = psg.SampleType;
  // ScanRecordResults chooses its layout by the generator's sample type, so type 1 is lent for
  // this one call and the real type put back right after. RetarderModeInUse sees the lent type as
  // well.
  psg.SampleType = 1;
  const int appended = ScanRecordResults(r, wvl, angle, 0, 0, 1, 0, 0);
  psg.SampleType = type;
  return appended;
}

// Puts the matrix computed from the model into the generator in place of a measured one. The first
// point of slot 0, not of the current slot, supplies the remaining fields, or a zeroed point if
// that set is empty. A wavelength below 1000 is replaced by 5000.
void ModelMuellerToPSG(double wvl, double angle, int transmission) {
  PSG_Class& psg = *CurrentPsg();
  const DataSet& exp = ExpData[0];
  DataPoint point{};
  if (exp.points != nullptr && exp.numPoints > 0) point = exp.points[0];
  point.ellipsometerType = 1;
  // Minutes since the start tick: 90,000 ms gives 1.5. The 32-bit unsigned difference stays right
  // when the tick counter wraps once.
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

// Captures the live settings, writes them as text into the set and parses that text back into the
// summary record. The record thus matches what the set holds, even where a long line was cut to
// the size of its buffer.
void DruxStoreMethod() {
  DataSet& set = ExpData[CurrentDataSlot];
  // Cleared first, because the set itself is handed to the function that composes the new line.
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
  // After a wrap of the 32-bit tick the old mark lies ahead of now, and the unsigned difference
  // would be huge: a mark of 4,000,000,000 against 1000 reads as about 82 hours and would trigger
  // a save at once. The interval restarts from now instead.
  if (now < AutoSaveTick) AutoSaveTick = now;
  if (!force) {
    if (ScanSettings.AutoSave == 0) return;
    // The interval must be exceeded: with 5 minutes, 300,000 ms still waits and 300,001 ms saves.
    // A forced save skips this test and the AutoSave switch.
    if (!(ScanSettings.AutoSaveMinutes * 60000.0 < static_cast<double>(now - AutoSaveTick))) return;
  }
  // The method text goes into the set before the file is written, so the file carries the current
  // settings.
  DruxStoreMethod();
  std::string path = ScanSettings.AutoSaveFile;
  const std::size_t sep = path.find_last_of("\\/");
  // The dot is searched after the last folder separator, so run.1\film gets the extension while
  // film.v2 keeps its name.
  if (path.find('.', sep == std::string::npos ? 0 : sep + 1) == std::string::npos) path += ".dat";
  DataFileSave(&ExpData[CurrentDataSlot], 1, 0, path.c_str());
  // The clock is read again, so the time spent on saving does not count toward the next interval.
  AutoSaveTick = static_cast<std::uint32_t>(TickMs());
}

namespace {

// The analyzer pairs: the co-polarised member receives A, the
// cross-polarised member C.
constexpr int kAnalyzerPairs[12][2] = {{32, 34}, {33, 35}, {36, 37}, {38, 40}, {39, 41}, {42, 43},
                                       {44, 46}, {45, 47}, {48, 49}, {50, 52}, {51, 53}, {54, 55}};

bool InFamily(int code, std::initializer_list<int> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

// Maps a data type to its polarizer azimuth: 0, 90, the user's angle, or that angle plus 90. With
// a user angle of 45, type 34 gives 0, 35 gives 90, 37 gives 45 and 165 gives 135. An unlisted
// type such as 163 also returns 0, so known is what tells it from a true 0; a null pointer is
// accepted.
double RTPolarizerAzimuth(int code, double user, bool* known) {
  if (known != nullptr) *known = true;
  if (InFamily(code, {4, 7, 10, 32, 34, 38, 40, 44, 46, 50, 52})) return 0;
  if (InFamily(code, {5, 8, 11, 33, 35, 39, 41, 45, 47, 51, 53})) return 90;
  if (InFamily(code, {6, 9, 12, 36, 37, 42, 43, 48, 49, 54, 55})) return user;
  if (InFamily(code, {160, 161, 162}) || (code >= 164 && code <= 171)) return user + 90;
  if (known != nullptr) *known = false;
  return 0;
}

// Turns the polarizer to the azimuth for the type, counted from Polarizer.ps, and returns the
// azimuth without that offset. An unknown type moves nothing and returns 0.
double RTPolarizerForType(int code, double user) {
  bool known = false;
  const double azimuth = RTPolarizerAzimuth(code, user, &known);
  if (!known) return 0;
  PSG_Class& psg = *CurrentPsg();
  psg.PolMoveTo(psg.Polarizer.ps + azimuth);
  return azimuth;
}

// Moves the angle base to the position for the data type, then asks the operator to place the
// sample. Returns 1 after the prompt, or 0 without prompting when the move reports a nonzero code.
int RTSampleIntoBeam(int code) {
  // A code outside the table counts as class 0 and so takes the branches for the other classes,
  // instead of indexing past the end.
  const int cls = code >= 0 && code < kDataTypeCount ? DataTypes[code].typeClass : 0;
  AngleBase_Class* base = CurrentAngleBase();
  int moved = 0;
  if (cls == 3)
    moved = base->AngleSet(AngStart, 0, 0);
  else if (base->horizontal == 0)
    moved = base->AngleSet(AngStart, 1, 0);
  else
    moved = base->AngleSet(
        CurMono != nullptr && CurMono->UseAuxRT != 0 && base->detOffsets[0] == 0 ? 0 : 90, 1, 0);
  if (moved != 0) return 0;
  // The prompt goes through the stage when one is active, and through a plain message box
  // otherwise.
  if (ZStage_Class* z = ActiveZStage())
    z->ShimForward("Place sample in the beam path.  Then continue.", 1);
  else
    ShowInfoBoxFlag("Place sample in the beam path.  Then continue.", 1);
  return 1;
}

// Appends the current intensity as raw numerator or as ratio to a stored baseline point, and
// returns the number of points added: two for an analyzer type, otherwise one, and 0 when the
// baseline index does not exist or the set is full.
int RTRecordPoint(int code, int baseIndex, int numeratorOnly, double scale, int /*reserved*/,
                  double wvl, double angle, double time, double stamp, int enabled) {
  DataChanged = 1;
  const PSG_Class& psg = *CurrentPsg();
  DataSet& set = ExpData[CurrentDataSlot];
  const double factor = psg.aniso_angle != 0 ? psg.aniso_angle : 1.0;
  // In scatter mode the scaled sample angle replaces the caller's stamp and the angle stays as
  // given; otherwise the angle itself is scaled, and just with the analyzer in use.
  if (ScanSettings.Scatter != 0)
    stamp = factor * RTSampleAngle;
  else if (AnalyzerInUse != 0)
    angle *= factor;
  DataPoint t{};
  t.fileMode = LowByte(set.mode);
  t.fileStamp1 = LowByte(set.stamp1Kind);
  t.fileStamp2 = LowByte(set.stamp2Kind);
  t.value2 = 0.0f;
  t.sigma2 = 1.0f;
  t.angle = static_cast<float>(angle);
  t.stamp = static_cast<float>(stamp);
  t.time = static_cast<float>(time);
  t.wvl = static_cast<float>(wvl);
  const double dc = CurPoint_DC();
  // Without a baseline to divide by, the signal is stored as it is and scale serves directly as
  // its error.
  if (numeratorOnly != 0) {
    t.selected = LowByte(enabled);
    t.type = code;
    t.value1 = static_cast<float>(dc);
    t.sigma1 = static_cast<float>(scale);
    return ScanAppendPoint(set, t) ? 1 : 0;
  }
  // A baseline that does not exist gives no ratio.
  if (baseIndex < 0 || baseIndex >= static_cast<int>(RTBaselineStore.size())) return 0;
  const RTPoint& b = RTBaselineStore[static_cast<std::size_t>(baseIndex)];
  // With the reference detector the ratio compares reference-based values, otherwise the plain
  // signals. A baseline of exactly 0 is replaced by 1e-10 to avoid dividing by zero.
  const double ratio = RefDetInUse != 0 ? RefNumerator / (b.Ratio != 0 ? b.Ratio : 1e-10)
                                        : dc / (b.DC != 0 ? b.DC : 1e-10);
  // The error grows with the signal ratio but keeps a floor of half the scale: a ratio of 0.5 with
  // scale 0.01 gives 0.01, a ratio of 0 gives 0.005.
  t.sigma1 = static_cast<float>((dc / (b.DC != 0 ? b.DC : 1e-10) + 0.5) * scale);
  // Finds the pair that holds the code; -1 afterwards means the type uses no analyzer and is
  // stored as a single ratio.
  int co = -1, cross = -1;
  for (const auto& pair : kAnalyzerPairs)
    if (pair[0] == code || pair[1] == code) co = pair[0], cross = pair[1];
  if (co < 0) {
    t.selected = LowByte(enabled);
    t.type = code;
    t.value1 = static_cast<float>(ratio);
    return ScanAppendPoint(set, t) ? 1 : 0;
  }
  // Analyzer types add no point while the monochromator has UseAuxRT set.
  if (CurMono != nullptr && CurMono->UseAuxRT != 0) return 0;
  double r = 1, phi = 2.0 * b.Pol * 3.14159265358979323846 / 180.0;
  // Without a calibration the baseline's own Alpha and Beta serve as reference: their length sets
  // the gain r and their direction the phase. Otherwise the phase is twice the baseline's
  // polarizer angle and the gain 1. A length of 0 leaves the gain at 1.
  if (SystemNotCalibrated.load() != 0) {
    const double m = std::hypot(b.Alpha, b.Beta);
    r = m > 0 ? 1.0 / m : 1.0;
    phi = std::atan2(b.Beta, b.Alpha);
  }
  const double alpha = CurPoint_Cor_Alpha(), beta = CurPoint_Cor_Beta();
  const double pi = 3.14159265358979323846;
  // Splits the ratio by the signal's component along the phase. With phase 0, gain 1, Beta 0 and
  // ratio 0.8, an Alpha of 1 gives A = 0.8 and C = 0, while an Alpha of 0 gives 0.4 each. Turning
  // the phase by pi flips the sign, so A and C add up to the ratio.
  double A = ((std::cos(phi) * alpha + std::sin(phi) * beta) * r + 1) / 2 * ratio;
  double C = ((std::cos(phi + pi) * alpha + std::sin(phi + pi) * beta) * r + 1) / 2 * ratio;
  // Keeps both members positive and above zero.
  A = std::max(std::fabs(A), 1e-10);
  C = std::max(std::fabs(C), 1e-10);
  const int diagnose = DL_Acquire.load();
  if (diagnose > 1 || (diagnose == 1 && (A > 1.5 || A < -0.0001 || C > 1.5 || C < -0.0001)))
    LogDiagnoseS(StrPrintf(
        "A,C=%.5f,%.5f, \nbase=%.7f,%.3f,%.3f,%.7f, \nnum=%.7f,%.3f,%.3f,%.7f, \nattn=%.5f, "
        "peak=%.3f, pol=%.3f \nchop2A=%.7f, Raw A2,B2,DC=%.3f,%.3f,%.7f",
        A, C, b.DC, b.Alpha, b.Beta, b.Ratio, dc, alpha, beta, RefNumerator, r, phi * 180 / pi,
        b.Pol, CurPoint_MainMag(), CurPoint_Raw_Alpha(), CurPoint_Raw_Beta(), dc));
  const bool isCo = code == co;
  DataPoint first = t, second = t;
  // The partner goes in first and unselected, then the requested type with the caller's selection.
  // For code 34 that means type 32 with A, followed by 34 with C.
  first.selected = 0;
  first.type = isCo ? cross : co;
  first.value1 = static_cast<float>(isCo ? C : A);
  second.selected = LowByte(enabled);
  second.type = code;
  second.value1 = static_cast<float>(isCo ? A : C);
  int n = ScanAppendPoint(set, first) ? 1 : 0;
  n += ScanAppendPoint(set, second) ? 1 : 0;
  return n;
}

// Does for the intensity scans what DruxStoreMethod does for the ellipsometric ones, with its own
// text field, so a set can hold both method lines side by side.
void RTStoreMethod() {
  DataSet& set = ExpData[CurrentDataSlot];
  set.rtMethodLine[0] = '\0';
  MeasMethod_Capture(MethodSummaryRecord, kMethodRT);
  std::string line;
  MeasMethod_RTMethodLine(MethodSummaryRecord, line, &set);
  const std::size_t n = std::min(line.size(), sizeof set.rtMethodLine - 1);
  std::memcpy(set.rtMethodLine, line.data(), n);
  set.rtMethodLine[n] = '\0';
  DataSet_StoreSlotHeader(&set, &set, 1);
  DataSet_ParseRTMethod(&set, &MethodSummaryRecord, 0, 0);
}

// Follows the same interval, forcing and file name rules as ScanAutoSave, but refreshes the
// intensity method text. AutoSaveTick is common to both, so a save by either one restarts the wait
// for the other.
void RTScanAutoSave(int force) {
  const std::uint32_t now = static_cast<std::uint32_t>(TickMs());
  if (now < AutoSaveTick) AutoSaveTick = now;
  if (!force) {
    if (ScanSettings.AutoSave == 0) return;
    if (!(ScanSettings.AutoSaveMinutes * 60000.0 < static_cast<double>(now - AutoSaveTick))) return;
  }
  RTStoreMethod();
  std::string path = ScanSettings.AutoSaveFile;
  const std::size_t sep = path.find_last_of("\\/");
  if (path.find('.', sep == std::string::npos ? 0 : sep + 1) == std::string::npos) path += ".dat";
  DataFileSave(&ExpData[CurrentDataSlot], 1, 0, path.c_str());
  AutoSaveTick = static_cast<std::uint32_t>(TickMs());
}
