// The model window's popup conversions of the dispersion layers: the
// effective-medium kinds among themselves and to the biaxial Bruggeman
// layer, and the Cauchy and Lorentz oscillator layers to a general
// oscillator layer. A conversion in place changes only the kind and the
// dialog template; the others build a new layer that takes the current
// layer's place (thickness, growth rate, thickness fit and couplings kept).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "core/message_boxes.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/ema_layer.h"
#include "layers/dispersion/genosc_layer.h"
#include "layers/dispersion/osc_layer.h"
#include "model/layer_conversions.h"
#include "model/model_window.h"
#include "platform/menu.h"

namespace {

// A format with a single %s leaves b unused, since printf functions ignore surplus arguments; a
// text beyond 399 characters is cut.
void Entry(HMENU menu, unsigned id, const char* format, const char* a, const char* b = nullptr) {
  char text[400];
  std::snprintf(text, sizeof text, format, a, b);
  platform::AppendMenu(menu, platform::MF_STRING, id, text);
}

// The constituents and mixing values an EMA layer and a biaxial Bruggeman
// layer share; the source's slots are emptied.
void MoveEmaValues(EmaLayer& from, EmaLayer& to) {
  // Ownership moves with the pointer. A constituent the target already holds is deleted first, and
  // the source slot is nulled so that two layers never own the same one.
  for (int i = 0; i < 3; ++i) {
    delete to.Constituent[i];
    to.Constituent[i] = from.Constituent[i];
    from.Constituent[i] = nullptr;
    to.FractionPercent[i] = from.FractionPercent[i];
  }
  to.ConstituentCount = from.ConstituentCount;
  to.DepolFactor = from.DepolFactor;
  to.SpareInt = from.SpareInt;
  for (int i = 0; i < 7; ++i) to.SpareReal[i] = from.SpareReal[i];
  // Set outright rather than copied, because both directions of the biaxial conversion end with
  // the Bruggeman rule.
  to.MixType = kEmaBruggeman;
}

// A null layer means the allocation failed: the message is shown and 0 returned, with the current
// layer left in its place.
int Replace(LayerBase* made, const char* failure) {
  if (made == nullptr) {
    ShowErrorBox(failure);
    return 0;
  }
  return ReplaceCurrentLayer(made);
}

}  // namespace

// The first entry needs the name of constituent 0, so an empty slot means no entries at all. Kinds
// 22 and 24 offer each other and kind 1 freely, while leaving kind 1 for them needs Shift. Kind
// 22, for example, gets 4068 and 4070.
void EmaLayer::AppendConvertMenu(HMENU menu) {
  if (Constituent[0] == nullptr) return;
  const bool shift = PopupLayerContext.shift != 0;
  Entry(menu, 4067, "Convert '%s' to '%s'", LayerName(), Constituent[0]->LayerName());
  if (kind == 22 || kind == 24) Entry(menu, 4068, "Convert '%s' to standard EMA layer", LayerName());
  if ((shift && kind == 1) || kind == 24)
    Entry(menu, 4069, "Convert '%s' to e1-e2 summation layer", LayerName());
  if ((shift && kind == 1) || kind == 22)
    Entry(menu, 4070, "Convert '%s' to n-k summation layer", LayerName());
  // Limited to the Bruggeman rule because MoveEmaValues forces it on the new layer, which would
  // change the result of any other mixing.
  if (shift && kind == 1 && MixType == kEmaBruggeman)
    Entry(menu, 4071, "Convert '%s' to Bruggeman Biaxial layer", LayerName());
}

int EmaLayer::ConvertLayer(int command) {
  switch (command) {
    case 4068: return ChangeLayerKindInPlace(*this, 1);
    case 4069: return ChangeLayerKindInPlace(*this, 22);
    case 4070: return ChangeLayerKindInPlace(*this, 24);
    case 4071: {
      auto* made = new (std::nothrow) BrugBiaxialLayer();
      if (made != nullptr) {
        MoveEmaValues(*this, *made);
        // The split survives a round trip: the standard EMA layer holds it in SplitMemo, and the
        // conversion back reads it from there.
        made->XYSplit = SplitMemo;
      }
      return Replace(made, "Unable to create new Bruggeman Biaxial layer.");
    }
    default: return 0;
  }
}

void BrugBiaxialLayer::AppendConvertMenu(HMENU menu) {
  if (Constituent[0] == nullptr) return;
  Entry(menu, 4067, "Convert '%s' to '%s'", LayerName(), Constituent[0]->LayerName());
  Entry(menu, 4071, "Convert '%s' to standard EMA layer", LayerName());
}

int BrugBiaxialLayer::ConvertLayer(int command) {
  // 4071 has the opposite direction here, so it must be caught before the base class, which would
  // build another biaxial layer for it.
  if (command != 4071) return EmaLayer::ConvertLayer(command);
  auto* made = new (std::nothrow) EmaLayer(1);
  if (made != nullptr) {
    MoveEmaValues(*this, *made);
    made->SplitMemo = XYSplit;
  }
  return Replace(made, "Unable to create new EMA layer.");
}

void CauchyLayer::AppendConvertMenu(HMENU menu) {
  Entry(menu, 4068, "Convert '%s' to GenOsc layer", LayerName());
}

// The command is not examined because the menu offers just one.
int CauchyLayer::ConvertLayer(int) {
  auto* made = new (std::nothrow) GenOscLayer();
  if (made != nullptr) {
    made->count = 1;
    made->E1Offset = 0.0;
    GenOscRow& row = made->rows[1];
    row.enabled = 1;
    row.type = 5;
    row.form = 0;
    // The last value turns a wavelength in Angstrom into a photon energy in eV: a bandEdge of 4000
    // gives 3.1.
    const double values[6] = {A, B, C, kAmp, exponent, 12400.0 / bandEdge};
    for (int k = 0; k < 6; ++k) row.parms[k] = values[k];
  }
  return Replace(made, "Unable to create new GenOsc layer.");
}

void OscLayer::AppendConvertMenu(HMENU menu) {
  Entry(menu, 4068, "Convert '%s' to GenOsc layer", LayerName());
}

int OscLayer::ConvertLayer(int) {
  auto* made = new (std::nothrow) GenOscLayer();
  if (made != nullptr) {
    // The cap keeps the loop within kMaxTerms, and terms beyond it are dropped. Rows are filled
    // from index 1, so term i goes to row i + 1.
    made->count = std::min(termCount, kMaxTerms);
    made->E1Offset = e1inf;
    for (int i = 0; i < made->count; ++i) {
      GenOscRow& row = made->rows[i + 1];
      // The energy divides the amplitude below, so one closer to zero than 1e-6, of either sign,
      // becomes +1e-6. With Am = 10 and En = 4 the row gets an amplitude of 2.5.
      const double e = std::fabs(En[i]) < 1e-6 ? 1e-6 : En[i];
      row.enabled = 1;
      row.type = 0;
      row.form = 1;
      row.parms[0] = Am[i] / e;
      row.parms[1] = e;
      row.parms[2] = Br[i];
    }
  }
  return Replace(made, "Unable to create new GenOsc layer.");
}
