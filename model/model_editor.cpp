/*
 * Carries out the model window's menu commands and keys, and deletes, resets and clears models.
 * ModelCommand dispatches to the file, layer and dialog functions, mostly on the model and layer
 * named by CurrentModelIndex and CurrentLayerIndex. Deleting the first model resets all of them,
 * while deleting another empties just its slot. ModelEditor_Startup must run before the layer
 * dialog or the capacity code relies on the hooks, since it connects them to the functions here.
 */
#include "model/model_editor.h"

#include <new>

#include "core/app_busy.h"
#include "core/averaging_windows.h"
#include "core/capacity_hooks.h"
#include "core/fit_port.h"
#include "core/message_boxes.h"
#include "core/run_flags.h"
#include "core/shell_port.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/window_port.h"
#include "model/filedlg.h"
#include "model/layer_edit_hooks.h"
#include "model/layer_stack.h"
#include "model/material_file.h"
#include "model/model_dialogs.h"
#include "model/model_file.h"
#include "model/optics/model_messages.h"
#include "model/model_services.h"
#include "model/model_storage.h"
#include "model/opt_const_dlg.h"
#include "platform/message_box.h"
#include "platform/ui/dialog.h"

int ModelPagesConfigured = 1;
int ModelDiagnose = 0;
int ClickedModelIndex = 0;
int ClickedLayerIndex = 0;

namespace {

constexpr unsigned kWmCommand = 0x0111;
constexpr unsigned kWmKeyDown = 0x0100;
constexpr int kVkBack = 0x08;
constexpr int kVkReturn = 0x0D;
constexpr int kVkUp = 0x26;
constexpr int kVkDown = 0x28;

bool AskDeleteModel(int index) {
  // Slot 0 gets its own wording because ModelDelete resets all models there. Other slots are shown
  // counted from 1, so index 3 reads "#4".
  const std::string text = index == 0 ? std::string("Delete ALL models from memory?")
                                      : StrPrintf("Delete model #%d from memory?", index + 1);
  return platform::MessageBox(nullptr, text, "D.R.U.X.",
                              platform::kMbYesNo | platform::kMbIconQuestion) == IDYES;
}

void ModelDialog(int which) {
  ports::Windows().ModelDialog(which);
}

}  // namespace

void ClearAllModels() {
  for (int i = std::min(ModelsInUseCount, kModelCount) - 1; i >= 0; --i) Model_Clear(Models[i]);
}

void ResetAllModels() {
  AppBusyOn();
  // Every slot gets its own number, including those beyond the pages in use.
  for (int i = 0; i < kModelCount; ++i) Models[i].modelIndex = i;
  // Ten models per page, at least one page and never more than the slots that exist: 0 pages
  // configured still gives 10 models, 3 pages give 30 if there are that many slots.
  ModelsInUseCount = std::min(10 * std::max(ModelPagesConfigured, 1), kModelCount);
  CurrentLayerIndex = -1;
  for (int i = 0; i < ModelsInUseCount; ++i) {
    // Model_Clear and the calls after it run with the slot being emptied as the current model; the
    // index goes back to 0 after the loop.
    CurrentModelIndex = i;
    Model& m = Models[i];
    Model_Clear(m);
    ModelOptions_SetDefaults(m.options);
    m.fileName[0] = '\0';
    m.title[0] = '\0';
    int capacity = LayerCapacity.load();
    Model_ResizeLayers(m, capacity);
    ModelActive[i] = 0;
  }
  CurrentModelIndex = 0;
  ModelActive[0] = 1;
  ports::Fit().ResetAll();
  IntegrationSlots.current_codes = IntegrationSlots.configured_codes;
  IntegrationListSelect();
  ports::Fit().ResetTimeFunctions(4);
  AppBusyOff();
}

void ModelDelete() {
  Model& m = Models[CurrentModelIndex];
  // The fit parameters go first, because the loop takes its bounds from the layer counts of the
  // stack that is about to be cleared. Back layers have negative indices, so 3 layers and 2 back
  // layers run from 2 down to -2. Each call is repeated until it returns 0, as one layer can have
  // several entries.
  for (int i = m.layerCount - 1; i >= -m.backCount; --i) {
    while (ports::Fit().AddRemoveDefault(i, 0, 0, CurrentModelIndex, 0) != 0) {
    }
  }
  // Entries filed under -5000 belong to no index the loop above visits, so they need their own
  // pass.
  while (ports::Fit().AddRemoveDefault(-5000, 0, 0, CurrentModelIndex, 0) != 0) {
  }
  if (CurrentModelIndex == 0) {
    ResetAllModels();
  } else {
    Model_Clear(m);
    int capacity = LayerCapacity.load();
    Model_ResizeLayers(m, capacity);
    m.fileName[0] = '\0';
    m.title[0] = '\0';
  }
  ports::Windows().RepaintModelWindow();
}

int ToggleThicknessFit() {
  // Works on the clicked layer and model, which need not be the current ones. The last argument
  // selects the action: 0 removes the entry, 1 adds it.
  if (ports::Fit().IsFitParm(ClickedLayerIndex, 3, 0, ClickedModelIndex) != 0) {
    ports::Fit().AddRemoveDefault(ClickedLayerIndex, 3, 0, ClickedModelIndex, 0);
  } else {
    ports::Fit().AddRemoveDefault(ClickedLayerIndex, 3, 0, ClickedModelIndex, 1);
  }
  return 1;
}

int ModelCommand(unsigned message, int code) {
  const bool shift = ports::Windows().ShiftHeld();
  if (message == kWmCommand) {
    // Codes outside 4000 to 4050 are reported as not handled.
    if (code < 4000 || code > 4050) return 1;
    switch (code) {
      case 4000:
        ModelFileOpen(nullptr);
        break;
      case 4001:
        ModelFileSave();
        break;
      case 4002: {
        Model& m = Models[CurrentModelIndex];
        ports::Windows().CommentDialog(m.title, static_cast<int>(sizeof m.title));
        break;
      }
      case 4003:
        ports::Windows().CopyModelPicture();
        break;
      case 4004:
        AddLayerAtSelection(shift ? -1 : 1);
        break;
      case 4005:
        if (AskDeleteModel(CurrentModelIndex)) ModelDelete();
        break;
      case 4006:
      case 4007:
        // Codes 4006 and 4007 open dialogs 0 and 1.
        ModelDialog(code - 4006);
        ports::Windows().RepaintModelWindow();
        break;
      case 4008:
        // Ignored while FastDynamicActive is set, though still reported as handled. Otherwise the
        // wavelength list is rebuilt after the dialog closes and before the windows are repainted.
        if (FastDynamicActive.load() == 0) {
          ModelDialog(2);
          ports::Fit().BuildWavelengthList(0);
          ports::Windows().RepaintWindows();
        }
        break;
      case 4009:
        ModelDialog(3);
        break;
      case 4010:
        ModelDialog(4);
        break;
      default:
        // Two runs of 20 entries: 4011 to 4030 are recent model files 0 to 19, and 4031 to 4050
        // recent layers 0 to 19. Code 4035 adds recent layer 4, below instead of above when Shift
        // is held.
        if (code >= 4011 && code <= 4030) {
          ModelFileOpenRecent(code - 4011);
        } else if (code >= 4031) {
          AddLayerRecent(code - 4031, shift ? -1 : 1);
          ports::Windows().RepaintModelWindow();
        }
        break;
    }
    return 0;
  }
  if (message != kWmKeyDown) return 1;
  Model& m = Models[CurrentModelIndex];
  if (m.layerCount < 1) return 1;
  // The options row sits one below the lowest back layer: -1 without back layers, -3 with two. The
  // Up and Down keys keep the selection between this row and the top layer.
  const int optionsRow = -m.backCount - 1;
  switch (code) {
    case kVkBack: {
      if (FastDynamicActive.load() != 0) return 0;
      if (CurrentModelIndex >= 10) {
        ShowErrorBoxS(StrPrintf("Unable to access special dynamic multi-model function for model#%d > %d",
                                CurrentModelIndex + 1, 10));
        return 0;
      }
      ShellPort& shell = ports::Shell();
      // The dialog opens if this model has dynamic data, or if the first model has it and this
      // model's options in use have PatternMode 2. Otherwise the key does nothing but counts as
      // handled.
      if (shell.DynamicData(CurrentModelIndex) ||
          (shell.DynamicData(0) && ModelOptionsInUse(m).PatternMode == 2)) {
        ModelDialog(5);
        ports::Windows().RepaintModelWindow();
      }
      return 0;
    }
    case kVkReturn:
      if (CurrentLayerIndex == optionsRow) {
        ModelDialog(3);
      } else {
        EditLayer(1, CurrentModelIndex, CurrentLayerIndex);
      }
      return 0;
    case kVkUp:
      if (CurrentLayerIndex < m.layerCount - 1) ++CurrentLayerIndex;
      ports::Windows().RepaintModelWindow();
      return 0;
    case kVkDown:
      if (CurrentLayerIndex > optionsRow) --CurrentLayerIndex;
      ports::Windows().RepaintModelWindow();
      return 0;
    default:
      return 1;
  }
}

namespace {

// The layer dialog's Replace: a layer loaded from a material file becomes
// the pending replacement, and the dialog ends so that it can take over.
int ReplaceFromFile(HWND dialog) {
  FilePath.clear();
  if (filedlg(1, 1) == 0) return 0;
  // LoadMaterialFile cuts its argument down to the bare material name, so the full path is kept
  // apart for the recent list.
  const std::string listed = FilePath;
  std::string text = FilePath;
  LayerBase* layer = LoadMaterialFile(text, 0);
  if (layer == nullptr) return 0;
  // At most one replacement is pending; an earlier one not yet taken is freed. A cancelled dialog
  // or failed load returns before this and leaves it in place.
  delete PendingReplacement;
  PendingReplacement = layer;
  std::string folder;
  PathDirS(folder, listed.c_str());
  ports::Shell().AddRecent(RecentKind::kLayers, folder, listed);
  platform::EndDialog(dialog, 0);
  return 1;
}

}  // namespace

void ModelMessageBoxes(const char* text, ModelMessageKind kind) {
  switch (kind) {
    case ModelMessageKind::kErrorLogged: ShowErrorBoxLogged(text); break;
    case ModelMessageKind::kNotice: ShowInfoBox(text); break;
    case ModelMessageKind::kError: ShowErrorBox(text); break;
  }
}

void ModelEditor_Startup() {
  // The calculation's own errors (a broken model met while preparing, an
  // array that cannot grow) are shown as they always were.
  SetModelMessageSink(ModelMessageBoxes);
  LayerEditHooksRecord& edit = LayerEditHooks();
  edit.LayerReplaceFromFile = ReplaceFromFile;
  edit.LayerDeleteCheck = [] { return CanDeleteLayer(); };
  edit.SetDeleteRequest = [](int on) { LayerDeleteRequested = on; };
  // The 0 asks for a table over the wavelengths, not for the layer's parameters.
  edit.LayerSaveMaterialFile = [](LayerBase* layer) { return OptConstSave(layer, 0); };
  edit.ModelOptConstDialog = [](HWND owner) { return ModelOptConstDialog(owner); };
  CapacityHooks& hooks = GetCapacityHooks();
  hooks.model_layer_arrays = [](int) { return ResizeAllModelLayers(); };
  hooks.free_model_arrays = [] { ClearAllModels(); };
  hooks.reset_all_models = [] { ResetAllModels(); };
}

void ModelEditor_ResetForTests() {
  // Covers all slots, unlike ClearAllModels, which stops at the models in use.
  for (int i = 0; i < kModelCount; ++i) {
    Model_Clear(Models[i]);
    ModelOptions_SetDefaults(Models[i].options);
    Models[i].title[0] = Models[i].fileName[0] = '\0';
    ModelActive[i] = 0;
  }
  delete PendingReplacement;
  // Cleared after the delete so that a later replacement does not free the same layer twice.
  PendingReplacement = nullptr;
  LayerDeleteRequested = 0;
  ModelDiagnose = 0;
  CurrentModelIndex = 0;
  CurrentLayerIndex = 0;
  ModelsInUseCount = kModelCount;
  ModelPagesConfigured = 1;
}
