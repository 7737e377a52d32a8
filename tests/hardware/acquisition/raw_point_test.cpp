// The raw acquisition point: its coefficient setters, its column texts and
// named fields, the percent of full scale, and the buffer bookkeeping dumps.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/tab_stream.h"
#include "hardware/acquisition/das_buf_info.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/acquisition/raw_point.h"

namespace {

// The corrected coefficients are written by both setters, so a correction has to follow the raw
// values: calling RawPoint_SetFc again replaces it.
TEST(RawPointTest, SetFcGrowsAllThreeVectorsAndSetFcCorOnlyTheCorrected) {
  RawPoint p;
  // Index 5 on empty vectors makes six entries, and the skipped ones in between hold zeros.
  RawPoint_SetFc(p, 5, 20, 1, 2, 3, 4);
  for (const std::vector<FcEntry>* v : {&p.fcRaw, &p.fcWork, &p.fcCor}) {
    ASSERT_EQ(v->size(), 6u);
    for (int i = 2; i <= 4; ++i) EXPECT_EQ((*v)[static_cast<std::size_t>(i)].A, 0.0);
    EXPECT_EQ((*v)[5].harmonic, 20);
    EXPECT_EQ((*v)[5].beta, 4.0);
  }
  RawPoint_SetFcCor(p, 5, 20, 9, 9, 9, 9);
  EXPECT_EQ(p.fcCor[5].alpha, 9.0);
  EXPECT_EQ(p.fcWork[5].alpha, 3.0);
  // The corrected alpha goes from 9 back to 3, the value given here.
  RawPoint_SetFc(p, 5, 20, 1, 2, 3, 4);
  EXPECT_EQ(p.fcCor[5].alpha, 3.0);
}

TEST(RawPointTest, ColumnTextsNeverMeasuredAndBracketed) {
  const RawPoint p;
  const std::string v = RawPoint_ColumnValues(p, "", "");
  // Searching backwards from position 0 can only match at the start, so this tests a prefix.
  EXPECT_EQ(v.rfind("5000.000\t0\t18\t51.02\t0.0\t0.0\t", 0), 0u) << v;
  EXPECT_NE(v.find("\t45.000\t0.0000\t0.0000\t70.00\t"), std::string::npos) << v;
  // The names oload and gain each occur twice, so a column of this header cannot be found by name
  // alone.
  const std::string h = RawPoint_ColumnHeader("", "");
  EXPECT_EQ(h,
            "wvl\trevs\thnorm\tfbuf\ttime1\ttime2\toload\tgain\tgainindex\tgain_s1\tgain_s2\t"
            "gain_is1\tgain_is2\tcard\tdetgrp\tdetelem\tmux\toload\tgain\tpercent_det\t"
            "percent_das\tslit1\tslit2\tgrating\tshutter\tfilter\tpol\taz\tel\tang\tscatter1\t"
            "scatter2\tpw1\tpw2\tstartpos\tslot#\tslotstep\tM1_1\tM1_2\tDCDC");
  // The brackets are tab-separated fields of their own: one pair around the whole row, one around
  // oload to gain_is2 and one around card to percent_das.
  const std::string b = RawPoint_ColumnHeader("[", "]");
  EXPECT_EQ(b.rfind("[\twvl\t", 0), 0u);
  EXPECT_NE(b.find("time2\t[\toload\t"), std::string::npos);
  EXPECT_NE(b.find("gain_is2\t]\t[\tcard\t"), std::string::npos);
  EXPECT_NE(b.find("percent_das\t]\tslit1"), std::string::npos);
  EXPECT_EQ(b.substr(b.size() - 6), "DCDC\t]");
  // Header and values have as many fields.
  const std::string bv = RawPoint_ColumnValues(p, "[", "]");
  // Equal tab counts keep each value under its name, also with the brackets in place. A column
  // added to only one of the two functions fails here.
  EXPECT_EQ(std::count(b.begin(), b.end(), '\t'), std::count(bv.begin(), bv.end(), '\t'));
}

TEST(RawPointTest, NamedFieldsRoundTrip) {
  RawPoint p;
  // The fractions are sums of powers of two with few decimals, such as 6328.125, so they pass
  // through text unchanged and can be compared for equality below.
  p.wvl = 6328.125, p.revs = 7, p.gains.gain = 40, p.card.detelem = 2, p.slit1 = 123.5;
  p.pol = 30.25, p.slot = 1, p.slotstep = 2, p.DCDC = 0.125;
  TabStreamOut_Class out;
  // The text is a row of names followed by a row of values, and the line end between them is the
  // caller's to write.
  RawPoint_TabNames(out);
  out.TabStream_LineEnd();
  EXPECT_EQ(RawPoint_TabFields(p, out), 0);
  std::string text;
  out.TabStream_TakeText(text);
  // The names here are not those of the column header: buf_revs stands where that has revs.
  EXPECT_NE(text.find("wvl\tbuf_revs\tfc_hnorm\tfc_fbuf\ttime1\ttime2\t(g\toload"),
            std::string::npos)
      << text;
  TabStreamIn_Class in;
  in.TabStreamIn_OpenText(text);
  // Steps past the row of names; without it the field reader would start on text instead of
  // numbers.
  in.TabStream_LineEnd();
  // A new point, so that the values checked below can only come from the text.
  RawPoint q;
  EXPECT_EQ(RawPoint_TabFields(q, in), 0);
  EXPECT_EQ(q.wvl, 6328.125);
  EXPECT_EQ(q.revs, 7);
  EXPECT_EQ(q.gains.gain, 40.0);
  EXPECT_EQ(q.card.detelem, 2);
  EXPECT_EQ(q.slit1, 123.5);
  EXPECT_EQ(q.pol, 30.25);
  EXPECT_EQ(q.slotstep, 2);
  EXPECT_EQ(q.DCDC, 0.125);
}

// Each side is taken as a share of its own limit and the larger one counts. The detector's
// percentage first divides by the gain: a maximum of 10 at gain 2 is 100 % of the A/D range but
// 5/10, or 50 %, of the detector's.
TEST(RawPointTest, PercentOfFullScale) {
  struct Case {
    double minval, maxval, gain, das, det, gainAfter;
  };
  for (const Case& c : {Case{-1, 10, 2, 100, 50, 2},  // the A/D at its limit, the detector not
                        Case{-2, 5, 2, 50, 25, 2},    // max 5/10; det 2.5/10
                        Case{-8, 1, 1, 80, 80, 1},    // the negative side
                        Case{1, 4, 0, 40, 40, 1},     // a gain of 0 becomes 1
                        Case{1, -1, 1, 0, 0, 1}}) {   // both sides the wrong way
    RawCardRec r;
    r.minval = c.minval, r.maxval = c.maxval, r.gain = c.gain;
    // In the last case 1/-10 and -1/10 are both negative, and the result stops at 0. A gain of 0
    // is replaced in the record itself, so the division is always defined.
    RawCardRec_PercentFullScale(r, -10, 10, -10, 10);
    EXPECT_DOUBLE_EQ(r.percent_das, c.das) << c.minval << ' ' << c.maxval;
    EXPECT_DOUBLE_EQ(r.percent_det, c.det) << c.minval << ' ' << c.maxval;
    EXPECT_EQ(r.gain, c.gainAfter);
  }
}

// The number in parentheses is a distance in points: (4 - 3) x 100 + (20 - 10) = 110 for the DMA
// positions. The co-add positions count with their own buffer length, (3 - 2) x 50 + (6 - 5) = 51.
TEST(DasBufInfoTest, DumpsPrintPositionsRelativeToTheirFirst) {
  DasBufInfo b;
  b.using_ = 100, b.coaddAlloc = 50;
  b.accumfirst = {3, 10};
  b.nextstart = {4, 20};
  b.coFirst = {2, 5};
  b.coLast = {3, 6};
  const std::string t = DasBufferInfoLog(b, "x");
  EXPECT_NE(t.find("DMA nextstart=4.20 (110)"), std::string::npos) << t;
  EXPECT_NE(t.find("DMA accumfirst=3.10 (0)"), std::string::npos) << t;
  EXPECT_NE(t.find("CoAdd first=2.5 (0), last=3.6 (51)"), std::string::npos) << t;
  const std::string init = DasBufInfoInitText(b, "y", 2);
  EXPECT_EQ(init.rfind("w4417 buffer info init (y)\nv6258: pui=0x0", 0), 0u);
  EXPECT_NE(init.find("opmode=2\n"), std::string::npos);
}

// A negative count gives the base of 10000 ms and never less. The extra factor multiplies the
// whole timeout, base included: 49568, not just a doubled growth.
TEST(DasCommandsTest, TimeoutGrowsWithRevolutions) {
  // The factor is shared state, so it is reset before the first check and again at the end; the
  // checks do not stop the test, so the last reset is reached even when one fails.
  ResetDasCommands();
  EXPECT_EQ(DasTimeoutMs(100, 67.2), 24784);
  EXPECT_EQ(DasTimeoutMs(-20, 67.2), 10000);
  ExtraSpinsFactor = 2;
  EXPECT_EQ(DasTimeoutMs(100, 67.2), 2 * 24784);
  ResetDasCommands();
}

// The settings are read after a reset, so changes left by other tests do not count. Channels are
// addressed by index, and 2 to 4 share the snapToCycle setting.
TEST(DetChannelTest, SevenChannelsGetTheirSettings) {
  DetChannelsResetAll();
  const auto& c = DetChannels();
  EXPECT_EQ(c[0].allowOpen, 0);
  EXPECT_EQ(c[0].showStatus, 1);
  EXPECT_EQ(c[1].enabled, 0);
  for (int i : {2, 3, 4}) EXPECT_EQ(c[static_cast<std::size_t>(i)].snapToCycle, 1);
  EXPECT_EQ(c[6].noDialog, 1);
  EXPECT_EQ(c[4].closeText, "Working to clear detector overload ...");
  EXPECT_EQ(c[4].DCphase, 9.0);
}

}  // namespace
