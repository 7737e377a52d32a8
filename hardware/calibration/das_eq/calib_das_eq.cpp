// The DAS calibration command: options, the searches, the slit scan and the
// evaluation of its points. Runs on the caller's thread inside the
// hardware action "DAS Calibration", polling the hardware cancel flag; a
// lost link ends it like a cancel, with the link's error as the reply.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/str_utils.h"
#include "core/tab_stream.h"
#include "data/data_set.h"
#include "hardware/acquisition/das_eq_func.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/calibration/das_eq/cal_data_set.h"
#include "hardware/calibration/das_eq/cal_data_sets_append.h"
#include "hardware/calibration/das_eq/das_cal.h"
#include "hardware/calibration/das_eq/das_cal_graphs.h"
#include "hardware/calibration/das_eq/das_cal_tables.h"
#include "hardware/calibration/das_eq/das_eq_fits.h"
#include "hardware/calibration/das_eq/drux_background.h"
#include "hardware/calibration/das_eq/das_eq_func_fit.h"
#include "hardware/calibration/das_eq/das_eq_io.h"
#include "hardware/das_eq/das_eq_comp.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/versions.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "remote/dde_args.h"

namespace {

// The run's options beyond the object's members.
struct DasCalRunOptions {
  // Acquisitions per point. DasCalReadOptions brings maxn into 10 to 200 and minn into 10 to maxn,
  // whatever was asked.
  int maxn = 100, minn = 10;
  double slitmin = 2;
  bool keepdata = false, append = false;
  std::string openfile, savefile;
  int savemode = 3;
  int gainmulti = 0, gainmultimax = 1;  // a list of gains per point
  double gainperad = 2;                 // the list's threshold factor
  int dosim = 0;        // "dosim=": the model's synthetic gain points saved as "_sim.dat" too
  int background = -1;  // "background=": revolutions of the dark reading (<= 0: none)
};

DetChannel& DasCalChannel() { return DetChannels()[kPsgDetChannel]; }

bool DasCalGraphAsked(const DasCal_Class& c) { return c.graphbyslit != 0 || c.graphbysig != 0; }

bool DasCalCancelled() { return HardCancelFlag.load() != 0; }
// The link went away under the run (its error already reported).
bool DasCalLinkLost() { return notinitall() != 0; }

bool DasCalOverload() {
  const RawPoint& p = CurrentRawPoint();
  return p.gains.oload != 0 || p.card.oload != 0;
}

// One acquisition of revs revolutions on the calibration channel; false
// when the link is lost.
bool DasCalAcquire(int revs) {
  LowLevelAcquire(DasCalChannel(), revs, 0, nullptr);
  return !DasCalLinkLost();
}

void DasCalGain(int index) { ports::Hardware().GainIndexSet(index); }

// The numeric options must be numbers: the name of the first that is not,
// or empty.
std::string DasCalBadNumber() {
  static const char* const kKeys[] = {
      "background=",    "admeas=",        "detmeas=",       "checkonly=",     "fixedgain=",
      "afit=",          "dfit=",          "adfit=",         "areset=",        "dreset=",
      "fullinfo=",      "dl_calib=",      "monotest=",      "graphbysig=",    "graphbyslit=",
      "fitn0=",         "fitnrtdc=",      "fitndc=",        "fixedwvl1=",     "slitmin=",
      "maxn=",          "minn=",          "userefrt=",      "useauxrt=",      "gainmultimax=",
      "gainmulti=",     "gainperad=",     "gainval=",       "lowerlimit=",    "upperlimit=",
      "lowerlimitabs=", "upperlimitabs=", "lowerlimitrel=", "upperlimitrel=", "savemode=",
      "dosim=",         "detkind=",       "wwmin=",         "wwmax=",         "wwmore=",
      "wwless="};
  for (const char* key : kKeys) {
    std::string text;
    if (!DDE_GetString(text, key)) continue;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v)) return key;
    while (*end == ' ') ++end;
    if (*end != '\0') return key;
  }
  return "";
}

// The options of the run in their order.
void DasCalReadOptions(DasCal_Class& c, DasCalRunOptions& o, int* background) {
  DDE_GetInt(*background, "background=");
  DDE_GetInt(c.admeas, "admeas=");
  // Both keys write the same member, so with both given "detmeas=" decides.
  DDE_GetInt(c.admeas, "detmeas=");
  // Given alone, "admeas=" measures and fits: only "checkonly=" itself
  // blocks the resets and the fits.
  c.checkonly = 0;
  DDE_GetInt(c.checkonly, "checkonly=");
  DDE_GetInt(c.fixedgain, "fixedgain=");
  // A/D and detector fits exclude each other here: "afit=1" clears dfit before and after "dfit="
  // is read. Only "adfit=", read last, can switch both on.
  if (DDE_GetInt(c.afit, "afit=") && c.afit != 0) c.dfit = 0;
  DDE_GetInt(c.dfit, "dfit=");
  if (c.afit != 0) c.dfit = 0;
  int adfit = 0;
  if (DDE_GetInt(adfit, "adfit=")) c.afit = c.dfit = adfit;
  DDE_GetInt(c.areset, "areset=");
  DDE_GetInt(c.dreset, "dreset=");
  DDE_GetInt(c.fullinfo, "fullinfo=");
  int level = CalibDiagLevel().load();
  // This changes the level for the whole program; CalibDasEq puts the former one back when the run
  // ends.
  if (DDE_GetInt(level, "dl_calib=")) CalibDiagLevel() = level;
  // A monochromator test overrides the fit and checkonly keys read above it. Its clamp of maxn to
  // 10 to 100 is only a default, because "maxn=" is read further down.
  if (DDE_GetInt(c.monotest, "monotest=") && c.monotest != 0) {
    o.maxn = std::clamp(c.monotest, 10, 100);
    c.afit = c.dfit = c.fixedgain = 0;
    c.checkonly = 1;
  }
  DDE_GetInt(c.graphbysig, "graphbysig=");
  DDE_GetInt(c.graphbyslit, "graphbyslit=");
  DDE_GetInt(c.fitn0, "fitn0=");
  DDE_GetInt(c.fitnrtdc, "fitnrtdc=");
  DDE_GetInt(c.fitndc, "fitndc=");
  c.fixedWavelength = -1;
  DDE_GetDouble(c.fixedWavelength, "fixedwvl1=");
  DDE_GetDouble(o.slitmin, "slitmin=");
  DDE_GetInt(o.maxn, "maxn=");
  o.maxn = std::clamp(o.maxn, 10, 200);
  DDE_GetInt(o.minn, "minn=");
  // The order matters: maxn is already at least 10, so minn ends within 10 to maxn. Asking for
  // minn 50 with maxn 20 gives 20.
  if (o.minn > o.maxn) o.minn = o.maxn;
  if (o.minn < 10) o.minn = 10;
  DDE_GetInt(c.userefrt, "userefrt=");
  if (c.userefrt == 0) DDE_GetInt(c.useauxrt, "useauxrt=");
}

// The gain and the limits; false with the reply set for a gain outside
// the table.
bool DasCalGainAndLimits(DasCal_Class& c) {
  std::vector<GainEntry> table;
  const int n = PSG_Class::GainTableDefault(CtrlBoxType != 0 ? 1 : 0, table);
  if (c.fixedgain != 0) {
    // The type itself names the gain: type 203 means table entry 3, unless "gainval=" picks
    // another.
    c.gainNumber = c.type - 200;
    double target = 0;
    if (DDE_GetDouble(target, "gainval=") && target != 0) {
      double best = 1e300;
      for (int i = 0; i < n; ++i) {
        // The nearest entry is found by relative distance. A target of 3 between gains 2 and 4
        // gives 0.5 and 0.25, so 4 is taken; on a tie the lower index stays.
        const double t = std::fabs(1 - target / table[static_cast<std::size_t>(i)].configured);
        if (t < best) best = t, c.gainNumber = i;
      }
    }
    // CalibDasEq lets types up to 232 through, which can point past the end of the gain table.
    if (c.gainNumber < 0 || c.gainNumber >= n) {
      DDE_Return =
          StrPrintf("Error: Type %d calibration specifying invalid gain #%d. Max gainnum=%d",
                    c.type, c.gainNumber, n - 1);
      return false;
    }
    c.gainval = table[static_cast<std::size_t>(c.gainNumber)].configured;
  } else {
    c.gainNumber = 0;
    c.gainval = 1.0;
  }
  c.lowerlimit = 0.02, c.upperlimit = 0.95;
  double v = 0;
  // Later keys override earlier ones. The plain limits are doubled, the "abs" ones taken as they
  // are, and the "rel" ones divided by the gain: 0.5 at gain 4 gives 12.5, and the A/D limit
  // formed below is then 4 * 12.5 = 50, that is 100 times the option at whatever gain.
  if (DDE_GetDouble(v, "lowerlimit=")) c.lowerlimit = 2 * v;
  if (DDE_GetDouble(v, "upperlimit=")) c.upperlimit = 2 * v;
  if (DDE_GetDouble(v, "lowerlimitabs=")) c.lowerlimit = v;
  if (DDE_GetDouble(v, "upperlimitabs=")) c.upperlimit = v;
  if (DDE_GetDouble(v, "lowerlimitrel=")) c.lowerlimit = v / c.gainval * 100;
  if (DDE_GetDouble(v, "upperlimitrel=")) c.upperlimit = v / c.gainval * 100;
  // The scan spaces its levels geometrically from the lower limit to the
  // upper one: equal limits would divide by their difference and send a
  // slit width that is not a number. A lower limit of 0 or below asks the
  // lower-limit search for it.
  if (!(c.upperlimit > 0) || (c.lowerlimit > 0 && !(c.lowerlimit < c.upperlimit))) {
    DDE_Return = StrPrintf(
        "Error: Type %d calibration: the lower limit %g must lie below the upper limit %g, "
        "and the upper limit above 0; nothing was measured.",
        c.type, c.lowerlimit, c.upperlimit);
    return false;
  }
  c.perADLower = c.gainval * c.lowerlimit;
  c.perADUpper = c.gainval * c.upperlimit;
  return true;
}

// The gains of one point: from the present gain index g down, while the
// point's DC at a gain's nominal value reaches the threshold, at most
// gainmultimax of them; g alone when none joins.
std::vector<int> DasCalGainList(const DasCal_Class& c, const DasCalRunOptions& o) {
  std::vector<GainEntry> table;
  const int n = PSG_Class::GainTableDefault(CtrlBoxType != 0 ? 1 : 0, table);
  const int g = CurPoint_GainIndex();
  // c.ratio comes from the wavelength search, so that search must have run before the scan. With a
  // ratio of 5 and gainperad 2 the threshold is 10: a DC of 3 reaches it at gains 8 and 4 (24 and
  // 12) but not at 2 (6), which ends the list with two gains.
  const double dc = CurPoint_DC(), threshold = o.gainperad * c.ratio;
  std::vector<int> gains;
  for (int h = std::min(g, n - 1); h >= 0 && static_cast<int>(gains.size()) < o.gainmultimax; --h) {
    const double gnom = table[static_cast<std::size_t>(h)].configured;
    if (CalibDiagLevel().load() >= 1)
      LogDiagnoseS(
          StrPrintf("gi_do: gi=%d, gindex=%d, gnom=%.2f, perDET=%.6g, FC_DC=%.6g, "
                    "gnom*FC_DC=%.6g, gain_dc_perAD_lower=%.6g",
                    static_cast<int>(gains.size()), h, gnom, CurPoint_PercentDet(), dc, gnom * dc,
                    threshold));
    if (!(dc * gnom >= threshold)) break;
    gains.push_back(h);
  }
  // The list is never empty, so the repetition can rely on its first entry, and gainmultimax is at
  // least 1, so even this single gain fits the per-gain records.
  if (gains.empty()) gains.push_back(g);
  return gains;
}

// One acquisition at gain index h into a per-gain record (the gain set
// and settled first when it is not the present one); ok is set when
// asked, as for a single gain. False when the link went away.
bool DasCalGainAcquire(const DasCal_Class& c, int h, int revs, bool acquire, CalDataSet* record,
                       bool init, double t0, bool setOk) {
  if (acquire) {
    // Settling is needed only after a real change of gain; the turning point of a repetition
    // acquires the lowest gain twice in a row without waiting.
    if (h != CurPoint_GainIndex()) {
      DasCalGain(h);
      SettleWait(2);
    }
    if (!DasCalAcquire(revs)) return false;
  }
  if (init) CalDataSet_Init(*record, CurrentRawPoint(), t0, c.group);
  const bool first = CalDataSet_Count(*record) == 0;
  // The mean is taken before the new acquisition is added, so ok judges the earlier ones against
  // the window and the newest only by its overload. With limits 0.02 and 0.95 the window is 0.018
  // to 0.9975. A record's first acquisition has no mean yet and counts as inside.
  const double before = first ? 0 : StatMean(record->perDET);
  CalDataSet_Add(*record, CurrentRawPoint());
  if (setOk)
    record->ok = (!DasCalOverload() &&
                  (first || (before >= 0.9 * c.lowerlimit && before <= 1.05 * c.upperlimit)))
                     ? 1
                     : 0;
  return true;
}

// One repetition over a gain list: down from g to the lowest gain, then up
// again, each gain's acquisition into its own record. g's first
// acquisition of the scan is the one the point already made. False when
// the link went away.
bool DasCalGainListRepetition(const DasCal_Class& c, const std::vector<int>& gains,
                              std::vector<CalDataSet>& perGain, int rep, int revs, double t0) {
  for (std::size_t i = 0; i < gains.size(); ++i) {
    // The count is looked at before DasCalGainAcquire resets the record, so it is zero only at the
    // first point of the scan. Later points still hold the previous point's contents and acquire
    // again.
    const bool acquire = !(i == 0 && rep == 0 && CalDataSet_Count(perGain[0]) == 0);
    if (!DasCalGainAcquire(c, gains[i], revs, acquire, &perGain[i], rep == 0, t0, false))
      return false;
  }
  // The way back up gives each gain two acquisitions per repetition, so that a slow drift weighs
  // about equally on all gains. It also ends at the point's own gain, which the status text then
  // describes.
  for (std::size_t i = gains.size(); i-- > 0;)
    if (!DasCalGainAcquire(c, gains[i], revs, true, &perGain[i], false, t0, true)) return false;
  return true;
}

// The slit scan between s2 and s1; false when it ended by a cancel or a
// lost link (records so far kept).
bool DasCalSlitScan(DasCal_Class& c, const DasCalRunOptions& o, DasEqComp& comp, int pts, int revs,
                    double accuracy, double lower, double upper, double s1, double s2) {
  Mono_Class& m = *CurMono;
  const bool eqMode = DasCal_WorkRequested(c);
  // The number of widths is odd whatever pts is: 10 points give n = 5 and 11 widths, and a run
  // with checks or fits adds one more pass.
  const int n = pts / 2;
  const double R = upper / lower, D = upper - lower;
  const double t0 = CurrentRawPoint().time2;
  const double s1Start = s1;
  c.setupText = StrPrintf(
      "type=%d, perAD=%.5g,%.3g, perDET=%.5g,%.3g, wvl=%.1f(%.1f), element=%d, s1=%.1f, s2=%.1f",
      c.type, c.perADLower, c.perADUpper, c.lowerlimit, c.upperlimit, c.wavelength, m.MonoWvlGet(),
      c.detElement, s1, s2);
  if (CalibDiagLevel().load() >= 1) LogDiagnoseS(c.setupText);
  if (DasCalGraphAsked(c)) DasCal_GraphPrepare();
  const int count = 2 * n + 1 + (eqMode ? 1 : 0);
  std::vector<CalDataSet>& list = DasCalPoints();
  const bool gainList = c.fixedgain == 0 && o.gainmulti != 0 && o.gainmultimax > 0;
  // The per-gain records, index 0 the point's own gain; they carry their
  // contents from one point to the next until a repetition initialises
  // them.
  std::vector<CalDataSet> perGain(gainList ? static_cast<std::size_t>(o.gainmultimax) : 0);
  for (int i = 0; i < count; ++i) {
    // Multiplying by n modulo 2n+1 visits each level once while alternating between far-apart
    // ones, so that drift in time is not mistaken for a dependence on the signal. For n = 5 the
    // order is 0, 5, 10, 4, 9, 3, 8, 2, 7, 1, 6; the additional pass returns to 0 and so repeats
    // the widest slit.
    const int j = c.monotest != 0 ? i : (i * n) % (2 * n + 1);
    const int k = 2 * n - j;
    double x = static_cast<double>(k) / (2 * n);
    // The root moves the levels towards the upper end: 0.25 becomes 0.5, while 0 and 1 stay where
    // they are.
    if (eqMode) x = std::sqrt(x);
    // The bracket runs from 0 to D, which maps the levels onto s2 to s1. With limits 1 and 100, x
    // = 0.5 means level 10, so the slit opens 9/99 of the way from s2 to s1.
    const double s = s2 + (lower * std::pow(R, x) - lower) * (s1 - s2) / D;
    m.MonoSlitWidthSet(s);
    // Without a fixed gain, 100 is sent before the first acquisition of a slit; the index that
    // acquisition ended with is then set below, so that its repetitions share one gain.
    if (c.fixedgain == 0) DasCalGain(100);
    for (;;) {
      SettleWait(2);
      if (!DasCalAcquire(revs)) return false;
      if (!DasCalOverload() && CurPoint_PercentDet() <= c.upperlimit) break;
      // Only the first point, which has the widest slit, may narrow s1, and only while it is above
      // 80 % of its start. At 2.5 % a step that is at most nine steps (0.975 to the ninth is
      // 0.796). The narrower s1 then scales the later widths too. Other points go on as they are
      // and are judged by ok.
      if (i != 0 || !(s1 > 0 && s1 > 0.8 * s1Start)) break;
      const double before = s1;
      s1 *= 0.975;
      m.MonoSlitWidthSet(s1);
      if (CalibDiagLevel().load() >= 2)
        LogDiagnoseS(StrPrintf(
            "main loop tweaking s1 to clear overload at start: s1=%.3f-->%.3f  %d of %d pts",
            before, s1, i + 1, count));
    }
    if (c.fixedgain == 0) DasCalGain(CurPoint_GainIndex());
    const std::vector<int> gains = gainList ? DasCalGainList(c, o) : std::vector<int>{};
    // The records of this point, as the point list takes them.
    auto store = [&](const CalDataSet& working) {
      if (gains.empty())
        list.push_back(working);
      else
        list.insert(list.end(), perGain.begin(),
                    perGain.begin() + static_cast<std::ptrdiff_t>(gains.size()));
    };
    HardwareStatusText(StrPrintf(
        "scanning %d pts, type=%d, ol=%d, gain=%.3f(#%d), DC=%.3g, %%DET=%.3g, slit=%.3f, "
        "revs=%d, wvl=%.1f",
        count, c.type, DasCalOverload() ? 1 : 0, CurPoint_Gain(), CurPoint_GainIndex(),
        CurPoint_DC(), CurPoint_PercentDet(), m.SlitGet(1), revs, c.wavelength));
    const std::string detName = m.CurDetName() + "-";
    CalDataSet r;
    CalDataSet_Init(r, CurrentRawPoint(), t0, c.group);
    std::string status;
    double xaveBefore = -1;
    for (int rep = 0; CalDataSet_Count(r) <= o.maxn; ++rep) {
      const int num = CalDataSet_Count(r);
      // The point is finished when the standard error of the main magnitude is within accuracy.
      // With a deviation of 0.02, 4 revolutions and an accuracy of 0.001, the root of num + 1 must
      // reach 10, which takes 99 acquisitions. An accuracy of 0 with any scatter runs until the
      // count passes maxn.
      if (num >= o.minn &&
          std::sqrt(num + 1.0) * accuracy >= StatDev(r.coef.mod1) / std::sqrt(revs))
        break;
      if (!gains.empty()) {
        const bool linked = DasCalGainListRepetition(c, gains, perGain, rep, revs, t0);
        r = perGain[0];
        if (!linked) {
          store(r);
          return false;
        }
      } else {
        // The first repetition uses the acquisition already made while settling the slit, so
        // measuring starts only with the second.
        if (rep != 0 && !DasCalAcquire(revs)) {
          store(r);
          return false;
        }
        CalDataSet_Add(r, CurrentRawPoint());
        const bool inWindow =
            rep == 0 || (xaveBefore >= 0.9 * c.lowerlimit && xaveBefore <= 1.05 * c.upperlimit);
        // ok is set anew at each repetition, so the last one decides whether the record takes
        // part.
        r.ok = (!DasCalOverload() && inWindow) ? 1 : 0;
      }
      const double xave = StatMean(r.perDET);
      xaveBefore = xave;
      status = StrPrintf(
          "%s\n%sGain=%.3f(#%d)   alpha=%.4f\xB1%.4f  beta=%.4f\xB1%.4f  M1=%.4f          "
          "\nChopper=%.5f  Analyzer=%.5f  M0=%.2f  iii=%d of %d,                        ",
          m.MonoInfoText().c_str(), detName.c_str(), CurPoint_Gain(), CurPoint_GainIndex(),
          CurPoint_Alpha(), CurPoint_NoiseA(), CurPoint_Beta(), CurPoint_NoiseB(), CurPoint_M11(),
          CurPoint_DC(), CurPoint_MainMag(), CurPoint_DCDC(), i + 1, count);
      status += DasCal_PointStatsText(r, accuracy, revs);
      HardwareStatusText(status);
      // A cancel still stores the unfinished record, so that the points measured so far survive in
      // the list.
      if (DasCalCancelled()) {
        store(r);
        return false;
      }
      if (r.oload != 0) {
        if (CalibDiagLevel().load() >= 1) LogDiagnose("overloaded: break");
        break;
      }
      if (CalDataSet_Count(r) > o.minn &&
          (xave < 0.9 * c.lowerlimit || xave > 1.05 * c.upperlimit)) {
        if (CalibDiagLevel().load() >= 1)
          LogDiagnoseS(StrPrintf("out of range: break; perDET.xave=%.6g [%.6g,%.6g]", xave,
                                 c.lowerlimit, c.upperlimit));
        break;
      }
    }
    store(r);
    if (c.fullinfo > 1) LogMessageS(status);
    if (r.ok != 0) {
      const double sq = std::sqrt(static_cast<double>(revs)) * std::sqrt(CalDataSet_Count(r) + 1.0);
      // Only the point's own gain is added here, to feed the live display; the other gains of a
      // list join when DasCalEvaluate rebuilds the gain points from the records. The deviations
      // become errors of the mean: 4 revolutions and 24 acquisitions divide them by 2 * 5 = 10.
      DasEqComp_AddGainPoint(comp, 0, r.raw.gains.gainindex, StatMean(r.dc.mod1),
                             StatMean(r.coef.mod1), StatMean(r.coef.phase1),
                             StatDev(r.coef.mod1) / sq, StatDev(r.coef.phase1) / sq,
                             CalDataSet_Count(r), true);
      c.modelText.clear();
      if (DasCalGraphAsked(c)) DasCal_Graph(c, list, c.graphbyslit != 0);
    } else if (CalibDiagLevel().load() >= 1) {
      LogDiagnoseS(
          StrPrintf("skipped point: overload=%d, DC=%.6f, lowerlimit=%.6f, upperlimit=%.6f",
                    r.oload, StatMean(r.dc.mod1), c.lowerlimit, c.upperlimit));
    }
    if (CalibDiagLevel().load() >= 1) {
      LogDiagnoseS(StrPrintf("end of iii=%d", i));
      LogDiagnoseS(DasCal_DaseqTable(list));
    }
  }
  return true;
}

// The evaluation of the point list (measured or loaded).
void DasCalEvaluate(DasCal_Class& c, const DasCalRunOptions& o, DasEqComp& comp, int revs) {
  // The gain points are rebuilt from the list, so measured, appended and loaded records go through
  // the same path and nothing added during the scan counts twice.
  DasEqGainPoints_Clear(comp);
  if (DasCalGraphAsked(c)) DasCal_GraphPrepare();
  std::vector<CalDataSet>& list = DasCalPoints();
  if (CalibDiagLevel().load() >= 1 && !list.empty()) LogDiagnoseS(DasCal_StatsHeader(list[0]));
  for (const CalDataSet& r : list) {
    if (CalibDiagLevel().load() >= 1) LogDiagnoseS(DasCal_StatsRow(r));
    if (r.ok == 0) continue;
    const double sq =
        std::sqrt(static_cast<double>(std::max(revs, 1))) * std::sqrt(CalDataSet_Count(r) + 1.0);
    DasEqComp_AddGainPoint(comp, 0, r.raw.gains.gainindex, StatMean(r.dc.mod1),
                           StatMean(r.coef.mod1), StatMean(r.coef.phase1),
                           StatDev(r.coef.mod1) / sq, StatDev(r.coef.phase1) / sq,
                           CalDataSet_Count(r), true);
  }
  if (DasCalGraphAsked(c)) {
    c.modelText = DasCal_ModelText();
    DasCal_Graph(c, list, c.graphbyslit != 0);
  }
  if (DasCal_WorkRequested(c)) {
    DasCal_SortEq(list);
    const std::string table = DasCal_DaseqTable(list);
    DDE_Return += "\r\n" + table;
    LogMessageS(table);
    if (CalibDiagLevel().load() >= 1) {
      LogDiagnoseS("\tdaseq data table\n");
      LogDiagnoseS(table);
      // The drift of each slit group, for the diagnosis only.
      for (int mode : {0, 1}) {
        DasEqFit fit;
        DasEqFuncFit_Do(fit, list, mode, 0);
      }
    }
    // Takes back the temporary resets that CalibDasEq made for the measurement. Only resets asked
    // for by "areset=" or "dreset=" are then repeated and saved, so the order of restore, reset
    // and save must stay.
    DasEqComp_RestoreEntries(comp);
    if (c.areset != 0 || c.dreset != 0) {
      if (c.areset != 0 && c.checkonly == 0) DasEqComp_ResetAD(comp);
      if (c.dreset != 0 && c.checkonly == 0) DasEqComp_ResetDet(comp);
      DasEqComp_SaveEntries(comp);
      DasEqComp_ConfigWriteLogged(comp);
    }
    if (c.afit != 0 || c.dfit != 0) {
      LogMessage("Prefit/Precheck ConfigString AD,DT");
      LogMessageS(DasEqEntry_Format(comp.ad));
      LogMessageS(DasEqEntry_Format(comp.det));
    }
    // checkonly wins over the fits, and when both fits are asked for, DasEqComp_FitAD is the one
    // called.
    if (c.checkonly != 0) {
      DasEq_GainLog(comp, true);
    } else if (c.afit != 0) {
      DasEqComp_FitAD(comp);
    } else if (c.dfit != 0) {
      DasEqComp_FitDET(comp);
    } else {
      DasEq_GainLog(comp, true);
    }
  } else {
    // The further harmonics' noise models are for the logs only.
    if (CalibDiagLevel().load() >= 1 && !list.empty())
      for (int slot = 1; slot < static_cast<int>(list.front().harm.size()); ++slot)
        c.DoFitN(list, slot, c.fitn0, c.fitnrtdc, c.fitndc);
    if (c.monotest == 0) {
      DasCal_SortNoise(list);
      const std::string table = DasCal_NoiseTable(list);
      DDE_Return += "\r\n" + table;
      LogMessageS(table);
      if (CalibDiagLevel().load() >= 1) {
        LogDiagnoseS("\tnoise data table\n");
        LogDiagnoseS(table);
      }
    }
    if (c.fitn0 != 0 || c.fitndc != 0 || c.fitnrtdc != 0)
      c.DoFitN(list, 0, c.fitn0, c.fitnrtdc, c.fitndc);
  }
  if (!o.savefile.empty()) {
    DasEq_vCDE_io(comp, o.savefile, "wt", o.savemode);
    if (o.dosim != 0) {
      DasEqComp_SynthGainTable(comp);
      DasEq_vCDE_io(comp, o.savefile, "wt", 8);
    }
    DDE_Return += StrPrintf("\r\nsavefile=%s, ", o.savefile.c_str());
    LogMessageS(StrPrintf("savefile=%s, ", o.savefile.c_str()));
  }
  // The log was emptied at the start of CalibDasEq, so the reply carries this run's lines alone.
  DDE_Return += comp.gainLog;
  if (c.afit != 0 || c.dfit != 0) {
    LogMessage("Exiting ConfigString AD,DET");
    LogMessageS(DasEqEntry_Format(comp.ad));
    LogMessageS(DasEqEntry_Format(comp.det));
  }
  LogMessage("*****************************************");
  LogMessage("");
  // The evaluation's entries stand: the end's restore keeps them.
  DasEqComp_SaveEntries(comp);
}

// The run inside its hardware action; the end's restores are the caller's.
void DasCalRun(DasCal_Class& c, const DasCalRunOptions& o, DasEqComp& comp, int pts, int revs,
               double accuracy) {
  std::vector<CalDataSet> before;
  // The scan clears the shared list, so the earlier points are set aside here and joined again
  // after it. A loaded file does not need this copy, since the loader is told about append itself.
  if (o.append) before = DasCalPoints();
  if (!o.openfile.empty()) {
    std::string error;
    if (CalibDasEq_LoadData(o.openfile, o.append, &error) != 0) {
      ShowErrorBoxLoggedS(error);
      return;
    }
    DDE_Return += StrPrintf("openfile=%s\r\n", o.openfile.c_str());
    if (DasCalPoints().empty()) {
      ShowErrorBoxLoggedS(StrPrintf("Insufficient data found in <%s>", o.openfile.c_str()));
      return;
    }
    HardwareStatusText(StrPrintf("Reanalyzing <%s> ...", o.openfile.c_str()));
    DasCalEvaluate(c, o, comp, revs);
    return;
  }
  // A lost link is tested first and stays silent here because it was reported already. A cancel
  // shows its message only in DDE mode.
  auto stopped = [] {
    if (DasCalLinkLost()) return true;
    if (!DasCalCancelled()) return false;
    if (DDE_mode.load() != 0) ShowErrorBox("Escape key pressed");
    return true;
  };
  HardwareStatusText("Preparing for calibration ...");
  DasEq_Prep1(c.wavelength);
  if (stopped()) return;
  HardwareStatusText("Preparing for calibration, finding wavelength ...");
  c.ratio = 0;
  int r = CalibDasEq_WvlFind(&c.wavelength, &c.ratio, 5);
  // These bounds keep the ratio of the scan finite: a lower limit of 0 or below becomes 0.01 for
  // now and is replaced once the slits are known.
  double lower = std::max(c.lowerlimit, 0.01), upper = std::min(c.upperlimit, 100.0);
  if (CalibDiagLevel().load() >= 1)
    LogDiagnoseS(StrPrintf("after CalibDasEq_WvlFind, thewvl=%.3f, rtn=%d, HardCancelled=%d",
                           c.wavelength, r, HardCancelFlag.load()));
  if (stopped() || r != 0 || c.ratio == 0) return;
  HardwareStatusText("Preparing for calibration, finding lowerlimit ...");
  double s1 = 0, s2 = 0;
  r = CalibDasEq_LowerLimitFind(o.slitmin, &s1, &s2, 5, pts);
  // Takes the signal as proportional to the slit width: with an upper limit of 0.95, s1 = 200 and
  // s2 = 10 the lower limit becomes 0.0475.
  if (c.lowerlimit <= 0 && s1 > 0 && s2 > 0) lower = upper * s2 / s1;
  if (CalibDiagLevel().load() >= 1)
    LogDiagnoseS(StrPrintf("after CalibDasEq_LowerLimitFind, thewvl=%.3f, rtn=%d, HardCancelled=%d",
                           c.wavelength, r, HardCancelFlag.load()));
  if (stopped() || r != 0) return;
  // With no points asked for, the run ends after the two searches. Otherwise at least 3 points are
  // used, and 5 revolutions when none were given.
  if (pts <= 0) return;
  if (revs <= 0) revs = 5;
  if (pts < 3) pts = 3;
  // The dark reading before the scan; one that fails ends the run rather
  // than leave a background that looks measured.
  const std::string bgStatus = StrPrintf("DAS Backgound: %d", o.background);
  HardwareStatusText(bgStatus);
  std::string bgError;
  DruxBackground(o.background, 0, &bgError);
  if (stopped()) return;
  if (!bgError.empty()) {
    ShowErrorBoxLoggedS(bgStatus + ": " + bgError);
    return;
  }
  if (const PSG_Class* g = CurrentPsg()) {
    const std::string line = StrPrintf(
        "bckgrnd%d [q0=%.4f,(q0a=%.4f,q0b=%.4f,),q2=%.4f,(q2a=%.4f,q2b=%.4f,)], s1=%.2f, s2=%.2f, ",
        o.background, g->bgMainMag, g->bgMainC, g->bgMainS, g->bgM2Mag, g->bgM2C, g->bgM2S, s1, s2);
    if (CalibDiagLevel().load() >= 2) LogDiagnoseS(line);
    DDE_Return += "\r\n" + line;
  }
  LogMessageS(bgStatus);
  LogMessage("*****************************************");
  DasEqGainPoints_Clear(comp);
  DasCalPoints().clear();
  c.group = 0;
  const bool scanned = DasCalSlitScan(c, o, comp, pts, revs, accuracy, lower, upper, s1, s2);
  // A scan that was stopped is not evaluated and the earlier points are not joined in. stopped()
  // is called only for its message.
  if (!scanned) {
    stopped();
    return;
  }
  if (o.append) {
    std::vector<CalDataSet> merged = before;
    CalDataSets_Append(merged, DasCalPoints());
    DasCalPoints() = merged;
  }
  DasCalEvaluate(c, o, comp, revs);
}

}  // namespace

// Decides two things that must agree: how the scan spaces and counts its levels, and whether
// DasCalEvaluate takes the equalisation or the noise branch.
bool DasCal_WorkRequested(const DasCal_Class& c) {
  return c.checkonly != 0 || c.afit != 0 || c.dfit != 0 || c.admeas != 0;
}

// Sets up the run, hands it to DasCalRun and restores the hardware afterwards. The object is reset
// first, then the options are read, the entries saved, the limits checked and the temporary resets
// made; each step relies on the one before.
void CalibDasEq(int type, int pts, int revs, double accuracy) {
  DasCal_Class& c = DasCal();
  Mono_Class* m = CurMono;
  PSG_Class* psg = CurrentPsg();
  if (m == nullptr || psg == nullptr) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  // Start: the working values of a fresh run.
  const int level = CalibDiagLevel().load();
  c = DasCal_Class{};
  c.wavelength = m->MonoWvlGet();
  c.gainval = -1;
  c.type = type;
  c.dataSlot = CurrentDataSlot;
  psg->dataStreamCheck = -1;
  m->UseMainDet();
  int card = 0, mux = 0, group = 0, element = 0;
  m->DetGetSettingsCur(c.wavelength, &card, &mux, &group, &element);
  // The element indexes the table of components, so it is forced into its range before use.
  c.detElement = std::clamp(element, 0, kDasEqCompCount - 1);
  DasEqComp& comp = DasEqComps()[static_cast<std::size_t>(c.detElement)];
  comp.gainLog.clear();
  if (type < 200 || type > 232) return;

  const std::string bad = DasCalBadNumber();
  if (!bad.empty()) {
    DDE_Return = StrPrintf("Error: hardcal: %s needs a number; nothing was measured.", bad.c_str());
    return;
  }
  LogMessage("");
  LogMessageS(DDE_Args);
  LogMessageS(StrPrintf("Incoming ConfigString AD,DT, detelem=%d", c.detElement));
  LogMessageS(DasEqEntry_Format(comp.ad));
  LogMessageS(DasEqEntry_Format(comp.det));

  DasCalRunOptions o;
  int background = -1;
  DasCalReadOptions(c, o, &background);
  o.background = background;
  if (DDE_GetFileName(o.openfile, "openfile=")) o.openfile = RemoteFilePath(o.openfile);
  if (DDE_GetFileName(o.savefile, "savefile=")) o.savefile = RemoteFilePath(o.savefile);
  DDE_GetInt(o.savemode, "savemode=");
  DDE_GetInt(o.dosim, "dosim=");
  DDE_GetInt(o.gainmultimax, "gainmultimax=");
  o.gainmultimax = std::clamp(o.gainmultimax, 1, 30);
  // More than one gain per point switches the list on by itself; "gainmulti=0", read next, can
  // still switch it off.
  o.gainmulti = o.gainmultimax > 1 ? 1 : 0;
  DDE_GetInt(o.gainmulti, "gainmulti=");
  DDE_GetDouble(o.gainperad, "gainperad=");
  o.gainperad = std::clamp(o.gainperad, 0.5, 99.9);

  // The entries must be saved before anything resets them, since the restores in DasCalEvaluate
  // and at the end return to this copy.
  DasEqComp_SaveEntries(comp);
  if (!DasCalGainAndLimits(c)) {
    CalibDiagLevel() = level;
    return;
  }
  // A requested fit resets its entry for the measurement as well, so that the points are taken
  // without the correction about to be fitted. With checkonly the present entries stay in force.
  if ((c.areset != 0 || c.afit != 0) && c.checkonly == 0) DasEqComp_ResetAD(comp);
  if ((c.dreset != 0 || c.dfit != 0) && c.checkonly == 0) DasEqComp_ResetDet(comp);
  LogMessageS(StrPrintf("t=%d, c=%d, a=%d, d=%d, f=%d, fw1=%.3f, k=%d", type, c.checkonly, c.afit,
                        c.dfit, c.fullinfo, c.fixedWavelength, c.detElement));
  LogMessage("Starting Acquisition ConfigString AD DET");
  o.keepdata = DDE_GetFlagWord("keepdata", 0) != 0;
  o.append = DDE_GetFlagWord("append", 0) != 0;

  {
    HardwareAction action("DAS Calibration", 1, 0);
    DasCalRun(c, o, comp, pts, revs, accuracy);
    // The end of every way out.
    if (!DasCalLinkLost()) {
      psg->ARMoveDefault();
      m->MidSlitReset();
    }
    m->ForceGrating = 0;
    // Only the evaluation commits entries; every other way out leaves
    // the configuration's.
    DasEqComp_RestoreEntries(comp);
    if (!DasCalLinkLost()) DasCalGain(100);
    if (!DasCalGraphAsked(c)) DasCal_DataSetNote(c, CurrentDataSlot, "Error: no data posted");
  }
  // With keepdata the points stay for a later run with append; this also holds for the partial
  // list of a cancelled scan.
  if (!o.keepdata) {
    DasEqGainPoints_Clear(comp);
    DasCalPoints().clear();
  }
  CalibDiagLevel() = level;
}
