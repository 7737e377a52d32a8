// The signal display's drawing: the plot rectangle below the status text,
// the curves of the latest buffer, the co-added average and the background
// as crosses, each with a line through its reconstruction from a few
// harmonics (cosine and sine tables cached per harmonic), the grid, the
// level lines of the detailed plot, and the spectrum deviation graph.
//
// Each pass records one whole frame and hands it to the hardware window,
// which shows it in place of the previous frame: nothing accumulates
// however long the display runs (a display recording for days would
// otherwise keep every curve it ever drew).
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/hardware_state.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/measurement/signal/signal_display.h"
#include "platform/draw/gdi.h"
#include "platform/ui/window.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

platform::HDC Dc(const SignalSurface& s) { return static_cast<platform::HDC>(s.dc); }

// Marks a sample as a plus of five pixels, the centre and its four neighbours, so single points
// stay visible.
void Cross(platform::HDC dc, int x, int y, std::uint32_t color) {
  platform::SetPixel(dc, x, y, color);
  platform::SetPixel(dc, x - 1, y, color);
  platform::SetPixel(dc, x + 1, y, color);
  platform::SetPixel(dc, x, y - 1, color);
  platform::SetPixel(dc, x, y + 1, color);
}

// Pairs the parallel x and y arrays into points for one connected line. Fewer than two points draw
// nothing.
void Polyline(platform::HDC dc, const PointArray& p) {
  if (p.size() < 2) return;
  std::vector<POINT> pts(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) pts[i] = POINT{p.x[i], p.y[i]};
  platform::Polyline(dc, pts.data(), static_cast<int>(pts.size()));
}

// Style 0 draws crosses, 1 a connected line, 2 both. The trace's own colour applies to the crosses
// only, since the line takes the black stock pen. The line goes first, so the crosses of style 2
// lie on top of it.
void TraceDraw(platform::HDC dc, const SignalTrace& t) {
  if (t.style == 1 || t.style == 2) {
    platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
    Polyline(dc, t.points);
  }
  if (t.style == 0 || t.style == 2)
    for (std::size_t i = 0; i < t.points.size(); ++i)
      Cross(dc, t.points.x[i], t.points.y[i], t.color);
}

// Slots 4 to 7 (the average) turn green and 8 to 11 (the background) blue. Slots 0 to 3 keep the
// colour they have.
void GroupColours(std::vector<SignalTrace>& v) {
  for (std::size_t i = 4; i < v.size() && i < 12; ++i)
    v[i].color = i < 8 ? platform::RGB(0, 255, 0) : platform::RGB(0, 0, 255);
}

// Clears the four slots from first on, the remembered previous points as well, and stops at the
// end of a shorter vector.
void EmptyGroup(std::vector<SignalTrace>& v, std::size_t first) {
  for (std::size_t i = first; i < first + 4 && i < v.size(); ++i) {
    v[i].points = PointArray{};
    v[i].prev_points = PointArray{};
  }
}

}  // namespace

// Takes the drawing size from the hardware window and the text line height from a short-lived
// recording context, and leaves surface.dc alone. ResetTraces derives the plot rectangle from
// these values, so it has to come later.
int SignalDisplay_Class::SurfaceBegin() {
  HWND hw = HardwareWindowHandle.load();
  // This size stands in when there is no hardware window.
  RECT client{0, 0, 640, 480};
  if (hw != nullptr) platform::GetClientRect(hw, &client);
  // A minimised window has an empty client area; the lower limit of 1 keeps the recording size
  // positive.
  surface.width = std::max(1, static_cast<int>(client.right - client.left));
  surface.height = std::max(1, static_cast<int>(client.bottom - client.top));
  platform::HDC dc = platform::CreateRecordingDC(surface.width, surface.height, 96);
  platform::TEXTMETRIC tm{};
  platform::GetTextMetrics(dc, &tm);
  platform::DeleteDC(dc);
  surface.line_height = tm.tmHeight + tm.tmExternalLeading;
  return 0;
}

// Releases the recording context if there is one. Clearing the pointer makes a second call
// harmless, which the passes rely on: they call it before creating a context, and FramePublish
// calls it again after taking the frame.
int SignalDisplay_Class::SurfaceEnd() {
  if (surface.dc != nullptr) platform::DeleteDC(Dc(surface));
  surface.dc = nullptr;
  return 0;
}

// Sets up twelve slots for the samples and twelve for their fits, then the plot rectangle.
// BuildCurve ignores a slot that does not exist, so no curve appears before this has run.
int SignalDisplay_Class::ResetTraces() {
  traces_sig.assign(12, SignalTrace{});
  traces_fit.assign(12, SignalTrace{});
  GroupColours(traces_sig);
  GroupColours(traces_fit);
  for (SignalTrace& t : traces_sig) t.style = 0;
  for (SignalTrace& t : traces_fit) t.style = 1;
  surface.left = 0;
  surface.right = surface.width;
  surface.bottom = surface.height;
  // Three and a half text lines are left free above the plot: a line height of 16 puts the top at
  // 56.
  surface.top = static_cast<int>(3.5 * surface.line_height);
  return 0;
}

// Fills one row per harmonic h with cos and sin of 2 pi h j / n for each sample j. With n = 4 and
// h = 1 the row is (1,0), (0,1), (-1,0), (0,-1), up to rounding. The row length comes from n_pts,
// which BuildCurve sets for the duration of the call.
int SignalDisplay_Class::FitTables() {
  fit_tables.assign(fit_harmonics.size(), {});
  const int n = std::max(n_pts, 1);
  inv_n = 1.0 / n;
  for (std::size_t k = 0; k < fit_harmonics.size(); ++k) {
    const int h = fit_harmonics[k];
    std::vector<std::complex<double>>& t = fit_tables[k];
    t.assign(static_cast<std::size_t>(n), {0, 0});
    // Harmonic 0 keeps a row of zeros because BuildCurve adds the mean itself. A row of ones would
    // add twice the mean on top of it.
    if (h == 0) continue;
    for (int j = 0; j < n; ++j) {
      const double a = j * h * inv_n * 2 * kPi;
      t[static_cast<std::size_t>(j)] = {std::cos(a), std::sin(a)};
    }
  }
  return 0;
}

// Turns a source buffer into the pixel points of sample slot a and into the fitted curve of the
// same slot in traces_fit. The scales, margins and, in the detailed plot, disp_min and disp_max
// must be set first, as DrawSignal does. An empty source leaves the slot's old points in place.
int SignalDisplay_Class::BuildCurve(int a, const std::vector<double>& source) {
  const std::size_t n = source.size();
  if (n == 0 || static_cast<std::size_t>(a) >= traces_sig.size()) return 0;
  PointArray_Resize(sample_pos, n);
  plot_y.resize(n);
  plot_mean = 0;
  auto_gain = 1;
  auto_mid = 0;
  if (detailed != 0) {
    auto_mid = (disp_min + disp_max) / 2;
    // The detailed plot centres the display range on mid_scale and stretches it to 99% of full
    // scale, with the stretch limited to 250 before that factor. With full_scale 10 and a range of
    // 2 to 4 the middle is 3 and the gain min(5, 250) * 0.99 = 4.95. The range must not be zero;
    // BufferStats widens equal extremes for that reason.
    auto_gain = std::min(full_scale / (disp_max - disp_min), 250.0) * 0.99;
  }
  PointArray& pts = traces_sig[static_cast<std::size_t>(a)].points;
  PointArray_Resize(pts, n);
  const double top = surface.top, bottom = surface.bottom;
  for (std::size_t i = 0; i < n; ++i) {
    const double y = ((source[i] - auto_mid) * auto_gain + mid_scale) * y_scale + top + y_offset;
    // The fit below works on this unclamped value, so samples held at the edge of the rectangle do
    // not distort it.
    plot_y[i] = y;
    // std::clamp requires its lower limit not to exceed the upper one, which fails when the window
    // is too low for the text area. The value then passes unchanged.
    const double held = top > bottom ? y : std::clamp(y, top, bottom);
    pts.x[i] = static_cast<std::int32_t>(x_scale * (x_margin + static_cast<double>(i)));
    pts.y[i] = static_cast<std::int32_t>(held);
  }
  // The tables are reused as long as the number of harmonics and the row length match; otherwise
  // they are computed again for this source.
  bool rebuild = fit_tables.size() != fit_harmonics.size();
  for (const auto& t : fit_tables) rebuild = rebuild || t.size() != n;
  if (rebuild) {
    // FitTables reads its length from n_pts, so the source's length is lent to it and the
    // display's own count put back before the result is checked.
    const int kept = n_pts;
    n_pts = static_cast<int>(n);
    const int r = FitTables();
    n_pts = kept;
    if (r != 0) return -1;
  }
  // Needed even when the tables were reused. With no harmonics at all FitTables is not called, yet
  // the mean below still needs the factor.
  inv_n = 1.0 / static_cast<double>(n);
  fit_a.assign(fit_harmonics.size(), 0);
  fit_b.assign(fit_harmonics.size(), 0);
  // Projects the pixel curve on each cosine and sine. For heights 5, 3, 1, 3 and harmonic 1 the
  // cosine sum is 5 - 1 = 4, giving 2 * 4 / 4 = 2, and the sine sum is 3 - 3 = 0. With the mean 3
  // the fit returns 5, 3, 1, 3.
  for (std::size_t k = 0; k < fit_harmonics.size(); ++k) {
    double c = 0, s = 0;
    for (std::size_t j = 0; j < n; ++j) {
      c += plot_y[j] * fit_tables[k][j].real();
      s += plot_y[j] * fit_tables[k][j].imag();
    }
    fit_a[k] = 2 * c * inv_n;
    fit_b[k] = 2 * s * inv_n;
  }
  double sum = 0;
  for (double y : plot_y) sum += y;
  plot_mean = sum * inv_n;
  PointArray& fit = traces_fit[static_cast<std::size_t>(a)].points;
  if (PointArray_Resize(fit, n) != 0) return 0;
  for (std::size_t j = 0; j < n; ++j) {
    double y = plot_mean;
    for (std::size_t k = 0; k < fit_harmonics.size(); ++k)
      y += fit_tables[k][j].real() * fit_a[k] + fit_tables[k][j].imag() * fit_b[k];
    fit.x[j] = pts.x[j];
    fit.y[j] = static_cast<std::int32_t>(y);
  }
  return 0;
}

// Draws up to five horizontal lines around mid_scale, spaced by step. DrawSignal passes auto_gain
// as the step, so neighbouring lines lie one unit of the source signal apart. The pen is selected
// before the early return, so it stays selected even when no line is drawn.
int SignalDisplay_Class::DrawLevels(int stock_pen, double yscale, double step) {
  platform::HDC dc = Dc(surface);
  platform::SelectObject(dc, platform::GetStockObject(stock_pen));
  if (detailed == 0 || step <= 0) return 0;
  for (int j = -2; j <= 2; ++j) {
    const double y = surface.top + (step * j + mid_scale) * yscale;
    // Levels on or beyond the edge of the rectangle are left out rather than moved to it.
    if (surface.top < y && y < surface.bottom) {
      platform::MoveToEx(dc, surface.left, static_cast<int>(y), nullptr);
      platform::LineTo(dc, surface.right, static_cast<int>(y));
    }
  }
  return 0;
}

// Places text by fractions of the plot rectangle, (0, 0) being the top left. The alignment follows
// the position, so text at an edge extends inwards: (0, 1) sets it on the bottom left corner. The
// exact comparisons with 0 and 1 work because the clamp returns precisely those values for
// anything outside.
int SignalDisplay_Class::SurfaceText(double x, double y, const std::string& text) {
  platform::HDC dc = Dc(surface);
  x = std::clamp(x, 0.0, 1.0);
  y = std::clamp(y, 0.0, 1.0);
  unsigned align = platform::TA_CENTER | platform::TA_BASELINE;
  if (x == 0 && y == 0)
    align = platform::TA_LEFT | platform::TA_TOP;
  else if (x == 0 && y == 1)
    align = platform::TA_LEFT | platform::TA_BOTTOM;
  else if (x == 1 && y == 0)
    align = platform::TA_RIGHT | platform::TA_TOP;
  else if (x == 1 && y == 1)
    align = platform::TA_RIGHT | platform::TA_BOTTOM;
  else if (x == 0)
    align = platform::TA_LEFT | platform::TA_BASELINE;
  else if (x == 1)
    align = platform::TA_RIGHT | platform::TA_BASELINE;
  else if (y == 0)
    align = platform::TA_CENTER | platform::TA_TOP;
  else if (y == 1)
    align = platform::TA_CENTER | platform::TA_BOTTOM;
  const unsigned kept = platform::SetTextAlign(dc, align);
  platform::TextOut(
      dc, surface.left + static_cast<int>(std::lround(x * (surface.right - surface.left))),
      surface.top + static_cast<int>(std::lround(y * (surface.bottom - surface.top))), text.c_str(),
      static_cast<int>(text.size()));
  platform::SetTextAlign(dc, kept);
  return 0;
}

// Computes range, scales and curves first, then records the frame and publishes it. In modes 1 to
// 3 the low bit of the mode selects the current buffer (slot 0) and the next bit the average (slot
// 4). The background in slot 8 has its own switch.
int SignalDisplay_Class::DrawSignal() {
  GroupColours(traces_sig);
  GroupColours(traces_fit);
  // DrawSpectrumStd leaves style 2 on the slots it used, so the styles are set again on each pass.
  for (SignalTrace& t : traces_sig) t.style = 0;
  for (SignalTrace& t : traces_fit) t.style = 1;
  const int mode = ScopeDlg.display_mode;
  if (mode == 2) {
    disp_min = ave_min, disp_max = ave_max;
  } else if (mode == 3) {
    // With both curves shown the range covers both, so one scale serves them.
    disp_min = std::min(buf_min, ave_min), disp_max = std::max(buf_max, ave_max);
  } else {
    disp_min = buf_min, disp_max = buf_max;
  }
  x_margin = detailed != 0 ? 0.005 * n_pts : 0;
  // Spreads the samples over the width with the margin on both sides. With 101 points, no margin
  // and a width of 640 the scale is 6.4, and sample 100 lands on 640.
  x_scale = (surface.right - surface.left) / (n_pts + 2 * x_margin - 1);
  const double h = surface.bottom - surface.top - 1;
  y_offset = 0.01 * h;
  // The values 0 to full_scale + 1 take 98% of the height, and y_offset leaves 1% free above them.
  y_scale = 0.98 * h / (full_scale + 1);
  if ((mode & 1) != 0) BuildCurve(0, buf);
  if ((mode & 2) != 0) BuildCurve(4, buf_ave_disp);
  if (ScopeDlg.show_bkgd != 0) BuildCurve(8, bkgd_disp);
  if (mode != mode_prev) {
    if ((mode & 3) != 1) EmptyGroup(traces_sig, 0), EmptyGroup(traces_fit, 0);
    if ((mode & 3) != 2) EmptyGroup(traces_sig, 4), EmptyGroup(traces_fit, 4);
  }
  // The average of a single buffer coincides with that buffer, so it is shown from the second one
  // on.
  if (n_coadd == 1) EmptyGroup(traces_sig, 4), EmptyGroup(traces_fit, 4);
  if (ScopeDlg.show_bkgd == 0) EmptyGroup(traces_sig, 8), EmptyGroup(traces_fit, 8);
  // The frame of this pass: the plot rectangle white, then grid, levels,
  // text and curves (the erase of the previous curves is the frame's own
  // white rectangle).
  SurfaceEnd();
  surface.dc = platform::CreateRecordingDC(surface.width, surface.height, 96);
  // The operation count of the last published frame sizes this one in advance.
  platform::ReserveDrawOps(Dc(surface), surface.frame_ops);
  platform::HDC dc = Dc(surface);
  EraseRectWhite(dc, surface.left, surface.top, surface.right, surface.bottom);
  platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
  platform::MoveToEx(dc, 0, surface.top - 1, nullptr);
  platform::LineTo(dc, surface.right, surface.top - 1);
  platform::HPEN grid = platform::CreatePen(platform::PS_DOT, 1, 0xC0C0C0);
  platform::HGDIOBJ kept = platform::SelectObject(dc, grid);
  for (int i = 1; i <= 5; ++i) {
    const int y = static_cast<int>(surface.top + (surface.bottom - surface.top) * i / 6.0);
    platform::MoveToEx(dc, 0, y, nullptr);
    platform::LineTo(dc, surface.right, y);
  }
  // The grid pen is taken out of the context before it is deleted, since GDI objects must not be
  // deleted while selected.
  platform::SelectObject(dc, kept);
  platform::DeleteObject(grid);
  DrawLevels(platform::BLACK_PEN, y_scale, auto_gain);
  grid_prev_scale = y_scale;
  grid_prev_step = auto_gain;
  platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
  if (mode == 2 || mode == 3) SurfaceText(0, 1, StrPrintf("#=%d ", n_coadd));
  // Fits come before samples and high slots before low ones, so the crosses cover the fitted lines
  // and the current buffer in slot 0 ends on top.
  for (std::size_t i = traces_fit.size(); i-- > 0;) {
    TraceDraw(dc, traces_fit[i]);
    traces_fit[i].prev_points = traces_fit[i].points;
  }
  for (std::size_t i = traces_sig.size(); i-- > 0;) {
    TraceDraw(dc, traces_sig[i]);
    traces_sig[i].prev_points = traces_sig[i].points;
  }
  FramePublish();
  return 0;
}

// Plots the standard deviation of each harmonic on a logarithmic scale. When there is nothing to
// plot it publishes a frame holding only a message and returns -1, so the window never keeps a
// stale graph.
int SignalDisplay_Class::DrawSpectrumStd() {
  const int view = ScopeDlg.spectrum_view;
  SurfaceEnd();
  surface.dc = platform::CreateRecordingDC(surface.width, surface.height, 96);
  platform::ReserveDrawOps(Dc(surface), surface.frame_ops);
  platform::HDC dc = Dc(surface);
  EraseRectWhite(dc, surface.left, surface.top, surface.right, surface.bottom);
  if (n_spec_coadd < 2) {
    SurfaceText(0, 0, "Need more than 1 measurement for standard deviation graph.");
    FramePublish();
    return -1;
  }
  // The deviations of each series, from the running spreads (no
  // cancellation between the mean of squares and the squared mean).
  std::vector<const RunningArrayStats*> series;
  // Deviations below this floor do not stretch the scale. The normalised views 5 and 7 use a lower
  // one.
  double floor = 1e-5;
  switch (view) {
    case 2: series = {&FC_re_stats, &FC_im_stats}; break;
    case 5: series = {&fc_re_stats, &fc_im_stats}, floor = 1e-7; break;
    case 3: series = {&MAG_stats}; break;
    case 7: series = {&mag_stats}, floor = 1e-7; break;
    default:
      SurfaceText(0, 0,
                  StrPrintf("Spectrum_mode does not have associated standard deviation graph. "
                            "mode=#%d",
                            view));
      FramePublish();
      return -1;
  }
  double lo = 9e99, hi = -9e99;
  std::size_t n = 0;
  for (const RunningArrayStats* s : series) {
    n = std::max(n, s->var.size());
    for (std::size_t i = 0; i < s->var.size(); ++i) {
      lo = std::min(lo, s->Sd(i));
      hi = std::max(hi, s->Sd(i));
    }
  }
  // Raising the lower end to the floor keeps the logarithm finite when a deviation is zero, and
  // the next line keeps the upper end above it.
  lo = std::max(lo, floor);
  if (hi <= lo) hi = lo + 1e-9;
  // The axis runs over whole decades: deviations from 3e-4 to 0.02 give -4 to -1, a span of 3, and
  // 1e-3 then sits a third of the way up. A span of at least 1 avoids a division by zero.
  const double dlo = std::floor(std::log10(lo)), dhi = std::ceil(std::log10(hi));
  const double span = std::max(dhi - dlo, 1.0);
  x_margin = 0.005 * static_cast<double>(n);
  x_scale = (surface.right - surface.left) / (static_cast<double>(n) + 2 * x_margin - 1);
  const double h = surface.bottom - surface.top;
  y_offset = 0.02 * h;
  y_scale = 0.96 * h;
  // A single series uses slot 0. A pair puts the real parts in slot 4 and the imaginary parts in
  // slot 8, whose group colours tell them apart.
  const std::size_t slots[3] = {series.size() == 1 ? 0u : 4u, 8u, 0u};
  for (std::size_t k = 0; k < series.size(); ++k) {
    SignalTrace& t = traces_sig[slots[k]];
    t.style = 2;
    t.points = PointArray{};
    for (std::size_t i = 0; i < series[k]->var.size(); ++i) {
      const double d = series[k]->Sd(i);
      // Tiny or zero deviations get no point. The others keep the x of their own harmonic, and
      // those just under the floor may be held at the bottom edge.
      if (d < floor / 10) continue;
      const double x = (static_cast<double>(i) + x_margin) * x_scale;
      const double y = surface.bottom - y_offset - (std::log10(d) - dlo) / span * y_scale;
      t.points.x.push_back(
          static_cast<std::int32_t>(std::clamp<double>(x, surface.left, surface.right)));
      t.points.y.push_back(
          static_cast<std::int32_t>(std::clamp<double>(y, surface.top, surface.bottom)));
    }
  }
  for (std::size_t i = traces_sig.size(); i-- > 0;) {
    TraceDraw(dc, traces_sig[i]);
    traces_sig[i].prev_points = traces_sig[i].points;
  }
  FramePublish();
  return 0;
}

// Takes the recorded operations out of the context, hands them to the window and closes the
// context. The count is read before the move, which gives the list away. A device context copied
// from surface.dc must not be used after this call.
void SignalDisplay_Class::FramePublish() {
  if (surface.dc == nullptr) return;
  platform::draw::DisplayList frame = platform::TakeDisplayList(Dc(surface));
  surface.frame_ops = frame.ops.size();
  HardwareLivePlotShow(std::move(frame));
  SurfaceEnd();
}
