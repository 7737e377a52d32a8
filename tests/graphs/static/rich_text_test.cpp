// The label text renderer: segments, fonts, levels, angles, device
// orientation, the date and time escapes and the input box preview.
#include <gtest/gtest.h>

#include <cmath>

#include "graphs/static/input_boxes.h"
#include "platform/clock.h"
#include "static_graph_env.h"
#include "tests/support/ui_script.h"

namespace zt {
namespace {

using namespace platform;

// Checks the drawing of escape-marked label text by giving DrawRichText short strings on a
// recording device and comparing what was logged. The device context dc is shared state: drawing
// adds runs to its record, Texts() and Ops() read them back, and a test that draws several cases
// replaces dc before each one so that earlier runs don't count. Measurements come back separately
// through RichTextMetrics, also with drawing switched off. The last two tests cover the input box:
// the scaling of its preview and its dialog.
class RichTextTest : public StaticGraphTest {
 protected:
  // The ascent of the unscaled regular font on the test device.
  double BaseAscent(double size) {
    RichTextMetrics m;
    // The ninth argument switches drawing; with 0 the call only measures, so it leaves no run
    // behind for a later Texts().
    DrawRichText(dc, dc, 0, 0, size, "", "", &m, 0, 0);
    return m.ascent;  // the base metrics of an empty text
  }
};

TEST_F(RichTextTest, SymbolCharactersAreSegmentsOfTheirOwn) {
  // The escape \s switches to the Symbol face, where Y gives Psi and D gives Delta; \n, a
  // backslash and an n rather than a line break, returns to Arial.
  DrawRichText(dc, dc, 100, 1000, 500, "", "Sin2\\sY\\nSin\\sD\\n", nullptr, 1, 0);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 4u);
  const char* expected[4][2] = {
      {"Sin2", "Arial"}, {"\u03A8", "Symbol"}, {"Sin", "Arial"}, {"\u0394", "Symbol"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(texts[i].text->text, expected[i][0]);
    EXPECT_EQ(texts[i].text->face, expected[i][1]);
    EXPECT_EQ(texts[i].text->y, 1000);  // one baseline
  }
  EXPECT_EQ(texts[0].text->x, 100);
  EXPECT_GT(texts[1].text->x, texts[0].text->x + 0.9 * texts[0].text->advance);
}

TEST_F(RichTextTest, BackslashesAndUnknownEscapes) {
  struct Case {
    const char* text;
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      {"a\\\\b", {"a\\b"}},   // a doubled backslash is one backslash
      {"ab\\", {"ab"}},       // a lone backslash at the end draws nothing
      {"a\\qb", {"a", "b"}},  // an unknown escape ends the segment
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DeleteDC(dc);
    dc = CreateRecordingDC(30000, 20000, 2540);
    DrawRichText(dc, dc, 0, 0, 500, "", c.text, nullptr, 1, 0);
    std::vector<std::string> runs;
    for (const auto& t : Texts()) runs.push_back(t.text->text);
    EXPECT_EQ(runs, c.runs);
  }
}

TEST_F(RichTextTest, LevelsScaleAndShiftByTheBaseAscent) {
  struct Case {
    const char* text;
    double shift;  // of the base ascent, upwards
    int size;      // of the raised or lowered segment
  };
  const double a = BaseAscent(1000);
  // Shifts are shares of the full-size ascent. The first level moves by 0.56 and shrinks to 0.7;
  // the second adds 0.56 * 0.7 = 0.392, in all 0.952. Its size, 1000 * 0.7 * 0.7, falls just under
  // 490 in doubles, so the cast gives 489.
  const Case cases[] = {{"x\\^2", 0.56, 700},
                        {"x\\v2", -0.28, 700},
                        {"x\\^\\^2", 0.952, static_cast<int>(1000 * 0.7 * 0.7)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DeleteDC(dc);
    dc = CreateRecordingDC(30000, 20000, 2540);
    DrawRichText(dc, dc, 1000, 5000, 1000, "", c.text, nullptr, 1, 0);
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].text->y, static_cast<int>(5000 - a * c.shift));
    EXPECT_NEAR(texts[1].text->size, c.size, 1e-9);
  }
}

TEST_F(RichTextTest, MeasuringAloneGivesWhatDrawingMeasures) {
  const char* text = "\\bBold\\n and \\iitalic\\n x\\^2\\v\\v3 \\sabg";
  RichTextMetrics m0, m1;
  DrawRichText(dc, dc, 0, 0, 500, "pre ", text, &m0, 0, 0);
  // Has to be checked before the second call, which records on the same dc.
  EXPECT_TRUE(Ops().empty());
  DrawRichText(dc, dc, 0, 0, 500, "pre ", text, &m1, 1, 0);
  EXPECT_FALSE(Ops().empty());
  EXPECT_EQ(m0.width, m1.width);
  EXPECT_EQ(m0.height, m1.height);
  EXPECT_EQ(m0.ascent, m1.ascent);
  EXPECT_EQ(m0.descent, m1.descent);
  EXPECT_EQ(m0.half_leading, m1.half_leading);
  EXPECT_EQ(m0.height, m0.ascent + m0.descent);
}

TEST_F(RichTextTest, AtNinetyDegreesThePenRunsDownAndRaisedTextMovesRight) {
  const double a = BaseAscent(1000);
  RichTextMetrics m;
  DrawRichText(dc, dc, 1000, 5000, 1000, "", "x\\^2", &m, 1, 90);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  // The recorded angle is in tenths of a degree and negative for text running down, so 90 becomes
  // -900.
  EXPECT_EQ(texts[0].text->angle, -900);
  EXPECT_EQ(texts[1].text->x, static_cast<int>(1000 + a * 0.56));
  EXPECT_GT(texts[1].text->y, 5000 + 0.9 * texts[0].text->advance);
}

TEST_F(RichTextTest, OnAYUpDeviceRaisedTextStillGoesUp) {
  // The negative viewport extent flips the axis: logical y maps to device 10000 - y, so a larger
  // logical y lies higher on the device.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 1000, 1000, nullptr);
  SetViewportExtEx(dc, 1000, -1000, nullptr);
  SetViewportOrgEx(dc, 0, 10000, nullptr);
  DrawRichText(dc, dc, 1000, 5000, 1000, "", "x\\^2", nullptr, 1, 0);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_LT(texts[1].text->y, texts[0].text->y);  // device y: towards the ascenders
}

TEST_F(RichTextTest, DateAndTimeComeFromTheProgramsClock) {
  CalendarTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 5;
  t.hour = 7;
  t.minute = 8;
  t.second = 9;
  FakeClock clock(CalendarToFileTime(t));
  SetClock(&clock);
  DrawRichText(dc, dc, 0, 0, 500, "", "\\d \\t", nullptr, 1, 0);
  // The clock is a local object, so it is taken out before the assertions, which may leave the
  // test early.
  SetClock(nullptr);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);  // the second escape ends the first segment
  EXPECT_EQ(texts[0].text->text, "Mar  5 2026 ");
  EXPECT_EQ(texts[1].text->text, "07:08:09");
}

TEST_F(RichTextTest, TheInputPreviewShrinksTextTwiceAsWideAsItsFrame) {
  // The expected factors leave a margin: 0.475 is 0.95 * 1000 / 2000 for the width, 0.45 is 0.9 *
  // 500 / 1000 for the height. The smaller factor counts, and text that fits keeps 1.
  EXPECT_EQ(PreviewScale(1000, 500, 900, 400), 1);
  EXPECT_DOUBLE_EQ(PreviewScale(1000, 5000, 2000, 400), 0.475);
  EXPECT_DOUBLE_EQ(PreviewScale(1000, 500, 500, 1000), 0.45);
  RichTextMetrics m;
  DrawRichText(dc, dc, 0, 0, 500, "", "Preview", &m, 0, 0);
  // Half the text's width and ample height, so the width decides the scale. The cast may drop a
  // fraction of a unit, hence the 0.001 tolerance below.
  const RECT frame{0, 0, static_cast<int>(m.width / 2), 4000};
  PaintInputPreview(dc, frame, "Preview");
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NEAR(texts[0].text->size,
              static_cast<int>(500 * PreviewScale(frame.right, 4000, m.width, m.height)), 1e-9);
  EXPECT_NEAR(PreviewScale(frame.right, 4000, m.width, m.height), 0.475, 0.001);
}

TEST_F(RichTextTest, TheTextBoxShowsThePreviewAndReturnsTheText) {
  StaticGraphElement e;
  std::string text = "old";
  UiScript ui;
  // The handler has to be in place before AskText opens the dialog; it plays the user, who
  // replaces the old text and presses OK.
  ui.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 3002), "old");
    SetDlgItemText(r.dialog, 3002, "new \\sD");
    EndDialogWith(r, IDOK);
  });
  EXPECT_EQ(e.AskText("Prompt:", &text, 5), 1);
  EXPECT_EQ(text, "new ");  // cut to capacity - 1
}

}  // namespace
}  // namespace zt
