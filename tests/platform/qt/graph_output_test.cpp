// The graph as the renderer makes it: pasted into a report as PNG (read back
// by unrtf) and printed, to a PDF without a printer (rasterised by pdftoppm)
// or as a job to the default CUPS destination. Stand-ins for the CUPS
// commands on PATH tell which happened.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "core/log.h"
#include "core/remote_state.h"
#include "data/data_file.h"
#include "graphs/graph_copy.h"
#include "platform/clipboard.h"
#include "platform/draw/file_renderer.h"
#include "platform/qt/render_files.h"
#include "platform/ui/messages.h"
#include "reports/rtf_window.h"
#include "shell/process_dde.h"
#include "tests/graphs/graph_test_env.h"
#include "tests/support/test_paths.h"

namespace {

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Decides what a missing tool means: a failure where CI is exactly "true", a skip anywhere else.
bool InCi() { return std::getenv("CI") && std::string(std::getenv("CI")) == "true"; }

class GraphOutput : public zt::GraphTest {
 protected:
  void SetUp() override {
    zt::GraphTest::SetUp();
    ResetInterpreter();
    RtfWindow_ResetAll();
    platform::ResetClipboard();
    GraphCopy_ResetForTests();
    // Pictures and pages are drawn through this registered renderer. TearDown sets it back to
    // null, so each test has to register it anew.
    platform::draw::SetFileRenderer(platform::draw::QtFileRenderer());
    const char* path = std::getenv("PATH");
    // Copied at once, because the pointer from getenv need not survive the setenv in Script. An
    // unset PATH is kept as an empty string.
    oldPath_ = path ? path : "";
    LoadThreeAngles();
    GraphSetData(kGraphExpOnly, 1);
    boxes.clear();  // what the file's reading said
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    platform::draw::SetFileRenderer(nullptr);
    RtfWindow_ResetAll();
    platform::ResetClipboard();
    GraphCopy_ResetForTests();
    ResetInterpreter();
    zt::GraphTest::TearDown();
  }
  void Script(const std::string& name, const std::string& body) {
    const std::string file = home_.file("bin/" + name);
    std::filesystem::create_directories(home_.file("bin"));
    zt::WriteFileBytes(file, "#!/bin/sh\n" + body);
    // Without the execute bit the PATH search would pass over the script and could find the
    // machine's real command.
    chmod(file.c_str(), 0755);
    setenv("PATH", (home_.file("bin") + ":" + oldPath_).c_str(), 1);
  }
  std::string oldPath_;
};

// The report holds one PNG picture of 10 by 6 cm, which unrtf extracts.
TEST_F(GraphOutput, RtfGraphPastesOnePngOfTenBySixCentimetres) {
  const std::string path = home_.file("g.rtf");
  EXPECT_EQ(RunCommandBuffer("rtfcreate\nrtfgraph\nrtfsave(" + path + ")"),
            "rtf_id=0, filename=rtf#0.rtf, rtf_cur=0\r\nOK\r\nOK");
  const std::string rtf = zt::ReadFileBytes(path);
  std::size_t blips = 0;
  for (std::size_t at = rtf.find("\\pngblip"); at != std::string::npos;
       at = rtf.find("\\pngblip", at + 1))
    ++blips;
  EXPECT_EQ(blips, 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(rtf, m, std::regex(R"(\\picwgoal(\d+)\\pichgoal(\d+))")));
  // A twip is 1/1440 inch, so 10 cm is about 5669.3 twips and 6 cm about 3401.6. The tolerance of
  // 1 accepts rounding in either direction.
  const double twipsPerCm = 1440 / 2.54;
  EXPECT_NEAR(std::stod(m[1].str()), 10 * twipsPerCm, 1.0);
  EXPECT_NEAR(std::stod(m[2].str()), 6 * twipsPerCm, 1.0);

  // The checks on the RTF text above need no tool; only decoding the embedded picture does.
  if (!HaveTool("unrtf")) {
    if (InCi()) FAIL() << "unrtf is needed (scripts/deps installs it)";
    GTEST_SKIP() << "unrtf missing";
  }
  const std::string out = home_.file("unrtf");
  std::filesystem::create_directories(out);
  // The cd matters: unrtf writes the pictures it extracts into its working directory.
  ASSERT_EQ(
      std::system(("cd '" + out + "' && unrtf --html '" + path + "' > g.html 2>/dev/null").c_str()),
      0);
  int pngs = 0;
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    if (e.path().extension() != ".png") continue;
    ++pngs;
    platform::draw::Image image;
    std::string error;
    ASSERT_TRUE(platform::draw::ReadPngFile(e.path().string(), &image, error)) << error;
    EXPECT_EQ(image.width, 378);  // 10 cm at 96 dots per inch
    // 6 cm at the same resolution is 226.77 pixels, rounded up.
    EXPECT_EQ(image.height, 227);
  }
  EXPECT_EQ(pngs, 1);
}

// The ink's box of a colour (within 60 levels of it) in an image.
struct Box {
  // Starts inverted, so the first matching pixel sets all four sides. Right and bottom are
  // inclusive, and an image without ink leaves them at -1.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Box InkBox(const platform::draw::Image& img) {
  Box b;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const std::uint32_t p = img.at(x, y);
      // One channel above 96 is enough to drop a pixel, so bright colours and light antialiased
      // edges don't widen the box.
      if (((p >> 16) & 0xFF) > 96 || ((p >> 8) & 0xFF) > 96 || (p & 0xFF) > 96)
        continue;  // dark only
      b.left = std::min(b.left, x);
      b.top = std::min(b.top, y);
      b.right = std::max(b.right, x);
      b.bottom = std::max(b.bottom, y);
    }
  return b;
}

TEST_F(GraphOutput, PrintWithoutAPrinterWritesOnePagePdfOfThePageGeometry) {
  if (!HaveTool("pdftoppm")) {
    if (InCi()) FAIL() << "pdftoppm is needed (scripts/deps installs it)";
    GTEST_SKIP() << "pdftoppm missing";
  }
  // Reports no default destination whatever the machine has set up, which forces the PDF path.
  Script("lpstat", "echo 'no system default destination'\nexit 1\n");
  EXPECT_EQ(GraphWndCommand(WM_COMMAND, 6000), 0);
  const std::string pdf = GraphPrintFallbackPath();
  ASSERT_TRUE(std::filesystem::exists(pdf)) << GraphPrintStatusText();
  EXPECT_NE(std::string(GraphPrintStatusText()).find(pdf), std::string::npos);
  EXPECT_NE(ReadCurrentLogHead().find(pdf), std::string::npos);
  EXPECT_TRUE(boxes.empty());

  const std::string pages = home_.file("pages");
  std::filesystem::create_directories(pages);
  // pdftoppm writes one PNG per page under the prefix, so counting the files counts the pages.
  ASSERT_EQ(std::system(("pdftoppm -r 100 -png '" + pdf + "' '" + pages + "/p'").c_str()), 0);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(pages))
    files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);  // one page

  // the page's display list drawn at the same resolution
  const platform::draw::DisplayList page = GraphPrintPage();
  // The divisions by 3 below rely on this: 300 dots per inch become the 100 that pdftoppm was
  // given.
  ASSERT_EQ(page.dpi, 300);
  platform::HDC dc = platform::CreateRecordingDC(page.width / 3, page.height / 3, 100);
  RECT to{0, 0, page.width / 3, page.height / 3};
  platform::PlayPicture(dc, platform::draw::Picture{page, page.width, page.height}, &to);
  const platform::draw::Image want = platform::draw::RenderToImage(platform::DisplayListOf(dc));
  platform::DeleteDC(dc);
  platform::draw::Image got;
  std::string error;
  ASSERT_TRUE(platform::draw::ReadPngFile(files[0], &got, error)) << error;
  // The integer division and pdftoppm may round the page size differently, hence one pixel of
  // play.
  EXPECT_NEAR(got.width, want.width, 1);
  EXPECT_NEAR(got.height, want.height, 1);
  const Box a = InkBox(got), b = InkBox(want);
  // Three pixels at 100 dots per inch are about 0.76 mm on paper.
  EXPECT_NEAR(a.left, b.left, 3);
  EXPECT_NEAR(a.top, b.top, 3);
  EXPECT_NEAR(a.right, b.right, 3);
  EXPECT_NEAR(a.bottom, b.bottom, 3);
}

TEST_F(GraphOutput, PrintWithAPrinterSendsTheJobZolta32Graph) {
  const std::string log = home_.file("lp.log");
  Script("lpstat", "echo 'system default destination: Office'\n");
  // Each argument gets its own line in the log, so a title holding a space can be told from two
  // separate arguments.
  Script("lp", "for a in \"$@\"; do echo \"$a\" >> '" + log + "'; done\n");
  EXPECT_EQ(GraphWndCommand(WM_COMMAND, 6000), 0);
  const std::string args = zt::ReadFileBytes(log);
  // Only the arguments before the first "--" are compared; whatever follows it is left open.
  EXPECT_EQ(args.substr(0, args.find("--")), "-d\nOffice\n-t\nZOLTA32 Graph\n");
  EXPECT_FALSE(std::filesystem::exists(GraphPrintFallbackPath()));
  EXPECT_NE(std::string(GraphPrintStatusText()).find("Office"), std::string::npos);
}

TEST_F(GraphOutput, APrinterThatRefusesShowsTheErrorUnderItsTitle) {
  Script("lpstat", "echo 'system default destination: Office'\n");
  Script("lp", "exit 1\n");
  std::vector<platform::BoxRequest> seen;
  platform::SetBoxResponder([&](const platform::BoxRequest& b) {
    seen.push_back(b);
    return 1;
  });
  // The command returns 0 for a refused job too, so the box is what tells the user of the failure.
  EXPECT_EQ(GraphWndCommand(WM_COMMAND, 6000), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "StartDoc Printer Error");
  EXPECT_NE(seen[0].text.find("Office"), std::string::npos);
}

}  // namespace
