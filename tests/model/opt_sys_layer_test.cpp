#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "model/optics/calc_context.h"
#include "core/float_error.h"
#include "model/optics/model_messages.h"
#include "model/optics/opt_sys_layer.h"
#include "tests/model/test_layers.h"

namespace {

using TestElement = OptSysLayer;

TEST(OptSysLayerTest, SubModelSlots) {
  TestElement e;
  auto* a = new FixedEpsLayer();
  e.refLayer[3] = a;
  EXPECT_EQ(e.SubLayerSlot(3), &e.refLayer[3]);
  EXPECT_EQ(e.SubLayerSlot(4), nullptr);   // empty
  EXPECT_EQ(e.SubLayerSlot(20), nullptr);  // past the last
  EXPECT_EQ(e.SubLayerSlot(-1), nullptr);
}

TEST(OptSysLayerTest, DeletingAnElementDeletesItsSubModels) {
  LayerBase_ResetForTests();
  auto* e = new TestElement();
  e->refLayer[0] = new FixedEpsLayer();
  e->refLayer[19] = new FixedEpsLayer();
  EXPECT_EQ(LiveLayerRegistry.count, 3);
  delete e;
  EXPECT_EQ(LiveLayerRegistry.count, 0);
}

TEST(OptSysLayerTest, AnswersOfTheBase) {
  TestElement e;
  const double t = 123.0;
  EXPECT_EQ(e.AnisotropyCount(), 1);
  EXPECT_EQ(e.ShowsOwnMicronValue(), 1);
  EXPECT_EQ(e.IsZeroThickness(&t), 1);
  EXPECT_EQ(e.SpecialLayerClass(), 1);
  EXPECT_EQ(std::string(e.ShortDescription()), "you should not see this");
  EXPECT_EQ(e.RetardanceAt(5000.0), 0.0);
}

// The point fails in its own context; the program's error flag is the
// publishing entries' to set.
TEST(OptSysLayerTest, PackDeltaFailsTheCalculationWithState23) {
  static std::string shown;
  SetOptSysErrorHook([](OptSysLayer*, const char* text) { shown = text; });
  FloatErrorFlag = 0;
  TestElement e;
  CMat4 m{};
  auto cx = std::make_unique<CalcContext>();
  EXPECT_EQ(e.PackDelta(*cx, 5000.0, 10.0, 0.5, &m), 0);
  const CalcStatus status = PointStatusOf(*cx);
  EXPECT_EQ(status.code, 23);
  EXPECT_FALSE(status.shown);  // the hook has shown it
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(shown, "OptSys::PackDelta Error");
  SetOptSysErrorHook(nullptr);
}

// The element shows nothing itself: without its hook the failure is handed
// to the model's message sink, which the program turns into its box.
TEST(OptSysLayerTest, WithoutItsHookAFailureGoesToTheModelsMessageSink) {
  static std::string sunk;
  sunk.clear();
  SetOptSysErrorHook(nullptr);
  SetModelMessageSink([](const char* text, ModelMessageKind) { sunk = text; });
  FloatErrorFlag = 0;
  TestElement e;
  CMat4 m{};
  EXPECT_EQ(e.PackDelta(TheCalcContext, 5000.0, 10.0, 0.5, &m), 0);
  EXPECT_EQ(sunk, "OptSys::PackDelta Error");
  FloatErrorFlag = 0;
  SetModelMessageSink(nullptr);
}

TEST(OptSysLayerTest, MaterialBlockStartsWithTheElementName) {
  TestElement e;
  std::snprintf(e.keyword, sizeof e.keyword, "%s", "polarizer");
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  e.WriteMaterialBlock(f);
  std::rewind(f);
  char buf[32] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  // The keyword line, then the element's block with its version markers.
  EXPECT_EQ(std::string(buf, n).substr(0, 26), "\npolarizer\n\t-998 -998 -998");
}

}  // namespace
