// Who may change models, data sets and options: the holder of the command
// lock. TCP/IP commands wait for it on the runner thread, D-Bus requests
// and menu commands on the UI thread never wait and are answered busy; a
// fit on its own thread keeps the lock, and everyone is answered busy at
// once meanwhile. The graph window paints only for the holder, or from the
// copy a fit publishes. Run under ThreadSanitizer, the mixed tests show the
// model and the data are only ever touched by one thread at a time.
#include "shell/process_dde.h"

#include <gtest/gtest.h>

#include "tests/shell/main_window_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/capacity_hooks.h"
#include "core/command_lock.h"
#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "core/long_work.h"
#include "core/remote_state.h"
#include "core/settings_target.h"
#include "core/shell_state.h"
#include "core/sys_init_flags.h"
#include "core/tracked_memory.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/data_window.h"
#include "envgen/gen_data.h"
#include "data/fit_wvl_link.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_startup.h"
#include "fit/regression/fit_thread.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/engine/grouped_merit.h"
#include "fit/engine/marquardt.h"
#include "fit/engine/merit.h"
#include "fit/engine/merit_pool.h"
#include "fit/regression/program_fit.h"
#include "graphs/graph_owner.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_state.h"
#include "graphs/graph_window.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_gen_point.h"
#include "model/optics/calc_hooks.h"
#include "model/calc_publish.h"
#include "model/model_editor.h"
#include "platform/dbus/remote_bus.h"
#include "platform/help.h"
#include "platform/menu.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "platform/ui/work_status.h"
#include "shell/command_dispatch.h"
#include "shell/data_services_link.h"
#include "shell/dde_server.h"
#include "shell/graph_link.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/model_link.h"
#include "shell/recent_files.h"
#include "shell/shell_ports.h"
#include "shell/settings.h"
#include "shell/shell_services.h"
#include "shell/startup.h"
#include "shell/tcp_link.h"
#include "shell/window_table.h"
#include "tests/model/test_model_env.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/test_paths.h"

namespace {

using namespace platform;
namespace bus = platform::dbus;

const std::string kFixtures = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";
constexpr int kAddRecentLayer = 4031;  // the model menu's first recent layer

// The program as started, with the model's menu commands counted where
// they reach the model.
class CommandLockTest : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    zt::ResetRemoteCommands();
    zt::ResetShellForStart();
    shell_state::ResetShellState();
    HardCancelFlag = 0;
    SetScreenSize(1280, 1024);
    BeforeStart();
    ASSERT_EQ(InitInstance(nullptr, nullptr, "", SW_SHOWNORMAL), 0);
    RegisterModelServices();
    // The shell's ports, as RegisterSubsystems registers them (the recent
    // layers the model menu reads go through the shell's).
    ports::RegisterShell(&ShellServicesOwner());
    ports::RegisterWindows(&ShellWindowsOwner());
    SetWindowCommandHandler(kWinModel, [this](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
      if (msg == WM_COMMAND && LOWORD(wp) == kAddRecentLayer) ++model_adds_;
      return ModelCommand(msg, static_cast<int>(msg == WM_COMMAND ? LOWORD(wp) : wp));
    });
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = kFixtures;
    RecentList_Add(RecentLayer, kFixtures + "SiO2.mat", kFixtures + "SiO2.mat");
    ASSERT_EQ(RunCommandBuffer("modelopen(" + kFixtures + "si_sio2.mod)"), "OK");
  }
  void TearDown() override {
    TCPStop();
    ZOLTADdeUnInit();
    HWND main = WindowTable[kWinMain].hwnd;
    if (IsWindow(main)) {
      DDE_mode = 1;
      SendMessage(main, WM_CLOSE, 0, 0);
      DDE_mode = 0;
    }
    ResetMessageQueues();
    for (int k = 0; k < kWinCount; ++k)
      UnregisterClass(WindowTable[static_cast<std::size_t>(k)].class_name);
    ports::RegisterShell(nullptr);
    ports::RegisterWindows(nullptr);
    ResetCommandDispatch();
    ResetShellServices();
    ResetRecentLists();
    ResetMenusState();
    shell_state::ResetShellState();
    ResetInterpreter();
    ModelEnvTest::TearDown();
  }
  // What the test registers before the windows are made.
  virtual void BeforeStart() {}
  // The D-Bus service on the private bus and the TCP/IP link on free ports.
  void StartRemoteLinks(const zt::PrivateBus& bus) {
    ASSERT_TRUE(ZOLTADdeInitOn(bus.address()));
    TcpLinkOptions options;
    options.command_port = 0;
    options.status_port = 0;
    ASSERT_TRUE(TCPStart(options));
    ASSERT_TRUE(zt::PumpUntil([] { return TCPCommandPortBound() != 0; }));
  }
  HWND Main() const { return WindowTable[kWinMain].hwnd; }
  int Layers() const { return Models[0].layerCount; }

  int model_adds_ = 0;  // UI thread only
};

TEST_F(CommandLockTest, AMenuCommandFindingTheLockHeldIsRefusedAndCancelStillPasses) {
  const int before = Layers();
  int cancels = 0;
  SetWindowCommandHandler(kWinFit, [&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg == WM_COMMAND && LOWORD(wp) == kCmdFitCancel) ++cancels;
    return msg == WM_COMMAND && LOWORD(wp) == kCmdFitCancel ? 0 : 1;
  });
  {
    CommandLock remote = CommandLock::Try();  // a remote command runs
    ASSERT_TRUE(remote);
    EXPECT_FALSE(CommandLock::Try());
    EXPECT_EQ(CommandLock().Run("message(x)"), kDdeBusyReply);
    SendMessage(Main(), WM_COMMAND, kAddRecentLayer, 0);
    SendMessage(Main(), WM_COMMAND, kCmdFitCancel, 0);
    EXPECT_EQ(model_adds_, 0);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(Layers(), before);
  }
  // The lock went back with its holder.
  EXPECT_FALSE(InterpreterBusy());
  SendMessage(Main(), WM_COMMAND, kAddRecentLayer, 0);
  EXPECT_EQ(model_adds_, 1);
  EXPECT_EQ(Layers(), before + 1);
  // A running fit holds the models as well.
  LongOperationMode = 1;
  SendMessage(Main(), WM_COMMAND, kAddRecentLayer, 0);
  LongOperationMode = 0;
  EXPECT_EQ(Layers(), before + 1);
}

// TCP/IP buffers on the runner thread and D-Bus requests on this thread add
// and delete layers while this thread also takes menu commands and keys
// that add layers and move the selection.
TEST_F(CommandLockTest, RemoteAndMenuCommandsChangeTheModelOneAtATime) {
  zt::PrivateBus bus;
  if (!bus.ok()) ZT_SKIP_UNLESS_CI("no private D-Bus daemon: " + bus.why());
  ZT_REQUIRE_TOOL("busctl");
  ASSERT_NO_FATAL_FAILURE(StartRemoteLinks(bus));
  const int before = Layers();
  const std::string buffer = "addlayer(SiO2)\ndeletelayer";
  constexpr int kRounds = 24;

  const int port = TCPCommandPortBound();
  auto tcp = zt::Spawn<std::string>([port, buffer] {
    std::string bytes;
    for (int i = 0; i < kRounds; ++i) bytes += buffer + std::string(1, kTcpTerminator);
    return zt::TcpExchange(port, bytes, kRounds);
  });
  const std::string address = bus.address();
  auto dbus = zt::Spawn<std::vector<std::string>>([address, buffer] {
    std::vector<std::string> replies;
    for (int i = 0; i < kRounds; ++i) {
      replies.push_back(
          zt::BusctlCall(address, bus::kControlPath, bus::kControlInterface, "Request", &buffer)
              .out);
    }
    return replies;
  });
  // Menu work for as long as the clients run (the D-Bus requests are served
  // by the pumping in between).
  auto done = [&] {
    return tcp.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
           dbus.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  for (int i = 0; !done() && i < 100000; ++i) {
    if (i % 64 == 0 && model_adds_ < kRounds) SendMessage(Main(), WM_COMMAND, kAddRecentLayer, 0);
    SendMessage(Main(), WM_KEYDOWN, i % 2 == 0 ? VK_DOWN : VK_UP, 0);
    PumpPending();
  }
  const std::string tcp_replies = zt::PumpFor(tcp);
  const std::vector<std::string> bus_replies = zt::PumpFor(dbus);

  // The TCP/IP runner waited its turn every time.
  std::string expected;
  for (int i = 0; i < kRounds; ++i) expected += "OK\r\nOK" + std::string(1, kTcpTerminator);
  EXPECT_EQ(tcp_replies, expected);
  // A D-Bus request either ran whole or was told at once that another ran.
  ASSERT_EQ(bus_replies.size(), static_cast<std::size_t>(kRounds));
  for (const std::string& r : bus_replies) {
    EXPECT_TRUE(r == "OK\r\nOK" || r == kDdeBusyReply) << r;
  }
  // Remote buffers leave the count as it was; each menu add that reached the
  // model added one layer, and every layer is there.
  EXPECT_EQ(Layers(), before + model_adds_);
  for (int i = 0; i < Layers(); ++i) EXPECT_NE(Models[0].layers[i], nullptr) << i;
}

// Run through the interpreter without the lock, each mutator's assertion
// fires and names it; with the lock, none does.
TEST_F(CommandLockTest, TheMutatorsAssertThatTheCommandLockIsHeld) {
  static std::vector<std::string> fired;
  fired.clear();
  SetCommandLockViolationHandler([](const char* where) { fired.emplace_back(where); });
  ArmCommandLockCheck(true);
  const std::string data = zt::SourceDir() + "/tests/graphs/fixtures/three_angles.dat";
  struct Case {
    std::string command;
    const char* mutator;
  };
  const std::vector<Case> cases = {
      {"genpoint(wvl=5000,ang=70,type=E)", "CalcGenPoint"},
      {"addlayer(SiO2)", "AddLayer"},
      {"deletelayer", "DeleteLayer"},
      {"modelopen(" + kFixtures + "si_sio2.mod)", "ModelFileOpen"},
      {"expopen(file=" + data + ")", "DataFileOpen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fired.clear();
    ASSERT_NE(RunCommandBuffer(c.command), kDdeBusyReply);
    EXPECT_TRUE(fired.empty());
    DDE_Command = c.command;
    ProcessDDE();  // a caller that forgot the lock
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired.front(), c.mutator);
  }
  ArmCommandLockCheck(false);
  SetCommandLockViolationHandler(nullptr);
}

// The graph and data windows as the program makes them, with the graphs
// and the data services registered before the windows are.
class CommandLockGraphTest : public CommandLockTest {
 protected:
  void BeforeStart() override {
    RegisterGraphServices();
    RegisterDataServices();
  }
  void TearDown() override {
    ports::RegisterGraphs(nullptr);
    GetCapacityHooks().graph_arrays = nullptr;
    RegisterFitWvlLink(nullptr);
    DataFile_SetHooks(DataFileHooks{});
    ExpDataWindow_ResetForTests();
    GraphWindow_ResetForTests();
    CommandLockTest::TearDown();
  }
  HWND Graph() const { return WindowTable[kWinGraph].hwnd; }
  HWND Exp() const { return WindowTable[kWinExp].hwnd; }
  // A data file of more points than the sets and the curve store hold,
  // whatever tests ran before: reading it grows the capacity, and the curve
  // store with it (the capacity hook runs on the reading thread).
  std::string WriteWideFile() {
    const int count = std::max(5000, DataPointCapacity.load() + 100);
    std::string text = "Many wavelengths\nnm\n";
    for (int i = 0; i < count; ++i) {
      char line[80];
      std::snprintf(line, sizeof line, "%d\t70\t%.4f\t%.4f\t0.01\t0.05\n", 3000 + i, 20 + i * 0.001,
                    100 + i * 0.01);
      text += line;
    }
    zt::WriteFileBytes(home.file("wide.dat"), text);
    return home.file("wide.dat");
  }
  // Paints the graph window now (on this thread).
  void PaintGraph() {
    InvalidateRect(Graph(), nullptr, true);
    UpdateWindow(Graph());
  }
};

// A set that needs a larger curve store is read by a command on another
// thread; in the middle of the store's growth (the capacity hook, on the
// command's thread) the window is made to paint on the UI thread, before
// and after the store is grown. Those paints show what the window showed
// before and read neither the data sets nor the store being grown (under
// AddressSanitizer and ThreadSanitizer a read of the store would be
// reported); once the command has ended the window draws the new set.
TEST_F(CommandLockGraphTest, APaintDuringTheCurveStoreGrowthLeavesTheStoreToTheCommand) {
  ASSERT_TRUE(IsWindow(Graph()));
  MoveWindow(Graph(), 0, 0, 800, 500, false);
  // What the program's start sets up besides: the data types (Delta is
  // drawn) and the data sets' share of a capacity growth.
  DataTypes_Init(0);
  DataSets_RegisterCapacityHooks();
  ASSERT_EQ(RunCommandBuffer("expopen(file=" + zt::SourceDir() +
                             "/tests/graphs/fixtures/three_angles.dat)"),
            "OK");
  // The measured Delta curves alone: nothing is generated here.
  ASSERT_EQ(RunCommandBuffer("graphdata(3)\ngraphtype(1)"), "OK\r\nOK");
  PaintGraph();  // the lock is free: drawn from the data
  const platform::draw::DisplayList before = WindowContents(Graph());
  ASSERT_FALSE(before.ops.empty());

  const std::string wide = WriteWideFile();
  const std::function<bool()> grow = GetCapacityHooks().graph_arrays;
  ASSERT_TRUE(grow);
  // What the window showed at each paint made in the hook, and whether that
  // paint rebuilt the curve store (it clears the legend count that the hook
  // sets to a mark); both are kept by the command's thread and read after
  // it ended.
  std::vector<platform::draw::DisplayList> during;
  std::vector<bool> rebuilt;
  GetCapacityHooks().graph_arrays = [&] {
    const HWND graph = Graph();
    const auto paintNow = [&] {
      const int kept = GraphCurves.legendCount;
      GraphCurves.legendCount = -1;
      InvalidateRect(graph, nullptr, true);
      UpdateWindow(graph);  // the UI thread paints while this thread waits
      rebuilt.push_back(GraphCurves.legendCount != -1);
      GraphCurves.legendCount = kept;
      during.push_back(WindowContents(graph));
    };
    paintNow();
    const bool grown = grow();
    paintNow();
    return grown;
  };
  const std::string command = "expopen(file=" + wide + ")";
  auto reply = zt::Spawn<std::string>([command] { return RunCommandBuffer(command); });
  EXPECT_EQ(zt::PumpFor(reply), "OK");
  GetCapacityHooks().graph_arrays = grow;
  ASSERT_FALSE(during.empty()) << "the set did not grow the curve store";
  for (const platform::draw::DisplayList& shown : during) EXPECT_TRUE(shown == before);
  for (const bool store : rebuilt) EXPECT_FALSE(store) << "a paint read the store being grown";
  PaintGraph();
  EXPECT_FALSE(WindowContents(Graph()) == before);
  DataSets_ResetForTests();
  ResetTrackedMemory();
}

// The data window shows the current set's comment, title and points while
// a command on another thread reads a file into that set. Paints asked for
// in the middle of the reading (from the capacity growth, on the reading
// thread) and all the while on the UI thread show what the window showed
// before and read nothing of the set (ThreadSanitizer would report the
// comment being written); once the command ended the window shows the new
// set by itself.
TEST_F(CommandLockGraphTest, TheDataWindowPaintsTheSetOnlyForTheHolderOfTheLock) {
  ASSERT_TRUE(IsWindow(Exp()));
  MoveWindow(Exp(), 0, 0, 600, 400, false);
  DataSets_RegisterCapacityHooks();
  ASSERT_EQ(RunCommandBuffer("expopen(file=" + zt::SourceDir() +
                             "/tests/graphs/fixtures/three_angles.dat)"),
            "OK");
  const auto shows = [&](const char* text) {
    for (const std::string& op : platform::draw::DrawCallLog(WindowContents(Exp())))
      if (op.rfind("text", 0) == 0 && op.find(text) != std::string::npos) return true;
    return false;
  };
  InvalidateRect(Exp(), nullptr, true);
  UpdateWindow(Exp());  // the lock is free: drawn from the set
  const platform::draw::DisplayList before = WindowContents(Exp());
  const std::string title = GetWindowTextS(Exp());
  ASSERT_NE(title.find("three_angles"), std::string::npos) << title;
  ASSERT_FALSE(shows("Many wavelengths"));

  const std::string wide = WriteWideFile();
  const std::function<bool()> grow = GetCapacityHooks().graph_arrays;
  ASSERT_TRUE(grow);
  std::vector<platform::draw::DisplayList> during;
  std::vector<std::string> titles;
  GetCapacityHooks().graph_arrays = [&] {
    InvalidateRect(Exp(), nullptr, true);
    UpdateWindow(Exp());  // the UI thread paints while this thread waits
    during.push_back(WindowContents(Exp()));
    titles.push_back(GetWindowTextS(Exp()));
    return grow();
  };
  const std::string command = "expopen(file=" + wide + ")";
  auto reply = zt::Spawn<std::string>([command] { return RunCommandBuffer(command); });
  zt::PumpUntil([&] {
    InvalidateRect(Exp(), nullptr, true);
    UpdateWindow(Exp());
    return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  EXPECT_EQ(reply.get(), "OK");
  GetCapacityHooks().graph_arrays = grow;
  ASSERT_FALSE(during.empty()) << "the set did not grow the capacity";
  for (const platform::draw::DisplayList& shown : during) EXPECT_TRUE(shown == before);
  for (const std::string& shown : titles) EXPECT_EQ(shown, title);
  EXPECT_TRUE(zt::PumpUntil([&] { return shows("Many wavelengths"); }))
      << "the data window was not painted again";
  EXPECT_NE(GetWindowTextS(Exp()).find("wide"), std::string::npos);
  DataSets_ResetForTests();
  ResetTrackedMemory();
}

// The graphs' owner, except that the fit's first refresh from its own
// thread waits there until the test lets it go on.
class GatedGraphs final : public GraphPort {
 public:
  explicit GatedGraphs(std::shared_future<void> go) : go_(std::move(go)) {}
  void Init() override { GraphsOwner().Init(); }
  void Refresh() override {
    GraphsOwner().Refresh();
    if (std::this_thread::get_id() == ui_ || held_.exchange(true)) return;
    go_.wait();
  }
  void NextPlot(bool shift) override { GraphsOwner().NextPlot(shift); }
  void MenuChecks(HMENU bar) override { GraphsOwner().MenuChecks(bar); }
  void ShowComputedSet(const ComputedSetGraph& graph) override {
    GraphsOwner().ShowComputedSet(graph);
  }
  bool held() const { return held_.load(); }

 private:
  std::shared_future<void> go_;
  std::thread::id ui_ = std::this_thread::get_id();
  std::atomic<bool> held_{false};
};

// Ctrl+F starts a fit on its own thread and the key returns. Until the fit
// ends, TCP/IP and D-Bus commands are answered busy at once, "hardcancel"
// acts at once on both links, a menu command is refused, and the graph
// window shows the copy the fit published.
TEST_F(CommandLockGraphTest, AFitStartedByCtrlFKeepsTheLockUntilItEnds) {
  zt::PrivateBus bus;
  if (!bus.ok()) ZT_SKIP_UNLESS_CI("no private D-Bus daemon: " + bus.why());
  ZT_REQUIRE_TOOL("busctl");
  ASSERT_NO_FATAL_FAILURE(StartRemoteLinks(bus));
  MoveWindow(Graph(), 0, 0, 800, 500, false);
  ASSERT_EQ(RunCommandBuffer("expopen(file=" + zt::SourceDir() +
                             "/tests/graphs/fixtures/three_angles.dat)"),
            "OK");
  FitRegression_Startup();
  FitMerit_Startup();
  FitArraysAllocate();
  ASSERT_EQ(FitParmAddRemove(1, static_cast<int>(FitParmKind::Thickness), 0, 0, 1, 0.0f, 5000.0f,
                             0.0f, -1, 1.0f),
            1);
  PaintGraph();
  std::promise<void> go;
  // Whatever happens below, the fit is let go on and ends before the fit's
  // state is put back.
  struct FitEnds {
    std::promise<void>& go;
    ~FitEnds() {
      try {
        go.set_value();
      } catch (const std::future_error&) {
      }
      zt::PumpUntil([] { return FitThreadActive.load() == 0; });
      GetCapacityHooks().fit_arrays = nullptr;
      GroupedMerit_ResetForTests();
      ProgramFitProblem_ResetForTests();
      FitThread_ResetForTests();
      FitFlags_ResetForTests();
      FitParmList_ResetForTests();
      FitArrays_ResetForTests();
      FitWavelengths_ResetForTests(ProgramFitProblem().wvls);
    }
  } ends{go};
  GatedGraphs graphs(go.get_future().share());
  ports::RegisterGraphs(&graphs);
  Services.start_fit = [] { Fit(1); };
  const int before = Layers();

  SetKeyDown(VK_CONTROL, true);
  SendMessage(Main(), WM_KEYDOWN, 'F', 0);
  SetKeyDown(VK_CONTROL, false);
  ASSERT_TRUE(zt::PumpUntil([&] { return graphs.held(); }));
  EXPECT_TRUE(InterpreterBusy());  // the key gave its lock back; the fit keeps it

  const std::string end(1, kTcpTerminator);
  const int port = TCPCommandPortBound();
  HardCancelFlag = 0;
  auto tcp = zt::Spawn<std::string>([port, end] {
    return zt::TcpExchange(port, "hardcancel" + end + "addlayer(SiO2)" + end, 1);
  });
  EXPECT_EQ(zt::PumpFor(tcp), kDdeBusyReply + end);
  EXPECT_EQ(HardCancelFlag.load(), 1);
  HardCancelFlag = 0;
  const std::string address = bus.address();
  auto dbus = zt::Spawn<std::vector<std::string>>([address] {
    std::vector<std::string> replies;
    for (const std::string command : {"addlayer(SiO2)", "hardcancel"})
      replies.push_back(
          zt::BusctlCall(address, bus::kControlPath, bus::kControlInterface, "Request", &command)
              .out);
    return replies;
  });
  EXPECT_EQ(zt::PumpFor(dbus), (std::vector<std::string>{kDdeBusyReply, "OK"}));
  EXPECT_EQ(HardCancelFlag.load(), 1);
  SendMessage(Main(), WM_COMMAND, kAddRecentLayer, 0);
  EXPECT_EQ(model_adds_, 0);
  PaintGraph();
  platform::draw::DisplayList copy;
  ASSERT_TRUE(GraphPublishedCopy(&copy));
  EXPECT_EQ(WindowContents(Graph()).ops.size(), copy.ops.size());

  go.set_value();
  ASSERT_TRUE(zt::PumpUntil([] { return FitThreadActive.load() == 0 && !InterpreterBusy(); }));
  ports::RegisterGraphs(&GraphsOwner());
  HardCancelFlag = 0;
  EXPECT_EQ(Layers(), before);
  EXPECT_EQ(RunCommandBuffer("addlayer(SiO2)\ndeletelayer"), "OK\r\nOK");
}

// A remote generation held at a point on the command's thread: other
// commands are answered busy at once, the status line tells how far it is,
// Escape in the main window ends it there with the points done kept, and its
// client learns that it was cut short.
std::atomic<bool> g_genHeld{false};
std::shared_future<void> g_genRelease;
void HoldAtPoint500(long long done) {
  if (done != 500) return;
  g_genHeld = true;
  g_genRelease.wait();
}

TEST_F(CommandLockTest, AGenerationAnswersOthersBusyAndEscapeStopsItKeepingItsPoints) {
  ASSERT_EQ(RunCommandBuffer("modelopen(" + zt::SourceDir() + "/examples/sio2_on_si.mod)"), "OK");
  ASSERT_EQ(
      RunCommandBuffer("rangeset(wvlstart=3000,wvlend=8000,wvlby=1,angstart=70,angend=70,angby=1)"),
      "OK");
  // Psi and Delta generated over the range (no experimental points), as
  // the program starts with.
  ExpData[0].numPoints = 0;
  GenData_ResetForTests();
  CalcGenPoint_Startup();
  const int generated = DataTypes[0].generate;
  DataTypes[0].generate = 1;
  std::promise<void> release;
  g_genHeld = false;
  g_genRelease = release.get_future().share();
  SetLongWorkStepHook(&HoldAtPoint500);
  // The generation's thread asks this one for its boxes and repaints.
  auto generation = zt::Spawn<std::string>([] { return RunCommandBuffer("gendata"); });
  const auto ended = [&] {
    return generation.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  ASSERT_TRUE(zt::PumpUntil([&] { return g_genHeld.load() || ended(); }));
  ASSERT_TRUE(g_genHeld.load()) << generation.get();
  const std::string status = view::WorkStatus();
  EXPECT_EQ(status.rfind("Generating data: 500 of ", 0), 0u) << status;
  EXPECT_NE(status.find("Press Esc to stop."), std::string::npos) << status;
  EXPECT_EQ(RunCommandBuffer("getversion"), kDdeBusyReply);
  SendMessage(Main(), WM_KEYDOWN, VK_ESCAPE, 0);
  release.set_value();
  EXPECT_EQ(generation.get(),
            "Error: Stopped by Esc; the generation was cut short after 500 points");
  SetLongWorkStepHook(nullptr);
  EXPECT_EQ(GenData[0].numPoints, 500);
  EXPECT_EQ(view::WorkStatus(), "");
  EXPECT_EQ(AbortFlag.load(), 0);
  // An Escape pressed before the next generation does not stop it.
  SendMessage(Main(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(RunCommandBuffer("gendata"), "OK");
  EXPECT_EQ(GenData[0].numPoints, 5001);
  GenData[0].numPoints = 0;
  DataTypes[0].generate = generated;
  CalcHooks_ResetForTests();
}

// The check asks who holds the lock, not only whether somebody does: a
// thread computing while another holds it fires it; the holder, a thread
// serving the hold (a command run for it, long work, a merit worker) and,
// once the starter of long work lets go, only the work's threads pass.
TEST(CommandLockOwner, TheCheckFiresOnAThreadThatNeitherHoldsNorServesTheHold) {
  CommandLock_ResetForTests();
  static std::atomic<int> fired{0};
  fired = 0;
  SetCommandLockViolationHandler([](const char*) { ++fired; });
  ArmCommandLockCheck(true);
  const auto on_other_thread = [](CommandLockToken serve) {
    std::thread([serve] {
      CommandLockService s(serve);
      AssertCommandLockHeld("test");
    }).join();
  };

  AssertCommandLockHeld("test");  // nobody holds it
  EXPECT_EQ(fired.exchange(0), 1);
  ASSERT_TRUE(TryLockInterpreter());
  const CommandLockToken token = CurrentCommandLockToken();
  ASSERT_NE(token, 0u);
  AssertCommandLockHeld("test");  // the holder
  EXPECT_EQ(fired.exchange(0), 0);
  on_other_thread(0);  // computes while another holds it
  EXPECT_EQ(fired.exchange(0), 1);
  on_other_thread(token);  // serves the hold
  EXPECT_EQ(fired.exchange(0), 0);
  on_other_thread(token + 1);  // serves a hold that is not this one
  EXPECT_EQ(fired.exchange(0), 1);

  // Merit workers compute for the hold of the thread that runs the merit.
  std::atomic<int> chunks{0};
  MeritPoolRun(4, 16, [&](int, int) {
    AssertCommandLockHeld("test");
    ++chunks;
  });
  EXPECT_EQ(chunks.load(), 16);
  EXPECT_EQ(fired.exchange(0), 0);

  // Long work keeps the hold; once its starter lets go, the starter no
  // longer holds it, the work's thread does.
  EXPECT_EQ(HoldCommandLockForLongWork(), token);
  UnlockInterpreter();
  ASSERT_TRUE(InterpreterBusy());
  AssertCommandLockHeld("test");
  EXPECT_EQ(fired.exchange(0), 1);
  on_other_thread(token);
  EXPECT_EQ(fired.exchange(0), 0);
  EndLongWork();
  EXPECT_FALSE(InterpreterBusy());
  EXPECT_EQ(CurrentCommandLockToken(), 0u);
  on_other_thread(token);  // a hold that ended
  EXPECT_EQ(fired.exchange(0), 1);

  // A new hold has a token of its own.
  ASSERT_TRUE(TryLockInterpreter());
  EXPECT_NE(CurrentCommandLockToken(), token);
  UnlockInterpreter();
  MeritPool_ResetForTests();
  CommandLock_ResetForTests();
}

}  // namespace
