/*
 * Drives a one-axis wheel by counting steps from a homed reference. The configuration has to run
 * first, as it fills the scale, the switches and the position table; homing then sets
 * stepPosition, and later moves are the difference between a target in steps and that count. Index
 * moves go through the angle move and keep the current and previous index for a restore. The
 * remote entry checks its arguments, applies settings, then homes or moves, and replies with the
 * status text.
 */
#include "hardware/mono/shutter_wheel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/mono/mono_util.h"
#include "remote/dde_args.h"

using namespace mono_detail;

namespace {

// A search move turns the wheel a little more than once.
constexpr double kSearchDegrees = 432.0;

// sign(a) x the integer part of (|a| x s + 0.5).
std::int32_t Steps(double a, double s) {
  // Rounding the magnitude and then restoring the sign treats both directions alike: -60 degrees
  // at 1.3333333 steps per degree gives 79.999998 + 0.5, floored to 80, and returns -80.
  const double v = std::floor(std::fabs(a) * s + 0.5);
  return static_cast<std::int32_t>(a < 0 ? -v : v);
}

std::string ShutterWheelTrimmed(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The value of key in the remote arguments as a plain finite number:
// absent -> true with *present false; a value that is no such number ->
// false.
bool StrictArg(const char* key, double* out, bool* present) {
  *present = false;
  std::string text;
  // An absent key leaves *out untouched, which lets ShutterWheelDDE pass in the present angle as
  // its default.
  if (!DDE_GetString(text, key)) return true;
  text = ShutterWheelTrimmed(text);
  // strtod sets errno but never clears it, so an ERANGE left from earlier would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    return false;
  *out = v;
  *present = true;
  return true;
}

}  // namespace

ShutterWheel_Class& ShutterWheel() {
  static ShutterWheel_Class wheel;
  return wheel;
}

ShutterWheel_Class::ShutterWheel_Class() {
  name = "ShutterWheel";
  // The first six positions lie 60 degrees apart and are labelled 0.0% to 100.0%; the rest stand
  // at angle 0 until the configuration gives them one.
  for (int i = 0; i < 16; ++i) {
    positionAngles[i] = i < 6 ? i * 60.0 : 0.0;
    positionLabels[i] = StrPrintf("% 6.1f%%", i * 20.0);
  }
}

void ShutterWheel_Class::ApplyMotorSettings() {
  PulsePer1 = stepsPerDegree;
  // Cut to whole steps: 25 degrees at 1.3333333 steps per degree are 33 steps, the back-off used
  // while homing.
  homeback = static_cast<int>(25 * stepsPerDegree);
  homecoarsebit1 = homeBit;
  homestate = homeActive;
  SetStopSwitchesSng(-1, -1, homeBit, switchCount);
}

// Defaults are set before the keys are read, and where a key has a second spelling ending in 1,
// that one is read later and wins. With enable at 0 it returns before the motor is registered.
int ShutterWheel_Class::ShutterWheelConfig() {
  enable = 0;
  Motor_Class_Reset();
  stepsPerDegree = 1.3333333, startdelay = 0.03, rampfactor = 2, rampsize = 50;
  directionSign = 1, homeActive = 1;
  Scan("ShutterWheel", "enable", "%d", &enable);
  if (enable == 0) return 0;
  int a = 42, b = 43, dir = 1;
  Scan("ShutterWheel", "motports", "%d %d %d", &a, &b, &dir);
  Scan("ShutterWheel", "motports1", "%d %d %d", &a, &b, &dir);
  ports[0] = a, ports[1] = b, dirWord = dir == -1 ? 16 : 1;
  int shim = 0;
  for (const char* key : {"motor", "motor1"})
    Scan("ShutterWheel", key, "%lf %lf %lf %d %d %d %d", &stepsPerDegree, &startdelay, &rampfactor,
         &rampsize, &backlash, &shim, &lashalways);
  homeBit = 48, homeActive = 1;
  Scan("ShutterWheel", "home", "%d %d", &homeBit, &homeActive);
  Scan("ShutterWheel", "home1", "%d %d", &homeBit, &homeActive);
  ApplyMotorSettings();
  if (!Offline()) InitSng(ports[0], ports[1], dirWord);
  Scan("ShutterWheel", "numpos", "%d", &numPositions);
  // The arrays hold 16 entries, and a count of at least 1 keeps the upper bound numPositions - 1
  // of later clamps from falling below 0.
  numPositions = std::clamp(numPositions, 1, 16);
  for (int i = 0; i < numPositions; ++i) {
    const std::string text =
        HardwareCnfGet("shutterwheel", StrPrintf("shutterpos%i", i).c_str(), "");
    double angle = 0;
    char label[256] = {};
    // The label ends at its first blank. Text without a leading number gives n below 1, so the
    // angle and label already there stay.
    const int n = std::sscanf(text.c_str(), "%lf %255s", &angle, label);
    if (n >= 1) positionAngles[i] = angle;
    if (n >= 2) positionLabels[i] = label;
  }
  // The exit index is not read from "location": it keeps its value.
  Scan("ShutterWheel", "location", "%d %d %d", &defaultStart, &defaultOpen, &defaultClose);
  Scan("ShutterWheel", "homepos", "%lf", &homeAngle);
  Scan("ShutterWheel", "homepos1", "%lf", &homeAngle);
  return 1;
}

// Finds the sensor in up to three searches, runs on in the same direction until the input is off,
// then searches again in home-approach mode, so that the second search starts off the sensor. A
// failure changes the result to 0 but does not skip the end: the count is still set, and the start
// position is still sought unless the link has failed.
int ShutterWheel_Class::ShutterWheelHome() {
  if (!enable) return 1;
  const double s = stepsPerDegree, d = directionSign >= 0 ? 1 : -1;
  const int w = static_cast<int>(settleWaitMs), c = homeback;
  // 1.2 turns, so the sensor is passed wherever the wheel stands: 432 degrees at 1.3333333 steps
  // per degree are 576 steps.
  const int search = static_cast<int>(Steps(-kSearchDegrees * d, s));
  int status = 0;
  bool found = false;
  for (int i = 0; i < 3 && !found; ++i) {
    if (i == 2)
      LogMessageS(StrPrintf("Shutter Wheel Home warning #1 (not home, status=%xh).", status));
    if (i > 0) WaitWithMessages(w);
    status = MoveSng(search, kMoveLongSearch);
    found = (status & kStatusHome1) != 0 && !linkFailed;
  }
  int result = 1;
  if (!found) {
    ShowErrorBoxLoggedS(
        StrPrintf("Shutter Wheel Home error #1 (switch should be active, status=%xh).", status));
    result = 0;
  }
  const int back = static_cast<int>(-c * d);
  if (result && (StatusSng() & kStatusHome1)) {
    WaitWithMessages(w);
    MoveSng(back, kMoveNormal);
    if (StatusSng() & kStatusHome1) {
      LogMessageS(StrPrintf("Shutter Wheel Home warning #2 (status=%xh).", StatusSng()));
      WaitWithMessages(w);
      MoveSng(back, kMoveNormal);
      if (StatusSng() & kStatusHome1) {
        // Undoes both back-off moves: with c = 33 and d = 1 they were -33 each, and this one is
        // +66.
        MoveSng(static_cast<int>(2 * c * d), kMoveNormal);
        ShowErrorBoxLogged("Shutter Wheel Home error #2  (switch should not have been active).");
        result = 0;
      }
    }
  }
  if (result) {
    found = false;
    for (int i = 0; i < 3 && !found; ++i) {
      if (i == 2)
        LogMessageS(StrPrintf("Shutter Wheel Home warning #3 (not home, status=%xh).", status));
      status = MoveSng(search, kMoveHomeApproach);
      found = (status & kStatusHome1) != 0 && !linkFailed;
    }
    if (!found) {
      ShowErrorBoxLoggedS(
          StrPrintf("Shutter Wheel Home error #3 (switch should be active, status=%xh).", status));
      result = 0;
    }
  }
  // Where the wheel stands is taken as the home angle in every case after
  // the search: a failed home leaves it there, known as well as it can be.
  stepPosition = Steps(homeAngle, s);
  // Clamped at this point because the configuration reads the index unchecked and the remote range
  // goes up to 15 even when fewer positions exist.
  const int start = std::clamp(defaultStart, 0, numPositions - 1);
  if (!linkFailed) ShutterWheelMoveAngle(positionAngles[start]);
  currentIndex = previousIndex = start;
  return result;
}

// The comparison is in whole steps, so an angle that rounds to the present count succeeds without
// motion. Angles are not reduced to one turn: from 0, a target of 350 degrees is 467 steps forward
// at 1.3333333 steps per degree, not the short way back.
int ShutterWheel_Class::ShutterWheelMoveAngle(double angle) {
  const std::int32_t target = Steps(angle, stepsPerDegree);
  if (target == stepPosition) return 1;
  const std::int32_t from = stepPosition;
  if (!Offline()) {
    MoveSng(target - from, kMoveNormal);
    if (linkFailed || moveRefused) return 0;
  }
  // Taken over only after the move succeeded, so a refused move or a failed link keeps the old
  // count. Offline, the count alone changes.
  stepPosition = target;
  return 1;
}

int ShutterWheel_Class::ShutterWheelMoveTo(int index) {
  if (!enable) return 1;
  // Kept for ShutterWheelRestore, which passes its index by value. Calling that twice therefore
  // swaps two positions: current 5 and previous 0 become 0 and 5, then 5 and 0 again.
  previousIndex = currentIndex;
  index = std::clamp(index, 0, numPositions - 1);
  if (!ShutterWheelMoveAngle(positionAngles[index])) return 0;
  currentIndex = index;
  return 1;
}

int ShutterWheel_Class::ShutterWheelOpen() { return enable ? ShutterWheelMoveTo(defaultOpen) : 1; }

int ShutterWheel_Class::ShutterWheelClose() {
  return enable ? ShutterWheelMoveTo(defaultClose) : 1;
}

int ShutterWheel_Class::ShutterWheelRestore() {
  return enable ? ShutterWheelMoveTo(previousIndex) : 1;
}

std::string ShutterWheel_Class::ShutterWheelStatusText() {
  if (!enable) {
    statusText = "ShutterWheel is DISABLED";
  } else {
    const int i = std::clamp(currentIndex, 0, 15);
    statusText = StrPrintf("ShutterWheel at pos %i (%4.1lf\xB0) %s", currentIndex,
                           stepPosition / stepsPerDegree, positionLabels[i].c_str());
  }
  return statusText;
}

int ShutterWheel_Class::ShutterWheelSettingsDDE() {
  if (DDE_mode.load() == 0) return 0;
  struct Key {
    const char* key;
    double value;
    bool present;
  };
  // The row number of a key is the index that has, val and the ranges table use, so a key inserted
  // in the middle shifts all the numbers after it.
  Key keys[] = {
      {"enable=", 0, false},         {"stepconvert=", 0, false},     {"stepconvert1=", 0, false},
      {"startdelay=", 0, false},     {"rampfactor=", 0, false},      {"rampsize=", 0, false},
      {"backlash=", 0, false},       {"switchcount=", 0, false},     {"switchcount1=", 0, false},
      {"fhomepos=", 0, false},       {"fhomepos1=", 0, false},       {"defaultstartpos=", 0, false},
      {"defaultopenpos=", 0, false}, {"defaultclosepos=", 0, false}, {"defaultexitpos=", 0, false}};
  for (Key& k : keys) {
    if (!StrictArg(k.key, &k.value, &k.present)) {
      ShowErrorBoxS(StrPrintf("moveshutter: %s is not a number; nothing was changed.", k.key));
      return 0;
    }
  }
  auto has = [&](int i) { return keys[i].present; };
  auto val = [&](int i) { return keys[i].value; };
  // Every value within its range before any is taken.
  auto bad = [&](int i, double low, double high, bool whole) {
    return has(i) && (val(i) < low || val(i) > high || (whole && val(i) != std::floor(val(i))));
  };
  struct Range {
    int index;
    double low, high;
    bool whole;
  } ranges[] = {{0, 0, 1, true},       {1, 1e-3, 1e4, false},  {2, 1e-3, 1e4, false},
                {3, 0, 10, false},     {4, 0.01, 100, false},  {5, 0, 100000, true},
                {6, 0, 100000, true},  {7, 0, 15, true},       {8, 0, 15, true},
                {9, -360, 360, false}, {10, -360, 360, false}, {11, 0, 15, true},
                {12, 0, 15, true},     {13, 0, 15, true},      {14, 0, 15, true}};
  for (const Range& r : ranges) {
    if (bad(r.index, r.low, r.high, r.whole)) {
      ShowErrorBoxS(StrPrintf("moveshutter: %s%g is outside %g to %g; nothing was changed.",
                              keys[r.index].key, val(r.index), r.low, r.high));
      return 0;
    }
  }
  // Assignment starts only after both checking loops have passed. Of a pair such as stepconvert
  // and stepconvert1, the second is assigned later and wins.
  if (has(0)) enable = static_cast<int>(val(0));
  if (has(1)) stepsPerDegree = val(1);
  if (has(2)) stepsPerDegree = val(2);
  if (has(3)) startdelay = val(3);
  if (has(4)) rampfactor = val(4);
  if (has(5)) rampsize = static_cast<int>(val(5));
  if (has(6)) backlash = static_cast<int>(val(6));
  if (has(7)) switchCount = static_cast<int>(val(7));
  if (has(8)) switchCount = static_cast<int>(val(8));
  // Comes before the motor is registered again, since the scale, back-off and switches it sets
  // derive from the values just taken.
  ApplyMotorSettings();
  if (!Offline() && refsng >= 0) ReInitSng(ports[0], ports[1], dirWord);
  if (has(9)) homeAngle = val(9);
  if (has(10)) homeAngle = val(10);
  if (has(11)) defaultStart = static_cast<int>(val(11));
  if (has(12)) defaultOpen = static_cast<int>(val(12));
  if (has(13)) defaultClose = static_cast<int>(val(13));
  if (has(14)) defaultExit = static_cast<int>(val(14));
  return 1;
}

int ShutterWheel_Class::ShutterWheelDDE() {
  if (!enable || DDE_mode.load() == 0) return 1;
  double home = 0, index = 0, angle = stepPosition / stepsPerDegree;
  bool hasHome = false, hasIndex = false, hasAngle = false;
  if (!StrictArg("shutterwhome=", &home, &hasHome) ||
      !StrictArg("shutterwfpos=", &index, &hasIndex) ||
      !StrictArg("shutterwang=", &angle, &hasAngle) || (hasIndex && index != std::floor(index)) ||
      std::fabs(angle) > 3600) {
    ShowErrorBox("bad argument");
    return 0;
  }
  // Settings go first so that homing and moving already use the new scale.
  if (!ShutterWheelSettingsDDE()) return 0;
  // The settings may just have switched the wheel off.
  if (!enable) return 1;
  if (hasHome && home != 0 && !ShutterWheelHome()) return 0;
  // Limiting the double first keeps the cast to int defined for huge values; ShutterWheelMoveTo
  // then narrows it to the real positions. With six positions, 1e12 becomes 16 and then 5.
  if (hasIndex) return ShutterWheelMoveTo(static_cast<int>(std::clamp(index, -1.0, 16.0)));
  return ShutterWheelMoveAngle(angle);
}

void DDE_MoveShutter() {
  if (!SystemReady(0x30FF)) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  for (const char* key : {"all=", "shutter0=", "shutter1=", "shutter2="}) {
    if (DDE_HasKey(key)) {
      ShowErrorBoxS(StrPrintf("moveshutter: %s is not available yet", key));
      return;
    }
  }
  ShutterWheel_Class& w = ShutterWheel();
  double open = 0;
  bool hasOpen = false;
  if (!StrictArg("shutterw=", &open, &hasOpen)) {
    ShowErrorBox("bad argument");
    return;
  }
  int ok = 1;
  // "shutterw=" takes precedence: when it is present, the wheel's other keys are not read.
  if (hasOpen)
    ok = open != 0 ? w.ShutterWheelOpen() : w.ShutterWheelClose();
  else
    ok = w.ShutterWheelDDE();
  if (!ok || DDE_Return.rfind("Error", 0) == 0) {
    // An "Error" reply counts as failure even when ok is 1, and its text is kept; the general
    // message fills in only where there is none.
    if (DDE_Return.rfind("Error", 0) != 0) ShowErrorBox("The shutter wheel did not move.");
    return;
  }
  DDE_Return = w.ShutterWheelStatusText();
}
