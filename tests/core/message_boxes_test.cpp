#include "core/message_boxes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "core/command_lock.h"
#include "core/remote_state.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "platform/message_box.h"
#include "tests/support/test_home.h"

namespace {

class BoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetBoxResponder([this](const platform::BoxRequest& box) {
      shown_.push_back(box);
      return IDOK;
    });
  }
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    remote::ResetRemoteState();
    ResetUiHandles();
  }
  zt::TestHome home_;
  std::vector<platform::BoxRequest> shown_;

  // Asks for the error box "lost" on another thread, which serves the hold
  // `serve` (0: none) and carries the mark of a thread outside commands or
  // not; this (the UI) thread shows the boxes asked for meanwhile.
  void ErrorBoxOnAnotherThread(CommandLockToken serve, bool outside, int urgent) {
    shown_.clear();
    DDE_Return = "OK";
    std::atomic<bool> done{false};
    std::thread other([&] {
      std::optional<CommandLockService> service;
      if (serve != 0) service.emplace(serve);
      std::optional<OutsideCommands> mark;
      if (outside) mark.emplace();
      ShowErrorBoxFlag("lost", urgent);
      done = true;
    });
    for (int i = 0; i < 60000 && !done.load(); ++i) WaitWithMessages(10);
    other.join();
  }
};

}  // namespace

TEST_F(BoxTest, RemoteCommandRuleTable) {
  enum Kind { kError, kInfo };
  struct Case {
    Kind kind;
    int remote;
    bool nodialog;
    int urgent;
    bool box;            // a box is shown
    unsigned modality;   // its modality
    const char* reply;   // DDE_Return afterwards
  } cases[] = {
      {kError, 0, false, 0, true, platform::kMbTaskModal, "untouched"},
      {kError, 0, false, 1, true, platform::kMbSystemModal, "untouched"},
      {kError, 1, false, 0, false, 0, "Error: text"},
      {kError, 1, false, 1, true, platform::kMbSystemModal, "Error: text"},
      {kError, 1, true, 1, false, 0, "Error: text"},
      {kInfo, 0, false, 0, true, platform::kMbTaskModal, "untouched"},
      {kInfo, 0, false, 1, true, platform::kMbSystemModal, "untouched"},
      {kInfo, 1, false, 0, false, 0, "untouched"},
      {kInfo, 1, false, 1, true, platform::kMbSystemModal, "untouched"},
      {kInfo, 1, true, 1, false, 0, "untouched"},
  };
  int row = 0;
  for (const Case& c : cases) {
    shown_.clear();
    DDE_mode = c.remote;
    DDE_Args = c.nodialog ? "file=x nodialog" : "file=x";
    DDE_Return = "untouched";
    const int result = c.kind == kError ? ErrorBoxEx("text", c.urgent, nullptr)
                                        : InfoBoxEx("text", c.urgent, nullptr);
    ASSERT_EQ(shown_.size(), c.box ? 1u : 0u) << "row " << row;
    EXPECT_EQ(result, c.box ? IDOK : 0) << "row " << row;
    if (c.box) {
      const unsigned icon = c.kind == kError ? platform::kMbIconError : platform::kMbIconInformation;
      EXPECT_EQ(shown_[0].flags, icon | c.modality) << "row " << row;
      EXPECT_EQ(shown_[0].title, "ZOLTA Message");
      EXPECT_EQ(shown_[0].text, "text");
    }
    EXPECT_EQ(DDE_Return, c.reply) << "row " << row;
    ++row;
  }
}

// An error with a longer wording for the user: the box says that one, a
// remote reply the short one, and the rule alone decides which is used.
TEST_F(BoxTest, TwoWordingsFollowTheSameRule) {
  struct Case {
    int remote;
    int urgent;
    const char* box;    // the text of the box shown, nullptr: none
    const char* reply;  // DDE_Return afterwards
  } cases[] = {
      {0, 0, "long\ndetail", "untouched"},
      {1, 0, nullptr, "Error: short"},
      {1, 1, "long\ndetail", "Error: short"},
  };
  for (const Case& c : cases) {
    shown_.clear();
    DDE_mode = c.remote;
    DDE_Args = "file=x";
    DDE_Return = "untouched";
    ErrorBoxTwoTexts("long\ndetail", "short", c.urgent, nullptr);
    ASSERT_EQ(shown_.size(), c.box != nullptr ? 1u : 0u) << c.remote << c.urgent;
    if (c.box != nullptr) {
      EXPECT_EQ(shown_[0].text, c.box);
    }
    EXPECT_EQ(DDE_Return, c.reply);
  }
}

TEST_F(BoxTest, OwnerIsTheOpenDialogElseTheMainWindow) {
  auto* main_window = reinterpret_cast<HWND>(0x1000);
  auto* dialog = reinterpret_cast<HWND>(0x2000);
  MainWindowHandle = main_window;
  ShowErrorBox("a");
  CurrentDialogWindow = dialog;
  ShowInfoBoxTitledS("b", 0, "Title");
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0].owner, main_window);
  EXPECT_EQ(shown_[1].owner, dialog);
  EXPECT_EQ(shown_[1].title, "Title");
}

TEST_F(BoxTest, LoggedErrorIsWrittenToTheLogFirst) {
  DDE_mode = 1;
  ShowErrorBoxLoggedS("went wrong");
  EXPECT_EQ(DDE_Return, "Error: went wrong");
  EXPECT_NE(zt::ReadFileBytes(home_.file("current.log")).find("  went wrong"), std::string::npos);
}

// While a command runs, a thread that does not work for it (a keep-alive
// that finds the link gone) must not write the command's reply: the
// command's thread writes it at the same time, and the text is not its
// answer. A thread that serves the command's hold answers for it.
TEST_F(BoxTest, OnlyAThreadServingTheRunningCommandWritesItsReply) {
  CommandLock_ResetForTests();
  ASSERT_TRUE(TryLockInterpreter());
  const CommandLockToken hold = CurrentCommandLockToken();
  ASSERT_NE(hold, 0u);
  DDE_mode = 1;
  DDE_Args = "file=x";
  struct Case {
    bool serving;
    int urgent;
    bool box;
    const char* reply;
  } cases[] = {
      {false, 0, false, "OK"},
      {false, 1, true, "OK"},
      {true, 0, false, "Error: lost"},
      {true, 1, true, "Error: lost"},
  };
  int row = 0;
  for (const Case& c : cases) {
    ErrorBoxOnAnotherThread(c.serving ? hold : 0, false, c.urgent);
    EXPECT_EQ(shown_.size(), c.box ? 1u : 0u) << "row " << row;
    EXPECT_EQ(DDE_Return, c.reply) << "row " << row;
    ++row;
  }
  UnlockInterpreter();
  CommandLock_ResetForTests();
}

// A thread that works for no command (the link's keep-alive) writes no
// reply, also between commands: the next command may be starting on another
// thread, which writes its reply at the same time. A thread without the
// mark answers when no command runs (a handler called directly).
TEST_F(BoxTest, AThreadOutsideCommandsNeverWritesAReply) {
  CommandLock_ResetForTests();
  DDE_mode = 1;
  DDE_Args = "file=x";
  struct Case {
    bool held;
    bool outside;
    int urgent;
    bool box;
    const char* reply;
  } cases[] = {
      {false, true, 0, false, "OK"},
      {false, true, 1, true, "OK"},
      {true, true, 0, false, "OK"},
      {true, true, 1, true, "OK"},
      {false, false, 0, false, "Error: lost"},
  };
  int row = 0;
  for (const Case& c : cases) {
    if (c.held) ASSERT_TRUE(TryLockInterpreter());
    const CommandLockToken hold = CurrentCommandLockToken();
    // Even serving the hold: the mark says the thread answers for nobody.
    ErrorBoxOnAnotherThread(hold, c.outside, c.urgent);
    EXPECT_EQ(shown_.size(), c.box ? 1u : 0u) << "row " << row;
    EXPECT_EQ(DDE_Return, c.reply) << "row " << row;
    if (c.held) UnlockInterpreter();
    ++row;
  }
  CommandLock_ResetForTests();
}
