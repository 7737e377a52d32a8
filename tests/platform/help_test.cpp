/*
 * Checks that help requests are recorded whether or not a viewer takes them, and that an open
 * taken by a viewer is not logged. The state is global, so the test resets it at both ends.
 */
#include "platform/help.h"

#include <gtest/gtest.h>

TEST(HelpTest, WithoutAViewerTheRequestIsRecordedAndLogged) {
  platform::ResetHelp();
  std::vector<int> logged;
  platform::SetHelpLogger([&](const platform::HelpRequest& r) { logged.push_back(r.context); });
  EXPECT_FALSE(platform::HelpOpenContext("/p/zolta.hlp", 9));
  EXPECT_EQ(logged, std::vector<int>{9});
  EXPECT_EQ(platform::LastHelpRequest().file, "/p/zolta.hlp");
  EXPECT_EQ(platform::HelpTopicName(9), "context_9");
  platform::SetHelpViewer([](const platform::HelpRequest&) { return true; });
  EXPECT_TRUE(platform::HelpOpenContext("/p/zolta.hlp", 4));
  EXPECT_EQ(logged.size(), 1u);
  platform::HelpQuit("/p/zolta.hlp");
  EXPECT_EQ(platform::LastHelpRequest().command, platform::HelpCommand::kQuit);
  // The quit counts as a request too: two opens and one quit make 3.
  EXPECT_EQ(platform::HelpRequestCount(), 3);
  platform::ResetHelp();
}
