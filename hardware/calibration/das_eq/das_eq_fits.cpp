/*
 * Fits the gain-dependent magnitude and phase corrections of either the A/D card or the detector
 * to the collected gain points. DasEqStagedRun resets the chosen entry, starts from the average
 * level and adds parameters in stages, keeping the optional ones only if they lower the merit
 * enough. A last fit of Mag1 and As1 alone supplies the errors that decide acceptance, and the
 * resulting or neutral entry is written to the configuration. The parameter list, the entries and
 * the busy flag live in the DasEqComp object, so two runs on one object must not overlap.
 */
#include "hardware/calibration/das_eq/das_eq_fits.h"

#include <cmath>
#include <initializer_list>
#include <string>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/str_utils.h"

namespace {

// One parameter of the fits: its name, bounds and step.
struct DasEqFitParmSpec {
  const char* name;
  double lower, upper, step;
};

// A name here must also be known to Storage, which returns PowerAs for whatever it does not
// recognise. Add skips names missing from this table without a message.
constexpr DasEqFitParmSpec kDasEqFitParms[] = {
    {"As0", -370, 370, -0.01},   {"Mag0", 0.6, 1.6, -0.001}, {"As1", -5, 5, -0.01},
    {"Mag1", -0.3, 0.3, -0.001}, {"Mag2", -1, 1, -0.001},    {"As2", -3, 3, -0.01},
    {"PowerMag", 0.1, 3, -0.03}, {"PowerAs", 0.1, 3, -0.03},
};

// The fit of one block: the compensation object and the entry it varies.
struct DasEqStagedFit {
  // The fit works on the addresses of fields in c and block, so block has to be the ad or det
  // entry of this same c and both must outlive the fit.
  DasEqComp& c;
  DasEqEntry& block;
  const char* title;  // "DasEq ADFit" or "DasEq DETFit"
  double mse = 0;

  // As0 and Mag0 belong to the whole object and are shared by the two fits; the other six belong
  // to the block.
  double* Storage(const std::string& name) const {
    if (name == "As0") return &c.As0;
    if (name == "Mag0") return &c.Mag0;
    if (name == "As1") return &block.As1;
    if (name == "Mag1") return &block.Mag1;
    if (name == "Mag2") return &block.Mag2;
    if (name == "As2") return &block.As2;
    if (name == "PowerMag") return &block.PowerMag;
    return &block.PowerAs;
  }
  void Add(const char* name) const {
    for (const DasEqFitParmSpec& p : kDasEqFitParms)
      if (name == std::string(p.name))
        c.SRFit_AddParm(Storage(p.name), p.name, p.lower, p.upper, 0, p.step);
  }
  bool Has(const char* name) const { return c.SRFit_FindParm(name) >= 0; }
  double Fit() { return mse = c.SRFit_Fit(50); }
  void LogStage(const char* stage) const;
  // Adds the stage's parameters and fits; with a limit, a merit above
  // limit x the merit before puts the values back, removes the stage's
  // parameters and fits again.
  void Stage(const char* stage, std::initializer_list<const char*> names, double limit) {
    // Taken before the new parameters join, because the fit also moves the older ones and a
    // rollback has to undo that too.
    const double before = mse;
    const DasEqEntry saved = block;
    const double mag0 = c.Mag0, as0 = c.As0;
    for (const char* n : names) Add(n);
    Fit();
    LogStage(stage);
    // A limit of 0 keeps the stage unconditionally. With 0.95 and a merit of 2.0 before, 1.90 is
    // kept and 1.95 is rolled back.
    if (limit <= 0 || mse <= limit * before) return;
    LogMessage("not good enough to keep");
    // Assigns the values in place, so the addresses already given to the remaining parameters stay
    // valid.
    block = saved, c.Mag0 = mag0, c.As0 = as0;
    for (const char* n : names) c.SRFit_RemoveParm(n);
    // Brings mse back in line with the reduced parameter set; the next stage measures its gain
    // against it.
    Fit();
  }
};

// An error of -1 in the logs marks a parameter that is not in the current fit.
double DasEqFitError(const DasEqComp& c, const char* name) {
  return c.SRFit_FindParm(name) >= 0 ? c.SRFit_ParmErrorByName(name) : -1.0;
}

std::string DasEqFitSummary(const DasEqComp& c, const DasEqEntry& e) {
  return StrPrintf(
      "Mag0=%.5f\xB1%.5f As0=%.3f\xB1%.3f, Mag1=%.6f\xB1%.6f As1=%.4f\xB1%.4f, "
      "PowMag=%.2f\xB1%.2f PowAs=%.2f\xB1%.2f, Mag2=%.6f\xB1%.6f As2=%.4f\xB1%.4f",
      c.Mag0, DasEqFitError(c, "Mag0"), c.As0, DasEqFitError(c, "As0"), e.Mag1,
      DasEqFitError(c, "Mag1"), e.As1, DasEqFitError(c, "As1"), e.PowerMag,
      DasEqFitError(c, "PowerMag"), e.PowerAs, DasEqFitError(c, "PowerAs"), e.Mag2,
      DasEqFitError(c, "Mag2"), e.As2, DasEqFitError(c, "As2"));
}

// "±" is the one byte 0xB1 of the Latin-1 log files.
void DasEqFitLog(const DasEqComp& c, const DasEqEntry& e, const char* title) {
  LogMessageS(StrPrintf("%s, Mag0=%.5f\xB1%.5f As0=%.3f\xB1%.3f", title, c.Mag0,
                        DasEqFitError(c, "Mag0"), c.As0, DasEqFitError(c, "As0")));
  LogMessageS(StrPrintf("%s, Mag1=%.6f\xB1%.6f As1=%.4f\xB1%.4f", title, e.Mag1,
                        DasEqFitError(c, "Mag1"), e.As1, DasEqFitError(c, "As1")));
  LogMessageS(StrPrintf("%s, Mag2=%.6f\xB1%.6f As2=%.4f\xB1%.4f", title, e.Mag2,
                        DasEqFitError(c, "Mag2"), e.As2, DasEqFitError(c, "As2")));
  LogMessageS(StrPrintf("%s, PowMag=%.2f\xB1%.2f PowAs=%.2f\xB1%.2f", title, e.PowerMag,
                        DasEqFitError(c, "PowerMag"), e.PowerAs, DasEqFitError(c, "PowerAs")));
}

void DasEqStagedFit::LogStage(const char* stage) const {
  LogMessageS(
      StrPrintf("%s, %s mse=%.3f, %s", title, stage, mse, DasEqFitSummary(c, block).c_str()));
  DasEqFitLog(c, block, title);
}

// The stages shared by both fits, from the reset block to the accepted or
// neutral result.
int DasEqStagedRun(DasEqComp& c, bool detector) {
  // Leaves before anything is reset or marked busy. It also keeps the averages below from dividing
  // by zero.
  if (DasEqGainPoints().size() < 2) return -999;
  DasEqEntry& block = detector ? c.det : c.ad;
  // For the detector the entries are saved before the A/D part is reset; the other way round,
  // adSaved would hold the neutral entry and the A/D correction would be lost. The A/D fit leaves
  // the detector entry in place.
  if (detector) {
    DasEqComp_ResetDet(c);
    DasEqComp_SaveEntries(c);
    DasEqComp_ResetAD(c);  // the detector fit runs without A/D correction
  } else {
    DasEqComp_ResetAD(c);
    DasEqComp_SaveEntries(c);
  }
  c.SRFit_Clear();
  c.busy = 1;
  DasEqStagedFit f{c, block, detector ? "DasEq DETFit" : "DasEq ADFit"};
  double mag = 0, phase = 0;
  const auto& points = DasEqGainPoints();
  for (const DasEqGainPoint& p : points) mag += p.magnitude, phase += p.phase;
  // Starts the common level at the mean of the points: magnitudes 1.00 and 1.02 start Mag0 at
  // 1.01.
  c.Mag0 = mag / static_cast<double>(points.size());
  c.As0 = phase / static_cast<double>(points.size());

  f.Stage("stage0", {"As0", "Mag0"}, 0);
  // The merit of a constant level alone, the yardstick for the acceptance test at the end.
  const double mse0 = f.mse;
  f.Add("As1");
  f.Fit();
  f.Stage("stage1", {"Mag1"}, 0);
  // Optional terms: the first two must cut the merit by at least 5 %, the powers by 10 %.
  f.Stage("stage3a", {"Mag2"}, 0.95);
  f.Stage("stage3b", {"As2"}, 0.95);
  f.Stage("stage2a", {"PowerMag"}, 0.9);
  f.Stage("stage2b", {"PowerAs"}, 0.9);
  // A second chance for the power. If Mag2 was dropped too, both are tried together, since they
  // may help only as a pair; otherwise the power is retried alone under the milder 5 % rule.
  if (!f.Has("PowerMag")) {
    if (!f.Has("Mag2"))
      f.Stage("stage4a1", {"PowerMag", "Mag2"}, 0.95);
    else
      f.Stage("stage4a2", {"PowerMag"}, 0.95);
  }
  if (!f.Has("PowerAs")) {
    if (!f.Has("As2"))
      f.Stage("stage4b1", {"PowerAs", "As2"}, 0.95);
    else
      f.Stage("stage4b2", {"PowerAs"}, 0.95);
  }
  f.LogStage("final");
  c.SRFit_EvalAllPoints();
  DasEq_GainLog(c, false);
  c.SRFit_Clear();

  const char* last = detector ? "final-mag1" : "final-mag1-as1";
  // The list was cleared, so only these two vary while the other values stay where the stages left
  // them. Their errors must be read before the list changes again.
  f.Add("Mag1");
  f.Add("As1");
  f.Fit();
  f.LogStage(last);
  c.SRFit_EvalAllPoints();
  const double eMag1 = c.SRFit_ParmErrorByName("Mag1");
  const double eAs1 = c.SRFit_ParmErrorByName("As1");
  // Puts back the A/D entry set aside at the start, before the configuration is written.
  if (detector) c.ad = c.adSaved;

  // Accepted when either constant term is resolved, or the fit halved the
  // merit of the common level alone.
  const bool accepted = (eMag1 >= 0 && (eMag1 < 0.0015 || eMag1 < 0.5 * std::fabs(block.Mag1))) ||
                        (eAs1 >= 0 && eAs1 < 0.5 * std::fabs(block.As1)) || 0.5 * mse0 > f.mse;
  // An Mag1 of 0.004 with error 0.0018 passes, being under half its value; so does a merit of 1.8
  // against 4.0 at stage0.
  if (!accepted) {
    if (detector)
      DasEqComp_ResetDet(c);
    else
      DasEqComp_ResetAD(c);
  }
  // Runs for a rejected fit as well, so the neutral entry replaces the stored one.
  DasEqComp_ConfigWriteLogged(c);
  if (!accepted) {
    LogMessage(detector ? "Insufficient sensitivity to accept DET calibration"
                        : "Insufficient sensitivity to accept AD calibration");
    DasEqFitLog(c, block, f.title);
  }
  c.busy = 0;
  // 1 means the run was completed, whether or not the fit was accepted.
  return 1;
}

}  // namespace

// The old entries are logged before DasEq_ConfigWrite runs, while they can still be read. Card 0
// uses the key DasEq, card 2 Das2Eq, and detector 3 Det3nl.
int DasEqComp_ConfigWriteLogged(DasEqComp& c) {
  const std::string keys[2] = {
      c.dasCard == 0 ? std::string("DasEq") : StrPrintf("Das%dEq", c.dasCard),
      StrPrintf("Det%dnl", c.detectorId)};
  for (const std::string& key : keys)
    LogMessageS(StrPrintf("[Hardware] %s: previous=(%s)", key.c_str(),
                          HardwareCnfGetS("Hardware", key, "").c_str()));
  return DasEq_ConfigWrite(c);
}

int DasEqComp_FitAD(DasEqComp& c) { return DasEqStagedRun(c, false); }
int DasEqComp_FitDET(DasEqComp& c) { return DasEqStagedRun(c, true); }

// The errors come from the object's present fit list, so after a run only Mag1 and As1 can show
// one and the rest print -1.
std::string DasEqComp_FitSummaryAD(const DasEqComp& c) { return DasEqFitSummary(c, c.ad); }
std::string DasEqComp_FitSummaryDET(const DasEqComp& c) { return DasEqFitSummary(c, c.det); }
void DasEqComp_FitLogAD(const DasEqComp& c) { DasEqFitLog(c, c.ad, "DasEq ADFit"); }
void DasEqComp_FitLogDET(const DasEqComp& c) { DasEqFitLog(c, c.det, "DasEq DETFit"); }
