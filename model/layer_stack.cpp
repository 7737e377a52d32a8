/*
 * Edits the layer stack of the current model: inserts, deletes and replaces layers, and moves the
 * zero position. The layers lie in one array indexed from -backCount to layerCount - 1, with
 * negative indices for the back side. Insertion and deletion shift the array, the fit parameters
 * and the model's own layer references together, so that each still names the same layer. The
 * layer dialog only leaves requests in LayerDeleteRequested and PendingReplacement; EditLayer
 * carries them out once the dialog has returned, on the layer that CurrentModelIndex and
 * CurrentLayerIndex select.
 */
#include "model/layer_stack.h"

#include <cstdlib>
#include <vector>

#include "core/fit_port.h"
#include "core/command_lock.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/shell_port.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/window_port.h"
#include "model/coupled_layer.h"
#include "model/filedlg.h"
#include "model/material_file.h"
#include "model/model_services.h"
#include "model/model_storage.h"

double DefaultSubstrateThickness = 1.0;
// The layer waiting to enter the stack. ReplaceLayer puts it in place and clears the pointer,
// after which the stack owns it.
LayerBase* PendingReplacement = nullptr;
int LayerDeleteRequested = 0;

namespace {

// Makes room for `needed` layers on one side of the model's storage,
// growing the layer capacity (to growTo, 0 by its step) when it is too
// small; otherwise reports why not and returns false.
bool EnsureCapacity(Model& m, int needed, int growTo, const char* maxText, const char* absText) {
  ModelLayerStorage& s = m.layerStorage;
  if (s.block == nullptr) {
    int capacity = LayerCapacity.load();
    Model_ResizeLayers(m, capacity);
  }
  if (s.block != nullptr && needed <= s.capacity) return true;
  // The program-wide capacity may already suffice while this model's block is still smaller; then
  // only the block is resized.
  bool ok = LayerCapacity.load() >= needed || GrowLayerCapacity(growTo) != 0;
  if (ok) {
    int capacity = LayerCapacity.load();
    ok = Model_ResizeLayers(m, capacity) && needed <= s.capacity;
  }
  if (ok) return true;
  ShowErrorBoxS(LayerCapacity.load() < LayerLimits.abs_max ? maxText : absText);
  return false;
}

// The layer references a model keeps besides the stack.
struct Refs {
  // Starts and ends move alike on insertion but not on deletion. On the front side, deleting layer
  // 2 of a range 2 to 4 keeps the start at 2 and lowers the end to 3.
  int* starts[4];
  int* ends[2];
};

Refs RefsOf(Model& m) {
  return {{&m.sl1First, &m.sl2First, &m.options.PatternLayer, &m.options.ThkUniLayer},
          {&m.sl1Last, &m.sl2Last}};
}

}  // namespace

int SuperlatticeCheck(Model& m, std::string& message) { return SuperlatticeValidate(m, message); }

int AddLayer(int direction, const char* recentPath, LayerBase* layer) {
  ZOLTA_ASSERT_COMMAND_LOCK("AddLayer");
  Model& m = Models[CurrentModelIndex];
  const int mi = CurrentModelIndex;
  const bool remote = DDE_mode.load() != 0;
  // Stepping below 0 from the selection means the back side: from layer 0 with direction -1 the
  // sum is -1. An empty model gets its first layer on the front side whatever the direction.
  const bool backSide = CurrentLayerIndex + direction < 0 && m.layerCount > 0;
  const int sideCount = backSide ? m.backCount : m.layerCount;
  // Room is made before a file is loaded, so a refusal leaves no loaded layer to dispose of.
  if (!EnsureCapacity(m, sideCount + 1, 0,
                      "Maximum # of layers exceeded.  Use Global|Defaults menu item to increase "
                      "memory allocation.",
                      "Absolute maximum # of layers exceeded"))
    return 0;

  const bool given = layer != nullptr;
  if (!given) {
    std::string text;
    if (remote) {
      text = StrTrimmed(DDE_ArgsCase);
    } else if (recentPath != nullptr) {
      text = recentPath;
    } else {
      FilePath.clear();
      if (filedlg(1, 1) == 0) return 0;
      text = FilePath;
    }
    const std::string listed = text;
    layer = LoadMaterialFile(text, direction);
    if (layer == nullptr) return 0;
    if (!remote) {
      std::string folder;
      PathDirS(folder, listed.c_str());
      ports::Shell().AddRecent(RecentKind::kLayers, folder, listed);
    }
  }

  int index;
  if (!backSide) {
    const int cur = CurrentLayerIndex;
    // A step outside the front stack appends on top. Otherwise, with layer 2 selected, -1 inserts
    // at 2 and pushes the selected layer to 3, while 1 inserts at 3.
    if (cur + direction < 0 || cur + direction >= m.layerCount) {
      index = m.layerCount;
    } else if (direction == -1) {
      index = cur;
    } else {
      index = cur + 1;
    }
    ports::Fit().ShiftLayers(index, mi, 1);
    // Runs from the top down so that each pointer is copied before its slot is overwritten.
    for (int j = m.layerCount; j > index; --j) m.layers[j] = m.layers[j - 1];
    ++m.layerCount;
    m.calcCount = m.layerCount;
    const Refs r = RefsOf(m);
    for (int* p : r.starts)
      if (*p > 0 && *p >= index) ++*p;
    for (int* p : r.ends)
      if (*p > 0 && *p >= index) ++*p;
  } else {
    const int optionsRow = -m.backCount - 1;
    // The new layer goes one further out than the selection, except when the selection is already
    // on the row beyond the outermost back layer. From layer 0 with no back layers, the index
    // becomes -1.
    if (CurrentLayerIndex != optionsRow && direction == -1) --CurrentLayerIndex;
    index = CurrentLayerIndex;
    ports::Fit().ShiftLayers(index, mi, 1);
    for (int j = -m.backCount - 1; j < index; ++j) m.layers[j] = m.layers[j + 1];
    ++m.backCount;
    const Refs r = RefsOf(m);
    for (int* p : r.starts)
      if (*p < 0 && *p <= index) --*p;
    for (int* p : r.ends)
      if (*p < 0 && *p <= index) --*p;
  }
  m.layers[index] = layer;
  CurrentLayerIndex = index;

  if (!given) {
    layer->thickness = 0.0;
    // 1e7 Angstrom are one millimetre, so the default of 1.0 makes a new layer 0 1 mm thick; other
    // loaded layers start at 0.
    if (index == 0 && !backSide && layer->kind != 45)
      layer->thickness = AngstromToThickness(DefaultSubstrateThickness * 1e7);
    if (remote) return 1;
    // The dialog may end in deletion or replacement of the new layer, so the local pointer must
    // not be used after this call.
    EditLayer(1, mi, index);
    ports::Fit().RangeCheck();
  } else if (!remote) {
    ports::Windows().RepaintModelWindow();
  }
  return 1;
}

// A direction other than 1 or -1 leaves the choice to the Shift key. The result is 1 even when
// AddLayer inserted nothing.
int AddLayerAtSelection(int direction) {
  if (direction != 1 && direction != -1) {
    const bool shift = ports::Windows().ShiftHeld();
    direction = shift ? -1 : 1;
  }
  AddLayer(direction, nullptr, nullptr);
  return 1;
}

int AddLayerRecent(int entry, int direction) {
  const std::vector<std::string> list = ports::Shell().Recent(RecentKind::kLayers);
  if (entry < 0 || entry >= static_cast<int>(list.size())) return 0;
  return AddLayer(direction, list[entry].c_str(), nullptr);
}

int CanDeleteLayer() {
  Model& m = Models[CurrentModelIndex];
  const int i = CurrentLayerIndex;
  if (m.layerCount < 1 || i < -m.backCount || i >= m.layerCount || m.layers == nullptr) {
    ShowErrorBoxS("Can not delete layer");
    return 0;
  }
  LayerBase* layer = m.layers[i];
  // Coupled layers hold a pointer to this one, which deletion would leave dangling. DeleteLayer
  // does not repeat this test, so it has to be made beforehand.
  if (layer != nullptr && layer->couplingRefs > 0) {
    ShowErrorBoxS("Must delete coupled layers first");
    return 0;
  }
  if (i == 0 && m.layerCount == 1 && m.backCount > 0) {
    ShowErrorBoxS("Must delete backside layers first");
    return 0;
  }
  return 1;
}

void DeleteLayer() {
  ZOLTA_ASSERT_COMMAND_LOCK("DeleteLayer");
  Model& m = Models[CurrentModelIndex];
  const int mi = CurrentModelIndex;
  const int index = CurrentLayerIndex;
  if (m.layers == nullptr || index < -m.backCount || index >= m.layerCount) return;
  delete m.layers[index];
  m.layers[index] = nullptr;
  // Removes the layer's fit parameters until none is left. This must precede ShiftLayers, after
  // which the index belongs to a neighbour.
  while (ports::Fit().AddRemoveDefault(index, 0, 0, mi, 0) != 0) {
  }
  ports::Fit().ShiftLayers(index, mi, 0);
  const Refs r = RefsOf(m);
  if (index >= 0) {
    // The tests against 1 keep a positive reference from dropping to 0; the back side mirrors this
    // with -1.
    for (int* p : r.starts)
      if (*p > 1 && *p > index) --*p;
    for (int* p : r.ends)
      if (*p > 1 && *p >= index) --*p;
    const bool wasTop = index == m.layerCount - 1;
    for (int j = index; j < m.layerCount - 1; ++j) m.layers[j] = m.layers[j + 1];
    --m.layerCount;
    m.calcCount = m.layerCount;
    m.layers[m.layerCount] = nullptr;
    // Without the top layer the selection would point past the stack, so it steps down; elsewhere
    // it stays and falls on the layer that moved into the gap.
    if (wasTop) --CurrentLayerIndex;
  } else {
    for (int* p : r.starts)
      if (*p < -1 && *p < index) ++*p;
    for (int* p : r.ends)
      if (*p < -1 && *p <= index) ++*p;
    // Back layers further out move one place towards 0, and the vacated outermost slot is cleared.
    for (int j = index; j > -m.backCount; --j) m.layers[j] = m.layers[j - 1];
    m.layers[-m.backCount] = nullptr;
    --m.backCount;
    if (CurrentLayerIndex < -m.backCount) ++CurrentLayerIndex;
  }
  LayerDeleteRequested = 0;
  std::string message;
  // Losing a layer can make the superlattice settings invalid, so the user is told and taken to
  // the model dialog.
  if (SuperlatticeCheck(m, message) != 0) {
    ShowErrorBoxS(message);
    ports::Windows().ModelDialog(0);
  }
  ports::Windows().RepaintModelWindow();
}

void ReplaceLayer() {
  if (PendingReplacement == nullptr) return;
  Model& m = Models[CurrentModelIndex];
  const int mi = CurrentModelIndex;
  const int index = CurrentLayerIndex;
  LayerBase* old = Model_Layer(m, index);
  if (old == nullptr) return;
  LayerBase* repl = PendingReplacement;
  // Noted first because the loop below removes this parameter with the others; it is added again
  // once the new layer is in place.
  const int thicknessFit = ports::Fit().IsFitParm(index, 3, 0, mi);
  while (ports::Fit().AddRemoveDefault(index, 0, 0, mi, 0) != 0) {
  }
  // Coupled layers are redirected and their count handed over while the old layer still exists.
  if (old->couplingRefs > 0) RepointCoupledLayers(old, repl);
  repl->couplingRefs = old->couplingRefs;
  repl->thickness = old->thickness;
  repl->growthRate = old->growthRate;
  old->couplingRefs = 0;
  delete old;
  m.layers[index] = repl;
  if (thicknessFit != 0) ports::Fit().AddRemoveDefault(index, 3, 0, mi, 1);
  PendingReplacement = nullptr;
  ports::Windows().RepaintModelWindow();
}

// Renumbers the stack so that layer index becomes layer 0. With 1 back layer, 4 front layers and
// index 2, there are then 3 back and 2 front layers, and the old layer -1 becomes -3.
void SubstrateLayerSet(int index) {
  Model& m = Models[CurrentModelIndex];
  const int mi = CurrentModelIndex;
  if (index == 0 || Model_Layer(m, index) == nullptr) return;
  const int needed = std::max(std::abs(m.backCount + index) + 1, std::abs(m.layerCount - index) + 1);
  if (!EnsureCapacity(m, needed + 1, needed + 1,
                      "Maximum # of layers exceeded in SubstrateLayerSet.  Use Global|Defaults "
                      "menu item to increase memory allocation.",
                      "Absolute maximum # of layers exceeded in SubstrateLayerSet"))
    return;
  // The old and new index ranges overlap, so the pointers are set aside before any is written
  // back.
  std::vector<LayerBase*> stack;
  for (int j = -m.backCount; j < m.layerCount; ++j) {
    stack.push_back(m.layers[j]);
    m.layers[j] = nullptr;
  }
  const int newBack = m.backCount + index;
  const int newCount = m.layerCount - index;
  for (std::size_t k = 0; k < stack.size(); ++k)
    m.layers[-newBack + static_cast<int>(k)] = stack[k];
  CurrentLayerIndex -= index;
  m.backCount = newBack;
  m.layerCount = newCount;
  m.calcCount = newCount;
  for (int i = 0; i < ports::Fit().ParmCount(); ++i) {
    FitParmEntry e;
    // Entries of other models and those with a layer number below -4999 keep their number.
    if (!ports::Fit().GetParm(i, e) || e.model != mi || e.layer < -4999) continue;
    e.layer -= index;
    ports::Fit().SetParm(i, e);
  }
}

// With show 0 it only carries out requests already pending. A replacement opens the dialog again
// for the new layer, which may itself be replaced, so the loop runs until none is pending.
int EditLayer(int show, int model, int index) {
  for (;;) {
    if (show != 0) {
      LayerBase* layer = Model_Layer(Models[model], index);
      if (layer != nullptr) ports::Windows().LayerDialog(layer);
    }
    if (LayerDeleteRequested != 0) DeleteLayer();
    if (PendingReplacement == nullptr) break;
    ReplaceLayer();
    show = 1;
    index = CurrentLayerIndex;
  }
  ports::Windows().RepaintModelWindow();
  return 0;
}

// Covers the models in use, both sides of their stacks and one level of sub-layers. A layer
// coupled to oldLayer keeps that reference in sub-layer slot 0, which is redirected to newLayer.
void RepointCoupledLayers(LayerBase* oldLayer, LayerBase* newLayer) {
  auto repoint = [&](LayerBase* layer) {
    if (CoupledLayerReference(layer) != oldLayer) return;
    LayerBase** slot = layer->SubLayerSlot(0);
    if (slot != nullptr) *slot = newLayer;
  };
  for (int mi = 0; mi < ModelsInUseCount && mi < kModelCount; ++mi) {
    Model& m = Models[mi];
    for (int i = -m.backCount; i < m.layerCount; ++i) {
      LayerBase* layer = Model_Layer(m, i);
      if (layer == nullptr) continue;
      repoint(layer);
      for (int k = 0; k < layer->subLayerCount; ++k) {
        LayerBase** slot = layer->SubLayerSlot(k);
        if (slot != nullptr && *slot != nullptr && *slot != oldLayer) repoint(*slot);
      }
    }
  }
}

// Besides answering, it selects the layer it finds; when it returns 0 the selection is unchanged.
int FindLayer(LayerBase* layer) {
  for (int mi = 0; mi < ModelsInUseCount && mi < kModelCount; ++mi) {
    Model& m = Models[mi];
    for (int i = -m.backCount; i < m.layerCount; ++i) {
      if (Model_Layer(m, i) == layer) {
        CurrentModelIndex = mi;
        CurrentLayerIndex = i;
        return 1;
      }
    }
  }
  return 0;
}
