// The remote commands of the main regression: the fits, the MSE
// calculation and the results. Each handler reads the argument text of the
// running command and leaves its reply in DDE_Return ("OK" unless set).
#pragma once

#include "platform/win_types.h"

void FitNormalCmd();      // "fitnormal"
void FitExtendedCmd();    // "fitextended", "fitxform"
void FitGlobalCmd();      // "fitglobal"
void CalcMseCmd();        // "calcmse"
void FitCopyCmd();        // "fitcopy" (to the clipboard; the reply stays "OK")
void FitGetCmd();         // "fitget"
void FitGetLogCmd();      // "fitgetlog"
void CorrelationMatrixCmd();  // "correlationmatrix"
void FitPtByPtCmd();          // "fitptbypt": the point-by-point fit (type 0)
void FitLastPointCmd();       // "fitlastpoint": the last slice of a growing dynamic set

// The fit's commands of the fit-running "&Cancel" bar: 5009 ends the fit
// after the current iteration, 5025 (or 5009 with Ctrl or Shift held) in
// the middle of it. 0 when taken.
LRESULT FitCancelCommandHandler(UINT msg, WPARAM wp, LPARAM lp);
