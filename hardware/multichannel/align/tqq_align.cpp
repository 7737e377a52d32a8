// The crosshair alignment, the Z alignment and the quad detector's remote
// command of the multichannel family.
#include "hardware/multichannel/align/tqq_align.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/measurement/align/z_align.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/motion/translator/rtheta_align.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/align/tqq_align_objects.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/draw/gdi.h"
#include "platform/ui/window.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "remote/dde_args.h"

// Runs the spot alignment of the multichannel instrument in two forms, a repeated reading of the
// quad detector shown as a crosshair and a search for the right Z height, and serves the remote
// commands for both. A crosshair run prepares the acquisition, then measures, jogs, draws and
// replies in a loop until a cancel, a failure or the reading limit, and then undoes its
// preparation. Readings travel through the shared TqqAcq state, and the multiplexer test gets its
// numbers by parsing the reply text that the crosshair run leaves in DDE_Return. Settings changed
// for one run are put back at its end.
int TqqAlignDiag = 0;
std::atomic<int> TqqAutoAlignFollowUp{0};

namespace {

// The crosshair display's range of the quad values (decades of the bars).
constexpr double kAlignDisplayMin = 0.05, kAlignDisplayMax = 500;

// The revolutions per reading of the alignments (the global count that an
// alignment sets for its own run).
int g_alignRevs = 10;

// The multiplexer test's series: its start and row number survive between
// commands.
struct QuadSeries {
  // While this is false the next multiplexer test starts a new series whatever its argument;
  // startMs and row mean nothing until then.
  bool running = false;
  std::uint32_t startMs = 0;
  int row = 0;
} g_quadSeries;

// Minutes from one tick to another (a wrapped counter corrected by 2^32).
double MinutesSince(std::uint32_t from, std::uint32_t now) {
  // The subtraction is done in double so that a wrap shows as a negative number. From 4294967000
  // to 704 gives -4294966296, and adding 2^32 leaves 1000 ms. Only one wrap can be corrected, so
  // spans must stay below about 49.7 days.
  double ms = static_cast<double>(now) - static_cast<double>(from);
  if (ms < 0) ms += 4294967296.0;
  return ms / 60000.0;
}

// False, with the command's error, when one of the keys given holds
// something other than a finite number; nothing has been changed then.
bool TqqAlignNumbers(const char* command, std::initializer_list<const char*> keys) {
  // An absent key is skipped, since every argument is optional. A value passes only if strtod
  // consumes the whole text, so "1e3" is accepted, while "5mm", an empty value, "inf" and "nan"
  // are refused.
  for (const char* key : keys) {
    if (!DDE_HasKey(key)) continue;
    std::string text;
    DDE_GetStdString(text, key);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end == text.c_str() || *end != '\0' || !std::isfinite(v)) {
      ShowErrorBoxS(StrPrintf("%s: %s must be a number (got \"%s\")", command, key, text.c_str()));
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- the crosshair display ----------------------------------------------------------

void TqqAlignView::Layout(int w, int h) {
  // The floor of 1 keeps the later divisions and the recording context away from a zero or
  // negative size when the window is minimised.
  width = std::max(w, 1);
  height = std::max(h, 1);
  const int line = 16;
  // The top strip holds two text lines. At height 480 it is 18 percent, 86 pixels; below about 178
  // pixels that would be less than two lines of 16, so it becomes a fixed 35.
  top = 2 * line > 0.18 * height ? static_cast<int>(2.2 * line)
                                 : static_cast<int>(std::lround(0.18 * height));
  half = std::max(1, (height - top) / 2);
  // Pixels per decade: the display range 0.05 to 500 spans four decades, so a half height of 197
  // gives 49.25 pixels for each factor of ten.
  barScale = half / (std::log10(kAlignDisplayMax) - std::log10(kAlignDisplayMin));
  centreX = width / 2;
  centreY = top + half;
  // The trail is stored in pixels of the old size, so a new layout has to drop it.
  trailCount = trailNext = 0;
}

// Draws one reading into a recording context and hands its display list to the live plot. Layout
// must have run on the view first, because the scale and centre come from there; the view is
// changed here only by the trail.
void TqqAlignDrawFrame(TqqAlignView& v, const double quad[4], double x, double y, const char* line1,
                       const char* line2) {
  platform::HDC dc = platform::CreateRecordingDC(v.width, v.height, 96);
  // Quadrants as the detector sees them: 2 upper left, 1 upper right, 3
  // lower right, 0 lower left; each bar grows from the centre outwards.
  static constexpr int kSideX[4] = {-1, 1, -1, 1}, kSideY[4] = {1, -1, -1, 1};
  // Quad index to direction from the centre, with positive Y pointing down the screen: index 0
  // goes left and down, 1 right and up, 2 left and up, 3 right and down.
  platform::SelectObject(dc, platform::GetStockObject(platform::LTGRAY_BRUSH));
  for (int k = 0; k < 4; ++k) {
    // A zero or negative reading has no logarithm; the tiny floor turns it into a large negative
    // length, which the clamp makes 0 and the next test skips.
    const double value = std::max(quad[k], 1e-30);
    // With 49.25 pixels per decade a value of 5 is two decades above 0.05 and gives a bar of about
    // 98 pixels. Values of 500 and more stop at the half height.
    const int bar = static_cast<int>(std::clamp(
        (std::log10(value) - std::log10(kAlignDisplayMin)) * v.barScale, 0.0, double(v.half)));
    if (bar <= 0) continue;
    // The same length is used sideways and vertically, but a window narrower than it is high would
    // push the bar past its edge, hence the limit to centreX.
    const int x1 = v.centreX + kSideX[k] * std::min(bar, v.centreX);
    const int y1 = v.centreY + kSideY[k] * bar;
    platform::Rectangle(dc, std::min(v.centreX, x1), std::min(v.centreY, y1),
                        std::max(v.centreX, x1), std::max(v.centreY, y1));
  }
  // The crosshair: X and Y in percent of the detector's half-width.
  const int px = static_cast<int>((x * 0.01 + 1) * v.width / 2);
  // Y grows upwards while pixels grow downwards, so the sign is turned. In a 640 by 480 view, X=50
  // and Y=50 land at pixel 480, 184; X=0 and Y=0 land on the centre at 320, 283.
  const int py = static_cast<int>((1 - y * 0.01) * (v.height - v.top) / 2) + v.top;
  platform::HPEN red = platform::CreatePen(platform::PS_INSIDEFRAME, 3, platform::RGB(255, 0, 0));
  platform::HGDIOBJ old = platform::SelectObject(dc, red);
  platform::MoveToEx(dc, px - 50, py, nullptr);
  platform::LineTo(dc, px + 50, py);
  platform::MoveToEx(dc, px, py - 50, nullptr);
  platform::LineTo(dc, px, py + 50);
  platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
  platform::MoveToEx(dc, v.centreX, v.top, nullptr);
  platform::LineTo(dc, v.centreX, v.height);
  platform::MoveToEx(dc, 0, v.centreY, nullptr);
  platform::LineTo(dc, v.width, v.centreY);
  platform::MoveToEx(dc, 0, v.top, nullptr);
  platform::LineTo(dc, v.width, v.top);
  // The trail: the last 30 crosshair centres, the oldest replaced.
  v.trailX[v.trailNext] = px, v.trailY[v.trailNext] = py;
  // A ring of 30: trailNext is the slot to overwrite next, and trailCount stops at 30 once every
  // slot has been filled. Order does not matter for drawing, so the loop simply takes the slots
  // from 0.
  v.trailNext = (v.trailNext + 1) % 30;
  v.trailCount = std::min(v.trailCount + 1, 30);
  for (int i = 0; i < v.trailCount; ++i)
    platform::Rectangle(dc, v.trailX[i] - 1, v.trailY[i] - 1, v.trailX[i] + 2, v.trailY[i] + 2);
  if (line1 != nullptr && *line1 != '\0')
    platform::TextOut(dc, 15 * 8, 2, line1,
                      static_cast<int>(std::char_traits<char>::length(line1)));
  if (line2 != nullptr && *line2 != '\0')
    platform::TextOut(dc, 15 * 8, 18, line2,
                      static_cast<int>(std::char_traits<char>::length(line2)));
  // The red pen must be deselected before it is deleted, and the display list has to be taken
  // before the context that recorded it goes away.
  platform::SelectObject(dc, old);
  platform::DeleteObject(red);
  HardwareLivePlotShow(platform::DisplayListOf(dc));
  platform::DeleteDC(dc);
}

// ---- the crosshair alignment ----------------------------------------------------------

int TqqAlignPrepare(int nodisplay, double pol) {
  // Saved before anything can fail, because TqqAlignEnd restores these flags on every path,
  // including after a failed preparation.
  AcqFlagsSave();
  HardwareStatusText("Moving Polarizer ...      ");
  TqqPSG_Class& g = TqqPSG();
  if (TqqSimulate == 0) {
    // A remote backlash value must reach the motor before the move that uses it. The target is pol
    // relative to Az1, and the calibration is saved after the move.
    if (DDE_mode.load() != 0) DDE_GetInt(g.polMotor.backlash, "backlash=");
    g.TqqPolMove(g.Az1 + pol);
    SaveCal();
  }
  // A cancel during the move counts as success without starting the acquisition; the caller's loop
  // sees the flag and takes no reading.
  if (HardCancelFlag.load() != 0) return 0;
  // The alignment channels come with every selection; the measurement
  // channels only when the intensity is the array's.
  TqqSelectChannels(TqqAcq.intensityAlign != 0 ? -1 : -2);
  const int status = TqqAcqStart(kTqqModeMeasure, g_alignRevs, 0);
  // A start status of 0 is turned into -1, since the caller takes 0 as prepared. In simulation a
  // failed start is ignored.
  if (status != kTqqAcqValid && TqqSimulate == 0) return status == 0 ? -1 : status;
  if (nodisplay == 0) {
    RemoteDisplayText("Alignment:   X=\nI=           Y=");
    RThetaAlignStart(0);
  }
  return 0;
}

// Takes one reading of g_alignRevs revolutions and leaves it in TqqAcq. With a equal to 1 the
// second quad is copied over the first, so the caller can read quadX, quadY and quadSum without
// knowing which detector set was asked for.
int TqqAlignMeasure(int a) {
  const int status = GetData(0, g_alignRevs);
  WaitWithMessages(0);
  if (a == 1) {
    // The detector set in place of the alignment set: the second quad.
    TqqAcq.quadX = TqqAcq.quad2X;
    TqqAcq.quadY = TqqAcq.quad2Y;
    TqqAcq.quadSum = TqqAcq.quad2Sum;
  }
  // Checked after the message wait, since the hardware may have been closed while messages were
  // handled; the reading is then not to be used.
  if (notinitall() != 0) return -1;
  return status == kTqqAcqValid || TqqSimulate != 0 ? 0 : status;
}

// Counterpart of TqqAlignPrepare, also run when that failed or was cancelled. The stop is
// therefore sent only when TqqIntrNum is not -1 and real hardware is still initialised.
int TqqAlignEnd() {
  AcqFlagsRestore();
  if (TqqIntrNum != -1 && TqqSimulate == 0 && notinitall() == 0) TqqAcqStop();
  RemoteDisplayStatus(2);
  RThetaAlignStart(2);
  return 0;
}

// Returns 0 when ended by a cancel or by maxReadings, -1 without hardware, -2 when the preparation
// failed and -3 when a reading failed. A maxReadings of 0 means no limit. In simulation it returns
// at once with a fixed reply in the same layout as a real one.
int TqqAlign(int a, int crosshair, int average, int showZ, int jogZ, int maxReadings) {
  const bool remote = DDE_mode.load() != 0;
  if (TqqSimulate != 0) {
    if (remote) DDE_Return = "X=0, Y=0, Gain=1, Intensity=100";
    return 0;
  }
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return -1;
  }
  // g_alignRevs is shared by the helpers and the Z alignment, so this run's value is put back at
  // the end; the returns before this point have not touched it.
  const int keptRevs = g_alignRevs;
  g_alignRevs = 10;
  int nodisplay = 0;
  double pol = TqqAlignPolarizer;
  bool extra = false, report = false;
  if (remote) {
    // The general revolution arguments come first and "revsalign=" overrides them; anything below
    // 1 is raised to 1.
    TqqRevsFromArgs(&g_alignRevs);
    DDE_GetInt(g_alignRevs, "revsalign=");
    g_alignRevs = std::max(1, g_alignRevs);
    nodisplay = DDE_HasWord("nodisplay") ? 1 : 0;
    DDE_GetDouble(pol, "pol=");
    extra = DDE_HasWord("alignextra");
    report = DDE_HasWord("report");
  }
  // Without a display, a cancel left over from earlier would end the loop before its first
  // reading.
  if (nodisplay != 0) HardCancelFlag = 0;
  HardwareAction action("Align", 1, 0);
  ZStage_Class* z = ActiveZStage();
  AngleBase_Class* base = CurrentAngleBase();
  if (z != nullptr && z->present != 0 && base != nullptr) z->SetForAngle(base->AngleGet());
  std::string zHelp;
  if (jogZ != 0 && z != nullptr && z->present != 0) zHelp = "Use the Page Up/Down keys to move Z";
  // The arrow keys jog the Z stage (when asked) and the tilt stage while
  // the readings show where the spot goes.
  void* const window = HardwareWindowHandle.load();
  // A jog that was not asked for stays null and is skipped everywhere below. Each jog hooked here
  // has to be unhooked after the loop, whatever ended it.
  KBMove_Class* zJog = jogZ != 0 ? CurrentZStageJog() : nullptr;
  KBMove_Class* tiltJog = CurrentTiltJog();
  if (zJog != nullptr) zJog->InitZStage(0, nullptr, window);
  if (tiltJog != nullptr) tiltJog->InitTilt(0, nullptr, window);

  int result = 0;
  if (TqqAlignPrepare(nodisplay, pol) != 0) {
    ShowErrorBox("Problem setting hardware for alignment. Insitu#1");
    result = -2;
  }
  TqqAlignView view;
  {
    // The 640 by 480 default serves a run without a window, whose frames are still laid out and
    // recorded.
    RECT client{0, 0, 640, 480};
    if (HWND hw = HardwareWindowHandle.load(); hw != nullptr) platform::GetClientRect(hw, &client);
    view.Layout(client.right - client.left, client.bottom - client.top);
  }
  int readings = 0;
  // A failed preparation left result non-zero, so the loop is skipped and control falls through to
  // the common clean-up.
  while (result == 0 && HardCancelFlag.load() == 0) {
    WaitWithMessages(0);
    if (TqqAlignMeasure(a) != 0) {
      ShowErrorBox("Problem acquire data for alignment. Insitu#2");
      result = -3;
      HardCancelFlag = 1;
      break;
    }
    // The jogs are served once per reading, so the revolutions per reading also set how quickly a
    // key press is acted on.
    if (zJog != nullptr) zJog->Tick(0, 0);
    if (tiltJog != nullptr) tiltJog->Tick(0, 0);
    const TqqAcqState& acq = TqqAcq;
    const double X = acq.quadX, Y = acq.quadY, I = acq.quadSum;
    const int gain = acq.gain;
    // QuadMuxTest searches this text for "X=", "Y=", "Gain=" and "Intensity=", so these labels
    // must stay as they are.
    std::string status =
        StrPrintf("X=%3.1f,  Y=%3.1f,  Gain=%d,   Intensity=%.4f            ", X, Y, gain, I);
    if (extra) {
      status +=
          StrPrintf(", Q0=%.6f, Q1=%.6f, Q2=%.6f, Q3=%.6f, Q4=%.6f, Q5=%.6f, Q6=%.6f, Q7=%.6f",
                    acq.align[1], acq.align[2], acq.align[3], acq.align[4], acq.align[5],
                    acq.align[6], acq.align[7], acq.align[8]);
      const TqqPSG_Class& g = TqqPSG();
      double d[8] = {};
      // The DC values of the alignment channels follow those of the measurement channels: with a
      // count of 100, D0 is DC[100]. An index outside the array leaves its entry at 0.
      for (int i = 0; i < 8; ++i) {
        const int k = TqqChannels.count + i;
        if (k >= 0 && k < kTqqMaxChannels) d[i] = g.DC[static_cast<std::size_t>(k)];
      }
      status +=
          StrPrintf(", D0=%.6f, D1=%.6f, D2=%.6f, D3=%.6f, D4=%.6f, D5=%.6f, D6=%.6f, D7=%.6f",
                    d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    }
    const std::string line1 =
        StrPrintf("X = %3.1f    Y = %3.1f    Gain=%d                       ", X, Y, gain);
    std::string line2 =
        showZ != 0 && z != nullptr
            ? StrPrintf("Intensity = %8.4f    Z =%.2lfmm                         ", I, z->CurPos(1))
            : StrPrintf("Intensity = %.4f                                        ", I);
    if (average != 0) {
      const TqqPSG_Class& g = TqqPSG();
      const int n = std::clamp(TqqChannels.count, 0, kTqqMaxChannels);
      // Each enabled channel adds the root of the summed squares of its four coefficients: a2=0.03
      // and b2=0.04 with a4 and b4 zero add 0.05.
      double sum = 0;
      for (int k = 0; k < n; ++k) {
        const auto u = static_cast<std::size_t>(k);
        if (TqqChanEnabled[u] == 0) continue;
        sum += std::sqrt(g.a2[u] * g.a2[u] + g.b2[u] * g.b2[u] + g.a4[u] * g.a4[u] +
                         g.b4[u] * g.b4[u]);
      }
      const double ave = n > 0 ? 4.0 / n * sum : 0.0;
      line2 = crosshair != 0
                  ? StrPrintf(
                        "Intensity = %.4f,   Ave. Signal = %.3f                                    "
                        "    ",
                        I, ave)
                  : StrPrintf("Ave. Signal = %.3f                                        ", ave);
    }
    if (remote) {
      // Each reading overwrites the reply, so the command returns the last one. With "report" each
      // is also posted while the loop runs.
      DDE_Return = crosshair != 0 ? status : line2;
      if (report) {
        DDE_Status = DDE_Return;
        DDE_PostDynamicData();
      }
    }
    // "report" asks for the frame even under "nodisplay"; only the text panel further down stays
    // off then.
    if (nodisplay == 0 || report) {
      HardwareStatusText("");
      const double quad[4] = {acq.align[1], acq.align[2], acq.align[3], acq.align[4]};
      TqqAlignDrawFrame(view, quad, X, Y, crosshair != 0 ? line1.c_str() : "", line2.c_str());
    }
    if (nodisplay == 0)
      RemoteDisplayText2(2, 15, StrPrintf("% 5.01f", X).c_str(), 15,
                         StrPrintf("% 7.03f", I).c_str());
    RThetaAlignStart(1);
    ++readings;
    // Tested after the reading has been shown and reported, so a limit of 1 gives exactly one
    // complete reading.
    if (maxReadings > 0 && readings >= maxReadings) break;
  }
  // Only a stage the operator jogged offers its new alignment position.
  if (zJog != nullptr) {
    // zHelp is non-empty only when jogging was asked for and a stage is present, so it doubles as
    // that condition here.
    if (zJog->jogCount > 0 && !zHelp.empty() && z != nullptr && notinitall() == 0)
      z->NewAlignPos(1, 0);
    zJog->UnHook();
  }
  if (tiltJog != nullptr) {
    SampleTilt_Class* tilt = ActiveSampleTilt();
    if (tiltJog->jogCount > 0 && tilt != nullptr && notinitall() == 0) tilt->NewAlignPos(1);
    tiltJog->UnHook();
  }
  // The acquisition is ended before the revolutions are put back, and both happen after a failure
  // too.
  TqqAlignEnd();
  g_alignRevs = keptRevs;
  action.End();
  return result;
}

// ---- the Z alignment --------------------------------------------------------------------

namespace {

// One reading of the automated Z-height alignment: the detector set's X, Y
// and intensity (the alignment set's when alt). False when the reading
// failed (the link's own message said why).
bool ZHeightRead(int revs, bool alt, double* x, double* y, double* intensity) {
  // On failure the three outputs keep their earlier values, so the caller must test the result
  // before using them.
  const int status = GetData(0, revs);
  WaitWithMessages(0);
  if (notinitall() != 0 || (status != kTqqAcqValid && TqqSimulate == 0)) return false;
  TqqAcqState& a = TqqAcq;
  // The alignment set is copied over the detector set, so that from here on both cases read the
  // quad2 fields.
  if (alt) a.quad2X = a.quadX, a.quad2Y = a.quadY, a.quad2Sum = a.quadSum;
  *x = a.quad2X, *y = a.quad2Y, *intensity = a.quad2Sum;
  return true;
}

}  // namespace

// Moves Z until the spot's X or Y is within tolerance, reading again after every step, for at most
// 50 passes. It ends early on a cancel, a lost reading, a failed move or the lower travel limit.
void ZHeightAlign(int a) {
  HardwareAction action("Automated Z-Height Alignment", 1, 0);
  HardwareStatusText("Moving PRUL Stage to Z-Height Alignment Position ...");
  ZStage_Class* z = ActiveZStage();
  if (z == nullptr || z->present == 0) return;
  TqqPSG_Class& g = TqqPSG();
  // A polarizer angle of -999 or less means that the polarizer stays where it is.
  if (a == 0 && TqqSimulate == 0 && TqqAlignPolarizer > -999) {
    g.TqqPolMove(g.Az1 + TqqAlignPolarizer);
    SaveCal();
  }
  const int angleIndex = PrulAngle().currentIndex;
  // Angle index 3 takes record 2 whatever a is; otherwise a equal to 0 takes record 1 and any
  // other value record 0. The quad is chosen to match: the detector set is read only for a
  // non-zero a at another index.
  const PrulAutoAlign& rec = PrulAngle().autoAlign[angleIndex == 3 ? 2 : a == 0 ? 1 : 0];
  const bool alt = a == 0 || angleIndex == 3;
  AcqFlagsSave();
  TqqSelectChannels(-2);
  const int started = TqqAcqStart(kTqqModeMeasure, g_alignRevs, 0);
  const bool remote = DDE_mode.load() != 0;
  double x = 0, y = 0, intensity = 0;
  bool lost = started != kTqqAcqValid && TqqSimulate == 0;
  bool referenced = false;
  int pass = 0;
  for (; !lost && pass < 50; ++pass) {
    if (!ZHeightRead(rec.revs, alt, &x, &y, &intensity)) {
      lost = true;
      break;
    }
    const std::string line = StrPrintf("X = %.2f,  Y = %.2f,  Intensity = %.3f,  Z-Stage = %.3fmm",
                                       x, y, intensity, z->CurPos(1));
    HardwareStatusText(line.c_str());
    if (remote) {
      DDE_Status = line;
      DDE_PostDynamicData();
    }
    if (HardCancelFlag.load() != 0) break;
    const double signal = rec.useX != 0 ? x : y;
    double step = 0;
    if (intensity < rec.minIntensity) {
      // The spot is off the channels: once from the reference surface,
      // then downwards by the largest step until it is found.
      if (!referenced) {
        // The flag is set before the move, so the reference surface is visited once per run. The
        // jump uses up one of the 50 passes, and the next pass judges its new reading.
        referenced = true;
        if (z->Move(z->zeroThickness, z->CurPos(2), 0) == 0 ||
            !ZHeightRead(2, alt, &x, &y, &intensity)) {
          lost = true;
          break;
        }
        continue;
      }
      // With maxMove 0.5 a stage at 2 mm tries 1.5, then 1.0, until the intensity reaches
      // minIntensity.
      step = -rec.maxMove;
    } else {
      if (std::fabs(signal) <= rec.tolerance) break;
      // The step opposes the offset in proportion: moveScale 0.01 and a signal of 30 give -0.3 mm,
      // which a maxMove of 0.2 cuts to -0.2.
      step = std::clamp(-rec.moveScale * signal, -rec.maxMove, rec.maxMove);
    }
    const double next = z->CurPos(1) + step;
    // Tested before the move, so a step that would go below the allowed minimum is not made and
    // the search ends there.
    if (next < z->AllowedMin()) {
      ShowErrorBox("Sample Height Alignment Error #1");
      break;
    }
    // This one-revolution reading proves that the acquisition survived the move; the next pass
    // replaces its values with a reading of rec.revs revolutions.
    if (z->Move(next, 0, 0) == 0 || !ZHeightRead(1, alt, &x, &y, &intensity)) {
      lost = true;
      break;
    }
  }
  z->alignPos[0] = z->CurPos(1), z->alignPos[1] = z->CurPos(2);
  if (!lost && pass >= 20 &&
      (intensity < rec.minIntensity || std::fabs(rec.useX != 0 ? x : y) > rec.tolerance))
    ShowErrorBox("Sample Height Alignment Error #2");
  if (TqqIntrNum != -1 && TqqSimulate == 0 && notinitall() == 0) TqqAcqStop();
  AcqFlagsRestore();
}

void TqqZAlignment(int a) {
  // The multiple-angle base finds the height by the spot's position.
  if (CurrentAngleBase() == &PrulAngle()) {
    ZHeightAlign(a);
    return;
  }
  ZStage_Class* z = ActiveZStage();
  TqqAutoAlignState& object = TqqAutoAlign();
  CurrentAutoAlignSet(&object);
  const bool remote = DDE_mode.load() != 0;
  const double keptAoi = z != nullptr ? z->alignAoi : 0.0;
  const double keptWvl[2] = {z != nullptr ? z->alignWvl[0] : 0.0,
                             z != nullptr ? z->alignWvl[1] : 1e9};
  const int keptMode = z != nullptr ? z->searchMode : -1;
  // Whatever happens inside, the Z stage's own settings come back.
  auto restore = [&] {
    if (z == nullptr) return;
    z->alignAoi = keptAoi;
    z->alignWvl[0] = keptWvl[0], z->alignWvl[1] = keptWvl[1];
    z->searchMode = keptMode;
  };
  const bool fitted = z != nullptr && z->present != 0;
  HardwareAction outer("", 1, 0);
  if (fitted && TqqLamp.TqqLamp_Check(2) == 7) {
    restore();
    return;
  }
  AngleBase_Class* base = CurrentAngleBase();
  const bool probes = base != nullptr && base->FocusingProbesPresent(0, 0.0) != 0;
  // Order decides which angle wins: the stage's own, then the probes' zAlignAngle, then "aoi=",
  // and last "ang=".
  if (probes && z != nullptr) z->alignAoi = object.zAlignAngle;
  if (remote && z != nullptr) {
    DDE_GetDouble(z->alignWvl[0], "wvlstart=");
    DDE_GetDouble(z->alignWvl[1], "wvlend=");
    DDE_GetDouble(z->alignAoi, "aoi=");
    DDE_GetDouble(z->alignAoi, "ang=");
  }
  RemoteDisplayStatus(12);
  AlignSettings(0).enabled = 1;
  int mode = keptMode;
  object.intensityMode = z != nullptr ? z->alignIntensityMode : 0;
  if (remote) {
    DDE_GetInt(object.intensityMode, "modeintensity=");
    DDE_GetInt(mode, "mode=");
  }
  // An alignAoi of 0 or less leaves the base at its present angle.
  if (z != nullptr && z->alignAoi > 0 && base != nullptr) {
    HardwareStatusText("Setting angle of incidence ...                          ");
    // A failed angle move stops the alignment only when focusing probes and a fitted Z stage are
    // both there; in other cases it goes on at the angle reached.
    if (base->AngleSet(z->alignAoi, 0, 0) != 0 && probes && fitted) {
      ShowErrorBox(
          "Z-Alignment prevented:  Problem setting angle of incidence with focusing probes and "
          "motorized z-stage.\n\nPossible solution: Remove focusing probes and then reinstall "
          "them using the Install Focusing Probes menu item.");
      restore();
      return;
    }
  }
  // Fast alignment comes from the kept mode 30 or either fast setting, and "fast=" can switch it
  // on or off. Any non-zero value then forces mode 3, even over "mode=": "mode=1 fast=1" runs mode
  // 3, "mode=1 fast=0" runs mode 1. Without a fitted stage the mode becomes -1 last of all.
  int fast = keptMode == 30 || object.fastStart != 0 || object.fastMode != 0 ? 3 : 0;
  if (remote) DDE_GetInt(fast, "fast=");
  if (fast != 0) mode = 3;
  if (!fitted) mode = -1;
  if (z != nullptr) z->searchMode = mode;
  AcqFlagsSave();
  {
    HardwareAction action("Align", 1, 0);
    HWND window = HardwareWindowHandle.load();
    // Without a window (a command runner without the UI) the alignment
    // still runs: its display is recorded all the same.
    if (window == nullptr) window = reinterpret_cast<HWND>(1);
    ZStageAlign(window, 0);
  }
  AcqFlagsRestore();
  RemoteDisplayStatus(2);
  restore();
}

// Turns intensityAlign into display choices: 0 shows the crosshair alone, 2 the average signal
// alone, and any other value both. Z is shown only when a stage is present.
int TqqAlignForBase(int a, int jogZ, int maxReadings) {
  const int intensityAlign = TqqAcq.intensityAlign;
  ZStage_Class* z = ActiveZStage();
  return TqqAlign(a, intensityAlign != 2 ? 1 : 0, intensityAlign != 0 ? 1 : 0,
                  z != nullptr && z->present != 0 ? 1 : 0, jogZ, maxReadings);
}

void TqqHardZAlignCommand() {
  if (!TqqAlignNumbers("hardzalign", {"dl_align=", "mode=", "fast=", "wvlstart=", "wvlend=", "aoi=",
                                      "ang=", "modeintensity="}))
    return;
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  TqqAlignObjectsInit();
  // Set before the alignment runs, so anything the alignment itself writes to the reply replaces
  // it.
  DDE_Return = "OK";
  TqqZAlignment(0);
}

// ---- "hardalign" ----------------------------------------------------------------------

namespace {

// The alignment of "hardalign" and of the multiplexer test: the array's
// crosshair alignment with the arguments the angle base gives it.
int TqqAlignFromCommand(int maxReadings) { return TqqAlignForBase(0, 1, maxReadings); }

// A setting changed by "hardalign": refused outside [lo, hi] before
// anything changes, else logged with its old value.
bool QuadSettingCheck(const char* key, double v, double lo, double hi) {
  // Written as what is accepted, so a value that is not a number fails both comparisons and is
  // refused too.
  if (v >= lo && v <= hi) return true;
  ShowErrorBoxS(StrPrintf("hardalign: %s must lie between %g and %g (got %g)", key, lo, hi, v));
  return false;
}

}  // namespace

// A remote call does one thing: it changes the scale, one factor or the group of integer settings
// and returns, or runs the multiplexer test, or, with none of these given, starts the alignment. A
// local call goes straight to the alignment.
void HardAlignCommand() {
  DDE_GetInt(TqqAlignDiag, "dl_align=");
  TqqAlignProcedure_Class& p = TqqAlignProcedure();
  if (DDE_mode.load() == 0) {
    TqqAlignFromCommand(0);
    return;
  }
  if (!TqqAlignNumbers("hardalign", {"dl_align=",        "quadscale=",       "quadscalerel=",
                                     "quadfocusfactor=", "quadedgefactor1=", "quadedgefactor2=",
                                     "quadorder0=",      "quadorder1=",      "quadorder2=",
                                     "quadorder3=",      "quadrevs=",        "quadkillrevs=",
                                     "quadmux=",         "greentest=",       "maxloops=",
                                     "maxminutes=",      "loopminutes=",     "revs=",
                                     "revsalign=",       "acqtime=",         "pol=",
                                     "backlash="}))
    return;
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  if (CurrentAlignProcedure() != &p) TqqAlignObjectsInit();
  double v = 0;
  if (DDE_GetDouble(v, "quadscale=") || DDE_GetDouble(v, "quadscalerel=")) {
    // "quadscale=" wins when both are given; "quadscalerel=" multiplies the present scale. From
    // 1.2, a relative 1.05 gives 1.26, while a relative 3 gives 3.6, which is stored as 2.
    const double scale = DDE_HasKey("quadscale=") ? v : p.scale * v;
    // A scale must be positive; within that the stored scale is limited
    // to 0.5 .. 2 as the configuration limits it.
    if (!QuadSettingCheck("quadscale", scale, 1e-6, 1e6)) return;
    const double next = std::clamp(scale, 0.5, 2.0);
    // The configuration entry holds both scales in one text, so the unchanged second one has to be
    // written along with the first.
    const std::string text = StrPrintf("%.4f %.4f", next, p.scale2);
    const std::string previous = HardwareCnfGetS("Hardware", "QuadScale", "");
    const std::string log =
        StrPrintf("[Hardware] QuadScale=%s (previous=%s)", text.c_str(), previous.c_str());
    // The file is written first and the scale in memory follows only on success, so the two do not
    // drift apart when the write fails.
    if (HardwareCnfPut("Hardware", "QuadScale", text.c_str()) == 0) {
      ShowErrorBox("hardalign: QuadScale could not be written to hardware.cnf");
      return;
    }
    LogMessageS(log);
    p.scale = next;
    DDE_Return = log;
    return;
  }
  struct FactorOption {
    const char* key;
    double* target;
    double lo, hi;
  };
  const FactorOption factors[] = {{"quadfocusfactor=", &p.focusFactor, 1, 100},
                                  {"quadedgefactor1=", &p.edgeFactor1, 2, 100},
                                  {"quadedgefactor2=", &p.edgeFactor2, 0, 9}};
  // The first factor found in table order is taken and the command ends there; another one in the
  // same command is not read.
  for (const FactorOption& o : factors) {
    if (!DDE_GetDouble(v, o.key)) continue;
    if (!QuadSettingCheck(o.key, v, o.lo, o.hi)) return;
    LogMessageS(StrPrintf("hardalign %s%.4g (previous=%.4g)", o.key, v, *o.target));
    *o.target = v;
    DDE_Return =
        o.target == &p.focusFactor
            ? StrPrintf("quadfocusfactor=%.4g", p.focusFactor)
            : StrPrintf("quadedgefactor1=%.4g, quadedgefactor2=%.4g", p.edgeFactor1, p.edgeFactor2);
    return;
  }
  // The order, revolutions and multiplexer: every value checked before
  // any is taken.
  struct IntOption {
    const char* key;
    int* target;
    int lo, hi;
  };
  const IntOption ints[] = {{"quadorder0=", &p.quadOrder[0], 0, 3},
                            {"quadorder1=", &p.quadOrder[1], 0, 3},
                            {"quadorder2=", &p.quadOrder[2], 0, 3},
                            {"quadorder3=", &p.quadOrder[3], 0, 3},
                            {"quadrevs=", &p.revolutions, 1, 20},
                            {"quadkillrevs=", &p.delayRevolutions, 0, 100},
                            {"quadmux=", &p.mux, 0, 7}};
  bool any = false;
  for (const IntOption& o : ints) {
    // Read as a double for the check, so a number too large for an int is refused by its range
    // before it is converted.
    if (!DDE_GetDouble(v, o.key)) continue;
    if (!QuadSettingCheck(o.key, v, o.lo, o.hi)) return;
    any = true;
  }
  if (any) {
    for (const IntOption& o : ints) {
      int n = 0;
      if (!DDE_GetInt(n, o.key)) continue;
      LogMessageS(StrPrintf("hardalign %s%d (previous=%d)", o.key, n, *o.target));
      *o.target = n;
    }
    DDE_Return = StrPrintf(
        "quadorder0=%d, quadorder1=%d, quadorder2=%d, quadorder3=%d, revs=%d, killrevs=%d, "
        "quadmux=%d",
        p.quadOrder[0], p.quadOrder[1], p.quadOrder[2], p.quadOrder[3], p.revolutions,
        p.delayRevolutions, p.mux);
    return;
  }
  if (DDE_HasWord("greentest")) {
    // Without a value the series stays 1, which starts a new log series; another number continues
    // the running one.
    int series = 1;
    DDE_GetInt(series, "greentest=");
    QuadMuxTest(series);
    return;
  }
  // No reading limit, so this runs until it is cancelled or fails.
  TqqAlignFromCommand(0);
}

// Cycles the quad multiplexer through a list of settings, takes one alignment reading with each
// and logs one row per pass. The setting under test is passed on through p.mux, which is restored
// at the end.
void QuadMuxTest(int newSeries) {
  if (DDE_mode.load() == 0 || notinitall() != 0) return;
  TqqAlignProcedure_Class& p = TqqAlignProcedure();
  // Without "muxlist" arguments only the present setting is tested. Entries outside 0 to 7 are
  // skipped, and their columns are left out of both header and rows.
  int list[8] = {p.mux, -1, -1, -1, -1, -1, -1, -1};
  for (int i = 0; i < 8; ++i) DDE_GetInt(list[i], StrPrintf("muxlist%d=", i).c_str());
  auto valid = [](int m) { return m >= 0 && m <= 7; };
  if (std::none_of(list, list + 8, valid)) return;
  int maxLoops = -1;
  double maxMinutes = -1, loopMinutes = 0;
  DDE_GetInt(maxLoops, "maxloops=");
  DDE_GetDouble(maxMinutes, "maxminutes=");
  DDE_GetDouble(loopMinutes, "loopminutes=");
  // Start of this command, used for its limits and pacing; the series has its own start, which may
  // lie several commands back.
  const std::uint32_t startMs = TickMs();
  if (!g_quadSeries.running || newSeries == 1) {
    g_quadSeries.running = true;
    g_quadSeries.startMs = startMs;
    g_quadSeries.row = 0;
  }
  const int keptMux = p.mux;
  // The count is compared rather than the cancel flag, because an alignment run with "nodisplay"
  // clears the flag and a cancel between readings would be lost.
  const int cancelStart = HardCancelCount.load();
  struct Result {
    double x = 0, y = 0, intensity = 0, gain = 0;
  } results[8];
  const std::string path = platform::ProgramFolder() + "cal_quad.log";
  auto stopNow = [&](int passes) {
    // A negative limit means none, and the defaults are negative, so without arguments the test
    // runs until a cancel or the loss of the hardware.
    const double minutes = MinutesSince(startMs, TickMs());
    return (maxMinutes >= 0 && minutes > maxMinutes) || (maxLoops >= 0 && passes > maxLoops) ||
           HardCancelCount.load() != cancelStart || notinitall() != 0;
  };
  int passes = 0;
  for (;;) {
    for (int i = 0; i < 8; ++i) {
      if (!valid(list[i])) continue;
      p.mux = list[i];
      TqqAlignFromCommand(1);
      const std::string reply = DDE_Return;
      ArgGetDouble(reply, results[i].x, "X=");
      ArgGetDouble(reply, results[i].y, "Y=");
      ArgGetDouble(reply, results[i].intensity, "Intensity=");
      ArgGetDouble(reply, results[i].gain, "Gain=");
    }
    // Leaves before logging, so that a pass cut short by lost hardware adds no row.
    if (notinitall() != 0) break;
    // The header is written once per series; a later command continuing the series adds rows only,
    // so it should use the same list for the columns to match.
    if (g_quadSeries.row == 0) {
      std::string header = "\tminutes\t#\tminutes\t#";
      for (int m : list)
        if (valid(m)) header += StrPrintf("\tX%d\tY%d\tI%d\tG%d", m, m, m, m);
      LogCal(header.c_str(), 1, "_quad");
    }
    const std::uint32_t now = TickMs();
    // Two time and number pairs: minutes and row since the series began, then minutes and pass
    // within this command.
    std::string row = StrPrintf("\t%.3f\t%d\t%.3f\t%d", MinutesSince(g_quadSeries.startMs, now),
                                g_quadSeries.row, MinutesSince(startMs, now), passes);
    for (int i = 0; i < 8; ++i)
      if (valid(list[i]))
        row += StrPrintf("\t%.2f\t%.2f\t%.4f\t%.1f", results[i].x, results[i].y,
                         results[i].intensity, results[i].gain);
    if (std::FILE* f = platform::OpenFile(path, "at"); f != nullptr) {
      std::fprintf(f, "\n%s", row.c_str());
      std::fclose(f);
    } else {
      ShowErrorBox("Could not open log file #7");
    }
    ++g_quadSeries.row;
    ++passes;
    if (stopNow(passes)) break;
    if (loopMinutes > 0) {
      bool stopped = false;
      // Passes are timed from the command's start, not from the last pass, so delays do not add
      // up. With loopMinutes 5 the second pass waits for minute 5 and the third for minute 10; a
      // pass that overran is followed at once by the next.
      while (MinutesSince(startMs, TickMs()) < passes * loopMinutes) {
        WaitWithMessages(100);
        // The limits are tested during the wait as well, about every 100 ms, so a cancel need not
        // wait for the next pass.
        if (stopNow(passes)) {
          stopped = true;
          break;
        }
      }
      if (stopped) break;
    }
  }
  p.mux = keptMux;
}

// Puts the module's own state back to its starting values; with the series cleared, the next
// multiplexer test begins a new one at row 0.
void ResetTqqAlign() {
  TqqAutoAlignFollowUp = 0;
  TqqAlignDiag = 0;
  g_alignRevs = 10;
  g_quadSeries = QuadSeries{};
}
