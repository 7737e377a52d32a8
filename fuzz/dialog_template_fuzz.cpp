// Parses arbitrary text as dialog templates and looks the result up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::RegisterDialogTemplates(text);
  platform::FindDialogTemplate("DEMO1_DLG");
  return 0;
}
