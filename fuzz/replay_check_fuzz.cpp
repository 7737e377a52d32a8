// A target that exists only to show that the corpus replay fails on a
// crashing input: it aborts on a marker and ignores everything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.find("replay-check-abort") != std::string_view::npos) std::abort();
  return 0;
}
