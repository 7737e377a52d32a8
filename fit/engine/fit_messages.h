// What the fit engine has to tell a user that no return value carries: a
// list or an array at its capacity, a broken model met while checking
// ranges, a solver called without equations (errors), the materials whose
// optical constants a wavelength range extrapolates (information), and two
// notices without text: the fit results were forgotten, so what the fit's
// menus offer changed, and a list was cut at its capacity behind what the
// windows show. The engine hands each to a sink its application installs
// (the program's shows the texts as boxes under the program's rule for
// boxes, so that a remote command meeting an error replies "Error: <text>",
// rebuilds the menus and repaints the windows); without a sink a text goes
// to the log and a notice is dropped. Either way the engine goes on as its
// own return values say: the sink decides nothing.
#pragma once

enum class FitMessageKind {
  Error,
  Info,
  MenusChanged,  // notice: what the fit's menus offer changed
  WindowsStale,  // notice: a list changed behind the windows that show it
};

// urgent: shown even while a remote command runs. A notice's text is "".
using FitMessageSink = void (*)(FitMessageKind kind, const char* text, int urgent);

// nullptr: the log only. Set at start-up, read on any thread.
void SetFitMessageSink(FitMessageSink sink);
void FitErrorReport(const char* text, int urgent = 0);
void FitInfoReport(const char* text);
// kind: MenusChanged or WindowsStale.
void FitNoticeReport(FitMessageKind kind);
