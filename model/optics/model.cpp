/*
 * Holds the global model records and the operations that work across a model's layer stack,
 * superlattices, options and multi-model table. Stack walks run from -backCount to layerCount - 1
 * and fetch layers through Model_Layer, which turns a missing array or an outside index into null.
 * Option reads go through ModelSharesOptions, so one global switch decides whose record applies.
 * Models_Startup has to run before a wavelength capacity change can reach the grid tables through
 * the hook.
 */
#include "model/optics/model.h"

#include <algorithm>
#include <cstdlib>

#include "core/capacity_hooks.h"
#include "core/current_slot.h"
#include "core/fit_port.h"

Model Models[kModelCount];
Model RetarderModel;
// A reference, not a copy: an assignment through either name moves the same slot number.
int& CurrentModelIndex = CurrentSlotIndex;
int CurrentLayerIndex = 0;
int ModelsInUseCount = kModelCount;

// The retarder's private model keeps its own options: the sample's (window
// effects, wavelength shift) are not the plate's.
bool ModelSharesOptions(const Model& m) {
  return GlobalModelOptions != 0 && &m != &Models[0] && &m != &RetarderModel;
}

const ModelOptions& ModelOptionsInUse(const Model& m) {
  return ModelSharesOptions(m) ? Models[0].options : m.options;
}

// Starts from the model's own record, overwrites it with the first model's when shared, then puts
// the own AngOff back. The reference from ModelOptionsInUse skips that last step, so its AngOff is
// the first model's when options are shared.
ModelOptions ModelOptionsInUseCopy(const Model& m) {
  ModelOptions o = m.options;
  if (ModelSharesOptions(m)) {
    ModelOptions_Assign(o, Models[0].options);
    o.AngOff = m.options.AngOff;
  }
  return o;
}

int ModelSlotsInUse() {
  int n = ModelsInUseCount;
  if (n < 1) n = 1;
  if (n > kModelCount) n = kModelCount;
  return n;
}
int ModelWndSelectedLayer = -1;

void MultiModelBlock_Init(MultiModelTable& t) {
  t.count = 0;
  for (int& c : t.columns) c = 0;
  // Flag 1 means fixed, so StoreFreeParmValues writes nothing from a fresh table, even after count
  // is raised, until a flag is cleared.
  for (auto& row : t.fixed)
    for (int& f : row) f = 1;
  for (auto& row : t.values)
    for (double& v : row) v = 0.0;
  for (auto& name : t.names) name[0] = '\0';
}

Model::Model() {
  MultiModelBlock_Init(multiModel);
  layers = nullptr;
  calcLinks.baselineLayer = nullptr;
  calcLinks.baselineModel = nullptr;
  calcLinks.separateOptions = 0;
  modelIndex = 0;
}

// Layers are deleted by clearing the model, not here.
Model::~Model() = default;

// The array pointer sits at the middle of its block, so a negative index is valid here down to
// -backCount.
LayerBase* Model_Layer(const Model& m, int index) {
  if (m.layers == nullptr || index < -m.backCount || index >= m.layerCount) return nullptr;
  return m.layers[index];
}

bool Model_IsDefined(const Model& m) { return m.layers != nullptr && m.calcCount > 0; }

void ModelLinkNeighbours(Model& m) {
  for (int i = -m.backCount; i < m.layerCount; ++i) {
    LayerBase* layer = Model_Layer(m, i);
    if (layer == nullptr || layer->PrepareNeighbours() == 0) continue;
    LayerBase* near = nullptr;
    LayerBase* far = nullptr;
    if (i > 0) {
      near = Model_Layer(m, i - 1);
      far = Model_Layer(m, i + 1);  // none above the top layer
    } else if (i < 0) {
      near = Model_Layer(m, i + 1);
      far = Model_Layer(m, i - 1);  // none beyond the outermost
    }
    layer->LinkLayer(near, far, 1.0);
  }
}

namespace {

struct SlView {
  int* on;
  int* first;
  int* last;
  double* periods;
};

// Orders by distance from the substrate, so a back-side range of -5 to -2 becomes -2 to -5.
void PutInOrder(const SlView& s) {
  if (std::abs(*s.last) < std::abs(*s.first)) {
    const int t = *s.first;
    *s.first = *s.last;
    *s.last = t;
  }
}

// Strictly inside: starts after and ends before the outer one, and the inner
// range is not empty the wrong way round.
bool Inside(const SlView& inner, const SlView& outer) {
  const int fi = std::abs(*inner.first), li = std::abs(*inner.last);
  const int fo = std::abs(*outer.first), lo = std::abs(*outer.last);
  return fi > fo && li < lo && fi <= li;
}

}  // namespace

int SuperlatticeValidate(Model& m, std::string& message) {
  message.clear();
  // Cleared before the first return, so a rejected or single superlattice never keeps an old
  // nested mark.
  m.slNested = 0;
  const SlView sl[2] = {{&m.sl1On, &m.sl1First, &m.sl1Last, &m.sl1Periods},
                        {&m.sl2On, &m.sl2First, &m.sl2Last, &m.sl2Periods}};
  if (m.sl1On == 0 && m.sl2On == 0) return 0;
  for (const SlView& s : sl) {
    if (*s.on != 0 && *s.periods < 1e-6) {
      message = "# of periods must be greater than 0.";
      return 1;
    }
  }
  for (const SlView& s : sl) {
    // The product is below 1 when an end is 0 or the ends have opposite signs: 3 and -2 give -6.
    // The widening to long long keeps large indices from overflowing.
    if (*s.on != 0 && static_cast<long long>(*s.first) * *s.last < 1) {
      message = "A superlattice can not include the substrate or end on the substrate.";
      return 2;
    }
  }
  // The overlap tests below compare first with last by absolute value and rely on this order.
  PutInOrder(sl[0]);
  PutInOrder(sl[1]);
  if (m.sl1On == 0 || m.sl2On == 0) return 0;
  if ((m.sl1First > 0) != (m.sl2First > 0)) return 0;
  // Separate ranges pass: 1 to 3 and 4 to 6 give 3 < 4. Ranges 1 to 3 and 3 to 5 share layer 3,
  // are not nested, and end in error 4.
  if (std::abs(m.sl1Last) < std::abs(m.sl2First) || std::abs(m.sl2Last) < std::abs(m.sl1First))
    return 0;
  if (Inside(sl[1], sl[0]) || Inside(sl[0], sl[1])) {
    m.slNested = 1;
    return 0;
  }
  message = "Ending layers for the two superlattices can not overlap each other.";
  return 4;
}

void ModelsScaleThickness(double factor) {
  for (Model& m : Models) {
    for (int i = -m.backCount; i < m.layerCount; ++i) {
      LayerBase* layer = Model_Layer(m, i);
      if (layer != nullptr) layer->thickness *= factor;
    }
  }
}

void ModelsConvertGridTables(int newForm) {
  for (Model& m : Models) {
    for (int i = -m.backCount; i < m.layerCount; ++i) {
      LayerBase* layer = Model_Layer(m, i);
      if (layer == nullptr || layer->gridTable == nullptr) continue;
      for (int k = 0; k < layer->gridCount; ++k) {
        Complex& v = layer->gridTable[k];
        // Nothing records the present form of a table, so a second call with the same newForm
        // converts the values again.
        v = newForm == 1 ? ComplexSqrt(v) : ComplexSquare(v);
      }
    }
  }
}

void ModelsRefreshAvgWindows() {
  for (Model& m : Models) ModelOptions_SetupAvgWindow(m.options);
  ModelOptions_SetupAvgWindow(RetarderModel.options);
}

void StoreFreeParmValues(Model& model, int row) {
  // The table has ten rows; a stamp that names none of them changes nothing.
  if (row < 0 || row > 9) return;
  const MultiModelTable& t = model.multiModel;
  // The row arrays have six columns, so a larger count must not carry the loop past them.
  const int n = std::min(t.count, 6);
  for (int c = 0; c < n; ++c) {
    if (t.fixed[row][c] != 0) continue;
    double* target = ports::Fit().MultiModelTarget(model, c);
    if (target != nullptr) *target = t.values[row][c];
  }
}

void Models_Startup() {
  GetCapacityHooks().model_wavelength_tables = [](int wavelengths) {
    return ResizeAllGridTables(wavelengths);
  };
}
