// The calibration table: its columns by what the stored points use, the
// named parameters after them, and the entry appended to "cal%s.log" (the
// values followed by their headers).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "hardware/calibration/cal_reports.h"
#include "hardware/calibration/cal_system.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/rcae/psg_rcae.h"
#include "tests/support/test_home.h"

namespace {

class CalTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    // The kept run settings are the process's: other tests here change them.
    CalSettings = CalSettingsRec{};
    psg_ = std::make_unique<PSG_Class>();
  }
  void TearDown() override {
    psg_.reset();
    ResetProfileFilesState();
  }
  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
};

TEST_F(CalTableTest, WithoutPointsOnlyTheFixedColumnsAndTheNamedParameters) {
  PSG_Class& g = *psg_;
  g.comppresent = 1;
  g.namedCal[0] = {"K", 0.5, 2011.25, 0.25};
  g.namedCal[3] = {"wap", 0.75, 1.5, -1};
  std::string values, header;
  CalTableColumns(g, values, header);
  CalTable_AppendParmColumns(g, values, header);
  EXPECT_EQ(header,
            "\tMSE \trevs \tpts \tspan\tPs \tdPs\tAzoff \tdAzoff\tEloff \tdEloff"
            "\tK_mse \tK \tdK\twap_mse \twap \tdwap");
  EXPECT_NE(values.find("\t30 \t40 \t60.0\t"), std::string::npos) << values;
  EXPECT_NE(values.find("\t0.500000 \t2011.250000\t0.250000"), std::string::npos) << values;
  // Without the retarder no offset columns.
  g.comppresent = 0;
  values.clear(), header.clear();
  CalTableColumns(g, values, header);
  EXPECT_EQ(header, "\tMSE \trevs \tpts \tspan\tPs \tdPs");
}

TEST_F(CalTableTest, UsedDetectorsAndSlotsGetColumnsAndTheEntryIsAppended) {
  PSG_Class& g = *psg_;
  g.PointCount = 3;
  const int det[3] = {1, 1, 4}, slot[3] = {2, 2, 7};
  const double wvl[3] = {4000, 4500, 6000};
  for (int k = 0; k < 3; ++k) {
    CalPoint& p = g.CalPoints[static_cast<std::size_t>(k)];
    p.Detector = det[k], p.Slot = slot[k], p.wvl = wvl[k], p.ang = 70 + k;
  }
  std::string values, header;
  CalTableColumns(g, values, header);
  EXPECT_NE(header.find("\tAs1 \tdAs1 \tAttn1 \tdAttn1\tAs4 \tdAs4 \tAttn4 \tdAttn4\twvl2 "),
            std::string::npos)
      << header;
  EXPECT_NE(header.find("\tDepol7 \tdDepol7"), std::string::npos);
  EXPECT_EQ(header.find("As0"), std::string::npos);
  // A slot's wavelength and angle are those of its last point.
  EXPECT_NE(values.find("\t4500.0 \t71.00 "), std::string::npos) << values;
  CalTableLog(g, "test");
  const std::string log = zt::ReadFileBytes(home_.file("caltest.log"));
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.find(values + header), std::string::npos);
}

// The rotating-compensator table: the generator's columns, the variant's
// (in rcae mode -1 ending with Cs), then the parameters', in one entry.
TEST_F(CalTableTest, RotatingCompensatorColumnsSitBetween) {
  PSGRCAE_Class g;
  ASSERT_EQ(g.CalPoints.Resize(1), 0);
  g.PointCount = 1;
  g.CalPoints[0].wvl = 6000;
  for (int mode : {-1, 1}) {
    g.rcaeMode = mode;
    std::string plain, plainHeader, rcae, rcaeHeader;
    CalTableColumns(g, plain, plainHeader);
    g.RcaeCalTableColumns(rcae, rcaeHeader);
    std::string parms, parmsHeader;
    CalTable_AppendParmColumns(g, parms, parmsHeader);
    CalTableLog_RCAE(g, "_rcae");
    const std::string log = zt::ReadFileBytes(home_.file("cal_rcae.log"));
    EXPECT_NE(log.find(plain + rcae + parms + plainHeader + rcaeHeader + parmsHeader),
              std::string::npos)
        << mode;
    EXPECT_EQ(rcaeHeader.find("wvl0") == std::string::npos, mode == -1);
  }
}

// The instrument's answer to the table the variant's calibration fit asks
// for: each generator's own table, the variant's columns only in its own.
TEST_F(CalTableTest, TheInstrumentWritesEachGeneratorsOwnTable) {
  PSGRCAE_Class rcae;
  rcae.rcaeMode = 1;
  for (PSG_Class* g : {static_cast<PSG_Class*>(&rcae), psg_.get()}) {
    ASSERT_EQ(g->CalPoints.Resize(1), 0);
    g->PointCount = 1;
    g->CalPoints[0].wvl = 6000;
  }
  std::string rcaeValues, rcaeHeader;
  rcae.RcaeCalTableColumns(rcaeValues, rcaeHeader);
  ASSERT_FALSE(rcaeHeader.empty());
  EXPECT_TRUE(HardwareTopOwner().CalTableLog(rcae, "_hplp"));
  EXPECT_TRUE(HardwareTopOwner().CalTableLog(*psg_, "_plain"));
  EXPECT_NE(zt::ReadFileBytes(home_.file("cal_hplp.log")).find(rcaeHeader), std::string::npos);
  const std::string plain = zt::ReadFileBytes(home_.file("cal_plain.log"));
  EXPECT_FALSE(plain.empty());
  EXPECT_EQ(plain.find(rcaeHeader), std::string::npos);
}

}  // namespace

// The equalisation pair of "psginfo" is the near-IR detector's above its
// switch wavelength when that detector is present, else the UV-VIS one's.
TEST(PsgInfoPair, TheNearIrRangeAboveItsSwitchWavelength) {
  PSG_Class g;
  g.Response.RespUseFixed = 1;
  g.Response.RespFixed1[0] = 1.25, g.Response.RespFixed2[0] = -0.5;
  g.Response.RespFixed1[1] = 3.5, g.Response.RespFixed2[1] = 0.75;
  Mono_Class mono;
  mono.DetSwitchIR = 10500;
  Mono_Class* const kept = CurMono;
  CurMono = &mono;
  OfflineMode = 1;  // the monochromator's wavelength is its cached one
  struct Case {
    float wvl;
    int present;
    const char* pair;
  } const cases[] = {{12000, 3, "Xc=3.5000, Xs=0.7500"},
                     {6000, 3, "Xc=1.2500, Xs=-0.5000"},
                     {12000, 1, "Xc=1.2500, Xs=-0.5000"}};
  for (const Case& c : cases) {
    mono.CachedWvl = c.wvl;
    mono.HaveList = c.present;
    std::string text;
    PsgInfoText(g, text);
    EXPECT_NE(text.find(c.pair), std::string::npos) << c.wvl << " " << c.present << text;
  }
  OfflineMode = 0;
  CurMono = kept;
}
