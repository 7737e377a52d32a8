// A client over the command port generates data, asks a point, saves the
// environment, and after a fresh start loads it and asks the point again:
// the replies are equal and the data sets, models and options are back.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/float_error.h"
#include "core/spectral_units.h"
#include "envgen/env_file_frame.h"
#include "envgen/gen_data.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/optics/model_prepare.h"
#include "shell/env_gen_link.h"
#include "shell/recent_files.h"
#include "shell/shell_ports.h"
#include "shell/window_table.h"
#include "tests/shell/data_tcp_fixture.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/port_fakes.h"

namespace {

// Drives data generation, saving and loading by sending commands to the TCP port, and the menu
// path by calling EnvLoadSave directly, then inspects the global models, data sets, ranges and
// window table. BuildModel writes straight into Models[0] and has to run before "gendata" or
// "genpoint", which work on that model. The tests save, overwrite or reset the globals, load, and
// compare, so a value that comes back can be traced to the file.
const std::string kEnvFileRemoteEnd(1, kTcpTerminator);

class EnvOverTcp : public zt::DataTcpTest {
 protected:
  // The layer kinds are cleared first and the dispersion kinds registered after, because
  // BuildModel creates its layers by kind number and needs them present.
  void SetUp() override {
    zt::DataTcpTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    ModelPagesConfigured = 1;
    ModelEditor_ResetForTests();
    ResetAllModels();
    FloatErrorReset();
    CalcContext_ResetForTests();
    LayerEvalState_ResetForTests();
    ModelPrepare_ResetForTests();
    CalcGenPoint_Startup();
    GenData_ResetForTests();
    EnvFile_ResetForTests();
    SpectralUnit = 0;  // Angstrom
  }
  // Also clears the fit parameter list, wavelengths and arrays, which SetUp leaves alone. The base
  // fixture goes last, the reverse of SetUp.
  void TearDown() override {
    ModelEditor_ResetForTests();
    GenData_ResetForTests();
    EnvFile_ResetForTests();
    FitParmList_ResetForTests();
    FitWavelengths_ResetForTests(ProgramFitProblem().wvls);
    FitArrays_ResetForTests();
    LayerKinds_ResetForTests();
    FloatErrorReset();
    zt::DataTcpTest::TearDown();
  }
  // Appends the terminator to the command and drops the last character of the reply, so tests
  // compare bare text such as "OK". An empty reply is returned as it is, since size() - 1 would
  // wrap around.
  std::string Send(const std::string& command) {
    const std::string reply = zt::TcpExchange(port_, command + kEnvFileRemoteEnd, 1);
    return reply.size() >= 1 ? reply.substr(0, reply.size() - 1) : reply;
  }
  // Silicon under 320 A of a film of n = 2.05, k = 0.08.
  void BuildModel() {
    Model& m = Models[0];
    Model_Clear(m);
    int capacity = 8;
    ASSERT_TRUE(Model_ResizeLayers(m, capacity));
    const double nk[2][3] = {{3.875, 0.016, 0}, {2.05, 0.08, 320}};
    for (int i = 0; i < 2; ++i) {
      // The cast is unchecked: it holds only while kind 2 is registered as a CauchyLayer.
      auto* c = static_cast<CauchyLayer*>(CreateLayerByKind(2));
      c->A = nk[i][0];
      // With B and C zero the index is A at every wavelength, so the film has n = 2.05 at 4000 as
      // at 7000.
      c->B = c->C = 0;
      c->kAmp = nk[i][1];
      c->exponent = 0;
      c->thickness = nk[i][2];
      m.layers[i] = c;
    }
    m.layerCount = m.calcCount = 2;
    m.options.EllipsometerType = 1;
    // Delta is then answered in the 360 degree window from -60 up to 300, which the test of the
    // first reply relies on.
    m.options.MinDelta = -60;
  }
};

TEST_F(EnvOverTcp, GenPointAnswersTheSameAfterSaveRestartAndLoad) {
  BuildModel();
  const std::string path = home.file("client.env");
  // 4000 to 7000 by 1000 gives 4 wavelengths and 65 to 75 by 5 gives 3 angles, hence the 12 points
  // expected below.
  EXPECT_EQ(Send("rangeset(wvlstart=4000,wvlend=7000,wvlby=1000,angstart=65,angend=75,angby=5)"), "OK");
  EXPECT_EQ(Send("gendata"), "OK");
  const std::string first = Send("genpoint(wvl=5000,ang=70,type=E)");
  double psi = 0, delta = 0;
  ASSERT_EQ(std::sscanf(first.c_str(), "GenPsi=%lf, GenDelta=%lf", &psi, &delta), 2) << first;
  EXPECT_GE(delta, -60.0);
  EXPECT_LT(delta, 300.0);
  ASSERT_EQ(GenData[0].numPoints, 4 * 3);
  // Copied by value, because the resets below discard the generated set that the loaded one is
  // compared with.
  std::vector<DataPoint> generated(GenData[0].points, GenData[0].points + 12);
  EXPECT_EQ(Send("saveenv(" + path + ")"), "OK");

  // A fresh start: nothing of the working state is left.
  ModelEditor_ResetForTests();
  ResetAllModels();
  DataSets_ResetForTests();
  DataSet_Allocate(&ExpData[0], 0, 0);
  DataSet_Allocate(&GenData[0], 0, 1);
  GenData_ResetForTests();
  // Different from the saved range, so 4000 and 1000 found after the load must have come from the
  // file.
  WvlStart = 3000, WvlEnd = 10000, WvlBy = 100;
  // Shows that the model is really gone; otherwise the equal reply after the load would prove
  // nothing.
  EXPECT_EQ(Send("genpoint(wvl=5000,ang=70,type=E)"), "Error: No model defined");

  EXPECT_EQ(Send("loadenv(" + path + ")"), "OK");
  EXPECT_EQ(Send("genpoint(wvl=5000,ang=70,type=E)"), first);
  ASSERT_EQ(GenData[0].numPoints, 12);
  for (int i = 0; i < 12; ++i) {
    const DataPoint& a = GenData[0].points[i];
    const DataPoint& b = generated[static_cast<std::size_t>(i)];
    // Compares bytes, so the points must come back bit for bit and not just within a tolerance.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
  }
  EXPECT_EQ(Models[0].layerCount, 2);
  EXPECT_EQ(Models[0].options.MinDelta, -60);
  EXPECT_EQ(Models[0].options.EllipsometerType, 1);
  EXPECT_EQ(WvlStart, 4000);
  EXPECT_EQ(WvlBy, 1000);
  EXPECT_EQ(AngBy, 5);
}

TEST_F(EnvOverTcp, CopyGenToExpOverThePort) {
  BuildModel();
  // Two wavelengths at a single angle make 2 points.
  EXPECT_EQ(Send("rangeset(wvlstart=5000,wvlend=6000,wvlby=1000,angstart=70,angend=70,angby=5)"), "OK");
  EXPECT_EQ(Send("gendata"), "OK");
  EXPECT_EQ(Send("gencopytoexp(0)"), "OK");
  EXPECT_EQ(ExpData[0].numPoints, 2);
  // The earlier copy with 0 left 2 points; with 2 the generated points are added to them, 2 + 2 =
  // 4. Both spellings of the command are accepted.
  EXPECT_EQ(Send("copygentoexp(2)"), "OK");
  EXPECT_EQ(ExpData[0].numPoints, 4);
}

// From the menus the file keeps the window layout and goes to the recent
// list; loading puts the layout back.
TEST_F(EnvOverTcp, TheWindowLayoutAndRecentListGoThroughTheShell) {
  RegisterEnvGenServices();
  zt::ScopedPort<ShellPort> shell(ShellServicesOwner());
  ResetRecentLists();
  BuildModel();
  ShellWindow& graph = WindowTable[kWinGraph];
  // The reference reaches into the shared window table, so a copy is kept to put the entry back at
  // the end.
  const ShellWindow keep = graph;
  graph.left = 11, graph.top = 22, graph.width = 333, graph.height = 144, graph.visible = 1;
  const std::string path = home.file("layout.env");
  // A first argument of 1 saves and 0 loads; a result of 0 means success.
  EXPECT_EQ(EnvLoadSave(1, 0, path.c_str(), 0, 0), 0);
  // Spoils the layout so that 11, 333 and 144 can only be restored by the load.
  graph.left = graph.top = 0;
  graph.width = graph.height = 10;
  EXPECT_EQ(EnvLoadSave(0, 0, path.c_str(), 0, 0), 0);
  EXPECT_EQ(graph.left, 11);
  EXPECT_EQ(graph.width, 333);
  EXPECT_EQ(graph.height, 144);
  EXPECT_EQ(EnvCurrentName, path);
  ASSERT_GE(RecentEnv.count, 1);
  EXPECT_EQ(RecentEnv.entries[0], path);
  graph = keep;
  ResetRecentLists();
  SetEnvShellLink(nullptr);
}

}  // namespace
