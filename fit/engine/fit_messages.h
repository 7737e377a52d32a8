// What the fit engine has to tell a user that no return value carries: a
// list or an array at its capacity, a broken model met while checking
// ranges, a solver called without equations (errors), the materials whose
// optical constants a wavelength range extrapolates (information). The
// engine hands the text to a sink its application installs (the program's
// shows it as a box under the program's rule for boxes, so that a remote
// command meeting an error replies "Error: <text>"); without a sink the
// text goes to the log. Either way the engine goes on as its own return
// values say: the sink decides nothing.
#pragma once

enum class FitMessageKind { Error, Info };

// urgent: shown even while a remote command runs.
using FitMessageSink = void (*)(FitMessageKind kind, const char* text, int urgent);

// nullptr: the log only. Set at start-up, read on any thread.
void SetFitMessageSink(FitMessageSink sink);
void FitErrorReport(const char* text, int urgent = 0);
void FitInfoReport(const char* text);
