/*
 * Fills the record of a raw acquisition and writes it out in two forms. The setters copy their
 * arguments into the point, growing the coefficient vectors on demand. The column form builds a
 * header string and a value string separately, so their orders must be changed together, while the
 * named-field form runs labels and values through one sequence of stream exchanges. Two points
 * with static lifetime are shared by whoever asks for them.
 */
#include "hardware/acquisition/raw_point.h"

#include "core/str_utils.h"
#include "core/tab_stream.h"

namespace {

// Both ends are needed: with either one empty the text comes back bare. Otherwise each end becomes
// a tab-separated column of its own, so wrapping adds two columns.
std::string Wrap(const std::string& text, const std::string& prefix, const std::string& suffix) {
  if (prefix.empty() || suffix.empty()) return text;
  return prefix + "\t" + text + "\t" + suffix;
}

std::string GainHeader(const std::string& pre, const std::string& suf) {
  return Wrap("oload\tgain\tgainindex\tgain_s1\tgain_s2\tgain_is1\tgain_is2", pre, suf);
}

// The values follow GainHeader, not the struct: gainindex comes before the two stage gains.
std::string GainValues(const RawGainRec& g, const std::string& pre, const std::string& suf) {
  return Wrap(StrPrintf("%d\t%.1f\t%d\t%.1f\t%.1f\t%d\t%d", g.oload, g.gain, g.gainindex, g.gain_s1,
                        g.gain_s2, g.gain_is1, g.gain_is2),
              pre, suf);
}

std::string CardHeader(const std::string& pre, const std::string& suf) {
  return Wrap("card\tdetgrp\tdetelem\tmux\toload\tgain\tpercent_det\tpercent_das", pre, suf);
}

// The order is that of CardHeader. minval, maxval and meanval are not written; they show only
// through the two percentages.
std::string CardValues(const RawCardRec& c, const std::string& pre, const std::string& suf) {
  return Wrap(StrPrintf("%d\t%d\t%d\t%d\t%d\t%.1f\t%.2f\t%.2f", c.card, c.detgrp, c.detelem, c.mux,
                        c.oload, c.gain, c.percent_det, c.percent_das),
              pre, suf);
}

FcEntry Entry(int harmonic, double A, double B, double alpha, double beta) {
  return FcEntry{harmonic, A, B, alpha, beta};
}

// Never shrinks. n = 4 on a vector of two gives five entries, the new ones zero. The addition is
// done in size_t, so the largest int does not overflow.
void Grow(std::vector<FcEntry>& v, int n) {
  if (n >= 0 && v.size() < static_cast<std::size_t>(n) + 1)
    v.resize(static_cast<std::size_t>(n) + 1);
}

// Keeps the first failure of a run of exchanges.
struct Xchg {
  TabStream_Class& s;
  int result = 0;
  void Keep(int r) {
    // Later exchanges still run after a failure; their results are just not kept.
    if (result == 0) result = r;
  }
  void Label(const char* l) { Keep(s.TabXchgLabel(l)); }
  void Int(int32_t& v) { Keep(s.TabXchgInt(v)); }
  void Dbl(double& v, const char* f) { Keep(s.TabXchgDouble(v, f)); }
  void Open(const char* g) { Keep(s.TabStream_GroupBegin(g, ")")); }
  void Close() { Keep(s.TabStream_GroupEnd()); }
};

// The named-field form in one order for labels (p null) and values.
int NamedFields(RawPoint* p, TabStream_Class& s) {
  Xchg x{s};
  // Gives the references something to bind to when only labels are wanted; its values are never
  // exchanged.
  RawPoint dummy;
  RawPoint& r = p != nullptr ? *p : dummy;
  // These two helpers choose between label and value, so each line below serves both passes and
  // the columns cannot drift apart. A new field needs one line here, placed where its column
  // belongs.
  auto I = [&](const char* label, int32_t& v) { p != nullptr ? x.Int(v) : x.Label(label); };
  auto D = [&](const char* label, double& v, const char* f) {
    p != nullptr ? x.Dbl(v, f) : x.Label(label);
  };
  D("wvl", r.wvl, "%.3f");
  I("buf_revs", r.revs);
  I("fc_hnorm", r.hnorm);
  D("fc_fbuf", r.fbuf, "%.2f");
  D("time1", r.time1, "%.1f");
  D("time2", r.time2, "%.1f");
  x.Open("(g");
  // oload and gain occur again in the card group; only the enclosing group tells the labels apart.
  I("oload", r.gains.oload);
  D("gain", r.gains.gain, "%.1f");
  I("gainindex", r.gains.gainindex);
  D("gain_stage1", r.gains.gain_s1, "%.1f");
  D("gain_stage2", r.gains.gain_s2, "%.1f");
  I("gainindex_stage1", r.gains.gain_is1);
  I("gainindex_stage2", r.gains.gain_is2);
  x.Close();
  x.Open("(b");
  I("card", r.card.card);
  I("detgroup", r.card.detgrp);
  I("detelement", r.card.detelem);
  I("mux", r.card.mux);
  I("oload", r.card.oload);
  D("gain", r.card.gain, "%.1f");
  D("percent_fullscale_det", r.card.percent_det, "%.2f");
  D("percent_fullscale_das", r.card.percent_das, "%.2f");
  x.Close();
  x.Open("(m");
  D("mono_slit1", r.slit1, "%.1f");
  D("mono_slit2", r.slit2, "%.1f");
  I("mono_grating", r.grating);
  I("mono_shuttered", r.shutter);
  D("mono_filter", r.filter, "%.2f");
  x.Close();
  x.Open("(p");
  D("pol", r.pol, "%.6g");
  D("az", r.az, "%.6g");
  D("el", r.el, "%.6g");
  D("ang", r.ang, "%.3g");
  D("sc1", r.scatter1, "%.3g");
  D("sc2", r.scatter2, "%.6g");
  x.Close();
  x.Open("(x");
  D("M1_1", r.M1_1, "%.6g");
  D("M1_2", r.M1_2, "%.6g");
  D("DCDC", r.DCDC, "%.6g");
  D("pw1", r.pw1, "%.6g");
  D("pw2", r.pw2, "%.6g");
  // The slot fields go under other labels here than in the column form, and startpos, which the
  // column form has, is left out.
  I("b_off", r.slot);
  I("b_step", r.slotstep);
  x.Close();
  return x.result;
}

}  // namespace

int RawPoint_SetMainHarmonic(RawPoint& p, int h1, double A1, double B1, double alpha1, double beta1,
                             int h2, double A2, double B2, double alpha2, double beta2) {
  p.main1 = Entry(h1, A1, B1, alpha1, beta1);
  p.main2 = Entry(h2, A2, B2, alpha2, beta2);
  return 0;
}

int RawPoint_SetRefs(RawPoint& p, double extra, double DCDC, double M1_1, double M1_2) {
  p.extra = extra, p.DCDC = DCDC, p.M1_1 = M1_1, p.M1_2 = M1_2;
  return 0;
}

int RawPoint_SetTime1(RawPoint& p, double t) {
  p.time1 = t;
  return 0;
}

int RawPoint_SetTime2(RawPoint& p, double t) {
  p.time2 = t;
  return 0;
}

int RawPoint_SetBuffer(RawPoint& p, int hnorm, double fbuf, int revs, int slot, int slotstep,
                       int startpos) {
  p.hnorm = hnorm, p.fbuf = fbuf, p.revs = revs, p.slot = slot, p.slotstep = slotstep;
  p.startpos = startpos;
  return 0;
}

int RawPoint_SetPw(RawPoint& p, double pw1, double pw2) {
  p.pw1 = pw1, p.pw2 = pw2;
  return 0;
}

int RawPoint_SetGains(RawPoint& p, const RawGainRec& gains) {
  p.gains = gains;
  return 0;
}

int RawPoint_SetCard(RawPoint& p, const RawCardRec& card) {
  p.card = card;
  return 0;
}

int RawPoint_SetMono(RawPoint& p, double wvl, double slit1, double slit2, double filter,
                     int grating, int shutter, double monoaux) {
  p.wvl = wvl, p.slit1 = slit1, p.slit2 = slit2, p.filter = filter, p.grating = grating;
  p.shutter = shutter, p.monoaux = monoaux;
  return 0;
}

int RawPoint_SetPositions(RawPoint& p, double pol, double az, double el, double ang,
                          double scatter1, double scatter2) {
  p.pol = pol, p.az = az, p.el = el, p.ang = ang, p.scatter1 = scatter1, p.scatter2 = scatter2;
  return 0;
}

int RawPoint_SetExtra(RawPoint& p, double noiseA, double noiseB) {
  p.noiseA = noiseA, p.noiseB = noiseB;
  return 0;
}

int RawPoint_SetSigma(RawPoint& p, double sigma) {
  p.sigma = sigma;
  return 0;
}

int RawPoint_SetFc(RawPoint& p, int n, int harmonic, double A, double B, double alpha,
                   double beta) {
  // A negative index is ignored and still returns 0, so the caller cannot tell from the result.
  if (n < 0) return 0;
  // All three vectors are grown before any is written, so index n is valid in each of them.
  // Growing may move the storage, so references to entries do not survive this call.
  for (std::vector<FcEntry>* v : {&p.fcRaw, &p.fcWork, &p.fcCor}) Grow(*v, n);
  const auto i = static_cast<std::size_t>(n);
  p.fcRaw[i] = Entry(harmonic, A, B, alpha, beta);
  // Whatever fcCor held at n is overwritten too, so a correction through RawPoint_SetFcCor has to
  // come after this call for the same index.
  p.fcWork[i] = p.fcRaw[i];
  p.fcCor[i] = p.fcRaw[i];
  return 0;
}

int RawPoint_SetFcCor(RawPoint& p, int n, int harmonic, double A, double B, double alpha,
                      double beta) {
  if (n < 0) return 0;
  // Only the corrected vector grows, so it can become longer than fcRaw and fcWork; loops over
  // several of them need the size of each.
  Grow(p.fcCor, n);
  p.fcCor[static_cast<std::size_t>(n)] = Entry(harmonic, A, B, alpha, beta);
  return 0;
}

// Without wrapping there are 40 columns: 6 leading ones, 7 for the gains, 8 for the card and 19
// after them. With prefix and suffix the two groups and the whole line each gain two, making 46,
// so RawPoint_ColumnValues must be given the same pair.
std::string RawPoint_ColumnHeader(const std::string& prefix, const std::string& suffix) {
  const std::string text = "wvl\trevs\thnorm\tfbuf\ttime1\ttime2\t" + GainHeader(prefix, suffix) +
                           "\t" + CardHeader(prefix, suffix) +
                           "\tslit1\tslit2\tgrating\tshutter\tfilter"
                           "\tpol\taz\tel\tang\tscatter1\tscatter2"
                           "\tpw1\tpw2\tstartpos\tslot#\tslotstep"
                           "\tM1_1\tM1_2\tDCDC";
  return Wrap(text, prefix, suffix);
}

std::string RawPoint_ColumnValues(const RawPoint& p, const std::string& prefix,
                                  const std::string& suffix) {
  std::string text =
      StrPrintf("%.3f\t%d\t%d\t%.2f\t%.1f\t%.1f", p.wvl, p.revs, p.hnorm, p.fbuf, p.time1, p.time2);
  // Appended piece by piece: GCC 12's optimiser misjudges the length of a
  // literal put in front of a temporary string and warns of a write past
  // any object (the text is a few hundred characters).
  text += '\t';
  text += GainValues(p.gains, prefix, suffix);
  text += '\t';
  text += CardValues(p.card, prefix, suffix);
  // From here on each call prints one row of the header's literals in the same order; a field
  // added to one has to be added to the other at the same place.
  text += StrPrintf("\t%.1f\t%.1f\t%d\t%d\t%.2f", p.slit1, p.slit2, p.grating, p.shutter, p.filter);
  text += StrPrintf("\t%.3f\t%.4f\t%.4f\t%.2f\t%.2f\t%.2f", p.pol, p.az, p.el, p.ang, p.scatter1,
                    p.scatter2);
  text += StrPrintf("\t%.4f\t%.4f\t%d\t%d\t%d", p.pw1, p.pw2, p.startpos, p.slot, p.slotstep);
  text += StrPrintf("\t%.4f\t%.4f\t%.4f", p.M1_1, p.M1_2, p.DCDC);
  return Wrap(text, prefix, suffix);
}

int RawPoint_TabNames(TabStream_Class& s) { return NamedFields(nullptr, s); }

int RawPoint_TabFields(RawPoint& p, TabStream_Class& s) { return NamedFields(&p, s); }

void RawCardRec_PercentFullScale(RawCardRec& c, double dasLo, double dasHi, double detLo,
                                 double detHi) {
  // The larger of the two sides' fractions of their limit; a side whose
  // sample lies on the other side of zero counts 0.
  auto ratio = [](double lo, double limLo, double hi, double limHi) {
    // A positive product means that sample and limit have the same sign. It also excludes a limit
    // of zero, so the division is never by zero.
    const double r1 = lo * limLo > 0 ? lo / limLo : 0.0;
    const double r2 = hi * limHi > 0 ? hi / limHi : 0.0;
    return r1 > r2 ? r1 : r2;
  };
  // A sample at or beyond either converter limit counts as exactly full scale, so percent_das does
  // not exceed 100.
  const bool dasFull = c.minval <= dasLo || c.maxval >= dasHi;
  c.percent_das = 100.0 * (dasFull ? 1.0 : ratio(c.minval, dasLo, c.maxval, dasHi));
  // Changes the record itself, not just the calculation, and has to precede the divisions below.
  if (c.gain == 0) c.gain = 1.0;
  // The detector side is judged before amplification. With samples -2 and 4, gain 2, das limits of
  // 10 and det limits of 4 either way, percent_das is 40; the samples become -1 and 2, and
  // percent_det is 50.
  const double lo = c.minval / c.gain, hi = c.maxval / c.gain;
  c.percent_det = lo <= dasLo || hi >= dasHi ? 100.0 : 100.0 * ratio(lo, detLo, hi, detHi);
}

// Built at the first call and the same object ever after, so what one caller sets the next one
// sees.
RawPoint& CurrentRawPoint() {
  static RawPoint p;
  return p;
}

RawPoint& SecondRawPoint() {
  static RawPoint p;
  return p;
}

void ResetRawPoints() {
  // Assigning into the existing objects keeps references to the two points valid.
  CurrentRawPoint() = RawPoint{};
  SecondRawPoint() = RawPoint{};
}
