// Meta6x6Layer: a full bianisotropic constitutive matrix assembled from four
// ordinary material layers (owned), turned by three angles. Kinds 85
// "meta6x6" (Euler angles Phi, Theta, Psi) and 86 "meta6x6#2" (Phi2 and the
// two tilts ThetaX, ThetaY, from which the Euler angles are derived).
//
// Slot 0 gives the epsilon block, 1 mu, 2 gamma, 3 zeta (D = epsilon E +
// gamma H, B = zeta E + mu H): each block is the dielectric tensor of its
// sub-layer at the wavelength, the sub-layer's own rotation included. An
// empty slot is one times the identity (epsilon, mu) or zero (gamma, zeta),
// so a layer without sub-layers is vacuum.
#pragma once

#include <cstdio>

#include "model/optics/layer_base.h"

class Meta6x6Layer : public LayerBase {
 public:
  explicit Meta6x6Layer(int kindCode = 85);
  ~Meta6x6Layer() override;

  // ---- LayerBase operations ------------------------------------------------
  int AnisotropyCount() override { return 1; }
  // The flag word of the first present sub-layer that has one.
  int AnisotropyType(int* type) override;
  int HasMagneticTerms() override { return 1; }
  // The tilt kind derives its Euler angles into the layer; else whether a
  // sub-layer writes itself.
  bool WritesItselfDuringPoint() const override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetEpsilonScalar(CalcContext& cx, Complex* out, double wvl) override;
  void GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) override;
  DiagTensor* GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  // The four principal triples, each from its sub-layer.
  LayerTensorSet* GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  Tensor3* RotateEpsTensor(CalcContext& cx, const double* wvl, const DiagTensor* principal,
                           OrientationRecord* orientation, Tensor3* out) override;
  Matrix6* RotateMatrix6Set(CalcContext& cx, const double* wvl, const LayerTensorSet* set,
                            OrientationRecord* orientation, Matrix6* out) override;
  Tensor3* GetEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                           Tensor3* out) override;
  Matrix6* GetMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                         Matrix6* out) override;
  double* GetWvlRange(double out[2]) override;
  LayerBase** SubLayerSlot(int i) override;
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  // "matN": loads the named material into slot N (1 to 4).
  int SetOptionKey(const char* key, const char* value) override;
  int DialogExchangeAll(LayerDialogExchange& dialog) override;

  // ---- companions ------------------------------------------------------------
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  // The sub-layers' pass of the environment file.
  void EnvExchange2();

  // ---- the layer's own operations ------------------------------------------
  // The Euler angles of kind 86 from Phi2 and the tilts.
  void DeriveEuler();
  // Replaces slot i; the old sub-layer is deleted.
  void SetSubLayer(int i, LayerBase* layer);

  static constexpr int kSlots = 4;
  LayerBase* subLayers[kSlots] = {nullptr, nullptr, nullptr, nullptr};  // owned
  double phi = 0.0, theta = 0.0, psi = 0.0;
  double phi2 = 0.0, thetaX = 0.0, thetaY = 0.0;
  double tiltDerived = 0.0, turnDerived = 0.0;
  int reserved1 = 0, reserved2 = 0;
  int isType2 = 0;
  // Set by ReadModelBlockText when it refused a damaged block.
  int blockRefused = 0;

 private:
  int Flags();
};
