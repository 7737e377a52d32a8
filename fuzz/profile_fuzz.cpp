// Feeds arbitrary bytes to the profile (INI) engine as a file, then reads,
// lists and writes through it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_home.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::Home() + "fuzz.cnf";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  platform::ProfileFlushCache();
  // Names taken from the input itself, so sections and keys that exist are hit.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string section = text.substr(0, text.find(']') == std::string::npos ? 0 : text.find(']'));
  if (!section.empty() && section[0] == '[') section.erase(0, 1);
  char buf[256];
  platform::ProfileGetString(nullptr, nullptr, "", buf, sizeof buf, path);
  platform::ProfileGetString(section.c_str(), nullptr, "", buf, sizeof buf, path);
  platform::ProfileGetString(section.c_str(), "key", "default  ", buf, 3, path);
  platform::ProfileGetSection(section.c_str(), buf, sizeof buf, path);
  platform::ProfileWriteString(section.c_str(), "key", "value", path);
  platform::ProfileWriteString(section.c_str(), "key", nullptr, path);
  platform::ProfileWriteString(section.c_str(), nullptr, nullptr, path);
  return 0;
}
