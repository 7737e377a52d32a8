#include "hardware/measurement/veltrin_model_mueller.h"

#include <cstring>

#include "core/float_error.h"
#include "core/log.h"
#include "core/spectral_units.h"
#include "data/data_set.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/layer_base.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"
#include "model/optics/model_options.h"
#include "model/optics/model_prepare.h"

namespace {

constexpr unsigned kRetarderLayerKind = 52;  // "biaxial2b"
constexpr int kTypeEt = 3;                   // the plate is seen in transmission

// The program's one retarder layer, made at the first call and kept for the
// program's run (never destroyed at exit, when the registries a layer's
// destructor reaches may already be gone); the model's stack points at it.
LayerBase* g_layer = nullptr;
LayerBase* g_stack[1] = {nullptr};

// Sets the layer's fit parameter of that name; false when it has none.
bool SetLayerParm(LayerBase& layer, const char* name, double value) {
  constexpr int kParmTableSize = 32;  // beyond any layer's table
  for (int i = 0; i < kParmTableSize; ++i) {
    double* address = nullptr;
    const char* parmName = nullptr;
    if (layer.FitParmAddress(i, &address, &parmName) == 0 || address == nullptr) continue;
    if (parmName != nullptr && std::strcmp(parmName, name) == 0) {
      *address = value;
      return true;
    }
  }
  return false;
}

// The layer and the model around it, made once; false (said) when the
// layer cannot be made.
bool RetarderModelReady() {
  if (g_layer != nullptr && RetarderModel.layers == g_stack) return true;
  if (g_layer == nullptr) {
    g_layer = CreateLayerByKind(kRetarderLayerKind);
    if (g_layer == nullptr) {
      // Logged, not a box: the configuration makes the layer at every
      // initialisation, and a box there would turn a remote "hardinit" that
      // succeeded into an error; a point that needs the layer fails and
      // says why.
      LogMessage("unable to allocate VELTRINLayer");
      return false;
    }
  }
  Model& m = RetarderModel;
  // Its own options, at their defaults; resetting them leaves the
  // program-wide switch of shared options as the user set it.
  const int shared = GlobalModelOptions;
  ModelOptions_SetDefaults(m.options);
  GlobalModelOptions = shared;
  g_stack[0] = g_layer;
  m.layers = g_stack;
  m.layerCount = m.calcCount = 1;
  m.backCount = 0;
  m.sl1On = m.sl2On = 0;
  m.slActive = 0;
  return true;
}

}  // namespace

bool VeltrinModelMueller(RMat4* m, double wvl, double angle, double rotation, double thickness,
                         double thetaX, double thetaY, double phi2, double deltaN) {
  *m = MuellerIdentity();
  if (!RetarderModelReady()) return true;
  LayerBase& layer = *g_layer;
  layer.thickness = AngstromToThickness(thickness * 10000.0);
  SetLayerParm(layer, "Thetax", thetaX);
  SetLayerParm(layer, "Thetay", thetaY);
  SetLayerParm(layer, "Phi2", phi2);
  SetLayerParm(layer, "nano-deln", deltaN);

  // A private scratch point: class 4 carries the rotation in its stamp.
  DataPoint point{};
  point.selected = 1;
  point.fileMode = kModeAnisoSpecial;
  point.fileStamp1 = 1;
  point.ellipsometerType = 1;
  point.type = kTypeEt;
  point.wvl = static_cast<float>(wvl);
  point.angle = static_cast<float>(angle);
  point.stamp = static_cast<float>(rotation);
  point.time = 0.0f;
  DataSet set{};
  set.points = &point;
  set.numPoints = 1;

  // The plate's calculation is one of its own: it starts clean and leaves
  // the caller's floating-point state as it found it (its own failure is
  // the answer false).
  const int callerFlag = FloatErrorFlag.exchange(0, std::memory_order_relaxed);
  CalcContext& cx = CalcCx();
  PrepareModelsAndInvalidate(cx, &RetarderModel);
  double y[2];
  const bool ok = CalcGenPoint(cx, y, &RetarderModel, &set, 0, 0).ok();
  FloatErrorFlag.store(callerFlag, std::memory_order_relaxed);
  if (!ok) return false;
  // The plate sits in the instrument's own beam: no cell windows apply.
  RMat4 r = cx.ModelCalculator.MuellerFor(cx, 4, 0);
  if (cx.ModelCalculator.isotropic && !cx.ModelCalculator.resultPreset) MuellerSymmetrise(r);
  *m = r;
  return true;
}

void VeltrinModelMueller_ResetForTests() {
  if (RetarderModel.layers == g_stack) {
    RetarderModel.layers = nullptr;
    RetarderModel.layerCount = RetarderModel.calcCount = 0;
  }
  g_stack[0] = nullptr;
  delete g_layer;
  g_layer = nullptr;
}
