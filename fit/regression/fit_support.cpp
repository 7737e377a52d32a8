/*
 * Holds the steps around a fit, which work on the program problem's shared matrices and parameter
 * records. The error bars turn system.alpha from curvature into covariance in place, and the
 * correlations read that same matrix, so FitErrorBarsCompute has to run before FitCorrelation.
 * Window state 4 gates the correlation search, and restoring the start values leaves that state.
 */
#include "fit/regression/fit_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/float_error.h"
#include "core/message_boxes.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/engine/fit_matrix.h"
#include "fit/regression/fit_thread.h"
#include "core/model_port.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_store.h"
#include "model/optics/model.h"

int FitCancelCheck(int command, bool ctrlOrShift) {
  // Both kinds of cancel raise the stop request; the immediate one adds the flags below. FitThread
  // copies the outcome 2 into abortState, so an immediate cancel below the iteration limit and
  // without alternative inversion gives status 0x10 + 0x1000 + 1 = 0x1011.
  FitStopRequest = 1;
  if (command == 5025 || ctrlOrShift) {
    FitStudyHalt = 1;
    FloatErrorFlag = 2;
    FitInterruptOutcome = 2;
    if (!FitStudyActive.load()) ShowInfoBox("Fit ended by user in middle of iteration.");
  }
  // The "Cancelling Fit ..." title and the greyed Cancel item belong to the
  // fit window's owner.
  return 0;
}

int FitOutcome_Status(const FitOutcomeRecord& o) {
  int status = 0;
  if (o.stopRequested) status += 0x10;
  // A limit of zero or less never sets this bit. With a limit of 20, stopping on request at
  // iteration 20 gives 0x10 + 0x100 + 1 = 0x111.
  if (o.maxIterations > 0 && o.iterations >= o.maxIterations) status += 0x100;
  if (o.abortState != 0) status += 0x1000;
  // Bit 0 is added once in either branch, so alternative inversion alone gives 0x10001.
  if (o.altInversion) status += 0x10000 + 1;
  else if (status != 0) status += 1;
  return status;
}

int FitErrorBarsCompute(int force) {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (!ErrorBarsCurrent || force) {
    // The inverse replaces alpha, so alpha must hold the curvature matrix on entry, also when
    // forced. Without force, current error bars keep the covariance from being inverted a second
    // time.
    SymMatrixInvert(parms.nfit2, ProgramFitProblem().system.alpha, ProgramFitProblem().system.beta);
    // Each error bar is the root of the diagonal covariance times the MSE times 1.65, the 90 %
    // factor of a normal distribution. A covariance of 0.04 with an MSE of 2 gives 0.2 * 2 * 1.65
    // = 0.66.
    for (int i = 0; i < parms.nfit2; ++i)
      ProgramFitProblem().system.da[i] =
          std::sqrt(ProgramFitProblem().system.alpha[i][i]) * ProgramFitProblem().mse * 1.65;
    FitErrorBarsMade(ProgramFitProblem());
  }
  return 0;
}

double FitCorrelation(int i, int j) {
  // The larger index becomes the row, so the off-diagonal element comes from the lower triangle
  // whichever order the caller uses. A covariance of 0.3 with variances 0.25 and 1 gives 0.3 / 0.5
  // = 0.6.
  const int r = i > j ? i : j;
  const int c = i > j ? j : i;
  return ProgramFitProblem().system.alpha[r][c] /
         std::sqrt(ProgramFitProblem().system.alpha[i][i] * ProgramFitProblem().system.alpha[j][j]);
}

double FitErrorBars(std::string* pair) {
  FitParmSet& parms = ProgramFitProblem().parms;
  // Returns before pair is touched, so the caller's string keeps its old text when there are no
  // final results.
  if (FitWindowState.load() != 4) return 0.0;
  FitErrorBarsCompute(0);
  double best = 0.0;
  int bi = -1, bj = -1;
  for (int i = 0; i < parms.nfit2; ++i)
    for (int j = 0; j < i; ++j) {
      const double r = std::fabs(FitCorrelation(i, j));
      // The strict comparison keeps the first of equal pairs and passes over NaN. With fewer than
      // two free parameters no pair is found, so the result is 0 and the names stay empty.
      if (r > best) {
        best = r;
        bi = i;
        bj = j;
      }
    }
  if (pair != nullptr) {
    pair->clear();
    if (bi >= 0) {
      *pair = parms.records[ProgramFitProblem().system.freeIndex[bi]].name;
      *pair += " : ";
      *pair += parms.records[ProgramFitProblem().system.freeIndex[bj]].name;
    }
  }
  return best;
}

void FitResultSummaryText(std::string& text, int limit, int shortForm) {
  FitParmSet& parms = ProgramFitProblem().parms;
  char line[128];
  for (int i = 0; i < parms.nfit2; ++i) {
    // i counts free parameters and indexes da, while freeIndex maps it to the expanded record that
    // holds the name and the value.
    const int k = ProgramFitProblem().system.freeIndex[i];
    const double v = parms.records[k].value != nullptr ? *parms.records[k].value : 0.0;
    if (shortForm)
      std::snprintf(line, sizeof line, ", %s=%.5g\xb1%.3g", parms.records[k].name, v,
                    ProgramFitProblem().system.da[i]);
    else
      std::snprintf(line, sizeof line, "\r\n  %-15.15s\t%.5g\xb1%.3g", parms.records[k].name, v,
                    ProgramFitProblem().system.da[i]);
    text += line;
    // Tested after the append, so at least one parameter is written whatever the limit. A limit of
    // 500 ends the list once the text holds 400 characters.
    if (static_cast<int>(text.size()) >= limit - 100) break;
  }
}

void FitRestoreStartValues() {
  FitParmSet& parms = ProgramFitProblem().parms;
  // Runs over all nfit expanded parameters and not just the nfit2 free ones, so coupled values go
  // back as well.
  for (int k = 0; k < parms.nfit; ++k)
    if (parms.records[k].value != nullptr) *parms.records[k].value = parms.records[k].startValue;
  FitWindowState = 0;
  FitStatsEnabled = 0;
  FitResetEnabled = 0;
  PtByPtCount = 0;
  FitRebuildMenus();
  FitRepaintDataWindows();
}

void FitGenerationLabel() {
  AllocProgressMarker = 901.01;
  for (int s = 0; s < kDataSlots && s < kModelCount; ++s) {
    if (!ports::Model().ActiveInFit(s)) continue;
    DataSet& exp = ExpData[s];
    DataSet& gen = GenData[s];
    if (exp.points == nullptr || gen.points == nullptr) continue;
    const Model& m = Models[s];
    char model[120];
    if (m.fileName[0] != '\0') std::snprintf(model, sizeof model, "%.80s.mod", m.fileName);
    else std::snprintf(model, sizeof model, "unsaved model");
    int from = 0;
    // slotNumber is the last slot's index, so the bound is inclusive: a value of 2 titles slots 0,
    // 1 and 2.
    for (int k = 0; k <= exp.slotNumber && k < kFileSlots; ++k) {
      for (int p = from; p < exp.numPoints; ++p)
        if (exp.points[p].fileSlot == k) {
          from = p + 1;
          break;
        }
      // A slot without a header of its own takes its file name from the data set itself.
      const DataSet* src = exp.slotHeaders[k] != nullptr ? exp.slotHeaders[k] : &exp;
      char title[400];
      if (src->fileName[0] != '\0')
        std::snprintf(title, sizeof title, "Normal Fit Generation for %.128s.%.10s and %s", src->fileName,
                      src->fileExt, model);
      else std::snprintf(title, sizeof title, "Normal Fit Generation for unknown Exp data and %s", model);
      gen.curSlot = k;
      DataSet_StoreSlotHeader(&gen, src, 0);
      if (gen.slotHeaders[k] != nullptr) {
        // The copied header brings the experiment's file name along; it is cleared so that the
        // generated data don't pass for that file, which is now named only in the comment.
        gen.slotHeaders[k]->fileName[0] = '\0';
        std::snprintf(gen.slotHeaders[k]->comment, sizeof gen.slotHeaders[k]->comment, "%.127s", title);
      }
      std::snprintf(gen.comment, sizeof gen.comment, "%.127s", title);
    }
    DataSet_LoadSlotHeader(&gen, gen.curSlot);
    if (gen.mode == 1) {
      gen.mode = exp.mode;
      gen.stamp1Kind = exp.stamp1Kind;
    }
  }
  AllocProgressMarker = 901.02;
}
