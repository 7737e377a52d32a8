// The command chain: global commands first, then model, graph, generated
// data, experimental data, fit and hardware; the first taker ends it.
#include "shell/command_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/recent_files.h"
#include "shell/settings.h"
#include "shell/shell_services.h"
#include "shell/window_table.h"
#include "tests/support/test_home.h"

namespace {

constexpr UINT kWmCommand = 0x0111;

class CommandDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCommandDispatch();
    ResetShellServices();
    ResetRecentLists();
    ResetWindowTable();
    ResetSettings();
  }
  // Each window handler records its kind and takes the commands of its
  // owner's range.
  void RegisterOwners() {
    struct Range { int kind, lo, hi; };
    static const Range kRanges[] = {{kWinModel, 4000, 4050}, {kWinGraph, 6000, 6063},
                                    {kWinGen, 3000, 3031},   {kWinExp, 2000, 2034},
                                    {kWinFit, 5000, 5033},   {kWinHardware, 8000, 0x7FFFFFFF}};
    for (const Range& r : kRanges) {
      SetWindowCommandHandler(r.kind, [this, r](UINT, WPARAM wp, LPARAM) -> LRESULT {
        offered_.push_back(r.kind);
        const int id = static_cast<int>(wp & 0xFFFF);
        return id >= r.lo && id <= r.hi ? 0 : 1;
      });
    }
  }
  std::vector<int> offered_;
  zt::TestHome home_;
};

TEST_F(CommandDispatchTest, TheChainRunsInOwnerOrderUntilOneTakes) {
  RegisterOwners();
  struct Case { int id; std::vector<int> offered; LRESULT result; };
  const Case cases[] = {
      {4001, {1}, 0},                    // model
      {6000, {1, 2}, 0},                 // graph
      {3031, {1, 2, 3}, 0},              // generated data
      {2012, {1, 2, 3, 4}, 0},           // experimental data
      {5009, {1, 2, 3, 4, 5}, 0},        // fit
      {8020, {1, 2, 3, 4, 5, 6}, 0},     // hardware
      {1500, {1, 2, 3, 4, 5, 6}, 1},     // nobody: default handling
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    offered_.clear();
    EXPECT_EQ(OfferToCommandChain(kWmCommand, static_cast<WPARAM>(c.id), 0), c.result);
    EXPECT_EQ(offered_, c.offered);
  }
}

TEST_F(CommandDispatchTest, GlobalRangeIs7000To7039) {
  EXPECT_FALSE(HandleGlobalCommand(6999));
  EXPECT_FALSE(HandleGlobalCommand(7040));
  for (int id = 7015; id <= 7019; ++id) EXPECT_TRUE(HandleGlobalCommand(id));  // no action
  int defaults = 0;
  Services.defaults_dialog = [&] { ++defaults; };
  EXPECT_TRUE(HandleGlobalCommand(7008));
  EXPECT_EQ(defaults, 1);
  // Without a registered service the command is still the shell's; its
  // absence is logged, nothing is faked.
  EXPECT_TRUE(HandleGlobalCommand(7011));
  EXPECT_NE(zt::ReadFileBytes(home_.file("current.log")).find("Run Tools dialog: not built yet, skipped"),
            std::string::npos);
}

TEST_F(CommandDispatchTest, RecentEnvironmentCommandsLoadByPosition) {
  for (int i = 8; i >= 1; --i) {
    const std::string f = "c:\\runs.2024\\s" + std::to_string(i) + ".ENV";
    RecentList_Add(RecentEnv, f, f);
  }
  std::vector<std::string> loaded;
  Services.env_load = [&](const std::string& name) { loaded.push_back(name); };
  EXPECT_TRUE(HandleGlobalCommand(7025));  // the sixth
  EXPECT_TRUE(HandleGlobalCommand(7039));  // beyond the list: nothing
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], "c:\\runs.2024\\s6.env");
  EXPECT_EQ(Settings.dir, "c:\\runs.2024");
}

TEST_F(CommandDispatchTest, MessagesGoToTheActiveChildOnly) {
  RegisterOwners();
  ActiveWindowKind = kWinFit;
  EXPECT_EQ(OfferToActiveChild(0x0100, 'X', 0), 1);
  EXPECT_EQ(offered_, (std::vector<int>{kWinFit}));
  ActiveWindowKind = 0;
  offered_.clear();
  EXPECT_EQ(OfferToActiveChild(0x0100, 'X', 0), 1);
  EXPECT_TRUE(offered_.empty());
}

}  // namespace
