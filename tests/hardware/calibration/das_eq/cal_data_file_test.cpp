// The calibration data file: written and read back field by field, and
// the bad files refused with the points held before kept.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/remote_state.h"
#include "hardware/calibration/das_eq/cal_data_file.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/support/test_home.h"

namespace {

// Holds hand-made calibration points in a generator, writes them to text files in a temporary home
// and reads them back into the same generator. Hold sets the state both tests start from: the
// point list and its count. The first test clears that state between writing and reading, so what
// it compares must come from the file. The second refills it before each bad file, then checks
// that a read returning 0 left it alone.
class CalDataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    psg.PSGCalc_AllocStorage(50, 1);
    psg.Polarizer.ps = 0.25;
  }
  // n points whose every field differs from the defaults.
  void Hold(int n) {
    // Only wvl and pol depend on i, so a point stored at the wrong index shows up: point 2 has wvl
    // 5002 and pol 32.5. n must fit the storage allocated in SetUp.
    for (int i = 0; i < n; ++i) {
      CalPoint& p = psg.CalPoints[static_cast<std::size_t>(i)];
      p.wvl = 5000 + i, p.pol = 30.5 + i, p.AlphaMeas = 0.125, p.BetaMeas = -0.25;
      p.dAlpha = 0.001, p.dBeta = 0.002, p.az = 10.5, p.el = -3.25, p.AlphaGen = 0.12;
      p.BetaGen = -0.24, p.gains.gain = 200, p.slit1 = 1500.5, p.DcLevel = 0.91234;
      // Detector and slot must stay within 0 to 7 and 0 to 20, or the reader would refuse the
      // file.
      p.Detector = 1, p.Slot = 2, p.slit2 = 1200.5, p.StateWord = 3, p.grating = 1, p.ang = 65.5;
      p.RetarderFlag = 1, p.revs = 20, p.time1 = p.time2 = 1234, p.DcPhase = -12.5;
      p.pw1 = 0.5, p.pw2 = 0.75;
    }
    psg.PointCount = n;
  }
  zt::TestHome home;
  PSG_Class psg;
};

TEST_F(CalDataFileTest, WrittenThenReadGivesEveryField) {
  Hold(3);
  // A copy, not a reference, because the held point is reset before the read.
  const CalPoint w = psg.CalPoints[2];
  ASSERT_EQ(CalDataFile_Write(psg, home.file("cal.txt"), "wt"), 0);
  ASSERT_EQ(CalDataFile_Write(psg, home.file("cal.txt"), "at"), 0);  // a second block
  psg.PointCount = 0;
  psg.CalPoints[2] = CalPoint{};
  // Two appended blocks of 3 points give 6, so the second block's headers must not be taken for
  // points or errors. Index 2 is still the first block's last point.
  ASSERT_EQ(CalDataFile_Read(psg, home.file("cal.txt"), 1, 70), 6);
  const CalPoint& r = psg.CalPoints[2];
  EXPECT_EQ(r.wvl, w.wvl);
  EXPECT_DOUBLE_EQ(r.pol, w.pol);
  EXPECT_EQ(r.AlphaMeas, w.AlphaMeas);
  EXPECT_EQ(r.BetaMeas, w.BetaMeas);
  EXPECT_EQ(r.dAlpha, w.dAlpha);
  EXPECT_EQ(r.dBeta, w.dBeta);
  EXPECT_EQ(r.az, w.az);
  EXPECT_EQ(r.el, w.el);
  EXPECT_EQ(r.AlphaGen, w.AlphaGen);
  EXPECT_EQ(r.BetaGen, w.BetaGen);
  EXPECT_EQ(r.gains.gain, w.gains.gain);
  EXPECT_EQ(r.slit1, w.slit1);
  EXPECT_EQ(r.DcLevel, w.DcLevel);
  EXPECT_EQ(r.Detector, w.Detector);
  EXPECT_EQ(r.Slot, w.Slot);
  EXPECT_EQ(r.slit2, w.slit2);
  EXPECT_EQ(r.StateWord, w.StateWord);
  EXPECT_EQ(r.grating, w.grating);
  EXPECT_EQ(r.ang, w.ang);
  EXPECT_EQ(r.RetarderFlag, w.RetarderFlag);
  EXPECT_EQ(r.revs, w.revs);
  EXPECT_EQ(r.time1, w.time1);
  EXPECT_EQ(r.DcPhase, w.DcPhase);
  EXPECT_EQ(r.pw1, w.pw1);
  EXPECT_EQ(r.pw2, w.pw2);
  // A short line: the angle given, the retarder flag from az and el, 5
  // revolutions.
  std::ofstream(home.file("short.txt")) << "h1\nh2\n5000 1 0.1 0.2 0.01 0.01 0.3 0.31 0 0 0 0\n";
  // The line has 12 fields and no angle, so the 70 passed here is used; the point held 65.5 and 20
  // revolutions before.
  ASSERT_EQ(CalDataFile_Read(psg, home.file("short.txt"), 18, 70), 1);
  EXPECT_EQ(psg.CalPoints[0].ang, 70);
  EXPECT_EQ(psg.CalPoints[0].RetarderFlag, 1);
  EXPECT_EQ(psg.CalPoints[0].revs, 5);
}

TEST_F(CalDataFileTest, BadFilesAreRefusedAndTheHeldPointsStay) {
  // The first row is good and the second has a letter in its third field, so the refusal comes
  // after a point was already parsed.
  std::ofstream(home.file("malformed.txt")) << "h1\nh2\n5000 1 0.1 0.2 0.01 0.01 0.3 0.31 0 0 0 0\n"
                                            << "5001 1 x 0.2 0.01 0.01 0.3 0.31 0 0 0 0\n";
  std::ofstream(home.file("fewfields.txt")) << "h1\nh2\n5000 1 0.1\n";
  {
    std::ofstream big(home.file("big.txt"));
    big << "h1\nh2\n";
    // Every row is well formed, so only their number can cause the refusal.
    for (int i = 0; i < 2001; ++i) big << "5000 1 0.1 0.2 0.01 0.01 0.3 0.31 0 0 0 0\n";
  }
  // Columns 22 and 23: the detector (0 to 7) and the Psi/Delta slot (0 to
  // 20) that the fits index their tables by.
  const std::string head = "h1\nh2\n5000 1 0.1 0.2 0.01 0.01 0.3 0.31 0 0 0 0 0 0 0 0 0 0 0 0 0.5 ";
  std::ofstream(home.file("detector8.txt")) << head << "8 0\n";
  std::ofstream(home.file("detectorneg.txt")) << head << "-1 0\n";
  std::ofstream(home.file("slot21.txt")) << head << "0 21\n";
  // 1e300 does not fit an int and converting it would be undefined, so the range has to be tested
  // on the floating-point value.
  std::ofstream(home.file("detectorhuge.txt")) << head << "1e300 0\n";
  struct Case {
    const char* file;
  };
  const Case cases[] = {{"missing.txt"}, {"malformed.txt"},   {"fewfields.txt"},
                        {"big.txt"},     {"detector8.txt"},   {"detectorneg.txt"},
                        {"slot21.txt"},  {"detectorhuge.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Hold(3);
    EXPECT_EQ(CalDataFile_Read(psg, home.file(c.file), 1, 70), 0);
    EXPECT_EQ(psg.PointCount, 3);
    // Point 2 was held with wvl 5000 + 2; a row of big.txt stored there would leave 5000.
    EXPECT_EQ(psg.CalPoints[2].wvl, 5002);
  }
  // During a remote command the message is the reply; it names the line.
  DDE_mode = 1;
  // Preset, so that an error text found afterwards can only come from this read.
  DDE_Return = "OK";
  CalDataFile_Read(psg, home.file("malformed.txt"), 1, 70);
  // The mode is global, so it is restored before the checks.
  DDE_mode = 0;
  EXPECT_NE(DDE_Return.find("line 4 is not a calibration point"), std::string::npos) << DDE_Return;
  DDE_mode = 1;
  DDE_Return = "OK";
  CalDataFile_Read(psg, home.file("detector8.txt"), 1, 70);
  DDE_mode = 0;
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(DDE_Return.rfind("Error: ", 0), 0u) << DDE_Return;
  EXPECT_NE(DDE_Return.find("line 3 names detector 8"), std::string::npos) << DDE_Return;
  // The highest detector and slot are read.
  std::ofstream(home.file("last.txt")) << head << "7 20\n";
  ASSERT_EQ(CalDataFile_Read(psg, home.file("last.txt"), 1, 70), 1);
  EXPECT_EQ(psg.CalPoints[0].Detector, 7);
  EXPECT_EQ(psg.CalPoints[0].Slot, 20);
}

}  // namespace
