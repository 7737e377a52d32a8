// The user channels' availability, measurement and information text.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_config.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "remote/dde_args.h"

namespace {

// While this holds, the unforced calls below answer from stored values instead of touching the
// hardware in the middle of an action.
bool ActionRunning() { return HardwareActionDepth() > 0; }

// A switch bit of -1 always matches.
bool SwitchMatches(int bit, int state) { return bit == -1 || InputBitMatches(bit, state) != 0; }

// The largest retarder tilt sqrt(az² + el²) over the stored points.
double LargestStoredTilt() {
  const PSG_Class& g = *CurrentPsg();
  // A negative count is taken as 0 and one beyond the table is cut to its size, so the loop stays
  // inside CalPoints; with no points the result is 0.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(g.PointCount, 0)),
                                              g.CalPoints.Size());
  double largest = 0;
  for (std::size_t i = 0; i < n; ++i)
    largest = std::max(largest, std::hypot(g.CalPoints[i].az, g.CalPoints[i].el));
  return largest;
}

}  // namespace

int UserChan::UserChan_Avail(int force) {
  if (force == 0 && ActionRunning()) return available;
  // With neither offline mode nor a live link the switch bits are not looked at, and the previous
  // answer stands.
  if (OfflineMode.load() != 0 || CommandAlive(0) != 0) {
    const bool on = enable != 0 && off == 0 && SwitchMatches(switchBit1, switchState1) &&
                    SwitchMatches(switchBit2, switchState2);
    // The answer is enable itself, not 1: enable = 2 with off = 0 and both switches matching gives
    // 2.
    available = on ? enable : 0;
  }
  return available;
}

double UserChan::UserChan_Measure(int force) {
  // lastValue already has the calibration applied, so it is handed back as it is.
  if (force == 0 && ActionRunning()) return lastValue;
  if (enable == 0) {
    value = lastValue = 0;
    return 0;
  }
  // Modes 1 and 2 measure and mode 10000 computes from the stored points; any other mode leaves
  // rawValue as it was, so a number put there by DDE_UserSetGet is what gets calibrated.
  if (measmode == 1 || measmode == 2) {
    Mono_Class* m = CurMono;
    // Without a monochromator, or with mux outside 0 to 7, the multiplexer is left alone and
    // nothing has to be restored.
    const bool switchMux = m != nullptr && mux >= 0 && mux <= 7;
    const int previous = switchMux ? m->DetResetMux(m->CurCard, mux) : -1;
    // Revs outlives this call, so it is borrowed for one measurement and put back, like the
    // multiplexer, before the status is looked at; the early return below thus leaves both
    // restored.
    const int keptRevs = Revs;
    Revs = revs;
    const int status = CurrentPsg()->MeasurePoint(1.0);
    Revs = keptRevs;
    if (switchMux && previous >= 0 && previous <= 7) m->DetResetMux(m->CurCard, previous);
    if (status == kAcqNotMeasured) {
      LogMessageS(StrPrintf("UserChan: %s not measured, its last value kept", name.c_str()));
      return lastValue;
    }
    rawValue = measmode == 1 ? CurPoint_DCDC() : CurPoint_DC();
  } else if (measmode == 10000) {
    rawValue = LargestStoredTilt();
  }
  // Only cal[0] and cal[1] enter: with cal[0] = 2, cal[1] = 0.5 and a raw value of 3 the result is
  // 6.5.
  value = calmode == 1 ? cal[0] * rawValue + cal[1] : rawValue;
  lastValue = value;
  return value;
}

int UserChan::UserChan_Info(std::string& text, int force) {
  const int avail = UserChan_Avail(force);
  text = StrPrintf(
      "USER:%s, graphname=%s, avail=%d, measmode=%d, mux=%d, revs=%d, calmode=%d, cal0=%.4f, "
      "cal1=%.4f, cal2=%.4f, cal3=%.4f, cal4=%.4f, cal5=%.4f, cal6=%.4f, cal7=%.4f, cal8=%.4f, "
      "cal9=%.4f",
      name.c_str(), graphName.c_str(), avail, measmode, mux, revs, calmode, cal[0], cal[1], cal[2],
      cal[3], cal[4], cal[5], cal[6], cal[7], cal[8], cal[9]);
  return avail;
}

namespace {

// The number after key: false when the key is absent; *bad set (with the
// text as given) when it is present but not a finite number, or not whole
// when whole is set.
bool UserSetGetNumber(const std::string& key, bool whole, double* out, std::string* bad) {
  std::string text;
  if (!DDE_HasKey(key.c_str()) || !DDE_GetStdString(text, key.c_str())) return false;
  TrimSpaces(text);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Text left over after the number ("12abc"), an overflow to infinity ("1e999") and, with whole
  // set, a fraction ("2.5") are refused.
  if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(v) ||
      (whole && v != std::trunc(v))) {
    *bad = key + text;
    return false;
  }
  *out = v;
  return true;
}

}  // namespace

void DDE_UserSetGet() {
  UserChan* channels[2] = {&UserChannel1(), &UserChannel2()};
  // Every value is checked before any channel changes.
  double raw[2] = {0, 0}, offs[2] = {0, 0};
  bool hasRaw[2] = {false, false}, hasOff[2] = {false, false};
  std::string bad;
  for (int k = 0; k < 2 && bad.empty(); ++k) {
    hasRaw[k] = UserSetGetNumber(StrPrintf("user%dx=", k + 1), false, &raw[k], &bad);
    if (bad.empty())
      hasOff[k] = UserSetGetNumber(StrPrintf("user%doff=", k + 1), true, &offs[k], &bad);
  }
  if (!bad.empty()) {
    DDE_Return = "Error: usersetget: \"" + bad + "\" is not a number; nothing was changed.";
    return;
  }
  for (int k = 0; k < 2; ++k) {
    UserChan& c = *channels[k];
    if (hasRaw[k]) c.rawValue = raw[k];
    if (hasOff[k]) c.off = static_cast<int>(offs[k]);
    std::string graph;
    if (DDE_GetStringCase(graph, StrPrintf("user%dgraphname=", k + 1).c_str()))
      c.graphName = graph.substr(0, 30);
  }
  // Measured after the settings are stored, so a raw value given in this command already shows in
  // its reply when the channel is enabled and its mode does not overwrite rawValue.
  const double v1 = channels[0]->UserChan_Measure(0), v2 = channels[1]->UserChan_Measure(0);
  DDE_Return += StrPrintf(" user1now=%.6g, user2now=%.6g", v1, v2);
  if (CommandAlive(0) != 0)
    DDE_Return += StrPrintf(" user1avilable=%d, user2available=%d", channels[0]->UserChan_Avail(0),
                            channels[1]->UserChan_Avail(0));
  if (DDE_HasWord("info"))
    for (UserChan* c : channels) {
      std::string text;
      c->UserChan_Info(text, 0);
      DDE_Return += ", " + text;
    }
}
