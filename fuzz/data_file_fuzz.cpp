// Reads an arbitrary file as a data file: the first byte chooses the text
// (".dat") or the binary (".bdt") reader, the rest is the file. The set is
// small so that capacity growth and its refusal are reached too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/tracked_memory.h"
#include "fuzz/fuzz_home.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/method_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = false;
  if (!ready) {
    DataTypes_Init(1);
    DataSets_RegisterCapacityHooks();
    ready = true;
  }
  if (size == 0) return 0;
  DataPointLimits = {8, 64, 32};
  DataPointCapacity = 8;
  DataSet& set = ExpData[0];
  if (set.points == nullptr) DataSet_Allocate(&set, 0, 0);
  MethodLine_ResetForTests();
  const std::string path = fuzz::Home() + "input" +
                           ((data[0] & 1) != 0 ? ".bdt" : ".dat");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  DataFileOpen(&set, 0, 0, path.c_str());
  std::remove(path.c_str());
  return 0;
}
