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

#include <sys/stat.h>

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

// A save that would write the bytes the file holds writes nothing (the
// file is not replaced: the same inode), and one failed write now and then
// does not matter to it; the next change is written again.
TEST_F(MotorFileTest, ASaveThatChangesNoByteLeavesTheFileInPlace) {
  WriteFile(900, 0xEE);
  ASSERT_EQ(DruxGetCal(0), 0);
  ASSERT_EQ(DruxSaveCal(1), 0);
  const std::string saved = Bytes();
  const auto inode = [] {
    struct stat st {};
    return ::stat(MotorCnfPath().c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t before = inode();
  ASSERT_NE(before, ino_t{0});
  platform::SetAtomicWriteFailureForTests(0);
  EXPECT_EQ(DruxSaveCal(1), 0);
  EXPECT_EQ(SaveCal(), 0);
  platform::SetAtomicWriteFailureForTests(-1);
  EXPECT_EQ(inode(), before);
  EXPECT_EQ(Bytes(), saved);
  EXPECT_EQ(written[1], 3);  // every save still asked each record
  HardwareUserNameSet("Grace");
  ASSERT_EQ(SaveCal(), 0);
  EXPECT_NE(inode(), before);
  EXPECT_EQ(Bytes().substr(52, 6), std::string("Grace\0", 6));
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

// "motor_i.cnf" with an instrument class in use holds only the current angle
// base's record, at 52; another base's place is not written. "motor_s.cnf"
// keeps every base at its own.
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
  for (const Case& c : {Case{1, 1, 52}, Case{0, 0, own}}) {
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

// An independent little-endian encoding of a double.
std::string LittleDouble(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  std::string out;
  for (int k = 0; k < 8; ++k) out += static_cast<char>((bits >> (8 * k)) & 0xFF);
  return out;
}

// Without an instrument class "motor_i.cnf" keeps no angle base record but
// the angle of incidence as a double at 632; reading sets it to 75 first,
// so a file too short for the place gives 75; no file leaves it alone.
TEST_F(MotorFileTest, TheMultichannelFileWithoutAClassKeepsTheAngleOfIncidenceAt632) {
  InstrumentFamily = 1;
  InstrumentClassInUse = 0;
  const int own = CurrentAngleBase()->recordOffset;
  int ownWrites = 0;
  std::string ownRead;
  MotorFileRegister("own base", own, 8, false, Fill(0x41, 8, &ownWrites), Keep(&ownRead));
  WriteFile(850, 0xEE);
  ASSERT_EQ(DruxGetCal(0), 0);
  LastRequestedAngle = 63.25;
  ASSERT_EQ(DruxSaveCal(0), 0);
  std::string b = Bytes();
  EXPECT_EQ(b.substr(632, 8), LittleDouble(63.25));
  EXPECT_EQ(b.substr(52, 8), std::string(8, '\xEE'));
  EXPECT_EQ(b.substr(static_cast<std::size_t>(own), 8), std::string(8, '\xEE'));
  EXPECT_EQ(ownWrites, 0);

  struct Case {
    std::size_t size;  // 0: no file
    double stored, expected;
  };
  for (const Case& c : {Case{850, 58.5, 58.5}, Case{636, 58.5, 75.0}, Case{0, 0, 41.0}}) {
    SCOPED_TRACE(c.size);
    std::filesystem::remove(MotorCnfPath());
    if (c.size != 0) {
      std::string file(850, '\0');
      file.replace(632, 8, LittleDouble(c.stored));
      zt::WriteFileBytes(MotorCnfPath(), file.substr(0, c.size));
    }
    LastRequestedAngle = 41.0;
    DruxGetCal(0);
    EXPECT_EQ(LastRequestedAngle, c.expected);
    EXPECT_TRUE(ownRead.empty());
  }
  InstrumentFamily = 0;
}

// "motor_i.cnf" puts the tilt stage's record right after the Z stage's at
// 500, field by field: with the 24-byte Z record at 524, where files already
// written hold it, with a shorter one right where it ends. "motor_s.cnf"
// keeps the tilt record at 524.
TEST_F(MotorFileTest, TheMultichannelTiltRecordFollowsTheZRecord) {
  struct Case {
    int family, zLength, tiltPlace;
  };
  for (const Case& c : {Case{1, 24, 524}, Case{1, 16, 516}, Case{0, 16, 524}}) {
    SCOPED_TRACE(c.zLength);
    InstrumentFamily = c.family;
    InstrumentClassInUse = 0;
    int zWrites = 0, tiltWrites = 0;
    std::string zRead, tiltRead;
    MotorFileRegister("ZStage:500A", 500, c.zLength, false, Fill(0x51, c.zLength, &zWrites),
                      Keep(&zRead));
    MotorFileRegister("SampleTilt:524A", 524, 24, false, Fill(0x52, 24, &tiltWrites),
                      Keep(&tiltRead));
    // A file as the earlier layout wrote it: Z at 500, tilt at 524.
    std::string old(850, '\xEE');
    old.replace(500, 4, "ZZZZ");
    old.replace(524, 4, "TTTT");
    zt::WriteFileBytes(MotorCnfPath(), old);
    ASSERT_EQ(DruxGetCal(0), 0);
    EXPECT_EQ(zRead, "ZZZZ");
    EXPECT_EQ(tiltRead, c.tiltPlace == 524 ? "TTTT" : std::string(4, '\xEE'));
    ASSERT_EQ(DruxSaveCal(0), 0);
    const std::string b = Bytes();
    EXPECT_EQ(b.substr(500, static_cast<std::size_t>(c.zLength)),
              std::string(static_cast<std::size_t>(c.zLength), '\x51'));
    EXPECT_EQ(b.substr(static_cast<std::size_t>(c.tiltPlace), 24), std::string(24, '\x52'));
    tiltRead.clear();
    ASSERT_EQ(DruxGetCal(0), 0);
    EXPECT_EQ(tiltRead, std::string(4, '\x52'));
    MotorFileUnregister("ZStage:500A");
    MotorFileUnregister("SampleTilt:524A");
  }
  InstrumentFamily = 0;
}

}  // namespace
