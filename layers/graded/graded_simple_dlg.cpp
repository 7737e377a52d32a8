// The dialog of the simple graded layer (LAYER_GRADEDSIMPLE_DLG): the grade's
// exponent, sublayer count and variation range, the base material, the chart
// of the continuous profile and its sublayer staircase over the depth, and
// that profile as a clipboard table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/layer_dialog_exchange.h"
#include "core/spectral_units.h"
#include "layers/graded/graded_chart.h"
#include "layers/graded/graded_simple_layer.h"
#include "model/optics/calc_context.h"
#include "model/filedlg.h"
#include "model/material_file.h"
#include "platform/clipboard.h"
#include "platform/draw/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace {

constexpr int kExponent = 219;
constexpr int kSublayers = 220;
constexpr int kVariation = 221;
constexpr int kExponentFit = 225;
constexpr int kVariationFit = 227;
constexpr int kMaterial = 317;
constexpr int kMaterialName = 318;
constexpr int kGradedSimpleDlgSymmetric = 3000;
constexpr int kLowLabel = 3002;
constexpr int kHighLabel = 3003;
constexpr int kGradedSimpleDlgChartText = 3013;
constexpr int kGradedSimpleDlgChartFrame = 3017;
constexpr int kGradedSimpleDlgWavelength = 3018;
constexpr int kGradedSimpleDlgUnitLabel = 3019;
constexpr int kGradedSimpleDlgClipboard = 3023;
constexpr int kDepthEnd = 3099;
constexpr int kThickness = 201;
// The chart and the table step through the depth in 0.25 %.
constexpr int kGradedSimpleDlgSteps = 400;

// Step 0 gives 0, step 1 gives 0.25 and step 400 gives 100.
double Percent(int u) { return u * 100.0 / kGradedSimpleDlgSteps; }

}  // namespace

// Takes the base material's scalar epsilon afresh at wvl, so an anisotropic base is charted by
// that one value. Without a base material the result is 1 at every depth, with no grade applied.
Complex GradedSimpleLayer::ProfileEps(CalcContext& cx, double t, double wvl) {
  const Complex base =
      baseMaterial != nullptr ? LayerEpsAt(cx, baseMaterial, wvl) : Complex{1.0, 0.0};
  if (baseMaterial == nullptr) return base;
  return Graded(base, Grade(t));
}

// The staircase counterpart of ProfileEps. The sublayer is passed as an argument, so charting
// leaves the sublayer named in the context alone.
Complex GradedSimpleLayer::SublayerEps(CalcContext& cx, int i, double wvl) {
  const Complex base =
      baseMaterial != nullptr ? LayerEpsAt(cx, baseMaterial, wvl) : Complex{1.0, 0.0};
  if (baseMaterial == nullptr) return base;
  return Graded(base, SublayerGrade(i));
}

namespace {

// The sublayer that holds the depth: the nearest evaluation depth.
int HoldingSublayer(int n, double percent) {
  // With n = 5 the evaluation depths are 0, 25, 50, 75 and 100 %: a depth of 12 % gives 0.48 and
  // sublayer 0, 13 % gives 0.52 and sublayer 1. The end sublayers so cover half the depth of an
  // inner one, as they do in LayerTransfer4x4.
  if (n < 2) return 0;
  return static_cast<int>(std::lround(percent * 0.01 * (n - 1)));
}

}  // namespace

void GradedSimpleLayer::ChartRange(CalcContext& cx, double& low, double& high) {
  const double v = variation;
  const double p = std::clamp(exponent, 0.01, 99.0);
  // The index has no closed-form range here, so its extremes are searched over the same 401 depths
  // the chart draws.
  if (indexDisplay != 0) {
    low = high = ComplexSqrt(ProfileEps(cx, 0.0, displayWavelength)).re;
    for (int u = 1; u <= kGradedSimpleDlgSteps; ++u) {
      const double n = ComplexSqrt(ProfileEps(cx, Percent(u) * 0.01, displayWavelength)).re;
      low = std::min(low, n);
      high = std::max(high, n);
    }
    return;
  }
  // The symmetric grade runs from -v / 2 at the bottom to v / 2 at the top whatever the exponent.
  // The 0.01 floors keep the range open when the variation is zero.
  if (symmetric != 0) {
    low = std::min(-std::fabs(v) / 2.0, -0.01);
    high = std::max(std::fabs(v) / 2.0, 0.01);
    return;
  }
  // These are the grades in percent at the top (a) and the bottom (b). With v = 10 and p = 3 they
  // are 7.5 and -2.5; a negative v swaps which one is the lower, hence the min and max below.
  const double a = v * (1.0 - 1.0 / (p + 1.0)), b = -v / (p + 1.0);
  low = std::min(std::min(a, b), -0.01);
  high = std::max(std::max(a, b), 0.01);
}

// Runs in both directions: 1 puts the layer's values into the controls, otherwise the controls are
// read into the layer. ClampSettings runs after a read, so the bounded values appear in the
// controls only at the next put.
int GradedSimpleLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  const bool put = dialog.DlgExchangeDirection() == 1;
  dialog.DlgExchangeDoubleFmt(kExponent, exponent, "%.5g");
  dialog.DlgExchangeDoubleFmt(kVariation, variation, "%.5g");
  dialog.DlgExchangeDoubleFmt(kSublayers, sublayers, "%.5g");
  FitParmCheckBox(dialog, kExponentFit, 0);
  FitParmCheckBox(dialog, kVariationFit, 2);
  double shown = AngstromToSpectral(displayWavelength);
  dialog.DlgExchangeDoubleFmt(kGradedSimpleDlgWavelength, shown, "%g");
  // The wavelength is kept in Angstrom and shown in the current spectral unit. An entry of zero is
  // not converted but replaced by 5000 Angstrom, the same fallback TakeValues uses.
  if (!put) displayWavelength = shown != 0.0 ? SpectralToAngstrom(shown) : 5000.0;
  dialog.DlgExchangeCheck(kGradedSimpleDlgSymmetric, symmetric);
  if (!put) ClampSettings();
  // The value exchange above also runs without a window; the labels below need one.
  if (dialog.DlgWindow() == nullptr) return 0;
  if (put) {
    dialog.DlgSetText(kGradedSimpleDlgUnitLabel, SpectralUnitSymbol());
    dialog.DlgSetText(kMaterialName, baseMaterial != nullptr ? baseMaterial->LayerName() : "none");
    double low = 0.0, high = 0.0;
    ChartRange(CalcCx(), low, high);
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", low);
    dialog.DlgSetText(kLowLabel, text);
    std::snprintf(text, sizeof text, "%.3f", high);
    dialog.DlgSetText(kHighLabel, text);
    // The end of the depth axis repeats the thickness control's own text, so it shows the number
    // exactly as the user sees it.
    std::string typed;
    dialog.DlgGetText(kThickness, typed);
    dialog.DlgSetText(kDepthEnd, typed);
  }
  return 0;
}

int GradedSimpleLayer::DialogPaint(LayerDialogExchange& dialog) {
  if (dialog.DlgWindow() == nullptr) return 0;
  CalcContext& cx = CalcCx();
  platform::PAINTSTRUCT ps;
  RECT frame;
  platform::HDC dc = graded::ChartBegin(dialog, kGradedSimpleDlgChartFrame, ps, frame);
  double low = 0.0, high = 0.0;
  ChartRange(cx, low, high);
  // A flat index profile, as with zero variation or no base material, has low equal to high; the
  // widening keeps the division in y finite.
  if (high - low < 1e-12) high = low + 1e-12;
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const int n = SublayerCount();
  auto value = [&](Complex eps, double grade) {
    return indexDisplay != 0 ? ComplexSqrt(eps).re : grade * 100.0;
  };
  std::vector<POINT> profile, stairs;
  for (int u = 0; u <= kGradedSimpleDlgSteps; ++u) {
    const double e = Percent(u);
    const int i = HoldingSublayer(n, e);
    const double x = e * width / 100.0 + frame.left;
    // Maps low to the frame's bottom edge and high to its top, with 0.5 added to round in the cast
    // to int. For a range of -5 to 5 and a height of 200, the value 0 lies 100 pixels above the
    // bottom.
    auto y = [&](double v) { return (v - low) * (-height / (high - low)) + frame.bottom + 0.5; };
    const double gp = Grade(e * 0.01), gs = n < 2 ? 0.0 : SublayerGrade(i);
    const double vp = value(ProfileEps(cx, e * 0.01, displayWavelength), gp);
    const double vs = value(SublayerEps(cx, i, displayWavelength), gs);
    // The bound of one million is applied before the cast, because converting a double beyond the
    // range of int is undefined.
    profile.push_back({static_cast<int>(x), static_cast<int>(std::clamp(y(vp), -1e6, 1e6))});
    stairs.push_back({static_cast<int>(x), static_cast<int>(std::clamp(y(vs), -1e6, 1e6))});
  }
  // The continuous profile is drawn first in red and the staircase over it in blue, so blue shows
  // where the two coincide.
  graded::ChartPolyline(dc, profile, platform::RGB(255, 0, 0));
  graded::ChartPolyline(dc, stairs, platform::RGB(0, 0, 255));
  graded::ChartBorder(dc, frame);
  platform::EndPaint(dialog.DlgWindow(), &ps);
  dialog.DlgSetText(kGradedSimpleDlgChartText, indexDisplay != 0    ? "Index"
                                               : variationMode != 0 ? "% Variation"
                                                                    : "EMA% Void");
  return 1;
}

// After the two depth columns, the first n, k and grade group belongs to the staircase and the
// second to the continuous profile. The row at 25 % has a depth of a quarter of the thickness.
std::string GradedSimpleLayer::ClipboardTable(CalcContext& cx) {
  const char* label = variationMode != 0 ? "%Variation" : "%EMA Void";
  std::string text =
      std::string("%depth\t") + ThicknessUnitSymbol() + "\tn\tk\t" + label + "\tn\tk\t" + label;
  const int n = SublayerCount();
  for (int u = 0; u <= kGradedSimpleDlgSteps; ++u) {
    const double e = Percent(u);
    const int i = HoldingSublayer(n, e);
    const Complex ns = ComplexSqrt(SublayerEps(cx, i, displayWavelength));
    const Complex np = ComplexSqrt(ProfileEps(cx, e * 0.01, displayWavelength));
    // A %g number takes at most 13 characters, so the eight of a row and their separators fit well
    // within the buffer.
    char line[256];
    std::snprintf(line, sizeof line, "\n%g\t%g\t%g\t%g\t%g\t%g\t%g\t%g", e, thickness * e * 0.01,
                  ns.re, ns.im, (n < 2 ? 0.0 : SublayerGrade(i)) * 100.0, np.re, np.im,
                  Grade(e * 0.01) * 100.0);
    text += line;
  }
  return text;
}

// Returns 1 for a control handled here and 0 for the others. Each action reads the controls before
// show rewrites them, otherwise edits typed but not yet stored would be lost.
int GradedSimpleLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  auto read = [&dialog] { dialog.DlgGetData(); };
  auto show = [&dialog] {
    dialog.DlgPutData();
    if (dialog.DlgWindow() != nullptr) platform::InvalidateRect(dialog.DlgWindow(), nullptr, true);
  };
  switch (control) {
    case kGradedSimpleDlgSymmetric:
      read();
      show();
      return 1;
    case kGradedSimpleDlgClipboard: {
      dialog.DlgBusyOn();
      read();
      bool stored = false;
      // Running out of memory while the table is built and a refused clipboard end in the same
      // message, and the busy state is still switched off afterwards.
      try {
        stored = platform::SetClipboardText(ClipboardTable(CalcCx()));
      } catch (const std::bad_alloc&) {
        stored = false;
      }
      if (!stored) dialog.DlgErrorBox("Not enough memory", 0, nullptr);
      dialog.DlgBusyOff();
      return 1;
    }
    case kMaterial: {
      // Holding Shift while choosing the material removes it. The pointer must be null before
      // show, because the refresh reads baseMaterial for the name and the chart range.
      if ((platform::GetKeyState(VK_SHIFT) & 0x8000) != 0) {
        read();
        delete baseMaterial;
        baseMaterial = nullptr;
        show();
        return 1;
      }
      FilePath.clear();
      if (filedlg(1, 1) != 0) {
        read();
        std::string chosen = FilePath;
        LayerBase* loaded = LoadMaterialFile(chosen, 0);
        // The old material is deleted only once the new one is loaded, so a failed load leaves the
        // layer as it was.
        if (loaded != nullptr) {
          delete baseMaterial;
          baseMaterial = loaded;
        }
        show();
      }
      if (dialog.DlgWindow() != nullptr) platform::SetFocus(dialog.DlgWindow());
      return 1;
    }
    default: return 0;
  }
}

INT_PTR GradedSimpleLayer::DialogDefaultMessage(LayerDialogExchange& dialog, HWND hwnd,
                                                UINT message, WPARAM wParam, LPARAM lParam) {
  // A message that ChartClick takes ends here; the others go on to the base class.
  if (graded::ChartClick(dialog, kGradedSimpleDlgChartFrame, message, lParam)) return 1;
  return LayerBase::DialogDefaultMessage(dialog, hwnd, message, wParam, lParam);
}
