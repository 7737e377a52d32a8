/*
 * Keeps the program running without graphs: the drawing requests only report that the graphs are
 * missing, while the menu marking does nothing at all. Graphs() gives the slot's current port, the
 * default until another is registered.
 */
#include "core/graph_port.h"

namespace {
constexpr const char* kGraphPort = "graphs";
GraphPort g_graph_port_default;
constinit ports::Slot<GraphPort> g_graph_port_slot(g_graph_port_default);
}  // namespace

void GraphPort::Init() { ports::ReportMissing(kGraphPort, "start-up"); }
void GraphPort::NextPlot(bool) { ports::ReportMissing(kGraphPort, "plot types"); }
void GraphPort::Refresh() { ports::ReportMissing(kGraphPort, "refresh"); }
void GraphPort::MenuChecks(HMENU) {}  // no graph menu to mark
void GraphPort::ShowComputedSet(const ComputedSetGraph&) {
  ports::ReportMissing(kGraphPort, "graphs of computed sets");
}

// The answer false equals a setting that is switched off, so only the report tells the two apart.
bool GraphPort::ExchangeXY() {
  ports::ReportMissing(kGraphPort, "the exchangexy setting");
  return false;
}

namespace ports {
GraphPort& Graphs() { return g_graph_port_slot.Get(); }
void RegisterGraphs(GraphPort* port) { g_graph_port_slot.Set(port); }
bool GraphsIsDefault() { return g_graph_port_slot.IsDefault(); }
}  // namespace ports
