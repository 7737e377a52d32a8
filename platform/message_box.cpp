/*
 * Routes message boxes and dialogs to installed responders, with fallbacks for running without a
 * display. A message box is first moved to the UI thread, then goes to its responder or gets the
 * default button's answer, which is logged. Dialogs use their own responder and logger, and are
 * reported as not answered without a responder. One mutex guards these callbacks, which are copied
 * under it and called outside it.
 */
#include "platform/message_box.h"

#include <atomic>
#include <mutex>

#include "platform/message_pump.h"
#include "platform/sync.h"

namespace platform {
namespace {

std::mutex g_message_box_mutex;
BoxResponder g_message_box_responder;
// Atomic and apart from the mutex, so that starting or ending a wait takes no lock.
std::atomic<UserWaitHook> g_user_wait_hook{nullptr};
BoxLogger g_message_box_logger;
DialogResponder g_dialog_responder;
DialogLogger g_dialog_logger;

}  // namespace

int DefaultBoxAnswer(unsigned flags) {
  static constexpr int kButtons[6][3] = {
      {IDOK, IDOK, IDOK},               // OK
      {IDOK, IDCANCEL, IDCANCEL},       // OK, Cancel
      {IDABORT, IDRETRY, IDIGNORE},     // Abort, Retry, Ignore
      {IDYES, IDNO, IDCANCEL},          // Yes, No, Cancel
      {IDYES, IDNO, IDNO},              // Yes, No
      {IDRETRY, IDCANCEL, IDCANCEL},    // Retry, Cancel
  };
  unsigned buttons = flags & 0xF;
  if (buttons > 5) buttons = 0;
  // Flags 0x104 give button set 4 (Yes, No) and default 1, the second button, so the answer is
  // IDNO. Values out of range fall back to the OK set or the first button.
  unsigned def = (flags >> 8) & 0xF;  // 0, 1 or 2 for the first, second, third
  if (def > 2) def = 0;
  return kButtons[buttons][def];
}

int MessageBox(HWND owner, const std::string& text, const std::string& title, unsigned flags,
               bool remote) {
  if (!IsUiThread()) {
    int answer = 0;
    // The lambda writes to answer by reference, which relies on InvokeSync returning only after it
    // has run. The nested call then passes the thread check.
    InvokeSync([&] { answer = MessageBox(owner, text, title, flags, remote); });
    return answer;
  }
  BoxRequest req{owner, text, title, flags, remote};
  BoxResponder responder;
  {
    std::lock_guard<std::mutex> lock(g_message_box_mutex);
    responder = g_message_box_responder;
  }
  if (responder) return responder(req);
  return HeadlessBoxAnswer(req);
}

int HeadlessBoxAnswer(const BoxRequest& request) {
  BoxLogger logger;
  {
    std::lock_guard<std::mutex> lock(g_message_box_mutex);
    logger = g_message_box_logger;
  }
  const int answer = DefaultBoxAnswer(request.flags);
  // The logger sees the answer already chosen and cannot alter it.
  if (logger) logger(request, answer);
  return answer;
}

void SetBoxResponder(BoxResponder responder) {
  std::lock_guard<std::mutex> lock(g_message_box_mutex);
  g_message_box_responder = std::move(responder);
}

void SetBoxLogger(BoxLogger logger) {
  std::lock_guard<std::mutex> lock(g_message_box_mutex);
  g_message_box_logger = std::move(logger);
}

void SetDialogResponder(DialogResponder responder) {
  std::lock_guard<std::mutex> lock(g_message_box_mutex);
  g_dialog_responder = std::move(responder);
}

void SetDialogLogger(DialogLogger logger) {
  std::lock_guard<std::mutex> lock(g_message_box_mutex);
  g_dialog_logger = std::move(logger);
}

void SetUserWaitHook(UserWaitHook hook) { g_user_wait_hook = hook; }

// Tells the hook that a wait begins, and the destructor that it ends, so early returns and
// exceptions still end it.
UserWait::UserWait() {
  if (auto hook = g_user_wait_hook.load()) hook(true);
}

UserWait::~UserWait() {
  if (auto hook = g_user_wait_hook.load()) hook(false);
}

bool RespondToDialog(const DialogRequest& request) {
  DialogResponder responder;
  DialogLogger logger;
  {
    std::lock_guard<std::mutex> lock(g_message_box_mutex);
    responder = g_dialog_responder;
    logger = g_dialog_logger;
  }
  // An installed responder's result is final: unlike help requests, a false from it is not passed
  // to the logger.
  if (responder) return responder(request);
  if (logger) logger(request);
  return false;
}

}  // namespace platform
