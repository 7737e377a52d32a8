// Feeds arbitrary text to the key=value readers of the static graphs: a
// label, an arrow (with its two heads) and a scheme set read it whole and
// under a key, are written out again, and read back what they wrote.
// Unbalanced braces, missing keys and huge numbers must leave the fields as
// they were and never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "graphs/static/arrow.h"
#include "graphs/static/label.h"
#include "graphs/static/schemes.h"

namespace {

void ReadWriteRead(StaticGraphObject& object, const std::string& text) {
  object.FileRW(1, nullptr, text);
  object.FileRW(1, "obj=", text);
  std::string out;
  object.FileRW(0, "obj=", out);
  object.FileRW(1, "obj=", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string c_text = text.c_str();  // the readers see a text up to its first zero
  StaticGraphLabel label;
  ReadWriteRead(label, c_text);
  StaticGraphArrow arrow;
  ReadWriteRead(arrow, c_text);
  SchemeSet set;
  ReadWriteRead(set, c_text);
  (void)strstr_multi(c_text.c_str(), "width=");
  return 0;
}
