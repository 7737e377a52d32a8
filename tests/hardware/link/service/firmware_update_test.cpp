// The firmware and program updates against the controller simulator: the
// image comes from the program's update folder as its manifest lists it
// (hashes from hashlib, fixtures/firmware_images.py), the controller
// reprograms itself and is away for [CtlSim] ReprogramSeconds, the program
// waits for it and comes back to the new version; every refusal sends
// nothing, and the connect time-out is on again however the update ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "core/hardware_port.h"
#include "core/profile_files.h"
#include "hardware/link/service/file_transfer.h"
#include "hardware/link/service/firmware_update.h"
#include "hardware/link/service/network_ping.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;
using Clock = std::chrono::steady_clock;

// The simulator takes this in whole seconds, so the value must be a multiple of 1000: 2000 becomes
// ReprogramSeconds=2. The same constant is the least time a successful update may take.
constexpr int kAwayMs = 2000;

bool FirmwareUpdateHas(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The manifest that the program checks and the image list that the simulator goes by are both
// built from hashes_. A test can therefore break one side alone: a wrong manifest entry makes the
// program refuse, an unlisted image makes the controller refuse.
class FirmwareUpdateTest : public zt::InitTest {
 protected:
  void SetUp() override {
    // The base class sets up first, then the hardware port gets its owner, which is global and has
    // to be taken back in TearDown.
    InitTest::SetUp();
    ports::RegisterHardware(&HardwareServiceOwner());
    std::ifstream in(Fixture("firmware_images.txt"));
    for (std::string name, hash; in >> name >> hash;) hashes_[name] = hash;
  }
  void TearDown() override {
    // The base class is torn down while the port still has its owner; clearing it afterwards keeps
    // the registration from reaching the next test.
    InitTest::TearDown();
    ports::RegisterHardware(nullptr);
  }
  static std::string Fixture(const std::string& name) {
    return zt::SourceDir() + "/tests/hardware/link/service/fixtures/" + name;
  }
  // The update folder with these files and a manifest of their true hashes
  // (a name in wrong gets a wrong one).
  void UpdateFolder(const std::vector<std::string>& files, const std::string& wrong = "") {
    ::mkdir(home.file("update").c_str(), 0700);
    // The manifest is written anew on each call, so a test may call this repeatedly with a
    // different wrong entry. Files put into the folder by other means stay unlisted.
    std::string manifest;
    for (const std::string& f : files) {
      zt::WriteFileBytes(home.file("update/" + f), zt::ReadFileBytes(Fixture(f)));
      // A line is the hash, two blanks and the name. The wrong hash has the full 64 digits, so the
      // line keeps its form and only the value disagrees. A name without a fixture hash makes at()
      // throw.
      manifest += (f == wrong ? std::string(64, '0') : hashes_.at(f)) + "  " + f + "\n";
    }
    zt::WriteFileBytes(home.file("update/MANIFEST.sha256"), manifest);
  }
  // The simulator's instrument file: away 2 s, the firmware item brings
  // 6.258, the program keeps 6.256.
  std::vector<std::string> SimArgs(bool listed = true) {
    const std::string cnf = home.file("ctlsim.cnf");
    std::string text =
        "[CtlSim]\nReprogramSeconds=" + std::to_string(kAwayMs / 1000) + "\n[CtlSimImages]\n";
    // The simulator knows the image by the hash of druxflsh.dsk, although the update folder holds
    // and lists firmware.dsk: the hash is that of the file as it arrives on the controller.
    // Without this line the controller refuses to reprogram.
    if (listed) text += hashes_.at("druxflsh.dsk") + "=6258\n";
    text += hashes_.at("drxpc104.exe") + "=6256\n";
    zt::WriteFileBytes(cnf, text);
    return {"--config", cnf, "--modulation", "closed", "--box", "3"};
  }
  static std::string Firmware(CtlSim& sim) {
    const std::string state = sim.Control("state");
    const std::size_t at = state.find("firmware=");
    // The label is 9 characters long and the version is the 4 digits after it, such as 6256. A
    // state without the label gives an empty string, which matches no version.
    return at == std::string::npos ? "" : state.substr(at + 9, 4);
  }
  std::map<std::string, std::string> hashes_;
};

TEST_F(FirmwareUpdateTest, TheChecksumAndTheAddressesAreAsPythonAndTheWireHaveThem) {
  std::uint8_t p[44];
  IcmpEchoInit(p, 44, 0x1234);
  const std::uint8_t tick[4] = {0x04, 0x03, 0x02, 0x01};
  // The four bytes go right behind the 8-byte ICMP header and must be in place before the sum is
  // taken, because the checksum covers them.
  std::memcpy(p + 8, tick, 4);
  const std::uint16_t sum = IcmpChecksum(p, 44);
  // The sum goes into bytes 2 and 3, the checksum field of the header, with its low byte first.
  p[2] = static_cast<std::uint8_t>(sum & 0xFF);
  p[3] = static_cast<std::uint8_t>(sum >> 8);
  std::string hex;
  char two[3];
  // The comma joins the print and the append into one loop body. The buffer holds two hex digits
  // and the closing zero.
  for (std::uint8_t b : p) std::snprintf(two, sizeof two, "%02X", b), hex += two;
  std::ifstream in(Fixture("icmp_echo.txt"));
  std::string want;
  in >> want;
  EXPECT_EQ(hex, want);

  struct Case {
    const char* host;
    const char* address;
  } cases[] = {{"192.168.001.010", "192.168.1.10"},
               {"127.0.0.1", "127.0.0.1"},
               {"256.1.1.1", nullptr},
               {"1.2.3", nullptr},
               {"1.2.3.4x", nullptr},
               {"0001.2.3.4", nullptr}};
  for (const Case& c : cases) {
    std::string a;
    // A null address in the table means that the host must be refused. Leading zeros are dropped,
    // so 001 reads as 1, but a part of four digits is refused even if its value would fit.
    EXPECT_EQ(PingAddress(c.host, &a), c.address != nullptr) << c.host;
    if (c.address) {
      EXPECT_EQ(a, c.address);
    }
  }
  // A missing or malformed address gives -1, which differs from the 0 of a valid address where no
  // probe was answered.
  EXPECT_EQ(TCPPing(nullptr, 10, 50, 0), -1);
  EXPECT_EQ(TCPPing("1.2.3", 10, 50, 0), -1);
}

TEST_F(FirmwareUpdateTest, TheProbesCountAnswersOfTheControllersPort) {
  CtlSim sim(home.path(), {"--modulation", "closed"});
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(EstablishLink(0), 0);
  const std::string ip = ControllerIpText();
  // The text has three digits for each part, the form that PingAddress has to read with its
  // leading zeros.
  EXPECT_EQ(ip, "127.000.000.001");
  CommandLinkClose(1);
  // The result counts answers, not probes: none asked gives 0, ten asked of a running controller
  // give 10, and three asked of a dead one give 0.
  EXPECT_EQ(TCPPing(ip.c_str(), 0, 50, 0), 0);
  EXPECT_EQ(TCPPing(ip.c_str(), 10, 50, 0), 10);
  sim.Kill();
  EXPECT_EQ(TCPPing(ip.c_str(), 3, 50, 0), 0);
}

TEST_F(FirmwareUpdateTest, AConfirmedUpdateReprogramsTheControllerAndComesBackWithItsVersion) {
  UpdateFolder({"firmware.dsk"});
  // This program works with 6.256 and 6.258.
  HardwareCnfPut("hardware", "hardwareversion", "6.256 6.258");
  CtlSim sim(home.path(), SimArgs());
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(Firmware(sim), "6256");
  // The answer is set before the command, because the question comes up while Remote is still
  // running.
  Answer(IDYES);
  const auto start = Clock::now();
  // "overridemsg" does not skip the question.
  const std::string reply = Remote(DDE_FirmwareUpdate, "overridemsg");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_EQ(reply, "OK");
  EXPECT_TRUE(BoxSeen("Are you sure you want to update the FIRMWARE?"));
  EXPECT_EQ(Firmware(sim), "6258");
  // The wait ends only once the controller is back, well within its limit.
  EXPECT_GE(took.count(), kAwayMs);
  EXPECT_LT(took.count(), 60000);
  const std::string log = sim.Log();
  // These two marks cut the log into parts: the image must be named before the controller goes
  // away, and no client may connect between the marks.
  const std::size_t away = log.find("~ away"), back = log.find("~ back");
  ASSERT_NE(away, std::string::npos) << log;
  ASSERT_NE(back, std::string::npos);
  EXPECT_TRUE(FirmwareUpdateHas(log.substr(0, away), "> 6102 image " + hashes_.at("druxflsh.dsk")));
  EXPECT_FALSE(FirmwareUpdateHas(log.substr(away, back - away), "+ client"));  // nobody got in meanwhile
  EXPECT_EQ(sim.Control("file d:\\tqqflash.exe"), "12000 " + hashes_.at("druxflsh.dsk"));
  EXPECT_EQ(ConnectTimeoutEnabled.load(), 1);
  // The initialisation after the update reports the new version.
  EXPECT_EQ(Remote(DDE_HardInit, ""), "OK");
  EXPECT_TRUE(FirmwareUpdateHas(zt::ReadFileBytes(home.file("current.log")), "6.258 PL210"));
}

TEST_F(FirmwareUpdateTest, TheVersionCheckRunsTheUpdateItOffers) {
  UpdateFolder({"firmware.dsk"});
  std::vector<std::string> args = SimArgs();
  // The version 6250 is not one the program accepts, so establishing the link leads to the offer
  // of an update.
  args.insert(args.end(), {"--firmware", "6250"});
  CtlSim sim(home.path(), args);
  ASSERT_TRUE(sim.started());
  Answer(IDOK);
  EXPECT_EQ(EstablishLink(0), 0);
  EXPECT_TRUE(BoxSeen("The Firmware for the remote computer needs to be updated."));
  // The new version is there as soon as EstablishLink returns, so the update runs inside that call
  // and not later.
  EXPECT_EQ(Firmware(sim), "6258");
  EXPECT_EQ(VersionInfoGlobal().remote_hardware_max, 6258);
  // A count of one shows that the offer is not repeated once the controller is back with 6258.
  EXPECT_EQ(VersionInfoGlobal().updates_done, 1);
  EXPECT_NE(SysInitFlags.load() & 0x0002u, 0u);
  EXPECT_EQ(ConnectTimeoutEnabled.load(), 1);
}

TEST_F(FirmwareUpdateTest, VersionQueriesAndUnconfirmedUpdatesSendNothing) {
  UpdateFolder({"firmware.dsk"});
  CtlSim sim(home.path(), SimArgs());
  ASSERT_TRUE(sim.started());
  for (const char* flag : {"getversion", "versionget"}) {
    EXPECT_EQ(Remote(DDE_FirmwareUpdate, flag), "hardver=6.256, boxtype=3 (PL210)") << flag;
  }
  // This has to stand before the next command, which does ask the question.
  EXPECT_FALSE(BoxSeen("Are you sure"));
  Answer(IDNO);
  EXPECT_EQ(Remote(DDE_FirmwareUpdate, "overridemsg"),
            "Error: The firmware update was not confirmed.");
  // Neither a file block nor a request to reprogram may go out when the answer is no.
  EXPECT_TRUE(sim.LogLines("> 6100").empty());
  EXPECT_TRUE(sim.LogLines("> 6102").empty());
  EXPECT_EQ(Firmware(sim), "6256");
}

TEST_F(FirmwareUpdateTest, ImagesNotListedOrNamedByTheClientAreRefusedAndNothingIsSent) {
  struct Case {
    const char* what;
    const char* args;
    const char* wrong;        // the manifest's wrong entry
    const char* filemode;     // [firmware] overrideimage with file mode
    const char* reply_start;  // "" any
  } cases[] = {
      {"manifest mismatch", "", "firmware.dsk", nullptr, "Error: "},
      {"image outside update/", "", "", "../outside.s0", "Error: "},
      {"unlisted image", "", "", "other.s0", "Error: "},
      {"filename=", "filename=x.s0", "", nullptr,
       "Error: A remote command cannot name the firmware file"},
      {"overridectrlbox=filemode", "overridectrlbox=filemode", "", nullptr,
       "Error: A remote command cannot select file mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateFolder({"firmware.dsk"}, c.wrong);
    // Both stray images really exist, so their refusal cannot come from a file that is not found.
    zt::WriteFileBytes(home.file("outside.s0"), "not an image");
    zt::WriteFileBytes(home.file("update/other.s0"), "not listed");
    // Cases without file mode write empty values, which clears what an earlier round left in
    // hardware.cnf.
    HardwareCnfPut("firmware", "overridectrlbox", c.filemode ? "filemode" : "");
    HardwareCnfPut("firmware", "overrideimage", c.filemode ? c.filemode : "");
    // A new simulator for each round starts with an empty log, so the checks below see only the
    // frames of this case.
    CtlSim sim(home.path(), SimArgs());
    ASSERT_TRUE(sim.started());
    // The answer would be yes, so a refusal cannot come from an unconfirmed question.
    Answer(IDYES);
    const std::string reply = Remote(DDE_FirmwareUpdate, c.args);
    EXPECT_EQ(reply.rfind(c.reply_start, 0), 0u) << reply;
    EXPECT_TRUE(sim.LogLines("> 6100").empty()) << sim.Log();
    EXPECT_TRUE(sim.LogLines("> 6102").empty());
    EXPECT_EQ(Firmware(sim), "6256");
    EXPECT_EQ(ConnectTimeoutEnabled.load(), 1);
    // The link is closed while this round's simulator still exists, and the next round begins
    // without a connection.
    CommandLinkClose(1);
  }
}

TEST_F(FirmwareUpdateTest, ARefusedReprogrammingAndALostLinkRestoreTheTimeOut) {
  UpdateFolder({"firmware.dsk"});
  {
    // The controller does not know the image: it refuses to reprogram.
    CtlSim sim(home.path(), SimArgs(false));
    ASSERT_TRUE(sim.started());
    Answer(IDYES);
    const std::string reply = Remote(DDE_FirmwareUpdate, "");
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
    // Exactly one request to reprogram is sent: the refusal comes from the controller and is not
    // followed by a second try.
    EXPECT_EQ(sim.LogLines("> 6102").size(), 1u);
    EXPECT_EQ(Firmware(sim), "6256");
    EXPECT_EQ(ConnectTimeoutEnabled.load(), 1);
    CommandLinkClose(1);
  }
  {
    // The controller dies during the block copy: the lost link is an
    // error, the command ends.
    CtlSim sim(home.path(), SimArgs());
    ASSERT_TRUE(sim.started());
    // The delay on each block keeps the copy under way long enough for the other thread to see the
    // first block and kill the simulator.
    ASSERT_EQ(sim.Control("delay 0x6100 300"), "OK");
    Answer(IDYES);
    std::thread killer([&] {
      sim.WaitForLog([](const std::string& log) { return FirmwareUpdateHas(log, "> 6100"); });
      sim.Kill();
    });
    const std::string reply = Remote(DDE_FirmwareUpdate, "");
    // The thread uses sim by reference, so it must have ended before the simulator leaves this
    // scope.
    killer.join();
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
    EXPECT_EQ(ConnectTimeoutEnabled.load(), 1);
  }
}

TEST_F(FirmwareUpdateTest, AProgramUpdateRestartsTheControllerAndRestoresTheTimeOut) {
  UpdateFolder({"drxpc104.exe"});
  CtlSim sim(home.path(), SimArgs());
  ASSERT_TRUE(sim.started());
  Answer(IDYES);
  const std::string reply = Remote(DDE_ExeUpdate, "init");
  EXPECT_EQ(reply, "OK");
  EXPECT_TRUE(BoxSeen("Are you sure you want to Start Developement Mode?"));
  // The size and hash are those of the file in the update folder, so the program reaches the
  // controller unchanged, under another name.
  EXPECT_EQ(sim.Control("file d:\\tqqremt.exe"), "3015 " + hashes_.at("drxpc104.exe"));
  EXPECT_EQ(sim.LogLines("> FFFF").size(), 1u);
  // The simulator counts one reprogramming for the whole update, in line with the single FFFF
  // command in its log.
  EXPECT_EQ(sim.Control("reprograms"), "1");
  EXPECT_EQ(ConnectTimeoutEnabled.load(), 1);
}

}  // namespace
