// Applies an arbitrary file as a graph setup file, every section: unknown
// names, unsafe tick formats, legend numbers beyond the tables, long lines
// and binary bytes must leave what they name as it was and never crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_home.h"
#include "graphs/graph_select.h"
#include "graphs/graph_setup.h"
#include "graphs/graph_view.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string path;
  if (path.empty()) {
    path = fuzz::Home() + "input.wgs";
    GraphInit();
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  platform::ProfileFlushCache();
  std::snprintf(GraphViewLive->SetupFileName, sizeof GraphViewLive->SetupFileName, "%s",
                path.c_str());
  const int all[6] = {1, 1, 1, 1, 1, 1};
  LoadGraphSetup(all);
  return 0;
}
