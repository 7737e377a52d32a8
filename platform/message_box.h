// Message boxes and modal dialogs. Every box and every modal dialog of the
// program goes through one responder: a program without a display logs it
// and answers the default button (Cancel for a dialog); a test scripts the
// answers, and a box or dialog nobody scripted fails the test instead of
// hanging. A view installs responders that show the real thing. Boxes and
// dialogs asked for on another thread run on the UI thread while the caller
// waits, so responders always run on the UI thread.
#pragma once
#include <functional>
#include <string>

#include "platform/win_types.h"

namespace platform {

// Buttons (low 4 bits), icons, default button and modality, as stored values.
enum : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbAbortRetryIgnore = 0x2,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbRetryCancel = 0x5,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbDefButton1 = 0x000,
  kMbDefButton2 = 0x100,
  kMbDefButton3 = 0x200,
  kMbApplModal = 0x0000,
  kMbSystemModal = 0x1000,
  kMbTaskModal = 0x2000,
};

struct BoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string title;
  unsigned flags = 0;
  // Asked while a remote command runs: an on-screen view answers it as the
  // headless program does, so no remote client waits on a box nobody sees.
  bool remote = false;
};

// The button a box answers when nobody chooses: its default button.
int DefaultBoxAnswer(unsigned flags);

// Shows a box through the responder and returns the button pressed.
int MessageBox(HWND owner, const std::string& text, const std::string& title, unsigned flags,
               bool remote = false);
// The headless answer: the box is logged and its default button answered.
int HeadlessBoxAnswer(const BoxRequest& request);

// The responder: nullptr restores the headless default (log through the
// box logger, answer the default button).
using BoxResponder = std::function<int(const BoxRequest&)>;
void SetBoxResponder(BoxResponder responder);

// Where the headless default writes what it answered (the program installs
// its log; nothing is written when unset).
using BoxLogger = std::function<void(const BoxRequest&, int answer)>;
void SetBoxLogger(BoxLogger logger);

// A modal dialog that has been created and initialised: the responder drives
// it through its window (texts, clicks, keys) and usually ends it. It
// returns true when it leaves the dialog to a user (a view), so the modal
// loop waits for the end; false when it is done: the dialog, if still open
// after the pending messages, is then cancelled.
struct DialogRequest {
  HWND dialog = nullptr;
  HWND owner = nullptr;
  std::string template_name;
  int depth = 0;  // modal dialogs open, this one included
};
using DialogResponder = std::function<bool(const DialogRequest&)>;
// nullptr restores the headless default (log, then Cancel).
void SetDialogResponder(DialogResponder responder);
// Where the headless default writes which dialog it cancelled.
using DialogLogger = std::function<void(const DialogRequest&)>;
void SetDialogLogger(DialogLogger logger);
// Called by the window layer for every modal dialog (on the UI thread).
bool RespondToDialog(const DialogRequest& request);

// Told when the UI thread starts (true) and stops (false) waiting for a
// person to answer a modal dialog, box or file choice shown on screen; never
// for the headless answers (nor for a responder that answers at once, as the
// tests' do: the on-screen view's responders say so themselves). The program
// uses it so that a remote command is not left waiting for that person.
using UserWaitHook = void (*)(bool waiting);
void SetUserWaitHook(UserWaitHook hook);
// Calls the hook around a wait for a person (the window layer's modal loop).
class UserWait final {
 public:
  UserWait();
  ~UserWait();
  UserWait(const UserWait&) = delete;
  UserWait& operator=(const UserWait&) = delete;
};

}  // namespace platform
