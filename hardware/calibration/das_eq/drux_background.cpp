#include "hardware/calibration/das_eq/drux_background.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/link/command_link.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"

namespace {

constexpr int kBackgroundFinish = 0xB021;

// The coefficient of harmonic f in the first row of the generator's
// harmonic table; (0, 0) when the table lacks it.
Complex BackgroundCoefficient(const PSG_Class& g, int f) {
  if (g.Harm.raw.empty() || f < 0) return {};
  const ComplexArray& row = g.Harm.raw[0];
  return static_cast<std::uint32_t>(f) < row.size ? row[static_cast<std::size_t>(f)] : Complex{};
}

}  // namespace

void BackgroundReset() {
  if (PSG_Class* g = CurrentPsg()) g->BackgroundSets_Clear();
  if (HardVer6257.load() == 0 && OfflineMode.load() == 0 && CommandAlive(-1) != 0) {
    CommandStart(kBackgroundFinish, 0);
    SendShort(kBackgroundFinish);
    SendShort(-999);
    SendCmd(2000, 4);
    CommandEnd();
  }
}

int DruxBackground(int n, int scaled, std::string* error) {
  if (error != nullptr) error->clear();
  if (OfflineMode.load() != 0 && SimulatorMode.load() == 0) return n;
  PSG_Class* g = CurrentPsg();
  if (g == nullptr) {
    if (error != nullptr) *error = "Hardware not initialized";
    return n;
  }
  if (scaled != 0) {
    if (g->bgEnabled == 0) return 0;
    n = std::min(n * g->bgRevFactor, g->bgMaxRevs);
  }
  // The previous values stay until a dark reading replaces them: a failed
  // one must not leave a zero background that looks measured.
  const double before[6] = {g->bgMainMag, g->bgMainC, g->bgMainS, g->bgM2Mag, g->bgM2C, g->bgM2S};
  if (n <= 0) {
    g->bgMainMag = g->bgMainC = g->bgMainS = g->bgM2Mag = g->bgM2C = g->bgM2S = 0;
    BackgroundReset();
    return n;
  }
  Mono_Class* m = CurMono;
  HardwareStatusText("Preparing detector ...");
  if (m != nullptr) m->FilterShutterOff();
  std::string failure;
  if (notinitall() != 0) {
    failure = "the link to the controller is lost";
  } else {
    SettleWait(3);
    g->bgMeasuring = 1;
    const int result = LowLevelAcquire(DetChannels()[2], n, 0, nullptr);
    g->bgMeasuring = 0;
    if (notinitall() != 0)
      failure = "the link to the controller is lost";
    else if (result != 0)
      failure = StrPrintf("the dark acquisition failed (result %d)", result);
  }
  if (failure.empty()) {
    const Complex c0 = BackgroundCoefficient(*g, g->HarmonicNorm);
    const Complex c2 = BackgroundCoefficient(*g, g->hM2);
    g->bgMainMag = 1000 * std::hypot(c0.re, c0.im);
    g->bgMainC = 1000 * c0.re;
    g->bgMainS = 1000 * c0.im;
    g->bgM2Mag = 1000 * std::hypot(c2.re, c2.im);
    g->bgM2C = 1000 * c2.re;
    g->bgM2S = 1000 * c2.im;
    // Kept as a background set that later acquisitions of the same
    // configuration subtract; a reading without values stores nothing.
    if (!g->harmonicData.values.empty()) g->BackgroundStore(g->harmonicData);
  } else {
    g->bgMainMag = before[0], g->bgMainC = before[1], g->bgMainS = before[2];
    g->bgM2Mag = before[3], g->bgM2C = before[4], g->bgM2S = before[5];
    if (error != nullptr) *error = failure;
  }
  HardwareStatusText("Preparing for calibration ...");
  // The shutter opens on every way out; without the link there is nothing
  // to move.
  if (m != nullptr && notinitall() == 0) m->FilterShutterOn();
  return n;
}

void DDE_DruxBackground() {
  // One integer, the revolutions; anything else would clear the stored
  // background as a zero count does.
  const std::string text = StrTrimmed(DDE_Args);
  char* end = nullptr;
  const long revs = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end == text.c_str() || *end != '\0' || revs < -1000000 || revs > 1000000) {
    ShowErrorBoxS("druxbackground needs the number of revolutions, e.g. druxbackground(5)");
    return;
  }
  std::string error;
  const int used = DruxBackground(static_cast<int>(revs), 0, &error);
  if (!error.empty()) {
    ShowErrorBoxS(StrPrintf("druxbackground: %s; the background is unchanged", error.c_str()));
    ports::Hardware().StatusShow();
    return;
  }
  const PSG_Class* g = CurrentPsg();
  if (g != nullptr)
    DDE_Return =
        StrPrintf("q0=%.4g,(q0a=%.4g,q0b=%.4g,), q2=%.3g,(q2a=%.4g,q2b=%.4g,), r=%d", g->bgMainMag,
                  g->bgMainC, g->bgMainS, g->bgM2Mag, g->bgM2C, g->bgM2S, used);
  ports::Hardware().StatusShow();
}
