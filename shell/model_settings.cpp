/*
 * Copies settings values into the model side's globals and takes the folder and the prism mode
 * back; the other values go one way.
 */
#include "shell/model_settings.h"

#include "model/filedlg.h"
#include "model/layer_stack.h"
#include "model/material_folders.h"
#include "model/model_editor.h"
#include "model/model_file.h"
#include "shell/settings.h"

void ModelSettingsApply() {
  DataDir = Settings.dir;
  MaterialFolders.count = Settings.mat_dirs_in_use;
  for (int i = 0; i < kMaxMaterialFolders; ++i) {
    MaterialFolders.description[i] = Settings.mat_dir_desc[static_cast<std::size_t>(i)];
    MaterialFolders.path[i] = Settings.mat_dir_path[static_cast<std::size_t>(i)];
  }
  MaterialFolders.myMats = Settings.my_mats;
  DefaultSubstrateThickness = Settings.def_sub_thickness;
  SaveFileTest = Settings.savefiletest;
  PrismModeOption = Settings.prism_mode;
  ModelPagesConfigured = Settings.num_pages;
}

// Needs an earlier ModelSettingsApply, or Settings would lose its folder and prism mode to
// whatever the globals hold.
void ModelSettingsCollect() {
  Settings.dir = DataDir;
  Settings.prism_mode = PrismModeOption;
}
