// Recent-file lists: order, limits, packing of empty keys, the menu form.
#include "shell/recent_files.h"

#include <gtest/gtest.h>

#include "core/settings_target.h"
#include "platform/menu.h"
#include "platform/profile.h"
#include "shell/settings.h"
#include "tests/support/test_home.h"

namespace {

class RecentFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRecentLists();
    ResetSettingsTarget();
    platform::ResetMenus();
  }
  // Reads both lists back from the settings file. The profile cache is flushed first so that the
  // file itself is read, and direction 0 makes the exchange load the lists instead of saving them.
  void ReadLists() {
    platform::ProfileFlushCache();
    SettingsFilePath = SettingsFileName();
    SettingsDirection = 0;
    RecentList_Exchange(RecentExp, "Exp", "recent");
    RecentList_Exchange(RecentEnv, "DRUX", "recent");
  }
  zt::TestHome home_;
};

TEST_F(RecentFilesTest, AFileAlreadyInTheListMovesToTheTop) {
  for (const char* f : {"c:\\d\\a.dat", "c:\\d\\b.dat", "c:\\d\\c.dat", "c:\\d\\d.dat"})
    RecentList_Add(RecentExp, f, f);
  // d c b a; open b again (third) with another case.
  EXPECT_EQ(RecentList_Add(RecentExp, "C:\\D\\B.DAT", "C:\\D\\B.DAT"), 4);
  // The match ignores case and the newer spelling replaces the old one. The count stays 4, and the
  // entries above the old place move down by one: d c b a becomes B d c a.
  EXPECT_EQ(RecentExp.entries[0], "C:\\D\\B.DAT");
  EXPECT_EQ(RecentExp.entries[1], "c:\\d\\d.dat");
  EXPECT_EQ(RecentExp.entries[2], "c:\\d\\c.dat");
  EXPECT_EQ(RecentExp.entries[3], "c:\\d\\a.dat");
}

TEST_F(RecentFilesTest, AFullListDropsItsLastEntry) {
  // One more than the list holds: the 21st add pushes out f1, so f2 ends at index 19.
  for (int i = 1; i <= 21; ++i) {
    const std::string f = "c:\\d\\f" + std::to_string(i) + ".dat";
    RecentList_Add(RecentExp, f, f);
  }
  EXPECT_EQ(RecentExp.count, 20);
  EXPECT_EQ(RecentExp.entries[0], "c:\\d\\f21.dat");
  EXPECT_EQ(RecentExp.entries[19], "c:\\d\\f2.dat");
}

TEST_F(RecentFilesTest, TheEntryTakesFolderAndNameFromItsTwoSources) {
  // The folder comes from the second argument and the name from the third; "other" is not used.
  RecentList_Add(RecentEnv, "c:\\work\\x.txt", "d:\\other\\session");
  EXPECT_EQ(RecentEnv.entries[0], "c:\\work\\session.env");  // no '.': default extension
  RecentList_Add(RecentEnv, "plain", "plain");
  EXPECT_EQ(RecentEnv.entries[0], "plain.env");  // no folder: no leading backslash
}

TEST_F(RecentFilesTest, EveryChangeIsWrittenAndReadsBack) {
  RecentList_Add(RecentExp, "c:\\d\\one.dat", "c:\\d\\one.dat");
  RecentList_Add(RecentEnv, "c:\\e\\s1.env", "c:\\e\\s1.env");
  RecentList_Add(RecentExp, "c:\\d\\two.dat", "c:\\d\\two.dat");
  // Emptying the lists in memory proves that the entries checked below come from the file.
  ResetRecentLists();
  ReadLists();
  ASSERT_EQ(RecentExp.count, 2);
  EXPECT_EQ(RecentExp.entries[0], "c:\\d\\two.dat");
  EXPECT_EQ(RecentExp.entries[1], "c:\\d\\one.dat");
  ASSERT_EQ(RecentEnv.count, 1);
  EXPECT_EQ(RecentEnv.entries[0], "c:\\e\\s1.env");
}

TEST_F(RecentFilesTest, EmptyKeysArePackedAndTheMaximumIsClamped) {
  // recent1 is empty and recent3 and recent4 are absent, so keys 2 and 5 become entries 0 and 1.
  // The maximum of 30 is cut to 20.
  zt::WriteFileBytes(home_.file("zolta.cnf"),
                     "[Exp]\nrecentmax=30\nrecent1=\nrecent2=c:\\x.dat\nrecent5=c:\\y.dat\n"
                     "[DRUX]\nrecentmax=0\nrecent1=c:\\z.env\n");
  ReadLists();
  EXPECT_EQ(RecentExp.maximum, 20);
  ASSERT_EQ(RecentExp.count, 2);
  EXPECT_EQ(RecentExp.entries[0], "c:\\x.dat");
  EXPECT_EQ(RecentExp.entries[1], "c:\\y.dat");
  EXPECT_EQ(RecentEnv.count, 0);  // a maximum of 0 keeps the list empty
  EXPECT_EQ(RecentList_Add(RecentEnv, "c:\\a.env", "c:\\a.env"), 0);
}

TEST_F(RecentFilesTest, MenuEntriesAreNumberedUpToNine) {
  // Added from 10 down to 1 because each add goes on top, which leaves s1 first.
  for (int i = 10; i >= 1; --i) {
    const std::string f = "c:\\e\\s" + std::to_string(i) + ".env";
    RecentList_Add(RecentEnv, f, f);
  }
  HMENU menu = platform::CreatePopupMenu();
  EXPECT_EQ(RecentList_AppendMenu(RecentEnv, menu, 7020, true, true), 10);
  auto items = platform::GetMenuItems(menu);
  // One separator and ten entries. Ids count up from 7020, so the tenth entry has 7029.
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[0].flags, platform::MF_SEPARATOR);
  EXPECT_EQ(items[1].text, "&1 c:\\e\\s1.env");
  EXPECT_EQ(items[1].id, 7020u);
  EXPECT_EQ(items[9].text, "&9 c:\\e\\s9.env");
  EXPECT_EQ(items[10].text, "c:\\e\\s10.env");  // the tenth has no number
  EXPECT_EQ(items[10].id, 7029u);
  HMENU empty = platform::CreatePopupMenu();
  ResetRecentLists();
  // An empty list adds nothing, not even the separator.
  EXPECT_EQ(RecentList_AppendMenu(RecentEnv, empty, 7020, true, true), 0);
  EXPECT_EQ(platform::GetMenuItemCount(empty), 0);
}

}  // namespace
