// GradedLayer (kind 7): a layer whose optical constants vary with depth.
//
// A grade profile gives, over the relative depth d (0 at the bottom, 1 at
// the top), up to three grade values, either by up to eight nodes or by
// three equations in d. The first value chooses the material: the fraction
// of material 2 in an effective-medium mixture of materials 1 and 2 (EMA),
// the fraction written into an alloy material (Alloy), or the percentage of
// the way from the parameters of one coupled layer's reference to another's
// (Parametric, where the second and third values set one parameter each).
// For the calculation the layer is cut into homogeneous sublayers, which the
// model never sees as layers: LayerTransfer4x4 walks them itself.
//
// The sublayer table (the expansion) is a cache of the profile keyed by the
// calculation serial and the calculation context; it lives with the thread
// that computes, never in the layer, so a point writes no byte of the model.
// The sublayers of two materials are mixed in a mixture of the thread's own
// and those of an alloy material graded for the thread only, writing
// nothing of the model. A parametric grade is written into a copy of the
// coupled layer and its reference that the expansion owns (made through
// the environment file's exchange, EnvFileLayerCopy), never into the
// referenced layer.
#pragma once

#include <cstdio>

#include "layers/dispersion/alloy_layers.h"
#include "layers/dispersion/ema_layer.h"
#include "layers/dispersion/formula_equation.h"
#include "model/optics/layer_base.h"

struct CalcContext;

// One expansion of a grade profile: sublayer i (0 at the bottom) reaches up
// to depth[i] of the thickness and carries the grade values x[i], y[i],
// z[i]; in the parametric kind also the parameter table of the first
// referenced layer.
struct GradedExpansion {
  static constexpr int kMaxParams = 500;
  int count = 0;
  double* depth = nullptr;
  double* x = nullptr;
  double* y = nullptr;
  double* z = nullptr;
  int room = 0;
  int paramCount = 0;
  int paramPos2 = -1;
  int paramPos3 = -1;
  double* paramAddr[kMaxParams] = {};
  double firstValues[kMaxParams] = {};
  double secondValues[kMaxParams] = {};
  // The parametric kind's copy of material 1 (owned; a coupled layer whose
  // reference `side` is a copy too): paramAddr are the side's parameters.
  LayerBase* copy = nullptr;
  LayerBase* side = nullptr;

  GradedExpansion() = default;
  GradedExpansion(const GradedExpansion&) = delete;
  GradedExpansion& operator=(const GradedExpansion&) = delete;
  ~GradedExpansion();
  // Room for n sublayers; false when memory runs out (the old room stays).
  bool Reserve(int n);
};

// A homogeneous sublayer of a known dielectric function: the transfer
// routines take it in place of the mixture that gives that function. The
// function is the calling thread's (SetEps), never the model's.
class GradedSliceMedium final : public LayerBase {
 public:
  GradedSliceMedium();
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  // Sets the value every slice medium gives on this thread; the one it
  // replaced.
  static Complex SetEps(Complex eps);
};

class GradedLayer : public LayerBase {
 public:
  static constexpr int kKind = 7;
  static constexpr int kRows = 8;
  static constexpr int kTopRow = 7;
  static constexpr int kMaxSlices = 500;
  static constexpr int kMaxParams = GradedExpansion::kMaxParams;
  static constexpr int kNameRoom = 500;  // a material name in a block
  static constexpr int kLineRoom = 500;
  static constexpr int kEquationRoom = 2000;
  enum GradeKind : int { kGradeEma = 0, kGradeAlloy = 1, kGradeParametric = 2 };

  GradedLayer();
  ~GradedLayer() override;

  // ---- the grade steps -------------------------------------------------------
  // Builds (or finds) the expansion of the current calculation pass for the
  // context; null after the failure was reported (the point fails).
  const GradedExpansion* Graded_ExpandProfile(CalcContext& cx);
  // What an apply changed, for the restore.
  struct Applied {
    LayerBase* layer = nullptr;
    EmaLayer* mixture = nullptr;  // the thread's mixture (EMA kind)
    bool alloyGraded = false;
    AlloyGrade outerAlloy;          // the thread's alloy grade before this one
    double* savedParams = nullptr;  // thread storage, paramCount entries
  };
  // Gives the material side grade (x, y, z) and returns the layer to
  // evaluate (null without a material side); `e` gives the parameter table
  // (null: none). The EMA kind forms the sublayer in a mixture of the
  // calling thread's own and the alloy kind grades for this thread only;
  // the parametric kind writes the parameters of the expansion's copy of
  // the referenced layer.
  LayerBase* Graded_ApplyGrade(const double grade[3], const GradedExpansion* e, Applied& a);
  // Ends what Graded_ApplyGrade began: puts back every value it wrote.
  void Graded_RestoreGrade(const GradedExpansion* e, const Applied& a);

  // ---- optics ------------------------------------------------------------------
  // The whole layer is the material side at the layer's own grade
  // (gradeVector): its epsilon and, with an anisotropic side, its
  // orientation and tensors, as a layer coupled to it sees them.
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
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
  // The faces: the top sublayer (second family) and the bottom one (third).
  Complex* GetEpsilonCached(CalcContext& cx, Complex* out, double wvl) override;
  Complex* GetCachedB(CalcContext& cx, Complex* out, double wvl) override;
  // The faces of anisotropic materials, the same way: the material side's
  // orientation and tensors with the face sublayer's grade. The EMA kind of
  // one diagonal anisotropic material forms them here, axis by axis, without
  // writing the embedded mixture.
  void GetOrientationB(CalcContext& cx, const double* azimuth, OrientationRecord* out) override;
  DiagTensor* GetPrincipalB(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  LayerTensorSet* GetTensorSetB(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  Tensor3* GetTensorLabB(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                         Tensor3* out) override;
  Matrix6* GetMatrix6LabB(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                          Matrix6* out) override;
  void GetOrientationC(CalcContext& cx, const double* azimuth, OrientationRecord* out) override;
  DiagTensor* GetPrincipalC(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  LayerTensorSet* GetTensorSetC(CalcContext& cx, const double* wvl, LayerTensorSet* out) override;
  Tensor3* GetTensorLabC(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                         Tensor3* out) override;
  Matrix6* GetMatrix6LabC(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                          Matrix6* out) override;
  int AnisotropyCount() override;
  int AnisotropyType(int* type) override;
  int HasMagneticTerms() override;
  const char* ShortDescription() override;
  double* GetWvlRange(double out[2]) override;
  LayerBase** SubLayerSlot(int i) override;
  int IsGradedLayer() override;
  int SpecialLayerClass() override;
  double LayerTransfer4x4(CalcContext& cx, int useExp, double thickness) override;
  bool ClosedFormTransfer() const override { return false; }
  int TensorComponentScan(CalcContext& cx, int restart, int code, int asN, double step, double wvl,
                          double* x, Complex* value) override;

  // ---- dialog, fit parameters, option keys -----------------------------------
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  const char* ValidateLayer() override;
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  int SetOptionKey(const char* key, const char* value) override;

  // ---- files -------------------------------------------------------------------
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  void EnvExchange();

  // ---- the profile -------------------------------------------------------------
  ParamEquation equations[3];
  int nodal = 1;
  int gradeKind = kGradeEma;
  LayerBase* material1 = nullptr;      // owned
  LayerBase* material2 = nullptr;      // owned
  LayerBase* alloyMaterial = nullptr;  // owned
  double nodeValue[3][kRows] = {};
  double nodePos[kRows] = {0.0, 15.0, 30.0, 45.0, 60.0, 75.0, 90.0, 100.0};
  int slicesPerNode = 5;
  int slices = 10;
  int nodeCount = 1;
  int emaModel = 2;
  int shownProfile = 0;
  int paramIndex2 = -1;
  int paramIndex3 = -1;
  // The settings of the EMA kind's mixture (its depolarisation); the
  // calculation mixes in a mixture of the calculating thread's own and
  // never writes this one.
  EmaLayer ema{1};
  // The sublayer handed to the transfer routines when the mixture of two
  // isotropic materials is formed here once per point and material.
  GradedSliceMedium slice;
  // The grade values last applied outside the calculation (EpsAt).
  double gradeVector[3] = {0.0, 0.0, 0.0};
  // Set when the last block read was refused.
  int blockRefused = 0;

  // The first referenced layer of the parametric kind (material 1's
  // reference) and the second; null when absent.
  LayerBase* FirstReferenced() const;
  LayerBase* SecondReferenced() const;
  // The layer that gives the optics at grade 0 (the material side), null
  // when there is none.
  LayerBase* MaterialSide() const;

 private:
  // A unique number of the layer, part of the key of its expansions.
  unsigned long serialId_ = 0;
  // The depth scan's own expansion (outside the calculation).
  int scanCount_ = 0;
  // Builds the expansion into e; 0 (with the failure reported) when it
  // cannot be built.
  int Expand(CalcContext& cx, GradedExpansion& e);
  // The parametric kind's parameter table and copy; false when the copy
  // cannot be made.
  bool PrepareParams(GradedExpansion& e);
  // Evaluates the expansion's face (0 bottom, count - 1 top).
  Complex FaceEps(CalcContext& cx, int top, double wvl);
  // The one anisotropic material of an EMA grade whose mixture is formed
  // axis by axis (diagonal, without cross terms); null otherwise.
  LayerBase* FaceMixMaterial();
  // The face's principal values and tensors; each runs the material side's
  // own operation with the face's grade applied unless FaceMixMaterial
  // allows the axis-by-axis mixture.
  void FaceOrientation(CalcContext& cx, int top, const double* azimuth, OrientationRecord* out);
  DiagTensor* FacePrincipal(CalcContext& cx, int top, double wvl, DiagTensor* out);
  LayerTensorSet* FaceSet(CalcContext& cx, int top, double wvl, LayerTensorSet* out);
  Tensor3* FaceTensorLab(CalcContext& cx, int top, double wvl, OrientationRecord* o, Tensor3* out);
  Matrix6* FaceMatrix6Lab(CalcContext& cx, int top, double wvl, OrientationRecord* o, Matrix6* out);
  // Runs op(side) with the face's grade applied; false when the expansion
  // fails or there is no material side.
  template <class Op>
  bool WithFace(CalcContext& cx, int top, Op op);
  // Runs op(side) with the layer's own grade applied; false without a
  // material side. An isotropic side is not asked (false).
  template <class Op>
  bool WithGrade(CalcContext& cx, Op op, bool anisotropicOnly = true);
  void LoadInto(LayerBase*& slot, const char* name, bool placeholderOnFailure);
  void WriteNamedParams(std::FILE* stream, ParamEquation& eq);
  void EnvExchangeList(ParamEquation& eq);
  void EnvExchangeMaterial(LayerBase*& slot);
  void Refuse(const char* text);
};
