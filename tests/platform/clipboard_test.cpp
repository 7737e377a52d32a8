// The plain-text clipboard keeps CR LF line ends whatever the caller wrote.
#include "platform/clipboard.h"

#include <gtest/gtest.h>

namespace {

TEST(Clipboard, TextIsStoredWithCrLfLineEnds) {
  platform::ResetClipboard();
  EXPECT_EQ(platform::GetClipboardText(), "");
  ASSERT_TRUE(platform::SetClipboardText("a\tb\n1\t2\r\n3\t4\n"));
  EXPECT_EQ(platform::GetClipboardText(), "a\tb\r\n1\t2\r\n3\t4\r\n");
  ASSERT_TRUE(platform::SetClipboardText("\nx"));
  EXPECT_EQ(platform::GetClipboardText(), "\r\nx");
  platform::ResetClipboard();
  EXPECT_EQ(platform::GetClipboardText(), "");
}

}  // namespace
