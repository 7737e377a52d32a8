// The rotating-compensator generator's calibration terms: the adders by
// rcae mode, the detector's filter corners and per-harmonic terms, the
// prefits' stage lines, the error bars read back, the result lines, the
// calibration table's columns and the thinning of the working list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/profile_path.h"
#include "core/remote_state.h"
#include "hardware/psg/rcae/psg_rcae.h"
#include "tests/support/test_home.h"

namespace {

using Names = std::vector<std::string>;

class RcaeCalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HardwareCnfPathSet(home.file("hardware.cnf"));
    psg = std::make_unique<PSGRCAE_Class>();
    psg->Timing.fbuf = 10;
    RcaeData& r = psg->rcae;
    r.nblade = 10, r.nanl = 1, r.ncomp = 3, r.sband = 1, r.npts = 40;
    ASSERT_EQ(psg->RCAEConfig(1, 0, 0), 0);
    // Mode 1's sidebands: (0,0) 10, (1,-2) 4, (1,-1) 8, (1,0) 12, (1,1)
    // 16, (1,2) 20, (0,2) 22; (0,1) is not in the set.
    r.fcadd = {10, 4, 8, 12, 16, 20, 22};
    r.fcnfit = r.fcnmeas = 7;
    const int named[8] = {10, 0, 22, 4, 8, 12, 16, 20};
    std::copy(named, named + 8, r.named);
  }
  // A working point of detector 0 whose stored coefficients carry the
  // given harmonics at the value (the chopper harmonic at 1).
  void AddPoint(int index, std::vector<int> harmonics, double value, int slot = 0) {
    RcaeData& r = psg->rcae;
    if (r.store.size() <= static_cast<std::size_t>(index)) r.store.resize(index + 1);
    r.store[index].clear();
    r.store[index].push_back({psg->chopperHarmonic, {1, 0}, {0.01, 0}, {0, 0}});
    for (int h : harmonics) r.store[index].push_back({h, {0, value}, {0.001, 0.001}, {0, 0}});
    const int n = psg->PointCount;
    ASSERT_EQ(psg->CalPoints.Resize(static_cast<std::size_t>(n) + 1), 0);
    CalPoint& p = psg->CalPoints[static_cast<std::size_t>(n)];
    p = CalPoint{};
    p.Index = index;
    p.Slot = slot;
    p.wvl = 6328;
    p.ang = 70;
    psg->PointCount = n + 1;
  }
  std::vector<std::string> Registered() const {
    std::vector<std::string> out;
    for (int i = 0; i < psg->parmCount; ++i) out.push_back(psg->parms[i].name);
    return out;
  }
  const SRFitParm& Parm(const std::string& name) const {
    const int k = psg->SRFit_FindParm(name);
    EXPECT_GE(k, 0) << name;
    return psg->parms[static_cast<std::size_t>(k < 0 ? 0 : k)];
  }
  zt::TestHome home;
  std::unique_ptr<PSGRCAE_Class> psg;
};

// Each adder in rcae mode -1 (the standard generator's) and mode 1.
TEST_F(RcaeCalTest, AddersByMode) {
  AddPoint(0, {}, 0);
  psg->Polarizer.ps = 10;
  for (int mode : {-1, 1}) {
    SCOPED_TRACE(mode);
    psg->rcaeMode = mode;
    psg->rcae.ret[0].retardation = 0;
    psg->CsWide = psg->AsWide = 1;
    psg->CalFitClear();
    psg->AddParmPs(1, 0, 0, 0);
    psg->AddParmAttn(1, 2, "Attn", 0.6, 1.6, 0, -0.0001);
    psg->AddParmAs(0, 2, "As", -100, 100, 6, -0.001);
    psg->RcaeAddParmCs(-50, 50, 6, -0.001);  // no retardation: nothing
    psg->AddParmDel(1, 3, "Del", 0.1, 179.9, 4, -0.001);
    if (mode == -1) {
      EXPECT_EQ(Registered(), (Names{"Ps", "Attn", "As", "Del"}));
      EXPECT_EQ(Parm("Ps").lower, -20);  // narrow: Ps +- 30
      EXPECT_EQ(Parm("As").lower, -100);
      EXPECT_EQ(Parm("Del").lower, 0.1);
    } else {
      EXPECT_EQ(Registered(), (Names{"As", "Del"}));
      EXPECT_EQ(Parm("As").lower, -15);  // wide range
      EXPECT_EQ(Parm("As").upper, 195);
      EXPECT_EQ(Parm("Del").lower, 0);
      EXPECT_EQ(Parm("Del").upper, 180);
      EXPECT_EQ(Parm("Del").value, &psg->Sample.SlotDelta[3]);
    }
  }
  // Cs with the compensator's retardation: wide with the grid, else the
  // given bounds without one; type 2 then spans -200..200.
  psg->rcae.ret[0].retardation = 132;
  struct CsCase {
    int wide;
    double lower, upper;
    int grid;
  };
  for (const CsCase& c : {CsCase{1, -15, 195, 6}, CsCase{0, -50, 50, 0}}) {
    psg->CalFitClear();
    psg->CsWide = c.wide;
    psg->RcaeAddParmCs(-50, 50, 6, -0.001);
    EXPECT_EQ(Parm("Cs").lower, c.lower);
    EXPECT_EQ(Parm("Cs").upper, c.upper);
    EXPECT_EQ(Parm("Cs").gridDivisions, c.grid);
  }
  psg->CalFitClear();
  psg->AddParmDel(2, 0, "Del", 1, 2, 0, -0.001);
  EXPECT_EQ(Parm("Del").lower, -200);
  // "psfixed" keeps Ps off the fitter in mode -1 as in the standard one.
  psg->rcaeMode = -1;
  psg->CalFitClear();
  DDE_mode = 1;
  DDE_Args = DDE_ArgsCase = "psfixed";
  psg->AddParmPs(1, 0, 0, 0);
  DDE_mode = 0;
  DDE_Args = DDE_ArgsCase = "";
  EXPECT_EQ(psg->parmCount, 0);
}

// Bit 5 of the beam pattern registers the filter corners the record's
// flags name, bounded about the first harmonic's frequency (here 10 x 10 =
// 100 Hz); without it the per-harmonic terms of the harmonics the working
// points carry.
TEST_F(RcaeCalTest, DetectorParms) {
  AddPoint(0, {4, 12, 16, 22}, 0.3);
  AddPoint(1, {8, 20}, 0.01);  // too dark to qualify
  psg->FilterRecs[1].flags = 1 | 8;
  psg->rcae.modelbeampattern = 97;
  psg->RcaeDetectorParms(1);
  EXPECT_EQ(Registered(), (Names{"HP1_1", "LP2_1"}));
  EXPECT_DOUBLE_EQ(Parm("HP1_1").lower, 0.5);
  EXPECT_DOUBLE_EQ(Parm("HP1_1").upper, 200);
  EXPECT_DOUBLE_EQ(Parm("LP2_1").lower, 100);
  EXPECT_DOUBLE_EQ(Parm("LP2_1").upper, 1e7);
  // Without bit 5 the corners go and the terms come, Attn first in the
  // order (1,0), (1,-2), (1,2), (1,-1), (1,1), (0,2), then As; the names
  // carry the offset from the chopper harmonic.
  psg->rcae.modelbeampattern = 1;
  psg->rcae.as[1 * psg->rcae.DRUXMaxFCMeas + 4][0] = 40;
  psg->RcaeDetectorParms(1);
  EXPECT_EQ(Registered(), (Names{"Attn2_1", "Attn-6_1", "Attn6_1", "Attn12_1", "As-6_1", "As6_1"}));
  EXPECT_DOUBLE_EQ(Parm("As-6_1").lower, 25);
  EXPECT_DOUBLE_EQ(Parm("Attn2_1").upper, 2);
  psg->RcaeDetectorParms(1);  // a repeat registers each name once
  EXPECT_EQ(psg->rcae.attnCount, 4);
  EXPECT_EQ(psg->rcae.asCount, 2);
  EXPECT_EQ(psg->parmCount, 6);
  // Below mode 1: (1,0) and (0,2) only; mode -1: nothing.
  psg->CalFitClear();
  psg->rcaeMode = 0;
  psg->RcaeDetectorParms(1);
  EXPECT_EQ(Registered(), (Names{"Attn2_1", "Attn12_1"}));
  psg->CalFitClear();
  psg->rcaeMode = -1;
  psg->RcaeDetectorParms(1);
  EXPECT_EQ(psg->parmCount, 0);
}

TEST_F(RcaeCalTest, PrefitStageLines) {
  AddPoint(0, {4}, 0.3);
  psg->fitLog = 1;
  psg->RcaeNCSPrefit(2);
  psg->RcaeMMPrefit(2);
  psg->fitLog = 0;
  const std::string log = zt::ReadFileBytes(home.file("diagnose.log"));
  std::vector<std::string> order;
  for (const char* l :
       {"add rcae ncs", "FCV_NCS_prefit0", "FCV_NCS_prefit50", "FCV_U_NCS", "FCV_R_NCS",
        "FCV_Q_NCS", "FCV_MM_prefit0", "FCV_MM_prefit50", "FCV_U_MM", "FCV_R_MM"}) {
    SCOPED_TRACE(l);
    const std::size_t at = log.find(l);
    ASSERT_NE(at, std::string::npos);
    if (!order.empty()) {
      EXPECT_GT(at, log.find(order.back()));
    }
    order.push_back(l);
  }
  EXPECT_EQ(log.find("FCV_Q_MM"), std::string::npos);
  EXPECT_GE(psg->SRFit_FindParm("twkQ2"), 0);
}

// The bars come back by name: Cs, the tweaks, the filter corners and the
// per-harmonic terms; the result lines show them.
TEST_F(RcaeCalTest, ErrorBarsAndResultLines) {
  AddPoint(0, {4, 12}, 0.3);
  psg->rcae.modelbeampattern = 1;
  psg->RcaeDetectorParms(0);
  psg->rcae.ret[0].retardation = 132;
  psg->RcaeAddParmCs(-50, 50, 0, -0.001);
  psg->SRFit_AddParm(&psg->rcae.twkQ[3], "twkQ3", -20, 20, 0, -0.01);
  psg->SRFit_AddParm(&psg->FilterRecs[0].fitted[1], "LP1_0", 1, 1000, 0, 0.01);
  for (int i = 0; i < psg->parmCount; ++i) psg->parms[i].error = 0.5 + i;
  psg->merit = 1;
  psg->FitCal_ErrBar_Get(0, 3);
  psg->RcaeTweakErrors();
  psg->RcaeFilterErrorsGet();
  const int meas = psg->rcae.DRUXMaxFCMeas;
  EXPECT_EQ(psg->rcae.attn[12][1], 0.5);  // Attn2_0
  EXPECT_EQ(psg->rcae.attn[4][1], 1.5);   // Attn-6_0
  EXPECT_EQ(psg->rcae.as[4][1], 2.5);     // As-6_0
  EXPECT_EQ(psg->rcae.as[1 * meas + 4][1], -1);
  EXPECT_EQ(psg->rcae.dCs, 3.5);
  EXPECT_EQ(psg->rcae.dtwkQ[3], 4.5);
  EXPECT_EQ(psg->rcae.dtwkR[3], -1);
  EXPECT_EQ(psg->FilterRecs[0].error[1], 5.5);
  psg->rcae.Cs = 1.25;
  psg->RCAE_CalibLog(0, 3);
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  for (const char* line : {"Calib: RCAE: Cs=1.250000\xB1"
                           "3.500000",
                           "Calib: RCAE: As-6_0=0.000000\xB1"
                           "2.500000",
                           "Calib: RCAE: Attn2_0=1.000000\xB1"
                           "0.500000",
                           "Calib: RCAE: twkQ3=0.000000\xB1"
                           "4.500000",
                           "Calib: RCAE: LP1_0=340.000000\xB1"
                           "5.500000"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("HP2_0"), std::string::npos);
  EXPECT_NE(zt::ReadFileBytes(home.file("diagnose.log")).find("Calib: RCAE: Cs="),
            std::string::npos);
}

TEST_F(RcaeCalTest, TableColumns) {
  AddPoint(0, {4}, 0.3, 2);
  struct TableCase {
    int mode;
    int columns;  // tab-separated columns after the first
  };
  // Mode 1: MSE 2, Cs 2, slot 11, per coefficient 4 x 6, base 7, filter 9.
  for (const TableCase& c : {TableCase{-1, 4}, TableCase{1, 4 + 11 + 24 + 7 + 9}}) {
    SCOPED_TRACE(c.mode);
    psg->rcaeMode = c.mode;
    std::string values, header;
    psg->RcaeCalTableColumns(values, header);
    EXPECT_EQ(std::count(values.begin(), values.end(), '\t'), c.columns);
    EXPECT_EQ(std::count(header.begin(), header.end(), '\t'), c.columns);
    if (c.mode == -1) {
      EXPECT_EQ(header, "\t \tMSE\tCs \tdCs");
    } else {
      EXPECT_NE(header.find("\twvl2 \tRtwk2"), std::string::npos);
      EXPECT_NE(header.find("\tAs4_0 \tdAs4_0 \tAttn4_0 \tdAttn4_0"), std::string::npos);
      EXPECT_NE(header.find("\tLP2_0 \tdLP2_0 "), std::string::npos);
      EXPECT_NE(values.find("\t6328.0 \t"), std::string::npos);
    }
  }
}

// The thinning keeps about n groups spread evenly in sequence order and
// drops the dark points of the groups it takes.
TEST_F(RcaeCalTest, Thinning) {
  struct ThinCase {
    std::vector<int> seq;  // the working points' sequence numbers, in list order
    int dark;              // the sequence number of a dark group, -1 none
    int n;
    std::vector<int> kept;
  };
  const ThinCase cases[] = {
      {{0, 1, 2, 3, 4}, -1, 3, {0, 1, 2, 3, 4}},  // n becomes 6: nothing removed
      {{11, 3, 7, 0, 9, 5, 1, 10, 2, 8, 4, 6}, 4, 6, {0, 2, 6, 8, 10}},
      {{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}, -1, 6, {0, 0, 1, 1, 2, 2, 3, 3, 5, 5, 6, 6}},
  };
  for (const ThinCase& c : cases) {
    psg->PointCount = 0;
    psg->rcae.store.clear();
    for (int s : c.seq) AddPoint(s, {4}, s == c.dark ? 0.05 : 0.3);
    EXPECT_EQ(psg->CalPointsThin(c.n), static_cast<int>(c.kept.size()));
    std::vector<int> kept;
    for (int i = 0; i < psg->PointCount; ++i) kept.push_back(psg->CalPoints[i].Index);
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
