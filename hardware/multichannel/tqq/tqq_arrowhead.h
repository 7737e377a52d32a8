// The normal matrix of the file configuration's fast calibration: an
// arrowhead (a few shared parameters, then blocks of parameters that only
// their own channel's records depend on). Kept as its blocks, it is built,
// solved and inverted in work and room linear in the channels.
#pragma once

#include <vector>

// A symmetric arrowhead matrix of order shared + blocks x size, the shared
// parameters first and every block coupled to the shared ones only. Each
// part is held whole (both triangles).
struct TqqArrowhead {
  int shared = 0, blocks = 0, size = 0;
  std::vector<double> corner;  // shared x shared
  std::vector<double> diag;    // per block, size x size
  std::vector<double> border;  // per block, size x shared: a block row against the shared
  // The shape given, every entry zero; the room only grows.
  void Reset(int sharedParms, int blockCount, int blockSize);
  int Order() const { return shared + blocks * size; }
  double* Diag(int c) { return diag.data() + static_cast<std::size_t>(c) * size * size; }
  const double* Diag(int c) const {
    return diag.data() + static_cast<std::size_t>(c) * size * size;
  }
  double* Border(int c) { return border.data() + static_cast<std::size_t>(c) * size * shared; }
  const double* Border(int c) const {
    return border.data() + static_cast<std::size_t>(c) * size * shared;
  }
  // From and into the rows of a dense lower triangle (a[k][l], l <= k).
  // Into writes the arrowhead's places (linear work) and, with
  // zeroElsewhere, the others as zero (order squared work, for the rare
  // fallbacks that need the whole matrix).
  void FromRows(double* const* a);
  void ToRows(double** a, bool zeroElsewhere) const;
};

// Scratch room of the solve and the inverse, kept between calls so that
// the iterations allocate nothing once it has grown.
struct TqqArrowheadWork {
  std::vector<double> factor, dinvB, dinvb, comp, rhs, column, sInv;
};

// Solves (a, its diagonal times diagFactor) x = b in place of b. Each block
// is eliminated on its own (the Schur complement of the blocks in the
// shared corner). Returns 0, or 1 (b unchanged) when a block or the
// complement is not positive definite.
int TqqArrowheadSolve(const TqqArrowhead& a, double diagFactor, double* b, TqqArrowheadWork& work);

// The inverse of a on the arrowhead's places: the shared corner S^-1 (S
// the Schur complement), each border -D^-1 B S^-1 and each diagonal block
// D^-1 + D^-1 B S^-1 B^T D^-1 (D a diagonal block, B its border); the
// entries between two blocks, which nothing reads, are not formed. 0, or
// 1 (inv unchanged) when a block or the complement is not positive
// definite.
int TqqArrowheadInverse(const TqqArrowhead& a, TqqArrowhead* inv, TqqArrowheadWork& work);

// The same solve given the dense lower-triangle rows of the matrix (not
// changed) with the diagonal as it stands.
int TqqArrowheadSolve(int shared, int blocks, int blockSize, double** a, double* b);
