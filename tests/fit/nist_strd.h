// Reader of the NIST StRD nonlinear-regression files (the public reference
// problems of least-squares fitters) and the model of every problem, shared by
// the fit tests and the fit benchmark.
//
// A file states in its header on which lines its starting values and its data
// stand; every parameter line reads "bK = start1 start2 certified sd", and the
// data lines hold the response y before the predictor x.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace nist {

// One problem as read from its file. The start and certified vectors run in parallel, index 0
// being b1, and so do x and y. NistFit keeps a reference to the problem, so it must outlive the
// fitter.
struct Problem {
  std::string name;        // "MGH09"
  std::string difficulty;  // "Lower", "Average" or "Higher"
  std::vector<double> start1, start2, certified, certifiedSd;
  double residualSumOfSquares = 0.0;
  double residualSd = 0.0;
  int degreesOfFreedom = 0;
  std::vector<double> x, y;
};

namespace detail {
// Accepts a token only if all of it is one finite number: "1.5x", "nan" and a value that overflows
// to infinity are refused. The output may be overwritten even when the result is false.
inline bool ParseDouble(const std::string& token, double& out) {
  if (token.empty()) return false;
  char* end = nullptr;
  out = std::strtod(token.c_str(), &end);
  return end != token.c_str() && *end == '\0' && std::isfinite(out);
}

// Splits on any run of white space; a blank line gives an empty list, which the callers' size
// checks refuse.
inline std::vector<std::string> Tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

// The value after the colon of a "Label:   value" line.
inline bool LabelValue(const std::vector<std::string>& lines, const std::string& label,
                       double& out) {
  // The first line that contains the label decides: if it has no colon, or not exactly one number
  // after it, the search fails without trying later lines.
  for (const std::string& line : lines) {
    const auto at = line.find(label);
    if (at == std::string::npos) continue;
    const auto colon = line.find(':', at);
    if (colon == std::string::npos) return false;
    const auto tokens = Tokens(line.substr(colon + 1));
    return tokens.size() == 1 && ParseDouble(tokens[0], out);
  }
  return false;
}

inline bool LineRange(const std::string& text, const std::string& what, int& first, int& last) {
  const std::regex re(what + R"(\s*\(lines\s+(\d+)\s+to\s+(\d+)\))", std::regex::icase);
  std::smatch m;
  if (!std::regex_search(text, m, re)) return false;
  first = std::atoi(m[1].str().c_str());
  last = std::atoi(m[2].str().c_str());
  return first >= 1 && last >= first;
}
}  // namespace detail

// Reads one file's text. On failure returns false and says why in error.
inline bool Parse(const std::string& text, const std::string& name, Problem& out,
                  std::string& error) {
  using namespace detail;
  // Starts from an empty problem, because the vectors below are appended to. After a failure it
  // may be partly filled.
  out = Problem{};
  out.name = name;
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // Load reads in binary mode, so the carriage return of a CRLF ending is still there and is
      // dropped here.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  int s1 = 0, s2 = 0, d1 = 0, d2 = 0;
  // The comma operator stores the message first and then returns false; the other failures use the
  // same form.
  if (!LineRange(text, "Starting values", s1, s2)) return error = "no starting-value lines", false;
  if (!LineRange(text, "Data", d1, d2)) return error = "no data lines", false;
  // Together with LineRange's check that the first line is at least 1, this keeps every index i -
  // 1 below within the list.
  if (s2 > static_cast<int>(lines.size()) || d2 > static_cast<int>(lines.size()))
    return error = "the file ends before the lines its header names", false;
  for (int i = s1; i <= s2; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i - 1)];
    const auto eq = line.find('=');
    // A line without "=" becomes an empty string, so it has no tokens and fails the size test
    // before any token is read.
    const auto t = Tokens(eq == std::string::npos ? std::string() : line.substr(eq + 1));
    double v[4];
    if (t.size() != 4 || !ParseDouble(t[0], v[0]) || !ParseDouble(t[1], v[1]) ||
        !ParseDouble(t[2], v[2]) || !ParseDouble(t[3], v[3]))
      return error = "bad parameter line " + std::to_string(i), false;
    out.start1.push_back(v[0]);
    out.start2.push_back(v[1]);
    out.certified.push_back(v[2]);
    out.certifiedSd.push_back(v[3]);
  }
  for (int i = d1; i <= d2; ++i) {
    const auto t = Tokens(lines[static_cast<std::size_t>(i - 1)]);
    double y, x;
    if (t.size() != 2 || !ParseDouble(t[0], y) || !ParseDouble(t[1], x))
      return error = "bad data line " + std::to_string(i), false;
    // The file gives the response first, so the first column goes to y and the second to x.
    out.y.push_back(y);
    out.x.push_back(x);
  }
  // LabelValue yields doubles, so the two counts are read into doubles and converted afterwards.
  double dof = 0.0, nobs = 0.0;
  if (!LabelValue(lines, "Residual Sum of Squares", out.residualSumOfSquares) ||
      !LabelValue(lines, "Residual Standard Deviation", out.residualSd) ||
      !LabelValue(lines, "Degrees of Freedom", dof) ||
      !LabelValue(lines, "Number of Observations", nobs))
    return error = "missing certified summary values", false;
  out.degreesOfFreedom = static_cast<int>(dof);
  if (static_cast<int>(nobs) != static_cast<int>(out.x.size()))
    return error = "the number of observations differs from the data lines", false;
  // Observations minus parameters: 14 data lines and 2 parameters require 12. A parameter or data
  // range read wrongly shows up here.
  if (out.degreesOfFreedom != static_cast<int>(out.x.size() - out.start1.size()))
    return error = "the degrees of freedom do not match", false;
  // A file that names no level still parses, with the difficulty left empty.
  for (const char* level : {"Lower", "Average", "Higher"})
    if (text.find(std::string(level) + " Level of Difficulty") != std::string::npos)
      out.difficulty = level;
  error.clear();
  return true;
}

inline bool Load(const std::string& path, const std::string& name, Problem& out,
                 std::string& error) {
  // Only a failed open is reported here; an empty file reaches Parse, which finds no
  // starting-value lines.
  std::ifstream in(path, std::ios::binary);
  if (!in) return error = "cannot open " + path, false;
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str(), name, out, error);
}

using ModelFn = double (*)(const double* b, double x);

// The model formulas as each file states them.
inline ModelFn Model(const std::string& name) {
  // Built once, on the first call. The lambdas capture nothing, so they convert to plain function
  // pointers. The caller's array must hold as many parameters as the formula reads: ENSO goes up
  // to b[8] and so needs nine.
  static const std::map<std::string, ModelFn> models = {
      {"BoxBOD", [](const double* b, double x) { return b[0] * (1.0 - std::exp(-b[1] * x)); }},
      {"Chwirut2", [](const double* b, double x) { return std::exp(-b[0] * x) / (b[1] + b[2] * x); }},
      {"DanWood", [](const double* b, double x) { return b[0] * std::pow(x, b[1]); }},
      {"ENSO",
       [](const double* b, double x) {
         // One cycle has the fixed period 12, while b[3] and b[6] are fitted periods and are
         // divided by, so they must not be zero.
         const double pi = 3.14159265358979323846, w = 2.0 * pi * x;
         return b[0] + b[1] * std::cos(w / 12.0) + b[2] * std::sin(w / 12.0) +
                b[4] * std::cos(w / b[3]) + b[5] * std::sin(w / b[3]) +
                b[7] * std::cos(w / b[6]) + b[8] * std::sin(w / b[6]);
       }},
      {"Gauss1",
       [](const double* b, double x) {
         // A decaying exponential under two Gaussian peaks, centred at b[3] and b[6] with widths
         // b[4] and b[7].
         return b[0] * std::exp(-b[1] * x) +
                b[2] * std::exp(-(x - b[3]) * (x - b[3]) / (b[4] * b[4])) +
                b[5] * std::exp(-(x - b[6]) * (x - b[6]) / (b[7] * b[7]));
       }},
      {"Hahn1",
       [](const double* b, double x) {
         return (b[0] + b[1] * x + b[2] * x * x + b[3] * x * x * x) /
                (1.0 + b[4] * x + b[5] * x * x + b[6] * x * x * x);
       }},
      {"Kirby2",
       [](const double* b, double x) {
         return (b[0] + b[1] * x + b[2] * x * x) / (1.0 + b[3] * x + b[4] * x * x);
       }},
      {"Lanczos1",
       [](const double* b, double x) {
         // Exchanging two amplitude and rate pairs leaves the sum the same, so the starting values
         // influence which order a fit ends in.
         return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-b[3] * x) + b[4] * std::exp(-b[5] * x);
       }},
      {"Lanczos3",
       [](const double* b, double x) {
         return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-b[3] * x) + b[4] * std::exp(-b[5] * x);
       }},
      {"MGH09",
       [](const double* b, double x) { return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]); }},
      {"MGH17",
       [](const double* b, double x) {
         return b[0] + b[1] * std::exp(-x * b[3]) + b[2] * std::exp(-x * b[4]);
       }},
      {"Misra1a", [](const double* b, double x) { return b[0] * (1.0 - std::exp(-b[1] * x)); }},
      {"Misra1c",
       [](const double* b, double x) { return b[0] * (1.0 - std::pow(1.0 + 2.0 * b[1] * x, -0.5)); }},
      {"Rat42", [](const double* b, double x) { return b[0] / (1.0 + std::exp(b[1] - b[2] * x)); }},
      {"Roszman1",
       [](const double* b, double x) {
         const double pi = 3.141592653589793238462643383279;
         return b[0] - b[1] * x - std::atan(b[2] / (x - b[3])) / pi;
       }},
      {"Thurber",
       [](const double* b, double x) {
         return (b[0] + b[1] * x + b[2] * x * x + b[3] * x * x * x) /
                (1.0 + b[4] * x + b[5] * x * x + b[6] * x * x * x);
       }},
  };
  // An unknown name gives a null pointer, so the name must be one of those above before the result
  // is called.
  const auto it = models.find(name);
  return it == models.end() ? nullptr : it->second;
}

// Log relative error: the number of agreeing significant digits.
inline double Lre(double value, double certified) {
  if (value == certified) return 15.0;
  // A certified value of zero has no relative error, so the absolute difference is used.
  const double rel = certified != 0.0 ? std::fabs(value - certified) / std::fabs(certified)
                                      : std::fabs(value - certified);
  // An error of 0.001 gives 3 digits; 11 against a certified 1 gives -1. The cap of 15 is about
  // the precision of a double.
  return std::min(15.0, -std::log10(rel));
}

}  // namespace nist
