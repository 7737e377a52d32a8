// The dialog of the general oscillator layer (LAYER_GENOSC_DLG): the poles,
// offset and gap with their fit boxes, the list of oscillator rows with the
// type, style and parameter controls of the current row, and a graph of e2
// and e1 over photon energy with the reference material, in which the user
// adds oscillators by Shift-click and drags the current row's handles. The
// dialog works on the layer itself: every edit changes the layer at once.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fit_port.h"
#include "core/layer_dialog_exchange.h"
#include "core/log.h"
#include "layers/dispersion/genosc_layer.h"
#include "model/optics/calc_context.h"
#include "model/filedlg.h"
#include "model/material_file.h"
#include "model/optics/model.h"
#include "model/model_services.h"
#include "platform/draw/gdi.h"
#include "platform/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"

namespace {

// A limit of 1 eV shows as 8064.5 in 1/cm. graphRange itself stays in eV whatever unit is shown;
// the factors are applied where texts are written and read.
constexpr double kCmPerEv = 8064.5161290322585;
constexpr double kEvPerCm = 0.000124;

// The six layer values with their fit boxes (fit indices 0..5).
struct LayerField {
  int edit;
  int check;
};
// The order is that of the fit indices and of the values array in DialogExchangeAll: pole
// positions and magnitudes, offset, gap. An entry moved here alone would tie a fit box to the
// wrong value.
constexpr LayerField kLayerFields[6] = {{235, 236}, {111, 112}, {105, 106},
                                        {108, 109}, {113, 114}, {3009, 3026}};
// Label, edit and fit box of parameters 0..6 of the current row.
struct ParmControls {
  int label;
  int edit;
  int check;
};
// Entry k serves parms[k] of the row shown. Its fit index is 10 * r + k, so parameter 2 of row 3
// is 32; this leaves the indices below 10 to the layer values.
constexpr ParmControls kParms[7] = {{401, 1300, 1400},  {402, 1100, 1200},  {3014, 1500, 1600},
                                    {3015, 3010, 3011}, {3016, 3012, 3013}, {3024, 3022, 3003},
                                    {3025, 3023, 3007}};
constexpr int kList = 1131;
constexpr int kAddDelete = 3008;
constexpr int kType = 13019;
constexpr int kStyle = 3000;
constexpr int kActive = 3002;
constexpr int kGraph = 3017;
constexpr int kRefButton = 3020;
constexpr int kRefName = 3019;
constexpr int kFitButton = 3021;
constexpr int kReset = 3028;
constexpr int kRangeEdits[3] = {13007, 13008, 3001};
constexpr int kUnit = 13009;
constexpr int kModes[3] = {3029, 3018, 3031};
constexpr int kRestrict = 3005;
constexpr int kUp = 4004;
constexpr int kDown = 3006;
constexpr int kRowTextRoom = 300;

// The fit box of parameter k of a type is hidden for the derived and shared
// parameters.
bool FitBoxShown(int type, int k) {
  if ((type == 14 || type == 15) && k >= 2) return false;
  if (type == 16 && k == 3) return false;
  if (type == 8 && k >= 4) return false;
  if (type == 5 && k == 5) return false;
  return true;
}

// Typing leaves the derived and shared parameters alone.
bool TypedIntoParm(int type, int k) {
  // This is looser than FitBoxShown: parameter 2 of types 14 and 15 can be typed although it has
  // no fit box. Parameters 3 and 4 of those types are refused because GenOsc_ConvertOsc works them
  // out from the others, and parameter 3 of type 16 because it is a copy of Egap.
  if (k == 3 && (type == 14 || type == 15 || type == 16)) return false;
  if (k == 4 && (type == 8 || type == 14 || type == 15)) return false;
  if ((k == 5 || k == 6) && type == 8) return false;
  return true;
}

int ParmCountOf(int type) {
  const GenOscTypeInfo* info = GenOsc_TypeInfo(type);
  return info != nullptr ? info->parmCount : 0;
}

LRESULT Send(HWND dialog, int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  return platform::SendDlgItemMessage(dialog, id, msg, wp, lp);
}

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.5g", v);
  return text;
}

}  // namespace

// ---- rows of the list ------------------------------------------------------------

std::string GenOscLayer::GenOsc_RowText(LayerDialogExchange& dialog, int r) {
  // Row 0 is the template for the next oscillator, so the valid rows run from 0 to count
  // inclusive.
  if (r < 0 || r > count) return {};
  GenOscRow& row = rows[r];
  if (row.type > 30) row.type = 0;
  if (row.form > 9) row.form = 0;
  // Converting a row to its own type and form serves to refresh derived values, such as parameters
  // 3 and 4 of types 14 and 15 or the copy of Egap in types 16 and 25. Building the text therefore
  // can change the row, and after typing it is what brings those values up to date.
  GenOsc_ConvertOsc(row, row.type, row.form);
  const GenOscTypeInfo* info = GenOsc_TypeInfo(row.type);
  if (info == nullptr) info = GenOsc_TypeInfo(0);
  // Formatted piece by piece into a bounded buffer: a text that would not
  // fit is cut at the list's room and logged.
  char text[kRowTextRoom];
  std::size_t used = 0;
  bool cut = false;
  auto append = [&](int written) {
    if (written < 0) return;
    // snprintf returns the length the whole text would have had, so a sum of 300 or more means the
    // piece was cut. used is then held at 299, the last place before the terminator; without that,
    // the remaining room computed for a next piece would wrap around to a huge size.
    if (used + static_cast<std::size_t>(written) >= sizeof text) {
      cut = true;
      used = sizeof text - 1;
    } else {
      used += static_cast<std::size_t>(written);
    }
  };
  const char* marker = r >= 1 && row.enabled != 0 ? "*" : "  ";
  const std::string number = r == 0 ? "New Osc" : std::to_string(r);
  append(std::snprintf(text, sizeof text, "%s%s: %s.%d", marker, number.c_str(), info->shortName,
                       row.form));
  for (int k = 0; k < info->parmCount && !cut; ++k) {
    // Row 0 is never asked about: its indices 0 to 6 would run into those of the layer values and
    // show their fit state.
    const bool fitted =
        r >= 1 && ports::Fit().IsFitParm(CurrentLayerIndex, 1, 10 * r + k, CurrentModelIndex) != 0;
    append(std::snprintf(text + used, sizeof text - used, ", %s=%.5g%c", info->labels[k],
                         row.parms[k], fitted ? 'F' : ' '));
  }
  if (cut) {
    LogMessageS(std::string("GenOsc row text cut: ") + text);
    dialog.DlgErrorBoxLogged("Error GenOsc{if(strlen(ach)>299)}", 0, nullptr);
  }
  return std::string(text, used);
}

namespace {

// The rows selected in the list, ascending.
std::vector<int> SelectedRows(HWND dialog) {
  // The count is negative when the list box reports an error; that and an empty selection both
  // give an empty vector.
  const int n = static_cast<int>(Send(dialog, kList, LB_GETSELCOUNT));
  if (n <= 0) return {};
  std::vector<int> out(static_cast<std::size_t>(n));
  const int got = static_cast<int>(Send(dialog, kList, LB_GETSELITEMS, static_cast<WPARAM>(n),
                                        reinterpret_cast<LPARAM>(out.data())));
  out.resize(static_cast<std::size_t>(std::max(got, 0)));
  return out;
}

int CaretRow(HWND dialog) {
  const int caret = static_cast<int>(Send(dialog, kList, LB_GETCARETINDEX));
  return caret < 0 ? 0 : caret;
}

}  // namespace

// ---- showing a row -----------------------------------------------------------------

namespace {

// Fills the style list with the forms the type offers; selects `form` when
// offered, else the first. Returns the form selected.
int FillStyles(HWND dialog, GenOscDialogState& dlg, int type, int form) {
  // Forms without a description are left out, so a list position is not a form number. styleForms
  // keeps the mapping: if a type offers forms 0, 1 and 5, position 2 means form 5. The style
  // command must translate through it.
  Send(dialog, kStyle, CB_RESETCONTENT);
  dlg.styleForms.clear();
  const GenOscTypeInfo* info = GenOsc_TypeInfo(type);
  int selected = 0;
  for (int f = 0; info != nullptr && f < kGenOscFormCount; ++f) {
    if (info->forms[f] == nullptr || info->forms[f][0] == '\0') continue;
    char text[160];
    std::snprintf(text, sizeof text, ".%d: %s", f, info->forms[f]);
    Send(dialog, kStyle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (f == form) selected = static_cast<int>(dlg.styleForms.size());
    dlg.styleForms.push_back(f);
  }
  Send(dialog, kStyle, CB_SETCURSEL, static_cast<WPARAM>(selected));
  return dlg.styleForms.empty() ? 0 : dlg.styleForms[static_cast<std::size_t>(selected)];
}

int TypeListPosition(int type) {
  for (int i = 0; i < kGenOscTypeCount; ++i)
    if (kGenOscTypeListOrder[i] == type) return i;
  return 0;
}

}  // namespace

// Loads row r into the controls and makes it the current row, the one whose handles DialogPaint
// draws. The selection in the list is not changed here; callers that need it set it themselves.
void GenOscLayer::GenOsc_ShowRow(LayerDialogExchange& dialog, int r) {
  if (dialog.DlgWindow() == nullptr || r < 0 || r > count) return;
  // Setting edit texts makes the controls send change notifications. While inUpdate is above zero
  // LayerDialogCommand ignores them; otherwise showing a row would write its rounded numbers into
  // the selected rows. It is a counter because the exchange calls this method while holding it
  // too.
  ++dlg.inUpdate;
  dlg.currentRow = r;
  const GenOscRow& row = rows[r];
  // The caption doubles as the state of the button: the command adds a row when the text starts
  // with an ampersand and deletes otherwise. A change of wording here has to keep that first
  // character.
  dialog.DlgSetText(kAddDelete, r == 0 ? "&Add Oscillator" : "De&lete Oscillator(s)");
  Send(dialog.DlgWindow(), kType, CB_SETCURSEL, static_cast<WPARAM>(TypeListPosition(row.type)));
  FillStyles(dialog.DlgWindow(), dlg, row.type, row.form);
  const GenOscTypeInfo* info = GenOsc_TypeInfo(row.type);
  const int n = ParmCountOf(row.type);
  for (int k = 0; k < 7; ++k) {
    const ParmControls& c = kParms[k];
    dialog.DlgSetText(c.edit, Number(row.parms[k]));
    dialog.DlgSetText(c.label, info != nullptr && k < n ? info->labels[k] : "");
    const int shown = k < n ? 1 : 0;
    dialog.DlgShowItem(c.label, shown);
    dialog.DlgShowItem(c.edit, shown);
    // A parameter can be visible while its fit box is hidden, so the box has a condition of its
    // own.
    dialog.DlgShowItem(c.check, shown != 0 && FitBoxShown(row.type, k) ? 1 : 0);
    const int fitted =
        r >= 1 && ports::Fit().IsFitParm(CurrentLayerIndex, 1, 10 * r + k, CurrentModelIndex) != 0;
    dialog.DlgSetCheck(c.check, fitted);
  }
  dialog.DlgSetCheck(kActive, row.enabled != 0 ? 1 : 0);
  --dlg.inUpdate;
}

namespace {

// Replaces the list text of row r, keeping its selection and the caret.
void ReplaceRowText(HWND dialog, int r, const std::string& text) {
  // A list box cannot change a string in place, so the entry is deleted and inserted again. That
  // loses its selection and may move the caret, hence both are read before the deletion and
  // restored afterwards.
  const int caret = CaretRow(dialog);
  const LRESULT selected = Send(dialog, kList, LB_GETSEL, static_cast<WPARAM>(r));
  Send(dialog, kList, LB_DELETESTRING, static_cast<WPARAM>(r));
  Send(dialog, kList, LB_INSERTSTRING, static_cast<WPARAM>(r),
       reinterpret_cast<LPARAM>(text.c_str()));
  if (selected > 0) Send(dialog, kList, LB_SETSEL, 1, r);
  Send(dialog, kList, LB_SETCARETINDEX, static_cast<WPARAM>(caret));
}

}  // namespace

// ---- exchange ---------------------------------------------------------------------

int GenOscLayer::DialogInitDisplay(LayerDialogExchange& dialog) {
  // Mode 0 graphs e2, mode 2 graphs e1 and mode 1 both. Handles are placed on the e2 curve and are
  // missing in mode 2, so a dialog opens with both curves instead.
  if (graphMode == 2) graphMode = 1;
  // A fresh state drops the scale, drag and drawn handles of an earlier dialog, which belong to a
  // window that may be gone. The window is kept in it because GenOsc_DrawHandles gets no dialog
  // argument.
  dlg = GenOscDialogState{};
  dlg.window = dialog.DlgWindow();
  return LayerBase::DialogInitDisplay(dialog);
}

// Moves the layer's values to the controls (put) or back (get); the oscillator rows are filled in
// on a put and are edited by the commands, not read back here. Handle sizes are renewed in both
// directions.
int GenOscLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  if (dialog.DlgWindow() == nullptr) return 0;
  const bool put = dialog.DlgExchangeDirection() == 1;
  ++dlg.inUpdate;
  RECT frame{};
  dialog.DlgItemRect(kGraph, &frame);
  // Half the width of a handle is 1.2 percent of the graph's width, cut to whole pixels: 400
  // pixels give 4. The minimum of 1 keeps handles visible and possible to hit in a tiny graph.
  dlg.hw = std::max(1, static_cast<int>(0.012 * (frame.right - frame.left)));
  dlg.hh = std::max(1, static_cast<int>(0.012 * (frame.bottom - frame.top)));

  // A value is read back only when its text was changed.
  auto exchange = [&](int id, double& value, std::string& shown, double toShown) {
    if (put) {
      shown = Number(value * toShown);
      dialog.DlgSetText(id, shown);
      return;
    }
    std::string text;
    dialog.DlgGetText(id, text);
    // The texts carry five digits, so 1.234567 shows as 1.2346. Comparing with the text last shown
    // keeps the full value until the user edits it; reading back unconditionally would round the
    // layer's values at each get.
    if (text != shown) value = std::atof(text.c_str()) / toShown;
  };
  double* values[6] = {&PolePos, &PoleMag, &PolePos2, &PoleMag2, &E1Offset, &Egap};
  for (int i = 0; i < 6; ++i) {
    exchange(kLayerFields[i].edit, *values[i], dlg.shown[i], 1.0);
    FitParmCheckBox(dialog, kLayerFields[i].check, i);
  }
  if (graphMode < 0 || graphMode > 2) graphMode = 1;
  dialog.DlgExchangeRadio(kModes, 3, graphMode);
  if (graphUnit != 1) graphUnit = 0;
  const double toShown = graphUnit == 1 ? kCmPerEv : 1.0;
  for (int i = 0; i < 3; ++i) exchange(kRangeEdits[i], graphRange[i], dlg.shown[6 + i], toShown);
  dialog.DlgExchangeCheck(kRestrict, restrictFlag);
  dialog.DlgEnableItem(kReset, saveValid != 0 ? 1 : 0);

  if (put) {
    dialog.DlgSetText(kRefName, reference != nullptr ? reference->LayerName() : "(none loaded)");
    Send(dialog.DlgWindow(), kType, CB_RESETCONTENT);
    for (int i = 0; i < kGenOscTypeCount; ++i) {
      const GenOscTypeInfo* info = GenOsc_TypeInfo(kGenOscTypeListOrder[i]);
      const std::string text = std::string(info->shortName) + ": " + info->longName;
      Send(dialog.DlgWindow(), kType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    FillStyles(dialog.DlgWindow(), dlg, 0, 0);
    // The list again, with the selection it had where the rows still exist.
    const std::vector<int> selected = SelectedRows(dialog.DlgWindow());
    const int previous = dlg.currentRow;
    Send(dialog.DlgWindow(), kList, LB_RESETCONTENT);
    for (int r = 0; r <= count; ++r) {
      const std::string text = GenOsc_RowText(dialog, r);
      Send(dialog.DlgWindow(), kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // With no oscillator current, the template row is selected and shown. Otherwise the former row
    // is shown again, or the last one when rows were deleted and the list became shorter.
    if (previous <= 0) {
      Send(dialog.DlgWindow(), kList, LB_SETSEL, 1, 0);
      Send(dialog.DlgWindow(), kList, LB_SETCARETINDEX, 0);
      GenOsc_ShowRow(dialog, 0);
    } else {
      for (int r : selected)
        if (r <= count) Send(dialog.DlgWindow(), kList, LB_SETSEL, 1, r);
      const int current = std::min(previous, count);
      Send(dialog.DlgWindow(), kList, LB_SETCARETINDEX, static_cast<WPARAM>(current));
      GenOsc_ShowRow(dialog, current);
    }
    Send(dialog.DlgWindow(), kUnit, CB_RESETCONTENT);
    Send(dialog.DlgWindow(), kUnit, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("eV"));
    Send(dialog.DlgWindow(), kUnit, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("1/cm"));
    Send(dialog.DlgWindow(), kUnit, CB_SETCURSEL, static_cast<WPARAM>(graphUnit));
  }
  --dlg.inUpdate;
  // The flag is cleared before the load because GenOsc_LoadReference ends in a put, which comes
  // back to this method; with the flag still set it would load again and again. inUpdate has been
  // released by then.
  if (put && openWithReference != 0) {
    openWithReference = 0;
    GenOsc_LoadReference(dialog);
  }
  return 0;
}

// ---- the graph range ---------------------------------------------------------------

void GenOscLayer::GenOsc_ValidateRange() {
  double& lo = graphRange[0];
  double& hi = graphRange[1];
  double& step = graphRange[2];
  // The tests are written as negations so that a NaN fails them too: !(step > 0.0) holds for zero,
  // negative values and NaN.
  if (!(step > 0.0)) step = 1.0;
  if (!(lo > 0.0)) lo = 0.001;
  // Energies beyond 1e7 eV mean nothing here; held there, the range keeps
  // a width its grid and scales can divide by.
  lo = std::min(lo, 1e7);
  if (!(hi > lo)) hi = lo + 0.001;
  // With lo at most 1e7 and hi capped at 2e7, the cap cannot bring hi down to lo.
  hi = std::min(hi, 2e7);
  // Bounds the number of points DialogPaint allocates and computes. From 0.5 to 10.5 with step
  // 0.001 there would be 10000 steps; the step becomes 0.002, which makes 5000.
  if ((hi - lo) / step > 5000.0) step = std::fabs(hi - lo) * 0.0002;
}

// Converts the texts now in the edits, including ones just typed, and not the stored range. An
// unchanged or unknown unit leaves everything as it is.
void GenOscLayer::GenOsc_ConvertGraphUnits(LayerDialogExchange& dialog, int newUnit) {
  if (dialog.DlgWindow() == nullptr || newUnit == graphUnit || newUnit < 0 || newUnit > 1) return;
  double v[3];
  for (int i = 0; i < 3; ++i)
    v[i] = std::atof(platform::GetDlgItemTextS(dialog.DlgWindow(), kRangeEdits[i]).c_str());
  const double toEv = graphUnit == 1 ? kEvPerCm : 1.0;
  const double toNew = newUnit == 1 ? kCmPerEv : 1.0;
  // The number of steps is kept across the change of unit, not the rounded step. From 1 to 5 eV by
  // 0.02 there are 200 steps; in 1/cm the range becomes 8064.5 to 40322.6 with a step of 161.29. A
  // missing step counts as 200 steps.
  long n = v[2] > 0.0 ? std::lround(std::fabs(v[1] - v[0]) / v[2]) : 200;
  n = std::clamp(n, 10L, 100000L);
  const double lo = v[0] * toEv * toNew, hi = v[1] * toEv * toNew;
  const double step = std::fabs(hi - lo) / static_cast<double>(n);
  graphUnit = newUnit;
  // Dividing by toNew returns the range to eV, the unit in which it is stored.
  graphRange[0] = lo / toNew;
  graphRange[1] = hi / toNew;
  graphRange[2] = step / toNew;
  const double shown[3] = {lo, hi, step};
  ++dlg.inUpdate;
  for (int i = 0; i < 3; ++i) {
    // The remembered texts have to match what the edits now show, or the next get would take the
    // conversion for typing and read the rounded numbers back.
    dlg.shown[6 + i] = Number(shown[i]);
    dialog.DlgSetText(kRangeEdits[i], dlg.shown[6 + i]);
  }
  Send(dialog.DlgWindow(), kUnit, CB_SETCURSEL, static_cast<WPARAM>(graphUnit));
  --dlg.inUpdate;
}

// Loads the file named by FilePath as the reference curve and fits the graph range to its data.
// With an empty name or a failed load it returns 0 and the present reference and range stay.
int GenOscLayer::GenOsc_LoadReference(LayerDialogExchange& dialog) {
  std::string name = FilePath;
  LayerBase* loaded = name.empty() ? nullptr : LoadMaterialFile(name, 0);
  if (loaded == nullptr) return 0;
  SetReference(loaded);
  double range[2] = {0.0, 0.0};
  loaded->GetWvlRange(range);
  const double a = range[0], b = range[1];
  bool far = false;
  if (a > 0.0 && b > 0.0) {
    // Wavelength limits in Angstrom become energies, whose order is reversed. From 2000 to 10000
    // the range is 1.24 to 6.2 eV with a step of 0.0248, a two-hundredth of the width.
    double hi = 12400.0 / a, lo = 12400.0 / b;
    if (lo > hi) std::swap(lo, hi);
    double step = 0.005 * std::fabs(hi - lo);
    // A reference lying wholly beyond 12400 Angstrom (below 1 eV), or reaching past 60000 (about
    // 0.207 eV), counts as infrared; the graph then switches to 1/cm and the step is limited.
    far = std::min(a, b) > 12400.0 || std::max(a, b) > 60000.0;
    if (far) step = std::min(step, 0.0003225806451612903);
    if (!(step > 0.0)) step = 0.01;
    graphRange[0] = lo;
    graphRange[1] = hi;
    graphRange[2] = step;
  }
  graphUnit = far ? 1 : 0;
  if (dialog.DlgWindow() != nullptr) {
    dialog.DlgPutData();
  }
  InvalidateEpsCache();
  return 1;
}

// ---- commands ---------------------------------------------------------------------

namespace {

// Repaints the graph now.
void Redraw(HWND dialog) {
  // The rectangle is not erased because DialogPaint fills the graph's background itself.
  // UpdateWindow has the paint done before this returns, so the scale and handles are current for
  // the next mouse message.
  platform::InvalidateRect(dialog, nullptr, false);
  platform::UpdateWindow(dialog);
}

}  // namespace

// Applies one control's command to the layer and returns 1 when it was handled. The usual course
// is to change the rows or values, refresh the affected controls, drop the epsilon cache and
// redraw; the graph would otherwise be drawn from epsilons of the old parameters.
int GenOscLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification) {
  if (dlg.inUpdate != 0 || dialog.DlgWindow() == nullptr) return 0;
  auto get = [&dialog] { dialog.DlgGetData(); };
  auto put = [this, &dialog] {
    dialog.DlgPutData();
    InvalidateEpsCache();
  };
  auto selectOnly = [this, &dialog](int r) {
    // An index of -1 addresses the whole list, so this clears the selection before row r alone is
    // selected. Needed because the list allows several selected rows.
    Send(dialog.DlgWindow(), kList, LB_SETSEL, 0, -1);
    Send(dialog.DlgWindow(), kList, LB_SETSEL, 1, r);
    Send(dialog.DlgWindow(), kList, LB_SETCARETINDEX, static_cast<WPARAM>(r));
    GenOsc_ShowRow(dialog, r);
  };
  // Taken before a handler refills or edits the list. List entry r is rows[r], so these numbers
  // index rows directly, with 0 for the template.
  const std::vector<int> selected = SelectedRows(dialog.DlgWindow());
  const int layer = CurrentLayerIndex, model = CurrentModelIndex;

  for (const LayerField& f : kLayerFields) {
    if (control == f.edit || control == f.check) {
      get();
      InvalidateEpsCache();
      Redraw(dialog.DlgWindow());
      return 1;
    }
  }
  for (int id : kRangeEdits) {
    if (control == id) {
      get();
      Redraw(dialog.DlgWindow());
      return 1;
    }
  }
  if (control == kModes[0] || control == kModes[1] || control == kModes[2] ||
      control == kRestrict) {
    get();
    Redraw(dialog.DlgWindow());
    return 1;
  }
  for (int k = 0; k < 7; ++k) {
    if (control == kParms[k].edit) {
      const std::string text = platform::GetDlgItemTextS(dialog.DlgWindow(), control);
      char* end = nullptr;
      const double v = std::strtod(text.c_str(), &end);
      // A lone minus sign, for instance, converts to nothing. Leaving here keeps the old parameter
      // until a number appears, where atof would have put zero into the selected rows.
      if (end == text.c_str()) return 1;  // nothing numeric typed yet
      for (int r : selected) {
        // The number goes to the selected rows together, the template included, but not to rows of
        // a type for which this parameter is derived.
        if (r > count || !TypedIntoParm(rows[r].type, k)) continue;
        rows[r].parms[k] = v;
        ReplaceRowText(dialog.DlgWindow(), r, GenOsc_RowText(dialog, r));
      }
      InvalidateEpsCache();
      Redraw(dialog.DlgWindow());
      return 1;
    }
    if (control == kParms[k].check) {
      const int on = dialog.DlgIsChecked(control) != 0 ? 1 : 0;
      for (int r : selected) {
        // The selected rows may differ in type from the one shown, so each is tested for having
        // this parameter and a fit box for it. The template has no fit parameters.
        if (r < 1 || r > count || k >= ParmCountOf(rows[r].type) || !FitBoxShown(rows[r].type, k))
          continue;
        ports::Fit().AddRemoveDefault(layer, 1, 10 * r + k, model, on);
        ReplaceRowText(dialog.DlgWindow(), r, GenOsc_RowText(dialog, r));
      }
      return 1;
    }
  }
  switch (control) {
    case kActive: {
      const int on = dialog.DlgIsChecked(kActive) != 0 ? 1 : 0;
      for (int r : selected) {
        if (r < 1 || r > count) continue;
        rows[r].enabled = on;
        ReplaceRowText(dialog.DlgWindow(), r, GenOsc_RowText(dialog, r));
      }
      InvalidateEpsCache();
      Redraw(dialog.DlgWindow());
      return 1;
    }
    case kList: {
      const int current = CaretRow(dialog.DlgWindow());
      // A double click on the template acts as the button, whose caption reads Add while row 0 is
      // shown.
      if (notification == LBN_DBLCLK && current == 0)
        return LayerDialogCommand(dialog, kAddDelete, 0);
      if (notification != LBN_SELCHANGE) return 1;
      GenOsc_ShowRow(dialog, current);
      Redraw(dialog.DlgWindow());
      return 1;
    }
    case kAddDelete: {
      const std::string caption = platform::GetDlgItemTextS(dialog.DlgWindow(), kAddDelete);
      if (!caption.empty() && caption[0] == '&') {
        if (count >= kGenOscMaxRows) {
          dialog.DlgErrorBox("Maximum # of oscillators exceeded!", 0, nullptr);
          return 1;
        }
        const int r = GenOsc_AppendRow();
        put();
        // This has to follow the put, which empties and refills the list and shows the former
        // current row.
        selectOnly(r);
      } else {
        std::vector<int> doomed;
        for (int r : selected)
          if (r >= 1 && r <= count) doomed.push_back(r);
        if (doomed.empty()) return 1;
        // From the bottom up, a run of neighbouring rows at a time.
        for (std::size_t i = doomed.size(); i > 0;) {
          // With rows 2, 3 and 5 selected, row 5 is deleted first and then 2 to 3 in one call.
          // Deleting from the end keeps the numbers still waiting in doomed valid.
          const int last = doomed[i - 1];
          int first = last;
          while (i > 1 && doomed[i - 2] == first - 1) {
            --first;
            --i;
          }
          --i;
          GenOsc_DeleteRows(first, last);
        }
        // The fitter's saved values point at rows that moved.
        saveValid = 0;
        put();
        // Selects the row that now stands where the last deleted one was, or the last row. Of 6
        // rows with 2, 3 and 5 deleted, 3 remain and row 3 is selected.
        selectOnly(count == 0 ? 0 : std::min(doomed.back(), count));
      }
      Redraw(dialog.DlgWindow());
      return 1;
    }
    case kUp:
    case kDown: {
      std::vector<int> oscillators;
      for (int r : selected)
        if (r >= 1 && r <= count) oscillators.push_back(r);
      if (oscillators.size() != 1) {
        if (count >= 2 && CaretRow(dialog.DlgWindow()) > 1)
          dialog.DlgErrorBox("Exactly one oscillator must be selected to perform move", 0, nullptr);
        return 1;
      }
      int r = oscillators[0];
      // GenOsc_SwapRows is given the upper row of the pair, so moving up passes r - 1 and moving
      // down passes r. At either end of the list there is nothing to swap and the command stops
      // without a redraw.
      if (control == kUp && r > 1) {
        GenOsc_SwapRows(r - 1);
        --r;
      } else if (control == kDown && r < count) {
        GenOsc_SwapRows(r);
        ++r;
      } else {
        return 1;
      }
      saveValid = 0;
      put();
      selectOnly(r);
      Redraw(dialog.DlgWindow());
      return 1;
    }
    case kStyle: {
      if (notification != CBN_SELCHANGE) return 1;
      const int pos = static_cast<int>(Send(dialog.DlgWindow(), kStyle, CB_GETCURSEL));
      if (pos < 0 || pos >= static_cast<int>(dlg.styleForms.size())) return 1;
      const int form = dlg.styleForms[static_cast<std::size_t>(pos)];
      for (int r : selected)
        if (r <= count) GenOsc_ConvertOsc(rows[r], rows[r].type, form, r >= 1 ? r : -1);
      put();
      Redraw(dialog.DlgWindow());
      return 1;
    }
    case kType: {
      if (notification != CBN_SELCHANGE) return 1;
      const int pos = static_cast<int>(Send(dialog.DlgWindow(), kType, CB_GETCURSEL));
      if (pos < 0 || pos >= kGenOscTypeCount) return 1;
      const int S = kGenOscTypeListOrder[pos];
      int keptForm = 0;
      const int stylePos = static_cast<int>(Send(dialog.DlgWindow(), kStyle, CB_GETCURSEL));
      if (stylePos >= 0 && stylePos < static_cast<int>(dlg.styleForms.size()))
        keptForm = dlg.styleForms[static_cast<std::size_t>(stylePos)];
      ++dlg.inUpdate;
      FillStyles(dialog.DlgWindow(), dlg, S, keptForm);
      --dlg.inUpdate;
      for (int r : selected) {
        if (r > count) continue;
        GenOscRow& row = rows[r];
        if (row.form > 9) row.form = 0;
        if (r == 0) {
          // The template holds no work of the user's that a question would have to protect: where
          // its type cannot be converted, it is simply reset to the defaults of the new type.
          if (!GenOsc_ConversionAllowed(row.type, S)) {
            row.type = S;
            GenOsc_SetOscDefaults(row);
            row.enabled = 0;
          } else {
            GenOsc_ConvertOsc(row, S, row.form);
          }
          continue;
        }
        if (!GenOsc_ConversionAllowed(row.type, S)) continue;
        // A conversion counts as irreversible when the way back from S is not allowed. No skips
        // this one row; Cancel ends the loop, and rows converted before it stay converted.
        if (!GenOsc_ConversionAllowed(S, row.type)) {
          char text[300];
          std::snprintf(text, sizeof text,
                        "Oscillator #%d:\nConversion from type %s to type %s is "
                        "irreversible.\n\nContinue with conversion?\n",
                        r, GenOsc_TypeInfo(row.type) ? GenOsc_TypeInfo(row.type)->longName : "?",
                        GenOsc_TypeInfo(S)->longName);
          const int answer = platform::MessageBox(
              dialog.DlgWindow(), text, "Oscillator Type Conversion",
              platform::kMbYesNoCancel | platform::kMbIconWarning | platform::kMbSystemModal);
          if (answer == IDCANCEL) break;
          if (answer == IDNO) continue;
        }
        GenOsc_ConvertOsc(row, S, row.form, r);
      }
      put();
      Redraw(dialog.DlgWindow());
      return 1;
    }
    case kRefButton: {
      if ((platform::GetKeyState(VK_SHIFT) & 0x8000) != 0) {
        SetReference(nullptr);
        put();
        Redraw(dialog.DlgWindow());
        return 1;
      }
      // GenOsc_LoadReference takes the name from FilePath, so an old name is removed before the
      // user chooses.
      FilePath.clear();
      if (filedlg(1, 1) != 0) GenOsc_LoadReference(dialog);
      Redraw(dialog.DlgWindow());
      platform::SetFocus(dialog.DlgWindow());
      return 1;
    }
    case kFitButton:
      GenOsc_FitToReference(&dialog);
      Redraw(dialog.DlgWindow());
      return 1;
    case kReset:
      GenOsc_ResetFit(&dialog);
      Redraw(dialog.DlgWindow());
      return 1;
    case kUnit: {
      if (notification != CBN_SELCHANGE) return 1;
      GenOsc_ConvertGraphUnits(dialog,
                               static_cast<int>(Send(dialog.DlgWindow(), kUnit, CB_GETCURSEL)));
      Redraw(dialog.DlgWindow());
      return 1;
    }
    default: return 0;
  }
}

// ---- the graph ---------------------------------------------------------------------

namespace {

using platform::HDC;

void DrawStatus(HDC dc, const RECT& frame, GenOscDialogState& dlg) {
  std::string text = dlg.status;
  // The new text is drawn over the old one without erasing. Blanks make up the difference in
  // length and the opaque background overpaints the old tail: after 40 characters, a text of 30
  // gets 10 blanks.
  if (text.size() < dlg.statusDrawn.size()) text.append(dlg.statusDrawn.size() - text.size(), ' ');
  platform::HGDIOBJ old =
      platform::SelectObject(dc, platform::GetStockObject(platform::SYSTEM_FONT));
  platform::SetBkMode(dc, platform::OPAQUE);
  platform::TextOut(dc, frame.left, frame.bottom + 2, text.c_str(), static_cast<int>(text.size()));
  platform::SelectObject(dc, old);
  dlg.statusDrawn = dlg.status;
}

void Polyline(HDC dc, std::vector<POINT>& pts, platform::COLORREF color) {
  if (pts.size() < 2) return;
  platform::HPEN pen = platform::CreatePen(platform::PS_SOLID, 1, color);
  platform::HGDIOBJ old = platform::SelectObject(dc, pen);
  platform::Polyline(dc, pts.data(), static_cast<int>(pts.size()));
  // The former pen goes back first, since a pen must not be deleted while it is selected in a
  // device context.
  platform::SelectObject(dc, old);
  platform::DeleteObject(pen);
}

}  // namespace

void GenOscLayer::GenOsc_DrawHandles(const GenOscHandleSet& set, int withOutline) {
  if (dlg.window == nullptr || !platform::IsWindow(dlg.window) || set.count == 0) return;
  const GenOscGraphScale& g = dlg.scale;
  HDC dc = platform::GetDC(dlg.window);
  const int saved = platform::SaveDC(dc);
  platform::IntersectClipRect(dc, g.left, g.top, g.right, g.bottom);
  // In this mode drawing the same shapes a second time undoes the first. A set is therefore
  // removed by drawing it once more with the same outline flag, which is why dlg.drawn,
  // drawnOutline and drawnShown must describe exactly what was last drawn.
  platform::SetROP2(dc, platform::R2_NOTXORPEN);
  platform::HPEN pen = platform::CreatePen(platform::PS_SOLID, 1, platform::RGB(0, 0, 255));
  platform::HGDIOBJ oldPen = platform::SelectObject(dc, pen);
  platform::HGDIOBJ oldBrush =
      platform::SelectObject(dc, platform::GetStockObject(platform::NULL_BRUSH));
  auto X = [&](int x) { return g.left + x; };
  auto Y = [&](int y) { return g.bottom - y; };
  auto line = [&](int a, int b) {
    platform::MoveToEx(dc, X(set.h[a].x), Y(set.h[a].y), nullptr);
    platform::LineTo(dc, X(set.h[b].x), Y(set.h[b].y));
  };
  if (set.kind == 1 && set.count >= 4) {
    line(0, 1);
    line(2, 3);
  } else if (set.kind == 2 && set.count >= 2) {
    line(0, 1);
  }
  if (withOutline != 0 && set.outlineCount >= 2) {
    POINT pts[GenOscHandleSet::kMaxOutline];
    for (int i = 0; i < set.outlineCount; ++i) pts[i] = {X(set.outlineX[i]), Y(set.outlineY[i])};
    platform::Polyline(dc, pts, set.outlineCount);
  }
  const long farX = 50L * std::max(g.Width(), 1), farY = 50L * std::max(g.Height(), 1);
  for (int i = 0; i < set.count; ++i) {
    const GenOscHandle& h = set.h[i];
    // Handles more than 50 graph widths or heights away are left out; they could not be seen
    // through the clip rectangle.
    if (std::labs(h.x) > farX || std::labs(h.y) > farY) continue;
    platform::Rectangle(dc, X(h.x) - dlg.hw, Y(h.y) - dlg.hh, X(h.x) + dlg.hw, Y(h.y) + dlg.hh);
  }
  platform::SelectObject(dc, oldBrush);
  platform::SelectObject(dc, oldPen);
  platform::DeleteObject(pen);
  platform::RestoreDC(dc, saved);
  platform::ReleaseDC(dlg.window, dc);
}

int GenOscLayer::DialogPaint(LayerDialogExchange& dialog) {
  if (dialog.DlgWindow() == nullptr) return 0;
  CalcContext& cx = CalcCx();
  platform::PAINTSTRUCT ps;
  HDC dc = platform::BeginPaint(dialog.DlgWindow(), &ps);
  RECT frame{};
  dialog.DlgItemRect(kGraph, &frame);
  platform::HBRUSH white = platform::CreateSolidBrush(platform::RGB(255, 255, 255));
  platform::FillRect(dc, &frame, white);
  platform::DeleteObject(white);

  // The typed values are fetched first and the range is repaired next. The point count, the
  // divisions by step and energy, and the scales below all rely on a positive, limited range.
  dialog.DlgGetData();
  GenOsc_ValidateRange();
  GenOscGraphScale& g = dlg.scale;
  g.left = frame.left + 1;
  g.top = frame.top + 1;
  g.right = frame.right - 1;
  g.bottom = frame.bottom - 1;
  g.lowest = graphRange[0];
  g.highest = graphRange[1];
  const double step = graphRange[2];
  // The small addition rescues quotients such as 199.9999999999 that should be whole. From 1 to 5
  // by 0.02 this gives 200 steps and so 201 points, both ends included.
  const int n = static_cast<int>(std::floor((g.highest - g.lowest) / step + 1e-9)) + 1;

  const std::vector<int> selected = SelectedRows(dialog.DlgWindow());
  std::vector<int> shownRows;
  for (int r : selected)
    if (r >= 1 && r <= count) shownRows.push_back(r);
  std::vector<double> E(static_cast<std::size_t>(n)), e1(E.size()), e2(E.size());
  std::vector<double> r1, r2;
  std::vector<std::vector<double>> rowE2(shownRows.size(), std::vector<double>(E.size()));
  if (reference != nullptr) {
    r1.resize(E.size());
    r2.resize(E.size());
  }
  double e2lo = 1e300, e2hi = -1e300, e1lo = 1e300, e1hi = -1e300;
  auto take = [](double v, double& lo, double& hi) {
    // A NaN or infinity would spoil the limits for the whole graph, so such points do not take
    // part in the scaling.
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  for (int j = 0; j < n; ++j) {
    const std::size_t u = static_cast<std::size_t>(j);
    E[u] = g.lowest + j * step;
    const double wvl = 12400.0 / E[u];
    Complex eps{};
    GetEpsilon(cx, &eps, wvl);
    e1[u] = eps.re;
    e2[u] = eps.im;
    take(eps.im, e2lo, e2hi);
    take(eps.re, e1lo, e1hi);
    for (std::size_t s = 0; s < shownRows.size(); ++s) {
      rowE2[s][u] = GenOsc_RowE2(rows[shownRows[s]], E[u]);
      // A disabled row that is selected still gets its curve, but it does not stretch the scale.
      if (rows[shownRows[s]].enabled != 0) take(rowE2[s][u], e2lo, e2hi);
    }
    if (reference != nullptr) {
      Complex ref{1.0, 0.0};
      reference->GetEpsilon(cx, &ref, wvl);
      r1[u] = ref.re;
      r2[u] = ref.im;
      take(ref.im, e2lo, e2hi);
      take(ref.re, e1lo, e1hi);
    }
  }
  // With no finite value the limits are still crossed as they began; they become 0 and 0, and then
  // 0 to 1. A flat curve at 3 gets 3 to 4. Without this the scales below would divide by zero.
  if (e2hi < e2lo) e2lo = e2hi = 0.0;
  if (e1hi < e1lo) e1lo = e1hi = 0.0;
  if (e2hi == e2lo) e2hi += 1.0;
  if (e1hi == e1lo) e1hi += 1.0;
  g.e2Bottom = e2lo;
  g.e2Top = e2hi;
  g.e1Bottom = e1lo;
  g.e1Top = e1hi;
  g.pxPerEv = g.Width() / (g.highest - g.lowest);
  g.pxPerE2 = g.Height() / (e2hi - e2lo);
  g.pxPerE1 = g.Height() / (e1hi - e1lo);
  // From here on the mouse handler can turn pixels into energies; until the first paint it treats
  // no position as inside the graph.
  dlg.scaleValid = 1;

  const int saved = platform::SaveDC(dc);
  platform::IntersectClipRect(dc, g.left, g.top, g.right, g.bottom);
  std::vector<POINT> pts(E.size());
  auto curve = [&](const std::vector<double>& v, double bottom, double perUnit,
                   platform::COLORREF color) {
    pts.clear();
    for (std::size_t u = 0; u < v.size(); ++u) {
      // Points without a finite value are dropped, so the line joins their neighbours directly.
      if (!std::isfinite(v[u])) continue;
      // The limits matter for the conversion to int below, which is undefined for a double too
      // large for the type.
      const double x = std::clamp((E[u] - g.lowest) * g.pxPerEv, -1e6, 1e6);
      const double y = std::clamp((v[u] - bottom) * perUnit, -1e6, 1e6);
      pts.push_back({g.left + static_cast<int>(x + 0.5), g.bottom - static_cast<int>(y + 0.5)});
    }
    Polyline(dc, pts, color);
  };
  if (graphMode != 2) {
    curve(e2, g.e2Bottom, g.pxPerE2, platform::RGB(0, 0, 0));
    for (const auto& v : rowE2) curve(v, g.e2Bottom, g.pxPerE2, platform::RGB(0, 0, 255));
    if (reference != nullptr) curve(r2, g.e2Bottom, g.pxPerE2, platform::RGB(255, 0, 0));
  }
  if (graphMode != 0) {
    curve(e1, g.e1Bottom, g.pxPerE1, platform::RGB(0, 0, 0));
    if (reference != nullptr) curve(r1, g.e1Bottom, g.pxPerE1, platform::RGB(0, 255, 0));
  }
  platform::RestoreDC(dc, saved);
  platform::HGDIOBJ oldBrush =
      platform::SelectObject(dc, platform::GetStockObject(platform::NULL_BRUSH));
  platform::HGDIOBJ oldPen =
      platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
  platform::Rectangle(dc, frame.left, frame.top, frame.right, frame.bottom);
  platform::SelectObject(dc, oldPen);
  platform::SelectObject(dc, oldBrush);
  DrawStatus(dc, frame, dlg);
  platform::EndPaint(dialog.DlgWindow(), &ps);

  // The handles of the current row, inverted on the overlay: the set shown
  // before goes first.
  if (dlg.drawnShown != 0) GenOsc_DrawHandles(dlg.drawn, dlg.drawnOutline);
  dlg.drawnShown = 0;
  const int r = dlg.currentRow;
  // Handles belong to the current row, and only if it is an enabled oscillator that is also
  // selected and e2 is on show. During a drag the set made by the mouse handler is kept, since the
  // row itself has not changed yet.
  if (dlg.dragging == 0 && graphMode != 2 && r >= 1 && r <= count && rows[r].enabled != 0 &&
      std::find(selected.begin(), selected.end(), r) != selected.end()) {
    GenOsc_ComputeHandles(rows[r], g.lowest, g.highest, dlg.drawn);
    GenOsc_PlaceHandles(rows[r].type, dlg.drawn, g, dlg.hw, dlg.hh);
    dlg.drawnOutline = 0;
  } else if (dlg.dragging == 0) {
    dlg.drawn = GenOscHandleSet{};
  }
  if (dlg.drawn.count > 0) {
    GenOsc_DrawHandles(dlg.drawn, dlg.drawnOutline);
    dlg.drawnShown = 1;
  }
  return 1;
}

// ---- the mouse ---------------------------------------------------------------------

void GenOscLayer::GenOsc_AddAtPoint(LayerDialogExchange& dialog, double E, double e2) {
  // Makes an oscillator from the template at the clicked energy, with an amplitude chosen so that
  // the total e2 passes through the clicked point. Works on a copy; a type that cannot be placed
  // this way leaves the layer unchanged.
  if (count >= kGenOscMaxRows) return;
  GenOscRow row = rows[0];
  // Form 0 has the position in eV and the plain amplitude, which the steps below assume.
  if (row.form != 0) GenOsc_ConvertOsc(row, row.type, 0);
  row.enabled = 0;
  double* p = row.parms;
  p[1] = E;
  switch (row.type) {
    case 7:
    // Parameter 3 starts one p[2] below the clicked energy: 4 with p[2] = 0.5 gives 3.5. For type
    // 11 it starts as far above, at 4.5.
    case 26: p[3] = p[1] - p[2]; break;
    case 11: p[3] = p[1] + p[2]; break;
    case 16: p[3] = Egap; break;
    case 25: p[1] = Egap; break;
    case 0:
    case 1:
    case 2:
    case 8:
    case 9:
    case 10:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 24:
    case 27:
    case 28:
    case 29:
    case 30: break;
    default:
      dialog.DlgInfoBox("Unable to graphically add this type of oscillator.", 0, nullptr);
      return;
  }
  Complex eps{};
  // The new row is not in the list yet, so this is the e2 of the layer without it.
  GetEpsilon(CalcCx(), &eps, 12400.0 / E);
  row.enabled = 1;
  p[0] = 1.0;
  const double own = GenOsc_RowE2(row, E);
  // The row is tried with amplitude 1 and scaled to the missing part. For a click at e2 = 5 where
  // the layer has 2 and the unit row gives 0.75, the amplitude is 4. A row with no positive e2 of
  // its own there is scaled by 1 instead.
  p[0] = (e2 - eps.im) / (own > 0.0 ? own : 1.0);
  // Back to the form the user chose in the template; this rewrites the amplitude and units but
  // keeps the curve.
  GenOsc_ConvertOsc(row, row.type, rows[0].form);
  rows[++count] = row;
  InvalidateEpsCache();
  dialog.DlgPutData();
  Send(dialog.DlgWindow(), kList, LB_SETSEL, 0, -1);
  Send(dialog.DlgWindow(), kList, LB_SETSEL, 1, count);
  Send(dialog.DlgWindow(), kList, LB_SETCARETINDEX, static_cast<WPARAM>(count));
  GenOsc_ShowRow(dialog, count);
  Redraw(dialog.DlgWindow());
}

// Handles the status text, Shift-click and dragging. A drag works on dlg.result while rows keeps
// the old parameters; releasing the button copies the result into the row, and leaving the graph
// or a double click drops it.
void GenOscLayer::GenOsc_OnMouse(LayerDialogExchange& dialog, UINT msg, WPARAM wParam, int x,
                                 int y) {
  const GenOscGraphScale& g = dlg.scale;
  const bool inside =
      dlg.scaleValid != 0 && x >= g.left && x <= g.right && y >= g.top && y <= g.bottom;
  const double E = (x - g.left) / g.pxPerEv + g.lowest;
  const double e2 = (g.bottom - y) / g.pxPerE2 + g.e2Bottom;
  const double e1 = (g.bottom - y) / g.pxPerE1 + g.e1Bottom;
  RECT frame{};
  dialog.DlgItemRect(kGraph, &frame);
  auto showStatus = [&] {
    HDC dc = platform::GetDC(dialog.DlgWindow());
    DrawStatus(dc, frame, dlg);
    platform::ReleaseDC(dialog.DlgWindow(), dc);
  };
  auto endDrag = [&](bool commit) {
    // Cleared before the redraw, because DialogPaint computes the handles afresh from the row only
    // when no drag is running.
    dlg.dragging = 0;
    if (commit) {
      GenOscRow& row = rows[dlg.dragRow];
      for (int k = 0; k < kGenOscParmCount; ++k) row.parms[k] = dlg.result[k];
      InvalidateEpsCache();
      dialog.DlgPutData();
      Send(dialog.DlgWindow(), kList, LB_SETSEL, 0, -1);
      Send(dialog.DlgWindow(), kList, LB_SETSEL, 1, dlg.dragRow);
      Send(dialog.DlgWindow(), kList, LB_SETCARETINDEX, static_cast<WPARAM>(dlg.dragRow));
      GenOsc_ShowRow(dialog, dlg.dragRow);
    }
    Redraw(dialog.DlgWindow());
    platform::ReleaseCapture();
  };

  switch (msg) {
    case WM_MOUSEMOVE: {
      if (dlg.dragging != 0) {
        if (!inside) {
          endDrag(false);
          return;
        }
        dlg.nowE = E;
        dlg.nowE2 = e2;
        dlg.nowE1 = e1;
        const GenOscRow& row = rows[dlg.dragRow];
        GenOscHandleSet next;
        std::string status;
        // The shift is measured from the point where the drag began and applied to the unchanged
        // row, so rounding does not add up over many small moves. When the drag gives no valid
        // result, the row's own parameters and handles are used.
        if (GenOsc_ApplyDrag(row, dlg.grabbed, E - dlg.startE, e2 - dlg.startE2, g.lowest,
                             g.highest, dlg.result, &next, &status) == 0) {
          for (int k = 0; k < kGenOscParmCount; ++k) dlg.result[k] = row.parms[k];
          GenOsc_ComputeHandles(row, g.lowest, g.highest, next);
        }
        GenOsc_PlaceHandles(row.type, next, g, dlg.hw, dlg.hh);
        // The old set has to be removed before dlg.drawn is replaced, as it can only be undone by
        // drawing the same shapes.
        if (dlg.drawnShown != 0) GenOsc_DrawHandles(dlg.drawn, dlg.drawnOutline);
        dlg.drawn = next;
        dlg.drawnOutline = 1;
        GenOsc_DrawHandles(dlg.drawn, 1);
        dlg.drawnShown = dlg.drawn.count > 0 ? 1 : 0;
        dlg.status = status;
        showStatus();
        return;
      }
      if (!inside) {
        if (dlg.statusShown != 0) {
          dlg.status.clear();
          dlg.statusShown = 0;
          showStatus();
        }
        return;
      }
      char text[120];
      const bool cm = graphUnit == 1;
      const double shownE = cm ? E * kCmPerEv : E;
      if (graphMode != 0) {
        std::snprintf(text, sizeof text,
                      cm ? "E=%.2fcm-1, eps2=%.4g, eps1=%.4g" : "E=%.5feV, eps2=%.4g, eps1=%.4g",
                      shownE, e2, e1);
      } else {
        std::snprintf(text, sizeof text, cm ? "E=%.2fcm-1, eps2=%.4g" : "E=%.5feV, eps2=%.4g",
                      shownE, e2);
      }
      dlg.status = text;
      dlg.statusShown = 1;
      showStatus();
      return;
    }
    case WM_LBUTTONDOWN: {
      if (!inside) return;
      const bool shift =
          (wParam & MK_SHIFT) != 0 || (platform::GetKeyState(VK_SHIFT) & 0x8000) != 0;
      if (shift) {
        GenOsc_AddAtPoint(dialog, E, e2);
        return;
      }
      if (dlg.dragging != 0) return;
      // The capture is taken even when no handle is hit; the button-up branch releases it with or
      // without a drag.
      platform::SetCapture(dialog.DlgWindow());
      if (dlg.drawnShown == 0) return;
      for (int i = 0; i < dlg.drawn.count; ++i) {
        const int hx = g.left + dlg.drawn.h[i].x, hy = g.bottom - dlg.drawn.h[i].y;
        // A click counts up to one pixel outside the drawn box: with dlg.hw at 4, up to 5 pixels
        // from the centre. Where handles overlap, the first in the set is grabbed.
        if (std::abs(x - hx) > dlg.hw + 1 || std::abs(y - hy) > dlg.hh + 1) continue;
        const int r = dlg.currentRow;
        if (r < 1 || r > count) return;
        dlg.dragging = 1;
        dlg.grabbed = i;
        dlg.dragRow = r;
        dlg.startE = dlg.nowE = E;
        dlg.startE2 = dlg.nowE2 = e2;
        dlg.startE1 = dlg.nowE1 = e1;
        // Starting from the row's own values makes a click without movement write back what was
        // there.
        for (int k = 0; k < kGenOscParmCount; ++k) dlg.result[k] = rows[r].parms[k];
        return;
      }
      return;
    }
    case WM_LBUTTONUP:
      if (dlg.dragging != 0) {
        endDrag(true);
      } else {
        platform::ReleaseCapture();
      }
      return;
    case WM_LBUTTONDBLCLK:
      if (dlg.dragging != 0) endDrag(false);
      return;
    default: return;
  }
}

INT_PTR GenOscLayer::DialogDefaultMessage(LayerDialogExchange& dialog, HWND hwnd, UINT msg,
                                          WPARAM wParam, LPARAM lParam) {
  // A double click is taken over only while a drag is running; otherwise it goes to the base
  // class.
  if (msg == WM_MOUSEMOVE || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP ||
      (msg == WM_LBUTTONDBLCLK && dlg.dragging != 0)) {
    // These macros keep the sign, which matters because a captured mouse can report positions left
    // of or above the window.
    GenOsc_OnMouse(dialog, msg, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    return 1;
  }
  return LayerBase::DialogDefaultMessage(dialog, hwnd, msg, wParam, lParam);
}
