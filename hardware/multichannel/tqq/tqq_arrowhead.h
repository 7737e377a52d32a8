// The step solve of the file configuration's fast calibration: its normal
// matrix is an arrowhead (a few shared parameters, then blocks of
// parameters that only their own channel's records depend on).
#pragma once

// Solves A x = b in place of b, A symmetric positive definite of order
// shared + blocks x blockSize, given as the rows of its lower triangle
// (a[k][l], l <= k), the shared parameters first and every block coupled to
// the shared ones only. Each block is eliminated on its own (the Schur
// complement of the blocks in the shared corner), so the work is linear in
// the blocks. Returns 0, or 1 (b unchanged) when a block or the complement
// is not positive definite. a is not changed.
int TqqArrowheadSolve(int shared, int blocks, int blockSize, double** a, double* b);
