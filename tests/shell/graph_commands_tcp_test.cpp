// The graph commands from an outside client over the TCP command port.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/current_slot.h"
#include "core/tracked_memory.h"
#include "graphs/graph_dialogs.h"
#include "graphs/graph_links.h"
#include "graphs/graph_page.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_titles.h"
#include "graphs/graph_view.h"
#include "platform/clipboard.h"
#include "platform/draw/gdi.h"
#include "platform/draw/picture.h"
#include "tests/shell/data_tcp_fixture.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/test_paths.h"

namespace {

// Sends graph and data commands over the TCP port and checks what they leave in the graph state,
// in a recorded painting or on the clipboard. The commands change shared graph state; the tests
// call GraphPaint themselves on a recording device context and then search its list of drawing
// operations. SetUp clears that state before GraphInit builds on it, and TearDown shuts the graph
// down before clearing it again.
const std::string kGraphCommandsTcpEnd(1, kTcpTerminator);

class GraphOverTcp : public zt::DataTcpTest {
 protected:
  void SetUp() override {
    zt::DataTcpTest::SetUp();
    GraphState_ResetForTests();
    GraphTitles_ResetForTests();
    GraphLinks_ResetForTests();
    GraphLine_ResetForTests();
    GraphView_ResetFirstConstruction();
    CurrentDataSlot = 0;
    GraphInit();
    dc_ = platform::CreateRecordingDC(1000, 600, 96);
  }
  void TearDown() override {
    platform::DeleteDC(dc_);
    GraphShutdown();
    GraphState_ResetForTests();
    GraphTitles_ResetForTests();
    GraphLinks_ResetForTests();
    GraphLine_ResetForTests();
    zt::DataTcpTest::TearDown();
  }
  // The reply keeps its terminator, so the expected strings have to add it.
  std::string Send(const std::string& command) {
    return zt::TcpExchange(port_, command + kGraphCommandsTcpEnd, 1);
  }
  // Finds only a text operation whose whole string equals the given one; a label painted as part
  // of a longer string does not count.
  bool HasRun(const std::string& text) {
    for (const auto& op : platform::DisplayListOf(dc_).ops)
      if (op.kind == platform::draw::OpKind::kText && op.text->text == text) return true;
    return false;
  }
  platform::HDC dc_ = nullptr;
};

}  // namespace

TEST_F(GraphOverTcp, ThreeAnglesShowThreeDeltaCurvesWithTheirLegendsAndTitle) {
  const std::string file = zt::SourceDir() + "/tests/graphs/fixtures/three_angles.dat";
  EXPECT_EQ(Send("expopen(file=" + file + ")"), "OK" + kGraphCommandsTcpEnd);
  // Three commands in one message give three replies joined by CR LF, with a single terminator
  // after the last.
  EXPECT_EQ(Send("graphdata(3)\ngraphtype(1)\ngraphformat(title=T)"),
            "OK\r\nOK\r\nOK" + kGraphCommandsTcpEnd);
  ASSERT_EQ(GraphPaint(dc_), 1);
  EXPECT_EQ(GraphSel.quantity, 6020);
  EXPECT_EQ(GraphCurves.curveCount, 3);
  EXPECT_TRUE(HasRun("T"));
  for (const char* legend : {"Exp E 65\xC2\xB0", "Exp E 70\xC2\xB0", "Exp E 75\xC2\xB0"}) EXPECT_TRUE(HasRun(legend)) << legend;
  EXPECT_TRUE(HasRun("\xCE\x94"));  // the Delta of the y title
}

TEST_F(GraphOverTcp, ACommandSentWhileAGraphOf100000PointsIsPaintedIsAnswered) {
  DataSets_ResetForTests();
  // The capacity is raised before the graph arrays and both data sets are allocated again, so that
  // there is room up to index 99999.
  DataPointCapacity = 100000;
  GraphArraysAllocate();
  DataSet_Allocate(&ExpData[0], 0, 0);
  DataSet_Allocate(&GenData[0], 0, 1);
  for (int i = 0; i < 100000; ++i) {
    DataPoint& p = ExpData[0].points[i];
    p = DataPoint{};
    p.selected = 1;
    p.ellipsometerType = 1;
    // Steps of 0.1 run from 2000 to 11999.9; a float still tells neighbours apart there, so the
    // curve has 100000 distinct wavelengths.
    p.wvl = static_cast<float>(2000 + 0.1 * i);
    p.angle = 70;
    p.value1 = 30;
    p.value2 = 120;
    p.sigma1 = p.sigma2 = 1;
  }
  ExpData[0].numPoints = 100000;
  GraphSetData(6013, 1);
  // the paint runs here, on the thread that owns the window; the command
  // runs on the link's own thread and is answered meanwhile
  auto reply = std::async(std::launch::async, [this] { return Send("graphformat()"); });
  int paints = 0;
  // Bounds the loop, so a command that painting holds up makes the test fail instead of painting
  // forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // A wait of zero seconds only polls, which lets this thread go on painting until the reply is
  // there.
  while (reply.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    // A new context for each paint keeps the recorded operations from piling up over the loop.
    platform::HDC dc = platform::CreateRecordingDC(1000, 600, 96);
    GraphPaint(dc);
    platform::DeleteDC(dc);
    ++paints;
  }
  // Readiness is asserted first because get() would block if the loop had ended at the deadline.
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(reply.get(), "OK" + kGraphCommandsTcpEnd);
}

// The picture copy over the command port: 10 cm by default, the width key
// giving 15 cm, each kept as the copy width.
TEST_F(GraphOverTcp, GraphCopyLeavesAPictureOfTheWidthAsked) {
  const std::string file = zt::SourceDir() + "/tests/graphs/fixtures/three_angles.dat";
  EXPECT_EQ(Send("expopen(file=" + file + ")"), "OK" + kGraphCommandsTcpEnd);
  // Emptied first, so that a picture found later must come from the command under test.
  platform::ResetClipboard();
  struct Case {
    const char* command;
    int width, height;
    double cm;
  } cases[] = {{"graphcopy", 10000, 6000, 10}, {"graphcopy(width=15)", 15000, 9000, 15}};
  // Picture sizes count hundredths of a millimetre: 15 cm is 15000, and the height keeps the 10 to
  // 6 shape, 15000 * 0.6 = 9000.
  for (const Case& c : cases) {
    EXPECT_EQ(Send(c.command), "OK" + kGraphCommandsTcpEnd) << c.command;
    platform::draw::Picture picture;
    ASSERT_TRUE(platform::draw::GetClipboardPicture(&picture)) << c.command;
    EXPECT_EQ(picture.width_01mm, c.width) << c.command;
    EXPECT_EQ(picture.height_01mm, c.height) << c.command;
    EXPECT_EQ(GraphCopyWidth, c.cm) << c.command;
    EXPECT_FALSE(picture.list.ops.empty());
  }
  // The width outlives the command, so the default of 10 is put back for later tests.
  GraphCopyWidth = 10;
  platform::ResetClipboard();
}
