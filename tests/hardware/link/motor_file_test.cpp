// The motor position file: the keyed records written and read at their
// offsets, a save that leaves the motor records, a file cut short, a failed
// save that keeps the old file, and an independent reader of the record map
// (fixtures/motor_file_reader.py).
#include "hardware/link/motor_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/hardware_state.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "platform/atomic_file.h"
#include "tests/hardware/link/link_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using zt::LinkTest;

bool FileExistsHere(const std::string& path) {
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

class MotorFileTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ResetMotorFile();
    HardwareUserNameSet("Ada");
    // Owners' records: the polarizer's (44 bytes) and the monochromator's
    // (4), and four stored-position motor records.
    MotorFileRegister("polarizer", 0, 44, false, Fill(0x11, 44, &written[0]), Keep(&read[0]));
    MotorFileRegister("mono", 200, 4, false, Fill(0x22, 4, &written[1]), Keep(&read[1]));
    int i = 2;
    for (int offset : {204, 228, 252, 548}) {
      MotorFileRegister("motor" + std::to_string(offset), offset, 8, true,
                        Fill(0x30 + i, 8, &written[i]), Keep(&read[i]));
      ++i;
    }
  }
  void TearDown() override {
    platform::SetAtomicWriteFailureForTests(-1);
    ResetMotorFile();
    HardwareUserNameSet("");
    LinkTest::TearDown();
  }
  static MotorRecordWriter Fill(int value, int length, int* count) {
    return [value, length, count](unsigned char* b) {
      ++*count;
      for (int k = 0; k < length; ++k) b[k] = static_cast<unsigned char>(value);
    };
  }
  static MotorRecordReader Keep(std::string* into) {
    return [into](const unsigned char* b) { *into = std::string(b, b + 4); };
  }
  void WriteFile(std::size_t size, unsigned char fill) {
    zt::WriteFileBytes(MotorCnfPath(), std::string(size, static_cast<char>(fill)));
  }
  std::string Bytes() { return zt::ReadFileBytes(MotorCnfPath()); }

  int written[6] = {};
  std::string read[6];
};

TEST_F(MotorFileTest, NothingIsSavedBeforeTheFileWasRead) {
  WriteFile(900, 0xEE);
  EXPECT_EQ(DruxSaveCal(1), 0);
  EXPECT_EQ(Bytes(), std::string(900, '\xEE'));
  // Without a file a save creates none.
  MotorFileSaveAllowed = 1;
  std::remove(MotorCnfPath().c_str());
  EXPECT_EQ(DruxSaveCal(1), -1);
  EXPECT_FALSE(FileExistsHere(MotorCnfPath()));
}

TEST_F(MotorFileTest, ASaveWithoutAllLeavesTheMotorRecordsAndTheReaderAgrees) {
  WriteFile(900, 0xEE);
  ASSERT_EQ(DruxGetCal(0), 0);
  HardwareUserNameSet("Grace Hopper");
  ASSERT_EQ(DruxSaveCal(0), 0);
  const std::string b = Bytes();
  ASSERT_EQ(b.size(), 900u);
  for (int offset : {204, 228, 252, 548}) EXPECT_EQ(b.substr(offset, 8), std::string(8, '\xEE'));
  EXPECT_EQ(b.substr(200, 4), std::string(4, '\x22'));
  EXPECT_EQ(b.substr(44, 8), std::string(8, '\xEE'));  // owned by nobody: kept
  const char* python = "/usr/bin/python3";
  if (!FileExistsHere(python)) GTEST_SKIP() << "no " << python;
  std::string command = python;
  command += " " + zt::SourceDir() + "/tests/hardware/link/fixtures/motor_file_reader.py " +
             MotorCnfPath();
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  std::string hexEE;
  for (int k = 0; k < 8; ++k) hexEE += "ee";
  std::string polarizer;
  for (int k = 0; k < 44; ++k) polarizer += "11";
  EXPECT_EQ(out, "version=3.698\nuser=Grace Hopper\npolarizer=" + polarizer +
                     "\nmono=22222222\nmonosource=" + hexEE + "\nmonosource2=" + hexEE +
                     "\ndualbeam=" + hexEE + "\nquad=" + hexEE + "\n");
  // A save with all writes the motor records too.
  ASSERT_EQ(DruxSaveCal(1), 0);
  EXPECT_EQ(Bytes().substr(548, 8), std::string(8, '\x35'));
}

TEST_F(MotorFileTest, AFileCutShortKeepsWhatItDoesNotHold) {
  std::string bytes(100, '\0');
  for (int k = 0; k < 44; ++k) bytes[k] = 'P';
  bytes.replace(52, 5, "Linus");
  zt::WriteFileBytes(MotorCnfPath(), bytes);
  read[1] = "before";
  ASSERT_EQ(DruxGetCal(0), 0);
  EXPECT_EQ(read[0], "PPPP");
  EXPECT_EQ(HardwareUserNameGet(), "Linus");
  EXPECT_EQ(read[1], "before");  // the monochromator block lies beyond the cut
  // Type 1 reads only the monochromator's part; other types nothing.
  std::string full(900, '\x01');
  full.replace(200, 4, "MONO");
  zt::WriteFileBytes(MotorCnfPath(), full);
  read[0] = "kept";
  ASSERT_EQ(DruxGetCal(1), 0);
  EXPECT_EQ(read[1], "MONO");
  EXPECT_EQ(read[0], "kept");
  EXPECT_EQ(HardwareUserNameGet(), "Linus");
  read[1] = "again";
  EXPECT_EQ(DruxGetCal(2), 0);
  EXPECT_EQ(read[1], "again");
}

TEST_F(MotorFileTest, AFailedSaveIsReportedOnceAndKeepsTheOldFile) {
  WriteFile(900, 0xEE);
  ASSERT_EQ(DruxGetCal(0), 0);
  platform::SetAtomicWriteFailureForTests(0);
  EXPECT_EQ(DruxSaveCal(1), -1);
  EXPECT_EQ(DruxSaveCal(1), -1);
  EXPECT_EQ(Bytes(), std::string(900, '\xEE'));
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  const std::size_t first = log.find("could not be saved; the previous file is kept");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("could not be saved", first + 1), std::string::npos);
  platform::SetAtomicWriteFailureForTests(-1);
  EXPECT_EQ(SaveCal(), 0);
  EXPECT_EQ(Bytes().substr(0, 4), "\x11\x11\x11\x11");
}

TEST_F(MotorFileTest, TheCheckRebuildsAMissingFileAndReportsOneItCannotCreate) {
  ResetAngleBases();
  MotorFileState[0] = 2;
  MotorFileVersion[0] = 3.5;
  std::remove(MotorCnfPath().c_str());
  EXPECT_EQ(MotorCnfCheck(0), 0);
  const std::string bytes = Bytes();
  ASSERT_EQ(bytes.size(), 556u);
  EXPECT_EQ(bytes.substr(548, 8), std::string(8, '\x35'));  // every record, motors too
  // The manual base asks for its positions with the reason in the text.
  std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("'Motor_s.cnf' file version (3.500) is not compatible with current "
                           "ZOLTA32 version (3.698)\nThis file contains",
                           0),
            0u);
  std::remove(MotorCnfPath().c_str());
  std::filesystem::create_directory(MotorCnfPath());  // no file can be made here
  MotorFileState[0] = 1;
  EXPECT_EQ(MotorCnfCheck(0), -1);
  boxes = Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1],
            "Unable to create file 'Motor_s.cnf'.\nSome calibration and motor position "
            "information\n will be lost the next time ZOLTA32 is shut down.");
  EXPECT_EQ(boxes[2].rfind("Could not find the file 'Motor_s.cnf'\n", 0), 0u);
  std::filesystem::remove(MotorCnfPath());
  MotorFileState[0] = 0;
}

}  // namespace

namespace {

// The multichannel family's "motor_i.cnf": its polarizer record is 4 bytes
// at 0 and the operator's name follows at 12; the version stays at 480.
TEST_F(MotorFileTest, TheMultichannelFileKeepsTheNameAt12) {
  InstrumentFamily = 1;
  ResetMotorFile();
  int polarizerWrites = 0;
  std::string polarizerRead;
  MotorFileRegister("polarizer", 0, 4, false, Fill(0x11, 4, &polarizerWrites),
                    Keep(&polarizerRead));
  ASSERT_EQ(MotorCnfPath().substr(MotorCnfPath().size() - 11), "motor_i.cnf");
  WriteFile(850, 0xEE);
  ASSERT_EQ(DruxGetCal(0), 0);
  HardwareUserNameSet("Grace Hopper");
  ASSERT_EQ(DruxSaveCal(0), 0);
  const std::string b = Bytes();
  ASSERT_EQ(b.size(), 850u);
  EXPECT_EQ(b.substr(0, 4), std::string(4, '\x11'));
  EXPECT_EQ(b.substr(4, 8), std::string(8, '\xEE'));  // owned by nobody: kept
  EXPECT_EQ(b.substr(12, 40), "Grace Hopper" + std::string(28, '\0'));
  EXPECT_EQ(b.substr(52, 8), std::string(8, '\xEE'));
  const double version = 3.698;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &version, 8);
  std::string little;
  for (int k = 0; k < 8; ++k) little += static_cast<char>((bits >> (8 * k)) & 0xFF);
  EXPECT_EQ(b.substr(480, 8), little);
  // Read back from 12.
  HardwareUserNameSet("");
  ASSERT_EQ(DruxGetCal(0), 0);
  EXPECT_EQ(HardwareUserNameGet(), "Grace Hopper");
  EXPECT_EQ(polarizerRead, std::string(4, '\x11'));
  InstrumentFamily = 0;
}

// "motor_i.cnf" holds only the current angle base's record: at 52 with an
// instrument class in use, else at 632, the angle of incidence; another
// base's place is not written. "motor_s.cnf" keeps every base at its own.
TEST_F(MotorFileTest, TheMultichannelFileHoldsOnlyTheCurrentAngleBase) {
  const int own = CurrentAngleBase()->recordOffset;
  const int other = own == 600 ? 608 : 600;
  int ownWrites = 0, otherWrites = 0;
  std::string ownRead, otherRead;
  MotorFileRegister("own base", own, 8, false, Fill(0x41, 8, &ownWrites), Keep(&ownRead));
  MotorFileRegister("other base", other, 8, false, Fill(0x42, 8, &otherWrites), Keep(&otherRead));
  struct Case {
    int family, classInUse, place;
  };
  for (const Case& c : {Case{1, 1, 52}, Case{1, 0, 632}, Case{0, 0, own}}) {
    SCOPED_TRACE(c.place);
    InstrumentFamily = c.family;
    InstrumentClassInUse = c.classInUse;
    WriteFile(850, 0xEE);
    ASSERT_EQ(DruxGetCal(0), 0);
    ASSERT_EQ(DruxSaveCal(0), 0);
    const std::string b = Bytes();
    EXPECT_EQ(b.substr(static_cast<std::size_t>(c.place), 8), std::string(8, '\x41'));
    EXPECT_EQ(b.substr(static_cast<std::size_t>(other), 8),
              std::string(8, c.family != 0 ? '\xEE' : '\x42'));
    if (c.family != 0) {
      EXPECT_EQ(b.substr(static_cast<std::size_t>(own), 8), std::string(8, '\xEE'));
    }
    ownRead.clear();
    ASSERT_EQ(DruxGetCal(0), 0);
    EXPECT_EQ(ownRead, std::string(4, '\x41'));
  }
  InstrumentFamily = 0;
  InstrumentClassInUse = 0;
}

}  // namespace
