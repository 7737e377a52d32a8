// The general 4x4 optics: the differential (Berreman) matrix of a layer from
// its dielectric tensor or its 6x6 constitutive matrix, the closed-form
// transfer matrices of isotropic and diagonal media, the matrix exponential,
// the layer step that multiplies one layer into the stack matrix, the
// eigenmodes of a semi-infinite medium, and the stack routine that turns the
// whole sample into the Jones matrices of the model calculator.
//
// Field vector (Ex, Ey, Hx, Hy), z into the sample, d/dz psi = i k0 D psi;
// a layer of thickness d carries the fields of its lower face to its upper
// face with exp(-i k0 d D). The stack matrix is the product from the
// substrate upwards, times the substrate's mode matrix; it equals the true
// product times StackScale (calculation context), which keeps its numbers of
// order one. One stack calculation runs at a time.
#pragma once

#include "core/complex.h"
#include "core/matrix3.h"
#include "core/matrix4.h"
#include "model/optics/layer_tensors.h"

struct CalcContext;
class LayerBase;
class JonesCalculator;

// ---- kernels --------------------------------------------------------------

// The signed in-plane component: sqrt(InPlaneTerm), negative for a negative
// angle of incidence.
double SignedKx(CalcContext& cx);
// D of a 3x3 dielectric tensor (1/ezz is 1e8 when ezz is exactly 0).
void DeltaFromTensor(double kx, const Tensor3& eps, CMat4& out);
// D of a 6x6 constitutive matrix (Berreman's elimination of Ez and Hz).
void BerremanDeltaFrom6x6(double xi, const Matrix6& m, CMat4& out);
// The closed-form transfer matrix of an isotropic layer (its LayerEpsAt) over
// d Angstrom, scaled by its decay, which is multiplied into StackScale;
// returns 1. Reached from the layer step's own request for the layer's
// matrix (LayerTransfer4x4Exp), it multiplies itself into StackMatrix with
// the step's operations instead, leaves out untouched and returns 2.
int LayerPackDelta(CalcContext& cx, LayerBase* layer, double wvl, double d, double kx, CMat4* out);
// A diagonal tensor: the closed-form transfer matrix (scale into StackScale),
// returns 1; any non-zero off-diagonal element: D into out, returns 0.
int DiagTensorTransfer4x4(CalcContext& cx, double wvl, double d, double kx, const Tensor3& eps,
                          CMat4* out);
// The squarings the exponential step takes for a matrix of the given size
// (|x| times |epsilon|, above 0.2): trunc(log10(5 size) log2(10) + 1), none
// for an infinite size.
int ExpScalingSteps(double size);
// m := sum over k = 0 .. n of (i x m)^k / k!.
void CMat4ExpI(CMat4& m, double x, int n);
// The exponential step's kernel: StackMatrix := T StackMatrix (T twice when
// `twice`; only columns 0 and 2 when just the front reflection is asked
// for), T the series of exp(i x m) squared `squarings` times, its rescales
// multiplied into StackScale. pattern: m has the zeros of a differential
// matrix from a 3x3 tensor. `wide`: through the kernel for processors with
// 512-bit registers, which gives the same bits as the other (false, nothing
// done, where it is not built or the processor lacks it). The layer step
// takes the wide one where it runs; tests run both.
bool ExpStepThroughKernel(CalcContext& cx, const CMat4& m, bool pattern, double x, int squarings,
                          bool twice, bool wide);
// StackMatrix := T StackMatrix for the layer over d Angstrom (nothing for a
// skipped thickness). When only the front reflection is asked for, only
// columns 0 and 2 are carried, and the factor StackScale holds may differ
// by a rescale that the front reflection does not see.
void LayerTransfer4x4Exp(CalcContext& cx, LayerBase* layer, double d);

// ---- eigenmodes -----------------------------------------------------------

// Closed-form modes of an isotropic medium (columns s forward, s backward,
// p forward, p backward; eigenvalues q, -q, q, -q); returns 1.
int LayerPackEigen(CalcContext& cx, LayerBase* layer, double wvl, double kx, CMat4* modes,
                   Complex q[4]);
// Eigenvalues and eigenvectors (columns, not normalised) of a general complex
// 4x4 matrix, which is overwritten by the eigenvectors; 1 when the iteration
// converged.
int ComplexEigen4(CMat4& a, Complex values[4]);
// The four modes of the layer as a semi-infinite medium, the two with the
// largest energy flux into +z in columns 0 and 2.
void LayerEigenModes(CalcContext& cx, LayerBase* layer, double wvl, double kx, CMat4* modes,
                     Complex q[4]);
// Starts a stack product in the substrate: StackScale 1, StackMatrix and
// SubstrateModes the substrate's modes.
void SubstrateEigenSetup(CalcContext& cx, LayerBase* substrate);

// ---- stack ----------------------------------------------------------------

// The Jones matrices J4 ... J13 of the current model's stack at the point.
void GeneralStack4x4(CalcContext& cx, JonesCalculator* element);

// ---- layer dispatch -------------------------------------------------------

// The point azimuth in degrees (sample rotation plus the optical-system
// rotation offset).
double PointAzimuth(CalcContext& cx);
// The layer's rotated dielectric tensor at the wavelength and azimuth, formed
// in out (the orientation is a record of the call); answers &out.
Tensor3* LayerConstitutive6x6(CalcContext& cx, LayerBase* layer, const double* wvl,
                              const double* azimuth, Tensor3& out);
// The same tensor formed in the caller's records (orientation and result),
// writing nothing of the layer's own.
Tensor3* LayerConstitutive6x6Into(CalcContext& cx, LayerBase* layer, const double* wvl,
                                  const double* azimuth, OrientationRecord& rec, Tensor3& out);
// The PackDelta of any layer: isotropic layers the closed form, anisotropic
// ones their rotated tensor (closed form when it is diagonal) or their 6x6
// matrix.
int AnisoPackDelta(CalcContext& cx, LayerBase* layer, double wvl, double d, double kx, CMat4* out);
// The PackEigen of any layer: closed-form modes for isotropic layers and
// diagonal tensors (returns 1), else D in modes (returns 0).
int AnisoPackEigen(CalcContext& cx, LayerBase* layer, double wvl, double kx, CMat4* modes,
                   Complex q[4]);
// Closed-form modes of a diagonal tensor (returns 1), else D (returns 0).
int TransferFromTensor3(CalcContext& cx, double kx, const Tensor3& eps, CMat4* modes, Complex q[4]);
