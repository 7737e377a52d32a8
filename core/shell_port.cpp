#include "core/shell_port.h"

namespace {
constexpr const char* kPort = "shell";
ShellPort g_default;
constinit ports::Slot<ShellPort> g_slot(g_default);
}  // namespace

void ShellPort::AddRecent(RecentKind, const std::string&, const std::string&) {
  ports::ReportMissing(kPort, "recent files");
}
std::vector<std::string> ShellPort::Recent(RecentKind) {
  ports::ReportMissing(kPort, "recent files");
  return {};
}
void ShellPort::RebuildMenus() { ports::ReportMissing(kPort, "menus"); }
void ShellPort::ShowCancelBar(int) { ports::ReportMissing(kPort, "cancel bar"); }
bool ShellPort::DynamicData(int) { return false; }
bool ShellPort::DataFileIsBinary() { return false; }
void ShellPort::ReparseMethodLines() {}
bool ShellPort::OpticalConstant(int, int, double, double&) { return false; }
double* ShellPort::ModelAngleOffset() { return nullptr; }
void ShellPort::LoadMethodOptions(MethodLineOptions&) {}
void ShellPort::StoreMethodOptions(const MethodLineOptions&) {}
bool ShellPort::MethodWindowEffectsDiffer(const MethodWinEffects&, const MethodWinEffects&) {
  return false;
}

namespace ports {
ShellPort& Shell() { return g_slot.Get(); }
void RegisterShell(ShellPort* port) { g_slot.Set(port); }
bool ShellIsDefault() { return g_slot.IsDefault(); }
}  // namespace ports
