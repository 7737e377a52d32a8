#include "core/model_port.h"

namespace {
constexpr const char* kPort = "model";
ModelPort g_default;
constinit ports::Slot<ModelPort> g_slot(g_default);
}  // namespace

void ModelPort::ScaleThicknesses(double) { ports::ReportMissing(kPort, "thickness rescale"); }
void ModelPort::ConvertOptConstTables(int) {
  ports::ReportMissing(kPort, "optical-constant tables");
}
void ModelPort::RefreshAveragingLists() { ports::ReportMissing(kPort, "averaging lists"); }
int ModelPort::OptionFitParm(int, int, double**, const char**) {
  ports::ReportMissing(kPort, "the options' fit-parameter table");
  return 0;
}
void ModelPort::OptionFitParmRange(int, float*, float*, float*) {
  ports::ReportMissing(kPort, "the options' fit-parameter ranges");
}
int ModelPort::SetOptionByName(int, const char*, const char*) {
  ports::ReportMissing(kPort, "the options' settings by name");
  return 0;
}
// Without the switches every model takes part, as a fresh program has it;
// asked at every merit evaluation, so without a log line.
bool ModelPort::ActiveInFit(int) { return true; }

namespace ports {
ModelPort& Model() { return g_slot.Get(); }
void RegisterModel(ModelPort* port) { g_slot.Set(port); }
bool ModelIsDefault() { return g_slot.IsDefault(); }
}  // namespace ports
