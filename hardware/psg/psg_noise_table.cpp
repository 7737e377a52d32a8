// The one-revolution noise estimate table: the generator's preamplifier
// model against the monochromator's older detector records, for four
// detectors over six decades of signal.
#include <string>

#include "core/log.h"
#include "core/scalar_functions.h"
#include "core/str_utils.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_fitter.h"

double PSG_Class::PsgNoiseEstimate(double dc, double a, double b, int, int det) const {
  return DetElemNoise(dc, a, b, det);
}

int PSG_Class::Estimate1RevNoise2_new() {
  for (int variant = 0; variant < 2; ++variant) {
    LogDiagnose(variant == 0 ? "PSG noise test: Estimate1RevNoise2_new"
                             : "PSG noise test: Estimate1RevNoise2_old");
    // Counted in half steps so that the thirteen rows never depend on a
    // sum of rounded steps.
    for (int step = -6; step <= 6; ++step) {
      const double x = step * 0.5;
      const double s = PowValue(10, x);
      std::string row = StrPrintf("%.3f\t%.2g\t", x, s);
      for (int d = 0; d < 4; ++d) {
        double v = 0.001;
        if (variant == 0)
          v = PsgNoiseEstimate(s, 1, 0, 0, d);
        else if (CurMono != nullptr)
          v = CurMono->MonoDetNoiseEstimate(s, 1, 0, 0, d);
        // Appended piece by piece: GCC 12 misreads a temporary's
        // concatenation here as an oversized copy (-Wstringop-overflow).
        row += '\t';
        row += StrPrintf("%.6g\t", v);
      }
      LogDiagnoseS(row);
    }
  }
  return 0;
}
