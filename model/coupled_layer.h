// CoupledLayer (kind 6): stands for another layer of the models and takes
// its optical constants from it. The referenced layer is not owned; it counts
// the coupled layers that refer to it (couplingRefs), and a coupled layer is
// never itself a coupling target. Every optical operation is forwarded to
// the reference (epsilon and index through its caches), so that a coupled
// anisotropic layer is the same anisotropic layer on the 4x4 path; without
// a reference the layer is the void medium. The environment-file value of
// the reference is exchanged by the environment files.
#pragma once

#include "model/optics/layer_base.h"

class CoupledLayer final : public LayerBase {
 public:
  CoupledLayer();
  ~CoupledLayer() override;

  // Refers to the layer (none allowed) and counts itself in it.
  void SetReference(LayerBase* layer);
  LayerBase* Reference() const { return reference_; }

  Complex* GetN(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  double* GetWvlRange(double out[2]) override;
  const char* LayerName() override;
  LayerBase** SubLayerSlot(int i) override;
  // "Coupled to #%d" (first model slot), "Coupled to #%d.%d" (another slot,
  // numbered from 1) or "Coupled to ???".
  const char* ShortDescription() override;

  // ---- forwarded to the reference ------------------------------------------
  int AnisotropyCount() override;
  int AnisotropyType(int* type) override;
  int HasMagneticTerms() override;
  int PackDelta(CalcContext& cx, double wvl, double thickness, double kx, CMat4* out) override;
  bool BasePackDelta() const override { return false; }
  int PackEigen(CalcContext& cx, double wvl, double kx, CMat4* modes, Complex* q) override;
  Complex* GetEpsilonScalar(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetEpsilonCached(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetScalarB(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetCachedB(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetScalarC(CalcContext& cx, Complex* out, double wvl) override;
  void GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) override;
  void GetOrientationB(CalcContext& cx, const double* azimuth, OrientationRecord* out) override;
  void GetOrientationC(CalcContext& cx, const double* azimuth, OrientationRecord* out) override;
  DiagTensor* GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  DiagTensor* GetPrincipalB(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  DiagTensor* GetPrincipalC(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  LayerTensorSet* GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  LayerTensorSet* GetTensorSetB(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  LayerTensorSet* GetTensorSetC(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  Tensor3* RotateEpsTensor(CalcContext& cx, const double* wvl, const DiagTensor* principal,
                           OrientationRecord* orientation, Tensor3* out) override;
  Matrix6* RotateMatrix6Set(CalcContext& cx, const double* wvl, const LayerTensorSet* set,
                            OrientationRecord* orientation, Matrix6* out) override;
  Tensor3* GetEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                           Tensor3* out) override;
  Matrix6* GetMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                         Matrix6* out) override;
  Tensor3* GetTensorLabB(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                         Tensor3* out) override;
  Matrix6* GetMatrix6LabB(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                          Matrix6* out) override;
  Tensor3* GetTensorLabC(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                         Tensor3* out) override;
  Matrix6* GetMatrix6LabC(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                          Matrix6* out) override;

 private:
  LayerBase* reference_ = nullptr;
  char shownName_[84] = {};
};

// The layer a coupled layer (kind 6) refers to; null for any other layer.
LayerBase* CoupledLayerReference(LayerBase* layer);
