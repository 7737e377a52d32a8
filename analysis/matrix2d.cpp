/*
 * Keeps a matrix as one block of doubles plus a table of pointers into it. A growing resize sizes
 * the block through StorageSize, then the table, and LinkRows turns the two into rows. StorageSize
 * and LinkRows must agree on the layout, so a kind overrides both. Copies take the values but link
 * rows of their own.
 */
#include "analysis/matrix2d.h"

#include <algorithm>

Matrix2D::Matrix2D(const Matrix2D& other, NoLink)
    : data_(other.data_),
      rowTable_(other.rowTable_.size(), nullptr),
      rows_(other.rows_),
      cols_(other.cols_) {}

Matrix2D::Matrix2D(const Matrix2D& other) : Matrix2D(other, NoLink{}) {
  Matrix2D::LinkRows(rows_, cols_);
}

Matrix2D& Matrix2D::operator=(const Matrix2D& other) {
  if (this != &other) {
    Matrix2D copy(other);
    Swap(copy);
  }
  return *this;
}

void Matrix2D::Matrix2D_Init() {
  data_.clear();
  rowTable_.clear();
  rows_ = 0;
  cols_ = 0;
}

std::size_t Matrix2D::StorageSize(unsigned r, unsigned c) const {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(c);
}

void Matrix2D::LinkRows(unsigned r, unsigned c) {
  rows_ = 0;
  cols_ = 0;
  const std::size_t n = std::min<std::size_t>(r, rowTable_.size());
  if (n > 0 && !data_.empty()) {
    rows_ = static_cast<unsigned>(n);
    cols_ = static_cast<unsigned>(std::min<std::size_t>(data_.size() / n, c));
    for (std::size_t k = 0; k < n; ++k) rowTable_[k] = data_.data() + k * cols_;
  }
  if (rows_ == 0 || cols_ == 0) Matrix2D_Clear();
}

// Swapping vectors leaves the elements at their addresses, so each exchanged row table still
// points into its own data.
void Matrix2D::Swap(Matrix2D& other) noexcept {
  data_.swap(other.data_);
  rowTable_.swap(other.rowTable_);
  std::swap(rows_, other.rows_);
  std::swap(cols_, other.cols_);
}

int Matrix2D::Matrix2D_Resize(unsigned r, unsigned c) {
  if (r == 0 || c == 0) {
    Matrix2D_Clear();
    return 0;
  }
  // Only the counts change here. A 4 x 4 cut to 2 x 2 and then grown to 3 x 3 is relinked with
  // stride 3, so the old (1, 0) at offset 4 becomes (1, 1).
  if (rows_ >= r && cols_ >= c) {
    rows_ = r;
    cols_ = c;
    return 0;
  }
  // The data first: a shape too large to count fails there before the row
  // table takes any room.
  int code = VecResizeChecked(data_, StorageSize(r, c));
  if (code == 0) code = PtrVecResizeChecked(rowTable_, r);
  if (code != 0) {
    Matrix2D_Clear();
    return -1;
  }
  LinkRows(r, c);
  return 0;
}

void Matrix2D::Matrix2D_Clear() {
  Matrix2D empty;
  Swap(empty);
}

// Must not go through Matrix2D_Clear: the local matrix there is destroyed through this method, and
// the two would call each other without end.
void Matrix2D::Matrix2D_Free() {
  std::vector<double>().swap(data_);
  std::vector<double*>().swap(rowTable_);
  rows_ = 0;
  cols_ = 0;
}

Matrix2DTri::Matrix2DTri(const Matrix2DTri& other) : Matrix2D(other, NoLink{}) {
  Matrix2DTri::LinkRows(rows_, cols_);
}

Matrix2DTri& Matrix2DTri::operator=(const Matrix2DTri& other) {
  if (this != &other) {
    Matrix2DTri copy(other);
    Swap(copy);
  }
  return *this;
}

std::size_t Matrix2DTri::StorageSize(unsigned r, unsigned c) const {
  const unsigned m = std::min(r, c), big = std::max(r, c);
  // Unsigned 32-bit arithmetic, the halving on the product.
  return static_cast<unsigned>(m * (m + 1u) / 2u + (big - m) * m);
}

void Matrix2DTri::LinkRows(unsigned r, unsigned c) {
  rows_ = 0;
  cols_ = 0;
  const std::size_t n = std::min<std::size_t>(r, rowTable_.size());
  if (n > 0 && !data_.empty()) {
    // For 3 x 5, w starts at 2 and the rows get 3, 4 and 5 values at offsets 0, 3 and 7, which
    // makes the 12 that StorageSize counts.
    std::size_t w = c > r ? c - r : 0, offset = 0, k = 0;
    for (; k < n && offset < data_.size(); ++k) {
      rowTable_[k] = data_.data() + offset;
      if (w < c) ++w;
      offset += w;
    }
    rows_ = static_cast<unsigned>(k);
    cols_ = static_cast<unsigned>(w);
  }
  if (rows_ == 0 || cols_ == 0) Matrix2D_Clear();
}
