// The link against the controller simulator: golden frames byte for byte,
// the link start with its version check and keep-alive, restarts and lost
// links, bad replies, a pseudo-terminal, the display and the recording, and
// the keep-alive checking while other threads send.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "core/profile_files.h"
#include "hardware/link/comm_transport.h"
#include "hardware/link/sys_init.h"
#include "tests/hardware/link/link_fixture.h"
#include "tests/support/ctlsim.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;
using zt::LinkTest;

// Reads name and hex pairs parted by white space, so a frame's hex must be one unbroken word. A
// file that cannot be opened gives an empty map and no error, which is why the caller checks the
// size before it loops.
std::map<std::string, std::string> GoldenFrames() {
  std::map<std::string, std::string> out;
  std::ifstream in(zt::SourceDir() + "/tests/hardware/link/fixtures/golden_frames.txt");
  for (std::string name, hex; in >> name >> hex;) out[name] = hex;
  return out;
}

// The hex after " | " of the first log line that begins with prefix.
std::string FrameHex(const CtlSim& sim, const std::string& prefix) {
  const std::vector<std::string> lines = sim.LogLines(prefix);
  if (lines.empty()) return "";
  // The last bar is the one that counts: quoted display text comes earlier in the line and could
  // hold the same three characters. A missing line and a line without a bar both give an empty
  // string.
  const std::size_t bar = lines[0].rfind(" | ");
  return bar == std::string::npos ? "" : lines[0].substr(bar + 3);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class LinkSimTest : public LinkTest {
 protected:
  int Establish() { return EstablishLink(0); }
  // A command of the simulator's unknown family: status 0, two bytes.
  int Probe(int code, int timeout_ms, int* status = nullptr) {
    // The status is read while the command is still open, and CommandEnd runs whatever SendCmd
    // returned, so a failed probe also gives the link back; the tests check that by the link's
    // owner being 0. After a failure the caller gets whatever RecvShort yields without a readable
    // reply, which the tests expect to be 0.
    CommandStart(code, 0);
    SendShort(code);
    const int r = SendCmd(timeout_ms, 2);
    const int s = RecvShort();
    CommandEnd();
    if (status) *status = s;
    return r;
  }
};

TEST_F(LinkSimTest, GoldenFramesCrossTheWireByteForByte) {
  CtlSim sim(home.path(), {"--firmware", "6258"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(Establish(), 0);
  // Texts of three and four characters put both an odd and an even length on the wire.
  EXPECT_EQ(RemoteDisplayText("abc"), 1);
  EXPECT_EQ(RemoteDisplayText("abcd"), 1);
  const std::map<std::string, std::string> golden = GoldenFrames();
  // Without this count an unreadable fixture would leave the loop below nothing to compare, and
  // the test would pass. A golden name that has no entry in seen makes at() throw.
  ASSERT_EQ(golden.size(), 5u);
  const std::vector<std::string> texts = sim.LogLines("> 6012");
  ASSERT_EQ(texts.size(), 2u) << sim.Log();
  // The log keeps the order of sending, so texts[0] belongs to "abc" and texts[1] to "abcd".
  const std::map<std::string, std::string> seen = {
      {"empty_0054", FrameHex(sim, "> 0054")},
      {"sendstr3_6012", texts[0].substr(texts[0].rfind(" | ") + 3)},
      {"sendstr4_6012", texts[1].substr(texts[1].rfind(" | ") + 3)},
      {"timeouts_6109", FrameHex(sim, "> 6109")},
      {"negotiate_6022", FrameHex(sim, "> 6022")},
  };
  for (const auto& [name, hex] : golden) {
    EXPECT_EQ(seen.at(name), hex) << name;
    // The comparison sees a single byte: one altered byte fails it.
    std::string altered = hex;
    // A last digit 0 becomes 1 and any other becomes 0, so the altered frame differs for certain:
    // one ending in 5400 would end in 5401.
    altered[altered.size() - 1] = altered.back() == '0' ? '1' : '0';
    EXPECT_NE(seen.at(name), altered) << name;
  }
}

TEST_F(LinkSimTest, EstablishLinkToBox3WithFirmware6256) {
  HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");  // no check during the test
  CtlSim sim(home.path(), {"--box", "3", "--firmware", "6256"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(Establish(), 0);
  EXPECT_EQ(SysInitFlags.load() & 0x000Fu, 0x000Fu);
  EXPECT_EQ(CtrlBoxType, 3);
  EXPECT_EQ(RemoteLink.load(), 1);
  EXPECT_EQ(ControllerIpText(), "127.000.000.001");
  EXPECT_EQ(VersionInfoGlobal().hardware_use, 6256);
  EXPECT_EQ(VersionInfoGlobal().remote_common_max, 1000);
  // 6256 lies between the two thresholds, so the flag for 6252 is on and the one for 6258 off. In
  // keeping with that, no 6022 frame is expected below, while the tests with firmware 6258 do see
  // one.
  EXPECT_EQ(HardVer6252.load(), 1);
  EXPECT_EQ(HardVer6258.load(), 0);
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_EQ(sim.LogLines("> 0054").size(), 1u);
  EXPECT_EQ(sim.LogLines("> 600A").size(), 1u);
  EXPECT_TRUE(sim.LogLines("> 6022").empty());
  EXPECT_EQ(sim.LogLines("> 6109 60 30000 60000 |").size(), 1u) << sim.Log();
  EXPECT_TRUE(sim.LogLines("> 6107").empty());
  EXPECT_FALSE(Has(sim.Log(), "unknown"));
  EXPECT_EQ(CommandLinkClose(1), 1);
  EXPECT_EQ(SysInitFlags.load() & 0x000Fu, 0u);
}

TEST_F(LinkSimTest, AShortWaitChecksEverySecond) {
  HardwareCnfPut("Hardware", "CmdWaitConst", "2");
  CtlSim sim(home.path());
  ASSERT_EQ(Establish(), 0);
  // The three numbers follow from the wait of 2 seconds: twice the wait, then the wait and its
  // double in milliseconds, so 4, 2000 and 4000. The start to box 3 shows the same pattern for 30:
  // 60, 30000 and 60000.
  EXPECT_EQ(sim.LogLines("> 6109 4 2000 4000 |").size(), 1u) << sim.Log();
  // Two frames are asked for because a single one would not show that the check repeats.
  EXPECT_TRUE(WaitFor([&] { return sim.LogLines("> 6107 1 2000 |").size() >= 2; })) << sim.Log();
  EXPECT_EQ(RemoteCheckRunning.load(), 1);
}

TEST_F(LinkSimTest, AVersionMismatchAsksAndNeverUpdatesHere) {
  struct Case {
    int answer, result;
    const char* box;
  } cases[] = {{IDCANCEL, -256, "Firmware update cancelled."},
               {IDOK, -128, kFirmwareUpdateUnavailable}};
  for (const Case& c : cases) {
    CtlSim sim(home.path(), {"--firmware", "6250"});
    // The answer must be queued before the start, since the box opens inside Establish. Boxes that
    // find the queue empty get their default button.
    Answer(c.answer);
    EXPECT_EQ(Establish(), c.result);
    EXPECT_TRUE(BoxSeen("The Firmware for the remote computer needs to be updated."));
    EXPECT_TRUE(BoxSeen(c.box)) << c.box;
    // A completed start sets all of 0x000F; one that ends at the version check must leave 0x0002
    // off and no keep-alive running.
    EXPECT_EQ(SysInitFlags.load() & 0x0002u, 0u);
    EXPECT_EQ(RemoteCheckRunning.load(), 0);
    EXPECT_FALSE(Has(sim.Log(), "unknown"));  // nothing was sent to update
    CommandLinkClose(1);
  }
}

TEST_F(LinkSimTest, AFailedVersionExchangeIsReportedAsSuchNotAsAnUpdate) {
  // A reply to the version request that cannot be read leaves the versions
  // unknown: the start fails naming the exchange, and no update is offered.
  for (const char* trick : {"garble 0x600A cut", "garble 0x600A negative"}) {
    CtlSim sim(home.path());
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(sim.Control(trick), "OK");
    EXPECT_EQ(Establish(), -16) << trick;
    EXPECT_TRUE(BoxSeen("Reading the controller's firmware versions failed (version request"))
        << trick;
    // Boxes are collected over the whole test and not emptied between tricks, so these two checks
    // cover every start made so far.
    EXPECT_FALSE(BoxSeen(kFirmwareUpdateUnavailable)) << trick;
    EXPECT_FALSE(BoxSeen("The Firmware for the remote computer needs to be updated.")) << trick;
    EXPECT_EQ(SysInitFlags.load() & 0x0002u, 0u) << trick;
    EXPECT_EQ(RemoteCheckRunning.load(), 0) << trick;
    CommandLinkClose(1);
    // The trick was for one reply: the next start reads the versions.
    EXPECT_EQ(Establish(), 0) << trick;
    CommandLinkClose(1);
  }
}

TEST_F(LinkSimTest, AResetIsReportedOnlyOnceTheChecksAreNoLongerSuppressed) {
  HardwareCnfPut("Hardware", "CmdWaitConst", "2");
  CtlSim sim(home.path());
  ASSERT_EQ(Establish(), 0);
  SysInitFlagAdd(0x0800);  // as the acquisition start-up leaves it
  ASSERT_EQ(ResetCheckSuppressed.load(), 1);
  ASSERT_EQ(sim.Control("reset"), "OK");
  // The next check consumes the restart report.
  ASSERT_TRUE(WaitFor([&] { return Has(sim.Control("state"), "reset=0"); }));
  EXPECT_EQ(SysInitFlags.load() & 0x080Fu, 0x080Fu);
  EXPECT_EQ(RemoteCheckRunning.load(), 1);
  // This absence means something only because the wait above has shown that a check already
  // consumed the restart report.
  EXPECT_FALSE(Has(CommLog(), "The remote system has reset."));

  ResetCheckSuppressed = 0;  // as after a failed ramp start
  ASSERT_EQ(sim.Control("reset"), "OK");
  ASSERT_TRUE(WaitFor([&] { return RemoteCheckRunning.load() == 0; }));
  EXPECT_TRUE(Has(CommLog(), "The remote system has reset. Try reinitializing the hardware."));
  EXPECT_EQ(SysInitFlags.load() & 0x0800u, 0u);
  // 0x000B is 0x000F without 0x0004, the keep-alive bit: a reported restart ends the checking but
  // keeps the other three link bits.
  EXPECT_EQ(SysInitFlags.load() & 0x000Bu, 0x000Bu);
  // The zeros set this frame apart from the running keep-alive, which sends 1 2000 with this wait.
  EXPECT_TRUE(WaitFor([&] { return !sim.LogLines("> 6107 0 0 |").empty(); })) << sim.Log();
  EXPECT_EQ(sim.LogLines("> 6012 \"  RE-CONNECTED #1\\nIP = 127.000.000.001\" |").size(), 1u)
      << sim.Log();
}

TEST_F(LinkSimTest, ASimulatorKilledWhileACommandWaitsIsALostLink) {
  HardwareCnfPut("Hardware", "CmdWaitConst", "2");
  CtlSim sim(home.path());
  ASSERT_EQ(Establish(), 0);
  // The reply is put off for 600000 ms, far past the command's own 120000 ms, so no answer can end
  // the wait. A time-out would also give -1; only the measured time tells it from a lost stream.
  ASSERT_EQ(sim.Control("delay 0x7003 600000"), "OK");
  std::atomic<int> result{99};
  std::atomic<bool> done{false};
  std::atomic<long long> took_ms{0};
  // The command blocks its thread, so it gets one of its own and this one stays free to pump
  // messages and kill the simulator. done is set last, after result and took_ms are stored.
  std::thread caller([&] {
    const auto start = std::chrono::steady_clock::now();
    result = Probe(0x7003, 120000);
    took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    done = true;
  });
  // Once the frame is in the simulator's log the command has been sent, so the kill falls into the
  // wait for the reply.
  ASSERT_TRUE(WaitFor([&] { return !sim.LogLines("> 7003").empty(); }));
  sim.Kill();
  ASSERT_TRUE(WaitFor([&] { return done.load(); }));
  caller.join();
  EXPECT_EQ(result.load(), -1);
  EXPECT_LT(took_ms.load(), 120000);  // the end of the stream, not the time-out
  EXPECT_EQ(CommandLinkOwner(), 0u);
  ASSERT_TRUE(WaitFor([&] { return RemoteCheckRunning.load() == 0; }));
  EXPECT_TRUE(Has(CommLog(),
                  "ZOLTA32 could not reestablish communication with remote hardware. Try "
                  "reinitializing the hardware."));
  EXPECT_EQ(SysInitFlags.load() & 0x000Eu, 0u);  // 0x000A and the keep-alive bit gone
  ResetCheckSuppressed = 1;
  EXPECT_EQ(RemoteLostCheck(-1, 0x400A, 0), 0);
  EXPECT_EQ(CommandLinkClose(1), 1);
  EXPECT_EQ(CommLibraryLoaded(), nullptr);
}

TEST_F(LinkSimTest, BadRepliesAreClearErrorsAndTheNextStartWorks) {
  struct Case {
    const char* trick;
    int timeout_ms, result;
  } cases[] = {
      {"garble 0x7004 negative", 60000, kLinkBadReply},
      {"garble 0x7004 long", 60000, kLinkBadReply},
      {"garble 0x7004 one", 60000, 0},  // one byte: the status word is cut
      {"garble 0x7004 cut", 60000, -1},
      {"delay 0x7004 1500", 300, -1},  // the reply comes after the time-out
  };
  CtlSim sim(home.path());
  for (const Case& c : cases) {
    ASSERT_EQ(Establish(), 0) << c.trick;
    ASSERT_EQ(sim.Control(c.trick), "OK");
    // Counted before the probe, so that the wait further down can recognise this case's reply even
    // when it arrives long after the 300 ms time-out.
    const std::size_t replies = sim.LogLines("< 7004").size();
    int status = -5;
    // A return of 0 does not promise a readable reply: with "one" the send succeeds and only the
    // receive error flag shows that the status was cut. Starting status at -5 proves that the 0
    // was really stored.
    EXPECT_EQ(Probe(0x7004, c.timeout_ms, &status), c.result) << c.trick;
    EXPECT_EQ(status, 0) << c.trick;              // nothing read as a status
    EXPECT_EQ(ReceiveErrorFlag(), 1) << c.trick;  // no reply to read
    EXPECT_EQ(CommandLinkOwner(), 0u) << c.trick;
    if (c.result != 0) {
      EXPECT_TRUE(Has(CommLog(), "DLLSendCmd 7004")) << c.trick;
    }
    // The simulator is done with the frame before the next start.
    ASSERT_TRUE(WaitFor([&] { return sim.LogLines("< 7004").size() > replies; }));
    // Sent after every case, so that no delay carries over into a later probe.
    sim.Control("delay 0x7004 0");
    CommandLinkClose(1);
  }
  EXPECT_TRUE(BoxSeen("Receive Error command #7004 has exceeded the buffer"));
  ASSERT_EQ(Establish(), 0);
  int status = 0;
  EXPECT_EQ(Probe(0x7004, 60000, &status), 0);
  EXPECT_EQ(status, 0);
}

TEST_F(LinkSimTest, VersionsAndKeepAliveOverAPseudoTerminal) {
  HardwareCnfPut("Hardware", "CmdWaitConst", "2");
  CtlSim sim(home.path(), {"--firmware", "6258"}, true);
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(Establish(), 0);
  EXPECT_EQ(LinkType.load(), 1);
  // A serial link has no address, so the text stays empty where the TCP tests see 127.000.000.001.
  EXPECT_EQ(ControllerIpText(), "");
  EXPECT_EQ(SysInitFlags.load() & 0x000Fu, 0x000Fu);
  EXPECT_EQ(sim.LogLines("> 6022").size(), 1u);
  EXPECT_TRUE(WaitFor([&] { return sim.LogLines("> 6107 1 2000 |").size() >= 2; })) << sim.Log();
}

TEST_F(LinkSimTest, LcdPrintShowsItsTextAndTheRecordingKeepsEveryFrame) {
  CtlSim sim(home.path());
  ASSERT_EQ(Establish(), 0);
  // Together with the four bits the link start has set, this makes 0x3FFF.
  SysInitFlagAdd(0x3FF0);  // as after a whole initialisation
  const std::string record = home.file("script.txt");
  DDE_mode = 1;
  DDE_Args = "start, file=" + record;
  DDE_ArgsCase = DDE_Args;
  DDE_ScriptRecord();
  EXPECT_EQ(DDE_Return, "Record Started in " + record + ".");
  DDE_Args = DDE_ArgsCase = "Hello";
  // Set beforehand so that an error text written by the command would show in the next check.
  DDE_Return = "OK";
  DDE_LcdPrint();
  EXPECT_EQ(DDE_Return, "OK");
  DDE_Args = DDE_ArgsCase = "end";
  DDE_ScriptRecord();
  EXPECT_EQ(DDE_Return, "Record Ended");
  const std::string sent = FrameHex(sim, "> 6012 \"Hello\"");
  ASSERT_FALSE(sent.empty()) << sim.Log();
  const std::string answered = FrameHex(sim, "< 6012");
  const std::string recorded = zt::ReadFileBytes(record);
  // The recording must hold this one exchange and nothing else, request first, each frame on a
  // line of its own with its direction in front.
  EXPECT_EQ(recorded, "> " + sent + "\n< " + answered + "\n");
  // Without the link bits the command says so and sends nothing.
  SysInitFlags = 0;
  DDE_Args = DDE_ArgsCase = "Again";
  DDE_LcdPrint();
  EXPECT_EQ(DDE_Return, "Error:  Hardware is NOT Initialized.");
  EXPECT_TRUE(sim.LogLines("> 6012 \"Again\"").empty());
}

TEST_F(LinkSimTest, ARemoteCommandMayPointTheLinkOnlyAtTheConfiguredOrALoopbackHost) {
  CtlSim sim(home.path());
  DDE_mode = 1;
  struct Case {
    std::string args;
    int result;
  } cases[] = {
      {"remote=tcp 10.1.2.3 5001", kLinkSpecRefused},
      {"remote=" + sim.remote(), 0},
      {"remote=tcp 127.0.0.1 " + std::to_string(sim.link_port()) + ", versioncheck=no", 0},
  };
  for (const Case& c : cases) {
    DDE_Args = DDE_ArgsCase = c.args;
    DDE_Return.clear();
    EXPECT_EQ(CommandLinkStart(0), c.result) << c.args;
    // Compared both ways: the refused start must name the refusal, and the two allowed ones must
    // not. Clearing DDE_Return in each round keeps the first refusal from showing up later.
    EXPECT_EQ(Has(DDE_Return, "Error: remote=tcp 10.1.2.3 5001 is refused"), c.result != 0)
        << DDE_Return;
    CommandLinkClose(1);
  }
  const std::string log = ReadCurrentLogHead();
  EXPECT_TRUE(Has(log, "CommandLinkStart: remote=tcp 10.1.2.3 5001 asked by a remote command"));
  EXPECT_TRUE(Has(log, "CommandLinkStart: versioncheck=no asked by a remote command"));
  // The last start ran without version check and keep-alive.
  EXPECT_EQ(sim.LogLines("> 600A").size(), 1u);
  EXPECT_EQ(sim.LogLines("> 6109").size(), 1u);
}

TEST_F(LinkSimTest, AnAddressThatIsNotDecimalFailsTheOpeningAndSaysWhy) {
  struct Case {
    // Read as hexadecimal, 0x7f.0.0.1 would be the loopback address, and localhost usually
    // resolves to it; both are turned down for their form, not for the host they mean.
    const char* spec;
    const char* why;
  } cases[] = {{"tcp 0x7f.0.0.1 5001", "is not an address of four decimal numbers"},
               {"tcp localhost 5001", "is not an address of four decimal numbers"}};
  for (const Case& c : cases) {
    HardwareCnfPut("Hardware", "remote", c.spec);
    EXPECT_EQ(CommandLinkStart(0), -4096) << c.spec;
    EXPECT_TRUE(Has(CommLog(), c.why)) << CommLog();
  }
}

// The keep-alive thread checks while a TCP/IP runner thread and the UI
// thread (waiting pumped in CommandWaitIdle) send: only the link lock
// orders them, and no frame collides.
TEST_F(LinkSimTest, KeepAliveRunnerAndUiThreadShareTheLink) {
  // The short wait makes keep-alive frames fall due within the test's length.
  HardwareCnfPut("Hardware", "CmdWaitConst", "2");
  CtlSim sim(home.path());
  ASSERT_EQ(Establish(), 0);
  std::atomic<int> runner_ok{0};
  std::thread runner([&] {
    for (int i = 0; i < 40; ++i) {
      int status = -1;
      // Status starts at -1, so a probe counts only if a status word of 0 was really read. The
      // runner uses 0x7005 and the UI thread 0x7006, which lets the log tell their frames apart.
      if (Probe(0x7005, 60000, &status) == 0 && status == 0) ++runner_ok;
    }
  });
  int ui_ok = 0;
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(CommandWaitIdle(0), 0);
    int status = -1;
    if (Probe(0x7006, 60000, &status) == 0 && status == 0) ++ui_ok;
  }
  runner.join();
  // The eighty probes may be over before a second check is due, so the test waits for it.
  EXPECT_TRUE(WaitFor([&] { return sim.LogLines("> 6107").size() >= 2; }));
  EXPECT_EQ(runner_ok.load(), 40);
  EXPECT_EQ(ui_ok, 40);
  EXPECT_EQ(sim.LogLines("> 7005").size(), 40u);
  EXPECT_FALSE(Has(ReadCurrentLogHead(), "Collision"));
  EXPECT_EQ(RemoteCheckRunning.load(), 1);
}

}  // namespace
