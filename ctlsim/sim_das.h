// The simulator's acquisition cards: the advance and acquisition command
// (0xB010) in the reply layouts of firmware below 6252, 6252 to 6256, 6257
// and 6258 (with the buffer bookkeeping block), the extra harmonics
// (0xB016) and the raw harmonics (0xB020).
//
// The buffers are the closed-form rotating-analyzer intensity of a sample
// (a bare absorbing substrate, its index a plain dispersion in the
// wavelength): DC (1 + alpha cos 2A + beta sin 2A) at the polarizer azimuth
// (the polarizer axis's true position when its port is set, else the
// setting), the DK242's wavelength and the angle of incidence, one analyzer
// turn per buffer, chopped by a plain blade (sine or square) of the blade
// count per buffer, its light proportional to both DK242 slit widths. Each
// revolution adds seeded Gaussian noise; a plain A/D with full scale fs
// takes the largest gain step that keeps the peak under 90 % of it, clips
// and reports the overload at gain 1, and quantises to 16 bits when asked.
//
// With a compensator in the instrument file ([CtlSim] Compensator,
// CompensatorOffset, CompensatorTurns, CompensatorRetardanceError,
// CompensatorAxisError, AnalyzerOffset) the
// closed form makes every sample
// from its own Mueller product: the light through the polarizer, the plate
// turned to its azimuth plus its offset plus the turns of the sample's
// phase (with the beam reflected twice inside it, which passes it three
// times at the share ((n - 1) / (n + 1))^4 of quartz's ordinary index), the
// sample, the analyzer turned once per buffer, times the blade;
// the buffer engine carries the same light as DC-normalised terms; the
// generator's modulation does not model it and leaves the buffers dark
// ("generator-error=").
//
// [CtlSim] DetectorFilter0 .. 7 give a detector's true filter corners,
// applied to every harmonic of the compensated buffer (see SimDas).
//
// With "--modulation generator" the pair alpha, beta comes from the
// simulator's own generator (sim_generator.h) for the same sample; the
// state line keeps reporting the closed form, the independent check, and
// names the modulation ("modulation=closed|generator|buffer") and the reason
// of a failed generator train (its buffers are then dark).
//
// With "--modulation buffer", the default, the buffers of an acquisition
// are synthesised by the program's buffer-level simulator engine
// (sim_buffer.h) carrying the same pair (the generator's when an instrument
// file is given, else the closed form's); the light level is then the
// source current in nA at slits 1000 x 1000, any nonzero noise switches on
// the engine's thermal, shot and modulation noise, quant its quantisation,
// and the shutter blocks the light. Its state line adds the card's source
// current, the simulated time and the pair carried ("nA= simtime= nscan=
// talpha= tbeta=").
//
// With "--sample FILE" the sample is a model file's layer stack
// (sim_sample.h) in place of the substrate, for every modulation; a model
// point that fails leaves the buffers dark and the state line names its
// reason ("sample-error=").
//
// The R&T bench (the detector arm's axis given, "das detport"): the
// detector straight along the beam (180 degrees) sees the straight beam
// when the holder is out of the beam or the sample stands edge-on (90
// degrees or more), else the light through the sample; at twice the sample
// angle it sees the sample's reflection (nothing with the holder out);
// elsewhere nothing. With a model sample the reflection and transmission
// are the model's absolute "pR", "sR", "pT", "sT" (the transmitted phase
// its "Et"), so that a reading over a straight-beam reading is the model's
// R or T at the polarizer's azimuth; the built-in substrate is opaque.
// These paths use the closed form's modulation.
//
// The sample's angle of incidence is the goniometer's: the true position of
// the sample axis ("das angleport", "das anglesteps" per degree) once that
// axis is known, else the fixed "das angle". The log text of a measuring
// acquisition ends with the true " wvl=<Angstrom> angle=<degrees>".
//
// An instrument file in the program's hardware.cnf form names these axes
// as the program drives them, so that the sample follows every move
// without control lines: [Motors] Polarizer (steps per degree first) with
// [Pol] motports (direction and step bits, 4 5 by default) gives the
// polarizer, [Motors] Sample with [Angle] motports1 (0 1 by default) the
// sample axis. [CtlSim] PolarizerOffset (degrees, 0 by default) is the
// polarizer's true offset, which a calibration has to find: the true
// azimuth is the axis's degrees less it. [Motors] Filter with [Hardware]
// FilterMotor (port 16 by default) gives the filter wheel: more than a
// tenth of a position away from a filter (at whole and half positions)
// it blocks the light, as the closed shutter does; the state line then
// adds " filtershut=0|1". [CtlSim] FilterTransmission (up to 16 numbers,
// 1 for each one missing) is the TRUE transmission of the filter at half
// position k (k counted modulo the numbers given), which scales the light
// of the buffer engine. [CtlSim] Drift (fraction per minute, 0 by default)
// is the lamp's TRUE drift: the light grows linearly in time from the
// moment the file was read or "das drift" last set it; each measuring
// acquisition's log line ends with the " lamp=<factor>" it measured at.
// [CtlSim] LogAxes (axis port words, such as 0x3C3D 0x3E3F) adds to each
// measuring acquisition's log line " ax<PORT>=<steps>" (the port in four
// upper-case hex digits) with the TRUE position of each axis named, so a
// test sees where a stage stood at every reading.
// [CtlSim] Light and Noise start "das light" and
// "das noise". [CtlSim] MuxDC0 .. MuxDC7 put a steady level on an input of
// card 0 (SimDas::muxdc); while card 0's multiplexer selects one, the
// state line adds " input=<n> inputdc=<level>".
//
// Control lines: "das" (the state), "das KEY VALUE" with the keys light,
// noise, seed, quant, square, blades, slots, fs, pol, polport, polsteps,
// angle, angleport, anglesteps, drift, shutter (1: closed, the buffer engine's
// light is blocked), detport, detsteps (the detector arm's axis: the R&T
// bench, below), holder (1: the sample across the beam, 0: out of it);
// "das fault storage|timeout|arraycount|none" (the next acquisitions report
// a missing storage in status word 0, a time-out in status word 2, or a
// start-pulse array count above its allocation).
#pragma once
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ctlsim {

struct Frame;
struct ControllerState;
class SimGenerator;
class SimSample;
class SimBufferEngine;

inline constexpr double kNoMuxDc = std::numeric_limits<double>::quiet_NaN();

struct SimDas {
  double light = 0.5;  // volts at slits 1000 x 1000 before reflection
  // The lamp's drift: fraction of the light per minute since driftOrigin;
  // lamp is the factor of the acquisition under way.
  double drift = 0.0;
  std::chrono::steady_clock::time_point driftOrigin = std::chrono::steady_clock::now();
  double lamp = 1.0;
  std::vector<int> logAxes;  // [CtlSim] LogAxes
  double noise = 0.0;  // sigma of one sample of one revolution, volts
  unsigned seed = 1;
  int quant = 0;      // 1: 16-bit quantisation
  int square = 0;     // 1: square blade, else sine
  int blades = 18;    // blade periods per buffer
  int slots = 1;      // interleaved slots
  double fs = 10.0;   // A/D full scale, volts
  double pol = 45.0;  // polarizer azimuth when no port is set
  int polport = -1;   // the polarizer axis's port word
  double polsteps = 200.0;
  double poloffset = 0.0;  // the polarizer's true offset, degrees
  double angle = 70.0;     // angle of incidence when no goniometer port is set
  int angleport = -1;      // the goniometer's sample axis's port word
  double anglesteps = 400.0;
  std::string fault;  // "", "storage", "timeout", "arraycount"
  int acquisitions = 0;
  std::mt19937_64 rng{1};
  // "--modulation generator": the simulator's own generator modulates the
  // buffers; null: the closed form does ("closed", the default).
  std::shared_ptr<SimGenerator> generator;
  std::string generatorError;  // the last failure of the generator's train
  // "--sample FILE": the model file's sample; null: the built-in substrate.
  std::shared_ptr<const SimSample> sample;
  std::string samplePath;           // its file
  // "sample none": nothing in the beam, the straight-through configuration
  // (Psi 45, Delta 0, all the light).
  int sampleNone = 0;
  mutable std::string sampleError;  // the last failure of its point
  // "--modulation buffer": the buffer-level engine synthesises the buffers.
  std::shared_ptr<SimBufferEngine> engine;
  int shutter = 0;  // 1: closed
  // The monochromator's filter wheel as the program drives it ([Motors]
  // Filter steps per position, [Hardware] FilterMotor port): between two
  // filter positions it shuts the light off. -1: no wheel.
  int filterport = -1;
  double filtersteps = 100.0;
  std::vector<double> filterTransmission;  // per half position; empty: all 1
  int straight = 0;  // 1: the detector sees the straight beam (a prism refractometer)
  // The R&T bench: the detector arm's axis (port word, steps per degree;
  // -1: not known, every reading is the sample's reflection) and the
  // sample holder (1 across the beam, 0 out of it).
  int detport = -1;
  double detsteps = 400.0;
  int holder = 1;
  // [CtlSim] Compensator, CompensatorOffset, CompensatorTurns: the true
  // turning plate in the form of the program's [RCAE] "ret1" line (type,
  // retardation, azimuth, misalignment, split, c2, c4, c6, cm2), its true
  // azimuth offset (degrees) and its turns per buffer; 0 turns: none.
  // CompensatorRetardanceError (degrees, closed form only): the true
  // plate's retardance beyond the line's, on every pass of the beam.
  // CompensatorAxisError (degrees, closed form only): the true turn q of
  // the light leaving the plate, R(q) K on every pass.
  int compType = 0;
  double comp[8] = {};
  double compOffset = 0, compTurns = 0, compRetError = 0, compAxisError = 0;
  // [CtlSim] AnalyzerOffset (degrees, closed form with a compensator
  // only): the turning analyzer's true azimuth at the buffer's start.
  double anlOffset = 0;
  // [CtlSim] DetectorFilter0 .. DetectorFilter7 (closed form with a
  // compensator only): the true first-order corners of a detector's
  // electronics, "HP1 LP1 HP2 LP2" in Hz (0 or less: no such corner), two
  // sections each of a high-pass i f / (hp + i f) and a low-pass
  // lp / (lp + i f). Every harmonic h of the detector's buffer, at h times
  // the buffer rate of the file's timing keys (bufferRate), is multiplied by
  // the response there. The detector is card 0's multiplexer input (0 when
  // none is selected).
  double detFilter[8][4] = {};
  double bufferRate = 0;
  // [CtlSim] MuxDC0 .. MuxDC7: a steady, unpolarised level (the units of
  // the reflected light's dc) on that input of card 0, the card whose
  // channel the closed form and the generator acquire (an auxiliary sensor
  // a user channel reads). While card 0's multiplexer selects such an input
  // its buffers carry that level instead of the sample's light. NaN: the
  // input sees the detector's light, as every input does by default. The
  // buffer engine models the detector's optics only and ignores them.
  double muxdc[8] = {kNoMuxDc, kNoMuxDc, kNoMuxDc, kNoMuxDc,
                     kNoMuxDc, kNoMuxDc, kNoMuxDc, kNoMuxDc};
  // The last closed form (for the control line).
  double dc = 0, alpha = 0, beta = 0, gain = 1;
  int oload = 0;
};

// The axes of an instrument file in hardware.cnf form and the polarizer's
// true offset, light and noise of its [CtlSim] section (see above); a file
// without them leaves the fixed values.
void LoadDasConfig(SimDas& d, const std::string& path);

// The filter wheel stands between two filters (its shutter is closed).
bool FilterWheelShut(const ControllerState& s);
// The TRUE transmission of the filter nearest the wheel's position (1
// without a wheel or a transmission list).
double FilterWheelTransmission(const ControllerState& s);
// The polarizer's true azimuth (degrees): its axis's position less the true
// offset when its port is set and the axis known, else the fixed "das pol".
double PolarizerAngle(const ControllerState& s);
// The true angle of incidence: the goniometer's sample axis (its true
// position over its steps per degree) when its port is set and the axis
// known, else the fixed angle.
double SampleAngle(const ControllerState& s);
// The sample's closed form at the current state: DC (detector volts), alpha,
// beta.
void DasClosedForm(const ControllerState& s, double* dc, double* alpha, double* beta);
// The modulation the buffers carry: the closed form, or with a generator
// its exported terms of the same sample (the DC level stays the closed
// form's photometry); false when the generator's train failed.
bool DasModulation(ControllerState& s, double* dc, double* alpha, double* beta);
// The light after polarizer and retarder by the generator of "--modulation
// generator" at the true settings (normalised Stokes vector); false without
// that generator or a retarder.
bool DasRetarderStokes(ControllerState& s, double out[4]);

bool AnswerDas(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
               std::string* text);
bool ControlDas(ControllerState& s, const std::vector<std::string>& words, std::string* reply);
// "sample FILE": the model file becomes the sample (between points); a file
// that cannot be read is an error and the sample before stays.
bool ControlSample(ControllerState& s, const std::vector<std::string>& words, std::string* reply);

}  // namespace ctlsim
