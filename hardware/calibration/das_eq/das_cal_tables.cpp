/*
 * Turns calibration records into text and puts their list in order. Each text function first
 * condenses a record into means and deviations through DasCalColumns, then prints them in a fixed
 * column order that has to match the header written beside it. The statistics table adds a group
 * of columns per harmonic block, so its width depends on the record. The two list tables number
 * their rows by position, which means a sort has to come before them. Nothing is kept between
 * calls; only the sorts change their argument.
 */
#include "hardware/calibration/das_eq/das_cal_tables.h"

#include <cmath>
#include <utility>

#include "core/str_utils.h"

namespace {

// Means paired with their deviations, which carry the prefix d. DasCalColumns fills the struct by
// position, so reordering these fields without reordering its list would silently swap columns.
struct DasCalCols {
  double dc, ddc, phdc, dphdc, a, da, b, db, m, dm, ph, dph;
};

DasCalCols DasCalColumns(const CalDataSet& r) {
  return {StatMean(r.dc.mod1),  StatDev(r.dc.mod1),      StatMean(r.dc.phase1),
          StatDev(r.dc.phase1), StatMean(r.coef.re1),    StatDev(r.coef.re1),
          StatMean(r.coef.im1), StatDev(r.coef.im1),     StatMean(r.coef.mod1),
          StatDev(r.coef.mod1), StatMean(r.coef.phase1), StatDev(r.coef.phase1)};
}

// A zero mean prints as 0 instead of an infinite or undefined ratio.
double DasCalRatio(double d, double m) { return m != 0 ? d / m : 0.0; }

std::string DasCalHarmHeader(const CalDataSet& r) {
  std::string out;
  for (const FourierTimeStats_Class& b : r.harm) {
    // Labels count from the record's hnorm: with hnorm = 2, block hbuf = 4 is headed <a2>. Ten
    // columns per block, the same ten that DasCalHarmRow prints.
    const int k = b.hbuf - r.raw.hnorm;
    out += StrPrintf("\thbuf\tfelec\t<a%d>\tda%d\t<b%d>\tdb%d\t<m%d>\tdm%d\t<ph%d>\tdph%d", k, k, k,
                     k, k, k, k, k);
  }
  return out;
}

std::string DasCalHarmRow(const CalDataSet& r) {
  std::string out;
  for (std::size_t k = 0; k < r.harm.size(); ++k) {
    const FourierTimeStats_Class& b = r.harm[k];
    // Block 0 shows its first pair, every other block its second.
    const bool first = k == 0;
    // The four references switch together, so a, b, m and ph in a row come from the same pair of
    // the block.
    const RunningStats_Class& a = first ? b.re1 : b.re2;
    const RunningStats_Class& bb = first ? b.im1 : b.im2;
    const RunningStats_Class& m = first ? b.mod1 : b.mod2;
    const RunningStats_Class& ph = first ? b.phase1 : b.phase2;
    out += StrPrintf("\t%d\t%.3f\t%.7g\t%.3g\t%.7g\t%.3g\t%.7g\t%.3g\t%.5g\t%.3g", b.hbuf,
                     b.hbuf * r.raw.fbuf, StatMean(a), StatDev(a), StatMean(bb), StatDev(bb),
                     StatMean(m), StatDev(m), StatMean(ph), StatDev(ph));
  }
  return out;
}

// q comes before b in the list's order.
bool DasCalBefore(const CalDataSet& q, const CalDataSet& b, bool byGain) {
  // Groups ascend, but DC descends: a level more than 1 % higher comes first. Inside that band the
  // lower gain wins when byGain is set, then the earlier time.
  if (q.grp != b.grp) return q.grp < b.grp;
  const double dq = StatMean(q.dc.mod1), db = StatMean(b.dc.mod1);
  if (dq > 1.01 * db) return true;
  if (dq < 0.99 * db) return false;
  if (byGain && q.raw.gains.gain != b.raw.gains.gain) return q.raw.gains.gain < b.raw.gains.gain;
  return q.time1 < b.time1;
}

// The 1 % band makes DasCalBefore non-transitive: 100 equals 99.2 and 99.2 equals 98.4, yet 100
// comes before 98.4. std::sort requires a strict weak ordering and would have undefined behaviour
// with it, whereas this loop ends for any pairwise answer.
void DasCalSelectionSort(std::vector<CalDataSet>& list, bool byGain) {
  // Written as p + 1 < size because size() - 1 would wrap around for an empty list.
  for (std::size_t p = 0; p + 1 < list.size(); ++p) {
    std::size_t best = p;
    for (std::size_t q = p + 1; q < list.size(); ++q)
      if (DasCalBefore(list[q], list[best], byGain)) best = q;
    if (best != p) std::swap(list[p], list[best]);
  }
}

}  // namespace

std::string DasCal_PointStatsText(const CalDataSet& r, double accuracy, int R) {
  const DasCalCols c = DasCalColumns(r);
  const int n = CalDataSet_Count(r);
  // A negative revolution count is taken as 0 to keep the root real; the scaled lines then show
  // zeros.
  const double rt = std::sqrt(std::max(r.raw.revs, 0));
  // Same order as the placeholders in the formats below. The DC deviation is already relative
  // here, the other five are absolute.
  const double v[6] = {c.da, c.db, DasCalRatio(c.ddc, c.dc), c.dm, c.dph, c.dphdc};
  // The test figure is the magnitude's deviation over the root of n + 1: 0.0006 with n = 8 gives
  // 0.0002, printed beside the accuracy to compare with.
  std::string out = StrPrintf("\nn=%d, revs=%d, rt(%d)=%.3f, test=%.5f(%.5f)", n, r.raw.revs,
                              r.raw.revs, rt, c.dm / std::sqrt(n + 1.0), accuracy);
  out += StrPrintf(
      "\n                 <A2>=%.7f, <B2>=%.7f,     <DC>=%.7f, <Mag>=%.7f, <Ph2>=%.5f, "
      "<PhDC>=%.5f",
      c.a, c.b, c.dc, c.m, c.ph, c.phdc);
  out += StrPrintf(
      "\nabsolute      dA2=%.7f, dB2=%.7f, (1/<DC>)*dDC=%.7f, dMag=%.7f, dPh2=%.5f, dPhDC=%.5f",
      v[0], v[1], v[2], v[3], v[4], v[5]);
  // Scales the deviations so that points can be compared. The first factor cancels a fall with the
  // root of the revolutions, the second also one with the root of DC, the third one with DC
  // itself. For 100 revolutions and DC = 0.25 they are 10, 5 and 2.5.
  const double f[3] = {rt, rt * std::sqrt(std::fabs(c.dc)), rt * c.dc};
  const char* forms[3] = {
      "\n*rt(%d)          dA2a=%.7f, dB2a=%.7f, (1/<DC>)*dDCa=%.7f, dMaga=%.7f, dPh2a=%.5f, "
      "dPhDCa=%.5f",
      "\n*rt(%d*<DC>) dA2b=%.7f, dB2b=%.7f, (1/<DC>)*dDCb=%.7f, dMagb=%.7f, dPh2b=%.5f, "
      "dPhDCb=%.5f",
      "\n*rt(%d)*<DC> dA2c=%.7f, dB2c=%.7f, (1/<DC>)*dDCc=%.7f, dMagc=%.7f, dPh2c=%.5f, "
      "dPhDCc=%.5f"};
  // R appears only in the line labels; the factors come from the point's own revolutions.
  for (int k = 0; k < 3; ++k)
    out += StrPrintf(forms[k], R, v[0] * f[k], v[1] * f[k], v[2] * f[k], v[3] * f[k], v[4] * f[k],
                     v[5] * f[k]);
  return out;
}

// The harmonic part is built from this record, so the header fits only rows whose records have the
// same number of blocks and the same labels.
std::string DasCal_StatsHeader(const CalDataSet& r) {
  return std::string(
             "wvl\t<DC>\tdDC\tdDC/<DC>\t<phDC>\tdphDC"
             "\t<a>\tda\t<b>\tdb\t<m>\tdm\t<ph>\tdph"
             "\tok\tgrp"
             "\trevs\tnumave\tslit1\tslit2\tgain\tdetgrp\tdetelem\t%%det\t%%"
             "das\toload\ttime1\ttime2"
             "\thnorm\tfbuf(hz)\ttbuf(msec)"
             "\ts<DC>(1/kS)\ts<phDC>\ts<a>\ts<b>\ts<m>\ts<ph>\t") +
         DasCalHarmHeader(r);
}

std::string DasCal_StatsRow(const CalDataSet& r) {
  const DasCalCols c = DasCalColumns(r);
  const RawPoint& p = r.raw;
  std::string out = StrPrintf("%.3f\t%.5g\t%.3g\t%.3g\t%.5g\t%.3g", p.wvl, c.dc, c.ddc,
                              DasCalRatio(c.ddc, c.dc), c.phdc, c.dphdc);
  out += StrPrintf("\t%.7g\t%.3g\t%.7g\t%.3g\t%.7g\t%.3g\t%.5g\t%.3g", c.a, c.da, c.b, c.db, c.m,
                   c.dm, c.ph, c.dph);
  out += StrPrintf("\t%d\t%d", r.ok, r.grp);
  out +=
      StrPrintf("\t%d\t%d\t%.1f\t%.1f\t%.1f\t%d\t%d\t%.3g\t%.3g\t%d\t%.1f\t%.1f", p.revs,
                CalDataSet_Count(r), p.slit1, p.slit2, p.gains.gain, p.card.detgrp, p.card.detelem,
                StatMean(r.perDET), StatMean(r.perAD), r.oload, r.time1, r.time2);
  // Converts the frequency in Hz to a period in milliseconds: 50 gives 20. A zero frequency prints
  // 0.
  out += StrPrintf("\t%d\t%.4g\t%.4g", p.hnorm, p.fbuf, p.fbuf != 0 ? 1000 / p.fbuf : 0.0);
  // The factor 1000 gives the slopes per kS, as the header states.
  out += StrPrintf("\t%.3g\t%.3g\t%.3g\t%.3g\t%.3g\t%.3g", 1000 * r.dc.mod1.slope,
                   1000 * r.dc.phase1.slope, 1000 * r.coef.re1.slope, 1000 * r.coef.im1.slope,
                   1000 * r.coef.mod1.slope, 1000 * r.coef.phase1.slope);
  // The extra tab leaves an empty column before the harmonics, matching the tab that ends the
  // fixed part of the header.
  return out + "\t" + DasCalHarmRow(r);
}

// Rows begin with the line break instead of ending with it, so the text has no trailing newline
// and the caller adds its own. The header's leading tab stands over the index column.
std::string DasCal_NoiseTable(const std::vector<CalDataSet>& list) {
  if (list.empty()) return "";
  std::string out = std::string(
      "\t"
      "ok\tgrp\twvl"
      "\t<DC>\tdDC/<DC>\tdphDC"
      "\t<a>\tda\t<b>\tdb\t<m>\tdm\t<ph>\tdph"
      "\trevs\tnumave\tslit1\tgain\tdetgrp\tdetelem\tperDET\toload");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CalDataSet& r = list[i];
    const DasCalCols c = DasCalColumns(r);
    out += StrPrintf("\n%d\t", static_cast<int>(i));
    out += StrPrintf("%d\t%d\t%.1f", r.ok, r.grp, r.raw.wvl);
    out += StrPrintf("\t%.3g\t%.3g\t%.3g", c.dc, DasCalRatio(c.ddc, c.dc), c.dphdc);
    out += StrPrintf("\t%.7g\t%.3g\t%.7g\t%.3g\t%.7g\t%.3g\t%.5g\t%.3g", c.a, c.da, c.b, c.db, c.m,
                     c.dm, c.ph, c.dph);
    out += StrPrintf("\t%d\t%d\t%.1f\t%.1f\t%d\t%d\t%.3g\t%d", r.raw.revs, CalDataSet_Count(r),
                     r.raw.slit1, r.raw.gains.gain, r.raw.card.detgrp, r.raw.card.detelem,
                     StatMean(r.perDET), r.oload);
  }
  return out;
}

// Laid out like the noise table, but with the gain next to the group, both gain indices, the A/D
// percentage and the two times. A column added to the header needs its value at the same place in
// the row formats.
std::string DasCal_DaseqTable(const std::vector<CalDataSet>& list) {
  if (list.empty()) return "";
  std::string out = std::string(
      "\t"
      "ok\tgrp\tgain\twvl"
      "\t<DC>\tdDC/<DC>\tdphDC"
      "\t<a>\tda\t<b>\tdb\t<m>\tdm\t<ph>\tdph"
      "\trevs\tnumave\tslit1\tgi1\tgi2\tdetgrp\tdetelem\tperAD\tperDET\toload"
      "\ttime1\ttime2");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CalDataSet& r = list[i];
    const DasCalCols c = DasCalColumns(r);
    // The index is the position in the list as passed in, not an identity of the point; sorting
    // again renumbers the rows.
    out += StrPrintf("\n%d\t", static_cast<int>(i));
    out += StrPrintf("%d\t%d\t%.1f\t%.1f", r.ok, r.grp, r.raw.gains.gain, r.raw.wvl);
    out += StrPrintf("\t%.4g\t%.3g\t%.3g", c.dc, DasCalRatio(c.ddc, c.dc), c.dphdc);
    out += StrPrintf("\t%.6f\t%.3g\t%.6f\t%.3g\t%.6f\t%.3g\t%.4f\t%.3g", c.a, c.da, c.b, c.db, c.m,
                     c.dm, c.ph, c.dph);
    out +=
        StrPrintf("\t%d\t%d\t%.1f\t%d\t%d\t%d\t%d\t%.3g\t%.3g\t%d", r.raw.revs, CalDataSet_Count(r),
                  r.raw.slit1, r.raw.gains.gain_is1, r.raw.gains.gain_is2, r.raw.card.detgrp,
                  r.raw.card.detelem, StatMean(r.perAD), StatMean(r.perDET), r.oload);
    out += StrPrintf("\t%.1f\t%.1f", r.time1, r.time2);
  }
  return out;
}

void DasCal_SortEq(std::vector<CalDataSet>& list) { DasCalSelectionSort(list, true); }
// Without the gain, two points of near-equal DC are ordered by time alone, even if their gains
// differ.
void DasCal_SortNoise(std::vector<CalDataSet>& list) { DasCalSelectionSort(list, false); }
