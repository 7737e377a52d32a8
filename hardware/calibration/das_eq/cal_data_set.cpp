/*
 * Builds up the statistics of repeated acquisitions and carries them through a table stream. A
 * record is started with CalDataSet_Init, which fixes the time origin and the number of harmonic
 * blocks, and is then fed by CalDataSet_Add. The DasEqCDE functions make the same calls for
 * reading and writing, the stream's direction deciding, so the names row and the values row must
 * keep the same groups in the same order.
 */
#include "hardware/calibration/das_eq/cal_data_set.h"

#include "core/tab_stream.h"

// p must not be r's own raw member: the first assignment resets the whole record before p is
// copied.
void CalDataSet_Init(CalDataSet& r, const RawPoint& p, double t0, int grp) {
  r = CalDataSet{};
  r.raw = p;
  r.t0 = t0;
  r.grp = grp;
  r.harm.assign(p.fcRaw.size(), FourierTimeStats_Class{});
  for (std::size_t k = 0; k < p.fcRaw.size(); ++k) r.harm[k].hbuf = p.fcRaw[k].harmonic;
  r.dc.hbuf = p.hnorm;
}

void CalDataSet_Add(CalDataSet& r, const RawPoint& p) {
  // Times arrive in ms and the statistics run in seconds: an acquisition from 12000 to 14000 with
  // t0 at 10000 counts at t = 3.
  const double t = ((p.time1 + p.time2) / 2 - r.t0) / 1000.0;
  if (r.coef.num == 0) r.time1 = t;
  r.time2 = t;
  // Entry 0 supplies the DC and entry 1 the main pair; a list too short for its entry contributes
  // a default one instead of being read past its end.
  const FcEntry dcE = p.fcRaw.empty() ? FcEntry{} : p.fcRaw[0];
  const FcEntry work = p.fcWork.size() > 1 ? p.fcWork[1] : FcEntry{};
  const FcEntry cor = p.fcCor.size() > 1 ? p.fcCor[1] : FcEntry{};
  const FcEntry rawE = p.fcRaw.size() > 1 ? p.fcRaw[1] : FcEntry{};
  r.dc.hbuf = p.hnorm;
  r.coef.hbuf = r.rawStats.hbuf = work.harmonic;
  FourierTimeStats_Add(r.dc, t, dcE.A, dcE.B, 1, 0);
  FourierTimeStats_Add(r.coef, t, work.alpha, work.beta, cor.alpha, cor.beta);
  FourierTimeStats_Add(r.rawStats, t, rawE.alpha, rawE.beta, cor.alpha, cor.beta);
  RunningStats_AddTimed(r.perAD, t, p.card.percent_das);
  RunningStats_AddTimed(r.perDET, t, p.card.percent_det);
  const std::size_t n = std::min(r.harm.size(), p.fcRaw.size());
  for (std::size_t k = 0; k < n; ++k) {
    const FcEntry& a = p.fcRaw[k];
    // A harmonic that has no corrected entry is paired with its own raw values.
    const FcEntry& c = k < p.fcCor.size() ? p.fcCor[k] : a;
    FourierTimeStats_Add(r.harm[k], t, a.alpha, a.beta, c.alpha, c.beta);
  }
  // The overload mark stays set until the next CalDataSet_Init, while raw is replaced by the
  // latest acquisition.
  if (p.gains.oload != 0 || p.card.oload != 0) r.oload = 1;
  r.raw = p;
}

void CalDataSet_Copy(CalDataSet& to, const CalDataSet& from) { to = from; }

// The list outlives a run: CalibDasEq clears it at the end unless keepdata was given, and a run
// with append joins its points to those found here.
std::vector<CalDataSet>& DasCalPoints() {
  static std::vector<CalDataSet> list;
  return list;
}

namespace {

// Keeps the first failure but goes on, so reader and writer stay in step.
struct CdeFirstResult {
  int value = 0;
  void operator+=(int r) {
    if (value == 0 && r != 0) value = r;
  }
};

}  // namespace

int DasEqCDE_WriteNames(CalDataSet& e, TabStream_Class& s) {
  CdeFirstResult r;
  r += s.TabXchgLabel("slitgroupid");
  r += s.TabXchgLabel("ok");
  r += s.TabStream_GroupBegin("[vfcm", "]");
  r += RawPoint_TabNames(s);
  r += s.TabStream_GroupEnd();
  const std::pair<const char*, FourierTimeStats_Class*> blocks[] = {
      {"[fcn", &e.coef}, {"[fcn_dc", &e.dc}, {"[fcn_raw", &e.rawStats}};
  for (const auto& [label, block] : blocks) {
    r += s.TabStream_GroupBegin(label, "]");
    r += FourierTimeStats_WriteNames(*block, s);
    r += s.TabStream_GroupEnd();
  }
  const std::pair<const char*, RunningStats_Class*> stats[] = {{"[perAD", &e.perAD},
                                                               {"[perDET", &e.perDET}};
  for (const auto& [label, stat] : stats) {
    r += s.TabStream_GroupBegin(label, "]");
    r += RunningStats_WriteNames(*stat, s);
    r += s.TabStream_GroupEnd();
  }
  r += s.TabStream_GroupBegin("[vfcd", "]");
  auto count = static_cast<std::uint32_t>(e.harm.size());
  r += s.TabXchgUInt(count);
  e.harm.resize(count);
  for (FourierTimeStats_Class& b : e.harm) {
    r += s.TabStream_GroupBegin("(", ")");
    r += FourierTimeStats_WriteNames(b, s);
    r += s.TabStream_GroupEnd();
  }
  // "[vfcd" stays open: the list's closing call closes it.
  return r.value;
}

// t0, time1, time2 and oload are not part of the stream, so a newly made element that is read back
// holds their defaults.
int DasEqCDE_Xchg(CalDataSet& e, TabStream_Class& s) {
  CdeFirstResult r;
  r += s.TabXchgInt(e.grp);
  r += s.TabXchgInt(e.ok);
  r += s.TabStream_GroupBegin("[vfcm", "]");
  r += RawPoint_TabFields(e.raw, s);
  r += s.TabStream_GroupEnd();
  const std::pair<const char*, FourierTimeStats_Class*> blocks[] = {
      {"[fcn", &e.coef}, {"[fcn_dc", &e.dc}, {"[fcn_raw", &e.rawStats}};
  for (const auto& [label, block] : blocks) {
    r += s.TabStream_GroupBegin(label, "]");
    r += FourierTimeStats_Xchg(*block, s);
    r += s.TabStream_GroupEnd();
  }
  const std::pair<const char*, RunningStats_Class*> stats[] = {{"[perAD", &e.perAD},
                                                               {"[perDET", &e.perDET}};
  for (const auto& [label, stat] : stats) {
    r += s.TabStream_GroupBegin(label, "]");
    r += RunningStats_Xchg(*stat, s);
    r += s.TabStream_GroupEnd();
  }
  r += s.TabStream_GroupBegin("[vfcd", "]");
  auto count = static_cast<std::uint32_t>(e.harm.size());
  r += s.TabXchgUInt(count);
  // A count beyond any raw point's harmonics is a damaged file.
  if (count > 1024) return r.value != 0 ? r.value : 2;
  e.harm.resize(count);
  for (FourierTimeStats_Class& b : e.harm) {
    r += s.TabStream_GroupBegin("(", ")");
    r += FourierTimeStats_Xchg(b, s);
    r += s.TabStream_GroupEnd();
  }
  r += s.TabStream_GroupEnd();
  return r.value;
}

int DasEqCDE_XchgList(std::vector<CalDataSet>& list, TabStream_Class& s) {
  CdeFirstResult r;
  r += s.TabStream_GroupBegin("[vCDE", "]");
  r += s.TabStream_GroupBegin("{num", "}");
  auto count = static_cast<std::uint32_t>(list.size());
  r += s.TabXchgUInt(count);
  // A count that failed to transfer must not size the list. Failures after the resize leave the
  // list partly filled, so a caller must look at the result before using it.
  if (r.value != 0) return r.value;
  // A count no run could have measured is a damaged file.
  if (count > 100000) return 2;
  list.resize(count);
  r += s.TabStream_GroupEnd();
  r += s.TabStream_LineEnd();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i == 0) {
      r += s.TabStream_GroupBegin("{", "}");
      // The names row works on a copy because DasEqCDE_WriteNames may resize harm. An empty list
      // has neither names row nor elements.
      CalDataSet names = list[0];
      r += DasEqCDE_WriteNames(names, s);
      r += s.TabStream_GroupEnd();
      r += s.TabStream_LineEnd();
    }
    r += s.TabStream_GroupBegin("{", "}");
    r += DasEqCDE_Xchg(list[i], s);
    r += s.TabStream_GroupEnd();
    r += s.TabStream_LineEnd();
  }
  r += s.TabStream_GroupEnd();
  return r.value;
}
