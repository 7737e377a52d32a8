#include "core/model_port.h"

namespace {
constexpr const char* kModelPort = "model";
ModelPort g_model_port_default;
constinit ports::Slot<ModelPort> g_model_port_slot(g_model_port_default);
}  // namespace

void ModelPort::ScaleThicknesses(double) { ports::ReportMissing(kModelPort, "thickness rescale"); }
void ModelPort::ConvertOptConstTables(int) {
  ports::ReportMissing(kModelPort, "optical-constant tables");
}
void ModelPort::RefreshAveragingLists() { ports::ReportMissing(kModelPort, "averaging lists"); }
int ModelPort::OptionFitParm(int, int, double**, const char**) {
  ports::ReportMissing(kModelPort, "the options' fit-parameter table");
  return 0;
}
void ModelPort::OptionFitParmRange(int, float*, float*, float*) {
  ports::ReportMissing(kModelPort, "the options' fit-parameter ranges");
}
int ModelPort::SetOptionByName(int, const char*, const char*) {
  ports::ReportMissing(kModelPort, "the options' settings by name");
  return 0;
}
// Without the switches every model takes part, as a fresh program has it;
// asked at every merit evaluation, so without a log line.
bool ModelPort::ActiveInFit(int) { return true; }

namespace ports {
ModelPort& Model() { return g_model_port_slot.Get(); }
void RegisterModel(ModelPort* port) { g_model_port_slot.Set(port); }
bool ModelIsDefault() { return g_model_port_slot.IsDefault(); }
}  // namespace ports
