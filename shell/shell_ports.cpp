/*
 * Lets code that knows only the ShellPort and WindowPort interfaces reach the shell, by way of two
 * adapter objects. Calls arrive through the references returned at the end and are mostly passed
 * straight on to the menus, recent-file lists, dialogs and windows. The adapters keep no data of
 * their own: they work on program-wide state such as WindowTable, ExpData, Models and FilePath.
 * The results therefore depend on which slot, model or window is current at the moment of the
 * call.
 */
#include "shell/shell_ports.h"

#include <string>
#include <vector>

#include "core/base_dialog.h"
#include "core/current_slot.h"
#include "core/graph_port.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/data_window.h"
#include "model/optics/calc_context.h"
#include "model/filedlg.h"
#include "model/optics/layer_base.h"
#include "model/layer_dialog.h"
#include "model/optics/model.h"
#include "model/model_dialogs.h"
#include "model/model_picture.h"
#include "model/model_select_dlg.h"
#include "model/model_window.h"
#include "platform/message_pump.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "remote/dde_args.h"
#include "shell/dde_server.h"
#include "shell/input_dialog.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/model_data_link.h"
#include "shell/recent_files.h"
#include "shell/shell_dialogs.h"
#include "shell/window_table.h"

namespace {

// kData leaves the switch and shares the final return, so a value outside the enumeration also
// ends at RecentExp.
RecentList& ListOf(RecentKind kind) {
  switch (kind) {
    case RecentKind::kModels: return RecentMod;
    case RecentKind::kLayers: return RecentLayer;
    case RecentKind::kEnvironments: return RecentEnv;
    case RecentKind::kData: break;
  }
  return RecentExp;
}

// Only the two window calls are handed to the UI thread here; the other methods run on the
// caller's thread.
class ShellPortServices final : public remote::CommandArgsPort {
 public:
  void AddRecent(RecentKind kind, const std::string& folder, const std::string& file) override {
    // Data and environment entries pass the file in both places; for models and layers the folder
    // goes first and the file second.
    const bool whole = kind == RecentKind::kData || kind == RecentKind::kEnvironments;
    RecentList_Add(ListOf(kind), whole ? file : folder, file);
    RebuildMenus();
  }
  std::vector<std::string> Recent(RecentKind kind) override {
    const RecentList& list = ListOf(kind);
    std::vector<std::string> out;
    for (int i = 0; i < list.count && i < kRecentMaxEntries; ++i)
      out.push_back(list.entries[static_cast<std::size_t>(i)]);
    return out;
  }
  void RebuildMenus() override { MBM(-1); }
  void ShowCancelBar(int which) override { ShowCancelMenu(which); }
  // The window table and the active kind belong to the UI thread.
  void ActivateWindow(int kind) override {
    // The leading :: picks the shell's function; without it the name would mean this member.
    platform::InvokeSync([kind] { ::ActivateWindow(kind); });
  }
  void HideWindow(int kind) override {
    platform::InvokeSync([kind] { HideChildWindow(kind); });
  }
  bool DynamicData(int slot) override {
    // The range test comes first, so a slot such as -1 or kDataSlots answers false without
    // touching ExpData.
    return slot >= 0 && slot < kDataSlots && ExpData[slot].mode == kModeDynamic;
  }
  bool DataFileIsBinary() override {
    // One copy of the current slot serves both the range test and the index.
    const int slot = CurrentDataSlot;
    return slot >= 0 && slot < kDataSlots && DataFile_IsBinaryCandidate(&ExpData[slot]);
  }
  void ReparseMethodLines() override { ReparseCurrentMethodLines(); }
  // The pointer leads into the live model: writing through it changes that model's options, and it
  // stays with that model if CurrentModelIndex moves on.
  double* ModelAngleOffset() override { return &Models[CurrentModelIndex].options.AngOff; }
  bool OpticalConstant(int quantity, int layer, double wavelength, double& value) override {
    return ModelOpticalConstant(CalcCx(), quantity, layer, wavelength, value);
  }
  void LoadMethodOptions(MethodLineOptions& options) override { LoadCurrentMethodOptions(options); }
  void StoreMethodOptions(const MethodLineOptions& options) override {
    StoreCurrentMethodOptions(options);
  }
  int PostDynamicData() override { return DdePublishDynamicData(); }
  bool MethodWindowEffectsDiffer(const MethodWinEffects& a, const MethodWinEffects& b) override {
    return ::MethodWindowEffectsDiffer(a, b);
  }
};

class ShellWindows final : public WindowPort {
 public:
  int LayerDialog(LayerBase* layer) override { return static_cast<int>(DialogDisplay(layer)); }
  // 0 to 3 and 5 open a dialog here; 4 and other numbers fall back to the base class.
  void ModelDialog(int which) override {
    if (which == 0) DialogDisplay(&SuperlatticeDlg);
    else if (which == 1) DialogDisplay(&GrowthRatesDlg);
    else if (which == 2) ModelSelectDialogShow();
    else if (which == 3) ModelOptionsDialogShow();
    else if (which == 5) MultiModelDialogShow();
    else WindowPort::ModelDialog(which);  // the angles dialog is not built yet
  }
  void CopyModelPicture() override { ModelPictureToClipboard(); }
  void RepaintModelWindow() override {
    if (ModelWindowHandle() != nullptr) platform::InvalidateRect(ModelWindowHandle(), nullptr, true);
  }
  // The key state is negative while the key is down; a toggle bit alone gives 1 and does not
  // count.
  bool ShiftHeld() override { return platform::GetKeyState(VK_SHIFT) < 0; }
  // A model's title (the model editor and the model file), else the
  // comment of a material file.
  void CommentDialog(char* text, int room) override {
    int kind = 0;
    // The match is by address, not by wording: a copy of a title would be taken for a material
    // comment (kind 0).
    for (const Model& m : Models)
      if (text == m.title) kind = 1;
    ShowCommentDialogOn(kind, text, room);
  }
  void DataCommentDialog(int windowKind) override { ShowCommentDialog(windowKind); }
  InputAnswer InputDialog(const std::string& prompt, std::string& answer) override {
    return ShowInputDialog(prompt, answer) ? InputAnswer::kAnswered : InputAnswer::kNotShown;
  }
  void RepaintWindows() override {
    for (const auto& w : WindowTable)
      if (w.hwnd != nullptr) platform::InvalidateRect(w.hwnd, nullptr, true);
  }
  // The data file dialog of the model's file dialogs (type 0), proposing the
  // set's name.
  int DataFileDialog(int open, const std::string& defaultName, std::string& path) override {
    // FilePath carries the proposal into the dialog and the choice out of it. When filedlg returns
    // 0, path keeps the caller's value.
    FilePath = defaultName;
    if (filedlg(open, 0) == 0) return 0;
    path = FilePath;
    return 1;
  }
  // Both arguments are ignored: whichever set was read, graphs, data window and model window are
  // all refreshed.
  void ShowDataRead(DataSet*, unsigned) override {
    ports::Graphs().Refresh();
    ExpDataWindowRepaint();
    RepaintModelWindow();
  }
  void BusyCursor(bool busy) override {
    platform::SetCursor(busy ? platform::Cursor::kWait : platform::Cursor::kArrow);
    const auto frame = WindowTable[kWinMain].hwnd;
    // The message is posted, not sent, so the frame handles it only when its queue is served;
    // before the main window exists there is nothing to notify.
    if (frame != nullptr)
      platform::PostMessage(frame, WM_SETCURSOR, reinterpret_cast<WPARAM>(frame), 0);
  }
};

// Both objects have static storage, so the references handed out below stay usable while the
// program runs and callers never own them.
ShellPortServices g_services;
ShellWindows g_windows;

}  // namespace

ShellPort& ShellServicesOwner() { return g_services; }
WindowPort& ShellWindowsOwner() { return g_windows; }
