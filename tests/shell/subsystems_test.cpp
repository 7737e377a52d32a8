// Start-up registration reaches the services the lower layers call upward.
#include "shell/subsystems.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "core/fit_port.h"
#include "core/graph_port.h"
#include "core/hardware_port.h"
#include "core/matrix4.h"
#include "core/model_port.h"
#include "core/shell_port.h"
#include "core/window_port.h"
#include "model/calc_context.h"
#include "model/calc_hooks.h"
#include "model/model.h"
#include "model/model_editor.h"
#include "fit/regression/model_side.h"
#include "tests/support/test_home.h"

namespace {

TEST(Subsystems, StartUpInstallsTheMuellerToJonesConversion) {
  zt::TestHome home;
  RegisterSubsystems();
  RMat4 identity{};
  identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1.0;
  double q = -1.0;
  EXPECT_TRUE(MuellerToJonesQuality(9, identity, &q));
  EXPECT_NEAR(q, 0.0, 1e-12);
  CalcHooks_ResetForTests();
  ports::ResetAll();
}

TEST(Subsystems, TheFitReadsTheModelOptionsTableAndTheActiveInFitSwitches) {
  zt::TestHome home;
  RegisterSubsystems();
  ModelOptions& o = Models[0].options;
  double* address = nullptr;
  const char* name = nullptr;
  EXPECT_EQ(FitModelOptFitParm(o, 1, &address, &name), 1);
  EXPECT_EQ(address, &o.PolAngle);
  EXPECT_STREQ(name, "Pol");
  EXPECT_EQ(FitModelOptFitParm(o, 55, &address, &name), 0);
  float low = 0, high = 0, step = 0;
  FitModelOptFitParmRange(o, 20, &low, &high, &step);
  EXPECT_EQ(high, 89.0f);
  ModelActive[3] = 1;
  EXPECT_EQ(FitModelFitEnabled(3), 1);
  ModelActive[3] = 0;
  EXPECT_EQ(FitModelFitEnabled(3), 0);
  EXPECT_EQ(FitModelOptSetByName(Models[2].options, "mode", "2"), 1);
  EXPECT_EQ(Models[2].options.NonIdealMode, 2);
  ModelOptions_SetDefaults(Models[2].options);
  FitModelSide_ResetForTests();
  CalcHooks_ResetForTests();
  ports::ResetAll();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One operation of each port that its default answers, and the log line
// that says so.
struct Probe {
  std::function<void()> run;
  std::string line;
};
std::map<std::string, Probe> Probes() {
  return {
      {"fit", {[] { ports::Fit().ParmCount(); }, "fit: parameter list not built yet, skipped"}},
      {"graphs", {[] { ports::Graphs().Refresh(); }, "graphs: refresh not built yet, skipped"}},
      {"windows",
       {[] { ports::Windows().RepaintModelWindow(); },
        "windows: model window repaint not built yet, skipped"}},
      // The calculation that needs the instrument says why its point failed.
      {"hardware",
       {[] {
          RMat4 m{};
          WinEffectsApplyResult(WindowEffects_Class{}, m, 0);
        },
        "Window effects are not available"}},
      {"shell",
       {[] { ports::Shell().RebuildMenus(); }, "shell: menus not built yet, skipped"}},
      {"model",
       {[] { ports::Model().RefreshAveragingLists(); },
        "model: averaging lists not built yet, skipped"}},
  };
}

TEST(Subsystems, EveryPortHasItsOwnerOrSaysOnceThatItIsNotBuilt) {
  zt::TestHome home;
  ports::ResetAll();
  CalcContext_ResetForTests();
  RegisterSubsystems();
  const std::map<std::string, Probe> probes = Probes();
  ASSERT_EQ(PortOwners().size(), probes.size());
  for (const PortOwner& row : PortOwners()) {
    SCOPED_TRACE(std::string(row.port) + ": " + row.owner);
    EXPECT_EQ(row.isDefault(), row.install == nullptr);
    if (row.built) {
      EXPECT_NE(row.install, nullptr);
      continue;
    }
    ASSERT_EQ(probes.count(row.port), 1u);
    const Probe& probe = probes.at(row.port);
    probe.run();
    probe.run();
    EXPECT_EQ(Count(zt::ReadFileBytes(home.file("current.log")), probe.line), 1);
  }
  CalcHooks_ResetForTests();
  CalcContext_ResetForTests();
  ports::ResetAll();
}

}  // namespace
