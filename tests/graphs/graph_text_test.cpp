// Label markup: fonts, Greek, levels and rotation, read from the text runs.
#include <gtest/gtest.h>

#include "graph_test_env.h"
#include "graphs/graph_text.h"

namespace zt {
namespace {

// SetUp maps the page and prepares the fonts on the recording device before a test draws, and h
// and w carry the measured height and width out of Draw.
class GraphTextTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    GraphPage_Map(dc_);
    GraphFonts_Prepare(dc_);
  }
  // Passes the same context for drawing and measuring, so the widths are not enlarged; the 1 near
  // the end asks for drawing, where measuring tests pass 0.
  void Draw(const char* prefix, const char* text) {
    GraphText_Draw(dc_, dc_, 1000, 3000, 300, prefix, text, &h, &w, 1, 0);
  }
  double h = 0, w = 0;
};

TEST_F(GraphTextTest, SymbolCodeDrawsPsiInTheSymbolFontAndNormalEndsIt) {
  Draw(nullptr, "\\sY\\n in degrees");
  const auto runs = Texts();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].face, "Symbol");
  EXPECT_EQ(runs[0].text, "\xCE\xA8");  // U+03A8
  EXPECT_EQ(runs[1].face, "Arial");
  EXPECT_EQ(runs[1].text, " in degrees");
  // the symbol font is 1.15 times the base height
  EXPECT_NEAR(runs[0].size / runs[1].size, 1.15, 0.02);
}

TEST_F(GraphTextTest, ASuperscriptIsSmallerAndRaised) {
  Draw(nullptr, "A\\^2\\n");
  // Device y grows downwards, so the raised second run has the smaller y and the difference below
  // is positive.
  const auto runs = Texts();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NEAR(runs[1].size / runs[0].size, 0.7, 0.02);
  // raised by about 0.46 blank heights (device units are world / 10)
  EXPECT_NEAR(runs[0].y - runs[1].y, 0.46 * h / 10, 0.6);
}

TEST_F(GraphTextTest, DoubledBackslashIsOneAndAnUnknownCodeIsDropped) {
  // The parser receives a\\b\qc: the pair becomes one backslash, and \q vanishes with its letter
  // while the c after it stays.
  Draw(nullptr, "a\\\\b\\qc");
  std::string all;
  for (const auto& r : Texts()) all += r.text;
  EXPECT_EQ(all, "a\\bc");
}

// Each \r turns the text 90 degrees clockwise and angles count tenths of a degree the other way:
// one turn gives 3600 - 900 = 2700, three give 900.
TEST_F(GraphTextTest, ThreeTurnsReadUpwardsAndOneReadsDownwards) {
  Draw("\\r\\r\\r", "Up");
  Draw("\\r", "Down");
  const auto runs = Texts();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].angle, 900);
  EXPECT_EQ(runs[1].angle, 2700);
}

TEST_F(GraphTextTest, MeasuringAloneGivesTheWidthOfDrawing) {
  double h1 = 0, w1 = 0;
  GraphText_Draw(dc_, dc_, 0, 0, 300, nullptr, "<\\se\\n\\v1\\n>", &h1, &w1, 0, 0);
  // A draw flag of 0 leaves no text run but still fills h1 and w1.
  EXPECT_TRUE(Texts().empty());
  Draw(nullptr, "<\\se\\n\\v1\\n>");
  EXPECT_GT(w1, 0);
  EXPECT_DOUBLE_EQ(w1, w);
  EXPECT_DOUBLE_EQ(h1, h);
}

TEST_F(GraphTextTest, AnotherMeasuringContextReportsWidthsFivePercentLarger) {
  platform::HDC other = platform::CreateRecordingDC(1000, 600, 96);
  // Mapped like dc_, so that both widths are in world units and differ only by the 5 percent.
  GraphPage_Map(other);
  double h1 = 0, w1 = 0, h2 = 0, w2 = 0;
  GraphText_Draw(dc_, dc_, 0, 0, 300, nullptr, "Wavelength", &h1, &w1, 0, 0);
  GraphText_Draw(dc_, other, 0, 0, 300, nullptr, "Wavelength", &h2, &w2, 0, 0);
  EXPECT_NEAR(w2 / w1, 1.05, 1e-9);
  platform::DeleteDC(other);
}

TEST_F(GraphTextTest, ATextOver999CharactersDrawsNothing) {
  // The -1 is no possible width, so finding it again in w shows that nothing was measured.
  h = w = -1;
  const std::string text(1000, 'x');
  Draw(nullptr, text.c_str());
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(w, -1);
}

}  // namespace
}  // namespace zt

#include <regex>

namespace zt {
namespace {

class GraphTextInsertTest : public GraphTest {
 protected:
  // Each call starts a new device, so Texts holds this text alone; the mapping and fonts must then
  // be set up again on it.
  std::string Drawn(const char* text) {
    NewDevice();
    GraphPage_Map(dc_);
    GraphFonts_Prepare(dc_);
    double h = 0, w = 0;
    GraphText_Draw(dc_, dc_, 0, 3000, 300, nullptr, text, &h, &w, 1, 0);
    std::string all;
    for (const auto& r : Texts()) all += r.text;
    return all;
  }
};

TEST_F(GraphTextInsertTest, DateTimeAndDataTextsAreInserted) {
  EXPECT_TRUE(std::regex_match(Drawn("\\d"), std::regex("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}"))) << Drawn("\\d");
  EXPECT_TRUE(std::regex_match(Drawn("at \\t"), std::regex("at [0-9]{2}:[0-9]{2}:[0-9]{2}")));
  std::snprintf(ExpData[0].comment, sizeof ExpData[0].comment, "%s", "wafer 7");
  EXPECT_EQ(Drawn("(\\c)"), "(wafer 7)");
}

}  // namespace
}  // namespace zt
