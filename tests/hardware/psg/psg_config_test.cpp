// The generator's configuration: each key's value as the configuration
// takes it (limits, deletions, the presets of the alignment pairs), the gain
// table from its three keys, the move of the old xa equalisation key, and
// the log line with the previous value that comes before every key the
// configuration deletes or rewrites.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/profile_files.h"
#include "core/sys_init_flags.h"
#include "hardware/das_eq/das_eq_comp.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/soft_switches.h"
#include "hardware/link/versions.h"
#include "hardware/psg/psg_config.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/hardware/psg/config_state.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"

namespace {

class PsgConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PutBack();
    OfflineMode = 1;
    SysInitFlagAdd(0x3FFF);
    CtrlBoxType = 0;
  }
  void TearDown() override {
    OfflineMode = 0;
    PutBack();
  }
  static void PutBack() { zt::PutBackConfigState(); }
  zt::TestHome home;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(PsgConfigTest, KeysAsTheConfigurationTakesThem) {
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    std::function<void(const PSG_Class&)> check;
  };
  const Case cases[] = {
      {"det0J kept", "Hardware", "det0J", "0.1 0.2 0.3 0.4",
       [](const PSG_Class& g) {
         EXPECT_DOUBLE_EQ(g.jc, 0.1);
         EXPECT_DOUBLE_EQ(g.js, 0.2);
         EXPECT_EQ(g.jc2, 0.0);
         EXPECT_EQ(g.js2, 0.0);
         EXPECT_EQ(HardwareCnfGet("Hardware", "det0J", "none"), "0.1 0.2 0.3 0.4");
       }},
      {"det0J deleted", "Hardware", "det0J", "0 0 0.3 0.4",
       [](const PSG_Class& g) {
         EXPECT_EQ(g.jc2, 0.0);
         EXPECT_EQ(HardwareCnfGet("Hardware", "det0J", "none"), "none");
       }},
      {"background off", "Hardware", "background", "-1 20",
       [](const PSG_Class& g) {
         EXPECT_EQ(g.bgEnabled, 0);
         EXPECT_EQ(g.bgMaxRevs, 0);
         EXPECT_EQ(g.bgRevFactor, 20);
       }},
      {"background limited", "Hardware", "background", "800",
       [](const PSG_Class& g) {
         EXPECT_EQ(g.bgEnabled, 1);
         EXPECT_EQ(g.bgMaxRevs, 500);
         EXPECT_EQ(g.bgRevFactor, 10);  // twice the default cycle of 5
       }},
      {"aniso_angle 0.5", "Hardware", "aniso_angle", "0.5",
       [](const PSG_Class& g) { EXPECT_EQ(g.aniso_angle, 1.0); }},
      {"aniso_angle -1", "Hardware", "aniso_angle", "-1",
       [](const PSG_Class& g) { EXPECT_EQ(g.aniso_angle, -1.0); }},
      {"TrackingMinPol low", "Hardware", "TrackingMinPol", "3",
       [](const PSG_Class& g) { EXPECT_EQ(g.TrackingMinPol, 10.0); }},
      {"TrackingMinPol high", "Hardware", "TrackingMinPol", "45",
       [](const PSG_Class& g) { EXPECT_EQ(g.TrackingMinPol, 30.0); }},
      {"DeltaTrackRevRatio below 1", "Hardware", "DeltaTrackRevRatio", "0.5",
       [](const PSG_Class& g) { EXPECT_EQ(g.DeltaTrackRevRatio, 20.0); }},
      {"WvlSkipRange mode 2", "Hardware", "WvlSkipRange", "2 12000",
       [](const PSG_Class& g) {
         EXPECT_EQ(g.WvlSkipMode, 1);
         EXPECT_EQ(g.WvlSkipMin, 12000.0);
         EXPECT_EQ(g.WvlSkipMax, 14499.0);
       }},
      {"Align-Z one pair", "Hardware", "Align-Z", "1 5.0 2 3",
       [](const PSG_Class&) {
         const AlignEntry& z = AlignSettings().z;
         EXPECT_EQ(z.enabled, 1);
         EXPECT_EQ(z.value, 5.0);
         for (const auto& pair : z.pairs) {
           EXPECT_EQ(pair[0], 2.0);
           EXPECT_EQ(pair[1], 3.0);
         }
       }},
      {"LampMonitorXe third pair stays", "Hardware", "LampMonitorXe", "1 7 4 5",
       [](const PSG_Class&) {
         const AlignEntry& x = AlignSettings().lampXe;
         EXPECT_EQ(x.pairs[1][0], 4.0);
         EXPECT_EQ(x.pairs[2][0], -1.0);
         EXPECT_EQ(AlignSettings().lampXeOn, 1);
       }},
      {"polarizer wobble", "Pol", "Calibration", "20 0.5",
       [](const PSG_Class& g) {
         EXPECT_EQ(g.Polarizer.Period1, 20.0);
         EXPECT_EQ(g.Polarizer.F1, 0.05);
         EXPECT_EQ(g.Polarizer.wapa, 0.5);
         EXPECT_EQ(g.Polarizer.wapb, 0.0);
         EXPECT_EQ(g.Polarizer.Period2, 360.0);
       }},
      {"defaults copied", "DruxDefaults", "DynamicAve", "1 50 0.3",
       [](const PSG_Class& g) {
         EXPECT_EQ(g.DynamicAveraging, 1);
         EXPECT_EQ(g.MaxRevs, 50);
         EXPECT_EQ(g.I_Threshold, 0.3);
         EXPECT_EQ(g.I_MinUsable, 0.005);
       }},
      {"retarder mode without a retarder", "DruxDefaults", "VeltrinMode", "2",
       [](const PSG_Class& g) { EXPECT_EQ(g.RetarderMode, 0); }},
      {"interleave", "RTDefaults", "Interleave", "1 12.5",
       [](const PSG_Class&) {
         EXPECT_EQ(RealTimeInterleave.load(), 1);
         EXPECT_EQ(RealTimeInterleaveValue.load(), 12.5);
         EXPECT_EQ(RealTimeAutoSlit.load(), 1);
       }},
      {"sample types without MMavailable", "Hardware", "MMavailable", "0",
       [](const PSG_Class& g) {
         EXPECT_EQ(g.SampleTypesOffered(), (std::vector<int>{0, 5, 1, 3, 2, 6, 7, 8}));
       }},
      {"sample types with MMavailable", "Hardware", "MMavailable", "1",
       [](const PSG_Class& g) {
         EXPECT_EQ(g.SampleTypesOffered(), (std::vector<int>{0, 5, 1, 3, 2, 6, 7, 8, 10, 9, 4}));
       }},
      {"user channel", "User", "user2", "3 1 4 5",
       [](const PSG_Class&) {
         const UserChan& u = UserChannel2();
         EXPECT_EQ(u.name, "user2");
         EXPECT_EQ(u.enable, 3);
         EXPECT_EQ(u.off, 1);  // bit 1 of enable
         EXPECT_EQ(u.mux, 4);
         EXPECT_EQ(u.revs, 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetProfileFilesState();
    HardwareCnfPut(c.section, c.key, c.value);
    auto psg = std::make_unique<PSG_Class>();
    EXPECT_EQ(psg->Config(0), 0);  // no retarder
    EXPECT_EQ(psg->configured, 1);
    c.check(*psg);
  }
}

TEST_F(PsgConfigTest, DeletedAndRewrittenKeysAreLoggedWithTheirPreviousValues) {
  HardwareCnfPut("Hardware", "det0J", "0 0 0.3 0.4");
  HardwareCnfPut("Hardware", "xaeq", "2 4000 0.1 5000 0.2");
  auto psg = std::make_unique<PSG_Class>();
  psg->Config(0);
  const std::string log = ReadCurrentLogHead();
  EXPECT_TRUE(Contains(log, "Config: [Hardware] det0J deleted (previous:0 0 0.3 0.4)")) << log;
  EXPECT_TRUE(Contains(log, "Auto update [Hardware]xaeq")) << log;
  EXPECT_TRUE(Contains(log, "Config: [retarder] arxaeq=2 4000 0.1 0 5000 0.2 0 (previous:)"))
      << log;
  // The old key stays; the new one holds the list, which the retarder read.
  EXPECT_EQ(HardwareCnfGet("Hardware", "xaeq", ""), "2 4000 0.1 5000 0.2");
  EXPECT_EQ(HardwareCnfGet("retarder", "arxaeq", ""), "2 4000 0.1 0 5000 0.2 0");
  EXPECT_EQ(psg->xaEqPresent, 1);
  EXPECT_EQ(psg->Retarder.ArxaEq.records.size(), 2u);

  // A second configuration finds the new key and changes nothing.
  HardwareCnfPut("Hardware", "xaeq", "2 1 1 2 2");
  psg->Config(0);
  EXPECT_EQ(HardwareCnfGet("retarder", "arxaeq", ""), "2 4000 0.1 0 5000 0.2 0");
}

TEST_F(PsgConfigTest, AReconfigurationKeepsWhatWasChosenSinceStartUp) {
  auto psg = std::make_unique<PSG_Class>();
  psg->Config(0);
  psg->ElemPreamps[0][1].Rf = 12345;  // a model assigned from the hardware list
  psg->SampleType = 3;                // a measurement method's choice
  HardwareCnfPut("DruxDefaults", "SampleType", "5");
  EXPECT_EQ(psg->Config(1), 0);
  EXPECT_EQ(psg->ElemPreamps[0][1].Rf, 12345.0);
  EXPECT_EQ(psg->SampleType, 3);
  EXPECT_EQ(psg->measDefaults.SampleType, 5);
  psg->Config(0);
  EXPECT_EQ(psg->ElemPreamps[0][1].Rf, 1e8);  // model 1 of the defaults
  EXPECT_EQ(psg->SampleType, 5);
}

// The retarder's layer model is made at every configuration, by three
// evaluations at 5000 A (5 degrees, no rotation, 2000 microns) with the
// plate slightly tilted each way; a model that cannot be had does not stop
// the configuration.
TEST_F(PsgConfigTest, TheRetarderLayerModelIsEvaluatedThreeTimes) {
  struct LayerPort : HardwarePort {
    bool RetarderLayerMuellerAt(double wvl, double aoi, double rotation, double thickness,
                                double thetaX, double thetaY, double phi2, double deltaN,
                                RMat4*) override {
      calls.push_back({wvl, aoi, rotation, thickness, thetaX, thetaY, phi2, deltaN});
      return false;
    }
    std::vector<std::array<double, 8>> calls;
  } port;
  zt::ScopedPort<HardwarePort> scoped(port);
  const std::vector<std::array<double, 8>> expected = {{5000, 5, 0, 2000, 0, 0.00001, 0, 0},
                                                       {5000, 5, 0, 2000, 0.1, 0, 0, 0},
                                                       {5000, 5, 0, 2000, 0, 0.1, 0, 0}};
  auto psg = std::make_unique<PSG_Class>();
  EXPECT_EQ(psg->Config(0), 0);
  EXPECT_EQ(port.calls, expected);
  EXPECT_EQ(psg->configured, 1);
  port.calls.clear();
  psg->Config(1);
  EXPECT_EQ(port.calls, expected);
}

TEST(PsgXaEqTest, TheOldTextInTheNewForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"2 4000 0.1 5000 0.2", "2 4000 0.1 0 5000 0.2 0"},
      {"1 4000 0.1", "1 4000 0.1 0"},
      {"2 4000 0.1 5000", "2 4000 0.1 0 5000"},  // a last single token stays alone
      {"  ", ""},
      {"3", "3"},
  };
  for (const auto& [old, migrated] : cases) EXPECT_EQ(XaEqMigrated(old), migrated) << old;
}

TEST_F(PsgConfigTest, TheGainTableFromItsKeys) {
  struct Case {
    const char* numused;  // null: no key
    const char* bits;
    const char* values;
    std::size_t count;
    double last;  // configured value of the last entry
  };
  const Case cases[] = {
      {nullptr, "", "", 4, 500},  // the default table of the plain box
      {"0", "", "", 4, 500},      {"-3", "", "", 4, 500}, {"2", "5 9", "20 40", 2, 40},
      {"40", "", "1 2 3", 31, 0},  // limited to 31, values beyond the key 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numused != nullptr ? c.numused : "none");
    ResetProfileFilesState();
    if (c.numused != nullptr) HardwareCnfPut("Hardware", "gainnumused", c.numused);
    HardwareCnfPut("Hardware", "gainbits", c.bits);
    HardwareCnfPut("Hardware", "gainvalues", c.values);
    PSG_Class g;
    g.GainConfig(0);
    ASSERT_EQ(g.gainTableCnf.size(), c.count);
    const GainEntry& last = g.gainTableCnf.back();
    EXPECT_EQ(last.configured, c.last);
    EXPECT_EQ(last.inUse, c.last);
    EXPECT_EQ(last.inUseCopy, c.last);
    EXPECT_EQ(last.bitsCopy, last.bits);
  }
  ResetProfileFilesState();
  HardwareCnfPut("Hardware", "gainnumused", "2");
  HardwareCnfPut("Hardware", "gainbits", "5 9.7");
  HardwareCnfPut("Hardware", "gainvalues", "20 40");
  PSG_Class g;
  g.GainConfig(0);
  EXPECT_EQ(g.gainTableCnf[1].bits, 9);  // the integer part
  // The table in use is trimmed at the gain-scale limit.
  g.gainScaleLimit = 30;
  g.GainConfig(0);
  EXPECT_EQ(g.gainTableCnf.size(), 2u);
  EXPECT_EQ(g.gainTable.size(), 1u);
}

TEST_F(PsgConfigTest, TheAcquisitionsTableIsFormedFromTheTableLastSent) {
  PSG_Class g;
  g.gainTableLoaded = {GainEntry{5, 5, 20, 21, 22}, GainEntry{9, 9, 500, 40, 42}};
  g.GainTableDerive();
  ASSERT_EQ(g.GainTable.size(), 2u);
  EXPECT_EQ(g.GainTable[1], (std::array<double, 4>{9, 40, 500, 42}));
  RawGainRec r;
  r.gainindex = 1;
  g.GainSplit(r);  // the value in use: 40 = 10 x 4
  EXPECT_EQ(r.gain_s1, 10.0);
  EXPECT_EQ(r.gain_s2, 4.0);
}

}  // namespace

namespace {

// The DAS equalisation the gain configuration sets up: the four detectors'
// compensation objects read their entries under their ids (a leftover
// entry reset first), both function group sets sized and read, channel 0
// taking the older value, and the one-time key "DasEq2" deleted with its
// value logged; no object is left without the values the file held.
TEST_F(PsgConfigTest, TheDasEqualisationIsReadFromTheConfiguration) {
  HardwareCnfPut("Hardware", "DasEq", "1.5 0.01 0 1.5 0.2 0");
  HardwareCnfPut("Hardware", "DasEq2", "1.5 0.02 0 1.5 0.3 0");
  HardwareCnfPut("Hardware", "Det3nl", "1.5 0.004 0 1.5 0.05 0");
  DasEqComps()[1].det.Mag1 = 0.5;  // left over from before: reset
  auto psg = std::make_unique<PSG_Class>();
  psg->Config(0);
  for (const DasEqFuncGroupSet* set : {&psg->dasEqGroupsA, &psg->dasEqGroupsB}) {
    EXPECT_EQ(set->configured, 1);
    EXPECT_EQ(set->enabled, 1);
    ASSERT_EQ(set->adChannels.size(), 4u);
    EXPECT_EQ(set->adChannels[3].adChannel, 3);
    ASSERT_EQ(set->adChannels[0].functions.size(), 1u);
    EXPECT_EQ(set->adChannels[0].functions[0].Mag1, 0.01);
    ASSERT_EQ(set->detectors.size(), 6u);
    for (const auto& group : set->detectors) ASSERT_EQ(group.size(), 8u);
    ASSERT_EQ(set->detectors[0][3].functions.size(), 1u);
    EXPECT_EQ(set->detectors[0][3].functions[0].Mag1, 0.004);
    EXPECT_EQ(set->detectors[5][7].detGroup, 5);
    EXPECT_EQ(set->detectors[5][7].element, 7);
    EXPECT_EQ(set->unitA.size(), 4u);
    EXPECT_EQ(set->unitB.size(), 4u);
  }
  for (int id = 0; id < 4; ++id) {
    const DasEqComp& c = DasEqComps()[static_cast<std::size_t>(id)];
    EXPECT_EQ(c.detectorId, id);
    EXPECT_EQ(c.ad.Mag1, 0.01);
    EXPECT_EQ(c.ad.As1, 0.2);
    EXPECT_EQ(c.det.Mag1, id == 3 ? 0.004 : 0.0);
    EXPECT_EQ(c.detSaved.Mag1, c.det.Mag1);
  }
  EXPECT_EQ(HardwareCnfGet("Hardware", "DasEq2", "gone"), "gone");
  EXPECT_EQ(HardwareCnfGet("Hardware", "DasEq", ""), "1.5 0.01 0 1.5 0.2 0");
  const std::string log = ReadCurrentLogHead();
  EXPECT_TRUE(Contains(log, "Config: [Hardware] DasEq2 deleted (previous:1.5 0.02 0 1.5 0.3 0)"))
      << log;
  EXPECT_FALSE(Contains(log, "applies no DAS equalisation")) << log;
  // Reset for the tests after this one.
  for (DasEqComp& c : DasEqComps()) DasEqComp_Reset(c);
  // Offline the default table is sent: all eight objects take its gains.
  ASSERT_FALSE(psg->gainTableLoaded.empty());
  for (const DasEqComp& c : DasEqComps()) {
    for (std::size_t i = 0; i < kDasEqGainCount; ++i) {
      SCOPED_TRACE(i);
      const double g = i < psg->gainTableLoaded.size() ? psg->gainTableLoaded[i].configured
                       : i < 5 ? std::array<double, 5>{1, 10, 100, 500, 99999}[i]
                               : 99999.0;
      EXPECT_EQ(c.gain[i], g);
      if (i < psg->gainTableLoaded.size()) {
        EXPECT_DOUBLE_EQ(c.fullScale[i], 100.0 / g);
        EXPECT_DOUBLE_EQ(c.levelFloor[i], 0.01 / g);
      }
    }
  }
}

}  // namespace
