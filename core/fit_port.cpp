/*
 * Gives the fit port its default behaviour: methods return neutral values such as 0, false, null
 * or an empty list, and nearly all first name the absent service to ports::ReportMissing. The
 * accessors at the end reach the port through one slot, which is constructed with the default
 * object, so callers go through ports::Fit() rather than hold an object of their own.
 */
#include "core/fit_port.h"

namespace {
constexpr const char* kPort = "fit";
FitPort g_default;
// constinit forces constant initialisation, so the slot is already set up when other files' static
// constructors run.
constinit ports::Slot<FitPort> g_slot(g_default);
}  // namespace

// A count of 0 keeps a loop over the parameters from reaching GetParm.
int FitPort::ParmCount() {
  ports::ReportMissing(kPort, "parameter list");
  return 0;
}
// The entry is left unwritten, so a caller must test the result before reading it.
bool FitPort::GetParm(int, FitParmEntry&) {
  ports::ReportMissing(kPort, "parameter list");
  return false;
}
void FitPort::SetParm(int, const FitParmEntry&) { ports::ReportMissing(kPort, "parameter list"); }
bool FitPort::AppendParm(const FitParmEntry&) {
  ports::ReportMissing(kPort, "parameter list");
  return false;
}
int FitPort::AddRemoveDefault(int, int, int, int, int) {
  ports::ReportMissing(kPort, "parameter list");
  return 0;
}
int FitPort::IsFitParm(int, int, int, int) {
  ports::ReportMissing(kPort, "parameter list");
  return 0;
}
void FitPort::ShiftLayers(int, int, int) { ports::ReportMissing(kPort, "parameter list"); }
void FitPort::ResetAll() { ports::ReportMissing(kPort, "reset"); }
void FitPort::UpdateLayerFitGrid(int, int) { ports::ReportMissing(kPort, "layer fit grid"); }
std::vector<double> FitPort::SelectedWavelengths() {
  ports::ReportMissing(kPort, "selected wavelengths");
  return {};
}
void FitPort::BuildWavelengthList(int) { ports::ReportMissing(kPort, "wavelength list"); }
void FitPort::RangeCheck() { ports::ReportMissing(kPort, "range check"); }
// The formula that asked fails and logs once why; a second line here would
// only repeat it.
bool FitPort::ExpandedParmValue(int, double*) { return false; }
// Null means there is no target; test it before writing through the pointer.
double* FitPort::MultiModelTarget(Model&, int) {
  ports::ReportMissing(kPort, "multi-model parameters");
  return nullptr;
}

// The double keeps whatever the caller had in it; only the false result tells that no value was
// found.
bool FitPort::RemoteValue(const std::string&, double&) {
  ports::ReportMissing(kPort, "results");
  return false;
}
void FitPort::ExpandParmNames() { ports::ReportMissing(kPort, "parameter names"); }
bool FitPort::ConditionOperand(const std::string&, double&) {
  ports::ReportMissing(kPort, "results");
  return false;
}

// Answers without a report, unlike its neighbours: no functions in use is a valid state, and a
// caller can ask this first and skip ApplyTimeFunctions.
int FitPort::TimeFunctionsInUse() { return 0; }
// The string is not filled in, so it cannot be relied on for a reason.
int FitPort::ApplyTimeFunctions(double, std::string*) {
  ports::ReportMissing(kPort, "functions of time");
  return 0;
}
int FitPort::TimeFunctionSlots() {
  ports::ReportMissing(kPort, "functions of time");
  return 0;
}
bool FitPort::TimeFunctionExists(int) {
  ports::ReportMissing(kPort, "functions of time");
  return false;
}
void FitPort::RefreshTimeFunctions() { ports::ReportMissing(kPort, "functions of time"); }
void FitPort::ClearTimeFunctionSaveMarks() { ports::ReportMissing(kPort, "functions of time"); }
void FitPort::MarkTimeFunctionForSave(int) { ports::ReportMissing(kPort, "functions of time"); }
bool FitPort::TimeFunctionMarkedForSave(int) {
  ports::ReportMissing(kPort, "functions of time");
  return false;
}
void FitPort::TimeFunctionNumbers(int& header, int& unit) {
  ports::ReportMissing(kPort, "functions of time");
  // Both outputs are set here, so the caller reads 0 and 0 even if it left them uninitialised.
  header = unit = 0;
}
void FitPort::SetTimeFunctionHeader(int) { ports::ReportMissing(kPort, "functions of time"); }
void FitPort::SetTimeFunctionUnit(int) { ports::ReportMissing(kPort, "functions of time"); }
void FitPort::WriteTimeFunction(int, std::FILE*) {
  ports::ReportMissing(kPort, "functions of time");
}
// Returns -1, not the 0 of the other integer methods, and reads nothing, so the stream's position
// stays where it was.
int FitPort::ReadTimeFunction(std::FILE*) {
  ports::ReportMissing(kPort, "functions of time");
  return -1;
}
void FitPort::ResetTimeFunctions(int) { ports::ReportMissing(kPort, "functions of time"); }

namespace ports {
FitPort& Fit() { return g_slot.Get(); }
void RegisterFit(FitPort* port) { g_slot.Set(port); }
// Lets a caller find out whether the default is in place without calling a method that would
// report.
bool FitIsDefault() { return g_slot.IsDefault(); }
}  // namespace ports
