// The repeated-fit analysis's two further reports: the correlation of the
// fit parameters (the reference fit's from its covariance, the analysis's
// from the values of the repeated fits) and the scatter of chosen layers'
// optical constants over the repeated fits, as graphs and a table.
#include <cmath>
#include <string>

#include "analysis/studies/fit_result_analysis.h"
#include "analysis/studies/study_report.h"
#include "analysis/var_guard.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_results.h"
#include "fit/regression/program_fit.h"
#include "graphs/graph_general.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_view.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "reports/rtf_window.h"

namespace {

// An index outside the expanded parameters gives an empty name, so the table cell stays blank and
// no record is read out of bounds.
std::string ExpandedName(int k) {
  FitParmSet& parms = ProgramFitProblem().parms;
  return k >= 0 && k < parms.nfit ? std::string(parms.records[static_cast<std::size_t>(k)].name)
                                  : std::string();
}

}  // namespace

// ---- Correlation ----

int FitResultAnalysis::FitResultAnalysis_RefCorrReport(RtfWindow* w, int records) {
  // WriteStatistics has to run before this report, as it does in the run, because it puts the
  // average and figure of merit of each counted parameter into parmSummary, and the second table
  // takes both from there.
  if (w == nullptr) return 0;
  const int n = static_cast<int>(parmEntries.size());
  const auto E = [&](int i) -> const FitStudyParmEntry& {
    return parmEntries[static_cast<std::size_t>(i)];
  };
  // An excluded parameter has column -1 and no pair in the fit records, so value() may be called
  // only for entries that pass this test.
  const auto in = [&](int i) { return E(i).excluded == 0 && E(i).column >= 0; };
  const auto value = [&](int f, int i) {
    return fitRecords[static_cast<std::size_t>(f)].values[static_cast<std::size_t>(E(i).column)];
  };
  // The reference is record 0, so a count of 6 stands for five repeated fits. After a halted run
  // fitRecords is longer than this, and the records beyond it still hold their starting values.
  const int m = std::min(records, static_cast<int>(fitRecords.size()));
  // Product means of the repeated fits (every fit but the reference); with
  // none the analysis table stays empty.
  const bool sized =
      fitCorrelation.Matrix2D_Resize(static_cast<unsigned>(n), static_cast<unsigned>(n)) == 0 &&
      refCorrelation.Matrix2D_Resize(static_cast<unsigned>(n), static_cast<unsigned>(n)) == 0;
  // Without storage for both matrices the report goes on without the correlation tables; the
  // result is 0 all the same.
  if (!sized) return 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      // Only the lower triangle is filled, and the divisor is m - 1 because the sum starts at
      // record 1. Two fits with values 1 and 3 for one parameter and 2 and 6 for another give (2 +
      // 18) / 2 = 10.
      double sum = 0.0;
      if (in(i) && in(j))
        for (int f = 1; f < m; ++f) sum += value(f, i).first * value(f, j).first;
      fitCorrelation[i][j] = in(i) && in(j) && m > 1 ? sum / (m - 1) : 0.0;
    }
  // Both matrices hold just the lower triangle, so the larger index has to come first; the tables
  // ask for cells on either side of the diagonal.
  const auto tri = [](Matrix2DTri& c, int i, int j) { return c[std::max(i, j)][std::min(i, j)]; };
  const auto average = [&](int i) {
    return static_cast<std::size_t>(i) < parmSummary.size()
               ? parmSummary[static_cast<std::size_t>(i)]
               : std::pair<double, double>{0.0, 0.0};
  };
  // Covariance over the square root of the two variances: 1 with variances 1 and 4 gives 0.500. A
  // variance that is zero, negative or not a number leaves the cell blank and keeps the root and
  // the division valid.
  const auto refCell = [&](int i, int j) {
    const double ci = tri(refCorrelation, i, i), cj = tri(refCorrelation, j, j);
    if (!(ci > 0.0 && cj > 0.0)) return std::string();
    return StrPrintf("%.3f", tri(refCorrelation, i, j) / std::sqrt(ci * cj));
  };
  // Covariance as the mean of the products less the product of the means. With the values 1, 3 and
  // 2, 6 the means are 2 and 4, the covariance is 10 - 8 = 2, the variances are 1 and 4, and the
  // cell reads 1.000. A parameter that came out the same in each fit has no variance and gets a
  // blank cell.
  const auto fitCell = [&](int i, int j) {
    if (m <= 1) return std::string();
    const double ai = average(i).first, aj = average(j).first;
    const double vi = tri(fitCorrelation, i, i) - ai * ai;
    const double vj = tri(fitCorrelation, j, j) - aj * aj;
    if (!(vi > 0.0 && vj > 0.0)) return std::string();
    return StrPrintf("%.3f", (tri(fitCorrelation, i, j) - ai * aj) / std::sqrt(vi * vj));
  };
  // The leading tabs skip the name, value and error columns of the rows, so that each parameter
  // name stands over its own cells.
  std::string header = "\t\t";
  for (int j = 0; j < n; ++j)
    if (in(j)) header += "\t" + ExpandedName(E(j).expandedIndex);
  // Both tables share this layout: lead supplies the value and error pair at the head of a row,
  // cell the coefficient. Excluded parameters lose their row and their column alike, which keeps
  // the table square.
  const auto table = [&](const std::string& title, auto lead, auto cell) {
    RtfWindow_NewLine(w, 2);
    RtfWindow_TextLine(w, title, 1);
    RtfWindow_TextLine(w, header, 1);
    for (int i = 0; i < n; ++i) {
      if (!in(i)) continue;
      const int k = E(i).expandedIndex;
      const std::pair<double, double> ve = lead(i);
      std::string row = ExpandedName(k) + "\t" + FitParmFormatValue(k, ve.first) + "\t" +
                        FitParmFormatError(k, ve.second);
      for (int j = 0; j < n; ++j)
        if (in(j)) row += "\t" + cell(i, j);
      RtfWindow_TextLine(w, row, 1);
    }
  };
  table(
      "Correlation Matrix: Reference Fit", [&](int i) { return value(0, i); }, refCell);
  table("Correlation Matrix: " + analysisName + " Analysis", average, fitCell);
  return 0;
}

// ---- Optical constants ----

int FitResultAnalysis::FitResultAnalysis_WvlList() {
  CalcContext& cx = CalcCx();
  std::size_t count = 0;
  // The sign of the step is dropped, so the list always runs upward from wvlStart; a start above
  // the end gives an empty list.
  const double step = std::fabs(wvlStep);
  if (wvlMode == 1) {
    // A zero step would never end: the list is refused.
    if (!(step > 0.0)) {
      DlgErrorBox("Wavelength step must not be 0", 0, nullptr);
      return 8;
    }
    // The end value is included: 400 to 500 in steps of 50 counts three wavelengths.
    for (double d = wvlStart; d <= wvlEnd; d += step) ++count;
  } else {
    // Outside mode 1 the list follows the wavelengths of the fit itself.
    count = static_cast<std::size_t>(std::max(ProgramFitProblem().wvls.nwvl, 0));
  }
  if (FitStudyResize(wvlList, count) != 0) {
    DlgErrorBox("Unable to allocate memory", 0, nullptr);
    return 32;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (wvlMode == 1) {
      // Each value is computed from its index rather than by adding up steps, so rounding errors
      // do not build up along the list.
      const double d = wvlStart + static_cast<double>(i) * step;
      wvlList[i] = {d, SpectralToAngstrom(d)};
    } else {
      // The fit's wavelengths are in Angstrom, so here the display value is the converted one; in
      // mode 1 it is the other way round.
      const double a = ProgramFitProblem().wvls.wvl[i];
      wvlList[i] = {AngstromToSpectral(a), a};
    }
  }
  for (const std::int32_t s : layerSelection) {
    // A selection may name a layer that is no longer in the list; it is passed over.
    if (s < 0 || static_cast<std::size_t>(s) >= analysisLayers.size()) continue;
    FitStudyLayerEntry& e = analysisLayers[static_cast<std::size_t>(s)];
    if (FitStudyResize(e.stats, count) != 0) {
      DlgErrorBox("Unable to allocate memory", 0, nullptr);
      return 32;
    }
    for (std::size_t i = 0; i < count; ++i) {
      OptConstWvlRecord& r = e.stats[i];
      r.wvl = wvlList[i].first;
      r.wvlA = wvlList[i].second;
      // The reference is read from the model as it stands now. The list therefore has to be built
      // after the reference fit and before the first repeated fit changes the parameters.
      r.reference = e.layer != nullptr ? LayerTensorComponent(cx, e.layer, r.wvlA, 0, OptConstForm)
                                       : Complex{0.0, 0.0};
      // A record may have been used before, so its sample counts go back to zero before this run's
      // fits are added.
      r.first.num = 0;
      r.second.num = 0;
    }
  }
  return 0;
}

// Call this straight after a repeated fit, while the model still holds that fit's parameters; the
// next pass of the run sets them back to the reference. The wavelengths and selected layers are
// those FitResultAnalysis_WvlList prepared.
void FitResultAnalysis::OptConstAddSamples(CalcContext& cx, double w) {
  for (const std::int32_t s : layerSelection) {
    if (s < 0 || static_cast<std::size_t>(s) >= analysisLayers.size()) continue;
    FitStudyLayerEntry& e = analysisLayers[static_cast<std::size_t>(s)];
    for (OptConstWvlRecord& r : e.stats) {
      const Complex v = e.layer != nullptr
                            ? LayerTensorComponent(cx, e.layer, r.wvlA, 0, OptConstForm)
                            : Complex{0.0, 0.0};
      // The real part goes to the first component and the imaginary part to the second, the same
      // split the graphs and the table use for the reference.
      RunningStats_AddWeighted(r.first, v.re, w);
      RunningStats_AddWeighted(r.second, v.im, w);
    }
  }
}

namespace {

// F of the figure of merit: 1.65 scaled from the repeated fits' mean
// number of data points to the reference fit's.
double FomFactor(const FitResultAnalysis& a) {
  // Record 0 is the reference fit. If it is absent or has no data points, the plain 1.65 is used.
  // A mean of 50 points against 100 in the reference gives 1.65 * sqrt(0.5), about 1.167.
  const double nRef = a.fitRecords.empty() ? 0.0 : a.fitRecords[0].outcome.ndata;
  return nRef > 0.0 ? 1.65 * std::sqrt(a.dataPointStats.xave / nRef) : 1.65;
}

// The model number is printed from 1 and only for slots after the first: slot 1 reads as model 2,
// slot 0 shows the layer number alone.
std::string LayerLine(const FitStudyLayerEntry& e) {
  std::string t = StrPrintf("layer#\t%d", e.layerIndex);
  if (e.slot > 0) t += StrPrintf("\tmodel#\t%d", e.slot + 1);
  return t;
}

// The layer's present name is preferred; the stored label serves when the entry has no layer.
std::string DisplayName(const FitStudyLayerEntry& e) {
  return e.layer != nullptr ? std::string(e.layer->LayerName()) : e.label;
}

}  // namespace

int FitResultAnalysis::FitResultAnalysis_OptConst(RtfWindow* w) {
  if (w == nullptr) return -1;
  // The guard list holds the graph state that is changed below and has to live until the last
  // graph is drawn.
  VarGuardList guards;
  StudyGuardGraph(guards);
  // OptConstForm decides what the two components are: nonzero means n and k, zero means eps1 and
  // eps2. The titles and labels follow it.
  const bool nk = OptConstForm != 0;
  const double F = FomFactor(*this);
  const double dev = optConstDeviations;
  int processed = 0;
  for (const std::int32_t s : layerSelection) {
    if (s < 0 || static_cast<std::size_t>(s) >= analysisLayers.size()) break;
    const FitStudyLayerEntry& e = analysisLayers[static_cast<std::size_t>(s)];
    ++processed;
    RtfWindow_TextLine(w, LayerLine(e), 1);
    const std::size_t t = e.stats.size();
    // Four curves share each array: reference, average, average less the figure of merit, and
    // average plus it. They are interleaved by wavelength, so curve 1 at wavelength 2 is element 4
    // * 2 + 1 = 9, and curve[] carries the curve number.
    std::vector<double> x(4 * t), curve(4 * t), v1(4 * t), v2(4 * t);
    for (std::size_t i = 0; i < t; ++i) {
      const OptConstWvlRecord& r = e.stats[i];
      const double f1 = F * r.first.sigx;
      const double f2 = F * r.second.sigx;
      const double a1[4] = {r.reference.re, r.first.xave, r.first.xave - f1, r.first.xave + f1};
      const double a2[4] = {r.reference.im, r.second.xave, r.second.xave - f2, r.second.xave + f2};
      for (int c = 0; c < 4; ++c) {
        const std::size_t k = 4 * i + static_cast<std::size_t>(c);
        x[k] = r.wvl;
        curve[k] = c;
        v1[k] = a1[c];
        v2[k] = a2[c];
      }
    }
    const std::string title = DisplayName(e);
    const char* unit = SpectralUnitSymbol();
    const std::string y1 = nk ? "n" : "\\se\\n\\v1\\n", y2 = nk ? "k" : "\\se\\n\\v2\\n";
    // With fill false the graph is set up again over the data of the preceding call, so such a
    // call must follow one that filled the same arrays.
    const auto draw = [&](int kind, const std::vector<double>& X, const std::vector<double>& C,
                          const std::vector<double>& A, const std::vector<double>& B,
                          const std::string& t1, const std::string& t2,
                          const std::vector<std::string>& labels, const std::vector<int>& symbols,
                          const std::vector<int>& colours, bool fill) {
      if (fill) {
        GenGraph_ResetLabels();
        GraphGeneral_Fill(0, 1, X, C, A, B);
      }
      GenGraph_Setup(0, kind, 0, 0, 0, title.c_str(), unit, t1.c_str(), t2.c_str(), labels, symbols,
                     colours);
      RtfWindow_NewLine(w, 2);
      StudyReportGraph(w, 12.0);
    };
    // The debug graph shows both components at once and so needs eight labels, four for each, in
    // the same order as the curve numbers.
    if (debugDumps != 0) {
      std::vector<std::string> labels;
      if (nk) {
        for (const char* c : {"n", "k"}) {
          labels.push_back(StrPrintf("%s\\vref", c));
          labels.push_back(StrPrintf("%s\\vave", c));
          labels.push_back(StrPrintf("%s\\vave\\^-%.1f*\\ss\\n\\v%s", c, dev, c));
          labels.push_back(StrPrintf("%s\\vave\\^+%.1f*\\ss\\n\\v%s", c, dev, c));
        }
      } else {
        for (const char* c : {"1", "2"}) {
          labels.push_back(StrPrintf("\\se\\n\\v%s\\n ref", c));
          labels.push_back(StrPrintf("\\se\\n\\v%s\\n ave", c));
          labels.push_back(
              StrPrintf("\\se\\n\\v%s\\n-%.1f*\\ss\\n\\v\\se\\n\\v\\v%s\\n", c, dev, c));
          labels.push_back(
              StrPrintf("\\se\\n\\v%s\\n+%.1f*\\ss\\n\\v\\se\\n\\v\\v%s\\n", c, dev, c));
        }
      }
      draw(2, x, curve, v1, v2, y1, y2, labels, {0, 1, 1, 1, 0, 2, 2, 2}, {0, 1, 2, 3, 0, 1, 2, 3},
           true);
    }
    const std::vector<std::string> four = {"ref fit", "ave", "ave-FOM", "ave+FOM"};
    draw(0, x, curve, v1, v2, y1, y2, four, {0, 1, 1, 1}, {0, 1, 2, 3}, true);
    draw(1, x, curve, v1, v2, y2, y2, four, {0, 1, 1, 1}, {0, 1, 2, 3}, false);
    // The figure of merit of both components.
    std::vector<double> fx(t), fc(t), f1(t), f2(t);
    // One curve per component here, so fc stays at zero for each point.
    for (std::size_t i = 0; i < t; ++i) {
      fx[i] = e.stats[i].wvl;
      f1[i] = F * e.stats[i].first.sigx;
      f2[i] = F * e.stats[i].second.sigx;
    }
    const std::string fom1 = nk ? "FOM(n)" : "FOM(\\se\\n\\v1\\n)";
    const std::string fom2 = nk ? "FOM(k)" : "FOM(\\se\\n\\v2\\n)";
    draw(2, fx, fc, f1, f2, fom1, fom2, {fom1, fom2}, {0, 1}, {0, 1}, true);
  }
  // The closing step is taken only if at least one layer was drawn.
  if (processed > 0) {
    StudyGraphsDone(guards);
  }
  return 0;
}

int FitResultAnalysis::FitResultAnalysis_OptConstReport(RtfWindow* w) {
  if (w == nullptr) return 0;
  const bool nk = OptConstForm != 0;
  const double F = FomFactor(*this);
  // The wavelength column is repeated before each of the three column groups, so each group can be
  // plotted from the table on its own.
  const std::string W = StrPrintf("wvl(%s)", SpectralUnitSymbol());
  for (const std::int32_t s : layerSelection) {
    if (s < 0 || static_cast<std::size_t>(s) >= analysisLayers.size()) break;
    const FitStudyLayerEntry& e = analysisLayers[static_cast<std::size_t>(s)];
    RtfWindow_NewLine(w, 2);
    RtfWindow_TextLine(w, analysisName + " Optical Constant Analysis:", 1);
    RtfWindow_TextLine(w, DisplayName(e), 1);
    RtfWindow_TextLine(w, LayerLine(e), 1);
    RtfWindow_TextLine(w,
                       nk ? W + "\tn_ref\tn_ave\tn_min\tn_max\t" + W +
                                "\tk_ref\tk_ave\tk_min\tk_max\t" + W + "\tFOM(n)\tFOM(k)"
                          : W + "\teps1_ref\teps1_ave\texp1_min\teps1_max\t" + W +
                                "\teps2_ref\teps2_ave\texp2_min\teps2_max\t" + W +
                                "\tFOM(eps1)\tFOM(eps2)",
                       1);
    // The min and max columns are the extreme values met in the repeated fits, not the average
    // with the figure of merit taken off or added, which is what the graphs draw.
    for (const OptConstWvlRecord& r : e.stats)
      RtfWindow_TextLine(
          w,
          StrPrintf("%f\t%.6g\t%.6g\t%.6g\t%.6g", r.wvl, r.reference.re, r.first.xave, r.first.xmin,
                    r.first.xmax) +
              StrPrintf("\t%f\t%.6g\t%.6g\t%.6g\t%.6g", r.wvl, r.reference.im, r.second.xave,
                        r.second.xmin, r.second.xmax) +
              StrPrintf("\t%f\t%.6g\t%.6g", r.wvl, F * r.first.sigx, F * r.second.sigx),
          1);
    RtfWindow_TextLine(w, "FOM: 1.65*stdev (90% confidence limit)", 1);
    // The run sets rescaled when its refill can change the number of data points.
    if (rescaled != 0)
      RtfWindow_TextLine(w,
                         "For comparison, Monte Carlo FOM values are rescaled to account for "
                         "difference in data points for repeated fits as compared to number for "
                         "reference fit.",
                         1);
  }
  return 0;
}
