// The Halvora exchange: the scrambled word stream, export and import, and
// the refusal of broken files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/str_utils.h"
#include "data/data_file.h"
#include "platform/file_dialog.h"
#include "platform/paths.h"
#include "tests/data/data_services_env.h"

namespace {

using zt::AddPoint;
using zt::MakePoint;
namespace fs = std::filesystem;

// Gives each test its own export and import folder under home. They are kept apart so that a file
// found in importDir can only come from an import, which the tests for refused files count on.
class HalvoraTest : public zt::DataServicesTest {
 protected:
  void SetUp() override {
    zt::DataServicesTest::SetUp();
    exportDir = home.file("export");
    importDir = home.file("import");
    fs::create_directories(exportDir);
    fs::create_directories(importDir);
    // HalvoraExchange is global, so the folder has to be set for each test. The tests that call
    // HalvoraExportFile directly go through no dialog and find their output here.
    HalvoraExchange.exportFolder = exportDir;
  }
  void TearDown() override {
    // The responders set by the tests capture locals of the test by reference. Dropping the
    // responder here keeps a later dialog from calling one whose locals are gone.
    platform::SetFileDialogResponder(nullptr);
    zt::DataServicesTest::TearDown();
  }
  // Writes a stream file by the given writer.
  template <class F>
  std::string WriteStream(const std::string& name, F write) {
    // Binary mode keeps the scrambled bytes as they are; a text mode could translate some of them
    // on Windows. The writer must call Finish() itself, as this helper only closes the file.
    const std::string path = home.file(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    HalvoraStream s(f);
    write(s);
    std::fclose(f);
    return path;
  }
  int FilesIn(const std::string& dir) const {
    int n = 0;
    // Counts the regular files directly in dir; subfolders are neither counted nor entered.
    for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  std::string exportDir, importDir;
};

TEST_F(HalvoraTest, WordsAreWrittenMostSignificantByteFirstAndScrambled) {
  const std::string plain = WriteStream("plain.bin", [](HalvoraStream& s) {
    s.PutInt(0x01020304);
    s.Finish();
  });
  const std::string zero = WriteStream("zero.bin", [](HalvoraStream& s) {
    s.PutInt(0);
    s.Finish();
  });
  // With the same key on the first word of both files, XOR cancels it: (p ^ k) ^ (0 ^ k) = p. The
  // first four bytes must then give 1, 2, 3, 4, which shows the byte order without the test
  // knowing the key. The check words differ with the content and are not compared.
  const std::string a = zt::ReadFileBytes(plain), b = zt::ReadFileBytes(zero);
  ASSERT_EQ(a.size(), 8u) << "one word and the check word";
  // The key is what the zero word shows; the plain word under it is 01 02 03 04.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(static_cast<unsigned char>(a[i] ^ b[i]), i + 1) << "byte " << i;
}

TEST_F(HalvoraTest, StreamValuesReadBackAcrossWordBoundaries) {
  const std::string path = WriteStream("values.bin", [](HalvoraStream& s) {
    s.PutString("A\xC5 \xB1\xB5\xE9");
    s.PutInt(-7);
    s.PutFloat(3.25f);
    s.PutByte(9);
    s.PutString("");
    s.Finish();
  });
  std::FILE* f = std::fopen(path.c_str(), "rb");
  HalvoraStream s(f);
  // The target of the empty string starts as "x", so GetString has to clear it and not merely
  // leave it alone.
  std::string text, empty = "x";
  std::int32_t i = 0;
  float v = 0;
  std::uint8_t b = 0;
  // The stream carries no type marks that the test could go by, so the reads must follow the order
  // of the writes. The && chain stops at the first read that fails.
  EXPECT_TRUE(s.GetString(text) && s.GetInt(i) && s.GetFloat(v) && s.GetByte(b) &&
              s.GetString(empty));
  std::fclose(f);
  // Characters outside ASCII come back as plain substitutes, one for one: C5 as A, B1 as +, B5 as
  // u, and E9, which has no substitute here, as a space. The length stays six.
  EXPECT_EQ(text, "AA +u ");
  EXPECT_EQ(i, -7);
  EXPECT_EQ(v, 3.25f);
  EXPECT_EQ(b, 9);
  EXPECT_EQ(empty, "");
}

// Adds 3 angles by 4 wavelengths, 12 points, with the wavelength running fastest. Both values
// depend on both axes, so swapped axes would show up in a comparison. The counter k also advances
// on the skipped cell, so skipAt is an index into the full grid: 5 = 1 * 4 + 1 is 70 degrees, 5000
// A. The default of -1 matches no cell.
void AddAngleGrid(DataSet& s, int skipAt = -1) {
  int k = 0;
  for (float a : {65.0f, 70.0f, 75.0f})
    for (float w : {4000.0f, 5000.0f, 6000.0f, 7000.0f}) {
      if (k++ == skipAt) continue;
      AddPoint(s, MakePoint(0, w, a, 10 + w / 1000 + a / 7, 100 + a / 3 - w / 500, 0.01f, 0.02f));
    }
}

TEST_F(HalvoraTest, ExportThenImportReproducesThePsiDeltaGrid) {
  DataSet& s = ExpData[0];
  std::strcpy(s.comment, "three angles");
  std::strcpy(s.methodLine, "DRUXmethod[EllipsometerType=0, OffsetMode=1,]");
  AddAngleGrid(s);
  // A copy is needed because DataFileOpen below loads the imported file into the same set and
  // overwrites these points.
  std::vector<DataPoint> before(s.points, s.points + s.numPoints);
  // The test never writes grid.dat: the points come from ExpData[0], and the path supplies the
  // stem for grid.SE.
  ASSERT_EQ(HalvoraExportFile(home.file("grid.dat")), 1);
  const std::string se = exportDir + "/grid.SE";
  ASSERT_TRUE(fs::exists(se));
  ASSERT_EQ(HalvoraImportFile(se, importDir + "/"), 1);
  const std::string dat = importDir + "/grid.dat";
  ASSERT_TRUE(fs::exists(dat));
  const std::string text = zt::ReadFileBytes(dat);
  // The line went in with type 0 and offset mode 1. The round trip replaces both values and keeps
  // the rest of the line.
  EXPECT_NE(text.find("DRUXmethod[EllipsometerType=4, OffsetMode=5,]"), std::string::npos) << text;
  DataFileOpen(&s, 0, 0, dat.c_str());
  ASSERT_EQ(s.numPoints, 12);
  for (const DataPoint& want : before) {
    bool found = false;
    for (int i = 0; i < s.numPoints; ++i) {
      const DataPoint& p = s.points[i];
      // Points are looked up by wavelength and angle, so the import may order them differently.
      // Exact comparison works because these are whole numbers that a float and the text both hold
      // exactly.
      if (p.wvl != want.wvl || p.angle != want.angle) continue;
      found = true;
      // The text file carries six decimals, so values may differ from the originals by rounding;
      // the tolerances leave room for that.
      EXPECT_NEAR(p.value1, want.value1, 1e-5);
      EXPECT_NEAR(p.value2, want.value2, 1e-5);
      EXPECT_NEAR(p.sigma1, want.sigma1, 1e-6);
      EXPECT_NEAR(p.sigma2, want.sigma2, 1e-6);
    }
    EXPECT_TRUE(found) << want.wvl << " " << want.angle;
  }
}

TEST_F(HalvoraTest, AnAngleGridWithAHoleDropsThatWavelengthWithAWarning) {
  AddAngleGrid(ExpData[0], 5);  // 5000 A at 70 degrees is missing
  ASSERT_EQ(HalvoraExportFile(home.file("hole.dat")), 1);
  EXPECT_TRUE(SawBox("Some data points will be removed"));
  // The import folder is passed without a trailing slash here and with one in the test above; both
  // forms must work.
  ASSERT_EQ(HalvoraImportFile(exportDir + "/hole.SE", importDir), 1);
  DataFileOpen(&ExpData[0], 0, 0, (importDir + "/hole.dat").c_str());
  // Of the 11 points, the two left at 5000 A go as well, since a wavelength must have all three
  // angles. That leaves 3 wavelengths by 3 angles, 9 points.
  EXPECT_EQ(ExpData[0].numPoints, 9);
  for (int i = 0; i < ExpData[0].numPoints; ++i) EXPECT_NE(ExpData[0].points[i].wvl, 5000);
}

TEST_F(HalvoraTest, TimeGridsMustBeRectangularAndBecomeBinaryFiles) {
  DataSet& s = ExpData[0];
  s.mode = kModeDynamic;
  for (int t = 0; t < 10; ++t)
    for (int w = 0; w < 100; ++w) {
      DataPoint p = MakePoint(0, 3000.0f + 10.0f * w, 70, 20 + t, 90 + w * 0.1f, 0.01f, 0.02f);
      p.time = static_cast<float>(t);
      AddPoint(s, p);
    }
  ASSERT_EQ(HalvoraExportFile(home.file("dyn.bdt")), 1);
  ASSERT_EQ(HalvoraImportFile(exportDir + "/dyn.iSE", importDir), 1);
  const std::string bdt = importDir + "/dyn.bdt";
  DataFileOpen(&s, 0, 0, bdt.c_str());
  ASSERT_EQ(s.numPoints, 1000);
  // Time is the outer loop, so index 999 is t = 9 and w = 99, with a second value of 90 + 9.9 =
  // 99.9.
  EXPECT_EQ(s.points[999].time, 9);
  EXPECT_NEAR(s.points[999].value2, 90 + 99 * 0.1f, 1e-4);
  EXPECT_NEAR(s.points[999].sigma1, 0.01f, 1e-7);
  // One point missing: refused.
  --s.numPoints;
  // The set now has 999 points, so the last time has only 99 wavelengths. A hole in an angle grid
  // costs one wavelength and a warning, while a hole in a time grid stops the whole export.
  EXPECT_EQ(HalvoraExportFile(home.file("dyn2.bdt")), 0);
  EXPECT_TRUE(SawBox("must contain a rectangular grid"));
  EXPECT_FALSE(fs::exists(exportDir + "/dyn2.iSE"));
}

TEST_F(HalvoraTest, TheExtensionDecidesTextOrBinaryUnlessTheFormIsAScan) {
  auto write = [&](const std::string& name, int form, bool timeGrid) {
    return WriteStream(name, [form, timeGrid](HalvoraStream& s) {
      // The stream order is comment, method text, kind, form, number of wavelengths, length of the
      // second axis, both axes, and then the numbers of each point. Here both axes have one entry,
      // so a single group of four numbers follows.
      s.PutString("c");
      s.PutString("EllipsometerType=12, x");
      s.PutInt(0);
      s.PutInt(form);
      s.PutInt(1);
      s.PutInt(1);
      s.PutFloat(5000);
      s.PutFloat(70);
      if (timeGrid) s.PutFloat(70);  // the angle of a time grid
      for (float v : {30.0f, 0.1f, 80.0f, 0.2f}) s.PutFloat(v);
      s.Finish();
    });
  };
  ASSERT_EQ(HalvoraImportFile(write("a.SE", 0, false), importDir), 1);
  EXPECT_TRUE(fs::exists(importDir + "/a.dat")) << "a form of 0 does not replace the extension's 1";
  // The lower-case extension must be recognised like .SE.
  ASSERT_EQ(HalvoraImportFile(write("b.se", 1, false), importDir), 1);
  EXPECT_TRUE(fs::exists(importDir + "/b.dat"));
  ASSERT_EQ(HalvoraImportFile(write("c.iSE", 1, true), importDir), 1);
  EXPECT_TRUE(fs::exists(importDir + "/c.bdt")) << "a form of 1 does not replace the extension's 0";
  const std::string text = zt::ReadFileBytes(importDir + "/b.dat");
  // The new type is written over the old one in place: "12" becomes "4 " with a space as padding,
  // so the text after it does not move.
  EXPECT_NE(text.find("DRUXmethod[EllipsometerType=4 , x]"), std::string::npos) << text;
}

TEST_F(HalvoraTest, BrokenFilesAreRefusedAndWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(HalvoraStream&)> write;
  } cases[] = {
      {"short.SE",
       [](HalvoraStream& s) {
         // The header is sound and announces 3 wavelengths and 2 angles, but the list breaks off
         // after two entries.
         s.PutString("c");
         s.PutString("m");
         s.PutInt(0);
         s.PutInt(1);
         s.PutInt(3);
         s.PutInt(2);
         s.PutFloat(5000);  // two of three wavelengths, then the end
         s.PutFloat(6000);
         s.Finish();
       }},
      {"string.SE",
       [](HalvoraStream& s) {
         s.PutByte(0x7F);  // a string of 32,767 characters in a file of a few words
         s.PutByte(0xFF);
         s.PutInt(1);
         s.Finish();
       }},
      {"counts.SE",
       [](HalvoraStream& s) {
         // The header announces 5,001 wavelengths and no list follows.
         s.PutString("c");
         s.PutString("m");
         s.PutInt(0);
         s.PutInt(1);
         s.PutInt(5001);
         s.PutInt(1);
         s.Finish();
       }},
      {"positions.SE",
       [](HalvoraStream& s) {
         // Form 2 has a position count after the axes. It claims 100,000 positions, and the stream
         // ends right there.
         s.PutString("c");
         s.PutString("m");
         s.PutInt(4);
         s.PutInt(2);
         s.PutInt(1);
         s.PutInt(1);
         s.PutFloat(5000);
         s.PutFloat(70);
         s.PutInt(100000);
         s.Finish();
       }},
      {"kind.SE",
       [](HalvoraStream& s) {
         // The kind is 99. Both counts are 0, so no axis or point data can run short in this case.
         s.PutString("c");
         s.PutString("m");
         s.PutInt(99);
         s.PutInt(1);
         s.PutInt(0);
         s.PutInt(0);
         s.Finish();
       }},
  };
  for (const Case& c : cases) {
    const std::string path = WriteStream(c.name, c.write);
    // One responder serves both dialogs: the folder request gets the import folder and the file
    // request gets the broken file. It refers to path of this round, so it is set anew for each
    // case.
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest& r) {
      platform::FileDialogAnswer a;
      a.result = 1;
      a.path = r.folder ? importDir : path;
      return a;
    });
    // Without this, the message of the previous case would satisfy the check below.
    boxes.clear();
    HalvoraImportFiles();
    EXPECT_TRUE(SawBox("File Import NOT Successful")) << c.name;
    EXPECT_EQ(FilesIn(importDir), 0) << c.name;
  }
  // The refusals must not leave the exchange switched off.
  EXPECT_EQ(HalvoraAvailable(), 1);
}

TEST_F(HalvoraTest, ScanFolderExportsEveryPosition) {
  const std::string scan = home.file("scanrun");
  fs::create_directories(scan);
  for (int n = 1; n <= 3; ++n) {
    DataSet& s = ExpData[0];
    s.numPoints = 0;
    // The position is given only in the comment text; the point itself holds none. The export has
    // to read x and y from there.
    std::snprintf(s.comment, sizeof s.comment, "x=%d.5 y=-%d", n, n);
    for (float w : {5000.0f, 6000.0f})
      AddPoint(s, MakePoint(0, w, 70, 10.0f * n, 90, 0.01f, 0.02f));
    DataFileSave(&s, 1, 0, StrPrintf("%s/dtpt %d.dat", scan.c_str(), n).c_str());
  }
  ASSERT_EQ(HalvoraExportScanFolder(scan), 1);
  ASSERT_EQ(HalvoraImportFile(exportDir + "/scanrun.SE", importDir), 1);
  const std::string text = zt::ReadFileBytes(importDir + "/scanrun.dat");
  EXPECT_NE(text.find("XY-Scan"), std::string::npos);
  // Traced for n = 3: the first value is 10 * 3 = 30, and the comment "x=3.5 y=-3" supplies the
  // last two columns.
  EXPECT_NE(text.find("\nE\t6000.000000\t70.000000\t30.000000\t90.000000\t0.010000\t0.020000\t3."
                      "500000\t-3.000000"),
            std::string::npos)
      << text;
}

TEST_F(HalvoraTest, MuellerKindsWriteTheirElementsAndSetTheEllipsometerType) {
  struct Case {
    int kind;
    const char* name;
    bool has14, has41;
  } cases[] = {
      {16, "m16.SE", true, true}, {12, "m12.SE", false, true}, {13, "m13.SE", true, false}};
  for (const Case& c : cases) {
    const std::string path = WriteStream(c.name, [&c](HalvoraStream& s) {
      s.PutString("mueller");
      s.PutString("EllipsometerType=12, TransmissionMeas=1,");
      s.PutInt(c.kind);
      s.PutInt(1);
      s.PutInt(1);
      s.PutInt(1);
      s.PutFloat(5000);
      s.PutFloat(65);
      // All three kinds get the same sixteen pairs of value and sigma, so the differences checked
      // below come from the import.
      for (int k = 0; k < 16; ++k) {
        s.PutFloat(0.01f * static_cast<float>(k + 1));  // value of element k
        s.PutFloat(0.001f);                             // its sigma
      }
      s.Finish();
    });
    ASSERT_EQ(HalvoraImportFile(path, importDir), 1) << c.name;
    const std::string text =
        zt::ReadFileBytes(importDir + "/" + std::string(c.name).substr(0, 3) + ".dat");
    // Kind 16 sets type 9 and the other two set type 4. The old "12" has two digits, hence the
    // space before the comma.
    const char* type = c.kind == 16 ? "EllipsometerType=9 ," : "EllipsometerType=4 ,";
    EXPECT_NE(text.find(type), std::string::npos) << text;
    EXPECT_NE(text.find("\nmm11t\t5000.000000\t65.000000\t0.010000\t0.001000"), std::string::npos)
        << text;
    // Unlike the mm11t line, an mm12t line has two value and two sigma columns, and both get the
    // same number: element 1 is 0.01 * 2 = 0.02.
    EXPECT_NE(text.find("\nmm12t\t5000.000000\t65.000000\t0.020000\t0.020000\t0.001000\t0.001000"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\nmm14t") != std::string::npos, c.has14) << c.name;
    EXPECT_EQ(text.find("\nmm41t") != std::string::npos, c.has41) << c.name;
    DataFileOpen(&ExpData[0], 0, 0,
                 (importDir + "/" + std::string(c.name).substr(0, 3) + ".dat").c_str());
    // Kinds 12 and 13 each leave out four elements, so 12 of the 16 remain.
    EXPECT_EQ(ExpData[0].numPoints, c.has14 && c.has41 ? 16 : 12) << c.name;
  }
}

TEST_F(HalvoraTest, ExportingSeveralFilesReportsTheCount) {
  DataSet& s = ExpData[0];
  AddAngleGrid(s);
  const std::string a = home.file("a.dat"), b = home.file("b.dat");
  // The files must exist this time, as the export loads each one into the Experimental Window.
  // That is why it first asks whether the current data may go.
  DataFileSave(&s, 1, 0, a.c_str());
  DataFileSave(&s, 1, 0, b.c_str());
  std::vector<std::string> titles;
  platform::SetFileDialogResponder([&](const platform::FileDialogRequest& r) {
    titles.push_back(r.title);
    // This local hides the outer answer, which is set below as the reply to the message box.
    platform::FileDialogAnswer answer;
    answer.result = 1;
    if (r.folder) {
      answer.path = exportDir;
    } else {
      EXPECT_TRUE(r.multiple);
      answer.paths = {a, b};
      answer.path = a;
    }
    return answer;
  });
  answer = IDOK;  // "This operation will delete the current data ..."
  HalvoraExportFiles();
  EXPECT_TRUE(SawBox("This operation will delete the current data in the Experimental Window."));
  EXPECT_TRUE(SawBox("2 out of 2 files successfully exported"));
  // Comparing the whole list also fixes the order: the files are asked for first, then the folder,
  // and each only once.
  EXPECT_EQ(titles, (std::vector<std::string>{"Select Files for Exporting to Halvora",
                                              "Directory for Data Export to Halvora:"}));
  EXPECT_TRUE(fs::exists(exportDir + "/a.SE"));
  EXPECT_TRUE(fs::exists(exportDir + "/b.SE"));
}

}  // namespace
