// The results of a fit as text: the query form and copy formats of the
// clipboard and the commands "fitcopy", "fitget" and "fitgetlog", the
// tab-separated correlation file of "correlationmatrix" and the text of the
// statistics dialog. Every value and error bar is printed with its fit
// parameter's own number format.
#pragma once

#include <string>

#include "platform/win_types.h"

// The copy format of section "Fit" ("CopyFormat"): bit 0 value and error
// lines, bit 1 one table row, bit 2 values only.
extern int FitCopyFormat;

// The value or error bar of expanded parameter k in its parameter's format;
// "error" for a number that is not finite.
std::string FitParmFormatValue(int k, double value);
std::string FitParmFormatError(int k, double value);

// Results as text: the reply while a remote command runs, else the
// clipboard. Nothing unless the fit window shows final results.
void FitResultsCopy();
// The text FitResultsCopy makes; false when there are no final results.
// remote: the arguments of the running command count; limit: its room.
bool FitResultsText(std::string& text, bool remote, std::size_t limit);
// The correlation file; 0, or -1 when it could not be written (reported).
int FitResultsToFile(const std::string& path, int values, int errorbars);
// The statistics dialog's texts: the correlation matrix (first 31 free
// parameters), the values with their 90 % limits and the largest
// correlation line.
void FitCorrelationTexts(std::string& matrix, std::string& values, std::string& maxLine);
// The statistics dialog "FIT_COREL_DLG" (Ctrl+S, fit window command 5007),
// the error bars computed first when they are not current; 1 for "&Ok".
int FitCorrelationDlg(HWND owner);

// The fit results a remote-command operand or condition reads (lower-case
// name): "mse", "maxcorrelation", "errorbar[name]" or a free parameter's
// name; false without final results or for another name.
bool FitResultRemoteValue(const std::string& name, double& value);

void FitResults_ResetForTests();
