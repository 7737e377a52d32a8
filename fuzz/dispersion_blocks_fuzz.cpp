// Reads an arbitrary block as the material-file block of one of the mixed
// and parametric material kinds (chosen by the first byte: effective-medium,
// biaxial Bruggeman, alloy, temperature, alloy-temperature, B-spline,
// B-spline library, polynomial, oscillator and rational alloys, or a bare
// uniform-grid table), then evaluates, describes and writes what was read.
// A small tabulated material lies beside the block for the constituents.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_home.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/uniform_spectrum.h"
#include "model/optics/calc_context.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"

namespace {
constexpr int kKinds[] = {1, 22, 24, 75, 3, 4, 14, 28, 87, 90, 23, 41, 46, 44, -1};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string folder;
  if (folder.empty()) {
    folder = fuzz::Folder("blocks");
    if (folder.empty()) return 0;
    std::FILE* m = std::fopen((folder + "/Si.mat").c_str(), "wb");
    if (m == nullptr) return 0;
    std::fputs("Si\nnm\nNK\n300 5 3\n400 5.5 0.3\n500 4.3 0.07\n", m);
    std::fclose(m);
    RegisterDispersionLayers();
    MaterialPointCapacity = 16;
  }
  if (size == 0) return 0;
  const int kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  std::FILE* f = fuzz::InputFile(folder, data + 1, size - 1);
  if (f == nullptr) return 0;
  const std::string out = folder + "/written.txt";
  if (kind < 0) {
    UniformSpectrumConv table;
    table.ReadBlock(f, nullptr);
    std::fclose(f);
    volatile double sink = table.Evaluate(5000.0) + table.EvaluateReciprocal(2.5);
    (void)sink;
    if (std::FILE* w = std::fopen(out.c_str(), "wb")) {
      table.WriteBlock(w);
      std::fclose(w);
    }
    return 0;
  }
  LayerBase* layer = CreateLayerByKind(static_cast<unsigned>(kind));
  if (layer == nullptr) {
    std::fclose(f);
    return 0;
  }
  char keyword[kMaterialLineRoom] = "block";
  const int ok = LayerReadMaterialBlock(*layer, keyword, f);
  std::fclose(f);
  if (ok != 0) {
    Complex e;
    for (double wvl : {2000.0, 6328.0, 12400.0}) layer->GetEpsilon(TheCalcContext, &e, wvl);
    double range[2];
    layer->GetWvlRange(range);
    layer->ShortDescription();
    if (std::FILE* w = std::fopen(out.c_str(), "wb")) {
      LayerWriteMaterialBlock(*layer, w);
      LayerWriteModelBlock(*layer, w);
      std::fclose(w);
    }
  }
  delete layer;
  return 0;
}
