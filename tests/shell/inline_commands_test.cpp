// The small commands the interpreter answers itself, for data sets, models
// and the program, as a table of buffers and their replies.
#include <gtest/gtest.h>

#include <thread>

#include "core/capacity_hooks.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "graphs/graph_titles.h"
#include "layers/dispersion/dispersion_layers.h"
#include "platform/sync.h"
#include "shell/process_dde.h"
#include "shell/tcp_link.h"
#include "tests/model/test_model_env.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/test_paths.h"

namespace {

const std::string kInlineCommandsFixtures = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";

class InlineCommands : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    ResetInterpreter();
    RegisterDispersionLayers();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = kInlineCommandsFixtures;
    DataSets_ResetForTests();
    ResetTrackedMemory();
    ResetCapacityHooks();
    SpectralUnitsReset();
    DataTypes_Init(1);
    DataSets_RegisterCapacityHooks();
    DataPointCapacity = 100;
    DataSet_Allocate(&ExpData[0], 0, 0);
    DataSet_Allocate(&GenData[0], 0, 1);
    windows.repaintModelWindow = [this] { ++modelRepaints; };
    // Three angles, each at two wavelengths, as a measurement lists them.
    const float angles[] = {70.0f, 65.0f, 70.0f, 75.0f, 65.0f, 75.0f};
    for (int i = 0; i < 6; ++i) {
      DataPoint& p = ExpData[0].points[i];
      p = DataPoint{};
      p.selected = 1;
      p.wvl = 5000.0f + 100.0f * static_cast<float>(i / 3);
      p.angle = angles[i];
      p.time = static_cast<float>(i);
    }
    ExpData[0].numPoints = 6;
    ASSERT_EQ(RunCommandBuffer("modelopen(" + kInlineCommandsFixtures + "si_sio2.mod)"), "OK");
  }
  void TearDown() override {
    ResetInterpreter();
    DataSets_ResetForTests();
    ResetCapacityHooks();
    ResetTrackedMemory();
    SpectralUnitsReset();
    ModelEnvTest::TearDown();
  }
  // The command port on free ports; the command port's number.
  int StartCommandPort() {
    platform::SetUiThread(std::this_thread::get_id());
    TcpLinkOptions options;
    options.command_port = 0;
    options.status_port = 0;
    return TCPStart(options) ? TCPCommandPortBound() : 0;
  }
  int modelRepaints = 0;
};

struct Case {
  const char* buffer;
  const char* reply;
};

}  // namespace

TEST_F(InlineCommands, RepliesAsTheCommandsGiveThem) {
  const Case cases[] = {
      // Distinct angles in the order of first appearance.
      {"expangles", "3, 70.000, 65.000, 75.000"},
      // Layer queries: the substrate, the top layer, a back-side layer that
      // does not exist and the index equal to the layer count.
      {"layerthick(1)", "Thick=18.50\xC5"},
      {"layername(0)", "Layername=si"},
      {"layerthick(2)", "Error: Invalid layer number"},
      {"layername(-1)", "Error: Invalid layer number"},
      // The optical constants of the current layer at a wavelength in the
      // current unit (Angstrom).
      {"expscale(timescale=2,timeoffset=10)", "OK"},
      {"currentmodel(2)", "OK"},
      {"currentmodel(11)", "OK"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunCommandBuffer(c.buffer), c.reply) << c.buffer;
  // "currentmodel(2)" moved to slot 2 and gave it data sets; 11 is outside
  // the slots in use and changed nothing.
  EXPECT_EQ(CurrentModelIndex, 1);
  EXPECT_NE(ExpData[1].points, nullptr);
  EXPECT_NE(GenData[1].points, nullptr);
  CurrentModelIndex = 0;
  EXPECT_EQ(ExpData[0].points[5].time, 20.0f);  // 10 + 2 x 5
}

// The current layer's optical constants at a wavelength in the current unit:
// fused silica at 632.8 nm is 1.45702 (Malitson 1965, the table's source).
TEST_F(InlineCommands, OpticalConstantsOfTheCurrentLayer) {
  EXPECT_EQ(RunCommandBuffer("currentlayer(1)"), "OK");
  const std::string reply = RunCommandBuffer("layeroptconst(6328)");
  double n = 0, k = -1;
  ASSERT_EQ(std::sscanf(reply.c_str(), "N=%lf, K=%lf", &n, &k), 2) << reply;
  EXPECT_NEAR(n, 1.45702, 2e-5);
  EXPECT_EQ(k, 0.0);
  OptConstForm = 0;
  const std::string eps = RunCommandBuffer("layeroptconst(6328)");
  double e1 = 0, e2 = -1;
  ASSERT_EQ(std::sscanf(eps.c_str(), "e1=%lf, e2=%lf", &e1, &e2), 2) << eps;
  EXPECT_NEAR(e1, n * n, 1e-8);
  OptConstForm = 1;
}

TEST_F(InlineCommands, CurrentLayerAcceptsTheOptionsRowButNotTheLayerCount) {
  CurrentLayerIndex = 0;
  modelRepaints = 0;
  EXPECT_EQ(RunCommandBuffer("currentlayer(2)"), "OK");  // the layer count
  EXPECT_EQ(CurrentLayerIndex, 0);
  EXPECT_EQ(RunCommandBuffer("currentlayer(-1)"), "OK");  // no back side: the options row
  EXPECT_EQ(CurrentLayerIndex, -1);
  EXPECT_EQ(RunCommandBuffer("currentlayer(-2)"), "OK");
  EXPECT_EQ(CurrentLayerIndex, -1);
  // Every call repaints the model window, changed or not.
  EXPECT_EQ(modelRepaints, 3);
}

TEST_F(InlineCommands, CommentsTicksDeletionAndLogs) {
  const std::string long_text(200, 'x');
  EXPECT_EQ(RunCommandBuffer("expcomment(Mixed Case Title)"), "OK");
  EXPECT_STREQ(ExpData[0].comment, "Mixed Case Title");
  EXPECT_EQ(RunCommandBuffer("gencomment(" + long_text + ")"), "OK");
  EXPECT_EQ(std::string(GenData[0].comment), long_text.substr(0, 127));
  const std::string tick = RunCommandBuffer("tickget");
  EXPECT_EQ(tick.rfind("OK tick=", 0), 0u) << tick;
  EXPECT_EQ(RunCommandBuffer("expdelete"), "OK");
  EXPECT_EQ(ExpData[0].numPoints, 0);
  EXPECT_STREQ(ExpData[0].comment, "");
  // The log line and its reply: a line feed, the 24-character time, two
  // blanks and the text as written.
  const std::string reply = RunCommandBuffer("logfile(Run 7 Started)");
  ASSERT_EQ(reply.size(), 1u + 24u + 2u + 13u);
  EXPECT_EQ(reply.substr(25), "  Run 7 Started");
  EXPECT_NE(zt::ReadFileBytes(home.file("zolta.log")).find("Run 7 Started"), std::string::npos);
}

// Each model's wavelength shift and angle offset folded into its data: the
// shift polynomial in x = w'/10000 - 0.5, the fitted angle in place of the
// nominal one, then the offset; afterwards the options are zero.
TEST_F(InlineCommands, ShiftWvlAngFoldsTheShiftsIntoTheData) {
  BuildWavelengthList(ProgramFitProblem().wvls, 0, nullptr);
  ASSERT_EQ(ProgramFitProblem().wvls.nangles, 3);
  ProgramFitProblem().wvls.angleValue[1] = 70.25;  // the fitted angle of nominal 70
  ModelOptions& o = Models[0].options;
  o.WvlShift = 1.0;  // nm
  o.WvlShift1 = 0.01;
  o.AngOff = 0.5;
  ExpData[0].points[5].selected = 0;  // left alone
  EXPECT_EQ(RunCommandBuffer("shiftwvlang"), "OK");
  // Point 0: 5000 A at 70: w' = 5010, x = 0.001, w = 5010 + 1000 x 0.001 x 0.01.
  EXPECT_FLOAT_EQ(ExpData[0].points[0].wvl, 5010.01f);
  EXPECT_FLOAT_EQ(ExpData[0].points[0].angle, 70.75f);
  EXPECT_FLOAT_EQ(ExpData[0].points[1].angle, 65.5f);
  EXPECT_FLOAT_EQ(ExpData[0].points[5].wvl, 5100.0f);
  EXPECT_FLOAT_EQ(ExpData[0].points[5].angle, 75.0f);
  EXPECT_EQ(o.WvlShift, 0.0);
  EXPECT_EQ(o.WvlShift1, 0.0);
  EXPECT_EQ(o.AngOff, 0.0);
}

// The graph's title texts take the argument text as written.
TEST_F(InlineCommands, GraphTitlesTakeTheTextAsWritten) {
  GraphTitles_ResetForTests();
  EXPECT_EQ(RunCommandBuffer("graphtitle(Oxide \\sY\\n Map)\ngraphxaxistitle(Energy)\ngraphylabel(Left)\n"
                             "graphy2label(Right)"),
            "OK\r\nOK\r\nOK\r\nOK");
  GraphTitlePointers();
  EXPECT_STREQ(GraphMainTitle.load(), "Oxide \\sY\\n Map");
  EXPECT_STREQ(GraphXTitle.load(), "Energy");
  EXPECT_STREQ(Y1Label, "Left");
  EXPECT_STREQ(GraphY2Title.load(), "Right");
  GraphTitles_ResetForTests();
}

// The same interpreter answers outside clients on the command port.
TEST_F(InlineCommands, OverTheCommandPort) {
  const int port = StartCommandPort();
  ASSERT_GT(port, 0);
  const std::string end(1, kTcpTerminator);
  const std::string reply = zt::TcpExchange(port, "expangles\nlayername(1)" + end, 1);
  TCPStop();
  EXPECT_EQ(reply, "3, 70.000, 65.000, 75.000\r\nLayername=sio2" + end);
}

// A client's control characters reach the log as visible escapes, so no text
// can start a line that looks like one the program wrote.
TEST_F(InlineCommands, LogCommandsEscapeTheClientsControlCharacters) {
  const int port = StartCommandPort();
  ASSERT_GT(port, 0);
  const std::string end(1, kTcpTerminator);
  const struct {
    const char* command;
    const char* log;
    const char* text;
    const char* logged;
  } cases[] = {
      {"logfile", "zolta.log", "run 7\rMon Jan  4 10:00:00 2027  Fit done", "run 7\\rMon Jan  4"},
      {"dlogfile", "diagnose.log", "run 8\rMon Jan  4 10:00:00 2027  Fit done",
       "run 8\\rMon Jan  4"},
      {"logfile", "zolta.log", "bell\a and \x1b[2J", "bell\\x07 and \\x1B[2J"},
      {"dlogfile", "diagnose.log", "tab\there", "tab\\there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + std::string(" ") + c.logged);
    const std::string reply = zt::TcpExchange(port,
                                              std::string(c.command) + "(" + c.text + ")" + end, 1);
    EXPECT_NE(reply.find(c.text), std::string::npos) << reply;
    const std::string log = zt::ReadFileBytes(home.file(c.log));
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(log.find(c.text), std::string::npos) << log;
    EXPECT_EQ(log.find("\rMon"), std::string::npos) << log;
  }
  TCPStop();
}
