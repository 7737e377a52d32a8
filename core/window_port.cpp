#include "core/window_port.h"

namespace {
constexpr const char* kPort = "windows";
WindowPort g_default;
constinit ports::Slot<WindowPort> g_slot(g_default);
}  // namespace

void WindowPort::RepaintModelWindow() { ports::ReportMissing(kPort, "model window repaint"); }
void WindowPort::RepaintWindows() { ports::ReportMissing(kPort, "window repaint"); }
void WindowPort::CommentDialog(char*, int) { ports::ReportMissing(kPort, "comment dialog"); }
void WindowPort::DataCommentDialog(int) { ports::ReportMissing(kPort, "data comment dialog"); }
int WindowPort::LayerDialog(LayerBase*) {
  ports::ReportMissing(kPort, "layer dialog");
  return 0;
}
void WindowPort::ModelDialog(int) { ports::ReportMissing(kPort, "model dialogs"); }
void WindowPort::CopyModelPicture() { ports::ReportMissing(kPort, "model picture"); }
bool WindowPort::ShiftHeld() { return false; }  // no keyboard: Shift is up
int WindowPort::DataFileDialog(int, const std::string&, std::string&) {
  ports::ReportMissing(kPort, "data file dialog");
  return 0;
}
void WindowPort::ShowDataRead(DataSet*, unsigned) { ports::ReportMissing(kPort, "data display"); }

// The command that asked says so in its reply.
InputAnswer WindowPort::InputDialog(const std::string&, std::string&) {
  return InputAnswer::kNoDialog;
}

void WindowPort::BusyCursor(bool) { ports::ReportMissing(kPort, "wait cursor"); }

namespace ports {
WindowPort& Windows() { return g_slot.Get(); }
void RegisterWindows(WindowPort* port) { g_slot.Set(port); }
bool WindowsIsDefault() { return g_slot.IsDefault(); }
}  // namespace ports
