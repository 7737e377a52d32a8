#include "core/hardware_port.h"

namespace {
HardwarePort g_default;
constinit ports::Slot<HardwarePort> g_slot(g_default);
}  // namespace

// The calculation that asked logs once why its point failed; a second line
// here would only repeat it.
bool HardwarePort::ApplyWindowsToResult(const WindowEffects_Class&, RMat4&, int) { return false; }
bool HardwarePort::ApplyWindowsToJones(const WindowEffects_Class&, JonesMatrix&, int) {
  return false;
}
bool HardwarePort::WindowPsiDelta(const WindowEffects_Class&, const RMat4&, double*, double*) {
  return false;
}
bool HardwarePort::CorrectMeasuredForWindows(const WindowEffects_Class&, double, double*,
                                             double*) {
  return false;
}

namespace ports {
HardwarePort& Hardware() { return g_slot.Get(); }
void RegisterHardware(HardwarePort* port) { g_slot.Set(port); }
bool HardwareIsDefault() { return g_slot.IsDefault(); }
}  // namespace ports
