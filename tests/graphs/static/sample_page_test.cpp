// The sample page's draw-call log is the golden check of the element
// drawing; its SVG is written whole. Regenerate the golden file after a
// deliberate change with ZOLTA_UPDATE_GOLDEN=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/draw/fonts.h"
#include "platform/draw/svg_writer.h"
#include "sample_page.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace zt {
namespace {

std::string GoldenPath() { return SourceDir() + "/tests/graphs/static/fixtures/sample_page.log"; }

TEST_F(StaticGraphTest, TheSamplePageDrawsItsGoldenCalls) {
  if (platform::draw::FontPath("LiberationSans-Regular.ttf").empty())
    GTEST_SKIP() << "fonts-liberation2 missing";
  SamplePage page;
  const platform::draw::DisplayList list = page.Draw();
  std::string log;
  for (const std::string& line : platform::draw::DrawCallLog(list)) log += line + "\n";
  if (const char* update = std::getenv("ZOLTA_UPDATE_GOLDEN");
      update && std::string(update) == "1") {
    std::ofstream(GoldenPath(), std::ios::binary) << log;
  }
  std::ifstream in(GoldenPath(), std::ios::binary);
  ASSERT_TRUE(in) << GoldenPath();
  std::stringstream golden;
  golden << in.rdbuf();
  std::istringstream a(log), b(golden.str());
  std::string la, lb;
  int line = 0;
  while (true) {
    const bool more_a = static_cast<bool>(std::getline(a, la)),
               more_b = static_cast<bool>(std::getline(b, lb));
    ++line;
    if (!more_a && !more_b) break;
    ASSERT_EQ(la, lb) << "line " << line;
  }
  // The labels' texts, the Greek of the Symbol face among them.
  int texts = 0, greek = 0;
  for (const auto& op : list.ops) {
    if (op.kind != platform::draw::OpKind::kText) continue;
    ++texts;
    greek += op.text->text == "\u03A8" || op.text->text == "\u0394";
  }
  EXPECT_GE(texts, 30);
  EXPECT_GE(greek, 7);
  TestHome home;
  std::string error;
  EXPECT_TRUE(platform::draw::WriteSvgFile(list, home.file("sample_page.svg"), error)) << error;
}

}  // namespace
}  // namespace zt
