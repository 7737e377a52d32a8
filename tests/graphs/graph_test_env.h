// A clean graph environment: fresh program folder, capacities, data-type
// table, experimental and generated set 0, the live graph state, and a box
// responder that records every box. Drawing goes to a recording device of
// 1000 x 600 device units, so world units map 10:1 onto device units.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/capacity_hooks.h"
#include "core/current_slot.h"
#include "core/float_error.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "graphs/graph_general.h"
#include "graphs/graph_links.h"
#include "graphs/graph_page.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_titles.h"
#include "graphs/graph_view.h"
#include "graphs/graph_window.h"
#include "graphs/tick_auto_scale.h"
#include "platform/draw/display_list.h"
#include "platform/draw/gdi.h"
#include "platform/message_box.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace zt {

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataSets_ResetForTests();
    ResetTrackedMemory();
    ResetCapacityHooks();
    remote::ResetRemoteState();
    DDE_mode = 0;
    FloatErrorFlag = 0;
    GraphFloatError = 0;
    SpectralUnitsReset();
    DataTypes_Init(1);
    DataSets_RegisterCapacityHooks();
    DataPointCapacity = 2000;
    CurrentDataSlot = 0;
    DataSet_Allocate(&ExpData[0], 0, 0);
    DataSet_Allocate(&GenData[0], 0, 1);
    GraphState_ResetForTests();
    GraphTitles_ResetForTests();
    GraphLinks_ResetForTests();
    GraphLine_ResetForTests();
    GraphWindow_ResetForTests();
    GraphView_ResetFirstConstruction();
    GraphWindowHandle = nullptr;
    GraphInit();
    platform::SetBoxResponder([this](const platform::BoxRequest& box) {
      boxes.push_back(box.text);
      return 1;
    });
    dc_ = platform::CreateRecordingDC(1000, 600, 96);
  }
  void TearDown() override {
    platform::DeleteDC(dc_);
    platform::SetBoxResponder(nullptr);
    GraphShutdown();
    GraphState_ResetForTests();
    GraphTitles_ResetForTests();
    GraphLinks_ResetForTests();
    GraphLine_ResetForTests();
    GraphWindow_ResetForTests();
    SetGraphPaintNow(nullptr);
    remote::ResetRemoteState();
    DDE_mode = 0;
    FloatErrorFlag = 0;
    GraphFloatError = 0;
    DataSets_ResetForTests();
    ResetCapacityHooks();
    ResetTrackedMemory();
    SpectralUnitsReset();
  }

  static DataPoint Point(int type, double wvl, double angle, double v1, double v2) {
    DataPoint p{};
    p.selected = 1;
    p.type = type;
    p.wvl = static_cast<float>(wvl);
    p.angle = static_cast<float>(angle);
    p.value1 = static_cast<float>(v1);
    p.value2 = static_cast<float>(v2);
    p.sigma1 = p.sigma2 = 1;
    p.ellipsometerType = 1;
    return p;
  }
  static void Add(DataSet& set, const DataPoint& p) { set.points[set.numPoints++] = p; }

  // The committed file of three angles (18 points) into experimental set 0.
  void LoadThreeAngles() {
    const std::string path = SourceDir() + "/tests/graphs/fixtures/three_angles.dat";
    DataFileOpen(&ExpData[0], 0, 0, path.c_str());
    ASSERT_EQ(ExpData[0].numPoints, 18);
    GraphRefresh(0);
  }
  // A display list's draw calls against the committed log of that name in
  // fixtures/ (a regression guard: set ZOLTA_REGENERATE=1 to write it again
  // after an intended change, and review the difference).
  static void ExpectGoldenLog(const platform::draw::DisplayList& list, const std::string& name) {
    std::string log;
    for (const std::string& line : platform::draw::DrawCallLog(list)) log += line + "\n";
    const std::string golden = SourceDir() + "/tests/graphs/fixtures/" + name;
    if (std::getenv("ZOLTA_REGENERATE") != nullptr) std::ofstream(golden) << log;
    std::ifstream in(golden);
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(log, want.str());
  }

  // A fresh recording device (the old one deleted).
  void NewDevice() {
    platform::DeleteDC(dc_);
    dc_ = platform::CreateRecordingDC(1000, 600, 96);
  }
  std::vector<std::string> Log() { return platform::draw::DrawCallLog(platform::DisplayListOf(dc_)); }
  platform::draw::DisplayList List() { return platform::DisplayListOf(dc_); }

  // The text runs drawn, in order.
  std::vector<platform::draw::TextRun> Texts() {
    std::vector<platform::draw::TextRun> runs;
    for (const auto& op : List().ops)
      if (op.kind == platform::draw::OpKind::kText) runs.push_back(op.text);
    return runs;
  }

  TestHome home_;
  platform::HDC dc_ = nullptr;
  std::vector<std::string> boxes;
};

}  // namespace zt
