// The effective-medium layer: optical constants mixed from up to three owned
// constituent layers. One class serves kind 1 (mixing by an effective-medium
// rule), kind 22 (percentages of constituents 2 and 3 added to constituent
// 1's dielectric function) and kind 24 (added to its refractive index). The
// biaxial Bruggeman layer (kind 75) mixes the same constituents with a
// different depolarisation factor along each principal axis.
//
// The constituents are complete layers outside any model's stack; the layer
// destroys all three slots with itself, whatever the count in use.
#pragma once

#include <cstdio>

#include "layers/dispersion/ema_mix.h"
#include "model/optics/layer_base.h"
#include "platform/menu.h"

class EmaLayer : public LayerBase {
 public:
  // Its re-entry guard is the context's, its counts are counted at each
  // call and its tensors formed in records of the call: a point writes
  // nothing of the layer, unless a constituent writes itself.
  bool WritesItselfDuringPoint() const override;
  // The constituents' part of the environment section (fraction, kind,
  // layer record each).
  void EnvExchangeConstituents();
  bool EnvCountAcceptable();
  explicit EmaLayer(int kindCode);
  // A mixture a calculating thread keeps for itself (outside the registry).
  EmaLayer(int kindCode, Unlisted);
  ~EmaLayer() override;
  // The popup conversions: to the layer it holds, between kinds 1, 22 and
  // 24 in place, and to the biaxial Bruggeman layer.
  void AppendConvertMenu(HMENU menu);
  int ConvertLayer(int command);

  // The settings the mixing rules read.
  EmaMixSettings MixSettings() const;

  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  Complex* GetN(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  const char* ShortDescription() override;
  double* GetWvlRange(double out[2]) override;
  LayerBase** SubLayerSlot(int i) override;
  // Reads the one block line and hands it to ReadModelBlockText; 0 when its
  // constituent count is outside 1 to 3 (or a name is too long).
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  const char* ValidateLayer() override;
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  int SetOptionKey(const char* key, const char* value) override;

  // ---- anisotropic constituents ---------------------------------------------
  // No anisotropic constituent: the scalar mix. One whose flags lack the
  // value 2: the layer's own rule per principal axis, in that constituent's
  // orientation. Two or more, or one with the value 2: the volume-weighted
  // sum of the constituents' laboratory-frame tensors (or 6x6 matrices).
  // The anisotropic constituents: how many, how many need 6x6 matrices, the
  // flags the layer answers and the one anisotropic constituent (-1 none,
  // -2 several). Counted at each call, never kept in the layer.
  struct AnisotropyCounts {
    int count = 0;
    int sixBySix = 0;
    int flags = 0;
    int constituent = -1;
  };
  AnisotropyCounts Anisotropy();
  int AnisotropyCount() override;
  int AnisotropyType(int* type) override;
  int HasMagneticTerms() override;
  Complex* GetEpsilonScalar(CalcContext& cx, Complex* out, double wvl) override;
  void GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) override;
  DiagTensor* GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  LayerTensorSet* GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  Tensor3* RotateEpsTensor(CalcContext& cx, const double* wvl, const DiagTensor* principal,
                           OrientationRecord* orientation, Tensor3* out) override;
  Matrix6* RotateMatrix6Set(CalcContext& cx, const double* wvl, const LayerTensorSet* set,
                            OrientationRecord* orientation, Matrix6* out) override;
  Tensor3* GetEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                           Tensor3* out) override;
  Matrix6* GetMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                         Matrix6* out) override;
  // The weighted sums of the constituents' laboratory tensors (each with its
  // own angles at the orientation's first angle as azimuth), turned by the
  // orientation's remaining angles.
  virtual Tensor3* MixEpsTensorLab(CalcContext& cx, const double* wvl,
                                   OrientationRecord* orientation, Tensor3* out);
  virtual Matrix6* MixMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                                 Matrix6* out);

  // The room of a constituent name in a block (terminator included).
  static constexpr int kNameRoom = 500;
  // The longest block line read.
  static constexpr int kLineRoom = 1000;

  LayerBase* Constituent[3] = {nullptr, nullptr, nullptr};  // owned
  double FractionPercent[3] = {0.0, 0.0, 0.0};
  double DepolFactor = 0.33333333;
  int ConstituentCount = 2;
  int MixType = kEmaBruggeman;
  double SplitMemo = 0.5;
  int SpareInt = 0;
  void EnvExchange();
  double SpareReal[7] = {};
  // Set when the last block read was refused (a count outside 1 to 3).
  int blockRefused = 0;

 protected:
  // Set while GetWvlRange asks the constituents: a constituent that leads
  // back to this layer (a coupling to it) would otherwise recurse without
  // end. (The optics enter the layer in the context instead: Enter.)
  int busy_ = 0;
  // The weights of constituents 1 to 3.
  void Weights(double w[3]) const;
  // Enters the layer in the context; false (with the point failed) when it
  // is already in use up the call chain.
  bool Enter(CalcContext& cx);

 protected:
  void Init(int kindCode);
  // True when every one of the first ConstituentCount slots holds a layer.
  bool ConstituentsPresent() const;
  // The leading fields of the block: parsed from the line start; returns the
  // number of fields taken and sets `rest` past them (quoted form only).
  virtual int ReadLeadingFields(const char* line);
  virtual int ReadOldForm(const char* line, char names[3][kNameRoom], double fractions[3]);
  // The line of numbers before the quoted names.
  virtual void WriteLeadingFields(std::FILE* stream);
  // Replaces constituent i by the layer loaded for the name, or by a
  // placeholder after the "Could not open file" box.
  void LoadConstituent(int i, const char* name, bool placeholderOnFailure);
  // Puts the constituent controls into the dialog (names, fractions,
  // enabling, the disabled first fraction).
  void PutConstituentControls(LayerDialogExchange& dialog);
};

class BrugBiaxialLayer final : public EmaLayer {
 public:
  void EnvExchange();
  BrugBiaxialLayer();
  // Back to the standard EMA layer, or to the layer it holds.
  void AppendConvertMenu(HMENU menu);
  int ConvertLayer(int command);

  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  int HasOpticalConstants() override;
  int AnisotropyCount() override;
  int AnisotropyType(int* type) override;
  int HasMagneticTerms() override;
  DiagTensor* GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  // The principal axes lie along the sample axes, turned only by the sample
  // azimuth: the layer-base forms, not the mixing of EmaLayer.
  Complex* GetEpsilonScalar(CalcContext& cx, Complex* out, double wvl) override;
  void GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) override;
  LayerTensorSet* GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  Tensor3* RotateEpsTensor(CalcContext& cx, const double* wvl, const DiagTensor* principal,
                           OrientationRecord* orientation, Tensor3* out) override;
  Matrix6* RotateMatrix6Set(CalcContext& cx, const double* wvl, const LayerTensorSet* set,
                            OrientationRecord* orientation, Matrix6* out) override;
  Tensor3* GetEpsTensorLab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                           Tensor3* out) override;
  Matrix6* GetMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                         Matrix6* out) override;
  void WriteMaterialBlock(std::FILE* stream);
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  int SetOptionKey(const char* key, const char* value) override;

  double XYSplit = 0.5;
  double Qx = 0.0;
  double Qy = 0.0;

 protected:
  int ReadLeadingFields(const char* line) override;
  int ReadOldForm(const char* line, char names[3][kNameRoom], double fractions[3]) override;
  void WriteLeadingFields(std::FILE* stream) override;
};

// The laboratory-frame 6x6 matrix of any layer at the wavelength and
// azimuth, formed in the caller's records (writing nothing of the layer's
// own).
Matrix6* LayerMatrix6LabInto(CalcContext& cx, LayerBase* layer, const double* wvl,
                             const double* azimuth, OrientationRecord& o, Matrix6& m6);
