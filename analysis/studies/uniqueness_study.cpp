/*
 * Holds one fit parameter at evenly spaced values between two limits, refits the others at each,
 * and reports how the fit quality changes. The dialog, the settings file and the environment
 * record fill the same member settings that UniquenessStudy_Run reads; a run then fills rows, from
 * which the report table and UniquenessStudy_Graphs are made. Row 0 is the reference and rows 1 to
 * points rise in test value, while the fits follow a separate sequence kept in the order fields.
 * The fits run one after another, since each takes up the values the last one left.
 */
#include "analysis/studies/uniqueness_study.h"

#include <algorithm>
#include <new>
#include <sstream>

#include "analysis/studies/study_report.h"
#include "analysis/studies/study_surface.h"
#include "analysis/var_guard.h"
#include "core/dialog_helpers.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "data/env_file.h"
#include "envgen/env_file_frame.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_dialogs.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/fit_results.h"
#include "fit/regression/fit_support.h"
#include "fit/regression/fit_thread.h"
#include "fit/regression/program_fit.h"
#include "graphs/graph_general.h"
#include "graphs/graph_select.h"
#include "model/filedlg.h"
#include "platform/profile.h"
#include "reports/rtf_window.h"
#include "fit/regression/fit_run_flags.h"

UniquenessStudy_Class UniquenessStudy;
std::int32_t UniquenessRunCount = 0;

UniquenessStudy_Class::UniquenessStudy_Class() { template_name = "FIT_UNIQUESELECT_DLG"; }

// ---- Dialog ----

int UniquenessStudy_Class::BaseDialog_InitDisplay() {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (maxIterations < 0) maxIterations = ProgramFitProblem().defaults.maxIterations;
  CenterWindow(window);
  std::vector<std::string> texts;
  std::vector<int> values;
  // Coupled parameters are left out. The number shown counts the listed entries, while the stored
  // value is the table index k: with entry 1 coupled, the second line shows 1 but selects k = 2.
  for (int k = 0; k < parms.nfit; ++k)
    if (parms.records[static_cast<std::size_t>(k)].coupling < 0) {
      texts.push_back(StrPrintf(" %5d   %s = %.5g", static_cast<int>(texts.size()),
                                parms.records[static_cast<std::size_t>(k)].name, StudyValue(k)));
      values.push_back(k);
    }
  DlgItemContainer_Class& c = items;
  c.DlgItemContainer_Clear();
  c.DlgItemContainer_AddDouble(&minimum, 102, minimum);
  c.DlgItemContainer_AddDouble(&maximum, 103, maximum);
  c.DlgItemContainer_AddInt(&points, 3001, points);
  c.DlgItemContainer_AddInt(&maxIterations, 31126, maxIterations);
  c.DlgItemContainer_AddCheck(&saveEnv, 3000, saveEnv);
  c.DlgItemContainer_AddCheck(&refitAtStart, 3002, refitAtStart);
  if (!values.empty()) {
    // A remembered parameter can be gone or coupled by now; the first listed one is then offered.
    // With an empty list no combo box is bound and parameter keeps its value.
    const int chosen =
        std::find(values.begin(), values.end(), parameter) != values.end() ? parameter : values[0];
    c.DlgItemContainer_AddComboBox(&parameter, 101, texts, values, chosen);
  }
  exchange_direction = 1;
  BaseDialog_ExchangeAll();
  return 1;
}

// ---- Settings file and environment record ----

int UniquenessStudy_Class::UniquenessStudy_ProfileRW(int direction, const std::string& file) {
  UniquenessStudy_Class& s = *this;
  if (direction == 0) {
    std::istringstream in(platform::ProfileGet("FitStudies", "Uniqueness", "", file, 2001));
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(w);
    if (t.empty()) return 0;
    UniquenessRunCount = std::atoi(t[0].c_str());
    if (t.size() < 2 || UniquenessRunCount <= 0) return 0;
    // The stored count only shows that the line holds settings; it is cleared so that loading them
    // does not count as a run.
    UniquenessRunCount = 0;
    std::int32_t* ints[5] = {&s.points, &s.refitAtStart, &s.saveEnv, &s.maxIterations,
                             &s.parameter};
    for (std::size_t i = 0; i < 5 && i + 1 < t.size(); ++i) *ints[i] = std::atoi(t[i + 1].c_str());
    if (t.size() > 6) s.minimum = std::atof(t[6].c_str());
    if (t.size() > 7) s.maximum = std::atof(t[7].c_str());
    return 0;
  }
  if (UniquenessRunCount <= 0) return 0;
  const std::string value = StrPrintf("%d %d %d %d %d", UniquenessRunCount, s.points,
                                      s.refitAtStart, s.saveEnv, s.maxIterations) +
                            " " + StrPrintf("%d %.6g %.6g", s.parameter, s.minimum, s.maximum);
  platform::ProfileWriteString("FitStudies", "Uniqueness", value.c_str(), file);
  return 0;
}

int UniquenessStudy_Class::UniquenessStudy_EnvRW() {
  // The count goes first and decides in both directions whether the settings follow, so the reader
  // consumes just what the writer put there.
  EnvFileIOInts(&UniquenessRunCount, 1);
  if (UniquenessRunCount <= 0) return 0;
  std::int32_t ints[5] = {points, refitAtStart, saveEnv, maxIterations, parameter};
  double range[2] = {minimum, maximum};
  EnvFileIOInts(ints, 5);
  EnvFileIODoubles(range, 2);
  // Reading goes through the local copies, so a failed read leaves these settings untouched.
  if (EnvDirection == 0 && EnvOk()) {
    points = ints[0], refitAtStart = ints[1], saveEnv = ints[2];
    maxIterations = ints[3], parameter = ints[4];
    minimum = range[0], maximum = range[1];
  }
  return 0;
}

// ---- Run ----

namespace {

// Starts a fit and waits for its end, the fit window showing the progress
// text meanwhile; the wait ends within a millisecond of the fit's end.
void FitAndWait(int type, const std::string& progress) {
  Fit(type);
  while (FitThreadActive.load() != 0) {
    FitWindowSetTitle(progress.c_str());
    for (int t = 0; t < 200 && FitThreadActive.load() != 0; ++t) WaitWithMessages(1);
  }
}

}  // namespace

int UniquenessStudy_Class::UniquenessStudy_Run(int type) {
  FitParmSet& parms = ProgramFitProblem().parms;
  VarGuardList guards;
  FitStudyActive = 0;
  FitStudyHalt = 0;
  StudyGuardAtomic(guards, &FitStudyActive);
  StudyGuardAtomic(guards, &FitStudyHalt);
  if (FitParmExpandAll(ProgramFitProblem()) == 0)
    return DlgErrorBox("Problem building fit parameter table.", 0, nullptr), 1;
  if (parms.nfit <= 0) return DlgErrorBox("No fit parameters defined.", 0, nullptr), 2;
  const bool remote = DDE_mode.load() != 0;
  if (!remote) {
    if (ProgramFitProblem().defaults.notAllParms != 0 &&
        FitSelectDlg_Show(MainWindowHandle.load()) == 0)
      return -1;
    if (DialogDisplay(this) != 1) return -2;
  }
  // Two points are the least the spacing below can take, since it divides by points - 1.
  points = std::clamp(points, 2, 501);
  if (minimum > maximum) std::swap(minimum, maximum);
  if (minimum >= maximum) return DlgErrorBox("Invalid Min-Max Range", 0, nullptr), 8;
  const int n = parms.nfit;
  if (parameter < 0 || parameter >= n)
    return DlgErrorBox("Invalid parameter selected", 0, nullptr), 16;
  std::string envChosen, envBase;
  if (!remote && saveEnv != 0) {
    FilePath = EnvCurrentName;
    if (filedlg(0, 3) == 0) return -4;
    envChosen = FilePath;
    // Everything from the first ".env" on is cut: "run.env" gives the base "run", so the reference
    // is saved as run.env and row 3 as run_3.env. A remote run asks for no file and saves none.
    envBase = envChosen.substr(0, envChosen.find(".env"));
  }
  ++UniquenessRunCount;
  FitParmRecord& tested = parms.records[static_cast<std::size_t>(parameter)];
  // The guards keep the addresses of these fields and write back through them on every return, so
  // the record must not move while the study runs.
  VarGuardAddByte(guards, &tested.selected);
  VarGuardAddInt(guards, &tested.coupling);
  if (maxIterations < 0) {
    maxIterations = ProgramFitProblem().defaults.maxIterations;
  } else {
    VarGuardAddInt(guards, &ProgramFitProblem().defaults.maxIterations);
    ProgramFitProblem().defaults.maxIterations = maxIterations;
  }
  // Start values and rows.
  try {
    startValues.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
      startValues[static_cast<std::size_t>(k)] = {
          StudyValue(k), parms.records[static_cast<std::size_t>(k)].listIndex};
    rows.assign(static_cast<std::size_t>(points) + 1, UniquenessRow{});
    for (UniquenessRow& r : rows) r.parameters.assign(static_cast<std::size_t>(n) + 1, {0.0, -1.0});
  } catch (const std::bad_alloc&) {
    return DlgErrorBox("Unable to allocate memory", 0, nullptr), 32;
  }
  rows[0].testValue = StudyValue(parameter);
  // Both limits are test values: 0 to 10 with 11 points gives steps of 1, so row 4 is tested at 3.
  for (int k = 1; k <= points; ++k)
    rows[static_cast<std::size_t>(k)].testValue =
        minimum + (k - 1) * (maximum - minimum) / (points - 1);
  // The order: the reference, then up from it, then down from it.
  const double ref = rows[0].testValue;
  // The order at position p names the row to be fitted as the p-th; it says nothing about row p
  // itself. With 11 points over 0 to 10 and a reference of 3.5, the sequence is row 0, rows 5 to
  // 11 (values 4 to 10), then rows 4 down to 1 (values 3 to 0), and firstDown is 8.
  int at = 0;
  rows[static_cast<std::size_t>(at++)].order = 0;
  for (int k = 1; k <= points; ++k)
    if (rows[static_cast<std::size_t>(k)].testValue >= ref)
      rows[static_cast<std::size_t>(at++)].order = k;
  const int firstDown = at;
  for (int k = points; k >= 1; --k)
    if (rows[static_cast<std::size_t>(k)].testValue < ref)
      rows[static_cast<std::size_t>(at++)].order = k;

  RtfWindow* w = RtfWindow_CreateEx(nullptr, 1, 0, "Times Roman", 10);
  if (w == nullptr) return DlgErrorBox("Unable to create new report window", 0, nullptr), 64;
  RtfWindow_SetAppendMode(w);
  RtfWindow_Hide(w);
  const std::string name = StudyParmName(parameter);
  RtfWindow_Text(w, "\r\n" + TimeString24() + "\r\n\r\n");
  RtfWindow_Text(w, "Uniqueness Test for Parameter = " + name + "\r\n\r\n");
  RtfWindow_Text(
      w, (saveEnv != 0 && !envChosen.empty() ? "Env base file = " + envChosen + "\r\n"
                                             : std::string()) +
             StrPrintf("Max Iteration = %d\r\n", ProgramFitProblem().defaults.maxIterations));
  // From here to FitWindowBusyEnd no path returns: a halt leaves the loop by break, so the busy
  // state is ended and the start values are put back.
  FitWindowBusyBegin("Uniqueness Fitting");
  FitStudyActive = 1;
  int status = 0;
  const auto V = [&](double x) { return FitParmFormatValue(parameter, x); };
  for (int p = 0; p <= points; ++p) {
    const int v = rows[static_cast<std::size_t>(p)].order;
    UniquenessRow& row = rows[static_cast<std::size_t>(v)];
    ErrorBarsCurrent = 0;
    std::string progress, suffix;
    if (p > 0) {
      progress = StrPrintf("Uniquess Fit: %s = %s (#%d of %d)", name.c_str(),
                           V(row.testValue).c_str(), p, points);
      ProgramFitProblem().defaults.maxIterations = maxIterations;
      // The downward part begins next to the reference again, so the values reached at the upper
      // end are replaced by those from before the reference fit. Without rows below the reference,
      // firstDown is points + 1 and is never met.
      if (p == firstDown)
        for (int k = 0; k < n; ++k)
          StudySetValue(k, startValues[static_cast<std::size_t>(k)].first);
      // The reference fit keeps the parameter's own selection; it is deselected only from the
      // first test value on. Its value is set after the reset above, which would overwrite it.
      tested.selected = 0;
      tested.coupling = -2;
      StudySetValue(parameter, row.testValue);
      suffix = StrPrintf("_%d", v);
    } else {
      progress =
          StrPrintf("Uniquess Fit: %s = %s (reference)", name.c_str(), V(row.testValue).c_str());
      // With a limit of 0 the reference describes the start values themselves; the next pass sets
      // the limit again.
      if (refitAtStart == 0) ProgramFitProblem().defaults.maxIterations = 0;
    }
    FitWindowSetTitle(progress.c_str());
    FitAndWait(type, progress);
    // A halted fit is not recorded: its row and those later in the sequence keep their initial
    // values, and the report is still written.
    if (FitStudyHalt.load() != 0) break;
    if (saveEnv != 0 && !envBase.empty())
      EnvLoadSave(1, 0, (envBase + suffix + ".env").c_str(), 0, 1);
    // Written after the reference fit because the counts come from its outcome. The columns follow
    // the row numbers, not the sequence of the fits.
    if (p == 0) {
      RtfWindow_Text(w, StrPrintf("Nfit=%d,\tNdata=%d", FitOutcome.nfit2, FitOutcome.ndata));
      RtfWindow_NewLine(w, 1);
      std::string head = "     ", values = "test value";
      for (int k = 0; k <= points; ++k) {
        head += StrPrintf("\t%d", k);
        values += "\t" + V(rows[static_cast<std::size_t>(k)].testValue);
      }
      RtfWindow_Text(w, head + "\r\n" + values + "\r\n");
    }
    row.outcome = FitOutcome;
    // The reference is fitted first, so its mse0 is there for the others: 3.0 against 2.0 gives
    // 1.5. A reference of 0 gives 0 instead of a division by zero.
    row.relativeMse = v == 0                        ? 1.0
                      : rows[0].outcome.mse0 != 0.0 ? row.outcome.mse0 / rows[0].outcome.mse0
                                                    : 0.0;
    status |= FitOutcome_Status(FitOutcome);
    FitErrorBarsCompute(0);
    for (int k = 0; k < n; ++k) row.parameters[static_cast<std::size_t>(k)] = {StudyValue(k), -1.0};
    // The errors in da are indexed by free parameter, and freeIndex leads back to the table entry.
    // A parameter that was not free keeps -1, which prints as a blank.
    for (int i = 0; i < parms.nfit2 && ProgramFitProblem().system.freeIndex != nullptr &&
                    ProgramFitProblem().system.da != nullptr;
         ++i) {
      const int k = ProgramFitProblem().system.freeIndex[i];
      if (k >= 0 && k < n)
        row.parameters[static_cast<std::size_t>(k)].second = ProgramFitProblem().system.da[i];
    }
  }
  // The table: one line per quantity, one column per row.
  const auto line = [&](const std::string& head, auto cell) {
    std::string t = head;
    for (const UniquenessRow& r : rows) t += cell(r);
    RtfWindow_Text(w, t + "\r\n");
  };
  line("iterations",
       [](const UniquenessRow& r) { return StrPrintf("\t%d", r.outcome.iterations); });
  // Printed in hexadecimal so the digits match the legend below: 101 means abnormal and maximum
  // iterations reached.
  line("status",
       [](const UniquenessRow& r) { return StrPrintf("\t%x", FitOutcome_Status(r.outcome)); });
  line("mse0", [](const UniquenessRow& r) { return StrPrintf("\t%.5g", r.outcome.mse0); });
  line("mse0rel", [](const UniquenessRow& r) { return StrPrintf("\t%.5g", r.relativeMse); });
  line("mse", [](const UniquenessRow& r) { return StrPrintf("\t%.5g", r.outcome.mse); });
  for (int k = 0; k < n; ++k) {
    const auto K = static_cast<std::size_t>(k);
    line(StudyParmName(k), [&](const UniquenessRow& r) {
      return "\t" + FitParmFormatValue(k, r.parameters[K].first);
    });
    // The byte b1 is the plus-minus sign in Latin-1. A missing error still gives a tab, so the
    // columns stay aligned.
    line("\xb1" + StudyParmName(k), [&](const UniquenessRow& r) {
      return r.parameters[K].second < 0.0 ? std::string("\t ")
                                          : "\t" + FitParmFormatError(k, r.parameters[K].second);
    });
  }
  if (FitStudyHalt.load() != 0) RtfWindow_Text(w, "\r\nUniqueness fitting halted by user.");
  if (status != 0)
    RtfWindow_Text(w,
                   "\r\nstatus: +1=abnormal, +10=user-cancelled, +100=reached max iterations, "
                   "+1000=math error, +10000=singular matrix");
  RtfWindow_Text(w, "\r\n" + TimeString24() + "\r\n\r\n");
  UniquenessStudy_Graphs(w);
  // The report's own time line is already written: the finish adds the
  // question, the save and the hand-over.
  StudyReportFinish(w, "Uniqueness Fitting Done",
                    "Uniqueness Fitting Done.\n\nDo you want to save report", false);
  FitStudyActive = 0;
  FitWindowBusyEnd();
  // The fits leave the last test's values in place; those from before the study return here, also
  // after a halt, before the windows are redrawn.
  for (int k = 0; k < n; ++k) StudySetValue(k, startValues[static_cast<std::size_t>(k)].first);
  ErrorBarsCurrent = 0;
  FitWindowState = 0;
  FitRebuildMenus();
  FitWindowSetTitle("Fit:");
  FitWindowRefresh();
  FitRepaintDataWindows();
  return 0;
}

int UniquenessStudy_Class::UniquenessStudy_Graphs(RtfWindow* w) {
  if (w == nullptr) return -1;
  VarGuardList guards;
  StudyGuardGraph(guards);
  const std::size_t m = rows.size();
  std::vector<double> x, zeros(m, 0.0), mse, rel;
  const auto take = [&](const UniquenessRow& r) {
    x.push_back(r.testValue);
    mse.push_back(r.outcome.mse);
    rel.push_back(r.relativeMse);
  };
  // Rows 1 onward already rise in test value, so the reference is slipped in before the first
  // larger one: 3.5 goes between 3 and 4. When no row is larger, it is added after the loop.
  bool placed = false;
  for (std::size_t k = 1; k < m; ++k) {
    if (!placed && rows[k].testValue > rows[0].testValue) {
      take(rows[0]);
      placed = true;
    }
    take(rows[k]);
  }
  if (!placed && m > 0) take(rows[0]);
  const std::string name = StudyParmName(parameter);
  GenGraph_ResetLabels();
  GraphGeneral_Fill(0, 1, x, zeros, mse, rel);
  GenGraph_Setup(0, 0, 0, 0, 0, "", name.c_str(), "mse0", "", {""}, {}, {});
  StudyReportGraph(w, 10.0);
  RtfWindow_NewLine(w, 2);
  GenGraph_Setup(0, 1, 0, 0, 0, "", name.c_str(), "mse0rel", "", {""}, {}, {});
  StudyReportGraph(w, 10.0);
  RtfWindow_NewLine(w, 2);
  StudyGraphsDone(guards);
  return 0;
}

void UniquenessStudy_ResetForTests() {
  UniquenessStudy = UniquenessStudy_Class();
  UniquenessRunCount = 0;
}
