// A polarizer that turns by a ratchet: it can rest only in N slots per turn,
// every move runs forward by whole slots, and its home counts slots past a
// home sensor. The generators embed one in their polarizer motor and send
// every polarizer move, reading and home through it while it is active
// ([Pol] ratchetmode 1 and a valid ratchetslots).
//
// Angles: the ratchet angle is the slot's angle on the wheel (slot × 360/N);
// the polarizer angle is ratchet angle / scale + offset, within -180..180.
#pragma once
#include <vector>

class Motor_Class;

class Ratchet_Class {
 public:
  // Reads the ratchet keys of section (the generators pass "Pol") for motor;
  // leaves the ratchet inactive unless they describe one. An active ratchet
  // sets the motor's lash to its lock and its switch counts to 1.
  void RatchetConfig(Motor_Class* motor, const char* section);
  // The slot nearest to a polarizer angle (not folded into 0..N-1 from
  // above) and its ratchet angle.
  void RatchetStepToSlot(double angle, double* outAngle, int* slot) const;
  void RatchetSlotToAngle(int slot, double* ratchetAngle, double* polAngle, int* steps) const;
  // The polarizer angle (degrees, -180..180) of the slot that steps fall in.
  double RatchetPolAngle(int steps) const;
  // A move to target: position becomes the target slot's steps, relative
  // the forward move there (whole slots); nothing changes while inactive.
  void RatchetPolMove(double target, int currentSteps, int* position, int* relative);
  void RatchetSyncStablePos(int steps);
  // 0, -1 the home sensor stays active, -2 the count of sensor slots is not
  // the expected one (then the stored slot and position are unchanged).
  int RHome(int* position);

  int active = 0;
  int mode = 0;
  Motor_Class* motor = nullptr;
  double scale = 1, offset = 0;  // motor turns per polarizer turn; degrees
  int slots = 0, mapCount = 0;   // N, M
  int stepsPerSlot = 0, stepsPerMap = 0, lockSteps = 0, stepsPerTurn = 0;
  double slotAngle = 0, mapAngleStep = 0, lock = 0;
  std::vector<int> mapUsed;
  std::vector<double> mapAngles;
  int storedSlot = 0;  // 0..N-1: where the ratchet rests now
  double homeAngle = 0, homeSpan = 39.0;
  int homeSlot = 0;
  int homeBit = -1, homeState = 0;

 private:
  int SlotOfSteps(int steps) const;
  double StepsPerUnit() const;
};
