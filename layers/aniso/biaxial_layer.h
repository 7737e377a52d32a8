// BiaxialLayer: the anisotropic layer whose dielectric tensor is assembled
// from up to three ordinary material layers (owned): biaxial and uniaxial
// layers, cholesteric liquid crystals, magneto-optic, triclinic and
// meta-material layers. One class serves kinds 18 to 21, 51, 52, 69 to 71
// and 79 to 84; the kind alone selects the differences (file tag, angle set,
// which material feeds which tensor component, which tensor is assembled).
//
// Material 1 ("Isotropic (Ex)") gives the x principal value, material 2
// ("Uniaxial (Ez)") z and material 3 ("Biaxial (Ey)") y; for the
// magneto-optic kinds material 2 gives the magneto-optic parameter Q and
// material 3 the uniaxial value. A material that is itself anisotropic makes
// the layer "coupled": it takes over its principal values.
//
// The orientation: Euler angles Phi (plus the point azimuth), Theta, Psi;
// the type-2 kinds hold tilt angles (Phi2, ThetaX, ThetaY) from which the
// Euler angles are derived. Triclinic kinds turn their principal values
// into the frame of a non-orthogonal lattice (vectors a, b, c).
#pragma once

#include <cstdio>
#include <string>

#include "core/complex.h"
#include "core/matrix3.h"
#include "model/optics/layer_base.h"

class BiaxialLayer : public LayerBase {
 public:
  explicit BiaxialLayer(int kindCode = 18);
  ~BiaxialLayer() override;

  // ---- LayerBase operations ------------------------------------------------
  int AnisotropyCount() override { return 1; }
  // Writes 0, 1 or 2 (2: the layer computes its rotated tensor itself).
  int AnisotropyType(int* type) override;
  // The meta kinds, or a material 1 with a full tensor.
  int HasMagneticTerms() override;
  // The kinds that write derived fields, a cache flag or a log while they
  // compute, and any layer over a material that writes itself.
  bool WritesItselfDuringPoint() const override;
  // The mean of the principal values: the scalar that stands for the layer.
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  void GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) override;
  DiagTensor* GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out) override;
  // The assembled tensor (diagonal, coupled, magneto-optic or lattice)
  // rotated by the record.
  Tensor3* RotateEpsTensor(CalcContext& cx, const double* wvl, const DiagTensor* principal,
                           OrientationRecord* orientation, Tensor3* out) override;
  // Kinds 19 and 51: the cholesteric kernels (the finished partial transfer
  // matrix); every other kind the general dispatch.
  int PackDelta(CalcContext& cx, double wvl, double thickness, double kx, CMat4* out) override;
  // The cholesteric kinds form their own matrix; the others take the base's.
  bool BasePackDelta() const override { return kind != 19 && kind != 51; }
  double* GetWvlRange(double out[2]) override;
  LayerBase** SubLayerSlot(int i) override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  const char* ValidateLayer() override;
  // The anisotropic layer dialog: the fields to and from the controls.
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  // The dialog's controls into the object (get) and back (put).
  void GetControls(LayerDialogExchange& dialog);
  void PutControls(LayerDialogExchange& dialog);
  // Its own buttons and radio groups; non-zero when handled.
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  // The dialog title of the kind (its coupled variant while material 1 is
  // itself anisotropic); null keeps the template's caption.
  const char* DialogTitle();
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  int SetOptionKey(const char* key, const char* value) override;

  // ---- the layer's own operations ------------------------------------------
  // Flags from the kind code.
  void KindFlags();
  // The Euler angles of a type-2 kind from its tilt angles.
  void TiltToEuler();
  // Keeps lattice vectors and angles consistent (the dialog, the files).
  void SyncLattice(bool deriveAngles);
  void UpdateAngleTrig();
  // Replaces material slot i (0 ... 2); the old layer is deleted.
  void SetMaterial(int i, LayerBase* layer);
  // The lattice reset of the file readers: unit vectors, identity reserved
  // matrix, mode 0 and the given angles.
  void ResetLattice(double angle);

  int anisoType = 0;  // materials minus one: 0 isotropic, 1 uniaxial, 2 biaxial
  double phi = 0.0, theta = 0.0, psi = 0.0;
  double turns = 0.0;  // turns (kinds 19, 51); "nano-deln" (kind 52)
  double phi2 = 0.0, thetaX = 0.0, thetaY = 0.0;
  double derivedTilt = 0.0, derivedAzimuth = 0.0;
  int type2 = 0, triclinic = 0, triclinicRotation = 0, meta = 0, magnetoOptic = 0,
      freeCarrier = 0, passThrough = 0;
  double a[3] = {1.0, 0.0, 0.0};
  double b[3] = {0.0, 1.0, 0.0};
  double c[3] = {0.0, 0.0, 1.0};
  double reserved[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  double lastAz = 0.0, lastAx = 1.0, lastBx = 0.0, lastBz = 0.0, lastBy = 1.0;
  int latticeDefMode = 0;
  double alpha = 90.0, beta = 90.0, gamma = 90.0;
  double lastAlpha = 90.0, lastBeta = 90.0, lastGamma = 90.0;
  double cosAlpha = 0.0, cosBeta = 0.0, cosGamma = 0.0;
  double sinAlpha = 1.0, sinBeta = 1.0, sinGamma = 1.0;
  LayerBase* materials[3] = {nullptr, nullptr, nullptr};  // owned

 protected:
  // The biaxial block line (without its leading line break) into the file.
  void WriteBiaxialBlock(std::FILE* stream);
  // The material-file tag of the kind.
  virtual const char* Tag() const;
};

// Whether a layer reports itself anisotropic, and its flag word.
int LayerAnisoFlags(LayerBase* layer, int* flags);
// A placeholder (kind 17) for a material that cannot be loaded, named
// "Dummy for <name>", after the message "Could not open file: <name>".
LayerBase* MissingMaterial(const std::string& name);
// The material named in a file block, or its placeholder; files that name
// each other deeper than a few levels are not loaded.
LayerBase* LoadNamedMaterial(const std::string& name);
