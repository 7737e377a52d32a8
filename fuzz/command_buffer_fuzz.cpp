// Feeds arbitrary bytes to the command interpreter as one command buffer, as
// any client of the TCP/IP port or D-Bus may send them, then to the operand
// and condition evaluation with the variables that buffer left, and to the
// argument functions as an argument text with keys taken from the input.
//
// Waits ("delay", "doddle") run on a clock that leaps ahead at every sleep,
// so they end at once. Jumps are kept when they can only go forward (every
// label stands after the last "goto"); a backward jump may loop for as long
// as the script says, so such inputs are left out. Files are written only in
// the throwaway program folder (file_guard.cpp), and what the saving commands
// wrote there is removed after each input.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/remote_state.h"
#include "core/fit_port.h"
#include "core/shell_port.h"
#include "core/window_port.h"
#include "fuzz/fuzz_home.h"
#include "platform/clock.h"
#include "platform/program_folder.h"
#include "remote/dde_args.h"
#include "remote/dde_vars.h"
#include "reports/rtf_window.h"
#include "shell/process_dde.h"

namespace {

class LeapingClock final : public platform::Clock {
 public:
  std::uint64_t FileTimeNow() override { return now_; }
  std::int64_t LocalOffsetSeconds(std::uint64_t) override { return 0; }
  // Every sleep moves a quarter of an hour, so the longest wait the language
  // can ask for ends within a few thousand sleeps.
  void SleepMs(std::uint32_t) override {
    now_ += kLeap;
    if (now_ > kStart + kSpan) now_ = kStart;  // keep the dates plausible
  }

 private:
  static constexpr std::uint64_t kStart = 133000000000000000ULL;  // 2022
  static constexpr std::uint64_t kSpan = 10ULL * 365 * 24 * 3600 * 10000000ULL;
  static constexpr std::uint64_t kLeap = 900ULL * 10000000ULL;
  std::uint64_t now_ = kStart;
};

// What the model and the fit would answer, so that the operand forms that
// reach them are parsed too.
class FuzzShell final : public remote::CommandArgsPort {
 public:
  bool OpticalConstant(int quantity, int layer, double wavelength, double& value) override {
    value = quantity + layer * 0.5 + wavelength * 1e-3;
    return layer >= 0 && layer < 8;
  }
};
bool FitValue(const std::string& name, double& value) {
  value = static_cast<double>(name.size());
  return name == "mse" || name.rfind("errorbar[", 0) == 0 || name == "thick1";
}
class FuzzFit final : public FitPort {
 public:
  bool RemoteValue(const std::string& name, double& value) override { return FitValue(name, value); }
  void ExpandParmNames() override {}
  bool ConditionOperand(const std::string& name, double& value) override {
    return FitValue(name, value);
  }
};
class FuzzWindows final : public WindowPort {
 public:
  InputAnswer InputDialog(const std::string& prompt, std::string& answer) override {
    answer = prompt.substr(0, 20);
    return prompt.empty() ? InputAnswer::kNotShown : InputAnswer::kAnswered;
  }
};
FuzzFit g_fit;
FuzzWindows g_windows;
FuzzShell g_shell;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// True when a "goto" may jump backward: some "Label(" stands before the
// last "goto" (the search for labels keeps case, the keyword does not).
bool MayLoop(const std::string& text, const std::string& lower) {
  const std::size_t last_goto = lower.rfind("goto");
  if (last_goto == std::string::npos) return false;
  const std::size_t first_label = text.find("Label(");
  return first_label != std::string::npos && first_label <= last_goto;
}

// Removes what the saving commands wrote, keeping the logs.
void RemoveSavedFiles() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz::Home(), ignored)) {
    if (entry.path().extension() != ".log") std::filesystem::remove_all(entry.path(), ignored);
  }
}

void Setup() {
  static LeapingClock clock;
  platform::SetClock(&clock);
  ports::RegisterShell(&g_shell);
  ports::RegisterFit(&g_fit);
  ports::RegisterWindows(&g_windows);
}

// The argument functions over text with one key.
void ReadKey(const std::string& text, const std::string& text_case, const char* key) {
  int i = 0;
  double d = 0;
  std::string s;
  ArgGetInt(text, i, key);
  ArgGetIntHex(text, i, key);
  ArgGetDouble(text, d, key);
  ArgGetString(text, s, key);
  ArgGetStdString(text, s, key);
  ArgGetStringCase(text, s, key, text_case);
  ArgHasKey(text, key);
  ArgHasWord(text, key);
  ArgHasWordStart(text, key);
  ArgGetFlag(text, key, 0);
  ArgGetFlagWord(text, key, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string lower = Lower(text);
  if (MayLoop(text, lower)) return 0;

  RunCommandBuffer(text);
  if (lower.find("save") != std::string::npos) RemoveSavedFiles();
  // The report windows the buffer made belong to no one else.
  RtfWindow_ResetAll();

  // The variables of that buffer are still in the table: operands and
  // conditions meet real names and values.
  std::string operands = text;
  DDE_SubstituteVars(operands);
  bool result = false;
  DDE_IfCondition(text, result);

  // The argument functions, with the usual keys and with keys the input
  // itself spells (up to eight characters before each of its first "=").
  DDE_mode = 1;
  DDE_Args = lower;
  DDE_ArgsCase = text;
  for (const char* key : {"n=", "addr=", "x=", "file=", "name", "info"}) ReadKey(lower, text, key);
  std::size_t eq = lower.find('=');
  for (int k = 0; k < 4 && eq != std::string::npos; ++k, eq = lower.find('=', eq + 1)) {
    const std::size_t from = eq >= 8 ? eq - 8 : 0;
    const std::string key = lower.substr(from, eq - from + 1);
    ReadKey(lower, text, key.c_str());
    ReadKey(lower, text, key.substr(0, key.size() - 1).c_str());
  }
  int i = 0;
  float f = 0;
  std::string s;
  DDE_GetInt(i, "n=");
  DDE_GetFloat(f, "x=");
  DDE_GetStringCase(s, "file=");
  DDE_GetFlagWord("info", 0);
  DDE_mode = 0;
  return 0;
}
