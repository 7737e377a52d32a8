/*
 * Writes a tab-separated table of the calibration's wavelength dependence to the diagnostic log,
 * between two empty lines. Each row takes one wavelength, gathers the equalisation of four ranges,
 * the window effects and the dispersion terms from the generator's model, and formats them in one
 * call. The heading, the format string and the argument list must keep the same column order.
 */
#include "hardware/calibration/cal_eq_table.h"

#include <string>

#include "core/log.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/psg/psg_fitter.h"
#include "model/optics/window_effects.h"

namespace {

// The wavelengths the ranges' equalisation is referred to, Angstrom.
constexpr double kEqTableRef[4] = {5000, 12000, 2100, 16000};
// Applied to the window terms, whose columns are in degrees.
constexpr double kEqTableRadToDeg = 180.0 / 3.141592653589793238462643383279502884;

}  // namespace

void CalEqTable(PSG_Class& g, double wvl1, double wvl2, int pts) {
  LogDiagnoseFlagS("", 0);
  LogDiagnoseFlagS(DDE_mode.load() != 0 ? "hardcal(" + DDE_ArgsCase + ")" : std::string("hardcal"),
                   0);
  LogDiagnoseFlagS(
      "wvl\teph\tas0\tattn0\txc0\txs0\tas1\tattn1\txc1\txs1\tdiv\tr1\tr2\trt1\trt2\td1\td2\tipd\tK"
      "K\tas2\tattn2\txc2\txs2\tas3\tattn3\txc3\txs3\twvl\teph",
      0);
  // The attachment's window effects, which the calibration keeps.
  WindowEffects_Class& win = g.GlobalWinEffects != nullptr ? *g.GlobalWinEffects : g.WinEffects;
  struct RangeCols {
    double as, attn, xc, xs;
  };
  // pts counts intervals, so both ends get a row: 2000 to 8000 with pts = 3 gives 2000, 4000, 6000
  // and 8000. It must be positive, as it divides the span.
  for (int i = 0; i <= pts; ++i) {
    const double w = wvl1 + i * (wvl2 - wvl1) / pts;
    RangeCols c[4];
    for (int k = 0; k < 4; ++k) {
      // Each range is shown as its difference from its own reference wavelength, so its four
      // columns read 0 there. The factors only make small differences readable: 0.012 in the as
      // column prints as 1.200.
      const double ref = kEqTableRef[k];
      c[k].as = (g.EqAsAt(k, w) - g.EqAsAt(k, ref)) * 100;
      c[k].attn = (g.EqAttnAt(k, w) - g.EqAttnAt(k, ref)) * 1000;
      c[k].xc = (g.DetResponse1At(k, w) - g.DetResponse1At(k, ref)) * 100;
      c[k].xs = (g.DetResponse2At(k, w) - g.DetResponse2At(k, ref)) * 100;
    }
    double r1 = 0, r2 = 0, rt1 = 0, rt2 = 0, d1 = 0, d2 = 0;
    WinRetAtWvl(win, w, r1, r2);
    RtEffectAtWvl(win, w, rt1, rt2);
    DelOffsetAtWvl(win, w, d1, d2);
    // Photon energy in eV from Angstrom: 5000 gives 2.48.
    const double eph = 12400 / w;
    // Ranges 2 and 3 stand after the dispersion columns, apart from 0 and 1. The dispersion calls
    // take the wavelength divided by 10000, which is micrometres: 0.5 for 5000 Angstrom.
    LogDiagnoseFlagS(
        StrPrintf(
            "%.1f\t%.3f \t%.3f\t%.5f\t%.3f\t%.3f \t%.3f\t%.5f\t%.3f\t%.3f \t%.3f \t%.3f\t%.3f "
            "\t%.3f\t%.3f \t%.3f\t%.3f \t%.3f\t%.3f\t%.3f\t%.5f\t%.3f\t%.3f\t%.3f\t%.5f\t%.3f\t"
            "%.3f\t%.1f\t%.3f",
            w, eph, c[0].as, c[0].attn, c[0].xc, c[0].xs, c[1].as, c[1].attn, c[1].xc, c[1].xs,
            g.BeamSpreadAt(w), r1 * kEqTableRadToDeg, r2 * kEqTableRadToDeg, rt1 * kEqTableRadToDeg,
            rt2 * kEqTableRadToDeg, d1 * kEqTableRadToDeg, d2 * kEqTableRadToDeg,
            g.ARDispersion(w / 10000), g.ARKAt(w / 10000), c[2].as, c[2].attn, c[2].xc, c[2].xs,
            c[3].as, c[3].attn, c[3].xc, c[3].xs, w, eph),
        0);
  }
  LogDiagnoseFlagS("", 0);
}
