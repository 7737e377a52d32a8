/*
 * Builds a dielectric function from a table of entries, each a critical point or a simpler line
 * chosen by its Disc value, plus two poles. GetEpsilon adds up the enabled entries; critical
 * points go through CriticalPoint, which keeps one unit-amplitude value per wavelength index and
 * entry and recomputes it when an input differs. A critical point takes its end energies from the
 * En of the rows named in Left and Right, so the rows depend on each other. Columns are numbered 4
 * to 13, and column times 100 plus the entry is the fit parameter index used by the ranges,
 * addresses and dialog.
 */
#include "layers/dispersion/psemi_layer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/fit_port.h"
#include "core/layer_dialog_exchange.h"
#include "core/tracked_memory.h"
#include "data/env_file.h"
#include "layers/dispersion/line_shapes.h"
#include "layers/dispersion/psemi_line_shape.h"
#include "model/layer_parms.h"
#include "model/env_file_model.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_wvl_cache.h"
#include "model/optics/model.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

// Slots 0 to 3 are empty so that a column number indexes this table directly; parameters 0 to 3
// are the poles.
constexpr const char* kColumnNames[14] = {nullptr, nullptr, nullptr, nullptr, "Am",   "Br",  "En",
                                          "Disc",  "LPos",  "LAmp",  "L2nd",  "RPos", "RAmp", "R2nd"};

// "Am0" ... "R2nd19", built once (a function-local static).
struct EntryNames {
  char text[14][PSemiLayer::kEntries][8] = {};
  EntryNames() {
    for (int c = 4; c < 14; ++c)
      for (int j = 0; j < PSemiLayer::kEntries; ++j)
        std::snprintf(text[c][j], sizeof text[c][j], "%s%d", kColumnNames[c], j);
  }
};

// k must be 4 to 13 and i a valid entry; nothing is checked here.
const char* EntryName(int k, int i) {
  static const EntryNames names;
  return names.text[k][i];
}

// In the order of fit parameters 0 to 3: PolePos, PoleMag, PolePos2, PoleMag2.
constexpr int kPoleEdits[4] = {235, 111, 105, 108};
constexpr int kPoleFits[4] = {236, 112, 106, 109};
constexpr int kPsemiLayerList = 1131;
constexpr int kEnabledBox = 110;
constexpr int kLeftEdit = 2100;
constexpr int kRightEdit = 4000;
constexpr int kChange = 33114;
// Edit field and fit box of each column k = 4..13 (index k - 4).
constexpr int kColumnEdits[10] = {1300, 1500, 1100, 1700, 3600, 2300, 2500, 2700, 2900, 3800};
constexpr int kColumnFits[10] = {1400, 1600, 1200, 1800, 3700, 2400, 2600, 2800, 3000, 3900};

// Answers for whichever layer and model are current, so those indices must point at the layer
// shown in the dialog.
bool Fitted(int parm) {
  return ports::Fit().IsFitParm(CurrentLayerIndex, 1, parm, CurrentModelIndex) != 0;
}

// Used both to show a value and to decide whether it was edited, so the two uses must share one
// format.
std::string Format5g(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.5g", v);
  return text;
}

}  // namespace

// All entries start disabled, spaced 0.5 eV apart (entry 4 lies at 2 eV).
PSemiLayer::PSemiLayer() {
  kind = 16;
  constantForm = 1;
  template_name = "LAYER_PSEMI_DLG";
  for (int i = 0; i < kEntries; ++i) {
    Am[i] = 10.0;
    Br[i] = 50.0;
    En[i] = 0.5 * i;
    Disc[i] = 0.0;
    LPos[i] = 0.5;
    LAmp[i] = 0.5;
    L2nd[i] = 0.0;
    RPos[i] = 0.5;
    RAmp[i] = 0.5;
    R2nd[i] = 0.0;
    // Neighbours are the entries on either side; the first and last entries, having none on one
    // side, point to themselves there.
    Left[i] = i - 1 > 0 ? i - 1 : 0;
    Right[i] = i + 1 < kEntries - 1 ? i + 1 : kEntries - 1;
    Enabled[i] = 0;
  }
  AllocWvlCache(1);
}

PSemiLayer::~PSemiLayer() { FreeWvlCache(); }

// Gives null outside columns 4 to 13; the callers stay within that range and use the result
// unchecked.
double* PSemiLayer::Column(int k) {
  double* const columns[10] = {Am, Br, En, Disc, LPos, LAmp, L2nd, RPos, RAmp, R2nd};
  return k >= 4 && k <= 13 ? columns[k - 4] : nullptr;
}

// Value of one critical point at energy e. e must be the energy of wvl, since the stored result is
// keyed by wvl alone.
Complex PSemiLayer::CriticalPoint(CalcContext& cx, int i, double e, double wvl) {
  const double lower = En[EndIndex(Left[i], i)];
  const double upper = En[EndIndex(Right[i], i)];
  const int index = cx.CurrentWvlIndex();
  // Without a slot for this wavelength index the shape is computed directly, with the amplitude
  // passed in, and no counter moves.
  if (cache == nullptr || index < 0 || index >= wvlCacheCount) {
    return PSemiLineShape(e, Am[i], lower, En[i], upper, Br[i], Disc[i], LPos[i], LAmp[i], L2nd[i],
                          RPos[i], RAmp[i], R2nd[i]);
  }
  // A context of its own leaves the shared cache alone but computes as the
  // cache does (the unit-amplitude value times the amplitude), so that its
  // bits equal those of the program's context.
  if (cx.LayerOwnCachesOff != 0) {
    ++cx.CalcCounters[3];
    return ComplexMulReal(PSemiLineShape(e, 1.0, lower, En[i], upper, Br[i], Disc[i], LPos[i],
                                         LAmp[i], L2nd[i], RPos[i], RAmp[i], R2nd[i]),
                          Am[i]);
  }
  CachedPoint& c = cache[index].points[i];
  // Am is left out on purpose: it merely scales the stored value, so fitting an amplitude reuses
  // the costly shape. The end energies are included, so moving a neighbour's En forces a new
  // computation.
  const double in[11] = {Br[i],   En[i],   lower,   upper,   Disc[i], LPos[i],
                         LAmp[i], L2nd[i], RPos[i], RAmp[i], R2nd[i]};
  bool same = c.wvl == wvl;
  if (same) {
    // Counter 1 counts slots that match in wavelength, 2 those reused in full, and 3 the shapes
    // computed at unit amplitude.
    ++cx.CalcCounters[1];
    // Exact comparison, so the smallest change in an input counts as a difference.
    for (int k = 0; k < 11 && same; ++k) same = c.in[k] == in[k];
  }
  if (same) {
    ++cx.CalcCounters[2];
  } else {
    ++cx.CalcCounters[3];
    c.wvl = wvl;
    // The order has to stay that of the comparison above, as the array is matched element by
    // element.
    std::memcpy(c.in, in, sizeof in);
    c.value = PSemiLineShape(e, 1.0, lower, En[i], upper, Br[i], Disc[i], LPos[i], LAmp[i], L2nd[i],
                             RPos[i], RAmp[i], R2nd[i]);
  }
  return ComplexMulReal(c.value, Am[i]);
}

// Disc doubles as a selector: up to 990 it is a parameter of a critical point, while 995 to 999
// each pick another line shape. Any other value above 990 adds nothing.
Complex* PSemiLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  ++cx.CalcCounters[0];
  const double e = 12400.0 / wvl;
  Complex eps{1.0, 0.0};
  // Each pole acts on the real part alone; a magnitude of 0 switches it off and skips the
  // division.
  if (PoleMag != 0.0) eps.re += PoleMag / (PolePos * PolePos - e * e);
  if (PoleMag2 != 0.0) eps.re += PoleMag2 / (PolePos2 * PolePos2 - e * e);
  for (int i = 0; i < kEntries; ++i) {
    // An entry of zero amplitude would add nothing, so its shape is not computed.
    if (Enabled[i] == 0 || Am[i] == 0.0) continue;
    const double d = Disc[i];
    // Br is in thousandths of an eV: the default 50 gives 0.05 eV. The small addition keeps the
    // width above zero when Br is 0.
    const double g = std::fabs(0.001 * Br[i]) + 1e-8;
    const double e0 = std::fabs(En[i]);
    if (d == 999.0) {
      // Scaled so that Am is the height of the peak: with Am = 10, En = 2 and Br = 50, E = 2 gives
      // 1 / (-0.1i) = 10i.
      eps = ComplexAdd(eps, RealDivComplex(Am[i] * e0 * g, {e0 * e0 - e * e, -g * e}));
    } else if (d == 998.0) {
      // This shape needs its own scaled width instead of g; Br = 50 gives about 0.03.
      const double s = 0.600561294 * std::fabs(0.001 * Br[i]) + 1e-8;
      // Subtracts the mirror line centred at -e0 from the one at e0.
      const Complex k = ComplexSub(GaussianLineShape((e - e0) / s), GaussianLineShape((e + e0) / s));
      eps = ComplexAdd(eps, ComplexMulReal(k, Am[i]));
    } else if (d == 997.0) {
      // A Drude term, which does not use En. Subtracting it lowers the real part and adds a
      // positive imaginary part.
      eps = ComplexSub(eps, RealDivComplex(Am[i] * g, {e * e, g * e}));
    } else if (d == 996.0) {
      // Besides its own En this shape takes the energy of the row named in Left.
      eps = ComplexAdd(eps, TaucLorentz(e, Am[i], e0, g, std::fabs(En[EndIndex(Left[i], i)])));
    } else if (d == 995.0) {
      // A pole without width; exactly at its energy it is skipped, since the division would be by
      // zero.
      if (e != e0) eps.re += Am[i] / (En[i] * En[i] - e * e);
    } else if (d <= 990.0) {
      eps = ComplexAdd(eps, CriticalPoint(cx, i, e, wvl));
    }
  }
  // Clears tiny and negative imaginary parts, which sums of several shapes can leave behind.
  if (eps.im < 1e-8) eps.im = 0.0;
  *out = eps;
  return out;
}

// Each row starts with Enabled, Left and Right, then follows the column order 4 to 13. A value
// that does not convert keeps what it held.
int PSemiLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  std::fscanf(stream, "%lf %lf %lf %lf", &PolePos, &PoleMag, &PolePos2, &PoleMag2);
  for (int i = 0; i < kEntries; ++i) {
    std::fscanf(stream, "%d %d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &Enabled[i], &Left[i],
                &Right[i], &Am[i], &Br[i], &En[i], &Disc[i], &LPos[i], &LAmp[i], &L2nd[i], &RPos[i],
                &RAmp[i], &R2nd[i]);
  }
  return 1;
}

// Writes all entries, disabled ones included, because the reader expects the full number of rows.
void PSemiLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fprintf(stream, "\nPSEMI\n%lf %lf %lf %lf", PolePos, PoleMag, PolePos2, PoleMag2);
  for (int i = 0; i < kEntries; ++i) {
    std::fprintf(stream, "\n%d %d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", Enabled[i], Left[i],
                 Right[i], Am[i], Br[i], En[i], Disc[i], LPos[i], LAmp[i], L2nd[i], RPos[i], RAmp[i],
                 R2nd[i]);
  }
}

// step is set for some parameters; for the rest, and for indices 4 to 399, the caller's values
// remain.
void PSemiLayer::FitParmRange(int i, float* low, float* high, float* step) {
  if (i == 0 || i == 2) {
    *low = 0.01f;
    *high = 100.0f;
    return;
  }
  if (i == 1 || i == 3) {
    *low = 0.00001f;
    *high = 1000.0f;
    *step = 0.001f;
    return;
  }
  if (i < 400 || i >= 1400) return;
  switch (i / 100) {
    case 4: *low = 0.001f; *high = 500.0f; break;
    // Br limits are in thousandths of an eV, so this spans 0.0001 to 10 eV.
    case 5: *low = 0.1f; *high = 10000.0f; *step = 0.01f; break;
    case 6: *low = 0.01f; *high = 100.0f; break;
    case 7: *low = -0.999f; *high = 0.999f; *step = 0.00099f; break;
    case 8:
    case 11: *low = 0.001f; *high = 0.999f; *step = 0.00099f; break;
    case 9:
    case 12: *low = 0.001f; *high = 5.0f; break;
    case 10:
    case 13: *low = -1.0f; *high = 1.0f; break;
    default: break;
  }
}

int PSemiLayer::FitParmAddress(int i, double** address, const char** parmName) {
  if (i < 0 || i > 1499) return 0;
  double* target = nullptr;
  const char* text = nullptr;
  if (i < 4) {
    double* const poles[4] = {&PolePos, &PoleMag, &PolePos2, &PoleMag2};
    const char* const names[4] = {"PolePos", "PoleMag", "PolePos2", "PoleMag2"};
    target = poles[i];
    text = names[i];
  } else {
    // Index 1205 gives column 12, entry 5: RAmp[5], named "RAmp5".
    const int k = i / 100;
    const int entry = i % 100;
    // A disabled entry offers no parameters except En, which other entries can still read through
    // Left and Right.
    if (k >= 4 && k <= 13 && entry < kEntries && (k == 6 || Enabled[entry] != 0)) {
      target = &Column(k)[entry];
      text = EntryName(k, entry);
    }
  }
  return GiveLayerParm(target, text, address, parmName);
}

void PSemiLayer::AllocWvlCache(int n) {
  // No real wavelength equals -9999, so the first lookup in a new slot finds a mismatch and
  // computes.
  AllocLayerWvlCache(*this, cache, wvlCacheCount, n, 1, 511.01, [](CacheBlock& block) {
    for (CachedPoint& p : block.points) p.wvl = -9999.0;
  });
}

void PSemiLayer::FreeWvlCache() { FreeLayerWvlCache(*this, cache, wvlCacheCount); }

// ---- dialog -----------------------------------------------------------------

namespace {

// One list row: "#" marks an enabled entry, and an F after a value marks it as fitted. En comes
// before Am here, unlike in the column numbering.
std::string EntryLine(PSemiLayer& l, int i) {
  auto f = [i](int k) { return Fitted(100 * k + i) ? 'F' : ' '; };
  char line[400];
  std::snprintf(line, sizeof line,
                "%s%d:\t%.4lf %c\t%.4lf %c\t     %d , %d\t%.3lf %c\t%.4lf %c\t%.4lf %c\t%.4lf %c\t%.4lf "
                "%c\t%.4lf %c\t%.4lf %c\t%.4lf %c",
                l.Enabled[i] != 0 ? "#" : "  ", i, l.En[i], f(6), l.Am[i], f(4), l.Left[i], l.Right[i],
                l.Br[i], f(5), l.Disc[i], f(7), l.LPos[i], f(8), l.LAmp[i], f(9), l.L2nd[i], f(10),
                l.RPos[i], f(11), l.RAmp[i], f(12), l.R2nd[i], f(13));
  return line;
}

std::vector<int> SelectedEntries(HWND dialog) {
  // The list box answers a negative number on error, which is treated as no selection.
  const int count =
      static_cast<int>(platform::SendDlgItemMessage(dialog, kPsemiLayerList, LB_GETSELCOUNT, 0, 0));
  std::vector<int> items(static_cast<std::size_t>(count > 0 ? count : 0));
  if (count > 0)
    platform::SendDlgItemMessage(dialog, kPsemiLayerList, LB_GETSELITEMS,
                                 static_cast<WPARAM>(count),
                                 reinterpret_cast<LPARAM>(items.data()));
  return items;
}

}  // namespace

void PSemiLayer::FillList(LayerDialogExchange& dialog) {
  platform::SendDlgItemMessage(dialog.DlgWindow(), kPsemiLayerList, LB_RESETCONTENT, 0, 0);
  // With a single tab stop the list box repeats it at this distance across the whole row.
  int tab = 15;
  platform::SendDlgItemMessage(dialog.DlgWindow(), kPsemiLayerList, LB_SETTABSTOPS, 1,
                               reinterpret_cast<LPARAM>(&tab));
  // Rows are added in entry order because the other dialog methods take a list position as the
  // entry number.
  for (int i = 0; i < kEntries; ++i) {
    const std::string line = EntryLine(*this, i);
    platform::SendDlgItemMessage(dialog.DlgWindow(), kPsemiLayerList, LB_ADDSTRING, 0,
                                 reinterpret_cast<LPARAM>(line.c_str()));
  }
}

void PSemiLayer::ShowEntry(LayerDialogExchange& dialog, int i) {
  for (int k = 4; k <= 13; ++k) {
    dialog.DlgSetText(kColumnEdits[k - 4], Format5g(Column(k)[i]));
    dialog.DlgSetCheck(kColumnFits[k - 4], Fitted(100 * k + i) ? 1 : 0);
  }
  dialog.DlgSetText(kLeftEdit, std::to_string(Left[i]));
  dialog.DlgSetText(kRightEdit, std::to_string(Right[i]));
  dialog.DlgSetCheck(kEnabledBox, Enabled[i] != 0 ? 1 : 0);
}

// Copies just the fields that differ from the first selected entry to the whole selection. With
// entries 3 and 5 selected and Br changed from 50 to 80, both get 80 and keep their own Am.
void PSemiLayer::ApplyChange(LayerDialogExchange& dialog) {
  const std::vector<int> selected = SelectedEntries(dialog.DlgWindow());
  if (selected.empty()) return;
  const int first = selected[0];
  const int enabled = dialog.DlgIsChecked(kEnabledBox) != 0 ? 1 : 0;
  const bool enabledChanged = enabled != (Enabled[first] != 0 ? 1 : 0);
  std::string text;
  for (int k = 4; k <= 13; ++k) {
    dialog.DlgGetText(kColumnEdits[k - 4], text);
    // Compared as text: a stored 1.2345678 is shown as 1.2346, and leaving that alone must not
    // round the stored value. It is decided before the loop, which overwrites the first entry.
    const bool valueChanged = text != Format5g(Column(k)[first]);
    const double value = std::atof(text.c_str());
    const int fit = dialog.DlgIsChecked(kColumnFits[k - 4]) != 0 ? 1 : 0;
    const bool fitChanged = fit != (Fitted(100 * k + first) ? 1 : 0);
    for (int i : selected) {
      if (i < 0 || i >= kEntries) continue;
      if (valueChanged) Column(k)[i] = value;
      if (fitChanged) ports::Fit().AddRemoveDefault(CurrentLayerIndex, 1, 100 * k + i, CurrentModelIndex, fit);
    }
  }
  dialog.DlgGetText(kLeftEdit, text);
  const int left = std::atoi(text.c_str());
  dialog.DlgGetText(kRightEdit, text);
  const int right = std::atoi(text.c_str());
  // Settled before the loop for the same reason, since the first entry is among those changed.
  const bool leftChanged = left != Left[first];
  const bool rightChanged = right != Right[first];
  for (int i : selected) {
    if (i < 0 || i >= kEntries) continue;
    if (enabledChanged) Enabled[i] = enabled;
    if (leftChanged) Left[i] = left;
    if (rightChanged) Right[i] = right;
  }
  for (int i : selected) {
    if (i < 0 || i >= kEntries) continue;
    const std::string line = EntryLine(*this, i);
    // A list box row cannot be edited in place, so it is deleted and inserted again at the same
    // position.
    platform::SendDlgItemMessage(dialog.DlgWindow(), kPsemiLayerList, LB_DELETESTRING,
                                 static_cast<WPARAM>(i), 0);
    platform::SendDlgItemMessage(dialog.DlgWindow(), kPsemiLayerList, LB_INSERTSTRING,
                                 static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.c_str()));
    // The new row comes in unselected; selecting it again lets the user apply a further change to
    // the same entries.
    platform::SendDlgItemMessage(dialog.DlgWindow(), kPsemiLayerList, LB_SETSEL, 1,
                                 static_cast<LPARAM>(i));
  }
}

// Exchanges just the poles. Entry fields are taken over by ApplyChange when the change button is
// pressed.
int PSemiLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  double* const poles[4] = {&PolePos, &PoleMag, &PolePos2, &PoleMag2};
  for (int j = 0; j < 4; ++j) {
    dialog.DlgExchangeDoubleFmt(kPoleEdits[j], *poles[j], "%.5g");
    FitParmCheckBox(dialog, kPoleFits[j], j);
  }
  // Direction 1 fills the dialog, so the list is rebuilt on that pass and not while values are
  // being fetched.
  if (dialog.DlgExchangeDirection() == 1) FillList(dialog);
  return 1;
}

// With several rows selected the fields show the first one, the same entry ApplyChange compares
// against.
int PSemiLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification) {
  if (control == kPsemiLayerList && notification == LBN_SELCHANGE) {
    const std::vector<int> selected = SelectedEntries(dialog.DlgWindow());
    if (!selected.empty() && selected[0] >= 0 && selected[0] < kEntries)
      ShowEntry(dialog, selected[0]);
    return 0;
  }
  if (control == kChange) {
    ApplyChange(dialog);
    return 0;
  }
  return 0;
}

// Stores whole columns, with Enabled last, whereas the text block stores rows with Enabled first.
// The call order is the file layout for both directions.
void PSemiLayer::EnvExchange() {
  EnvFileIODoubles(&PolePos, 1);
  EnvFileIODoubles(&PoleMag, 1);
  EnvFileIODoubles(&PolePos2, 1);
  EnvFileIODoubles(&PoleMag2, 1);
  double* columns[] = {Am, Br, En, Disc, LPos, LAmp, L2nd, RPos, RAmp, R2nd};
  for (double* c : columns) EnvFileIODoubles(c, kEntries);
  for (int* c : {Left, Right, Enabled})
    for (int k = 0; k < kEntries; ++k) EnvFileIOInt(&c[k]);
  // After loading, values cached for the former parameters must not be used again.
  if (EnvDirection == 0) InvalidateEpsCache();
}
