// The simulation parameter list's configuration lines (saved and read back,
// a malformed line refused whole), its display lines, and the copy, resize
// and append of entries.
#include "hardware/acquisition/named_parm.h"

#include <gtest/gtest.h>

#include "core/profile_files.h"
#include "tests/support/test_home.h"

namespace {

// The profile state is reset on both sides of each test, so lines put by one test cannot reach the
// next. The home is a member, so it exists before SetUp runs and outlasts TearDown.
class NamedParmTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProfileFilesState(); }
  void TearDown() override { ResetProfileFilesState(); }
  zt::TestHome home;
};

// Fills every field from the arguments except the initial value, which is 0.5 throughout. The
// target is only pointed to, so the variable must outlive the entry's use; null stands for an
// entry without a variable.
NamedParm Entry(const char* name, double* target, int autosynch, int errsim, int enabled,
                double nominal, double simError, double stdMeas, double stdSub) {
  NamedParm e;
  e.name = name, e.target = target, e.autosynch = autosynch, e.errsim = errsim;
  e.enabled = enabled, e.initial = 0.5, e.nominal = nominal, e.sim_error = simError;
  e.std_meas = stdMeas, e.std_submeas = stdSub;
  return e;
}

TEST_F(NamedParmTest, SavedLinesReadBackIntoEveryField) {
  double a = 0, b = 0;
  // The small numbers probe the six decimals of the saved text: 2e-5 survives as 0.000020, while
  // 1e-9 is written as 0.000000 and still passes the tolerance below.
  NamedParmList list = {Entry("azoff", &a, 1, 0, 1, 0.125, -0.0625, 0.001, 2e-5),
                        Entry("Attn[2]", &b, 0, 1, 1, 1.25, 1e-9, 0, 3.5),
                        Entry("unsaved", nullptr, 0, 1, 0, 7, 0, 0, 0)};
  HardwareCnfPut("Simulation", "unsaved", "1 1 1 1 1 1 1");  // not enabled: left as it is
  ASSERT_EQ(NamedParmList_SaveCnf(list, "Simulation"), 0);
  EXPECT_EQ(HardwareCnfGet("Simulation", "unsaved", ""), "1 1 1 1 1 1 1");
  // The copy keeps the names, which are the keys for reading. The other fields then get values
  // that differ from the saved ones, so a field the reader skips cannot pass by chance.
  NamedParmList back = list;
  for (NamedParm& e : back) {
    e.autosynch = e.errsim = 7, e.enabled = 0;
    e.initial = e.nominal = e.sim_error = e.std_meas = e.std_submeas = -1;
  }
  // Marked enabled so that the clearing at the end is visible.
  back[2].enabled = 1;
  HardwareCnfPut("Simulation", "unsaved", nullptr);
  // An entry without a line is no error: the call still returns 0.
  ASSERT_EQ(NamedParmList_ReadCnf(back, "Simulation"), 0);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(list[i].name);
    EXPECT_EQ(back[i].enabled, 1);
    EXPECT_EQ(back[i].autosynch, list[i].autosynch);
    EXPECT_EQ(back[i].errsim, list[i].errsim);
    // "%lf" keeps six decimals: each value back within half a unit of them.
    EXPECT_NEAR(back[i].initial, list[i].initial, 5e-7);
    EXPECT_NEAR(back[i].nominal, list[i].nominal, 5e-7);
    EXPECT_NEAR(back[i].sim_error, list[i].sim_error, 5e-7);
    EXPECT_NEAR(back[i].std_meas, list[i].std_meas, 5e-7);
    EXPECT_NEAR(back[i].std_submeas, list[i].std_submeas, 5e-7);
  }
  EXPECT_EQ(back[2].enabled, 0);  // no line: the mark cleared
}

// Reading is all or nothing: one bad line makes the call return -1 and leaves the whole list as it
// was, including entries whose own lines were good.
TEST_F(NamedParmTest, AMalformedLineChangesNothingAndIsNamed) {
  double a = 0;
  NamedParmList list = {Entry("azoff", &a, 0, 1, 0, 0.25, 0, 0, 0),
                        Entry("eloff", &a, 0, 1, 1, 0.5, 0, 0, 0)};
  // In turn: a letter where a number belongs, letters trailing a number, eight values where the
  // full line in the test above has seven, and a fraction in an integer's place.
  const char* const bad[] = {"1 x 0 0", "1 0 0.1abc", "0 1 0 0 0 0 0 9", "1.5 0"};
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    // Were this line taken, it would switch the entry from disabled to enabled, so the checks on
    // the first entry show that nothing is stored before all lines have been parsed.
    HardwareCnfPut("Simulation", "azoff", "1 0 0 0.75");
    HardwareCnfPut("Simulation", "eloff", line);
    // A fresh copy for each bad line, so that no case starts from the result of the one before.
    NamedParmList copy = list;
    std::string error;
    EXPECT_EQ(NamedParmList_ReadCnf(copy, "Simulation", &error), -1);
    EXPECT_NE(error.find(std::string("eloff=") + line), std::string::npos) << error;
    EXPECT_EQ(copy[0].enabled, 0);  // the good line before it is not taken either
    EXPECT_EQ(copy[0].nominal, 0.25);
    EXPECT_EQ(copy[1].enabled, 1);
    EXPECT_EQ(copy[1].nominal, 0.5);
  }
}

TEST_F(NamedParmTest, DisplayLines) {
  double v = 0.123456789, w = 2;
  NamedParmList list = {Entry("azoff", &v, 0, 1, 1, 0.5, 0.01, 0.002, 0.0003),
                        Entry("K", &w, 1, 0, 0, 9, 0, 0, 0),
                        Entry("none", nullptr, 1, 1, 0, 1.5, 0, 0, 0)};
  // Five old lines for three entries: the result must replace the texts and also shorten the
  // vector.
  std::vector<std::string> lines = {"left over", "", "", "", ""};
  ASSERT_EQ(NamedParmList_Lines(list, lines), 0);
  // A star marks an enabled entry and a blank a disabled one. Values have five significant digits,
  // so 0.123456789 prints as 0.12346. An entry without a variable prints null and keeps its
  // nominal 1.5 even with autosynch set.
  const std::vector<std::string> expected = {
      "*azoff=0.12346, sim=0.5 + 0.01 \u00b10.002 \u00b10.0003",
      " K=2, sim=2",  // autosynch: the variable's value becomes the nominal
      " none=null, sim=1.5 + 0 \u00b10 \u00b10",
  };
  EXPECT_EQ(lines, expected);
  // Making the lines also changes the list: the nominal of 9 has been overwritten by the
  // variable's 2.
  EXPECT_EQ(list[1].nominal, 2.0);
}

TEST_F(NamedParmTest, CopyResizeAndAppend) {
  double v = 0;
  NamedParm source = Entry("mapa", &v, 1, 0, 1, 0.25, 0.5, 0.75, 1.0);
  NamedParm copy;
  NamedParm_Copy(copy, source);
  source.name[0] = 'X';  // the name is the copy's own
  EXPECT_EQ(copy.name, "mapa");
  // The pointer itself is copied, so source and copy refer to the same variable.
  EXPECT_EQ(copy.target, &v);
  EXPECT_EQ(copy.std_submeas, 1.0);
  // Copying an entry onto itself must not lose its name.
  NamedParm_Copy(copy, copy);
  EXPECT_EQ(copy.name, "mapa");

  NamedParmList list;
  // The capacities are compared exactly because growth is meant to be tight: 5 % of 2 or 3 rounds
  // down to nothing, so no spare room appears in these steps.
  struct Step {
    std::size_t size, capacity;  // after the append
  } const steps[] = {
      {1, 1},  // empty: exactly the needed size
      {2, 2},  // full: 2 + 5 % of 2 rounded down
      {3, 3},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(NamedParmList_Append(list, copy), 0);
    EXPECT_EQ(list.size(), s.size);
    EXPECT_EQ(list.capacity(), s.capacity);
  }
  ASSERT_EQ(NamedParmList_Resize(list, 39), 0);
  // The standard lets this request be ignored, hence the assertion after it. The list must be
  // exactly full, or the next append would not need to grow.
  list.shrink_to_fit();
  ASSERT_EQ(list.capacity(), 39u);
  ASSERT_EQ(NamedParmList_Append(list, copy), 0);
  EXPECT_EQ(list.capacity(), 42u);  // 40 + 2
  EXPECT_EQ(list.back().name, "mapa");
  EXPECT_EQ(list[10].name, "");  // resized entries are defaults
  EXPECT_EQ(list[10].errsim, 1);
  ASSERT_EQ(NamedParmList_Resize(list, 2), 0);
  EXPECT_EQ(list.size(), 2u);
  // A size no vector can hold must come back as -1, not as an exception, with the two entries
  // still in place.
  EXPECT_EQ(NamedParmList_Resize(list, list.max_size() + 1), -1);
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace
