/*
 * Fits a polynomial to measured angle offsets from the configuration and evaluates it at a given
 * angle. The fit object carries the result from AngleCorrectionInit to AngleCorrectionAt, so the
 * first has to run before the second. A bad point resets the fit, so no partial correction
 * remains.
 */
#include "hardware/motion/angle_correction.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"

int AngleCorrectionInit(PolyFit& fit, const std::function<bool(double)>& angleAccepted,
                        double rangeMin, double rangeMax) {
  fit.PolyFit_Reset();
  for (const char* p : {"p0", "p1", "p2", "p3"}) fit.SRFit_RemoveParm(p);
  const std::string text = HardwareCnfGet("ManualAngle", "adjust", "1 0");
  std::istringstream in(text);
  int porder = 1, npoints = 0;
  in >> porder >> npoints;
  // Bounds the count to the size of xs and ys.
  npoints = std::clamp(npoints, 0, 20);
  double xs[20] = {}, ys[20] = {};
  for (int i = 0; i < npoints; ++i) in >> xs[i] >> ys[i];
  // Keeps two more points than coefficients where it can: 5 points with a porder of 4 give 3. The
  // clamp then raises 0 or less to 1, so 2 points still fit a constant.
  if (porder > npoints - 2) porder = npoints - 2;
  porder = std::clamp(porder, 1, 9);
  for (int i = 0; i < npoints; ++i) {
    // The negated comparison also refuses a NaN offset, for which a plain > 0.5 would be false.
    const bool badOffset = !(std::fabs(ys[i]) <= 0.5);
    const bool badAngle = !std::isfinite(xs[i]) || !angleAccepted(xs[i]);
    if (!badOffset && !badAngle) continue;
    std::string msg =
        badOffset ? StrPrintf(
                        "Angle Correction Initialization Error!\nAn offset of %.4lf\xC2\xB0 is out "
                        "of the vaild range of -0.5\xC2\xB0 -  0.5\xC2\xB0.\nPlease look at the "
                        "experimental data below and correct the\n\"hardware.cnf\".  ",
                        ys[i])
                  : StrPrintf(
                        "Angle Correction Initialization Error!\nAn angle of %.2lf\xC2\xB0 is out "
                        "of the vaild range of %.2lf\xC2\xB0 -  %.2lf\xC2\xB0.\nPlease look at the "
                        "experimental data below and correct the\n\"hardware.cnf\".  ",
                        xs[i], rangeMin, rangeMax);
    msg += "No angle correction will be implemented.\n";
    msg += StrPrintf("\nnpoints => %i porder => %i", npoints, porder);
    for (int k = 0; k < npoints; ++k) msg += StrPrintf("\n%.5f\t%.5f", xs[k], ys[k]);
    msg += "\n";
    ShowErrorBoxS(msg);
    fit.PolyFit_Reset();
    return 0;
  }
  // The default text "1 0" ends here, with the fit just reset.
  if (npoints == 0) return 1;
  for (int i = 0; i < npoints; ++i) fit.x[i] = xs[i], fit.y[i] = ys[i];
  fit.xyCount = npoints;
  fit.coefCount = porder;
  const char* names[4] = {"p0", "p1", "p2", "p3"};
  for (int k = 0; k < 4 && k < porder; ++k)
    fit.SRFit_AddParm(&fit.coef[k], names[k], -1e8, 1e8, 0, 0.001);
  fit.SRFit_FitNoLambda(20);
  // Coefficients above p3 are never fitted.
  for (int k = 4; k < 9; ++k) fit.coef[k] = 0;
  return 1;
}

double AngleCorrectionAt(const PolyFit& fit, double angle) {
  return angle < 89 ? fit.PolyFit_Eval(angle) : 0.0;
}
