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

namespace ports {
ModelPort& Model() { return g_slot.Get(); }
void RegisterModel(ModelPort* port) { g_slot.Set(port); }
bool ModelIsDefault() { return g_slot.IsDefault(); }
}  // namespace ports
