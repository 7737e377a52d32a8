// The graded mixing layers: the interdiffused region between two
// neighbouring layers as a stack of sublayers whose dielectric function is
// the Bruggeman mixture of the neighbours, graded with depth by a power-law
// profile and placed so that each neighbour's material is conserved.
//
// Intermix2Layer (kind 63, "intermix2") takes the neighbours' facing faces
// and tensors; Scatter2Layer (kind 64, "scatter2") computes its optics the
// same way from the neighbours' scalars and stores slope and height
// settings and a material that no calculation reads.
#pragma once

#include <cstdio>
#include <string>

#include "layers/graded/neighbour_mix.h"
#include "platform/menu.h"

namespace graded {

// The profile p(z) for z in 0 .. 1 (clamped): z^e, or symmetric c / 2 for
// z <= 0.5 and 1 - c / 2 above, with c = (2 min(z, 1 - z))^e.
double GradedMix_Profile(double z, double exponent, int symmetric);

}  // namespace graded

class GradedMixLayer : public NeighbourMixLayer {
 public:
  // ---- the profile ---------------------------------------------------------------
  double Profile(double z) const;
  // The mean of the profile: the share of the thickness taken from the
  // upper neighbour (the rest comes from the lower one).
  double ConservationShare() const;
  // The upper material's fraction in sublayer k.
  double SublayerShare(int k) const;
  // The count the calculation uses: a whole number within 1 .. the kind's
  // maximum and never above 200 (the calculation's own bound).
  int SublayerCount() const;

  // ---- optics ----------------------------------------------------------------------
  // Removes (1 - a) d from the lower neighbour, puts in the N sublayers of
  // d / N and removes a d from the upper neighbour; returns 0 (the layer
  // adds no thickness to the stack).
  double LayerTransfer4x4(CalcContext& cx, int useExp, double thickness) override;
  bool ClosedFormTransfer() const override { return false; }
  int TensorComponentScan(CalcContext& cx, int restart, int code, int asN, double step, double wvl,
                          double* x, Complex* value) override;
  int IsGradedLayer() override;

  // ---- dialog ----------------------------------------------------------------------
  int DialogPaint(LayerDialogExchange& dialog) override;
  INT_PTR DialogDefaultMessage(LayerDialogExchange& dialog, HWND window, UINT message,
                               WPARAM wParam, LPARAM lParam) override;
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  // "EMA% <upper neighbour>" (or "EMA% Ambient") after the current model's
  // neighbours are linked.
  std::string MixtureText(CalcContext& cx);

  double exponent = 1.0;
  double count = 1.0;  // the sublayer count N
  int symmetric = 1;
  // The sublayer a mixture evaluates unless the context names one
  // (LayerLinkSublayer): the calculation never writes it.
  int currentSublayer = 0;

 protected:
  GradedMixLayer(bool faces, bool tensors, int maxCount, int scanExtra);
  Complex Mix(CalcContext& cx, Complex below, Complex above) override;
  double UpperShare(CalcContext& cx) override;
  // Exponent within 0.01 .. 99 and the count a whole number within 1 .. max
  // (the dialog; the calculation reads them within those bounds).
  void Clamp(int max);
  double Exponent() const;

 private:
  int maxCount_;
  int scanExtra_;
};

class Intermix2Layer final : public GradedMixLayer {
 public:
  static constexpr int kKind = 63;
  Intermix2Layer();

  void AppendConvertMenu(HMENU menu);
  int ConvertLayer(int command);
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  int SpecialLayerClass() override;
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;

  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void EnvExchange();

  double spare[3] = {0.0, 0.0, 0.0};  // "Cn", "Ak", "Bk"
  double bandEdge = 0.0;              // "Ck", Angstrom
  int blockRefused = 0;
};

class Scatter2Layer final : public GradedMixLayer {
 public:
  static constexpr int kKind = 64;
  Scatter2Layer();
  ~Scatter2Layer() override;

  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  int HidesThickness() override;
  int SpecialLayerClass() override;
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;

  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void EnvExchange();

  double slopes = 0.0;      // "±Slopes (deg)"
  double innerH = 0.0;      // Angstrom
  double outerH = 0.0;      // Angstrom
  double slopeCount = 1.0;  // "# slopes"
  int outerEqualsInner = 1;
  int choice = 0;
  LayerBase* material = nullptr;  // owned
  int blockRefused = 0;
};
