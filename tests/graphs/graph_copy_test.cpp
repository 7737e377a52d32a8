// The graph picture: its extents and draw calls, the remote copy's keys
// (the full rotated tensor of a uniaxial film, a window of the program's own
// instead of the clipboard) and the width check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/spectral_units.h"
#include "data/data_file.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "graph_test_env.h"
#include "graphs/graph_copy.h"
#include "graphs/graph_dialogs.h"
#include "layers/aniso/biaxial_layer.h"
#include "model/optics/model.h"
#include "platform/clipboard.h"
#include "platform/draw/picture.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "shell/process_dde.h"
#include "tests/model/test_layers.h"
#include "tests/support/test_paths.h"
#include "tests/support/ui_script.h"

namespace zt {
namespace {

using platform::draw::OpKind;
using platform::draw::Picture;

class GraphCopyTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ResetInterpreter();
    platform::ResetClipboard();
    GraphCopyWidth = 10;
  }
  void TearDown() override {
    GraphCopyWidth = 10;
    platform::ResetClipboard();
    ResetInterpreter();
    GraphTest::TearDown();
  }
  void LoadExperimental() {
    LoadThreeAngles();
    GraphSetData(kGraphExpOnly, 1);
  }
  static Picture Clipboard() {
    Picture p;
    EXPECT_TRUE(platform::draw::GetClipboardPicture(&p));
    return p;
  }
  // The first four unclipped polylines: the plot frame.
  static std::vector<platform::draw::IntPoint> Frame(const Picture& p) {
    std::vector<platform::draw::IntPoint> out;
    for (const auto& op : p.list.ops)
      if (op.kind == OpKind::kPolyline && !op.clipped && out.size() < 8)
        out.insert(out.end(), op.points.begin(), op.points.end());
    return out;
  }
};

TEST_F(GraphCopyTest, TheDefaultCopyIsTenCentimetresAndMatchesItsDisplayList) {
  LoadExperimental();
  EXPECT_EQ(RunCommandBuffer("graphcopy"), "OK");
  EXPECT_EQ(GraphCopyWidth, 10);
  const Picture p = Clipboard();
  EXPECT_EQ(p.width_01mm, 10000);
  EXPECT_EQ(p.height_01mm, 6000);
  // the picture's draw calls as recorded: the window's page at 0.01 mm
  ExpectGoldenLog(p.list, "graph_copy_three_angles.log");
}

TEST_F(GraphCopyTest, AWiderCopyDrawsTheSamePageAtItsOwnScale) {
  LoadExperimental();
  EXPECT_EQ(RunCommandBuffer("graphcopy"), "OK");
  const Picture ten = Clipboard();
  EXPECT_EQ(RunCommandBuffer("graphcopy(width=15)"), "OK");
  const Picture fifteen = Clipboard();
  EXPECT_EQ(fifteen.width_01mm, 15000);
  EXPECT_EQ(fifteen.height_01mm, 9000);
  EXPECT_EQ(GraphCopyWidth, 15);
  const auto a = Frame(ten), b = Frame(fifteen);
  ASSERT_EQ(a.size(), 8u);
  ASSERT_EQ(b.size(), 8u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(b[i].x, 1.5 * a[i].x, 3) << i;
    EXPECT_NEAR(b[i].y, 1.5 * a[i].y, 3) << i;
  }
}

TEST_F(GraphCopyTest, AWidthOutOfRangeIsRefusedAndTheClipboardKept) {
  LoadExperimental();
  ASSERT_TRUE(platform::SetClipboardText("kept"));
  for (const char* command :
       {"graphcopy(width=0)", "graphcopy(width=-3)", "graphcopy(width=1e12)"}) {
    EXPECT_EQ(RunCommandBuffer(command).rfind("Error: ", 0), 0u) << command;
    EXPECT_EQ(platform::GetClipboardText(), "kept") << command;
    EXPECT_EQ(GraphCopyWidth, 10) << command;
  }
}

// "graphwnd=" draws into one of the program's windows only; any other value
// is refused before anything is drawn.
TEST_F(GraphCopyTest, AWindowOfTheProgramIsDrawnIntoAndNothingElse) {
  LoadExperimental();
  platform::WNDCLASS wc{};
  wc.name = "COPYTARGET";
  wc.proc = &platform::DefWindowProc;
  platform::RegisterClass(wc);
  HWND target = platform::CreateWindowEx(0, "COPYTARGET", "Target", 0, 0, 0, 500, 300, nullptr, 0);
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(platform::SetClipboardText("kept"));
  const std::string handle = std::to_string(reinterpret_cast<std::uintptr_t>(target));
  EXPECT_EQ(RunCommandBuffer("graphcopy(graphwnd=" + handle + ")"), "OK");
  EXPECT_EQ(platform::GetClipboardText(), "kept");
  EXPECT_FALSE(platform::IsClipboardFormatAvailable(platform::ClipboardFormat::kPicture));
  bool title = false;
  for (const auto& op : platform::WindowContents(target).ops)
    title = title || (op.kind == OpKind::kText && op.text->text == "Experimental Data");
  EXPECT_TRUE(title);

  // a number that is no window of the program, or is not a number at all
  platform::DestroyWindow(target);
  for (const std::string& bad :
       {handle, std::string("12345"), std::string("0"), std::string("abc"), handle + "x"}) {
    const std::string reply = RunCommandBuffer("graphcopy(graphwnd=" + bad + ")");
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << bad << ": " << reply;
    EXPECT_EQ(platform::GetClipboardText(), "kept") << bad;
  }
  platform::UnregisterClass("COPYTARGET");
}

// With a uniaxial film as the current layer, shift key 3 and class 4 draw
// the full rotated tensor: nine components, real parts on the first axis
// and imaginary parts on the second.
TEST_F(GraphCopyTest, ShiftKeyThreeDrawsTheFullRotatedTensorOfAUniaxialFilm) {
  FixedEpsLayer substrate({3.875 * 3.875, 0.1});
  BiaxialLayer film(18);
  film.anisoType = 1;
  film.SetMaterial(0, new FixedEpsLayer({2.0, 0}));
  film.SetMaterial(1, new FixedEpsLayer({2.6, 0.005}));
  film.theta = 35;
  film.thickness = 800;
  LayerBase* stack[2] = {&substrate, &film};
  Model& m = Models[0];
  ModelOptions_SetDefaults(m.options);
  m.layers = stack;
  m.layerCount = m.calcCount = 2;
  m.backCount = 0;
  const int inUse = ModelsInUseCount;
  ModelsInUseCount = 1;
  CurrentModelIndex = 0;
  CurrentLayerIndex = 1;
  std::vector<float> wvl = {3000, 4000, 5000, 6000};
  std::vector<std::uint8_t> selected(wvl.size(), 1);
  ProgramFitProblem().wvls.wvl = wvl.data();
  ProgramFitProblem().wvls.wvlSelected = selected.data();
  ProgramFitProblem().wvls.nwvl = 4;
  ProgramFitProblem().wvls.wvlFirst = 0;
  ProgramFitProblem().wvls.wvlLast = 3;
  GraphSel.shiftMode = 2;

  EXPECT_EQ(RunCommandBuffer("graphcopy(shiftkey=3, graphdata=4)"), "OK");
  EXPECT_EQ(GraphSel.graphClass, kGraphCurrentLayer);
  EXPECT_EQ(GraphSel.fulltensor, 1);
  EXPECT_EQ(GraphSel.shiftMode, 0);
  EXPECT_EQ(GraphCurves.secondAxisLegendBase, 9);
  EXPECT_EQ(GraphCurves.legendCount, 18);
  int curves = 0;
  for (const auto& op : Clipboard().list.ops) curves += op.kind == OpKind::kPolyline && op.clipped;
  EXPECT_EQ(curves, 18 * 3);  // three segments per curve of four points

  ProgramFitProblem().wvls.wvl = nullptr;
  ProgramFitProblem().wvls.wvlSelected = nullptr;
  ProgramFitProblem().wvls.nwvl = ProgramFitProblem().wvls.wvlFirst =
      ProgramFitProblem().wvls.wvlLast = 0;
  m.layers = nullptr;
  m.layerCount = m.calcCount = 0;
  ModelsInUseCount = inUse;
  CurrentLayerIndex = 0;
  GraphSel.fulltensor = 0;
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

// The menu entry and the context menu ask for the width first; Cancel
// copies nothing.
TEST_F(GraphCopyTest, TheMenuCopyAsksForTheWidth) {
  LoadExperimental();
  platform::SetBoxResponder(nullptr);  // the script answers here
  ASSERT_TRUE(platform::SetClipboardText("kept"));
  {
    UiScript ui;
    ui.Dialog([](const platform::DialogRequest& r) {
      platform::SetDlgItemText(r.dialog, 401, "12");
      platform::SendMessage(r.dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(GraphWndCommand(WM_COMMAND, 6001), 0);
  }
  EXPECT_EQ(platform::GetClipboardText(), "kept");
  for (UINT command : {6001u, 6052u}) {
    UiScript ui;
    ui.Dialog([](const platform::DialogRequest& r) {
      platform::SetDlgItemText(r.dialog, 401, "12");
      platform::SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
    });
    if (command == 6001) {
      EXPECT_EQ(GraphWndCommand(WM_COMMAND, 6001), 0);
    } else {
      GraphWndProc(nullptr, WM_COMMAND, command, 0);  // the context menu's entry
    }
    const Picture p = Clipboard();
    EXPECT_EQ(p.width_01mm, 12000) << command;
    EXPECT_EQ(p.height_01mm, 7200) << command;
    platform::ResetClipboard();
  }
}

}  // namespace
}  // namespace zt
