// The Generated Data window's data side: its menu, title, listing lines,
// keys, the mode synchronisation and the description line.
#include "platform/menu.h"
#include "tests/envgen/env_test_fixture.h"

namespace {

using zt::EnvTest;

class GenWindow : public EnvTest {};

TEST_F(GenWindow, MenuHoldsTheFilePopupAndTheFourCommands) {
  HMENU bar = platform::CreateMenu();
  GenMenuBuild(bar);
  ASSERT_EQ(platform::GetMenuItemCount(bar), 5);
  HMENU file = platform::GetSubMenu(bar, 0);
  ASSERT_NE(file, nullptr);
  // Menu positions count from zero, so position 3 is the fourth of these eight entries.
  EXPECT_EQ(platform::GetMenuItemCount(file), 8);
  EXPECT_EQ(platform::GetMenuItemID(file, 3), 3011u);
  // Sorting appended files is offered only when there are some.
  EXPECT_NE(platform::GetMenuState(file, 3011, platform::MF_BYCOMMAND) & platform::MF_GRAYED, 0u);
  EXPECT_EQ(platform::GetMenuItemID(bar, 1), 3005u);
  EXPECT_EQ(platform::GetMenuString(bar, 3007, platform::MF_BYCOMMAND), "&Copy to Exp");
  // The bar belongs to no window, so the test frees it; destroying a menu also destroys its
  // popups.
  platform::DestroyMenu(bar);
}

TEST_F(GenWindow, TitleAndListingLines) {
  DataSet& g = ::GenData[0];
  std::snprintf(g.fileName, sizeof g.fileName, "film");
  g.savedMode = 1;
  // Set 0 is titled without a number, while index 4 below is shown counted from one, as "#5".
  EXPECT_NE(GenWindowTitle(0).find("Generated Data:film  (Spectroscopic Mode)"), std::string::npos);
  g.savedMode = 0;
  ::GenData[4].mode = 1;
  std::snprintf(::GenData[4].fileName, sizeof ::GenData[4].fileName, "run");
  EXPECT_NE(GenWindowTitle(4).find("Generated Data #5:run  Dynamic"), std::string::npos);
  ::GenData[4].mode = 0;
  g.points[0] = MakePoint(0, 5000, 70, 12.5f, 101.25f);
  g.points[0].fileMode = 1;
  g.points[0].time = 2.5f;
  g.points[1] = MakePoint(-3, 6000, 65, 0.5f, 0);
  g.numPoints = 2;
  // Traces the first point: type 0 prints as E, the angle 70 gets two decimals and the time 2.5
  // three.
  EXPECT_EQ(GenListingLine(g, 0), "E: 5000  70.00  12.5  101.25  2.500");
  // A type without a letter is printed as its number between question marks, and this line ends
  // after the first value, with neither second value nor time.
  EXPECT_EQ(GenListingLine(g, 1), "?-3?: 6000  65.00 0.5  ");
}

TEST_F(GenWindow, KeysScrollWithinTheList) {
  DataSet& g = ::GenData[0];
  g.numPoints = 100;
  EXPECT_EQ(GenWndKey(VK_END, 10), 0);
  // 100 points and 10 rows give 100 - 10 + 2 = 92.
  EXPECT_EQ(g.firstVisibleLine, 92);  // clamped to count - rows + 2
  EXPECT_EQ(GenWndKey(VK_PRIOR, 10), 0);
  // A page is smaller than the window: with 10 rows it moves 7 lines, from 92 to 85.
  EXPECT_EQ(g.firstVisibleLine, 85);
  EXPECT_EQ(GenWndKey(VK_HOME, 10), 0);
  EXPECT_EQ(g.firstVisibleLine, 0);
  EXPECT_EQ(GenWndKey(VK_UP, 10), 0);
  EXPECT_EQ(g.firstVisibleLine, 0);
  // A key that the window handles returns 0; 1 means it was not used.
  EXPECT_EQ(GenWndKey('X', 10), 1);
}

TEST_F(GenWindow, ModesFollowTheExperimentalSetUnlessDynamic) {
  ExpData[0].points[0] = MakePoint(0, 5000, 70, 1, 2);
  ExpData[0].numPoints = 1;
  ExpData[0].mode = 3;
  GenDataSyncModes();
  EXPECT_EQ(::GenData[0].mode, 3);
  ExpData[0].mode = 1;
  ::GenData[0].mode = 0;
  // The generated mode was put back to 0 first, so a wrongly copied dynamic mode 1 would show.
  GenDataSyncModes();
  EXPECT_EQ(::GenData[0].mode, 0);
}

TEST_F(GenWindow, DescriptionLineNamesTheModelAndVersion) {
  Models[0].options.EllipsometerType = 2;
  Models[0].options.BndWidth = 1.5;
  char out[499];
  BuildMethodDescription(out, sizeof out, "Simulation for x.mod");
  const std::string d = out;
  // rfind with position 0 matches at the very start only, which makes this a test of the prefix.
  EXPECT_EQ(d.rfind("DRUXmethod[Simulation for x.mod, EllipsometerType=2, PolRT=45.00", 0), 0u) << d;
  EXPECT_NE(d.find(", Bandwidth=1.500nm"), std::string::npos);
  EXPECT_NE(d.find(", ZOLTA=3.698, "), std::string::npos);
  // The closing bracket shows that the line was not cut off by the 499-byte buffer.
  EXPECT_EQ(d.back(), ']');
}

}  // namespace
