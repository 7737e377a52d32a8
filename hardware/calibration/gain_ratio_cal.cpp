/*
 * Turns a calibration type into a gain index g, dims the light until automatic ranging reaches
 * that gain, and compares the DC at g with the DC at lower indices. GainRatioCal checks the index,
 * notes the wavelength and slit, searches with the slit and then the wavelength, takes its
 * readings through GainRatioRun and formats DDE_Return. A lost link ends the run at once without a
 * reply; the other exits after the first move go through restore.
 */
#include "hardware/calibration/gain_ratio_cal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/hardware_port.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"

namespace {

constexpr double kGainRatioWvlFloor = 1890;  // Angstrom
constexpr double kGainRatioWvlStep = 50;
constexpr double kGainRatioSlitFactor = 0.95;

bool GainRatioLinkLost() { return notinitall() != 0; }

// One of the four readings at a fixed gain index.
struct GainRatioReading {
  int gain = 0;
  double dc = 0, slit = 0;
};

// The search's and readings' common steps; false once the link is lost.
struct GainRatioRun {
  Mono_Class& m;
  bool Acquire(int channel, int revs) {
    LowLevelAcquire(DetChannels()[static_cast<std::size_t>(channel)], revs, 0, nullptr);
    return !GainRatioLinkLost();
  }
  // The index is set before the settling wait and the acquisition, so that the DC belongs to this
  // gain. On false, r keeps its old values.
  bool Read(int index, int revs, GainRatioReading* r) {
    ports::Hardware().GainIndexSet(index);
    if (GainRatioLinkLost()) return false;
    SettleWait(5);
    if (!Acquire(2, revs)) return false;
    r->gain = static_cast<int>(CurPoint_Gain());
    r->dc = CurPoint_DC();
    r->slit = m.SlitGet(1);
    return true;
  }
};

}  // namespace

// A ratio of 0.9987 gives 13.5, so 13; a ratio of 1.002 gives -19.5, so -19.
int GainRatioAdjust(double ratio) { return static_cast<int>((1 - ratio) * 10000 + 0.5); }

void GainRatioCal(int type, int revs) {
  int g = 0;
  if (type >= 21 && type <= 23)
    g = type - 20;
  else if (type >= 1001 && type <= 1015)
    g = type - 1000;
  else
    return;
  PSG_Class* psg = CurrentPsg();
  Mono_Class* mono = CurMono;
  if (psg == nullptr || mono == nullptr) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  const int n = static_cast<int>(psg->gainTable.size());
  // Index 0 is refused because the ratio needs a neighbour at g - 1. The upper bound keeps the
  // table access below in range: 4 entries allow 1 to 3.
  if (g < 1 || g >= n) {
    ShowErrorBoxS(
        StrPrintf("Reqested Gain index of %d is not in valid range %d to %d", g, 1, n - 1));
    return;
  }
  Mono_Class& m = *mono;
  const double nominal = psg->gainTable[static_cast<std::size_t>(g)].configured;
  // What the search changes, put back on every way out.
  const double wvlBefore = m.MonoWvlGet();
  const double slitBefore = m.SlitGet(1);
  GainRatioRun run{m};
  // The link is checked again before each step, since any of them may lose it. A slit that read 0
  // or less at the start is not driven back.
  auto restore = [&] {
    if (GainRatioLinkLost()) return;
    ports::Hardware().GainIndexSet(100);
    if (!GainRatioLinkLost() && m.MonoWvlGet() != wvlBefore) m.Wvl(static_cast<float>(wvlBefore));
    if (!GainRatioLinkLost() && slitBefore > 0 && m.SlitGet(1) != slitBefore)
      m.MonoSlitWidthSet(slitBefore);
    if (!GainRatioLinkLost()) m.MidSlitReset();
  };

  m.CurMux = -1;
  m.CurCard = -1;
  double wvl = m.CalWvls[0];
  m.Wvl(static_cast<float>(wvl));
  m.MidSlitReset();
  ports::Hardware().GainIndexSet(0);
  ports::Hardware().GainIndexSet(100);
  m.MonoSlitWidthSet(m.SlitSet);
  if (GainRatioLinkLost()) return;
  MeasWithOverload(DetChannels()[2], 1);
  if (GainRatioLinkLost()) return;
  double G = CurPoint_Gain();
  // The search can only take light away, which raises the gain; a start already at the nominal
  // gain leaves it no room.
  if (G >= nominal) {
    ShowErrorBox("Insufficient intensity to calibrate");
    restore();
    return;
  }
  // The slit closes towards its minimum.
  while (G < nominal && m.SlitGet(1) > m.SlitMin) {
    const double width = m.SlitGet(1);
    // Each step takes 5 % off, 100 to 95 to 90.25, but never passes SlitMin; below 5 it goes
    // straight to the minimum.
    const double next = width >= 5 ? std::max(width * kGainRatioSlitFactor, m.SlitMin) : m.SlitMin;
    m.MonoSlitWidthSet(next);
    if (GainRatioLinkLost()) return;
    // A slit that does not move would hold the search here.
    if (m.SlitGet(1) >= width) break;
    SettleWait(2);
    if (!run.Acquire(1, 2)) return;
    // The fraction is dropped before the comparison: 99.7 counts as 99 and does not yet meet a
    // nominal gain of 100.
    G = std::trunc(CurPoint_Gain());
  }
  // Then the wavelength walks towards the ultraviolet, within the floor
  // and the range of the grating it starts on.
  if (m.SlitGet(1) <= m.SlitMin) {
    const int grating = m.GratingFor(wvl);
    // With no valid grating index the limit is the present wavelength, so the walk below does not
    // take a single step.
    const double low = std::max(kGainRatioWvlFloor,
                                grating >= 0 && grating < 9 ? m.GratingSwitch[grating][0] : wvl);
    // The next position is tested before the move: with a limit of 1890, a start at 2000 goes to
    // 1950 and 1900 and stops, as 1850 would be too low.
    while (G < nominal && wvl > kGainRatioWvlFloor && wvl - kGainRatioWvlStep >= low) {
      wvl -= kGainRatioWvlStep;
      const int moved = m.Wvl(static_cast<float>(wvl));
      if (GainRatioLinkLost()) return;
      if (moved != 0) break;
      SettleWait(2);
      if (!run.Acquire(1, 2)) return;
      G = std::trunc(CurPoint_Gain());
    }
  }
  if (wvl <= kGainRatioWvlFloor || G < nominal) {
    ShowErrorBox("Too much intensity to calibrate");
    restore();
    return;
  }
  GainRatioReading A, B, C, D;
  if (!run.Read(g, revs, &B) || !run.Read(g - 1, revs, &A)) return;
  // C and D start as copies of A, so the reply has all its fields when lower indices do not exist:
  // for g = 1 the three ratios are equal, for g = 2 only D repeats A.
  C = A, D = A;
  if (g > 1 && !run.Read(g - 2, revs, &C)) return;
  if (g > 2 && !run.Read(g - 3, revs, &D)) return;
  const double ratio = B.dc / A.dc, ratioC = B.dc / C.dc, ratioD = B.dc / D.dc;
  DDE_Return = StrPrintf(
      "gainA=%d, DCA=%.6f, slitA=%.1f,   gainB=%d, DCB=%.6f, slitB=%.1f, ratio=%.6f, adjust=%d,   "
      "gainC=%d, DCC=%.6f, ratioC=%.6f, adjustC=%d,   gainD=%d, DCD=%.6f, ratioD=%.6f, "
      "adjustD=%d",
      A.gain, A.dc, A.slit, B.gain, B.dc, B.slit, ratio, GainRatioAdjust(ratio), C.gain, C.dc,
      ratioC, GainRatioAdjust(ratioC), D.gain, D.dc, ratioD, GainRatioAdjust(ratioD));
  restore();
}
