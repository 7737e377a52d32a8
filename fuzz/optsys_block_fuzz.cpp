// Reads an arbitrary text as the model-file block of one optical-system
// element kind, or of the scatter and cyclic films that share it (chosen by
// the first byte; the patterning kind reads its mixtures' line after it, kind
// 89 its one line), then describes the element, computes its matrix and its
// epsilon and writes what was read. A small tabulated material
// lies beside the block for the referenced layers the block names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_home.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/optsys/optsys_elements.h"
#include "model/optics/calc_context.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "model/material_folders.h"
#include "model/optics/opt_sys_layer.h"

namespace {
// The scatter and cyclic films (47, 49) share the elements' block.
constexpr int kKinds[] = {29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 42, 43,
                          53, 54, 59, 60, 61, 67, 76, 77, 78, 88, 89, 47, 49};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string folder;
  if (folder.empty()) {
    folder = fuzz::Folder("optsys");
    if (folder.empty()) return 0;
    std::FILE* m = std::fopen((folder + "/Si.mat").c_str(), "wb");
    if (m == nullptr) return 0;
    std::fputs("Si\nnm\nNK\n300 5 3\n400 5.5 0.3\n500 4.3 0.07\n", m);
    std::fclose(m);
    RegisterDispersionLayers();
    RegisterOptSysElements();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = folder + "/";
  }
  if (size == 0) return 0;
  const int kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  std::FILE* f = fuzz::InputFile(folder, data + 1, size - 1);
  if (f == nullptr) return 0;
  std::unique_ptr<LayerBase> layer(CreateLayerByKind(static_cast<unsigned>(kind)));
  if (layer == nullptr) {
    std::fclose(f);
    return 0;
  }
  LayerReadModelBlock(*layer, f);
  std::fclose(f);
  layer->ShortDescription();
  if (auto* e = dynamic_cast<OptSysLayer*>(layer.get())) {
    auto cx = std::make_unique<CalcContext>();
    CalcContext::MakePrivate(*cx);
    cx->CalcAngle = 55.0;
    volatile double sink = e->ElementMueller(*cx).m[0];
    Complex eps;
    e->GetEpsilon(*cx, &eps, 5000.0);
    sink = eps.re;
    (void)sink;
  }
  if (std::FILE* w = std::fopen((folder + "/written.txt").c_str(), "wb")) {
    LayerWriteMaterialBlock(*layer, w);
    std::fclose(w);
  }
  return 0;
}
