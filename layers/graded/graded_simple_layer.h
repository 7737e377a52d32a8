// GradedSimpleLayer (kind 68, material keyword "gradedsimple"): one base
// material graded through the depth by a closed-form profile g(t) whose mean
// over the depth is zero, so the layer keeps the base material's mean optical
// constants. The grade is either a void fraction mixed linearly into the
// base material ("EMA Void") or a relative change of its refractive index
// ("% Variation").
//
// The layer is cut into sublayers only while it propagates the fields:
// sublayer i of n sits at the normalised depth i / (n - 1) (0 at the bottom),
// the end sublayers are half as thick as the others, and every other optical
// operation evaluates the one sublayer the calculation context names
// (LayerLinkSublayer; `currentSublayer` while it names none). A calculation
// writes no byte of the layer.
#pragma once

#include <cstdio>
#include <string>

#include "model/optics/layer_base.h"
#include "platform/menu.h"

class GradedSimpleLayer final : public LayerBase {
 public:
  static constexpr int kKind = 68;
  static constexpr int kMaxSublayers = 500;
  static constexpr int kLineRoom = 1500;

  GradedSimpleLayer();
  ~GradedSimpleLayer() override;

  // ---- the grade ---------------------------------------------------------------
  // g at the normalised depth t (clamped to 0 .. 1).
  double Grade(double t) const;
  // The base epsilon e changed by the grade g in the layer's mode.
  Complex Graded(Complex e, double g) const;
  // The grade of sublayer i: g(i / (n - 1)), 0 with fewer than two sublayers.
  double SublayerGrade(int i) const;
  // `exponent` within 0.01 .. 99 and `sublayers` a whole number within 1 .. 500.
  void ClampSettings();
  int SublayerCount() const;

  // ---- optics --------------------------------------------------------------------
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetEpsilonCached(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetCachedB(CalcContext& cx, Complex* out, double wvl) override;
  int AnisotropyCount() override;
  int AnisotropyType(int* type) override;
  int HasMagneticTerms() override;
  void GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) override;
  DiagTensor* GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  LayerTensorSet* GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  DiagTensor* GetPrincipalB(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  LayerTensorSet* GetTensorSetB(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  DiagTensor* GetPrincipalC(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  LayerTensorSet* GetTensorSetC(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  Tensor3* RotateEpsTensor(CalcContext& cx, const double* wvl, const DiagTensor* principal,
                           OrientationRecord* orientation, Tensor3* out) override;
  Matrix6* RotateMatrix6Set(CalcContext& cx, const double* wvl, const LayerTensorSet* set,
                            OrientationRecord* orientation, Matrix6* out) override;
  const char* ShortDescription() override;
  LayerBase** SubLayerSlot(int i) override;
  int IsGradedLayer() override;
  int SpecialLayerClass() override;
  double LayerTransfer4x4(CalcContext& cx, int useExp, double thickness) override;
  bool ClosedFormTransfer() const override { return false; }
  int TensorComponentScan(CalcContext& cx, int restart, int code, int asN, double step, double wvl,
                          double* x, Complex* value) override;
  void StoreEpsCache(CalcContext& cx, const double* wvl, Complex* value) override;
  int LookupEpsCache(CalcContext& cx, const double* wvl, Complex* out) override;
  // Its cache is gated: no context keeps its values either.
  bool EpsOfWavelengthAlone() const override { return false; }

  // ---- fit parameters, menu ------------------------------------------------------
  const char* ValidateLayer() override;
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  void AppendConvertMenu(HMENU menu);

  // ---- dialog --------------------------------------------------------------------
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  int DialogPaint(LayerDialogExchange& dialog) override;
  INT_PTR DialogDefaultMessage(LayerDialogExchange& dialog, HWND window, UINT message,
                               WPARAM wParam, LPARAM lParam) override;
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  // The clipboard table of 401 depths (0 to 100 % in steps of 0.25).
  std::string ClipboardTable(CalcContext& cx);
  // The chart's value range: the grade in percent, or n over the profile.
  void ChartRange(CalcContext& cx, double& low, double& high);

  // ---- files ---------------------------------------------------------------------
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void EnvExchange();

  LayerBase* baseMaterial = nullptr;  // owned
  double exponent = 1.0;
  double sublayers = 5.0;
  double variation = 0.0;  // percent
  double displayWavelength = 5000.0;
  double bk = 0.0;
  double ck = 0.0;
  int symmetric = 1;
  int variationMode = 1;
  int indexDisplay = 1;
  int currentSublayer = -1;
  // Set when the last block read was refused.
  int blockRefused = 0;

 private:
  // The base material's scalar or tensors at wvl, into the context's walk
  // record.
  void LoadBase(CalcContext& cx, double wvl);
  // The sublayer the context evaluates.
  int Sublayer(const CalcContext& cx) const;
  // Evaluates that sublayer at wvl into `graded`; the scalar result. In a
  // walk the base values are those loaded for it.
  Complex Evaluate(CalcContext& cx, double wvl, LayerTensorSet& graded);
  // Names the sublayer the next evaluations take in this context.
  void SetSublayer(CalcContext& cx, int i) const;
  // The graded epsilon of the continuous profile at depth t (outside a walk).
  Complex ProfileEps(CalcContext& cx, double t, double wvl);
  Complex SublayerEps(CalcContext& cx, int i, double wvl);
  int ScanSublayer(int k) const;
  // The values a block or a section read, in the order they are written
  // (exponent, sublayers, variation, display wavelength, bk, ck; symmetric,
  // variation mode, index display), clamped.
  void TakeValues(const double v[6], const int flags[3]);
};
