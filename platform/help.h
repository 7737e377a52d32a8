// Help: opening the program's help file at a context number, and telling the
// help system the file is no longer needed. A context number names a topic
// ("context_7" and so on); a viewer, when one is installed, shows it. With no
// viewer (headless) the request is recorded and handed to the help logger.
#pragma once
#include <functional>
#include <string>

namespace platform {

enum class HelpCommand { kContext, kQuit };

struct HelpRequest {
  HelpCommand command = HelpCommand::kContext;
  std::string file;  // the help file as the program names it
  int context = 0;
};

// The topic name of a context number.
std::string HelpTopicName(int context);

// Opens the help file at a context. Returns true when a viewer took it.
bool HelpOpenContext(const std::string& file, int context);
// The help file is no longer needed (at exit).
void HelpQuit(const std::string& file);

// The viewer (nullptr: none). It returns whether it showed the topic.
using HelpViewer = std::function<bool(const HelpRequest&)>;
void SetHelpViewer(HelpViewer viewer);
// Where requests go that no viewer took (the program installs its log).
using HelpLogger = std::function<void(const HelpRequest&)>;
void SetHelpLogger(HelpLogger logger);

// The last request made, and the number made (tests).
HelpRequest LastHelpRequest();
int HelpRequestCount();
void ResetHelp();

}  // namespace platform
