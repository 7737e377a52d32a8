/*
 * Evaluates the fit's MSE over a grid of one or two fit parameters and delivers the surface as a
 * report graph, an optional table and a data set. The dialog fills the study's fields; the run
 * checks them, writes each grid value straight into the live parameters, evaluates the merit
 * there, and leaves the parameters at the best point or at their starting values. Program-wide
 * flags, weighting and transform settings change during the run, so guards registered beforehand
 * bring them back. A research variant reuses the same run and then hands its settings to the
 * standard study, and a dispatcher maps command numbers to the studies.
 */
#include "analysis/studies/mse_surface_study.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "analysis/studies/monte_carlo_sim.h"
#include "analysis/studies/study_report.h"
#include "analysis/studies/study_surface.h"
#include "analysis/studies/surface_scans.h"
#include "analysis/studies/uniqueness_study.h"
#include "analysis/var_guard.h"
#include "core/dialog_helpers.h"
#include "core/heapobj.h"
#include "core/log.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "core/window_port.h"
#include "data/data_file.h"
#include "data/env_file.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_global.h"
#include "fit/engine/fit_parms.h"
#include "fit/engine/fit_represent.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_thread.h"
#include "fit/regression/fit_window.h"
#include "fit/engine/grouped_merit.h"
#include "fit/engine/group_transform.h"
#include "fit/engine/merit.h"
#include "fit/regression/program_fit.h"
#include "graphs/graph_general.h"
#include "graphs/graph_state.h"
#include "model/optics/calc_context.h"
#include "model/calc_publish.h"
#include "model/filedlg.h"
#include "model/optics/model.h"
#include "model/model_picture.h"
#include "model/optics/model_prepare.h"
#include "platform/draw/picture.h"
#include "reports/rtf_window.h"
#include "fit/regression/fit_program_settings.h"

// Fraction of the grid evaluated, from 0 to 1. It moves once per finished row of parameter 1, and
// a halted scan leaves it where it stopped.
double MseSurfaceProgress = 0.0;

namespace {

// The dialog setup and DialogProcess must use the same ids, or a changed selection would not
// refresh its range.
constexpr int kCombo1 = 101, kCombo2 = 3000;

}  // namespace

// ---- Object ----

MseSurfaceStudy::MseSurfaceStudy() {
  template_name = "FIT_MSESURFACE_DLG";
  MseSurfaceStudy_Defaults();
}

MseSurfaceStudy::MseSurfaceStudy(const MseSurfaceStudy& other) : BaseDialog_Class(other) {
  CopyFields(other);
}

MseSurfaceStudy& MseSurfaceStudy::operator=(const MseSurfaceStudy& other) {
  if (this != &other) {
    BaseDialog_Class::operator=(other);
    CopyFields(other);
  }
  return *this;
}

// Shared by the copy constructor and the assignment, so a new option has to be added in this one
// place. The cast assigns the SurfaceGrid base part as a whole; the study's own options follow one
// by one.
void MseSurfaceStudy::CopyFields(const MseSurfaceStudy& o) {
  static_cast<SurfaceGrid&>(*this) = o;
  moveToBest = o.moveToBest, saveFile = o.saveFile, tabulate = o.tabulate;
  reverseX = o.reverseX, reverseY = o.reverseY, exchangeXY = o.exchangeXY;
  elevation = o.elevation, ratio = o.ratio, extended = o.extended, research = o.research;
  transformWeight = o.transformWeight, runCount = o.runCount;
}

// parm2 = -1 means no second parameter, which makes the scan a curve instead of a surface.
// runCount = 0 marks a study that has not run: its first run adopts the current graph orientation,
// and its environment block holds the count alone. The global progress is reset too, so
// constructing a study also clears it.
void MseSurfaceStudy::MseSurfaceStudy_Defaults() {
  min1 = min2 = 0.0;
  max1 = max2 = 10.0;
  parm1 = 0;
  parm2 = -1;
  points1 = points2 = 11;
  moveToBest = saveFile = tabulate = reverseX = reverseY = exchangeXY = 0;
  elevation = 45.0;
  ratio = extended = research = 0;
  transformWeight = 0.0;
  runCount = 0;
  MseSurfaceProgress = 0.0;
}

MseSurfaceResearchStudy::MseSurfaceResearchStudy() {
  template_name = "FIT_MSESURFACE_DLG_RESEARCH";
  MseSurfaceStudy_Defaults();
}

// ---- Dialog ----

int MseSurfaceStudy::BaseDialog_InitDisplay() {
  DlgItemContainer_Class& c = items;
  // The items are bound to the addresses of this object's fields, so the list is emptied and built
  // anew each time the dialog opens.
  c.DlgItemContainer_Clear();
  for (auto [id, v] : {std::pair{102, &min1}, {103, &max1}, {3003, &min2}, {3004, &max2}})
    c.DlgItemContainer_AddDouble(v, id, *v);
  c.DlgItemContainer_AddInt(&points1, 3001, points1);
  c.DlgItemContainer_AddInt(&points2, 3005, points2);
  for (auto [id, v] : {std::pair{3009, &moveToBest},
                       {3218, &ratio},
                       {3211, &saveFile},
                       {3214, &tabulate},
                       {3215, &reverseX},
                       {3216, &reverseY},
                       {3217, &exchangeXY}})
    c.DlgItemContainer_AddCheck(v, id, *v);
  c.DlgItemContainer_AddDoubleRange(&elevation, 3312, elevation, 10.0, 60.0);
  // The extended box is hidden when research is 0, so a flag left set would transform the scan
  // without the user seeing it or being able to clear it.
  if (research == 0) extended = 0;
  c.DlgItemContainer_AddCheck(&extended, 3002, extended);
  c.DlgItemContainer_AddDouble(&transformWeight, 3006, transformWeight);
  // The transform's own settings, edited in place.
  for (auto [id, v] : {std::pair{3007, &ProgramFitProblem().merit.transform.graphSlot},
                       {3008, &ProgramFitProblem().merit.transform.returnSlot},
                       {3010, &ProgramFitProblem().merit.transform.peakedness},
                       {3013, &ProgramFitProblem().merit.transform.zones}})
    c.DlgItemContainer_AddInt(v, id, *v);
  std::vector<std::string> texts;
  std::vector<int> values;
  StudyParmChoices(false, texts, values);
  c.DlgItemContainer_AddComboBox(&parm1, kCombo1, texts, values, parm1);
  StudyParmChoices(true, texts, values);
  c.DlgItemContainer_AddComboBox(&parm2, kCombo2, texts, values, parm2);
  CenterWindow(window);
  exchange_direction = 1;
  BaseDialog_ExchangeAll();
  // Comes after the exchange because it reads the second parameter from its control, which must
  // already show the current choice.
  MseSurfaceStudy_UpdateControls();
  return 1;
}

// The menu flag is read again at each opening of the dialog. A run without a dialog therefore
// keeps the research value it already had.
int MseSurfaceResearchStudy::BaseDialog_InitDisplay() {
  research = FitMenuFlags.xformMenu;
  return MseSurfaceStudy::BaseDialog_InitDisplay();
}

// Enables the second parameter's range, point count and 3D options only while a second parameter
// is selected. The selection is read from the control and not from parm2, because the field may
// still hold the earlier choice.
int MseSurfaceStudy::MseSurfaceStudy_UpdateControls() {
  const int b = items.DlgItemContainer_ReadInt(&parm2) >= 0 ? 1 : 0;
  for (int id : {3003, 3004, 3005, 60, 64594, 64595, 3216, 3217, 3312, 1070}) DlgEnableItem(id, b);
  DlgShowEnableItem(3211, 0);
  for (int id : {3002, 3006, 3007, 3008, 3010, 3012, 3013, 3106})
    DlgShowEnableItem(id, research != 0 ? 1 : 0);
  return 0;
}

// Proposes a range of 10% either side of the current value: 5 gives 4.5 to 5.5. A value of 0 would
// give an empty range, which the run refuses, so it gets -1 to 1. For a negative value lo is the
// larger bound: -2 gives -1.8 and -2.2.
void MseSurfaceStudy::SetRangeFrom(int k, double& lo, double& hi) {
  const double v = StudyValue(k);
  lo = v == 0.0 ? -1.0 : 0.9 * v;
  hi = v == 0.0 ? 1.0 : 1.1 * v;
}

int MseSurfaceStudy::DialogProcess(int id, int notification) {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (notification != 9) return 0;
  if (id == kCombo1) {
    const int before = parm1;
    const int c = items.DlgItemContainer_ReadInt(&parm1);
    // The range is proposed only when the choice really changes, so picking the same parameter
    // again keeps the limits the user typed.
    if (c != before) {
      // std::clamp needs its lower bound not above its upper one. With no fit parameters the
      // bounds would be 0 and -1, so the choice is then taken as it is.
      parm1 = parms.nfit > 0 ? std::clamp(c, 0, parms.nfit - 1) : c;
      double lo = 0.0, hi = 0.0;
      SetRangeFrom(parm1, lo, hi);
      items.DlgItemContainer_SetDouble(&min1, lo);
      items.DlgItemContainer_SetDouble(&max1, hi);
    }
    return 1;
  }
  if (id == kCombo2) {
    const int before = parm2;
    const int c = items.DlgItemContainer_ReadInt(&parm2);
    if (c != before) {
      // The inner max keeps the upper bound at -1 or more, so an empty parameter table yields -1,
      // meaning no second parameter.
      parm2 = std::clamp(c, -1, std::max(parms.nfit - 1, -1));
      if (parm2 >= 0) {
        double lo = 0.0, hi = 0.0;
        SetRangeFrom(parm2, lo, hi);
        items.DlgItemContainer_SetDouble(&min2, lo);
        items.DlgItemContainer_SetDouble(&max2, hi);
      }
    }
    MseSurfaceStudy_UpdateControls();
    return 1;
  }
  return 0;
}

// ---- Environment block ----

int MseSurfaceStudy::MseSurfaceStudy_EnvRW() {
  // The same calls serve reading and writing, so their order and counts are the layout of the
  // block. The run count comes first because it decides whether the rest follows.
  EnvFileIOInts(&runCount, 1);
  // A study that has never run stores nothing beyond its count. Reading stops at the same place
  // and leaves the other fields as they are.
  if (runCount <= 0) return 0;
  EnvFileIOInts(&parm1, 1);
  EnvFileIOInts(&points1, 1);
  double r1[3] = {min1, max1, span1};
  EnvFileIODoubles(r1, 3);
  EnvFileIOInts(&parm2, 1);
  EnvFileIOInts(&points2, 1);
  double r2[3] = {min2, max2, span2};
  EnvFileIODoubles(r2, 3);
  std::int32_t flags[6] = {moveToBest, saveFile, tabulate, reverseX, reverseY, exchangeXY};
  EnvFileIOInts(flags, 6);
  EnvFileIODoubles(&elevation, 1);
  EnvFileIOInts(&ratio, 1);
  // The ranges and flags pass through local arrays, so only when reading must they be copied back,
  // in the order in which the arrays were filled. The other values are exchanged directly in their
  // fields.
  if (EnvDirection == 0) {
    min1 = r1[0], max1 = r1[1], span1 = r1[2];
    min2 = r2[0], max2 = r2[1], span2 = r2[2];
    moveToBest = flags[0], saveFile = flags[1], tabulate = flags[2];
    reverseX = flags[3], reverseY = flags[4], exchangeXY = flags[5];
  }
  return 0;
}

// ---- Scan ----

int MseSurfaceStudy::MseSurfaceStudy_Run() {
  // Returns 0 when the scan ends, also after a halt; 1 or 2 when there is no parameter table or no
  // parameter; -2 or -4 when a dialog is cancelled; 8 for a bad parameter or range; 16 for memory;
  // 32 for data capacity; 64 when the report window fails.
  FitParmSet& parms = ProgramFitProblem().parms;
  VarGuardList guards;
  // Both flags are cleared before they are guarded, so 0 is the value that comes back on whichever
  // path the run ends.
  FitStudyActive = 0;
  FitStudyHalt = 0;
  StudyGuardAtomic(guards, &FitStudyActive);
  StudyGuardAtomic(guards, &FitStudyHalt);
  VarGuardAddInt(guards, &FitWeighting);
  StudyGuardAtomic(guards, &FitWindowState);
  VarGuardAddInt(guards, &CurrentDataSlot);
  // The slot is remembered because the results must go to the set that was current at the start,
  // whatever happens to CurrentDataSlot during the scan.
  const int setIndex = CurrentDataSlot;
  // Only the first run takes its orientation from the current graph settings. Later runs, and a
  // study read from an environment with a positive count, keep their own.
  if (runCount == 0) {
    reverseX = GraphSel.rev3dx;
    reverseY = GraphSel.rev3dy;
    exchangeXY = GraphSel.exchangexy;
    elevation = GraphSel.elevation3d;
  }
  if (FitParmExpandAll(ProgramFitProblem()) == 0)
    return DlgErrorBox("Problem building fit parameter table", 0, nullptr), 1;
  if (parms.nfit <= 0) return DlgErrorBox("No fit parameters defined", 0, nullptr), 2;
  std::string base;
  // A run under remote control shows no dialog and uses the fields as they stand. The base name
  // then stays empty, so no file is written even if saveFile is set.
  if (DDE_mode.load() == 0) {
    const INT_PTR shown = DialogDisplay(this);
    DialogDisplayFinish(shown);
    if (shown != 1) return -2;
    if (saveFile != 0) {
      if (filedlg(0, 0) == 0) return -4;
      // Cuts the chosen path at the first .dat, then at the first .bdt: film.dat becomes film and
      // is later saved as film_msesurface.dat. Without either ending, find returns npos and substr
      // keeps the whole path.
      base = FilePath.substr(0, FilePath.find(".dat"));
      base = base.substr(0, base.find(".bdt"));
    }
  }
  // Counted after the dialog is accepted, so a cancelled one leaves the study as never run. A run
  // rejected by the checks below still counts.
  ++runCount;
  const int n = parms.nfit;
  // The indices are checked here as well as in the dialog because a remote run skips the dialog,
  // and they index parms.records further down.
  if (parm1 < 0 || parm1 >= n) return DlgErrorBox("Invalid parameter #1 selected.", 0, nullptr), 8;
  if (max1 == min1) return DlgErrorBox("Invalalid range for parameter #1.", 0, nullptr), 8;
  if (parm2 < -1 || parm2 >= n) return DlgErrorBox("Invalid parameter #2 selected", 0, nullptr), 8;
  if (parm2 >= 0 && max2 == min2)
    return DlgErrorBox("Invalalid range for parameter #2", 0, nullptr), 8;
  // Choosing the same parameter twice is treated as a scan of that one parameter.
  if (parm2 == parm1) parm2 = -1;
  const bool two = parm2 >= 0;
  // At least 2 points per axis keep the divisors P - 1 and Q - 1 above zero. A surface is capped
  // at 200000 cells by shortening the second axis: 1000 by 500 becomes 1000 by 200. Even 10001
  // points on the first axis leave 19 on the second.
  if (!two) {
    points1 = std::clamp(points1, 2, 50000);
  } else {
    points1 = std::clamp(points1, 2, 10001);
    points2 = std::clamp(points2, 2, 10001);
    if (static_cast<long long>(points1) * points2 > 200000) points2 = 200000 / points1;
  }
  SortRanges();
  // With one parameter Q is 1, so the nested loops and the index arithmetic below serve both
  // cases.
  const int P = points1, Q = two ? points2 : 1;
  std::vector<double> v1, v2, surface;
  AllocProgressMarker = 703.01;
  try {
    v1.assign(static_cast<std::size_t>(P), 0.0);
    v2.assign(static_cast<std::size_t>(two ? Q : P), 0.0);
    surface.assign(static_cast<std::size_t>(P) * static_cast<std::size_t>(Q), 0.0);
  } catch (const std::bad_alloc&) {
    // Returning directly is possible here because the busy state and the report window have not
    // been started yet.
    DlgErrorBoxLogged("Unable to allocate memory for MSE Surface calculation.", 0, nullptr);
    return 16;
  }
  AllocProgressMarker = 703.02;
  RtfWindow* w = RtfWindow_CreateEx(nullptr, 1, 0, "Times Roman", 10);
  if (w == nullptr) return DlgErrorBox("Unable to create new report window", 0, nullptr), 64;
  // The report stays hidden while it is filled. It is finished at the end, or discarded if no cell
  // was computed.
  RtfWindow_SetAppendMode(w);
  RtfWindow_Hide(w);

  MseSurfaceProgress = 0.0;
  FitWindowState = 6;
  FitWindowBusyBegin("MSE Surface Calculation ...");
  FitStudyActive = 1;
  // From here on the function must not return early: the hold is released only at the very end,
  // and the busy state and the report window also have to be closed on the way there.
  DlgBusyHold();
  RtfWindow_Text(w, "\r\n" + TimeString24() + "\r\n\r\n");
  RtfWindow_Text(w, "MSE Surface Calculation\r\n\r\n");
  // The merit's transform settings come back after the scan, so that a
  // later evaluation does not go on transforming.
  VarGuardAddInt(guards, &ProgramFitProblem().merit.transform.on);
  VarGuardAddDouble(guards, &ProgramFitProblem().merit.transform.weight);
  VarGuardAddInt(guards, &ProgramFitProblem().merit.transform.graphSlot);
  // An extended scan switches the merit's transform on with the dialog's weight, and takes over
  // the transform's own weighting if that is not negative. FitWeighting was guarded at the start,
  // so the change lasts only for this run.
  if (extended != 0) {
    ProgramFitProblem().merit.transform.on = 1;
    ProgramFitProblem().merit.transform.weight = transformWeight;
    if (ProgramFitProblem().xform.nowWeight >= 0)
      FitWeighting = ProgramFitProblem().xform.nowWeight;
  } else {
    ProgramFitProblem().merit.transform.on = 0;
  }
  if (XFormLog != 0)
    LogDiagnoseS(StrPrintf("xforming mse surface: FT_AlphaPack=%d, Graph=%d, Weight=%.5g",
                           ProgramFitProblem().merit.transform.on,
                           ProgramFitProblem().merit.transform.graphSlot,
                           ProgramFitProblem().merit.transform.weight));
  FitWindowRefresh();
  // These point at the live parameter values, so writing through them changes the model itself.
  // They are guarded before the first write, so that the starting values can be brought back.
  double* const p1 = parms.records[static_cast<std::size_t>(parm1)].value;
  double* const p2 = two ? parms.records[static_cast<std::size_t>(parm2)].value : nullptr;
  VarGuardAddDouble(guards, p1);
  // Evenly spaced values including both ends: min1 = 0, span1 = 10 and P = 11 give 0, 1, 2 up to
  // 10.
  for (int i = 0; i < P; ++i) v1[static_cast<std::size_t>(i)] = i * span1 / (P - 1) + min1;
  if (two) {
    VarGuardAddDouble(guards, p2);
    for (int j = 0; j < Q; ++j) v2[static_cast<std::size_t>(j)] = j * span2 / (Q - 1) + min2;
  }
  int result = 0;
  int computed = 0;
  double best = 0.0, best1 = 0.0, best2 = 0.0;
  const long long cells = static_cast<long long>(P) * Q;
  // The surface becomes a data set with one point per cell, so room is secured before the scan and
  // not after a long calculation. The cast to int holds because the limits above allow at most
  // 200000 cells.
  if (cells >= DataPointCapacity.load() && GrowDataPointCapacity(static_cast<int>(cells)) == 0) {
    DlgErrorBox("Unable to increase experimental data allocation for MSE surface generation.", 0,
                nullptr);
    // computed stays 0 on this path, so the code below skips the graph and the data set, restores
    // the parameters and discards the report.
    result = 32;
    FitStudyActive = 0;
    FitWindowBusyEnd();
  } else {
    const std::string quantity = ratio != 0 ? "MSE/MSEbest" : "MSE";
    RtfWindow_TextLine(w, quantity + " Generation", 1);
    RtfWindow_TextLine(w,
                       StrPrintf("%s = %.6g to %.6g, %d pts", StudyParmName(parm1).c_str(),
                                 v1.front(), v1.back(), P),
                       1);
    if (two)
      RtfWindow_TextLine(w,
                         StrPrintf("%s = %.6g to %.6g, %d pts", StudyParmName(parm2).c_str(),
                                   v2.front(), v2[static_cast<std::size_t>(Q - 1)], Q),
                         1);
    RtfWindow_NewLine(w, 2);
    PrepareModelsForCalc(CalcCx(), nullptr);
    if (ProgramFitProblem().merit.oldMerit == 0) alpha_pack_prep(ProgramFitProblem(), 1, 0);
    // The halt flag is tested before each cell, so a halt takes effect after the evaluation in
    // progress. Cells are filled row by row, and computed tells how many are valid.
    for (int i = 0; i < P && FitStudyHalt.load() == 0; ++i) {
      for (int j = 0; j < Q && FitStudyHalt.load() == 0; ++j) {
        *p1 = v1[static_cast<std::size_t>(i)];
        if (two) *p2 = v2[static_cast<std::size_t>(j)];
        // Coupling runs after both scanned values are set and before the merit, so that parameters
        // tied to them follow within the same cell.
        FitParmApplyCoupling(ProgramFitProblem());
        ProgramFitProblem().mse =
            MeritEvaluate(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                          ProgramFitProblem().system.beta, 1, 0, 0);
        const double mse = ProgramFitProblem().mse;
        // The axes take the values the parameters hold after coupling and evaluation, so the
        // labels match what the MSE was computed with.
        v1[static_cast<std::size_t>(i)] = *p1;
        if (two) v2[static_cast<std::size_t>(j)] = *p2;
        // computed equals i * Q + j here, the layout that the table and the data set rely on: with
        // Q = 11, row 2 and column 3 is cell 25.
        surface[static_cast<std::size_t>(computed)] = mse;
        // The first cell seeds the minimum. The strict comparison keeps the earliest of several
        // equal cells.
        if (computed == 0 || mse < best) {
          best = mse;
          best1 = *p1;
          best2 = two ? *p2 : *p1;
        }
        ++computed;
      }
      MseSurfaceProgress = static_cast<double>(computed) / static_cast<double>(cells);
      SetFitProgressText(
          StrPrintf("MSE Surface Calculation %.0f%% completed", MseSurfaceProgress * 100.0));
      FitWindowRefresh();
      // Lets window messages through after each row, so the window can show the progress just set.
      WaitWithMessages(0);
    }
    // The negated comparison also catches NaN, which fails every ordering test, so the division
    // below never meets zero or NaN.
    if (!(best > 0.0) || computed == 0) best = 1.0;
    double factor = 1.0 / best;
    // factor turns the plotted quantity into the other one for the data set. With best = 2 and a
    // cell of 6, the pair is 6 and 3 when MSE is plotted; with ratio set the surface holds 3, and
    // multiplying by best gives back 6.
    if (ratio != 0) {
      for (int k = 0; k < computed; ++k) surface[static_cast<std::size_t>(k)] *= factor;
      factor = best;
    }
    if (moveToBest != 0 && computed > 0) {
      *p1 = best1;
      // Guarding the parameter again at its new value makes the best point the value that the
      // later restore brings back.
      VarGuardAddDouble(guards, p1);
      if (two) {
        *p2 = best2;
        VarGuardAddDouble(guards, p2);
      }
    } else {
      // The starting values are put back before the model picture is drawn, so the report does not
      // show the last grid cell.
      VarGuardList_RestoreOne(guards, p1);
      if (two) VarGuardList_RestoreOne(guards, p2);
    }
    ports::Windows().RepaintModelWindow();
    WaitWithMessages(20);
    if (computed > 0) {
      RtfWindow_TextLine(w, StrPrintf("model#%d", setIndex + 1), 1);
      platform::draw::Picture model;
      if (ModelPictureDraw(Models[setIndex], &model, 0)) RtfWindow_InsertPicture(w, model);
      RtfWindow_NewLine(w, 2);
      MseSurfaceStudy_WriteGraph(w, v1, v2, surface);
      RtfWindow_TextLine(w, StrPrintf("Best MSE=\t%.6g", best), 1);
      RtfWindow_NewLine(w, 1);
      if (tabulate != 0) MseSurfaceStudy_WriteTable(w, v1, v2, surface);
    }
    FitStudyActive = 0;
    FitWindowBusyEnd();

    if (computed > 0) {
      // The surface data set.
      DataSet& set = GenData[setIndex];
      const std::string header =
          (two ? StrPrintf("X=%s, Y=%s", StudyParmName(parm1).c_str(), StudyParmName(parm2).c_str())
               : StrPrintf("X=%s", StudyParmName(parm1).c_str())) +
          "psi=MSE0, delta=MSE0/MSEbest";
      std::vector<DataPoint> points(static_cast<std::size_t>(computed));
      for (int k = 0; k < computed; ++k) {
        DataPoint& p = points[static_cast<std::size_t>(k)];
        p = DataPoint{};
        p.selected = 1;
        p.ellipsometerType = 1;
        p.wvl = 3000.0f;
        p.value1 = static_cast<float>(surface[static_cast<std::size_t>(k)]);
        p.value2 = static_cast<float>(surface[static_cast<std::size_t>(k)] * factor);
        // Takes the cell number apart again: with Q = 11, cell 25 is column 3 (25 % 11) and row 2
        // (25 / 11). The second parameter goes into stamp and the first into time; a curve has 0
        // as its stamp.
        p.stamp = two ? static_cast<float>(v2[static_cast<std::size_t>(k % Q)]) : 0.0f;
        p.time = static_cast<float>(v1[static_cast<std::size_t>(k / Q)]);
      }
      StudyWriteSurfaceSet(set, header, "MSE Surface Map", points);
    }
  }
  // The scanned parameters: the best point's values or those from before.
  VarGuardList_RestoreOne(guards, p1);
  if (two) VarGuardList_RestoreOne(guards, p2);
  // The scan left mse and the coupled parameters at the last cell, so an extended run evaluates
  // once more at the restored values.
  if (extended != 0) {
    FitParmApplyCoupling(ProgramFitProblem());
    ProgramFitProblem().mse = MeritEvaluate(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                            ProgramFitProblem().system.beta, 1, 0, 0);
  }
  FitWindowState = 0;
  FitWindowRefresh();
  // Swapping hands the results to the study without copying. Afterwards the local vectors hold the
  // previous contents, so anything needing this scan's data must come earlier.
  scanValues1.swap(v1);
  scanValues2.swap(v2);
  scanSurface.swap(surface);
  scanComputed = computed;
  if (computed > 0) {
    DataSet& set = GenData[setIndex];
    CurrentDataSlot = setIndex;
    GenDataSortAndGraph(setIndex, 6012);
    if (moveToBest != 0) ports::Windows().RepaintModelWindow();
    // The set is kept only as a file. Without a file name it is deleted once it has been graphed,
    // and its comment is emptied.
    if (saveFile != 0 && !base.empty()) {
      DataFileSave(&set, 1, 0, (base + "_msesurface.dat").c_str());
    } else {
      DataSet_Delete(&set);
      set.comment[0] = '\0';
    }
    StudyReportFinish(w, " Generation Done",
                      " MSE Surface generation done.\n\nDo you want to save report?");
    ports::Windows().RepaintWindows();
    WaitWithMessages(20);
  } else {
    // Nothing computed: the hidden report is closed.
    StudyReportDiscard(w);
  }
  DlgBusyUnhold();
  return result;
}

// Copies the settings to the standard study whatever the result, so choices from a failed run
// carry over too. The intermediate copy takes only the MseSurfaceStudy part of this object.
int MseSurfaceResearchStudy::MseSurfaceStudy_Run() {
  const int result = MseSurfaceStudy::MseSurfaceStudy_Run();
  if (MseSurfaceStudy* standard = MseSurfaceDlg_Get()) {
    const MseSurfaceStudy copy(*this);
    *standard = copy;
  }
  return result;
}

// ---- Report pieces ----

int MseSurfaceStudy::MseSurfaceStudy_WriteTable(RtfWindow* w, const std::vector<double>& v1,
                                                const std::vector<double>& v2,
                                                const std::vector<double>& surface) {
  if (w == nullptr) return -1;
  const std::string quantity = ratio != 0 ? "MSE/MSEbest" : "MSE";
  const std::size_t P = v1.size();
  // Rows follow parameter 1 and columns parameter 2. The leading tab in the header line leaves the
  // first column free for the row values.
  if (parm2 >= 0) {
    const std::size_t Q = v2.size();
    RtfWindow_TextLine(w, "\t" + StudyParmName(parm2), 1);
    RtfWindow_TextLine(w, StudyParmName(parm1) + "\t" + quantity, 1);
    std::string t;
    for (double y : v2) t += StrPrintf("\t%.6g", y);
    RtfWindow_TextLine(w, t, 1);
    for (std::size_t i = 0; i < P; ++i) {
      t = StrPrintf("%.6g", v1[i]);
      for (std::size_t j = 0; j < Q; ++j) t += StrPrintf("\t%.6g", surface[i * Q + j]);
      RtfWindow_TextLine(w, t, 1);
    }
  } else {
    RtfWindow_TextLine(w, StudyParmName(parm1) + "\t" + quantity, 1);
    for (std::size_t i = 0; i < P; ++i)
      RtfWindow_TextLine(w, StrPrintf("%.6g\t%.6g", v1[i], surface[i]), 1);
  }
  RtfWindow_NewLine(w, 2);
  return 0;
}

// Draws the surface, or a curve when parm2 is negative, through the shared graph settings. Those
// are guarded first, so the user's own graph options return when the function ends.
int MseSurfaceStudy::MseSurfaceStudy_WriteGraph(RtfWindow* w, const std::vector<double>& v1,
                                                const std::vector<double>& v2,
                                                const std::vector<double>& surface) {
  if (w == nullptr) return -1;
  VarGuardList guards;
  StudyGuardGraph(guards);
  const std::string z = ratio != 0 ? "MSE/MSEbest" : "MSE";
  std::string x = StudyParmName(parm1), y = StudyParmName(parm2);
  if (parm2 >= 0) {
    GraphSel.elevation3d = 60.0;
    GraphSel.rev3dx = reverseX;
    GraphSel.rev3dy = reverseY;
    GraphSel.exchangexy = exchangeXY;
    // Only the labels are swapped. The data keep their order, and the exchangexy setting turns the
    // axes to match.
    if (exchangeXY != 0) std::swap(x, y);
    GraphGeneral_Fill2D(0, 1, v1, v2, surface, surface);
    GenGraph_SetupBasic(0, ratio, elevation, 10, 10, "", x.c_str(), z.c_str(), y.c_str());
  } else {
    GenGraph_ResetLabels();
    GraphSel.revx = reverseX;
    GraphGeneral_Fill(0, 1, v1, v2, surface, surface);
    GenGraph_Setup(0, ratio, 10, 10, 0, "", x.c_str(), z.c_str(), z.c_str(), {}, {}, {});
  }
  RtfWindow_NewLine(w, 2);
  StudyReportGraph(w, 12.0);
  RtfWindow_NewLine(w, 2);
  return 0;
}

// ---- Instances ----

namespace {

// A static inside a function is constructed at the first call, so the handle does not depend on
// the order in which other global objects are set up.
zkp::heapobj<MseSurfaceStudy>& StandardHandle() {
  static zkp::heapobj<MseSurfaceStudy> h;
  return h;
}
zkp::heapobj<MseSurfaceResearchStudy>& ResearchHandle() {
  static zkp::heapobj<MseSurfaceResearchStudy> h;
  return h;
}

}  // namespace

MseSurfaceStudy* MseSurfaceDlg_Get() { return StudyInstanceOf(StandardHandle()); }
MseSurfaceResearchStudy* MseSurfaceResearchDlg_Get() { return StudyInstanceOf(ResearchHandle()); }

// For 5021 the 0 says nothing about the outcome, because the simulation goes on in its own thread
// or was refused with a message. A number without a case runs the standard surface study. An
// instance that cannot be had gives 16, the code the run also uses for lack of memory.
int StudyCommand(int command) {
  switch (command) {
    case 5021: MonteCarloSimStart(); return 0;
    case 5023: return UniquenessStudy.UniquenessStudy_Run(1);
    case 5028: return BarcSurface_Run();
    case 5033: {
      MseSurfaceResearchStudy* s = MseSurfaceResearchDlg_Get();
      return s != nullptr ? s->MseSurfaceStudy_Run() : 16;
    }
    default: {
      MseSurfaceStudy* s = MseSurfaceDlg_Get();
      return s != nullptr ? s->MseSurfaceStudy_Run() : 16;
    }
  }
}

// Resets only instances that peek() finds. The research study is assigned through its base class,
// which carries the settings, and constructing the fresh objects also sets the global progress to
// 0.
void MseSurfaceStudy_ResetForTests() {
  if (MseSurfaceStudy* s = StandardHandle().peek()) *s = MseSurfaceStudy();
  if (MseSurfaceResearchStudy* s = ResearchHandle().peek()) {
    const MseSurfaceResearchStudy fresh;
    static_cast<MseSurfaceStudy&>(*s) = fresh;
  }
}
