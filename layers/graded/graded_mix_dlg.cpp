// The dialogs of the graded mixing layers (LAYER_INTERMIX2_DLG,
// LAYER_SCATTER2_DLG): the profile's exponent and sublayer count, the kinds'
// stored values, and the chart of the continuous profile with its sublayer
// staircase and the mixture text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/layer_dialog_exchange.h"
#include "core/spectral_units.h"
#include "layers/graded/graded_chart.h"
#include "layers/graded/graded_mix_layers.h"
#include "model/optics/calc_context.h"
#include "platform/draw/gdi.h"
#include "platform/ui/window.h"

namespace {

// Both kinds exchange their symmetric check box under this id, which lets the shared
// LayerDialogCommand serve either dialog.
constexpr int kSymmetric = 3000;
constexpr int kGradedMixDlgChartText = 3013;
constexpr int kGradedMixDlgChartFrame = 3017;
constexpr int kUnitSymbol = 31118;
// The chart steps through the depth in 0.25 %.
constexpr int kSteps = 400;

}  // namespace

int GradedMixLayer::DialogPaint(LayerDialogExchange& dialog) {
  if (dialog.DlgWindow() == nullptr) return 0;
  platform::PAINTSTRUCT ps;
  RECT frame;
  platform::HDC dc = graded::ChartBegin(dialog, kGradedMixDlgChartFrame, ps, frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // The staircase takes the limited, truncated count and not the raw field, so a count of 12.7
  // draws 12 steps.
  const int n = SublayerCount();
  std::vector<POINT> profile, stairs;
  for (int u = 0; u <= kSteps; ++u) {
    const double z = static_cast<double>(u) / kSteps;
    const int x = static_cast<int>(z * width) + frame.left;
    // Pixel rows grow downwards, so share 0 lies on the frame's bottom edge and share 1 on its top
    // edge.
    auto y = [&](double p) { return static_cast<int>(frame.bottom - p * height + 0.5); };
    profile.push_back({x, y(Profile(z))});
    // The top end belongs to the top sublayer.
    const double i = std::min(std::floor(z * n), n - 1.0);
    // A step has the share at its sublayer's middle, as in SublayerShare: with 10 sublayers, z =
    // 0.27 falls in sublayer 2 and is drawn at Profile(0.25).
    stairs.push_back({x, y(Profile((i + 0.5) / n))});
  }
  graded::ChartPolyline(dc, profile, platform::RGB(255, 0, 0));
  graded::ChartPolyline(dc, stairs, platform::RGB(0, 0, 255));
  graded::ChartBorder(dc, frame);
  platform::EndPaint(dialog.DlgWindow(), &ps);
  dialog.DlgSetText(kGradedMixDlgChartText, MixtureText(CalcCx()));
  return 1;
}

INT_PTR GradedMixLayer::DialogDefaultMessage(LayerDialogExchange& dialog, HWND hwnd, UINT message,
                                             WPARAM wParam, LPARAM lParam) {
  // The chart sees the message first; what it does not take goes on to the base class.
  if (graded::ChartClick(dialog, kGradedMixDlgChartFrame, message, lParam)) return 1;
  return LayerBase::DialogDefaultMessage(dialog, hwnd, message, wParam, lParam);
}

// Reads the controls into the fields (direction 0), then writes the fields back (direction 1). The
// first pass ends by limiting the values, so the second shows the limited ones; the repaint then
// draws the chart from them.
int GradedMixLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  if (control != kSymmetric) return 0;
  dialog.DlgSetExchangeDirection(0);
  DialogExchangeAll(dialog);
  dialog.DlgSetExchangeDirection(1);
  DialogExchangeAll(dialog);
  if (dialog.DlgWindow() != nullptr) platform::InvalidateRect(dialog.DlgWindow(), nullptr, true);
  return 1;
}

int Intermix2Layer::DialogExchangeAll(LayerDialogExchange& dialog) {
  double* edits[5] = {&exponent, &count, &spare[0], &spare[1], &spare[2]};
  for (int i = 0; i < 5; ++i) dialog.DlgExchangeDouble(219 + i, *edits[i]);
  FitParmCheckBox(dialog, 225, 0);
  double shown = AngstromToSpectral(bandEdge);
  dialog.DlgExchangeDouble(224, shown);
  // The band edge is stored in angstroms and shown in the current spectral unit. It is converted
  // back only when reading, so merely showing the dialog cannot change it by rounding.
  if (dialog.DlgExchangeDirection() == 0) bandEdge = SpectralToAngstrom(shown);
  FitParmCheckBox(dialog, 230, 5);
  dialog.DlgExchangeCheck(kSymmetric, symmetric);
  if (dialog.DlgExchangeDirection() == 1 && dialog.DlgWindow() != nullptr)
    dialog.DlgSetText(kUnitSymbol, SpectralUnitSymbol());
  // The field may hold up to 500, but SublayerCount uses at most 200.
  Clamp(500);
  return 0;
}

int Scatter2Layer::DialogExchangeAll(LayerDialogExchange& dialog) {
  double* edits[5] = {&exponent, &count, &slopes, &innerH, &outerH};
  for (int i = 0; i < 5; ++i) dialog.DlgExchangeDouble(219 + i, *edits[i]);
  // Pairs of check box id and fit parameter index; the index must match the order in
  // FitParmAddress. The count, index 1, has no box here.
  static constexpr int kFitBoxes[4][2] = {{225, 0}, {227, 2}, {228, 3}, {229, 4}};
  for (const auto& f : kFitBoxes) FitParmCheckBox(dialog, f[0], f[1]);
  dialog.DlgExchangeDouble(224, slopeCount);
  FitParmCheckBox(dialog, 230, 5);
  dialog.DlgExchangeCheck(kSymmetric, symmetric);
  dialog.DlgExchangeCheck(3002, outerEqualsInner);
  static constexpr int kChoices[3] = {3026, 3032, 3033};
  dialog.DlgExchangeRadio(kChoices, 3, choice);
  Clamp(200);
  // Only the magnitudes are kept, so an entered -5 becomes 5.
  slopes = std::fabs(slopes);
  innerH = std::fabs(innerH);
  outerH = std::fabs(outerH);
  slopeCount = std::clamp(slopeCount, 1.0, 200.0);
  return 0;
}
