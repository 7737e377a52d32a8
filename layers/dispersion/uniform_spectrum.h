// One real quantity tabulated on a uniform grid over a spectral axis,
// evaluated by a smoothing quadratic B-spline with linear ends (so that a
// measured spectrum's noise is damped, while a straight line is reproduced),
// and written and read as a named text block.
//
// UniformSpectrumConv can keep its grid uniform in the reciprocal unit
// 12400/x (photon energy in eV against wavelength in Angstrom) and converts
// its arguments to it.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class UniformSpectrum {
 public:
  // The most values a text block may declare.
  static constexpr int kMaxValues = 1000000;

  UniformSpectrum() = default;
  UniformSpectrum(const UniformSpectrum&) = default;
  UniformSpectrum& operator=(const UniformSpectrum&) = default;
  virtual ~UniformSpectrum() = default;

  // Frees the values; 0.
  virtual int Clear();
  // max(n, 3) nodes over [min(a, b), max(a, b)] (values kept where they
  // exist, new ones 0); `ranges` receives each node's basis support. 0, or
  // -1 when the values cannot be sized.
  virtual int Setup(int n, double a, double b, std::vector<std::pair<double, double>>& ranges);
  // The smoothed value at x (grid units).
  virtual double Evaluate(double x) const;
  // step and inverse step from x0, x1 and the count (1 and 1 below two values).
  virtual int UpdateStep();

  // The interpolation at u in grid units.
  double Interpolate(double u) const;

  std::string name;
  double x0 = 0.0;
  double x1 = 0.0;
  std::vector<double> values;
  double step = 1.0;
  double inverseStep = 1.0;
};

class UniformSpectrumConv : public UniformSpectrum {
 public:
  int Clear() override;
  // The base setup; then, with the reciprocal flag set (and a range that does
  // not contain 0), the grid in the reciprocal unit and the supports reported
  // in the range unit.
  int Setup(int n, double a, double b, std::vector<std::pair<double, double>>& ranges) override;
  // x in the range unit.
  double Evaluate(double x) const override;
  int UpdateStep() override;
  // x in the reciprocal unit (a photon energy for a wavelength table).
  virtual double EvaluateReciprocal(double x) const;

  // The text block: start line, header, values, end line. 0, or -1 without
  // a stream.
  int WriteBlock(std::FILE* stream);
  // 0; -1 without a stream or when a line is missing; -2 when a header item
  // or a value is missing (or the count is negative); -4 when the values
  // cannot be sized (or the count is beyond kMaxValues, with a message).
  int ReadBlock(std::FILE* stream, const char* firstLine);

  unsigned char reciprocal = 0;
};

// The environment-file record of a table, in the file's current direction:
// the name, x0 and x1, the values (count, then doubles), then the reciprocal
// flag byte; reading recomputes the step. Returns 0.
int EnvFileIORecord(UniformSpectrumConv& table);
