// Linear algebra on the symmetric matrices of the main regression, stored as
// lower triangles by rows (row i holds the entries 0..i, reached through an
// array of row pointers).
//
// CholeskyDecomp factors A = L L^T in place, column by column (Golub and
// Van Loan, Matrix Computations, 4th ed., algorithm 4.2.2, "gaxpy" form);
// BackSub solves L L^T x = b by forward and back substitution; and
// SymMatrixInvert inverts a symmetric positive definite matrix in place by
// n sweeps of the Gauss-Jordan exchange step on the triangle (Bauer and
// Reinsch, "Inversion of positive definite matrices by the Gauss-Jordan
// method", Handbook for Automatic Computation II, contribution I/3), which
// turns the curvature matrix into the covariance matrix after a fit.
#pragma once

// 0 on success, 1 when a pivot is not positive (the matrix is then partly
// overwritten).
int CholeskyDecomp(int n, double** a);

// Solves L L^T x = b with the factor of CholeskyDecomp; b is overwritten
// with x. n < 1 is reported as an error box and changes nothing.
void BackSub(int n, double** l, double* b);

// Replaces the matrix by its inverse; h (n doubles) is the work vector. The
// matrix must be positive definite: there is no pivot test.
void SymMatrixInvert(int n, double** a, double* h);
