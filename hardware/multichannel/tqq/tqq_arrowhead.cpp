#include "hardware/multichannel/tqq/tqq_arrowhead.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

inline std::size_t Z(int i) { return static_cast<std::size_t>(i); }

// Room for n values; it only grows, so the iterations allocate nothing.
void Room(std::vector<double>& v, int n) {
  if (v.size() < Z(n)) v.resize(Z(n));
}

// Cholesky factor in place of a dense n x n symmetric matrix (row-major,
// lower triangle used); false when not positive definite.
bool ArrowCholesky(int n, double* m) {
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double s = m[j * n + i];
      for (int k = 0; k < i; ++k) s -= m[j * n + k] * m[i * n + k];
      if (j == i) {
        if (!(s > 0.0)) return false;
        m[i * n + i] = std::sqrt(s);
      } else {
        m[j * n + i] = s / m[i * n + i];
      }
    }
  }
  return true;
}

// Solves L L^T x = v in place of v with the factor of ArrowCholesky.
void ArrowSolve(int n, const double* l, double* v) {
  for (int i = 0; i < n; ++i) {
    double s = v[i];
    for (int k = 0; k < i; ++k) s -= l[i * n + k] * v[k];
    v[i] = s / l[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = v[i];
    for (int k = i + 1; k < n; ++k) s -= l[k * n + i] * v[k];
    v[i] = s / l[i * n + i];
  }
}

// The inverse of the factored n x n matrix l into out (n x n, whole).
void ArrowInverse(int n, const double* l, double* column, double* out) {
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) column[i] = i == j ? 1.0 : 0.0;
    ArrowSolve(n, l, column);
    for (int i = 0; i < n; ++i) out[i * n + j] = column[i];
  }
}

// The elimination of every block, the diagonals times f: each block's
// factor, D^-1 B and (with b) D^-1 b kept in w, the Schur complement
// factored in w.comp and (with b) its right-hand side solved in w.rhs.
// False when a block or the complement is not positive definite.
bool Eliminate(const TqqArrowhead& a, double f, const double* b, TqqArrowheadWork& w) {
  const int s = a.shared, q = a.size, nb = a.blocks;
  if (s < 0 || nb < 0 || q < 1) return false;
  Room(w.comp, s * s), Room(w.rhs, s), Room(w.column, q > s ? q : s);
  Room(w.factor, nb * q * q), Room(w.dinvB, nb * q * s), Room(w.dinvb, nb * q);
  for (int i = 0; i < s; ++i) {
    if (b != nullptr) w.rhs[Z(i)] = b[i];
    for (int j = 0; j < s; ++j) w.comp[Z(i * s + j)] = a.corner[Z(i * s + j)] * (i == j ? f : 1.0);
  }
  for (int c = 0; c < nb; ++c) {
    const double* d = a.Diag(c);
    const double* bc = a.Border(c);
    double* l = &w.factor[Z(c * q * q)];
    for (int i = 0; i < q; ++i)
      for (int j = 0; j < q; ++j) l[i * q + j] = d[i * q + j] * (i == j ? f : 1.0);
    if (!ArrowCholesky(q, l)) return false;
    double* db = &w.dinvB[Z(c * q * s)];
    for (int j = 0; j < s; ++j) {
      for (int i = 0; i < q; ++i) w.column[Z(i)] = bc[i * s + j];
      ArrowSolve(q, l, w.column.data());
      for (int i = 0; i < q; ++i) db[i * s + j] = w.column[Z(i)];
    }
    for (int i = 0; i < s; ++i)
      for (int j = 0; j < s; ++j) {
        double t = 0;
        for (int k = 0; k < q; ++k) t += bc[k * s + i] * db[k * s + j];
        w.comp[Z(i * s + j)] -= t;
      }
    if (b == nullptr) continue;
    double* dv = &w.dinvb[Z(c * q)];
    for (int i = 0; i < q; ++i) dv[i] = b[s + c * q + i];
    ArrowSolve(q, l, dv);
    for (int i = 0; i < s; ++i) {
      double t = 0;
      for (int k = 0; k < q; ++k) t += bc[k * s + i] * dv[k];
      w.rhs[Z(i)] -= t;
    }
  }
  if (s > 0 && !ArrowCholesky(s, w.comp.data())) return false;
  if (s > 0 && b != nullptr) ArrowSolve(s, w.comp.data(), w.rhs.data());
  return true;
}

}  // namespace

void TqqArrowhead::Reset(int sharedParms, int blockCount, int blockSize) {
  shared = sharedParms, blocks = blockCount, size = blockSize;
  corner.assign(Z(shared * shared), 0.0);
  diag.assign(Z(blocks * size * size), 0.0);
  border.assign(Z(blocks * size * shared), 0.0);
}

void TqqArrowhead::FromRows(double* const* a) {
  const auto A = [a](int r, int c) { return r >= c ? a[r][c] : a[c][r]; };
  for (int i = 0; i < shared; ++i)
    for (int j = 0; j < shared; ++j) corner[Z(i * shared + j)] = A(i, j);
  for (int c = 0; c < blocks; ++c) {
    const int base = shared + c * size;
    for (int i = 0; i < size; ++i) {
      for (int j = 0; j < size; ++j) Diag(c)[i * size + j] = A(base + i, base + j);
      for (int j = 0; j < shared; ++j) Border(c)[i * shared + j] = a[base + i][j];
    }
  }
}

void TqqArrowhead::ToRows(double** a, bool zeroElsewhere) const {
  for (int k = 0; k < Order(); ++k) {
    if (zeroElsewhere)
      for (int l = 0; l <= k; ++l) a[k][l] = 0.0;
    if (k < shared) {
      for (int l = 0; l <= k; ++l) a[k][l] = corner[Z(k * shared + l)];
      continue;
    }
    const int c = (k - shared) / size, i = (k - shared) % size, base = shared + c * size;
    for (int l = 0; l < shared; ++l) a[k][l] = Border(c)[i * shared + l];
    for (int j = 0; j <= i; ++j) a[k][base + j] = Diag(c)[i * size + j];
  }
}

int TqqArrowheadSolve(const TqqArrowhead& a, double diagFactor, double* b, TqqArrowheadWork& work) {
  if (!Eliminate(a, diagFactor, b, work)) return 1;
  // x_c = D^-1 b_c - D^-1 B x_s.
  const int s = a.shared, q = a.size;
  for (int i = 0; i < s; ++i) b[i] = work.rhs[Z(i)];
  for (int c = 0; c < a.blocks; ++c) {
    const double* db = &work.dinvB[Z(c * q * s)];
    const double* dv = &work.dinvb[Z(c * q)];
    for (int i = 0; i < q; ++i) {
      double t = dv[i];
      for (int j = 0; j < s; ++j) t -= db[i * s + j] * work.rhs[Z(j)];
      b[s + c * q + i] = t;
    }
  }
  return 0;
}

int TqqArrowheadInverse(const TqqArrowhead& a, TqqArrowhead* inv, TqqArrowheadWork& work) {
  if (!Eliminate(a, 1.0, nullptr, work)) return 1;
  const int s = a.shared, q = a.size;
  inv->Reset(s, a.blocks, q);
  ArrowInverse(s, work.comp.data(), work.column.data(), inv->corner.data());
  const double* sInv = inv->corner.data();
  for (int c = 0; c < a.blocks; ++c) {
    const double* db = &work.dinvB[Z(c * q * s)];
    double* border = inv->Border(c);
    double* d = inv->Diag(c);
    // -D^-1 B S^-1.
    for (int i = 0; i < q; ++i)
      for (int j = 0; j < s; ++j) {
        double t = 0;
        for (int k = 0; k < s; ++k) t += db[i * s + k] * sInv[k * s + j];
        border[i * s + j] = -t;
      }
    // D^-1 + (D^-1 B S^-1) (D^-1 B)^T.
    ArrowInverse(q, &work.factor[Z(c * q * q)], work.column.data(), d);
    for (int i = 0; i < q; ++i)
      for (int j = 0; j < q; ++j) {
        double t = 0;
        for (int k = 0; k < s; ++k) t += border[i * s + k] * db[j * s + k];
        d[i * q + j] -= t;
      }
  }
  return 0;
}

int TqqArrowheadSolve(int shared, int blocks, int blockSize, double** a, double* b) {
  if (shared < 0 || blocks < 0 || blockSize < 1) return 1;
  TqqArrowhead m;
  m.Reset(shared, blocks, blockSize);
  m.FromRows(a);
  TqqArrowheadWork work;
  return TqqArrowheadSolve(m, 1.0, b, work);
}
