/*
 * Stores the command line and picks start-up options out of it. CommandLineKeep must run first,
 * because CommandLinePort and CommandLineParseFiles read only the two stored copies. Both copies
 * have the same length, so a position found in the upper-cased one is valid in the other.
 * JoinArguments produces a line in the form these parsers expect, with paths in double quotes.
 */
#include "shell/command_line.h"

#include <cctype>
#include <cstdlib>

std::string CommandLineKeys;
std::string CommandLineValues;

void CommandLineKeep(const std::string& command_line) {
  CommandLineValues = command_line.substr(0, kCommandLineRoom - 1);
  CommandLineKeys = CommandLineValues;
  // Byte for byte, so positions stay aligned; the unsigned char cast is needed because toupper is
  // undefined for negative values.
  for (char& c : CommandLineKeys) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

int CommandLinePort() {
  auto pos = CommandLineKeys.find("TCPPORT=");
  if (pos == std::string::npos) return 2000;
  // The 8 is the length of "TCPPORT="; atoi stops at the first non-digit, so "TCPPORT=3000 ENV=x"
  // gives 3000.
  return std::atoi(CommandLineKeys.c_str() + pos + 8);
}

namespace {

std::string TrimTrailingBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The quoted path that ends with the file type `type` (".DAT"): the text
// from its opening double quote up to the quote that follows the type. The
// quoted text must be more than 6 characters long, quotes included. Each file
// type takes its own quoted path, so one command line can name several.
bool QuotedPath(const char* type, std::string* path) {
  const std::string key = std::string(type) + "\"";
  auto end = CommandLineKeys.find(key);
  if (end == std::string::npos) return false;
  // Index of the closing quote: for "C:\A.DAT" in quotes, end is 5 and the key has 5 characters,
  // so close is 9.
  const auto close = end + key.size() - 1;
  // Searching backwards from the type finds the nearest quote, so an earlier quoted path is not
  // swallowed.
  auto open = CommandLineValues.rfind('"', end);
  if (open == std::string::npos) return false;
  // A bare ".DAT" with its quotes is exactly 6 characters and is refused; one letter before the
  // dot is enough.
  if (close - open + 1 <= 6) return false;
  *path = CommandLineValues.substr(open + 1, close - open - 1);
  return !path->empty();
}

}  // namespace

std::string EnvNameFromPath(const std::string& path) {
  std::string name = path;
  const auto sep = name.find_last_of("\\/");
  const auto dot = name.rfind('.');
  // In "C:\run.1\film" the dot (6) lies before the last separator (8), so nothing is cut and the
  // result is "C:\run.1\film.env".
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) name.resize(dot);
  return TrimTrailingBlanks(name) + ".env";
}

CommandLineFiles CommandLineParseFiles() {
  CommandLineFiles files;
  auto env = CommandLineKeys.find("ENV=");
  if (env != std::string::npos) {
    // The name runs to the end of the line, blanks included, so other keywords must stand before
    // "ENV=".
    std::string name = CommandLineValues.substr(env + 4);
    // Without this test a blank name would become ".env".
    if (!TrimTrailingBlanks(name).empty()) files.env = EnvNameFromPath(name);
  } else {
    std::string path;
    if (QuotedPath(".ENV", &path)) files.env = EnvNameFromPath(path);
  }
  // The results can be ignored: a failed search leaves the field empty.
  QuotedPath(".DAT", &files.dat);
  QuotedPath(".BDT", &files.bdt);
  QuotedPath(".MOD", &files.mod);
  files.autoinit = CommandLineKeys.find("AUTOINIT=") != std::string::npos;
  return files;
}

std::string JoinArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i] != nullptr ? argv[i] : "";
    std::size_t letters = 0;
    while (letters < arg.size() && std::isalpha(static_cast<unsigned char>(arg[letters]))) ++letters;
    // A keyword is one or more letters directly followed by '='; "/data/a.dat" has no leading
    // letter, so it becomes "\data\a.dat" in quotes, which QuotedPath can find.
    const bool keyword = letters > 0 && letters < arg.size() && arg[letters] == '=';
    const bool quoted = !arg.empty() && arg.front() == '"';
    if (!keyword) {
      for (char& c : arg)
        if (c == '/') c = '\\';
      if (!quoted) arg = "\"" + arg + "\"";
    }
    if (!line.empty()) line += ' ';
    line += arg;
  }
  return line;
}

std::string NoViewNotice(bool view_built, bool headless_switch, const char* display,
                         const char* wayland) {
  // A variable that is set but empty counts as no display.
  const bool desktop =
      (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
  if (view_built || headless_switch || !desktop) return "";
  return "zolta: this build has no on-screen view (it was configured without Qt 6 Widgets), so no "
         "window "
         "opens; running headless: use the command port, or build with qt6-base-dev installed";
}
