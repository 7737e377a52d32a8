#include "core/hardware_port.h"

#include "core/polarization.h"

namespace {
constexpr const char* kPort = "hardware";
HardwarePort g_default;
constinit ports::Slot<HardwarePort> g_slot(g_default);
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
bool HardwarePort::WindowPsiDeltaIso(const WindowEffects_Class& w, double invWvl,
                                     const double iso[4], double* psi, double* delta) {
  RMat4 m = MuellerIsotropicBlock(iso);
  return ApplyWindowsToResult(w, invWvl, m, 1) && WindowPsiDelta(w, m, psi, delta);
}
bool HardwarePort::CorrectMeasuredForWindows(const WindowEffects_Class&, double, double*, double*) {
  return false;
}
bool HardwarePort::CorrectRhoForWindows(const WindowEffects_Class&, double, double*) {
  return false;
}

void HardwarePort::AutoInitialise() { ports::ReportMissing(kPort, "initialisation"); }
void HardwarePort::ShutdownPositioning() { ports::ReportMissing(kPort, "shutdown positioning"); }
void HardwarePort::MultichannelShutdownPositioning() {
  ports::ReportMissing(kPort, "shutdown positioning");
}
void HardwarePort::CloseLink() { ports::ReportMissing(kPort, "link"); }
bool HardwarePort::DynamicAcquisitionRunning() { return false; }  // nothing acquires
bool HardwarePort::PsgGraphCalData(int, int*) {
  ports::ReportMissing(kPort, "PsgGraphCalData");
  return false;
}
bool HardwarePort::MultichannelCalibrationRows(int, CalibrationRows*) {
  ports::ReportMissing(kPort, "MultichannelCalibrationRows");
  return false;
}
bool HardwarePort::ModelMuellerAt(double, double, RMat4*) { return false; }
bool HardwarePort::SimulatorUpdate(int) {
  ports::ReportMissing(kPort, "SimulatorUpdate");
  return false;
}
bool HardwarePort::SimulatorAcquire(int, int, SimAcquisition*) {
  ports::ReportMissing(kPort, "SimulatorAcquire");
  return false;
}
void HardwarePort::StatusShow() { ports::ReportMissing(kPort, "status display"); }
void HardwarePort::LoadDefaultMethod() {
  ports::ReportMissing(kPort, "default measurement method");
}
int HardwarePort::FirmwareUpdateRun(int) {
  ports::ReportMissing(kPort, "firmware update");
  return -1;
}
bool HardwarePort::SaveDeltaOffsetsAsSystem(const WindowEffects_Class&) {
  ports::ReportMissing(kPort, "delta offsets as system settings");
  return false;
}
bool HardwarePort::GainIndexSet(int) {
  ports::ReportMissing(kPort, "GainIndexSet");
  return false;
}

namespace ports {
HardwarePort& Hardware() { return g_slot.Get(); }
void RegisterHardware(HardwarePort* port) { g_slot.Set(port); }
bool HardwareIsDefault() { return g_slot.IsDefault(); }
}  // namespace ports
