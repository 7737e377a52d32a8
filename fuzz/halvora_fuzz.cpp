// Reads arbitrary bytes as a Halvora ".SE" or ".iSE" file. The first byte
// chooses: bit 0 the extension (".iSE" when set), bit 1 whether the rest is
// taken as the plain word stream and scrambled first (so that the fuzzer
// reaches the fields behind the scramble) or as the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "data/data_types.h"
#include "data/halvora.h"
#include "fuzz/fuzz_home.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = false;
  if (!ready) {
    DataTypes_Init(1);
    ready = true;
  }
  if (size == 0) return 0;
  const std::string path = fuzz::Home() + ((data[0] & 1) != 0 ? "input.iSE" : "input.SE");
  const std::string out = fuzz::Home() + "out";
  std::filesystem::create_directories(out);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if ((data[0] & 2) != 0) {
    HalvoraStream s(f);
    for (std::size_t i = 1; i < size; ++i) s.PutByte(data[i]);
    s.Finish();
  } else {
    std::fwrite(data + 1, 1, size - 1, f);
  }
  std::fclose(f);
  HalvoraImportFile(path, out);
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  std::remove(path.c_str());
  return 0;
}
