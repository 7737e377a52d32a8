// The entries a layer contributes to the model window's layer popup.
#include <cstdio>

#include "model/layer_base.h"

namespace {

void Append(HMENU menu, unsigned id, const char* text) {
  platform::AppendMenu(menu, platform::MF_STRING, id, text);
}

}  // namespace

void LayerBase::AppendGradeMenu(HMENU menu) {
  if (convertible != 0 || kind == 6) Append(menu, 4061, "Convert to Simple Grade");
}

void LayerBase::AppendGradeKindMenu(HMENU menu) {
  if (convertible == 0 && kind != 6) return;
  LayerBase* examined = this;
  if (kind == 6) {
    LayerBase** held = SubLayerSlot(0);
    examined = held != nullptr ? *held : nullptr;
    if (examined == nullptr) return;
  }
  if (examined->constantForm != 0 || examined->parametric != 0) {
    Append(menu, 4063, "Convert to Function-Based Graded Layer");
    Append(menu, 4064, "Convert to EMA-Based Graded Layer");
  } else if (examined->kind == 0) {
    Append(menu, 4064, "Convert to EMA-Based Graded Layer");
  }
}

void LayerBase::AppendEmaMenu(HMENU menu) {
  if (convertible != 0 || kind == 6) Append(menu, 4066, "Convert to EMA");
}

void LayerBase::AppendConvertMenu(HMENU) {}
int LayerBase::ConvertLayer(int) { return 0; }

void LayerBase::AppendBuildGenOscMenu(HMENU menu) {
  if (HasOpticalConstants() == 0) return;
  char text[128];
  std::snprintf(text, sizeof text, "Build GenOsc layer from tabulated '%s'", LayerName());
  Append(menu, 4094, text);
}

int LayerBase::BuildGenOscFromLayer(int, int, int) { return 0; }

void LayerBase::AppendAnisotropyMenu(HMENU menu) {
  if (AnisotropyCount() != 0 || (convertible == 0 && kind != 6)) return;
  Append(menu, 4081, "Add Uniaxial Anisotropy");
  Append(menu, 4082, "Add Biaxial Anisotropy");
}
