// Dense work matrices and vectors of the fitters.
//
// Matrix2D is a rows x cols array of doubles reached through a table of row
// pointers, so routines written for double** (the triangular Cholesky and
// Bauer-Reinsch routines of the least-squares fitter) work on it directly.
// Matrix2DTri stores the lower triangle only: row i holds i + 1 doubles, one
// packed vector behind the row table. Both keep their storage when a resize
// asks for no more than they hold, so a fitter's repeated resizes to the same
// size never allocate.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

class Matrix2D {
 public:
  Matrix2D() { Matrix2D_Init(); }
  virtual ~Matrix2D() = default;
  Matrix2D(const Matrix2D& other);
  Matrix2D& operator=(const Matrix2D& other);

  // Empty, 0 x 0.
  void Matrix2D_Init();
  // Makes the matrix r x c. Keeps the storage when it is large enough (only
  // the counts change; the values are not cleared), else allocates it and
  // links the rows. 0, or a nonzero allocation code after freeing the storage.
  int Matrix2D_Resize(int r, int c);
  // Frees both vectors; the matrix becomes 0 x 0.
  void Matrix2D_Free();

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  double* operator[](int row) { return rowTable_[static_cast<std::size_t>(row)]; }
  const double* operator[](int row) const { return rowTable_[static_cast<std::size_t>(row)]; }
  // The row table; null while the matrix has no rows.
  double** RowTable() { return rowTable_.empty() ? nullptr : rowTable_.data(); }

 protected:
  // Doubles of storage for r x c.
  virtual std::size_t StorageSize(int r, int c) const;
  // Points the row table at the storage for r rows of c columns.
  virtual void LinkRows(int r, int c);
  // Exchanges the whole contents with another matrix of the same kind.
  virtual void Swap(Matrix2D& other) noexcept;

  std::vector<double> data_;        // the values, row after row
  std::vector<double*> rowTable_;   // rowTable_[i] points at row i inside data_
  int rows_ = 0;
  int cols_ = 0;
};

// Lower-triangular packed matrix: element (i, j) exists for j <= i.
class Matrix2DTri final : public Matrix2D {
 protected:
  std::size_t StorageSize(int r, int c) const override;
  void LinkRows(int r, int c) override;
};

// A vector of T with a cached pointer to its first element (null while empty).
// DVector is the double form; the fitters also keep one over ints and one over
// their residual records.
template <typename T>
class TVector {
 public:
  TVector() = default;
  virtual ~TVector() = default;

  // Reserves room for n elements and makes the vector hold at least one.
  // 0, or -1 when the room cannot be had.
  int Reserve(std::size_t n) {
    try {
      if (items_.size() < n) items_.resize(n);
      if (items_.empty()) items_.resize(1);
    } catch (...) {
      return -1;
    }
    return 0;
  }
  // Makes the vector hold exactly n elements (new ones value-initialised);
  // room once had is kept. 0, or -1 when the room cannot be had.
  int Resize(std::size_t n) {
    try {
      items_.resize(n);
    } catch (...) {
      return -1;
    }
    return 0;
  }
  T* Data() { return items_.empty() ? nullptr : items_.data(); }
  const T* Data() const { return items_.empty() ? nullptr : items_.data(); }
  std::size_t Size() const { return items_.size(); }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  void Free() { items_.clear(); }
  // Gives the storage up by exchanging it with an empty vector.
  void Discard() {
    TVector empty;
    Swap(empty);
  }
  virtual void Swap(TVector& other) noexcept { items_.swap(other.items_); }

 private:
  std::vector<T> items_;
};

using DVector = TVector<double>;
