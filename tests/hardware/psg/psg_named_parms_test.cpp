// The named calibration parameters: the list of the generator's constants in
// its fixed order, the nominal values they take from the simulation section,
// and the simulation parameter list's own rules (one entry per name, the
// configuration line's fields, the measurement error drawn once, the values
// written back).
#include <gtest/gtest.h>

#include "core/profile_files.h"
#include "hardware/acquisition/named_parm.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/support/test_home.h"

namespace {

class NamedParmsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProfileFilesState(); }
  void TearDown() override { ResetProfileFilesState(); }
  zt::TestHome home;
};

TEST_F(NamedParmsTest, TheGeneratorsConstantsInTheirOrderWithTheirNominalValues) {
  HardwareCnfPut("Simulation", "azoff", "0 1 0 0.25");
  PSG_Class g;
  g.azoff = 3, g.Polarizer.mapa = 0.125, g.Equalisation.Attn[2] = 0.5, g.Polarizer.ps = 2;
  EXPECT_EQ(g.NamedCalParmsSetup(1, "Simulation"), 0);  // a repeated initialisation
  EXPECT_TRUE(g.simParms.empty());
  EXPECT_EQ(g.azoff, 3.0);

  EXPECT_EQ(g.NamedCalParmsSetup(0, "Simulation"), 0);
  const char* const names[] = {"Ps",        "azoff",   "eloff",   "As[0]",   "As[1]",   "As[2]",
                               "As[3]",     "Attn[0]", "Attn[1]", "Attn[2]", "Attn[3]", "mapa",
                               "mapb",      "wapa",    "wapb",    "K",       "K2",      "beamdiv",
                               "beamdiv_b", "jA2",     "jB2"};
  ASSERT_EQ(g.simParms.size(), 21u);
  for (std::size_t i = 0; i < 21; ++i) EXPECT_EQ(g.simParms[i].name, names[i]);
  EXPECT_EQ(g.Equalisation.Attn[2], 1.0);  // its initial value
  EXPECT_EQ(g.Polarizer.ps, 0.0);
  EXPECT_EQ(g.Polarizer.mapa, 0.125);  // autosynch: the variable's own value
  EXPECT_EQ(g.azoff, 0.25);            // the section's nominal value
  EXPECT_EQ(g.simParms[1].enabled, 1);
  EXPECT_EQ(g.simParms[2].enabled, 0);
}

TEST_F(NamedParmsTest, TheListsRules) {
  double a = 5, b = 7;
  NamedParmList list;
  NamedParmList_Add(list, "azoff", &a, 0, 1, 1.5, 0.5, 0, 0);
  NamedParmList_Add(list, "none", nullptr, 0, 1, 2, 0, 0, 0);
  NamedParmList_Add(list, "b", &b, 0, 1, 0, 0, 0.1, 0);
  HardwareCnfPut("Sim", "azoff", "1 0");
  NamedParmList_ReadCnf(list, "Sim");
  EXPECT_EQ(list[0].enabled, 1);
  EXPECT_EQ(list[0].autosynch, 1);
  EXPECT_EQ(list[0].errsim, 0);
  EXPECT_EQ(list[0].initial, 1.5);
  EXPECT_EQ(list[0].sim_error, 0.5);
  // The same name again: one entry, its mark cleared, its initial value 0.
  NamedParmList_Add(list, "azoff", &a, 0, 1, 1.5, 0.5, 0, 0);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].enabled, 0);
  EXPECT_EQ(list[0].initial, 0.0);
  // The measurement error is drawn on the first sub-measurement only.
  NamedParmList_Simulate(list, 0, 0, 1);
  const double first = b;
  EXPECT_EQ(a, 2.0);  // nominal 1.5 and the fixed error 0.5
  EXPECT_NE(first, 0.0);
  for (int sub = 0; sub < 2; ++sub) {
    NamedParmList_Simulate(list, 0, 0, 0);
    EXPECT_EQ(b, first);
  }
  NamedParmList_Restore(list, 0);
  EXPECT_EQ(a, 2.0);  // the value the last simulation found
  NamedParmList_Restore(list, 1);
  a = 5, b = 7;
  NamedParmList_Simulate(list, 0, 1, 1);
  NamedParmList_Restore(list, 0);
  EXPECT_EQ(a, 5.0);
  EXPECT_EQ(b, 7.0);
  NamedParmList_Simulate(list, 1, 0, 1);  // off
  EXPECT_EQ(a, 5.0);
}

}  // namespace
