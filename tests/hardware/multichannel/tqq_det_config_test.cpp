// The detector channel model: the nine detector types against an independent
// evaluation of the pixel polynomial (fixtures/tqq_reference.py), mercury
// lines on the pixels a UV1024 calibration names, and the edge cases of the
// pixel search and the correction windows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hardware/multichannel/tqq/det_config.h"
#include "tests/hardware/multichannel/tqq_fixture.h"

namespace {

struct DetTypeReference {
  const char* name;
  int channels, firstPix1, lastPix1, firstPix2, lastPix2;
  double wvlFirst, wvlMiddle, wvlLast;
};
const DetTypeReference kDetTypeReference[] = {
#include "tests/hardware/multichannel/fixtures/tqq_det_types.inc"
};

struct MercuryReference {
  double c[3];
  int pixel[3];
  double line[3];
};
const MercuryReference kMercury[] = {
// The script writes each record's numbers flat, as the language allows;
// clang's -Wall would ask for the inner braces.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmissing-braces"
#endif
#include "tests/hardware/multichannel/fixtures/tqq_uv1024_mercury.inc"
#ifdef __clang__
#pragma clang diagnostic pop
#endif
};

// The timing words and pixel scales of the type table.
struct DetTypeTiming {
  const char* name;
  int actchannels;
  long ctr0, ctr1, ctr2;
  double scale1, scale2;
};
const DetTypeTiming kDetTypeTiming[] = {
    {"UV256", 261, 9048, 33408, 8, 0, 0},
    {"CCD512+NIR128", 825, 10725, 39600, 3, 0, 142.25 / 825},
    {"CCD512B", 825, 10725, 39600, 3, 0, 0},
    {"CCD512", 825, 10725, 39600, 3, 0, 0},
    {"VIS256", 261, 9048, 33408, 8, 0, 0},
    {"UV1024", 1029, 8918, 32928, 2, 0, 0},
    {"NIR128", 261, 9048, 33408, 8, 133.25 / 261, 0},
    {"VIS256+NIR128", 411, 8905, 32880, 5, 0, 133.25 / 411},
    {"UV1024+NIR128", 1167, 10114, 37344, 2, 0, 133.25 / 1167},
};

class TqqDetConfigTest : public zt::TqqTest {
 protected:
  void Type(const char* det) {
    Put("Hardware", "type", "RCE");
    Put("RCE", "Det", det);
    const bool nir = std::string(det) == "NIR128";
    Put("RCE", "WvlCal", nir ? "950 1 -5e-4 0 0" : "190 1.2 1e-4 -2e-8 1e-12");
    Put("RCE", "WvlCor", nir ? "0 0.2 0 0 0 0" : "0.3 0.5 0.1 -0.05 0 0.01");
    Put("RCE", "WvlCal2", "950 1 -5e-4 0 0");
    Put("RCE", "WvlCor2", "0 0.2 0 0 0 0");
  }
};

TEST_F(TqqDetConfigTest, NineDetectorTypesMatchThePixelPolynomialReference) {
  for (std::size_t k = 0; k < std::size(kDetTypeReference); ++k) {
    const DetTypeReference& ref = kDetTypeReference[k];
    const DetTypeTiming& tim = kDetTypeTiming[k];
    ASSERT_STREQ(ref.name, tim.name);
    Type(ref.name);
    ASSERT_EQ(TqqDetConfig(), 1) << ref.name;
    const TqqChannelModel& ch = TqqChannels;
    EXPECT_EQ(ch.count, ref.channels) << ref.name;
    EXPECT_EQ(ch.total, ref.channels + 4) << ref.name;
    EXPECT_EQ(RceDetConfig.firstPix1, ref.firstPix1) << ref.name;
    EXPECT_EQ(RceDetConfig.lastPix1, ref.lastPix1) << ref.name;
    if (ref.firstPix2 != 0) {
      EXPECT_EQ(RceDetConfig.firstPix2, ref.firstPix2) << ref.name;
      EXPECT_EQ(RceDetConfig.lastPix2, ref.lastPix2) << ref.name;
      EXPECT_EQ(ch.count1 + ch.count2, ch.count) << ref.name;
    }
    // The table holds floats: half a unit in the last place near 10^4 A.
    EXPECT_NEAR(TqqChannelWvl(0), ref.wvlFirst, 1e-3) << ref.name;
    EXPECT_NEAR(TqqChannelWvl(ref.channels / 2), ref.wvlMiddle, 1e-3) << ref.name;
    EXPECT_NEAR(TqqChannelWvl(ref.channels - 1), ref.wvlLast, 1e-3) << ref.name;
    EXPECT_EQ(ch.actchannels, tim.actchannels) << ref.name;
    EXPECT_EQ(RceDetConfig.ctr0, tim.ctr0) << ref.name;
    EXPECT_EQ(RceDetConfig.ctr1, tim.ctr1) << ref.name;
    EXPECT_EQ(RceDetConfig.ctr2, tim.ctr2) << ref.name;
    EXPECT_DOUBLE_EQ(RceDetConfig.pixScale1, tim.scale1) << ref.name;
    EXPECT_DOUBLE_EQ(RceDetConfig.pixScale2, tim.scale2) << ref.name;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TqqDetConfigTest, Uv1024PutsTheMercuryLinesOnTheirPixels) {
  const MercuryReference& m = kMercury[0];
  char cal[200];
  std::snprintf(cal, sizeof cal, "%.17g %.17g %.17g 0 0", m.c[0], m.c[1], m.c[2]);
  Put("Hardware", "type", "RCE");
  Put("RCE", "Det", "UV1024");
  Put("RCE", "WvlCal", cal);
  ASSERT_EQ(TqqDetConfig(), 1);
  const int first = RceDetConfig.firstPix1;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(static_cast<double>(TqqPixelWvl(m.pixel[k])), m.line[k], 1e-9);
    // The channel nearest the line is the named pixel's.
    int best = 0;
    for (int i = 1; i < TqqChannels.count; ++i)
      if (std::fabs(TqqChannelWvl(i) - m.line[k]) < std::fabs(TqqChannelWvl(best) - m.line[k]))
        best = i;
    EXPECT_EQ(best + first, m.pixel[k]) << m.line[k];
    EXPECT_NEAR(TqqChannelWvl(best), m.line[k], 1e-3);
  }
}

TEST_F(TqqDetConfigTest, TypeIsComparedWithoutCaseAndAMissingDetIsWrittenAsUv256) {
  Put("Hardware", "type", "rce");
  Put("RCE", "WvlCal", "190 1.2 0 0 0");
  ASSERT_EQ(TqqDetConfig(), 1);
  EXPECT_EQ(RceDetConfig.rceFlag, 1);
  EXPECT_EQ(HardwareCnfGet("RCE", "Det", ""), "UV256");
  EXPECT_EQ(RceDetConfig.ctr0, 9048);
  Put("Hardware", "type", "RPE");
  ASSERT_EQ(TqqDetConfig(), 1);
  EXPECT_EQ(RceDetConfig.rceFlag, 2);
  // Another instrument: nothing else changes.
  Put("Hardware", "type", "standard");
  const int count = TqqChannels.count;
  EXPECT_EQ(TqqDetConfig(), 1);
  EXPECT_EQ(RceDetConfig.rceFlag, 0);
  EXPECT_EQ(TqqChannels.count, count);
}

TEST_F(TqqDetConfigTest, ARangeBeyondTheLastPixelStopsAtIt) {
  // 256 pixels from 2000 A by 10 A: every pixel from 2450 A on is below 9000.
  Put("Hardware", "type", "RCE");
  Put("RCE", "Det", "UV256");
  Put("RCE", "WvlCal", "199 1 0 0 0");
  Put("RCE", "WvlRange", "2450 9000");
  ASSERT_EQ(TqqDetConfig(), 1);
  EXPECT_EQ(RceDetConfig.firstPix1, 45);  // 2000 + 10 x 45 = 2450
  EXPECT_EQ(RceDetConfig.lastPix1, 255);  // the last pixel, never the count
  EXPECT_EQ(TqqChannels.count, 211);
  EXPECT_FLOAT_EQ(static_cast<float>(TqqChannelWvl(210)), 4550.0f);
}

TEST_F(TqqDetConfigTest, ConfigurationsThatCannotBeMeasuredAreRefused) {
  const struct {
    const char* what;
    const char* det;
    const char* detChan;
    const char* range;
    const char* align;
    const char* box;
  } cases[] = {
      {"unknown type", "UV2048", "", "", "4", "Invalid 'Det' entry in the [RCE] section"},
      {"range above every pixel", "UV256", "", "20000 30000", "4",
       "No pixel of detector array 1 lies in the wavelength range 20000.0 to 30000.0"},
      {"range between two pixels", "UV256", "", "2451 2459", "4",
       "No pixel of detector array 1 lies"},
      // 1360 channels fill the 85 mask words; 1357 + 4 do not fit.
      {"more channels than the mask", "UV256", "1357 0 0", "0 100000", "4",
       "at most 1360 channels can be measured"},
      {"more pixels than the tables", "UV256", "1401 0 0", "0 100000", "0", "Invalid pixel count"},
  };
  for (const auto& c : cases) {
    boxes.clear();
    Put("Hardware", "type", "RCE");
    Put("RCE", "Det", c.det);
    Put("RCE", "WvlCal", "199 1 0 0 0");
    Put("RCE", "DetChan", c.detChan);
    Put("RCE", "WvlRange", c.range);
    Put("RCE", "AlignChannels", c.align);
    EXPECT_EQ(TqqDetConfig(), 0) << c.what;
    EXPECT_TRUE(BoxSeen(c.box)) << c.what << ": " << (boxes.empty() ? "" : boxes[0]);
  }
  // The largest that fits: 1356 + 4.
  Put("RCE", "DetChan", "1356 0 0");
  Put("RCE", "AlignChannels", "4");
  EXPECT_EQ(TqqDetConfig(), 1);
  EXPECT_EQ(TqqChannels.total, 1360);
}

TEST_F(TqqDetConfigTest, CorrectionWindows) {
  Put("Hardware", "type", "RCE");
  Put("RCE", "Det", "NIR128");          // pixel offset 4
  Put("RCE", "WvlCal", "999 1 0 0 0");  // pixel i at 10000 + 10 i A
  Put("RCE", "WvlRange", "10000 17000");
  // Stray light: factor 0.5, threshold 10100, window (10200, 10300].
  Put("RCE", "StrayLightCorrect", "0.5 10100 10200 10300");
  ASSERT_EQ(TqqDetConfig(), 1);
  EXPECT_FLOAT_EQ(RceDetConfig.corrFactor, 0.5f);
  EXPECT_EQ(RceDetConfig.firstCorrPix, 4 + 21);  // first above 10200: pixel 21
  EXPECT_EQ(RceDetConfig.lastCorrPix, 4 + 30);   // first above 10300 is 31
  EXPECT_EQ(RceDetConfig.corrCount, 10);
  EXPECT_EQ(RceDetConfig.firstCorrChan, 11);
  // A window starting below every pixel gives pixel 0 (offset 0): no window.
  Put("RCE", "Det", "UV256");
  Put("RCE", "StrayLightCorrect", "0.5 10100 5000 10300");
  ASSERT_EQ(TqqDetConfig(), 1);
  EXPECT_EQ(RceDetConfig.firstCorrPix, 0);
  EXPECT_EQ(RceDetConfig.corrCount, 0);
  // "DCCorrect" whose first number is 0 leaves the stray-light settings.
  Put("RCE", "Det", "NIR128");
  Put("RCE", "StrayLightCorrect", "0.5 10100 10200 10300");
  Put("RCE", "DCCorrect", "0 10500");
  ASSERT_EQ(TqqDetConfig(), 1);
  EXPECT_FLOAT_EQ(RceDetConfig.corrFactor, 0.5f);
  EXPECT_EQ(RceDetConfig.corrCount, 10);
  // A dark window replaces it.
  Put("RCE", "DCCorrect", "10400 10450");
  ASSERT_EQ(TqqDetConfig(), 1);
  EXPECT_FLOAT_EQ(RceDetConfig.corrFactor, -1.0f);
  EXPECT_EQ(RceDetConfig.firstCorrPix, 4 + 41);
  EXPECT_EQ(RceDetConfig.lastCorrPix, 4 + 45);
  EXPECT_EQ(RceDetConfig.corrCount, 5);
  EXPECT_EQ(RceDetConfig.firstCorrChan, 0);
}

TEST_F(TqqDetConfigTest, RemoteArgumentsOverrideTheTimingWords) {
  Put("Hardware", "type", "RCE");
  Put("RCE", "Det", "UV1024");
  Put("RCE", "WvlCal", "190 1.2 0 0 0");
  Put("RCE", "Frequency", "1000 40");
  DDE_mode = 1;
  DDE_Args = "nacquired=900,ctr0=7000";
  ASSERT_EQ(TqqDetConfig(), 1);
  DDE_mode = 0;
  DDE_Args.clear();
  EXPECT_EQ(TqqChannels.actchannels, 900);
  EXPECT_EQ(TqqChannels.ptsperrev, 40);
  EXPECT_EQ(RceDetConfig.ctr0, 7000);
  EXPECT_EQ(RceDetConfig.ctr1, 32928);
}

}  // namespace
