// Small operations the fit drivers, the fit window and the fit studies
// share: cancelling a running fit, the status word of a finished fit, the
// 90 % error bars and the largest correlation, the one-line result summary,
// putting the start values back, and titling the generated data after a fit.
#pragma once

#include <string>

struct FitOutcomeRecord;

// Menu command 5009 ("&Cancel": after the current iteration) or 5025
// ("Cancel &Immediately", or any cancel with Ctrl or Shift held: in the
// middle of the iteration). 0.
int FitCancelCheck(int command, bool ctrlOrShift);
// Status bits of a finished fit: 0x10 stop request, 0x100 iteration limit,
// 0x1000 abort state, 0x10000 alternative inversion; bit 0 marks any of them.
int FitOutcome_Status(const FitOutcomeRecord& outcome);
// Inverts the curvature matrix into the covariance and sets the error bars
// (unless they are current, or when forced). 0.
int FitErrorBarsCompute(int force);
// Error bars when the fit window shows final results, and the largest
// absolute correlation; pair receives "%s : %s" of its two names.
double FitErrorBars(std::string* pair);
// Appends ", %s=%.5g±%.3g" (shortForm) or "\r\n  %-15.15s\t%.5g±%.3g" per free
// parameter until the text reaches limit - 100 characters.
void FitResultSummaryText(std::string& text, int limit, int shortForm);
void FitRestoreStartValues();
void FitGenerationLabel();
// The correlation of free parameters i and j from the covariance in the
// program problem's system.alpha.
double FitCorrelation(int i, int j);
