// Feeds arbitrary bytes to the command interpreter as one command buffer, as
// any client of the TCP/IP port or D-Bus may send them, and to the argument
// functions as an argument text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/remote_state.h"
#include "shell/cmd/dde_args.h"
#include "shell/cmd/dde_vars.h"
#include "shell/process_dde.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Loops and waits are the language's own and end only when the script says
  // so: they are left out here.
  if (lower.find("goto") != std::string::npos || lower.find("delay") != std::string::npos ||
      lower.find("doddle") != std::string::npos) {
    return 0;
  }
  static const bool installed = [] {
    remote::InitCommandArguments();
    return true;
  }();
  (void)installed;
  RunCommandBuffer(text);

  DDE_mode = 1;
  DDE_Args = lower;
  DDE_ArgsCase = text;
  int i = 0;
  double d = 0;
  std::string s;
  DDE_GetInt(i, "n=");
  DDE_GetIntHex(i, "addr=");
  DDE_GetDouble(d, "x=");
  DDE_GetString(s, "file=");
  DDE_GetStringCase(s, "file=");
  DDE_GetFlagWord("info", 0);
  bool result = false;
  DDE_IfCondition(text, result);
  DDE_mode = 0;
  return 0;
}
