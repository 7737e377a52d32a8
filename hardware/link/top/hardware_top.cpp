/*
 * Answers the hardware port's calls by passing them on to the free functions and shared objects
 * that do the work: initialisation, alignment, scans, dialogs, simulator and window corrections.
 * HardwareTop holds no data of its own; state lives in globals such as ScanSettings, simbuffer and
 * the move dialog's two values, and in caches kept per thread. Many bool methods return true
 * unconditionally, which says only that the call was passed on; the others derive their answer
 * from the called routine. Window corrections either hand the thread's cache over directly or work
 * on a scratch record that carries it.
 */
#include "hardware/link/top/hardware_top.h"

#include <cstring>

#include "core/hardware_state.h"
#include "graphs/graph_select.h"
#include "hardware/acquisition/sim/sim_instrument.h"
#include "hardware/calibration/cal_reports.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/top/hardware_hooks.h"
#include "hardware/link/top/counter_set.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_log_dialogs.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/link/top/move_dialog.h"
#include "hardware/link/window_corrections.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/measurement/align/tilt_align.h"
#include "hardware/measurement/align/align_commands.h"
#include "hardware/measurement/model_mueller_at.h"
#include "hardware/measurement/procedures/dialogs/scan_dlg.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_record.h"
#include "hardware/measurement/veltrin_model_mueller.h"
#include "hardware/multichannel/align/tqq_align.h"
#include "hardware/multichannel/align/tqq_sample_prep.h"
#include "hardware/multichannel/diagnostics/tqq_diagnostics.h"
#include "hardware/multichannel/dynamic/tqq_dynamic.h"
#include "hardware/multichannel/instrument/angle_setup_dlg.h"
#include "hardware/psg/cal_graph.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/retarder_optics.h"
#include "model/optics/model_calculator.h"
#include "platform/ui/dialog.h"

namespace {

// The sines of the last angles this thread used, so that points at one
// wavelength skip the trigonometry; the model's record is only read.
WindowEffects_Class::Cache& ThisThreadsCache() {
  // One instance per thread, made at that thread's first call, so no lock is needed. It is not
  // tied to a record: every w used on the thread shares it.
  thread_local WindowEffects_Class::Cache cache;
  return cache;
}

// The corrections of measured values and of a ratio work on a record of
// their own; it carries this thread's caches in and out.
template <class Fn>
void WithThisThreadsRecord(const WindowEffects_Class& w, Fn fn) {
  // Each lambda type instantiates this template separately, so each calling method has its own
  // scratch record per thread. Nothing survives in it between calls, since the next line
  // overwrites it whole.
  thread_local WindowEffects_Class scratch;
  scratch = w;
  // Must follow the copy of w, which brings w's own cache along and would otherwise replace the
  // thread's.
  scratch.cache = ThisThreadsCache();
  fn(scratch);
  // Without this copy back, whatever fn added to the cache would be lost at the next call.
  ThisThreadsCache() = scratch.cache;
}

}  // namespace

// The instrument-class objects have no status routine of their own yet;
// both families' routines report the same initialisation state.
void HardwareTop::StatusShow() { HardwareStatusShow(); }

// "AUTOINIT=" on the command line (spectroscopic family).
void HardwareTop::AutoInitialise() { DruxInitHard(0); }
void HardwareTop::ShutdownPositioning() { ExitPositioning(); }
void HardwareTop::MultichannelShutdownPositioning() { TqqExitPosition(); }

// False as well when no align procedure is current.
bool HardwareTop::NormalQuadConfigured() {
  const AlignProcedure_Class* p = CurrentAlignProcedure();
  return p != nullptr && p->quadFocusing != 0;
}
int HardwareTop::QuadTiltAlign() {
  // Local to this call, so the caller gets the return code but no angle.
  double angle = 0;
  return TiltAlignment(HardwareMainWindow.load(), 0, &angle, 0);
}
int HardwareTop::ArrayAlign(int a, int jogZ) { return TqqAlignForBase(a, jogZ); }
// The 0 is fixed and carries no outcome of the alignment.
int HardwareTop::ArrayZAlign(int a) {
  TqqZAlignment(a);
  return 0;
}
void HardwareTop::CloseLink() { HardwareShutdown(); }
bool HardwareTop::ModelMuellerAt(double wvl, double aoi, RMat4* m) {
  // The leading :: is essential: unqualified, the name would find this member and the call would
  // recurse without end.
  return ::ModelMuellerAt(wvl, aoi, m);
}
bool HardwareTop::RetarderLayerMuellerAt(double wvl, double aoi, double rotation, double thickness,
                                         double thetaX, double thetaY, double phi2, double deltaN,
                                         RMat4* m) {
  return VeltrinModelMueller(m, wvl, aoi, rotation, thickness, thetaX, thetaY, phi2, deltaN);
}
// Only nShifted depends on shift. All three pointers are written unconditionally, so none may be
// null.
bool HardwareTop::RetarderIndices(double lambda, double shift, double* n, double* nShifted,
                                  double* second) {
  *n = OrdIndex(lambda);
  *nShifted = OrdIndexShift(lambda, shift);
  *second = ExtIndex(lambda);
  return true;
}
bool HardwareTop::SimulatorUpdate(int revolutions) {
  SimBuffer_TakeInstrumentState(simbuffer, revolutions);
  return true;
}
bool HardwareTop::SimulatorAcquire(int revs, int cycle, SimAcquisition* out) {
  return SimBuffer_Acquire(simbuffer, revs, cycle, *out);
}
void HardwareTop::LoadDefaultMethod() { MeasMethod_LoadDefault(); }
// Order is start, end, step for the first axis, then the same for the second: {0, 10, 2, -5, 5, 1}
// gives MapStart1=0, MapEnd1=10, MapBy1=2, MapStart2=-5, MapEnd2=5, MapBy2=1. Values are stored
// unchecked.
bool HardwareTop::TranslatorScanRangesSet(const double ranges[6]) {
  ScanSettings.MapStart1 = ranges[0];
  ScanSettings.MapEnd1 = ranges[1];
  ScanSettings.MapBy1 = ranges[2];
  ScanSettings.MapStart2 = ranges[3];
  ScanSettings.MapEnd2 = ranges[4];
  ScanSettings.MapBy2 = ranges[5];
  return true;
}
// Only a result of exactly 1 counts as success; any other value gives false.
bool HardwareTop::GainIndexSet(int index) { return SetGainIndex(index) == 1; }
bool HardwareTop::MultichannelDiagnostic(const char* query, int revs) {
  // The motor stop needs the counter commands, which live here.
  if (std::strcmp(query, "stopmotor") == 0) {
    TqqStopMotor();
    return true;
  }
  return TqqDiagnosticQuery(query, revs);
}
bool HardwareTop::MultichannelDynamicStart() {
  TqqAcquireData();
  return true;
}
// The alignment says itself why it did not run (no lamp, not allowed).
bool HardwareTop::SampleAlignAfterLoad() {
  DruxAlign(0, 0);
  return true;
}

// The graph is selected again even when the returned count is 0; only the return value tells the
// two cases apart.
bool HardwareTop::PurgeRecordPoint(double wvl, double angle, double minutes) {
  const int n = ScanRecordPoint(wvl, angle, minutes, 0.1, 1, minutes, 0.1);
  GraphSelectDataSorted(6019, 0, 0, 0, 0, 0);
  return n > 0;
}
bool HardwareTop::PositionerMoveDialog(const char* templateName, unsigned type, double* value1,
                                       double* value2) {
  const INT_PTR r = platform::DialogBoxParam(templateName, HardwareMainWindow.load(), MoveDlgProc,
                                             static_cast<LPARAM>(type));
  // Any result but OK, including a dialog that failed to open, leaves the caller's values
  // untouched. Either pointer may be null when that value is not wanted.
  if (r != IDOK) return false;
  if (value1 != nullptr) *value1 = MoveDlgValue1;
  if (value2 != nullptr) *value2 = MoveDlgValue2;
  return true;
}

bool HardwareTop::CalTableLog(PSG_Class& psg, const char* part) {
  CalTableLogOf(psg, part);
  return true;
}

bool HardwareTop::PsgGraphCalData(int differences, CalGraphArrays* arrays) {
  // Tested before Clear, so a refused call leaves the caller's earlier points in place.
  if (arrays == nullptr || HardwareActionDepth() > 0) return false;
  arrays->Clear();
  int counter = 0;
  CurrentPsg()->CalGraph(*arrays, differences, counter);
  return true;
}

bool HardwareTop::WarmReinitialise() {
  DruxInitHard(1);
  return true;
}
bool HardwareTop::LogDialogNested(HWND owner) {
  DialogDisplayStacked(&HardLogDlg, owner);
  return true;
}
// 8011 is the id of "&Translator" in the Move menu, so the two must stay the same.
bool HardwareTop::TranslatorMoveDialog() { return MoveMenuCommand(8011); }
bool HardwareTop::AngleSetupDialog() {
  InstrumentAngleSetup();
  return true;
}
int HardwareTop::ScanSettingsDialog(int which) {
  return ScanSettingsDialogRun(which, ScanShiftHeld.load());
}

// The dynamic acquisition's single measurement with the caller's
// revolutions and point type; the operator's settings come back after it.
int HardwareTop::MultichannelSingleMeasurement(double polSetting, int revs, int pointType) {
  // This copy is put back after the measurement, so settings changed meanwhile are overwritten.
  // The restore is a plain statement: any return added between the two Put calls must restore as
  // well.
  const TqqDynSettings kept = TqqDynSettingsGet();
  TqqDynSettings s = kept;
  s.revs = revs;
  // Only the first type code is replaced; the remaining ones stay as the operator set them.
  s.typeCode[0] = pointType;
  TqqDynSettingsPut(s);
  const int measured = TqqSingleMeasurement(polSetting);
  TqqDynSettingsPut(kept);
  return measured;
}

// Every configuration (front, back side, transmission, reverse) sees the
// same windows.
bool HardwareTop::ApplyWindowsToResult(const WindowEffects_Class& w, double invWvl, RMat4& m, int) {
  WinEffectsApplyResultAt(w, ThisThreadsCache(), invWvl, m);
  return true;
}
bool HardwareTop::ApplyWindowsToJones(const WindowEffects_Class& w, double invWvl, JonesMatrix& j,
                                      int) {
  WinEffectsApplyJonesAt(w, ThisThreadsCache(), invWvl, j.e);
  return true;
}
bool HardwareTop::CorrectMeasuredForWindows(const WindowEffects_Class& w, double wvl, double* psi,
                                            double* delta) {
  // psi and delta serve as input and output, so both must point to valid values.
  WithThisThreadsRecord(
      w, [&](WindowEffects_Class& r) { WinEffectsApplyPsiDelta(r, wvl, *psi, *delta); });
  return true;
}
bool HardwareTop::CorrectRhoForWindows(const WindowEffects_Class& w, double wvl, double rho[2]) {
  WithThisThreadsRecord(
      w, [&](WindowEffects_Class& r) { WinEffectsApplyRho(r, static_cast<float>(wvl), rho); });
  return true;
}
bool HardwareTop::WindowPsiDelta(const WindowEffects_Class& w, const RMat4& m, double* psi,
                                 double* delta) {
  WinEffectsMuellerPsiDeltaAt(w, ThisThreadsCache(), *psi, *delta, m);
  return true;
}
bool HardwareTop::WindowPsiDeltaIso(const WindowEffects_Class& w, double invWvl,
                                    const double iso[4], double* psi, double* delta) {
  WinEffectsIsoPsiDeltaAt(w, ThisThreadsCache(), invWvl, iso, *psi, *delta);
  return true;
}

HardwarePort& HardwareTopOwner() {
  // Built at the first call and shared by all callers, who must not delete it.
  static HardwareTop owner;
  return owner;
}
