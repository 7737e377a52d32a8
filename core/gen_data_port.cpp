#include "core/gen_data_port.h"

namespace {
constexpr const char* kPort = "generated data";
GenDataPort g_default;
constinit ports::Slot<GenDataPort> g_slot(g_default);
}  // namespace

void GenDataPort::BuildMethodDescription(char* out, std::size_t room, const std::string&) {
  if (out != nullptr && room > 0) out[0] = '\0';
  ports::ReportMissing(kPort, "method description");
}
void GenDataPort::SyncModes() { ports::ReportMissing(kPort, "mode codes"); }
void GenDataPort::Regenerate() { ports::ReportMissing(kPort, "generation"); }
int GenDataPort::SubstrateFit(int) {
  ports::ReportMissing(kPort, "substrate fit");
  return -1;
}

namespace ports {
GenDataPort& GenData() { return g_slot.Get(); }
void RegisterGenData(GenDataPort* port) { g_slot.Set(port); }
bool GenDataIsDefault() { return g_slot.IsDefault(); }
}  // namespace ports
