// Measurement methods: the .wmm files written and read part by part (kept
// sections, the appended texts, the gated keys), read back by Python's
// configparser, the open and save names of the user and of a client, the
// default method, and Apply and Capture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hardware/measurement/procedures/meas_method.h"
#include "platform/program_folder.h"
#include "tests/hardware/measurement/procedures/procedures_fixture.h"

namespace zt {
namespace {

// The tests follow a measurement method between its three places: the live settings, a MeasMethod
// record and a .wmm file. Capture and Apply move values between settings and record, Write and
// Read between record and file, and Save and Open first settle which file a given name means.
// Flags choose the ellipsometric part, the R&T part or both, and kMethodAllKeys lifts the gates on
// optional keys when writing and demands the asked-for sections when reading. Files are also
// written as raw bytes behind the profile cache, so the cache must be flushed before the profile
// functions look at them. The text below stands for a key that is not there.
constexpr const char* kAbsent = "<absent>";

// Flushes the profile cache first, so the answer reflects the file itself. A missing key comes
// back as kAbsent, which lets the tables expect absence just like a value.
std::string Key(const std::string& file, const char* section, const char* key) {
  platform::ProfileFlushCache();
  return platform::ProfileGet(section, key, kAbsent, file);
}

using MethodTest = ProceduresTest;

TEST_F(MethodTest, WritesByPartKeepOtherSectionsAndGateTheirKeys) {
  struct Expect {
    const char* section;
    const char* key;
    const char* value;  // kAbsent: the key is not written
  };
  struct Case {
    const char* name;
    int flags;
    // Changes a default record before it is written; whatever it leaves alone is written with its
    // default.
    std::function<void(MeasMethod&)> set;
    std::vector<Expect> expect;
  };
  const std::vector<Case> cases = {
      {"flags 1 keep the [RT] section and a foreign one",
       kMethodDrux,
       [](MeasMethod&) {},
       {{"RT", "SampleType", "7"},
        {"Mine", "own", "kept"},
        {"DRUX", "SampleType", "0 Isotropic Sample"},
        {"DRUX", "WvlStart", "3000."},
        {"DRUX", "WvlUnits", "0 Angstroms"},
        {"WvlList", "WvlNum", kAbsent},
        {"DynamicScan", "MaxTime", kAbsent},
        {"DRUX", "Retardance", kAbsent},
        {"DRUX", "Tranmission", kAbsent},
        {"DRUX", "Transmission", "0"},
        {"General", "SaveTempFile", "1"},
        {"General", "SaveTempFileTime", "15."},
        {"Mapping", "style", kAbsent}}},
      {"a discrete list writes its entries and no range",
       kMethodDrux,
       [](MeasMethod& r) {
         // WvlNum decides how many entries are written: with 2, Wvl0 and Wvl1 appear and Wvl2 does
         // not. Floating values keep a trailing point when whole, so 4000 is written as "4000."
         // and 6328.5 as it stands.
         r.WvlDiscrete = 1, r.WvlNum = 2;
         r.WvlList[0] = 4000, r.WvlList[1] = 6328.5;
       },
       {{"WvlList", "WvlNum", "2"},
        {"WvlList", "Wvl0", "4000."},
        {"WvlList", "Wvl1", "6328.5"},
        {"WvlList", "Wvl2", kAbsent},
        {"DRUX", "WvlStart", kAbsent},
        {"DRUX", "WvlStep", kAbsent}}},
      {"ScanStyle 2 of the ellipsometric part has its dynamic section",
       kMethodDrux,
       [](MeasMethod& r) { r.ScanStyle = 2; },
       {{"DRUX", "ScanStyle", "2  Dynamic"}, {"DynamicScan", "MaxCycles", "999999"}}},
      {"ScanStyle 2 of the R&T part has none",
       kMethodRT,
       [](MeasMethod& r) { r.ScanStyle = 2, r.RTSampleType = 3; },
       {{"RT", "ScanStyle", "2  Dynamic"},
        {"RT", "SampleType", "3 pR: Refl, p-pol w/o Backside"},
        {"DynamicScan", "MaxCycles", kAbsent},
        {"DRUX", "SampleType", kAbsent}}},
      {"all keys write both spellings, the gated keys and the mapping",
       kMethodDrux | kMethodRT | kMethodAllKeys,
       [](MeasMethod& r) {
         // ScanStyle and WvlDiscrete are not touched, yet the dynamic, list and mapping sections
         // are expected, because kMethodAllKeys writes them whatever the style. Without it, the
         // first case finds none of the three.
         r.Transmission = 1, r.WvlSkipOn = 1, r.MapStyle = 1, r.VeltrinMode = 2;
       },
       {{"DRUX", "Tranmission", "1"},
        {"DRUX", "Transmission", "1"},
        {"DRUX", "Veltrin", "2 Fast"},
        {"DRUX", "Retardance", "40."},
        {"DRUX", "SAPolEnd", "180."},
        {"RT", "MinSlit", "100."},
        {"RT", "InterleaveTime", "30."},
        {"General", "WvlSkipMin", "13500."},
        {"Mapping", "style", "1  R-Theta"},
        {"WvlList", "Wvl0", "5000."},
        {"DynamicScan", "Period", "0."}}},
      {"mapping style 0 and the scan style 1 text",
       kMethodDrux,
       [](MeasMethod& r) { r.ScanStyle = 1, r.AutoSave = 0; },
       {{"DRUX", "ScanStyle", "1  Mapping"},
        {"Mapping", "style", "0 X-Y"},
        {"Mapping", "by2", "1."},
        {"General", "SaveTempFileTime", kAbsent}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = home_.file("w.wmm");
    // The file is laid down anew for each case, so keys from the case before cannot satisfy an
    // expectation. Its two sections show what a write must preserve: [Mine] in every case and [RT]
    // when that part is not asked for.
    WriteFileBytes(path, "[RT]\nSampleType=7\n\n[Mine]\nown=kept\n");
    // The path is the same in each case, so a cached copy of the previous file has to go before
    // the write merges into it.
    platform::ProfileFlushCache();
    MeasMethod r;
    c.set(r);
    ASSERT_EQ(MeasMethod_Write(r, path, c.flags), 0);
    // The write also stores the path in the record, so the record is changed by being written.
    EXPECT_EQ(r.FileName, path);
    for (const Expect& e : c.expect) EXPECT_EQ(Key(path, e.section, e.key), e.value) << e.key;
  }
}

TEST_F(MethodTest, ReadsTakeWhatParsesAndBoundTheList) {
  struct Case {
    const char* name;
    const char* file;
    int flags;
    int result;
    std::function<void(const MeasMethod&)> check;
  };
  const std::vector<Case> cases = {
      {"[DRUX] overwrites the shared values of [RT]",
       "[RT]\nWvlStart=1000\nRevs=7\nSampleType=4\n[DRUX]\nWvlStart=2500.\nSampleType=5 Isotropic "
       "+ "
       "Depolarization\n",
       kMethodDrux | kMethodRT, 0,
       [](const MeasMethod& r) {
         // Both sections carry WvlStart, and the 2500 of [DRUX] replaces the 1000 of [RT]. Revs
         // stands in [RT] alone and survives. The sample types have a field each, and only the
         // leading number of "5 Isotropic ..." is taken.
         EXPECT_EQ(r.WvlStart, 2500);
         EXPECT_EQ(r.Revs, 7);
         EXPECT_EQ(r.RTSampleType, 4);
         EXPECT_EQ(r.SampleType, 5);
       }},
      {"WvlNum 50 is held to the nine entries of the list",
       "[DRUX]\nWvlDiscrete=1\n[WvlList]\nWvlNum=50\nWvl0=4000\nWvl8=9000\nWvl9=12345\n"
       "Wvl49=1\n",
       kMethodDrux, 0,
       [](const MeasMethod& r) {
         // The count is cut from 50 to 9, so indexes 0 to 8 are filled and Wvl9 and Wvl49 have no
         // place to go. Taking the count from the file unbounded would write past the list.
         EXPECT_EQ(r.WvlNum, 9);
         EXPECT_EQ(r.WvlList[0], 4000);
         EXPECT_EQ(r.WvlList[8], 9000);
       }},
      {"a negative WvlNum reads as an empty list", "[DRUX]\nWvlDiscrete=1\n[WvlList]\nWvlNum=-4\n",
       kMethodDrux, 0, [](const MeasMethod& r) { EXPECT_EQ(r.WvlNum, 0); }},
      {"the correct spelling wins over the misspelt one", "[DRUX]\nTranmission=1\nTransmission=0\n",
       kMethodDrux | kMethodAllKeys, 0, [](const MeasMethod& r) { EXPECT_EQ(r.Transmission, 0); }},
      {"a value that does not parse and a missing key leave the field",
       "[DRUX]\nRevs=many\nScanStyle=2  Dynamic\n[DynamicScan]\nMaxCycles=3\n", kMethodDrux, 0,
       [](const MeasMethod& r) {
         // 50 and 55 are the record's defaults, kept for the unreadable Revs and the missing
         // AngStart. ScanStyle 2 is what makes the read go on to [DynamicScan] and find MaxCycles.
         EXPECT_EQ(r.Revs, 50);
         EXPECT_EQ(r.AngStart, 55);
         EXPECT_EQ(r.ScanStyle, 2);
         EXPECT_EQ(r.MaxCycles, 3);
       }},
      {"the gate read before the key: no auto-slit keys without the monochromator's ranging",
       "[DRUX]\nAutoSlit=0\nMaxSlit=300\n", kMethodDrux, 0,
       [](const MeasMethod& r) {
         // The file says 0 and 300, but the record keeps its defaults of 1 and 2000 because the
         // gate is closed.
         EXPECT_EQ(r.AutoSlit, 1);
         EXPECT_EQ(r.MaxSlit, 2000);
       }},
      {"all keys without either section: nothing read, -3", "[Other]\nRevs=3\n",
       kMethodDrux | kMethodRT | kMethodAllKeys, -3,
       [](const MeasMethod& r) { EXPECT_EQ(r.Revs, 50); }},
      {"all keys of the ellipsometric part without [DRUX]: -1", "[RT]\nRevs=3\n",
       kMethodDrux | kMethodAllKeys, -1, [](const MeasMethod& r) { EXPECT_EQ(r.Revs, 50); }},
      {"all keys of the R&T part without [RT]: -2", "[DRUX]\nRevs=3\n", kMethodRT | kMethodAllKeys,
       -2, [](const MeasMethod& r) { EXPECT_EQ(r.Revs, 50); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = home_.file("r.wmm");
    WriteFileBytes(path, c.file);
    platform::ProfileFlushCache();
    // A fresh record for each case makes the defaults a reliable sign that a field was not read.
    MeasMethod r;
    EXPECT_EQ(MeasMethod_Read(r, path, c.flags), c.result);
    c.check(r);
  }
  MeasMethod none;
  // With the path and the record's own name both empty there is no file to read, which has its own
  // result, -999.
  none.FileName.clear();
  EXPECT_EQ(MeasMethod_Read(none, "", kMethodDrux), -999);
}

TEST_F(MethodTest, PythonConfigparserReadsAWrittenFile) {
  // The check runs Python itself, so a machine without it skips the test rather than failing it.
  if (std::system("python3 -c 'import configparser' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 is not available";
  MeasMethod r;
  r.ScanStyle = 2, r.WvlDiscrete = 1, r.WvlNum = 2, r.WvlList[1] = 7000.25, r.SampleType = 6;
  const std::string path = home_.file("py.wmm");
  ASSERT_EQ(MeasMethod_Write(r, path, kMethodDrux | kMethodRT | kMethodAllKeys), 0);
  // configparser lowers key names, hence 'scanstyle' for ScanStyle, and by default rejects a
  // section or key that occurs twice, so reading at all proves there are no duplicates.
  // Interpolation is off so that a percent sign is plain text. "2  Dynamic" is split at its blanks
  // to get the number.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.read(sys.argv[1], encoding='latin-1')\n"
      "print(','.join(c.sections()))\n"
      "print(int(c['DRUX']['scanstyle'].split()[0]), float(c['WvlList']['wvl1']),\n"
      "      c['DRUX']['sampletype'], int(c['DynamicScan']['maxcycles']))\n";
  WriteFileBytes(home_.file("read.py"), script);
  // Standard error is joined to the output, so a Python traceback shows up in the failed
  // comparison.
  std::FILE* p =
      ::popen(("python3 '" + home_.file("read.py") + "' '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char out[600] = {};
  // One byte less than the buffer is read, and the string is built from the count returned.
  const std::size_t n = std::fread(out, 1, sizeof out - 1, p);
  ::pclose(p);
  // The section order is part of the expectation: [RT] is written before [DRUX], the order in
  // which a read lets [DRUX] win.
  EXPECT_EQ(
      std::string(out, n),
      "RT,DRUX,DynamicScan,WvlList,General,Mapping\n2 7000.25 6 Fixed-Pol Anisotropic 999999\n");
}

TEST_F(MethodTest, NamesOfTheUserFollowTheFolderRules) {
  platform::SetCurrentFolder(home_.file("work"));
  MeasMethod r;
  // No drive and folder: the current folder, the name's own extension
  // replaced by ".wmm".
  EXPECT_EQ(MeasMethod_Save(r, "test.txt", kMethodDrux), 0);
  // A non-empty result proves that the file was made under the new extension.
  EXPECT_NE(ReadFileBytes(home_.file("work/test.wmm")), "");
  EXPECT_EQ(LastMethodFilePath, platform::CurrentFolder() + "test.wmm");
  // ".wmm\name": the program's folder of method files.
  platform::MakeFolder(platform::ProgramFolder() + "wmmfiles");
  EXPECT_EQ(MeasMethod_Save(r, ".wmm\\abc", kMethodDrux), 0);
  EXPECT_NE(ReadFileBytes(home_.file("wmmfiles/abc.wmm")), "");
  // A file that cannot be opened: -2, the box only while errors are reported.
  r.ReportErrors = 0;
  EXPECT_EQ(MeasMethod_Open(r, home_.file("missing.wmm"), kMethodDrux), -2);
}

TEST_F(MethodTest, NamesOfAClientAreCheckedBeforeAnythingIsReadOrWritten) {
  platform::SetCurrentFolder(home_.file("work"));
  const std::string folder = platform::CurrentFolder();
  // The link's target is itself a valid method file, so the refusals below can only be due to the
  // link. plain.wmm is the opposite case, the right extension with the wrong content.
  WriteFileBytes(folder + "target.wmm", "[DRUX]\nRevs=3\n");
  ASSERT_EQ(::symlink((folder + "target.wmm").c_str(), (folder + "link.wmm").c_str()), 0);
  WriteFileBytes(folder + "plain.wmm", "just some text\n");
  WriteFileBytes(folder + "good.wmm", "[DRUX]\nRevs=12\n");
  struct Case {
    const char* name;
    bool save;
    const char* given;
    int result;
    const char* reply;  // start of the reply
  };
  const Case cases[] = {
      {"a save of another extension", true, "t2.sh", -2, "Error: Will not use"},
      {"a save through a symbolic link", true, "link.wmm", -2, "Error: Will not use"},
      {"an open through a symbolic link", false, "link.wmm", -2, "Error: Will not use"},
      {"an open of a file that is no method file", false, "plain.wmm", -2, "Error: WMM: <"},
      {"an open of a data file", false, "plain.dat", -2, "Error: Will not use"},
      {"a relative save goes to the current folder", true, "saved", 0, "OK"},
      {"an open of a method file", false, "good", 0, "OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the reply back to "OK" for each case, so an error text from the case before cannot be
    // taken for this one's.
    Remote("x");
    MeasMethod r;
    const int got = c.save ? MeasMethod_Save(r, c.given, kMethodDrux)
                           : MeasMethod_Open(r, c.given, kMethodDrux);
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(DDE_Return.rfind(c.reply, 0), 0u) << DDE_Return;
    // 50 is the default of a new record: a refused name must leave the record unread.
    if (c.result != 0) {
      EXPECT_EQ(r.Revs, 50);
    }
  }
  // Results and replies alone would not show a write made before the refusal, so the files are
  // checked too: the link's target is unchanged and t2.sh is empty or absent.
  EXPECT_EQ(ReadFileBytes(folder + "target.wmm"), "[DRUX]\nRevs=3\n");
  EXPECT_EQ(ReadFileBytes(folder + "t2.sh"), "");
  EXPECT_NE(ReadFileBytes(folder + "saved.wmm"), "");
  MeasMethod r;
  Remote("x");
  // The table opened this file as "good"; with the extension given it is the same file, and its
  // value reaches the record.
  EXPECT_EQ(MeasMethod_Open(r, "good.wmm", kMethodDrux), 0);
  EXPECT_EQ(r.Revs, 12);
}

TEST_F(MethodTest, TheDefaultMethodIsMadeFromTheLiveSettingsAndThenRead) {
  // No default file exists yet, so this live value has to travel through a capture into both
  // sections of the new file and into the summary record.
  ScanSettings.Revs = 33;
  MeasMethod_LoadDefault();
  const std::string path = home_.file("wmmfiles/default.wmm");
  EXPECT_EQ(Key(path, "DRUX", "Revs"), "33");
  EXPECT_EQ(Key(path, "RT", "Revs"), "33");
  EXPECT_EQ(MethodSummaryRecord.Revs, 33);
  // A changed file is the live method at the next load.
  platform::ProfileWriteString("DRUX", "Revs", "44", path);
  platform::ProfileWriteString("DRUX", "SampleType", "5", path);
  // This time the file exists and the direction turns round: its values are applied to the scan
  // settings and to the generator.
  MeasMethod_LoadDefault();
  EXPECT_EQ(ScanSettings.Revs, 44);
  EXPECT_EQ(CurrentPsg()->SampleType, 5);
  // Neither section: the message, and the captured settings stay in force.
  WriteFileBytes(path, "[Other]\nx=1\n");
  // The file was replaced as raw bytes, so without the flush the load could still see the cached
  // sections.
  platform::ProfileFlushCache();
  ScanSettings.Revs = 21;
  MeasMethod_LoadDefault();
  EXPECT_EQ(ScanSettings.Revs, 21);
  EXPECT_EQ(MethodFileRecord.ReportErrors, 1);
}

TEST_F(MethodTest, ApplyAndCaptureMirrorEachOtherByPart) {
  MeasMethod r;
  r.SampleType = 3, r.Revs = 17, r.WvlUnits = 1, r.WvlStart = 300, r.WvlEnd = 800, r.WvlStep = 10;
  // MaxSlit is set to 2, below the monochromator's smallest slit of 10, to exercise the limit when
  // the record is applied.
  r.MaxSlit = 2, r.RTSampleType = 9, r.MinSlit = 150, r.WvlNum = 3, r.WvlDiscrete = 1;
  r.WvlList[2] = 7777;
  mono_->SlitMin = 10, mono_->SlitMax = 2000;
  MeasMethod_Apply(r, kMethodDrux);
  EXPECT_EQ(CurrentPsg()->SampleType, 3);
  EXPECT_EQ(SpectralUnit, 1);
  EXPECT_EQ(WvlStart, 300);
  EXPECT_EQ(mono_->SlitSet, 10);            // raised to the smallest slit
  EXPECT_EQ(ScanSettings.RTSampleType, 0);  // the R&T part was not asked for
  EXPECT_EQ(ScanSettings.WvlList[2], 7777);
  MeasMethod_Apply(r, kMethodRT);
  EXPECT_EQ(ScanSettings.RTSampleType, 9);
  EXPECT_EQ(ScanSettings.RTMinSlit, 150);

  // A new record, so each value checked below must have come from the live settings and not from
  // r.
  MeasMethod back;
  MeasMethod_Capture(back, kMethodDrux | kMethodRT);
  EXPECT_EQ(back.SampleType, 3);
  EXPECT_EQ(back.Revs, 17);
  EXPECT_EQ(back.WvlUnits, 1);
  // The round trip does not return the 2 that was applied: Capture reads the slit actually set,
  // which Apply had raised to 10.
  EXPECT_EQ(back.MaxSlit, 10);
  EXPECT_EQ(back.RTSampleType, 9);
  EXPECT_EQ(back.WvlList[2], 7777);
  // While the R&T acquisition takes data only, interleaving is recorded off.
  ScanSettings.Interleave = 1, ScanSettings.RTDataOnly = 1;
  MeasMethod_Capture(back, kMethodRT);
  EXPECT_EQ(back.Interleave, 0);
  // Zone averaging with a retarder in use suppresses the window effects.
  CurrentPsg()->comppresent = 1;
  CurrentPsg()->RetarderMode = 1;
  CurrentPsg()->SampleType = 1;
  MeasMethod_Capture(back, kMethodDrux);
  EXPECT_EQ(back.RetarderPresent, 1);
  EXPECT_EQ(back.WinEffectsMode, 0);
}

// The data are marked corrected for the windows exactly where the
// retarder's sub-measurements apply (sample types 0, 5 and 8 with the
// retarder in use) and the point's beam passed windows.
TEST_F(MethodTest, WindowCorrectionIsRecordedWhereTheRetarderMeasurementApplies) {
  PSG_Class& g = *CurrentPsg();
  struct Case {
    // Each row expecting 0 differs from the first row in a single value, so it shows that this one
    // condition is enough to prevent the mark: no windows, no retarder present, mode 0, or another
    // sample type. The rows expecting 1 go through modes 1, 2 and 3.
    int sampleType, present, mode, hwin, corrected;
  } cases[] = {
      {0, 1, 1, 1, 1}, {5, 1, 3, 1, 1}, {8, 1, 2, 1, 1}, {0, 1, 1, 0, 0}, {0, 0, 1, 1, 0},
      {0, 1, 0, 1, 0}, {1, 1, 1, 1, 0}, {3, 1, 1, 1, 0}, {2, 1, 1, 1, 0}, {10, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.sampleType << ", present " << c.present
                                      << ", mode " << c.mode << ", hwin " << c.hwin);
    g.comppresent = c.present, g.RetarderMode = c.mode, g.hwin = c.hwin;
    g.SampleType = c.sampleType;
    // Made anew for each row, so a mark set by one row cannot carry over to the next.
    MeasMethod r;
    MeasMethod_Capture(r, kMethodDrux);
    EXPECT_EQ(r.WinCorrected, c.corrected);
  }
  // hwin is not among the settings that MeasSettingsDefaults puts back, so the test clears it here
  // along with the others.
  g.comppresent = 0, g.RetarderMode = 0, g.hwin = 0, g.SampleType = 0;
}

}  // namespace
}  // namespace zt
