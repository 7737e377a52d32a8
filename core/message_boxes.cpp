/*
 * Error functions funnel into ErrorBoxTwoTexts and information functions into InfoBoxEx. Both ask
 * BoxShownUnderRemoteRule first and go on to ShowBox only when it returns true. For an error that
 * question also has an effect, since it can write DDE_Return, so ask it once per box and before
 * showing. The remaining functions only fill in defaults or convert strings.
 */
#include "core/message_boxes.h"

#include <mutex>

#include "core/command_lock.h"
#include "core/log.h"
#include "core/remote_state.h"
#include "core/shell_port.h"
#include "core/ui_handles.h"
#include "platform/message_box.h"

namespace {

// Threads racing to show the first box wait here until the logger is installed, so none of their
// boxes gets ahead of it.
std::once_flag g_logger_once;

int ShowBox(const char* text, const char* title, unsigned flags) {
  std::call_once(g_logger_once, InstallBoxLogger);
  return platform::MessageBox(BoxOwnerWindow(), text != nullptr ? text : "",
                              title != nullptr ? title : kDefaultBoxTitle, flags, DDE_mode.load() != 0);
}

}  // namespace

int ErrorBoxEx(const char* text, int urgent, const char* title) {
  return ErrorBoxTwoTexts(text, text, urgent, title);
}

bool BoxShownUnderRemoteRule(bool error, const char* reply_text, int urgent) {
  if (DDE_mode.load() == 0) return true;
  // A thread that does not work for the running command, or works for no
  // command at all (the standby's keep-alive, the link checker), has no say
  // in its reply: it neither writes the reply nor reads the command's words,
  // which the command's thread changes at the same time. Its box follows
  // the remote rule.
  const CommandLockToken hold = CurrentCommandLockToken();
  // This return must stay ahead of the DDE_Return write. With hold 7, a thread serving 0 leaves
  // here; with hold 0 only the first test can divert a thread.
  if (ThisThreadWorksOutsideCommands() || (hold != 0 && CommandLockServedByThisThread() != hold))
    return urgent != 0;
  // Assignment, not appending: a command's second error replaces the first. The reply is set even
  // when an urgent box is shown as well.
  if (error) DDE_Return = std::string("Error: ") + (reply_text != nullptr ? reply_text : "");
  return urgent != 0 && !ports::Shell().ArgsHaveWord("nodialog");
}

int ErrorBoxTwoTexts(const char* box_text, const char* reply_text, int urgent, const char* title) {
  if (!BoxShownUnderRemoteRule(true, reply_text, urgent)) return 0;
  const unsigned modality = urgent != 0 ? platform::kMbSystemModal : platform::kMbTaskModal;
  return ShowBox(box_text, title, platform::kMbOk | platform::kMbIconError | modality);
}

int ShowErrorBoxTwoTextsS(const std::string& box_text, const std::string& reply_text) {
  return ErrorBoxTwoTexts(box_text.c_str(), reply_text.c_str(), 0, nullptr);
}

int InfoBoxEx(const char* text, int urgent, const char* title) {
  if (!BoxShownUnderRemoteRule(false, text, urgent)) return 0;
  const unsigned modality = urgent != 0 ? platform::kMbSystemModal : platform::kMbTaskModal;
  return ShowBox(text, title, platform::kMbOk | platform::kMbIconInformation | modality);
}

int ErrorBoxLogged(const char* text, int urgent, const char* title) {
  // Logged before the remote rule is asked, so the text reaches the log even when no box appears.
  LogMessage(text);
  return ErrorBoxEx(text, urgent, title);
}

int ShowErrorBox(const char* text) { return ErrorBoxEx(text, 0, nullptr); }
int ShowErrorBoxFlag(const char* text, int urgent) { return ErrorBoxEx(text, urgent, nullptr); }
int ShowErrorBoxLogged(const char* text) { return ErrorBoxLogged(text, 0, nullptr); }
int ShowErrorBoxLoggedFlag(const char* text, int urgent) {
  return ErrorBoxLogged(text, urgent, nullptr);
}
int ShowInfoBox(const char* text) { return InfoBoxEx(text, 0, nullptr); }
int ShowInfoBoxFlag(const char* text, int urgent) { return InfoBoxEx(text, urgent, nullptr); }

int ShowErrorBoxS(const std::string& text) { return ShowErrorBox(text.c_str()); }
int ShowErrorBoxFlagS(const std::string& text, int urgent) {
  return ShowErrorBoxFlag(text.c_str(), urgent);
}
int ShowErrorBoxLoggedS(const std::string& text) { return ShowErrorBoxLogged(text.c_str()); }
int ShowErrorBoxLoggedFlagS(const std::string& text, int urgent) {
  return ShowErrorBoxLoggedFlag(text.c_str(), urgent);
}
int ShowInfoBoxS(const std::string& text) { return ShowInfoBox(text.c_str()); }
// The title pointer is never null here, so an empty title stays empty instead of becoming
// kDefaultBoxTitle.
int ShowInfoBoxTitledS(const std::string& text, int urgent, const std::string& title) {
  return InfoBoxEx(text.c_str(), urgent, title.c_str());
}
