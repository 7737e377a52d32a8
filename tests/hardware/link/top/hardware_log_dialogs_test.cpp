// The hardware log window and the log comment dialog, driven headless from
// the hardware menu: a comment of two lines lands in current.log (whose
// lines end in CR LF) right after its heading, the dialog reopens empty,
// Cancel logs nothing, a long comment is cut to 1999 characters; the log
// window shows current.log, adds a comment from its button and reopens
// with the size it was given.
#include <gtest/gtest.h>

#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_log_dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

std::string HardLogItemText(const DialogRequest& r, int id) {
  return platform::GetWindowTextS(platform::GetDlgItem(r.dialog, id));
}
void HardLogPress(const DialogRequest& r, int id) {
  platform::SendMessage(r.dialog, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

class HardLogDialogsTest : public zt::InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    ResetHardLogDialogs();
    HardwareBusyBits = 0;
  }
  void TearDown() override {
    ResetHardLogDialogs();
    InitTest::TearDown();
  }
  std::string CurrentLog() const { return zt::ReadFileBytes(home.file("current.log")); }
  std::string MainLog() const { return zt::ReadFileBytes(home.file("zolta.log")); }
  // Menu command id; the dialog it opens (and any nested one) driven by the
  // functions in order.
  static void Menu(int id, std::initializer_list<zt::UiScript::DialogFn> fns) {
    zt::UiScript ui;
    for (const auto& fn : fns) ui.Dialog(fn);
    EXPECT_EQ(HardwareCommand(WM_COMMAND, static_cast<WPARAM>(id), 0), 0);
  }
};

TEST_F(HardLogDialogsTest, ACommentIsLoggedAfterItsHeadingAndTheDialogReopensEmpty) {
  LogMessage("before");
  Menu(8024, {[](const DialogRequest& r) {
         EXPECT_EQ(r.template_name, "HARD_LOG_COMMENT_DLG");
         EXPECT_EQ(platform::GetWindowTextS(r.dialog), "Add Comment To Log File");
         EXPECT_EQ(HardLogItemText(r, 3000), "");
         platform::SetDlgItemText(r.dialog, 3000, "first line\r\nsecond line");
         HardLogPress(r, IDOK);
       }});
  for (const std::string& log : {CurrentLog(), MainLog()}) {
    const std::size_t head = log.find("  User Comment\r\n");
    ASSERT_NE(head, std::string::npos) << log;
    EXPECT_EQ(log.substr(head + 16), "first line\r\nsecond line\r\n") << log;
    EXPECT_LT(log.find("before"), head);
  }
  // Reopened: empty; Cancel logs nothing.
  const std::string kept = CurrentLog();
  Menu(8024, {[](const DialogRequest& r) {
         EXPECT_EQ(HardLogItemText(r, 3000), "");
         platform::SetDlgItemText(r.dialog, 3000, "not this");
         HardLogPress(r, IDCANCEL);
       }});
  EXPECT_EQ(CurrentLog(), kept);
  // An empty comment still writes its heading and a line break; a long one
  // is cut to its first 1999 characters.
  Menu(8024, {[](const DialogRequest& r) { HardLogPress(r, IDOK); }});
  EXPECT_EQ(CurrentLog().substr(kept.size()).find("  User Comment\r\n\r\n"), 24u)
      << CurrentLog().substr(kept.size());
  const std::string before = CurrentLog();
  Menu(8024, {[](const DialogRequest& r) {
         std::string text(1998, 'a');
         text.append("bc");  // appended: GCC 12 misreads the + form here (-Warray-bounds)
         platform::SetDlgItemText(r.dialog, 3000, text);
         HardLogPress(r, IDOK);
       }});
  const std::string added = CurrentLog().substr(before.size());
  std::string kept_text(1998, 'a');
  kept_text.append("b\r\n");
  EXPECT_NE(added.find(kept_text), std::string::npos);
  EXPECT_EQ(added.find("bc"), std::string::npos);
}

TEST_F(HardLogDialogsTest, TheLogWindowShowsTheLogAddsACommentAndKeepsItsSize) {
  LogMessage("an entry to show");
  RECT first{};
  Menu(8000, {[&](const DialogRequest& r) {
                EXPECT_EQ(r.template_name, "HARD_LOG_DLG");
                EXPECT_EQ(platform::GetWindowTextS(r.dialog), "ZOLTA32 Hardware Log");
                EXPECT_NE(HardLogItemText(r, 1000).find("an entry to show"), std::string::npos);
                platform::GetWindowRect(r.dialog, &first);
                HardLogPress(r, 1001);  // the comment dialog, then the log again
                EXPECT_NE(HardLogItemText(r, 1000).find("User Comment\r\nfrom the window"),
                          std::string::npos)
                    << HardLogItemText(r, 1000);
                platform::MoveWindow(r.dialog, 10, 10, (first.right - first.left) + 200,
                                     (first.bottom - first.top) + 100, true);
                // The edit follows the window: the client's width, and its
                // bottom as far from the window's bottom as before.
                RECT client{}, edit{};
                platform::GetClientRect(r.dialog, &client);
                platform::GetWindowRect(platform::GetDlgItem(r.dialog, 1000), &edit);
                EXPECT_EQ(edit.right - edit.left, client.right);
                HardLogPress(r, IDOK);
              },
              [](const DialogRequest& r) {
                EXPECT_EQ(r.template_name, "HARD_LOG_COMMENT_DLG");
                platform::SetDlgItemText(r.dialog, 3000, "from the window");
                HardLogPress(r, IDOK);
              }});
  ASSERT_GT(first.right, first.left);
  Menu(8000, {[&](const DialogRequest& r) {
         RECT again{};
         platform::GetWindowRect(r.dialog, &again);
         EXPECT_EQ(again.right - again.left, first.right - first.left + 200);
         EXPECT_EQ(again.bottom - again.top, first.bottom - first.top + 100);
         HardLogPress(r, IDCANCEL);
       }});
}

}  // namespace
