// Reads an arbitrary block as the material-file block of an anisotropic
// layer (chosen by the first byte: the meta-material 6x6 kinds or the biaxial
// kinds), then evaluates the assembled tensors and writes what was read. A
// small tabulated material lies beside the block for the sub-layers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_home.h"
#include "layers/aniso/aniso_layers.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_context.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"

namespace {
constexpr int kKinds[] = {85, 86, 18, 51};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string folder;
  if (folder.empty()) {
    folder = fuzz::Folder("aniso");
    if (folder.empty()) return 0;
    std::FILE* m = std::fopen((folder + "/Si.mat").c_str(), "wb");
    if (m == nullptr) return 0;
    std::fputs("Si\nnm\nNK\n300 5 3\n400 5.5 0.3\n500 4.3 0.07\n", m);
    std::fclose(m);
    RegisterDispersionLayers();
    RegisterAnisoLayers();
    MaterialPointCapacity = 16;
  }
  if (size == 0) return 0;
  const int kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  std::FILE* f = fuzz::InputFile(folder, data + 1, size - 1);
  if (f == nullptr) return 0;
  LayerBase* layer = CreateLayerByKind(static_cast<unsigned>(kind));
  if (layer == nullptr) {
    std::fclose(f);
    return 0;
  }
  char keyword[kMaterialLineRoom] = "block";
  const int ok = LayerReadMaterialBlock(*layer, keyword, f);
  std::fclose(f);
  if (ok != 0) {
    const double wvl = 4000.0;
    LayerTensorSet set;
    layer->GetTensorSet(TheCalcContext, &wvl, &set);
    OrientationRecord rec;
    const double azimuth = 10.0;
    layer->GetOrientation(CalcCx(), &azimuth, &rec);
    Matrix6 m;
    layer->GetMatrix6Lab(TheCalcContext, &wvl, &rec, &m);
    double range[2];
    layer->GetWvlRange(range);
    if (std::FILE* w = std::fopen((folder + "/written.txt").c_str(), "wb")) {
      LayerWriteMaterialBlock(*layer, w);
      LayerWriteModelBlock(*layer, w);
      std::fclose(w);
    }
  }
  delete layer;
  return 0;
}
