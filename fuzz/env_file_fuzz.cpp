// Reads an arbitrary file as an environment file. The working state holds a
// small model and data before each input, so a damaged file is also checked
// for putting that state back; the layer and data limits are small so that
// counts beyond the storage are reached.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "envgen/env_file_frame.h"
#include "fit/regression/fit_startup.h"
#include "fuzz/fuzz_home.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "model/model_editor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string path;
  if (path.empty()) {
    path = fuzz::Home() + "input.env";
    // The start-up registrations a load relies on: the arrays of data sets,
    // models and the fit grow with the capacities a file asks for.
    RegisterDispersionLayers();
    DataSets_RegisterCapacityHooks();
    Models_Startup();
    ModelEditor_Startup();
    FitRegression_Startup();
    DataTypes_Init(1);
    LayerLimits = {8, 64, 32};
    LayerCapacity = 8;
    DataPointLimits = {100, 5000, 5000};
    DataPointCapacity = 100;
    ResetAllModels();
    DataSet_Allocate(&ExpData[0], 0, 0);
    DataSet_Allocate(&GenData[0], 0, 1);
    CalcGenPoint_Startup();
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  EnvLoadSave(0, 0, path.c_str(), 1, 1);
  return 0;
}
