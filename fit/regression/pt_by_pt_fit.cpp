/*
 * Fits the model separately to parts of the current experimental set and keeps each part's result
 * as one column of a store. WvlFit chooses the path from the set's mode: WavelengthFit goes by
 * wavelength, PtByPtFit by time slice, WvlFit_MAP by groups of equal keys. In all three a part
 * needs a free column, gets starting values predicted from earlier columns, is fitted, and then
 * has its column stored. PtByPtCount is shared state: the number of finished columns and also the
 * index of the next, so StoreColumn must run before it is raised. Parameters must be expanded
 * first, because nfit sets the rows in use. LabelResults closes a run, also after a cancelled
 * dialog or an early stop.
 */
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/float_error.h"
#include "core/gen_data_port.h"
#include "core/graph_port.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/ui_handles.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_global.h"
#include "fit/engine/fit_orderings.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/regression/fit_results.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_thread.h"
#include "fit/regression/pt_by_pt_store.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/engine/merit.h"
#include "layers/dispersion/time_parm_functions.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "model/optics/virtual_layer.h"
#include "platform/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "remote/dde_args.h"

int PtByPtParmCount = 0;
int StartAtShortest = 0;
int ShowPtByPtIterations = 1;
int PtByPtShiftHeld = 0;

namespace {

// One fit of a point-by-point run: its end is not logged.
FitRunOptions PointOptions(int type, int index, int display, int runMode) {
  FitRunOptions o = FitRunOptionsFromCommand(type, index, display, runMode);
  o.logStop = 0;
  return o;
}

std::mutex g_labelMutex;
std::string g_axisLabel;  // guarded by g_labelMutex

// Ids of the starting-value dialogs.
constexpr int kShortest = 200;
constexpr int kLongest = 201;
constexpr int kShowIterations = 128;
constexpr int kAverage = 31128;
// Row r uses control 101 + 2r for its name and 102 + 2r for its value, so six rows take ids 101 to
// 112.
constexpr int kRows = 6;  // rows of parameters the dialogs show

void SetAxisLabel(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_labelMutex);
  g_axisLabel = text;
}

// Writes the text only when bit 0 of merit.diagnose is set.
void PtByPtFitTrace(const char* text) {
  if (ProgramFitProblem().merit.diagnose & 1) LogDiagnose(text);
}

// A remote run has nobody to answer, so the fits skip the starting dialogs and the question after
// the first part.
bool Remote() { return DDE_mode.load() != 0; }

// Reports the parameter list before expansion; InvalidCount reports the count that came out of the
// expansion.
void TooManyEntries() {
  ShowErrorBoxS(StrPrintf("Too many parameters (%d) for Point by Point Fit", FitParmList.count));
}

void InvalidCount() {
  FitParmSet& parms = ProgramFitProblem().parms;
  ShowErrorBoxS(StrPrintf("Invalid # of fit parameters (%d) for Point by Point Fit", parms.nfit));
}

// The expanded count fits a column of the store.
bool CountFitsStore() {
  FitParmSet& parms = ProgramFitProblem().parms;
  // The extra row holds the MSE. A store made for 8 parameters has 9 rows, so nfit = 8 just fits.
  return parms.nfit > 0 && parms.nfit <= PtByPtCapacity && parms.nfit + 1 <= PtByPtRowCapacity();
}

// A column can be stored: the expansion fits the rows and a column is free.
bool ColumnFits() {
  if (!CountFitsStore()) {
    InvalidCount();
    return false;
  }
  // PtByPtCount is the zero-based column about to be written, so a count equal to the capacity
  // already means no room.
  if (PtByPtCount >= PtByPtPointCapacity()) {
    ShowErrorBoxS(StrPrintf("The point-by-point store is full (%d points)", PtByPtCount));
    return false;
  }
  return true;
}

// Column PtByPtCount: every expanded parameter's value and error bar (-1
// unless free), the MSE in row nfit.
void StoreColumn(int pointIndex) {
  FitParmSet& parms = ProgramFitProblem().parms;
  // The column is written but not counted here: the caller raises PtByPtCount, and WavelengthFit
  // still changes this column's point index before it does.
  const int col = PtByPtCount;
  for (int k = 0; k < parms.nfit; ++k) {
    const double v = parms.records[k].value != nullptr ? *parms.records[k].value : 0.0;
    PtByPtValue[k][col] = static_cast<float>(v);
    PtByPtError[k][col] = -1.0f;
  }
  // da is ordered by free parameter, while the store is ordered by expanded parameter. With
  // freeIndex[1] = 3, da[1] goes into row 3; coupled parameters keep the -1 set above.
  for (int i = 0; i < parms.nfit2; ++i) {
    const int k = ProgramFitProblem().system.freeIndex[i];
    if (k >= 0 && k < parms.nfit && parms.records[k].coupling == -1)
      PtByPtError[k][col] = static_cast<float>(ProgramFitProblem().system.da[i]);
  }
  PtByPtValue[parms.nfit][col] = static_cast<float>(ProgramFitProblem().mse);
  PtByPtError[parms.nfit][col] = 0.0f;
  PtByPtPointIndex[col] = pointIndex;
}

// The model's values for experimental point i appended to the generated set
// as a copy of the point; false when the calculation aborted (the loop ends).
bool AppendGenerated(DataSet& exp, DataSet& gen, int i, bool whole) {
  double y[2] = {0.0, 0.0};
  CalcGenPoint(y, &Models[CurrentModelIndex], &exp, i, 0);
  // Leaves before a point is added, so a value from a failed calculation never enters the
  // generated set.
  if (FloatErrorFlag.load() != 0) return false;
  // A full set is not an abort: true lets the fitting go on, and the store still gets its columns.
  if (gen.points == nullptr || gen.numPoints >= DataPointCapacity.load())
    return true;  // no room: not kept
  const DataPoint& p = exp.points[i];
  DataPoint& g = gen.points[gen.numPoints++];
  if (whole) {
    g = p;
  } else {
    // The fields that say where the point was measured; its error bars
    // stay the experimental point's.
    g = DataPoint{};
    g.selected = p.selected;
    g.fileSlot = p.fileSlot;
    g.fileMode = p.fileMode;
    g.fileStamp1 = p.fileStamp1;
    g.fileStamp2 = p.fileStamp2;
    g.ellipsometerType = p.ellipsometerType;
    g.type = p.type;
    g.wvl = p.wvl;
    g.angle = p.angle;
    g.sigma1 = p.sigma1;
    g.sigma2 = p.sigma2;
    g.stamp = p.stamp;
    g.time = p.time;
    g.extra1 = p.extra1;
    g.extra2 = p.extra2;
  }
  g.value1 = static_cast<float>(y[0]);
  g.value2 = static_cast<float>(y[1]);
  return true;
}

// Allocates only when there is no block yet; otherwise the old block is kept and just counted as
// empty.
void PrepareGenerated(DataSet& gen, int slot) {
  if (gen.points == nullptr) DataSet_Allocate(&gen, slot, 1);
  gen.numPoints = 0;
}

// The generated set emptied and given the experimental set's mode codes.
void ClearGenerated(const DataSet& exp, DataSet& gen, int slot) {
  DataSet_Delete(&gen);
  PrepareGenerated(gen, slot);
  // The modes are copied after the set has been deleted and prepared again, so that neither step
  // can undo them.
  gen.mode = exp.mode;
  gen.modeExtra = exp.modeExtra;
  gen.stamp1Kind = exp.stamp1Kind;
  gen.stamp2Kind = exp.stamp2Kind;
}

void StoreNames() {
  FitParmSet& parms = ProgramFitProblem().parms;
  // One row is held back for the MSE name. Without a store the capacity is 0, rows becomes -1, and
  // neither the loop nor the MSE line writes anything.
  const int rows = std::min(PtByPtParmCount, PtByPtRowCapacity() - 1);
  for (int k = 0; k < rows; ++k)
    std::snprintf(PtByPtName[k], kFitParmNameSize, "%s", parms.records[k].name);
  if (rows >= 0) std::snprintf(PtByPtName[rows], kFitParmNameSize, "MSE");
}

// param picks the dialog and also reaches PtByPtDlgProc as lParam, where nonzero asks for an
// expansion at the starting wavelength. The result is 1 after OK and 0 after Cancel or a refused
// parameter count.
int StartingDialog(int param) {
  return static_cast<int>(platform::DialogBoxParam(param ? "FIT_WVLFIT_DLG" : "FIT_DYNFITPARM_DLG",
                                                   BoxOwnerWindow(), PtByPtDlgProc, param));
}

// "Change Starting Parameters?": IDYES, IDNO or IDCANCEL.
int AskChangeStart(const char* title) {
  return platform::MessageBox(
      BoxOwnerWindow(), "Change Starting Parameters?", title,
      platform::kMbYesNoCancel | platform::kMbIconQuestion | platform::kMbDefButton2);
}

// The progress lines of the expanded parameters.
std::string ParmLines() {
  FitParmSet& parms = ProgramFitProblem().parms;
  std::string text;
  for (int k = 0; k < parms.nfit; ++k)
    text += StrPrintf("\n  %s = %.5g", parms.records[k].name,
                      parms.records[k].value != nullptr ? *parms.records[k].value : 0.0);
  return text;
}

void ShowProgress(const std::string& text) {
  SetFitProgressText(text);
  FitWindowState = 3;
  FitWindowRefresh();
}

// The end of every point-by-point fit: the store's names, the generated
// set's headers titled per appended file, its modes, its order, the graph.
void LabelResults() {
  PtByPtFitTrace("Fill appendinfo after pt-by-pt fit");
  const int slot = CurrentDataSlot;
  DataSet& exp = ExpData[slot];
  DataSet& gen = GenData[slot];
  StoreNames();
  Model& m = Models[CurrentModelIndex];
  const std::string model =
      m.fileName[0] != '\0' ? StrPrintf("%.80s.mod", m.fileName) : "unsaved model";
  // The search for the next slot resumes just behind the previous slot's first match. If a slot
  // has no generated point, from stays where it was.
  int from = 0;
  for (int j = 0; j <= exp.slotNumber && j < kFileSlots; ++j) {
    PtByPtFitTrace("new i");
    for (int p = from; gen.points != nullptr && p < gen.numPoints; ++p)
      if (gen.points[p].fileSlot == j) {
        from = p + 1;
        // A type of 255 leaves the model's own setting in place.
        if (gen.points[p].ellipsometerType != 255)
          m.options.EllipsometerType = gen.points[p].ellipsometerType;
        break;
      }
    // A slot without a stored header takes its title and header from the experimental set itself.
    const DataSet* src = exp.slotHeaders[j] != nullptr ? exp.slotHeaders[j] : &exp;
    const std::string title =
        src->fileName[0] != '\0'
            ? StrPrintf("Pt-by-Pt Fit Generation for %.128s.%.10s and %s", src->fileName,
                        src->fileExt, model.c_str())
            : StrPrintf("Pt-by-Pt Fit Generation for unknown Exp data and %s", model.c_str());
    // curSlot is set before the header is stored and ends on the last slot handled, which is the
    // one loaded back after the loop.
    gen.curSlot = j;
    PtByPtFitTrace("calling backstore");
    DataSet_StoreSlotHeader(&gen, src, 0);
    if (DataSet* h = gen.slotHeaders[j]) {
      h->fileName[0] = '\0';
      ports::GenData().BuildMethodDescription(h->methodLine, sizeof h->methodLine, title);
    }
  }
  DataSet_LoadSlotHeader(&gen, gen.curSlot);
  // This check has to follow the header load, which may have changed the set's mode.
  if (gen.mode == kModeDynamic) {
    gen.mode = exp.mode;
    gen.modeExtra = exp.modeExtra;
  }
  ports::GenData().SyncModes();
  PtByPtFitTrace("mostly done in pt-by-pt fit");
  // The two dynamic modes keep the points in the order they were appended; sets in other modes are
  // sorted when there are at least two points.
  if (exp.mode != kModeDynamic && exp.mode != kModeDruxDynamic && gen.points != nullptr &&
      gen.numPoints > 1)
    std::qsort(gen.points, static_cast<std::size_t>(gen.numPoints), sizeof(DataPoint),
               DataPointCompare);
  FitRepaintDataWindows();
}

// The wavelength-by-wavelength fit.
void WavelengthFit() {
  FitParmSet& parms = ProgramFitProblem().parms;
  const FitWvlList& wvls = ProgramFitProblem().wvls;
  CalcContext& cx = CalcCx();
  if (FitParmList.count > PtByPtCapacity) {
    TooManyEntries();
    return;
  }
  const int slot = CurrentDataSlot;
  DataSet& exp = ExpData[slot];
  DataSet& gen = GenData[slot];
  PrepareModelsForCalc(cx, &Models[CurrentModelIndex]);
  PtByPtCount = 0;
  const bool remote = Remote();
  // Each pass shows the dialog and makes a trial fit at the starting wavelength. Yes brings the
  // dialog back, No goes on to the full run, and Cancel ends. No trial result is stored, so the
  // run below fits that wavelength again.
  for (;;) {
    if (remote) {
      StartAtShortest = DDE_HasKey("shortwvl") ? 1 : 0;
      ShowPtByPtIterations = 0;
      break;
    }
    if (StartingDialog(1) != 1) {
      LabelResults();
      return;
    }
    const int first = StartAtShortest ? wvls.wvlFirst : wvls.wvlLast;
    ProgramFitRun(PointOptions(0, first, ShowPtByPtIterations, 0));
    // With iterations hidden there is no question after the trial fit; the full run starts at
    // once.
    if (!ShowPtByPtIterations) break;
    const int answer = AskChangeStart("Wvl by Wvl Fit");
    if (answer == IDCANCEL) {
      LabelResults();
      return;
    }
    if (answer != IDYES) break;
  }
  PrepareGenerated(gen, slot);
  PrepareModelsForCalc(cx, &Models[CurrentModelIndex]);
  const int step = StartAtShortest ? 1 : -1;
  const int from = StartAtShortest ? wvls.wvlFirst : wvls.wvlLast;
  const int to = StartAtShortest ? wvls.wvlLast : wvls.wvlFirst;
  bool reachedEnd = true;
  // Multiplying by step makes one test serve both directions. Going down from 9 to 2, w = 2 gives
  // 0 and is still fitted, while w = 1 gives (2 - 1) * -1 = -1 and ends the loop.
  for (int w = from; w >= 0 && w < wvls.nwvl && (to - w) * step >= 0; w += step) {
    if (wvls.wvlSelected == nullptr || wvls.wvlSelected[w] == 0) continue;
    // The expansion is redone for every selected wavelength and must come before the column check
    // and the prediction, which both read nfit.
    const bool expanded = FitParmExpandAt(ProgramFitProblem(), w) != 0;
    if (!expanded) InvalidCount();
    if (!expanded || !ColumnFits()) {
      reachedEnd = false;
      break;
    }
    // Overwrites the starting values by extrapolating the latest PtByPtPredictPoints columns. With
    // no column stored yet it changes nothing, so the first wavelength starts from the present
    // values.
    PtByPtPredictStart(ProgramFitProblem().parms, PtByPtCount);
    PtByPtParmCount = parms.nfit;
    const FitSummary s = ProgramFitRun(PointOptions(0, w, ShowPtByPtIterations, 0));
    // A failed or stopped fit leaves before StoreColumn, so this wavelength gets no column; the
    // earlier ones stay.
    if (s.result == 0 || FitStopRequest.load()) {
      reachedEnd = false;
      break;
    }
    // -1 stands until a matching point is found below; the last match then gives the column its
    // point index.
    StoreColumn(-1);
    InvalidateCalcCache(cx);
    bool aborted = false;
    for (int i = 0; i < exp.numPoints && !aborted; ++i) {
      const DataPoint& p = exp.points[i];
      // The wavelengths are compared with a relative tolerance of one millionth: at 500 they must
      // differ by less than 0.0005.
      if (p.selected == 0 || !(std::fabs(p.wvl - wvls.wvl[w]) < std::fabs(p.wvl * 1e-6f))) continue;
      PtByPtPointIndex[PtByPtCount] = i;
      aborted = !AppendGenerated(exp, gen, i, true);
    }
    // Counted even after an abort, because the fitted values are already complete and only the
    // generated points were cut short.
    ++PtByPtCount;
    if (aborted) {
      reachedEnd = false;
      break;
    }
  }
  // A run that ended early keeps the previous axis label.
  if (reachedEnd) SetAxisLabel(StrPrintf("Wavelength in %s", SpectralUnitSymbol()));
  LabelResults();
}

// Refuses a fit whose list or expansion does not fit the store; true when
// the fit may go on (names and count set).
bool ExpandForGroups() {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (FitParmList.count > PtByPtCapacity) {
    TooManyEntries();
    return false;
  }
  if (FtStore_AskIncludeInFit() != 0) return false;
  if (FitParmExpandAll(ProgramFitProblem()) == 0 || !CountFitsStore()) {
    InvalidCount();
    // The flag is cleared here because the caller returns at once on false; after a true result
    // PtByPtFit and WvlFit_MAP clear it at their end.
    FtStore.excludeFlag = 0;
    return false;
  }
  // The count must be set before StoreNames, which uses it to place the names and the MSE row.
  PtByPtParmCount = parms.nfit;
  StoreNames();
  return true;
}

// For these two kinds of layer 0, PtByPtFit appends no model points to the generated set.
bool SubstrateIsDynamicKind() {
  const Model& m = Models[CurrentModelIndex];
  if (m.layerCount < 1 || m.layers == nullptr || m.layers[0] == nullptr) return false;
  const int kind = m.layers[0]->kind;
  return kind == 11 || kind == 45;
}

// A running virtual-interface substrate has no solution before its
// separation: the slices before it are skipped.
bool BeforeVirtualSeparation(int d, int slice) {
  const Model& m = Models[CurrentModelIndex];
  if (m.layerCount < 1 || m.layers == nullptr || m.layers[0] == nullptr) return false;
  if (m.layers[0]->kind != VirtualLayer::kKind) return false;
  const auto* v = static_cast<const VirtualLayer*>(m.layers[0]);
  // d counts points, so the separation is scaled by the points per slice. With separation 3 and
  // slices of 20 points, d = 0, 20 and 40 are skipped and 60 is the first one fitted. A fixed
  // location skips nothing.
  return v->fixedLocation == 0 && d < v->separation * slice;
}

// The question after the first part of a dynamic or scan fit: 1 fit the same
// part again, 0 go on, -1 stop.
int AfterFirstPart(bool& pending) {
  if (!pending) return 0;
  if (Remote()) {
    pending = false;
    return 0;
  }
  const int answer = AskChangeStart("Pt by Pt Fit");
  if (answer == IDCANCEL) return -1;
  if (answer == IDYES) {
    if (StartingDialog(0) != 1) return -1;
  } else {
    // No also returns 1, so the first part is fitted once more. With pending now false, that
    // second pass can append generated points and asks no further question.
    pending = false;
  }
  FitStateInvalidate();
  return 1;
}

// The end of one fitted part: its progress, its column, and the question
// after the first part. -1 stop, 1 fit the same part again (the store and
// the generated set start over), 0 go on.
int FinishPart(const std::string& head, int pointIndex, bool aborted, bool& pending, DataSet& gen) {
  ShowProgress(head + ParmLines());
  StoreColumn(pointIndex);
  ++PtByPtCount;
  FitWindowRefresh();
  if (aborted) return -1;
  const int again = AfterFirstPart(pending);
  // The same part is about to fill column 0 again. A count of 0 also turns off the prediction, so
  // the refit starts from the values the dialog or the last fit left.
  if (again > 0) {
    PtByPtCount = 0;
    gen.numPoints = 0;
  }
  return again;
}

}  // namespace

std::string PtByPtAxisLabel() {
  // The label is copied while the lock is held, so the caller's string is unaffected by a later
  // SetAxisLabel.
  std::lock_guard<std::mutex> lock(g_labelMutex);
  return g_axisLabel;
}

int PtByPtSliceSize(const DataSet& set) {
  if (set.points == nullptr || set.numPoints <= 0) return 0;
  const DataPoint& p0 = set.points[0];
  // The match is exact. With 3 wavelengths at 2 angles, points 0 to 5 all differ and point 6
  // repeats point 0, so the slice size is 6.
  for (int i = 1; i < set.numPoints; ++i)
    if (set.points[i].wvl == p0.wvl && set.points[i].angle == p0.angle) return i;
  return set.numPoints;
}

void PtByPtFit() {
  CalcContext& cx = CalcCx();
  if (!ExpandForGroups()) return;
  const int slot = CurrentDataSlot;
  DataSet& exp = ExpData[slot];
  DataSet& gen = GenData[slot];
  // At least 1, so that d always moves forward when a slice is skipped or finished.
  const int slice = std::max(1, PtByPtSliceSize(exp));
  ClearGenerated(exp, gen, slot);
  FitStateInvalidate();
  if (Remote() || StartingDialog(0) == 1) {
    PtByPtCount = 0;
    PrepareModelsForCalc(cx, &Models[CurrentModelIndex]);
    bool pending = true;
    // d has no step in the header: it moves on after a skipped or finished slice and stays put
    // when the same slice is to be fitted again.
    for (int d = 0; d < exp.numPoints;) {
      // The last slice may be short: 25 points in slices of 10 end with points 20 to 24.
      const int end = std::min(d + slice, exp.numPoints);
      bool any = false;
      for (int i = d; i < end; ++i) any = any || exp.points[i].selected != 0;
      if (!any || BeforeVirtualSeparation(d, slice)) {
        d += slice;
        continue;
      }
      if (!ColumnFits()) break;
      // The merit takes the slice's points before its end; the set keeps
      // its whole count for everyone else.
      ProgramFitProblem().merit.sliceEnd = end;
      PtByPtPredictStart(ProgramFitProblem().parms, PtByPtCount);
      const FitSummary s = ProgramFitRun(PointOptions(2, 0, 0, 0));
      // Reset before the result is tested, so that no way out of the loop leaves the merit limited
      // to this slice.
      ProgramFitProblem().merit.sliceEnd = -1;
      if (s.result == 0) break;
      bool aborted = false;
      // Nothing is generated while the question is pending, since a repeat of the first part
      // empties the set anyway.
      if (!pending && !SubstrateIsDynamicKind()) {
        InvalidateCalcCache(cx);
        for (int i = d; i < end && !aborted; ++i)
          if (exp.points[i].selected != 0) aborted = !AppendGenerated(exp, gen, i, false);
      }
      const int next = FinishPart(
          StrPrintf("Time=%.2f min   MSE=%.4g\n", exp.points[d].time, ProgramFitProblem().mse), d,
          aborted, pending, gen);
      if (next < 0) break;
      if (next > 0) continue;
      // Tested after FinishPart, so a slice whose fit gave a result keeps its column even when a
      // stop was requested.
      if (FitStopRequest.load()) break;
      d += slice;
    }
    SetAxisLabel("Time in Minutes");
  }
  LabelResults();
  FtStore.excludeFlag = 0;
}

void WvlFit_MAP() {
  CalcContext& cx = CalcCx();
  FitWvlList& wvls = ProgramFitProblem().wvls;  // its point list moves with a growth
  PtByPtFitTrace("\nWvlFit_MAP() called");
  if (!ExpandForGroups()) return;
  const int slot = CurrentDataSlot;
  DataSet& exp = ExpData[slot];
  DataSet& gen = GenData[slot];
  const int count = std::min(exp.numPoints, DataPointCapacity.load());
  // The same keys drive the sort and the group boundaries, so points with equal keys lie next to
  // each other when the groups are cut.
  const DataPointKeys keys = exp.mode == kModeDruxDynamic ? DataPointKeys{15} : DataPointKeys{4, 3};
  // Indices are sorted instead of points, which leaves the experimental set in its own order.
  for (int i = 0; i < count; ++i) wvls.pointList[i] = i;
  DataPointIndexSort(wvls.pointList, count, exp.points, keys);
  PtByPtFitTrace(StrPrintf("sorted s1=%d, s2=%d", keys[0], keys[1]).c_str());
  // The groups, found now: the fits below use the key list for their own
  // orderings.
  std::vector<int> groupStart;
  for (int i = 0; i < count; ++i)
    if (i == 0 || DataPointKeyCompare(keys, exp.points[wvls.pointList[i - 1]],
                                      exp.points[wvls.pointList[i]]) != 0)
      groupStart.push_back(i);
  // The closing entry lets every group end where the next begins. Groups of 2 and 3 points give 0,
  // 2, 5, and the loop below runs while g + 1 is a valid index.
  groupStart.push_back(count);
  ClearGenerated(exp, gen, slot);
  const auto resetWindow = [] {
    FitWindowState = 0;
    FitStatsEnabled = 0;
    FitResetEnabled = 0;
    FitRebuildMenus();
    FitWindowRefresh();
  };
  resetWindow();
  if (Remote() || StartingDialog(0) == 1) {
    PtByPtCount = 0;
    PrepareModelsForCalc(cx, &Models[CurrentModelIndex]);
    bool pending = true;
    for (std::size_t g = 0; g + 1 < groupStart.size() && !FitStopRequest.load();) {
      const DataPoint* pts = exp.points;
      const int start = groupStart[g], n = groupStart[g + 1] - start;
      int enabled = 0;
      for (int i = start; i < start + n; ++i)
        enabled += pts[wvls.pointList[i]].selected != 0 ? 1 : 0;
      PtByPtFitTrace(StrPrintf("indirect start=%d, num=%d, enum=%d", start, n, enabled).c_str());
      if (enabled == 0) {
        ++g;
        continue;
      }
      if (!ColumnFits()) break;
      // These are positions in the sorted pointList, not point indices.
      ProgramFitProblem().merit.pointFirst = start;
      ProgramFitProblem().merit.pointCount = n;
      PtByPtPredictStart(ProgramFitProblem().parms, PtByPtCount);
      const FitSummary s = ProgramFitRun(PointOptions(4, 0, 0, 0));
      if (s.result == 0) break;
      bool aborted = false;
      if (!pending) {
        InvalidateCalcCache(cx);
        for (int i = start; i < start + n && !aborted; ++i)
          if (pts[wvls.pointList[i]].selected != 0)
            aborted = !AppendGenerated(exp, gen, wvls.pointList[i], true);
      }
      // The first point in sorted order stands for the whole group in the progress line and in the
      // column's point index.
      const DataPoint& p = pts[wvls.pointList[start]];
      std::string head;
      switch (exp.mode) {
        case kModeRTScan:
          // The space after \xb0 is needed: a hex digit directly behind it would be read as part
          // of the escape.
          head = StrPrintf("Theta=%.0f\xb0 R=%.2fcm   MSE=%.4g\n", p.stamp, p.time,
                           ProgramFitProblem().mse);
          break;
        case kModeXYScan:
          head =
              StrPrintf("X=%.3fcm Y=%.3fcm   MSE=%.4g\n", p.time, p.stamp, ProgramFitProblem().mse);
          break;
        case kModeUserScan:
          head = StrPrintf("U1=%.3fcm U2=%.3fcm   MSE=%.4g\n", p.time, p.stamp,
                           ProgramFitProblem().mse);
          break;
        default:
          head = StrPrintf("Time=%.2f min   MSE=%.4g\n", p.extra1, ProgramFitProblem().mse);
          break;
      }
      const int next = FinishPart(head, wvls.pointList[start], aborted, pending, gen);
      if (next < 0) break;
      if (next > 0) {
        resetWindow();
        continue;
      }
      ++g;
    }
  }
  LabelResults();
  PtByPtFitTrace("all done in pt-by-pt (_Map) fit");
  FtStore.excludeFlag = 0;
}

void WvlFit(int) {
  FitParmSet& parms = ProgramFitProblem().parms;
  PtByPtFitTrace("starting WvlFit()");
  // The bounds are saved because the fits expand the parameters again and change them; they are
  // put back at the end.
  const int kept = std::max(parms.nfit, 0);
  std::vector<std::array<float, 5>> bounds(static_cast<std::size_t>(kept));
  for (int k = 0; k < kept; ++k) {
    const FitParmRecord& r = parms.records[k];
    bounds[k] = {r.lower, r.upper, r.mid, r.step, r.quarterRange};
  }
  const int mode = ExpData[CurrentDataSlot].mode;
  switch (mode) {
    case kModeDynamic: PtByPtFit(); break;
    case kModeRTScan:
    case kModeXYScan:
    case kModeUserScan:
      WvlFit_MAP();
      PtByPtFitTrace("back from pt-by-pt (_Map) fit");
      break;
    case kModeDruxDynamic:
      // Shift swaps the two ways of fitting. Without Shift, unexchanged axes give the fit by
      // groups and exchanged axes the fit by wavelength; with Shift it is the reverse.
      if ((PtByPtShiftHeld != 0) == ports::Graphs().ExchangeXY())
        WvlFit_MAP();
      else
        WavelengthFit();
      break;
    default: WavelengthFit(); break;
  }
  // The record list may be shorter than when the bounds were saved, so its present size limits the
  // loop too.
  for (int k = 0; k < kept && k < static_cast<int>(parms.records.size()); ++k) {
    FitParmRecord& r = parms.records[k];
    r.lower = bounds[k][0];
    r.upper = bounds[k][1];
    r.mid = bounds[k][2];
    r.step = bounds[k][3];
    r.quarterRange = bounds[k][4];
  }
}

void PtByPtHistoryReset() {
  // Dropping the counts is enough: the next append finds a count of 0 and writes the names anew.
  PtByPtCount = 0;
  PtByPtParmCount = 0;
}

bool PtByPtHistoryAppend(int pointIndex) {
  FitParmSet& parms = ProgramFitProblem().parms;
  // Unlike ColumnFits this shows no message; the caller learns of the refusal from the result.
  if (!CountFitsStore() || PtByPtCount >= PtByPtPointCapacity()) return false;
  // A changed parameter count starts the history over, because the rows would no longer line up:
  // going from 4 to 5 parameters moves the MSE from row 4 to row 5.
  if (PtByPtCount == 0 || PtByPtParmCount != parms.nfit) {
    PtByPtCount = 0;
    PtByPtParmCount = parms.nfit;
    StoreNames();
  }
  StoreColumn(pointIndex);
  ++PtByPtCount;
  SetAxisLabel("Time in Minutes");
  return true;
}

void FitLastPoint() {
  FitParmSet& parms = ProgramFitProblem().parms;
  // No column is stored here, so the store's free rows and columns are not checked.
  if (FitParmExpandAll(ProgramFitProblem()) != 0 && parms.nfit > 0 &&
      parms.nfit <= PtByPtCapacity) {
    ProgramFitRun(FitRunOptionsFromCommand(2, 0, 0, 0));
    return;
  }
  InvalidCount();
}

INT_PTR PtByPtDlgProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  FitParmSet& parms = ProgramFitProblem().parms;
  const FitWvlList& wvls = ProgramFitProblem().wvls;
  // Static because the rows chosen while filling the dialog are needed again when a later message
  // brings OK.
  static int showsRows = 0;  // rows the dialog shows (the UI thread's own)
  static int rowParm[kRows] = {};
  const auto fill = [&](int expand) {
    if (expand) {
      platform::CheckDlgButton(dlg, kShortest, StartAtShortest ? 1 : 0);
      platform::CheckDlgButton(dlg, kLongest, StartAtShortest ? 0 : 1);
      // The expansion depends on the wavelength, so it is repeated whenever the starting end
      // changes, before names and values are shown.
      if (FitParmExpandAt(ProgramFitProblem(), StartAtShortest ? wvls.wvlFirst : wvls.wvlLast) ==
              0 ||
          parms.nfit <= 0 || parms.nfit > PtByPtCapacity) {
        ShowErrorBoxS(StrPrintf("Invalid # of fit parameters (%d)", parms.nfit));
        platform::EndDialog(dlg, 0);
        return;
      }
    }
    PtByPtParmCount = parms.nfit;
    showsRows = 0;
    // Lists the first six uncoupled parameters. If parameter 1 is coupled, rows 0, 1 and 2 stand
    // for parameters 0, 2 and 3, and rowParm keeps that link.
    for (int k = 0; k < parms.nfit && showsRows < kRows; ++k)
      if (parms.records[k].coupling == -1) rowParm[showsRows++] = k;
    // Unused rows are blanked and disabled too, since an earlier fill may have used them.
    for (int r = 0; r < kRows; ++r) {
      const bool has = r < showsRows;
      const int k = has ? rowParm[r] : 0;
      platform::SetDlgItemText(dlg, 101 + 2 * r, has ? parms.records[k].name : "");
      platform::SetDlgItemText(
          dlg, 102 + 2 * r,
          has ? FitParmFormatValue(
                    k, parms.records[k].value != nullptr ? *parms.records[k].value : 0.0)
              : std::string());
      platform::EnableWindow(platform::GetDlgItem(dlg, 102 + 2 * r), has);
    }
    platform::CheckDlgButton(dlg, kShowIterations, ShowPtByPtIterations ? 1 : 0);
    platform::SetDlgItemText(dlg, kAverage,
                             StrPrintf("%.3g", static_cast<double>(PtByPtPredictPoints)));
    platform::SetFocus(platform::GetDlgItem(dlg, 102));
    if (showsRows == 0) {
      ShowErrorBox("Invalid # of usuable fit parameters for Point by Point Fit");
      platform::EndDialog(dlg, 0);
    }
  };
  switch (message) {
    case WM_INITDIALOG: fill(static_cast<int>(lParam)); return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kShortest:
        case kLongest:
          StartAtShortest = LOWORD(wParam) == kShortest ? 1 : 0;
          // The refill replaces what was typed in the value fields; edits reach the parameters
          // through OK alone.
          fill(1);
          return 1;
        case IDOK:
          for (int r = 0; r < showsRows; ++r) {
            const int k = rowParm[r];
            // Text that is not a number is read by atof as 0.
            if (parms.records[k].value != nullptr)
              *parms.records[k].value =
                  std::atof(platform::GetDlgItemTextS(dlg, 102 + 2 * r).c_str());
          }
          // The fraction is cut off, so 3.7 becomes 3. A result of 0 or less turns off the
          // prediction of starting values.
          PtByPtPredictPoints =
              static_cast<int>(std::atof(platform::GetDlgItemTextS(dlg, kAverage).c_str()));
          ShowPtByPtIterations = platform::IsDlgButtonChecked(dlg, kShowIterations) ? 1 : 0;
          platform::EndDialog(dlg, 1);
          return 1;
        // Typed values are dropped, but a changed choice of starting end has already been stored.
        case IDCANCEL: platform::EndDialog(dlg, 0); return 1;
        default: return 0;
      }
    default: return 0;
  }
}

// Resets the settings and the label kept here; the store's arrays and PtByPtCount belong to
// PtByPtStore_ResetForTests.
void PtByPt_ResetForTests() {
  PtByPtParmCount = 0;
  StartAtShortest = 0;
  ShowPtByPtIterations = 1;
  PtByPtShiftHeld = 0;
  SetAxisLabel("");
}
