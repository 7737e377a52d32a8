/*
 * Runs the shell's modal dialogs: program information, default units with nested memory and
 * material-folder dialogs, comment editing and the tool list. Dialogs that exchange data with
 * their caller get a pointer to a local struct through the creation parameter and keep it in the
 * dialog's user slot, so the struct must outlive the dialog. Folder edits go straight into
 * Settings, while memory requests are only collected by their dialog and acted on after it has
 * closed. RegisterShellDialogs connects the defaults, information and tools dialogs to the service
 * table, and the default-folder routine to the settings code.
 */
#include "shell/shell_dialogs.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

#include "core/dialog_helpers.h"
#include "core/fit_port.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/version.h"
#include "core/window_port.h"
#include "data/data_set.h"
#include "model/optics/model.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/program_folder.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "shell/defaults_command.h"
#include "shell/main_window.h"
#include "shell/model_link.h"
#include "shell/settings.h"
#include "shell/shell_services.h"
#include "shell/startup.h"
#include "shell/window_table.h"

namespace {

// The seven default material folders, relative to the program folder.
const char* const kDefaultMatDirs[7][2] = {
    {"mat\\metals", "Metals"},         {"mat\\dielectr", "Dielectrics"},  {"mat\\semicond", "Semiconductors"},
    {"mat\\special", "Special Materials"}, {"mat\\vuv mats", "VUV Materials"}, {"mat\\ir_mats", "IR Material"},
    {"mat\\opt_sys", "Opt Sys"}};

void SetText(HWND dlg, int id, const std::string& text) { platform::SetDlgItemText(dlg, id, text); }

}  // namespace

const char* ProgramVersionString() { return ProgramVersion; }
const char* ComputerSpeedKeyName() { return "Computerspeed5"; }

// Appends one default folder behind the entries already in use. It does nothing if the folder does
// not exist, if the list is nearly full, or if one of the user's own entries already contains the
// relative path. That comparison ignores case and matches anywhere in the path, so a user entry
// "D:\X\MAT\METALS" suppresses "mat\metals".
void MatDirAdd(const char* relative, const char* description) {
  if (relative == nullptr || description == nullptr) return;
  ProgramSettings& s = Settings;
  // With 18 entries in use the new one goes to index 18 and the count becomes 19; from then on
  // nothing more is added, so this routine never writes the last of the 20 slots.
  if (s.mat_dirs_in_use >= 19) return;
  const std::string rel = StrLower(relative);
  // Only the first n_mat_dirs entries, the user's own, are compared. Defaults appended earlier in
  // the same pass lie beyond that range.
  for (int i = 0; i < s.n_mat_dirs; ++i)
    if (StrLower(s.mat_dir_path[static_cast<std::size_t>(i)]).find(rel) != std::string::npos) return;
  const std::string full = platform::ProgramFolder() + relative;
  if (!platform::PathExists(full)) return;
  const auto at = static_cast<std::size_t>(s.mat_dirs_in_use);
  s.mat_dir_path[at] = full.substr(0, 254);
  s.mat_dir_desc[at] = std::string(description).substr(0, 19);
  ++s.mat_dirs_in_use;
}

// Rebuilds the default part of the folder list. Entries 0 to n_mat_dirs-1 belong to the user and
// those up to mat_dirs_in_use are defaults; resetting the second count to the first discards the
// old defaults before they are appended again. With 5 user entries and 3 defaults that qualify,
// the count goes back to 5 and ends at 8. This must run after every change to the user's entries,
// and the hand-over to the material folders comes last so that it sees the finished list.
void MatDirDefaults() {
  Settings.mat_dirs_in_use = Settings.n_mat_dirs;
  for (const auto& d : kDefaultMatDirs) MatDirAdd(d[0], d[1]);
  MaterialFoldersFromSettings();
}

void ShowTestInfoBox(const std::string& text) {
  // The box finds its owner: the current dialog, else the main window.
  platform::MessageBox(nullptr, text, "ZOLTA Message (TestInfo)",
                       platform::kMbOk | platform::kMbIconInformation | platform::kMbTaskModal);
}

// ---- About -----------------------------------------------------------------

LRESULT AboutDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  // The texts are filled in once, at creation. If the system query fails, its line is left blank
  // and the dialog still opens.
  if (msg == WM_INITDIALOG) {
    CenterWindow(dlg);
    SetText(dlg, 105, ProgramVersionString());
    utsname u{};
    SetText(dlg, 104, ::uname(&u) == 0 ? std::string(u.sysname) + " " + u.release + " " + u.machine : "");
    SetText(dlg, 107, platform::ProgramFolder());
    return 1;
  }
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    platform::EndDialog(dlg, LOWORD(wp) == IDOK ? 1 : 0);
    return 1;
  }
  return 0;
}

void ShowAboutDialog() { ShowDialog("MAIN_ABOUT", AboutDlgProc, 0); }

// ---- Memory allocation -------------------------------------------------------

namespace {

// Both control arrays use the same index order as MemoryRequest::values and as the three lookup
// functions below: layers, fit parameters, wavelengths, data points. A change of order has to be
// made in all of them together.
constexpr int kNewIds[4] = {501, 502, 503, 504};
constexpr int kCurrentIds[4] = {3000, 3001, 3002, 3003};

// Carries the typed numbers out of the memory dialog. A nonzero reinit means that the button for
// erasing everything was used instead of OK.
struct MemoryRequest {
  int values[4] = {};  // layers, fit parameters, wavelengths, data points
  int reinit = 0;
};

// The capacity in force now, which can differ from the requested one when an allocation was
// adjusted.
int CurrentCapacity(int i) {
  switch (i) {
    case 0: return LayerCapacity.load();
    case 1: return FitParmCapacity.load();
    case 2: return WvlCapacity.load();
    default: return DataPointCapacity.load();
  }
}

// Returns a reference because ApplyMemory writes accepted requests through it, while the dialog
// only reads it to preset the edit fields.
int& Requested(int i) {
  switch (i) {
    case 0: return MaxLayers;
    case 1: return MaxFitParms;
    case 2: return MaxWvls;
    default: return MaxData;
  }
}

const CapacityLimits& Limits(int i) {
  switch (i) {
    case 0: return LayerLimits;
    case 1: return FitParmLimits;
    case 2: return WvlLimits;
    default: return DataPointLimits;
  }
}

// With no_default set, pressing Enter answers No. ApplyMemory uses that for its questions about
// unchanged or resized memory, but not for the explicit request to reinitialize.
bool AskYesNo(const char* text, const char* title, bool no_default) {
  return platform::MessageBox(nullptr, text, title,
                              platform::kMbYesNo | platform::kMbIconQuestion |
                            (no_default ? platform::kMbDefButton2 : platform::kMbDefButton1)) == IDYES;
}

// Largest point count among the loaded experimental and generated sets, counting only slots that
// own a point array. The result is 0 when nothing is loaded, so the size warning then cannot
// appear.
int LargestSetPoints() {
  int most = 0;
  for (int i = 0; i < kDataSlots; ++i) {
    if (ExpData[i].points != nullptr) most = std::max(most, static_cast<int>(ExpData[i].numPoints));
    if (GenData[i].points != nullptr) most = std::max(most, static_cast<int>(GenData[i].numPoints));
  }
  return most;
}

// The decision and the reallocation after OK in the memory dialog; true
// when the Defaults dialog is to end (a full reallocation).
bool ApplyMemory(HWND dlg, MemoryRequest& r) {
  // Nothing is changed until the user's answers are known. The action chosen below is 0 for
  // leaving everything as it is, 1 for erasing and reallocating everything, 2 for a resize that
  // includes the data points, and 3 for a resize of the other capacities only.
  int want[4];
  for (int i = 0; i < 4; ++i) {
    const CapacityLimits& lim = Limits(i);
    // A limit pair whose minimum exceeds its maximum describes no usable range, so the typed value
    // is then taken as it stands.
    want[i] = lim.abs_min <= lim.abs_max ? ClampCapacity(r.values[i], lim.abs_min, lim.abs_max) : r.values[i];
  }
  bool changed = false;
  // The comparison uses the clamped values. A number typed beyond the maximum therefore counts as
  // unchanged when the capacity is already at that maximum.
  for (int i = 0; i < 4; ++i) changed = changed || want[i] != CurrentCapacity(i);
  int action = 0;
  if (r.reinit != 0) {
    if (AskYesNo("This action will erase all of the current data.\n\nDo you want to continue?",
                 "ReInitialize Memory", false))
      action = 1;
  } else if (!changed) {
    if (AskYesNo("The memory settings have not been changed.\n\nDo you want to reallocate memory and erase all "
                 "of the current data?",
                 "Memory Allocation", true))
      action = 1;
  } else {
    // Collects a reason for each changed capacity that would no longer hold what is loaded or
    // configured. If no reason is found, the resize goes ahead without a question. For example,
    // with 5000 points loaded, a data capacity of 4000 asks first, whereas 6000 does not. Layers
    // have no such check here.
    std::string why;
    if (want[3] != CurrentCapacity(3) && LargestSetPoints() > want[3])
      why += "The new data array size is too small to hold one or more of the currently loaded arrays.\n";
    if (want[1] != CurrentCapacity(1) && want[1] < ports::Fit().ParmCount())
      why += "The new fit array size to too small for the current fit configuration.\n";
    if (want[2] != CurrentCapacity(2) && want[2] < static_cast<int>(ports::Fit().SelectedWavelengths().size()))
      why += "The new maximum wavelength size is smaller than the current requirements.\n";
    if (why.empty() ||
        AskYesNo((why + "\nResizing the memory allocation may cause some loss of information.\n\nDo you want to "
                        "continue?")
                     .c_str(),
                 "Memory Allocation", true))
      action = want[3] == CurrentCapacity(3) ? 3 : 2;
  }
  if (action == 0) return false;
  // Reached only after consent, so a refused change leaves the requested values as they were and
  // the dialog shows them again next time.
  for (int i = 0; i < 4; ++i) Requested(i) = want[i];
  if (action == 1) {
    // The full path sets all four capacities before MemoryReallocate runs. They are read again
    // afterwards because the allocation may have altered them.
    LayerCapacity = want[0];
    FitParmCapacity = want[1];
    WvlCapacity = want[2];
    DataPointCapacity = want[3];
    platform::SetWindowText(WindowTable[kWinMain].hwnd, InitialMainTitle());
    if (MemoryReallocate() != 0) ShowErrorBox("Problem erasing memory.  Data may be incomplete or corrupted.");
    bool smaller = false, differ = false;
    // One capacity below its request is enough to choose the message about available memory; the
    // other message appears only when every difference is an increase. Asking for 100 and 200 and
    // getting 80 and 250 reports the reduction.
    for (int i = 0; i < 4; ++i) {
      differ = differ || CurrentCapacity(i) != want[i];
      smaller = smaller || CurrentCapacity(i) < want[i];
    }
    if (differ)
      ShowInfoBox(smaller ? "Excess requested memory allocation was adjusted to fit into available memory."
                          : "Memory allocation required an increase beyond the requested values.");
    return true;
  }
  // The data-point capacity is left out here on purpose of order: in action 2 the new size is
  // passed to GrowDataPointCapacity as an argument, and in action 3 it is already equal to the
  // current one.
  LayerCapacity = want[0];
  FitParmCapacity = want[1];
  WvlCapacity = want[2];
  if (action == 2) {
    // The two routines signal failure in opposite ways: GrowDataPointCapacity with zero,
    // ReallocateKeepData with a nonzero value.
    if (GrowDataPointCapacity(want[3]) == 0)
      ShowErrorBox("Problem allocating memory.  Data may be incomplete or corrupted.");
  } else if (ReallocateKeepData() != 0) {
    ShowErrorBox("Problem reallocating memory.  Data may be incomplete or corrupted.");
  }
  platform::EnableWindow(dlg, true);
  bool differ = false;
  for (int i = 0; i < 4; ++i) differ = differ || CurrentCapacity(i) != want[i];
  if (differ) ShowInfoBox("Excess requested memory allocation was adjusted to fit into available memory.");
  // After a resize the Defaults dialog stays open, so unit choices not yet applied are still there
  // for the user to confirm.
  return false;
}

}  // namespace

// Shows current capacities next to editable requests and only copies the numbers out. Clamping,
// questions and reallocation are left to ApplyMemory, which the Defaults dialog calls when this
// one ends with 1.
LRESULT MemoryDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* r = reinterpret_cast<MemoryRequest*>(platform::GetWindowLongPtr(dlg, platform::DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      // The request pointer has to be stored now, because later messages no longer bring it and
      // the command branch writes through it.
      platform::SetWindowLongPtr(dlg, platform::DWLP_USER, lp);
      CenterWindow(dlg);
      for (int i = 0; i < 4; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, i == 3 ? "%8d" : "%6d", CurrentCapacity(i));
        SetText(dlg, kCurrentIds[i], buf);
        platform::SetDlgItemInt(dlg, kNewIds[i], Requested(i), true);
      }
      return 1;
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id == 102 || id == 3004) {
        // Both OK (102) and the reinitialize button (3004) take over the typed values, so an erase
        // also applies the new sizes.
        for (int i = 0; i < 4; ++i) r->values[i] = platform::GetDlgItemInt(dlg, kNewIds[i], nullptr, true);
        if (id == 3004) r->reinit = 1;
        platform::EndDialog(dlg, 1);
        return 1;
      }
      if (id == 277 || id == IDCANCEL) {
        platform::EndDialog(dlg, 0);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// ---- Material folders --------------------------------------------------------

namespace {

struct MatDirEntry {
  std::string path, description;
};

// Rebuilds the list box from the user's entries only; appended defaults are not shown. List
// positions therefore equal indexes into the Settings arrays, which the edit commands depend on.
void FillMatDirList(HWND dlg, int selection) {
  platform::SendDlgItemMessage(dlg, 101, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < Settings.n_mat_dirs; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const std::string line = Settings.mat_dir_desc[k] + "  ( " + Settings.mat_dir_path[k] + " )";
    platform::SendDlgItemMessage(dlg, 101, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  }
  // The clamp lets callers pass a position that no longer exists. After deleting the last of three
  // entries the caller passes 2, and entry 1 is selected. An empty list gets no selection, which
  // also avoids a clamp with an upper bound of -1.
  if (Settings.n_mat_dirs > 0)
    platform::SendDlgItemMessage(dlg, 101, LB_SETCURSEL, static_cast<WPARAM>(std::clamp(selection, 0, Settings.n_mat_dirs - 1)), 0);
}

// Gives a negative value when no line is selected, which is why callers test for sel >= 0 or sel >
// 0.
int MatDirSelection(HWND dlg) {
  return static_cast<int>(platform::SendDlgItemMessage(dlg, 101, LB_GETCURSEL, 0, 0));
}

}  // namespace

// Edits one path and description for AddMatDirDlgProc. The caller's entry is written only on OK,
// and the end value 1 tells the caller to use it.
LRESULT MatDirEntryDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* e = reinterpret_cast<MatDirEntry*>(platform::GetWindowLongPtr(dlg, platform::DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      platform::SetWindowLongPtr(dlg, platform::DWLP_USER, lp);
      CenterWindow(dlg);
      platform::SendDlgItemMessage(dlg, 101, EM_LIMITTEXT, 255, 0);
      // The stored description has room for 19 characters and its end.
      platform::SendDlgItemMessage(dlg, 102, EM_LIMITTEXT, 19, 0);
      return 1;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        e->path = platform::GetDlgItemTextS(dlg, 101).substr(0, 99);
        e->description = platform::GetDlgItemTextS(dlg, 102).substr(0, 19);
        platform::EndDialog(dlg, 1);
        return 1;
      }
      if (LOWORD(wp) == IDCANCEL) {
        platform::EndDialog(dlg, 0);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

// Adds (102), deletes (103) and moves folders up (104) or down (105). Each edit takes effect at
// once in Settings, followed by MatDirDefaults and a refill of the list. Closing with Cancel
// therefore undoes nothing.
LRESULT AddMatDirDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  ProgramSettings& s = Settings;
  switch (msg) {
    case WM_INITDIALOG:
      CenterWindow(dlg);
      FillMatDirList(dlg, 0);
      return 1;
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      const int sel = MatDirSelection(dlg);
      if (id == 102) {
        // All 20 slots may hold user entries; at that point the command is accepted but has no
        // effect.
        if (s.n_mat_dirs >= 20) return 1;
        MatDirEntry e;
        if (platform::DialogBoxParam("MAIN_ADDMATDIR_DLG", dlg, MatDirEntryDlgProc, reinterpret_cast<LPARAM>(&e)) ==
            1) {
          // The slot just past the user's entries may hold an appended default. Overwriting it is
          // harmless to the list because MatDirDefaults builds the defaults again behind the
          // larger user part.
          const auto at = static_cast<std::size_t>(s.n_mat_dirs);
          s.mat_dir_path[at] = e.path;
          s.mat_dir_desc[at] = e.description;
          ++s.n_mat_dirs;
          MatDirDefaults();
          FillMatDirList(dlg, s.n_mat_dirs - 1);
        }
        return 1;
      }
      if (id == 103 && sel >= 0 && sel < s.n_mat_dirs) {
        // Closes the gap by moving later entries down one place, path and description together.
        // Deleting index 1 of A, B, C, D gives A, C, D. The bound i + 1 < n_mat_dirs keeps the
        // copy from reading past the user's entries.
        for (int i = sel; i + 1 < s.n_mat_dirs; ++i) {
          s.mat_dir_path[static_cast<std::size_t>(i)] = s.mat_dir_path[static_cast<std::size_t>(i + 1)];
          s.mat_dir_desc[static_cast<std::size_t>(i)] = s.mat_dir_desc[static_cast<std::size_t>(i + 1)];
        }
        --s.n_mat_dirs;
        // Deleting a user entry that matched a default folder lets that default be appended again
        // if the folder exists. It is then in use although the dialog does not list it.
        MatDirDefaults();
        FillMatDirList(dlg, sel);
        return 1;
      }
      // The first entry cannot move up nor the last one down. With three entries, moving index 2
      // up swaps it with index 1, and the selection follows the moved entry.
      if ((id == 104 && sel > 0 && sel < s.n_mat_dirs) || (id == 105 && sel >= 0 && sel + 1 < s.n_mat_dirs)) {
        const int other = id == 104 ? sel - 1 : sel + 1;
        std::swap(s.mat_dir_path[static_cast<std::size_t>(sel)], s.mat_dir_path[static_cast<std::size_t>(other)]);
        std::swap(s.mat_dir_desc[static_cast<std::size_t>(sel)], s.mat_dir_desc[static_cast<std::size_t>(other)]);
        MatDirDefaults();
        FillMatDirList(dlg, other);
        return 1;
      }
      if (id == IDOK || id == IDCANCEL) {
        platform::EndDialog(dlg, 1);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// ---- Defaults ------------------------------------------------------------------

namespace {

// The position of a control in these arrays is the unit code itself, used both to check the button
// at opening and to read the choice back. Reordering the identifiers would change which unit is
// selected.
constexpr int kThicknessIds[3] = {270, 271, 272};
constexpr int kSpectralIds[7] = {273, 274, 275, 293, 276, 999, 998};

// The units in force when the dialog opened, kept so that DefaultsApplyUnits receives old and new
// values together.
struct DefaultsState {
  int thickness, spectral, form;
};

// Returns the index of the first checked button. If none is checked, the fallback keeps the
// previous unit.
int CheckedOf(HWND dlg, const int* ids, int n, int fallback) {
  for (int i = 0; i < n; ++i)
    if (platform::IsDlgButtonChecked(dlg, ids[i]) != 0) return i;
  return fallback;
}

}  // namespace

// Handles the Defaults dialog, from which the folder dialog (103) and the memory dialog (5300) are
// opened. Units are applied when it is closed through OK or Cancel.
LRESULT MatDirsMemoryDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = reinterpret_cast<DefaultsState*>(platform::GetWindowLongPtr(dlg, platform::DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      platform::SetWindowLongPtr(dlg, platform::DWLP_USER, lp);
      // The pointer fetched at the top was read before the slot was filled, so it has to be
      // replaced before st is used below.
      st = reinterpret_cast<DefaultsState*>(lp);
      CenterWindow(dlg);
      // Folder and memory changes are blocked while any hardware busy bit is set. This is tested
      // only at opening, and the unit buttons remain available.
      const bool busy = HardwareBusyBits.load() != 0;
      platform::EnableWindow(platform::GetDlgItem(dlg, 5300), !busy);
      platform::EnableWindow(platform::GetDlgItem(dlg, 103), !busy);
      st->thickness = ThicknessUnit;
      st->spectral = SpectralUnit;
      st->form = OptConstForm;
      // The clamp protects the array index against a unit code out of range; the snapshot above
      // keeps the unclamped value.
      platform::CheckDlgButton(dlg, kThicknessIds[std::clamp(ThicknessUnit, 0, 2)], 1);
      platform::CheckDlgButton(dlg, kSpectralIds[std::clamp(SpectralUnit, 0, 6)], 1);
      platform::CheckDlgButton(dlg, OptConstForm == 1 ? 228 : 226, 1);
      platform::SetFocus(platform::GetDlgItem(dlg, kThicknessIds[std::clamp(ThicknessUnit, 0, 2)]));
      // Returning 0 tells the dialog manager that the focus has been set here; returning 1 would
      // let it move the focus to its own default control.
      return 0;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id == 102 || id == 277 || id == IDCANCEL) {
        // OK, Cancel and Escape all take the units that are checked.
        const int thickness = CheckedOf(dlg, kThicknessIds, 3, st->thickness);
        const int spectral = CheckedOf(dlg, kSpectralIds, 7, st->spectral);
        const int form = platform::IsDlgButtonChecked(dlg, 228) != 0 ? 1 : 0;
        DefaultsApplyUnits(st->thickness, thickness, st->spectral, spectral, st->form, form);
        platform::EndDialog(dlg, 1);
        return 1;
      }
      if (id == 103) {
        platform::EnableWindow(dlg, false);
        platform::DialogBoxParam("MAIN_MATDIRS_DLG", dlg, AddMatDirDlgProc, 0);
        platform::EnableWindow(dlg, true);
        platform::SetFocus(dlg);
        return 1;
      }
      if (id == 5300) {
        platform::EnableWindow(dlg, false);
        MemoryRequest r;
        const INT_PTR ok =
            platform::DialogBoxParam("MAIN_MEMORY_DLG", dlg, MemoryDlgProc, reinterpret_cast<LPARAM>(&r));
        platform::EnableWindow(dlg, true);
        // ApplyMemory runs after the memory dialog has closed and this one is enabled again. It
        // returns true only after a full reallocation, which then closes this dialog too.
        if (ok == 1 && ApplyMemory(dlg, r)) platform::EndDialog(dlg, 1);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

void ShowDefaultsDialog() {
  DefaultsState st{};
  ShowDialog("MAIN_DEFAULTS_DLG", MatDirsMemoryDlgProc, reinterpret_cast<LPARAM>(&st));
}

// ---- Comments --------------------------------------------------------------------

namespace {

// The caller's buffer and its full size in bytes, including the terminating zero.
struct CommentTarget {
  int kind;
  char* text;
  int room;
};

const char* CommentPrompt(int kind) {
  switch (kind) {
    case 0: return "Enter a Comment for the Material File:";
    case 1: return "Enter a Comment for the Model:";
    case 3: return "Enter a Comment for the Generated Data:";
    default: return "Enter a Comment for the Experimental Data:";
  }
}

// Cuts the text to room-1 characters and always terminates it, so a 128-byte buffer receives at
// most 127 characters.
void StoreText(const CommentTarget& t, const std::string& text) {
  std::snprintf(t.text, static_cast<std::size_t>(t.room), "%s", text.c_str());
}

}  // namespace

LRESULT CommentDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* t = reinterpret_cast<CommentTarget*>(platform::GetWindowLongPtr(dlg, platform::DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      platform::SetWindowLongPtr(dlg, platform::DWLP_USER, lp);
      t = reinterpret_cast<CommentTarget*>(lp);
      CenterWindow(dlg);
      SetText(dlg, 284, CommentPrompt(t->kind));
      // Forces an end within the buffer before it is read as a string, in case the stored comment
      // fills it completely.
      t->text[t->room - 1] = '\0';
      SetText(dlg, 268, t->text);
      platform::SendDlgItemMessage(dlg, 268, EM_LIMITTEXT, static_cast<WPARAM>(t->room - 1), 0);
      return 1;
    }
    case WM_COMMAND:
      // Every way of closing stores the text, Cancel included, so there is no discarding of an
      // edit.
      if (LOWORD(wp) == 102 || LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        StoreText(*t, platform::GetDlgItemTextS(dlg, 268));
        platform::EndDialog(dlg, 1);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

// Edits the text in place and then repaints the window that shows it; kinds other than 1, 3 and 4
// repaint the main window. A size below 1 is refused because the dialog writes to index room-1.
void ShowCommentDialogOn(int kind, char* text, int room) {
  if (text == nullptr || room < 1) return;
  CommentTarget t{kind, text, room};
  ShowDialog("MAIN_COMMENT_DLG", CommentDlgProc, reinterpret_cast<LPARAM>(&t));
  const int window = kind == 1 ? kWinModel : kind == 3 ? kWinGen : kind == 4 ? kWinExp : kWinMain;
  platform::InvalidateRect(WindowTable[static_cast<std::size_t>(window)].hwnd, nullptr, true);
}

// Picks the buffer from the current model or data slot at the moment of the call. The sizeof
// relies on title being an array; with a pointer it would give the pointer's size.
void ShowCommentDialog(int kind) {
  switch (kind) {
    case 1: {
      Model& m = Models[CurrentModelIndex];
      ShowCommentDialogOn(1, m.title, static_cast<int>(sizeof m.title));
      break;
    }
    case 3: ShowCommentDialogOn(3, GenData[CurrentDataSlot].comment, 128); break;
    case 4: ShowCommentDialogOn(4, ExpData[CurrentDataSlot].comment, 128); break;
    default: break;  // the material file's comment comes with its file (ShowCommentDialogOn)
  }
}

// ---- Tools -----------------------------------------------------------------------

bool ToolNameAllowed(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos;
}

// For the name "calc" the result is the program folder followed by "tools/calc". The name is
// appended unchecked, so callers test it with ToolNameAllowed first.
std::string ToolProgramPath(const std::string& name) { return platform::ProgramFolder() + "tools/" + name; }

namespace {

// Reads the tool list, one tool per line with its file name up to the first colon. From
// "calc:Calculator" the name is "calc"; without a colon the whole line is the name. Lines whose
// name is refused or whose program does not exist are left out, and a list file that cannot be
// opened gives an empty list.
std::vector<std::string> ReadToolLines() {
  std::vector<std::string> lines;
  std::ifstream in(platform::MapPath(platform::ProgramFolder() + "tools/tools.cnf"), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // The limit of 148 characters keeps every listed line, with its terminating zero, within the
    // 160-byte buffer that RunSelectedTool reads it into. Raising one requires raising the other.
    if (line.size() > 148) line.resize(148);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const std::string name = line.substr(0, line.find(':'));
    if (ToolNameAllowed(name) && platform::PathExists(ToolProgramPath(name))) lines.push_back(line);
  }
  return lines;
}

// Takes the name back from the selected list line by the same colon rule as ReadToolLines. With no
// selection the dialog stays open for another try; once a start has been attempted it closes,
// whether or not the program started.
void RunSelectedTool(HWND dlg) {
  const int sel = static_cast<int>(platform::SendDlgItemMessage(dlg, 101, LB_GETCURSEL, 0, 0));
  if (sel < 0) {
    ShowErrorBox("No Tool Selected");
    return;
  }
  char buf[160] = {};
  platform::SendDlgItemMessage(dlg, 101, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(buf));
  const std::string line = buf;
  const std::string name = line.substr(0, line.find(':'));
  std::string error;
  if (!ToolNameAllowed(name) || !platform::StartProgram(ToolProgramPath(name), {}, &error))
    ShowErrorBox("Could not load program");
  platform::EndDialog(dlg, 1);
}

}  // namespace

LRESULT RunToolsDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      CenterWindow(dlg);
      for (const std::string& line : ReadToolLines())
        platform::SendDlgItemMessage(dlg, 101, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
      return 1;
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      // A double click on a list line counts as OK. The notification code must be tested too,
      // since the list box sends other notifications under the same identifier.
      if (id == IDOK || (id == 101 && HIWORD(wp) == LBN_DBLCLK)) {
        RunSelectedTool(dlg);
        return 1;
      }
      if (id == IDCANCEL) {
        platform::EndDialog(dlg, 0);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

void ShowRunToolsDialog() { ShowDialog("MAIN_RUNTOOLS_DLG", RunToolsDlgProc, 0); }

// Until this has run, the service table and the settings code have no link to the routines here.
// Comment dialogs are not registered; they are opened by direct calls.
void RegisterShellDialogs() {
  Services.defaults_dialog = [] { ShowDefaultsDialog(); };
  Services.about_dialog = [] { ShowAboutDialog(); };
  Services.run_tools_dialog = [] { ShowRunToolsDialog(); };
  SetMatDirDefaultsHook([] { MatDirDefaults(); });
}
