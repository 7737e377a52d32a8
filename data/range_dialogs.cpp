// The range dialogs: which one a set gets, by the kind of its data, and the
// general dialog of wavelength, angle and extra ranges, data types and
// groups.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/current_slot.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/data_window.h"
#include "data/range_settings.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

constexpr int kAngLo = 31112, kAngHi = 31113, kAngLabel = 3304;
constexpr int kWvlLo = 31115, kWvlHi = 31116, kWvlUnit = 31118, kUnitCombo = 28775;
constexpr int kUser1Label = 3001, kUser1Lo = 3005, kUser1Hi = 3006, kUser1Unit = 3013;
constexpr int kUser2Label = 3011, kUser2Lo = 3014, kUser2Hi = 3015, kUser2Unit = 3003;
constexpr int kTypeList = 108, kSkip = 3000, kGlobal = 107, kGenAlso = 28776;
constexpr int kAllData = 240, kAddTo = 258, kRemoveFrom = 260;

int g_slot = 0;

DataSet& Set() { return ExpData[std::clamp(g_slot, 0, kDataSlots - 1)]; }

std::string Fmt(const char* f, double v) {
  char b[48];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

double Field(HWND dlg, int id) { return std::atof(platform::GetDlgItemTextS(dlg, id).c_str()); }

void Order(double& a, double& b) {
  if (a > b) std::swap(a, b);
}

bool ReciprocalUnit() { return SpectralUnit == 2 || SpectralUnit >= 4; }

void ShowWavelengths(HWND dlg) {
  double a = AngstromToSpectral(RangeSettings.wvlStart);
  double b = AngstromToSpectral(RangeSettings.wvlEnd);
  Order(a, b);
  const char* f = a < 10 || b < 10 ? "%.3f" : "%.2f";
  platform::SetDlgItemText(dlg, kWvlLo, Fmt(f, a));
  platform::SetDlgItemText(dlg, kWvlHi, Fmt(f, b));
  platform::SetDlgItemText(dlg, kWvlUnit, SpectralUnitSymbol());
}

// The wavelength range of the two fields in Angstrom: 0 stands for the low
// end of the settings' range as the current unit shows it.
void ReadWavelengths(HWND dlg) {
  auto take = [&](int id) {
    const double v = Field(dlg, id);
    if (v == 0) return ReciprocalUnit() ? RangeSettings.wvlZeroHigh : RangeSettings.wvlZeroLow;
    return SpectralToAngstrom(v);
  };
  RangeSettings.wvlStart = take(kWvlLo);
  RangeSettings.wvlEnd = take(kWvlHi);
  Order(RangeSettings.wvlStart, RangeSettings.wvlEnd);
}

void Hide(HWND dlg, std::initializer_list<int> ids) {
  for (int id : ids) platform::ShowWindow(platform::GetDlgItem(dlg, id), platform::SW_HIDE);
}

void Labels(HWND dlg) {
  const DataSet& s = Set();
  const int mode = s.mode, k1 = s.stamp1Kind;
  using platform::SetDlgItemText;
  if (mode == 4 || (k1 == 1 && mode != 6)) {
    SetDlgItemText(dlg, kUser2Label, "&Theta:"), SetDlgItemText(dlg, kUser2Unit, "\xB0");
  } else if (mode == 6) {
    SetDlgItemText(dlg, kUser2Label, "&Time:"), SetDlgItemText(dlg, kUser2Unit, "min");
  } else if (k1 == 6 || k1 == 8) {
    SetDlgItemText(dlg, kUser2Label, "User&2:"), SetDlgItemText(dlg, kUser2Unit, "");
  } else if (mode == 2) {
    SetDlgItemText(dlg, kUser2Label, "&Theta:"), SetDlgItemText(dlg, kUser2Unit, "\xB0");
  } else if (mode == 3) {
    SetDlgItemText(dlg, kUser2Label, "&Y:"), SetDlgItemText(dlg, kUser2Unit, "cm");
  } else {
    Hide(dlg, {kUser2Label, kUser2Lo, kUser2Hi, kUser2Unit});
  }
  SetDlgItemText(dlg, kAngLabel, "&Angle:");
  if (mode == 4) {
    SetDlgItemText(dlg, kUser1Label, "&Pol:"), SetDlgItemText(dlg, kUser1Unit, "\xB0");
  } else if (k1 == 1 && mode == 6) {
    SetDlgItemText(dlg, kUser1Label, "&Theta:"), SetDlgItemText(dlg, kUser1Unit, "\xB0");
  } else if (k1 == 2) {
    SetDlgItemText(dlg, kUser1Label, "&Pol:"), SetDlgItemText(dlg, kUser1Unit, "\xB0");
  } else if (k1 == 5 || k1 == 8) {
    SetDlgItemText(dlg, kUser1Label, "User&1:"), SetDlgItemText(dlg, kUser1Unit, "");
  } else if (k1 == 10) {
    SetDlgItemText(dlg, kUser1Label, "A&OI:"), SetDlgItemText(dlg, kUser1Unit, "");
    SetDlgItemText(dlg, kAngLabel, "Rel. Sc&atter:");
  } else if (mode == 2) {
    SetDlgItemText(dlg, kUser1Label, "&R:"), SetDlgItemText(dlg, kUser1Unit, "cm");
  } else if (mode == 3) {
    SetDlgItemText(dlg, kUser1Label, "&X:"), SetDlgItemText(dlg, kUser1Unit, "cm");
  } else {
    Hide(dlg, {kUser1Label, kUser1Lo, kUser1Hi, kUser1Unit});
  }
}

void AddEntry(HWND dlg, const std::string& text, int data, bool selected) {
  using namespace platform;
  const LRESULT at =
      SendDlgItemMessage(dlg, kTypeList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendDlgItemMessage(dlg, kTypeList, LB_SETITEMDATA, static_cast<WPARAM>(at), data);
  if (selected) SendDlgItemMessage(dlg, kTypeList, LB_SETSEL, 1, at);
}

INT_PTR ExpDlgProcImpl(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace

void DataTypeListFill(HWND dlg) {
  using namespace platform;
  for (int g = 0; g < kDataTypeGroups; ++g)
    RangeSettings.groupPresent[g] = DataTypeGroupPresent(g) ? 1 : 0;
  SendDlgItemMessage(dlg, kTypeList, LB_RESETCONTENT, 0, 0);
  for (int g = 0; g < kDataTypeGroups; ++g) {
    if (RangeSettings.groupPresent[g] == 0) continue;
    AddEntry(dlg, std::string("All: ") + DataTypeGroupText(g), -1 - g,
             RangeSettings.groupSelected[g] != 0);
  }
  for (int t = 0; t < kDataTypeCount; ++t) {
    if (DataTypes[t].pointCount <= 0 || DataTypes[t].isAtr != 0) continue;
    AddEntry(dlg, std::string(DataTypeName(t)) + ": " + DataTypeDescription(t), t,
             DataTypes[t].selected != 0);
  }
  const LRESULT n = SendDlgItemMessage(dlg, kTypeList, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    if (SendDlgItemMessage(dlg, kTypeList, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) {
      SendDlgItemMessage(dlg, kTypeList, LB_SETTOPINDEX, static_cast<WPARAM>(i), 0);
      break;
    }
  }
}

INT_PTR ExpDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) { return ExpDlgProcImpl(dlg, msg, wp, lp); }

namespace {

void ReadList(HWND dlg) {
  using namespace platform;
  const LRESULT n = SendDlgItemMessage(dlg, kTypeList, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const auto data = static_cast<int>(
        SendDlgItemMessage(dlg, kTypeList, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    const bool sel = SendDlgItemMessage(dlg, kTypeList, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0;
    if (data < 0) {
      const int g = -1 - data;
      if (g < kDataTypeGroups) RangeSettings.groupSelected[g] = sel ? 1 : 0;
    } else if (data < kDataTypeCount) {
      DataTypes[data].selected = sel ? 1 : 0;
    }
  }
  DataTypeGroupsApply();
}

INT_PTR ExpDlgProcImpl(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  using namespace platform;
  RangeSettingsRecord& r = RangeSettings;
  switch (msg) {
    case WM_INITDIALOG: {
      SetDlgItemText(dlg, kAngLo, Fmt("%.5g", r.angStart));
      SetDlgItemText(dlg, kAngHi, Fmt("%.5g", r.angEnd));
      ShowWavelengths(dlg);
      const char* const units[7] = {"Ang", "nm", "eV", "\xB5m", "1/cm", "THz", "GHz"};
      for (const char* u : units)
        SendDlgItemMessage(dlg, kUnitCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u));
      SendDlgItemMessage(dlg, kUnitCombo, CB_SETCURSEL, static_cast<WPARAM>(SpectralUnit), 0);
      SetDlgItemText(dlg, kUser1Lo, Fmt("%.5g", r.user1Start));
      SetDlgItemText(dlg, kUser1Hi, Fmt("%.5g", r.user1End));
      SetDlgItemText(dlg, kUser2Lo, Fmt("%.5g", r.user2Start));
      SetDlgItemText(dlg, kUser2Hi, Fmt("%.5g", r.user2End));
      Labels(dlg);
      DataTypeListFill(dlg);
      SetDlgItemInt(dlg, kSkip, r.skip, true);
      CheckDlgButton(dlg, kGlobal, r.global != 0);
      CheckDlgButton(dlg, kGenAlso, r.generatedAlso != 0);
      return 1;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id == IDOK || id == kAddTo || id == kRemoveFrom) {
        ReadWavelengths(dlg);
        r.angStart = Field(dlg, kAngLo);
        r.angEnd = Field(dlg, kAngHi);
        Order(r.angStart, r.angEnd);
        r.skip = std::max(0, static_cast<int>(Field(dlg, kSkip)));
        r.global = IsDlgButtonChecked(dlg, kGlobal) != 0 ? 1 : 0;
        if (id == kAddTo) r.addMode = 1;
        if (id == kRemoveFrom) r.removeMode = 1;
        r.user1Start = Field(dlg, kUser1Lo), r.user1End = Field(dlg, kUser1Hi);
        r.user2Start = Field(dlg, kUser2Lo), r.user2End = Field(dlg, kUser2Hi);
        Order(r.user1Start, r.user1End);
        Order(r.user2Start, r.user2End);
        ReadList(dlg);
        r.generatedAlso = IsDlgButtonChecked(dlg, kGenAlso) != 0 ? 1 : 0;
        for (int t = 0; t < kDataTypeCount; ++t)
          if (DataTypes[t].isAtr != 0) DataTypes[t].selected = 0;
        EndDialog(dlg, IDOK);
        return 1;
      }
      if (id == kAllData) {
        r.allData = 1;
        EndDialog(dlg, IDOK);
        return 1;
      }
      if (id == IDCANCEL) {
        EndDialog(dlg, 0);
        return 1;
      }
      if (id == kUnitCombo && HIWORD(wp) == CBN_SELENDOK) {
        const int old = SpectralUnit;
        ReadWavelengths(dlg);
        const auto now = static_cast<int>(SendDlgItemMessage(dlg, kUnitCombo, CB_GETCURSEL, 0, 0));
        SpectralUnitSwitch(old, now);
        ShowWavelengths(dlg);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

int ShowExpDialog(int slot) {
  g_slot = std::clamp(slot, 0, kDataSlots - 1);
  DataSet& set = Set();
  DataTypes_CountPoints(1);
  if (set.savedMode != 0) {
    set.mode = set.savedMode;
    if (DataFile_Hooks().copyModesToGen != nullptr) DataFile_Hooks().copyModesToGen();
  }
  const bool scan = set.mode == kModeRTScan || set.mode == kModeXYScan;
  if (set.mode == kModeDynamic || (scan && RangeSettings.useGeneralDialog == 0)) {
    // The dynamic-data and translation-scan dialogs are not built yet: the
    // run ends as after Cancel, with the settings unchanged.
    ShowErrorBoxS("This range selection dialog is not available yet");
    return -1;
  }
  const INT_PTR result =
      platform::DialogBoxParam("GENEXP_EXP_DLG", MainWindowHandle.load(), ExpDlgProc, 0);
  if (result != IDOK) return -1;
  if (scan) {
    RangeSettings.xStart = RangeSettings.user1Start, RangeSettings.xEnd = RangeSettings.user1End;
    RangeSettings.yStart = RangeSettings.user2Start, RangeSettings.yEnd = RangeSettings.user2End;
  }
  return 0;
}
