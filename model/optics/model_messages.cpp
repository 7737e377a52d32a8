/*
 * Routes error and notice texts through one process-wide sink pointer, falling back to the log.
 */
#include "model/optics/model_messages.h"

#include <atomic>

#include "core/log.h"

namespace {

std::atomic<ModelMessageSink> g_modelMessageSink{nullptr};

}  // namespace

void SetModelMessageSink(ModelMessageSink sink) {
  g_modelMessageSink.store(sink, std::memory_order_release);
}

namespace {

void Send(const char* text, ModelMessageKind kind) {
  // One load serves both the test and the call, so a sink removed meanwhile cannot turn into a
  // null call.
  if (ModelMessageSink sink = g_modelMessageSink.load(std::memory_order_acquire))
    sink(text, kind);
  else
    LogMessage(text);
}

}  // namespace

void ModelErrorReport(const char* text, bool logged) {
  Send(text, logged ? ModelMessageKind::kErrorLogged : ModelMessageKind::kError);
}

void ModelNoticeReport(const char* text) { Send(text, ModelMessageKind::kNotice); }
