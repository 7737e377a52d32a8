// MoBiaxialLayer: an anisotropic layer (kinds 65, 66, 72, 73) whose
// dielectric tensor adds to the assembled tensor of its materials the
// response of free charge carriers in a static magnetic field (the optical
// Hall effect): effective masses and broadenings (or mobilities) per
// principal axis, a density, a charge and a field given by strength and
// direction. The field in effect is the layer's own, the current model's or
// the global one.
#pragma once

#include "layers/aniso/biaxial_layer.h"
#include "model/optics/element_values.h"
#include "model/optics/model.h"

// The field of each model; the global field that a set-field element
// stores, and the record of the calculation that the point reads it from,
// are model/optics/element_values.h's.
extern MagneticFieldRecord ModelMagneticField[kModelCount];
void MagneticFields_ResetForTests();

class MoBiaxialLayer final : public BiaxialLayer {
 public:
  explicit MoBiaxialLayer(int kindCode = 65);

  // The carrier group of the layer dialog (the biaxial part of the dialog
  // is the anisotropic layer dialog's).
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  int AnisotropyType(int* type) override;
  int HasMagneticTerms() override { return 0; }
  // Its carrier parameters and field references are brought up to date in
  // the layer while it computes.
  bool WritesItselfDuringPoint() const override { return true; }
  // The layer's own rotated tensor, whatever principal values are handed in.
  Tensor3* RotateEpsTensor(CalcContext& cx, const double* wvl, const DiagTensor* principal,
                           OrientationRecord* orientation, Tensor3* out) override;
  Tensor3* GetEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                           Tensor3* out) override;
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;

  // Equalises the carrier parameters by the anisotropy type and converts
  // between broadenings and mobilities.
  void SyncCarrierParams();
  // Switches between broadenings (0) and mobilities (1) entered: the values
  // are made consistent in the old mode first, then converted.
  void SwitchCarrierWidthMode(int mode);
  // Points the field references at the source of fieldSource.
  void SelectFieldSource();
  // The cross-product matrix of the field in the principal axes.
  RMat3 MagFieldCrossMatrix(const CalcContext& cx, OrientationRecord& rec);
  // The free-carrier contribution to the tensor in the principal axes.
  void FreeCarrierTensor(const CalcContext& cx, Tensor3& out, double wvl, OrientationRecord& rec);

  double* fieldRef[3] = {nullptr, nullptr, nullptr};  // unit x, unit y, strength
  double ownUnitX = 0.0, ownUnitY = 0.0, ownMagField = 0.0;
  double mStar[3] = {1.0, 1.0, 1.0};
  double gammaW[3] = {2.0, 2.0, 2.0};  // broadenings in 1/cm
  double mobility[3] = {1.0, 1.0, 1.0};
  double log10N = 17.0;
  double charge = 1.0;
  int fieldSource = 0;       // 0 local, 1 model, 2 global
  int carrierWidthMode = 0;  // 0 broadening entered, 1 mobility entered

 protected:
  const char* Tag() const override;

 private:
  void EnsureReferences();
};
