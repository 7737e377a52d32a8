// Global fits: many short fits from different starting values, keeping the
// best. A grid over the bounds of the parameters with a guess count above 1
// (GlobalGrid), quasi-random Sobol points inside the bounds (GlobalRandom),
// and random perturbations along the principal axes of the covariance with a
// self-adjusting scale (GlobalAgitation).
#pragma once

#include <string>

extern int GlobalKind;     // 0 grid, 1 random, 2 perturbation
extern int GlobalFitType;  // 1 normal or 6 extended
extern double GlobalBestMSE;
extern int GuessCounter;
extern int GuessTotal;
extern double AgitationT;
extern double AgitationR;
extern double AgitationF;
// What the fit window draws in state 3.
std::string FitProgressText();
// Sets that text (the point-by-point fits' progress).
void SetFitProgressText(const std::string& text);

void GlobalFitCmd(int kind, int type);
void GlobalFit();
int GlobalGrid(int depth);
int GlobalRandom(int count);
int GlobalAgitation(int count);
void AgitationFit(double t);

void FitGlobal_ResetForTests();
