/*
 * Carries out the layer popup's conversions by rearranging the model's stack: wrapping a layer in
 * a graded, mixed or anisotropic container, undoing such a wrap, or changing a kind code in place.
 * A wrapped layer usually stays in the stack with thickness 0, while the container takes its
 * thickness and holds a coupled layer that refers to it. The work goes through the global
 * selection (CurrentModelIndex, CurrentLayerIndex, ClickedLayerIndex), so the order of insertions
 * and index steps matters. New layers belong to the routine that made them until the stack or a
 * constituent slot takes them.
 */
#include "model/layer_companions.h"
#include "model/layer_conversions.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/fit_port.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/window_port.h"
#include "model/coupled_layer.h"
#include "model/layer_kinds.h"
#include "model/layer_stack.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_window.h"
#include "platform/menu.h"

namespace {

bool InModel(int index) { return index >= 0 && index < kModelCount; }

Model* CurrentModel() { return InModel(CurrentModelIndex) ? &Models[CurrentModelIndex] : nullptr; }

// Refuses a conversion whose target kinds cannot be made yet; true when all
// can.
bool KindsAvailable(std::initializer_list<int> kinds) {
  // Stops at the first kind that cannot be made, so the user sees one message at most.
  for (int k : kinds) {
    const std::string why = LayerKindUnavailable(k);
    if (!why.empty()) {
      ShowErrorBoxS(why);
      return false;
    }
  }
  return true;
}

// The kinds a conversion entry of the popup creates.
std::vector<int> KindsOfEntry(unsigned command) {
  // Entry 4064 lists two kinds because it wraps twice, first in an EMA layer and then in a graded
  // one. A command not listed gives an empty list and so is never grayed by AppendLayerMenu.
  switch (command) {
    case 4061: return {68};
    case 4063: return {56};
    case 4064: return {1, 56};
    case 4066: return {1};
    case 4078:
    case 4079: return {25};
    case 4081:
    case 4082: return {18, 10, 24};
    default: return {};
  }
}

void DeleteUnlessNull(LayerBase* layer) { delete layer; }

}  // namespace

// Tests a kind by really making a layer of it and deleting it again. An empty string means the
// kind is available; otherwise the text is ready to show.
std::string LayerKindUnavailable(int kind) {
  LayerBase* probe = CreateLayerByKind(static_cast<unsigned>(kind));
  if (probe != nullptr) {
    delete probe;
    return {};
  }
  const LayerKindInfo* info = LayerKindInfoOf(kind);
  const char* cls = info != nullptr && info->className != nullptr ? info->className : "unknown";
  return StrPrintf("%s layers (kind %d) are not built yet.", cls, kind);
}

// Changes only the kind code and the dialog template; the object and its values stay. That works
// only when the new kind is made from the very same class, which a throwaway probe layer shows.
// Returns 1 when changed, 0 after a message.
int ChangeLayerKindInPlace(LayerBase& layer, int newKind) {
  LayerBase* probe = CreateLayerByKind(static_cast<unsigned>(newKind));
  std::string refusal;
  if (probe == nullptr) {
    refusal = LayerKindUnavailable(newKind);
  } else if (typeid(*probe) != typeid(layer)) {
    // The types are compared exactly, so a base or derived class is refused too.
    const LayerKindInfo* info = LayerKindInfoOf(newKind);
    refusal = StrPrintf("Unable to convert '%s': a layer of kind %d needs the class %s.",
                        layer.LayerName(), newKind,
                        info != nullptr && info->className != nullptr ? info->className : "other");
  }
  if (!refusal.empty()) {
    delete probe;
    ErrorBoxEx(refusal.c_str(), 0, nullptr);
    return 0;
  }
  delete probe;
  const LayerKindInfo* info = LayerKindInfoOf(newKind);
  layer.kind = newKind;
  // A kind without a template in the table leaves the layer with the one it had.
  if (info != nullptr && info->dialogTemplate != nullptr) layer.template_name = info->dialogTemplate;
  return 1;
}

// Takes ownership of the replacement in every case: it is deleted when there is no current layer
// to replace, so a caller must not delete it after a 0.
int ReplaceCurrentLayer(LayerBase* replacement) {
  Model* m = CurrentModel();
  if (replacement == nullptr || m == nullptr || Model_Layer(*m, CurrentLayerIndex) == nullptr) {
    delete replacement;
    return 0;
  }
  // ReplaceLayer has no argument; the new layer waits for it in PendingReplacement, and one still
  // waiting there is deleted first.
  delete PendingReplacement;
  PendingReplacement = replacement;
  ReplaceLayer();
  return 1;
}

// Returns the wrapped layer, or null on failure, when the container is still the caller's to
// delete. An ordinary layer stays in the stack and the container is inserted beside it; a coupled
// layer moves into the container, which takes its place in the stack.
LayerBase* WrapCurrentLayer(LayerBase* container, int move, int index) {
  Model* m = CurrentModel();
  if (container == nullptr || m == nullptr) return nullptr;
  LayerBase* old = Model_Layer(*m, index);
  if (old == nullptr) return nullptr;
  const int mi = CurrentModelIndex;
  // A coupled layer goes into the slot itself, which avoids a coupled layer that refers to another
  // coupled layer.
  const bool oldIsCoupled = old->kind == 6;
  CoupledLayer* made = nullptr;
  LayerBase* ref = old;
  if (!oldIsCoupled) {
    made = new (std::nothrow) CoupledLayer();
    if (made == nullptr) return nullptr;
    ref = made;
  }
  LayerBase** slot = container->SubLayerSlot(0);
  if (slot == nullptr) {
    ShowErrorBox("Unable to obtain sublayer handle.");
    delete made;
    return nullptr;
  }
  // With move set, layers coupled to the old one follow the container from now on. This comes
  // before SetReference, so the new coupled layer is not yet pointing at old and is not redirected
  // to its own container.
  if (move != 0) {
    RepointCoupledLayers(old, container);
    container->couplingRefs = old->couplingRefs;
    old->couplingRefs = 0;
  }
  // The container comes with a constituent of its own, which has to go before the slot is reused.
  delete *slot;
  *slot = ref;
  // The thickness moves rather than being copied, so the total of the stack is unchanged: a layer
  // of 50 becomes 0 and the container 50.
  container->thickness = old->thickness;
  container->growthRate = old->growthRate;
  old->thickness = 0.0;
  if (oldIsCoupled) {
    m->layers[index] = container;
  } else {
    made->SetReference(old);
    // Fit parameters are addressed by layer index, so the thickness fit is taken off before the
    // insertion shifts the indices and is put back afterwards at the container's index.
    const int thicknessFit = ports::Fit().IsFitParm(index, 3, 0, mi);
    if (thicknessFit != 0) ports::Fit().AddRemoveDefault(index, 3, 0, mi, 0);
    CurrentLayerIndex = index;
    int direction = 1;
    // Layer -1 is handled from layer 0 with direction -1; every other layer uses its own index and
    // direction 1.
    if (index == -1) {
      CurrentLayerIndex = 0;
      direction = -1;
    }
    if (AddLayer(direction, nullptr, container) == 0) {
      // The container could not be placed: undo what was moved.
      *slot = nullptr;
      // The slot has just been emptied, so the container that the caller deletes no longer points
      // at this layer.
      delete made;
      old->thickness = container->thickness;
      if (thicknessFit != 0) ports::Fit().AddRemoveDefault(index, 3, 0, mi, 1);
      return nullptr;
    }
    // CurrentLayerIndex must by now select the container, which carries the thickness.
    if (thicknessFit != 0) ports::Fit().AddRemoveDefault(CurrentLayerIndex, 3, 0, mi, 1);
  }
  ports::Windows().RepaintModelWindow();
  return old;
}

namespace {

// KindsAvailable shows its own message; the failure text is for what goes wrong later. The
// container is deleted here when the wrap did not take it.
LayerBase* WrapNew(int kind, int move, const char* failure) {
  if (!KindsAvailable({kind})) return nullptr;
  LayerBase* container = CreateLayerByKind(static_cast<unsigned>(kind));
  if (container == nullptr) {
    ShowErrorBox(failure);
    return nullptr;
  }
  LayerBase* old = WrapCurrentLayer(container, move, CurrentLayerIndex);
  if (old == nullptr) {
    delete container;
    ShowErrorBox(failure);
  }
  return old;
}

// An EMA layer whose second constituent is void, wrapped around the current
// layer.
LayerBase* WrapEma(int move) {
  static const char* const kFailure = "Unable to create new EMA layer";
  // Both new layers and the second slot are secured before the stack is touched, so a failure here
  // changes nothing in the model.
  LayerBase* ema = CreateLayerByKind(1);
  LayerBase* voidLayer = CreateLayerByKind(27);
  LayerBase** second = ema != nullptr ? ema->SubLayerSlot(1) : nullptr;
  if (ema == nullptr || voidLayer == nullptr || second == nullptr) {
    DeleteUnlessNull(ema);
    DeleteUnlessNull(voidLayer);
    ShowErrorBox(kFailure);
    return nullptr;
  }
  // From here the void layer belongs to the EMA layer, so the failure path below deletes only the
  // EMA layer.
  delete *second;
  *second = voidLayer;
  LayerBase* old = WrapCurrentLayer(ema, move, CurrentLayerIndex);
  if (old == nullptr) {
    delete ema;
    ShowErrorBox(kFailure);
  }
  return old;
}

}  // namespace

// With move 0 the layers coupled to the original keep referring to it and not to the graded layer.
LayerBase* ConvertToSimpleGraded() {
  return WrapNew(68, 0, "Unable to create new simple graded layer");
}

LayerBase* ConvertToFunctionGraded() {
  return WrapNew(56, 0, "Unable to create new function-based graded layer");
}

// With move 1 the layers coupled to the original refer to the EMA layer afterwards. Kind 27 is
// checked as well, because it fills the second constituent.
LayerBase* ConvertToEma() {
  if (!KindsAvailable({1, 27})) return nullptr;
  return WrapEma(1);
}

LayerBase* ConvertToEmaGraded() {
  // Both kinds are checked first, so that a graded kind not built leaves no
  // half-made conversion behind.
  if (!KindsAvailable({1, 27, 56})) return nullptr;
  // Two wraps follow each other: an ordinary layer of thickness 50 ends as the layer with 0, the
  // EMA with 0 and the graded layer with 50. The second wrap relies on the first having left the
  // EMA selected.
  LayerBase* old = WrapEma(0);
  if (old == nullptr) return nullptr;
  ++ClickedLayerIndex;
  LayerBase* graded = CreateLayerByKind(56);
  if (graded == nullptr || WrapCurrentLayer(graded, 0, CurrentLayerIndex) == nullptr) {
    delete graded;
    ShowErrorBox("Unable to create new ema-based graded layer");
    return nullptr;
  }
  // The result is the original layer, not the graded one; callers can only take it as a sign of
  // success.
  return old;
}

namespace {

// The dispersion formula of the index differences of the anisotropic
// conversions (photon energy in eV, n and k), its parameters starting at 0.
constexpr const char* kDeltaNBlock =
    "3 1\n"
    "A*(1 + B*wvl^2 + C*wvl^4 + D*wvl^6 + E/wvl^2)\n"
    "0\n"
    "A 0\nB 0\nC 0\nD 0\nE 0\n";

void Name(LayerBase* layer, const char* name) { StrCopyCut(layer->name, sizeof layer->name, name); }

// A user equation layer with the index-difference formula; null when it
// cannot be made or its formulas do not compile.
LayerBase* MakeDeltaN(const char* name) {
  // The formula is read by the kind's own material-block reader, from memory instead of a file.
  // Since A starts at 0 the whole expression is 0, so a fresh layer adds no index difference.
  LayerBase* layer = CreateLayerByKind(10);
  if (layer == nullptr) return nullptr;
  std::FILE* block = fmemopen(const_cast<char*>(kDeltaNBlock), std::strlen(kDeltaNBlock), "r");
  char keyword[] = "user";
  // A stream that could not be opened counts as a failed read, and the layer is deleted below.
  const int ok = block != nullptr ? LayerReadMaterialBlock(*layer, keyword, block) : 0;
  if (block != nullptr) std::fclose(block);
  if (ok == 0) {
    delete layer;
    return nullptr;
  }
  Name(layer, name);
  return layer;
}

// The result has no owner until it is put into a slot; null when memory runs out.
LayerBase* MakeCoupled(LayerBase* reference) {
  auto* c = new (std::nothrow) CoupledLayer();
  if (c != nullptr) c->SetReference(reference);
  return c;
}

// Puts a layer into a constituent slot, deleting what it held.
bool PutSlot(LayerBase* owner, int slot, LayerBase* layer) {
  // On false the layer was not taken and remains the caller's.
  LayerBase** s = owner->SubLayerSlot(slot);
  if (s == nullptr) return false;
  // Putting back the layer already in the slot must not delete it.
  if (*s != layer) delete *s;
  *s = layer;
  return true;
}

// The added fraction of a kind-24 layer: its first fit parameter.
void SetAddedFraction(LayerBase* layer, double percent) {
  // When the layer does not give an address for parameter 0, its fraction stays as it is.
  double* fraction = nullptr;
  if (layer->FitParmAddress(0, &fraction, nullptr) != 0 && fraction != nullptr) *fraction = percent;
}

// Axis slots of the anisotropic layer (kind 18): x is its first material, z
// its second, y its third; its axis mode is the number of materials in use
// minus one ("nmat").
constexpr int kSlotX = 0, kSlotZ = 1, kSlotY = 2;

void SetAxisMode(LayerBase* layer, int mode) {
  // Mode 1 is written as "2" and mode 2 as "3".
  const std::string count = std::to_string(mode + 1);
  layer->SetOptionKey("nmat", count.c_str());
}

// An index-difference layer inserted above the selection (below it when the
// selection is -1); false when it could not be.
LayerBase* InsertDeltaN(const char* name) {
  LayerBase* d = MakeDeltaN(name);
  if (d == nullptr) return nullptr;
  if (AddLayer(CurrentLayerIndex == -1 ? -1 : 1, nullptr, d) == 0) {
    delete d;
    return nullptr;
  }
  ++ClickedLayerIndex;
  return d;
}

// A kind-24 layer "name" = M + fraction x delta, inserted above the
// selection (wrapped around it when wrap is set, then its own first
// constituent is replaced); null with the text of the failing part.
LayerBase* MakeSum(const char* name, LayerBase* m, LayerBase* delta, double percent, bool wrap,
                   const std::string& noLayer, const std::string& noWrap, const std::string& noCoupled) {
  // Until the sum is in the stack it is deleted on failure; after that the stack holds it, so a
  // later failure returns null and leaves it there.
  LayerBase* sum = CreateLayerByKind(24);
  if (sum == nullptr) {
    ShowErrorBoxS(noLayer);
    return nullptr;
  }
  if (wrap) {
    // The selection must be the delta layer here, so that the coupled layer made by the wrap
    // refers to delta.
    if (WrapCurrentLayer(sum, 0, CurrentLayerIndex) == nullptr) {
      delete sum;
      ShowErrorBoxS(noWrap);
      return nullptr;
    }
    // The wrap left the reference to delta in the first slot: it moves to
    // the second, the material takes the first.
    LayerBase** first = sum->SubLayerSlot(0);
    // The first slot is cleared before the reference moves on; otherwise PutSlot would later
    // delete the object that the second slot holds.
    LayerBase* toDelta = first != nullptr ? *first : nullptr;
    if (first != nullptr) *first = nullptr;
    PutSlot(sum, 1, toDelta);
  } else if (AddLayer(CurrentLayerIndex == -1 ? -1 : 1, nullptr, sum) == 0) {
    delete sum;
    ShowErrorBoxS(noLayer);
    return nullptr;
  }
  ++ClickedLayerIndex;
  Name(sum, name);
  LayerBase* toM = MakeCoupled(m);
  if (toM == nullptr || !PutSlot(sum, 0, toM)) {
    delete toM;
    ShowErrorBoxS(noCoupled);
    return nullptr;
  }
  // Without a wrap nothing refers to delta yet, so the second constituent is made here.
  if (!wrap) {
    LayerBase* toDelta = MakeCoupled(delta);
    if (toDelta == nullptr || !PutSlot(sum, 1, toDelta)) {
      delete toDelta;
      ShowErrorBoxS(noCoupled);
      return nullptr;
    }
  }
  SetAddedFraction(sum, percent);
  return sum;
}

// Both anisotropic conversions: the material M stays in place with
// thickness 0 and the stack reads M, dNz, Nz (, dNxy, Nx, Ny), then the
// anisotropic layer, which takes M's thickness.
LayerBase* ConvertToAnisotropic(bool biaxial) {
  const char* what = biaxial ? "biaxial" : "uniaxial";
  auto text = [&](const char* verb, const char* step) {
    return StrPrintf("Unable to %s %s layer. #%s", verb, what, step);
  };
  Model* model = CurrentModel();
  LayerBase* current = model != nullptr ? Model_Layer(*model, CurrentLayerIndex) : nullptr;
  if (current == nullptr) {
    ShowErrorBoxS(text("construct", "1"));
    return nullptr;
  }
  // For a coupled layer the material it refers to is used, so the sums refer to a real material
  // and not to another reference.
  LayerBase* m = current;
  if (current->kind == 6) {
    m = CoupledLayerReference(current);
    if (m == nullptr) {
      ShowErrorBoxS(text("construct", "1b"));
      return nullptr;
    }
  }
  // Every kind the conversion builds is checked first, so that one not
  // built yet leaves the stack as it was.
  if (!KindsAvailable({18, 10, 24})) return nullptr;
  // Noted before the insertions: the material keeps index 0, and at the end the substrate role
  // passes to the anisotropic layer.
  const bool wasSubstrate = CurrentLayerIndex == 0;
  LayerBase* aniso = CreateLayerByKind(18);
  if (aniso == nullptr) {
    ShowErrorBoxS(text("construct", "2"));
    return nullptr;
  }
  Name(aniso, biaxial ? "Biaxial" : "Uniaxial");
  // The wrap leaves a reference to the material in the first slot, which is the x axis. The
  // uniaxial form keeps it; the biaxial form replaces it with Nx.
  LayerBase* old = WrapCurrentLayer(aniso, 0, CurrentLayerIndex);
  if (old == nullptr) {
    delete aniso;
    ShowErrorBoxS(text("construct", "2b"));
    return nullptr;
  }
  ++ClickedLayerIndex;
  --CurrentLayerIndex;  // the material below the new layer again

  LayerBase* dNz = InsertDeltaN("dNz");
  if (dNz == nullptr) {
    ShowErrorBoxS(text("complete", "3"));
    return old;
  }
  // With 100 percent, Nz = M + dNz. Wrapping lets the sum take over the thickness and the
  // reference of the dNz layer just inserted.
  LayerBase* nz = MakeSum("Nz", m, dNz, 100.0, true, text("complete", biaxial ? "4" : "4a"),
                          text("complete", "4b"), text("complete", "5"));
  if (nz == nullptr) return nullptr;
  LayerBase* toNz = MakeCoupled(nz);
  if (toNz == nullptr || !PutSlot(aniso, kSlotZ, toNz)) {
    delete toNz;
    ShowErrorBoxS(text("complete", "6"));
    return old;
  }
  // Set only after the z slot is filled: two materials in use, x and z.
  SetAxisMode(aniso, 1);

  if (biaxial) {
    LayerBase* dNxy = InsertDeltaN("dNxy");
    if (dNxy == nullptr) {
      ShowErrorBoxS(text("complete", "7"));
      return old;
    }
    // Half the difference goes to each side, so Ny - Nx = dNxy with M as their mean. For M = 1.50
    // and dNxy = 0.02 that is 1.49 and 1.51.
    const struct {
      const char* name;
      double percent;
      int slot;
    } parts[2] = {{"Nx", -50.0, kSlotX}, {"Ny", 50.0, kSlotY}};
    for (const auto& part : parts) {
      // Both sums share the one dNxy layer, so they are inserted and not wrapped around it.
      LayerBase* sum = MakeSum(part.name, m, dNxy, part.percent, false, text("complete", "8"),
                               text("complete", "8"), text("complete", "8b"));
      if (sum == nullptr) return old;
      LayerBase* ref = MakeCoupled(sum);
      if (ref == nullptr) {
        ShowErrorBoxS(text("complete", "8c"));
        return old;
      }
      if (!PutSlot(aniso, part.slot, ref)) {
        delete ref;
        ShowErrorBoxS("Unable to complete uniaxial layer. #8c");
        return old;
      }
    }
    // The third material comes into use only after all three slots are filled.
    SetAxisMode(aniso, 2);
  }

  ++CurrentLayerIndex;  // the anisotropic layer
  if (wasSubstrate) SubstrateLayerSet(CurrentLayerIndex);
  ports::Windows().RepaintModelWindow();
  return old;
}

}  // namespace

LayerBase* ConvertToBiaxial() { return ConvertToAnisotropic(true); }
LayerBase* ConvertToUniaxial() { return ConvertToAnisotropic(false); }

// Undoes a wrap of the clicked layer, not the selected one. CurrentModelIndex is switched to the
// clicked model for AddLayer and DeleteLayer and restored on each way out after that. Returns 1
// when unwrapped, 0 otherwise.
int UnwrapSimpleGraded() {
  if (!InModel(ClickedModelIndex)) return 0;
  const int mi = ClickedModelIndex;
  Model& m = Models[mi];
  const int ci = ClickedLayerIndex;
  LayerBase* c = Model_Layer(m, ci);
  if (c == nullptr) return 0;
  LayerBase* below = nullptr;
  // Back layers have the indices -backCount to -1. With backCount 3, layer -2 looks at -3 below
  // it, while -3 has none; layer 1 never folds into layer 0 this way.
  if (ci != 0 && ci != 1 && ci > -m.backCount) below = Model_Layer(m, ci - 1);
  LayerBase** slot = c->SubLayerSlot(0);
  if (slot == nullptr) {
    ShowErrorBox("Unable to obtain sublayer handle.");
    return 0;
  }
  LayerBase* s = *slot;
  if (s == nullptr) {
    ShowErrorBox("Unable to determine what to convert simple graded layer into.");
    return 0;
  }
  const int prevModel = CurrentModelIndex;
  CurrentModelIndex = mi;
  const int thicknessFit = ports::Fit().IsFitParm(ci, 3, 0, mi);
  // Hands thickness, growth rate and couplings to the layer that stays. The reference count is
  // added and not set, because that layer may have references of its own.
  auto takeOver = [](LayerBase* to, LayerBase* from) {
    to->thickness = from->thickness;
    to->growthRate = from->growthRate;
    if (from->couplingRefs > 0) RepointCoupledLayers(from, to);
    to->couplingRefs += from->couplingRefs;
    from->couplingRefs = 0;
  };
  // The pattern a wrap leaves behind: a reference to the very layer below, which has thickness 0.
  // A material of 0 under a graded layer of 50 becomes a material of 50 alone.
  if (s->kind == 6 && below != nullptr && CoupledLayerReference(s) == below &&
      below->thickness == 0.0) {
    // Made by a conversion: the material below takes everything back.
    takeOver(below, c);
    if (thicknessFit != 0) {
      // The thickness fit goes down one index with the thickness; deleting the layer above does
      // not move that index.
      ports::Fit().AddRemoveDefault(ci, 3, 0, mi, 0);
      ports::Fit().AddRemoveDefault(ci - 1, 3, 0, mi, 1);
    }
    CurrentLayerIndex = ci;
    // Worked out before DeleteLayer, while the index and the counts still describe the stack that
    // holds the layer.
    const bool inside = ci > -m.backCount && ci < m.layerCount - 1;
    DeleteLayer();
    if (inside) --CurrentLayerIndex;
    CurrentModelIndex = prevModel;
    return 1;
  }
  // Here the constituent itself would return to the stack, and the layers coupled to the container
  // would then refer to a coupled layer. This is refused before anything has moved.
  if (s->kind == 6 && c->couplingRefs > 0) {
    ShowErrorBox(
        "This conversion would leave a coupled layer referenced to another coupled layer.\n"
        "Remove coupling to this layer before conversion.\n");
    CurrentModelIndex = prevModel;
    return 0;
  }
  // The constituent gets the container's values and leaves its slot before it is inserted, so that
  // only one owner holds it.
  takeOver(s, c);
  *slot = nullptr;
  if (thicknessFit != 0) ports::Fit().AddRemoveDefault(ci, 3, 0, mi, 0);
  CurrentLayerIndex = ci;
  if (AddLayer(ci == -1 ? -1 : 1, nullptr, s) == 0) {
    *slot = s;
    if (thicknessFit != 0) ports::Fit().AddRemoveDefault(ci, 3, 0, mi, 1);
    CurrentModelIndex = prevModel;
    return 0;
  }
  if (thicknessFit != 0) ports::Fit().AddRemoveDefault(CurrentLayerIndex, 3, 0, mi, 1);
  // The insertion may have shifted the container, so it is found again by its address before
  // DeleteLayer acts on the selection.
  for (int i = -m.backCount; i < m.layerCount; ++i)
    if (Model_Layer(m, i) == c) CurrentLayerIndex = i;
  DeleteLayer();
  if (CurrentLayerIndex < 0) ++CurrentLayerIndex;
  CurrentModelIndex = prevModel;
  return 1;
}

namespace {

// One popup entry and the kind it sets. The same table builds the menu and carries out the
// command, so a new entry needs only a new row.
struct AnisoEntry {
  int command;
  const char* text;  // "%s" the layer's name
  int newKind;
  // Offered: with the keys given (1 Shift, 2 Ctrl) and one of the kinds, or
  // without keys for one of the others.
  int keys;
  int keyedKinds[2];
  int plainKinds[2];
};

// -1 fills an unused kind; entry 4068 is offered for every kind but 18.
constexpr AnisoEntry kAnisoEntries[] = {
    {4068, "Convert '%s' to Biaxial", 18, 0, {-1, -1}, {-1, -1}},
    {4069, "Convert '%s' to Biaxial2", 21, 0, {-1, -1}, {18, 52}},
    {4070, "Convert '%s' to Liquid Crystal", 19, 1, {18, -1}, {51, -1}},
    {4071, "Convert '%s' to LiquidCrystal Extended Model", 51, 3, {19, -1}, {-1, -1}},
    {4072, "Convert '%s' to Biaxial2b", 52, 3, {18, 21}, {-1, -1}},
    {4073, "Convert '%s' to Triclinic", 70, 1, {18, -1}, {71, -1}},
    {4074, "Convert '%s' to Triclinic2", 71, 1, {21, -1}, {70, -1}},
    {4075, "Convert '%s' to Magneto-Optic", 20, 1, {18, -1}, {69, -1}},
    {4076, "Convert '%s' to Magneto-Optic2", 69, 1, {21, -1}, {20, -1}},
    {4085, "Convert '%s' to MO-Triclinc", 83, 1, {20, -1}, {84, -1}},
    {4086, "Convert '%s' to MO-Triclinc2", 84, 1, {69, -1}, {83, -1}},
    {4087, "Convert '%s' to Meta6by6", 79, 3, {18, -1}, {80, 81}},
    {4088, "Convert '%s' to Meta6by6_2", 80, 3, {21, -1}, {79, 82}},
    {4089, "Convert '%s' to Meta6by6-Triclinic", 81, 3, {70, -1}, {82, 79}},
    {4090, "Convert '%s' to Meta6by6-Triclinic2", 82, 3, {71, -1}, {81, 80}},
};

bool In(int kind, const int (&list)[2]) { return kind == list[0] || kind == list[1]; }

bool Offered(const AnisoEntry& e, int kind) {
  if (e.command == 4068) return kind != 18;
  // Shift counts 1 and Ctrl 2, so keys = 3 needs both.
  const int held = (PopupLayerContext.shift != 0 ? 1 : 0) | (PopupLayerContext.ctrl != 0 ? 2 : 0);
  // Additional keys do no harm: Shift with Ctrl still satisfies keys = 1. The test for 0 is needed
  // because an entry without keys would otherwise match with any keys held.
  const bool keyed = e.keys != 0 && (held & e.keys) == e.keys && In(kind, e.keyedKinds);
  // The plain kinds are offered whatever keys are held: 4070 appears for kind 51 at once, but for
  // kind 18 only with Shift.
  return keyed || In(kind, e.plainKinds);
}

}  // namespace

void AppendAnisoKindMenu(LayerBase& layer, HMENU menu) {
  for (const AnisoEntry& e : kAnisoEntries) {
    if (!Offered(e, layer.kind)) continue;
    char text[300];
    // The table text is the format and takes the layer's name; a result over 299 characters is
    // cut.
    std::snprintf(text, sizeof text, e.text, layer.LayerName());
    platform::AppendMenu(menu, platform::MF_STRING, static_cast<unsigned>(e.command), text);
  }
}

// The conditions of the menu are not tested again here; the class check in ChangeLayerKindInPlace
// decides. Returns 0 for a command that is not one of these, or when the conversion was refused.
int ConvertAnisoKind(LayerBase& layer, int command) {
  if (command == 4077) {
    // This one needs a new object in place of the layer, and ReplaceCurrentLayer takes charge of
    // it, whatever its result.
    LayerBase* made = CreateLayerByKind(66);
    if (made == nullptr) {
      ErrorBoxEx("Unable to create new MagnetoOptic Plus layer.", 0, nullptr);
      return 0;
    }
    return ReplaceCurrentLayer(made);
  }
  if (command == 4084) return ChangeLayerKindInPlace(layer, 65);
  for (const AnisoEntry& e : kAnisoEntries)
    if (e.command == command) return ChangeLayerKindInPlace(layer, e.newKind);
  return 0;
}

void AppendLayerMenu(LayerBase* layer, HMENU menu, int index, const Model& m, int, int) {
  if (layer == nullptr || menu == nullptr) return;
  // The conversions go into a menu of their own first, so that each can be checked and then copied
  // to the real popup, grayed where needed.
  HMENU own = platform::CreatePopupMenu();
  // Layer 0 is offered no grading or EMA entries.
  if (index != 0) {
    AppendGradeMenu(*layer, own);
    AppendEmaMenu(*layer, own);
    AppendGradeKindMenu(*layer, own);
  }
  AppendAnisotropyMenu(*layer, own);
  LayerAppendConvertMenu(*layer, own);
  AppendBuildGenOscMenu(*layer, own);
  for (const platform::MenuItemInfo& e : platform::GetMenuItems(own)) {
    std::string why;
    // The first kind that cannot be made gives the reason, shown after a tab in the grayed entry.
    for (int kind : KindsOfEntry(e.id)) {
      why = LayerKindUnavailable(kind);
      if (!why.empty()) break;
    }
    if (why.empty()) platform::AppendMenu(menu, e.flags, e.id, e.text);
    else platform::AppendMenu(menu, e.flags | platform::MF_GRAYED, e.id, e.text + "\t" + why);
  }
  platform::DestroyMenu(own);
  if (index != 0) {
    platform::AppendMenu(menu, platform::MF_STRING, 4083, "Make Substrate");
  } else {
    // The entry works as a switch, so its text names the opposite of the present state.
    const int fitted = ports::Fit().IsFitParm(0, 3, 0, m.modelIndex);
    platform::AppendMenu(menu, platform::MF_STRING, 4060,
                         fitted != 0 ? "Do Not Fit Substrate Thickness" : "Fit Substrate Thickness");
  }
}
