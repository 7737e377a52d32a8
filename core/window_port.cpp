/*
 * Supplies the fallback behaviour of the window requests for a program running without a window
 * layer. Callers reach the current port through ports::Windows(), which reads a slot that starts
 * out on the default object below. Most fallbacks only report the request by name, and those with
 * a result return one meaning that nothing was shown.
 */
#include "core/window_port.h"

namespace {
constexpr const char* kWindowPort = "windows";
WindowPort g_window_port_default;
// constinit forces initialisation at compile time, so static initialisers in other files can
// already use the slot.
constinit ports::Slot<WindowPort> g_window_port_slot(g_window_port_default);
}  // namespace

void WindowPort::RepaintModelWindow() { ports::ReportMissing(kWindowPort, "model window repaint"); }
void WindowPort::RepaintWindows() { ports::ReportMissing(kWindowPort, "window repaint"); }
void WindowPort::CommentDialog(char*, int) { ports::ReportMissing(kWindowPort, "comment dialog"); }
void WindowPort::DataCommentDialog(int) {
  ports::ReportMissing(kWindowPort, "data comment dialog");
}
int WindowPort::LayerDialog(LayerBase*) {
  ports::ReportMissing(kWindowPort, "layer dialog");
  return 0;
}
void WindowPort::ModelDialog(int) { ports::ReportMissing(kWindowPort, "model dialogs"); }
void WindowPort::CopyModelPicture() { ports::ReportMissing(kWindowPort, "model picture"); }
bool WindowPort::ShiftHeld() { return false; }  // no keyboard: Shift is up
int WindowPort::DataFileDialog(int, const std::string&, std::string&) {
  ports::ReportMissing(kWindowPort, "data file dialog");
  // path stays as the caller passed it, so only the 0 tells that no file was chosen.
  return 0;
}
void WindowPort::ShowDataRead(DataSet*, unsigned) {
  ports::ReportMissing(kWindowPort, "data display");
}

// The command that asked says so in its reply.
InputAnswer WindowPort::InputDialog(const std::string&, std::string&) {
  return InputAnswer::kNoDialog;
}

void WindowPort::BusyCursor(bool) { ports::ReportMissing(kWindowPort, "wait cursor"); }

namespace ports {
WindowPort& Windows() { return g_window_port_slot.Get(); }
void RegisterWindows(WindowPort* port) { g_window_port_slot.Set(port); }
bool WindowsIsDefault() { return g_window_port_slot.IsDefault(); }
}  // namespace ports
