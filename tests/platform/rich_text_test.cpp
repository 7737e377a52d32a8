// The rich-text document: where text goes with the caret, and the RTF it is
// written as.
#include "platform/rich_text.h"

#include <gtest/gtest.h>

using platform::RichTextEditor;

namespace {

// Each test edits a fresh default document through its caret, then compares the plain text or the
// RTF written from it, so the order of the calls is part of what is checked.
RichTextEditor Doc() { return RichTextEditor(platform::RichTextCreate{}); }

}  // namespace

TEST(RichText, TextGoesWhereTheCaretIs) {
  RichTextEditor d = Doc();
  d.InsertText("world");
  d.CaretToStart();
  d.InsertText("hello ");
  d.CaretToEnd();
  d.InsertText("!");
  EXPECT_EQ(d.PlainText(), "hello world!");
  d.InsertTable(1, 2);
  EXPECT_TRUE(d.CaretToCell(0, 0, 1));
  d.InsertText("b");
  EXPECT_FALSE(d.CaretToCell(0, 1, 0));  // no second row: the caret stays
  d.InsertText("c");
  d.CaretToEnd();
  d.InsertText("end");
  // The refused move left the caret after "b", so "c" joins it. The tab parts the two cells, and
  // CR LF ends the row before "end".
  EXPECT_EQ(d.PlainText(), "hello world!\tbc\r\nend");
}

TEST(RichText, RtfEscapesCodePageBytesAndRtfCharacters) {
  RichTextEditor d = Doc();
  d.SetBold();
  d.InsertText("a{b}\\c \xC5\xB5\tx\r\n");
  d.SetNormal();
  d.SetAlign(platform::RichAlign::kCenter);
  d.InsertText("centred");
  d.InsertPageBreak();
  const std::string rtf = d.ToRtf();
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0\n{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}", 0), 0u) << rtf;
  // The bytes C5 and B5 are escaped one by one, and the typed CR LF becomes \par.
  EXPECT_NE(rtf.find("\\pard\\ql {\\f0\\fs24\\b a\\{b\\}\\\\c \\'c5\\'b5\\tab x}\\par"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\pard\\qc {\\f0\\fs24 centred}\\par\\page"), std::string::npos) << rtf;
  // Every group that opens closes.
  int depth = 0;
  // Skipping the character after a backslash keeps escaped braces out of the count.
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') {
      ++i;
      continue;
    }
    if (rtf[i] == '{') ++depth;
    if (rtf[i] == '}') --depth;
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
}

TEST(RichText, TablesAndMarginsInTwips) {
  RichTextEditor d = Doc();
  // -1 keeps a side's 1440 default, while 0 is a real margin.
  d.SetMargins(720, -1, 0, -1);
  d.InsertTable(2, 2);
  d.SetTableWidth(4000);
  d.CaretToCell(0, 1, 1);
  d.InsertText("x");
  const std::string rtf = d.ToRtf();
  EXPECT_NE(rtf.find("\\margl720\\margr1440\\margt0\\margb1440"), std::string::npos) << rtf;
  // 4000 over two columns puts the right edges at 2000 and 4000.
  EXPECT_NE(rtf.find("\\cellx2000"), std::string::npos);
  EXPECT_NE(rtf.find("\\cellx4000"), std::string::npos);
  EXPECT_NE(rtf.find("\\pard\\intbl\\ql {\\f0\\fs24 x}\\cell"), std::string::npos) << rtf;
  EXPECT_EQ(d.PlainText(), "\t\r\n\tx\r\n");
}
