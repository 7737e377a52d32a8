// Reads an arbitrary text as a table-stream record with nested groups,
// numbers of every kind, labels and strings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/tab_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TabStreamIn_Class in;
  in.TabStreamIn_OpenText(std::string(reinterpret_cast<const char*>(data), size));
  std::int32_t i = 0;
  std::uint32_t u = 0;
  double d = 0;
  std::string s;
  for (int round = 0; round < 4; ++round) {
    in.TabStream_GroupBegin("[Stats", "]");
    in.TabXchgLabel("count");
    in.TabXchgInt(i);
    in.TabXchgUInt(u);
    in.TabXchgDouble(d, "%g");
    in.TableStreamDouble(d);
    in.TabStream_GroupBegin("{", "}");
    in.TabXchgString("name");
    in.TabStreamIn_CheckGroup();
    in.TabStreamIn_SkipGroup();
    in.TabStream_GroupEnd();
    in.TabStream_LineEnd();
    in.TabStream_GroupEnd();
  }
  in.TabStream_TakeText(s);
  in.TabStream_Close();
  return 0;
}
