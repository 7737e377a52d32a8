/*
 * Converts polarizer angles to ratchet slots and back, works out forward moves in whole slots, and
 * homes the wheel by counting slots on its sensor. RatchetConfig has to succeed first, because the
 * other methods divide by the slot angle and use the step counts it derives. RatchetPolMove only
 * calculates and leaves the turning to its caller, while RHome drives the motor itself. They share
 * storedSlot, the slot the wheel is taken to rest in; a mismatch with the slot worked out from the
 * motor steps is logged and does not stop the work.
 */
#include "hardware/motion/stages/ratchet.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/scalar_functions.h"
#include "core/str_utils.h"
#include "hardware/motion/motor.h"

namespace {

template <typename... T>
int Scan(const char* section, const char* key, const char* format, T*... out) {
  const std::string text = HardwareCnfGet(section, key, "");
  if (text.empty()) return 0;
  const int n = std::sscanf(text.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

int Nearest(double x) { return static_cast<int>(RoundNearest(x)); }

}  // namespace

double Ratchet_Class::StepsPerUnit() const { return motor != nullptr ? motor->PulsePer1 : 0; }

void Ratchet_Class::RatchetConfig(Motor_Class* m, const char* section) {
  // Cleared first and set again only near the end, so an early return leaves the ratchet inactive.
  active = 0;
  motor = m;
  if (motor == nullptr) return;
  mode = 0;
  Scan(section, "ratchetmode", "%d", &mode);
  if (mode != 1) return;
  int third = 0;
  slots = mapCount = 0;
  // With a single value mapCount stays 0, and the next test refuses it: both counts are required.
  if (Scan(section, "ratchetslots", "%d %d %d", &slots, &mapCount, &third) < 1) return;
  if (slots < 2 || mapCount < 2) {
    ShowErrorBox("RatchetConfig too few slots defined.");
    return;
  }
  scale = 1, offset = 0;
  Scan(section, "ratchetscale", "%lf %lf", &scale, &offset);
  // The conversions back to polarizer angles divide by scale, so zero and non-finite values become
  // 1.
  if (scale == 0 || !std::isfinite(scale)) scale = 1;
  if (!std::isfinite(offset)) offset = 0;
  const double spu = StepsPerUnit();
  // With 120 slots and 100 steps per degree a slot is 3 degrees or 300 steps, and a turn is 36000
  // steps.
  stepsPerSlot = Nearest(360.0 / slots * spu);
  stepsPerMap = Nearest(spu * 360.0 / mapCount);
  stepsPerTurn = Nearest(spu * 360.0);
  slotAngle = 360.0 / slots;
  mapAngleStep = 360.0 / mapCount;
  mapAngles.assign(static_cast<std::size_t>(mapCount), 0.0);
  mapUsed.assign(static_cast<std::size_t>(mapCount), 0);
  for (int i = 0; i < mapCount; ++i) mapAngles[static_cast<std::size_t>(i)] = i * slotAngle;
  // Pairs (angle, used flag); entry 0 fixes which slot the map starts at.
  {
    const std::string text = HardwareCnfGet(section, "ratchetmap", "");
    const char* p = text.c_str();
    double base = 0;
    for (int entry = 0; entry < mapCount; ++entry) {
      char* end = nullptr;
      const double angle = std::strtod(p, &end);
      if (end == p) break;
      p = end;
      const long used = std::strtol(p, &end, 10);
      const bool hasFlag = end != p;
      p = end;
      // Only whole slots are taken off the map. With 3 degree slots a first angle of 7.1 gives
      // base 6, so entry 0 becomes 1.1 and a later 10.2 becomes 4.2.
      if (entry == 0) base = RoundNearest(angle / slotAngle) * slotAngle;
      mapAngles[static_cast<std::size_t>(entry)] = angle - base;
      mapUsed[static_cast<std::size_t>(entry)] = hasFlag && used != 0 ? 1 : 0;
      // An angle without its flag is stored as unused and ends the list; the entries after it keep
      // their nominal angles.
      if (!hasFlag) break;
    }
  }
  // The motor's configured backlash, in degrees, is the default lock, so it must be read before it
  // is overwritten below.
  lock = spu != 0 ? std::abs(motor->backlash) / spu : 0;
  Scan(section, "ratchetlock", "%lf", &lock);
  lock = std::fabs(lock);
  lockSteps = Nearest(lock * spu);
  // With 100 steps per degree, a lock of 2 degrees and scale 2, lockSteps is 200 and the backlash
  // becomes -400.
  motor->backlash = -static_cast<int>(lockSteps * scale);
  homeAngle = 0, homeSpan = 39.0;
  Scan(section, "ratchethomepos", "%lf %lf", &homeAngle, &homeSpan);
  homeSlot = Nearest(homeAngle / slotAngle);
  active = 1;
  motor->scountnow = motor->scountlim = motor->scounthomc = motor->scounthomf = 1;
  // Copied from the motor, which therefore has to be configured before the ratchet.
  homeBit = motor->homecoarsebit1;
  homeState = motor->homestate;
}

void Ratchet_Class::RatchetStepToSlot(double angle, double* outAngle, int* slot) const {
  const double a = (angle - offset) * scale;
  // With 3 degree slots, scale 1 and offset 0, an angle of -7 rounds to slot -2, which folds to
  // 118 of 120 and gives 354 degrees.
  int s = Nearest(a / slotAngle);
  while (s < 0) s += slots;
  *slot = s;
  *outAngle = s * slotAngle;
}

void Ratchet_Class::RatchetSlotToAngle(int slot, double* ratchetAngle, double* polAngle,
                                       int* steps) const {
  *ratchetAngle = slot * slotAngle;
  // Slot 118 in the same setup is 354 degrees, folded to -6, which is -600 steps at 100 steps per
  // degree.
  double p = *ratchetAngle / scale + offset;
  while (p > 180) p -= 360;
  *polAngle = p;
  *steps = Nearest(StepsPerUnit() * p);
}

int Ratchet_Class::SlotOfSteps(int steps) const {
  const double spu = StepsPerUnit();
  const double d = spu != 0 ? steps / spu : 0;
  int c = Nearest((d - offset) * scale / slotAngle);
  while (c < 0) c += slots;
  return c;
}

double Ratchet_Class::RatchetPolAngle(int steps) const {
  if (slots < 2) return 0;
  const double spu = StepsPerUnit();
  int c = SlotOfSteps(steps);
  if (c != storedSlot)
    LogMessageS(StrPrintf(
        "Problem polpos and stored ratchet values do not match.\nRatchetPolMove:  nowpolpos=%d, "
        "nowpolposdegrees=%.3f, nowratchetposdegrees=%.3f, nowcalcRatchetStablePos=%d, "
        "storedRatchetStablePos=%d",
        steps, spu != 0 ? steps / spu : 0, c * slotAngle, c, storedSlot));
  c %= slots;
  const auto i = static_cast<std::size_t>(c);
  // A measured angle replaces the nominal one only for slots whose map entry is flagged as used;
  // slots beyond the map stay nominal.
  const double ratchet = i < mapAngles.size() && mapUsed[i] != 0 ? mapAngles[i] : c * slotAngle;
  double p = ratchet / scale + offset;
  while (p > 180) p -= 360;
  while (p <= -180) p += 360;
  return p;
}

void Ratchet_Class::RatchetPolMove(double target, int currentSteps, int* position, int* relative) {
  if (!active) return;
  const double spu = StepsPerUnit();
  const int s = SlotOfSteps(currentSteps);
  if (s != storedSlot)
    LogMessageS(StrPrintf(
        "Problem calc and stored ratchet values do not match.\nRatchetPolMove:  nowpolpos=%d, "
        "nowpolposdegrees=%.3f, nowratchetposdegrees=%.3f, nowcalcRatchetStablePos=%d, "
        "storedRatchetStablePos=%d",
        currentSteps, spu != 0 ? currentSteps / spu : 0, s * slotAngle, s, storedSlot));
  double angle = 0;
  int t = 0;
  RatchetStepToSlot(target, &angle, &t);
  t %= slots;
  // The remainder is made positive so the wheel only turns forward. From slot 118 to slot 2 of
  // 120, -116 slots are -34800 steps, plus 36000 gives 1200, or four slots. The 64-bit product
  // keeps the multiplication from overflowing.
  long long rel =
      stepsPerTurn != 0 ? (static_cast<long long>(t - s) * stepsPerSlot) % stepsPerTurn : 0;
  if (rel < 0) rel += stepsPerTurn;
  *relative = static_cast<int>(rel * scale);
  // The target is recorded before anything has turned, so the caller must really run the relative
  // move.
  storedSlot = t;
  double ratchetAngle = 0, polAngle = 0;
  RatchetSlotToAngle(t, &ratchetAngle, &polAngle, position);
}

void Ratchet_Class::RatchetSyncStablePos(int steps) {
  if (!active) return;
  storedSlot = SlotOfSteps(steps);
}

int Ratchet_Class::RHome(int* position) {
  if (!active || homeBit < 0 || motor == nullptr) return 0;
  const double spu = StepsPerUnit();
  const int keepLash = motor->backlash;
  // Backlash would add travel to the counted moves; the configured value is put back before the
  // final return, on failure too.
  motor->backlash = 0;
  int result = 0;
  auto sensorOn = [](int status) { return (status & kStatusHomes) != 0; };
  if (sensorOn(motor->StatusSng())) {
    // Far enough to leave the sensor from anywhere on it: a span of 39 plus a 3 degree slot is 42
    // degrees. One repeat is allowed before giving up.
    const int clear = static_cast<int>((homeSpan + slotAngle) * spu * scale);
    if (sensorOn(motor->MoveSng(clear, kMoveNormal))) {
      if (sensorOn(motor->MoveSng(clear, kMoveNormal)) || motor->linkFailed) {
        ShowErrorBox("Error: Unable to clear active polarizer home sensor.  RHome.");
        result = -1;
      } else {
        LogMessage("Warning: Automatically cleared problem with polarizer home sensor. RHome.");
      }
    }
  }
  if (result == 0) {
    int cnt = 0, tries = 0;
    bool on = false;
    do {
      on = sensorOn(motor->MoveSng(static_cast<int>(stepsPerSlot * scale), kMoveNormal));
      cnt += on ? 1 : 0;
      ++tries;
    } while ((cnt == 0 || on) && tries < slots + 20 && !motor->linkFailed);
    // A span of 39 degrees with 3 degree slots must show 13 + 1 = 14 active slots.
    const int expected = static_cast<int>(homeSpan / slotAngle) + 1;
    if (cnt == expected && !motor->linkFailed) {
      // This is the forward way from homeSlot to slot 0. For homeSlot 5, (36000 - 5) * 300 modulo
      // 36000 is 34500 steps, or 115 of 120 slots.
      long long rest =
          stepsPerTurn != 0
              ? (static_cast<long long>(stepsPerTurn - homeSlot) * stepsPerSlot) % stepsPerTurn
              : 0;
      while (rest < 0) rest += stepsPerTurn;
      if (rest != 0) motor->MoveSng(static_cast<int>(rest * scale), kMoveNormal);
      RatchetSyncStablePos(0);
      *position = Nearest((storedSlot * slotAngle / scale + offset) * spu);
    } else {
      ShowErrorBoxS(StrPrintf(
          "Error: Polarizer home error. Cnt=%d, ExpectedCnt=%d, Tries=%d. Bit=%d, State=%d", cnt,
          expected, tries, homeBit, homeState));
      result = -2;
    }
  }
  motor->backlash = keepLash;
  return result;
}
