// The fit summary lines the calibration stages and drivers write to
// diagnose.log, and the names of the indexed per-detector and per-slot fit
// parameters.
#include <string>

#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_fitter.h"

// Builds the indexed parameter names and writes fit summaries. The names must match at adding and
// lookup, since bars are found by name.
std::string ParmNameAs(int index) { return StrPrintf("As%d", index); }
std::string ParmNameAttn(int index) { return StrPrintf("Attn%d", index); }
std::string ParmNamePsi(int index) { return StrPrintf("Psi%d", index); }
std::string ParmNameDel(int index) { return StrPrintf("Del%d", index); }

// Pads short labels to 12 characters so the log lines align: FCWin gets seven spaces. Longer
// labels are not cut, and null gives an unpadded empty text.
std::string CalFitLabel(const char* label) {
  std::string text = label != nullptr ? label : "";
  if (label != nullptr && text.size() < 12) text.append(12 - text.size(), ' ');
  return text;
}

namespace {

constexpr int kCalFitLogMostParms = 100;

std::string CalFitLogCounts(const PSG_Class& g) {
  std::string text = StrPrintf("Num=%d, nFit=%d, ChiSq=%.9g", g.PointCount, g.parmCount, g.merit);
  if (g.havewindows != 0 || g.calcwindows != 0)
    text += StrPrintf(", hwin=%d, cwin=%d", g.havewindows, g.calcwindows);
  return text;
}

}  // namespace

void PSG_Class::CalFitLog(const char* label) {
  if (fitLog == 0 && DL_Calib.load() < 1) return;
  // Runs before the merit and the bars are read, and is skipped along with the logging when both
  // switches are off.
  SRFit_Fit(0);
  std::string line = CalFitLabel(label) + ": " + CalFitLogCounts(*this);
  // Caps the single line at 100 parameters, while nFit still reports the full count.
  const int shown = parmCount < kCalFitLogMostParms ? parmCount : kCalFitLogMostParms;
  for (int i = 0; i < shown; ++i) {
    const SRFitParm& p = parms[static_cast<std::size_t>(i)];
    line += StrPrintf(", <%s> = %g\xB1%g", p.name.c_str(), *p.value, SRFit_ParmError(i));
  }
  LogDiagnoseEx(line.c_str(), 1);
}

// Writes one line per parameter with its limits and without that cap.
void PSG_Class::CalFitLogFull() {
  if (fitLog == 0 && DL_Calib.load() < 1) return;
  SRFit_Fit(0);
  LogDiagnoseS(CalFitLogCounts(*this));
  for (int i = 0; i < parmCount; ++i) {
    const SRFitParm& p = parms[static_cast<std::size_t>(i)];
    LogDiagnoseS(StrPrintf("i=%d, <%s>=%.6g\xB1%.6g, [%g:%g]", i, p.name.c_str(), *p.value,
                           SRFit_ParmError(i), p.lower, p.upper));
  }
}
