// Singular value decomposition for least-squares steps whose normal equations
// may be singular.
//
// A (m x n) is factored as A = U * diag(w) * V^T by Householder reduction to
// bidiagonal form followed by implicit-shift QR sweeps (Golub and Reinsch,
// Numer. Math. 14 (1970) 403-420; the arrangement of svdcmp in Press et al.,
// Numerical Recipes in C, 2nd ed., section 2.6). U overwrites A. Singular
// values that are negligible against the largest are set to zero, so a step
// and a covariance stay finite and the parameters responsible can be named.
//
// Two forms exist: SvdSolver_Class, a self-contained solver that belongs to
// one fitter, and the alternative-mode inversion of the main regression
// (SvdAltSetup / SvdAltSolve / SvdAltFree), which works on storage of the
// calling thread and writes into the fit engine's arrays.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// A resizable matrix of doubles addressed by row: m[i][j].
class SvdWorkMatrix {
 public:
  SvdWorkMatrix() = default;
  SvdWorkMatrix(int rows, int cols) { Resize(rows, cols); }

  // Resizes to rows x cols, all elements 0. Throws std::bad_alloc.
  void Resize(int rows, int cols);
  // Frees the storage; the matrix becomes 0 x 0.
  void Clear();

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  double* operator[](int row) { return data_.data() + static_cast<std::size_t>(row) * cols_; }
  const double* operator[](int row) const {
    return data_.data() + static_cast<std::size_t>(row) * cols_;
  }

 private:
  std::vector<double> data_;  // row-major, rows_ * cols_
  int rows_ = 0;
  int cols_ = 0;
};

// A resizable vector of doubles with a direct data pointer.
class SvdWorkVector {
 public:
  // Resizes to n values, all 0. Throws std::bad_alloc.
  void Resize(int n) { data_.assign(static_cast<std::size_t>(n), 0.0); }
  void Clear() { std::vector<double>().swap(data_); }
  int Size() const { return static_cast<int>(data_.size()); }
  double* Data() { return data_.data(); }
  const double* Data() const { return data_.data(); }
  double& operator[](int i) { return data_[static_cast<std::size_t>(i)]; }
  double operator[](int i) const { return data_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<double> data_;
};

// Decomposes the m x n matrix a in place: a becomes U, w receives the n
// singular values (unsorted, non-negative) and v the n x n matrix V. work
// needs n values. Any finite scale of entries is handled (the matrix is
// scaled by a power of two first). Returns 1 when a singular value did not converge within 30
// sweeps (the decomposition still goes on), else 0.
int SvdDecompose(SvdWorkMatrix& a, int m, int n, double* w, SvdWorkMatrix& v, double* work);

class SvdSolver_Class {
 public:
  SvdSolver_Class() { SvdSolver_Reset(); }
  ~SvdSolver_Class() { SvdSolver_Reset(); }
  // Copies copy the work storage; assignment builds a temporary and swaps it in.
  SvdSolver_Class(const SvdSolver_Class&) = default;
  SvdSolver_Class& operator=(const SvdSolver_Class& other);
  void swap(SvdSolver_Class& other) noexcept;

  // Frees all storage; dimensions, capacities and results 0; tolerance 1e-16.
  void SvdSolver_Reset();
  // Prepares for an m x n problem, reallocating only when the capacity is too
  // small. Returns 1, or 0 when the storage cannot be had (capacities 0).
  int SvdSolver_Resize(int m, int n);
  // Zeroes b, t, w, ww, x, A, A2 and V over the current dimensions.
  void SvdSolver_Clear();
  // Decomposes A, thresholds the singular values and solves A x = b.
  // tol <= 0 takes the solver's tolerance; every relative cut is at least
  // max(m, n) * machine epsilon, below which singular values are rounding
  // noise. maxZeroed >= 0 limits how many values a tolerance above the
  // solver's may zero. Returns 1 when a singular value did not converge,
  // else 0.
  int SvdSolver_Decompose(double tol, int maxZeroed);
  // P (n x m) = V * diag(1/w) * U^T over the non-zero w; then marks in t the
  // columns held responsible for the zeroed values (1, 2, ... in order).
  void SvdSolver_PseudoInverse(SvdWorkMatrix& P);
  // The pseudo-inverse with its off-diagonal scaled to correlations.
  void SvdSolver_CorrelationScale(SvdWorkMatrix& P);
  // cov (n x n) = V * diag(1/w^2) * V^T over the non-zero w.
  void SvdSolver_Covariance(SvdWorkMatrix& cov);

  // Diagnostic dumps, appended to the solver log in the program folder.
  static void SvdSolver_Log(const std::string& text, bool stamp);
  void SvdSolver_DumpSystem() const;
  void SvdSolver_DumpResiduals() const;
  void SvdSolver_DumpDecomposition() const;
  void SvdSolver_DumpCovariance() const;

  // The solver log's path: the program folder plus its file name.
  static std::string LogPath();

  int m = 0;                   // rows of the current problem
  int n = 0;                   // columns of the current problem
  int rowCapacity = 0;         // rows allocated: max(m, colCapacity)
  int colCapacity = 0;         // columns allocated: n + 1 when n >= 5, else 6
  int zeroedCount = 0;         // singular values zeroed by the last decomposition
  double tolerance = 1e-16;    // relative threshold when the caller passes none
                               // (raised to max(m, n) * eps when below it)
  double wmax = 0.0;           // largest singular value (1 when all are <= 0)
  double threshold = 0.0;      // absolute threshold in force
  double conditioning = 0.0;   // smallest singular value / wmax
  int covarianceFlag = 0;      // 1 after SvdSolver_Covariance

  SvdWorkMatrix A;   // m x n: the caller's matrix, replaced by U
  SvdWorkMatrix A2;  // m x n: the caller's copy (e.g. the matrix before decomposing)
  SvdWorkMatrix V;   // n x n
  SvdWorkVector w;   // n singular values after thresholding
  SvdWorkVector ww;  // n singular values before thresholding
  SvdWorkVector b;   // m: right-hand side
  SvdWorkVector x;   // n: solution
  SvdWorkVector t;   // m: work; after the pseudo-inverse, singular-column marks

 private:
  void DumpLines(const std::string& text) const;
};

// The fit engine's arrays that the alternative-mode inversion reads and
// writes. The fit owns them; it fills this view before each inversion.
struct SvdFitArrays {
  int n = 0;                               // number of parameters being fitted
  double** alpha = nullptr;                // n rows of n: curvature in, covariance out
  const double* beta = nullptr;            // n: right-hand side
  double* step = nullptr;                  // n: receives the solution
  const int* fitParmOfColumn = nullptr;    // n: fit-parameter number of each fitted column
  int* singularFlags = nullptr;            // suspected-singular flag of every fit parameter
  int fitParmCount = 0;                    // entries of singularFlags
  double* singularValues = nullptr;        // n: filled in mode 2
  double** singularVectors = nullptr;      // n rows of n: filled in mode 2
};

// Allocates the program-wide storage for fit.n parameters and loads the
// symmetric matrix from alpha's lower triangle with the diagonal scaled by
// 1 + lambda, and b from beta. Returns 1, or 0 when the storage can't be had.
int SvdAltSetup(const SvdFitArrays& fit, double lambda);
// Solves, thresholds at n * machine epsilon of the largest value (1e-16 when
// that is more), writes the step, the
// covariance into alpha and the suspected-singular flags (and with mode 2 the
// singular values and vectors). Returns 1 when a singular value did not
// converge, else 0.
int SvdAltSolve(SvdFitArrays& fit, int& zeroed, int mode);
// Frees the storage. Returns 1.
int SvdAltFree();
