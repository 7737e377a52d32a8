// Model: one optical model of a sample. A title, the file it came from, the
// layer stack (substrate at index 0, the layers above it up to layerCount - 1,
// back-side layers at -1 down to -backCount), up to two superlattices that
// repeat a range of layers, the dynamic multi-model table and the model's
// options. The program keeps 50 records in one global array; one further
// record serves the instrument's automatic retarder procedure.
#pragma once

#include <string>

#include "model/optics/layer_base.h"
#include "model/optics/model_options.h"

constexpr int kModelCount = 50;

// Working copy of a superlattice for the calculation.
struct SuperlatticeWork {
  int periods = 0;     // whole periods
  int first = 0;
  int last = 0;
  int lastOfFinal = 0;  // last layer of the final, partial period
  double fraction = 0.0;
};

// The dynamic multi-model table: ten rows of up to six values with their
// fixed flags, the columns they drive and the columns' parameter names.
struct MultiModelTable {
  int count = 0;
  int columns[6] = {};
  int fixed[10][6] = {};
  double values[10][6] = {};
  char names[6][20] = {};
};

// Clears the table: count 0, columns 0, every flag 1, every value 0, no
// names.
void MultiModelBlock_Init(MultiModelTable& t);

// A model's layer storage: one block of pointers that reaches from minus the
// capacity to plus the capacity, so back-side layers use negative indices;
// the model's layer array points at the middle entry.
struct ModelLayerStorage {
  LayerBase** block = nullptr;  // 2 x capacity + 1 entries, owned
  int capacity = 0;
  int entries = 0;
};

struct Model;

// What the calculation preparation finds out about a model for the point
// calculation: whether it needs the anisotropic calculation, has
// optical-system elements or a difference element, and its
// baseline-with-sample layer with the model that layer refers to and the
// layer's separate-options flag.
struct ModelCalcLinks {
  int anisotropic = 0;
  int optSys = 0;
  int difference = 0;
  LayerBase* baselineLayer = nullptr;
  Model* baselineModel = nullptr;
  int separateOptions = 0;
};

struct Model {
  Model();
  virtual ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  int calcCount = 0;   // layer count the calculation uses
  int layerCount = 0;
  int sl1On = 0;
  int sl2On = 0;
  int sl1First = 0;
  int sl1Last = 0;
  int backCount = 0;
  int sl2First = 0;
  int sl2Last = 0;
  double sl1Periods = 0.0;
  double sl2Periods = 0.0;
  int slActive = 0;
  int slNested = 0;  // one superlattice lies strictly inside the other
  SuperlatticeWork sl1Work;
  SuperlatticeWork sl2Work;
  char fileName[80] = {};
  char title[80] = {};
  // The stack, addressed from -backCount to layerCount - 1; each layer is
  // owned by the model. Null until the model slots are reset.
  LayerBase** layers = nullptr;
  ModelLayerStorage layerStorage;  // what layers points into
  ModelOptions options;
  MultiModelTable multiModel;
  ModelCalcLinks calcLinks;  // set by the calculation preparation
  int modelIndex = 0;
};

// The layer at a stack index, or null outside the stack.
LayerBase* Model_Layer(const Model& m, int index);
// A model is defined when it has a layer array and a calculation count.
bool Model_IsDefined(const Model& m);

// Links every layer that asks for its neighbours (PrepareNeighbours) to the
// layers beside it, with the value 1.0: a layer above the substrate to the
// one below (near) and the one above (far, none for the top layer); a
// back-side layer to its neighbour toward the substrate (near) and the one
// away from it (far, none for the outermost); the substrate to none.
void ModelLinkNeighbours(Model& m);

// Stores row `row` of a model's dynamic multi-model table into the targets of
// its free (not fixed) columns. A row outside 0..9 stores nothing.
void StoreFreeParmValues(Model& model, int row);

// Checks the two superlattices of a model: 0 when accepted, else 1, 2 or 4
// with the message. Puts each superlattice's ends in order of their absolute
// index and sets slNested.
int SuperlatticeValidate(Model& m, std::string& message);

extern Model Models[kModelCount];
extern Model RetarderModel;

// The options a model is computed with ("options in use"). While
// GlobalModelOptions is set, every model other than the first and the
// retarder's private one is computed with the first model's options, all
// but the angle offset: its own AngOff always applies (m.options.AngOff;
// ModelOptionsInUseCopy gives the whole record). The calculation never
// writes one model's options into another, so whatever reports, saves or
// shapes a calculation reads them through these.
bool ModelSharesOptions(const Model& m);
const ModelOptions& ModelOptionsInUse(const Model& m);
ModelOptions ModelOptionsInUseCopy(const Model& m);

// The model editor's state: the current model (also the current data slot),
// its current layer, the number of model slots in use, and the layer
// selected in the model window (-1 for none).
extern int& CurrentModelIndex;  // the current slot (core/current_slot.h)
extern int CurrentLayerIndex;
extern int ModelsInUseCount;
extern int ModelWndSelectedLayer;
// The number of model slots the calculation uses (ModelsInUseCount held
// within 1 ... kModelCount).
int ModelSlotsInUse();

// Rescales the thickness of every layer of every model (after a
// thickness-unit switch).
void ModelsScaleThickness(double factor);
// Converts every layer's grid table to the new optical-constant form: to n
// and k (1) by the principal square root, to e1 and e2 (0) by squaring.
void ModelsConvertGridTables(int newForm);
// Registers the capacity growth of wavelengths; called once at start-up.
void Models_Startup();
// Asks every model's options for its averaging list again.
void ModelsRefreshAvgWindows();
