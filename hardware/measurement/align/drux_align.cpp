// The spectroscopic family's alignment objects, their optics and the
// alignment sequence with its commands.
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
#include "hardware/link/hardware_config.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/align/align_commands.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/measurement/align/tilt_align.h"
#include "hardware/measurement/align/z_align.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/draw/gdi.h"
#include "platform/ui/window.h"
#include "remote/dde_args.h"

// Runs the sample alignment from menu and remote commands: permission checks, optics set up for
// the tilt step, then the Z alignment or an instruction in its place. DruxAlignConfig has to run
// first, because it fills the shared procedure object and the settings rows and publishes the
// pointers behind CurrentAlignProcedure and CurrentAutoAlign. ProbeModeCheck saves the optics and
// moves them for alignment, StatusLine judges a quad reading and adjusts filter or slit, and
// AcquireEnd puts the saved optics back. The atomics here carry the running settings between these
// steps, and ResetAlignState repeats their initial values, so the two must be changed together.
std::atomic<int> AutoAdjustActive{0};
std::atomic<int> TiltAlignRunning{0};
std::atomic<int> AlignKeysActive{0};
std::atomic<int> ZAlignRunning{0};
std::atomic<int> ZAutoAdjustActive{0};
std::atomic<int> TiltStepRequest{0};
std::atomic<double> AlignSlitWidth{2000.0};
std::atomic<double> AlignPolarizer{30.0};
// Upper limit for reopening the slit in StatusLine. ProbeModeCheck sets it to the width reached at
// the start, and StatusLine moves it to the present width whenever all elements are overloaded or
// the intensity is high enough.
std::atomic<double> AlignRefSlit{0.0};
std::atomic<double> AlignSlitOpenLevel{4.0};
std::atomic<double> LastAlignSignal{0.0};

namespace {

// Both pointers are borrowed: DruxAlignConfig points them at function-local statics, so nothing
// here deletes them. They are null before configuration and after ResetAlignState.
AlignProcedure_Class* g_alignCurrent = nullptr;
AutoAlignState* g_autoAlignCurrent = nullptr;
AlignKindSettings g_alignSettings[4];

// A missing key, or text that does not start with a number, leaves the default, since sscanf then
// writes nothing. Trailing text is ignored: "12 abc" gives 12.
double DruxAlignScanDouble(const char* key, double def) {
  const std::string t = HardwareCnfGetS("Hardware", key, "");
  double v = def;
  if (!t.empty()) std::sscanf(t.c_str(), "%lf", &v);
  return v;
}

// The live view: the four element bars on a log scale and the crosshair,
// recorded as one frame of the hardware window's live plot.
void DruxAlignPublishFrame(const AlignProcedure_Class& p) {
  HWND hw = HardwareWindowHandle.load();
  RECT client{0, 0, 640, 480};
  if (hw != nullptr) platform::GetClientRect(hw, &client);
  const int width = std::max(1, static_cast<int>(client.right - client.left));
  const int height = std::max(1, static_cast<int>(client.bottom - client.top));
  platform::HDC dc = platform::CreateRecordingDC(width, height, 96);
  // The top 40 pixels stay free of bars. In a 640 by 480 view the centre is (320, 260) and a bar
  // can reach 220 pixels up or down.
  const int top = 40, cx = width / 2, cy = (top + height) / 2, half = (height - top) / 2;
  // Equal or reversed display limits give no bars instead of a division by zero. With half = 220
  // and limits 0.1 to 10 there are 2 decades of 110 pixels each, so a reading of 1 draws a bar of
  // 110.
  const double decades = std::log10(p.displayMax) - std::log10(p.displayMin);
  const double perDecade = decades > 0 ? half / decades : 0;
  // Quadrants as the detector sees them: 2 upper left, 1 upper right, 3
  // lower right, 0 lower left.
  const int quadrantX[4] = {-1, 1, -1, 1}, quadrantY[4] = {1, -1, -1, 1};
  for (int k = 0; k < 4; ++k) {
    // Raising the reading to displayMin keeps zero and negative values away from log10; they draw
    // as an empty bar. displayMin itself must be positive.
    const double v = std::max(p.quad[k], p.displayMin);
    const int bar = static_cast<int>(
        std::clamp((std::log10(v) - std::log10(p.displayMin)) * perDecade, 0.0, double(half)));
    // Only the width is cut to cx here, for views narrower than they are high; the height is
    // already limited to half.
    const int x0 = cx, x1 = cx + quadrantX[k] * std::min(bar, cx);
    const int y0 = cy, y1 = cy + quadrantY[k] * bar;
    platform::Rectangle(dc, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
  }
  // crossX and crossY run from -1 to 1 across the area, with 0 at the centre. At a width of 640,
  // crossX = 0.5 gives 1.5 * 640 / 2 = 480.
  const int px = static_cast<int>((p.crossX + 1) * width / 2);
  const int py = static_cast<int>(top + (height - top) * (p.crossY + 1) / 2);
  platform::MoveToEx(dc, px - 50, py, nullptr);
  platform::LineTo(dc, px + 50, py);
  platform::MoveToEx(dc, px, py - 50, nullptr);
  platform::LineTo(dc, px, py + 50);
  // The display list is taken from the recording context, so it has to be handed over before
  // DeleteDC.
  HardwareLivePlotShow(platform::DisplayListOf(dc));
  platform::DeleteDC(dc);
}

// The Busy light for the length of an alignment: off again on every way out.
class DruxAlignBusyLight {
 public:
  DruxAlignBusyLight() { LightSwitch(kLightBusy, 1); }
  ~DruxAlignBusyLight() { LightSwitch(kLightBusy, 0); }
  // A copy would switch the light off when it is destroyed, while the alignment is still running.
  DruxAlignBusyLight(const DruxAlignBusyLight&) = delete;
  DruxAlignBusyLight& operator=(const DruxAlignBusyLight&) = delete;
};

}  // namespace

// ---- the shared objects -------------------------------------------------------------

AlignProcedure_Class* CurrentAlignProcedure() { return g_alignCurrent; }
void CurrentAlignProcedureSet(AlignProcedure_Class* p) { g_alignCurrent = p; }
AutoAlignState* CurrentAutoAlign() { return g_autoAlignCurrent; }
void CurrentAutoAlignSet(AutoAlignState* s) { g_autoAlignCurrent = s; }

DruxAlignProcedure_Class& DruxAlignProcedure() {
  static DruxAlignProcedure_Class object;
  return object;
}
DruxAutoAlignState& DruxAutoAlign() {
  static DruxAutoAlignState object;
  return object;
}

// An out-of-range kind gets the nearest row, not an error: -1 gives row 0 and 7 gives row 3. The
// rows follow kKeys in DruxAlignConfig.
AlignKindSettings& AlignSettings(int kind) { return g_alignSettings[std::clamp(kind, 0, 3)]; }

// Values read by a direct sscanf keep what the object already holds when the key is missing or the
// text is short. Those read through DruxAlignScanDouble go back to the default given here, so a
// second call treats the two groups differently.
void DruxAlignConfig() {
  DruxAlignProcedure_Class& p = DruxAlignProcedure();
  p.acquisitions = 0;
  const std::string qc = HardwareCnfGetS("Hardware", "QuadConfig", "");
  if (!qc.empty())
    std::sscanf(qc.c_str(), "%d %d %d %d %d %d", &p.quadType, &p.quadF, &p.revolutions,
                &p.outputBit, &p.quadConfig5, &p.activeState);
  const std::string scale = HardwareCnfGetS("Hardware", "QuadScale", "");
  if (!scale.empty()) std::sscanf(scale.c_str(), "%lf %lf", &p.scale, &p.scale2);
  p.quadAngle = DruxAlignScanDouble("QuadAngle", 0.0);
  p.testNum = std::max(1, static_cast<int>(DruxAlignScanDouble("QuadTestNum", 5)));
  p.focusFactor = std::clamp(DruxAlignScanDouble("QuadFocusFactor", 1.0), 1.0, 100.0);
  const std::string edge = HardwareCnfGetS("Hardware", "QuadEdgeFactor", "");
  if (!edge.empty()) std::sscanf(edge.c_str(), "%lf %lf", &p.edgeFactor1, &p.edgeFactor2);
  const std::string ol = HardwareCnfGetS("Hardware", "QuadOverloadTest", "");
  if (!ol.empty()) std::sscanf(ol.c_str(), "%lf %lf", &p.overloadTest[0], &p.overloadTest[1]);
  p.mux = std::clamp(static_cast<int>(DruxAlignScanDouble("QuadMux", 2)), 0, 7);
  p.quadFocusing = static_cast<int>(DruxAlignScanDouble("QuadFocusing", 0));
  const std::string revs = HardwareCnfGetS("Hardware", "QuadRevs", "");
  if (!revs.empty()) std::sscanf(revs.c_str(), "%d %d", &p.revs1, &p.revs2);
  AlignSlitWidth = DruxAlignScanDouble("AlignSlitWidth", 2000.0);
  AlignPolarizer = DruxAlignScanDouble("AlignPolarizer", 30.0);
  static const char* const kKeys[4] = {"Align-Z", "Align-Focus", "LampMonitorXe", "LampMonitorD2"};
  for (int k = 0; k < 4; ++k) {
    AlignKindSettings& r = g_alignSettings[k];
    // Starting from a fresh row keeps values of an earlier configuration from surviving when the
    // key is now missing or shorter.
    r = AlignKindSettings{};
    r.grating = k == 3 ? 4 : -1;
    const std::string t = HardwareCnfGetS("Hardware", kKeys[k], "");
    if (t.empty()) continue;
    // An impossible value marks the two fields that may be left out. They then follow their
    // partners: "1 30 65 500" reads four fields, so aoif becomes 65 and wvlf 500, while a fifth
    // number sets aoif alone.
    r.aoif = r.wvlf = -1e300;
    const int n = std::sscanf(t.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf", &r.enabled, &r.pol,
                              &r.aoi, &r.wvl, &r.aoif, &r.wvlf, &r.extra[0], &r.extra[1]);
    if (n < 5 || r.aoif == -1e300) r.aoif = r.aoi;
    if (n < 6 || r.wvlf == -1e300) r.wvlf = r.wvl;
  }
  CurrentAlignProcedureSet(&p);
  CurrentAutoAlignSet(&DruxAutoAlign());
  DruxAutoAlign().Configure();
}

// Only the pointers, rows and atomics are reset. The static procedure and auto-align objects keep
// their fields, and the pointers stay null until DruxAlignConfig runs again.
void ResetAlignState() {
  g_alignCurrent = nullptr;
  g_autoAlignCurrent = nullptr;
  for (auto& r : g_alignSettings) r = AlignKindSettings{};
  AutoAdjustActive = 0;
  TiltAlignRunning = 0;
  AlignKeysActive = 0;
  ZAlignRunning = 0;
  ZAutoAdjustActive = 0;
  TiltStepRequest = 0;
  AlignSlitWidth = 2000.0;
  AlignPolarizer = 30.0;
  AlignRefSlit = 0.0;
  AlignSlitOpenLevel = 4.0;
  LastAlignSignal = 0.0;
}

// ---- the base operations -----------------------------------------------------------

void AlignProcedure_Class::DisplayBegin() { displayActive = 1; }

void AlignProcedure_Class::DisplayEnd() {
  // The flag goes first, so that a later DrawCrosshair does not publish a new frame over the
  // cleared plot.
  displayActive = 0;
  HardwareLivePlotClear();
}

// Left empty because DrawCrosshair records bars and crosshair together in one frame.
void AlignProcedure_Class::DrawIntensityBars() {}

void AlignProcedure_Class::DrawCrosshair() {
  if (displayActive != 0) DruxAlignPublishFrame(*this);
}

void AlignProcedure_Class::PrepareInstructions(int probe) {
  // During a remote command the text stays empty, while title and preparing are still set below. A
  // nonzero quadType takes precedence over the probe and permanent texts.
  instructions.clear();
  if (quadType != 0) {
    if (DDE_mode.load() == 0) instructions = "Mount sample for alignment.";
  } else if (DDE_mode.load() == 0) {
    instructions = probe != 0 ? "Insert focusing probes for alignment.\nAdjust the input focusing "
                                "probe tilt knobs to center the cross hairs.\n\nThis procedure "
                                "assumes that the sample has already been properly aligned "
                                "without the focusing probes present."
                   : permanent != 0 ? "Mount sample for alignment."
                                    : "Insert alignment detector and mount sample.";
  }
  title = probe != 0 ? "Focusing Probe Aligment" : "Sample Align";
  preparing = probe != 0 ? "Preparing system for focusing probe alignment"
                         : "Preparing system for sample alignment";
}

// ---- the spectroscopic family's overrides ----------------------------------------------

int DruxAlignProcedure_Class::ProbeModeCheck() {
  // DoTiltAlign: white light, the alignment slit, filter and polarizer;
  // what it changes is kept and put back by AcquireEnd.
  tiltSearchEnd = 0;
  // QuadAcquire depends on this zero: in alignMode 2 it repeats the first acquisition counted
  // after it.
  acquisitions = 0;
  readingCount = 0;
  filterStep = 0;
  focusing = quadFocusing != 0 ? 1 : 0;
  const bool remote = DDE_mode.load() != 0;
  PSG_Class* psg = CurrentPsg();
  // The present optics must be recorded before the first move below, or AcquireEnd would restore
  // alignment settings. Fields of a missing monochromator or PSG keep their initial values.
  saved = SavedOptics{};
  saved.valid = 1;
  if (Mono_Class* mono = CurMono) {
    saved.slit = mono->curslit;
    saved.wvl = mono->MonoWvlGet();
    saved.filter = mono->FilterPosGet();
    alignSlit = AlignSlitWidth.load();
    double slit = alignSlit;
    // The command's slit applies to this run only; AlignSlitWidth keeps the configured width.
    // AlignRefSlit then takes the width read back after the move, not the one requested.
    if (remote) DDE_GetDouble(slit, "slit=");
    mono->MonoSlitWidthSet(slit);
    AlignRefSlit = mono->curslit;
    AlignSlitOpenLevel = 4.0;
    mono->Wvl(0.0f);
    // The overload's filter list: the command may replace its entries, and
    // they stay for later alignments as the configured list would.
    double* list = mono->filter.alignFilter;
    if (remote) {
      DDE_GetDouble(list[0], "alignfilter=");
      DDE_GetDouble(list[0], "alignfilter1=");
      DDE_GetDouble(list[1], "alignfilter2=");
      DDE_GetDouble(list[2], "alignfilter3=");
      DDE_GetDouble(list[3], "alignfilter4=");
    }
    alignFilter = list[0];
    // Unlike the alignfilter keys, this changes the starting filter for this alignment only and
    // leaves the list as it is.
    if (remote) DDE_GetDouble(alignFilter, "filter=");
    mono->FilterMoveTo(static_cast<float>(alignFilter));
  }
  if (psg != nullptr) {
    saved.polarizer = psg->PolAzimuth();
    double alignpol = AlignPolarizer.load();
    // alignpol= is stored and applies to later alignments too, while pol= below overrides it for
    // this run only.
    if (remote && DDE_GetDouble(alignpol, "alignpol=")) AlignPolarizer = alignpol;
    alignPolarizer = AlignPolarizer.load();
    if (remote) DDE_GetDouble(alignPolarizer, "pol=");
    // The azimuth is counted from Polarizer.ps, so the offset is added for the move: with ps = 12
    // and an azimuth of 30 the target is 42. AcquireEnd adds it again, because the saved azimuth
    // goes through the same conversion.
    psg->PolMoveTo(psg->Polarizer.ps + alignPolarizer);
  }
  opticsState = opticsRef = filterStep;
  return 0;
}

void DruxAlignProcedure_Class::AcquireEnd() {
  // EndTiltAlign: the optics as the alignment found them.
  if (saved.valid == 0) return;
  // Cleared before the hardware check, so the saved state is used up even when the restore is
  // skipped, and a second call does nothing.
  saved.valid = 0;
  if (notinitall() != 0) return;  // nothing reaches the controller any more
  if (PSG_Class* psg = CurrentPsg(); psg != nullptr && saved.polarizer > -999)
    psg->PolMoveTo(psg->Polarizer.ps + saved.polarizer);
  if (Mono_Class* mono = CurMono) {
    if (saved.slit > 0) mono->MonoSlitWidthSet(saved.slit);
    if (saved.filter > -999) mono->FilterMoveTo(static_cast<float>(saved.filter));
    // Zero is accepted here, unlike for the slit, because 0 is the white-light setting that
    // ProbeModeCheck itself uses.
    if (saved.wvl >= 0) mono->Wvl(static_cast<float>(saved.wvl));
  }
}

void DruxAlignProcedure_Class::StatusLine() {
  // DruxQuadStatus.
  const double threshold = overloadTest[1];
  // Starts at 1 and is and-ed with the elements, so a single one at or below the threshold clears
  // it. The filter and slit reductions below therefore need all four overloaded.
  allOverloaded = 1;
  int faulty = 0;
  for (int k = 0; k < 4; ++k) {
    overloaded[k] = quad[k] > threshold ? 1 : 0;
    allOverloaded &= overloaded[k];
    // quad2 holds the dc levels from ReadQuad; a magnitude above 35 counts the element as faulty,
    // whatever its amplitude.
    if (std::fabs(quad2[k]) > 35) ++faulty;
  }
  anyFaulty = faulty > 0 ? 1 : 0;
  allFaulty = faulty == 4 ? 1 : 0;
  Mono_Class* mono = CurMono;
  if (mono != nullptr) mono->MonoSleepDeactivate();
  slitText = mono != nullptr && quadType == 0 ? StrPrintf("Slit=%.0f\xC2\xB5m, ", mono->curslit)
                                              : std::string();
  PSG_Class* psg = CurrentPsg();
  // The position is shown in percent, with Y negated because screen coordinates grow downwards:
  // crossY = -0.1 reads as Y=10.0.
  statusLine = StrPrintf("X=%3.1f, Y=%3.1f, Intensity=%.3f, Gain=%.0f, %sPol=%.1f ", crossX * 100,
                         crossY * -100, intensity, gain, slitText.c_str(),
                         psg != nullptr ? psg->PolAzimuth() : 0.0);
  diagLine = StrPrintf("m=%d %.3f[%.3f], %.3f[%.3f], %.3f[%.3f], %.3f[%.3f] ", readingCount,
                       quad[0], quad2[0], quad[1], quad2[1], quad[2], quad2[2], quad[3], quad2[3]);
  adjusting = 0;
  if (mono != nullptr && quadType == 0) {
    // A weak signal reopens the slit in steps, but no wider than AlignRefSlit. With a reference of
    // 1000 and a slit of 500 the requests are 700, 980, then 1000; at 20 or below the step is a
    // fixed 20, since a factor would hardly move it.
    if (allOverloaded != 0 || intensity >= AlignSlitOpenLevel.load()) {
      AlignRefSlit = mono->curslit;
    } else if (mono->curslit < AlignRefSlit.load()) {
      const double now = mono->curslit;
      const double open = std::min(now > 20 ? now * 1.4 : now + 20, AlignRefSlit.load());
      mono->MonoSlitWidthSet(open);
      // The width is read back, so the message appears only when the slit really changed.
      if (mono->curslit != now) statusLine += ", opening Monochromator slit ... ";
    }
  }
  // The list ends at its first negative entry (or after its fourth).
  const double nextFilter =
      mono != nullptr && filterStep + 1 < 4 ? mono->filter.alignFilter[filterStep + 1] : -1;
  // Filters are tried before the slit is closed, one step per call, so the next reading can show
  // whether the overload is gone. Nothing in this method steps back to an earlier filter.
  if (quadType == 0 && allOverloaded != 0 && mono != nullptr && nextFilter >= 0) {
    ++filterStep;
    statusLine +=
        StrPrintf("Quad Detector is overloaded, changing to filter #%.1f ... ", nextFilter);
    HardwareStatusText(statusLine);
    adjusting = 1;
    mono->FilterMoveTo(static_cast<float>(nextFilter));
  } else if (quadType == 0 && allOverloaded != 0 && mono != nullptr) {
    // A slit width given by the command is not closed down; the overload is only reported.
    if (DDE_mode.load() != 0 && DDE_HasKey("slit=")) {
      statusLine = "Error: Quad Detector is overloaded.   ";
    } else if (mono->curslit >= mono->SlitMin) {
      statusLine += "Quad Detector is overloaded";
      const double now = mono->curslit;
      // Above 20 the slit is halved, below that 15 is taken off, never going under SlitMin: 200
      // becomes 100, and 18 becomes 3 if SlitMin allows it.
      const double closed = std::max(now > 20 ? now / 2 : now - 15, mono->SlitMin);
      if (closed < now) mono->MonoSlitWidthSet(closed);
      // No change means the slit cannot close further, and only then are the error branches
      // reached. The fault flags decide whether the detector or the light level is reported.
      if (mono->curslit < now) {
        statusLine += ", closing down Monochromator slit ... ";
        HardwareStatusText(statusLine);
        adjusting = 1;
      } else if (allFaulty != 0 || anyFaulty != 0) {
        AutoAdjustActive = 0;
        statusLine =
            StrPrintf(allFaulty != 0 ? "Error: Quad detector is not responding as expected: "
                                       "%.2f,%.2f,%.2f,%.2f"
                                     : "Error: One or more quad-detector elements may be broken: "
                                       "%.2f,%.2f,%.2f,%.2f",
                      quad2[0], quad2[1], quad2[2], quad2[3]);
        HardwareStatusText(statusLine);
        // Drops the seven characters of "Error: " from the box text; the message must keep that
        // prefix.
        ShowErrorBoxLoggedS(statusLine.substr(7));
        errorStop = 1;
        errorText = statusLine;
      } else {
        statusLine = "Error: Quad Detector is overloaded.   ";
        HardwareStatusText(statusLine);
      }
    }
  }
  // ProbeModeCheck set opticsState and opticsRef equal, so a difference between them shows that
  // the filter was changed during the alignment.
  opticsState = filterStep;
}

// ---- the sequence ---------------------------------------------------------------

int AlignAllowed() {
  // The checks run in this order and the first failure shows its own box, so callers return
  // without a further message. A missing angle base does not block the alignment.
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  if (SimulatorMode.load() != 0) {
    ShowInfoBox("DRUX Simulator Mode\n\nAlignment is not available.");
    return 0;
  }
  if (AngleBase_Class* base = CurrentAngleBase(); base != nullptr && base->OverrideActive()) {
    ShowInfoBox(
        "Sample stage goniometer motion is currently in an override state and this prevents "
        "sample alignment.");
    return 0;
  }
  return 1;
}

void DruxAlign(int probeMode, int tiltArg) {
  if (AlignAllowed() == 0) return;
  // Without a monochromator there is no lamp to ask, and the check is passed over.
  if (CurMono != nullptr && CurMono->LampIgnited() == 0) {
    HardwareAction action("DRUX Align", 0, 1);
    LightSwitch(kLightNeedUser, 1);
    ShowErrorBox(
        "The lamp used for sample alignment is not ignited and this prevents sample alignment.");
    LightSwitch(kLightNeedUser, 0);
    return;
  }
  HardwareAction action("DRUX Align", 1, 0);
  HardwareStatusText("Preparing for alignment ...");
  DruxAlignBusyLight busy;
  HWND window = HardwareWindowHandle.load();
  // Without a window (a command runner without the UI) the alignment still
  // runs: the live view is recorded all the same.
  if (window == nullptr) window = reinterpret_cast<HWND>(1);
  double angle = 0.0;
  const int tilted = TiltAlignment(window, probeMode, &angle, tiltArg);
  // A zero result ends the sequence here. After a nonzero one, a hard cancel still suppresses both
  // the Z alignment and the instruction.
  if (tilted == 0) return;
  // The Z alignment of the sequence never runs during a remote command; the
  // instruction takes its place (and its box is dropped).
  if (HardCancelFlag.load() == 0 && DDE_mode.load() == 0 && AlignSettings(0).enabled >= 1) {
    AlignKindRun(0);
  } else if (HardCancelFlag.load() == 0) {
    HardwareTitleSet("Align Sample");
    HardwareStatusText("Translate sample to center beam on detector iris.");
    ShowInfoBoxFlag("Translate sample to center beam\non detector iris", 1);
  }
}

namespace {

// False, with the command's error, when one of the keys given holds
// something other than a number.
bool AlignOptionsAreNumbers(const char* command, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (!DDE_HasKey(key)) continue;
    std::string text;
    DDE_GetStdString(text, key);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The number must take up the whole text: "30deg", an empty value, "inf" and "nan" are
    // refused. A key that was not given is accepted, and checking stops at the first bad one.
    if (text.empty() || end == text.c_str() || *end != '\0' || !std::isfinite(v)) {
      ShowErrorBoxS(StrPrintf("%s: %s must be a number (got \"%s\")", command, key, text.c_str()));
      return false;
    }
  }
  return true;
}

}  // namespace

void DDE_HardAlign() {
  if (InstrumentFamily.load() == 1) {
    ShowErrorBox("hardalign is not available yet for this instrument family");
    return;
  }
  // Every option is a number: a malformed one is refused before anything moves.
  if (!AlignOptionsAreNumbers(
          "hardalign",
          {"alignpol=", "pol=", "mode=", "fast=", "slit=", "filter=", "alignfilter=",
           "alignfilter1=", "alignfilter2=", "alignfilter3=", "alignfilter4=", "domap=", "mapmin=",
           "mapmin1=", "mapmin2=", "mapmax=", "mapmax1=", "mapmax2=", "mapstep="}))
    return;
  // Set before the run, so that anything the alignment writes to DDE_Return afterwards stays in
  // place.
  DDE_Return = "OK";
  DruxAlign(0, 0);
}

void DDE_HardZAlign() {
  if (InstrumentFamily.load() == 1) {
    ShowErrorBox("hardzalign is not available yet for this instrument family");
    return;
  }
  if (!AlignOptionsAreNumbers(
          "hardzalign", {"dl_align=", "mode=", "fast=", "wvl=", "aoi=", "fastcntmax=",
                         "fastsigtol=", "fastrange=", "fastrange1a=", "fastrange1b=", "domap=",
                         "mapmin=", "mapmin1=", "mapmax=", "mapmax1=", "mapstep=", "maprevs="}))
    return;
  DDE_Return = "OK";
  AlignKindStart(0);
}

// The command's wavelength and angle are written into the shared row, because AlignKindRun takes
// only the kind, and are put back afterwards so they last for one run.
void AlignKindStart(int kind) {
  AlignKindSettings& row = AlignSettings(kind);
  const double keptWvl = row.wvl, keptAoi = row.aoi;
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  {
    HardwareAction action("Align", 1, 0);
    DruxAlignBusyLight busy;
    if (DDE_mode.load() != 0) {
      DDE_GetDouble(row.wvl, "wvl=");
      DDE_GetDouble(row.aoi, "aoi=");
      // Read after aoi=, so ang= wins when both are given.
      DDE_GetDouble(row.aoi, "ang=");
    }
    AlignKindRun(kind);
  }
  row.wvl = keptWvl, row.aoi = keptAoi;
}

// Returns 0 when the alignment is refused, disabled or has no Z stage, otherwise the result of
// ZStageAlign. The stage's searchMode is changed for that call only and then restored.
int AlignKindRun(int kind) {
  if (AlignAllowed() == 0 || AlignSettings(kind).enabled < 1) return 0;
  ZStage_Class* z = ActiveZStage();
  if (z == nullptr) return 0;
  const int kept = z->searchMode;
  int mode = kept;
  if (DDE_mode.load() != 0) DDE_GetInt(mode, "mode=");
  AutoAlignState* object = CurrentAutoAlign();
  int fast = ZSearchSettingsRead(z->section.c_str()).startState == 30 ||
                     (object != nullptr && object->fastStart != 0)
                 ? 3
                 : 0;
  if (DDE_mode.load() != 0) DDE_GetInt(fast, "fast=");
  // Any nonzero fast value selects mode 3, even over the command's own mode=. To get mode=1 on a
  // stage set up for fast searching, the command also needs fast=0.
  if (fast != 0) mode = 3;
  // Applied last, so it overrides fast as well: kind 1 and a stage that is not present end up with
  // mode -1.
  if (kind == 1 || (mode >= 0 && !z->present)) mode = -1;
  z->searchMode = mode;
  HWND window = HardwareWindowHandle.load();
  if (window == nullptr) window = reinterpret_cast<HWND>(1);
  const int result = ZStageAlign(window, kind);
  z->searchMode = kept;
  return result;
}

// True means that the id belongs to an alignment command, not that the alignment ran or succeeded.
bool AlignMenuCommand(int id) {
  switch (id) {
    case 8002: DruxAlign(0, 0); return true;
    case 8026:
    case 8068:
    case 8069: {
      // The probe set's command for the duration of the alignment.
      AngleBase_Class* base = CurrentAngleBase();
      if (base != nullptr) base->probeCommand = id;
      DruxAlign(1, 0);
      // DruxAlign returns normally when the alignment is refused, so the command is cleared in
      // that case too.
      if (base != nullptr) base->probeCommand = 0;
      return true;
    }
    case 8025: AlignKindStart(0); return true;
    case 8052: AlignKindStart(2); return true;
    case 8053: AlignKindStart(3); return true;
    default: return false;
  }
}
