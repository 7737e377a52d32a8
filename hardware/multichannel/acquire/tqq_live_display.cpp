/*
 * Runs the live signal display: it measures over and over and shows each pass as a picture in the
 * hardware window until the operator cancels or a measurement fails. TqqLiveDisplay selects the
 * channels, starts the acquisition and then loops over GetData, whose results it reads from the
 * shared TqqAcq and TqqPSG() tables. The layout and frame functions are handed their numbers and
 * return a display list, so they need neither the window nor the controller. One channel gives a
 * waveform with its Fourier fit, all channels give a spectrum of DC, AC or their sum.
 */
#include "hardware/multichannel/acquire/tqq_live_display.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/remote_check.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "platform/draw/gdi.h"
#include "platform/ui/window.h"
#include "remote/dde_args.h"

namespace {

// The application font's character height and average width, in pixels.
constexpr int kLiveCharH = 16, kLiveCharW = 8;
// In the spectrum green is DC, blue is AC and red their sum; the waveform uses red for the raw
// samples.
constexpr platform::COLORREF kLiveGreen = platform::RGB(0, 255, 0),
                             kLiveBlue = platform::RGB(0, 0, 255),
                             kLiveRed = platform::RGB(255, 0, 0);

// Counts the frames handed to the window over all runs; nothing here sets it back to 0.
std::atomic<int> g_liveFrames{0};

// A plus of five pixels.
void LiveMarker(platform::HDC dc, int x, int y, platform::COLORREF c) {
  platform::SetPixel(dc, x - 1, y, c);
  platform::SetPixel(dc, x, y, c);
  platform::SetPixel(dc, x + 1, y, c);
  platform::SetPixel(dc, x, y - 1, c);
  platform::SetPixel(dc, x, y + 1, c);
}

void LiveLine(platform::HDC dc, int x0, int y, int x1) {
  platform::MoveToEx(dc, x0, y, nullptr);
  platform::LineTo(dc, x1, y);
}

// The band sums of one kind of value: the average over the measurement
// channels, the first tenth (UV), the first three (DUV) and the last three
// (NIR), each scaled as the display shows it.
struct LiveBands {
  double ave = 0, uv = 0, duv = 0, nir = 0;
};
// The values come in multiplied by the gain, so the bands divide it out again. DC values of 2.0 at
// gain 4 with factor 20 give an average of 2.0 / 4 * 20 = 10.
LiveBands LiveBandsOf(const std::vector<double>& v, int n, int gain, double factor) {
  double ave = 0, uv = 0, duv = 0, nir = 0;
  for (int j = 0; j < n && j < static_cast<int>(v.size()); ++j) {
    const double x = v[static_cast<std::size_t>(j)];
    ave += x;
    if (j <= 0.1 * n) uv += x;
    if (j < 3) duv += x;
    if (j >= n - 3) nir += x;
  }
  // A gain below 1 counts as 1, which also keeps a gain of 0 from dividing.
  const double g = std::max(gain, 1);
  LiveBands b;
  if (n > 0) {
    b.ave = ave / (g * n) * factor;
    b.uv = uv / (0.1 * n * g) * factor;
  }
  b.duv = duv / (3 * g) * factor;
  b.nir = nir / (3 * g) * factor;
  return b;
}

void LiveText(platform::HDC dc, int x, int y, platform::COLORREF c, const std::string& text) {
  platform::SetTextColor(dc, c);
  platform::TextOut(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

// Splits the window into a text band of height T above a graph. With height 480 and 2 lines, the
// font F is 38, T is 86, the zero line y0 is 381 and d is 2.9475 pixels per unit, so 100 units end
// right at the top of the graph.
TqqLiveLayout TqqLiveSpectrumLayout(int width, int height, int lines, int channels) {
  TqqLiveLayout l;
  l.width = std::max(width, 1);
  l.height = std::max(height, 1);
  const int h = l.height;
  // In a low window the text would take too much, so the font stays at 16 and the band follows the
  // lines: height 150 with 2 lines gives T = 35.
  if (lines * kLiveCharH > 0.18 * h) {
    l.F = 16;
    l.T = static_cast<int>((lines + 0.2) * kLiveCharH);
  } else {
    l.F = std::max(static_cast<int>(0.08 * h), kLiveCharH);
    l.T = static_cast<int>((0.08 * lines + 0.02) * h);
  }
  // Two more slots than channels leave a margin at both sides, as channel j stands at (j + 1) *
  // xs. With 44 channels in 640 pixels, the first is at 13 and the last at 612.
  l.xs = static_cast<double>(l.width) / (channels + 2);
  // So that 100 units span three quarters of the graph.
  l.d = (h - l.T - 1) * 0.0075000000187499995;
  // A quarter of the graph lies below the zero line, for negative values.
  l.y0 = static_cast<int>(h - 0.25 * (h - l.T));
  return l;
}

// Auto scaling overwrites l.d in the caller's layout, so a caller that wants to keep the fixed
// scale must pass a copy.
platform::draw::DisplayList TqqLiveSpectrumFrame(TqqLiveLayout& l, const TqqLiveSettings& s,
                                                 bool rce, const std::vector<double>& dc,
                                                 const std::vector<double>& ac, int gain,
                                                 int measurementChannels, bool overload) {
  const int total = static_cast<int>(std::min(dc.size(), ac.size()));
  const bool showAcDc = s.acDc != 0, ti = s.totalIntensity != 0;
  if (rce && s.autoScale != 0) {
    double m = 0;
    for (int j = 0; j < total; ++j) {
      const double D = dc[static_cast<std::size_t>(j)], A = ac[static_cast<std::size_t>(j)];
      // The scale follows the kinds of value that are shown, so a hidden DC does not flatten the
      // AC markers.
      if (showAcDc) m = std::max(m, D);
      if (!ti) m = std::max(m, A);
      if (showAcDc || ti) m = std::max(m, A + D);
    }
    // The largest value reaches three quarters of the graph: with m = 50, height 480 and T = 86, d
    // is 393 / 66.67 = 5.895 and the marker stands 294.75 pixels above zero. When nothing is above
    // 0 the layout's scale stays, which avoids a division by zero.
    if (m > 0) l.d = (l.height - l.T - 1) / (1.3333333333333333 * m);
  }
  platform::HDC dc0 = platform::CreateRecordingDC(l.width, l.height, 96);
  RECT graph{0, l.T, l.width, l.height};
  platform::FillRect(
      dc0, &graph, static_cast<platform::HBRUSH>(platform::GetStockObject(platform::WHITE_BRUSH)));
  platform::SelectObject(dc0, platform::GetStockObject(platform::BLACK_PEN));
  LiveLine(dc0, 0, l.T - 1, l.width);
  LiveLine(dc0, 0, l.y0, l.width);
  LiveLine(dc0, 0, l.height - 1, l.width);
  // Pixel rows grow downwards, so a larger value gets a smaller y.
  const auto yOf = [&](double v) { return static_cast<int>(l.y0 - v * l.d + 0.5); };
  for (int j = 0; j < total; ++j) {
    const int x = static_cast<int>((j + 1) * l.xs);
    const double D = dc[static_cast<std::size_t>(j)], A = ac[static_cast<std::size_t>(j)];
    if (showAcDc) LiveMarker(dc0, x, yOf(D), kLiveGreen);
    // AC is left out only for total intensity without acDc, where the sum stands alone. With
    // neither setting AC is the only marker, with acDc all three are drawn.
    if (!(ti && !showAcDc)) LiveMarker(dc0, x, yOf(A), kLiveBlue);
    if (ti || showAcDc) {
      // In the layout's own scale 100 units is the top of the graph, so a larger sum is held there
      // instead of running into the text.
      const double sum = s.autoScale == 0 ? std::min(A + D, 100.0) : A + D;
      LiveMarker(dc0, x, yOf(sum), kLiveRed);
    }
  }
  // The alignment channels follow the measurement channels in the tables; they are drawn but must
  // not enter the averages.
  const int n = std::clamp(measurementChannels, 0, total);
  const LiveBands acB = LiveBandsOf(ac, n, gain, 4);
  const LiveBands dcB = LiveBandsOf(dc, n, gain, rce ? 4 : 20);
  platform::HFONT font =
      platform::CreateFont(l.F, 0, 0, 0, 0, false, false, false, 0, 0, 0, 2, 0x20, "Arial");
  platform::HGDIOBJ oldFont = platform::SelectObject(dc0, font);
  const int x1 = 15 * kLiveCharW, x2 = 2 * kLiveCharW;
  const int y1 = static_cast<int>(0.1 * kLiveCharH);
  const int y2 = static_cast<int>(0.1 * kLiveCharH + l.F);
  const int y3 = static_cast<int>(0.1 * kLiveCharH + 2 * l.F);
  const std::string prefix = overload ? "(Overload) " : "";
  if (rce && ti) {
    LiveText(dc0, x1, y1, kLiveRed,
             StrPrintf("%sAve. AC+DC=%.2f,  Gain=%d                         ", prefix.c_str(),
                       acB.ave + dcB.ave, gain));
    LiveText(dc0, x2, y2, kLiveRed,
             StrPrintf("DUV=%.3f, UV=%.3f, NIR=%.3f                   ", acB.duv + dcB.duv,
                       acB.uv + dcB.uv, acB.nir + dcB.nir));
  } else if (rce) {
    LiveText(dc0, x1, y1, kLiveBlue,
             StrPrintf("%sAve. AC=%.2f,  Gain=%d                         ", prefix.c_str(), acB.ave,
                       gain));
    LiveText(dc0, x2, y2, kLiveBlue,
             StrPrintf("DUV=%.3f, UV=%.3f, NIR=%.3f                   ", acB.duv, acB.uv, acB.nir));
    // This third line needs a layout made for three lines, which TqqLiveDisplay asks for when acDc
    // is set without total intensity.
    if (showAcDc)
      LiveText(dc0, x2, y3, kLiveGreen,
               StrPrintf("Ave. DC=%.2f, DUV=%.3f, UV=%.3f, NIR=%.3f                 ", dcB.ave,
                         dcB.duv, dcB.uv, dcB.nir));
  } else {
    LiveText(dc0, x1, y1, kLiveGreen,
             StrPrintf("Ave. DC=%.3f,  Gain=%d                         ", dcB.ave, gain));
    LiveText(dc0, x2, y2, kLiveGreen,
             StrPrintf("DUV=%.3f  UV=%.4f  NIR=%.4f                   ", dcB.duv, dcB.uv, dcB.nir));
  }
  // The font must be out of the DC before it is deleted, and the display list must be taken before
  // the DC goes.
  platform::SelectObject(dc0, oldFont);
  platform::DeleteObject(font);
  platform::draw::DisplayList frame = platform::DisplayListOf(dc0);
  platform::DeleteDC(dc0);
  return frame;
}

// Fits the samples of one turn with a mean and the first, second and fourth harmonics, then draws
// samples and fit. A non-null sums receives p, a2, b2, a4, b4, a1, b1 in that order, which
// LiveWaveformPass reads by index.
platform::draw::DisplayList TqqLiveWaveformFrame(int width, int height,
                                                 const std::vector<float>& raw, bool rce,
                                                 double sums[7]) {
  const int w = std::max(width, 1), h = std::max(height, 1);
  // Element 0 of raw is not plotted or summed: sample j is raw[j + 1]. An empty vector gives n = 0
  // and a frame with the grid only.
  const int n = std::max(static_cast<int>(raw.size()) - 1, 0);
  const int T = static_cast<int>(3.5 * kLiveCharH);
  const double d = (h - T - 1) * 0.005;  // +-100 units fill the graph
  const int y0 = static_cast<int>(0.5 * (h + T));
  // n samples have n - 1 gaps; a single sample would divide by zero.
  const double xs = n > 1 ? static_cast<double>(w) / (n - 1) : w;
  double p = 0, a2 = 0, b2 = 0, a4 = 0, b4 = 0, a1 = 0, b1 = 0;
  for (int j = 0; j < n; ++j) {
    const double v = raw[static_cast<std::size_t>(j) + 1];
    const double th = 2 * M_PI * j / n;
    p += v;
    a2 += v * std::cos(2 * th), b2 += v * std::sin(2 * th);
    a4 += v * std::cos(4 * th), b4 += v * std::sin(4 * th);
    a1 += v * std::cos(th), b1 += v * std::sin(th);
  }
  if (n > 0) {
    p /= n;
    // A harmonic's sum over a full turn is n / 2 times its amplitude. For 10 + 3 cos(2 th) in 16
    // samples the cosine sum is 24, and 24 * 2 / 16 gives a2 = 3, while p = 160 / 16 = 10.
    for (double* c : {&a2, &b2, &a4, &b4, &a1, &b1}) *c *= 2.0 / n;
  }
  // Without rce only the mean and the second harmonic count, both in the drawn curve and in sums.
  if (!rce) a4 = b4 = a1 = b1 = 0;
  if (sums != nullptr) {
    const double v[7] = {p, a2, b2, a4, b4, a1, b1};
    std::copy(v, v + 7, sums);
  }
  platform::HDC dc0 = platform::CreateRecordingDC(w, h, 96);
  RECT graph{0, T, w, h};
  platform::FillRect(
      dc0, &graph, static_cast<platform::HBRUSH>(platform::GetStockObject(platform::WHITE_BRUSH)));
  platform::HPEN dotted = platform::CreatePen(platform::PS_DOT, 1, platform::RGB(192, 192, 192));
  platform::HGDIOBJ oldPen =
      platform::SelectObject(dc0, platform::GetStockObject(platform::BLACK_PEN));
  LiveLine(dc0, 0, T - 1, w);
  platform::SelectObject(dc0, dotted);
  // The fifth line would fall on the zero line, which is drawn solid below.
  for (int i = 1; i <= 9; ++i)
    if (i != 5) LiveLine(dc0, 0, static_cast<int>(0.1 * i * (h - T) + T), w);
  platform::SelectObject(dc0, platform::GetStockObject(platform::BLACK_PEN));
  LiveLine(dc0, 0, y0, w);
  LiveLine(dc0, 0, h - 1, w);
  std::vector<POINT> curve(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    const double th = 2 * M_PI * j / n;
    // The curve leaves out a1 and b1, so a first-harmonic part of the signal shows as markers
    // lying off the curve.
    const double v = p + a2 * std::cos(2 * th) + b2 * std::sin(2 * th) + a4 * std::cos(4 * th) +
                     b4 * std::sin(4 * th);
    curve[static_cast<std::size_t>(j)] = {static_cast<int>(j * xs), static_cast<int>(y0 - v * d)};
  }
  if (n > 1) platform::Polyline(dc0, curve.data(), n);
  for (int j = 0; j < n; ++j)
    LiveMarker(dc0, static_cast<int>(j * xs),
               static_cast<int>(y0 - raw[static_cast<std::size_t>(j) + 1] * d), kLiveRed);
  platform::SelectObject(dc0, oldPen);
  platform::DeleteObject(dotted);
  platform::draw::DisplayList frame = platform::DisplayListOf(dc0);
  platform::DeleteDC(dc0);
  return frame;
}

int TqqLiveFrames() { return g_liveFrames.load(); }

namespace {

// The hardware window's client size (a default without the window).
void LiveClientSize(int* w, int* h) {
  RECT client{0, 0, 640, 480};
  if (HWND hw = HardwareWindowHandle.load(); hw != nullptr) platform::GetClientRect(hw, &client);
  *w = client.right - client.left;
  *h = client.bottom - client.top;
}

// The values of every channel (measurement and alignment) as the spectrum
// shows them.
void LiveValues(bool rce, std::vector<double>* dc, std::vector<double>* ac) {
  // The coefficients are normalised, so multiplying by the intensity turns them back into a signal
  // amplitude. With gain 2, intensity 10, a2 = 0.3 and b2 = 0.4, the AC value is 2 * 10 * 0.5 =
  // 10.
  const TqqPSG_Class& g = TqqPSG();
  const int total = std::clamp(TqqChannels.count + TqqChannels.align, 0, kTqqMaxChannels);
  const double gain = TqqAcq.gain;
  dc->assign(static_cast<std::size_t>(total), 0.0);
  ac->assign(static_cast<std::size_t>(total), 0.0);
  for (int j = 0; j < total; ++j) {
    const auto u = static_cast<std::size_t>(j);
    double m = g.a2[u] * g.a2[u] + g.b2[u] * g.b2[u];
    if (rce) m += g.a4[u] * g.a4[u] + g.b4[u] * g.b4[u];
    (*dc)[u] = gain * g.DC[u];
    (*ac)[u] = gain * g.intensity[u] * std::sqrt(m);
  }
}

// One pass of the total-intensity mode: the polarizer at Az1 - 45, Az1,
// Az1 + 45 and Az1 + 90, the polarisation-independent intensity of every
// channel into dc (its DC part) and ac (its AC power); the best position
// (degrees from Az1) into *best. False when a measurement failed.
bool LiveTotalIntensity(std::vector<double>* dc, std::vector<double>* ac, int revs, double* best) {
  // Q and C are the DC differences between positions 90 degrees apart, S the sum of all four. For
  // a DC of 10 + 3 cos(2P), P counted from Az1, the readings 10, 13, 10, 7 give Q = 0, C = 6, S =
  // 40 and 0.5 * 6 + 0.25 * 40 = 13, the highest DC at any polarizer angle. AC is the root mean
  // square over the positions: powers of 4 each give 0.5 * sqrt(16) = 2.
  TqqPSG_Class& g = TqqPSG();
  const int total = std::clamp(TqqChannels.count + TqqChannels.align, 0, kTqqMaxChannels);
  std::vector<double> P(static_cast<std::size_t>(total)), S(P.size()), C(P.size()), Q(P.size());
  constexpr double kPositions[4] = {-45, 0, 45, 90};
  double sums[4] = {};
  int minGain = 10000;
  for (int k = 0; k < 4; ++k) {
    if (DDE_mode.load() != 0) DDE_GetInt(g.polMotor.backlash, "backlash=");
    g.TqqPolMove(g.Az1 + kPositions[k]);
    SaveCal();
    // The one-revolution reading only has to succeed; the second replaces its results, so the sums
    // use data taken well after the move. On failure dc, ac and best keep their former values.
    if (GetData(0, 1) != kTqqAcqValid || GetData(0, revs) != kTqqAcqValid) return false;
    minGain = std::min(minGain, TqqAcq.gain);
    for (int c = 0; c < total; ++c) {
      const auto u = static_cast<std::size_t>(c);
      const double Dn = g.intensity[u], D = g.DC[u];
      const double power = (g.a2[u] * Dn) * (g.a2[u] * Dn) + (g.b2[u] * Dn) * (g.b2[u] * Dn) +
                           (g.a4[u] * Dn) * (g.a4[u] * Dn) + (g.b4[u] * Dn) * (g.b4[u] * Dn);
      P[u] += power;
      S[u] += D;
      if (k == 0) Q[u] += D;
      if (k == 1) C[u] += D;
      if (k == 2) Q[u] -= D;
      if (k == 3) C[u] -= D;
      sums[k] += power;
    }
  }
  // The gain may differ between the positions, so one value, the smallest, scales the whole pass.
  // It must also stand in TqqAcq.gain, because the frame and the bands divide by that.
  TqqAcq.gain = minGain;
  dc->assign(P.size(), 0.0);
  ac->assign(P.size(), 0.0);
  for (std::size_t u = 0; u < P.size(); ++u) {
    (*dc)[u] = minGain * (0.5 * std::sqrt(Q[u] * Q[u] + C[u] * C[u]) + 0.25 * S[u]);
    (*ac)[u] = minGain * 0.5 * std::sqrt(P[u]);
  }
  // The 0 position needs a strictly larger total than every other.
  const double m45 = sums[0], zero = sums[1], p45 = sums[2], p90 = sums[3];
  // A tie between 0 and 90 goes to 90: totals of 5, 8, 5, 8 from -45 to 90 give 90. A tie between
  // -45 and 45 goes to 45.
  if (zero > p45 && zero > m45 && zero > p90)
    *best = 0;
  else if (p90 > p45 && p90 > m45)
    *best = 90;
  else
    *best = p45 < m45 ? -45 : 45;
  return true;
}

// One pass of the single-channel mode after its measurement: the frame,
// and the status text with the acquisition's coefficients and, once the
// system is calibrated, the channel's Psi and Delta.
void LiveWaveformPass(int channel, bool rce, int width, int height) {
  // The channel indexes the tables unchecked; TqqLiveDisplay has already refused any that is not a
  // measurement channel.
  TqqPSG_Class& g = TqqPSG();
  const auto u = static_cast<std::size_t>(channel);
  double sums[7] = {};
  HardwareLivePlotShow(TqqLiveWaveformFrame(width, height, TqqAcq.rawSignal, rce, sums));
  ++g_liveFrames;
  const double wvl = AngstromToSpectral(TqqChannelWvl(channel));
  std::string text;
  if (rce) {
    // M1 is the first harmonic's amplitude relative to the second and fourth together: a1 = 0.3,
    // b1 = 0.4 against a2 = 4, b2 = 3 gives 0.5 / 5 = 0.1. With no even part it is 0.
    const double even =
        sums[1] * sums[1] + sums[2] * sums[2] + sums[3] * sums[3] + sums[4] * sums[4];
    const double m1 = even > 0 ? std::sqrt((sums[5] * sums[5] + sums[6] * sums[6]) / even) : 0.0;
    // The byte B1 is the plus-minus sign in Latin-1. A hex escape swallows any hex digits after
    // it, so the next character must not be a digit or a letter from a to f.
    text = StrPrintf(
        "Channel = %i (%.5g %s)  Gain=%d     \nA2=%.4lf\xB1%.5lf B2=%.4lf\xB1%.5lf A4=%.4lf "
        "B4=%.4lf  M1=%.3f           ",
        channel, wvl, SpectralUnitSymbol(), TqqAcq.gain, g.a2[u], g.coefErr[u], g.b2[u],
        g.coefErr[u], g.a4[u], g.b4[u], m1);
  } else {
    text = StrPrintf(
        "Channel = %i (%.5g %s)  Gain=%d     \nAlpha = %.4lf\xB1%.5lf   Beta = %.4lf\xB1%.5lf     ",
        channel, wvl, SpectralUnitSymbol(), TqqAcq.gain, g.a2[u], g.coefErr[u], g.b2[u],
        g.coefErr[u]);
  }
  if (SystemNotCalibrated.load() == 0) {
    // The reduction takes the enabled channels only; the table from its
    // saved copy may leave the one shown out, which would show another
    // measurement's Psi and Delta. It is put back as it was.
    const std::uint8_t enabled = TqqChanEnabled[u];
    // The flag must be put back right after the reduction, since TqqLiveDisplay copies this table
    // into the saved one when it ends.
    TqqChanEnabled[u] = 1;
    TqqReduce(0, 99999.0f, 0);
    TqqChanEnabled[u] = enabled;
    text += StrPrintf("\nPsi = %.2f\xB1%.3f  Delta = %.2f\xB1%.3f     ", g.Psi[u], g.PsiErr[u],
                      g.Delta[u], g.DeltaErr[u]);
  }
  HardwareStatusText(text.c_str());
}

}  // namespace

// Returns 0 when the operator cancelled, -1 for a channel that is not a measurement channel, -2
// when the acquisition did not start and -3 when a measurement failed. Past the channel check
// there is no early return, so the stop, the jog's release and the copy of the enabled table run
// in every case.
int TqqLiveDisplay(const TqqLiveSettings& s) {
  const bool single = s.allChannels == 0;
  if (single && (s.channel < 0 || s.channel >= TqqChannels.count)) {
    // The controller sends the waveform of a measurement channel only.
    ShowErrorBox(StrPrintf("The waveform is shown for the measurement channels 0 to %d only",
                           TqqChannels.count - 1)
                     .c_str());
    return -1;
  }
  const bool rce = RceDetConfig.rceFlag != 0;
  const bool ti = s.totalIntensity != 0 && !single;
  const int revs = std::clamp(s.revs, 1, 2000);
  RemoteDisplayStatus(4);
  const auto measured = static_cast<std::size_t>(std::clamp(TqqChannels.count, 0, kTqqMaxChannels));
  // Works from the saved enabled flags of the measurement channels; the copy back at the end keeps
  // changes made meanwhile.
  std::copy_n(TqqChanEnabledSaved.begin(), measured, TqqChanEnabled.begin());
  HardwareAction action("Signal", 1, 0);
  HardwareStatusText("Moving Polarizer ...");
  TqqPSG_Class& g = TqqPSG();
  // Total intensity moves the polarizer itself in every pass, so it needs no starting position.
  if (!ti) g.TqqPolMoveTo(g.Az1 + s.polarizer);
  int result = 0;
  if (single) {
    // Drops the samples of an earlier run, so they cannot be drawn as this channel's waveform.
    TqqAcq.rawSignal.clear();
    TqqSelectChannels(s.channel);
    if (TqqAcqStart(kTqqModeRaw, revs, s.channel) != kTqqAcqValid) result = -2;
  } else {
    TqqSelectChannels(-1);
    if (TqqAcqStart(kTqqModeMeasure, revs, 0) != kTqqAcqValid) result = -2;
  }
  ZStage_Class* z = ActiveZStage();
  KBMove_Class* jog = z != nullptr && z->present != 0 ? CurrentZStageJog() : nullptr;
  if (jog != nullptr) jog->InitZStage(1, nullptr, nullptr);
  // Compared after the loop to tell whether the stage was jogged during the display.
  const int jogsBefore = jog != nullptr ? jog->jogCount : 0;
  int width = 0, height = 0;
  TqqLiveLayout layout;
  const int lines = s.acDc != 0 && !ti ? 3 : 2;
  const int channels = std::clamp(TqqChannels.count + TqqChannels.align, 0, kTqqMaxChannels);
  double best = 0;
  bool remoteLabels = false;
  std::vector<double> dc, ac;
  while (result == 0 && HardCancelFlag.load() == 0) {
    int w = 0, h = 0;
    LiveClientSize(&w, &h);
    // The sizes start at 0, so the first pass builds the layout; later passes rebuild it only
    // after a resize.
    if (w != width || h != height) {
      width = w, height = h;
      layout = TqqLiveSpectrumLayout(w, h, lines, channels);
    }
    // The frame may rescale its layout, so it gets a copy and the fixed scale is there again for
    // the next pass.
    TqqLiveLayout now = layout;
    if (single) {
      if (GetData(kTqqModeRaw, revs) != kTqqAcqValid) {
        result = -3;
        break;
      }
      LiveWaveformPass(s.channel, rce, w, h);
      if (jog != nullptr) jog->Tick(0, 0);
      WaitWithMessages(0);
      continue;
    }
    if (ti) {
      if (!LiveTotalIntensity(&dc, &ac, revs, &best)) result = -3;
    } else if (GetData(0, revs) != kTqqAcqValid) {
      result = -3;
    } else {
      LiveValues(rce, &dc, &ac);
    }
    // A failed measurement (its message shown) ends the display: a lost
    // link gives no data to draw, pass after pass.
    if (result != 0) break;
    HardwareLivePlotShow(TqqLiveSpectrumFrame(now, s, rce, dc, ac, TqqAcq.gain, TqqChannels.count,
                                              TqqAcq.overflow != 0));
    ++g_liveFrames;
    HardwareStatusText("");
    // The factors must match those in TqqLiveSpectrumFrame, or the remote display and the picture
    // would show different numbers for the same signal.
    const LiveBands acB = LiveBandsOf(ac, TqqChannels.count, TqqAcq.gain, 4);
    const LiveBands dcB = LiveBandsOf(dc, TqqChannels.count, TqqAcq.gain, rce ? 4 : 20);
    // The labels are sent once; later passes overwrite the numbers only.
    if (!remoteLabels) {
      RemoteDisplayText2(0, 0, "Ave=               ", 0, " UV=              ");
      remoteLabels = true;
    }
    RemoteDisplayText2(0, 4, StrPrintf("%7.2f", rce ? acB.ave : dcB.ave).c_str(), 4,
                       StrPrintf("%7.2f", rce ? acB.uv : dcB.uv).c_str());
    if (jog != nullptr) jog->Tick(0, 0);
    WaitWithMessages(0);
  }
  // The multi-revolution path (-1) is left without a stop call here.
  if (TqqIntrNum != -1) TqqAcqStop();
  if (jog != nullptr) {
    // A new alignment position is taken only if the stage was jogged. The stage pointer is valid
    // here, because a jog is only set up for a present stage.
    if (jog->jogCount != jogsBefore) z->NewAlignPos(1, 0);
    jog->UnHook();
  }
  // After a cancel the polarizer is left where the signal was strongest in the last complete pass,
  // or at Az1 if none was completed. After a failure it stays where it stopped.
  if (ti && result == 0) g.TqqPolMoveTo(g.Az1 + best);
  HardwareLivePlotClear();
  RemoteDisplayStatus(2);
  std::copy_n(TqqChanEnabled.begin(), measured, TqqChanEnabledSaved.begin());
  // Only the failed start needs a message here; a failed measurement has already shown its own.
  if (result == -2) ShowErrorBox("The detector's acquisition did not start");
  return result;
}
