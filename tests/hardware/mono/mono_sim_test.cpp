// The monochromator against the controller simulator, through "hardinit"
// and "movemono": the DK242 behind the serial pass-through with its golden
// frames (fixtures/dk242_frames.py), the filter wheel and the multiplexer,
// the PTI drive, bad arguments, garbled and wrong-length replies with their
// retries, a lost link, and two threads driving the DK242 at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "core/hard_cancel.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_init.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/ui_script.h"

namespace {

using zt::CtlSim;

bool MonoSimHas(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::map<std::string, std::string> Golden() {
  std::map<std::string, std::string> out;
  std::ifstream in(zt::SourceDir() + "/tests/hardware/mono/fixtures/dk242_frames.txt");
  for (std::string name, hex; in >> name >> hex;) out[name] = hex;
  return out;
}

long Axis(CtlSim& sim, int port) {
  return std::strtol(sim.Control("axis " + std::to_string(port)).c_str(), nullptr, 10);
}

// The hex of the frames of one code, in order.
std::vector<std::string> FrameHex(const CtlSim& sim, const std::string& code) {
  std::vector<std::string> out;
  for (const std::string& line : sim.LogLines("> " + code)) {
    const std::size_t bar = line.rfind("| ");
    if (bar != std::string::npos) out.push_back(line.substr(bar + 2));
  }
  return out;
}

constexpr int kFilterPort = 0x1011, kPtiPort = 0x0607;

class MonoSimTest : public zt::InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    zt::PutBackMonoModels();
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");  // no keep-alive checks
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
  }
  void TearDown() override {
    MonoSleepStop();
    zt::PutBackMonoModels();
    CurMono = nullptr;
    InitTest::TearDown();
  }
  // odk: the older DK stands behind the serial pass-through.
  std::unique_ptr<CtlSim> Start(const char* model, bool odk = false) {
    HardwareCnfPut("Hardware", "Monochromator", model);
    auto sim =
        std::make_unique<CtlSim>(home.path(), std::vector<std::string>{"--firmware", "6256"});
    if (!sim->started()) return nullptr;
    if (odk && sim->Control("dk242 odk 1") != "OK") return nullptr;
    const std::string reply = RunCommandBuffer("hardinit");
    EXPECT_EQ(reply, "OK") << sim->Log() << zt::ReadFileBytes(home.file("current.log"));
    return sim;
  }
  DK242Mono_Class& Dk() { return static_cast<DK242Mono_Class&>(MonoModelObject(0)); }
};

TEST_F(MonoSimTest, Dk242HardinitAndMovemonoSetWavelengthFilterAndDetector) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_EQ(CurMono, &Dk());
  EXPECT_EQ(Dk().NotInit, 0) << sim->Log();
  const std::vector<std::string> opens = FrameHex(*sim, "D000");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0], Golden().at("open_1000"));  // a single 0x400A is success

  EXPECT_EQ(RunCommandBuffer("movemono(5000)"), "OK") << sim->Log();
  EXPECT_TRUE(MonoSimHas(sim->Control("dk242"), "wvl=50000 grating=2")) << sim->Control("dk242");
  EXPECT_EQ(Axis(*sim, kFilterPort) % 400, 100);  // filter 1.0 past the home input
  EXPECT_EQ(sim->Control("mux"), "mux=0,-1,-1,-1");
  EXPECT_TRUE(MonoSimHas(HardwareStatusTextGet(), "Monochromator = 5000 \xC5    Grating #2"))
      << HardwareStatusTextGet();

  EXPECT_EQ(RunCommandBuffer("movemono(12000)"), "OK") << sim->Log();
  EXPECT_TRUE(MonoSimHas(sim->Control("dk242"), "wvl=120000 grating=3")) << sim->Control("dk242");
  EXPECT_EQ(Axis(*sim, kFilterPort) % 400, 300);
  EXPECT_EQ(sim->Control("mux"), "mux=1,-1,-1,-1");
  EXPECT_EQ(CurMono->CurDetElement, 1);
  EXPECT_FALSE(MonoSimHas(sim->Log(), "unknown"));
}

TEST_F(MonoSimTest, Dk242GoldenFramesAtInterface1020) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("set commonuse 1020"), "OK");
  VersionInfoGlobal().common_use = 1020;
  ASSERT_EQ(Dk().MonoInitVirtual(0), 0) << sim->Log();
  const std::vector<std::string> opens = FrameHex(*sim, "D000");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1], Golden().at("open_1020"));
  const std::size_t before = FrameHex(*sim, "D001").size();
  ASSERT_EQ(Dk().WvlChange(5000.04f), 1);
  const std::vector<std::string> t = FrameHex(*sim, "D001");
  ASSERT_EQ(t.size(), before + 3);  // command, parameters, status query
  const auto golden = Golden();
  EXPECT_EQ(t[before], golden.at("wvl_command_1020"));
  EXPECT_EQ(t[before + 1], golden.at("wvl_params_1020"));
  EXPECT_FLOAT_EQ(Dk().wavelength, 5000.04f);
}

TEST_F(MonoSimTest, GarbledGratingRepliesAreRetriedThenGivenUp) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  const std::size_t boxes = Boxes().size();
  ASSERT_EQ(sim->Control("dk242 garble19 2"), "OK");
  Dk().curgrating = 1;
  HardCancelFlag = 0;
  EXPECT_EQ(Dk().GratingChange(2), 0);
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  std::size_t lines = 0;
  for (std::size_t at = 0;
       (at = log.find("Grating Change Error:  Could Not Change Grating from 1 to 2. DK", at)) !=
       std::string::npos;
       ++at)
    ++lines;
  EXPECT_EQ(lines, 2u) << log;
  EXPECT_TRUE(MonoSimHas(log, "Grating Could Not Be Changed from 1 to 2. DK"));
  EXPECT_EQ(Dk().MonoError, 1);
  EXPECT_EQ(HardCancelFlag.load(), 1);
  const std::vector<std::string> all = Boxes();
  ASSERT_EQ(all.size(), boxes + 1);
  EXPECT_EQ(all.back(), "Could Not Change Grating. DK");
  // The next change goes through.
  EXPECT_EQ(Dk().GratingChange(2), 1);
  EXPECT_EQ(Dk().curgrating, 2);
}

TEST_F(MonoSimTest, RepliesOfTheWrongLengthAreAFailedExchange) {
  // Too short: the exchange fails, the recovery finds the monochromator and
  // the retry goes through.
  {
    auto sim = Start("DK242");
    ASSERT_TRUE(sim);
    ASSERT_EQ(sim->Control("garble 0xD001 one"), "OK");
    EXPECT_EQ(Dk().WvlChange(7000), 1);
    EXPECT_EQ(Dk().MonoError, 1);
    // The command byte got through: the recovery's detection bytes are not
    // taken as its parameters, so it never went past the target.
    EXPECT_TRUE(MonoSimHas(sim->Control("dk242"), "wvl=70000")) << sim->Control("dk242");
    EXPECT_TRUE(MonoSimHas(sim->Control("dk242"), "farthest=70000")) << sim->Control("dk242");
  }
  // Too long: the link gives up on the reply; the recovery finds no
  // controller and the command fails at once, the wavelength unchanged.
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  const float before = Dk().wavelength;
  const std::size_t boxes = Boxes().size();
  ASSERT_EQ(sim->Control("garble 0xD001 long"), "OK");
  EXPECT_EQ(Dk().WvlChange(7000), 0);
  EXPECT_FLOAT_EQ(Dk().wavelength, before);
  const std::vector<std::string> all = Boxes();
  ASSERT_EQ(all.size(), boxes + 1);
  EXPECT_EQ(all.back(), "Could Not Change Monochromator Wavelength. DK");
}

TEST_F(MonoSimTest, BadArgumentsMoveNothing) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK");
  const std::size_t transfers = FrameHex(*sim, "D001").size();
  const long filter = Axis(*sim, kFilterPort);
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {{"movemono(x)", "Error: bad argument"},
               {"movemono(-5)", "Error: bad argument"},
               {"movemono()", "Error: bad argument"},
               {"movemono(5000 x)", "Error: bad argument"},
               {"movemono(nan)", "Error: bad argument"},
               {"movemono(1e9)", "Error: Wavelength=1000000000.0\xC5 is out of range."}};
  for (const Case& c : cases) {
    const std::string reply = RunCommandBuffer(c.command);
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << c.command << " -> " << reply;
  }
  EXPECT_EQ(FrameHex(*sim, "D001").size(), transfers);
  EXPECT_EQ(Axis(*sim, kFilterPort), filter);
  EXPECT_FLOAT_EQ(Dk().wavelength, 5000);
}

TEST_F(MonoSimTest, ALostLinkIsAnErrorAndTheWavelengthStaysUnchanged) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK");
  Dk().ShowErrors = 1;
  sim->Kill();
  const std::string reply = RunCommandBuffer("movemono(6000)");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_FLOAT_EQ(Dk().wavelength, 5000);
  // With the controller back, "hardinit" homes the filter wheel again: the
  // refused move of the lost link is no lost link now.
  auto again = Start("DK242");
  ASSERT_TRUE(again);
  bool homed = false;
  for (const std::string& line : again->LogLines("> 8001")) homed = homed || MonoSimHas(line, " 8005 ");
  EXPECT_TRUE(homed) << again->Log();
  // The wavelength command that may have been cut short is followed up
  // without moving a monochromator that never received it.
  EXPECT_TRUE(MonoSimHas(again->Control("dk242"), "farthest=50000")) << again->Control("dk242");
}

TEST_F(MonoSimTest, PtiDriveStandsAtItsStepsAndItsRecordIsWritten) {
  auto sim = Start("PTI");
  ASSERT_TRUE(sim);
  auto& pti = static_cast<PTIMono_Class&>(*CurMono);
  ASSERT_EQ(pti.NotInit, 0);
  const long zero = Axis(*sim, kPtiPort);
  EXPECT_EQ(RunCommandBuffer("movemono(5000)"), "OK") << sim->Log();
  EXPECT_EQ(Axis(*sim, kPtiPort) - zero, 2000);
  EXPECT_EQ(pti.stepCount, 2000);
  const std::string bytes = zt::ReadFileBytes(home.file("motor_s.cnf"));
  ASSERT_GE(bytes.size(), 458u);
  EXPECT_EQ(bytes.substr(450, 8), std::string("\x00\x00\x00\x00\xD0\x07\x00\x00", 8));
  EXPECT_EQ(bytes.substr(200, 4), std::string("\x67\x00\x00\x00", 4));  // ActiveList 3 + 100
}

TEST_F(MonoSimTest, TwoThreadsDrivingTheDk242NeverInterleaveTheirExchanges) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  const std::size_t before = FrameHex(*sim, "D001").size();
  std::atomic<int> failed{0};
  auto drive = [&](float base) {
    for (int i = 0; i < 10; ++i)
      if (Dk().WvlChange(base + 10 * i) != 1) ++failed;
  };
  std::thread a(drive, 4000.0f), b(drive, 6000.0f);
  a.join();
  b.join();
  EXPECT_EQ(failed.load(), 0);
  // Each exchange is the command byte 16, its three parameter bytes and the
  // status query 29, in a row.
  const std::vector<std::string> lines = sim->LogLines("> D001");
  ASSERT_EQ(lines.size(), before + 60);
  for (std::size_t i = before; i < lines.size(); i += 3) {
    EXPECT_TRUE(MonoSimHas(lines[i], "> D001 1 1 D006 500 16 |")) << lines[i];
    EXPECT_TRUE(MonoSimHas(lines[i + 1], "> D001 3 2 D006 60000 ")) << lines[i + 1];
    EXPECT_TRUE(MonoSimHas(lines[i + 2], "> D001 1 6 D006 10000 29 |")) << lines[i + 2];
  }
}

}  // namespace

namespace {

// The hardware menu's "Home Filter": the dialog shows the home filter
// constant (not editable); OK homes the wheel and sets the wavelength's
// filter again, Cancel moves nothing; without a ready filter motor the box
// says why.
TEST_F(MonoSimTest, TheFilterHomeDialogHomesTheWheel) {
  CurMono = &Dk();
  Dk().filter.motor.mif = 0;
  {
    zt::UiScript ui;
    ui.BoxAnswer(IDOK);
    EXPECT_EQ(Dk().FilterHomeManual(), -1);
    ASSERT_EQ(ui.boxes_seen.size(), 1u);
    EXPECT_EQ(ui.boxes_seen[0].text,
              "Manual Filter homing is not available.\nFilter motor is not initialized.\nHardware "
              "is not initialized.");
  }
  HardwareCnfPut("Hardware", "HomeFilter", "7");
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK");
  const long at = Axis(*sim, kFilterPort);
  auto homes = [&] {
    std::size_t n = 0;
    for (const std::string& line : sim->LogLines("> 8001")) n += MonoSimHas(line, " 8005 ");
    return n;
  };
  const std::size_t before = homes();
  auto choose = [&](int button) {
    zt::UiScript ui;
    ui.Dialog([button](const platform::DialogRequest& r) {
      EXPECT_EQ(r.template_name, "MONO_HOMEFILT_DLG");
      EXPECT_EQ(platform::GetWindowTextS(r.dialog), "Order Sorting Filter");
      HWND edit = platform::GetDlgItem(r.dialog, 203);
      EXPECT_EQ(platform::GetWindowTextS(edit), "7");
      EXPECT_FALSE(platform::IsWindowEnabled(edit));
      platform::SendMessage(r.dialog, WM_COMMAND, button, 0);
    });
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8014, 0), 0);
  };
  choose(IDCANCEL);
  EXPECT_EQ(homes(), before);
  EXPECT_EQ(Axis(*sim, kFilterPort), at);
  choose(IDOK);
  EXPECT_EQ(homes(), before + 1) << sim->Log();
  EXPECT_DOUBLE_EQ(Dk().FilterPos(), 1.0);  // the filter of 5000 again
  EXPECT_EQ(Axis(*sim, kFilterPort) % 400, 107) << sim->Log();
  EXPECT_EQ(HardwareCnfGet("Hardware", "HomeFilter", ""), "7");
}

}  // namespace

namespace {

// The wake-up of the standby: after "hardinit" both wake-up outputs are
// written once (the configuration counts the monochromator asleep and in
// standby), then the standby output its inverse standby state; a move while
// awake writes nothing, one after a slit sleep writes the slit output again.
TEST_F(MonoSimTest, TheWakeUpWritesTheOutputsOfTheSleepAndTheStandby) {
  HardwareCnfPut("Hardware", "MonoTimeoutBit", "5 1");
  HardwareCnfPut("Hardware", "StandbyBit", "6 1 7 0");
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  auto writes = [&] {  // of the bits 5, 6 and 7 (the filter wheel has its own)
    std::vector<std::string> out;
    for (const std::string& line : sim->LogLines("> 0050 "))
      if (line.compare(7, 2, "5 ") == 0 || line.compare(7, 2, "6 ") == 0 ||
          line.compare(7, 2, "7 ") == 0)
        out.push_back(line.substr(2, line.find(" |") - 2));
    return out;
  };
  EXPECT_EQ(writes(), (std::vector<std::string>{"0050 5 0 0", "0050 7 0 0", "0050 6 0 0"}));
  EXPECT_EQ(Dk().MonoAsleep.load(), 0);
  EXPECT_EQ(Dk().InStandby.load(), 0);
  ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK");
  EXPECT_EQ(writes().size(), 3u);
  Dk().MonoAsleep = 1;  // as the slit sleep leaves it
  LastMonoActivity = 0;
  ASSERT_EQ(RunCommandBuffer("movemono(6000)"), "OK");
  ASSERT_EQ(writes().size(), 4u);
  EXPECT_EQ(writes().back(), "0050 5 0 0");
  EXPECT_EQ(Dk().MonoAsleep.load(), 0);
  EXPECT_NE(LastMonoActivity.load(), 0u);
  // Not initialised: no wake-up.
  Dk().NotInit = 1;
  Dk().MonoAsleep = 1;
  EXPECT_EQ(Dk().MonoSleepDeactivate(), 0);
  EXPECT_EQ(writes().size(), 4u);
}

}  // namespace

namespace {

// The older DK behind the pass-through: "hardinit" reads its gratings,
// grating and wavelength and initialises it with the byte 0 (2 once it has
// been initialised); "movemono" drives its wavelength and changes its
// grating (waiting for its ESC echo); a lost link is an error.
TEST_F(MonoSimTest, TheOlderDkInitialisesAndMoves) {
  auto sim = Start("DK", true);
  ASSERT_TRUE(sim);
  auto& dk = static_cast<DKMono_Class&>(*CurMono);
  ASSERT_EQ(&dk, &MonoModelObject(4));
  EXPECT_EQ(dk.NotInit, 0) << sim->Log();
  EXPECT_EQ(dk.nGratings, 3);
  EXPECT_EQ(dk.curgrating, 0);
  EXPECT_TRUE(MonoSimHas(sim->Control("dk242"), "init=0")) << sim->Control("dk242");
  EXPECT_EQ(RunCommandBuffer("movemono(6000)"), "OK") << sim->Log();
  EXPECT_TRUE(MonoSimHas(sim->Control("dk242"), "wvl=60000 grating=2")) << sim->Control("dk242");
  EXPECT_FLOAT_EQ(dk.wavelength, 6000);
  EXPECT_EQ(RunCommandBuffer("movemono(12000)"), "OK") << sim->Log();
  EXPECT_TRUE(MonoSimHas(sim->Control("dk242"), "wvl=120000 grating=3")) << sim->Control("dk242");
  EXPECT_EQ(dk.curgrating, 2);
  EXPECT_FALSE(sim->LogLines("> D001 1 1 D006 500 27 |").empty()) << sim->Log();
  // A second initialisation carries 2.
  auto again = Start("DK", true);
  ASSERT_TRUE(again);
  EXPECT_TRUE(MonoSimHas(again->Control("dk242"), "init=2")) << again->Control("dk242");
  // The new simulator's DK stood at 5000 on grating 1: driven to the
  // grating's upper limit.
  EXPECT_FLOAT_EQ(dk.wavelength, 3700);
  again->Kill();
  const std::string reply = RunCommandBuffer("movemono(7000)");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_FLOAT_EQ(dk.wavelength, 3700);
}

}  // namespace

TEST_F(MonoSimTest, ACutReplyLeavesNoWrongWavelengthForTheNextHardinit) {
  auto sim = Start("DK242");
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK");
  // The reply to the wavelength command byte is cut and the link closed:
  // the monochromator holds the command and waits for its parameters.
  ASSERT_EQ(sim->Control("garble 0xD001 cut"), "OK");
  EXPECT_EQ(RunCommandBuffer("movemono(6000)").rfind("Error: ", 0), 0u);
  // Each initialisation goes through and the program believes what the
  // monochromator reports; it never stood past the asked-for 6000 A.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Control("dk242");
    const std::string state = sim->Control("dk242");
    EXPECT_TRUE(MonoSimHas(state, "wvl=60000 ")) << state;
    EXPECT_TRUE(MonoSimHas(state, "farthest=60000")) << state;
    EXPECT_FLOAT_EQ(Dk().wavelength, 6000);
  }
  EXPECT_EQ(RunCommandBuffer("movemono(5500)"), "OK");
  EXPECT_TRUE(MonoSimHas(sim->Control("dk242"), "wvl=55000 ")) << sim->Control("dk242");
}
