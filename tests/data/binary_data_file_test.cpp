/*
 * Saves data sets to binary files, checks the bytes at fixed offsets and reads the files back, and
 * also feeds hand-built images to the reader. Both directions work on ExpData[0], so a test
 * deletes the set between saving and opening to be sure that the points come from the file. The
 * fixture's boxes list collects the messages raised on the way; successful reads leave it empty,
 * and the failure tests search it for the expected text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "data/binary_data_file.h"
#include "platform/atomic_file.h"
#include "data/data_file.h"
#include "tests/data/data_test_env.h"

namespace zt {
namespace {

// Builds a file image field by field, little-endian.
struct Bytes {
  std::string b;
  // Shifting the unsigned value writes the low byte first on any host, and negative markers keep
  // their two's complement pattern: -10 becomes F6 FF FF FF. Returning the object lets calls be
  // chained in file order.
  Bytes& Int(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b += static_cast<char>((u >> (8 * i)) & 0xff);
    return *this;
  }
  // Copies the bit pattern instead of converting the number, so the float goes through the same
  // byte order as Int.
  Bytes& Float(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return Int(static_cast<std::int32_t>(u));
  }
  // Fills exactly room bytes, cutting longer text and padding shorter text with zeros. Text that
  // fills the field gets no terminating zero.
  Bytes& Text(const std::string& t, std::size_t room) {
    std::string f = t.substr(0, room);
    f.resize(room, '\0');
    b += f;
    return *this;
  }
};

// Reads the four bytes back low byte first. The step through unsigned char stops bytes of 0x80 and
// above from being sign-extended into the higher bits. The caller must make sure that at + 4 does
// not pass the end.
std::int32_t IntAt(const std::string& b, std::size_t at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return static_cast<std::int32_t>(u);
}

using BinaryDataFileTest = DataFileTest;

// 3 wavelengths x 4 times of one type in a dynamic set.
void FillDynamic(DataSet& s, int advDynMode) {
  std::strcpy(s.comment, "growth run");
  std::strcpy(s.methodLine, "DRUXmethod[EllipsometerType=2, Revs=10]");
  s.mode = 1;
  s.advDynMode = advDynMode;
  // Time is the outer loop, so point i has time index i / 3 and wavelength index i % 3. The values
  // depend on both, which exposes a swapped or shifted point after reading.
  for (int t = 0; t < 4; ++t)
    for (int w = 0; w < 3; ++w) {
      DataPoint p = MakePoint(0, 4000.0f + 1000 * w, 70.5f, 10.0f + t + 0.1f * w,
                              120.0f - t, 0.01f * (w + 1), 0.1f * (t + 1));
      p.time = 0.5f * t;
      p.extra1 = 100.0f + t;
      p.extra2 = 200.0f + w;
      AddPoint(s, p);
    }
}

TEST_F(BinaryDataFileTest, DynamicSetRoundTripsThroughTheCurrentLayout) {
  DataSet& s = ExpData[0];
  FillDynamic(s, 0);
  // The expected points are copied out first, because the set is deleted and refilled from the
  // file before the comparison.
  DataPoint pts[12];
  std::memcpy(pts, s.points, sizeof pts);
  const std::string path = home.file("run.bdt");
  DataFileSave(&s, 1, 0, path.c_str());

  const std::string b = ReadFileBytes(path);
  // comment, method record, end marker, type, angle, n, 3 wavelengths, 4 x (time + 12 floats)
  ASSERT_EQ(b.size(), 80u + 4 + 500 + 4 + 4 + 4 + 4 + 12 + 4 * (4 + 3 * 16));
  EXPECT_EQ(b.substr(0, 10), std::string("growth run"));
  // The marker -1 opens the 500-byte method record at offset 84, so the next marker, -10, lies at
  // 584. Type follows at 588, angle at 592 and the count at 596. Each of the 4 spectra holds one
  // time and 3 x 4 floats.
  EXPECT_EQ(IntAt(b, 80), -1);
  EXPECT_EQ(IntAt(b, 584), -10);
  EXPECT_EQ(IntAt(b, 592 + 4), 3);  // n after type and angle

  DataSet_Delete(&s);
  DataFileOpen(&s, 0, 0, path.c_str());
  ASSERT_EQ(s.numPoints, 12);
  EXPECT_STREQ(s.comment, "growth run");
  EXPECT_STREQ(s.methodLine, "DRUXmethod[EllipsometerType=2, Revs=10]");
  EXPECT_EQ(s.mode, 1);
  for (int i = 0; i < 12; ++i) {
    const DataPoint& p = s.points[i];
    EXPECT_EQ(p.wvl, pts[i].wvl) << i;
    EXPECT_EQ(p.time, pts[i].time) << i;
    EXPECT_EQ(p.value1, pts[i].value1) << i;
    EXPECT_EQ(p.value2, pts[i].value2) << i;
    EXPECT_EQ(p.sigma1, pts[i].sigma1) << i;
    EXPECT_EQ(p.sigma2, pts[i].sigma2) << i;
    EXPECT_EQ(p.angle, 70.5f);
    EXPECT_EQ(p.ellipsometerType, 2);
    EXPECT_EQ(p.fileMode, 1);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(BinaryDataFileTest, AdvancedDynamicModeCarriesTheExtraValues) {
  DataSet& s = ExpData[0];
  FillDynamic(s, 2);
  // Without a method line there is no -1 record, so the stamp marker -3 comes right after the
  // comment, followed by its kind and the marker -12. Each point now takes six floats, or 24
  // bytes, because the two extra values are stored too.
  s.methodLine[0] = '\0';
  s.stamp1Kind = 2;
  const std::string path = home.file("adv.bdt");
  DataFileSave(&s, 1, 0, path.c_str());
  const std::string b = ReadFileBytes(path);
  EXPECT_EQ(IntAt(b, 80), -3);
  EXPECT_EQ(IntAt(b, 84), 2);
  EXPECT_EQ(IntAt(b, 88), -12);
  ASSERT_EQ(b.size(), 80u + 8 + 4 + 4 + 4 + 4 + 12 + 4 * (4 + 3 * 24));

  DataSet_Delete(&s);
  DataFileOpen(&s, 0, 0, path.c_str());
  ASSERT_EQ(s.numPoints, 12);
  EXPECT_EQ(s.advDynMode, 2);
  EXPECT_EQ(s.stamp1Kind, 2);
  // Point 7 is 2 * 3 + 1, the third time and second wavelength, hence 100 + 2 and 200 + 1.
  EXPECT_EQ(s.points[7].extra1, 102.0f);
  EXPECT_EQ(s.points[7].extra2, 201.0f);
  EXPECT_EQ(s.points[7].ellipsometerType, 255);
}

TEST_F(BinaryDataFileTest, OnlySelectedPointsAreSavedUnlessAllAre) {
  DataSet& s = ExpData[0];
  FillDynamic(s, 0);
  // The first six points are two complete times of three wavelengths, so the selection still forms
  // a full grid.
  for (int i = 0; i < 12; ++i) s.points[i].selected = i < 6 ? 1 : 0;
  const std::string path = home.file("sel.bdt");
  Remote("file=" + path, [] { DataFileSave(&ExpData[0], 0, 1); });
  DataSet_Delete(&s);
  DataFileOpen(&s, 0, 0, path.c_str());
  EXPECT_EQ(s.numPoints, 6);
}

TEST_F(BinaryDataFileTest, OlderLayoutIsReadRecordByRecord) {
  Bytes f;
  // Here the type and angle follow the stamp kind directly, with no layout marker between them.
  // Each record is six floats starting with the wavelength and ending with the time, so k = 2
  // gives 5002 and 4.
  f.Text("old form", 80).Int(-3).Int(1).Int(4).Float(60);
  for (int k = 0; k < 3; ++k)
    f.Float(5000 + k).Float(0.1f * k).Float(0.2f).Float(0.01f).Float(0.02f).Float(k * 2.0f);
  f.b += "\x01\x02\x03";  // a record cut short by the end of the file
  const std::string path = home.file("old.bdt");
  WriteFileBytes(path, f.b);
  DataSet& s = ExpData[0];
  DataFileOpen(&s, 0, 0, path.c_str());
  ASSERT_EQ(s.numPoints, 3);
  EXPECT_EQ(s.stamp1Kind, 1);
  EXPECT_EQ(s.points[2].type, 4);
  EXPECT_EQ(s.points[2].wvl, 5002.0f);
  EXPECT_EQ(s.points[2].time, 4.0f);
  EXPECT_EQ(s.points[2].angle, 60.0f);
  EXPECT_TRUE(boxes.empty());
}

// Malformed images: points kept and the box raised.
struct BadImage {
  const char* name;
  std::string image;
  int points;
  const char* box;
};

// Each row gives an image, the number of points that must survive and the start of the expected
// message; an empty message means that no box may appear. The cut spectrum has a time, four floats
// for the first point and one float of the second, so one point is kept. The long method text is
// cut to 500 bytes without a terminating zero, which tests that the reader ends the string itself.
TEST_F(BinaryDataFileTest, MalformedFilesAreRefusedWithoutOverrun) {
  const std::string longMethod = "DRUXmethod[" + std::string(600, 'x');
  const BadImage cases[] = {
      {"short comment", std::string(40, 'c'), 0, "Unexpected end of file <"},
      {"no type", Bytes().Text("c", 80).Int(-5).b, 0, "Unexpected end of file <"},
      {"type past the table", Bytes().Text("c", 80).Int(-10).Int(200).Float(70).Int(0).b, 0,
       "Invalid data type 200 in binary data file <"},
      {"stamp kind past the list", Bytes().Text("c", 80).Int(-3).Int(99).b, 0,
       "Invalid stamp kind 99 in binary data file <"},
      {"negative count", Bytes().Text("c", 80).Int(-10).Int(0).Float(70).Int(-5).b, 0,
       "Invalid wavelength count -5"},
      {"count past every capacity", Bytes().Text("c", 80).Int(-10).Int(0).Float(70).Int(0x7fffffff).b,
       0, "Absolute maximum # of wavelengths exceeded"},
      {"count the capacity must grow for",
       Bytes().Text("c", 80).Int(-10).Int(0).Float(70).Int(600).b, 0, "Unexpected end of file <"},
      {"wavelengths cut short",
       Bytes().Text("c", 80).Int(-10).Int(0).Float(70).Int(3).Float(5000).b, 0,
       "Unexpected end of file <"},
      {"spectrum cut short",
       Bytes().Text("c", 80).Int(-10).Int(0).Float(70).Int(2).Float(5000).Float(6000)
           .Float(0).Float(1).Float(2).Float(3).Float(4).Float(5).b,
       1, ""},
      {"over-long method record",
       Bytes().Text("c", 80).Int(-1).Text(longMethod, 500).Int(-10).Int(0).Float(70).Int(0).b, 0,
       ""},
  };
  for (const BadImage& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    const std::string path = home.file("bad.bdt");
    WriteFileBytes(path, c.image);
    DataSet& s = ExpData[0];
    DataSet_Delete(&s);
    DataFileOpen(&s, 0, 0, path.c_str());
    EXPECT_EQ(s.numPoints, c.points);
    EXPECT_LT(WvlCapacity.load(), 1000);  // a refused count grew nothing
    EXPECT_LT(std::strlen(s.methodLine), sizeof s.methodLine);
    if (c.box[0] == '\0') {
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_TRUE(SawBox(c.box)) << (boxes.empty() ? "no box" : boxes.front());
      if (std::string(c.box).find("binary data file <") != std::string::npos) {
        EXPECT_TRUE(SawBox(path));
      }
    }
  }
}

TEST_F(BinaryDataFileTest, AFailedWriteIsReported) {
  DataSet& s = ExpData[0];
  FillDynamic(s, 0);
  DataFileSave(&s, 1, 0, home.file("no/such/folder/x.bdt").c_str());
  EXPECT_TRUE(SawBox("Could not open file"));
  boxes.clear();
  // A full disk midway: the reply names the failure and the old file stays.
  const std::string path = home.file("x.bdt");
  WriteFileBytes(path, "the old file");
  // The forced failure is switched off again with -1 before the checks, so later writes are not
  // affected by it.
  platform::SetAtomicWriteFailureForTests(100);
  DataFileSave(&s, 1, 0, path.c_str());
  platform::SetAtomicWriteFailureForTests(-1);
  EXPECT_TRUE(SawBox("Could not write to file. <" + path + ">"));
  EXPECT_EQ(ReadFileBytes(path), "the old file");
}

TEST_F(BinaryDataFileTest, RemoteSaveWithoutExtensionPicksBinaryOnlyForOneTypeDynamicSets) {
  DataSet& s = ExpData[0];
  FillDynamic(s, 0);
  Remote("file=" + home.file("auto"), [] { DataFileSave(&ExpData[0], 0, 0); });
  EXPECT_FALSE(ReadFileBytes(home.file("auto.bdt")).empty());
  // One point of another type makes the set mixed, and the same save then chooses the text
  // extension .dat.
  s.points[3].type = 1;
  Remote("file=" + home.file("mixed"), [] { DataFileSave(&ExpData[0], 0, 0); });
  EXPECT_FALSE(ReadFileBytes(home.file("mixed.dat")).empty());
}

}  // namespace
}  // namespace zt
