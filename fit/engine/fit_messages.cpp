/*
 * Passes texts and notices to one process-wide sink, or to the log when none is set.
 */
#include "fit/engine/fit_messages.h"

#include <atomic>

#include "core/log.h"

namespace {

std::atomic<FitMessageSink> g_fitMessageSink{nullptr};

void FitMessageSend(FitMessageKind kind, const char* text, int urgent) {
  // Loaded once, so a sink changed on another thread cannot turn null between the test and the
  // call.
  if (FitMessageSink sink = g_fitMessageSink.load(std::memory_order_acquire))
    sink(kind, text, urgent);
  else if (text[0] != '\0')
    LogMessage(text);
}

}  // namespace

void SetFitMessageSink(FitMessageSink sink) {
  g_fitMessageSink.store(sink, std::memory_order_release);
}

void FitErrorReport(const char* text, int urgent) {
  FitMessageSend(FitMessageKind::Error, text, urgent);
}

void FitInfoReport(const char* text) { FitMessageSend(FitMessageKind::Info, text, 0); }

void FitNoticeReport(FitMessageKind kind) { FitMessageSend(kind, "", 0); }
