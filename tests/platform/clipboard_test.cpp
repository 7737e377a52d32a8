// The plain-text clipboard keeps CR LF line ends whatever the caller wrote.
#include "platform/clipboard.h"

#include <gtest/gtest.h>

namespace {

// A caller may mix line ends, so the conversion has to look at what stands before each LF and not
// simply add a CR to every one.
TEST(Clipboard, TextIsStoredWithCrLfLineEnds) {
  platform::ResetClipboard();
  EXPECT_EQ(platform::GetClipboardText(), "");
  // The lone LF after b and after 4 gains a CR, while the CR LF after 2 must come back as it is,
  // not as CR CR LF.
  ASSERT_TRUE(platform::SetClipboardText("a\tb\n1\t2\r\n3\t4\n"));
  EXPECT_EQ(platform::GetClipboardText(), "a\tb\r\n1\t2\r\n3\t4\r\n");
  // Here no character stands before the LF to compare with.
  ASSERT_TRUE(platform::SetClipboardText("\nx"));
  EXPECT_EQ(platform::GetClipboardText(), "\r\nx");
  platform::ResetClipboard();
  EXPECT_EQ(platform::GetClipboardText(), "");
}

}  // namespace

namespace {

TEST(Clipboard, ACopyReplacesEveryFormatAndMovesTheSequence) {
  platform::ResetClipboard();
  const std::uint32_t before = platform::ClipboardSequenceNumber();
  ASSERT_TRUE(platform::SetClipboardText("x"));
  EXPECT_TRUE(platform::IsClipboardFormatAvailable(platform::ClipboardFormat::kText));
  ASSERT_TRUE(platform::SetClipboardData(platform::ClipboardFormat::kPicture, {1, 2, 3}));
  EXPECT_FALSE(platform::IsClipboardFormatAvailable(platform::ClipboardFormat::kText));
  // The picture took the text's place, so the read gives an empty string, not the old x.
  EXPECT_EQ(platform::GetClipboardText(), "");
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(platform::GetClipboardData(platform::ClipboardFormat::kPicture, &bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(platform::GetClipboardData(platform::ClipboardFormat::kImage, &bytes));
  // One step for each of the two copies; the reads in between, the refused one included, add none.
  EXPECT_EQ(platform::ClipboardSequenceNumber(), before + 2);
  platform::ResetClipboard();
  EXPECT_FALSE(platform::IsClipboardFormatAvailable(platform::ClipboardFormat::kPicture));
}

}  // namespace
