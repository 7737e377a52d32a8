// Environment files written and read back: the working state survives field
// by field, an independent reader (fixtures/env_reader.py) accepts the
// layout, and copies cut at every section boundary and at random offsets
// load quietly where the format allows an end and otherwise fail with the
// section's mark, keeping the state the program had.
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "data/range_settings.h"
#include "fit/regression/fit_defaults.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/regression/program_fit.h"
#include "tests/envgen/env_test_fixture.h"
#include "tests/support/test_home.h"

namespace {

using zt::EnvTest;

// Result of one command. A status of -1 means the command was never started, so a test that
// asserts 0 fails then too.
struct ToolOut {
  int status = -1;
  std::string out;
};

// Runs a command line and collects its standard output.
ToolOut RunTool(const std::string& command) {
  ToolOut r;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  // Output is appended by the count fread returned, not as a C string, so zero bytes in it don't
  // cut the text short. Reading goes on to the end before pclose waits for the command, so a
  // command with a lot of output can't block on a full pipe.
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  r.status = pclose(p);
  return r;
}

// The tests share one pattern: FillState builds a known state, Save writes it through the remote
// handler, Restart or a direct change wipes it, and Load has to bring it back. Save and Load
// return the handler's reply text, "OK" or "Error: ...". The reader script gives a second view of
// the same file, and Marks turns its output into byte offsets at which a test can cut.
class EnvFile : public EnvTest {
 protected:
  // A working state with data in slots 0 and 3, models in slots 0 and 14.
  void FillState() {
    // The fixture configures one page of ten model slots. Slot 14 lies on the second page, so two
    // pages are needed here.
    ModelPagesConfigured = 2;
    ResetAllModels();
    zt::StackLayer si{3.875, 0.016, 0}, oxide{1.457, 0, 1234.5};
    Model& m = BuildStack(0, {si, oxide});
    std::snprintf(m.title, sizeof m.title, "two layers");
    std::snprintf(m.fileName, sizeof m.fileName, "sio2");
    m.options.MinDelta = -30;
    m.options.AngOff = 0.25;
    m.options.FixedPolOn = 1;
    m.options.FixedPolAngle = 12.5;
    m.options.MinDevParms[3] = 4.5;
    m.options.WinEffects2.Ret1 = 0.75;
    m.multiModel.count = 2;
    m.multiModel.values[1][2] = 3.5;
    BuildStack(14, {si});
    DataSet* e = &ExpData[0];
    // Gives 4000 to 6000 in steps of 500 at angle 70, with value1 20 to 24 and value2 100 to 104,
    // so points that were swapped or shifted would show.
    for (int i = 0; i < 5; ++i) e->points[i] = MakePoint(0, 4000.0f + 500 * i, 70, 20 + i, 100 + i);
    e->numPoints = 5;
    e->mode = 2;
    std::snprintf(e->comment, sizeof e->comment, "measured");
    std::snprintf(e->methodLine, sizeof e->methodLine, "DRUXmethod[x]");
    // The mode has to be set before this call: the round trip expects 2 in slotHeaders[0], and
    // expects curSlot to be 1 after the step to the next slot.
    DataSet_StoreSlotHeader(e, e, 1);
    DataSet_NextSlot(e);
    GenData[0].points[0] = MakePoint(0, 5000, 65, 1, 2);
    GenData[0].numPoints = 1;
    DataPointCapacity = 2000;
    // The fixture allocates slot 0 only, so slot 3 needs its point arrays before a point is
    // written to them. The last argument is 0 for experimental sets and 1 for generated ones.
    DataSet_Allocate(&ExpData[3], 3, 0);
    DataSet_Allocate(&GenData[3], 3, 1);
    ExpData[3].points[0] = MakePoint(1, 6000, 60, 0.3f, 0);
    ExpData[3].numPoints = 1;
    WvlStart = 4000, WvlEnd = 6000, WvlBy = 250;
    AngStart = 60, AngEnd = 70, AngBy = 5;
    // Rounding to two decimals: -2 goes with a factor of 0.01, and the round trip checks both
    // numbers.
    ThickRoundApply(-2);
    RangeSettings.channelsFit[1300] = 7;
  }

  std::string Save(const std::string& path) { return Run(DDE_EnvSave, path); }
  std::string Load(const std::string& path) { return Run(DDE_EnvLoad, path); }

  // Everything back to a fresh start, as a restart does.
  void Restart() {
    DataSets_ResetForTests();
    DataPointCapacity = 2000;
    // Slot 0 alone is allocated again; slot 3 is left for the load to restore.
    DataSet_Allocate(&ExpData[0], 0, 0);
    DataSet_Allocate(&GenData[0], 0, 1);
    ModelEditor_ResetForTests();
    ModelPagesConfigured = 2;
    ResetAllModels();
    GenData_ResetForTests();
    // The wavelength range and the rounding differ from what FillState sets, so finding WvlBy 250
    // and ThickRound -2 after a load shows that they came from the file.
    WvlStart = 3000, WvlEnd = 10000, WvlBy = 100;
    ThickRoundApply(2);
    RangeSettings = RangeSettingsRecord{};
  }

  // Reads pairs of mark name and byte offset until OK, BAD or something that is not a number. If a
  // name occurs twice, the later offset wins. The map sorts names as text, so walking through it
  // does not follow file order.
  static std::map<std::string, long> Marks(const std::string& out) {
    std::map<std::string, long> marks;
    std::istringstream in(out);
    std::string name;
    long offset = 0;
    while (in >> name && name != "OK" && name != "BAD" && in >> offset) marks[name] = offset;
    return marks;
  }

  ToolOut Reader(const std::string& path) {
    return RunTool("/usr/bin/python3 " + zt::SourceDir() + "/tests/envgen/fixtures/env_reader.py " +
                   path);
  }
};

// Compares with ==, floats included and without tolerance, because a stored value should come back
// exactly. A NaN in any compared float makes the points differ.
bool SamePoint(const DataPoint& a, const DataPoint& b) {
  return a.selected == b.selected && a.fileSlot == b.fileSlot && a.type == b.type &&
         a.wvl == b.wvl && a.angle == b.angle && a.value1 == b.value1 && a.value2 == b.value2 &&
         a.sigma1 == b.sigma1 && a.sigma2 == b.sigma2 && a.stamp == b.stamp &&
         a.time == b.time && a.extra1 == b.extra1 && a.extra2 == b.extra2 &&
         a.ellipsometerType == b.ellipsometerType;
}

TEST_F(EnvFile, RoundTripKeepsDataModelsAndOptionsFieldByField) {
  FillState();
  const std::string path = home.file("state.env");
  ASSERT_EQ(Save(path), "OK");
  // The expected points are copied out before Restart, which resets the store they live in.
  std::vector<DataPoint> exp(ExpData[0].points, ExpData[0].points + 5);
  Restart();
  // On failure the last message box is shown as the cause. The empty check is needed because
  // back() on an empty vector is undefined.
  ASSERT_EQ(Load(path), "OK") << (boxes.empty() ? "" : boxes.back());
  ASSERT_EQ(ExpData[0].numPoints, 5);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(SamePoint(ExpData[0].points[i], exp[static_cast<std::size_t>(i)])) << i;
  EXPECT_EQ(ExpData[0].mode, 2);
  EXPECT_STREQ(ExpData[0].comment, "measured");
  EXPECT_STREQ(ExpData[0].methodLine, "DRUXmethod[x]");
  EXPECT_EQ(ExpData[0].curSlot, 1);
  ASSERT_NE(ExpData[0].slotHeaders[0], nullptr);
  EXPECT_EQ(ExpData[0].slotHeaders[0]->mode, 2);
  EXPECT_EQ(GenData[0].numPoints, 1);
  EXPECT_EQ(ExpData[3].numPoints, 1);
  EXPECT_EQ(ExpData[3].points[0].type, 1);
  const Model& m = Models[0];
  ASSERT_EQ(m.layerCount, 2);
  EXPECT_STREQ(m.title, "two layers");
  EXPECT_STREQ(m.fileName, "sio2");
  // The cast gives null unless the layer came back as a Cauchy layer, and the assertion stops the
  // test before the pointer is used.
  auto* film = dynamic_cast<CauchyLayer*>(m.layers[1]);
  ASSERT_NE(film, nullptr);
  EXPECT_EQ(film->A, 1.457);
  EXPECT_EQ(film->thickness, 1234.5);
  EXPECT_STREQ(film->name, "layer1");
  EXPECT_EQ(dynamic_cast<CauchyLayer*>(m.layers[0])->kAmp, 0.016);
  EXPECT_EQ(m.options.MinDelta, -30);
  EXPECT_EQ(m.options.AngOff, 0.25);
  EXPECT_EQ(m.options.FixedPolOn, 1);
  EXPECT_EQ(m.options.FixedPolAngle, 12.5);
  EXPECT_EQ(m.options.MinDevParms[3], 4.5);
  EXPECT_EQ(m.options.WinEffects2.Ret1, 0.75);
  EXPECT_EQ(m.multiModel.count, 2);
  EXPECT_EQ(m.multiModel.values[1][2], 3.5);
  EXPECT_EQ(Models[14].layerCount, 1);  // page 1 read back
  EXPECT_EQ(WvlBy, 250);
  EXPECT_EQ(AngStart, 60);
  EXPECT_EQ(ThickRound, -2);
  EXPECT_DOUBLE_EQ(ThickRoundFactor, 0.01);
  EXPECT_EQ(RangeSettings.channelsFit[1300], 7);  // the tail from block 37
  // A second save of what was read gives the same bytes.
  const std::string again = home.file("again.env");
  ASSERT_EQ(Save(again), "OK");
  const std::string a = zt::ReadFileBytes(path), b = zt::ReadFileBytes(again);
  EXPECT_EQ(a.size(), b.size());
  // mismatch stops at the end of the shorter file, so a first file that is merely a prefix of the
  // second would pass here. The size check above catches that case.
  const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  EXPECT_TRUE(diff.first == a.end()) << "first difference at byte " << (diff.first - a.begin());
}

TEST_F(EnvFile, TheHeaderAndLayoutSatisfyAnIndependentReader) {
  FillState();
  const std::string path = home.file("layout.env");
  ASSERT_EQ(Save(path), "OK");
  const std::string bytes = zt::ReadFileBytes(path);
  ASSERT_GT(bytes.size(), 24u);
  // The header is 24 bytes: 16 zero bytes, then the version as a double at offset 16.
  EXPECT_EQ(bytes.substr(0, 16), std::string(16, '\0'));
  double version = 0;
  std::memcpy(&version, bytes.data() + 16, 8);
  EXPECT_EQ(version, 3.698);
  const ToolOut r = Reader(path);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\nOK"), std::string::npos) << r.out;
  EXPECT_EQ(Marks(r.out).count("26.01"), 0u);  // no slot 10 onward when only page 0 holds data
}

TEST_F(EnvFile, TruncatedCopiesLoadQuietlyOnlyWhereTheFormatEndsAndElseKeepTheState) {
  FillState();
  const std::string path = home.file("whole.env");
  ASSERT_EQ(Save(path), "OK");
  const std::string bytes = zt::ReadFileBytes(path);
  const ToolOut r = Reader(path);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto marks = Marks(r.out);
  // Guards against a reader whose output stopped early, which would leave the loop below with
  // hardly any named cuts to try.
  ASSERT_GT(marks.size(), 40u);
  // Marks at which a file may end. A cut at "31.0", for example, drops block 31 and all that
  // follows, and must still load.
  const std::vector<std::string> quiet = {"24.0", "31.0", "34.0", "35.0", "37.0", "39.0",
                                          "41.0", "43.0", "45.0", "47.0", "49.0"};
  std::vector<std::pair<std::string, long>> cuts(marks.begin(), marks.end());
  // The fixed seed gives the same offsets on each run. The remainder stays below the file size, so
  // a random cut always loses at least one byte.
  std::mt19937 rng(18);
  for (int k = 0; k < 60; ++k)
    cuts.push_back({"random", static_cast<long>(rng() % bytes.size())});
  const std::string cut = home.file("cut.env");
  for (const auto& [name, offset] : cuts) {
    Restart();
    // This small state of one layer, one point and the title "before" is what a failed load must
    // leave untouched. It is rebuilt for each cut because a successful load replaces it.
    zt::StackLayer glass{1.5, 0, 0};
    BuildStack(0, {glass});
    std::snprintf(Models[0].title, sizeof Models[0].title, "before");
    ExpData[0].points[0] = MakePoint(0, 5000, 70, 1, 2);
    ExpData[0].numPoints = 1;
    std::FILE* f = std::fopen(cut.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An offset of 0 writes an empty file, which is a valid case here.
    std::fwrite(bytes.data(), 1, static_cast<std::size_t>(offset), f);
    std::fclose(f);
    const std::string reply = Load(cut);
    const bool quietEnd = std::find(quiet.begin(), quiet.end(), name) != quiet.end();
    // A random cut may happen to fall where an end is allowed, so an "OK" for one is accepted
    // without further checks. For a named quiet end "OK" is required, along with the title from
    // the file.
    if (quietEnd) {
      EXPECT_EQ(reply, "OK") << name;
      EXPECT_STREQ(Models[0].title, "two layers") << name;
    } else if (reply != "OK") {
      EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << name << " " << offset << " " << reply;
      EXPECT_STREQ(Models[0].title, "before") << name << " " << offset;
      EXPECT_EQ(ExpData[0].numPoints, 1) << name << " " << offset;
      EXPECT_EQ(Models[0].layerCount, 1) << name << " " << offset;
    }
    // Cuts up to byte 24 are left out because the data ends within or right after the header. For
    // the remaining named cuts this check also rejects a reply of "OK", which the branches above
    // let pass.
    if (name != "random" && !quietEnd && offset > 24 && name != "0") {
      // A named section boundary other than the allowed ends is an error
      // that names the mark where the data ran out.
      EXPECT_NE(reply.find("Enivronment saving/loading error: "), std::string::npos)
          << name << " " << reply;
    }
  }
}

TEST_F(EnvFile, ACutInsideABlocksEndMarkersNamesThatMark) {
  FillState();
  const std::string path = home.file("whole.env");
  ASSERT_EQ(Save(path), "OK");
  const std::string bytes = zt::ReadFileBytes(path);
  const auto marks = Marks(Reader(path).out);
  ASSERT_TRUE(marks.count("33.01"));
  const std::string cut = home.file("cut.env");
  std::FILE* f = std::fopen(cut.c_str(), "wb");
  // Two bytes past the mark leaves the marker begun but incomplete. The error prints the mark with
  // four decimals, so 33.01 appears as 33.0100.
  std::fwrite(bytes.data(), 1, static_cast<std::size_t>(marks.at("33.01") + 2), f);
  std::fclose(f);
  EXPECT_EQ(Load(cut), "Error: Enivronment saving/loading error: 33.0100");
}

TEST_F(EnvFile, HeaderChecksRefuseOldAndMismatchedVersions) {
  FillState();
  const std::string path = home.file("v.env");
  ASSERT_EQ(Save(path), "OK");
  std::string bytes = zt::ReadFileBytes(path);
  auto write = [&](const std::string& b) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  };
  std::string old = bytes;
  // A current file starts with 16 zero bytes, and one nonzero byte among them is enough for the
  // load to take the file for an old one.
  old[0] = 1;
  write(old);
  EXPECT_EQ(Load(path),
            "Error: Environments saved with versions earlier than 2.990 can not be loaded.\n"
            "This environment is from version 0.000.");
  std::string other = bytes;
  const double v = 3.5;
  // Only the version number changes, to 3.5; the rest keeps the current layout, which is why the
  // forced load further down can still read it.
  std::memcpy(other.data() + 16, &v, 8);
  write(other);
  Restart();
  EXPECT_EQ(Load(path), "Error: Version Mis-match, Environment=3.500, ZOLTA=3.698");
  // The refused load leaves the empty models of Restart. The forced one accepts the same file
  // despite its version and brings back both layers.
  EXPECT_EQ(Models[0].layerCount, 0);
  EXPECT_EQ(Run(DDE_EnvForceLoad, path), "OK");
  EXPECT_EQ(Models[0].layerCount, 2);
}

TEST_F(EnvFile, ASaveThatCannotBeMadeKeepsThePreviousFile) {
  FillState();
  const std::string path = home.file("keep.env");
  ASSERT_EQ(Save(path), "OK");
  const std::string before = zt::ReadFileBytes(path);
  // A name without the environment extension is refused for a client.
  EXPECT_EQ(Save(home.file("keep.txt")).rfind("Error: ", 0), 0u);
  EXPECT_EQ(zt::ReadFileBytes(path), before);
}

TEST_F(EnvFile, TheFitListTravelsInBothFormsAndKindEightOnlyInTheFullOne) {
  FillState();
  ASSERT_TRUE(FitParmList_Allocate(FitParmList, 16));
  // The last field is the kind, so the list holds kinds 1, 8 and 3. The middle entry is the one
  // that the shorter form leaves out.
  const FitParm entries[3] = {{1, 0, 4, -1, 0, 0.5f, 2.5f, 1, 0.01f, 1},
                              {-5000, 0, 2008, -1, 0, -1, 1, 1, 0.1f, 8},
                              {1, 0, 0, 20000, 3, 10, 500, 1, 1, 3}};
  for (int k = 0; k < 3; ++k) {
    FitParmList.entries[k] = entries[k];
    // Only the third entry gets a link, 0; the others hold -1. This lets the test tell whether a
    // form of the list carries the links.
    FitParmList.ftLink[k] = k == 2 ? 0 : -1;
  }
  FitParmList.count = 3;
  ProgramFitProblem().defaults.notAllParms = 1;
  const std::string path = home.file("fit.env");
  ASSERT_EQ(Save(path), "OK");
  // Count and flag are cleared so that the values checked after the load can't be left over from
  // before the save.
  FitParmList.count = 0;
  ProgramFitProblem().defaults.notAllParms = 0;
  ASSERT_EQ(Load(path), "OK");
  ASSERT_EQ(FitParmList.count, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(std::memcmp(&FitParmList.entries[k], &entries[k], sizeof(FitParm)), 0) << k;
  }
  EXPECT_EQ(FitParmList.ftLink[2], 0);
  EXPECT_EQ(ProgramFitProblem().defaults.notAllParms, 1);
  // A file that ends before block 31 holds only the first form.
  const std::string bytes = zt::ReadFileBytes(path);
  // Bytes and marks are both taken from the whole file before it is opened for writing, since that
  // empties the same path.
  const auto marks = Marks(Reader(path).out);
  ASSERT_TRUE(marks.count("31.0"));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, static_cast<std::size_t>(marks.at("31.0")), f);
  std::fclose(f);
  ASSERT_EQ(Load(path), "OK");
  // Without block 31 the kind 8 entry is gone, so three entries become two and the kind 3 entry
  // moves from index 2 to 1. Its link reads -1 instead of 0, as the shorter form does not bring it
  // back.
  ASSERT_EQ(FitParmList.count, 2);
  EXPECT_EQ(FitParmList.entries[1].kind, 3);
  EXPECT_EQ(FitParmList.ftLink[1], -1);
  FitParmList_ResetForTests();
}

TEST_F(EnvFile, MoreModelsThanAccessibleAreReadWithANotice) {
  FillState();  // a model in slot 14: last page 1, twenty slots
  const std::string path = home.file("pages.env");
  ASSERT_EQ(Save(path), "OK");
  // One page gives ten fitting slots while the file holds twenty, hence "20 > 10" in the notice.
  ModelPagesConfigured = 1;
  boxes.clear();
  // Called directly instead of through the remote handler. The result 0 means success: the notice
  // does not turn the load into a failure, and slot 14 is still read.
  EXPECT_EQ(EnvLoadSave(0, 0, path.c_str(), 0, 1), 0);
  EXPECT_TRUE(SawBox("Environment contains more models that are currently accessible for fitting.\n"
                     "lastmodel=20 > 10=lastfitmodel"));
  EXPECT_EQ(Models[14].layerCount, 1);
}

TEST_F(EnvFile, EmptySlotsOccupyTheirFixedSize) {
  const std::string path = home.file("empty.env");
  ASSERT_EQ(Save(path), "OK");
  const auto marks = Marks(Reader(path).out);
  // The reserved part is 20 * 4 = 80 bytes of ints, 20 * 8 = 160 of doubles and 1000 more, so with
  // the 2390 the marks must lie 3630 bytes apart.
  ASSERT_TRUE(marks.count("5.02"));
  // 2390 bytes of data sets plus the reserved 20 ints, 20 doubles, 1000 bytes.
  EXPECT_EQ(marks.at("5.03") - marks.at("5.02"), 2390 + 80 + 160 + 1000);
}

}  // namespace

namespace {

// Every layer kind the factories make travels through a file and back: the
// kind is kept, nothing is counted as unreadable, and saving what was read
// gives the same bytes as the file it was read from (a reader that took more
// or fewer bytes than its writer gave would shift everything after it). The
// comparison is made one round later, because reading rebuilds the fit
// wavelength list, which gives a layer tabulated on it its table.
TEST_F(EnvFile, EveryLayerKindRoundTripsByteForByte) {
  // Counts the kinds really tried. The check after the loop wants more than 20, so a factory that
  // returned null or placeholders throughout could not pass unnoticed.
  int kinds = 0;
  for (int kind = 0; kind < 200; ++kind) {
    if (kind == 17) continue;
    LayerBase* layer = CreateLayerByKind(static_cast<unsigned>(kind));
    if (layer == nullptr) continue;
    if (layer->kind != kind) {  // a kind not built yet gives a placeholder
      delete layer;
      continue;
    }
    ++kinds;
    // BuildStack makes room for at least two layers beyond the stack it is given, so index 1
    // exists although only the substrate is built.
    Model& m = BuildStack(0, {{1.5, 0, 0}});
    m.layers[1] = layer;
    layer->thickness = 123.0;
    // Both counts have to include the layer added by hand, since BuildStack set them to 1.
    m.layerCount = m.calcCount = 2;
    const std::string path = home.file("kind.env"), again = home.file("kind2.env");
    ASSERT_EQ(Save(path), "OK") << kind;
    boxes.clear();
    ASSERT_EQ(Load(path), "OK") << kind << (boxes.empty() ? "" : " " + boxes.back());
    ASSERT_EQ(Models[0].layerCount, 2) << kind;
    ASSERT_NE(Models[0].layers[1], nullptr);
    EXPECT_EQ(Models[0].layers[1]->kind, kind);
    EXPECT_EQ(Models[0].layers[1]->thickness, 123.0) << kind;
    ASSERT_EQ(Save(again), "OK") << kind;
    ASSERT_EQ(Load(again), "OK") << kind;
    // This overwrites the first save, so the comparison is between the second and third saves,
    // each made after a load.
    ASSERT_EQ(Save(path), "OK") << kind;
    const std::string a = zt::ReadFileBytes(path), b = zt::ReadFileBytes(again);
    EXPECT_EQ(a.size(), b.size()) << "kind " << kind;
    const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    EXPECT_TRUE(diff.first == a.end()) << "kind " << kind << ": first difference at byte "
                                       << (diff.first - a.begin());
  }
  EXPECT_GT(kinds, 20);
}

}  // namespace
