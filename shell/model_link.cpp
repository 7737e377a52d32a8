#include "shell/model_link.h"

#include <string>
#include <vector>

#include "core/shell_state.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/filedlg.h"
#include "model/layer_stack.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "model/model.h"
#include "model/model_editor.h"
#include "model/model_file.h"
#include "model/model_menu.h"
#include "model/model_options.h"
#include "model/model_services.h"
#include "platform/ui/input.h"
#include "shell/command_dispatch.h"
#include "shell/menus.h"
#include "shell/model_data_link.h"
#include "shell/recent_files.h"
#include "shell/settings.h"
#include "shell/shell_services.h"

namespace {

std::vector<std::string> Entries(const RecentList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count && i < kRecentMaxEntries; ++i)
    out.push_back(list.entries[static_cast<std::size_t>(i)]);
  return out;
}

}  // namespace

void RegisterModelServices() {
  RegisterDispersionLayers();
  Models_Startup();
  ModelEditor_Startup();
  MaterialReadBufferAlloc();
  RegisterModelDataLinks();
  ModelUiAccess& ui = ModelUi_Access();
  ui.recentModels = [] { return Entries(RecentMod); };
  ui.recentLayers = [] { return Entries(RecentLayer); };
  ui.addRecent = [](int list, const std::string& folder, const std::string& file) {
    RecentList_Add(list == 0 ? RecentMod : RecentLayer, folder, file);
    shell_state::RebuildMenus();
  };
  ui.dynamicData = [](int slot) {
    return slot >= 0 && slot < kDataSlots && ExpData[slot].mode == kModeDynamic;
  };
  ui.dataFileIsBinary = [] {
    const int slot = CurrentDataSlot;
    return slot >= 0 && slot < kDataSlots && DataFile_IsBinaryCandidate(&ExpData[slot]);
  };
  ui.shiftHeld = [] { return platform::GetKeyState(VK_SHIFT) < 0; };
  SetWindowMenuBuilder(1, [](HMENU menu, int) { ModelMenuBuild(menu); });
  SetWindowCommandHandler(1, [](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    return ModelCommand(msg, static_cast<int>(msg == WM_COMMAND ? LOWORD(wp) : wp));
  });
  Services.model_file_open = [](const std::string& path) { ModelFileOpen(path.c_str()); };
}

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
  ModelDiagnose = Settings.diagnose_mod;
  ModelPagesConfigured = Settings.num_pages;
  // Every options reset takes these two; the first model has them at once.
  // Both keys are only read: nothing writes them back.
  ModelOptionsSettings.ResolutionShow = Settings.resolution_show;
  ModelOptionsSettings.CoherentPatterning = Settings.coherent_patterning;
  Models[0].options.ResolutionShow = Settings.resolution_show;
  Models[0].options.CoherentPatterning = Settings.coherent_patterning;
}

void ModelSettingsCollect() {
  Settings.dir = DataDir;
  Settings.prism_mode = PrismModeOption;
}
