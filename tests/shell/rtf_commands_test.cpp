// Report windows driven by remote commands: identities, the current window,
// tables, text in the program's code page and real RTF files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/remote_state.h"
#include "platform/clipboard.h"
#include "platform/draw/picture.h"
#include "platform/paths.h"
#include "platform/rich_text.h"
#include "reports/rtf_window.h"
#include "shell/process_dde.h"
#include "shell/tcp_link.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/test_home.h"

namespace {

const std::string kRtfCommandsEnd(1, kTcpTerminator);

class RtfCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    remote::ResetRemoteState();
    ResetInterpreter();
    RtfWindow_ResetAll();
    platform::SetCurrentFolder(home.path());
  }
  void TearDown() override {
    RtfWindow_ResetAll();
    ResetInterpreter();
    platform::ResetCurrentFolderForTests();
    remote::ResetRemoteState();
  }
  static std::string Run(const std::string& text) { return RunCommandBuffer(text); }
  static platform::RichTextEditor* Current() {
    RtfWindow* w = RtfWindow_FindById(-1);
    return w != nullptr ? w->window : nullptr;
  }
  zt::TestHome home;
};

}  // namespace

TEST_F(RtfCommands, IdentitiesCountFromZeroAndTheLastCreatedIsCurrent) {
  EXPECT_EQ(Run("rtfcreate"), "rtf_id=0, filename=rtf#0.rtf, rtf_cur=0");
  EXPECT_EQ(Run("rtfcreate(file=second)"), "rtf_id=1, filename=second.rtf, rtf_cur=1");
  EXPECT_EQ(Run("rtfpick(0)"), "pick: rtf_id=0, filename=rtf#0.rtf, rtf_cur=0");
  EXPECT_EQ(Run("rtfpick(7)"), "Error: Unable to pick RTF window, rtf_cur=0");
  EXPECT_EQ(Run("rtfpick"), "pick: rtf_id=0, filename=rtf#0.rtf, rtf_cur=0");
  // Closing the current window makes the last registered one current.
  EXPECT_EQ(Run("rtfclose(0)"), "rtfclose: rtf_id=0, filename=rtf#0.rtf, rtf_cur=1");
  EXPECT_EQ(Run("rtfclose(0)"), "Error: Unable to locate RTF window for closing, rtf_cur=1");
  EXPECT_EQ(RtfRegisteredCount(), 1);
}

TEST_F(RtfCommands, ReleaseOnlyWhatTheUserMayCloseAndKeepItsEditorOpen) {
  Run("rtfcreate");
  EXPECT_EQ(Run("rtfrelease(0)"), "Error: Unable to release RTF window that user can not close, rtf_cur=0");
  EXPECT_EQ(Run("rtfcreate(canclose=1)"), "rtf_id=1, filename=rtf#1.rtf, rtf_cur=1");
  EXPECT_EQ(Run("rtfrelease(1)"), "rtfrelease: rtf_id=1, filename=rtf#1.rtf, rtf_cur=0");
  EXPECT_EQ(Run("rtfrelease(1)"), "Error: Unable to locate RTF window for release, rtf_cur=0");
  // The released editor stays for the user.
  EXPECT_EQ(platform::OpenRichTextEditorCount(), 2u);
}

TEST_F(RtfCommands, DisabledForRemoteCreationButOtherKeywordsStillWrite) {
  EXPECT_EQ(Run("rtfddeoff"), "OK rtfddeoff=1");
  EXPECT_EQ(Run("rtfcreate"), "Error: Unable to create new RTF window. RTF disabled for DDE.");
  EXPECT_EQ(RtfRegisteredCount(), 0);
  // A document keyword with no window makes a default one and writes there.
  EXPECT_EQ(Run("rtftext(still written)"), "OK");
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->PlainText(), "still written");
  EXPECT_EQ(Run("rtfddeoff(off=0)"), "OK rtfddeoff=0");
}

TEST_F(RtfCommands, LineBreaksTabsAndCellsAsTheKeywordsCountThem) {
  Run("rtfcreate");
  Run("rtfnl(3)\nrtftab(num=2)");
  EXPECT_EQ(Current()->PlainText(), "\r\n \r\n \r\n\t \t");
  Run("rtfclear\nrtfnewtable(2,3)\nrtfnewtable(rows=1,cols=1)");
  ASSERT_EQ(Current()->tables().size(), 2u);
  EXPECT_EQ(Current()->tables()[0].rows, 2);
  EXPECT_EQ(Current()->tables()[0].cols, 3);
  // "rtftable" 1,2,3 is table 1, row 2, column 3 counted from 1.
  Run("rtftable(1,2,3)\nrtftext(x)\nrtftable2(1)\nrtftext(y)\nrtftable1(row=1,col=2)\nrtftext(z)");
  // "rtftable2(1)" names column 0, outside the table: the caret stays in
  // the cell it was in.
  EXPECT_EQ(Current()->tables()[0].cells[5].front().text, "xy");
  EXPECT_EQ(Current()->tables()[0].cells[1].front().text, "z");
  EXPECT_EQ(Current()->tables()[1].cells[0].size(), 0u);
}

// A count, size or index beyond what a report holds is refused with an
// error and leaves the report (and the list of windows) as it was; the
// largest that fit still work.
TEST_F(RtfCommands, CountsBeyondWhatAReportHoldsAreRefusedAndChangeNothing) {
  // Refused before a window is looked for: none is made for it.
  EXPECT_EQ(
      Run("rtfnl(2147483647)").rfind("Error: No room in the report for 2147483647 line ends", 0),
      0u);
  EXPECT_EQ(RtfRegisteredCount(), 0);
  Run("rtfcreate\nrtftext(before)\nrtfnewtable(2,2)");
  const platform::RichTextEditor* e = Current();
  ASSERT_NE(e, nullptr);
  const std::string before = e->ToRtf();
  const struct {
    const char* command;
    const char* reply_start;
  } refused[] = {
      {"rtfnewtable(2147483647)", "Error: Table of 2147483647 rows and 2 columns not made"},
      {"rtfnewtable(100000,100000)", "Error: Table of 100000 rows and 100000 columns not made"},
      {"rtfnewtable(rows=10,cols=64)", "Error: Table of 10 rows and 64 columns not made"},
      {"rtfnewtable(99999999999999999999)", "Error: Table of 2147483647 rows"},
      {"rtfnl(2147483647)", "Error: No room in the report for 2147483647 line ends"},
      {"rtftab(num=2147483647)", "Error: No room in the report for 2147483647 tabs"},
      // Within the static bound, beyond the room the document has.
      {"rtfnl(8000000)", "Error: No room in the report for 8000000 line ends"},
      {"rtffont(arial,2147483647)", "Error: Font size 2147483647 is beyond"},
      {"rtftablewidth(1e308)", "Error: Table width 1e+308 cm is beyond"},
      {"rtftablewidth(nan)", "Error: Table width nan cm is beyond"},
      {"rtfmargins(1e308,2)", "Error: Left margin 1e+308 cm is beyond"},
      {"rtfmargins(top=100)", "Error: Top margin 100 cm is beyond"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.command);
    EXPECT_EQ(Run(r.command).rfind(r.reply_start, 0), 0u) << Run(r.command);
    EXPECT_EQ(e->ToRtf(), before);
    EXPECT_EQ(RtfRegisteredCount(), 1);
  }
  // Indexes beyond int name no cell: the caret stays where it was.
  EXPECT_EQ(Run("rtftable(1,2147483648,-2147483649)\nrtftable1(-2147483648,-2147483648)"),
            "OK\r\nOK");
  EXPECT_EQ(e->ToRtf(), before);
  // The largest that fit.
  EXPECT_EQ(Run("rtfnewtable(10000,63)\nrtfnl(1000)\nrtffont(arial,1638)\nrtfmargins(55,55)"),
            "OK\r\nOK\r\nOK\r\nOK");
  EXPECT_EQ(e->tables().back().rows, 10000);
  EXPECT_EQ(e->tables().back().cols, 63);
  EXPECT_EQ(e->format().size_pt, 1638);
}

TEST_F(RtfCommands, SaveNamesAFileWithTheRtfExtension) {
  Run("rtfcreate\nrtftext(abc)");
  EXPECT_EQ(Run("rtfsave(report)"), "OK");
  EXPECT_NE(zt::ReadFileBytes(home.file("report.rtf")).find("abc"), std::string::npos);
  // A name holding ".rtf" anywhere is taken as it is.
  EXPECT_EQ(Run("rtfsave(file=a.rtf.rtf)"), "OK");
  EXPECT_FALSE(zt::ReadFileBytes(home.file("a.rtf.rtf")).empty());
  // A remote save of another kind of file is refused and writes nothing.
  EXPECT_EQ(Run("rtfsave(file=x.rtfbak)").rfind("Error: ", 0), 0u);
}

TEST_F(RtfCommands, TimeIsInsertedAndEchoed) {
  Run("rtfcreate");
  const std::string reply = Run("rtftime");
  ASSERT_EQ(reply.size(), 4u + 24u);
  EXPECT_EQ(reply.substr(0, 4), "OK, ");
  EXPECT_EQ(Current()->PlainText(), reply.substr(4));
}

TEST_F(RtfCommands, APictureOnTheClipboardIsEmbeddedAsPng) {
  platform::draw::Picture picture;
  picture.width_01mm = 2540;  // one inch
  picture.height_01mm = 1270;
  picture.list.width = 2540;
  picture.list.height = 1270;
  ASSERT_TRUE(platform::draw::SetClipboardPicture(picture));
  RtfWindow* w = RtfWindow_CreateDefault();
  // Without a renderer (this test links none) the picture cannot become an
  // image, and nothing is inserted.
  EXPECT_FALSE(RtfWindow_PasteClipboard(w));
  platform::draw::Image image;
  image.width = 3;
  image.height = 2;
  image.pixels = {0xff0000, 0x00ff00, 0x0000ff, 0, 0xffffff, 0x808080};
  ASSERT_TRUE(platform::draw::SetClipboardImage(image));
  EXPECT_TRUE(RtfWindow_PasteClipboard(w));
  const std::string rtf = w->window->ToRtf();
  EXPECT_NE(rtf.find("{\\pict\\pngblip\\picw3\\pich2\\picwgoal45\\pichgoal30\n89504e47"), std::string::npos);
  platform::ResetClipboard();
}

// The file a word processor reads: unrtf turns it back into the text, the
// code-page character included, and the table cells.
TEST_F(RtfCommands, OverTheCommandPortTheSavedFileReadsBackWithUnrtf) {
  ZT_REQUIRE_TOOL("unrtf");
  TcpLinkOptions options;
  options.command_port = 0;
  options.status_port = 0;
  ASSERT_TRUE(TCPStart(options));
  const int port = TCPCommandPortBound();
  const std::string path = home.file("hello.rtf");
  const std::string buffer = "rtfcreate\nrtfnewtable(2,3)\nrtftable(1,1,1)\nrtftext(cell one)\n"
                             "rtftable(1,2,3)\nrtftext(cell six)\nrtfend\nrtftext(Hello \xC5)\nrtfsave(file=" +
                             path + ")";
  const std::string reply = zt::TcpExchange(port, buffer + kRtfCommandsEnd, 1);
  TCPStop();
  EXPECT_EQ(
      reply,
      "rtf_id=0, filename=rtf#0.rtf, rtf_cur=0\r\nOK\r\nOK\r\nOK\r\nOK\r\nOK\r\nOK\r\nOK\r\nOK" +
          kRtfCommandsEnd);
  const std::string rtf = zt::ReadFileBytes(path);
  ASSERT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
  EXPECT_NE(rtf.find("Hello \\'c5"), std::string::npos);
  const zt::ToolResult text = zt::RunTool("unrtf --text " + zt::ShellQuote(path));
  ASSERT_EQ(text.status, 0) << text.out;
  // unrtf writes plain text in Latin-1, where the letter is the same byte.
  EXPECT_NE(text.out.find("Hello \xC5"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("cell one"), std::string::npos);
  EXPECT_NE(text.out.find("cell six"), std::string::npos);
  const zt::ToolResult html = zt::RunTool("unrtf --html " + zt::ShellQuote(path));
  EXPECT_NE(html.out.find("&Aring;"), std::string::npos) << html.out;
}
