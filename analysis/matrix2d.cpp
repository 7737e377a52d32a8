#include "analysis/matrix2d.h"

#include <new>

Matrix2D::Matrix2D(const Matrix2D& other)
    : data_(other.data_), rows_(other.rows_), cols_(other.cols_) {
  // The copy's row table must point into its own storage.
  if (rows_ > 0) {
    rowTable_.resize(static_cast<std::size_t>(rows_));
    for (int i = 0; i < rows_; ++i)
      rowTable_[static_cast<std::size_t>(i)] =
          data_.data() + (other.rowTable_[static_cast<std::size_t>(i)] - other.data_.data());
  }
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

std::size_t Matrix2D::StorageSize(int r, int c) const {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(c);
}

void Matrix2D::LinkRows(int r, int c) {
  rowTable_.resize(static_cast<std::size_t>(r));
  for (int i = 0; i < r; ++i)
    rowTable_[static_cast<std::size_t>(i)] = data_.data() + static_cast<std::size_t>(i) * c;
}

void Matrix2D::Swap(Matrix2D& other) noexcept {
  data_.swap(other.data_);
  rowTable_.swap(other.rowTable_);
  std::swap(rows_, other.rows_);
  std::swap(cols_, other.cols_);
}

int Matrix2D::Matrix2D_Resize(int r, int c) {
  if (r < 0) r = 0;
  if (c < 0) c = 0;
  const std::size_t need = StorageSize(r, c);
  try {
    // Rows are relinked after any reallocation and for every new shape: a
    // row's place depends on the column count.
    if (need > data_.size()) {
      data_.resize(need);
      LinkRows(r, c);
    } else if (r != rows_ || c != cols_) {
      LinkRows(r, c);
    }
  } catch (const std::bad_alloc&) {
    Matrix2D_Free();
    return -1;
  }
  rows_ = r;
  cols_ = c;
  return 0;
}

void Matrix2D::Matrix2D_Free() {
  std::vector<double>().swap(data_);
  std::vector<double*>().swap(rowTable_);
  rows_ = 0;
  cols_ = 0;
}

std::size_t Matrix2DTri::StorageSize(int r, int c) const {
  (void)c;
  return static_cast<std::size_t>(r) * (static_cast<std::size_t>(r) + 1) / 2;
}

void Matrix2DTri::LinkRows(int r, int c) {
  (void)c;
  rowTable_.resize(static_cast<std::size_t>(r));
  std::size_t offset = 0;
  for (int i = 0; i < r; ++i) {
    rowTable_[static_cast<std::size_t>(i)] = data_.data() + offset;
    offset += static_cast<std::size_t>(i) + 1;
  }
}
