// The simulator's motors: registration of one- and two-axis motors, moves in
// every mode with their stop switches, status words, remaining steps, and
// the clock commands. Each physical axis is named by its port word
// ((direction bit << 8) | step bit) and has a true position in steps; the
// switches are input bits whose level depends on where an axis stands,
// placed from the instrument file:
//   [CtlSimMotors]
//   Axis1..Axis16     = PORT POSITION           (start position of an axis)
//   Switch1..Switch32 = BIT PORT LOW HIGH LEVEL [PERIOD] (the bit reads
//                       LEVEL while the axis stands in [LOW, HIGH], taken
//                       modulo PERIOD when given (LOW may then be below 0),
//                       else the other level)
//   Fuzzy1..Fuzzy8    = BIT PORT EDGE WIDTH LEVEL (a switch that reads
//                       LEVEL above EDGE + WIDTH/2 and the other level
//                       below EDGE - WIDTH/2; in between each read draws
//                       LEVEL with a probability rising linearly across
//                       the width, from the seeded generator)
//   Ratchet1..Ratchet4 = PORT SLOTS STEPSPERTURN DETENT (an axis that turns
//                       forward only and rests in SLOTS detents per turn,
//                       one of them at step DETENT: a move ends at the
//                       nearest detent, a move backward is held by the pawl)
//   Input1..Input16   = BIT LEVEL               (an input that reads LEVEL
//                       whatever the axes do: a stage's presence switch, an
//                       override input; "in BIT 0|1" changes it)
//   Seed              = N                       (the fuzzy switches' generator)
//   Clock             = 0|1                     (0x6008's answer, default 1)
//   Timing            = N                       (0x6007's count, default 1000000)
//   BackOff1..BackOff4 = PORT                   (after a search move that
//                       ends on its home switch the axis backs off by the
//                       registration's home back-off, and after a move that
//                       a limit stopped short by its limit back-off, as the
//                       controller does for such a drive; the reply keeps
//                       the switch's bit)
// A move stops an axis where a switch of its stop word is active (the
// registration's limit and home states): a limit only in its own
// direction, the home switch only in the search modes. The
// controller's back-off after a stop is not simulated: the axis stays on
// the switch. Direction outputs of registered motors read back on the
// same input numbers (the I/O card's loop).
#pragma once
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace ctlsim {

struct Frame;
struct ControllerState;

struct SimSwitch {
  int bit = -1, port = 0;
  long low = 0, high = 0;
  int level = 1;
  long period = 0;  // > 0: the switch repeats every period steps (a rotating axis)
};

struct SimFuzzySwitch {
  int bit = -1, port = 0;
  double edge = 0, width = 0;
  int level = 1;
};

struct SimRatchet {
  int port = 0, slots = 0;
  long stepsPerTurn = 0, detent = 0;
};

struct SimMotor {
  bool dbl = false;
  int port[2] = {0, 0};
  std::uint32_t stop[2] = {0x33000000u, 0x33000000u};
  int limstate = 0, homestate = 0;
  int homeback = 0;  // the registration's home back-off in steps
  int limback = 0;   // and its limit back-off
};

// A linear drive that pushes a linkage setting the angle of incidence:
//   [CtlSimLinkage]
//   Port = PORT             (the drive's axis)
//   StepsPerMm = K          (drive steps per millimetre)
//   Distance0 = MM          (TRUE drive distance at axis position 0)
//   Geometry = B CRANK ROD  (distance = B - CRANK cos t
//                            - sqrt(ROD^2 - CRANK^2 sin^2 t))
// The true angle t is solved from the drive's distance by Newton steps.
struct SimLinkage {
  bool present = false;
  int port = 0;
  double stepsPerMm = 1259.84251969, distance0 = 0;
  double base = 204.888, crank = 55.397, rod = 164.497;
};

// The multiple-angle sample base: one axis carries the source and detector
// arms between up to four fixed mounts, each with its own TRUE angle of
// incidence:
//   [CtlSimPrul]
//   Port = PORT
//   Positions = STEP ANGLE [STEP ANGLE ...]  (the axis position of each
//                            mount and the TRUE angle of incidence there)
// Within two steps of a mount the light meets the sample at that mount's
// angle; anywhere else (the park position among them) none reaches the
// detector.
struct SimPrulStage {
  bool present = false;
  int port = 0;
  int count = 0;
  long steps[4] = {0, 0, 0, 0};
  double angles[4] = {0, 0, 0, 0};
};

// The automatic retarder's two axes (ports, steps per degree) and the TRUE
// axis offsets of its untilted plate in the program's frame.
struct SimRetarder {
  bool present = false;
  int port[2] = {0, 0};
  double stepsPerDegree = 200;
  double offset[2] = {0, 0};
};

// The demonstration sample's TRUE height and tilt on its holder, from
//   [CtlSimSample]
//   SurfaceZ = MM     (the Z-stage reading at which the surface lies in the
//                      beam)
//   TiltX, TiltY = DEG (the surface normal's tilt about the tilt stage's
//                      sample axes)
// The Z and tilt stages themselves are plain axes and switches of
// [CtlSimMotors]; the sample alignment finds these values through them.
struct SimSampleMount {
  double surfaceZ = 0, tiltX = 0, tiltY = 0;
};

struct SimMotors {
  std::map<int, long> axes;  // port word -> true position in steps
  std::vector<SimSwitch> switches;
  std::vector<SimFuzzySwitch> fuzzy;
  std::vector<SimRatchet> ratchets;
  std::map<int, int> fixedInputs;  // bit -> level, from Input1..Input16
  mutable std::mt19937_64 rng{1};  // the fuzzy switches' draws
  std::vector<SimMotor> motors;  // index = reference number - 1
  int clock = 1;
  int timing = 1000000;
  int moves = 0;  // moves answered, for the tests
  SimRetarder retarder;
  SimSampleMount sample;
  SimLinkage linkage;
  SimPrulStage prul;
  // Axes whose controller backs off its home switch after a search stopped
  // there (BackOff1..4 = PORT), by the registration's home back-off.
  std::vector<int> backOffPorts;
};

// The true angle of incidence of the linkage (degrees); NaN without one.
double LinkageAngleDegrees(const ControllerState& s);
// The multiple-angle base's TRUE angle of incidence (degrees) where its
// axis stands at a mount; false (no light) elsewhere or without the base.
bool PrulStageAngle(const ControllerState& s, double* angle);

// The true tilt of a retarder axis (0 or 1) in degrees: 0 with the plate
// untilted.
double RetarderAxisDegrees(const ControllerState& s, int axis);
// Reads [CtlSimMotors] of the instrument file, and the automatic retarder's
// axes and switches when its [Hardware] "Veltrin" is not "no".
void LoadMotorConfig(SimMotors& m, const std::string& path);
// Refreshes the switch inputs from the axis positions.
void UpdateSwitchInputs(ControllerState& s);
// The answer body (status first) and log text of a motor or clock command;
// false when the code is none of them. A write of a registered direction
// output is mirrored into its input and answered by the digital I/O.
bool AnswerMotors(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                  std::string* text);
// Control lines: "axis PORT [POSITION]" (read or set a true position),
// "switch BIT PORT LOW HIGH LEVEL" (add a switch), "motors" (the motor
// count and moves), "seed N" (reseeds the fuzzy switches' generator);
// false when the line is none of them.
bool ControlMotors(ControllerState& s, const std::vector<std::string>& words, std::string* reply);

}  // namespace ctlsim
