/*
 * Answers the fit's requests about generated data when no owner is registered. Each default
 * reports what was asked for and leaves the generated set alone.
 */
#include "core/gen_data_port.h"

namespace {
constexpr const char* kGenDataPort = "generated data";
GenDataPort g_gen_data_port_default;
constinit ports::Slot<GenDataPort> g_gen_data_port_slot(g_gen_data_port_default);
}  // namespace

// The buffer is terminated before the report, so a caller can read it as an empty string. A null
// buffer or zero room skips the write.
void GenDataPort::BuildMethodDescription(char* out, std::size_t room, const std::string&) {
  if (out != nullptr && room > 0) out[0] = '\0';
  ports::ReportMissing(kGenDataPort, "method description");
}
void GenDataPort::SyncModes() { ports::ReportMissing(kGenDataPort, "mode codes"); }
void GenDataPort::Regenerate() { ports::ReportMissing(kGenDataPort, "generation"); }
// -1 means no such fit can run; 0 would read as a fit that failed or was cancelled.
int GenDataPort::SubstrateFit(int) {
  ports::ReportMissing(kGenDataPort, "substrate fit");
  return -1;
}

namespace ports {
GenDataPort& GenData() { return g_gen_data_port_slot.Get(); }
void RegisterGenData(GenDataPort* port) { g_gen_data_port_slot.Set(port); }
bool GenDataIsDefault() { return g_gen_data_port_slot.IsDefault(); }
}  // namespace ports
