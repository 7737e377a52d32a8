// The run of the repeated-fit analysis and its report.
#include <cmath>
#include <atomic>
#include <cstdio>
#include <functional>
#include <new>
#include <string>

#include "analysis/studies/fit_result_analysis.h"
#include "analysis/studies/study_report.h"
#include "analysis/var_guard.h"
#include "core/dialog_utils.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "envgen/env_file_frame.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_dialogs.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/regression/fit_results.h"
#include "fit/regression/fit_support.h"
#include "fit/regression/fit_thread.h"
#include "fit/regression/program_fit.h"
#include "graphs/graph_select.h"
#include "model/optics/calc_context.h"
#include "model/filedlg.h"
#include "model/optics/model_prepare.h"
#include "platform/message_box.h"
#include "reports/rtf_window.h"
#include "fit/regression/fit_run_flags.h"

namespace {

// What the run reads of the fit's free (active) parameters after a fit, in
// one place.
int ActiveCount() { return ProgramFitProblem().parms.nfit2; }
// Maps a position among the active parameters to its expanded parameter; without a map the two
// numberings are taken as the same.
int ActiveExpanded(int i) {
  return ProgramFitProblem().system.freeIndex != nullptr ? ProgramFitProblem().system.freeIndex[i]
                                                         : i;
}
// The index is not checked here, so callers must pass a valid expanded parameter; one without
// storage reads as 0.
double ExpandedValue(int k) {
  FitParmSet& parms = ProgramFitProblem().parms;
  return parms.records[static_cast<std::size_t>(k)].value != nullptr
             ? *parms.records[static_cast<std::size_t>(k)].value
             : 0.0;
}
// Writes straight through the record's pointer into the value the fit works on. An index out of
// range or a parameter without storage is ignored.
void SetExpandedValue(int k, double v) {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (k >= 0 && k < parms.nfit && parms.records[static_cast<std::size_t>(k)].value != nullptr)
    *parms.records[static_cast<std::size_t>(k)].value = v;
}
// The 90 % error bar of active parameter i (computed once per fit).
double ActiveErrorBar(int i) {
  FitErrorBarsCompute(0);
  return ProgramFitProblem().system.da != nullptr ? ProgramFitProblem().system.da[i] : 0.0;
}
// The kind belongs to the entry in the fit-parameter list, which the expanded record names by
// listIndex; a record without a valid entry gives 0.
int ExpandedKind(int k) {
  FitParmSet& parms = ProgramFitProblem().parms;
  const int entry = parms.records[static_cast<std::size_t>(k)].listIndex;
  return entry >= 0 && entry < FitParmList.count ? FitParmList.entries[entry].kind : 0;
}

const platform::RichTextEditor* g_lastReport = nullptr;

// Hands the report window over to the user (the window stays open).
void HandOver(RtfWindow* w) {
  // The editor is noted before w is released, for FitResultAnalysis_LastReport.
  g_lastReport = w->window;
  RtfWindow_Release(w);
}

// The flag is atomic because the fit ends on its own thread while this one waits.
bool FitRunning() { return FitThreadActive.load() != 0; }

// Waits for the fit the run started: the fit window's title shows the
// status while the fit runs, messages are handled, and the wait ends within
// a millisecond of the fit's end (steps of stepMs between title updates,
// at most `steps` of them; 0: until the fit ends).
void WaitForFit(const std::string& status, int stepMs, int steps) {
  for (int s = 0; FitRunning() && (steps <= 0 || s < steps); ++s) {
    FitWindowSetTitle(status.c_str());
    // The running flag is tested again after each short wait, so a fit that ends early does not
    // cost the rest of the interval.
    for (int t = 0; t < stepMs && FitRunning(); ++t) WaitWithMessages(1);
  }
}

// One fit of the run, and the wait for its end.
void RunFit(int type, const std::string& status) {
  // Returns only when the fit has ended, so the caller can read FitOutcome and the parameter
  // values at once. The title is set first so that it shows while the fit is being started.
  FitWindowSetTitle(status.c_str());
  Fit(type);
  WaitForFit(status, 100, 0);
}

// A base of "run" and a tail of "_3" give "run_3.env".
std::string EnvName(const std::string& base, const std::string& tail) {
  return base + tail + ".env";
}

void SaveEnv(const std::string& name) { EnvLoadSave(1, 0, name.c_str(), 0, 1); }

}  // namespace

namespace {

// The report's pieces (all text goes to the end of the window).
struct Report {
  RtfWindow* w = nullptr;
  void Text(const std::string& t) const { RtfWindow_Text(w, t); }
  void Line(const std::string& t) const { RtfWindow_TextLine(w, t, 1); }
};

// Closes both the statistics table and the table of every fit. The status is the bitwise OR over
// the fits, printed in hexadecimal, so the legend's numbers are hexadecimal too: one fit with 1
// and another with 100 give 101.
void NotesAndHalt(RtfWindow* w, const std::string& name, int accumulated) {
  const Report r{w};
  if (accumulated != 0)
    r.Line(
        StrPrintf("status accumulated=%x: +1=abnormal, +10=user-cancelled, +100=reached max "
                  "iterations, +1000=math error, +10000=singular matrix",
                  accumulated));
  if (FitStudyHalt.load() != 0) r.Line("\r\n" + name + " analysis halted by user.");
}

}  // namespace

// The run moves from dialogs to a reference fit, then to the repeated fits, and last to the
// report. Up to the busy state an early exit uses leave(), which only hands the report window
// over; afterwards it must use fail() or finish(), which also put the data and the fit window
// back. The result is 0 or the code of the step that stopped it, such as -2 for a cancelled
// dialog, 4 for no active parameter or 32 for storage.
int FitResultAnalysis::FitResultAnalysis_Run(int type) {
  FitParmSet& parms = ProgramFitProblem().parms;
  CalcContext& cx = CalcCx();
  VarGuardList guards;
  // 1. Flags, range and unit are put back on every way out.
  rescaled = 0;
  dataPointStats.num = 0;
  // Both flags are cleared before they are guarded, so the value put back at the end is 0 even
  // when the user halted the run.
  FitStudyActive = 0;
  FitStudyHalt = 0;
  StudyGuardAtomic(guards, &FitStudyActive);
  StudyGuardAtomic(guards, &FitStudyHalt);
  VarGuardAddInt(guards, &SpectralUnit);
  VarGuardAddDouble(guards, &WvlStart);
  VarGuardAddDouble(guards, &WvlEnd);
  VarGuardAddDouble(guards, &WvlBy);
  // Swapping with an empty vector also gives back the storage, which clear() would keep.
  std::vector<FitStudyParmEntry>().swap(parmEntries);
  std::vector<FitStudyFitRecord>().swap(fitRecords);
  std::vector<std::vector<DataPoint>>().swap(savedSets);
  std::vector<FitStudyDataBlock>().swap(dataBlocks);

  // 2. The report window.
  Report r;
  r.w = RtfWindow_CreateEx(nullptr, 1, 0, "Times Roman", 10);
  if (r.w == nullptr) {
    DlgErrorBox("Unable to create new report window", 0, nullptr);
    return 64;
  }
  // Text is appended to a hidden window while the fits run.
  RtfWindow_SetAppendMode(r.w);
  RtfWindow_Hide(r.w);
  // For exits before any fit has started: the window is handed over, and there is no data or fit
  // state to undo yet.
  auto leave = [&](int result) {
    HandOver(r.w);
    return result;
  };

  // 3. The expanded parameters.
  if (FitParmExpandAll(ProgramFitProblem()) == 0) {
    DlgErrorBox("Problem building fit parameter table", 0, nullptr);
    return leave(1);
  }
  if (parms.nfit <= 0) {
    DlgErrorBox("No fit parameters defined", 0, nullptr);
    return leave(2);
  }

  // 4. Dialogs.
  std::string envBase;
  // Under remote control no dialog may wait for a user, so the run goes ahead with the settings
  // the object already holds.
  if (DDE_mode.load() == 0) {
    if (ProgramFitProblem().defaults.notAllParms != 0 &&
        FitSelectDlg_Show(MainWindowHandle.load()) == 0)
      return leave(-1);
    if (DialogDisplay(this) != 1) return leave(-2);
    if (saveEnvFiles != 0) {
      // The chosen file name only supplies the base: "run.env" becomes "run", to which each saved
      // fit adds its own tail. A name without the extension is kept whole.
      FilePath = EnvCurrentName;
      if (filedlg(0, 3) == 0) return leave(-4);
      envBase = FilePath.substr(0, FilePath.find(".env"));
    }
  }

  // 5.-7. Settings in force for this run.
  ++runCount;
  // Optical constants cost an extra evaluation of each selected layer per fit, so they are
  // followed only when a layer is chosen and a graph or table is wanted.
  const bool optConst = !layerSelection.empty() && (optConstGraph != 0 || optConstTable != 0);
  // The limits are applied here as well because the settings need not have come through the
  // dialog. At least two repeated fits are needed for a scatter.
  repeats = std::clamp(repeats, 2, 10000);
  refillPercent = std::clamp(refillPercent, 0.0, 100.0);
  refillPercentNoReplace = std::clamp(refillPercentNoReplace, 0.0, 50.0);
  // Environment files belong to the debug panel; with the panel off none are written.
  if (debugPanel == 0) saveEnvFiles = 0;
  analysisName = "Monte Carlo";
  const std::string& N = analysisName;
  if (fillMode == 1)
    fillModeLabel = "Random Selection Without Replacement";
  else if (fillMode == 2)
    fillModeLabel =
        modifyTarget == 1 ? "Modify Generated Data From Reference Fit" : "Modify Experimental Data";
  else
    fillModeLabel = "Random Selection With Replacement";
  // The unit and range now in force are copied into the object, and FitResultAnalysis_WvlList
  // builds its list from these copies.
  wvlUnit = SpectralUnit;
  wvlStep = WvlBy;
  wvlStart = WvlStart;
  wvlEnd = WvlEnd;

  // 8. Busy, and the report's head.
  FitWindowBusyBegin((N + " Analysis").c_str());
  FitStudyActive = 1;
  r.Text("\r\n" + TimeString24() + "\r\n\r\n");
  r.Text(N + " Fit-Result Analysis\r\n\r\n");

  int result = 0;
  // Counts only the fits whose results are fully recorded; the report relies on it after a halt.
  int done = 0;            // repeated fits done
  bool fitsBegan = false;  // the generated sets hold what the run's fits made
  // The order matters: FreeWorkData comes last because the loop here reads parmEntries and
  // DataPost_Restore needs the saved data. The error bars are marked out of date since the
  // parameter values change without a new fit.
  auto finish = [&](int code) {
    // 27. Every way out after the fits began.
    FitStudyActive = 0;
    FitWindowBusyEnd();
    for (const FitStudyParmEntry& e : parmEntries)
      SetExpandedValue(e.expandedIndex, e.referenceValue);
    ErrorBarsCurrent = 0;
    FitWindowState = 0;
    FitStatsEnabled = 0;
    FitRebuildMenus();
    FitWindowSetTitle("Fit:");
    FitWindowRefresh();
    FitRepaintDataWindows();
    DataPost_Restore();
    if (fitsBegan)
      for (int s = 0; s < ModelSlotsInUse(); ++s) GenData[s].numPoints = 0;
    FreeWorkData();
    return code;
  };
  // The normal end calls finish() directly, because StudyReportFinish has already handed the
  // window over by then; the error exits still have to do it.
  auto fail = [&](int code) {
    HandOver(r.w);
    return finish(code);
  };
  const auto title = [&] {
    FitWindowSetTitle((N + " Analysis").c_str());
    WaitWithMessages(0);
  };

  // 9. Refit at start.
  if (refitAtStart != 0) {
    // Set before the fit starts, so that finish() empties the generated sets even when this first
    // fit is halted.
    fitsBegan = true;
    RunFit(type, N + " Analysis: Refit at Start ...");
    if (ActiveCount() < 1) {
      DlgErrorBox("Need at least 1 active fit parameter to perform refit at start procedure.", 0,
                  nullptr);
      return fail(4);
    }
    if (FitStudyHalt.load() != 0) return fail(0);
    if (saveEnvFiles != 0) SaveEnv(EnvName(envBase, "_prefit"));
    title();
  }

  // 10. Per-wavelength n and k: left out of the statistics (modification)
  // or held at their values (refills).
  std::vector<int> excluded;
  // One flag per expanded parameter, not per active one, so it is looked up through
  // ActiveExpanded.
  if (FitStudyResize(excluded, static_cast<std::size_t>(parms.nfit)) != 0) {
    DlgErrorBox("Unable to allocate memory", 0, nullptr);
    return fail(32);
  }
  // With a single wavelength, n and k are ordinary parameters and stay in the statistics.
  if (ProgramFitProblem().wvls.nwvl > 1) {
    for (int k = 0; k < parms.nfit; ++k) {
      const int kind = ExpandedKind(k);
      if (kind != static_cast<int>(FitParmKind::OptConstN) &&
          kind != static_cast<int>(FitParmKind::OptConstK))
        continue;
      // Under modification these parameters go on being fitted and only lose their column in the
      // records. Under refills their coupling is changed instead, guarded so that it comes back
      // when the run ends.
      if (fillMode == 2) {
        excluded[static_cast<std::size_t>(k)] = 1;
      } else {
        VarGuardAdd(guards, &parms.records[static_cast<std::size_t>(k)].coupling);
        parms.records[static_cast<std::size_t>(k)].coupling = -2;
      }
    }
  }

  // 11. The iteration limit of the repeated fits.
  if (maxFitIterations < 0) {
    // A negative setting means the fit's own limit; it is copied into the setting so that the
    // report shows the number in force. In the other branch the fit's limit is replaced and
    // guarded.
    maxFitIterations = ProgramFitProblem().defaults.maxIterations;
  } else {
    VarGuardAddInt(guards, &ProgramFitProblem().defaults.maxIterations);
    ProgramFitProblem().defaults.maxIterations = maxFitIterations;
  }

  // 12. The reference: the current values evaluated.
  if (refitAtStart == 0) {
    // With no iterations allowed the fit just evaluates the current values, which gives the
    // outcome and error bars of the reference without moving a parameter.
    ProgramFitProblem().defaults.maxIterations = 0;
    fitsBegan = true;
    RunFit(type, N + " Analysis: Obtaining Reference Fit Results ...");
    // Put back before the halt test: when the fit's own limit is used there is no guard on it, and
    // leaving with 0 would stop later fits from iterating.
    ProgramFitProblem().defaults.maxIterations = maxFitIterations;
    if (FitStudyHalt.load() != 0) return fail(-1);
    if (saveEnvFiles != 0) SaveEnv(EnvName(envBase, "_ref"));
    title();
    if (ActiveCount() < 1) {
      DlgErrorBoxStr(this,
                     "Need at least 1 active fit parameter to perform " + N + " analysis procedure",
                     0, nullptr);
      return fail(4);
    }
  }

  // 13. Work data.
  const int active = ActiveCount();
  // The number of value and error pairs in each fit record, that is the active parameters that are
  // not excluded.
  int counted = 0;
  for (int i = 0; i < active; ++i)
    if (excluded[static_cast<std::size_t>(ActiveExpanded(i))] == 0) ++counted;
  // One record more than there are repeats, because record 0 is the reference.
  bool sized = FitStudyResize(parmEntries, static_cast<std::size_t>(active)) == 0 &&
               FitStudyResize(fitRecords, static_cast<std::size_t>(repeats) + 1) == 0;
  for (std::size_t f = 0; sized && f < fitRecords.size(); ++f) {
    sized = FitStudyResize(fitRecords[f].values, static_cast<std::size_t>(counted)) == 0;
    // Each pair starts as value 0 with error -1 and is overwritten when its fit is recorded.
    if (sized)
      std::fill(fitRecords[f].values.begin(), fitRecords[f].values.end(),
                std::make_pair(0.0, -1.0));
  }
  if (!sized) {
    DlgErrorBox("Unable to allocate memory", 0, nullptr);
    return fail(32);
  }

  // 14. Optical constants.
  if (optConst) {
    if (const int code = FitResultAnalysis_WvlList(); code != 0) return fail(code);
  }

  // 15.-16. The parameter entries and the reference record.
  for (int i = 0, column = 0; i < active; ++i) {
    FitStudyParmEntry& e = parmEntries[static_cast<std::size_t>(i)];
    e.expandedIndex = ActiveExpanded(i);
    e.parmIndex = parms.records[static_cast<std::size_t>(e.expandedIndex)].listIndex;
    e.referenceValue = ExpandedValue(e.expandedIndex);
    e.excluded = excluded[static_cast<std::size_t>(e.expandedIndex)];
    e.column = e.excluded != 0 ? -1 : column++;
  }
  // The outcome is copied now because each later fit overwrites FitOutcome.
  fitRecords[0].outcome = FitOutcome;
  // The status word starts with the reference fit's own, so its problems show in the report's
  // accumulated status too.
  int accumulated = FitOutcome_Status(FitOutcome);
  // The reference's number of data points is the yardstick for the error bars and weights of all
  // repeated fits.
  const int n0 = FitOutcome.ndata;
  for (int i = 0; i < active; ++i) {
    const FitStudyParmEntry& e = parmEntries[static_cast<std::size_t>(i)];
    if (e.column < 0) continue;
    fitRecords[0].values[static_cast<std::size_t>(e.column)] = {e.referenceValue,
                                                                ActiveErrorBar(i)};
  }
  if (saveEnvFiles != 0) SaveEnv(EnvName(envBase, "_0"));

  // 18. The correlations and the summary.
  const unsigned a = static_cast<unsigned>(active);
  if (refCorrelation.Matrix2D_Resize(a, a) != 0 || fitCorrelation.Matrix2D_Resize(a, a) != 0 ||
      FitStudyResize(parmSummary, static_cast<std::size_t>(active)) != 0) {
    DlgErrorBox("Unable to allocate memory", 0, nullptr);
    return fail(32);
  }
  // The reference fit's matrix has to be copied before the first repeated fit replaces it. Only
  // the lower triangle is taken, which is what the correlation report reads.
  for (int i = 0; i < active && ProgramFitProblem().system.alpha != nullptr; ++i)
    for (int j = 0; j <= i; ++j) refCorrelation[i][j] = ProgramFitProblem().system.alpha[i][j];

  // 19. The settings lines.
  if (saveEnvFiles != 0) {
    r.Line("Env base file: \t\t" + envBase);
    RtfWindow_NewLine(r.w, 1);
  }
  r.Line("Data Set Fill Mode:\t\t" + fillModeLabel);
  const char* kRescaleNote =
      "\t(Certain analysis results are rescaled to match data points for reference fit.";
  if (fillMode == 2) {
    r.Line(StrPrintf(modifyTarget == 1 ? "Modify Gen Data: Noise Percent:\t\t\t%.1f"
                                       : "Modify Exp Data: Noise Percent:\t\t\t%.1f",
                     noisePercent));
  } else if (fillMode == 1) {
    // Drawing without replacement takes at most half of the points, so the repeated fits always
    // count as rescaled.
    rescaled = 1;
    r.Line(StrPrintf("Refill Percent:\t\t%.1f", refillPercentNoReplace));
    r.Line(kRescaleNote);
  } else {
    // Drawing with replacement keeps the number of points only at 100 percent; at 80 percent, for
    // instance, the figures have to be rescaled to the reference and the report says so.
    rescaled = refillPercent != 100.0 ? 1 : 0;
    r.Line(StrPrintf("Refill Percent:\t\t%.1f", refillPercent));
    if (rescaled != 0) r.Line(kRescaleNote);
  }
  r.Line(StrPrintf("Max Fit Iterations:\t\t%d", maxFitIterations));

  // 20. The data blocks; the point counts come back however the run ends.
  if (DataPost_Sort() != 0) {
    DlgErrorBox("Unable to tabulate experimental data.", 0, nullptr);
    return fail(64);
  }
  const int slots = ModelSlotsInUse();
  for (int s = 0; s < slots; ++s) VarGuardAddInt(guards, &ExpData[s].numPoints);

  // 21. The repeated fits.
  for (int k = 1; k <= repeats && FitStudyHalt.load() == 0; ++k) {
    const std::string status = N + StrPrintf(" Analysis: Fit #%d of %d ...", k, repeats);
    FitWindowSetTitle(status.c_str());
    // Each fit starts from the reference values and not from the previous result, so one fit that
    // went astray does not carry over into the next.
    for (const FitStudyParmEntry& e : parmEntries)
      SetExpandedValue(e.expandedIndex, e.referenceValue);
    // Mode 1 draws without replacement, mode 2 adds noise, and any other mode draws with
    // replacement, matching the label printed in the report.
    result = fillMode == 1   ? DataPost_CrowBar()
             : fillMode == 2 ? DataPost_Modify()
                             : DataPost_BootStrap();
    // The previous fit's error bars no longer count as current; those recorded below have to
    // belong to this fit.
    ErrorBarsCurrent = 0;
    // The loop that follows waits in rounds of 15 title updates, each 15 short waits long, until
    // the fit has ended.
    Fit(type);
    while (FitRunning()) WaitForFit(status, 15, 15);
    // A halted fit is left out altogether: the loop ends before its record is written, and the
    // report covers the fits finished until then.
    if (FitStudyHalt.load() != 0) break;
    FitStudyFitRecord& rec = fitRecords[static_cast<std::size_t>(k)];
    rec.outcome = FitOutcome;
    accumulated |= FitOutcome_Status(FitOutcome);
    // The mean of these counts sets the factor of the optical-constant figure of merit in
    // FomFactor.
    RunningStats_AddWeighted(dataPointStats, FitOutcome.ndata, 1.0);
    // Points of this fit over those of the reference: 25 against 100 gives 0.25. A reference
    // without points leaves the results unscaled.
    const double ratio = n0 > 0 ? static_cast<double>(FitOutcome.ndata) / n0 : 1.0;
    // A repeated fit may have fewer active parameters than the reference; the smaller count keeps
    // the index within parmEntries.
    const int nowActive = std::min(ActiveCount(), active);
    for (int i = 0; i < nowActive; ++i) {
      const FitStudyParmEntry& e = parmEntries[static_cast<std::size_t>(i)];
      if (e.column < 0) continue;
      // Fewer points make wider error bars, roughly as one over the square root of their number.
      // The factor brings them to the reference's scale: at a ratio of 0.25 the bar is halved.
      rec.values[static_cast<std::size_t>(e.column)] = {ExpandedValue(e.expandedIndex),
                                                        std::sqrt(ratio) * ActiveErrorBar(i)};
    }
    // The weight is the inverse ratio, the same that WriteStatistics gives the parameters: 25
    // points against 100 weigh 4.
    if (optConst) OptConstAddSamples(cx, ratio > 0.0 ? 1.0 / ratio : 1.0);
    if (saveEnvFiles != 0) SaveEnv(EnvName(envBase, StrPrintf("_%d", k)));
    // Advanced only once everything of fit k is stored.
    done = k;
  }

  // 22. The data back, the graph refreshed.
  r.Line(StrPrintf("Num Repeated Fits:\t\t%d", done));
  RtfWindow_NewLine(r.w, 1);
  // The experimental data are restored before the graph is refreshed, so the graph shows the real
  // points and not the last refill.
  DataPost_Restore();
  GraphSetData(6010, 0);
  GraphRefresh(0);

  // 23. The statistics table and its notes.
  const int n = done + 1;
  // Has to come before the correlation report, which reads the averages and figures of merit
  // stored here in parmSummary.
  WriteStatistics(r.w, n, accumulated);
  // 24. The correlation and optical-constant reports.
  if (correlationAnalysis != 0) FitResultAnalysis_RefCorrReport(r.w, n);
  if (optConst) {
    FitResultAnalysis_OptConst(r.w);
    FitResultAnalysis_OptConstReport(r.w);
  }
  // 25. Every fit.
  if (tabulateAll != 0) WriteIterations(r.w, n, accumulated);
  // 26. The end of the report, offered for saving and handed to the user.
  StudyReportFinish(r.w, N + " Analysis Done",
                    N + " Fit-Result Analysis Done.\n\nDo you want to save report");
  // The report was handed over by StudyReportFinish and not by HandOver, so the pointer is fetched
  // from there.
  g_lastReport = StudyLastReport();
  return finish(result);
}

const platform::RichTextEditor* FitResultAnalysis_LastReport() { return g_lastReport; }

namespace {

// Tab-led cells; without a sample each cell stays empty.
std::string Cells(bool have, std::initializer_list<std::string> cells) {
  std::string t;
  for (const std::string& c : cells) t += "\t" + (have ? c : std::string());
  return t;
}

}  // namespace

// Writes the fit outcomes first and then two rows per counted parameter, one for its value and one
// for its error bar. It also fills parmSummary, on which the correlation report depends. n
// includes the reference, so n = 1 means that no repeated fit was finished and the statistics
// cells stay empty.
void FitResultAnalysis::WriteStatistics(RtfWindow* w, int n, int accumulated) {
  FitParmSet& parms = ProgramFitProblem().parms;
  const std::string& N = analysisName;
  const bool have = n > 1;
  const bool D = debugDumps != 0;
  // The per-fit columns of the debug layout stop at 99 fits to bound the width of the table; the
  // statistics still use all of them.
  const int listed = std::min(n - 1, 99);
  const auto& R = fitRecords;
  auto rec = [&](int f) -> const FitOutcomeRecord& {
    return R[static_cast<std::size_t>(f)].outcome;
  };
  auto perFit = [&](const std::function<std::string(int)>& cell) {
    std::string t;
    if (D)
      for (int f = 1; f <= listed; ++f) t += cell(f);
    return t;
  };
  // Starts at record 1: the reference is shown beside the statistics and never enters them.
  auto stats = [&](const std::function<double(int)>& value,
                   const std::function<double(int)>& weight) {
    RunningStats_Class s;
    for (int f = 1; f < n; ++f) RunningStats_AddWeighted(s, value(f), weight(f));
    return s;
  };
  auto one = [](int) { return 1.0; };
  auto I = [](double v) { return StrPrintf("%d", static_cast<int>(v)); };
  auto G = [](double v) { return StrPrintf("%.5g", v); };
  std::string t = "\t\t" + N + " analysis statistics";
  if (D) t += "\t\t\t\t\t" + N + " iteration results";
  t += "\r\n\treference\taverage\tFOM\tmin\tmax\t" +
       perFit([](int f) { return StrPrintf("\t%d", f); }) + "\r\n";
  t += StrPrintf("nfit\t%d\t%d\r\n", rec(0).nfit2, R.size() > 1 ? rec(1).nfit2 : 0);
  RunningStats_Class s = stats([&](int f) { return rec(f).ndata; }, one);
  t += StrPrintf("ndata\t%d", rec(0).ndata) + Cells(have, {I(s.xave), "", I(s.xmin), I(s.xmax)}) +
       "\t" + perFit([&](int f) { return StrPrintf("\t%d", rec(f).ndata); }) + "\r\n";
  s = stats([&](int f) { return rec(f).iterations; }, one);
  t += StrPrintf("fit iterations\t%d", rec(0).iterations) +
       Cells(have, {StrPrintf("%.1f", s.xave), StrPrintf("%.1f", s.sigx), I(s.xmin), I(s.xmax)}) +
       "\t" + perFit([&](int f) { return StrPrintf("\t%d", rec(f).iterations); }) + "\r\n";
  if (D) {
    // The cell under the average shows the OR of all status words, since a mean of bit flags would
    // say nothing.
    s = stats([&](int f) { return FitOutcome_Status(rec(f)); }, one);
    t += StrPrintf("status\t%x", FitOutcome_Status(rec(0))) +
         Cells(have, {StrPrintf("%x", accumulated), "", StrPrintf("%x", static_cast<int>(s.xmin)),
                      StrPrintf("%x", static_cast<int>(s.xmax))}) +
         "\t" + perFit([&](int f) { return StrPrintf("\t%d", FitOutcome_Status(rec(f))); }) +
         "\r\n";
  }
  // mse0 and mse share one layout, so a single loop writes both rows.
  for (int m = 0; m < 2; ++m) {
    auto v = [&](int f) { return m == 0 ? rec(f).mse0 : rec(f).mse; };
    s = stats(v, one);
    t += (m == 0 ? "mse0" : "mse") + StrPrintf("\t%.5g", v(0)) +
         Cells(have, {G(s.xave), G(s.sigx), G(s.xmin), G(s.xmax)}) + "\t" +
         perFit([&](int f) { return StrPrintf("\t%.5g", v(f)); }) + "\r\n";
  }
  RtfWindow_Text(w, t);
  // The parameters: each repeated fit weighted by the reference's points
  // over its own.
  const double n0 = rec(0).ndata;
  // The plain mean of the point counts; every fit counts once here, unlike in the parameter
  // statistics.
  const RunningStats_Class points = stats([&](int f) { return rec(f).ndata; }, one);
  for (std::size_t i = 0; i < parmEntries.size(); ++i) {
    const FitStudyParmEntry& e = parmEntries[i];
    if (e.column < 0) continue;
    const auto col = static_cast<std::size_t>(e.column);
    const int k = e.expandedIndex;
    // A fit on 50 points against 100 in the reference weighs 2. A fit without points gets the
    // neutral weight 1, which avoids a division by zero.
    auto weight = [&](int f) { return rec(f).ndata > 0 ? n0 / rec(f).ndata : 1.0; };
    const RunningStats_Class S =
        stats([&](int f) { return R[static_cast<std::size_t>(f)].values[col].first; }, weight);
    const RunningStats_Class E =
        stats([&](int f) { return R[static_cast<std::size_t>(f)].values[col].second; }, weight);
    // The scatter is scaled to the reference's number of points before it is set beside the
    // reference's error bar. With a standard deviation of 0.2 and a mean of 50 points against 100,
    // it is sqrt(0.5) * 0.2 * 1.65, about 0.233.
    const double fom = n0 > 0 ? std::sqrt(points.xave / n0) * S.sigx * 1.65 : 0.0;
    // Indexed by active parameter and not by column, as the correlation report looks it up.
    if (i < parmSummary.size()) parmSummary[i] = {S.xave, fom};
    const std::string name = parms.records[static_cast<std::size_t>(k)].name;
    auto V = [&](double x) { return FitParmFormatValue(k, x); };
    auto Er = [&](double x) { return FitParmFormatError(k, x); };
    RtfWindow_Text(w, name + "\t" + V(R[0].values[col].first) +
                          Cells(have, {V(S.xave), Er(fom), V(S.xmin), V(S.xmax)}) + "\t" +
                          perFit([&](int f) {
                            return "\t" + V(R[static_cast<std::size_t>(f)].values[col].first);
                          }) +
                          "\r\n");
    // The plus-minus row treats the error bars as a quantity of their own. Those of the repeated
    // fits were already scaled by the run, and the FOM column holds their plain standard
    // deviation.
    RtfWindow_Text(w, "\xb1" + name + "\t" + Er(R[0].values[col].second) +
                          Cells(have, {Er(E.xave), Er(E.sigx), Er(E.xmin), Er(E.xmax)}) + "\t" +
                          perFit([&](int f) {
                            return "\t" + Er(R[static_cast<std::size_t>(f)].values[col].second);
                          }) +
                          "\r\n");
  }
  RtfWindow_TextLine(w, "FOM: 1.65*stdev (90% confidence limit)", 1);
  if (rescaled != 0)
    RtfWindow_TextLine(
        w,
        "For comparison, Monte Carlo FOM values are rescaled to account for difference in data "
        "points for repeated fits as compared to number for reference fit.",
        1);
  NotesAndHalt(w, N, accumulated);
}

// One row per fit, the reference first. The values are the recorded ones, so the error bars of the
// repeated fits appear as scaled by the run.
void FitResultAnalysis::WriteIterations(RtfWindow* w, int n, int accumulated) {
  FitParmSet& parms = ProgramFitProblem().parms;
  const std::string& N = analysisName;
  RtfWindow_NewLine(w, 2);
  RtfWindow_TextLine(w, "\t" + N + " iteration results", 1);
  std::string t = "fit#\tnfit\tndata\tfit iterations\tstatus\tmse0\tmse";
  for (const FitStudyParmEntry& e : parmEntries) {
    // The header and the rows must skip the same excluded entries, or the names would no longer
    // stand over their values.
    if (e.column < 0) continue;
    const std::string name = parms.records[static_cast<std::size_t>(e.expandedIndex)].name;
    t += "\t" + name + "\t\xb1" + name;
  }
  RtfWindow_TextLine(w, t, 1);
  // The run allows at most 10000 repeats, so this bound leaves out none of its records.
  for (int f = 0; f < n && f <= 10000; ++f) {
    const FitStudyFitRecord& rec = fitRecords[static_cast<std::size_t>(f)];
    const FitOutcomeRecord& o = rec.outcome;
    t = (f == 0 ? std::string("reference") : StrPrintf("%d", f)) +
        StrPrintf("\t%d\t%d\t%d\t%x\t%.5g\t%.5g", o.nfit2, o.ndata, o.iterations,
                  FitOutcome_Status(o), o.mse0, o.mse);
    for (const FitStudyParmEntry& e : parmEntries)
      if (e.column >= 0) {
        const auto& v = rec.values[static_cast<std::size_t>(e.column)];
        t += StrPrintf("\t%.5g\t%.5g", v.first, v.second);
      }
    RtfWindow_TextLine(w, t, 1);
  }
  NotesAndHalt(w, N, accumulated);
}
