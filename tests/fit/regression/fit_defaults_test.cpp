// Number formats of fitted values and the formatting dialog's cancel.
#include <gtest/gtest.h>

#include "tests/fit/regression/fit_fixture.h"

namespace {

class FitDefaults : public FitFixture {};

TEST_F(FitDefaults, NumFormatStringCases) {
  struct Case {
    int code;
    const char* format;
  };
  // The low bits hold the digits, the width is shifted left by 6, and 4096, 8192 or 12288 selects
  // f, e or g; without them the result is g. So 3 + (10 << 6) + 4096 gives "%10.3f", while a width
  // of 6 leaves no width in the format.
  const Case cases[] = {
      {5, "%.5g"},
      {4096 + 2, "%.2f"},
      {3 + (10 << 6) + 4096, "%10.3f"},
      {3 + (6 << 6) + 4096, "%.3f"},
      {4 + (12 << 6) + 8192, "%12.4e"},
      {4 + (12 << 6) + 12288, "%12.4g"},
      {0, "%.0g"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumFormatString(c.code), c.format) << c.code;
}

TEST_F(FitDefaults, ThicknessAndLayerFormats) {
  struct Case {
    int round, unit;
    const char* format;
  };
  FitParm thick{1, 0, 0, -1, 1, 0, 1, 1, 0, static_cast<int>(FitParmKind::Thickness)};
  // With rounding 2, units 0, 1 and 2 give 2, 3 and 6 decimals; a negative rounding gives none.
  for (const Case& c : {Case{2, 0, "%.2f"}, Case{2, 1, "%.3f"}, Case{2, 2, "%.6f"},
                        Case{-3, 0, "%.0f"}}) {
    ThickRoundApply(c.round);
    ThicknessUnit = c.unit;
    EXPECT_EQ(FitParmValueFormat(thick), c.format) << c.round << " " << c.unit;
  }
  ThicknessUnit = 0;
  FitParm parm{1, 0, 1, -1, 1, 0, 1, 1, 0, static_cast<int>(FitParmKind::LayerParm)};
  // Different digit counts show which setting each format takes.
  ValueDigits = 7;
  ErrorDigits = 2;
  EXPECT_EQ(FitParmValueFormat(parm), "%.7g");
  EXPECT_EQ(FitParmErrorFormat(parm), "%.2g");
  FitParm angle{NoLayer, 0, 2, -1, 1, 0, 1, 1, 0, static_cast<int>(FitParmKind::AngleOffset)};
  EXPECT_EQ(FitParmValueFormat(angle), "%.7g");
}

TEST_F(FitDefaults, CancelInTheFormattingDialogPutsTheValuesBack) {
  ValueDigits = 5;
  ErrorDigits = 3;
  ThickRoundApply(2);
  // The dialog is never opened here, so the test fills the slots that cancel restores from.
  FitParmFormatDlg.saved[0] = ValueDigits;
  FitParmFormatDlg.saved[1] = ErrorDigits;
  FitParmFormatDlg.saved[2] = ThickRound;
  // What typing 12 into the value digits and an exchange leave ...
  ValueDigits = 12;
  ThickRoundApply(-2);
  // Starts nonzero so the check for 0 proves the handler wrote it.
  INT_PTR result = 1;
  FitParmFormatDlg.BaseDialog_CancelLocal(result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ValueDigits, 5);
  EXPECT_EQ(ThickRound, 2);
  // 10 to the power 2: the factor must return along with ThickRound.
  EXPECT_DOUBLE_EQ(ThickRoundFactor, 100.0);
}

}  // namespace
