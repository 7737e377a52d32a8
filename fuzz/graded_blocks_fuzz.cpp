// Reads an arbitrary block into a graded layer, a grade profile or a second
// graded layer by one of its three readers (chosen by the first byte: the
// material-file block, the model-file block, the environment section of the
// graded layer; 3 to 5 the same for the profile, 6 to 8 for the second
// graded layer; from 216 the same three for the roughness, intermix, graded
// intermix, scatter2 and simple graded kinds), then expands, slices and
// evaluates what was read and writes it again. Small tabulated materials lie beside the block for
// the materials the block names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "data/env_file.h"
#include "fuzz/fuzz_home.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/graded/graded2_layer.h"
#include "layers/graded/graded_layer.h"
#include "layers/graded/graded_layers.h"
#include "layers/graded/profile_layer.h"
#include "model/optics/calc_context.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_folders.h"

namespace {

// First bytes from here choose one of the mixing kinds and a reader.
constexpr int kMixingFirst = 216;
constexpr unsigned kMixingKinds[] = {15, 25, 63, 64, 68};

// Reads the block by reader 0 (material-file block), 1 (model-file block)
// or 2 (environment section); true when the layer took it.
template <class T>
bool Read(T& layer, int reader, std::FILE* f) {
  if (reader == 0) {
    char keyword[kMaterialLineRoom] = "block";
    return LayerReadMaterialBlock(layer, keyword, f) != 0;
  }
  if (reader == 1) {
    LayerReadModelBlock(layer, f);
    return layer.blockRefused == 0;
  }
  EnvExchange_Begin(f, 0);
  LayerEnvExchange(layer, 1);
  const bool ok = EnvOk();
  EnvExchange_End();
  return ok;
}

void WriteBack(LayerBase& layer, const std::string& folder) {
  layer.ShortDescription();
  if (std::FILE* w = std::fopen((folder + "/written.txt").c_str(), "wb")) {
    LayerWriteMaterialBlock(layer, w);
    LayerWriteModelBlock(layer, w);
    std::fclose(w);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string folder;
  if (folder.empty()) {
    folder = fuzz::Folder("graded");
    if (folder.empty()) return 0;
    for (const char* name : {"Si", "SiO2"}) {
      std::FILE* m = std::fopen((folder + "/" + name + ".mat").c_str(), "wb");
      if (m == nullptr) return 0;
      std::fprintf(m, "%s\nnm\nNK\n300 3 0.1\n400 2.5 0.01\n900 1.5 0\n", name);
      std::fclose(m);
    }
    RegisterDispersionLayers();
    RegisterGradedLayers();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = folder + "/";
    MaterialPointCapacity = 16;
  }
  if (size == 0) return 0;
  const int reader = data[0] < kMixingFirst ? data[0] % 9 : 9 + (data[0] - kMixingFirst) % 3;
  std::FILE* f = fuzz::InputFile(folder, data + 1, size - 1);
  if (f == nullptr) return 0;
  if (reader >= 9) {
    const unsigned kind = kMixingKinds[(data[0] - kMixingFirst) / 3 % std::size(kMixingKinds)];
    std::unique_ptr<LayerBase> layer(CreateLayerByKind(kind));
    bool ok = layer != nullptr;
    if (ok && reader == 9) {
      char keyword[kMaterialLineRoom] = "block";
      ok = LayerReadMaterialBlock(*layer, keyword, f) != 0;
    } else if (ok && reader == 10) {
      LayerReadModelBlock(*layer, f);
    } else if (ok) {
      EnvExchange_Begin(f, 0);
      LayerEnvExchange(*layer, 1);
      ok = EnvOk();
      EnvExchange_End();
    }
    std::fclose(f);
    if (ok) {
      CalcContext& cx = CalcCx();
      ++cx.CalcSerial;
      Complex e;
      for (double wvl : {3000.0, 6328.0}) {
        layer->LinkLayer(nullptr, nullptr, 1.0);
        layer->GetEpsilon(cx, &e, wvl);
        layer->GetEpsilonCached(cx, &e, wvl);
      }
      WriteBack(*layer, folder);
    }
  } else if (reader >= 6) {
    auto layer = std::make_unique<Graded2Layer>();
    const bool ok = Read(*layer, reader - 6, f);
    std::fclose(f);
    if (ok) {
      ++CalcCx().CalcSerial;
      layer->Graded2_ExpandProfile(CalcCx());
      WriteBack(*layer, folder);
    }
  } else if (reader >= 3) {
    auto profile = std::make_unique<ProfileLayer>();
    const bool ok = Read(*profile, reader - 3, f);
    std::fclose(f);
    if (ok) {
      ProfileSlice slice;
      for (int i = 0; i < 4000 && profile->SliceAt(CalcCx(), i, &slice); ++i) {
      }
      profile->PlotRange(CalcCx());
      WriteBack(*profile, folder);
    }
  } else {
    auto layer = std::make_unique<GradedLayer>();
    const bool ok = Read(*layer, reader, f);
    std::fclose(f);
    if (ok) {
      CalcContext& cx = CalcCx();
      ++cx.CalcSerial;
      layer->Graded_ExpandProfile(cx);
      Complex e;
      for (double wvl : {3000.0, 6328.0}) {
        layer->GetEpsilon(cx, &e, wvl);
        layer->GetEpsilonCached(cx, &e, wvl);
        layer->GetCachedB(cx, &e, wvl);
      }
      WriteBack(*layer, folder);
    }
  }
  return 0;
}
