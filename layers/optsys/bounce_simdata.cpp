// "bounce(simdata)": the last trace as a simulated Mueller-matrix
// measurement over a wavenumber sweep, and the command's dispatch.
#include <strings.h>

#include <cmath>
#include <string>

#include "core/float_error.h"
#include "core/log.h"
#include "core/matrix4.h"
#include "core/message_boxes.h"
#include "core/polarization.h"
#include "core/save_targets.h"
#include "core/scalar_functions.h"
#include "core/str_utils.h"
#include "layers/optsys/beam_args.h"
#include "layers/optsys/bounce_path.h"
#include "model/calc_publish.h"
#include "model/optics/model_prepare.h"
#include "model_matrix/model_mueller.h"

namespace {

// The default name, with the data extension the file must carry.
constexpr const char* kDefaultFile = "bouncetest_simdata.dat";
constexpr const char* kComment = "BounceTest simdata comment line";
constexpr const char* kMethod = "DRUXmethod[EllipsometerType=1, BounceTest simdata]";
constexpr long kMaxWavenumbers = 100000;
// In row order, so that index e names the same element as M.m[e].
constexpr const char* kElementNames[16] = {"mm11", "mm12", "mm13", "mm14", "mm21", "mm22",
                                           "mm23", "mm24", "mm31", "mm32", "mm33", "mm34",
                                           "mm41", "mm42", "mm43", "mm44"};

struct Sweep {
  double cm1 = 2000.0, cm2 = 0.0, cmby = 0.0, ang = 0.0;
  std::string tag;
};

// The number of wavenumbers the sweep visits, counted up to one past the
// limit.
long SweepCount(const Sweep& s) {
  // Multiplying both sides by the step's sign lets one test serve rising and falling sweeps. The
  // 1e-6 margin keeps rounding in the repeated addition from losing the end point of a rising
  // sweep: 1000 to 1004 by 2 counts 3. The cap also ends the loop when the step is too small to
  // change nu.
  const double sign = SignNonNeg(s.cmby);
  long count = 0;
  for (double nu = s.cm1; sign * 1e-6 > sign * (nu - s.cm2) && count <= kMaxWavenumbers;
       nu += s.cmby)
    ++count;
  return count;
}

// The sweep's settings; false (with the reason) when it is unbounded.
bool ReadSweep(const BeamArgs& args, Sweep& s, std::string& why) {
  args.Double("cm1=", s.cm1);
  // The order of reading matters, as each default builds on the value before it: cm2 falls back to
  // cm1, and the step to the whole span. With cm1=1000 and cm2=2000 alone, the sweep visits those
  // two wavenumbers.
  s.cm2 = s.cm1;
  args.Double("cm2=", s.cm2);
  s.cmby = s.cm2 - s.cm1;
  args.Double("cmby=", s.cmby);
  // A zero step would not advance. Equal ends get a step of 1 and so a single wavenumber.
  if (s.cmby == 0.0) s.cmby = (s.cm2 - s.cm1) + 1.0;
  args.Double("ang=", s.ang);
  double tagx = 0.0, tagy = 0.0;
  // One of the two keys is enough to tag the lines; the other coordinate is then written as 0.000.
  const bool tagged = args.Has("tagx=") || args.Has("tagy=");
  args.Double("tagx=", tagx);
  args.Double("tagy=", tagy);
  if (tagged) s.tag = StrPrintf("\t%.3f\t%.3f", tagx, tagy);
  // atof accepts "nan" and "inf", and comparisons with them would defeat the checks below.
  if (!std::isfinite(s.cm1) || !std::isfinite(s.cm2) || !std::isfinite(s.cmby) ||
      !std::isfinite(s.ang) || !std::isfinite(tagx) || !std::isfinite(tagy)) {
    why = "simdata: cm1=, cm2=, cmby=, ang=, tagx= and tagy= must be finite numbers";
    return false;
  }
  if (s.cm1 <= 0.0 || s.cm2 <= 0.0) {
    why = "simdata: the wavenumbers cm1= and cm2= must be above 0";
    return false;
  }
  if (SweepCount(s) > kMaxWavenumbers) {
    why = StrPrintf("simdata: the sweep holds more than %ld wavenumbers", kMaxWavenumbers);
    return false;
  }
  return true;
}

// The data lines go to the file as they are made and to the log in entries
// of many lines (one entry per line would open the log 16 times per
// wavenumber; the log's bytes are the same).
class SweepOutput {
 public:
  explicit SweepOutput(std::FILE* file) : file_(file) {}
  // Ensures that lines still gathered reach the log when the simulation returns early on a failed
  // point.
  ~SweepOutput() { FlushLog(); }
  SweepOutput(const SweepOutput&) = delete;
  SweepOutput& operator=(const SweepOutput&) = delete;
  void Line(const std::string& line) {
    // The line break goes in front because the header is written without one at its end.
    std::fputs("\n", file_);
    std::fputs(line.c_str(), file_);
    if (!log_.empty()) log_ += '\n';
    log_ += line;
  }
  void FlushLog() {
    if (!log_.empty()) LogDiagnoseS(log_);
    log_.clear();
  }

 private:
  std::FILE* file_;
  std::string log_;
};

}  // namespace

// Multiplies the Mueller matrices of the last trace for each wavenumber and writes sixteen lines
// per matrix. Arguments, trace and model preparation are checked before the output is opened, so a
// refused command does not touch the file.
void Bounce_SimData(BouncePath& b, CalcContext& cx) {
  const BeamArgs args;
  std::string file;
  if (!args.Has("file="))
    file.assign(kDefaultFile);
  else if (!args.Text("file=", file) || file.empty()) {
    ShowErrorBox("simdata: file= names no file");
    return;
  }
  if (file.size() >= 4 && strcasecmp(file.c_str() + file.size() - 4, ".bdt") == 0) {
    // The binary extension would make the reader take the text for binary.
    ShowErrorBox("simdata writes a text data file: give its name the extension .dat");
    return;
  }
  Sweep s;
  std::string why;
  if (!ReadSweep(args, s, why)) {
    ShowErrorBoxS(why);
    return;
  }
  if (!b.traced) {
    ShowErrorBox("simdata: no trace of the current path: run \"process\" first");
    return;
  }
  LogDiagnoseFlagS(StrPrintf("simdata: ang=%.3f, cm12by=%.3f, %.3f, %.3f, file=<%s>, tag=<%s>",
                             s.ang, s.cm1, s.cm2, s.cmby, file.c_str(), s.tag.c_str()),
                   1);
  // Clears a flag left by earlier work, so that the test after the preparation reports on this
  // preparation alone.
  FloatErrorReset();
  PrepareModelsAndInvalidate(cx, nullptr);
  if (FloatErrorFlag.load() != 0) {
    // The preparation has shown (as the reply) why.
    FloatErrorReset();
    return;
  }
  std::string error;
  auto out = OpenSave(RemoteFilePath(file), SaveKind::kData, "w", error);
  if (!out) {
    LogDiagnose("Error: unable to open file");
    ShowErrorBoxS("unable to open file: " + error);
    return;
  }
  for (const char* line : {"", "", kComment, kMethod, "1/cm"}) LogDiagnose(line);
  std::FILE* f = out->stream();
  std::fputs(kComment, f);
  std::fputs("\n", f);
  std::fputs(kMethod, f);
  if (!s.tag.empty()) std::fputs("\nXY-Scan", f);
  std::fputs("\n1/cm", f);

  const int n = b.coordCount;
  // A path that passed the traced check has at least three points, so K is n - 1, the record with
  // the rotation into the end frame.
  const int K = n <= 2 ? 1 : n - 1;
  const double sign = SignNonNeg(s.cmby);
  SweepOutput sweep(f);
  long done = 0;
  // The condition must stay the same as in SweepCount, or the limit checked there would not hold
  // for this loop.
  for (double nu = s.cm1; sign * 1e-6 > sign * (nu - s.cm2); nu += s.cmby) {
    // Turns wavenumbers in 1/cm into wavelengths in Angstrom: 2000 gives 50000.
    const double lambda = 1e8 / nu;
    RMat4 M = RMat4Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // Builds the chain of the rotation table's third column, rotation then mirror for each record,
    // with every factor multiplied on the right. Matrix products do not commute, so this order has
    // to stay.
    for (int k = 1; k <= n - 2; ++k) {
      const BounceRecord& r = b.copy[k];
      M = RMat4Mul(M, MuellerRotation(r.rot));
      CalcStatus status;
      M = RMat4Mul(M, ModelMuellerMatrix(cx, r.model, lambda, r.aoi, &status));
      if (!status.ok()) {
        // The file is abandoned: the previous one, if any, stays.
        ShowErrorBoxS(StrPrintf("simdata: model %d at %.3f 1/cm: %s", r.model, nu,
                                status.reason[0] != '\0' ? status.reason : "the point failed"));
        return;
      }
    }
    M = RMat4Mul(M, MuellerRotation(b.copy[K].rot));
    auto line = [&](int e, double value) {
      return StrPrintf("%s\t%.3f\t%.3f\t%.6f\t%.6f\t%.6f\t%.6f%s", kElementNames[e], nu, s.ang,
                       value, value, 0.001, 0.001, s.tag.c_str());
    };
    // mm11 is written before the normalisation and so keeps the absolute value; the other fifteen
    // elements are written from the normalised matrix.
    sweep.Line(line(0, M.m[0]));
    M = MuellerNormalize(M);
    for (int e = 1; e < 16; ++e) sweep.Line(line(e, M.m[e]));
    // Sends the log one entry per 64 wavenumbers, 1024 lines, which bounds the text held in
    // memory.
    if (++done % 64 == 0) sweep.FlushLog();
  }
  // Must come before the blank entries below, or they would precede the last data lines in the
  // log.
  sweep.FlushLog();
  // The output takes effect here; the returns above leave without committing.
  if (!out->Commit(error)) {
    ShowErrorBoxS("unable to write file: " + error);
    return;
  }
  LogDiagnose("");
  LogDiagnose("");
}

// The order of the tests decides, not the order of the arguments: "process,start" runs the start
// step. With no known word nothing runs. Each step reads the argument list again for its own keys.
void BounceCommand() {
  BouncePath& b = TheBouncePath();
  const BeamArgs args;
  if (args.Flag("start"))
    Bounce_Start(b);
  else if (args.Flag("addcoord"))
    Bounce_AddCoord(b);
  else if (args.Flag("end"))
    Bounce_End(b);
  else if (args.Flag("simdata"))
    Bounce_SimData(b, CalcCx());
  else if (args.Flag("process"))
    Bounce_Process(b);
  else if (args.Flag("deviation"))
    Bounce_Deviation(b);
}
