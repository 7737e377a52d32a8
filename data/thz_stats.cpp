/*
 * Reduces a modulated-source measurement to Fourier statistics per wavelength and writes them as
 * data files. THzSTTR_Stats1 checks its arguments, tabulates the phasors, deselects points of
 * other types, sorts, and splits the selected points into runs of equal wavelength. Each run is
 * cut into groups of nx points, whose coefficients feed running statistics held in local vectors.
 * The measurements are saved before their data set is emptied and refilled as the buffer for one
 * result file after another. DDE_Return collects the reply along the way, and a failure replaces
 * it with an error text.
 */
#include "data/thz_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/current_slot.h"
#include "core/log.h"
#include "core/remote_state.h"
#include "core/running_stats.h"
#include "core/scalar_functions.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "data/data_file.h"
#include "data/data_point_sort.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/method_line.h"
#include "remote/dde_args.h"

namespace {

// Source-on data types and the source-off type each implies.
constexpr int kOnOff[][2] = {{32, 34}, {33, 35}, {36, 37},   {38, 40},
                             {39, 41}, {42, 43}, {164, 165}, {166, 167}};
// The reply has the room of the client's reply buffer (40,000 bytes joined);
// this command's fragments stay well inside it.
constexpr std::size_t kReplyRoom = 30000;
// Range to which the normalised means and deviations are clamped before the result files are
// written. The logged table is made earlier and shows them unclamped.
constexpr double kNormLow = 1.001e-6, kNormHigh = 9.999;

// Doubles as the test for a source-on type: -1 means the type has no source-off partner.
int OffTypeOf(int on) {
  for (const auto& pair : kOnOff)
    if (pair[0] == on) return pair[1];
  return -1;
}

// The tolerance is relative to the first argument: at 1000, values closer than 0.001 count as the
// same wavelength.
bool SameWvl(double a, double b) { return std::fabs(a - b) < std::fabs(a) * 1e-6; }

// Statistics of one harmonic over the groups of one wavelength. A count of 0 in a member means no
// group was complete, and the result files then leave that point out.
struct HarmonicStats {
  RunningStats_Class onAbs, onNorm, offAbs, offNorm;
};

// What remains of a wavelength once the measured points are discarded. The vector is indexed by
// harmonic, 0 to nh, and the steps are minutes per point.
struct WvlStats {
  double wvl = 0.0, onAngle = 0.0, offAngle = 0.0, onStep = 1.0, offStep = 1.0;
  std::vector<HarmonicStats> h;
};

// Weight 1 makes every group count equally.
void Add(RunningStats_Class& s, double x) { RunningStats_AddWeighted(s, x, 1.0); }

// Mean spacing over an inclusive index range: 13 points from 0 to 6 minutes give 6 / 12 = 0.5. A
// single point has no spacing and gives 1.0, which also avoids dividing by zero.
double TimeStep(const DataPoint* p, int first, int last) {
  return last > first ? (p[last].time - p[first].time) / static_cast<double>(last - first) : 1.0;
}

// Leading selected points after the sort.
int LeadingSelected(const DataSet& set) {
  // Stops at the first unselected point, so the count is complete only when the sort has put the
  // selected points in front.
  int n = 0;
  while (n < set.numPoints && set.points[n].selected != 0) ++n;
  return n;
}

// Replaces the whole reply, including fragments already appended. It returns nothing, so a void
// caller can leave with "return Fail(...)".
void Fail(const std::string& reason) {
  DDE_Return = "Error: " + reason;
  LogDiagnoseFlagS("THzSTTR_Stats1: " + reason, 0);
}

// A fragment that would fill the room is dropped whole, so the reply holds no half-written file
// name.
void Append(const std::string& fragment) {
  if (DDE_Return.size() + fragment.size() < kReplyRoom) DDE_Return += fragment;
}

// Writes the set to path (all points); false with the error reply when the
// file could not be written whole.
bool Save(DataSet& set, const std::string& path) {
  LogDiagnoseFlagS("saving<" + path + ">", 0);
  const std::string before = DDE_Return;
  if (DataFileSave(&set, 1, 0, path.c_str())) return true;
  DDE_Return = before;
  Fail("unable to write " + path);
  return false;
}

// Text longer than the comment field is cut to fit, with its terminator.
void SetTitle(DataSet& set, const std::string& text) {
  std::snprintf(set.comment, sizeof set.comment, "%s", text.c_str());
}

}  // namespace

// With nx = 4, phases 0, 90, 180, 270 and values 3, 2, 1, 2, harmonic 1 sums to re = 2 - 2 = 0 and
// im = 3 - 1 = 2; times 2 / 4 this is (0, 1), amplitude 1 around the mean 2. Harmonic 0 does not
// touch the phasors, and nx below 1 gives zero.
Complex THzSTTR_GroupCoefficient(const DataPoint* points, const Complex* phasors, int nx, int n) {
  Complex c{0.0, 0.0};
  if (nx < 1) return c;
  if (n == 0) {
    for (int k = 0; k < nx; ++k) c.re += points[k].value1;
    c.re /= nx;
    return c;
  }
  for (int k = 0; k < nx; ++k) {
    c.re += points[k].value1 * phasors[k].re;
    c.im += points[k].value1 * phasors[k].im;
  }
  c.re *= 2.0 / nx;
  c.im *= 2.0 / nx;
  return c;
}

// For nx = 6 and nc = 2 the positions run 0, 2, 4, 1, 3, 5 and the phases 0, 120, 240, 60, 180,
// 300. With nc from 1 to nx each position occurs once, so exactly nx entries are written.
void THzSTTR_PhaseTable(int nx, int nc, double* phases) {
  int k = 0;
  for (int c = 0; c < nc; ++c)
    for (int p = c; p < nx; p += nc) phases[k++] = p * 360.0 / nx;
}

void THzSTTR_Stats1() {
  LogDiagnoseFlagS("THzSTTR_Stats1(" + DDE_ArgsCase + ")", 1);
  int nx = 12, nh = 6, nc = 1;
  std::string filepath, prefix = "thzsttr";
  DDE_GetInt(nx, "nx=");
  DDE_GetInt(nh, "nh=");
  DDE_GetInt(nc, "nc=");
  DDE_GetFileName(filepath, "filepath=");
  DDE_GetFileName(prefix, "fileprefix=");
  LogDiagnoseFlagS(StrPrintf("nx=%d, nh=%d", nx, nh) + (nc >= 2 ? StrPrintf(", nc=%d", nc) : ""),
                   0);
  LogDiagnoseFlagS("filepath=<" + filepath + ">", 0);
  // These checks must come before the tables are sized: a negative count cast to size_t would ask
  // for an enormous vector.
  if (nx < 1) return Fail("nx must be at least 1");
  if (nh < 0) return Fail("nh must not be negative");
  if (nc < 1 || nc > nx) return Fail("nc must be 1 to nx");
  const std::string tail =
      StrPrintf("_nh%d_nx%d", nh, nx) + (nc >= 2 ? StrPrintf("_nc%d", nc) : "");

  std::vector<double> phases(static_cast<std::size_t>(nx));
  THzSTTR_PhaseTable(nx, nc, phases.data());
  // One row per harmonic and one column per position, computed once and shared by the on and off
  // groups of all wavelengths.
  std::vector<std::vector<Complex>> phasors(static_cast<std::size_t>(nh) + 1,
                                            std::vector<Complex>(static_cast<std::size_t>(nx)));
  for (int n = 0; n <= nh; ++n)
    for (int k = 0; k < nx; ++k) {
      Complex& z = phasors[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)];
      SinCosDeg(n * phases[static_cast<std::size_t>(k)], z.re, z.im);
    }

  const int slot = std::clamp(CurrentDataSlot, 0, kDataSlots - 1);
  DataSet& exp = ExpData[slot];
  DataSet& gen = GenData[slot];
  const int num1 = exp.points != nullptr ? exp.numPoints : 0;
  const int num2 = gen.points != nullptr ? gen.numPoints : 0;
  LogDiagnoseFlagS(StrPrintf("imaxp=%d, imaxq=%d", num1, num2), 0);
  if (num1 <= 0) return Fail("no experimental data points");
  // The first experimental point with a source-on type decides the pair for the whole run; points
  // of another source-on type are deselected below.
  int onType = -1;
  for (int i = 0; i < num1 && onType < 0; ++i)
    if (OffTypeOf(exp.points[i].type) >= 0) onType = exp.points[i].type;
  if (onType < 0) return Fail("no experimental point has a source-on data type");
  const int offType = OffTypeOf(onType);
  bool dotype2 = false;
  for (int i = 0; i < num2; ++i) dotype2 = dotype2 || gen.points[i].type == offType;
  const std::string onName = DataTypeName(onType), offName = DataTypeName(offType);
  LogDiagnoseFlagS(StrPrintf("themod=%d, num1=%d, num2=%d, type1=%s, type2=%s, dotype2=%d", slot,
                             num1, num2, onName.c_str(), offName.c_str(), dotype2 ? 1 : 0),
                   0);

  // Selection serves as the filter: points of the wrong type lose their flag, and points the user
  // had deselected stay out.
  for (int i = 0; i < num1; ++i)
    if (exp.points[i].type != onType) exp.points[i].selected = 0;
  for (int i = 0; i < num2; ++i)
    if (gen.points[i].type != offType) gen.points[i].selected = 0;
  // The rest depends on this order: selected points in front, equal wavelengths side by side and
  // rising, and the points of a run in measuring order, because the groups are cut by position.
  DataPointSetSortKeys({-10, 1, 8, 3});
  if (!DataPointSortByKey(exp.points, num1) || (dotype2 && !DataPointSortByKey(gen.points, num2)))
    return Fail("unable to allocate memory for the sort");
  const int onCount = LeadingSelected(exp);
  const int offCount = dotype2 ? LeadingSelected(gen) : 0;
  // From here on the flag means that selected source-off points exist, not merely points of that
  // type.
  dotype2 = offCount > 0;
  LogDiagnoseFlagS(StrPrintf("imaxp=%d, imaxq=%d, dotype2=%d", onCount, offCount, dotype2 ? 1 : 0),
                   0);
  if (onCount <= 0) return Fail("no source-on point is selected");

  double res = MethodLine_CurrentOptions().resolution;
  // Written as a negation so that a NaN resolution also falls back to 1.
  if (!(res > 0.0)) res = 1.0;
  // Thousandths, cut off rather than rounded. The remainder is not padded: 2.5 gives "_res2p500"
  // and 1 gives "_res1p0".
  const int t = static_cast<int>(res * 1000.0);
  const std::string stem = prefix + StrPrintf("_res%dp%d", t / 1000, t % 1000) + "_" + onName +
                           (dotype2 ? "_" + offName : std::string());
  const auto Path = [&](const char* suffix) { return filepath + stem + tail + suffix; };

  // The wavelengths, counted before anything is written: the result files
  // need room for one point per wavelength and harmonic.
  std::vector<int> starts;
  // Each point is compared with the first of its run, not with its neighbour, so a slow drift
  // cannot stretch a run. Wavelengths 1000, 1000, 1200 give starts 0 and 2.
  for (int i = 0; i < onCount; ++i)
    if (starts.empty() || !SameWvl(exp.points[starts.back()].wvl, exp.points[i].wvl))
      starts.push_back(i);
  const int nwvl = static_cast<int>(starts.size());
  // With nh = 6 and 5 wavelengths this is 7 * 5 = 35 points. The result loop fills the array
  // without a bounds check and relies on the tests here.
  const long long need = static_cast<long long>(nh + 1) * nwvl;
  // The comparison with the largest int comes first so that the cast is valid; the capacity is
  // read again after growing.
  if (need > DataPointCapacity.load() &&
      (need > 0x7fffffff || GrowDataPointCapacity(static_cast<int>(need)) == 0 ||
       need > DataPointCapacity.load()))
    return Fail(StrPrintf("%lld result points exceed the data-point capacity", need));
  if (need > DataSet_ArrayCapacity(&exp)) return Fail("the data set cannot hold the result points");

  std::string path = Path("_source_on.dat");
  // The measurements must be on disk before the set is emptied for the results.
  if (!Save(exp, path)) return;
  Append(", file_src_on='" + path + "'");
  if (dotype2) {
    path = Path("_source_off.dat");
    if (!Save(gen, path)) return;
    Append(", file_src_off='" + path + "'");
  }
  LogDiagnoseFlagS(StrPrintf("nwvl=%d", nwvl), 0);

  std::vector<WvlStats> stats(static_cast<std::size_t>(nwvl));
  const DataPoint* on = exp.points;
  const DataPoint* off = gen.points;
  for (int w = 0; w < nwvl; ++w) {
    WvlStats& ws = stats[static_cast<std::size_t>(w)];
    ws.h.resize(static_cast<std::size_t>(nh) + 1);
    const int s = starts[static_cast<std::size_t>(w)];
    // Inclusive end of the run: one before the next start, or the last selected point.
    const int e = w + 1 < nwvl ? starts[static_cast<std::size_t>(w) + 1] - 1 : onCount - 1;
    ws.wvl = on[s].wvl;
    ws.onAngle = on[s].angle;
    ws.onStep = TimeStep(on, s, e);
    int os = -1, oe = -1;
    bool matched = false;
    // Takes the first source-off point at or beyond this wavelength. Without a match it still
    // supplies the angle and the log line, as a run of one point, but no statistics.
    for (int i = 0; i < offCount; ++i) {
      if (off[i].wvl > ws.wvl || SameWvl(ws.wvl, off[i].wvl)) {
        os = oe = i;
        matched = SameWvl(ws.wvl, off[i].wvl);
        if (matched)
          while (oe + 1 < offCount && SameWvl(off[os].wvl, off[oe + 1].wvl)) ++oe;
        break;
      }
    }
    const double offWvl = os >= 0 ? off[os].wvl : 0.0;
    if (os >= 0) {
      ws.offAngle = off[os].angle;
      ws.offStep = TimeStep(off, os, oe);
    }
    LogDiagnoseFlagS(StrPrintf("%d\t%.3f[%d,%d]\t%s[%d,%d]\t%.3f\t%s[%d,%d]", s, ws.wvl, s, e,
                               onName.c_str(), s, e, offWvl, offName.c_str(), os, oe),
                     0);
    LogDiagnoseFlagS(
        StrPrintf("%d\t%.3f\t%s[%.3f-%.3f,r=%.3f]\t%s[%.3f-%.3f,r=%.3f]", s, ws.wvl, onName.c_str(),
                  on[s].time, on[e].time, ws.onStep, offName.c_str(), os >= 0 ? off[os].time : 0.0,
                  os >= 0 ? off[oe].time : 0.0, ws.offStep),
        0);
    double runMean = 0.0;
    // Averages the whole run, including trailing points that do not fill a group.
    for (int i = s; i <= e; ++i) runMean += on[i].value1;
    runMean /= e - s + 1;
    std::vector<Complex> c(static_cast<std::size_t>(nh) + 1);
    // Only full groups count: 30 points with nx = 12 give two groups and leave 6 points out.
    for (int g = s; g + nx - 1 <= e; g += nx) {
      for (int n = 0; n <= nh; ++n) {
        c[static_cast<std::size_t>(n)] =
            THzSTTR_GroupCoefficient(on + g, phasors[static_cast<std::size_t>(n)].data(), nx, n);
        Add(ws.h[static_cast<std::size_t>(n)].onAbs, ComplexAbs(c[static_cast<std::size_t>(n)]));
      }
      const double c0 = ComplexAbs(c[0]);
      for (int n = 0; n <= nh; ++n) {
        // Harmonic 0 is divided by the run's mean, the others by their own group's DC level. With
        // c0 = 2, a run mean of 1.6 and a harmonic of amplitude 1, the results are 1.25 and 0.5.
        const double norm =
            n == 0 ? c0 / std::fabs(runMean) : ComplexAbs(c[static_cast<std::size_t>(n)]) / c0;
        Add(ws.h[static_cast<std::size_t>(n)].onNorm, norm);
      }
    }
    if (!matched) continue;
    // Off groups are normalised by the on groups' mean DC level; without an
    // on group there is no reference and no normalised value.
    const double reference = ws.h[0].onAbs.num > 0 ? ws.h[0].onAbs.xave : 0.0;
    for (int g = os; g + nx - 1 <= oe; g += nx)
      for (int n = 0; n <= nh; ++n) {
        const double a = ComplexAbs(
            THzSTTR_GroupCoefficient(off + g, phasors[static_cast<std::size_t>(n)].data(), nx, n));
        Add(ws.h[static_cast<std::size_t>(n)].offAbs, a);
        if (reference != 0.0)
          Add(ws.h[static_cast<std::size_t>(n)].offNorm, a / std::fabs(reference));
      }
  }

  const auto Triple = [](const RunningStats_Class& r) {
    return StrPrintf("\t%d\t%.3f\t%.6f", r.num, r.xave, r.sigx);
  };
  for (int j = 0; j < nwvl; ++j) {
    const WvlStats& ws = stats[static_cast<std::size_t>(j)];
    std::string line = StrPrintf("%d\t%.3f", j, ws.wvl);
    for (const HarmonicStats& h : ws.h) {
      line += "\t" + Triple(h.onAbs) + Triple(h.onNorm);
      if (dotype2) line += Triple(h.offAbs) + Triple(h.offNorm);
    }
    LogDiagnoseFlagS(line, 0);
  }

  // The set becomes the buffer for the results. The statistics are copies, so the old points are
  // no longer needed, and the point pointers above must not be used for measurements any more.
  exp.numPoints = 0;
  gen.numPoints = 0;
  DataSet_ClearSlots(&exp);
  DataSet_ClearSlots(&gen);
  exp.comment[0] = '\0';
  gen.comment[0] = '\0';
  exp.mode = kModeDruxDynamic;
  DataChanged = 1;

  // At least one wavelength exists because a selected point was required. The title quotes step
  // and group count of this first wavelength alone.
  const WvlStats& first = stats.front();
  std::string description = StrPrintf("THzSTTR, res=%.2f,nh=%d,nx=%d", res, nh, nx);
  if (nc >= 2) description += StrPrintf(",nc=%d", nc);
  description +=
      StrPrintf(", on=%s,%.3fmin/spc,N=%d", onName.c_str(), first.onStep, first.h[0].onAbs.num);
  if (dotype2 && first.h[0].offAbs.num >= 1)
    description += StrPrintf(", off=%s,%.3fmin/spc,N=%d", offName.c_str(), first.offStep,
                             first.h[0].offAbs.num);
  SetTitle(exp, description);
  Append(", " + description);

  // Applies to the normalised values alone. A deviation of 0 becomes 1.001e-6, and the scaled
  // deviations below are computed from the clamped ones.
  for (WvlStats& ws : stats)
    for (HarmonicStats& h : ws.h)
      for (RunningStats_Class* r : {&h.onNorm, &h.offNorm}) {
        r->xave = std::clamp(r->xave, kNormLow, kNormHigh);
        r->sigx = std::clamp(r->sigx, kNormLow, kNormHigh);
      }

  enum Value { kMean, kStd, kScaled };
  // One row per output file: the member pointer picks the statistic, dcOnly limits it to harmonic
  // 0, and a null fragment keeps the file out of the reply.
  struct ResultFile {
    const char* suffix;
    bool offSide;
    RunningStats_Class HarmonicStats::*stat;
    bool dcOnly;
    Value value;
    const char* fragment;
  };
  // The scaled rows must stay last, because the title suffix added at the first of them remains
  // for the files that follow.
  static const ResultFile kFiles[] = {
      {"_ave(on_DCi).dat", false, &HarmonicStats::onAbs, true, kMean, nullptr},
      {"_ave(off_DCi).dat", true, &HarmonicStats::offAbs, true, kMean, nullptr},
      {"_ave(on_aFCni).dat", false, &HarmonicStats::onAbs, false, kMean, ", file_on_aFC_ave='"},
      {"_ave(off_aFCni).dat", true, &HarmonicStats::offAbs, false, kMean, ", file_off_aFC_ave='"},
      {"_std(on_aFCni).dat", false, &HarmonicStats::onAbs, false, kStd, ", file_on_aFC_std='"},
      {"_std(off_aFCni).dat", true, &HarmonicStats::offAbs, false, kStd, ", file_off_aFC_std='"},
      {"_ave(on_nFCni).dat", false, &HarmonicStats::onNorm, false, kMean, ", file_on_nFC_ave='"},
      {"_ave(off_nFCni).dat", true, &HarmonicStats::offNorm, false, kMean, ", file_off_nFC_ave='"},
      {"_std(on_nFCni).dat", false, &HarmonicStats::onNorm, false, kStd, ", file_on_nFC_std='"},
      {"_std(off_nFCni).dat", true, &HarmonicStats::offNorm, false, kStd, ", file_off_nFC_std='"},
      {"_std(on_aFCni)_scaled.dat", false, &HarmonicStats::onAbs, false, kScaled,
       ", file_on_aFC_scaled_std='"},
      {"_std(off_aFCni)_scaled.dat", true, &HarmonicStats::offAbs, false, kScaled,
       ", file_off_aFC_scaled_std='"},
      {"_std(on_nFCni)_scaled.dat", false, &HarmonicStats::onNorm, false, kScaled,
       ", file_on_nFC_scaled_std='"},
      {"_std(off_nFCni)_scaled.dat", true, &HarmonicStats::offNorm, false, kScaled,
       ", file_off_nFC_scaled_std='"},
  };
  bool scaledTitle = false;
  for (const ResultFile& f : kFiles) {
    if (f.offSide && !dotype2) continue;
    if (f.value == kScaled && !scaledTitle) {
      description += "_norm_per_min@1cm-1";
      SetTitle(exp, description);
      scaledTitle = true;
    }
    int count = 0;
    // Harmonics form the outer loop, so each harmonic's spectrum is stored as one block of
    // wavelengths.
    for (int n = 0; n <= (f.dcOnly ? 0 : nh); ++n)
      for (const WvlStats& ws : stats) {
        const RunningStats_Class& r = ws.h[static_cast<std::size_t>(n)].*f.stat;
        if (r.num < 1) continue;
        const double step = f.offSide ? ws.offStep : ws.onStep;
        // nx * step is the minutes one group takes. With nx = 12, step 0.5, resolution 2 and
        // deviation 0.01 this is 0.01 * sqrt(6) * 2, about 0.049.
        const double scaled = r.sigx * std::sqrt(nx * step) * res;
        DataPoint& p = exp.points[count++];
        p = DataPoint{};
        p.selected = 1;
        p.type = f.offSide ? offType : onType;
        p.wvl = static_cast<float>(ws.wvl);
        p.angle = static_cast<float>(f.offSide ? ws.offAngle : ws.onAngle);
        // The time field carries the harmonic number here, not a time.
        p.time = p.extra1 = static_cast<float>(n);
        p.value1 =
            static_cast<float>(f.value == kMean ? r.xave : (f.value == kStd ? r.sigx : scaled));
        // The partner value goes into the error field: the deviation beside a mean, the mean
        // beside a deviation.
        p.sigma1 = static_cast<float>(f.value == kMean ? r.sigx : r.xave);
      }
    exp.numPoints = count;
    path = Path(f.suffix);
    // Appended before saving; if the save fails, the error text replaces the whole reply.
    if (f.fragment != nullptr) Append(f.fragment + path + "'");
    if (!Save(exp, path)) return;
  }
}
