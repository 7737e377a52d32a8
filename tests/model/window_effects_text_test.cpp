// The window-effects configuration lines, method-line fragments and status
// lines: short and long forms by mode, lines that stop early, energy ranges.
#include <gtest/gtest.h>

#include <cmath>

#include "model/optics/window_effects.h"

namespace {

// Modes 0 to 2 write the short line of six numbers; 3, 4 and -1 write the long one, where the
// offset and Rt lines carry 19 numbers against 18 for the window line.
TEST(WindowEffectsText, FormsByMode) {
  WindowEffects_Class w = WindowEffectsConstructed();
  auto count = [](const std::string& s) {
    int n = 0;
    // Counts word starts, so doubled or trailing spaces add nothing.
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i] != ' ' && (i == 0 || s[i - 1] == ' ')) ++n;
    return n;
  };
  struct Case {
    int mode, numbers;
  } cases[] = {{0, 6}, {1, 6}, {2, 6}, {3, 18}, {4, 18}, {-1, 18}};
  for (const Case& c : cases) {
    w.winEffectsMode = w.offsetMode = w.rmode = c.mode;
    EXPECT_EQ(count(WinEffectsText(w)), c.numbers) << c.mode;
    EXPECT_EQ(count(DelOffsetsText(w)), c.numbers == 6 ? 6 : 19) << c.mode;
    EXPECT_EQ(count(RtEffectsText(w)), c.numbers == 6 ? 6 : 19) << c.mode;
  }
  // The other two modes are still -1 from the loop, so a short line here shows that offsetMode
  // picks the form.
  w.offsetMode = 1;
  w.DelOff[0] = 0.25;
  w.DelOff[1] = 1e-7;
  EXPECT_EQ(DelOffsetsText(w), "1 0.25 1e-07 0 0.5 0");
}

TEST(WindowEffectsText, LinesRoundTripAndShortLinesKeepTheRest) {
  WindowEffects_Class a = WindowEffectsConstructed();
  a.winEffectsMode = 4;
  a.Ret1 = 1.5;
  a.Ret6 = -2;
  a.zoneModes[1] = 1;
  a.Ret7_2 = 0.125;
  a.WinELo = 1.5;
  a.WinEHi = 6;
  WindowEffects_Class b = WindowEffectsConstructed();
  WinEffectsParse(b, WinEffectsText(a));
  EXPECT_EQ(WinEffectsText(b), WinEffectsText(a));
  // Equal texts would not reveal a field the writer leaves out, so this one is read directly.
  EXPECT_EQ(b.zoneModes[1], 1);
  // Six numbers into a mode-4 record: WR5 onwards unchanged.
  WinEffectsParse(b, "2 3 4 0 0 0");
  // The line's first number is the mode and the second Ret1; Ret6 and Ret7_2 still hold what the
  // long line gave.
  EXPECT_EQ(b.winEffectsMode, 2);
  EXPECT_DOUBLE_EQ(b.Ret1, 3);
  EXPECT_DOUBLE_EQ(b.Ret6, -2);
  EXPECT_DOUBLE_EQ(b.Ret7_2, 0.125);
  // An inverted range becomes 1.24 to 5; a zero reference energy 1.24.
  RtEffectsParse(b, "4 0 0 0 0 0 0 0 0 3 0 0 0 0 0 0 0 5 2");
  EXPECT_DOUBLE_EQ(b.RtRefEnergy, 1.24);
  // The line ends in 5 and 2: the pair is replaced, not swapped to 2 and 5.
  EXPECT_DOUBLE_EQ(b.RtELo, 1.24);
  EXPECT_DOUBLE_EQ(b.RtEHi, 5);
  DelOffsetsParse(b, "garbage");
  EXPECT_EQ(b.offsetMode, 1);
}

TEST(WindowEffectsText, DescribeAndStatus) {
  WindowEffects_Class w = WindowEffectsConstructed();
  w.Ret1 = 1;
  EXPECT_EQ(WinEffectsDescribe(w), "WinRet1=1, WinRet2=0, WinDisp1=0, WinDisp2=0, ");
  EXPECT_EQ(DelOffsetsDescribe(w), "OffsetMode=1, Offset1=0, Offset2=0, Offset3=0, ");
  w.DelSplit = 0.25;
  EXPECT_EQ(DelOffsetsDescribe(w),
            "OffsetMode=1, Offset1=0, Offset2=0, Offset3=0, OffsetSplit=0.25, ");
  // The long form names just the non-zero values, whereas the short form above prints zeros too.
  w.winEffectsMode = 4;
  w.Disp2_2 = 2;
  EXPECT_EQ(WinEffectsDescribe(w), "WM=4,WM_2=3, WR1=1,WR3b=2, ");
  w.offsetMode = 4;
  // Names count from one, so index 6 prints as WD7.
  w.DelOff[6] = 3;
  EXPECT_EQ(DelOffsetsDescribe(w), "OM=4,OM_2=3, WD7=3, ");

  WindowEffects_Class s = WindowEffectsConstructed();
  s.Ret1 = 1;
  s.Ret2 = 2;
  s.offsetMode = 0;
  s.rmode = 0;
  // The old content must be replaced, not appended to.
  std::string text = "old";
  WinEffectsStatusText(text, s, 0.0);  // 5000 Angstrom: 1 and 2 degrees
  char expect[200];
  // One degree is pi/180, printed as 0.0175, and two are 0.0349.
  std::snprintf(expect, sizeof expect,
                "wmode=2, ret1=1.0000, ret2=2.0000, disp1=0.000000, disp2=0.000000, "
                "disp3=0.000000, @wvl=%.4f, %.4f\r\n",
                M_PI / 180, M_PI / 90);
  EXPECT_EQ(text, expect);
}

}  // namespace
