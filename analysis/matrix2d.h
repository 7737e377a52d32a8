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
  virtual ~Matrix2D() { Matrix2D_Free(); }
  Matrix2D(const Matrix2D& other);  // Matrix2D_Copy: a rectangular copy
  Matrix2D& operator=(const Matrix2D& other);

  // Empty: no row table, 0 x 0.
  void Matrix2D_Init();
  // Gives the matrix the shape r x c of its kind. A shape no larger in either
  // dimension than the current one only changes the counts (rows keep their
  // stride and values); a larger one brings both storages to exactly the
  // shape's size (values keep their places in storage order, new ones 0) and
  // links the rows afresh. 0; -1 when a storage cannot be had, the matrix
  // then empty. A zero dimension empties it (0).
  int Matrix2D_Resize(unsigned r, unsigned c);
  // Empties the matrix and frees its storage; its kind stays.
  void Matrix2D_Clear();
  // Frees both storages; the matrix becomes 0 x 0.
  void Matrix2D_Free();

  int Rows() const { return static_cast<int>(rows_); }
  int Cols() const { return static_cast<int>(cols_); }
  double* operator[](int row) { return rowTable_[static_cast<std::size_t>(row)]; }
  const double* operator[](int row) const { return rowTable_[static_cast<std::size_t>(row)]; }
  // The row table; null while the matrix is empty.
  double** RowTable() { return rows_ == 0 || rowTable_.empty() ? nullptr : rowTable_.data(); }
  // Doubles the data storage holds.
  std::size_t StorageCount() const { return data_.size(); }
  const double* StorageStart() const { return data_.empty() ? nullptr : data_.data(); }

  // Doubles of storage the kind needs for r x c.
  virtual std::size_t StorageSize(unsigned r, unsigned c) const;
  // Points the row table into the data storage for r x c, as far as both
  // storages reach; empties the matrix when that is no row.
  virtual void LinkRows(unsigned r, unsigned c);
  // Exchanges the contents (not the kind) with another matrix.
  void Swap(Matrix2D& other) noexcept;

 protected:
  struct NoLink {};
  // Copies the storages and the shape; the caller links the rows.
  Matrix2D(const Matrix2D& other, NoLink);

  std::vector<double> data_;       // the values, row after row
  std::vector<double*> rowTable_;  // rowTable_[i] points at row i inside data_
  unsigned rows_ = 0;
  unsigned cols_ = 0;  // triangular kind: the width of the last row
};

// Lower-triangular packed matrix: for R x C, with e = C - R when C > R (else
// 0), row k holds min(k + 1 + e, C) values; an n x n matrix keeps (i, j) for
// j <= i in n(n + 1)/2 values.
class Matrix2DTri final : public Matrix2D {
 public:
  Matrix2DTri() = default;
  Matrix2DTri(const Matrix2DTri& other);  // Matrix2DTri_Copy
  Matrix2DTri& operator=(const Matrix2DTri& other);

  std::size_t StorageSize(unsigned r, unsigned c) const override;
  void LinkRows(unsigned r, unsigned c) override;
};

// Resizes v to exactly n elements (new ones zero): 0 when it holds n
// afterwards (at once when it did already), else -1.
template <typename T>
int VecResizeChecked(std::vector<T>& v, std::size_t n) {
  if (v.size() == n) return 0;
  try {
    v.resize(n);
  } catch (...) {
    return -1;
  }
  return v.size() == n ? 0 : -1;
}
inline int PtrVecResizeChecked(std::vector<double*>& v, std::size_t n) {
  return VecResizeChecked(v, n);
}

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
