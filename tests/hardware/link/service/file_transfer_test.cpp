// File transfer with the controller simulator: the frames against Python
// struct goldens (fixtures/file_frames.py, the checksum included), a
// megabyte round trip through "filesend" and "fileget", and the failures
// that must leave no partial local file and never hang.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <thread>

#include "hardware/link/service/file_transfer.h"
#include "tests/hardware/link/link_fixture.h"
#include "tests/support/ctlsim.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

// The tests judge a transfer from three sides: the return value or reply text, the frames in the
// simulator's log, and the files left on either disk. SendFile is called directly where frames or
// return values matter, and the DDE handlers go through Run where the command's reply matters.
class FileTransferTest : public zt::LinkTest {
 protected:
  // Takes the text after the last " | " of the log line with index i, counted from zero among the
  // lines matching prefix; the 3 skips the separator itself. Too few lines give an empty string,
  // so the comparison fails instead of reading past the end.
  static std::string FrameHex(const CtlSim& sim, const std::string& prefix, std::size_t i) {
    const std::vector<std::string> lines = sim.LogLines(prefix);
    if (lines.size() <= i) return "";
    return lines[i].substr(lines[i].rfind(" | ") + 3);
  }
  // Reads pairs of name and hex text parted by white space. A fixture that cannot be opened gives
  // an empty map, which is why the caller checks the count before it looks up names.
  static std::map<std::string, std::string> Goldens() {
    std::map<std::string, std::string> out;
    std::ifstream in(zt::SourceDir() + "/tests/hardware/link/service/fixtures/file_frames.txt");
    for (std::string name, hex; in >> name >> hex;) out[name] = hex;
    return out;
  }
  // Byte i is (7i + 3) mod 256, so the text starts 3, 10, 17 and repeats only after 256 bytes. At
  // index 5120 it is 3 again, which is the whole second block of a 5121-byte file.
  static std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
  }
  // Runs a remote command's handler as the interpreter does.
  static std::string Run(void (*handler)(), const std::string& args) {
    // The mode is 1 only while the handler runs. The reply starts as "OK", so a handler that sets
    // no text of its own reports success.
    DDE_mode = 1;
    DDE_Args = DDE_ArgsCase = args;
    DDE_Return = "OK";
    handler();
    DDE_mode = 0;
    return DDE_Return;
  }
  // The names in the program folder.
  std::vector<std::string> Files() const {
    // The list includes the "." and ".." entries, so it serves to compare counts before and after
    // a transfer, not as a count of real files.
    std::vector<std::string> out;
    if (DIR* d = ::opendir(home.path().c_str())) {
      while (dirent* e = ::readdir(d)) out.push_back(e->d_name);
      ::closedir(d);
    }
    return out;
  }
};

TEST_F(FileTransferTest, TheChecksumIsTheXorOfLittleEndianWordsFromAAAA) {
  // With three bytes the last one has no partner and counts as the low byte of a word whose high
  // byte is zero, hence 0x0003.
  const std::uint8_t odd[] = {0x01, 0x02, 0x03};
  EXPECT_EQ(FileBlockChecksum(kFileChecksumStart, odd, 0), 0xAAAA);
  // 0xAAAA ^ 0x0201 ^ 0x0003
  EXPECT_EQ(FileBlockChecksum(kFileChecksumStart, odd, 3), 0xA8A8);
  // Sizes below 100 are raised to 100, sizes above 5120 are lowered to 5120, and 777 lies between
  // and is kept.
  EXPECT_EQ(FileBlockSizeClamp(50), 100);
  EXPECT_EQ(FileBlockSizeClamp(10000), 5120);
  EXPECT_EQ(FileBlockSizeClamp(777), 777);
}

TEST_F(FileTransferTest, FramesMatchTheGoldens) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  // SendFile is called here without its command, so the test has to open the link first.
  ASSERT_EQ(EstablishLink(0), 0);
  const std::map<std::string, std::string> g = Goldens();
  ASSERT_EQ(g.size(), 5u);

  // One byte more than a full block of 5120 forces a second frame that carries a single byte.
  zt::WriteFileBytes(home.file("gold.bin"), Pattern(5121));
  EXPECT_EQ(SendFile(home.file("gold.bin"), "d:\\gold.bin", 5120, 0), 1) << Boxes().size();
  EXPECT_EQ(sim.LogLines("> 6100").size(), 2u);
  EXPECT_EQ(FrameHex(sim, "> 6100", 0), g.at("block1_6100"));
  EXPECT_EQ(FrameHex(sim, "> 6100", 1), g.at("block2_6100"));
  EXPECT_EQ(FrameHex(sim, "> 6103", 0), g.at("check_6103"));
  EXPECT_EQ(sim.Control("file d:\\gold.bin").substr(0, 5), "5121 ");

  // An empty file: no block, only the check with size 0 and 0xAAAA.
  zt::WriteFileBytes(home.file("empty.bin"), "");
  SendFile(home.file("empty.bin"), "d:\\empty.bin", 5120, 1);
  // The log keeps growing through the test, so a count still at 2 shows that no block was sent.
  // For the same reason the check frame of this file has index 1.
  EXPECT_EQ(sim.LogLines("> 6100").size(), 2u);
  EXPECT_EQ(FrameHex(sim, "> 6103", 1), g.at("empty_6103"));

  // Block size 50 is taken as 100: 250 bytes go as 100, 100 and 50.
  zt::WriteFileBytes(home.file("small.bin"), Pattern(250));
  EXPECT_EQ(SendFile(home.file("small.bin"), "d:\\small.bin", 50, 0), 1);
  // Two blocks of gold.bin and three of small.bin make 5, and the first block of small.bin is
  // therefore at index 2.
  EXPECT_EQ(sim.LogLines("> 6100").size(), 5u);
  EXPECT_EQ(FrameHex(sim, "> 6100", 2), g.at("small1_6100"));
  // Two blocks are 100 bytes long but only one is expected with "ab 100", so the other must be
  // logged with a different mode.
  EXPECT_EQ(sim.LogLines("> 6100 \"d:\\small.bin\" ab 100").size(), 1u) << sim.Log();
  EXPECT_EQ(sim.LogLines("> 6100 \"d:\\small.bin\" ab 50").size(), 1u);
}

TEST_F(FileTransferTest, AMegabyteRoundTripsThroughFileSendAndFileGet) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  std::string big(1 << 20, '\0');
  std::uint32_t x = 12345;
  // The arithmetic is unsigned, so the product wraps by definition and the bytes are the same in
  // each run. The shift takes bits 23 to 30, because the low bits of such a generator repeat after
  // short periods.
  for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 23);
  zt::WriteFileBytes(home.file("big.bin"), big);
  // The commands open the link themselves and leave it as they found it.
  std::string reply =
      Run(DDE_FileSend, "sendfile=" + home.file("big.bin") + ", copyto=d:\\big.bin");
  EXPECT_EQ(reply.rfind("FileError=0, File copied in", 0), 0u) << reply;
  EXPECT_EQ(SysInitFlagsHave(1), 0);
  reply = Run(DDE_FileGet, "getfile=d:\\big.bin, copyto=" + home.file("back.bin"));
  EXPECT_EQ(reply.rfind("FileError=0, File copied in", 0), 0u) << reply;
  // Comparing inside EXPECT_TRUE keeps a failure from printing two megabytes of text.
  EXPECT_TRUE(zt::ReadFileBytes(home.file("back.bin")) == big);
  // 1048576 bytes fill 204 blocks of 5120 and leave 4096 over, so the rounded-up division gives
  // 205; one further 6101 request makes 206.
  EXPECT_EQ(sim.LogLines("> 6101").size(), 1u + (big.size() + 5119) / 5120);
}

TEST_F(FileTransferTest, AGarbledBlockFailsTheGetAndLeavesNoPartialFile) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  zt::WriteFileBytes(home.file("src.bin"), Pattern(20000));
  ASSERT_EQ(Run(DDE_FileSend, "sendfile=" + home.file("src.bin") + ", copyto=d:\\src.bin")
                .rfind("FileError=0", 0),
            0u);
  // The target exists beforehand, so a failed get that truncated or replaced it would show. The
  // folder is listed only after this write, so that back.bin is in the count.
  zt::WriteFileBytes(home.file("back.bin"), "previous");
  const std::vector<std::string> before = Files();
  // Two tricks spoil the answer to a block request and the third the answer to the 6103 check, so
  // both stages of a get are seen to fail.
  for (const char* trick : {"garble 0x6101 cut", "garble 0x6101 long", "garble 0x6103 one"}) {
    ASSERT_EQ(sim.Control(trick), "OK");
    const std::string reply =
        Run(DDE_FileGet, "getfile=d:\\src.bin, copyto=" + home.file("back.bin"));
    EXPECT_EQ(reply.rfind("FileError=1, Error: FileGet Failed!.\r\n", 0), 0u) << trick << reply;
    // The earlier file is kept and no temporary file is left behind.
    EXPECT_EQ(zt::ReadFileBytes(home.file("back.bin")), "previous") << trick;
    EXPECT_EQ(Files().size(), before.size()) << trick;
  }
  // A name the controller does not have: the same, nothing written.
  const std::string reply =
      Run(DDE_FileGet, "getfile=d:\\none.bin, copyto=" + home.file("none.bin"));
  EXPECT_EQ(reply.rfind("FileError=1", 0), 0u) << reply;
  EXPECT_EQ(zt::ReadFileBytes(home.file("none.bin")), "");
}

TEST_F(FileTransferTest, AKilledControllerDuringTheCopyIsALostLinkNotAHang) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  // 200000 bytes make 40 blocks of 5120, so many are still to come when the first one appears in
  // the log.
  zt::WriteFileBytes(home.file("src.bin"), Pattern(200000));
  ASSERT_EQ(EstablishLink(0), 0);
  // Every block waits, so that the copy is surely under way when it dies.
  ASSERT_EQ(sim.Control("delay 0x6100 200"), "OK");
  // SendFile blocks this thread, so the kill has to come from another one, started beforehand and
  // waiting for the first block in the log.
  std::thread killer([&] {
    sim.WaitForLog([](const std::string& log) { return log.find("> 6100") != std::string::npos; });
    sim.Kill();
  });
  const int r = SendFile(home.file("src.bin"), "d:\\src.bin", 5120, 0);
  // The thread must be joined before it goes out of scope, or its destructor ends the program. An
  // ASSERT between its start and this line could return early and cause just that.
  killer.join();
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(BoxSeen("SendFile Error!")) << Boxes().size();
}

TEST_F(FileTransferTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  struct Case {
    void (*handler)();
    const char* args;
    const char* reply;
  } cases[] = {
      {DDE_FileSend, "", "Error: Incorrect Parameters!"},
      {DDE_FileSend, "sendfile=a.bin", "Error: Incorrect Parameters!"},
      {DDE_FileGet, "copyto=a.bin", "Error: Incorrect Parameters!"},
      {DDE_FileSend, "sendfile=missing.bin, copyto=d:\\x.bin",
       "FileError=1, Error: FileSend Failed!.\r\nError: SendFile could not open"},
  };
  for (const Case& c : cases) {
    const std::string reply = Run(c.handler, c.args);
    // Replies are compared by their beginning, since the text for the missing file goes on after
    // the part given in the table.
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << c.args << " -> " << reply;
  }
  EXPECT_TRUE(sim.LogLines("> 6100").empty());
  EXPECT_TRUE(sim.LogLines("> 6101").empty());
}

}  // namespace
