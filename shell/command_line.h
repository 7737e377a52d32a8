// The program's command line, kept twice: exactly as given (file names keep
// their case) and upper-cased (keywords are searched there). A value is
// taken from the same position of the copy as given.
//
// Keywords: "TCPPORT=" with the command-port number; "ENV=" with an
// environment name; double-quoted paths ending in .ENV, .DAT, .BDT or .MOD;
// "AUTOINIT=" whose presence runs the hardware initialisation.
#pragma once
#include <string>

// Room of each copy, the terminator included: a longer command line is cut.
inline constexpr std::size_t kCommandLineRoom = 2000;

extern std::string CommandLineKeys;    // upper-cased
extern std::string CommandLineValues;  // as given

// Keeps both copies of the command line.
void CommandLineKeep(const std::string& command_line);

// The command port: the integer after "TCPPORT=", else 2000.
int CommandLinePort();

// What the command line asks start-up to load.
struct CommandLineFiles {
  std::string env;  // environment file, ".env" appended; empty for none
  std::string dat;  // text data file for experimental set 0
  std::string bdt;  // binary data file
  std::string mod;  // model file
  bool autoinit = false;
};
CommandLineFiles CommandLineParseFiles();

// An environment name made ready to load: the extension of its file name
// (not a '.' in a folder name) is cut, trailing blanks are removed and
// ".env" is appended.
std::string EnvNameFromPath(const std::string& path);

// Builds the one-text command line from program arguments: keyword
// arguments ("NAME=value") stand as they are, every other argument is taken
// as a path and enclosed in double quotes (as a desktop passes files). A
// path's '/' separators become the '\' the program stores paths with (they
// are mapped back when a file is opened), so its folder part is found.
std::string JoinArguments(int argc, const char* const* argv);

// What the executable says on start when it will show no window although a
// desktop is there (a display named in `display` or `wayland`, the switch
// "--headless" not given) because it was built without the on-screen view;
// empty otherwise. The program then runs headless.
std::string NoViewNotice(bool view_built, bool headless_switch, const char* display,
                         const char* wayland);
