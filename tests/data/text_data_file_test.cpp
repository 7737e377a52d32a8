/*
 * Saves data sets as text files, reads them back and compares points, headers and raised message
 * boxes with what went in. The round trips fill ExpData[0], copy its points, save, empty the set
 * and open the file into the same set, so the copy has to be taken before the set is emptied.
 * Other tests open prepared fixtures or text built on the spot, to pin how far a malformed,
 * oversized or appended file is read. The fixture's shared state stands in for the user: answer is
 * the reply to a question, boxes collects the messages, and Remote runs a command whose result is
 * left in DDE_Return.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "data/data_commands.h"
#include "data/data_file.h"
#include "tests/data/data_test_env.h"
#include "tests/support/port_fakes.h"

namespace zt {
namespace {

// Values of DataPoint::type; they also serve as indices into DataTypeClass.
constexpr int kTextDataFileE = 0, kPR = 10, kN = 17, kMm11 = 68, kMm12 = 69, kPDevp = 184;

// The margin is relative plus a small absolute part, so that a wanted value of 0 still has some
// tolerance. For 3000.5 it is 0.030005 + 0.000001, for 0.01 about 1.1e-6, which leaves room for
// the digits lost in printing.
void ExpectNear(float got, float want, const char* what, int i) {
  EXPECT_NEAR(got, want, 1e-5 * std::fabs(want) + 1e-6) << what << " of point " << i;
}

using TextDataFileTest = DataFileTest;

TEST_F(TextDataFileTest, SpectroscopicEPointsRoundTripWithoutTypeNames) {
  SpectralUnit = 1;  // nm on screen and in the file
  DataSet& s = ExpData[0];
  std::strcpy(s.comment, "Si wafer, native oxide");
  std::strcpy(s.methodLine, "DRUXmethod[EllipsometerType=3, Isotropic, Revs=20, ZOLTA=3.698]");
  std::strcpy(s.rtMethodLine, "RTmethod[PolRT=45.00, RevsRT=10, ZOLTA=3.698]");
  AddPoint(s, MakePoint(kTextDataFileE, 3000.5f, 65, 12.345678f, 170.25f, 0.0125f, 0.25f));
  AddPoint(s, MakePoint(kTextDataFileE, 4000, 70, 20.5f, -45.125f, 0.01f, 0.1f));
  AddPoint(s, MakePoint(kTextDataFileE, 8765.4321f, 75, 33.0f, 250.0f, 0.02f, 0.3f));
  // Reference for the header fields; the points are compared with pts. Both are filled here
  // because DataSet_Delete empties s before the file is read again.
  const DataSet before = s;
  DataPoint pts[3];
  std::memcpy(pts, s.points, sizeof pts);
  const std::string path = home.file("si.dat");
  DataFileSave(&s, 1, 0, path.c_str());

  const std::string bytes = ReadFileBytes(path);
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  // The comment must be the first line and the method line the second, with CR LF between them.
  EXPECT_EQ(bytes.rfind("Si wafer, native oxide\r\nDRUXmethod[", 0), 0u) << bytes;
  // Pins the end of the header: the Original line with the file's name, the unit, then the data at
  // once. Points hold Angstrom, so 3000.5 becomes 300.05 nm, printed with six decimals, and no
  // type name precedes it.
  EXPECT_NE(bytes.find("\r\nOriginal[si.dat]\r\nnm\r\n300.050000\t65.000000\t"),
            std::string::npos)
      << bytes;
  EXPECT_NE(bytes.back(), '\n');  // no final line break

  DataSet_Delete(&s);
  DataFileOpen(&s, 0, 0, path.c_str());
  ASSERT_EQ(s.numPoints, 3);
  EXPECT_STREQ(s.comment, before.comment);
  EXPECT_STREQ(s.methodLine, before.methodLine);
  EXPECT_STREQ(s.rtMethodLine, before.rtMethodLine);
  // The set keeps the name without folder and extension, although the Original line in the file
  // has "si.dat".
  EXPECT_STREQ(s.fileName, "si");
  EXPECT_EQ(s.mode, 0);
  for (int i = 0; i < 3; ++i) {
    const DataPoint& p = s.points[i];
    EXPECT_EQ(p.type, kTextDataFileE);
    ExpectNear(p.wvl, pts[i].wvl, "wvl", i);
    ExpectNear(p.angle, pts[i].angle, "angle", i);
    ExpectNear(p.value1, pts[i].value1, "value1", i);
    ExpectNear(p.value2, pts[i].value2, "value2", i);
    ExpectNear(p.sigma1, pts[i].sigma1, "sigma1", i);
    ExpectNear(p.sigma2, pts[i].sigma2, "sigma2", i);
    EXPECT_EQ(p.ellipsometerType, 3);  // the method line's type
    EXPECT_EQ(p.selected, 1);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TextDataFileTest, NamedTypesStampsAndExtrasRoundTripInDruxDynamicMode) {
  DataSet& s = ExpData[0];
  std::strcpy(s.comment, "dynamic");
  s.mode = 6;
  s.stamp1Kind = 4;  // Vary_Parm
  s.stamp2Kind = 5;  // User1
  const int types[4] = {kTextDataFileE, kPR, kMm12, kMm11};
  // Each column gets its own offset, so a swapped or shifted column shows up. The last point (i =
  // 3), for instance, has wavelength 5030, time 4.5, stamp 6.25, extra1 10.5 and extra2 -5.5.
  for (int i = 0; i < 4; ++i) {
    DataPoint p = MakePoint(types[i], 5000 + 10 * i, 70, 0.25f + i, 10.5f + i, 0.01f, 0.02f);
    p.time = 1.5f * i;
    p.stamp = 3.25f + i;
    p.extra1 = 7.5f + i;
    p.extra2 = -2.5f - i;
    AddPoint(s, p);
  }
  DataPoint pts[4];
  std::memcpy(pts, s.points, sizeof pts);
  const std::string path = home.file("dyn.dat");
  DataFileSave(&s, 1, 0, path.c_str());
  // Mode and both stamp kinds share one header line, which is what lets the reader restore all
  // three.
  EXPECT_NE(ReadFileBytes(path).find("\r\nDRUX-dynamic, Vary_Parm, User1\r\n"), std::string::npos);

  DataSet_Delete(&s);
  DataFileOpen(&s, 0, 0, path.c_str());
  ASSERT_EQ(s.numPoints, 4);
  EXPECT_EQ(s.mode, 6);
  EXPECT_EQ(s.stamp1Kind, 4);
  EXPECT_EQ(s.stamp2Kind, 5);
  for (int i = 0; i < 4; ++i) {
    const DataPoint& p = s.points[i];
    EXPECT_EQ(p.type, types[i]);
    ExpectNear(p.wvl, pts[i].wvl, "wvl", i);
    ExpectNear(p.value1, pts[i].value1, "value1", i);
    ExpectNear(p.sigma1, pts[i].sigma1, "sigma1", i);
    // The second value and its error were set for all four points, but only types of class 1 are
    // required to bring them back.
    if (DataTypeClass[types[i]] == 1) {  // pairs carry the second value
      ExpectNear(p.value2, pts[i].value2, "value2", i);
      ExpectNear(p.sigma2, pts[i].sigma2, "sigma2", i);
    }
    ExpectNear(p.time, pts[i].time, "time", i);
    ExpectNear(p.stamp, pts[i].stamp, "stamp", i);
    ExpectNear(p.extra1, pts[i].extra1, "extra1", i);
    ExpectNear(p.extra2, pts[i].extra2, "extra2", i);
    // The mode and stamp kind of the file are also kept on each point, besides the fields of the
    // set.
    EXPECT_EQ(p.fileMode, 6);
    EXPECT_EQ(p.fileStamp1, 4);
    EXPECT_EQ(p.ellipsometerType, 255);  // no method line
  }
}

TEST_F(TextDataFileTest, NeutronAndPrismDeviationLinesKeepTheirOwnColumns) {
  DataSet& s = ExpData[0];
  std::strcpy(s.comment, "special lines");
  SpectralUnit = 2;  // eV: N stays in Angstrom
  AddPoint(s, MakePoint(kN, 4.5f, 0, 0.125f, 0, 0.002f, 0));
  DataPoint pd = MakePoint(kPDevp, 6328, 40, 1.25f, 2.5f, 0.01f, 0.02f);
  pd.extra1 = 3.5f;
  pd.extra2 = 4.5f;
  AddPoint(s, pd);
  const std::string path = home.file("special.dat");
  DataFileSave(&s, 1, 0, path.c_str());
  const std::string bytes = ReadFileBytes(path);
  // The wavelength stands as 4.5 in spite of the eV setting. The angle and the second value have
  // no column in this line: type, wavelength, value and error follow one another directly.
  EXPECT_NE(bytes.find("\r\nN\t4.5\t0.125\t0.002"), std::string::npos) << bytes;

  DataSet_Delete(&s);
  DataFileOpen(&s, 0, 0, path.c_str());
  ASSERT_EQ(s.numPoints, 2);
  EXPECT_EQ(s.points[0].type, kN);
  EXPECT_FLOAT_EQ(s.points[0].wvl, 4.5f);
  EXPECT_FLOAT_EQ(s.points[0].sigma1, 0.002f);
  const DataPoint& q = s.points[1];
  EXPECT_EQ(q.type, kPDevp);
  // This wavelength goes through eV (about 1.959) and its printed digits, so it gets a wider
  // margin than the fields that are written as they are.
  EXPECT_NEAR(q.wvl, 6328, 0.01);
  EXPECT_FLOAT_EQ(q.value2, 2.5f);
  EXPECT_FLOAT_EQ(q.extra1, 3.5f);
  EXPECT_FLOAT_EQ(q.extra2, 4.5f);
  EXPECT_FLOAT_EQ(q.sigma2, 0.02f);
}

// Two small files, A with two points and B with three.
class AppendMergeTest : public DataFileTest {
 protected:
  // The base set-up comes first so that the files are written in the state it prepares. A holds
  // 6000 and 6100, B holds 4000, 4100 and 4200: B lies wholly below A, so reading A and then B is
  // out of order unless something sorts.
  void SetUp() override {
    DataFileTest::SetUp();
    a = home.file("a.dat");
    b = home.file("b.dat");
    Write(a, "file A", 2, 6000);
    Write(b, "file B", 3, 4000);
  }
  // Builds the file through GenData[0], which leaves ExpData[0] untouched for the tests. The set
  // is emptied first, otherwise file B would also contain the points of file A. After SetUp the
  // generated set still holds B's points.
  void Write(const std::string& path, const char* comment, int n, float w0) {
    DataSet& g = GenData[0];
    DataSet_Delete(&g);
    std::strcpy(g.comment, comment);
    for (int i = 0; i < n; ++i)
      AddPoint(g, MakePoint(kTextDataFileE, w0 + 100 * i, 70, 20, 100, 0.01f, 0.1f));
    DataFileSave(&g, 1, 0, path.c_str());
  }
  std::string a, b;
};

TEST_F(AppendMergeTest, AppendedFileTakesTheNextSlotAndSavesAsTwoParts) {
  DataSet& s = ExpData[0];
  DataFileOpen(&s, 0, 0, a.c_str());
  // The second argument is the index at which reading starts to store points. Passing the current
  // count, here 2, keeps A's points; 0 would start over.
  DataFileOpen(&s, s.numPoints, 0, b.c_str());
  ASSERT_EQ(s.numPoints, 5);
  // Pass and slot count from zero, so 1 means that a second file has been added.
  EXPECT_EQ(s.passCount, 1);
  EXPECT_EQ(s.curSlot, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.points[i].fileSlot, i < 2 ? 0 : 1);
  ASSERT_NE(s.slotHeaders[0], nullptr);
  ASSERT_NE(s.slotHeaders[1], nullptr);
  EXPECT_STREQ(s.slotHeaders[0]->comment, "file A");
  EXPECT_STREQ(s.slotHeaders[1]->comment, "file B");

  const std::string c = home.file("c.dat");
  DataFileSave(&s, 1, 0, c.c_str());
  const std::string bytes = ReadFileBytes(c);
  EXPECT_EQ(bytes.rfind("file A\r\n", 0), 0u);
  // The second part carries its own header after the separator line, which is how its comment
  // survives in the joint file.
  EXPECT_NE(bytes.find("\r\nAppend Here\r\nfile B\r\n"), std::string::npos) << bytes;

  DataSet_Delete(&s);
  // A single open from index 0 must rebuild both slots from the separator alone.
  DataFileOpen(&s, 0, 0, c.c_str());
  ASSERT_EQ(s.numPoints, 5);
  EXPECT_EQ(s.curSlot, 1);
  EXPECT_EQ(s.points[4].fileSlot, 1);
  EXPECT_STREQ(s.slotHeaders[1]->comment, "file B");
}

TEST_F(AppendMergeTest, MergedFileEndsInSlotZeroAndIsSortedByExpFileMerge) {
  DataSet& s = ExpData[0];
  DataFileOpen(&s, 0, 0, a.c_str());
  ExpFileMerge(&s, s.numPoints, 1, b.c_str());
  ASSERT_EQ(s.numPoints, 5);
  EXPECT_EQ(s.curSlot, 0);
  EXPECT_EQ(s.passCount, 0);
  // Unlike an append, a merge gives the added points no slot of their own, so they can no longer
  // be told apart by file.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.points[i].fileSlot, 0);
  // Strictly rising means 4000, 4100, 4200, 6000, 6100. Without the sort, 4000 would follow 6100
  // at index 2.
  for (int i = 1; i < 5; ++i) EXPECT_LT(s.points[i - 1].wvl, s.points[i].wvl);
}

TEST_F(AppendMergeTest, AnAppendEndingAfterAppendHereAddsNothing) {
  DataSet& s = ExpData[0];
  DataFileOpen(&s, 0, 0, a.c_str());
  DataFileOpen(&s, s.numPoints, 0, Fixture("append_then_eof.dat").c_str());
  EXPECT_EQ(s.numPoints, 2);
  // The append has already begun a new slot when the file ends; with no points in it, the set must
  // go back to slot 0.
  EXPECT_EQ(s.curSlot, 0);
  EXPECT_STREQ(s.comment, "file A");  // the header of the slot returned to
  EXPECT_TRUE(SawBox("Unexpected end of file <"));
  EXPECT_TRUE(SawBox("Last line read was:\nAppend Here"));
}

TEST_F(AppendMergeTest, AMergeThatEndsEarlyKeepsThePointsItMergedInto) {
  DataSet& s = ExpData[0];
  DataFileOpen(&s, 0, 0, a.c_str());
  // The third argument selects merging. The file ends before any data, and the two points already
  // present must outlive the failed read.
  DataFileOpen(&s, s.numPoints, 1, Fixture("comment_only.dat").c_str());
  EXPECT_EQ(s.numPoints, 2);
}

// Lenient reading of odd files: each fixture with the points it yields and
// the box it raises ("" for none).
struct OddFile {
  const char* fixture;
  int points;
  const char* box;
  // May be null when the count and the box say enough. It runs only if the number of points is as
  // expected, because the checks index points without testing the range.
  std::function<void(const DataSet&)> check;
};

TEST_F(TextDataFileTest, OddAndMalformedFilesAreReadAsFarAsTheRulesAllow) {
  const OddFile cases[] = {
      {"comment_only.dat", 0, "Unexpected end of file <", nullptr},
      {"eof_after_method.dat", 0, "Unexpected end of file <", nullptr},
      {"append_then_eof.dat", 0, "Last line read was:\nAppend Here", nullptr},
      {"non_numeric.dat", 1, "", nullptr},      // "abc" leaves too few items
      {"short_line_ends.dat", 1, "", nullptr},  // a line of one item ends it
      {"unknown_type.dat", 1, "",
       [](const DataSet& s) {  // the unknown token is the wavelength
         // The unknown token reads as 0 yet still takes up a column, so everything moves one place
         // to the right: 500 lands in the angle and the last number, 0.2, in the time. That filled
         // time column is why the mode becomes 1.
         EXPECT_EQ(s.points[0].type, kTextDataFileE);
         EXPECT_FLOAT_EQ(s.points[0].wvl, 0);
         EXPECT_FLOAT_EQ(s.points[0].angle, 500);
         EXPECT_FLOAT_EQ(s.points[0].time, 0.2f);
         EXPECT_EQ(s.mode, 1);
       }},
      {"long_lines.dat", 1, "",
       [](const DataSet& s) {
         // Overlong header fields are cut, not refused: 127 characters for the comment and the
         // slot's file name, 9 for the extension, at most 498 for the method line. The data line
         // after them must still be found.
         EXPECT_EQ(std::strlen(s.comment), 127u);
         EXPECT_LE(std::strlen(s.methodLine), 498u);
         ASSERT_NE(s.slotHeaders[0], nullptr);
         EXPECT_EQ(std::strlen(s.slotHeaders[0]->fileName), 127u);
         EXPECT_EQ(std::strlen(s.slotHeaders[0]->fileExt), 9u);
         EXPECT_EQ(s.points[0].ellipsometerType, 3);
       }},
      {"long_data_line.dat", 1, "", nullptr},  // the blank rest of the line ends it
      {"nan_and_13.dat", 1, "",
       [](const DataSet& s) {
         EXPECT_FLOAT_EQ(s.points[0].wvl, 5000);  // nm
         EXPECT_FLOAT_EQ(s.points[0].sigma2, 0.2f);
       }},
      {"no_unit.dat", 1, "",
       [](const DataSet& s) {
         EXPECT_FLOAT_EQ(s.points[0].wvl, 5000);
         EXPECT_FLOAT_EQ(s.points[0].sigma1, 0.01f);
       }},
      {"e_odd_counts.dat", 2, "",
       [](const DataSet& s) {  // 3 and 9 items: no layout, so no values
         // Such lines still count as points, with their fields at zero, and raise no box.
         for (int i = 0; i < 2; ++i) {
           EXPECT_FLOAT_EQ(s.points[i].wvl, 0);
           EXPECT_FLOAT_EQ(s.points[i].angle, 0);
           EXPECT_FLOAT_EQ(s.points[i].value1, 0);
           EXPECT_FLOAT_EQ(s.points[i].time, 0);
         }
         EXPECT_EQ(s.mode, 0);
       }},
      {"n_two_numbers.dat", 1, "",
       [](const DataSet& s) {  // default error bar of a reflected intensity
         EXPECT_FLOAT_EQ(s.points[0].sigma1, (0.5f + 0.5f) * 0.02f);
       }},
      {"trig.dat", 1, "",
       [](const DataSet& s) {
         EXPECT_NEAR(s.points[0].value1, 45, 1e-4);
         EXPECT_NEAR(s.points[0].value2, 90, 1e-4);
         EXPECT_FLOAT_EQ(s.points[0].wvl, 5000);
       }},
      {"delta_wrap.dat", 2, "outside the usual range",
       [](const DataSet& s) {
         EXPECT_FLOAT_EQ(s.points[0].value2, 260);
         EXPECT_FLOAT_EQ(s.points[1].value2, 90000);  // pinned, not looped
       }},
      {"intensity_reject.dat", 1, "",
       [](const DataSet& s) { EXPECT_FLOAT_EQ(s.points[0].value1, 0.5f); }},
      {"mode_stamps.dat", 1, "",
       [](const DataSet& s) {
         // In mode 6 the extra columns fill time, stamp, extra1 and extra2, in that order.
         const DataPoint& p = s.points[0];
         EXPECT_EQ(s.mode, 6);
         EXPECT_FLOAT_EQ(p.time, 1.5f);
         EXPECT_FLOAT_EQ(p.stamp, 7);
         EXPECT_FLOAT_EQ(p.extra1, 8);
         EXPECT_FLOAT_EQ(p.extra2, 9);
       }},
  };
  for (const OddFile& c : cases) {
    SCOPED_TRACE(c.fixture);
    // Boxes and points of the previous fixture must go, or the checks for "no box" and for the
    // count would see them.
    boxes.clear();
    MethodLine_ResetForTests();  // a method line read before set the model's type
    DataSet& s = ExpData[0];
    DataSet_Delete(&s);
    DataFileOpen(&s, 0, 0, Fixture(c.fixture).c_str());
    EXPECT_EQ(s.numPoints, c.points);
    // The streamed boxes.front() is evaluated only when the expectation fails, that is, when there
    // is at least one box, so it never touches an empty container.
    if (c.box[0] == '\0')
      EXPECT_TRUE(boxes.empty()) << boxes.front();
    else
      EXPECT_TRUE(SawBox(c.box));
    if (c.check && s.numPoints == c.points) c.check(s);
  }
}

TEST_F(TextDataFileTest, FullArrayAsksBeforeGrowing) {
  // Limit and capacity are lowered before the allocation, so the array has room for four points
  // and a file of six overruns it.
  DataPointLimits.abs_min = 4;
  DataPointCapacity = 4;
  DataSet_Allocate(&ExpData[0], 0, 0);
  std::string text = "six points\r\nAngstroms";
  // The line break goes in front of each point, so the text ends right after the last number, as
  // saved files do.
  for (int i = 0; i < 6; ++i) text += "\r\n" + std::to_string(5000 + i) + "\t70\t20\t100";
  const std::string path = home.file("six.dat");
  WriteFileBytes(path, text);

  answer = IDNO;
  DataFileOpen(&ExpData[0], 0, 0, path.c_str());
  EXPECT_EQ(ExpData[0].numPoints, 4);
  EXPECT_TRUE(SawBox("Maximum # of data points exceeded."));

  boxes.clear();
  // The second open starts at index 0 and so replaces the four points kept before. One box is
  // expected in all: growing once must make enough room for the remaining points.
  answer = IDYES;
  DataFileOpen(&ExpData[0], 0, 0, path.c_str());
  EXPECT_EQ(ExpData[0].numPoints, 6);
  EXPECT_GT(DataPointCapacity.load(), 6);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(TextDataFileTest, GrowthBeyondTheAbsoluteMaximumIsReported) {
  // With all three limits at 4 there is no room to grow, so the reader reports the maximum and
  // keeps the first four of the six points.
  DataPointLimits = {4, 4, 4};
  DataPointCapacity = 4;
  DataSet_Allocate(&ExpData[0], 0, 0);
  std::string text = "too many\r\nAngstroms";
  for (int i = 0; i < 6; ++i) text += "\r\n" + std::to_string(5000 + i) + "\t70\t20\t100";
  const std::string path = home.file("many.dat");
  WriteFileBytes(path, text);
  DataFileOpen(&ExpData[0], 0, 0, path.c_str());
  EXPECT_EQ(ExpData[0].numPoints, 4);
  EXPECT_TRUE(SawBox("Absolute maximum # of data points exceeded."));
}

TEST_F(TextDataFileTest, RemoteCommandsTakeTheFileAndOptionsFromTheArguments) {
  const std::string path = home.file("Remote.dat");
  DataSet& g = GenData[0];
  std::strcpy(g.comment, "remote");
  AddPoint(g, MakePoint(kTextDataFileE, 5000, 70, 20, 100, 0.01f, 0.1f));
  AddPoint(g, MakePoint(kTextDataFileE, 6000, 70, 21, 101, 0.01f, 0.1f));
  // No extension: a set of mode 0 is saved as text.
  Remote("file=" + home.file("Remote"), [] { DDE_GenSave(); });
  EXPECT_EQ(DDE_Return, "OK");
  // The file is found under the name with ".dat", which the command must have added itself.
  EXPECT_FALSE(ReadFileBytes(path).empty());

  Remote("file=" + path + ", timestamp=5, aoistamp=60", [] { DDE_ExpOpen(); });
  DataSet& s = ExpData[0];
  ASSERT_EQ(s.numPoints, 2);
  EXPECT_EQ(s.mode, 6);
  // The given time stamp appears in both time and extra1, and the given angle replaces the 70 in
  // the file.
  EXPECT_FLOAT_EQ(s.points[1].time, 5);
  EXPECT_FLOAT_EQ(s.points[1].extra1, 5);
  EXPECT_FLOAT_EQ(s.points[1].angle, 60);

  // Counts build on one another: 2 points opened, 2 merged, 2 appended. Merging stays in slot 0,
  // so the append is the first to open slot 1.
  Remote("file=" + path + ", merge", [] { DDE_ExpOpen(); });
  EXPECT_EQ(s.numPoints, 4);
  Remote("file=" + path, [] { DDE_ExpAppend(); });
  EXPECT_EQ(s.numPoints, 6);
  EXPECT_EQ(s.points[5].fileSlot, 1);

  // Under remote control an error goes into DDE_Return instead of a box, which the final check on
  // boxes confirms.
  Remote("file=" + Fixture("comment_only.dat"), [] { DDE_GenOpen(); });
  EXPECT_EQ(DDE_Return, "Error: Unexpected end of file <" + Fixture("comment_only.dat") +
                            "> encountered.");
  Remote("file=" + home.file("missing.dat"), [] { DDE_GenOpen(); });
  EXPECT_EQ(DDE_Return, "Error: Could not open file <" + home.file("missing.dat") + ">.");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TextDataFileTest, ModeZeroUserStampsComeBackAsTheColumnRulesSay) {
  DataSet& s = ExpData[0];
  std::strcpy(s.comment, "user stamps");
  s.stamp1Kind = 5;  // User1: a stamp column
  s.stamp2Kind = 8;  // User12: extra2 and extra1 follow
  DataPoint p = MakePoint(kTextDataFileE, 5000, 70, 20, 100, 0.01f, 0.1f);
  // Three different values show which written column ends up in which field after reading.
  p.stamp = 1.25f;
  p.extra1 = 2.5f;
  p.extra2 = 3.75f;
  AddPoint(s, p);
  const std::string path = home.file("user.dat");
  DataFileSave(&s, 1, 0, path.c_str());
  // Mode 0 has no name, so the line begins with the comma before the first stamp kind.
  EXPECT_NE(ReadFileBytes(path).find("\r\n, User1, User12\r\n"), std::string::npos);
  DataSet_Delete(&s);
  DataFileOpen(&s, 0, 0, path.c_str());
  ASSERT_EQ(s.numPoints, 1);
  EXPECT_FLOAT_EQ(s.points[0].extra2, 3.75f);
  EXPECT_FLOAT_EQ(s.points[0].stamp, 2.5f);  // the last column, extra1 as written
}

// Kept at namespace scope so that the dialog lambda can use it without a capture.
std::string g_dialogPath;

TEST_F(TextDataFileTest, InteractiveSaveOfDynamicDataAsksWhetherToSaveAll) {
  zt::FakeWindowPort windows;
  windows.dataFileDialog = [](int, const std::string&, std::string& path) {
    path = g_dialogPath;
    return 1;
  };
  // Declared after windows and therefore destroyed before it, so the port is not left registered
  // with a fake that is gone.
  zt::ScopedPort<WindowPort> registered(windows);
  g_dialogPath = home.file("picked.dat");
  DataSet& s = ExpData[0];
  s.mode = 1;
  for (int i = 0; i < 4; ++i) {
    DataPoint p = MakePoint(kTextDataFileE, 5000 + i, 70, 20, 100, 0.01f, 0.1f);
    // Selects points 1 and 3, the two that must remain when the answer is no.
    p.selected = i % 2;
    AddPoint(s, p);
  }
  answer = IDNO;  // only the selected points
  // No path is passed, so the name comes from the fake dialog.
  DataFileSave(&s, 0, 0);
  EXPECT_TRUE(SawBox("Save all experimental data?"));
  DataSet_Delete(&s);
  DataFileOpen(&s, 0, 0, g_dialogPath.c_str());
  EXPECT_EQ(s.numPoints, 2);
}

TEST_F(TextDataFileTest, SaveLogWritesTheFileAndTitleToTheLog) {
  DataSet& s = ExpData[0];
  std::strcpy(s.comment, "logged run");
  AddPoint(s, MakePoint(kTextDataFileE, 5000, 70, 20, 100, 0.01f, 0.1f));
  const std::string path = home.file("logged.dat");
  Remote("file=" + path, [] { DDE_ExpSaveLog(); });
  EXPECT_EQ(DDE_Return, "OK");
  // The log entry is the full path, two spaces and the comment of the set.
  EXPECT_NE(ReadFileBytes(home.file("current.log")).find("File " + path + "  logged run"),
            std::string::npos);
}

TEST_F(TextDataFileTest, WithoutAFileDialogAnInteractiveOpenIsCancelled) {
  // A null path asks for the dialog, and none is registered in this test. The open must then end
  // quietly, with no points and no box.
  DataFileOpen(&ExpData[0], 0, 0, nullptr);
  EXPECT_EQ(ExpData[0].numPoints, 0);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace zt
