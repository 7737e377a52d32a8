// Graded2Layer (kind 56, keyword "graded2"): grades every parameter of a
// layer the model already holds. Material 1 is a coupled layer; optional
// material 2 is a second coupled layer referring to a layer of the same
// kind. Through the depth every parameter of material 1's chain (the layer
// it refers to and the layers that one is built from) moves from its value
// in material 1 towards its value in material 2 as profile 0 prescribes in
// percent, while profiles 1 to 19 each drive one chosen parameter (chain
// position * 10000 + parameter index) directly. All profiles share profile
// 0's node settings and named parameters.
//
// As for the graded layer, the sublayer table and the parameter table are
// kept per thread and calculation context, keyed by the calculation serial.
// The slices are applied to a copy of material 1's chain that the table
// owns (EnvFileLayerCopy), never to the layers of the model.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "layers/graded/profile_layer.h"
#include "model/optics/layer_base.h"
#include "platform/menu.h"

struct CalcContext;

struct Graded2Expansion {
  static constexpr int kMaxParams = 500;
  static constexpr int kProfiles = 20;
  int count = 0;
  int profiles = 0;
  int room = 0;
  double* depth = nullptr;  // owned block: depth, then kProfiles value rows
  double* values[kProfiles] = {};
  int paramCount = 0;
  double* paramAddr[kMaxParams] = {};
  double firstValues[kMaxParams] = {};
  double secondValues[kMaxParams] = {};
  int paramProfile[kMaxParams] = {};
  int hasSecond = 0;
  // The copy of material 1 (owned; a coupled layer referring to a copy of
  // its reference): paramAddr are its chain's parameters.
  LayerBase* copy = nullptr;

  Graded2Expansion() = default;
  Graded2Expansion(const Graded2Expansion&) = delete;
  Graded2Expansion& operator=(const Graded2Expansion&) = delete;
  ~Graded2Expansion();
  bool Reserve(int n);
};

class Graded2Layer : public LayerBase {
 public:
  static constexpr int kKind = 56;
  static constexpr int kProfiles = Graded2Expansion::kProfiles;
  static constexpr int kMaxParams = Graded2Expansion::kMaxParams;
  static constexpr int kChain = 50;
  static constexpr int kNameRoom = 500;
  static constexpr int kLineRoom = 500;

  Graded2Layer();
  ~Graded2Layer() override;

  // Points every profile at profile 0's node settings and named
  // parameters.
  void ShareProfileSettings();
  const Graded2Expansion* Graded2_ExpandProfile(CalcContext& cx);
  // Writes sublayer i's values into the expansion's copy of material 1's
  // chain; the values replaced go to `saved`.
  void Graded2_ApplySlice(const Graded2Expansion& e, int i, double* saved);
  void Graded2_RestoreParams(const Graded2Expansion& e, const double* saved);
  // Profile p's display range: from the parameter's value in material 1 to
  // its value in material 2.
  void Graded2_SetProfileRange(int p, int code);

  LayerBase* FirstReferenced() const;
  LayerBase* SecondReferenced() const;

  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetEpsilonCached(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetCachedB(CalcContext& cx, Complex* out, double wvl) override;
  int AnisotropyCount() override;
  int AnisotropyType(int* type) override;
  const char* ShortDescription() override;
  double* GetWvlRange(double out[2]) override;
  LayerBase** SubLayerSlot(int i) override;
  int IsGradedLayer() override;
  int SpecialLayerClass() override;
  double LayerTransfer4x4(CalcContext& cx, int useExp, double thickness) override;
  bool ClosedFormTransfer() const override { return false; }
  int TensorComponentScan(CalcContext& cx, int restart, int code, int asN, double step, double wvl,
                          double* x, Complex* value) override;
  const char* ValidateLayer() override;
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;

  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void EnvExchange();

  // ---- the dialog (graded2_dlg.cpp) ----------------------------------------------
  int DialogInitDisplay(LayerDialogExchange& dialog) override;
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  int DialogPaint(LayerDialogExchange& dialog) override;
  INT_PTR DialogDefaultMessage(LayerDialogExchange& dialog, HWND window, UINT message,
                               WPARAM wParam, LPARAM lParam) override;
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  void AppendConvertMenu(HMENU menu);

  // The chart's points: the profile drawn (a grade profile, or -1 for the
  // optical constants), its labels, value ranges and points.
  struct Chart {
    std::string label1, label2;
    double low1 = 0.0, high1 = 0.0, low2 = 0.0, high2 = 0.0;
    std::vector<double> percent, first, second;
    bool grade = false;
  };
  // Fills the chart of the current selection; false when the points cannot
  // be had (memory).
  bool Graded2_Chart(LayerDialogExchange& dialog, Chart& out);

  int viewProfile = -1;
  int componentCode = -1;
  LayerBase* material1 = nullptr;  // owned
  LayerBase* material2 = nullptr;  // owned
  int reservedMode = 2;
  int profileCount = 1;
  std::unique_ptr<ProfileLayer> profiles[kProfiles];
  int selectedGrade = -1;
  int blockRefused = 0;

 private:
  void Graded2_ChooseMaterial(LayerDialogExchange& dialog, LayerBase*& slot);
  void Graded2_AddEditGrade(LayerDialogExchange& dialog);
  void Graded2_CopyChart(LayerDialogExchange& dialog);
  unsigned long serialId_ = 0;
  int PrepareParams(CalcContext& cx, Graded2Expansion& e);
  int Expand(CalcContext& cx, Graded2Expansion& e);
  Complex FaceEps(CalcContext& cx, int top, double wvl);
  void Refuse(const char* text);
};
