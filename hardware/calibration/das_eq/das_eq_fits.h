// The staged fits of one detector's DAS equalisation compensation against
// the calibration's gain points: the A/D entry (`DasEqComp_FitAD`) or the
// detector entry (`DasEqComp_FitDET`). Parameters are added stage by
// stage; a stage that does not lower the merit enough is undone. An
// accepted result is written to hardware.cnf; a result without enough
// sensitivity is replaced by no correction (its key removed).
#pragma once

#include <string>

#include "hardware/das_eq/das_eq_comp.h"

// 1, or -999 (nothing changed) with fewer than two gain points.
int DasEqComp_FitAD(DasEqComp& c);
int DasEqComp_FitDET(DasEqComp& c);
// "Mag0=..±.. As0=..±.., Mag1=.. As1=.., PowMag=.. PowAs=.., Mag2=.. As2=.."
// with each parameter's 90 % error bar (-1 for one not in the fit).
std::string DasEqComp_FitSummaryAD(const DasEqComp& c);
std::string DasEqComp_FitSummaryDET(const DasEqComp& c);
// Both entries written to hardware.cnf (DasEq_ConfigWrite), the keys'
// previous values logged first to current.log. 0.
int DasEqComp_ConfigWriteLogged(DasEqComp& c);
// The four parameter lines to current.log.
void DasEqComp_FitLogAD(const DasEqComp& c);
void DasEqComp_FitLogDET(const DasEqComp& c);
