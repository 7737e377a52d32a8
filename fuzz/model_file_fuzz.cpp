// Reads an arbitrary file as a model file (first byte even) or as a material
// file (odd). A small tabulated material lies beside the file so that layers
// and couplings are rebuilt too; the layer limits are small so that counts
// beyond the storage and its growth are reached.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/tracked_memory.h"
#include "fuzz/fuzz_home.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/filedlg.h"
#include "model/material_file.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string folder;
  if (folder.empty()) {
    folder = fuzz::Home() + "model";
    std::string mkdir = "mkdir -p " + folder;
    if (std::system(mkdir.c_str()) != 0) return 0;
    std::FILE* m = std::fopen((folder + "/Si.mat").c_str(), "wb");
    if (m == nullptr) return 0;
    std::fputs("Si\nnm\nNK\n300 5 3\n400 5.5 0.3\n500 4.3 0.07\n", m);
    std::fclose(m);
    RegisterDispersionLayers();
    LayerLimits = {8, 64, 32};
    LayerCapacity = 8;
    MaterialPointCapacity = 16;
    ResetAllModels();
  }
  if (size == 0) return 0;
  const bool material = (data[0] & 1) != 0;
  const std::string path = folder + (material ? "/input.mat" : "/input.mod");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  if (material) {
    std::string name = path;
    delete LoadMaterialFile(name, 0);
  } else {
    ModelFileOpen(path.c_str());
  }
  return 0;
}
