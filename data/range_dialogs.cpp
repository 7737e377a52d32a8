// The range dialogs: which one a set gets, by the kind of its data, and the
// general dialog of wavelength, angle and extra ranges, data types and
// groups.
#include <algorithm>
#include <cmath>
#include <vector>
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
#include "data/fit_wvl_link.h"
#include "data/range_settings.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

// Runs one of three modal dialogs for a data set and turns the user's entries into the shared
// RangeSettings record, the data type selections and the set's own selected groups. ShowExpDialog
// stores the slot, restores the set's scan mode and picks the dialog; the dialog procedures then
// reach the set through Set(). They fill their controls on WM_INITDIALOG and write back on OK,
// while the unit, slice and channel controls act at once. Wavelength ranges are kept in Angstrom
// and converted only at the fields, so the text must be read under the unit it was shown in.
constexpr int kAngLo = 31112, kAngHi = 31113, kAngLabel = 3304;
constexpr int kWvlLo = 31115, kWvlHi = 31116, kWvlUnit = 31118, kUnitCombo = 28775;
constexpr int kUser1Label = 3001, kUser1Lo = 3005, kUser1Hi = 3006, kUser1Unit = 3013;
constexpr int kUser2Label = 3011, kUser2Lo = 3014, kUser2Hi = 3015, kUser2Unit = 3003;
constexpr int kTypeList = 108, kSkip = 3000, kGlobal = 107, kGenAlso = 28776;
constexpr int kAllData = 240, kAddTo = 258, kRemoveFrom = 260;

// DialogBoxParam is called with 0 as its parameter, so the procedures learn their set only from
// here; it must be assigned before a dialog opens.
int g_slot = 0;

DataSet& Set() { return ExpData[std::clamp(g_slot, 0, kDataSlots - 1)]; }

// A result longer than 47 characters is cut by snprintf rather than overrunning the buffer.
std::string Fmt(const char* f, double v) {
  char b[48];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// Empty or non-numeric text reads as 0, because atof reports no error. ReadWavelengths gives that
// 0 a meaning of its own.
double Field(HWND dlg, int id) { return std::atof(platform::GetDlgItemTextS(dlg, id).c_str()); }

void Order(double& a, double& b) {
  if (a > b) std::swap(a, b);
}

// The numbers are positions in the unit list of ExpDlgProcImpl: 2 is eV, 4 to 6 are 1/cm, THz and
// GHz. In these a larger number means a shorter wavelength, so low and high change places against
// Angstrom.
bool ReciprocalUnit() { return SpectralUnit == 2 || SpectralUnit >= 4; }

void ShowWavelengths(HWND dlg) {
  double a = AngstromToSpectral(RangeSettings.wvlStart);
  double b = AngstromToSpectral(RangeSettings.wvlEnd);
  // In a reciprocal unit the converted ends come out reversed: 3000 to 8000 Angstrom is about 4.13
  // to 1.55 eV. The swap puts the smaller number in the left field.
  Order(a, b);
  // Both fields share one format. If either number is below 10, as with eV or microns, three
  // decimals are shown: 5000 Angstrom is 0.500 in microns but 500.00 in nm.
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
    // The same default serves both fields. A 0 in a reciprocal unit means the long-wavelength end,
    // since that end has the lowest number there; otherwise it means the short end.
    if (v == 0) return ReciprocalUnit() ? RangeSettings.wvlZeroHigh : RangeSettings.wvlZeroLow;
    return SpectralToAngstrom(v);
  };
  RangeSettings.wvlStart = take(kWvlLo);
  RangeSettings.wvlEnd = take(kWvlHi);
  // Ordering comes after the conversion, because a pair typed in rising eV falls in Angstrom.
  Order(RangeSettings.wvlStart, RangeSettings.wvlEnd);
}

void Hide(HWND dlg, std::initializer_list<int> ids) {
  for (int id : ids) platform::ShowWindow(platform::GetDlgItem(dlg, id), platform::SW_HIDE);
}

void Labels(HWND dlg) {
  const DataSet& s = Set();
  const int mode = s.mode, k1 = s.stamp1Kind;
  using platform::SetDlgItemText;
  // The branches run from the most to the least specific, and the first that fits wins. With k1 ==
  // 1 the second range is Theta in every mode but 6, where this field is needed for time and Theta
  // moves to the first range below.
  if (mode == 4 || (k1 == 1 && mode != 6)) {
    SetDlgItemText(dlg, kUser2Label, "&Theta:"), SetDlgItemText(dlg, kUser2Unit, "\xB0");
  } else if (mode == 6) {
    SetDlgItemText(dlg, kUser2Label, "&Time:"), SetDlgItemText(dlg, kUser2Unit, "min");
  } else if (k1 == 6 || k1 == 8) {
    // Kind 8 has both user ranges, 6 only the second and 5 only the first, so 8 is tested here and
    // again in the chain for the first range.
    SetDlgItemText(dlg, kUser2Label, "User&2:"), SetDlgItemText(dlg, kUser2Unit, "");
  } else if (mode == 2) {
    SetDlgItemText(dlg, kUser2Label, "&Theta:"), SetDlgItemText(dlg, kUser2Unit, "\xB0");
  } else if (mode == 3) {
    SetDlgItemText(dlg, kUser2Label, "&Y:"), SetDlgItemText(dlg, kUser2Unit, "cm");
  } else {
    // Hidden fields still hold the text set on WM_INITDIALOG, so OK reads the old range back from
    // them, to the five digits shown.
    Hide(dlg, {kUser2Label, kUser2Lo, kUser2Hi, kUser2Unit});
  }
  // Set before the chain, since the k1 == 10 branch below replaces this label with its own.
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
  // The list box returns the row where the string landed, which in a sorted list need not be the
  // last one. The item data and the selection must go to that row.
  const LRESULT at =
      SendDlgItemMessage(dlg, kTypeList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendDlgItemMessage(dlg, kTypeList, LB_SETITEMDATA, static_cast<WPARAM>(at), data);
  if (selected) SendDlgItemMessage(dlg, kTypeList, LB_SETSEL, 1, at);
}

INT_PTR ExpDlgProcImpl(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace

void DataTypeListFill(HWND dlg) {
  using namespace platform;
  // Presence depends on which types have points now, so it is worked out again on each fill before
  // it decides which group rows appear.
  for (int g = 0; g < kDataTypeGroups; ++g)
    RangeSettings.groupPresent[g] = DataTypeGroupPresent(g) ? 1 : 0;
  SendDlgItemMessage(dlg, kTypeList, LB_RESETCONTENT, 0, 0);
  for (int g = 0; g < kDataTypeGroups; ++g) {
    if (RangeSettings.groupPresent[g] == 0) continue;
    // Groups and types share one list. Groups are stored as negative numbers, so group 0 becomes
    // -1 and group 3 becomes -4, while types keep their codes from 0 up; ReadList reverses this
    // with the same formula.
    AddEntry(dlg, std::string("All: ") + DataTypeGroupText(g), -1 - g,
             RangeSettings.groupSelected[g] != 0);
  }
  for (int t = 0; t < kDataTypeCount; ++t) {
    if (DataTypes[t].pointCount <= 0 || DataTypes[t].isAtr != 0) continue;
    AddEntry(dlg, std::string(DataTypeName(t)) + ": " + DataTypeDescription(t), t,
             DataTypes[t].selected != 0);
  }
  const LRESULT n = SendDlgItemMessage(dlg, kTypeList, LB_GETCOUNT, 0, 0);
  // Scrolls to the first selected row, so that a selection far down a long list is visible when
  // the dialog opens.
  for (LRESULT i = 0; i < n; ++i) {
    if (SendDlgItemMessage(dlg, kTypeList, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) {
      SendDlgItemMessage(dlg, kTypeList, LB_SETTOPINDEX, static_cast<WPARAM>(i), 0);
      break;
    }
  }
}

INT_PTR ExpDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  return ExpDlgProcImpl(dlg, msg, wp, lp);
}

namespace {

void ReadList(HWND dlg) {
  using namespace platform;
  const LRESULT n = SendDlgItemMessage(dlg, kTypeList, LB_GETCOUNT, 0, 0);
  // Rows are recognized by their item data and not by position, so the order of the list does not
  // matter. Types and groups without a row keep their earlier selected flag.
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
  // Must follow the loop: a selected group switches on its member types, and a member row read
  // afterwards as unselected would switch its type off again.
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
      // SpectralUnit is used directly as the row, so the order of the units array has to match the
      // unit numbers, and the combo box must not sort.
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
        // The fraction is dropped and a negative number becomes 0, which means no points are
        // skipped.
        r.skip = std::max(0, static_cast<int>(Field(dlg, kSkip)));
        r.global = IsDlgButtonChecked(dlg, kGlobal) != 0 ? 1 : 0;
        // Add and remove are OK with a one-shot flag. RangeSelectRun clears both flags before the
        // dialog opens and again when the run ends.
        if (id == kAddTo) r.addMode = 1;
        if (id == kRemoveFrom) r.removeMode = 1;
        r.user1Start = Field(dlg, kUser1Lo), r.user1End = Field(dlg, kUser1Hi);
        r.user2Start = Field(dlg, kUser2Lo), r.user2End = Field(dlg, kUser2Hi);
        Order(r.user1Start, r.user1End);
        Order(r.user2Start, r.user2End);
        ReadList(dlg);
        r.generatedAlso = IsDlgButtonChecked(dlg, kGenAlso) != 0 ? 1 : 0;
        // Types marked isAtr have no row of their own, but a selected group may have switched them
        // on in ReadList, so they are cleared after it.
        for (int t = 0; t < kDataTypeCount; ++t)
          if (DataTypes[t].isAtr != 0) DataTypes[t].selected = 0;
        EndDialog(dlg, IDOK);
        return 1;
      }
      if (id == kAllData) {
        // Leaves before any field is read, so the stored ranges and type selections stay as they
        // were.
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
        // The fields still show numbers in the old unit, so they must be turned into Angstrom
        // before the switch. 500 typed as nm would otherwise be taken as 500 of the new unit.
        ReadWavelengths(dlg);
        const auto now = static_cast<int>(SendDlgItemMessage(dlg, kUnitCombo, CB_GETCURSEL, 0, 0));
        SpectralUnitSwitch(old, now);
        ShowWavelengths(dlg);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

// ---- The translation-scan dialog ----

namespace {

// The numbers 107 and 108 also appear as kGlobal and kTypeList. That causes no clash, because
// control numbers are looked up within one dialog and these belong to different ones.
constexpr int kTransView = 107, kSpecView = 108, kRtWvlList = 109, kRtAngList = 110;
constexpr int kLocList = 111, kXLo = 400, kXHi = 401, kYLo = 402, kYHi = 403;
constexpr int kXLabel = 404, kYLabel = 405;

// Distinct values of consecutive points, in point order, up to the first
// return to the first point's value.
template <class Get>
std::vector<float> ConsecutiveValues(const DataSet& s, Get get) {
  std::vector<float> out;
  for (int i = 0; i < s.numPoints; ++i) {
    const float v = get(s.points[i]);
    // Points at 300, 300, 400, 500, 300 give 300, 400, 500: the last point returns to the first
    // value after a change, so the cycle is complete and the scan stops. The comparison with the
    // previous point keeps the repeated 300 at the start from ending it.
    if (!out.empty() && v == out.front() && i > 0 && get(s.points[i - 1]) != v) break;
    if (out.empty() || get(s.points[i - 1]) != v) out.push_back(v);
  }
  return out;
}

void AddListEntry(HWND dlg, int id, const std::string& text) {
  platform::SendDlgItemMessage(dlg, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int CurSel(HWND dlg, int id) {
  return static_cast<int>(platform::SendDlgItemMessage(dlg, id, LB_GETCURSEL, 0, 0));
}

// Filled on WM_INITDIALOG and read again on OK, where a list row serves as the index. This holds
// only while the list boxes keep the order in which entries were added.
std::vector<float> g_rtWvls, g_rtAngles;

INT_PTR ExpRTDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  using namespace platform;
  RangeSettingsRecord& r = RangeSettings;
  DataSet& s = Set();
  switch (msg) {
    case WM_INITDIALOG: {
      r.allData = 0;
      // A nonzero savedMode means the set was last used in the spectroscopic view, with its scan
      // mode remembered there.
      CheckRadioButton(dlg, kTransView, kSpecView, s.savedMode != 0 ? kSpecView : kTransView);
      g_rtWvls = ConsecutiveValues(s, [](const DataPoint& p) { return p.wvl; });
      g_rtAngles = ConsecutiveValues(s, [](const DataPoint& p) { return p.angle; });
      int sel = 0;
      for (std::size_t i = 0; i < g_rtWvls.size(); ++i) {
        AddListEntry(dlg, kRtWvlList, Fmt("%.5g", AngstromToSpectral(g_rtWvls[i])));
        if (std::fabs(g_rtWvls[i] - r.rtWavelength) < 0.001 && sel == 0) sel = static_cast<int>(i);
      }
      SendDlgItemMessage(dlg, kRtWvlList, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
      sel = 0;
      for (std::size_t i = 0; i < g_rtAngles.size(); ++i) {
        AddListEntry(dlg, kRtAngList, Fmt("%.2f", g_rtAngles[i]));
        if (std::fabs(g_rtAngles[i] - r.rtAngle) < 0.02 && sel == 0) sel = static_cast<int>(i);
      }
      SendDlgItemMessage(dlg, kRtAngList, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
      int location = 0;
      for (int i = 0; i < s.numPoints; ++i) {
        const DataPoint& p = s.points[i];
        // A position is a run of neighbouring points with equal time and stamp. Coming back to the
        // same place later counts as a new position, and ScanPositionsSelected numbers them by the
        // same rule.
        if (i > 0 && p.time == s.points[i - 1].time && p.stamp == s.points[i - 1].stamp) continue;
        char text[64];
        std::snprintf(text, sizeof text, "%.4g,%.4g", p.time, p.stamp);
        AddListEntry(dlg, kLocList, text);
        // selGroups holds position numbers as floats, so {0, 2} selects the first and third rows.
        for (int k = 0; k < std::min(s.numSelGroups, kMaxSelGroups); ++k)
          if (s.selGroups[k] == static_cast<float>(location))
            SendDlgItemMessage(dlg, kLocList, LB_SETSEL, 1, location);
        ++location;
      }
      double a = AngstromToSpectral(r.wvlStart), b = AngstromToSpectral(r.wvlEnd);
      Order(a, b);
      SetDlgItemText(dlg, kWvlLo, Fmt("%.5g", a));
      SetDlgItemText(dlg, kWvlHi, Fmt("%.5g", b));
      SetDlgItemText(dlg, kWvlUnit, SpectralUnitSymbol());
      SetDlgItemText(dlg, kAngLo, Fmt("%.5g", r.angStart));
      SetDlgItemText(dlg, kAngHi, Fmt("%.5g", r.angEnd));
      SetDlgItemText(dlg, kXLo, Fmt("%.5g", r.xStart));
      SetDlgItemText(dlg, kXHi, Fmt("%.5g", r.xEnd));
      SetDlgItemText(dlg, kYLo, Fmt("%.5g", r.yStart));
      SetDlgItemText(dlg, kYHi, Fmt("%.5g", r.yEnd));
      static const char* const kLabels[4][2] = {
          {"R:", "T:"}, {"X:", "Y:"}, {"P:", "T:"}, {"U1:", "U2:"}};
      // The table covers modes 2 to 5 only; for another mode the labels from the dialog template
      // stay.
      if (s.mode >= 2 && s.mode <= 5) {
        SetDlgItemText(dlg, kXLabel, kLabels[s.mode - 2][0]);
        SetDlgItemText(dlg, kYLabel, kLabels[s.mode - 2][1]);
      }
      return 1;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id == IDOK) {
        // savedMode both records the scan mode and switches on the spectroscopic view.
        // RangeSelectRun sets mode to 0 after such a selection, and ShowExpDialog puts it back
        // from here.
        s.savedMode = IsDlgButtonChecked(dlg, kSpecView) != 0 ? s.mode : 0;
        if (DataFile_Hooks().copyModesToGen != nullptr) DataFile_Hooks().copyModesToGen();
        const int w = CurSel(dlg, kRtWvlList), a = CurSel(dlg, kRtAngList);
        // With no row selected the list box returns LB_ERR, which is -1, and the earlier
        // wavelength is kept.
        if (w >= 0 && w < static_cast<int>(g_rtWvls.size()))
          r.rtWavelength = g_rtWvls[static_cast<std::size_t>(w)];
        if (a >= 0 && a < static_cast<int>(g_rtAngles.size()))
          r.rtAngle = g_rtAngles[static_cast<std::size_t>(a)];
        const LRESULT n = SendDlgItemMessage(dlg, kLocList, LB_GETCOUNT, 0, 0);
        int count = 0;
        // Rows are read from the top, so the stored positions rise. ScanPositionsSelected depends
        // on this, because it looks only for the next wanted position. Selections beyond
        // kMaxSelGroups are dropped.
        for (LRESULT i = 0; i < n && count < kMaxSelGroups; ++i)
          if (SendDlgItemMessage(dlg, kLocList, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
            s.selGroups[count++] = static_cast<float>(i);
        s.numSelGroups = count;
        ReadWavelengths(dlg);
        r.angStart = Field(dlg, kAngLo), r.angEnd = Field(dlg, kAngHi);
        r.xStart = Field(dlg, kXLo), r.xEnd = Field(dlg, kXHi);
        r.yStart = Field(dlg, kYLo), r.yEnd = Field(dlg, kYHi);
        Order(r.angStart, r.angEnd);
        Order(r.xStart, r.xEnd);
        Order(r.yStart, r.yEnd);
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
      return 0;
    }
    default: return 0;
  }
}

// ---- The dynamic-data dialog ----

constexpr int kTimeLo = 500, kTimeHi = 501, kChannelList = 502, kSpecMode = 504;
constexpr int kSliceTime = 505, kSliceAdd = 506, kSliceDelete = 507, kSliceList = 508;
constexpr int kSpectrumSkip = 509, kSliceDeleteAll = 510, kFitRadio = 31121, kGraphRadio = 31122;
constexpr int kToSkip = 13005, kToGraph = 13006, kRangeLo = 13007, kRangeHi = 13008;
constexpr int kRangeUnit = 13009, kSelectRange = 13010;
constexpr int kMaxSlices = 10;

// The index in this vector is the channel number, which is also the row in the channel list and
// the index into the channel tables.
std::vector<double> FitListWavelengths() {
  FitWvlLink& list = FitWvls();
  std::vector<double> w(static_cast<std::size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) w[static_cast<std::size_t>(i)] = list.At(i);
  return w;
}

void ShowChannels(HWND dlg) {
  using namespace platform;
  const std::uint8_t* table =
      DynamicChannels.listMode == 1 ? RangeSettings.channelsFit : RangeSettings.channelsGraph;
  const LRESULT n = SendDlgItemMessage(dlg, kChannelList, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    // Rows past the end of the table show as unselected, and KeepChannels does not store them.
    const bool on = i < kChannelTableSize && table[static_cast<std::size_t>(i)] != 0;
    SendDlgItemMessage(dlg, kChannelList, LB_SETSEL, on ? 1 : 0, i);
  }
}

void KeepChannels(HWND dlg, int mode) {
  using namespace platform;
  // The mode is passed in, so that the radio buttons can save the rows into the table being left
  // before listMode changes.
  std::uint8_t* table = mode == 1 ? RangeSettings.channelsFit : RangeSettings.channelsGraph;
  const LRESULT n = SendDlgItemMessage(dlg, kChannelList, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n && i < kChannelTableSize; ++i)
    table[static_cast<std::size_t>(i)] =
        SendDlgItemMessage(dlg, kChannelList, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 ? 1 : 0;
}

void FillSlices(HWND dlg) {
  using namespace platform;
  DataSet& s = Set();
  SendDlgItemMessage(dlg, kSliceList, LB_RESETCONTENT, 0, 0);
  for (int k = 0; k < std::clamp(s.numSelGroups, 0, kMaxSlices); ++k)
    AddListEntry(dlg, kSliceList, Fmt("%.3f", s.selGroups[k]));
}

// The spectroscopic branch of DynamicRule takes the slice times one after another, so they must
// rise; a late time in front would hold back the earlier ones behind it.
void SortSlices(DataSet& s) {
  const int n = std::clamp(s.numSelGroups, 0, kMaxSelGroups);
  std::sort(s.selGroups, s.selGroups + n);
}

void ShowRange(HWND dlg, const std::vector<double>& w) {
  DynamicChannelSetup& d = DynamicChannels;
  Order(d.rangeLow, d.rangeHigh);
  if (!w.empty()) {
    // Takes the list to rise from front to back. With channels from 3000 to 8000 Angstrom, a high
    // limit of 9000 becomes 8000.1; the extra 0.1 keeps the end channel itself strictly inside the
    // range.
    d.rangeLow = std::clamp(d.rangeLow, w.front() - 0.1, w.back() + 0.1);
    d.rangeHigh = std::clamp(d.rangeHigh, w.front() - 0.1, w.back() + 0.1);
  }
  double a = AngstromToSpectral(d.rangeLow), b = AngstromToSpectral(d.rangeHigh);
  Order(a, b);
  platform::SetDlgItemText(dlg, kRangeLo, Fmt("%.5g", a));
  platform::SetDlgItemText(dlg, kRangeHi, Fmt("%.5g", b));
  platform::SetDlgItemText(dlg, kRangeUnit, SpectralUnitSymbol());
}

INT_PTR Exp2DlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  using namespace platform;
  RangeSettingsRecord& r = RangeSettings;
  DynamicChannelSetup& d = DynamicChannels;
  DataSet& s = Set();
  switch (msg) {
    case WM_INITDIALOG: {
      SetDlgItemText(dlg, kTimeLo, Fmt("%.5g", r.timeStart));
      SetDlgItemText(dlg, kTimeHi, Fmt("%.5g", r.timeEnd));
      const std::vector<double> w = FitListWavelengths();
      for (double v : w) AddListEntry(dlg, kChannelList, Fmt("%.4g", AngstromToSpectral(v)));
      ShowChannels(dlg);
      CheckDlgButton(dlg, kSpecMode, s.savedMode != 0);
      CheckRadioButton(dlg, kFitRadio, kGraphRadio, d.listMode == 1 ? kFitRadio : kGraphRadio);
      // The slice time is preset from the first visible line of the data. The clamp keeps an
      // outdated line number inside the points, and an empty set shows 0 without touching them.
      const int first = std::clamp(s.firstVisibleLine, 0, std::max(0, s.numPoints - 1));
      SetDlgItemText(dlg, kSliceTime, s.numPoints > 0 ? Fmt("%.5g", s.points[first].time) : "0");
      SetDlgItemInt(dlg, kSpectrumSkip, r.skip, true);
      SetDlgItemInt(dlg, kToSkip, d.wvlsToSkip, true);
      SetDlgItemInt(dlg, kToGraph, d.wvlsToGraph, true);
      ShowRange(dlg, w);
      FillSlices(dlg);
      return 1;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      switch (id) {
        case IDOK:
          // The two times are stored as typed; RangeSelectRun puts them in order after the dialog
          // closes.
          r.timeStart = Field(dlg, kTimeLo);
          r.timeEnd = Field(dlg, kTimeHi);
          r.skip = std::max(0, static_cast<int>(Field(dlg, kSpectrumSkip)));
          s.savedMode = IsDlgButtonChecked(dlg, kSpecMode) != 0 ? s.mode : 0;
          if (DataFile_Hooks().copyModesToGen != nullptr) DataFile_Hooks().copyModesToGen();
          // Only the table on display needs saving, since the radio buttons stored the other one
          // when the display changed.
          KeepChannels(dlg, d.listMode);
          EndDialog(dlg, IDOK);
          return 1;
        case kAllData:
          r.allData = 1;
          EndDialog(dlg, IDOK);
          return 1;
        case IDCANCEL: EndDialog(dlg, 0); return 1;
        case kSliceAdd:
          // Slices are written to the set at once rather than on OK. An eleventh is not added, and
          // a negative count is treated as 0.
          if (s.numSelGroups < kMaxSlices) {
            s.selGroups[std::max(0, s.numSelGroups)] = static_cast<float>(Field(dlg, kSliceTime));
            s.numSelGroups = std::max(0, s.numSelGroups) + 1;
            SortSlices(s);
          }
          FillSlices(dlg);
          return 1;
        case kSliceDelete: {
          const int sel = CurSel(dlg, kSliceList);
          if (sel >= 0 && sel < s.numSelGroups) {
            // Moves the later slices down by one: deleting row 1 of 10, 20, 30 leaves 10, 30.
            std::copy(s.selGroups + sel + 1, s.selGroups + s.numSelGroups, s.selGroups + sel);
            --s.numSelGroups;
            SortSlices(s);
          }
          FillSlices(dlg);
          return 1;
        }
        case kSliceDeleteAll:
          s.numSelGroups = 0;
          FillSlices(dlg);
          return 1;
        case kSelectRange: {
          // The limited numbers are written back to the fields, so the user sees what is used: 80
          // to skip becomes 50, and an empty graph field becomes 1.
          d.wvlsToSkip = std::clamp(static_cast<int>(Field(dlg, kToSkip)), 0, 50);
          d.wvlsToGraph = std::clamp(static_cast<int>(Field(dlg, kToGraph)), 1, 99);
          SetDlgItemInt(dlg, kToSkip, d.wvlsToSkip, true);
          SetDlgItemInt(dlg, kToGraph, d.wvlsToGraph, true);
          d.rangeLow = SpectralToAngstrom(Field(dlg, kRangeLo));
          d.rangeHigh = SpectralToAngstrom(Field(dlg, kRangeHi));
          const std::vector<double> w = FitListWavelengths();
          // ShowRange also orders and limits rangeLow and rangeHigh, so it runs before the
          // channels are chosen from them. ShowChannels then reloads the rows from the table.
          ShowRange(dlg, w);
          DynamicChannelsSelectRange(w.data(), static_cast<int>(w.size()));
          ShowChannels(dlg);
          return 1;
        }
        case kFitRadio:
          // Clicking the button that is already active does nothing. On a real change the order
          // matters: save the rows to the old table, switch listMode, then load the new table.
          if (d.listMode == 0) {
            KeepChannels(dlg, 0);
            d.listMode = 1;
            ShowChannels(dlg);
          }
          return 1;
        case kGraphRadio:
          if (d.listMode == 1) {
            KeepChannels(dlg, 1);
            d.listMode = 0;
            ShowChannels(dlg);
          }
          return 1;
        default: return 0;
      }
    }
    default: return 0;
  }
}

}  // namespace

namespace {
INT_PTR ExpRTDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR Exp2DlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
}  // namespace

int ShowExpDialog(int slot) {
  // Comes first, because Set() here and in the dialog procedures depends on it.
  g_slot = std::clamp(slot, 0, kDataSlots - 1);
  DataSet& set = Set();
  DataTypes_CountPoints(1);
  // After a spectroscopic selection mode is 0 and the scan mode survives only in savedMode. It is
  // restored before the tests below, which would otherwise send a scan to the general dialog.
  if (set.savedMode != 0) {
    set.mode = set.savedMode;
    if (DataFile_Hooks().copyModesToGen != nullptr) DataFile_Hooks().copyModesToGen();
  }
  const bool scan = set.mode == kModeRTScan || set.mode == kModeXYScan;
  if (set.mode == kModeDynamic) {
    const INT_PTR r =
        platform::DialogBoxParam("GENEXP_EXP2_DLG", MainWindowHandle.load(), Exp2DlgProc, 0);
    return r == IDOK ? 0 : -1;
  }
  // ExpRangeSelectMenu sets useGeneralDialog while Shift is held, and a scan then falls through to
  // the general dialog.
  if (scan && RangeSettings.useGeneralDialog == 0) {
    const INT_PTR r =
        platform::DialogBoxParam("GENEXP_EXP_RT_DLG", MainWindowHandle.load(), ExpRTDlgProc, 0);
    return r == IDOK ? 0 : -1;
  }
  const INT_PTR result =
      platform::DialogBoxParam("GENEXP_EXP_DLG", MainWindowHandle.load(), ExpDlgProc, 0);
  if (result != IDOK) return -1;
  // The general dialog edits only the user ranges, so for a scan they are copied to x and y, and
  // the scan dialog later starts from the same limits.
  if (scan) {
    RangeSettings.xStart = RangeSettings.user1Start, RangeSettings.xEnd = RangeSettings.user1End;
    RangeSettings.yStart = RangeSettings.user2Start, RangeSettings.yEnd = RangeSettings.user2End;
  }
  return 0;
}
