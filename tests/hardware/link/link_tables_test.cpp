// The link's pieces that need no controller: the frame the put operations
// build, the reply bounds of the get operations, the serial pass-through
// sizes, the connection strings, the version rules and the initialisation
// flags, each as a table of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/profile_files.h"
#include "hardware/link/comm_library.h"
#include "hardware/link/sys_init.h"
#include "tests/hardware/link/link_fixture.h"

namespace {

using zt::LinkTest;

// Turns n bytes into two uppercase digits each, in memory order, so the bytes 34 12 become "3412".
// The three-byte buffer holds two digits and the terminator; the comma makes the append part of
// the loop body, and an n of zero or less gives an empty string.
std::string Hex(const std::uint8_t* p, int n) {
  std::string out;
  char b[3];
  for (int i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02X", p[i]), out += b;
  return out;
}

// The size is the head, two bytes for each character and, from 1020 on, two more bytes. For five
// characters that is 2 + 10 = 12 below 1010, 4 + 10 = 14 from 1010 and 4 + 10 + 2 = 16 from 1020,
// while the head itself stays at 4.
TEST_F(LinkTest, SerialReplySizeGrowsWithTheInterfaceVersion) {
  struct Case {
    int common_use, size, head;
  } cases[] = {{1000, 12, 2}, {1009, 12, 2}, {1010, 14, 4}, {1019, 14, 4}, {1020, 16, 4}};
  for (const Case& c : cases) {
    VersionInfoGlobal().common_use = c.common_use;
    EXPECT_EQ(SerialReplySize(5), c.size) << c.common_use;
    EXPECT_EQ(SerialReplyHeadSize(), c.head) << c.common_use;
  }
}

TEST_F(LinkTest, SerialReplyReadJudgesTheAcknowledgeAndTheStatus) {
  // At 1000 the two-byte head is not judged. From 1010 the head is an acknowledge word, 0x400A
  // stored as 0A 40, and a status word: a wrong acknowledge gives 2, a status other than zero
  // gives 1. The text is copied in both cases, so a caller must look at the result and not at the
  // text alone.
  struct Case {
    int common_use;
    std::vector<std::uint8_t> reply;
    int result;
    const char* text;
  } cases[] = {
      {1000, {0, 0, 'h', 0, 'i', 0}, 0, "hi"},
      {1010, {0x0A, 0x40, 0, 0, 'h', 0, 'i', 0}, 0, "hi"},
      {1010, {0, 0, 0, 0, 'h', 0, 'i', 0}, 2, "hi"},
      {1010, {0x0A, 0x40, 1, 0, 'h', 0, 'i', 0}, 1, "hi"},
      {1000, {0, 0, 'h', 0}, 0, "h"},  // the second word is missing: 0
  };
  for (const Case& c : cases) {
    VersionInfoGlobal().common_use = c.common_use;
    ReplyLoadForTests(c.reply.data(), static_cast<int>(c.reply.size()));
    char dest[8];
    EXPECT_EQ(SerialReplyRead(2, dest, sizeof dest), c.result);
    EXPECT_STREQ(dest, c.text);
  }
  // Two characters behind a two-byte head need 6 bytes and the last reply has 4. SerialReplyRead
  // still returned 0 for it, so this flag is what tells a short reply from a whole one.
  EXPECT_EQ(ReceiveErrorFlag(), 1);
}

TEST_F(LinkTest, PutsPackTheArgumentsLittleEndianInOrder) {
  CommandBuffersReserve(kLinkStartCapacity);
  ASSERT_EQ(CommandStart(0x1234, 0), 0);
  SendShort(0x1234);
  SendShort(-2);
  SendLong(0x01020304);
  SendFloat(1.0f);
  SendDouble(-2.0);
  SendStr("abc", 3);
  SendStr("abcd", 4);
  // The first 12 bytes are the frame's head, so the comparison starts behind them. Numbers go out
  // low byte first: -2 as a short is FE FF. A string is a four-byte length, its bytes and, when
  // the length is odd, one zero to make it even: "abc" takes 4 + 3 + 1 bytes but still reports 3,
  // and "abcd" gets no padding.
  EXPECT_EQ(Hex(CommandBytes() + 12, CommandWriteCursor() - 12),
            "3412"
            "FEFF"
            "04030201"
            "0000803F"
            "00000000000000C0"
            "0300000061626300"
            "0400000061626364");
  CommandEnd();
  EXPECT_EQ(CommandLinkOwner(), 0u);
}

TEST_F(LinkTest, BytesOfACommandNeverSentDoNotGoOutWithTheNext) {
  CommandBuffersReserve(kLinkStartCapacity);
  CommandStart(0x6012, 0);
  SendShort(0x6012);
  SendLong(7);
  CommandEnd();  // given back unsent
  CommandStart(0x0054, 0);
  // The dropped command had written 2 + 4 bytes and stood at 18. CommandStart must put the cursor
  // back to 12, right behind the head, or those six bytes would lead the next command's arguments.
  EXPECT_EQ(CommandWriteCursor(), 12);
  CommandEnd();
}

TEST_F(LinkTest, AStringTooLongForAFrameIsRefusedAndTheCommandNotSent) {
  CommandBuffersReserve(kLinkStartCapacity);
  // A length of exactly kSendStrRefused is already refused, so the longest string that can be sent
  // is shorter than this.
  const std::string big(kSendStrRefused, 'x');
  CommandStart(0x6012, 0);
  SendShort(0x6012);
  SendStr(big.data(), static_cast<int>(big.size()));
  EXPECT_EQ(CommandWriteCursor(), 14);  // not even the length word
  // The refused put marks the whole command, and SendCmd then sends nothing. Otherwise the
  // controller would get a command number without its string argument.
  EXPECT_EQ(SendCmd(1000, 2), kSendRefused);
  EXPECT_EQ(ReplyLength(), 0);
  CommandEnd();
  EXPECT_TRUE(BoxSeen("Send Error command #6012 exceeded the buffer"));
}

TEST_F(LinkTest, PutsBeyondTheBufferGrowItAndKeepWhatWasWritten) {
  // The reserve is only a starting size: 64 bytes hold the head and a few values, so the 80000
  // bytes of the loop force the buffer to grow while a command is being built.
  CommandBuffersReserve(64);
  CommandStart(0x7000, 0);
  SendShort(0x7000);
  for (int i = 0; i < 20000; ++i) SendLong(i);
  EXPECT_EQ(CommandWriteCursor(), 14 + 80000);
  EXPECT_EQ(SendOverflowFlag(), 0);
  std::int32_t last;
  // The last value begins at 14 + 4 * 19999 = 80010, behind the 12-byte head and the two-byte
  // command number. That offset is no multiple of four, so the value is copied out and not read
  // through a pointer. CommandBytes is asked for again after the puts because growth may move the
  // buffer.
  std::memcpy(&last, CommandBytes() + 14 + 4 * 19999, 4);
  EXPECT_EQ(last, 19999);
  CommandEnd();
}

TEST_F(LinkTest, GetsStopAtTheReplyLength) {
  // A get that needs more bytes than are left yields 0 and sets the error flag; it does not return
  // a partial value. In the "sd" row the short takes 2 of 8 bytes, and the 6 that remain are too
  // few for a double.
  struct Case {
    std::vector<std::uint8_t> reply;
    const char* reads;  // s short, l long, d double
    std::vector<double> values;
    int error;
  } cases[] = {
      {{0x0A, 0x40}, "ss", {0x400A, 0}, 1},
      {{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, "d", {1.0}, 0},
      {{0x0A, 0x40, 0, 0, 0, 0, 0, 0}, "sd", {0x400A, 0}, 1},
      {{1, 0, 0, 0}, "l", {1}, 0},
      {{}, "s", {0}, 1},
  };
  for (const Case& c : cases) {
    CommandStart(0, 0);
    ReplyLoadForTests(c.reply.data(), static_cast<int>(c.reply.size()));
    for (std::size_t i = 0; c.reads[i]; ++i) {
      // The three branches have different types, so the conditional converts each to double. A
      // short or a 32-bit long fits a double exactly, which makes the comparison with the table
      // exact.
      const double v = c.reads[i] == 's'   ? RecvShort()
                       : c.reads[i] == 'l' ? RecvLong()
                                           : RecvDouble();
      EXPECT_EQ(v, c.values[i]) << c.reads << " read " << i;
    }
    EXPECT_EQ(ReceiveErrorFlag(), c.error) << c.reads;
    CommandEnd();
  }
  EXPECT_TRUE(BoxSeen("Receive Error command #"));
  EXPECT_EQ(CommandLinkOwner(), 0u);
}

TEST_F(LinkTest, RecvStrKeepsToTheDestinationAndToTheReply) {
  // The length column is the length the reply claims, not the number of bytes copied. With a claim
  // of 5 and room for 3, "abc" is copied, the length is 5 and the error flag is set. A claim
  // beyond the reply, or a negative one, is still handed to the caller.
  struct Case {
    std::vector<std::uint8_t> reply;
    int room;
    const char* text;
    int length, error;
  } cases[] = {
      {{3, 0, 0, 0, 'a', 'b', 'c', 0, 7, 0}, 8, "abc", 3, 0},
      {{5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0}, 3, "abc", 5, 1},  // clamped to the room
      {{9, 0, 0, 0, 'a', 'b'}, 16, "", 9, 1},                      // beyond the reply
      {{0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'}, 16, "", -1, 1},         // a negative length
  };
  for (const Case& c : cases) {
    ReplyLoadForTests(c.reply.data(), static_cast<int>(c.reply.size()));
    char dest[16] = {};
    int length = -99;
    // The return value is 1 even for the bad lengths, so a caller learns of them through the error
    // flag and not from the result.
    EXPECT_EQ(RecvStr(dest, c.room, &length), 1);
    // The scan is bounded by the 16 bytes of dest, and only as many characters as the expected
    // text has are compared; what lies behind them in dest is not judged.
    EXPECT_EQ(std::string(dest, std::strlen(dest) < 16 ? std::strlen(dest) : 16)
                  .substr(0, std::strlen(c.text)),
              c.text);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(ReceiveErrorFlag(), c.error) << c.text;
  }
}

TEST_F(LinkTest, AnUnbalancedEndIsLoggedAndNeverLeavesTheLinkHeld) {
  // An end without a start takes the count from 0 to -1. It is logged with that value and set back
  // to 0, so that the next CommandStart does not begin from a negative count.
  CommandEnd();
  EXPECT_EQ(CmdLinkInUse.load(), 0);
  EXPECT_NE(ReadCurrentLogHead().find("Error#1 in CommandEnd() CmdLinkInUse = -1"),
            std::string::npos);
  CommandStart(0x0054, 0);
  CmdLinkInUse = 3;  // a count gone wrong
  // The end lowers the forced 3 to 2, logs it as the second kind of error, and then frees the link
  // altogether: owner and count both go to 0. Merely counting down would leave the link held with
  // nobody left to release it.
  CommandEnd();
  EXPECT_NE(ReadCurrentLogHead().find("Error#2 in CommandEnd() CmdLinkInUse = 2"),
            std::string::npos);
  EXPECT_EQ(CommandLinkOwner(), 0u);
  EXPECT_EQ(CmdLinkInUse.load(), 0);
}

TEST_F(LinkTest, ASendWithoutALibrarySaysWhyAndLeavesNoReply) {
  // LinkSetupBegun decides which of the two refusals is given. The first text also lists three
  // 32-bit values, each as two words with the low word first: 14 bytes written (12 of head and 2
  // of command number), the 4 and the 500 (0x01F4) passed to SendCmd.
  struct Case {
    int begun, result;
    const char* text;
  } cases[] = {
      {0, kSendUnregistered,
       "Unable to process SendCmd for unregistered process.\n0x000E 0x0000 0x0004 0x0000 0x01F4 "
       "0x0000"},
      {1, kSendNoLibrary, "Unable to process SendCmd without properly loaded druxcm32.dll."}};
  for (const Case& c : cases) {
    LinkSetupBegun = c.begun;
    CommandStart(0x0054, 0);
    SendShort(0x0054);
    EXPECT_EQ(SendCmd(500, 4), c.result);
    EXPECT_EQ(ReplyLength(), 0);
    EXPECT_EQ(RecvShort(), 0);
    CommandEnd();
    EXPECT_TRUE(BoxSeen(c.text)) << c.text;
  }
  EXPECT_NE(CommLog().find("Unable to process SendCmd"), std::string::npos);
}

// A library that, while it sends, has a second command sent over the same
// buffer: the way two senders collide when one bypasses the lock.
class CollidingLibrary final : public CommLibrary {
 public:
  int HardComInit(const char*, int) override { return 1; }
  void HardComDeInit() override {}
  int DLLSendCmd(std::uint8_t* buffer, std::size_t) override {
    // Runs while the outer SendCmd is still waiting for this call to return, on the same thread
    // and without a CommandStart of its own. The result is kept because the outer call returns
    // only its own.
    inner_result = SendCmd(1000, 2);
    // The reply opens with a four-byte 2, the number of bytes behind it. RecvShort in the test
    // gets the 0x400A that follows, so these four bytes are not part of what the gets read.
    const std::uint8_t reply[6] = {2, 0, 0, 0, 0x0A, 0x40};
    std::memcpy(buffer, reply, sizeof reply);
    return 0;
  }
  int DLLSetup(int, int, int, int) override { return 2002; }
  void DLLMode(int, int, int) override {}
  int ControlComStatus(std::string&) override { return 0; }
  int ScriptRecord(const char*, int) override { return 0; }
  int inner_result = 99;
};

TEST_F(LinkTest, ACollisionIsReportedAndTheSecondCommandNotSent) {
  auto library = std::make_shared<CollidingLibrary>();
  CommLibrarySet(library);
  CommandStart(0x6012, 0);
  SendShort(0x6012);
  EXPECT_EQ(SendCmd(1000, 2), 0);
  EXPECT_EQ(library->inner_result, kSendRefused);
  EXPECT_EQ(RecvShort(), 0x400A);  // the outer command's reply
  CommandEnd();
  EXPECT_TRUE(BoxSeen("Collision in CommandProcess"));
  const std::string log = ReadCurrentLogHead();
  EXPECT_NE(log.find("CmdList   :  6012 6012 0000"), std::string::npos) << log;
  EXPECT_NE(log.find("CmdProcess:  "), std::string::npos);
  // Takes the library out again, so that it does not stay installed beyond this test.
  CommLibrarySet(nullptr);
}

TEST_F(LinkTest, ConnectionStringsFollowTheLinkSpecification) {
  // Without a third number the timeout is 30000, and with ConnectTimeoutEnabled at 0 it is 0 even
  // when the specification names one, as in "yes 3 115200 500". A bare "YES" means COM2 at 9600,
  // in either case of letters. The address keeps its form in the connection string, but the stored
  // text pads each part to three digits.
  struct Case {
    const char* spec;
    int connect_timeout;
    int result, type, remote;
    const char* connect;
    const char* ip;
  } cases[] = {
      {"tcp 192.168.1.10 5000", 1, 0, 3, 1, "192.168.1.10:5000-30000", "192.168.001.010"},
      {"tcp 192.168.1.10 5000", 0, 0, 3, 1, "192.168.1.10:5000-0", "192.168.001.010"},
      {"tcp 127.0.0.1 5001 2500", 1, 0, 3, 1, "127.0.0.1:5001-2500", "127.000.000.001"},
      {"yes 1 19200", 1, 0, 1, 1, "COM1:19200-30000", ""},
      {"YES", 1, 0, 1, 1, "COM2:9600-30000", ""},
      {"yes 3 115200 500", 0, 0, 1, 1, "COM3:115200-0", ""},
      {"tcp 10.0.0.1", 1, kLinkSpecUnusable, 3, 0, "", ""},
      {"no", 1, -8, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    // HardConnectString writes the link state and the address text, so each row starts from the
    // same values and cannot pass on what the row before it left.
    SysInitUseMask = kSysInitStartMask;
    SysInitFlags = 0x0009;
    RemoteLink = 0;
    ControllerIpTextSet("");
    ConnectTimeoutEnabled = c.connect_timeout;
    int type = -1;
    std::string connect;
    EXPECT_EQ(HardConnectString(c.spec, &type, &connect), c.result) << c.spec;
    // A specification that fails is judged by its result alone; the other columns of such a row
    // are not compared.
    if (c.result != 0) continue;
    EXPECT_EQ(type, c.type) << c.spec;
    EXPECT_EQ(RemoteLink.load(), c.remote) << c.spec;
    EXPECT_EQ(connect, c.connect) << c.spec;
    EXPECT_EQ(ControllerIpText(), c.ip) << c.spec;
  }
  EXPECT_TRUE(BoxSeen("druxctrl.dll\".\nHardware will NOT be intialized."));
  // Without the library nothing is built.
  SysInitFlags = 0;
  EXPECT_EQ(HardConnectString("tcp 127.0.0.1 1", nullptr, nullptr), -256);
}

TEST_F(LinkTest, KnownRemoteVersionsAndTheCheck) {
  struct Case {
    int family, reported;
    int remote_hw_min, remote_hw_max, remote_common, hw_use, check;
  } cases[] = {
      {0, 6256, 6256, 6256, 1000, 6256, 0},
      {1, 17035, 17034, 17035, 1010, 17035, 0},
      {1, 17034, 17034, 17034, 1000, 17034, 0},
  };
  for (const Case& c : cases) {
    InstrumentFamily = c.family;
    VersionInfo v;
    cnfread(v, 0);
    // As VersionGet leaves a version below the negotiation threshold.
    v.hardware_use = v.remote_hardware_min = v.remote_hardware_max = v.remote_hardware_use =
        c.reported;
    v.remote_common_min = v.remote_common_max = v.remote_common_use = v.common_use;
    v.remote_motor_min = v.remote_motor_max = v.remote_motor_use = v.motor_use;
    VersionKnownRemote(v, c.reported);
    EXPECT_EQ(v.remote_hardware_min, c.remote_hw_min) << c.reported;
    EXPECT_EQ(v.remote_hardware_max, c.remote_hw_max) << c.reported;
    EXPECT_EQ(v.remote_common_min, c.remote_common);
    EXPECT_EQ(v.remote_common_max, c.remote_common);
    EXPECT_EQ(v.hardware_use, c.hw_use);
    EXPECT_EQ(v.motor_use, 1000);
    EXPECT_EQ(VersionCheck(v), c.check) << c.reported;
  }
}

TEST_F(LinkTest, VersionKeysAreReadInThousandths) {
  // A maximum below the minimum is raised to it: "6.300 6.250" gives 6300 for both. A remote
  // version, when present, replaces both ends, and text that is no number falls back to 6256.
  struct Case {
    const char* hardware;
    const char* remote;
    int min, max;
  } cases[] = {{"6.300 6.250", nullptr, 6300, 6300},
               {"6.256 6.258", nullptr, 6256, 6258},
               {"6.256 6.258", "6.257", 6257, 6257},
               {"junk", nullptr, 6256, 6256}};
  for (const Case& c : cases) {
    HardwareCnfPut("hardware", "hardwareversion", c.hardware);
    // A null has to undo the "6.257" of the row before, or the "junk" row would give 6257 and not
    // 6256.
    HardwareCnfPut("version", "remotehardware", c.remote);
    VersionInfo v;
    cnfread(v, 1);
    EXPECT_EQ(v.hardware_min, c.min) << c.hardware;
    EXPECT_EQ(v.hardware_max, c.max) << c.hardware;
    EXPECT_EQ(v.hardware_use, c.min);
  }
}

TEST_F(LinkTest, VersionRemoteBelowTable) {
  // The result adds up bits: 2 for the hardware version, 8 for the interface and 32 for the motor
  // version. The last two are reported in the rows where both hardware maxima are 6258, and not in
  // those at 6256.
  struct Case {
    int hw_max, remote_hw_max, common_max, remote_common_max, motor_max, remote_motor_max, result;
  } cases[] = {
      {6256, 6256, 1020, 1020, 1000, 1000, 0},
      {6258, 6256, 1020, 1020, 1000, 1000, 2},
      {6258, 6258, 1020, 1000, 1000, 1000, 8},
      {6256, 6256, 1020, 1000, 1000, 1000, 0},  // no negotiation: not reported
      {6258, 6258, 1020, 1020, 1010, 1000, 32},
      {6256, 6256, 1020, 1020, 1010, 1000, 0},
  };
  for (const Case& c : cases) {
    VersionInfo v;
    cnfread(v, 0);
    v.hardware_max = c.hw_max, v.remote_hardware_max = c.remote_hw_max;
    v.common_max = c.common_max, v.remote_common_max = c.remote_common_max;
    v.motor_max = c.motor_max, v.remote_motor_max = c.remote_motor_max;
    EXPECT_EQ(VersionRemoteBelow(v), c.result)
        << c.hw_max << " " << c.remote_common_max << " " << c.motor_max;
  }
}

TEST_F(LinkTest, MismatchTextNamesBothRanges) {
  VersionInfo v;
  cnfread(v, 0);
  // With equal ends the text gives one number, "1.000", while the program's own range is written
  // with both ends, "1.000-1.020".
  v.remote_common_min = v.remote_common_max = 1000;
  const std::string text = VersionMismatchText(v, 4);
  EXPECT_NE(text.find("ZOLTA32 supports interface versions 1.000-1.020.  "), std::string::npos)
      << text;
  EXPECT_NE(text.find("Hardware control software supports interface version 1.000.  "),
            std::string::npos)
      << text;
}

TEST_F(LinkTest, InitialisationFlagsKeepToTheUseMask) {
  SysInitUseMask = kSysInitStartMask;
  // Bits outside the use mask are dropped when added: 0x3FFF without 0x0060 leaves 0x3F9F. Removal
  // clears just the bits named, so taking 0x000A from 0x000F leaves 0x0005.
  struct Case {
    bool add;
    std::uint32_t mask, before, after;
  } cases[] = {
      {true, 0x0060, 0x0000, 0x0000},  // bits 5 and 6 are never used
      {true, 0x3FFF, 0x0000, 0x3F9F},
      {false, 0x3FF0, 0x3F9F, 0x000F},  // the link bits stay
      {false, 0x000A, 0x000F, 0x0005},
  };
  for (const Case& c : cases) {
    SysInitFlags = c.before;
    c.add ? SysInitFlagAdd(c.mask) : SysInitFlagRmv(c.mask);
    EXPECT_EQ(SysInitFlags.load(), c.after) << std::hex << c.mask;
  }
  SysInitFlags = 0x3F9F;
  EXPECT_EQ(notinitall(), 0);                     // bits 5 and 6 ignored
  SysInitUseMask = kSysInitStartMask & ~0x0004u;  // a local link: no keep-alive bit
  SysInitFlags = 0x3F9B;
  EXPECT_EQ(notinitall(), 0);
  // This also lacks bit 0x0008, which the narrowed mask still asks for, so the start counts as
  // incomplete. The value before it lacked only 0x0004, which the mask had given up.
  SysInitFlags = 0x3F93;
  EXPECT_EQ(notinitall(), 1);
}

TEST_F(LinkTest, ALostLinkIsNeverDataWhateverTheSuppression) {
  SysInitUseMask = kSysInitStartMask;
  // A result of 1 lets acquisition go on and 0 ends it. A lost link clears bit 0x0008 (0x080F to
  // 0x0807), a reset clears 0x0800 (to 0x000F). Suppression hides a bad status but not a failed
  // send, and a running initialisation hides both.
  struct Case {
    int suppressed, init_running, send_result, status, result;
    std::uint32_t flags_after;
  } cases[] = {
      {1, 0, -1, 0x400A, 0, 0x0807},  // lost, though reset checks are suppressed
      {1, 0, 0, 0x0020, 1, 0x080F},   // the reset report stays hidden
      {1, 0, 0, 0x1234, 1, 0x080F},
      {0, 0, 0, 0x400A, 1, 0x080F},
      {0, 0, 0, 0x0020, 0, 0x000F},  // reset: acquisition needs a new start
      {0, 0, 0, 0x1234, 0, 0x0807},
      {0, 1, -1, 0x0000, 1, 0x080F},  // while the initialisation runs: nothing
  };
  for (const Case& c : cases) {
    SysInitFlags = 0x080F;
    ResetCheckSuppressed = c.suppressed;
    HardwareInitRunning = c.init_running;
    EXPECT_EQ(RemoteLostCheck(c.send_result, c.status, 0), c.result)
        << c.send_result << " " << c.status;
    EXPECT_EQ(SysInitFlags.load(), c.flags_after) << c.send_result << " " << c.status;
  }
  EXPECT_TRUE(BoxSeen("ZOLTA32 lost communication with remote hardware, ending data collection."));
  EXPECT_TRUE(BoxSeen(
      "The remote system has reset. Please reinitialize the hardware.\nEnding data collection."));
}

TEST_F(LinkTest, TheDisplayOfALocalLinkShowsNothing) {
  RemoteLink = 0;
  // On a local link the call reports success without sending: the command list is still empty
  // afterwards.
  EXPECT_EQ(RemoteDisplayText("Hello"), 1);
  EXPECT_EQ(CmdListEntry(0), 0u);
  RemoteLink = 1;
  EXPECT_EQ(RemoteDisplayText(nullptr), 0);
  EXPECT_EQ(RemoteDisplayText2(0, 0, "a", 1, nullptr), 0);
}

TEST_F(LinkTest, TheLocalControllerLibraryDoesNotExistHere) {
  HardwareCnfPut("Hardware", "remote", "no");
  EXPECT_EQ(CommandLinkStart(0), -8);
  // A refused start must leave the four link bits clear, or later code would take the link for
  // usable.
  EXPECT_EQ(SysInitFlags.load() & 0x000Fu, 0u);
  EXPECT_EQ(HardwareStatusTextGet(), "Hardware NOT Initialized");
}

TEST_F(LinkTest, OfflineNothingIsFramed) {
  OfflineMode = 1;
  EXPECT_EQ(CommandLinkStart(0), 0);
  // Offline, the start succeeds and sets all four link bits with no controller present, so code
  // that tests them goes on as if connected.
  EXPECT_EQ(SysInitFlags.load() & 0x000Fu, 0x000Fu);
  EXPECT_EQ(VersionInfoGlobal().hardware_use, 6256);
  CommandStart(0x0054, 0);
  SendShort(0x0054);
  // The put is ignored and the cursor stays behind the 12-byte head. Start and end must still be
  // paired offline, and the link ends up with no owner.
  EXPECT_EQ(CommandWriteCursor(), 12);
  EXPECT_EQ(RecvShort(), 0);
  CommandEnd();
  EXPECT_EQ(CommandLinkOwner(), 0u);
}

}  // namespace
