// Two pages of the signal display: the Stats Graph (sample by sample, the
// deviation of the co-added signal) and the spectrum on a logarithmic scale
// (the current one, the averaged one, or both). As the curve plot, each pass
// records one whole frame that replaces the previous one in the hardware
// window, so nothing accumulates.
//
// The deviations are those of the display's running statistics, kept about
// the running mean: on a large level with small noise the mean of squares
// less the squared mean would have lost every digit.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/measurement/signal/signal_display.h"
#include "platform/draw/gdi.h"

namespace {

// Each frame gets a new dc, so the handle must be fetched again after CreateRecordingDC and not
// kept from the previous frame.
platform::HDC SignalGraphDc(const SignalSurface& s) { return static_cast<platform::HDC>(s.dc); }

void SignalGraphTraceDraw(platform::HDC dc, const SignalTrace& t) {
  // Style 1 is a line, 0 is dots, 2 is both. A line needs two points; a single point shows only in
  // the dotted styles.
  if ((t.style == 1 || t.style == 2) && t.points.size() >= 2) {
    platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
    std::vector<POINT> pts(t.points.size());
    for (std::size_t i = 0; i < pts.size(); ++i) pts[i] = POINT{t.points.x[i], t.points.y[i]};
    platform::Polyline(dc, pts.data(), static_cast<int>(pts.size()));
  }
  if (t.style == 0 || t.style == 2)
    for (std::size_t i = 0; i < t.points.size(); ++i) {
      const int x = t.points.x[i], y = t.points.y[i];
      // Each point is a cross of five pixels in the trace's colour, set after the black line so
      // that it stays visible on top.
      platform::SetPixel(dc, x, y, t.color);
      platform::SetPixel(dc, x - 1, y, t.color);
      platform::SetPixel(dc, x + 1, y, t.color);
      platform::SetPixel(dc, x, y - 1, t.color);
      platform::SetPixel(dc, x, y + 1, t.color);
    }
}

void SignalGraphHLine(platform::HDC dc, int x0, int x1, int y) {
  platform::MoveToEx(dc, x0, y, nullptr);
  platform::LineTo(dc, x1, y);
}

// Blanks that widen a label: they follow the text at the left edge and precede it at the right
// edge.
const std::string kSignalGraphBlanks37(37, ' ');
const std::string kSignalGraphBlanks17(17, ' ');

// The plot geometry for n points: a margin of half a percent each side,
// 2 % of the height below and the curves within 96 % of it.
void SignalGraphGeometry(SignalDisplay_Class& s, double n) {
  // For n = 1000 the margin is 5 and the span 1009, so on a width of 1009 the scale is 1: sample 0
  // lies at 5 and sample 999 at 1004. With a height of 100 the offset is 2 and the curve height
  // 96, leaving 2 above.
  const SignalSurface& f = s.surface;
  const double h = f.bottom - f.top - 1;
  s.x_margin = 0.005 * n;
  const double span = n + 2 * s.x_margin - 1;
  // With n = 0 the span is -1; dividing by 1 instead keeps the scale finite and positive.
  s.x_scale = (f.right - f.left) / (span > 0 ? span : 1.0);
  s.y_offset = 0.02 * h;
  s.y_scale = 0.96 * h;
}

}  // namespace

int SignalDisplay_Class::DrawStatsGraph() {
  const std::size_t m = buf_stats.mean.size();
  SignalGraphGeometry(*this, n_pts);
  plot_y.assign(m, 0.0);
  // Range used below two co-adds, when there is no deviation yet: the zeros of plot_y then draw a
  // flat line on the base line.
  double lo = 0, hi = 1e-6;
  if (n_coadd >= 2) {
    lo = 9e99, hi = -9e99;
    for (std::size_t i = 0; i < m; ++i) {
      plot_y[i] = buf_stats.Sd(i);
      lo = std::min(lo, plot_y[i]);
      hi = std::max(hi, plot_y[i]);
    }
    // Equal deviations would give a range of zero. Widening by the same amount on both sides puts
    // the flat curve at mid-height.
    if (lo == hi) lo -= 1e-6, hi += 1e-6;
  }
  if (traces_sig.empty()) ResetTraces();
  PointArray& pts = traces_sig[0].points;
  PointArray_Resize(pts, m);
  // Still needed after the widening: on a very large deviation 1e-6 is lost in rounding and hi
  // equals lo again.
  const double range = hi - lo != 0 ? hi - lo : 1.0;
  for (std::size_t i = 0; i < m; ++i) {
    pts.x[i] = static_cast<std::int32_t>(x_scale * (x_margin + static_cast<double>(i)));
    // Pixel rows grow downwards, so the value is subtracted from the bottom. With lo = 1 and hi =
    // 3, a deviation of 2 lies half of y_scale above the base line.
    pts.y[i] =
        static_cast<std::int32_t>(surface.bottom - y_offset - (plot_y[i] - lo) / range * y_scale);
  }
  // The traces are shared with the spectrum page. Curves it left behind must be emptied, as the
  // drawing loop below goes through all of traces_sig.
  for (std::size_t i = 1; i < traces_sig.size(); ++i) traces_sig[i].points = PointArray{};
  for (SignalTrace& t : traces_fit) t.points = PointArray{};
  for (SignalTrace& t : traces_sig) t.style = 2;
  // The old surface is ended before surface.dc is overwritten, since its handle cannot be reached
  // through the surface afterwards.
  SurfaceEnd();
  surface.dc = platform::CreateRecordingDC(surface.width, surface.height, 96);
  platform::ReserveDrawOps(SignalGraphDc(surface), surface.frame_ops);
  platform::HDC dc = SignalGraphDc(surface);
  EraseRectWhite(dc, surface.left, surface.top, surface.right, surface.bottom);
  SurfaceText(0, 0, StrPrintf("%.5g", hi) + kSignalGraphBlanks37);
  SurfaceText(0, 0.5, StrPrintf("%.5g", (hi + lo) / 2) + kSignalGraphBlanks37);
  SurfaceText(0, 1, StrPrintf("%.5g", lo) + kSignalGraphBlanks37);
  SurfaceText(1, 1, kSignalGraphBlanks37 + StrPrintf("#=%d", n_coadd));
  platform::HPEN grid = platform::CreatePen(platform::PS_DOT, 1, 0xC0C0C0);
  platform::HGDIOBJ kept = platform::SelectObject(dc, grid);
  // Eleven lines in steps of a tenth of y_scale, on the same base line as the curve: j = 0 marks
  // lo and j = 10 marks hi.
  for (int j = 0; j <= 10; ++j)
    SignalGraphHLine(dc, 0, surface.right,
                     static_cast<int>(surface.bottom - j * 0.1 * y_scale - y_offset));
  // A pen must not be deleted while it is selected, so the former one goes back first.
  platform::SelectObject(dc, kept);
  platform::DeleteObject(grid);
  platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
  SignalGraphHLine(dc, 0, surface.right, surface.top - 1);
  for (SignalTrace& t : traces_sig) {
    SignalGraphTraceDraw(dc, t);
    t.prev_points = t.points;
  }
  FramePublish();
  return 0;
}

int SignalDisplay_Class::DrawSpectrum() {
  const ScopeDlg_Settings& s = ScopeDlg;
  // Below two co-added spectra the range is always taken afresh, so it is not held wide by values
  // from before.
  if (spectrum_view_changed != 0 || n_spec_coadd < 2) spectrum_view_changed = 1;
  if (traces_sig.empty()) ResetTraces();
  for (SignalTrace& t : traces_sig) t.style = 2;
  // The horizontal scale follows fmax and not the number of entries, so entries well beyond fmax
  // fall to the right of the surface.
  SignalGraphGeometry(*this, s.fmax);
  // The average curve and the current one by the view.
  auto magnitudes = [](const RunningArrayStats& re, const RunningArrayStats& im) {
    std::vector<double> v(std::min(re.mean.size(), im.mean.size()));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::hypot(re.mean[i], im.mean[i]);
    return v;
  };
  std::vector<double> average;
  const std::vector<double>* current = &MAG_now;
  // Views 4 to 7 pair a normalised average with mag_now; the others keep MAG_now. Both curves of a
  // view must come from the same kind of spectrum to be comparable.
  switch (s.spectrum_view) {
    case 2: average = magnitudes(FC_re_stats, FC_im_stats); break;
    case 3: average = MAG_stats.mean; break;
    case 4: average = mag_coadd, current = &mag_now; break;
    case 5: average = mag_norm_ave, current = &mag_now; break;
    case 6: average = magnitudes(fc_re_stats, fc_im_stats), current = &mag_now; break;
    case 7: average = mag_stats.mean, current = &mag_now; break;
    default: average = MAG_coadd; break;
  }
  std::vector<const std::vector<double>*> plotted;
  std::vector<std::size_t> slots;
  // Mode 2 shows the average alone, mode 3 both, other values only the current curve. The average
  // goes into slot 4, so traces_sig needs at least five entries in modes 2 and 3.
  if (s.display_mode != 2) plotted.push_back(current), slots.push_back(0);
  if (s.display_mode == 2 || s.display_mode == 3) plotted.push_back(&average), slots.push_back(4);
  SurfaceEnd();
  surface.dc = platform::CreateRecordingDC(surface.width, surface.height, 96);
  platform::ReserveDrawOps(SignalGraphDc(surface), surface.frame_ops);
  platform::HDC dc = SignalGraphDc(surface);
  EraseRectWhite(dc, surface.left, surface.top, surface.right, surface.bottom);
  double lo = 0, hi = 1;
  std::size_t k_entries = 0;
  for (std::size_t c = 0; c < plotted.size(); ++c) {
    // A copy, because entry 0 is overwritten below and the display's own spectrum must stay as it
    // is.
    std::vector<double> v = *plotted[c];
    const std::size_t k = v.size();
    // Two entries are the least that works, as entry 1 is read below. The message is published as
    // a frame of its own, and -1 tells the caller that no curve was drawn.
    if (k < 2) {
      SurfaceText(
          0, 0,
          StrPrintf("No spectrum data available for mode#%d.%d", s.spectrum_view, s.display_mode));
      FramePublish();
      return -1;
    }
    k_entries = k;
    // The decades of entries 1 on; the range only widens until the view
    // changes.
    lo = 9e99, hi = -9e99;
    for (std::size_t i = 1; i < k; ++i) lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
    // The logarithm needs a positive number: a smallest value of zero or below starts the scale at
    // 1e-9, that is at -9.
    lo = std::max(lo, 1e-9);
    if (!(hi > lo)) hi = lo + 1e-9;
    lo = std::log10(lo), hi = std::log10(hi);
    // Values from 0.003 to 45 have logarithms -2.52 and 1.65, which gives the whole decades -3 to
    // 2. A later spectrum from 0.02 to 30 would need only -2 to 2 but keeps the -3.
    if (spectrum_view_changed != 0) {
      spec_lo = std::floor(lo);
      spec_hi = std::ceil(hi);
      spectrum_view_changed = 0;
    }
    lo = std::min(std::floor(lo), spec_lo);
    hi = std::max(std::ceil(hi), spec_hi);
    spec_lo = lo, spec_hi = hi;
    v[0] = v[1];  // the DC term is not plotted on its own
    PointArray& pts = traces_sig[slots[c]].points;
    PointArray_Resize(pts, k);
    for (std::size_t l = 0; l < k; ++l) {
      pts.x[l] = static_cast<std::int32_t>(x_scale * (x_margin + static_cast<double>(l)));
      const double y = surface.bottom - y_offset - (std::log10(v[l]) - lo) / (hi - lo) * y_scale;
      // A zero entry (log minus infinity) lies at the bottom.
      pts.y[l] = static_cast<std::int32_t>(
          std::isnan(y) ? surface.bottom : std::clamp<double>(y, surface.top, surface.bottom));
    }
    // With v[0] set to v[1] above, the first two points coincide and the line starts at harmonic
    // 1.
    pts.x[0] = pts.x[1];
  }
  // Curves not shown are dropped.
  if (n_spec_coadd == 1 || (s.display_mode != 2 && s.display_mode != 3)) {
    for (std::size_t i = 4; i < 8 && i < traces_sig.size(); ++i)
      traces_sig[i].points = traces_fit[i].points = PointArray{};
  }
  // In mode 2 this removes the current curve that an earlier pass left in slots 0 to 3.
  if (s.display_mode != 1 && s.display_mode != 3) {
    for (std::size_t i = 0; i < 4 && i < traces_sig.size(); ++i)
      traces_sig[i].points = traces_fit[i].points = PointArray{};
  }
  // The limits are whole numbers here, so rounding only removes floating-point error. The minimum
  // of 1 protects the divisions below.
  spec_decades = std::max(1, static_cast<int>(std::lround(hi - lo)));
  // The labels are exponents, from the top down: a scale of -3 to 2 reads 2.0, 1.0, 0.0, -1.0,
  // -2.0, -3.0.
  for (int i = 0; i <= spec_decades; ++i)
    SurfaceText(0, static_cast<double>(i) / spec_decades,
                StrPrintf("%.1f", hi - i) + kSignalGraphBlanks37);
  SurfaceText(1, 0, kSignalGraphBlanks17 + StrPrintf("#%d", n_spec_coadd));
  SurfaceText(1, 1, kSignalGraphBlanks17 + StrPrintf("%d", static_cast<int>(k_entries) - 1));
  platform::HPEN grid = platform::CreatePen(platform::PS_DOT, 1, 0xC0C0C0);
  platform::HPEN grid2 = platform::CreatePen(platform::PS_DOT, 1, 0x808080);
  platform::HGDIOBJ kept = platform::SelectObject(dc, grid);
  // Each decade is split evenly in the logarithm, so the light lines between lie at about 2.15 and
  // 4.64 times the decade's start.
  const int thirds = 3 * spec_decades;
  for (int l = 0; l <= thirds; ++l)
    SignalGraphHLine(dc, 0, surface.right,
                     static_cast<int>(surface.bottom - y_scale * l / thirds - y_offset));
  platform::SelectObject(dc, grid2);
  // Drawn after the light lines, so that the darker pen covers every third one.
  for (int l = 0; l <= spec_decades; ++l)
    SignalGraphHLine(dc, 0, surface.right,
                     static_cast<int>(surface.bottom - y_scale * l / spec_decades - y_offset));
  // A vertical line every ten harmonics, darker at each hundred except 0. The extra 10 carries the
  // grid to the end of the curve or past it: 51 entries give lines from 0 to 60.
  for (std::size_t h = 0; h < k_entries + 10; h += 10) {
    const int x = static_cast<int>(x_scale * (x_margin + static_cast<double>(h)));
    platform::SelectObject(dc, h % 100 == 0 && h > 0 ? grid2 : grid);
    platform::MoveToEx(dc, x, surface.top, nullptr);
    platform::LineTo(dc, x, surface.bottom);
  }
  platform::SelectObject(dc, kept);
  platform::DeleteObject(grid);
  platform::DeleteObject(grid2);
  platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
  SignalGraphHLine(dc, 0, surface.right, surface.top - 1);
  // Cleared traces draw nothing, and their prev_points become empty as well.
  for (SignalTrace& t : traces_sig) {
    SignalGraphTraceDraw(dc, t);
    t.prev_points = t.points;
  }
  FramePublish();
  return 0;
}
