/*
 * Tabulates a quantity on evenly spaced nodes and reads it back between them through the nearest
 * node and quadratic weights. Setup fixes the ends and sizes the values, UpdateStep derives step
 * and inverseStep, and Interpolate relies on both, so UpdateStep must follow a change to x0, x1 or
 * the value count. The converting table may hold its ends as 12400/x; its two evaluators differ
 * only in when they convert the argument before the shared interpolation. Reading a text block or
 * an environment record derives the step anew.
 */
#include "layers/dispersion/uniform_spectrum.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"

namespace {

constexpr double kReciprocal = 12400.0;

// 12400/x with 0 taken as 1e-12 of the given sign.
double Reciprocal(double x, double signOf) {
  // A zero argument becomes 1.24e16 with the sign of signOf, so it lands on the side of the axis
  // where the table lies.
  if (x == 0.0) x = signOf < 0.0 ? -1e-12 : 1e-12;
  return kReciprocal / x;
}

}  // namespace

int UniformSpectrum::Clear() {
  // The swap gives the storage back; values.clear() would keep the capacity.
  std::vector<double>().swap(values);
  return 0;
}

int UniformSpectrum::UpdateStep() {
  const std::size_t n = values.size();
  if (n >= 2) {
    // n nodes span n - 1 intervals: 5 nodes from 2 to 10 give a step of 2 and an inverse of 0.5.
    step = (x1 - x0) / static_cast<double>(n - 1);
    inverseStep = 1.0 / step;
  } else {
    step = 1.0;
    inverseStep = 1.0;
  }
  return 0;
}

int UniformSpectrum::Setup(int n, double a, double b,
                           std::vector<std::pair<double, double>>& ranges) {
  const int count = n > 3 ? n : 3;
  try {
    values.resize(static_cast<std::size_t>(count), 0.0);
    ranges.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  x0 = a < b ? a : b;
  x1 = a < b ? b : a;
  UpdateStep();
  for (int i = 0; i < count; ++i) {
    const double xi = x0 + i * step;
    ranges[static_cast<std::size_t>(i)] = {xi - 1.5 * step, xi + 1.5 * step};
  }
  return 0;
}

double UniformSpectrum::Interpolate(double u) const {
  const std::size_t n = values.size();
  if (n == 0) return 0.0;
  if (n == 1) return values[0];
  // The end tests come before the cast, so an argument far outside the grid picks an end node
  // instead of overflowing the index.
  const double r = std::nearbyint((u - x0) * inverseStep);
  std::size_t e = 0;
  if (r >= static_cast<double>(n - 1)) {
    e = n - 1;
  } else if (r > 0.0) {
    e = static_cast<std::size_t>(r);
  }
  const double f = (u - (x0 + static_cast<double>(e) * step)) * inverseStep;
  const double* y = values.data();
  // The end formulas also extrapolate linearly beyond the grid. Half a step inside they give the
  // mean of two nodes, as the inner formula does there, so the curve has no jump.
  if (e == 0) return y[0] + f * (y[1] - y[0]);
  if (e == n - 1) return y[n - 1] + f * (y[n - 1] - y[n - 2]);
  const double f2 = f * f;
  // The weights add up to 1: f = 0 gives 0.75, 0.125 and 0.125, f = 0.5 gives 0.5, 0.5 and 0.
  return (0.75 - f2) * y[e] + ((f2 + f) / 2.0 + 0.125) * y[e + 1] +
         ((f2 - f) / 2.0 + 0.125) * y[e - 1];
}

double UniformSpectrum::Evaluate(double x) const { return Interpolate(x); }

int UniformSpectrumConv::Clear() { return UniformSpectrum::Clear(); }

int UniformSpectrumConv::UpdateStep() { return UniformSpectrum::UpdateStep(); }

int UniformSpectrumConv::Setup(int n, double a, double b,
                               std::vector<std::pair<double, double>>& ranges) {
  const int rc = UniformSpectrum::Setup(n, a, b, ranges);
  if (rc != 0) return rc;
  if (x0 * x1 <= 0.0) reciprocal = 0;
  if (reciprocal == 0) return 0;
  // The ends change places so that the grid still ascends: 2000 to 6200 becomes 2 to 6.2.
  const double r0 = kReciprocal / x1;
  const double r1 = kReciprocal / x0;
  x0 = r0;
  x1 = r1;
  const int count = static_cast<int>(values.size());
  step = (x1 - x0) / (count - 1);
  inverseStep = 1.0 / step;
  for (int i = 0; i < count; ++i) {
    double g = x0 + i * step;
    if (g == 0.0) g = 1e-12;
    const double lowR = g + 1.5 * step;
    const double highR = g - 1.5 * step;
    // A support edge that reaches or crosses zero has no finite reciprocal and becomes a huge
    // limit. With g = 2 and a step of 2.1, highR is -1.15, so the upper limit is 1.24e16.
    const bool lowSame = lowR != 0.0 && (lowR > 0.0) == (g > 0.0);
    const bool highSame = highR != 0.0 && (highR > 0.0) == (g > 0.0);
    ranges[static_cast<std::size_t>(i)] = {lowSame ? kReciprocal / lowR : kReciprocal / -1e-12,
                                           highSame ? kReciprocal / highR : kReciprocal / 1e-12};
  }
  return 0;
}

double UniformSpectrumConv::Evaluate(double x) const {
  return Interpolate(reciprocal != 0 ? Reciprocal(x, x0) : x);
}

double UniformSpectrumConv::EvaluateReciprocal(double x) const {
  return Interpolate(reciprocal == 0 ? Reciprocal(x, x0) : x);
}

int UniformSpectrumConv::WriteBlock(std::FILE* stream) {
  if (stream == nullptr) return -1;
  UpdateStep();
  std::fprintf(stream, "\n\t\tstart_%s", name.c_str());
  std::fprintf(stream, "\n\t\t%s\t%d\t%.12g\t%.12g\t%.12g\t", reciprocal != 0 ? "T" : "F",
               static_cast<int>(values.size()), x0, x1, step);
  std::fputs("\n", stream);
  for (double v : values) std::fprintf(stream, "%.16g\t", v);
  std::fprintf(stream, "\n\tend_%s\n", name.c_str());
  return 0;
}

int UniformSpectrumConv::ReadBlock(std::FILE* stream, const char* firstLine) {
  if (stream == nullptr) return -1;
  std::string line;
  if (firstLine == nullptr && !BlockReadLine(stream, line, std::string::npos)) return -1;
  if (!BlockReadLine(stream, line, std::string::npos)) return -1;
  // Header: flag, count, x0, x1, step.
  char flag[64] = {};
  long count = 0;
  double a = 0.0;
  double b = 0.0;
  double s = 0.0;
  // The stored step must be present but is not used. Until the header is accepted the table keeps
  // its old contents.
  if (std::sscanf(line.c_str(), "%63s %ld %lf %lf %lf", flag, &count, &a, &b, &s) != 5) return -2;
  if (count < 0) return -2;
  if (count > kMaxValues) {
    BlockCountRefused("Uniform spectrum: value count", count, kMaxValues);
    return -4;
  }
  reciprocal = std::strchr(flag, 't') != nullptr || std::strchr(flag, 'T') != nullptr ? 1 : 0;
  x0 = a;
  x1 = b;
  values.clear();
  if (!BlockReadLine(stream, line, std::string::npos)) {
    UpdateStep();
    return -1;
  }
  // The values are taken as the line holds them, so that storage never
  // grows beyond what the file really contains.
  const char* p = line.c_str();
  try {
    while (static_cast<long>(values.size()) < count) {
      char* end = nullptr;
      const double v = std::strtod(p, &end);
      if (end == p) break;
      values.push_back(v);
      p = end;
    }
  } catch (const std::bad_alloc&) {
    values.clear();
    UpdateStep();
    return -4;
  }
  UpdateStep();
  if (static_cast<long>(values.size()) != count) return -2;
  BlockReadLine(stream, line, std::string::npos);  // end line
  BlockReadLine(stream, line, std::string::npos);  // the empty line after it
  return 0;
}

int EnvFileIORecord(UniformSpectrumConv& table) {
  EnvFileIOString(&table.name);
  EnvFileIODoubles(&table.x0, 1);
  EnvFileIODoubles(&table.x1, 1);
  EnvFileIODoubleVector(&table.values);
  // The step is not in the record. A vector over the limit is dropped before the step is derived,
  // which then becomes 1.
  if (EnvDirection == 0 && EnvOk()) {
    if (static_cast<int>(table.values.size()) > UniformSpectrum::kMaxValues) {
      table.values.clear();
      EnvLatchError();
    }
    table.UpdateStep();
  }
  EnvFileIOBytes(&table.reciprocal, 1);
  return 0;
}
