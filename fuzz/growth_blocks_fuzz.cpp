// Reads an arbitrary block into a fast dynamic or growth layer by one of
// its three readers (chosen by the first byte: the material-file block, the
// model-file block, the environment section; 3 to 5 the same for the growth
// layer), applies the growth layer's limits, then writes the layer again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "data/env_file.h"
#include "fuzz/fuzz_home.h"
#include "layers/growth/fastdyn_layer.h"
#include "layers/growth/growth_layers.h"
#include "layers/growth/semigrow_layer.h"
#include "model/layer_companions.h"
#include "model/material_file.h"

namespace {

// Reads the block by reader 0 (material-file block), 1 (model-file block)
// or 2 (environment section); true when the layer took it.
bool Read(LayerBase& layer, int reader, std::FILE* f) {
  if (reader == 0) {
    char keyword[kMaterialLineRoom] = "block";
    return LayerReadMaterialBlock(layer, keyword, f) != 0;
  }
  if (reader == 1) {
    LayerReadModelBlock(layer, f);
    return true;
  }
  EnvExchange_Begin(f, 0);
  LayerEnvExchange(layer, 1);
  const bool ok = EnvOk();
  EnvExchange_End();
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string folder;
  if (folder.empty()) {
    folder = fuzz::Folder("growth");
    if (folder.empty()) return 0;
    RegisterGrowthLayers();
  }
  if (size == 0) return 0;
  const int reader = data[0] % 6;
  std::FILE* f = fuzz::InputFile(folder, data + 1, size - 1);
  if (f == nullptr) return 0;
  std::unique_ptr<LayerBase> layer;
  if (reader >= 3)
    layer = std::make_unique<SemiGrowLayer>();
  else
    layer = std::make_unique<FastDynLayer>();
  const bool ok = Read(*layer, reader % 3, f);
  std::fclose(f);
  if (!ok) return 0;
  if (auto* grow = dynamic_cast<SemiGrowLayer*>(layer.get())) grow->SemiGrow_Clamp();
  if (std::FILE* w = std::fopen((folder + "/written.txt").c_str(), "wb")) {
    LayerWriteMaterialBlock(*layer, w);
    LayerWriteModelBlock(*layer, w);
    std::fclose(w);
  }
  return 0;
}
