// Running statistics: repeated measurements summarised one sample at a time,
// without keeping the samples. Timed mode also fits a straight line of the
// samples against time (least squares, from running means of t, t^2 and x*t);
// weighted mode forms weighted means and the weighted variance. Angles are
// unwrapped onto a continuous branch before they are accumulated.
// FourierStats_Class and FourierTimeStats_Class bundle accumulators for the
// Fourier coefficients of two harmonics.
#pragma once

#include <cstdint>

class TabStream_Class;

struct RunningStats_Class {
  std::int32_t mode = 0;  // 1 timed, 0 weighted
  std::int32_t num = 0;   // sample count; the owner empties the record by setting it to 0
  double x0 = 0.0;        // the first sample (reference of the second moments)
  double xave = 0.0;      // timed: line value at t = 0; weighted: weighted mean
  double xwave = 0.0;     // timed: mean of x*t; weighted: mean of w*x
  double wave = 0.0;      // timed: mean of t; weighted: mean of w
  double x2wave = 0.0;    // weighted: mean of w*(x - x0)^2
  double x2ave = 0.0;     // timed: mean of (x - x0)^2
  double w2ave = 0.0;     // timed: mean of t^2
  double xmax = 0.0;
  double xmin = 0.0;
  double varx = 0.0;      // timed: variance about the line, >= 0; weighted: weighted variance
  double sigx = 0.0;      // sqrt(varx); 0 when varx < 0
  double last = 0.0;      // the last sample (not written to tables)
  double slope = 0.0;     // timed: slope of the line per unit of t
  double xave_tc = 0.0;   // timed: plain mean of the samples
};

void RunningStats_AddTimed(RunningStats_Class& s, double t, double x);
void RunningStats_AddWeighted(RunningStats_Class& s, double x, double w);
// Angles in degrees. The first lands in [-180, 180) and becomes x0; later ones
// are moved by whole turns (at most two each way) to within 180 of x0.
void RunningStats_AddWeightedAngle(RunningStats_Class& s, double a, double w);
// Unwraps to within 180 degrees of the line fitted so far, evaluated at t.
void RunningStats_AddTimedAngle(RunningStats_Class& s, double t, double a);

// The record in a table: labels, then values in the same order.
int RunningStats_WriteNames(const RunningStats_Class& s, TabStream_Class& table);
int RunningStats_Xchg(RunningStats_Class& s, TabStream_Class& table);

// DC level; re, im, modulus, phase (degrees) of coefficient 1; the same of
// coefficient 2; a phase given by the caller; re1*im1. All weighted mode.
struct FourierStats_Class {
  std::int32_t num = 0;
  RunningStats_Class dc, re1, im1, mod1, phase1, re2, im2, mod2, phase2, phase, product;
};

void FourierStats_Add(FourierStats_Class& s, double dc, double phase, double re1, double im1,
                      double re2, double im2);
// Adds to the first nine accumulators the products of the last values of the
// same accumulators of a and b.
void FourierStats_AddProduct(FourierStats_Class& s, const FourierStats_Class& a,
                             const FourierStats_Class& b);

// re, im, modulus and phase (degrees) of two coefficients over time. The
// accumulators start in timed mode, so that the table layout of an empty
// bundle is the one its samples will have.
struct FourierTimeStats_Class {
  double f = 0.0;
  std::int32_t num = 0;
  std::int32_t hbuf = 0;
  RunningStats_Class re1{.mode = 1}, im1{.mode = 1}, mod1{.mode = 1}, phase1{.mode = 1};
  RunningStats_Class re2{.mode = 1}, im2{.mode = 1}, mod2{.mode = 1}, phase2{.mode = 1};
};

void FourierTimeStats_Add(FourierTimeStats_Class& s, double t, double re1, double im1, double re2,
                          double im2);
int FourierTimeStats_WriteNames(const FourierTimeStats_Class& s, TabStream_Class& table);
int FourierTimeStats_Xchg(FourierTimeStats_Class& s, TabStream_Class& table);
