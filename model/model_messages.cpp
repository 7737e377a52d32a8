/*
 * Hands each model message to the sink held in an atomic pointer, or to the log while that pointer
 * is null.
 */
#include "model/model_messages.h"

#include <atomic>

#include "core/log.h"

namespace {

std::atomic<ModelMessageSink> g_modelMessageSink{nullptr};

}  // namespace

void SetModelMessageSink(ModelMessageSink sink) {
  g_modelMessageSink.store(sink, std::memory_order_release);
}

void ModelErrorReport(const char* text, bool logged) {
  if (ModelMessageSink sink = g_modelMessageSink.load(std::memory_order_acquire))
    sink(text, logged);
  else
    LogMessage(text);
}
