#include "shell/data_services_link.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/current_slot.h"
#include "core/graph_port.h"
#include "core/tracked_memory.h"
#include "data/data_file.h"
#include "data/data_info.h"
#include "data/data_services.h"
#include "data/data_set.h"
#include "data/data_window.h"
#include "data/fit_wvl_link.h"
#include "data/range_settings.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_flags.h"
#include "fit/engine/fit_represent.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "model/optics/model.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "shell/command_dispatch.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/process_dde.h"
#include "shell/settings.h"
#include "shell/shell_services.h"
#include "shell/window_table.h"
#include "fit/regression/fit_program_settings.h"

namespace {

// The data services' view of the fit's wavelength and angle lists.
class FitListsLink final : public FitWvlLink {
 public:
  // The program's problem's list, reached anew each time: a reset of the
  // problem (tests) replaces what it holds.
  static FitWvlList& Wvls() { return ProgramFitProblem().wvls; }
  int Count() override { return Wvls().wvl != nullptr ? std::max(0, Wvls().nwvl) : 0; }
  double At(int i) override { return i >= 0 && i < Count() ? Wvls().wvl[i] : 0.0; }
  int Find(double w) override {
    const int n = Count();
    if (n == 0) return -1;
    const double tol = std::fabs(w * WvlTolerance);
    // The list is sorted unless "expadd" appended to it: bisect first, then
    // look through it.
    const float* begin = Wvls().wvl;
    const float* end = begin + n;
    const float* at = std::lower_bound(begin, end, static_cast<float>(w - tol));
    for (const float* p = at; p < end && p < at + 2; ++p)
      if (std::fabs(w - *p) < tol) return static_cast<int>(p - begin);
    for (int i = 0; i < n; ++i)
      if (std::fabs(w - begin[i]) < tol) return i;
    return -1;
  }
  int Append(double w) override {
    // Within the capacity and within the arrays, which a growth whose hook
    // is not set leaves behind it.
    FitWvlList& l = Wvls();
    if (l.wvl == nullptr || l.nwvl >= std::min(WvlCapacity.load(), l.wvlCapacity)) return -1;
    l.wvl[l.nwvl] = static_cast<float>(w);
    if (l.wvlSelected != nullptr) l.wvlSelected[l.nwvl] = 0;
    return l.nwvl++;
  }
  void Clear() override { Wvls().nwvl = 0; }
  void ClearUsed() override {
    if (Wvls().wvlSelected != nullptr)
      std::memset(Wvls().wvlSelected, 0, static_cast<std::size_t>(Count()));
  }
  void MarkUsed(int i) override {
    if (Wvls().wvlSelected != nullptr && i >= 0 && i < Count()) Wvls().wvlSelected[i] = 1;
  }
  void SetWindow(int first, int last) override {
    Wvls().wvlFirst = std::max(0, first);
    Wvls().wvlLast = std::max(0, last);
  }
  void RebuildUsedList() override {
    FitWvlList& l = Wvls();
    int n = 0;
    if (l.selWvl != nullptr && l.selWvlIndex != nullptr && l.wvlSelected != nullptr) {
      for (int k = 0; k < Count(); ++k) {
        if (l.wvlSelected[k] == 0) continue;
        l.selWvl[n] = l.wvl[k];
        l.selWvlIndex[n] = k;
        ++n;
      }
    }
    l.nselWvl = n;
  }
  int AngleCount() override { return std::clamp(Wvls().nangles, 0, kFitMaxAngles); }
  double NominalAngle(int i) override {
    return i >= 0 && i < kFitMaxAngles ? Wvls().angleNominal[i] : 0;
  }
  double AngleValue(int i) override {
    return i >= 0 && i < kFitMaxAngles ? Wvls().angleValue[i] : 0;
  }
  void SetAngleValue(int i, double v) override {
    if (i >= 0 && i < kFitMaxAngles) Wvls().angleValue[i] = v;
  }
  void SetOneAngle(double angle) override {
    FitWvlList& l = Wvls();
    l.nangles = 1;
    l.angleNominal[0] = static_cast<float>(angle);
    l.angleValue[0] = angle;
  }
  bool FitWeighting(int& mode) override {
    mode = ::FitWeighting;
    return true;
  }
  bool SetFitWeighting(int mode) override {
    if (mode < 0 || mode >= kFitWeightingCount) return false;
    ::FitWeighting = mode;
    return true;
  }
  bool ToFitRepresentation(DataPoint& point) override {
    double w1 = 0, w2 = 0, w3 = 0;
    DataToFitRep(ProgramFitProblem().merit.represent, &point, &w1, &w2, &w3);
    return true;
  }
};

FitListsLink g_fitLists;

constexpr std::uintptr_t kRepaintTimer = 0x4544;  // a deferred paint
constexpr UINT kRepaintDelayMs = 250;

// The window's own procedure, with the message that reaches the shell's
// window table: closing hides the child (a click activating it is the
// frame's, start-up's child procedure). The window reads the current data
// set, which a command on another thread may be reading from a file: it
// paints and takes the mouse only for the holder of the command lock, like
// the model window; a paint refused meanwhile keeps what the window shows
// and comes again once the lock may be free.
LRESULT ExpWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE: HideChildWindow(kWinExp); return 0;
    case WM_SIZE:
    case WM_PAINT: {
      CommandLock lock = CommandLock::TryToRead();
      if (!lock) {
        platform::ValidateRect(hwnd, nullptr);
        platform::SetTimer(hwnd, kRepaintTimer, kRepaintDelayMs, nullptr);
        return 0;
      }
      return ExpDataWndProc(hwnd, msg, wp, lp);
    }
    case WM_TIMER:
      if (wp != kRepaintTimer) break;
      platform::KillTimer(hwnd, kRepaintTimer);
      platform::InvalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_VSCROLL:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      CommandLock lock = UserActionLock();
      if (!lock) return 0;
      return ExpDataWndProc(hwnd, msg, wp, lp);
    }
    default: break;
  }
  return ExpDataWndProc(hwnd, msg, wp, lp);
}

// Alt+digit: a slot first used gets its experimental and generated sets;
// it is ready once both hold their points.
bool SlotReady(int slot) {
  if (slot < 0 || slot >= kDataSlots) return false;
  if (ExpData[slot].points == nullptr) {
    DataSet_Allocate(&ExpData[slot], slot, 0);
    DataSet_Allocate(&GenData[slot], slot, 1);
  }
  return ExpData[slot].points != nullptr && GenData[slot].points != nullptr;
}

// The slot becomes the current one: no layer stays selected, the graph is
// refreshed and the windows that show the slot are repainted.
void SelectSlot(int slot) {
  CurrentLayerIndex = -1;
  CurrentSlotIndex = slot;
  ports::Graphs().Refresh();
  for (int kind : {kWinGraph, kWinGen, kWinExp, kWinModel}) {
    const HWND w = WindowTable[static_cast<std::size_t>(kind)].hwnd;
    if (w != nullptr) platform::InvalidateRect(w, nullptr, true);
  }
}

}  // namespace

FitWvlLink& FitListsForData() { return g_fitLists; }

void DataServicesSettingsApply() {
  ExpDiagnoseDisplay = Settings.diagnose_exp;
  PoiSmear = Settings.poi_smear;
}

void DataServicesSettingsCollect() { Settings.poi_smear = PoiSmear; }

void RegisterDataServices() {
  DataServices_Register();
  RegisterFitWvlLink(&g_fitLists);
  SetWindowProcedure(kWinExp, &ExpWindowProc);
  Services.exp_info = [] { ShowExpInfo(); };
  Services.exp_open_current = [] { ExpFileOpenShortcut(); };
  Services.range_select = [](bool shift) {
    RangeSettings.useGeneralDialog = shift ? 1 : 0;
    RangeSelect(1, 1, 0);
    RangeSettings.useGeneralDialog = 0;
  };
  Services.current_slot = [] { return CurrentSlotIndex; };
  Services.slot_ready = SlotReady;
  Services.select_slot = SelectSlot;
  Services.exp_file_open = [](const std::string& path) {
    ExpFileOpen(&ExpData[0], 0, 0, path.c_str());
  };
  SetWindowMenuBuilder(kWinExp, [](HMENU menu, int) { ExpMenuBuild(menu); });
  SetWindowCommandHandler(kWinExp, [](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    return ExpWndCommand(msg, wp, lp);
  });
}
