// The dialog of the second graded form (LAYER_GRADED2_DLG): the coupled
// materials, the grade list with its own profiles, the optical-constant
// component, the chart of a grade profile or of the optical constants over
// the depth, and that chart's points as a clipboard table.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "core/fit_port.h"
#include "core/layer_dialog_exchange.h"
#include "core/spectral_units.h"
#include "layers/graded/graded2_layer.h"
#include "layers/graded/graded_chart.h"
#include "model/optics/calc_context.h"
#include "model/filedlg.h"
#include "model/material_file.h"
#include "model/optics/model.h"
#include "platform/clipboard.h"
#include "platform/draw/gdi.h"
#include "platform/menu.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

constexpr int kGradeList = 3002;
constexpr int kAddEdit = 3010;
constexpr int kChartText = 3013;
constexpr int kReturnDefault = 3014;
constexpr int kRemove2 = 3015;
constexpr int kChartFrame = 3017;
constexpr int kWavelength = 3018;
constexpr int kUnitLabel = 3019;
constexpr int kComponentList = 3021;
constexpr int kClipboard = 3023;
// Both chart loops stop at this many points; the depth chart passes one less to
// TensorComponentRange.
constexpr int kMaxChartPoints = 10001;
// List data of the "Default" entry. Material parameters use c * 10000 + i, which is never
// negative, so a sign test tells the two apart.
constexpr int kDefaultEntry = -1;
constexpr int kKindCoupled = 6;

struct Component {
  // The hundreds choose the form, 1 for eps and 2 for n and k. The last two digits choose the
  // component: 0 scalar, 1 to 3 an axis, 4 to 12 a tensor element row by row.
  int code;
  const char* entry;
};
constexpr Component kScalarComponents[] = {{100, "eps1-eps2"}, {200, "n-k"}};
constexpr Component kTensorComponents[] = {{101, "Re{epsx},Im{epsx}"},
                                           {102, "Re{epsy},Im{epsy}"},
                                           {103, "Re{epsz},Im{epsz}"},
                                           {201, "nx,kx"},
                                           {202, "ny,ky"},
                                           {203, "nz,kz"},
                                           {104, "Re{eps11},Im{eps11}"},
                                           {105, "Re{eps12},Im{eps12}"},
                                           {106, "Re{eps13},Im{eps13}"},
                                           {107, "Re{eps21},Im{eps21}"},
                                           {108, "Re{eps22},Im{eps22}"},
                                           {109, "Re{eps23},Im{eps23}"},
                                           {110, "Re{eps31},Im{eps31}"},
                                           {111, "Re{eps32},Im{eps32}"},
                                           {112, "Re{eps33},Im{eps33}"}};

LRESULT Send(HWND dialog, int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  return platform::SendDlgItemMessage(dialog, id, msg, wp, lp);
}

void AddEntry(HWND dialog, int list, const std::string& text, int data) {
  // The data goes to the row that LB_ADDSTRING returns, which is also right for a list box that
  // sorts its entries.
  const LRESULT at = Send(dialog, list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  Send(dialog, list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
}

// Callers check the row first, because LB_ERR is -1 and could not be told from kDefaultEntry.
int EntryData(HWND dialog, int list, int at) {
  return static_cast<int>(Send(dialog, list, LB_GETITEMDATA, static_cast<WPARAM>(at)));
}

std::string EntryText(HWND dialog, int list, int at) {
  const LRESULT n = Send(dialog, list, LB_GETTEXTLEN, static_cast<WPARAM>(at));
  if (n < 0) return {};
  // The extra character takes the terminator that LB_GETTEXT writes; the last resize cuts it off
  // again.
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  Send(dialog, list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// Gives -1 (LB_ERR) when no row is selected, the same value selectedGrade holds for no grade.
int Selection(HWND dialog, int list) { return static_cast<int>(Send(dialog, list, LB_GETCURSEL)); }

// The chart labels of a component code: the real and the imaginary part.
void ComponentLabels(int code, std::string& label1, std::string& label2) {
  // Code 203 gives c = 3 and the labels nz and kz. Code 107 gives c = 7, row 3 / 3 + 1 = 2 and
  // column 3 % 3 + 1 = 1, so eps21. Code 0, which stands while a grade is selected, falls to the
  // scalar labels.
  const int c = code % 100;
  const bool nk = code >= 200;
  char a[32], b[32];
  if (c <= 0 || c > 12) {
    std::snprintf(a, sizeof a, "%s", nk ? "n" : "eps1");
    std::snprintf(b, sizeof b, "%s", nk ? "k" : "eps2");
  } else if (c <= 3) {
    const char axis = "xyz"[c - 1];
    std::snprintf(a, sizeof a, nk ? "n%c" : "Re{eps%c}", axis);
    std::snprintf(b, sizeof b, nk ? "k%c" : "Im{eps%c}", axis);
  } else {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d%d", (c - 4) / 3 + 1, (c - 4) % 3 + 1);
    std::snprintf(a, sizeof a, "Re{eps%s}", digits);
    std::snprintf(b, sizeof b, "Im{eps%s}", digits);
  }
  label1 = a;
  label2 = b;
}

void Widen(double& low, double& high) {
  // DialogPaint divides by high - low, so a constant optical curve needs a small spread around its
  // value.
  if (high - low < 1e-12) {
    low -= 1e-12;
    high += 1e-12;
  }
}

}  // namespace

void Graded2Layer::AppendConvertMenu(HMENU menu) {
  platform::AppendMenu(menu, platform::MF_STRING, 4065, "Convert to Normal UnGraded Layer");
}

int Graded2Layer::DialogInitDisplay(LayerDialogExchange& dialog) {
  // Brings the code into line with OptConstForm before the base class fills the dialog. A code of
  // 0, left behind by a grade selection, becomes 100 or 200 here, and 102 under form 1 becomes
  // 200.
  if (OptConstForm == 0 && (componentCode < 100 || componentCode > 199)) componentCode = 100;
  if (OptConstForm == 1 && componentCode < 200) componentCode = 200;
  return LayerBase::DialogInitDisplay(dialog);
}

// Direction 1 writes the layer to the dialog and rebuilds both lists; the other direction reads.
// Both end by taking the selections back from the lists, so the members match what is shown.
// Without a window only the wavelength is exchanged.
int Graded2Layer::DialogExchangeAll(LayerDialogExchange& dialog) {
  const bool put = dialog.DlgExchangeDirection() == 1;
  // profileWvl stays in Angstrom; only the shown number is in the user's spectral unit.
  double shown = AngstromToSpectral(profileWvl);
  dialog.DlgExchangeDoubleFmt(kWavelength, shown, "%g");
  if (!put) profileWvl = SpectralToAngstrom(shown);
  if (dialog.DlgWindow() == nullptr) return 0;
  if (put) {
    dialog.DlgSetText(kUnitLabel, SpectralUnitSymbol());
    dialog.DlgSetText(318, material1 != nullptr ? material1->LayerName() : "");
    dialog.DlgSetText(322, material2 != nullptr ? material2->LayerName() : "");
    if (profiles[0] != nullptr)
      std::snprintf(profiles[0]->profileName, sizeof profiles[0]->profileName, "Default");

    // The grade list: the default grade, then every parameter of material
    // 1's chain.
    Send(dialog.DlgWindow(), kGradeList, LB_RESETCONTENT);
    if (material2 != nullptr) AddEntry(dialog.DlgWindow(), kGradeList, "Default", kDefaultEntry);
    if (material1 != nullptr && material1->kind == kKindCoupled) {
      LayerBase* chain[kChain];
      int n = 0;
      material1->CollectSubLayers(material1, chain, &n, kChain);
      for (int c = 0; c < n; ++c) {
        // i counts every parameter number, also those skipped for a null address, so the entry
        // data c * 10000 + i leads back to the parameter. Parameter 2 of chain layer 1 is stored
        // as 10002, and a profile keeps the same number in profileIndex.
        for (int i = 0; i < kMaxParams; ++i) {
          double* address = nullptr;
          const char* parmName = nullptr;
          // A return of 0 marks the end of this layer's parameters.
          if (chain[c]->FitParmAddress(i, &address, &parmName) == 0) break;
          if (address == nullptr) continue;
          std::string text = parmName != nullptr ? parmName : "";
          // The layer name is needed only when several layers of the chain could offer parameters
          // of the same name.
          if (n > 1) text += std::string("_") + chain[c]->LayerName();
          AddEntry(dialog.DlgWindow(), kGradeList, text, c * 10000 + i);
        }
      }
    }
    // Entries with a profile of their own are marked; a profile whose
    // parameter is gone goes with it.
    const int entries = static_cast<int>(Send(dialog.DlgWindow(), kGradeList, LB_GETCOUNT));
    for (int j = 0; j < profileCount; ++j) {
      ProfileLayer* p = profiles[j].get();
      if (p == nullptr) continue;
      int found = -1;
      for (int at = 0; at < entries && found < 0; ++at)
        if (EntryData(dialog.DlgWindow(), kGradeList, at) == p->profileIndex) found = at;
      if (found >= 0) {
        // The text has to be fetched before its row is deleted. The new row starts without data,
        // so profileIndex is attached again; otherwise later searches would not find the profile.
        const std::string text = "* " + EntryText(dialog.DlgWindow(), kGradeList, found);
        Send(dialog.DlgWindow(), kGradeList, LB_DELETESTRING, static_cast<WPARAM>(found));
        Send(dialog.DlgWindow(), kGradeList, LB_INSERTSTRING, static_cast<WPARAM>(found),
             reinterpret_cast<LPARAM>(text.c_str()));
        Send(dialog.DlgWindow(), kGradeList, LB_SETITEMDATA, static_cast<WPARAM>(found),
             p->profileIndex);
        p->listPosition = found;
      } else if (p->profileIndex != -1 && j > 0) {
        // The profile moves behind the used ones instead of being destroyed, so
        // Graded2_AddEditGrade can take it again. With 4 profiles and j = 1, slots 1 and 3 change
        // places, the count becomes 3, and --j makes the loop look at slot 1 once more. Slot 0 is
        // exempt.
        std::swap(profiles[j], profiles[profileCount - 1]);
        --profileCount;
        --j;
      }
    }
    // The rebuilt list may be shorter than before, for example after material 2 was removed. A
    // value of -1 also clears the list's selection in the next call.
    if (selectedGrade >= entries) selectedGrade = -1;
    Send(dialog.DlgWindow(), kGradeList, LB_SETCURSEL, static_cast<WPARAM>(selectedGrade));
    dialog.DlgEnableItem(kAddEdit, selectedGrade >= 0 ? 1 : 0);
    dialog.DlgEnableItem(kRemove2, material2 != nullptr ? 1 : 0);

    // The optical-constant components the material offers.
    Send(dialog.DlgWindow(), kComponentList, LB_RESETCONTENT);
    const bool aniso = material1 != nullptr && material1->AnisotropyCount() != 0;
    int chosen = -1, at = 0;
    auto add = [&](const Component& c) {
      AddEntry(dialog.DlgWindow(), kComponentList, c.entry, c.code);
      if (c.code == componentCode) chosen = at;
      ++at;
    };
    if (aniso)
      for (const Component& c : kTensorComponents) add(c);
    else
      for (const Component& c : kScalarComponents) add(c);
    // Only one of the two lists has a selection. With no grade chosen a component must be, so a
    // code the material does not offer falls back to row 0: 101 on a material without anisotropy
    // becomes the entry of code 100.
    if (selectedGrade < 0)
      Send(dialog.DlgWindow(), kComponentList, LB_SETCURSEL, chosen >= 0 ? chosen : 0);
    platform::InvalidateRect(dialog.DlgWindow(), nullptr, true);
  }
  // After a put this stores the fallback row as well. No component selected gives code 0, the
  // state in which a grade is charted.
  const int component = Selection(dialog.DlgWindow(), kComponentList);
  componentCode = component >= 0 ? EntryData(dialog.DlgWindow(), kComponentList, component) : 0;
  selectedGrade = Selection(dialog.DlgWindow(), kGradeList);
  return 0;
}

// Returns 1 for a control message dealt with here and 0 for the others, among them list
// notifications other than a selection change or a double click.
int Graded2Layer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification) {
  auto read = [&dialog] { dialog.DlgGetData(); };
  auto show = [&dialog] { dialog.DlgPutData(); };
  auto repaint = [&dialog] {
    if (dialog.DlgWindow() != nullptr) platform::InvalidateRect(dialog.DlgWindow(), nullptr, true);
  };
  auto reselect = [&](int at) {
    // The selection is set before the read, so that the read takes it over into selectedGrade.
    Send(dialog.DlgWindow(), kGradeList, LB_SETCURSEL, static_cast<WPARAM>(at));
    read();
    repaint();
  };
  switch (control) {
    case 234:
      read();
      show();
      return 1;
    case 317:
    case 321: Graded2_ChooseMaterial(dialog, control == 317 ? material1 : material2); return 1;
    case kGradeList:
      if (notification == LBN_DBLCLK) {
        Graded2_AddEditGrade(dialog);
        return 1;
      }
      if (notification != LBN_SELCHANGE) return 0;
      read();
      selectedGrade = Selection(dialog.DlgWindow(), kGradeList);
      if (selectedGrade >= 0) {
        // Choosing a grade clears the component list, and kComponentList below does the reverse.
        // Graded2_Chart looks at the grade selection first, so a grade left selected would hide
        // the component.
        Send(dialog.DlgWindow(), kComponentList, LB_SETCURSEL, static_cast<WPARAM>(-1));
        componentCode = 0;
      }
      repaint();
      return 1;
    case kAddEdit: Graded2_AddEditGrade(dialog); return 1;
    case kReturnDefault: {
      const int at = Selection(dialog.DlgWindow(), kGradeList);
      if (at < 0 || profileCount < 1) return 1;
      const int t = EntryData(dialog.DlgWindow(), kGradeList, at);
      // The default grade has no parameter of its own to return, so its negative data ends the
      // command.
      if (t < 0) return 1;
      // The search starts at 1 because slot 0 holds the default profile, which the other grades
      // fall back on.
      for (int j = 1; j < profileCount; ++j) {
        if (profiles[j] == nullptr || profiles[j]->profileIndex != t) continue;
        // Row numbers start at t * 2000 + 2100, so t = 3 covers 8100 upward. The default grade's
        // -1 gives 100, the start used under kRemove2.
        for (int row = 0; row < ProfileLayer::kRows; ++row)
          ports::Fit().AddRemoveDefault(CurrentLayerIndex, 1, t * 2000 + 2100 + row,
                                        CurrentModelIndex, 0);
        // The swap keeps the profile object for reuse behind the used slots. The read and show
        // then rebuild the list without the star, and the row is selected again.
        std::swap(profiles[j], profiles[profileCount - 1]);
        --profileCount;
        read();
        show();
        reselect(at);
        break;
      }
      return 1;
    }
    case kRemove2:
      for (int row = 0; row < ProfileLayer::kRows; ++row)
        ports::Fit().AddRemoveDefault(CurrentLayerIndex, 1, 100 + row, CurrentModelIndex, 0);
      // Entries are read while material 2 still exists. The pointer must be null before show(),
      // which tests it for the label, the "Default" entry and the button.
      read();
      delete material2;
      material2 = nullptr;
      show();
      return 1;
    case kComponentList: {
      if (notification != LBN_SELCHANGE) return 0;
      read();
      const int at = Selection(dialog.DlgWindow(), kComponentList);
      componentCode = at >= 0 ? EntryData(dialog.DlgWindow(), kComponentList, at) : 0;
      Send(dialog.DlgWindow(), kGradeList, LB_SETCURSEL, static_cast<WPARAM>(-1));
      selectedGrade = -1;
      repaint();
      return 1;
    }
    case kClipboard: Graded2_CopyChart(dialog); return 1;
    default: return 0;
  }
}

// `slot` refers to material1 or material2 itself, and the layer owns what it points to. The dialog
// window is disabled while the file is chosen and enabled again on every path, also after a
// cancel.
void Graded2Layer::Graded2_ChooseMaterial(LayerDialogExchange& dialog, LayerBase*& slot) {
  platform::EnableWindow(dialog.DlgWindow(), false);
  FilePath.clear();
  if (filedlg(1, 1) != 0) {
    // Typed entries are taken over first, because the put at the end would overwrite them with the
    // old values.
    dialog.DlgSetExchangeDirection(0);
    DialogExchangeAll(dialog);
    std::string chosen = FilePath;
    LayerBase* loaded = LoadMaterialFile(chosen, 0);
    if (loaded != nullptr && loaded->kind == kKindCoupled) {
      // The new material has to be in place before ValidateLayer, which checks this layer and not
      // the loaded one. If it objects, the slot ends up empty, since the former material is
      // already deleted.
      delete slot;
      slot = loaded;
      if (const char* text = ValidateLayer()) {
        dialog.DlgErrorBox(text, 0, nullptr);
        delete slot;
        slot = nullptr;
      }
    } else if (loaded != nullptr) {  // a file that failed to load has told why
      // A material of another kind never reaches the slot, so the former material stays.
      delete loaded;
      dialog.DlgErrorBox("This graded layer requires a coupled layer for the material.", 0,
                         nullptr);
    }
    // The grade list is built from material 1's chain, so it must be rebuilt after the slot has
    // changed.
    dialog.DlgSetExchangeDirection(1);
    DialogExchangeAll(dialog);
  }
  platform::EnableWindow(dialog.DlgWindow(), true);
  platform::SetFocus(dialog.DlgWindow());
}

// Edits the profile of the selected grade. A grade that has none first gets the next spare
// profile, filled so that it starts with the course the default grade gives it.
void Graded2Layer::Graded2_AddEditGrade(LayerDialogExchange& dialog) {
  const int at = Selection(dialog.DlgWindow(), kGradeList);
  if (at < 0) return;
  const int t = EntryData(dialog.DlgWindow(), kGradeList, at);
  ProfileLayer* edited = nullptr;
  for (int j = 0; j < profileCount && edited == nullptr; ++j)
    if (profiles[j] != nullptr && profiles[j]->profileIndex == t) edited = profiles[j].get();
  if (edited == nullptr) {
    // Slots from profileCount on may hold spare profiles. With all slots used or no spare object
    // there, nothing is created.
    if (profileCount >= kProfiles || profiles[profileCount] == nullptr) return;
    const ProfileLayer& base = *profiles[0];
    ProfileLayer& p = *profiles[profileCount];
    p.profileIndex = t;
    std::snprintf(p.profileName, sizeof p.profileName, "%s",
                  EntryText(dialog.DlgWindow(), kGradeList, at).c_str());
    ++profileCount;
    Graded2_SetProfileRange(profileCount - 1, t);
    // The limits are read only after Graded2_SetProfileRange has worked on this profile for
    // parameter t.
    const double lo = p.rangeLow, hi = p.rangeHigh;
    char head[128];
    // The default grade runs in percent, and the formula maps it to the parameter's range: with lo
    // = 2 and hi = 4 a default of 50 gives 2 + 2 * 0.01 * 50 = 3. Without material 2 the value
    // follows d directly. The inner parentheses keep a negative lo valid after the minus sign.
    std::snprintf(head, sizeof head,
                  material2 != nullptr ? "%g + (%g - (%g))*.01*(" : "%g + (%g - (%g))*d", lo, hi,
                  lo);
    const std::string text =
        material2 != nullptr ? head + std::string(base.equation.textBuffer) + ")" : head;
    ParamEquation_SetText(&p.equation, text.c_str());
    // Setting the text alone is not enough: the equation is compiled here, before the profile is
    // edited or drawn.
    Equation_Compile(p.equationRef, nullptr, nullptr);
    p.piecewise = base.piecewise;
    // The node values get the same mapping as the formula: 25 percent between 2 and 4 becomes 2.5.
    for (int j = 0; j < ProfileNodeSettings::kPositions; ++j)
      p.values[j] = lo + (hi - lo) * base.values[j] * 0.01;
    edited = &p;
  }
  EditSubLayer(dialog.DlgWindow(), edited, 1);
  // The read keeps what stands in this dialog, and the put rebuilds the list so that a new profile
  // gets its star. Marking does not move rows, so `at` can be selected again.
  dialog.DlgSetExchangeDirection(0);
  DialogExchangeAll(dialog);
  dialog.DlgSetExchangeDirection(1);
  DialogExchangeAll(dialog);
  Send(dialog.DlgWindow(), kGradeList, LB_SETCURSEL, static_cast<WPARAM>(at));
  selectedGrade = at;
  platform::InvalidateRect(dialog.DlgWindow(), nullptr, true);
}

namespace {

// The optical constants over the depth at the display wavelength: the one
// place the chart calls the layer's optics.
bool DepthChart(CalcContext& cx, Graded2Layer& layer, int code, Graded2Layer::Chart& out) {
  // Code 203 splits into component 3 and the n, k form; 103 is the same component as eps.
  const int c = code % 100;
  const int asN = code >= 200 ? 1 : 0;
  Complex low, high;
  const int count =
      layer.TensorComponentRange(cx, layer.profileWvl, c, asN, kMaxChartPoints - 1, &low, &high);
  // The real part goes to the first curve and the imaginary part to the second, each with its own
  // limits.
  out.low1 = low.re;
  out.high1 = high.re;
  out.low2 = low.im;
  out.high2 = high.im;
  try {
    out.percent.reserve(static_cast<std::size_t>(count) + 1);
    out.first.reserve(static_cast<std::size_t>(count) + 1);
    out.second.reserve(static_cast<std::size_t>(count) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  double x = 0.0;
  Complex v;
  // The argument 1 starts the scan and 0 continues it. A nonzero return comes with the last point,
  // so the loop stores the point before it tests `done`.
  int done = layer.TensorComponentScan(cx, 1, c, asN, 100.0, layer.profileWvl, &x, &v);
  for (;;) {
    out.percent.push_back(x);
    out.first.push_back(v.re);
    out.second.push_back(v.im);
    if (done != 0 || static_cast<int>(out.percent.size()) >= kMaxChartPoints) break;
    done = layer.TensorComponentScan(cx, 0, c, asN, 100.0, layer.profileWvl, &x, &v);
  }
  return true;
}

}  // namespace

// A selected grade is charted as a profile, otherwise the optical constants over the depth.
// Without a window `at` stays -1 and the depth chart is made.
bool Graded2Layer::Graded2_Chart(LayerDialogExchange& dialog, Chart& out) {
  CalcContext& cx = CalcCx();
  out = Chart{};
  ProfileLayer* first = profiles[0].get();
  if (first == nullptr) return false;
  int at = -1;
  if (dialog.DlgWindow() != nullptr) {
    // Both buttons start disabled: adding or editing needs a selected grade, returning to the
    // default also a profile found for it.
    dialog.DlgEnableItem(kReturnDefault, 0);
    dialog.DlgEnableItem(kAddEdit, 0);
    at = Selection(dialog.DlgWindow(), kGradeList);
  }
  // Profile 0 may be lent below to a grade without its own profile, under that grade's name and
  // range. Its name is saved here and put back at the end together with the range 0 to 100.
  const std::string savedName = first->profileName;
  first->rangeLow = 0.0;
  first->rangeHigh = 100.0;
  ProfileLayer* drawn = nullptr;
  viewProfile = -1;
  if (at >= 0) {
    const int t = EntryData(dialog.DlgWindow(), kGradeList, at);
    for (int j = 0; j < profileCount && drawn == nullptr; ++j)
      if (profiles[j] != nullptr && profiles[j]->profileIndex == t) {
        drawn = profiles[j].get();
        viewProfile = j;
      }
    if (drawn != nullptr) {
      dialog.DlgEnableItem(kReturnDefault, 1);
    } else {
      // The default profile stands in, scaled to the parameter's range, so the chart shows the
      // course the grade really follows.
      drawn = first;
      viewProfile = 0;
      std::snprintf(first->profileName, sizeof first->profileName, "%s",
                    EntryText(dialog.DlgWindow(), kGradeList, at).c_str());
      Graded2_SetProfileRange(0, t);
    }
    dialog.DlgEnableItem(kAddEdit, 1);
  }
  bool ok = true;
  if (drawn != nullptr) {
    out.grade = true;
    out.label1 = drawn->profileName;
    // An empty second label also tells Graded2_CopyChart to leave out the second value column.
    out.label2 = drawn->piecewise != 0 ? "" : "function";
    // PlotRange comes before chartMin and chartMax are read. Both curves share these limits and
    // can be compared in one frame.
    const int count = drawn->PlotRange(cx);
    out.low1 = out.low2 = drawn->chartMin;
    out.high1 = out.high2 = drawn->chartMax;
    try {
      out.percent.reserve(static_cast<std::size_t>(count) + 1);
      out.first.reserve(static_cast<std::size_t>(count) + 1);
      out.second.reserve(static_cast<std::size_t>(count) + 1);
      double x = 0.0, a = 0.0, b = 0.0;
      bool done = drawn->PlotStep(cx, true, &x, &a, &b);
      for (;;) {
        out.percent.push_back(x);
        out.first.push_back(a);
        out.second.push_back(b);
        if (done || static_cast<int>(out.percent.size()) >= kMaxChartPoints) break;
        done = drawn->PlotStep(cx, false, &x, &a, &b);
      }
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  } else {
    ComponentLabels(componentCode, out.label1, out.label2);
    // The chosen component also sets the layer's form. Code 0 leaves it as it is.
    if (componentCode >= 200) OptConstForm = 1;
    if (componentCode >= 100 && componentCode <= 199) OptConstForm = 0;
    ok = DepthChart(cx, *this, componentCode, out);
    Widen(out.low1, out.high1);
    Widen(out.low2, out.high2);
  }
  // Reached after a failed allocation too, since the exception is caught above. The label in `out`
  // is a copy and keeps the grade's name.
  first->rangeLow = 0.0;
  first->rangeHigh = 100.0;
  std::snprintf(first->profileName, sizeof first->profileName, "%s", savedName.c_str());
  return ok;
}

int Graded2Layer::DialogPaint(LayerDialogExchange& dialog) {
  if (dialog.DlgWindow() == nullptr) return 0;
  platform::PAINTSTRUCT ps;
  RECT frame;
  platform::HDC dc = graded::ChartBegin(dialog, kChartFrame, ps, frame);
  Chart chart;
  // When the chart cannot be made the curves are left out, but the border, EndPaint and the text
  // line still follow.
  const bool ok = Graded2_Chart(dialog, chart);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  auto curve = [&](const std::vector<double>& v, double low, double high,
                   platform::COLORREF color) {
    std::vector<POINT> pts;
    for (std::size_t u = 0; u < v.size(); ++u) {
      const double x = chart.percent[u] * width / 100.0 + frame.left;
      // The low limit lies on the bottom edge and the high limit on the top. In a frame 200 high
      // with limits 1 and 3, a value of 2 is drawn 100 above the bottom.
      const double y = (v[u] - low) * (-height / (high - low)) + frame.bottom + 0.5;
      // The clamp comes before the cast, because converting a double beyond the int range is
      // undefined.
      pts.push_back(
          {static_cast<int>(std::clamp(x, -1e6, 1e6)), static_cast<int>(std::clamp(y, -1e6, 1e6))});
    }
    graded::ChartPolyline(dc, pts, color);
  };
  if (ok) {
    if (chart.grade) {
      curve(chart.first, chart.low1, chart.high1, platform::RGB(255, 0, 0));
      curve(chart.second, chart.low2, chart.high2, platform::RGB(0, 0, 255));
    } else {
      curve(chart.first, chart.low1, chart.high1, platform::RGB(255, 0, 0));
      curve(chart.second, chart.low2, chart.high2, platform::RGB(0, 255, 0));
    }
  }
  graded::ChartBorder(dc, frame);
  platform::EndPaint(dialog.DlgWindow(), &ps);
  char text[400];
  if (chart.grade)
    std::snprintf(text, sizeof text, "%s:  min=%lg,  max=%lg,  range=%g", chart.label1.c_str(),
                  chart.low1, chart.high1, chart.high1 - chart.low1);
  else
    std::snprintf(text, sizeof text, "Opt.Const. @ %g%s,  %s:%g to %g,  %s:%g to %g",
                  AngstromToSpectral(profileWvl), SpectralUnitSymbol(), chart.label1.c_str(),
                  chart.low1, chart.high1, chart.label2.c_str(), chart.low2, chart.high2);
  dialog.DlgSetText(kChartText, text);
  return 1;
}

void Graded2Layer::Graded2_CopyChart(LayerDialogExchange& dialog) {
  dialog.DlgBusyOn();
  // Entries are read first so that the table uses the wavelength and selection now in the dialog.
  dialog.DlgSetExchangeDirection(0);
  DialogExchangeAll(dialog);
  Chart chart;
  std::string text;
  bool stored = false;
  if (!Graded2_Chart(dialog, chart)) {
    dialog.DlgErrorBox("Unable to allocate memory for clipboard action", 0, nullptr);
  } else {
    try {
      text = std::string("%depth\t") + ThicknessUnitSymbol() + "\t" + chart.label1 + "\t" +
             chart.label2;
      for (std::size_t u = 0; u < chart.percent.size(); ++u) {
        // The percentage becomes a depth in the layer: 25 percent of a thickness of 500 is 125.
        const double depth = thickness * chart.percent[u] * 0.01;
        char line[128];
        if (chart.label2.empty())
          std::snprintf(line, sizeof line, "\n%g\t%g\t%g", chart.percent[u], depth, chart.first[u]);
        else
          std::snprintf(line, sizeof line, "\n%g\t%g\t%g\t%g", chart.percent[u], depth,
                        chart.first[u], chart.second[u]);
        text += line;
      }
      stored = platform::SetClipboardText(text);
    } catch (const std::bad_alloc&) {
      stored = false;
    }
    if (!stored) dialog.DlgErrorBox("Not enough memory", 0, nullptr);
  }
  if (dialog.DlgWindow() != nullptr) platform::InvalidateRect(dialog.DlgWindow(), nullptr, true);
  dialog.DlgBusyOff();
}

INT_PTR Graded2Layer::DialogDefaultMessage(LayerDialogExchange& dialog, HWND hwnd, UINT message,
                                           WPARAM wParam, LPARAM lParam) {
  // The chart gets the message first; only what ChartClick does not take goes on to the base
  // class.
  if (graded::ChartClick(dialog, kChartFrame, message, lParam)) return 1;
  return LayerBase::DialogDefaultMessage(dialog, hwnd, message, wParam, lParam);
}
