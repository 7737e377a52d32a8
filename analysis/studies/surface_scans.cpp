/*
 * Scans one or two expanded fit parameters over a grid and leaves the surface as points in a
 * generated data set. Both scans follow the same path: expand the parameters, save their values,
 * step through the grid writing trial values straight into the model, restore the values, then
 * turn the finished grid points into data points. The remote scan runs the fit engine at each
 * point, while the BARC scan computes its height from the grid indices. A stop request ends either
 * scan early, and the points finished so far are still written.
 */
#include "analysis/studies/surface_scans.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "analysis/studies/study_surface.h"
#include "core/dialog_helpers.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "core/window_port.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_global.h"
#include "fit/engine/fit_parms.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_thread.h"
#include "fit/engine/merit.h"
#include "fit/regression/program_fit.h"
#include "graphs/graph_general.h"
#include "model/optics/calc_context.h"
#include "model/calc_publish.h"
#include "model/optics/model_prepare.h"

// ---- What the surfaces share ----

double StudyValue(int k) {
  FitParmSet& parms = ProgramFitProblem().parms;
  return k >= 0 && k < parms.nfit && parms.records[static_cast<std::size_t>(k)].value != nullptr
             ? *parms.records[static_cast<std::size_t>(k)].value
             : 0.0;
}

// Writes through the record's pointer into the live model and recalculates nothing; an index out
// of range or a record without a value is ignored. A scan has to prepare the models or apply the
// coupling itself afterwards.
void StudySetValue(int k, double v) {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (k >= 0 && k < parms.nfit && parms.records[static_cast<std::size_t>(k)].value != nullptr)
    *parms.records[static_cast<std::size_t>(k)].value = v;
}

std::string StudyParmName(int k) {
  FitParmSet& parms = ProgramFitProblem().parms;
  return k >= 0 && k < parms.nfit ? std::string(parms.records[static_cast<std::size_t>(k)].name)
                                  : std::string();
}

std::vector<double> StudySaveValues() {
  FitParmSet& parms = ProgramFitProblem().parms;
  std::vector<double> saved(static_cast<std::size_t>(std::max(parms.nfit, 0)));
  for (int k = 0; k < parms.nfit; ++k) {
    saved[static_cast<std::size_t>(k)] = StudyValue(k);
    parms.records[static_cast<std::size_t>(k)].savedValue = saved[static_cast<std::size_t>(k)];
  }
  return saved;
}

// Stops at the shorter of the two lists, so an empty vector restores nothing. The remote scan
// relies on this when the parameter expansion failed and no values were saved.
void StudyRestoreValues(const std::vector<double>& saved) {
  FitParmSet& parms = ProgramFitProblem().parms;
  for (int k = 0; k < parms.nfit && static_cast<std::size_t>(k) < saved.size(); ++k)
    StudySetValue(k, saved[static_cast<std::size_t>(k)]);
}

namespace {

// The points the set's block holds.
int Room(const DataSet& set) {
  if (set.points == nullptr) return 0;
  const std::size_t bytes = VGAListBlockSize(set.points);
  // A block of unknown size (0 bytes) is taken to hold the global capacity. The smaller of block
  // and capacity wins, because a set allocated before the capacity grew can still have a shorter
  // block.
  const int held =
      bytes > 0 ? static_cast<int>(bytes / sizeof(DataPoint)) : DataPointCapacity.load();
  return std::min(held, DataPointCapacity.load());
}

}  // namespace

// The index is zero-based: with room for 100 points, 99 still fits and 100 asks for growth. The
// room is measured again after growing, since success also requires this set's own block to be
// long enough.
bool StudyEnsureRoom(DataSet& set, int stored) {
  if (set.points == nullptr) DataSet_Allocate(&set, set.slotNumber, set.isGenerated);
  if (stored < Room(set)) return true;
  return GrowDataPointCapacity(0) != 0 && stored < Room(set);
}

void StudyWriteSurfaceSet(DataSet& set, const std::string& header, const std::string& kind,
                          const std::vector<DataPoint>& points) {
  DataSet_Delete(&set);
  if (set.points == nullptr) DataSet_Allocate(&set, set.slotNumber, set.isGenerated);
  set.mode = kModeXYScan;
  StrCopyCut(set.comment, sizeof set.comment, kind + ", " + header);
  StrCopyCut(set.methodLine, sizeof set.methodLine,
             "[" + kind + ", " + header + ", EllipsometerType=1]");
  DataSet_StoreSlotHeader(&set, &set, 1);
  // Points beyond the set's room are dropped rather than written past the block.
  const int n = std::min(static_cast<int>(points.size()), Room(set));
  for (int i = 0; i < n; ++i) {
    DataPoint p = points[static_cast<std::size_t>(i)];
    p.fileMode = static_cast<std::uint8_t>(set.mode);
    p.fileStamp1 = static_cast<std::uint8_t>(set.stamp1Kind);
    p.fileStamp2 = static_cast<std::uint8_t>(set.stamp2Kind);
    set.points[i] = p;
  }
  set.numPoints = n;
}

// Fills two parallel lists, text and parameter index. Records with a coupling of 0 or more are
// left out, so list position and index can differ: if record 1 of three is coupled, the values are
// 0 and 2.
void StudyParmChoices(bool withNone, std::vector<std::string>& texts, std::vector<int>& values) {
  FitParmSet& parms = ProgramFitProblem().parms;
  texts.clear();
  values.clear();
  if (withNone) {
    texts.push_back("None");
    values.push_back(-1);
  }
  for (int k = 0; k < parms.nfit; ++k)
    if (parms.records[static_cast<std::size_t>(k)].coupling < 0) {
      texts.push_back(
          StrPrintf("%s = %.5g", parms.records[static_cast<std::size_t>(k)].name, StudyValue(k)));
      values.push_back(k);
    }
}

// ---- Remote "msesurface" ----

namespace {

struct Axis {
  int k = -1;
  double span = 0.0;
  double saved = 0.0;
  int count = 1;
  // Spreads the points evenly around the saved value: saved 100, span 20 and count 5 give 90, 95,
  // 100, 105 and 110. A single point stays at the saved value, which also avoids dividing by zero.
  double At(int i) const { return count > 1 ? saved - span / 2 + i * span / (count - 1) : saved; }
};

}  // namespace

void DDE_MseSurface() {
  FitParmSet& parms = ProgramFitProblem().parms;
  const std::string reply = DDE_Return;
  // The scan evaluates with no iterations; the user's limit comes back.
  const int maxIter = ProgramFitProblem().defaults.maxIterations;
  int stored = 0;
  std::vector<std::array<double, 3>> records;
  std::vector<char> evaluated;
  std::vector<double> saved;
  Axis A, B;
  const bool expanded = FitParmExpandAll(ProgramFitProblem()) != 0 && parms.nfit > 0;
  if (expanded) {
    saved = StudySaveValues();
    A.k = 0;
    B.k = parms.nfit >= 2 ? 1 : -1;
    for (Axis* x : {&A, &B}) {
      if (x->k < 0) continue;
      FitParmRecord& p = parms.records[static_cast<std::size_t>(x->k)];
      x->span = static_cast<double>(p.upper) - static_cast<double>(p.lower);
      x->saved = StudyValue(x->k);
      // The range keeps its width but is centred on the current value: limits 0 and 10 with a
      // value of 8 become 3 and 13.
      p.lower = static_cast<float>(x->saved - x->span / 2);
      p.upper = static_cast<float>(static_cast<double>(p.lower) + x->span);
      // Makes the count odd so that the middle point is the current value: 4 or 5 guesses give 5
      // points, 0 gives 1. The caps of 10001 and 501 are odd as well, and two axes stay within
      // 251001 points.
      x->count = std::max(2 * (p.guesses / 2) + 1, 1);
      x->count = std::min(x->count, B.k < 0 ? 10001 : 501);
    }
    AllocProgressMarker = 703.01;
    try {
      records.assign(static_cast<std::size_t>(A.count) * static_cast<std::size_t>(B.count),
                     {0.0, 0.0, 0.0});
      evaluated.assign(records.size(), 0);
    } catch (const std::bad_alloc&) {
      records.clear();
      ShowErrorBoxLogged("!gridstore msesurface");
    }
    AllocProgressMarker = 703.02;
    DataSet& set = GenData[CurrentDataSlot];
    // An empty grid means the allocation failed; the loops are then skipped, but the restoring
    // below still runs.
    bool stop = records.empty();
    FitRunOptions run;
    run.type = 1;
    for (int i = 0; i < A.count && !stop; ++i)
      for (int j = 0; j < B.count && !stop; ++j) {
        if (!StudyEnsureRoom(set, stored)) {
          stop = true;
          break;
        }
        const double a = A.At(i);
        StudySetValue(A.k, a);
        const double b = B.k >= 0 ? B.At(j) : a;
        if (B.k >= 0) StudySetValue(B.k, b);
        // The models are prepared again for each grid point, after both trial values are in place
        // and before the engine evaluates them.
        PrepareModelsForCalc(CalcCx(), nullptr);
        ProgramFitProblem().defaults.maxIterations = 0;
        ProgramFitRun(run);
        // Parameter 1 runs fastest in storage although it is the outer loop. With 5 points on A, i
        // = 2 and j = 1 land at index 7.
        const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(A.count) +
                               static_cast<std::size_t>(i);
        records[at] = {ProgramFitProblem().mse, a, b};
        // Checked after the evaluation but before the point is marked, so a point interrupted by
        // the stop request is not written to the set.
        if (FitStopRequest.load() != 0) {
          stop = true;
          break;
        }
        evaluated[at] = 1;
        ++stored;
      }
  }
  StudyRestoreValues(saved);
  ProgramFitProblem().defaults.maxIterations = maxIter;
  // Evaluates once more with the restored values, so that the merit no longer belongs to the last
  // grid point.
  CalcMSE(0, 0);
  DDE_Return = reply;  // the MSE line of the evaluation is not the reply
  // With no finished point the current generated set keeps its former contents.
  if (stored > 0) {
    SpectralUnitSwitch(SpectralUnit, 0);
    DataSet& set = GenData[CurrentDataSlot];
    std::vector<DataPoint> points;
    points.reserve(static_cast<std::size_t>(stored));
    for (std::size_t r = 0; r < records.size(); ++r) {
      if (evaluated[r] == 0) continue;
      DataPoint p{};
      p.selected = 1;
      // The first parameter's value travels in the wavelength field, the second's in the angle
      // field, and the MSE in value1.
      p.wvl = static_cast<float>(records[r][1]);
      p.angle = B.k >= 0 ? static_cast<float>(records[r][2]) : 0.0f;
      p.value1 = static_cast<float>(records[r][0]);
      p.sigma1 = p.sigma2 = 1.0f;
      points.push_back(p);
    }
    DataSet_Delete(&set);
    if (set.points == nullptr) DataSet_Allocate(&set, set.slotNumber, set.isGenerated);
    set.mode = 0;
    set.savedMode = 0;
    const int n = std::min(static_cast<int>(points.size()), Room(set));
    for (int i = 0; i < n; ++i) set.points[i] = points[static_cast<std::size_t>(i)];
    set.numPoints = n;
    ports::Windows().RepaintWindows();
  }
}

// ---- BARC surface ----

BarcSurfaceDlg_Class BarcSurfaceDlg;

BarcSurfaceDlg_Class::BarcSurfaceDlg_Class() { template_name = "FIT_BARCSURFACE_DLG"; }

int BarcSurfaceDlg_Class::BaseDialog_InitDisplay() {
  CenterWindow(window);
  std::vector<std::string> texts;
  std::vector<int> values;
  DlgItemContainer_Class& c = items;
  // The container is cleared first because it is refilled at each display, with parameter lists
  // built from the current fit. Only the second list offers "None", which stands for -1 and a scan
  // over one parameter.
  c.DlgItemContainer_Clear();
  c.DlgItemContainer_AddDouble(&min1, 102, min1);
  c.DlgItemContainer_AddDouble(&max1, 103, max1);
  c.DlgItemContainer_AddInt(&points1, 3001, points1);
  c.DlgItemContainer_AddDouble(&min2, 3003, min2);
  c.DlgItemContainer_AddDouble(&max2, 3004, max2);
  c.DlgItemContainer_AddInt(&points2, 3005, points2);
  StudyParmChoices(false, texts, values);
  c.DlgItemContainer_AddComboBox(&parm1, 101, texts, values, parm1);
  StudyParmChoices(true, texts, values);
  c.DlgItemContainer_AddComboBox(&parm2, 3000, texts, values, parm2);
  exchange_direction = 1;
  BaseDialog_ExchangeAll();
  return 1;
}

// Returns 0 when something prevents the scan from starting, including a cancelled dialog. Once the
// scan has begun it returns 1, even if it was stopped early.
int BarcSurface_Run() {
  FitParmSet& parms = ProgramFitProblem().parms;
  BarcSurfaceDlg_Class& d = BarcSurfaceDlg;
  const int slot = CurrentDataSlot;
  const int activity = FitWindowState.load();
  if (FitParmExpandAll(ProgramFitProblem()) == 0) {
    ShowErrorBox("Problem building fit parameter table");
    return 0;
  }
  if (parms.nfit <= 0) {
    ShowErrorBox("No fit parameters defined");
    return 0;
  }
  // In remote mode no dialog appears and the fields are used as they stand, so the checks below
  // have to cover values from either source.
  if (DDE_mode.load() == 0) {
    const INT_PTR shown = DialogDisplay(&d);
    d.DialogDisplayFinish(shown);
    if (shown != 1) return 0;
  }
  const int n = parms.nfit;
  if (d.max1 == d.min1) return ShowErrorBox("Invalalid range for parameter#1"), 0;
  if (d.parm1 < 0 || d.parm1 >= n) return ShowErrorBox("Invalid parameter#1 selected"), 0;
  if (d.max2 == d.min2) return ShowErrorBox("Invalalid range for parameter#2"), 0;
  // Choosing the same parameter twice becomes a scan over one parameter.
  if (d.parm2 == d.parm1) d.parm2 = -1;
  if (d.parm2 < -1 || d.parm2 >= n) return ShowErrorBox("Invalid parameter#2 selected"), 0;
  const bool two = d.parm2 >= 0;
  if (two) {
    // At least two points per axis keeps the divisors P - 1 and Q - 1 above zero. The upper limit
    // bounds the grid at 1001 x 1001 = 1002001 points.
    d.points1 = std::clamp(d.points1, 2, 1001);
    d.points2 = std::clamp(d.points2, 2, 1001);
  } else {
    d.points1 = std::clamp(d.points1, 2, 10001);
  }
  const int P = d.points1, Q = two ? d.points2 : 1;
  // Runs after the equal-limits checks; a range entered as 10 to 0 becomes 0 to 10, so the steps
  // below go upward.
  d.SortRanges();
  AllocProgressMarker = 703.01;
  std::vector<std::array<double, 3>> records;
  std::vector<char> filled;
  try {
    records.assign(static_cast<std::size_t>(P) * static_cast<std::size_t>(Q), {0.0, 0.0, 0.0});
    filled.assign(records.size(), 0);
  } catch (const std::bad_alloc&) {
    ShowErrorBoxLogged("Unable to allocate memory.");
    return 0;
  }
  AllocProgressMarker = 703.02;
  FitWindowRefresh();
  // Must come before the first trial value is set, since these are the values put back after the
  // scan.
  const std::vector<double> saved = StudySaveValues();
  FitWindowBusyBegin("BARC Surface Generation ...");
  FitWindowState = 7;
  d.progress = 0.0;
  SetFitProgressText(StrPrintf("BARC Surface generation %.0f%% completed", 0.0));
  d.DlgBusyHold();
  PrepareModelsForCalc(CalcCx(), nullptr);
  DataSet& set = GenData[slot];
  int stored = 0;
  bool stop = false;
  for (int i = 0; i < P && !stop; ++i) {
    for (int j = 0; j < Q; ++j) {
      if (!StudyEnsureRoom(set, stored)) {
        ShowErrorBox("Unable to increase experimental data allocation");
        stop = true;
        // Leaves only the inner loop; the stop flag then ends the outer one after a last progress
        // update.
        break;
      }
      // The ends are hit exactly by index: with minimum 0, span 10 and 11 points, i = 0, 3 and 10
      // give 0, 3 and 10.
      const double gx = i * d.span1 / (P - 1) + d.min1;
      StudySetValue(d.parm1, gx);
      const double gy = two ? j * d.span2 / (Q - 1) + d.min2 : gx;
      if (two) StudySetValue(d.parm2, gy);
      // Brings the coupled parameters into line with the values just set.
      FitParmApplyCoupling(ProgramFitProblem());
      // (i - 10)^2 (j - 10)^2 reaches 990^4 on the largest grid: in double,
      // where it is exact.
      const double di = i - 10.0, dj = j - 10.0;
      // The height depends on the indices alone: i = 12 and j = 7 give 9 * 4 = 36, and it is zero
      // wherever i or j is 10. With one parameter j stays 0, which leaves 100 * (i - 10)^2.
      const double z = dj * dj * di * di;
      ProgramFitProblem().mse = z;
      const std::size_t at =
          static_cast<std::size_t>(j) * static_cast<std::size_t>(P) + static_cast<std::size_t>(i);
      records[at] = {z, gx, gy};
      if (FitStopRequest.load() != 0) {
        stop = true;
        break;
      }
      filled[at] = 1;
      ++stored;
    }
    // Progress counts finished steps of parameter 1: after i = 4 of 11 points it is 5/11, shown as
    // 45%.
    d.progress = static_cast<double>(i + 1) / P;
    SetFitProgressText(StrPrintf("BARC Surface generation %.0f%% completed", d.progress * 100.0));
    FitWindowRefresh();
    WaitWithMessages(1);
  }
  FitWindowBusyEnd();
  // The saved list covers every expanded parameter, coupled ones included, so no coupling step is
  // needed after it.
  StudyRestoreValues(saved);
  FitWindowState = activity;
  FitWindowRefresh();
  if (stored > 0) {
    const std::string header = two ? StrPrintf("X=%s, Y=%s", StudyParmName(d.parm1).c_str(),
                                               StudyParmName(d.parm2).c_str())
                                   : StrPrintf("X=%s", StudyParmName(d.parm1).c_str());
    std::vector<DataPoint> points;
    points.reserve(static_cast<std::size_t>(stored));
    for (std::size_t r = 0; r < records.size(); ++r) {
      if (filled[r] == 0) continue;
      DataPoint p{};
      p.selected = 1;
      p.ellipsometerType = 1;
      // The wavelength is the same for all points; the first parameter's value goes into time and
      // the second's into stamp, with the height in both value fields.
      p.wvl = 3000.0f;
      p.value1 = p.value2 = static_cast<float>(records[r][0]);
      p.stamp = two ? static_cast<float>(records[r][2]) : 0.0f;
      p.time = static_cast<float>(records[r][1]);
      points.push_back(p);
    }
    StudyWriteSurfaceSet(set, header, "BARC Surface Map", points);
    // Returns to the slot noted on entry, the one whose set was filled, before it is sorted and
    // graphed.
    CurrentDataSlot = slot;
    GenDataSortAndGraph(slot, 6012);
  }
  // Pairs with the hold taken before the scan; no path returns between the two.
  d.DlgBusyUnhold();
  return 1;
}
