/*
 * Supplies the port's behaviour while no shell is registered, and the slot through which callers
 * reach whichever port is current. Requests the user would notice report themselves missing; plain
 * queries quietly return false or null. The word search does real work on DDE_Args.
 */
#include "core/shell_port.h"

#include <cctype>
#include <cstring>

#include "core/remote_state.h"

namespace {
constexpr const char* kShellPort = "shell";
ShellPort g_shell_port_default;
// constinit sets the slot up before dynamic initialisation, so a port registered during another
// file's start-up is not overwritten.
constinit ports::Slot<ShellPort> g_shell_port_slot(g_shell_port_default);
}  // namespace

void ShellPort::AddRecent(RecentKind, const std::string&, const std::string&) {
  ports::ReportMissing(kShellPort, "recent files");
}
std::vector<std::string> ShellPort::Recent(RecentKind) {
  ports::ReportMissing(kShellPort, "recent files");
  return {};
}
void ShellPort::RebuildMenus() { ports::ReportMissing(kShellPort, "menus"); }
void ShellPort::ShowCancelBar(int) { ports::ReportMissing(kShellPort, "cancel bar"); }
void ShellPort::ActivateWindow(int) { ports::ReportMissing(kShellPort, "window activation"); }
void ShellPort::HideWindow(int) { ports::ReportMissing(kShellPort, "window hiding"); }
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

int ShellPort::PostDynamicData() {
  ports::ReportMissing(kShellPort, "status publishing");
  return 1;
}

bool ShellPort::ArgsHaveWord(const char* word) {
  // An empty word would match without advancing pos, and the loop could run forever.
  if (word == nullptr || *word == '\0') return false;
  const std::size_t n = std::strlen(word);
  std::size_t pos = 0;
  while ((pos = DDE_Args.find(word, pos)) != std::string::npos) {
    // The cast matters because isalnum is undefined for negative char values. An underscore counts
    // as a boundary.
    auto is_word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    bool starts = pos == 0 || !is_word_char(DDE_Args[pos - 1]);
    bool ends = pos + n >= DDE_Args.size() || !is_word_char(DDE_Args[pos + n]);
    if (starts && ends) return true;
    // Goes on after a partial match: for "dialog" in "nodialog dialog", the hit at 2 follows a
    // letter, and the one at 9 succeeds.
    pos += n;
  }
  return false;
}

namespace ports {
ShellPort& Shell() { return g_shell_port_slot.Get(); }
void RegisterShell(ShellPort* port) { g_shell_port_slot.Set(port); }
bool ShellIsDefault() { return g_shell_port_slot.IsDefault(); }
}  // namespace ports
