// The model, material and program-folder commands as a client drives them:
// saves that fail keep the old file, only files of the command's kind are
// written, relative names stay in the program's folders, and a file that is
// not a model file leaves the model as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "data/data_set.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/filedlg.h"
#include "model/model_file.h"
#include "model/model_services.h"
#include "platform/atomic_file.h"
#include "shell/process_dde.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
// Sends file commands through RunCommandBuffer and checks three things together: the exact reply,
// the bytes or folders on disk, and the model left in memory. SetUp opens a two-layer fixture
// model, so each test begins with something to save and something that a refused open could
// damage. Writes go to the test's home folder, while the fixture folder is only read. Failing
// writes are provoked through the atomic writer's test hook, which is global and must be switched
// off again.
const std::string kFileCommandsFixtures = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";

class FileCommands : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    ResetInterpreter();
    RegisterDispersionLayers();
    // The fixture folder is made the only material folder before the model is opened, so that its
    // materials are looked up there.
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = kFileCommandsFixtures;
    ASSERT_EQ(RunCommandBuffer("modelopen(" + kFileCommandsFixtures + "si_sio2.mod)"), "OK");
    ASSERT_EQ(Models[0].layerCount, 2);
    // Table-form material saves need wavelengths to write.
    fits.wavelengths = [] { return std::vector<double>{4000.0, 5000.0, 6000.0}; };
  }
  // Undoes the global settings a test may leave behind, including an armed write failure if an
  // assertion ended the test early; -1 means that writes do not fail.
  void TearDown() override {
    DataSets_ResetForTests();
    fits.wavelengths = nullptr;
    platform::SetAtomicWriteFailureForTests(-1);
    ResetInterpreter();
    ModelEnvTest::TearDown();
    GlobalModelOptions = 0;
  }
  // Checks the layer count and the name from SetUp: an open that cleared the model or took over
  // the new file name before refusing would show up here.
  void ExpectModelKept() {
    EXPECT_EQ(Models[0].layerCount, 2);
    EXPECT_STREQ(Models[0].fileName, "si_sio2");
  }
};

TEST_F(FileCommands, AFailedModelOrMaterialSaveKeepsTheOldFile) {
  const std::string model = home.file("m.mod"), material = home.file("m.mat");
  // "layersave" is given only a file name, so the layer it writes has to be selected beforehand; 1
  // is the second of the two loaded layers.
  CurrentLayerIndex = 1;
  for (long long budget : {0LL, 20LL}) {
    zt::WriteFileBytes(model, "old model");
    zt::WriteFileBytes(material, "old material");
    platform::SetAtomicWriteFailureForTests(budget);
    // rfind with position 0 matches only at the start, so a result of 0 means that the reply
    // begins with this text, whatever follows it.
    EXPECT_EQ(RunCommandBuffer("modelsave(" + model + ")").rfind("Error: Could not write to file. <" + model + ">", 0), 0u);
    // Armed anew so that the material save meets the full budget, whatever the model save before
    // it has used up.
    platform::SetAtomicWriteFailureForTests(budget);
    EXPECT_EQ(RunCommandBuffer("layersave(" + material + ")").rfind("Error: Could not write to file.", 0), 0u);
    platform::SetAtomicWriteFailureForTests(-1);
    EXPECT_EQ(zt::ReadFileBytes(model), "old model");
    EXPECT_EQ(zt::ReadFileBytes(material), "old material");
  }
  // The same command on the same path succeeds once the failure is off, so the errors above came
  // from the hook and not from the path.
  EXPECT_EQ(RunCommandBuffer("modelsave(" + model + ")"), "OK");
  EXPECT_EQ(zt::ReadFileBytes(model).rfind("Model saved using ZOR command", 0), 0u);
}

TEST_F(FileCommands, SaveCommandsWriteOnlyRegularFilesOfTheirKind) {
  const std::string real = home.file("real.mod");
  zt::WriteFileBytes(real, "real");
  // The link's own name ends in .mod and passes the suffix rule, so only the check for links can
  // refuse it. The target is read afterwards to show that nothing was written through the link.
  fs::create_symlink(real, home.file("link.mod"));
  CurrentLayerIndex = 1;
  struct Case {
    std::string command;
    std::string reply;
  } cases[] = {
      {"modelsave(" + home.file("m.sh") + ")",
       "Error: Will not write <" + home.file("m.sh") + ">: a model file must end in .mod."},
      {"modelsave(" + home.file("m.mat") + ")",
       "Error: Will not write <" + home.file("m.mat") + ">: a model file must end in .mod."},
      {"modelsave(" + home.file("link.mod") + ")",
       "Error: Will not write <" + home.file("link.mod") + ">: it is a symbolic link."},
      {"layersave(" + home.file("l.sh") + ")",
       "Error: Will not write <" + home.file("l.sh") + ">: a material file must end in .mat."},
      {"optconstsave(" + home.file("o.txt") + ",note)",
       "Error: Will not write <" + home.file("o.txt") + ">: a material file must end in .mat."},
      {"modelsave()", "Error: No file name given."},
      {"modelopen()", "Error: No file name given."},
      {"layersave( )", "Error: No file name given."},
  };
  // A name made of a blank alone counts as no name, as the "layersave( )" row shows.
  for (const Case& c : cases) EXPECT_EQ(RunCommandBuffer(c.command), c.reply) << c.command;
  EXPECT_FALSE(fs::exists(home.file("m.sh")));
  EXPECT_FALSE(fs::exists(home.file("l.sh")));
  EXPECT_EQ(zt::ReadFileBytes(real), "real");

  zt::WriteFileBytes(home.file("x.mod"), "old");
  // The old file is made executable on purpose: after the save none of the three execute bits
  // (0111) may be left, so the old mode is not carried over.
  ASSERT_EQ(::chmod(home.file("x.mod").c_str(), 0777), 0);
  EXPECT_EQ(RunCommandBuffer("modelsave(" + home.file("x.mod") + ")"), "OK");
  struct stat st {};
  ASSERT_EQ(::stat(home.file("x.mod").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
}

TEST_F(FileCommands, AFileThatIsNotAModelFileIsRefusedAndTheModelKept) {
  // The binary row passes its length because a zero byte would otherwise end the string early: 13
  // bytes are spelled out, and the literal's closing zero makes 14.
  struct Case {
    const char* name;
    std::string bytes;
    std::string reply;  // %s: the path
  } cases[] = {
      {"empty.mod", "", "Error: <%s> is empty."},
      {"blank.mod", "\r\n\r\n", "Error: <%s> is empty."},
      {"binary.mod", std::string("title\r\n2\r\n\0\0\x7f", 14),
       "Error: <%s> is not a model file: it holds binary bytes."},
      {"title.mod", "only a title", "Error: <%s> is not a model file: line 2 holds no layer count."},
      {"words.mod", "title\r\nnot a count\r\n",
       "Error: <%s> is not a model file: line 2 holds no layer count."},
      {"huge.mod", "title\r\n1\r\n0\t'si'\t1e999\t0\r\n",
       "Error: Number out of range in line 3 of <%s>."},
  };
  for (const Case& c : cases) {
    const std::string path = home.file(c.name);
    zt::WriteFileBytes(path, c.bytes);
    std::string expected = c.reply;
    // Puts the path in place of the two characters "%s". Each expected reply must contain that
    // mark, since replace throws when find returns npos.
    expected.replace(expected.find("%s"), 2, path);
    EXPECT_EQ(RunCommandBuffer("modelopen(" + path + ")"), expected) << c.name;
    // Checked after every row, because the model from SetUp is carried from one refused file to
    // the next.
    ExpectModelKept();
  }
  // A name that is only a number is text, not a number out of range.
  zt::WriteFileBytes(home.file("named.mod"), "title\r\n1\r\n0\t'1e999'\t100\t0\r\n");
  // npos says only that the reply does not begin with the number error. The unquoted 1e999 in the
  // huge row does overflow a double, whose largest value is about 1.8e308; here the same text is
  // quoted.
  EXPECT_EQ(RunCommandBuffer("modelopen(" + home.file("named.mod") + ")").rfind("Error: Number", 0),
            std::string::npos);
}

TEST_F(FileCommands, RelativeNamesAreTakenFromTheCurrentFolder) {
  EXPECT_EQ(RunCommandBuffer("modelsave(first.mod)"), "OK");
  EXPECT_TRUE(fs::exists(home.path() + "dat/first.mod"));
  // A backslash separates folders as a slash does, and folders that do not exist yet are created,
  // here both "runs" and "today" under "dat".
  EXPECT_EQ(RunCommandBuffer("currentdir(runs\\today)"), "OK");
  EXPECT_TRUE(fs::is_directory(home.path() + "dat/runs/today"));
  EXPECT_EQ(DataDir, home.path() + "dat/runs/today");
  // One buffer can hold several commands, run in order, with their replies joined by CR LF. The
  // bare m.mod must therefore land in the folder set by the first command.
  EXPECT_EQ(RunCommandBuffer("currentdir(" + home.file("runs") + ")\nmodelsave(m.mod)\nmodelopen(m.mod)"),
            "OK\r\nOK\r\nOK");
  EXPECT_TRUE(fs::exists(home.path() + "runs/m.mod"));
  ExpData[0].numPoints = 0;
  // A single data line, at 400 nm and 65 degrees, so opening it by its bare name must give exactly
  // 1 point.
  zt::WriteFileBytes(home.path() + "runs/d.dat", "d\r\nnm\r\n400\t65\t1\t2");
  EXPECT_EQ(RunCommandBuffer("expopen(file=d.dat)"), "OK");
  EXPECT_EQ(ExpData[0].numPoints, 1);

  // An ordinary file is no folder to change to, and neither is an empty name.
  zt::WriteFileBytes(home.file("plain"), "x");
  EXPECT_EQ(RunCommandBuffer("currentdir(" + home.file("plain") + ")"),
            "Error: Could not change directory");
  EXPECT_EQ(RunCommandBuffer("currentdir()"), "Error: Could not change directory");
  EXPECT_TRUE(fs::exists(home.path() + "runs/m.mod"));
}

// A model or material save whose file cannot be made names the file and the
// reason, as a failed write does.
TEST_F(FileCommands, ASaveThatCannotBeMadeNamesTheFileAndTheReason) {
  CurrentLayerIndex = 1;
  const struct {
    const char* command;
    std::string path;
  } cases[] = {
      {"modelsave", home.file("missing/m.mod")},
      {"layersave", home.file("missing/m.mat")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(RunCommandBuffer(std::string(c.command) + "(" + c.path + ")"),
              "Error: Could not open file <" + c.path + "> (No such file or directory)");
  }
  ExpectModelKept();
}

// What the program writes in a model file it reads back: every number of the
// model's own lines at extreme but finite values, huge ones that print
// hundreds of digits and tiny ones that print as zero.
TEST_F(FileCommands, AModelWithExtremeNumbersReadsBackAsSaved) {
  Model& m = Models[0];
  // Pairs a pointer into the live model with the value to store there, so one table serves to set,
  // overwrite and compare.
  struct Number {
    const char* what;
    double* value;
    double set;
  };
  const Number numbers[] = {
      {"thickness 1", &m.layers[0]->thickness, 1e300},
      {"growth rate 1", &m.layers[0]->growthRate, -1e300},
      {"thickness 2", &m.layers[1]->thickness, 1e-300},
      {"growth rate 2", &m.layers[1]->growthRate, 123456789012345678.0},
      {"superlattice 1 periods", &m.sl1Periods, 1e308},
      {"superlattice 2 periods", &m.sl2Periods, -2.5e-200},
      {"uniformity", &m.options.ThkUni, -1.7e308},
      {"bandwidth", &m.options.BndWidth, 4.9e-324},
      {"patterned percent", &m.options.PercPat, 1e200},
  };
  for (const Number& n : numbers) *n.value = n.set;
  const std::string path = home.file("extreme.mod");
  ASSERT_EQ(RunCommandBuffer("modelsave(" + path + ")"), "OK");
  // 7.0 is none of the values set, so an open that skips a number cannot pass by finding the old
  // one in memory.
  for (const Number& n : numbers) *n.value = 7.0;
  ASSERT_EQ(RunCommandBuffer("modelopen(" + path + ")"), "OK");
  ASSERT_EQ(Models[0].layerCount, 2);
  // The layer pointers are taken afresh, since opening a file may replace the layer objects that
  // the first table points at. The model's own fields stay where they are in Models[0].
  const Number again[] = {
      {"thickness 1", &Models[0].layers[0]->thickness, 1e300},
      {"growth rate 1", &Models[0].layers[0]->growthRate, -1e300},
      {"thickness 2", &Models[0].layers[1]->thickness, 1e-300},
      {"growth rate 2", &Models[0].layers[1]->growthRate, 123456789012345678.0},
  };
  // The tolerance is relative, because the values span 600 powers of ten: 1e300 may be off by
  // 1e286, while 1e-300 may be off by only 1e-314.
  for (const Number& n : again) EXPECT_NEAR(*n.value, n.set, 1e-14 * std::fabs(n.set)) << n.what;
  // Entries from index 4 on are the model's own numbers and must match exactly. Even 4.9e-324, the
  // smallest positive double, has to survive, where any loss would turn it into 0.
  for (std::size_t i = 4; i < sizeof numbers / sizeof numbers[0]; ++i)
    EXPECT_EQ(*numbers[i].value, numbers[i].set) << numbers[i].what;
}

}  // namespace
