// Data, model and material files as an outside client hands them to the
// program: through the command interpreter (so every error becomes a reply
// and no question is asked), opened, appended or merged into what is there,
// then saved and read back, so that the writers meet whatever the readers
// let through. The first byte chooses the route, the rest is the file.
//
// Capacities start small so that growth and its refusal are reached.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/remote_state.h"
#include "core/fit_port.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "fuzz/fuzz_home.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "model/model_editor.h"
#include "model/model_services.h"
#include "remote/dde_args.h"
#include "shell/process_dde.h"

namespace {

// A valid data set and model to append to, merge into and add layers to.
const char kSeedData[] =
    "seed data\r\n"
    "Angstroms\r\n"
    "E\t4000\t65\t30.5\t120.25\t0.1\t0.2\r\n"
    "E\t5000\t65\t31.5\t110.25\t0.1\t0.2\r\n"
    "E\t6000\t70\t32.5\t100.25\t0.1\t0.2\r\n";
const char kSeedMaterial[] = "Si\nnm\nNK\n300 5 3\n400 5.5 0.3\n500 4.3 0.07\n";
const char kSeedOxide[] = "SiO2\r\nnm\r\nNK\r\n210 1.538 0.0\r\n400 1.470 0.0\r\n800 1.453 0.0\r\n";

struct Route {
  const char* extension;  // of the input file
  const char* commands;   // %s is the input file, %h the fuzz folder
};

const Route kRoutes[] = {
    {".dat", "expopen(file=%s)\nexpsave(file=%hout.dat)\nexpopen(file=%hout.dat)"},
    {".bdt", "expopen(file=%s)\nexpsave(file=%hout.bdt)\nexpopen(file=%hout.bdt)"},
    {".dat", "expopen(file=%hseed.dat)\nexpappend(file=%s)\nexpsaveselected(file=%hout.dat)\n"
             "expopen(file=%hout.dat)"},
    {".dat", "expopen(file=%hseed.dat)\nexpmerge(file=%s)\nexpsave(file=%hout.bdt)\n"
             "expopen(file=%hout.bdt)"},
    {".dat", "genopen(file=%hseed.dat)\ngenmerge(file=%s)\ngensave(file=%hout.dat)\n"
             "genappend(file=%hout.dat)"},
    {".mod", "modelopen(%s)\nmodelsave(%hout.mod)\nmodelopen(%hout.mod)"},
    {".mat", "modelopen(%hseed.mod)\naddlayer(Input)\nlayersave(%hout.mat)\n"
             "optconstsave(%hout2.mat,fuzzed)\naddlayerbelow(out)\naddlayer(out2)\ndeletelayer"},
    {".mod", "modelopen(%hseed.mod)\nmodelopen(%s)\naddlayer(Si)\nmodelsave(%hout.mod)\n"
             "modeldelete\nmodelopen(%hout.mod)"},
};

std::string Expand(const char* pattern, const std::string& input) {
  std::string out;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += input;
      ++p;
    } else if (p[0] == '%' && p[1] == 'h') {
      out += fuzz::Home();
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// Table-form material saves are written over these wavelengths.
class FixedWavelengths final : public FitPort {
 public:
  std::vector<double> SelectedWavelengths() override { return {3000.0, 4500.0, 6000.0}; }
};
FixedWavelengths g_wavelengths;

bool Setup() {
  const std::string& home = fuzz::Home();
  static remote::CommandArgsPort interpreter;
  ports::RegisterShell(&interpreter);
  DataTypes_Init(1);
  DataSets_RegisterCapacityHooks();
  DataPointLimits = {8, 64, 32};
  DataPointCapacity = 8;
  DataSet_Allocate(&ExpData[0], 0, 0);
  DataSet_Allocate(&GenData[0], 0, 1);
  RegisterDispersionLayers();
  LayerLimits = {8, 64, 32};
  LayerCapacity = 8;
  MaterialPointCapacity = 128;
  ResetAllModels();
  MaterialFolders.count = 1;
  MaterialFolders.path[0] = home;
  ports::RegisterFit(&g_wavelengths);
  if (!WriteFile(home + "seed.dat", kSeedData, sizeof kSeedData - 1) ||
      !WriteFile(home + "Si.mat", kSeedMaterial, sizeof kSeedMaterial - 1) ||
      !WriteFile(home + "SiO2.mat", kSeedOxide, sizeof kSeedOxide - 1) ||
      !WriteFile(home + "x.mat", kSeedOxide, sizeof kSeedOxide - 1)) {
    return false;
  }
  // The seed model: the input route that saves one writes it.
  RunCommandBuffer("addlayer(Si)\naddlayer(Si)\nmodelsave(" + home + "seed.mod)");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  if (!ready || size == 0) return 0;
  const Route& route = kRoutes[data[0] % (sizeof kRoutes / sizeof kRoutes[0])];
  const std::string input =
      fuzz::Home() + (route.extension == std::string(".mat") ? "Input" : "input") + route.extension;
  if (!WriteFile(input, data + 1, size - 1)) return 0;
  RunCommandBuffer(Expand(route.commands, input));
  std::remove(input.c_str());
  return 0;
}
