/*
 * Holds the atomic flags through which the shell and the layers below it signal each other. The
 * count of hidden Mueller types is kept at either 0 or 3 by its two setters.
 */
#include "core/shell_state.h"

std::atomic<int> LongOperationMode{0};
std::atomic<int> MenuRebuildGuard{0};
std::atomic<int> AbortFlag{0};
std::atomic<int> HelpContext{0};
std::atomic<int> MenusDisabled{0};
std::atomic<int> ExtraMuellerTypesHidden{3};

void SetExtraMuellerTypes(int available) { ExtraMuellerTypesHidden = available != 0 ? 0 : 3; }

const char* ToggleExtraMuellerTypes() {
  ExtraMuellerTypesHidden = ExtraMuellerTypesHidden != 0 ? 0 : 3;
  return ExtraMuellerTypesHidden != 0 ? "Extra Mueller matrix types NOT available"
                                      : "Extra Mueller matrix types available";
}

namespace shell_state {
// Repeats the initial values above, so a changed preset has to be changed here too.
void ResetShellState() {
  LongOperationMode = 0;
  MenuRebuildGuard = 0;
  AbortFlag = 0;
  HelpContext = 0;
  MenusDisabled = 0;
  ExtraMuellerTypesHidden = 3;
}

}  // namespace shell_state
