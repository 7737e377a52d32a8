// What the 4x4 walk of a run's points keeps of its anisotropic layers from
// one point to the next: each layer's orientation record (so that angles
// that do not change cost no trigonometry) and its rotated tensor at the
// last wavelength and azimuth it was formed for (so that points sharing a
// wavelength, a multiple-angle spectrum's, form it once). A kept tensor is
// served only for the same bits of wavelength and azimuth, the same kind of
// tensor, and only outside the bandwidth table's filling; a point that
// failed keeps nothing. Only the model's own layers whose optical constants
// are a value of the wavelength alone (LayerBase::EpsOfWavelengthAlone) and
// that the base's layer transfer moves are kept. The front walk also keeps
// each layer's thickness in Angstrom and whether the layer counts it as
// none, for the bits of the thickness in use they are of: they follow from
// the layer and that number alone (the thickness unit does not change
// during a run).
#pragma once

#include <cstdint>
#include <vector>

#include "model/optics/layer_tensors.h"

struct CalcContext;
struct Model;
class LayerBase;

// One layer's kept values.
struct AnisoRunLayer {
  LayerBase* layer = nullptr;
  bool byWavelength = false;  // its tensor may be kept for its wavelength
  bool basePackDelta = false;  // its PackDelta is the base's (LayerBase::BasePackDelta)
  OrientationRecord rec;      // the orientation record the layer's points share
  bool held = false;          // a tensor is kept
  bool full = false;          // the kept one is the 6x6 matrix (else the 3x3 tensor)
  std::uint64_t wvl = 0;      // the bits of the wavelength it is of
  std::uint64_t azimuth = 0;  // the bits of the azimuth it is of
  Matrix6 m6;                 // the kept tensor (eps alone for a 3x3 one)
  bool thicknessHeld = false;   // thicknessA and skipped are of the thickness below
  std::uint64_t thickness = 0;  // the bits of the thickness in use (the layer's unit)
  double thicknessA = 0.0;      // that thickness in Angstrom
  bool skipped = false;         // the layer's IsZeroThickness of thicknessA
};

// While it lives, the points the context computes of the model (on this
// thread) keep their layers' values as above. A scope opened while another
// is open keeps nothing (a layer computing points of its own inside a run);
// the run's storage is kept between runs, so a run allocates nothing once
// the thread has run a model as deep.
class AnisoRunScope {
 public:
  AnisoRunScope(const CalcContext& cx, Model* model);
  ~AnisoRunScope();
  AnisoRunScope(const AnisoRunScope&) = delete;
  AnisoRunScope& operator=(const AnisoRunScope&) = delete;

 private:
  bool active_ = false;
};

// The kept values of the layer in the context's open run, or null (no run,
// another context or model, or a layer the run does not keep).
AnisoRunLayer* AnisoRunLayerOf(const CalcContext& cx, const LayerBase* layer);

// What the run's front walk found of the layers it walks up to `end`
// (model/optics/aniso_optics.cpp): the run's layers do not change during a
// run, so the walk looks at them once for each end.
struct AnisoRunWalkShape {
  int end = -1;            // the end it was found for (-1: none yet)
  bool baseSteps = false;  // every layer 1 .. end - 1 takes the run's base step
};

// The kept values of every layer of the model's list, in its order (an
// entry whose layer is null keeps nothing), and their number into *count;
// null (count 0) where AnisoRunLayerOf finds none. *shape: the run's walk
// shape (null with the layers).
AnisoRunLayer* AnisoRunLayers(const CalcContext& cx, int* count, AnisoRunWalkShape** shape);
