/*
 * Gives the optical-system elements their shared defaults as pseudo-layers: fixed answers to the
 * film queries, ownership of the sub-model layers, and a propagation step that fails. PackDelta
 * puts its error state in FloatErrorFlag, then sends its text to the installed hook, or to the
 * error box without one.
 */
#include "model/layer_companions.h"
#include "model/opt_sys_layer.h"

#include <cstdio>

#include "core/float_error.h"
#include "core/message_boxes.h"

namespace {
OptSysErrorFn g_errorHook = nullptr;
}  // namespace

void SetOptSysErrorHook(OptSysErrorFn fn) { g_errorHook = fn; }

OptSysLayer::OptSysLayer() = default;

OptSysLayer::~OptSysLayer() {
  for (LayerBase*& slot : subModel) {
    delete slot;
    slot = nullptr;
  }
}

int OptSysLayer::AnisotropyCount() { return 1; }
int OptSysLayer::ShowsOwnMicronValue() { return 1; }
// LayerTransfer4x4Exp returns on a non-zero answer, so on that path an element is passed over
// before PackDelta is asked.
int OptSysLayer::IsZeroThickness(const double*) { return 1; }
int OptSysLayer::SpecialLayerClass() { return 1; }

LayerBase** OptSysLayer::SubLayerSlot(int i) {
  if (i < 0 || i >= kSubModelSlots || subModel[i] == nullptr) return nullptr;
  return &subModel[i];
}

const char* OptSysLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  std::snprintf(text, kShortDescriptionRoom, "%s", "you should not see this");
  return text;
}

int OptSysLayer::PackDelta(CalcContext& /*cx*/, double, double, double, CMat4*) {
  FloatErrorFlag.store(23, std::memory_order_relaxed);
  if (g_errorHook != nullptr)
    g_errorHook(this, "OptSys::PackDelta Error");
  else
    ShowErrorBox("OptSys::PackDelta Error");
  // Zero is also the answer for a differential matrix, so a caller must check FloatErrorFlag; out
  // is left unwritten.
  return 0;
}

void OptSysLayer::WriteMaterialBlock(std::FILE* stream) {
  if (stream == nullptr) return;
  std::fprintf(stream, "\n%s", elementName);
  LayerWriteModelBlock(*this, stream);  // the element kind's block
}

void OptSysLayer::OptSysSlot104() {}
double OptSysLayer::OptSysSlot105(double, double) { return 0.0; }
void OptSysLayer::OptSysSlot109() {}
void OptSysLayer::OptSysSlot111(double, double, double) {}
