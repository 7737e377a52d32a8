#include "core/graph_port.h"

namespace {
constexpr const char* kPort = "graphs";
GraphPort g_default;
constinit ports::Slot<GraphPort> g_slot(g_default);
}  // namespace

void GraphPort::Init() { ports::ReportMissing(kPort, "start-up"); }
void GraphPort::NextPlot(bool) { ports::ReportMissing(kPort, "plot types"); }
void GraphPort::Refresh() { ports::ReportMissing(kPort, "refresh"); }
void GraphPort::MenuChecks(HMENU) {}  // no graph menu to mark
void GraphPort::ShowComputedSet(const ComputedSetGraph&) { ports::ReportMissing(kPort, "graphs of computed sets"); }

bool GraphPort::ExchangeXY() {
  ports::ReportMissing(kPort, "the exchangexy setting");
  return false;
}

namespace ports {
GraphPort& Graphs() { return g_slot.Get(); }
void RegisterGraphs(GraphPort* port) { g_slot.Set(port); }
bool GraphsIsDefault() { return g_slot.IsDefault(); }
}  // namespace ports
