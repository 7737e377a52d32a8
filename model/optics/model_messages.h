// What the model's calculation has to tell a user that no return value
// carries: a model, a layer list or a layer missing when the models are
// prepared (the run stops with codes 101-103), and a calculator array that
// cannot grow. The calculation hands each text to a sink its application
// installs (the program's shows it as a box under the program's rule for
// boxes, so that a remote command meeting it replies "Error: <text>");
// without a sink the text goes to the log. Either way the calculation goes
// on as its own return values and codes say: the sink decides nothing.
#pragma once

// An error, an error the program also writes to its log when it shows it,
// or a notice (a formula that cannot be evaluated, shown as information).
enum class ModelMessageKind { kError, kErrorLogged, kNotice };
using ModelMessageSink = void (*)(const char* text, ModelMessageKind kind);

// nullptr: the log only. Set at start-up, read on any thread.
void SetModelMessageSink(ModelMessageSink sink);
void ModelErrorReport(const char* text, bool logged = false);
void ModelNoticeReport(const char* text);
