/*
 * Supplies the answers the other layers get when no instrument is registered. Requests for an
 * action or for instrument data report the missing part and return a failure value, while the
 * window effects, the model and retarder calculations and the two state queries answer false
 * without a report. Apart from the text of IoPortDump, the defaults write no output argument, so a
 * caller must test the result before it reads one. WindowPsiDeltaIso is the one default that does
 * work, by calling two other virtual methods.
 */
#include "core/hardware_port.h"

#include "core/polarization.h"

namespace {
constexpr const char* kHardwarePort = "hardware";
HardwarePort g_hardware_port_default;
constinit ports::Slot<HardwarePort> g_hardware_port_slot(g_hardware_port_default);
}  // namespace

// The calculation that asked logs once why its point failed; a second line
// here would only repeat it.
bool HardwarePort::ApplyWindowsToResult(const WindowEffects_Class&, double, RMat4&, int) {
  return false;
}
bool HardwarePort::ApplyWindowsToJones(const WindowEffects_Class&, double, JonesMatrix&, int) {
  return false;
}
bool HardwarePort::WindowPsiDelta(const WindowEffects_Class&, const RMat4&, double*, double*) {
  return false;
}
// Both calls are virtual, so an owner that overrides ApplyWindowsToResult and WindowPsiDelta gets
// this method without overriding it. With the defaults the first call returns false, the && skips
// the second, and psi and delta keep their old values.
bool HardwarePort::WindowPsiDeltaIso(const WindowEffects_Class& w, double invWvl,
                                     const double iso[4], double* psi, double* delta) {
  // The windows are applied in place, so they work on this local matrix and the caller's iso stays
  // as it was.
  RMat4 m = MuellerIsotropicBlock(iso);
  return ApplyWindowsToResult(w, invWvl, m, 1) && WindowPsiDelta(w, m, psi, delta);
}
// Psi and delta still hold the uncorrected measured values after the false, so the caller must not
// take them as corrected.
bool HardwarePort::CorrectMeasuredForWindows(const WindowEffects_Class&, double, double*, double*) {
  return false;
}
bool HardwarePort::CorrectRhoForWindows(const WindowEffects_Class&, double, double*) {
  return false;
}

void HardwarePort::AutoInitialise() { ports::ReportMissing(kHardwarePort, "initialisation"); }
void HardwarePort::ShutdownPositioning() {
  ports::ReportMissing(kHardwarePort, "shutdown positioning");
}
void HardwarePort::MultichannelShutdownPositioning() {
  ports::ReportMissing(kHardwarePort, "shutdown positioning");
}
void HardwarePort::CloseLink() { ports::ReportMissing(kHardwarePort, "link"); }
// False leaves the data slot free to change. It is an ordinary answer without an instrument, so
// nothing is reported.
bool HardwarePort::DynamicAcquisitionRunning() { return false; }  // nothing acquires
bool HardwarePort::NormalQuadConfigured() { return false; }
int HardwarePort::QuadTiltAlign() {
  ports::ReportMissing(kHardwarePort, "QuadTiltAlign");
  return -1;
}
// 0 stands for an alignment that ended, so the default needs a negative value to say that nothing
// moved.
int HardwarePort::ArrayAlign(int, int) {
  ports::ReportMissing(kHardwarePort, "ArrayAlign");
  return -1;
}
int HardwarePort::ArrayZAlign(int) {
  ports::ReportMissing(kHardwarePort, "ArrayZAlign");
  return -1;
}
bool HardwarePort::PsgGraphCalData(int, CalGraphArrays*) {
  ports::ReportMissing(kHardwarePort, "PsgGraphCalData");
  return false;
}
bool HardwarePort::MultichannelCalibrationRows(int, CalibrationRows*) {
  ports::ReportMissing(kHardwarePort, "MultichannelCalibrationRows");
  return false;
}
bool HardwarePort::ModelMuellerAt(double, double, RMat4*) { return false; }
// Eight doubles in a row let swapped arguments compile unnoticed. Their order is wavelength, angle
// of incidence, rotation, thickness, thetaX, thetaY, phi2, deltaN.
bool HardwarePort::RetarderLayerMuellerAt(double, double, double, double, double, double, double,
                                          double, RMat4*) {
  return false;
}
bool HardwarePort::RetarderIndices(double, double, double*, double*, double*) { return false; }
bool HardwarePort::SimulatorUpdate(int) {
  ports::ReportMissing(kHardwarePort, "SimulatorUpdate");
  return false;
}
// The caller reuses its record between acquisitions, so after false it still holds the previous
// samples and card states.
bool HardwarePort::SimulatorAcquire(int, int, SimAcquisition*) {
  ports::ReportMissing(kHardwarePort, "SimulatorAcquire");
  return false;
}
void HardwarePort::StatusShow() { ports::ReportMissing(kHardwarePort, "status display"); }
void HardwarePort::LoadDefaultMethod() {
  ports::ReportMissing(kHardwarePort, "default measurement method");
}
int HardwarePort::FirmwareUpdateRun(int) {
  ports::ReportMissing(kHardwarePort, "firmware update");
  return -1;
}
int HardwarePort::ControllerProgramUpdateRun(int) {
  ports::ReportMissing(kHardwarePort, "controller-program update");
  return -1;
}
// Cleared first, so that text left from an earlier dump cannot pass for the result of this one.
int HardwarePort::IoPortDump(std::string& text, int, int) {
  text.clear();
  ports::ReportMissing(kHardwarePort, "I/O port dump");
  return -1;
}
bool HardwarePort::SaveDeltaOffsetsAsSystem(const WindowEffects_Class&) {
  ports::ReportMissing(kHardwarePort, "delta offsets as system settings");
  return false;
}
bool HardwarePort::GainIndexSet(int) {
  ports::ReportMissing(kHardwarePort, "GainIndexSet");
  return false;
}
bool HardwarePort::TranslatorScanRangesSet(const double*) {
  ports::ReportMissing(kHardwarePort, "translator-scan ranges");
  return false;
}
bool HardwarePort::MultichannelDiagnostic(const char*, int) {
  ports::ReportMissing(kHardwarePort, "multichannel detector diagnostics");
  return false;
}
bool HardwarePort::MultichannelDynamicStart() {
  ports::ReportMissing(kHardwarePort, "multichannel dynamic acquisition");
  return false;
}
bool HardwarePort::SampleAlignAfterLoad() {
  ports::ReportMissing(kHardwarePort, "sample alignment after loading");
  return false;
}
bool HardwarePort::PurgeRecordPoint(double, double, double) {
  ports::ReportMissing(kHardwarePort, "purge curve recording");
  return false;
}
// Neither value pointer is touched, so null is accepted here and the caller's numbers survive.
bool HardwarePort::PositionerMoveDialog(const char*, unsigned, double*, double*) {
  ports::ReportMissing(kHardwarePort, "positioner move dialog");
  return false;
}

bool HardwarePort::CalTableLog(PSG_Class&, const char*) {
  ports::ReportMissing(kHardwarePort, "calibration table");
  return false;
}

bool HardwarePort::WarmReinitialise() {
  ports::ReportMissing(kHardwarePort, "warm re-initialisation");
  return false;
}
bool HardwarePort::LogDialogNested(HWND) {
  ports::ReportMissing(kHardwarePort, "log dialog");
  return false;
}
bool HardwarePort::TranslatorMoveDialog() {
  ports::ReportMissing(kHardwarePort, "translator move dialog");
  return false;
}
// -1 keeps "none ran" apart from 0, a measurement that ran and failed.
int HardwarePort::MultichannelSingleMeasurement(double, int, int) {
  ports::ReportMissing(kHardwarePort, "multichannel single measurement");
  return -1;
}
bool HardwarePort::AngleSetupDialog() {
  ports::ReportMissing(kHardwarePort, "angle settings dialog");
  return false;
}

// 0 would mean that the operator chose Cancel, so a missing dialog answers -1.
int HardwarePort::ScanSettingsDialog(int) {
  ports::ReportMissing(kHardwarePort, "scan settings dialog");
  return -1;
}

namespace ports {
HardwarePort& Hardware() { return g_hardware_port_slot.Get(); }
void RegisterHardware(HardwarePort* port) { g_hardware_port_slot.Set(port); }
bool HardwareIsDefault() { return g_hardware_port_slot.IsDefault(); }
}  // namespace ports
