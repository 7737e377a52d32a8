#include "core/svd.h"

#include "core/time_utils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <new>
#include <utility>

#include "platform/program_folder.h"

namespace {

constexpr int kMaxSweeps = 30;
constexpr double kUnmarkedLimit = 1e100;  // diagonal values at or above this never mark a column
// Entries whose largest lies within 2^+-400 of 1 are decomposed as they are:
// no sum of squares of the reduction can then overflow or underflow.
constexpr int kScaleFreeExponent = 400;
constexpr double kAltTolerance = 1e-16;   // the alternative mode's relative cut before the floor

// The smallest relative cut that a decomposition of an m x n matrix can
// resolve: singular values below max(m, n) * eps * the largest are rounding
// noise, so an exactly dependent column would otherwise survive with a
// step of the size 1 / noise.
double RoundingFloor(int m, int n) { return std::max(m, n) * DBL_EPSILON; }

// sqrt(a^2 + b^2) without destructive overflow or underflow.
double Pythag(double a, double b) {
  const double absa = std::fabs(a);
  const double absb = std::fabs(b);
  if (absa > absb) {
    const double r = absb / absa;
    return absa * std::sqrt(1.0 + r * r);
  }
  if (absb == 0.0) return 0.0;
  const double r = absa / absb;
  return absb * std::sqrt(1.0 + r * r);
}

double SignOf(double magnitude, double sign) {
  return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// +1 for x >= 0, -1 otherwise (NaN included).
double SignNonNegative(double x) { return x >= 0.0 ? 1.0 : -1.0; }

void AppendNumber(std::string& out, const char* format, double value) {
  char buf[400];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

// x = V * diag(1/w) * U^T * b, with 1/w taken as 0 where w is 0.
void BackSubstitute(const SvdWorkMatrix& u, const double* w, const SvdWorkMatrix& v, int m, int n,
                    const double* b, double* x, double* tmp) {
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    if (w[j] != 0.0) {
      for (int i = 0; i < m; ++i) s += u[i][j] * b[i];
      s /= w[j];
    }
    tmp[j] = s;
  }
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int jj = 0; jj < n; ++jj) s += v[j][jj] * tmp[jj];
    x[j] = s;
  }
}

// P (n x m) = V * diag(1/w) * U^T over the non-zero w.
void PseudoInverseInto(const SvdWorkMatrix& u, const double* w, const SvdWorkMatrix& v, int m,
                       int n, SvdWorkMatrix& p) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) {
        if (w[k] != 0.0) s += v[i][k] * u[j][k] / w[k];
      }
      p[i][j] = s;
    }
  }
}

int SvdDecomposeScaled(SvdWorkMatrix& a, int m, int n, double* w, SvdWorkMatrix& v,
                       double* rv1);

}  // namespace

void SvdWorkMatrix::Resize(int rows, int cols) {
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  data_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0.0);
  rows_ = rows;
  cols_ = cols;
}

void SvdWorkMatrix::Clear() {
  std::vector<double>().swap(data_);
  rows_ = 0;
  cols_ = 0;
}

int SvdDecompose(SvdWorkMatrix& a, int m, int n, double* w, SvdWorkMatrix& v, double* rv1) {
  // The matrix is brought to a largest entry near 1 by a power of two, which
  // is exact and leaves U and V bit for bit as they would be, so that no sum
  // or product of the reduction overflows for huge entries or underflows for
  // tiny ones. The singular values are scaled back at the end.
  double largest = 0.0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) largest = std::max(largest, std::fabs(a[i][j]));
  // Matrices of ordinary size are left alone; the factor may need two steps
  // (2^1074 itself is not a double).
  const int e = largest > 0.0 && std::isfinite(largest) ? std::ilogb(largest) : 0;
  const int exponent = std::abs(e) > kScaleFreeExponent ? e : 0;
  if (exponent != 0) {
    const double f1 = std::ldexp(1.0, -exponent / 2);
    const double f2 = std::ldexp(1.0, -exponent - (-exponent / 2));
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) a[i][j] = a[i][j] * f1 * f2;
  }
  const int result = SvdDecomposeScaled(a, m, n, w, v, rv1);
  if (exponent != 0) {
    for (int k = 0; k < n; ++k) w[k] = std::ldexp(w[k], exponent);
  }
  return result;
}

namespace {

int SvdDecomposeScaled(SvdWorkMatrix& a, int m, int n, double* w, SvdWorkMatrix& v,
                       double* rv1) {
  int result = 0;
  double g = 0.0;
  double scale = 0.0;
  double anorm = 0.0;
  int l = 0;

  // Householder reduction to bidiagonal form: diagonal in w, super-diagonal in rv1.
  for (int i = 0; i < n; ++i) {
    l = i + 1;
    rv1[i] = scale * g;
    g = 0.0;
    double s = 0.0;
    scale = 0.0;
    if (i < m) {
      for (int k = i; k < m; ++k) scale += std::fabs(a[k][i]);
      if (scale != 0.0) {
        for (int k = i; k < m; ++k) {
          a[k][i] /= scale;
          s += a[k][i] * a[k][i];
        }
        double f = a[i][i];
        g = -SignOf(std::sqrt(s), f);
        const double h = f * g - s;
        a[i][i] = f - g;
        for (int j = l; j < n; ++j) {
          s = 0.0;
          for (int k = i; k < m; ++k) s += a[k][i] * a[k][j];
          f = s / h;
          for (int k = i; k < m; ++k) a[k][j] += f * a[k][i];
        }
        for (int k = i; k < m; ++k) a[k][i] *= scale;
      }
    }
    w[i] = scale * g;
    g = 0.0;
    s = 0.0;
    scale = 0.0;
    if (i < m && i != n - 1) {
      for (int k = l; k < n; ++k) scale += std::fabs(a[i][k]);
      if (scale != 0.0) {
        for (int k = l; k < n; ++k) {
          a[i][k] /= scale;
          s += a[i][k] * a[i][k];
        }
        const double f = a[i][l];
        g = -SignOf(std::sqrt(s), f);
        const double h = f * g - s;
        a[i][l] = f - g;
        for (int k = l; k < n; ++k) rv1[k] = a[i][k] / h;
        for (int j = l; j < m; ++j) {
          s = 0.0;
          for (int k = l; k < n; ++k) s += a[j][k] * a[i][k];
          for (int k = l; k < n; ++k) a[j][k] += s * rv1[k];
        }
        for (int k = l; k < n; ++k) a[i][k] *= scale;
      }
    }
    anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
  }

  // Accumulation of the right-hand transformations into V.
  for (int i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0.0) {
        // Double division avoids a possible underflow.
        for (int j = l; j < n; ++j) v[j][i] = (a[i][j] / a[i][l]) / g;
        for (int j = l; j < n; ++j) {
          double s = 0.0;
          for (int k = l; k < n; ++k) s += a[i][k] * v[k][j];
          for (int k = l; k < n; ++k) v[k][j] += s * v[k][i];
        }
      }
      for (int j = l; j < n; ++j) v[i][j] = v[j][i] = 0.0;
    }
    v[i][i] = 1.0;
    g = rv1[i];
    l = i;
  }

  // Accumulation of the left-hand transformations into U (in a).
  for (int i = std::min(m, n) - 1; i >= 0; --i) {
    l = i + 1;
    g = w[i];
    for (int j = l; j < n; ++j) a[i][j] = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j < n; ++j) {
        double s = 0.0;
        for (int k = l; k < m; ++k) s += a[k][i] * a[k][j];
        const double f = (s / a[i][i]) * g;
        for (int k = i; k < m; ++k) a[k][j] += f * a[k][i];
      }
      for (int j = i; j < m; ++j) a[j][i] *= g;
    } else {
      for (int j = i; j < m; ++j) a[j][i] = 0.0;
    }
    a[i][i] += 1.0;
  }

  // Diagonalisation of the bidiagonal form, one singular value at a time.
  for (int k = n - 1; k >= 0; --k) {
    for (int its = 1; its <= kMaxSweeps; ++its) {
      bool split = true;
      int nm = 0;
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        // rv1[0] is always 0, so the search ends at l = 0 at the latest.
        if (l == 0 || std::fabs(rv1[l]) + anorm == anorm) {
          split = false;
          break;
        }
        if (std::fabs(w[nm]) + anorm == anorm) break;
      }
      if (split) {
        // w[nm] is negligible: cancel rv1[l] by rotations.
        double c = 0.0;
        double s = 1.0;
        for (int i = l; i <= k; ++i) {
          const double f = s * rv1[i];
          rv1[i] = c * rv1[i];
          if (std::fabs(f) + anorm == anorm) break;
          g = w[i];
          double h = Pythag(f, g);
          w[i] = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          for (int j = 0; j < m; ++j) {
            const double y = a[j][nm];
            const double z = a[j][i];
            a[j][nm] = y * c + z * s;
            a[j][i] = z * c - y * s;
          }
        }
      }
      double z = w[k];
      if (l == k) {
        // Converged; a negative value changes sign with its column of V.
        if (z < 0.0) {
          w[k] = -z;
          for (int j = 0; j < n; ++j) v[j][k] = -v[j][k];
        }
        break;
      }
      if (its == kMaxSweeps) result = 1;  // report, but sweep once more and go on

      // Shift from the bottom 2 x 2 minor. Its squares are formed of values
      // brought near 1 by a power of two (exact), so that a bidiagonal
      // spanning many decades neither overflows nor underflows them.
      double x = w[l];
      nm = k - 1;
      double y = w[nm];
      g = rv1[nm];
      double h = rv1[k];
      const double big = std::max({std::fabs(x), std::fabs(y), std::fabs(z), std::fabs(g),
                                   std::fabs(h)});
      const int e = big > 0.0 && std::isfinite(big) ? std::ilogb(big) : 0;
      const double xs = std::ldexp(x, -e), ys = std::ldexp(y, -e), zs = std::ldexp(z, -e);
      const double gs = std::ldexp(g, -e), hs = std::ldexp(h, -e);
      double f = ((ys - zs) * (ys + zs) + (gs - hs) * (gs + hs)) / (2.0 * hs * ys);
      g = Pythag(f, 1.0);
      f = std::ldexp(((xs - zs) * (xs + zs) + hs * ((ys / (f + SignOf(g, f))) - hs)) / xs, e);

      // Next QR transformation.
      double c = 1.0;
      double s = 1.0;
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = Pythag(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 0; jj < n; ++jj) {
          x = v[jj][j];
          z = v[jj][i];
          v[jj][j] = x * c + z * s;
          v[jj][i] = z * c - x * s;
        }
        z = Pythag(f, h);
        w[j] = z;
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 0; jj < m; ++jj) {
          y = a[jj][j];
          z = a[jj][i];
          a[jj][j] = y * c + z * s;
          a[jj][i] = z * c - y * s;
        }
      }
      rv1[l] = 0.0;
      rv1[k] = f;
      w[k] = x;
    }
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// SvdSolver_Class

SvdSolver_Class& SvdSolver_Class::operator=(const SvdSolver_Class& other) {
  if (this != &other) {
    SvdSolver_Class copy(other);
    swap(copy);
  }
  return *this;
}

void SvdSolver_Class::swap(SvdSolver_Class& other) noexcept {
  using std::swap;
  swap(m, other.m);
  swap(n, other.n);
  swap(rowCapacity, other.rowCapacity);
  swap(colCapacity, other.colCapacity);
  swap(zeroedCount, other.zeroedCount);
  swap(tolerance, other.tolerance);
  swap(wmax, other.wmax);
  swap(threshold, other.threshold);
  swap(conditioning, other.conditioning);
  swap(covarianceFlag, other.covarianceFlag);
  swap(A, other.A);
  swap(A2, other.A2);
  swap(V, other.V);
  swap(w, other.w);
  swap(ww, other.ww);
  swap(b, other.b);
  swap(x, other.x);
  swap(t, other.t);
}

void SvdSolver_Class::SvdSolver_Reset() {
  A.Clear();
  A2.Clear();
  V.Clear();
  w.Clear();
  ww.Clear();
  b.Clear();
  x.Clear();
  t.Clear();
  m = n = 0;
  rowCapacity = colCapacity = 0;
  zeroedCount = 0;
  wmax = 0.0;
  threshold = 0.0;
  conditioning = 0.0;
  covarianceFlag = 0;
  tolerance = 1e-16;
}

int SvdSolver_Class::SvdSolver_Resize(int rows, int cols) {
  wmax = 0.0;
  threshold = 0.0;
  if (rows < 0 || cols < 0) return 0;
  const int needCols = cols >= 5 ? cols + 1 : 6;
  const int needRows = std::max(rows, needCols);
  if (needCols > colCapacity || needRows > rowCapacity) {
    SvdSolver_Reset();
    try {
      A.Resize(needRows, needCols);
      A2.Resize(needRows, needCols);
      V.Resize(needCols, needCols);
      w.Resize(needCols);
      ww.Resize(needCols);
      x.Resize(needCols);
      b.Resize(needRows);
      t.Resize(needRows);
    } catch (const std::bad_alloc&) {
      SvdSolver_Reset();
      return 0;
    }
    rowCapacity = needRows;
    colCapacity = needCols;
  }
  m = rows;
  n = cols;
  return 1;
}

void SvdSolver_Class::SvdSolver_Clear() {
  for (int i = 0; i < m; ++i) {
    b[i] = 0.0;
    t[i] = 0.0;
    for (int j = 0; j < n; ++j) {
      A[i][j] = 0.0;
      A2[i][j] = 0.0;
    }
  }
  for (int i = 0; i < n; ++i) {
    w[i] = 0.0;
    ww[i] = 0.0;
    x[i] = 0.0;
    for (int j = 0; j < n; ++j) V[i][j] = 0.0;
  }
}

int SvdSolver_Class::SvdSolver_Decompose(double tol, int maxZeroed) {
  const double ownTol = std::max(tolerance, RoundingFloor(m, n));
  if (tol <= 0.0) tol = ownTol;
  tol = std::max(tol, RoundingFloor(m, n));
  zeroedCount = 0;
  covarianceFlag = 0;
  if (n <= 0 || m <= 0 || colCapacity == 0) {
    wmax = 1.0;
    threshold = 0.0;
    conditioning = 0.0;
    return 0;
  }

  // t has at least colCapacity > n entries: it serves as the bidiagonal work.
  const int result = SvdDecompose(A, m, n, w.Data(), V, t.Data());

  wmax = 0.0;
  double wmin = w[0];
  for (int k = 0; k < n; ++k) {
    ww[k] = w[k];
    wmax = std::max(wmax, w[k]);
    wmin = std::min(wmin, w[k]);
  }
  if (wmax <= 0.0) wmax = 1.0;
  conditioning = wmin / wmax;

  threshold = wmax * tol;
  for (int k = 0; k < n; ++k) {
    if (w[k] <= threshold) {
      w[k] = 0.0;
      ++zeroedCount;
    }
  }

  // A caller's tolerance above the solver's may zero no more than maxZeroed
  // values: give back the largest zeroed ones that the solver's own
  // tolerance would have kept.
  if (maxZeroed >= 0 && zeroedCount > maxZeroed && tol > ownTol) {
    while (zeroedCount > maxZeroed) {
      int best = -1;
      for (int k = 0; k < n; ++k) {
        if (w[k] == 0.0 && ww[k] > ownTol * wmax && (best < 0 || ww[k] > ww[best])) best = k;
      }
      if (best < 0) break;
      w[best] = ww[best];
      --zeroedCount;
      threshold = ww[best] - tolerance;
    }
  }

  std::vector<double> tmp(static_cast<std::size_t>(n));
  BackSubstitute(A, w.Data(), V, m, n, b.Data(), x.Data(), tmp.data());
  return result;
}

void SvdSolver_Class::SvdSolver_PseudoInverse(SvdWorkMatrix& P) {
  if (P.Rows() < n || P.Cols() < m) P.Resize(std::max(P.Rows(), n), std::max(P.Cols(), m));
  PseudoInverseInto(A, w.Data(), V, m, n, P);

  // Name a column for each zeroed value: the one whose variance is smallest.
  for (int k = 0; k < n; ++k) t[k] = 0.0;
  for (int j = 1; j <= zeroedCount; ++j) {
    int pick = 0;
    double smallest = kUnmarkedLimit;
    for (int k = 0; k < n; ++k) {
      if (t[k] == 0.0 && P[k][k] < smallest) {
        smallest = P[k][k];
        pick = k;
      }
    }
    if (n > 0) t[pick] = j;
  }
}

void SvdSolver_Class::SvdSolver_CorrelationScale(SvdWorkMatrix& P) {
  SvdSolver_PseudoInverse(P);
  std::vector<double> scale(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    scale[i] = t[i] != 0.0 ? 1.0 / threshold : 1.0 / std::sqrt(std::fabs(P[i][i]));
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i != j) P[i][j] *= scale[i] * scale[j];
    }
  }
}

void SvdSolver_Class::SvdSolver_Covariance(SvdWorkMatrix& cov) {
  if (cov.Rows() < n || cov.Cols() < n) cov.Resize(std::max(cov.Rows(), n), std::max(cov.Cols(), n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) {
        if (w[k] != 0.0) s += V[i][k] * V[j][k] / (w[k] * w[k]);
      }
      cov[i][j] = cov[j][i] = s;
    }
  }
  covarianceFlag = 1;
}

std::string SvdSolver_Class::LogPath() { return platform::ProgramFolder() + "svdlog.log"; }

void SvdSolver_Class::SvdSolver_Log(const std::string& text, bool stamp) {
  const std::string path = LogPath();
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) f = std::fopen(path.c_str(), "a");  // a second try, e.g. after a sharing clash
  if (f == nullptr) return;
  if (stamp) std::fprintf(f, "%s\n", TimeString24().c_str());
  std::fprintf(f, "%s\n", text.c_str());
  std::fclose(f);
}

void SvdSolver_Class::DumpLines(const std::string& text) const {
  // The dump is one block of text, so its lines end in one line break each.
  SvdSolver_Log(text.empty() ? text : text.substr(0, text.size() - 1), false);
}

void SvdSolver_Class::SvdSolver_DumpSystem() const {
  std::string out = "SVD_[b]_[a]=\n";
  for (int i = 0; i < m; ++i) {
    AppendNumber(out, "%.8f\t", b[i]);
    for (int j = 0; j < n; ++j) AppendNumber(out, "%.8f\t", A[i][j]);
    out += '\n';
  }
  DumpLines(out);
}

void SvdSolver_Class::SvdSolver_DumpResiduals() const {
  std::string out = "SVD_[b]_[u*x]_[sqrt_accumlated_sqrd-diff]_[u]_[x]=\n";
  double sum = 0.0;
  for (int i = 0; i < m; ++i) {
    double ux = 0.0;
    for (int j = 0; j < n; ++j) ux += A2[i][j] * x[j];
    sum += (b[i] - ux) * (b[i] - ux);
    AppendNumber(out, "%.8f\t", b[i]);
    AppendNumber(out, "%.8f\t", ux);
    AppendNumber(out, "%.8f\t", std::sqrt(sum));
    for (int j = 0; j < n; ++j) AppendNumber(out, "%.8f\t", A2[i][j]);
    if (i < n) AppendNumber(out, "%.8f\t", x[i]);
    out += '\n';
  }
  DumpLines(out);
}

void SvdSolver_Class::SvdSolver_DumpDecomposition() const {
  std::string out = "SVD_[w]_[ww]_[x]_[v]=\n";
  for (int i = 0; i < n; ++i) {
    AppendNumber(out, "%.8f\t", w[i]);
    AppendNumber(out, "%.8f\t", ww[i]);
    AppendNumber(out, "%.8f\t", x[i]);
    for (int j = 0; j < n; ++j) AppendNumber(out, "%.8f\t", V[i][j]);
    out += '\n';
  }
  DumpLines(out);
}

void SvdSolver_Class::SvdSolver_DumpCovariance() const {
  std::string out = "SVD__[w]_[ww]_[x]_[dx]-[r]-[covar]=\n";
  for (int i = 0; i < n; ++i) {
    AppendNumber(out, "%.9f\t", w[i]);
    AppendNumber(out, "%.9f\t", ww[i]);
    AppendNumber(out, "%.9f\t", x[i]);
    AppendNumber(out, "%.9f\t", SignNonNegative(A[i][i]) * std::sqrt(std::fabs(A[i][i])));
    AppendNumber(out, "%.9f\t", t[i]);
    for (int j = 0; j < n; ++j) AppendNumber(out, "%.8f\t", A[i][j]);
    out += '\n';
  }
  DumpLines(out);
}

// ---------------------------------------------------------------------------
// Alternative mode: storage of the calling thread, one inversion at a time, allocated
// and freed around every inversion by the fit.

namespace {

struct SvdAltStorage {
  int n = 0;
  SvdWorkMatrix A;  // c x c; the symmetric matrix, replaced by U
  SvdWorkMatrix V;  // c x c
  SvdWorkMatrix P;  // c x c pseudo-inverse
  SvdWorkVector w, b, x, work;
};

// One per thread: fits of two problems on two threads invert at the same time.
thread_local SvdAltStorage g_alt;

}  // namespace

int SvdAltSetup(const SvdFitArrays& fit, double lambda) {
  const int n = std::max(fit.n, 0);
  const int c = n >= 5 ? n + 1 : 6;
  try {
    g_alt.A.Resize(c, c);
    g_alt.V.Resize(c, c);
    g_alt.P.Resize(c, c);
    g_alt.w.Resize(c);
    g_alt.b.Resize(c);
    g_alt.x.Resize(c);
    g_alt.work.Resize(c);
  } catch (const std::bad_alloc&) {
    SvdAltFree();
    return 0;
  }
  g_alt.n = n;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) g_alt.A[i][j] = g_alt.A[j][i] = fit.alpha[i][j];
    g_alt.A[i][i] *= 1.0 + lambda;
    g_alt.b[i] = fit.beta[i];
  }
  return 1;
}

int SvdAltSolve(SvdFitArrays& fit, int& zeroed, int mode) {
  const int n = g_alt.n;
  zeroed = 0;
  if (g_alt.A.Rows() == 0) return 0;  // no set-up: nothing to solve
  const int result = SvdDecompose(g_alt.A, n, n, g_alt.w.Data(), g_alt.V, g_alt.work.Data());

  double wmax = 0.0;
  for (int k = 0; k < n; ++k) wmax = std::max(wmax, g_alt.w[k]);
  const double thresh = wmax * std::max(kAltTolerance, RoundingFloor(n, n));
  for (int k = 0; k < n; ++k) {
    if (g_alt.w[k] <= thresh) {
      g_alt.w[k] = 0.0;
      ++zeroed;
    }
  }

  if (n > 0) {
    BackSubstitute(g_alt.A, g_alt.w.Data(), g_alt.V, n, n, g_alt.b.Data(), g_alt.x.Data(),
                   g_alt.work.Data());
    for (int i = 0; i < n; ++i) fit.step[i] = g_alt.x[i];
    PseudoInverseInto(g_alt.A, g_alt.w.Data(), g_alt.V, n, n, g_alt.P);
  }

  // Name the parameter held responsible for each zeroed value: the one with
  // the smallest variance not already named.
  for (int p = 0; p < fit.fitParmCount; ++p) fit.singularFlags[p] = 0;
  std::vector<char> columnFlagged(static_cast<std::size_t>(n), 0);
  for (int z = 0; z < zeroed; ++z) {
    int pick = -1;
    double smallest = kUnmarkedLimit;
    for (int k = 0; k < n; ++k) {
      if (columnFlagged[k] == 0 && g_alt.P[k][k] < smallest) {
        smallest = g_alt.P[k][k];
        pick = k;
      }
    }
    if (pick < 0) break;
    g_alt.P[pick][pick] = 0.0;
    columnFlagged[pick] = 1;
    const int p = fit.fitParmOfColumn[pick];
    if (p >= 0 && p < fit.fitParmCount) fit.singularFlags[p] = 1;
  }

  for (int i = 0; i < n; ++i) {
    if (g_alt.P[i][i] == 0.0) g_alt.P[i][i] = 1e16;
    for (int j = 0; j < n; ++j) fit.alpha[i][j] = g_alt.P[i][j];
  }

  if (mode == 2) {
    for (int i = 0; i < n; ++i) {
      fit.singularValues[i] = g_alt.w[i];
      for (int j = 0; j < n; ++j) fit.singularVectors[i][j] = g_alt.V[i][j];
    }
  }
  return result;
}

int SvdAltFree() {
  g_alt = SvdAltStorage{};
  return 1;
}
