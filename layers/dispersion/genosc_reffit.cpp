// Fitting the general oscillator layer to its reference material: the layer
// is its own least-squares fitter, the reference's e2 and/or e1 sampled on
// the graph's energy grid are the data, and the parameters chosen by the
// fit boxes (rows first, then the poles and the offset, then the gap) are
// varied.
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "core/fit_port.h"
#include "core/layer_dialog_exchange.h"
#include "core/message_boxes.h"
#include "core/time_utils.h"
#include "layers/dispersion/genosc_layer.h"
#include "model/optics/calc_context.h"
#include "model/optics/model.h"
#include "model/model_services.h"
#include "platform/ui/dialog.h"

namespace {

constexpr int kGenoscReffitFitButton = 3021;

// An error box over the layer's open dialog, else over the main window.
int GenOscBox(LayerDialogExchange* dialog, bool logged, const char* text, int urgent,
              const char* title) {
  if (dialog != nullptr)
    return logged ? dialog->DlgErrorBoxLogged(text, urgent, title)
                  : dialog->DlgErrorBox(text, urgent, title);
  return logged ? ErrorBoxLogged(text, urgent, title) : ErrorBoxEx(text, urgent, title);
}

// Parameters of "Pole" and "Sellmeier" rows and An, Bn, Cn of "Cauchy" rows
// act on e1 only.
bool TouchesE1Only(int type, int k) { return type == 3 || type == 4 || (type == 5 && k < 3); }

}  // namespace

// Estimates the energy span a to b in which row r acts and reports whether it overlaps lo to hi.
// The amplitude (k == 0) gets a wider span because its tails reach further. With En = 3 and Br =
// 0.5 a "Lorentz" row spans 2 to 4, but 0.5 to 5.5 for its amplitude, so a range of 4.5 to 6 keeps
// only the amplitude.
bool GenOscLayer::GenOsc_OscInRange(int r, int k, double lo, double hi) {
  if (r < 1 || r > count) return false;
  // The conversion below works on this copy, so the row keeps its own form and values. Each call
  // overwrites scratch.
  scratch = rows[r];
  if (scratch.form != 0) GenOsc_ConvertOsc(scratch, scratch.type, 0);
  const double* p = scratch.parms;
  const bool wide = k == 0;
  double a = 0.0, b = 0.0;
  switch (scratch.type) {
    // These types have no band to locate, so their parameters count as in range whatever lo and hi
    // are.
    case 3:
    case 4:
    case 5:
    case 6:
    case 14:
    case 15: return true;
    case 7:
    case 16:
    case 26: {
      // Type 16 uses the layer's common gap; the other two carry their own in parameter 3.
      const double eg = scratch.type == 16 ? Egap : p[3];
      a = wide ? eg - 4 * p[2] : eg;
      b = wide ? p[1] + 8 * p[2] : p[1] + 2 * p[2];
      break;
    }
    case 21:
      a = wide ? p[1] - 4 * p[2] : p[1] - 2 * p[2];
      b = wide ? p[1] + 2 * p[3] : p[1] + p[3];
      break;
    case 22:
    case 23:
      a = p[1] - (wide ? 4 : 2) * p[2];
      b = p[3] + (wide ? 4 : 2) * p[2];
      break;
    case 24:
    case 25: {
      const double eg = scratch.type == 25 ? Egap : p[1];
      a = eg - (wide ? 6 : 2) * p[2];
      // Absorption goes on above the gap, so the upper end is a fixed high energy, not one derived
      // from the width.
      b = 50.0;
      break;
    }
    case 27:
    case 28:
    case 30:
      a = p[1] - (wide ? 2 : 1) * p[3];
      b = p[1] + (wide ? 2 : 1) * p[4];
      break;
    case 29:
      a = p[1] - (wide ? 2 : 1) * p[3];
      b = p[1] + (wide ? 4 : 2) * p[2];
      break;
    default:  // the peak types, and codes evaluated as "Lorentz"
      a = p[1] - (wide ? 5 : 2) * p[2];
      b = p[1] + (wide ? 5 : 2) * p[2];
      break;
  }
  auto inside = [&](double e) { return e >= lo && e <= hi; };
  // The span overlaps if either end lies in the range or if it encloses the range. The last test
  // covers a span whose ends come out reversed.
  return inside(a) || inside(b) || (a <= lo && b >= hi) || (b <= lo && a >= hi);
}

// Samples the reference on the graph's grid and returns the number of points, or 0 if memory runs
// out.
int GenOscLayer::GenOsc_LoadReferenceData(CalcContext& cx, LayerDialogExchange* dialog) {
  GenOsc_ValidateRange();
  const double lo = graphRange[0], hi = graphRange[1], step = graphRange[2];
  // The small term absorbs rounding in the division: a quotient of 49.9999999999 counts as 50
  // steps and so gives 51 points.
  const long n = static_cast<long>(std::floor((hi - lo) / step + 1e-9)) + 1;
  try {
    refWvl.resize(static_cast<std::size_t>(n));
    refE2.resize(static_cast<std::size_t>(n));
    refE1.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    // A failure in a later resize would leave the three arrays with different lengths, so all are
    // emptied.
    refWvl.clear();
    refE2.clear();
    refE1.clear();
    GenOscBox(dialog, true, "GO: nDataAlloc=0", 0, nullptr);
    return 0;
  }
  for (long j = 0; j < n; ++j) {
    const std::size_t u = static_cast<std::size_t>(j);
    // Energy in eV becomes wavelength in Angstrom: 2 eV gives 6200.
    const double wvl = 12400.0 / (lo + static_cast<double>(j) * step);
    Complex e{1.0, 0.0};
    if (reference != nullptr) reference->GetEpsilon(cx, &e, wvl);
    refWvl[u] = wvl;
    refE2[u] = e.im;
    refE1[u] = e.re;
  }
  for (SRFitChannel& c : channels) c = SRFitChannel{};
  return static_cast<int>(n);
}

// Collects the parameters, samples the reference, fits and reports. Returns 0 after a message if
// there is nothing to fit, else 1; the fitted values stay in the layer until GenOsc_ResetFit takes
// them back.
int GenOscLayer::GenOsc_FitToReference(LayerDialogExchange* dialog) {
  if (dialog != nullptr && dialog->DlgWindow() != nullptr) {
    dialog->DlgGetData();
  }
  if (reference == nullptr) {
    GenOscBox(dialog, false, "No Reference Material Defined", 0, nullptr);
    return 0;
  }
  // Mode 0 fits e2 alone, which the poles and the offset do not enter, so it needs at least one
  // row. The other modes can go on without rows.
  if (count == 0 && graphMode == 0) {
    GenOscBox(dialog, false, "No Oscillators Defined", 0, nullptr);
    return 0;
  }
  GenOsc_ValidateRange();
  SRFit_Clear();
  const int layer = CurrentLayerIndex, model = CurrentModelIndex;
  for (int r = 1; r <= count; ++r) {
    const GenOscTypeInfo* info = GenOsc_TypeInfo(rows[r].type);
    const int parmCount = info != nullptr ? info->parmCount : 3;
    for (int k = 0; k < parmCount; ++k) {
      // Fit boxes are numbered 10 * r + k, so parameter 1 of row 2 is 21. Rows start at 1, which
      // leaves 0 to 5 free for the layer's own parameters.
      if (ports::Fit().IsFitParm(layer, 1, 10 * r + k, model) == 0) continue;
      if (rows[r].enabled == 0) continue;
      if (restrictFlag != 0 && !GenOsc_OscInRange(r, k, graphRange[0], graphRange[1])) continue;
      const bool e1Only = TouchesE1Only(rows[r].type, k);
      // Mode 2 fits e1 alone and varies just the parameters that leave e2 untouched.
      if ((graphMode == 0 && e1Only) || (graphMode == 2 && !e1Only)) continue;
      double low = 1e-5, high = 1000.0, step = 0.0001;
      const GenOscRange g = GenOsc_ParmRange(rows[r].type, k, rows[r].form);
      // -99 means that the default above stays.
      if (g.low != -99.0) low = g.low;
      if (g.high != -99.0) high = g.high;
      if (g.step != -99.0) step = g.step;
      // The fitter holds the address of the live value, so rows must not move until the report has
      // read it.
      SRFit_AddParm(&rows[r].parms[k], "", low, high, 0, step);
    }
  }
  // The poles, the offset and the gap take their own bounds and step: the
  // layer's defaults, else those of an oscillator parameter.
  auto addLayerParm = [&](int i) {
    if (ports::Fit().IsFitParm(layer, 1, i, model) == 0) return;
    double* address = nullptr;
    FitParmAddress(i, &address, nullptr);
    float low = 1e-5f, high = 1000.0f, step = 0.0001f;
    FitParmRange(i, &low, &high, &step);
    SRFit_AddParm(address, "", low, high, 0, step);
  };
  if (graphMode != 0)
    for (int i = 0; i <= 4; ++i) addLayerParm(i);
  addLayerParm(5);
  // Tested before the button caption changes, so this return has nothing to put back.
  if (parmCount == 0) {
    GenOscBox(dialog, false, "No Fit Parameters Defined", 0, nullptr);
    return 0;
  }
  CalcContext& cx = CalcCx();
  const int n = GenOsc_LoadReferenceData(cx, dialog);
  if (n == 0) {
    GenOscBox(dialog, false, "No data available for fit", 0, nullptr);
    return 0;
  }
  std::string caption;
  if (dialog != nullptr && dialog->DlgWindow() != nullptr) {
    caption = platform::GetDlgItemTextS(dialog->DlgWindow(), kGenoscReffitFitButton);
    platform::SetDlgItemText(dialog->DlgWindow(), kGenoscReffitFitButton, "FITTING...");
    dialog->DlgBusyOn();
    WaitWithMessages(10);
  }
  // Must come before the fit, since GenOsc_ResetFit returns to these values.
  SRFit_SaveValues();
  {
    RestoreOnExit keep(fitCx_);
    fitCx_ = &cx;
    SRFit_FitFlagged(30);
  }
  // A cached epsilon may belong to trial values of the fit.
  InvalidateEpsCache();
  if (dialog != nullptr && dialog->DlgWindow() != nullptr) dialog->DlgBusyOff();
  const std::string report = GenOsc_FitReport(n);
  if (dialog != nullptr)
    dialog->DlgInfoBox(report.c_str(), 0, nullptr);
  else
    InfoBoxEx(report.c_str(), 0, nullptr);
  if (dialog != nullptr && dialog->DlgWindow() != nullptr) {
    platform::SetDlgItemText(dialog->DlgWindow(), kGenoscReffitFitButton, caption);
    dialog->DlgPutData();
  }
  return 1;
}

std::string GenOscLayer::GenOsc_FitReport(int nData) {
  char line[200];
  std::snprintf(line, sizeof line, "nFit=%d, nData=%d, MSE=%f", parmCount, nData, merit);
  std::string text = line;
  // The covariance exists only after a fit that ran.
  const bool covariance = alphaBest.Rows() >= parmCount;
  for (int i = 0; i < parmCount; ++i) {
    const SRFitParm& p = parms[static_cast<std::size_t>(i)];
    std::snprintf(line, sizeof line, "\nparm#%d=%.5g", i, *p.value);
    text += line;
    const double diag = covariance ? alphaBest[i][i] : 0.0;
    // The negated comparisons also catch NaN, which would pass a plain "<= 0" test as good.
    if (!(p.error > 0.0) || !std::isfinite(p.error) || !(diag > 0.0)) {
      text += " possible singular parameter";
      continue;
    }
    // The largest correlation, with its sign, from the covariance.
    double best = 0.0;
    int with = 0;
    for (int j = 0; j < parmCount; ++j) {
      if (j == i) continue;
      const double other = alphaBest[j][j];
      // Reads just the lower triangle: the pair 0 and 2 is taken from [2][0] whichever of them is
      // i.
      const double cov = j < i ? alphaBest[i][j] : alphaBest[j][i];
      // Covariance over the root of both variances: 0.9 with variances 1 and 4 gives 0.45.
      const double c = other > 0.0 ? cov / std::sqrt(diag * other) : 0.0;
      if (std::fabs(c) > std::fabs(best)) {
        best = c;
        with = j;
      }
    }
    std::snprintf(line, sizeof line, " \xB1 %.5g    max corr %.3f to #%d, j=%d", p.error, best,
                  with, 1);
    text += line;
  }
  return text;
}

// Undoes the last fit once: clearing saveValid makes a second call return 0 and change nothing.
int GenOscLayer::GenOsc_ResetFit(LayerDialogExchange* dialog) {
  if (saveValid == 0) return 0;
  SRFit_RestoreValues();
  saveValid = 0;
  InvalidateEpsCache();
  if (dialog != nullptr && dialog->DlgWindow() != nullptr) {
    dialog->DlgPutData();
  }
  return 1;
}
