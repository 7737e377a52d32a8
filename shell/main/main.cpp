// The zolta executable: hands the command line to the application's entry.
#include <string>

#include "platform/program_folder.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  (void)platform::ProgramFolder();
  return 0;
}
