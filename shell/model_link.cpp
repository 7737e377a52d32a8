/*
 * Joins the model side to the shell at start-up and carries settings both ways.
 * RegisterModelServices registers the layer kinds, starts the models and the editor and hangs
 * callbacks on the shell's hooks. ModelSettingsApply copies values from Settings into the model
 * side's globals, and ModelSettingsCollect copies back the two that go the other way.
 */
#include "shell/model_link.h"

#include <string>

#include "data/data_file.h"
#include "data/data_set.h"
#include "layers/aniso/aniso_layers.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/graded/graded_layers.h"
#include "layers/growth/growth_layers.h"
#include "layers/optsys/optsys_elements.h"
#include "model/filedlg.h"
#include "model/layer_kinds.h"
#include "model/layer_stack.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_file.h"
#include "model/model_menu.h"
#include "model/optics/model_options.h"
#include "model/model_services.h"
#include "shell/command_dispatch.h"
#include "shell/menus.h"
#include "shell/model_data_link.h"
#include "shell/settings.h"
#include "shell/shell_services.h"

void RegisterModelServices() {
  LayerKinds_RegisterOwn();
  RegisterDispersionLayers();
  RegisterAnisoLayers();
  RegisterOptSysElements();
  RegisterGradedLayers();
  RegisterGrowthLayers();
  Models_Startup();
  ModelEditor_Startup();
  MaterialReadBufferAlloc();
  SetWindowMenuBuilder(1, [](HMENU menu, int) { ModelMenuBuild(menu); });
  SetWindowCommandHandler(1, [](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    // WM_COMMAND carries the command number in the low word of wParam and a notification code in
    // the high one, so 0x00010005 gives 5; for other messages wParam goes on whole.
    return ModelCommand(msg, static_cast<int>(msg == WM_COMMAND ? LOWORD(wp) : wp));
  });
  Services.model_file_open = [](const std::string& path) { ModelFileOpen(path.c_str()); };
  Services.add_layer_from_file = [](int direction) { AddLayerAtSelection(direction); };
}

void MaterialFoldersFromSettings() {
  MaterialFolders.count = Settings.mat_dirs_in_use;
  // Every slot is copied, also those past count, so both tables agree whatever the number in use.
  for (int i = 0; i < kMaxMaterialFolders; ++i) {
    MaterialFolders.description[i] = Settings.mat_dir_desc[static_cast<std::size_t>(i)];
    MaterialFolders.path[i] = Settings.mat_dir_path[static_cast<std::size_t>(i)];
  }
  MaterialFolders.myMats = Settings.my_mats;
}

void ModelSettingsApply() {
  DataDir = Settings.dir;
  MaterialFoldersFromSettings();
  DefaultSubstrateThickness = Settings.def_sub_thickness;
  SaveFileTest = Settings.savefiletest;
  PrismModeOption = Settings.prism_mode;
  ModelDiagnose = Settings.diagnose_mod;
  ModelPagesConfigured = Settings.num_pages;
  // Every options reset takes these two; the first model has them at once.
  // Both keys are only read: nothing writes them back.
  ModelOptionsSettings.ResolutionShow = Settings.resolution_show;
  ModelOptionsSettings.CoherentPatterning = Settings.coherent_patterning;
  Models[0].options.ResolutionShow = Settings.resolution_show;
  Models[0].options.CoherentPatterning = Settings.coherent_patterning;
}

// Run this after ModelSettingsApply: before it, these globals do not yet hold the file's values
// and would overwrite them in Settings.
void ModelSettingsCollect() {
  Settings.dir = DataDir;
  Settings.prism_mode = PrismModeOption;
}
