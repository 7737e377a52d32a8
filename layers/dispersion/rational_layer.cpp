/*
 * Evaluates a rational function of photon energy whose coefficients depend on temperature and
 * alloy fraction, and loads its tables. A material block or the environment exchange fills
 * columns, ncoef, total, coef and method; GetEpsilon then gets the basis values from RationalBasis
 * and sums the polynomials. The coefficients form one flat list with no markers, so the counting
 * in ReadMaterialBlock and the consumption in GetEpsilon must agree on which table cells take
 * part.
 */
#include "layers/dispersion/rational_layer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"

void RationalBasis(int method, double T, double x, double Tlow, double Thigh, double xlow,
                   double xhigh, double tau[4], double xi[4]) {
  // Any method other than 1 or 2 leaves these zeros, which makes the numerator 0 and the
  // denominator 1 in GetEpsilon.
  for (int i = 0; i < 4; ++i) tau[i] = xi[i] = 0.0;
  if (method == 1) {
    tau[0] = xi[0] = 1.0;
    for (int i = 1; i < 4; ++i) {
      tau[i] = tau[i - 1] * T;
      xi[i] = xi[i - 1] * x;
    }
  } else if (method == 2) {
    // Maps the range onto -1 to 1: with limits 0 and 100, T = 75 gives (150 - 100) / 100 = 0.5.
    const double u = (2.0 * T - (Tlow + Thigh)) / (Thigh - Tlow);
    const double v = (2.0 * x - (xlow + xhigh)) / (xhigh - xlow);
    auto p = [](int n, double w) {
      switch (n) {
        case 1: return w;
        case 2: return (3.0 * w * w - 1.0) / 2.0;
        case 3: return (5.0 * w * w * w - 3.0 * w) / 2.0;
        default: return (35.0 * w * w * w * w - 30.0 * w * w + 3.0) / 8.0;
      }
    };
    tau[0] = 1.0;
    for (int n = 1; n <= 3; ++n) tau[n] = std::sqrt(n + 0.5) * p(n, u);
    // Shifted by one: xi[0] holds the degree 1 term, so the alloy expansion has no constant here,
    // unlike in method 1.
    for (int n = 1; n <= 4; ++n) xi[n - 1] = std::sqrt(n + 0.5) * p(n, v);
  }
}

RationalLayer::RationalLayer() : AlloyTempLaw(kFractionAndTemperature) {
  kind = 44;
  template_name = "LAYER_ALLOYTEMP_DLG";
}

Complex* RationalLayer::GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) {
  const int F = columns;
  double tau[4];
  double xi[4];
  RationalBasis(static_cast<int>(method[3]), T, x, method[4], method[5], method[6], method[7], tau,
                xi);
  const double E = 12415.0 / wvl;
  const Complex s{0.0, E};
  Complex power[kMaxColumns];
  // Stays uninitialised beyond F; with F = 0 neither sum below runs and the result is 0 / 1.
  if (F > 0) power[0] = {1.0, 0.0};
  for (int i = 1; i < F; ++i) power[i] = ComplexMul(power[i - 1], s);
  int next = 0;
  Complex N{0.0, 0.0};
  // next runs on across all calls, so the call order below is the storage order of coef. The test
  // against total drops terms the table asks for beyond the stored coefficients.
  auto addTerms = [&](Complex& sum, int n, const double* basis, Complex sp) {
    for (int k = 0; k < n && next < total; ++k) {
      sum = ComplexAdd(sum, RealMulComplex(coef[next++] * basis[k], sp));
    }
  };
  for (int c = 0; c < F; ++c) {
    // Columns run from the highest power down: with F = 3, column 0 takes s squared and column 2
    // the constant.
    const Complex sp = power[F - 1 - c];
    addTerms(N, ncoef[0][c], tau, sp);
    addTerms(N, ncoef[2][c], xi, sp);
  }
  // The denominator's constant term is fixed at 1, so its loop stops one column early and the last
  // column of ncoef rows 1 and 3 is not used.
  Complex D{1.0, 0.0};
  for (int c = 0; c + 1 < F; ++c) {
    const Complex sp = power[F - 1 - c];
    addTerms(D, ncoef[1][c], tau, sp);
    addTerms(D, ncoef[3][c], xi, sp);
  }
  *out = ComplexDiv(N, D);
  return out;
}

int RationalLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  auto fail = [](const std::string& text) {
    ErrorBoxEx(text.c_str(), 0, nullptr);
    return 0;
  };
  int table[4][kMaxColumns] = {};
  int F = 0;
  std::string line;
  for (int row = 0; row < 4; ++row) {
    if (!BlockReadLine(stream, line, 999)) return fail("Error in ncoef table");
    int n = 0;
    const char* p = line.c_str();
    for (;;) {
      char* end = nullptr;
      const long v = std::strtol(p, &end, 10);
      // The row ends at the first text that is not an integer.
      if (end == p) break;
      p = end;
      // The table has room for 20 columns and the basis for four terms.
      if (n >= kMaxColumns) {
        return fail(StrPrintf("ncoef table: more than %d columns in row %d", kMaxColumns, row + 1));
      }
      if (v < 0 || v > 4) {
        return fail(StrPrintf("ncoef table: entry %ld in row %d is outside 0 to 4", v, row + 1));
      }
      table[row][n++] = static_cast<int>(v);
    }
    if (row == 0) F = n;
    if (n != F || F == 0) return fail("Error in ncoef table");
  }
  int sum = 0;
  for (int c = 0; c < F; ++c) {
    sum += table[0][c] + table[2][c];
    // Leaves out the last denominator column, as GetEpsilon does; counting it would demand
    // coefficients that are never consumed.
    if (c + 1 < F) sum += table[1][c] + table[3][c];
  }
  if (sum > kMaxCoefficients) {
    return fail(StrPrintf("ncoef table: %d coefficients, more than the limit of %d", sum,
                          kMaxCoefficients));
  }
  BlockReadLine(stream, line, 999);  // the line before the Method line
  double m[5] = {};
  if (!BlockReadLine(stream, line, 999) || BlockParseDoubles(line.c_str(), m, 5) < 5) {
    return fail("Method line must have 5 entries");
  }
  double values[kMaxCoefficients] = {};
  for (int i = 0; i < sum; ++i) {
    if (std::fscanf(stream, "%lf", &values[i]) != 1) return fail("Not enough 'th' entries");
  }
  double extra = 0.0;
  // Here a failed conversion is the good outcome: the list must end at the end of the file or at
  // something that is not a number.
  if (std::fscanf(stream, "%lf", &extra) == 1) return fail("Too many 'th' entries");
  // Members change only from here on, so a block that fails leaves the previous material whole.
  columns = F;
  std::memcpy(ncoef, table, sizeof ncoef);
  total = sum;
  std::memcpy(coef, values, sizeof coef);
  for (int i = 0; i < 5; ++i) method[3 + i] = m[i];
  return 1;
}

void RationalLayer::EnvExchange() {
  EnvFileIODoubles(&x, 1);
  EnvFileIODoubles(&T, 1);
  EnvFileIOInt(&columns);
  EnvFileIOInt(&total);
  EnvFileIODoubles(coef, kMaxCoefficients);
  EnvFileIODoubles(method, 20);
  for (auto& row : ncoef)
    for (int& n : row) EnvFileIOInt(&n);
  if (EnvDirection != 0) return;
  // Counts beyond the layout would index past the tables.
  bool bad = columns < 0 || columns > kMaxColumns || total < 0 || total > kMaxCoefficients;
  for (auto& row : ncoef)
    for (int n : row) bad = bad || n < 0 || n > 4;
  // Zero columns make GetEpsilon return 0 without looking at ncoef, so the bad counts can stay
  // there.
  if (bad) {
    columns = 0;
    total = 0;
    EnvLatchError();
  }
  InvalidateEpsCache();
}
