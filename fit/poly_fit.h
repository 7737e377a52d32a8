// Polynomial fits y = p0 + p1 x + ... with unit weights, on the least-squares
// fitter. PolyFit keeps up to 20 points in itself and lets its owner register
// the coefficients it wants; PolyFitXYW works on three caller-given (or owned)
// arrays and fits up to 8 coefficients in one call, by one undamped
// Gauss-Newton step solved through the SVD, which for a model linear in its
// coefficients is the linear least-squares solution.
#pragma once

#include "fit/srfit.h"

struct RunningStats_Class;

class PolyFit final : public SRFit {
 public:
  PolyFit() { PolyFit_Reset(); }

  void PolyFit_Reset();
  double PolyFit_Eval(double xv) const;

  int NumPoints(int* maxCh) override;  // PolyFit_NumPoints
  int LoadPoint(int i) override;       // PolyFit_LoadPoint
  void EvalPoint(int i) override;      // PolyFit_EvalPoint

  double x[20];
  double y[20];
  double fitted[20];
  double coef[9];
  int xyCount = 0;    // points in use (at most 20)
  int coefCount = 1;  // coefficients used by the evaluation
};

class PolyFitXYW final : public SRFit {
 public:
  PolyFitXYW() { PolyFitXYW_SetArrays(nullptr, nullptr, nullptr); }
  // Owned arrays are kept until PolyFitXYW_Reserve replaces them or
  // PolyFitXYW_FreeArrays frees them; the object frees them when it goes.
  ~PolyFitXYW() override;

  // Attaches three caller-owned arrays (not freed here).
  void PolyFitXYW_SetArrays(double* xs, double* ys, double* fit);
  // Owns three arrays of n + 1 doubles (kept when n is unchanged).
  // 0, or -1 when they cannot be had (the object then has no arrays).
  int PolyFitXYW_Reserve(int n);
  void PolyFitXYW_FreeArrays();
  void PolyFitXYW_AddPoint(double xv, double yv);
  double PolyFitXYW_Eval(double xv) const;
  double PolyFitXYW_Fit(int n);
  void PolyFitXYW_FitStats(int n, RunningStats_Class& stats);

  int NumPoints(int* maxCh) override;
  int LoadPoint(int i) override;
  void EvalPoint(int i) override;

  double* x = nullptr;
  double* y = nullptr;
  double* fitted = nullptr;
  double coef[9] = {};
  int xyCount = 0;
  int coefCount = 1;
  int allocated = -1;  // n of the owned arrays (n + 1 doubles each); -1 when not owned
};
