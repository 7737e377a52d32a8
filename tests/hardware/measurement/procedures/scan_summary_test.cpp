// The method summaries and the method lines against golden texts written
// from the line's definition, at a fixed date and hardware version.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/data_set.h"
#include "data/method_line.h"
#include "hardware/link/versions.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/measurement/procedures/scan_summary.h"
#include "platform/clock.h"
#include "tests/hardware/measurement/procedures/procedures_fixture.h"

namespace zt {
namespace {

// Compares the generated method lines and summaries with complete expected texts, character for
// character. Each test fills a MeasMethod, and for some items a DataSet and a few globals, then
// calls the formatter and checks the whole string. The lines end in versions and a date, so the
// fixture pins the clock and the hardware version, and this constant holds that shared ending. A
// change in wording, number format or item order has to be made in these texts too.
constexpr const char* kEnd = "ZOLTA=3.698, HardVer=6.256, Tue Dec 15 14:30:00 2026]";

class SummaryTest : public ProceduresTest {
 protected:
  void SetUp() override {
    ProceduresTest::SetUp();
    platform::CalendarTime t;
    t.year = 2026, t.month = 12, t.day = 15, t.hour = 14, t.minute = 30;
    // SetClock receives a bare pointer, so the fixture owns the clock and keeps it alive until
    // TearDown has taken it out of use.
    clock_ = std::make_unique<platform::FakeClock>(platform::CalendarToFileTime(t));
    platform::SetClock(clock_.get());
    keptVersion_ = VersionInfoGlobal().remote_hardware_use;
    // Held in thousandths: 6256 is printed as HardVer=6.256. The former value is global and is put
    // back in TearDown.
    VersionInfoGlobal().remote_hardware_use = 6256;
    ScanState_ResetForTests();
    MethodLine_ResetForTests();
  }
  void TearDown() override {
    platform::SetClock(nullptr);
    VersionInfoGlobal().remote_hardware_use = keptVersion_;
    ScanState_ResetForTests();
    MethodLine_ResetForTests();
    ProceduresTest::TearDown();
  }
  std::unique_ptr<platform::FakeClock> clock_;
  int keptVersion_ = 0;
};

TEST_F(SummaryTest, TheEllipsometricLineAgainstGoldenTexts) {
  // set changes only what the case is about, starting from a default MeasMethod and an empty
  // DataSet; the other items in the line come from the defaults, such as Revs=50 or AutoSlit=2000.
  struct Case {
    const char* name;
    std::function<void(MeasMethod&, DataSet&)> set;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"isotropic with retarder, dynamic averaging, purge and both user channels",
       [](MeasMethod& r, DataSet& d) {
         // The Veltrin item appears here with a retarder fitted. The next case also has one, but
         // sample type 6 leaves out both the retarder and the polarizer items.
         r.EllipsometerType = 5, r.RetarderPresent = 1, r.VeltrinMode = 2, r.Revs = 20;
         // Dynamic averaging brings in three items, MaxRevs, I_Threshold and I_MinUsable, here
         // with their default values.
         r.DynamicAve = 1, r.MaxSlit = 1200;
         VuvVerified = 1, VuvLevel = 0.25, VuvWvl = 1500;
         // Kind 8 lists both labels, as User1 and User2. The case with kind 5 sets and lists the
         // first one alone.
         d.stamp2Kind = 8;
         UserStampLabel[0] = "Temp", UserStampLabel[1] = "Bias";
       },
       std::string("DRUXmethod[EllipsometerType=5, Isotropic, Veltrin=2, TrackPol=1, ZoneAve=1, "
                   "Revs=20, MaxRevs=500, I_Threshold=0.40, I_MinUsable=0.005, AutoSlit=1200, "
                   "VUVverified=0.250@1500.0, User1=Temp, User2=Bias, ") +
           kEnd},
      {"fixed-polarizer data: no retarder and no polarizer items",
       [](MeasMethod& r, DataSet&) { r.SampleType = 6, r.RetarderPresent = 1; },
       std::string("DRUXmethod[EllipsometerType=0, Aniso=FixedPol+NoRegress, Revs=50, "
                   "AutoSlit=2000, ") +
           kEnd},
      {"Mueller isotropic, fixed polarizer, fixed slit, forced purge, one user channel",
       [](MeasMethod& r, DataSet& d) {
         // With tracking off, FixedPol takes the place of both TrackPol and ZoneAve, although
         // PolZoneAve keeps its default.
         r.SampleType = 8, r.PolTracking = 0, r.PolSetting = 30, r.AutoSlit = 0;
         // FixedSlit is printed because the automatic slit is available but off. The last case
         // turns AutoSlit off without setting the availability, and its line has no slit item.
         r.AutoSlitAvailable = 1, r.MaxSlit = 800;
         VuvForced = 1, VuvLevel = 0.1, VuvWvl = 1400;
         d.stamp2Kind = 5;
         UserStampLabel[0] = "Temp";
       },
       std::string("DRUXmethod[EllipsometerType=0, MuellerMatrix=Isotropic, FixedPol=30.00, "
                   "Revs=50, FixedSlit=800, VUVforced=0.100@1400.0, User1=Temp, ") +
           kEnd},
      {"slightly anisotropic, tracking without zones, a negative polarizer",
       [](MeasMethod& r, DataSet&) {
         // Without zone averaging the ZoneAve item is left out, not printed as 0, and only the
         // sign of the -3 shows, as Pol<0.
         r.SampleType = 1, r.PolZoneAve = 0, r.PolAngle = -3, r.AutoSlit = 0, r.WinCorrected = 1;
       },
       std::string("DRUXmethod[EllipsometerType=0, Aniso=Slightly+Regressed, TrackPol=1, Pol<0, "
                   "Revs=50, WinCorrected=1, ") +
           kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The purge values and user labels are globals, so without these resets the items of one case
    // would turn up in the line of the next.
    ScanState_ResetForTests();
    MethodLine_ResetForTests();
    MeasMethod r;
    DataSet d{};
    c.set(r, d);
    std::string line;
    MeasMethod_DruxMethodLine(r, line, &d);
    EXPECT_EQ(line, c.line);
  }
}

TEST_F(SummaryTest, ALineThatWouldNotFitIsCutAtItsRoom) {
  MeasMethod r;
  DataSet d{};
  d.stamp2Kind = 5;
  // The label alone is longer than the room. The line ends at exactly kMethodLineMax characters,
  // inside the label, so the versions, the date and the closing bracket are lost; a reader cannot
  // count on the final bracket.
  UserStampLabel[0] = std::string(700, 'x');
  std::string line;
  MeasMethod_DruxMethodLine(r, line, &d);
  EXPECT_EQ(line.size(), kMethodLineMax);
  EXPECT_EQ(line.back(), 'x');
}

TEST_F(SummaryTest, TheRTLineAndTheSummaries) {
  MeasMethod r;
  std::string text;
  // The data set may be null for this line.
  MeasMethod_RTMethodLine(r, text, nullptr);
  EXPECT_EQ(text,
            std::string("RTmethod[PolRT=45.00, RevsRT=50, SlitRT=2000, AutoSlitMin=100, ") + kEnd);
  // Interleave is listed once it is available, even when it is off. The baseline items come from
  // globals, with Y left at 0.00.
  r.InterleaveAvailable = 1, r.RefDetPresent = 1, r.UseRefDet = 1;
  BaselineSample = 1, BaselineSampleAng = 70, BaselineSampleXY = 1, BaselineSampleX = 1.5;
  // text still holds the first line. The formatter has to replace it, not append, for the
  // comparison below to hold.
  MeasMethod_RTMethodLine(r, text, nullptr);
  EXPECT_EQ(text, std::string("RTmethod[PolRT=45.00, RevsRT=50, SlitRT=2000, AutoSlitMin=100, "
                              "Interleave=Off, RefDet=1, AutoSlitNumerator=0, BaselineSample=1, "
                              "BaselineSampleAng=70.00, BaselineSampleX=1.50, "
                              "BaselineSampleY=0.00, ") +
                      kEnd);

  struct Case {
    const char* name;
    std::function<void(MeasMethod&)> set;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"the defaults", [](MeasMethod&) {},
       "Isotropic Sample\r\n\r\nPolarizer Track ON\r\nPol Zone Average ON\r\nVELTRIN: High "
       "Accuracy\r\nAuto Slit ON (Max=2000)\r\n"},
      {"fixed polarizer sweep in transmission",
       [](MeasMethod& r) { r.SampleType = 6, r.Transmission = 1; },
       "Fixed-Pol Anisotropic\r\n     Pol= 0.0 - 180.0 x 10.0\r\nTransmission "
       "Measurement\r\n\r\nAuto Slit ON (Max=2000)\r\n"},
      {"retarder off without a retarder: no line",
       [](MeasMethod& r) { r.VeltrinMode = 0, r.PolTracking = 0, r.AutoSlit = 0; },
       "Isotropic Sample\r\n\r\nFixed Pol Setting = 20.00\r\nPol Zone Average ON\r\n"},
      {"retarder off with a retarder fitted, and the rest of the items",
       [](MeasMethod& r) {
         // An OFF line for the retarder needs RetarderPresent; the case before has the same mode
         // of 0 and prints none. The slit works alike: its OFF line needs AutoSlitAvailable.
         r.VeltrinMode = 0, r.RetarderPresent = 1, r.DynamicAve = 1, r.AutoSlit = 0;
         r.AutoSlitAvailable = 1, r.PrincipalAngleScan = 1, r.SplitByGrating = 1;
       },
       "Isotropic Sample\r\n\r\nPolarizer Track ON\r\nPol Zone Average ON\r\nVELTRIN: "
       "OFF\r\nDynamic Ave ON\r\n     (500, 0.400, 0.005)\r\nAuto Slit OFF "
       "(Slit=2000)\r\n\r\nPrinc. "
       "Ang. Scan ON\r\n     target 89.80 - 90.20\r\n     ang range 40.00 - 85.00\r\nScan Split by "
       "Grating\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new method for each case, so settings do not add up. text is reused, and comparing it
    // whole also shows that old content is replaced.
    MeasMethod m;
    c.set(m);
    MeasMethod_DruxSummaryText(m, text);
    EXPECT_EQ(text, c.text);
  }
  MeasMethod m;
  // Only flags are set, so the slit limits and the sweep from -5 to 5 by 0.2 are defaults. The
  // expected text uses \r\n line ends and \xB0, the degree sign as a single Latin-1 byte.
  m.Scatter = 1, m.ScatterDet = 1, m.UseAuxDet = 1;
  MeasMethod_RTSummaryText(m, text);
  EXPECT_EQ(text,
            "Nominal Slit = 2000.0\r\nSlit Autoranging ON  (min=100.0)\r\nAuxilary R/T Detector "
            "ON\r\nScatterometry Enabled\r\n    Sweep Detector Relative Angle\r\n        from "
            "-5.00\xB0 to 5.00\xB0 by 0.20\xB0\r\n");
}

}  // namespace
}  // namespace zt
