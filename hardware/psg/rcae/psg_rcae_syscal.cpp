// The rotating-compensator generator's system calibration fit of one
// detector and one Psi/Delta slot (its answer to FCalV): the first fit of
// up to three attempts, the staged fits of the compensator, the slot's
// tweaks, the detector's filter corners and per-harmonic terms, the trial
// terms, and on request the fitted tweaks kept in the detector's tables.
#include <algorithm>
#include <cmath>

#include "core/hardware_port.h"
#include "core/log.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/rcae/psg_rcae.h"
#include "remote/dde_args.h"

namespace {

bool SysCalHasKey(const char* word) { return DDE_HasKey(word); }

constexpr double kSysCalDeg = 3.14159265358979323846 / 180.0;

}  // namespace

// Every record is overwritten, not just the count, so a later round with fewer trials leaves no
// old names or merits behind in the array.
void PSGRCAE_Class::RcaeTrialsClear() {
  for (RcaeTrial& t : trials) t = RcaeTrial{};
  trialCount = 0;
}

// Tries extra terms on top of the parameters already in the fit: adds them, refits everything
// together, records the outcome and takes the terms out again. Each term gets a record of its own,
// so a pair fills two records that share one merit. The tweak stage fills five records when the S
// trials run, and two when they do not.
void PSGRCAE_Class::RcaeTrial_Run(const std::vector<std::pair<double*, std::string>>& terms,
                                  double lower, double upper, int grid, double step,
                                  const char* label) {
  // The values of the fit as it stands come back after the trial, so that
  // each trial starts where the last stage ended.
  std::vector<double> saved(static_cast<std::size_t>(parmCount));
  // Taken before the terms are added, so only the standing parameters are saved. The restore goes
  // by index and therefore counts on the removals leaving those parameters in their old places.
  for (int i = 0; i < parmCount; ++i) saved[static_cast<std::size_t>(i)] = *parms[i].value;
  for (const auto& [value, name] : terms) SRFit_AddParm(value, name, lower, upper, grid, step);
  const double chi = CalStageFit(50, false);
  CalFitLog(label);
  for (const auto& [value, name] : terms) {
    if (trialCount < static_cast<int>(std::size(trials))) {
      RcaeTrial& t = trials[trialCount++];
      t.merit = chi;
      t.value = *value;
      // Value and error are read before the removal below, while the term is still one of the
      // fit's parameters.
      t.error = SRFit_ParmErrorByName(name);
      t.name = name;
    }
    // Outside the check for room in the record array: a full array costs the record, but the term
    // must leave the fit all the same.
    SRFit_RemoveParm(name);
  }
  for (int i = 0; i < parmCount && i < static_cast<int>(saved.size()); ++i)
    *parms[i].value = saved[static_cast<std::size_t>(i)];
}

// Logs what the three tables give back at this wavelength. The detector number indexes them
// unchecked, so the caller must pass a valid one.
void PSGRCAE_Class::RcaeTablesGetLine(int det, double wvl) {
  RcaeData& r = rcae;
  const std::size_t d = static_cast<std::size_t>(det);
  const XyyPair qu = r.fQU[d].XyyTable_Interpolate(wvl);
  const XyyPair rr = r.fR[d].XyyTable_Interpolate(wvl);
  const XyyPair ws = r.fWS[d].XyyTable_Interpolate(wvl);
  LogDiagnoseS(StrPrintf("Get: wvl=%.1f, Q=%.6f, U=%.6f, R=%.6f(%.6f), W=%.6f, S=%.6f", wvl, qu.y1,
                         qu.y2, rr.y1, rr.y2, ws.y1, ws.y2));
}

// Undoes the table changes of a run that was not accepted, for the detectors whose tables were
// copied. Clearing the flag makes the next system calibration take a fresh copy instead of keeping
// the old one.
void PSGRCAE_Class::RcaeSystemCalTablesRestore() {
  for (int det = 0; det < kRcaeDetectors; ++det) {
    if (!tablesTaken[det]) continue;
    const std::size_t d = static_cast<std::size_t>(det);
    rcae.fQU[d] = tablesBefore[det][0];
    rcae.fR[d] = tablesBefore[det][1];
    rcae.fWS[d] = tablesBefore[det][2];
    tablesTaken[det] = false;
  }
}

// Accepts the run: the flags are dropped, so a later restore has nothing to put back, and the
// changed tables are written. With no table taken the answer is 1.
int PSGRCAE_Class::RcaeSystemCalTablesKeep() {
  int written = 1;
  for (int det = 0; det < kRcaeDetectors; ++det) {
    if (!tablesTaken[det]) continue;
    const std::size_t d = static_cast<std::size_t>(det);
    tablesTaken[det] = false;
    // The single & evaluates all three operands, so one failed write does not stop the others from
    // being tried. Results of 1, 0 and 1 make the answer 0, and it stays 0 for the remaining
    // detectors.
    written &=
        rcae.fQU[d].XyyTable_Write() & rcae.fR[d].XyyTable_Write() & rcae.fWS[d].XyyTable_Write();
  }
  return written;
}

// Returns the result of the last fit, or 9e99 for a detector or slot out of range. The working
// set, the parameter list and the fitted values are shared state that each stage takes over from
// the one before, so the order of the stages matters. The sample's div and comppresent are changed
// for the fits and put back at the end.
double PSGRCAE_Class::RCAE_SystemCal(int type, int ndet, int npsidel) {
  if (ndet < 0 || ndet >= kPsgDetectors || npsidel < 0 || npsidel >= kRcaeSlots) return 9e99;
  RcaeData& r = rcae;
  const int s = npsidel;
  const std::size_t d = static_cast<std::size_t>(ndet);
  fitLog = 1;
  // (1) the motors ramped up again since the last accepted calibration:
  // the compensator's phase against the chopper may have moved, so the
  // fine start values are no longer near enough.
  if (HardInitRampCnt.load() != HardInitRampCntCalib.load()) {
    LogDiagnoseS("HardInitRampCnt!=HardInitRampCntCalib --> type=0");
    // Type 0 also means that an "rcaesystemcal" request is not taken up below, and that the
    // FCalStage steps near the end are skipped.
    type = 0;
  }
  // (2)
  const int compKept = comppresent;
  const double psKept = Polarizer.ps, divKept = Sample.div;
  FitSampleType = usesampleroll = sampleFit = eqFitted = 0;
  FCalStage_XeqClear(ndet);
  Sample.SlotDepol[s] = 0;
  Sample.SlotDepolErr[s] = -1;
  systemCalRequest = false;
  auto mine = [&](const CalPoint& p) {
    return p.RetarderFlag == 0 && p.Detector == ndet && p.Slot == s;
  };
  // (3) the tables' entries as found, put back unless the run is accepted.
  const bool remote = DDE_mode != 0;
  // This first selection supplies the wavelength at which the tables are changed; wvl0 stays 0
  // when no point matches.
  CalWorkingSelect(mine);
  const double wvl0 = PointCount > 0 ? CalPoints[0].wvl : 0.0;
  if (remote && SysCalHasKey("rcaesystemcal") && type != 0) {
    DL_Calib = 1;
    systemCalRequest = true;
    // A run not accepted puts the detector's tables back as its first
    // call found them.
    if (!tablesTaken[ndet]) {
      tablesBefore[ndet][0] = r.fQU[d], tablesBefore[ndet][1] = r.fR[d];
      tablesBefore[ndet][2] = r.fWS[d];
      tablesTaken[ndet] = true;
    }
    // With zeros entered at this wavelength, the tweaks fitted below stand for the whole
    // correction there, and stage (21) can store them as they are.
    r.fQU[d].XyyTable_Add(wvl0, 0, 0);
    r.fR[d].XyyTable_Add(wvl0, 0, 0);
    r.fWS[d].XyyTable_Add(wvl0, 0, 0);
    LogDiagnoseS("RCAE SystemCal");
  }
  if (remote && SysCalHasKey("rcaesystemclear")) {
    r.fQU[d].XyyTable_Clear(1);
    r.fR[d].XyyTable_Clear(1);
    r.fWS[d].XyyTable_Clear(1);
    LogDiagnoseS("RCAE SystemClear");
  }
  // (4)
  const int meas = r.DRUXMaxFCMeas;
  for (int h = 0; h < meas; ++h) {
    // The terms lie in one flat array, detector by detector: with 20 harmonics, harmonic 5 of
    // detector 2 is at 2 * 20 + 5 = 45. They start neutral, 0 for as and 1 for attn.
    const std::size_t at = d * static_cast<std::size_t>(meas) + static_cast<std::size_t>(h);
    if (at < r.as.size()) r.as[at] = {0, -1};
    if (at < r.attn.size()) r.attn[at] = {1, -1};
  }
  CsWide = AsWide = 0;
  // (5)
  if (rcaeMode != -1) {
    r.twkR[s] = r.twkQ[s] = r.twkU[s] = r.twkW[s] = r.twkC[s] = r.twkS[s] = 0;
    PsgFilterRec& f = FilterRecs[ndet];
    std::copy(f.nominal, f.nominal + 4, f.fitted);
    if (type == 0) CsWide = AsWide = 1;
    // 96 is bits 32 and 64 together. Bit 32 is the one RcaePointReduce tests before it multiplies
    // the model by the detector's filter response.
    r.modelbeampattern |= 96;
  }
  // (6)
  CalWorkingSelect(mine);
  const std::string head =
      StrPrintf("FCalV: type=%d, ndet=%d, npsidel=%d, wvl=%.3f, Num=%d, bNum=%d", type, ndet, s,
                wvl0, PointCount, SavedCount);
  LogDiagnoseEx("", 0);
  LogDiagnoseEx(head.c_str(), 0);
  LogDiagnoseEx(head.c_str(), 1);
  double result = 0;
  // True for each mode but 0 and -1; in mode 0 the later stages run without the Q and R tweaks and
  // without the trials.
  const bool tweaking = rcaeMode > 0 || rcaeMode < -1;
  // Three points or fewer cannot carry the staged fits, so they are skipped, and so is the storing
  // of tweaks in the tables.
  if (PointCount <= 3) {
    result = SRFit_Fit(0);
  } else {
    // (7)
    comppresent = 0;
    // Outside mode -1 the limits keep these impossible values, which does no harm because
    // AddParmPs then adds nothing, and w stays at the present Ps.
    double pmin = 1e300, pmax = -1e300, w = Polarizer.ps;
    if (rcaeMode == -1) {
      double weakest = 1e300;
      for (int i = 0; i < PointCount; ++i) {
        const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
        pmin = std::min(pmin, p.pol);
        pmax = std::max(pmax, p.pol);
        const double m = p.AlphaMeas * p.AlphaMeas + p.BetaMeas * p.BetaMeas;
        // The polarizer setting with the least modulation becomes the starting Ps of a type 0 fit.
        // Alpha 0.3 and beta 0.4 give 0.25, so a point with 0.1 and 0.1, giving 0.02, is
        // preferred.
        if (m < weakest) weakest = m, w = p.pol;
      }
    }
    const bool psfixed = SysCalHasKey("psfixed");
    if (type == 0) Polarizer.ps = psfixed ? psKept : w;
    // (8)
    Sample.div = 0;
    CalSlotsPrepare();
    CalcCacheFitMode();
    // Only the first fit uses the thinned points; the selection at step (10) brings the full set
    // back.
    CalPointsThin(win1 != 0 || win2 != 0 ? 9 : 7);
    CacheSnap.forceRefresh = 1;
    CalFitClear();
    const bool sthru = SysCalHasKey("sthru"), psifixed = SysCalHasKey("psifixed");
    double* psi = &Sample.SlotPsi[s];
    // Adds the sample's terms, with tighter limits in the first fit than in the later ones.
    // Straight through ("sthru"), Delta is held at 0 and Psi starts from 45, and neither Ps nor
    // Delta is fitted.
    auto addSample = [&](bool first) {
      if (sthru) {
        *psi = 45;
        Sample.SlotDelta[s] = 0;
        if (!psifixed) SRFit_AddParm(psi, "Psi", 0.01, 89.99, 1, 0.001);
        return;
      }
      // Ps on all points as well: its adder adds nothing outside rcae mode
      // -1, where the standard calibration fits it in both fits.
      AddParmPs(type, 0, pmin, pmax);
      if (first)
        SRFit_AddParm(psi, "Psi", 1, type != 0 ? 89 : 45, 4, -0.001);
      else
        SRFit_AddParm(psi, "Psi", 0.01, type != 0 ? 89.99 : 45, 4, -0.001);
      const double a0 = CalPoints[0].ang;
      // "psifixed" acts only at certain angles. At 0 the first fit still varies Psi and the later
      // ones hold it at 45; at 90 both hold it; at 70 the word changes nothing.
      if (psifixed && (first ? a0 == 90 : (a0 >= 90 || a0 == 0))) {
        *psi = 45;
        SRFit_RemoveParm("Psi");
      }
      AddParmDel(1, s, "Del", first ? 0.1 : 0, first ? 179.9 : 180, 4, -0.001);
    };
    // twkU and Cs enter the model only as a sum (G in RcaeCompensatorBeams), so fitting both would
    // leave them undetermined against each other. A system calibration fits the tweak, which can
    // go into the table; otherwise Cs itself is fitted.
    auto addCompensator = [&](int grid) {
      if (systemCalRequest)
        SRFit_AddParm(&r.twkU[s], r.twkNames[2][static_cast<std::size_t>(s)], -20, 20, 0, -0.001);
      else
        RcaeAddParmCs(r.Cs - 50, r.Cs + 50, grid, -0.001);
    };
    // (9)
    for (int attempt = 0; attempt < 3; ++attempt) {
      // A retry starts from an emptied parameter list, so the sample, compensator and detector
      // terms are added anew on each attempt, after any window terms.
      addSample(true);
      addCompensator(6);
      AddParmAttn(1, ndet, "Attn", 0.6, 1.6, 0, -0.0001);
      const double as = Analyzer.As[d];
      AddParmAs(1, ndet, "As", as - 100, as + 100, 6, -0.001);
      CalFitLog("FCV0");
      SRFit_FitKeepBest(type != 0 ? 2 : 62, 0, -1, -1);
      CalStageFit(10, false);
      CalFitLog("FCVges");
      // Written as !(merit <= 30) so that a merit that is not a number counts as failed too.
      const bool failed =
          SRFit_ParmErrorByName("Ps") > 0.5 || SRFit_ParmErrorByName("As") > 0.5 || !(merit <= 30);
      if (!failed) break;
      const bool windows = win1 != 0 || win2 != 0;
      const bool smallWindows =
          std::fabs(WinEffects.Ret1) < 0.02 && std::fabs(WinEffects.Ret2) < 0.02;
      // Only window terms give a reason to try again. The first failure always leads to a second
      // attempt, but a third follows only if both retardations stayed below 0.02: with Ret1 at
      // 0.05 the loop ends there. The stages below go on from the last attempt even if it failed.
      if (!windows || attempt == 2 || (attempt == 1 && !smallWindows)) break;
      Equalisation.Attn[d] = 1;
      if (attempt == 1) WinEffects.Ret1 = WinEffects.Ret2 = 0;
      CalFitClear();
      WinFit_Add_12();
    }
    // (10)
    CalFitLogFull();
    CalWorkingSelect(mine);
    CalFitClear();
    // (11), (12)
    addSample(false);
    addCompensator(0);
    AddParmAttn(0, ndet, "Attn", 0.6, 1.6, 0, -0.0001);
    AddParmAs(0, ndet, "As", -200, 400, 6, -0.001);
    // (13)
    CalFitLog("FCVa0");
    CalStageFit(50, false);
    CalFitLog("FCVa");
    CalStageFit(50, false);
    CalFitLog("FCVa");
    if (rcaeMode != -1) RcaeSystemCalStages(type, ndet, s, tweaking, wvl0);
    // (23)
    if (something != 0) {
      WinFit_Add_12();
      CalStageFit(50, false);
      CalFitLog("FCVwin");
    }
    if (type != 0) {
      FCalStage_Xeq(ndet);
      FCalStage_PolCal();
      FCalStage_Jitter();
    }
    FCalPrune_Basic(10);
    CalFitLog("FCVtwkDone");
    result = CalStageFit(30, false);
    CalFitLog("FCVfin");
    CalFitLogFull();
    FitCal_ErrBar_Get(ndet, s);
    FCalStoreErrors();
    FitCal_WinErrBar_Get(type);
  }
  // (24)
  Sample.div = divKept;
  // The whole set is selected again, so that the sets generated next cover all points and not just
  // this detector and slot.
  CalWorkingSelect([](const CalPoint&) { return true; });
  CalSetsGenerate(-999);
  comppresent = compKept;
  eqFitted = 0;
  CalcCacheAllValid();
  RCAE_CalibLog(ndet, s);
  fitLog = 0;
  return result;
}

// Expects the sample, compensator, Attn and As terms to be in the fit already, and adds or removes
// its own around them. Not called in mode -1.
void PSGRCAE_Class::RcaeSystemCalStages(int type, int ndet, int s, bool tweaking, double wvl0) {
  RcaeData& r = rcae;
  const std::size_t d = static_cast<std::size_t>(ndet);
  const std::size_t k = static_cast<std::size_t>(s);
  // (14)
  if (tweaking) {
    // The tweaks come in one at a time, each with its own fit, so that R starts from values
    // already settled with Q.
    SRFit_AddParm(&r.twkQ[s], r.twkNames[1][k], -20, 20, 0, -0.01);
    CalStageFit(50, false);
    CalFitLog("FCV_Q");
    SRFit_AddParm(&r.twkR[s], r.twkNames[0][k], -20, 20, 0, -0.01);
    CalStageFit(50, false);
    CalFitLog("FCV_R");
  }
  // (15)
  RcaeDetectorParms(ndet);
  CalStageFit(50, false);
  CalFitLog("FCV_filt");
  r.modelbeampattern |= 64;
  CalStageFit(50, false);
  CalFitLog("FCV_RCAEBeamPattern|=0x40");
  // Leaves the last three parameters of the list out for one fit, then the next fit frees them
  // again: with 9 parameters the first 6 are fitted. The floor at 0 covers a shorter list.
  SRFit_FitFirstN(50, std::max(parmCount - 3, 0));
  CalFitLog("FCV_nFit-=3");
  CalStageFit(50, false);
  CalFitLog("FCV_nFit+=3");
  // (16)
  r.modelbeampattern &= ~96;
  LogDiagnoseS(StrPrintf("beampat=0x%x", static_cast<unsigned>(r.modelbeampattern)));
  // The per-harmonic terms take over the detector's response where the
  // filter corners left it.
  RcaeFilterToTables(ndet);
  // Called again because the pattern bits were just cleared; stage (17) sets them back and calls
  // it once more.
  RcaeDetectorParms(ndet);
  SRFit_Fit(0);
  CalFitLog("FCV_post filled filt from hplp");
  CalStageFit(50, false);
  CalFitLog("FCV_FullFilt_CLog50");
  RcaeTweakErrors();
  FitCal_ErrBar_Get(ndet, s);
  FCalStoreErrors();
  FitCal_WinErrBar_Get(type);
  if (calTableLog != 0) ports::Hardware().CalTableLog(*this, "_fullfilt");
  // (17)
  RcaeTrialsClear();
  r.modelbeampattern |= 96;
  RcaeDetectorParms(ndet);
  CalStageFit(50, false);
  LogDiagnoseS(StrPrintf("beampat=0x%x", static_cast<unsigned>(r.modelbeampattern)));
  CalFitLog("FCV_post beampat restore HPLP");
  // (18)
  if (tweaking) {
    // The limit of 0.05 leaves the S trials out when Delta is within about 2.9 degrees of 0 or
    // 180.
    const bool withS = std::fabs(std::sin(Sample.SlotDelta[s] * kSysCalDeg)) > 0.05;
    if (withS) RcaeTrial_Run({{&r.twkS[s], r.twkNames[5][k]}}, -100, 100, 0, -1, "FCV_S");
    Sample.SlotDepol[s] = 1;
    RcaeTrial_Run({{&Sample.SlotDepol[s], "Depol"}}, -10, 99.99, 20, -0.1, "FCV_depol");
    RcaeTrial_Run({{&r.twkW[s], r.twkNames[3][k]}}, -100, 100, 0, -1, "FCV_W");
    if (withS)
      RcaeTrial_Run({{&r.twkS[s], r.twkNames[5][k]}, {&r.twkW[s], r.twkNames[3][k]}}, -100, 100, 0,
                    -1, "FCV_SW");
  }
  // (19)
  SRFit_Fit(0);
  CalFitLog("FCV_HPLP_CLog0");
  CalStageFit(50, false);
  CalFitLog("FCV_HPLP_CLog50");
  // The errors have to be fetched before the next line takes the filter terms out of the fit; the
  // same holds for RcaeTweakErrors and the tweaks below.
  RcaeFilterErrorsGet();
  for (const std::string& name : FilterRecs[ndet].names) SRFit_RemoveParm(name);
  CalStageFit(50, false);
  CalFitLog("FCV_HPLP_CLog50a");
  RcaeTweakErrors();
  // Indices 0, 1 and 2 are R, Q and U. R and Q were added only when tweaking and U only for a
  // system calibration, so some of these names may not be in the fit.
  for (int t : {0, 1, 2}) SRFit_RemoveParm(r.twkNames[static_cast<std::size_t>(t)][k]);
  CalStageFit(50, false);
  CalFitLog("FCV_HPLP_CLog50b");
  FitCal_ErrBar_Get(ndet, s);
  FCalStoreErrors();
  FitCal_WinErrBar_Get(type);
  if (calTableLog != 0) ports::Hardware().CalTableLog(*this, "_hplp");
  // (20)
  RcaeTrialsClear();
  CalStageFit(50, false);
  CalFitLog("FCV_OK2?");
  // (21)
  auto extra = [&] {
    LogDiagnoseS(StrPrintf("Extra:           Q=%.6f, U=%.6f, R=%.6f, W=%.6f, S=%.6f", r.Qg, r.Ug,
                           r.Rg, r.Wg, r.Sg));
  };
  if (systemCalRequest) {
    DL_Calib = 1;
    LogDiagnoseS("RCAE_SystemCal");
    const XyyPair qu = r.fQU[d].XyyTable_Interpolate(wvl0);
    const XyyPair rr = r.fR[d].XyyTable_Interpolate(wvl0);
    const XyyPair ws = r.fWS[d].XyyTable_Interpolate(wvl0);
    LogDiagnoseS(StrPrintf("twknow: wvl=%.1f, Q=%.6f, U=%.6f, R=%.6f(%.6f), W=%.6f, S=%.6f", wvl0,
                           qu.y1, qu.y2, rr.y1, rr.y2, ws.y1, ws.y2));
    extra();
    LogDiagnoseS(StrPrintf("Put: wvl=%.1f, Q=%.6f, U=%.6f, R=%.6f, W=%.6f, S=%.6f", wvl0, r.twkQ[s],
                           r.twkU[s], r.twkR[s], r.twkW[s], r.twkS[s]));
    // Q and U share a table, as do W and S, while R has its own with a second value of 0. A twkW
    // of 25 is stored as 0.025. twkC has no table and is not carried over.
    r.fQU[d].XyyTable_Add(wvl0, r.twkQ[s], r.twkU[s]);
    r.fR[d].XyyTable_Add(wvl0, r.twkR[s], 0);
    // twkW and twkS count in thousandths of a matrix element (the file
    // keeps them so); the table holds the elements' own change, as the
    // model adds Wg and Sg.
    r.fWS[d].XyyTable_Add(wvl0, 0.001 * r.twkW[s], 0.001 * r.twkS[s]);
    // The tables carry the tweaks now; the model adds the slot's own to
    // them, so the slot's go to 0, or the test fit and the fits after it
    // would see each correction twice and move Psi, Delta and As to make
    // up for it.
    r.twkQ[s] = r.twkU[s] = r.twkR[s] = r.twkW[s] = r.twkS[s] = 0;
    RcaeTablesGetLine(ndet, wvl0);
    LogDiagnoseS("RCAE_SystemCal TestFit");
    SRFit_Fit(0);
    CalFitLog("FCV_RCAE_SystemCal0");
    CalStageFit(50, false);
    CalFitLog("FCV_RCAE_SystemCal50");
  }
  // (22)
  LogDiagnoseS(StrPrintf("twknow: wvl=%.1f, Q=%.6f, U=%.6f, R=%.6f, W=%.6f, S=%.6f", wvl0,
                         r.twkQ[s], r.twkU[s], r.twkR[s], r.twkW[s], r.twkS[s]));
  RcaeTablesGetLine(ndet, wvl0);
  extra();
}
