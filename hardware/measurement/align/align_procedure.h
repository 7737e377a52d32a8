// The sample alignment's procedure objects. Two procedures are shared by
// the instrument families: the tilt alignment with the quad detector
// (TilterAlign) runs against an AlignProcedure_Class, the Z alignment by
// intensity (ZStageAlign) against an AutoAlignState. What differs between
// the families (how the quad or the signal is measured, how the optics are
// prepared and put back) lives in their virtual operations; each family
// has one object of each class and makes them the current ones at its
// hardware initialisation. The spectroscopic family's objects are
// DruxAlignProcedure_Class and DruxAutoAlignState.
//
// Threads: an alignment runs on the thread of its command (the UI thread
// for the menu, the command runner for a remote command); the objects and
// the shared harmonic fitter are not guarded, and one alignment runs at a
// time. The flags the key handling reads between readings are atomic.
#pragma once
#include <atomic>
#include <string>

#include "core/double_array.h"
#include "platform/win_types.h"

// ---- the tilt alignment's procedure -------------------------------------------

class AlignProcedure_Class {
 public:
  AlignProcedure_Class() = default;
  virtual ~AlignProcedure_Class() = default;
  AlignProcedure_Class(const AlignProcedure_Class&) = delete;
  AlignProcedure_Class& operator=(const AlignProcedure_Class&) = delete;

  // The nine operations, in table order.
  virtual void DisplayBegin();
  virtual void DisplayEnd();
  virtual void DrawIntensityBars();
  virtual void DrawCrosshair();
  // The instruction text and the titles (probe: a focusing-probe alignment).
  virtual void PrepareInstructions(int probe);
  // One quad reading into the results; 0.
  virtual int QuadAcquire() { return 0; }
  virtual int ProbeModeCheck() { return 0; }
  virtual void AcquireEnd() {}
  virtual void StatusLine() {}

  // Reads the quad detector's settings of [Hardware] in hardware.cnf,
  // each limited to its range; the acquisition counter starts again.
  void TiltAlignerConfig();

  // ---- quad-detector settings (TiltAlignerConfig) ----
  int portType = 0, quadType = 0, outputBit = -1, activeState = 1, quadConfig5 = 0;
  int quadOrder[4] = {0, 1, 2, 3};
  int switchBit = -1, switchState = 1;
  int permanent = 0;
  double quadAngle = 0.0;
  int quadF = 0, revolutions = 1, delayRevolutions = 2, revolutions2 = 1;
  double scale = 1.0;  // QuadScale, first number
  int probeMode = 0;
  double scale2 = 1.0;   // QuadScale, second number
  int focusing = 0;      // focusing probes take part
  int quadFocusing = 0;  // QuadFocusing: the focusing flag regardless of the probes
  double displayMin = 0.1, displayMax = 120;
  double focusFactor = 1.0, edgeFactor1 = 10.0, edgeFactor2 = 0.0;
  int testNum = 5;  // QuadTestNum: consecutive small corrections that end an alignment
  int mux = 2, savedMux = -1;
  int swap = 0;                 // QuadSwap
  double xyScale[2] = {1, 1};   // QuadXYScale
  int delayRevsConfigured = 1;  // QuadDelayRevs' default of the family

  // ---- display ----
  HWND window = nullptr;
  int displayActive = 0;
  std::string instructions, title, preparing;

  // ---- the last reading ----
  std::string statusLine, diagLine;
  double intensity = 0.0;
  int overloaded[4] = {};
  int allOverloaded = 0, anyFaulty = 0, allFaulty = 0;
  double quad[4] = {};                // element signals (the harmonic's amplitude)
  double quad2[4] = {};               // element check values (their dc level)
  double crossX = 0.0, crossY = 0.0;  // normalised beam position
  double gain = 0.0;
  std::string slitText;
  int readingCount = 0;  // "m" of the diagnostic line
  int acquireRevolutions = 5;
  double overloadTest[2] = {50, 50};  // QuadOverloadTest; the second is the threshold
  int acquisitions = 0;               // the acquisition counter (reset by the procedure)

  // ---- the procedure's state shared with the family's operations ----
  int filterStep = 0;
  int adjusting = 0;  // the last QuadStatus changed the optics
  double opticsState = 0.0, opticsRef = 0.0;
  double alignSlit = 0.0, alignFilter = 0.0, alignPolarizer = 0.0;
  int tiltSearchEnd = 0;
  // The alignment's own stop: set with every error it reports (never found
  // by reading the reply text, where a sample name may hold anything).
  int errorStop = 0;
  std::string errorText;
};

// The spectroscopic family's procedure: the quad read over the controller's
// quad acquisition (0xB011), the optics of the alignment (white light, the
// alignment slit, filter and polarizer) set and put back, overload handled
// by filter steps and slit closing.
class DruxAlignProcedure_Class final : public AlignProcedure_Class {
 public:
  int QuadAcquire() override;
  int ProbeModeCheck() override;  // DoTiltAlign
  void AcquireEnd() override;     // EndTiltAlign
  void StatusLine() override;     // DruxQuadStatus

  // The quad reading of the family: one acquisition, the element signals
  // and check values from its results.
  int ReadQuad();

  // ---- the acquisition's members ----
  int channelSelector = 0;
  int alignMode = 0;       // >= 1: the harmonic option applies; 2: the first acquisition twice
  int harmonicOption = 0;  // relative to the reference harmonic, or 1000 + absolute
  int acqWords[5] = {};
  int revs1 = 2, revs2 = 1;  // clamped to 1..100 before every acquisition
  int fw1 = 0, fw2 = 0;      // the firmware-6257 values
  int pending = 0;           // copied into fw1 after every reply
  int status[4] = {};
  double amplitude[4] = {};
  double dc[4] = {};
  double acqGain = 0.0;
  int samplesRead = 0;  // the last acquisition delivered samples
  int lastOk = 1;       // 0 when the last acquisition lost the link

  // What DoTiltAlign changed, put back by EndTiltAlign on every way out.
  struct SavedOptics {
    int valid = 0;
    double slit = -1, filter = -999, polarizer = -999;
    double wvl = -1;
  } saved;
};

// The ring form of a channel's samples: the controller co-adds the
// revolutions into a ring of m samples and reports its start index s, ring
// offset o and total sample count T; the samples before the ring's boundary
// were added once more than those after it. values: the m floats in the
// order received, scale the reply's scale. The samples by their phase
// index, cut to T when T < m; false (nothing written) when s or o lies
// outside 0..m or m is 0.
bool QuadRingSamples(const float* values, int m, int s, int o, long T, double scale,
                     DoubleArray* out);

// ---- the Z alignment's state object --------------------------------------------

class AutoAlignState {
 public:
  AutoAlignState() = default;
  virtual ~AutoAlignState() = default;
  AutoAlignState(const AutoAlignState&) = delete;
  AutoAlignState& operator=(const AutoAlignState&) = delete;

  // The twelve operations, in table order.
  virtual void Configure() { fastStart = 0; }
  virtual void DisplayBegin();
  virtual void DisplayEnd();
  virtual void DrawPlot();
  virtual void DrawPlotAndText(const std::string& header);
  virtual void DrawText(const std::string& text, double textScale);
  virtual void PrepareInstructions(int kind);
  virtual int MeasureIntensity(int /*revolutions*/) { return 0; }
  virtual int MeasurePrepare() { return 0; }
  virtual void AcquireStop() {}
  virtual void IntensityKeep() { opticsNow = opticsRef; }
  virtual void StatusText(std::string* line);

  // ---- the search's fields ----
  int kind = 0;
  HWND window = nullptr;
  float measured[13] = {};
  float signal = 0;
  static constexpr int kTraceLength = 200;
  float trace[kTraceLength] = {};
  int traceCount = 0;
  double opticsRef = 0, opticsNow = 0;
  std::string slitText, statusSuffix, status, instructions, title;
  int probesInstalled = 0;
  double cursor = 0, step = 0, position = 0, target = 0;
  double minSignal = 0;
  double climbPos[3] = {}, climbSig[3] = {};
  double low = 0, middle = 0, high = 0, lowSig = 0, middleSig = 0, highSig = 0;
  double bestSignal = -1, bestPos = 0, lastGood = 0;
  int climbState = 0, climbTarget = 20;
  int revolutions = 1;
  int autoCopy = 0;
  int findWidth = 0;
  double dropLow = 0, dropHigh = 0, searchWidth = 0, widthCutoff = 0.9;
  double smallestMove = 0.001;
  int fast = 0, adjustments = 0;
  double fastLow = 0, fastHigh = 0;
  int fastStart = 0;
  int done = 0;
  double prevSignal = 0;
  int errorStop = 0;  // as the tilt procedure's
  std::string errorText;
};

// The spectroscopic family's Z-alignment object: the signal is the main
// detector's DC level; the preparation sets the kind's angle, wavelength,
// slit and polarizer and takes the beam splitter out; the end puts the
// slit, filter and retarder back.
class DruxAutoAlignState final : public AutoAlignState {
 public:
  void Configure() override { fastStart = 0; }
  int MeasureIntensity(int revolutions) override;  // DruxMeasureZSignal
  int MeasurePrepare() override;                   // DruxPrepareZAlign
  void AcquireStop() override;                     // DruxEndZAlign
  void IntensityKeep() override;                   // DruxZOpticsState
  void StatusText(std::string* line) override;     // DruxZStatusText

  struct SavedOptics {
    int valid = 0;
    double slit = -1, polarizer = -999, wvl = -1;
  } saved;
};

// ---- the families' objects and the shared state ---------------------------------

AlignProcedure_Class* CurrentAlignProcedure();
void CurrentAlignProcedureSet(AlignProcedure_Class* p);
AutoAlignState* CurrentAutoAlign();
void CurrentAutoAlignSet(AutoAlignState* s);
DruxAlignProcedure_Class& DruxAlignProcedure();
DruxAutoAlignState& DruxAutoAlign();

// One row of AlignSettings per alignment kind (0 Z, 1 focus, 2 Xe lamp, 3 D2 lamp).
struct AlignKindSettings {
  int enabled = 0;
  double pol = -999, aoi = 0, wvl = 0, aoif = 0, wvlf = 0;
  double extra[2] = {};
  int grating = -1;
};
AlignKindSettings& AlignSettings(int kind);

extern std::atomic<int> AutoAdjustActive;
extern std::atomic<int> TiltAlignRunning;
extern std::atomic<int> AlignKeysActive;
extern std::atomic<int> ZAlignRunning;
extern std::atomic<int> ZAutoAdjustActive;
// A signed manual angle step (1, 8 or 40) the hardware window's keys post
// while a tilt alignment runs; each reading clears it.
extern std::atomic<int> TiltStepRequest;
// The alignment slit (micrometres) and polarizer (degrees); "alignpol="
// overwrites the polarizer for every later alignment.
extern std::atomic<double> AlignSlitWidth;
extern std::atomic<double> AlignPolarizer;
extern std::atomic<double> AlignRefSlit;
extern std::atomic<double> AlignSlitOpenLevel;
// The last alignment signal (the Z alignment's measure).
extern std::atomic<double> LastAlignSignal;

// Reads the quad detector's settings and the alignment rows from
// hardware.cnf and makes the family's objects current (the spectroscopic
// family's initialisation).
void DruxAlignConfig();
// Back to the start (tests).
void ResetAlignState();
