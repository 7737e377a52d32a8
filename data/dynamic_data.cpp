/*
 * Rewrites stored measurement points in place on remote commands: reducing repeats to group
 * statistics, laying points on a computed time axis, subtracting the generated set, or swapping
 * values with errors. A last command reports the time elapsed since a stored mark. Arguments come
 * from DDE_Args and the DDE_Get helpers, and replies leave in DDE_Return. Grouping and matching
 * rest on one shared setting: DataPointSetSortKeys selects the keys that SortedIndices and Differ
 * then use, so it must be called before either. Sorting produces an index list and leaves the
 * points where they are.
 */
#include "data/dynamic_data.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "core/current_slot.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/running_stats.h"
#include "data/data_file.h"
#include "data/data_point_sort.h"
#include "data/data_set.h"
#include "data/fit_wvl_link.h"
#include "fit/poly_fit.h"
#include "remote/dde_args.h"

namespace {

// Indexed by a set's mode; entry 6 names the mode that DDE_ConvertToDynamic assigns. The table
// sizes and the bounds in the two lookups below must change together. A number outside the table
// gives the same empty text as 0.
const char* const kDynamicDataModeNames[7] = {
    "", "Dynamic", "RT-Scan", "XY-Scan", "Aniso_Special", "User-Scan", "DRUX-dynamic"};
const char* const kDynamicDataStampNames[11] = {
    "",      "Aniso_Theta", "Aniso_FixedPol", "Princ_Angle", "Vary_Parm",    "User1",
    "User2", "FTIR_DRUX",   "User12",         "Temp",        "Scatterometry"};
const char* DynamicDataModeName(int m) { return m >= 0 && m <= 6 ? kDynamicDataModeNames[m] : ""; }
const char* DynamicDataStampName(int s) {
  return s >= 0 && s <= 10 ? kDynamicDataStampNames[s] : "";
}

constexpr double kPi = 3.14159265358979323846;

// Keeps an out-of-range current slot from indexing past the set tables: -1 becomes slot 0.
int Slot() { return std::clamp(CurrentDataSlot, 0, kDataSlots - 1); }

// Point indices sorted under the keys already set; entry n repeats entry
// n - 1.
bool SortedIndices(const DataSet& set, std::vector<int>& idx) {
  const int n = set.numPoints;
  try {
    // The extra element lets a loop that runs to i == n, as in DDE_ConvertToStats, still read a
    // valid point on its closing turn.
    idx.resize(static_cast<std::size_t>(n) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::iota(idx.begin(), idx.begin() + n, 0);
  // The sort receives bare indices, so this shared base must point at the right set before the
  // call.
  DataPointSortBase = set.points;
  if (!DataPointIndexSortByKey(idx.data(), n)) return false;
  idx[static_cast<std::size_t>(n)] = n > 0 ? idx[static_cast<std::size_t>(n) - 1] : 0;
  return true;
}

// Judges by the keys set last, so the same pair can differ under one key list and match under
// another.
bool Differ(const DataPoint& a, const DataPoint& b) { return DataPointCompareByKey(&a, &b) != 0; }

}  // namespace

// Reduces each group of repeated points to one point holding means or deviations, and overwrites
// the set with the result. With errbarfix the points stay and only the errors of the selected ones
// are replaced by their group's means.
void DDE_ConvertToStats() {
  DataSet& e = ExpData[Slot()];
  FitWvlLink& fit = FitWvls();
  // The leading number is the default for all four quantities: nonzero asks for the mean, zero for
  // the deviation. The named arguments below override it one by one.
  int average = std::atoi(DDE_Args.c_str());
  int mode = 0;
  if (DDE_GetInt(mode, "fitweight=") && !fit.SetFitWeighting(mode)) {
    ShowErrorBoxS("fitweight must be 0 to 18");
    return;
  }
  // Reads back the mode in force, which also goes into the set's comment. The default link answers
  // false, so the command ends here before a point is touched.
  if (!fit.FitWeighting(mode)) {
    ShowErrorBoxS("converttostats is not available yet");
    return;
  }
  int errbarFix = 0;
  DDE_GetInt(errbarFix, "errbarfix=");
  if (errbarFix != 0) average = 1;
  int ave[4] = {average, average, average, average};
  int magdc = 0, magph = 0;
  DDE_GetInt(magdc, "magdc=");
  DDE_GetInt(magph, "magph=");
  // Applied before avedel= is read, so an explicit avedel= wins. In the same way magph only
  // presets phdel.
  if (magdc != 0) ave[1] = 0;
  DDE_GetInt(ave[0], "avepsi=");
  DDE_GetInt(ave[1], "avedel=");
  DDE_GetInt(ave[2], "avedpsi=");
  DDE_GetInt(ave[3], "aveddel=");
  int ph[4] = {0, magph != 0 ? 1 : 0, 0, 0};
  DDE_GetInt(ph[0], "phpsi=");
  DDE_GetInt(ph[1], "phdel=");
  DDE_GetInt(ph[2], "phdpsi=");
  DDE_GetInt(ph[3], "phddel=");
  int order = -1;
  DDE_GetInt(order, "subtractorder=");
  order = std::min(order, 7);  // the fitter takes at most 8 coefficients

  const int n = e.points != nullptr ? e.numPoints : 0;
  PolyFitXYW fit1, fit2;  // freed on every path by their destructors
  if (n <= 0) return;
  std::vector<int> idx;
  // The first three keys are the group keys, so members of a group lie side by side; the fourth
  // only orders them within the group.
  DataPointSetSortKeys({5, 2, 1, 3});
  if (!SortedIndices(e, idx)) {
    ShowErrorBoxS("failed to allocate memory");
    return;
  }
  // The worst case is a single group holding all n points, hence room for n in both fits.
  if (order > 0 && (fit1.PolyFitXYW_Reserve(n) != 0 || fit2.PolyFitXYW_Reserve(n) != 0)) {
    ShowErrorBoxS("failed to allocate memory");
    return;
  }
  std::vector<DataPoint> out;
  // Unselected points keep -1, which the errbarfix branch uses to pass over them.
  std::vector<int> groupOf(static_cast<std::size_t>(n), -1);
  int largest = 0;
  double startTime = 0, endTime = 0;
  bool haveStart = false;
  DataPointSetSortKeys({5, 2, 1});  // a group: same type, angle and wavelength
  // Pass 0 counts the groups so that out can be reserved; pass 1 repeats the same walk and stores
  // the results. Whatever decides a group boundary must act alike in both passes.
  for (int pass = 0; pass < 2; ++pass) {
    RunningStats_Class st[4];
    double first[4] = {};
    int groups = 0;
    DataPoint prev{};
    for (int i = 0; i <= n; ++i) {
      DataPoint copy = e.points[idx[static_cast<std::size_t>(i)]];
      // Works on a copy: statistics are taken in the fit's representation while the stored point
      // is unchanged.
      fit.ToFitRepresentation(copy);
      // A group closes when the next point differs. The last group has no next point, so the extra
      // turn at i == n closes it.
      const bool ends = i > 0 && (i == n || Differ(copy, prev));
      if (ends) {
        if (pass == 1) {
          // The last member supplies the fields not overwritten below, including the keys that all
          // members share.
          DataPoint g = prev;
          g.selected = 1;
          g.fileMode = g.fileStamp1 = g.fileStamp2 = 0;
          g.stamp = g.time = g.extra1 = g.extra2 = 0;
          float* v[4] = {&g.value1, &g.value2, &g.sigma1, &g.sigma2};
          for (int k = 0; k < 4; ++k) {
            const bool useMean = errbarFix != 0 || ave[k] != 0;
            *v[k] = static_cast<float>(useMean ? st[k].xave : st[k].sigx);
          }
          // For value1 and value2 the deviation then comes from the polynomial fit against time
          // instead of the raw values. Order 1 means 2 coefficients.
          if (order > 0 && errbarFix == 0) {
            RunningStats_Class r1, r2;
            fit1.PolyFitXYW_FitStats(order + 1, r1);
            fit2.PolyFitXYW_FitStats(order + 1, r2);
            if (ave[0] == 0) g.value1 = static_cast<float>(r1.sigx);
            if (ave[1] == 0) g.value2 = static_cast<float>(r2.sigx);
          }
          out.push_back(g);
        }
        // Groups without a selected point are counted and pushed to out as well, so a number kept
        // in groupOf is also the index into out.
        ++groups;
        for (auto& s : st) s = RunningStats_Class{};
        fit1.xyCount = fit2.xyCount = 0;
      }
      if (i == n) break;
      if (copy.selected != 0) {
        if (!haveStart) {
          startTime = copy.time;
          haveStart = true;
        }
        float* v[4] = {&copy.value1, &copy.value2, &copy.sigma1, &copy.sigma2};
        for (int k = 0; k < 4; ++k) {
          // With a first value of 350, a following 10 differs by -340 and becomes 370, so the mean
          // is 360 and not 180. The shift is made in copy, so the polynomial fit below also
          // receives the shifted value2.
          if (st[k].num == 0) {
            first[k] = *v[k];
          } else if (ph[k] != 0) {
            // Phases are brought within 180 degrees of the group's first
            // value, from the second value on.
            for (int t = 0; t < 2 && *v[k] - first[k] > 180; ++t) *v[k] -= 360;
            for (int t = 0; t < 2 && *v[k] - first[k] < -180; ++t) *v[k] += 360;
          }
          RunningStats_AddWeighted(st[k], *v[k], 1.0);
        }
        largest = std::max(largest, st[0].num);
        endTime = copy.time;
        if (order > 0) {
          fit1.PolyFitXYW_AddPoint(copy.time, copy.value1);
          fit2.PolyFitXYW_AddPoint(copy.time, copy.value2);
        }
        if (pass == 1) groupOf[static_cast<std::size_t>(idx[static_cast<std::size_t>(i)])] = groups;
      }
      prev = copy;
    }
    if (pass == 0) {
      try {
        out.reserve(static_cast<std::size_t>(groups));
      } catch (const std::bad_alloc&) {
        ShowErrorBoxS("failed to allocate memory 2");
        return;
      }
      haveStart = false;
      largest = 0;
    }
  }
  // Average spacing judged by the fullest group: 11 points between times 0 and 5 give 0.5. The
  // value -1 says that no group had two points.
  const double rate = largest < 2 ? -1.0 : (endTime - startTime) / (largest - 1);
  const std::string name = DataFilePath[Slot()];
  std::string comment = StrPrintf("%s(%d,%d,%d,%d:fw=%d,n=%d,t=%.1f-%.1f,r=%.2f)%s",
                                  average != 0 ? "ave" : "std", ave[0], ave[1], ave[2], ave[3],
                                  mode, largest, startTime, endTime, rate, name.c_str());
  if (comment.size() > 80) comment.resize(80);
  std::snprintf(e.comment, sizeof e.comment, "%s", comment.c_str());
  if (errbarFix == 0) {
    const int count = static_cast<int>(out.size());
    // Every group holds at least one point, so out never exceeds the n points already in the
    // array.
    std::copy(out.begin(), out.end(), e.points);
    e.numPoints = count;
    e.mode = e.savedMode = e.stamp1Kind = e.stamp2Kind = e.modeExtra = 0;
  } else {
    for (int i = 0; i < n; ++i) {
      const int g = groupOf[static_cast<std::size_t>(i)];
      if (g < 0 || g >= static_cast<int>(out.size()) || e.points[i].selected == 0) continue;
      e.points[i].sigma1 = out[static_cast<std::size_t>(g)].sigma1;
      e.points[i].sigma2 = out[static_cast<std::size_t>(g)].sigma2;
    }
  }
  DataChanged = 1;
}

// Gives a set of mode 0 evenly spaced times from timestart to timeend, in sorted order, and marks
// it as dynamic. Points are written through the index list and keep their places in the array.
void DDE_ConvertToDynamic() {
  DataSet& e = ExpData[Slot()];
  const int n = e.points != nullptr ? e.numPoints : 0;
  double start = 0, end = 100;
  DDE_GetDouble(start, "timestart=");
  DDE_GetDouble(end, "timeend=");
  // An alternative spelling of timeend=; being read last, it wins when both are given.
  DDE_GetDouble(end, "timestop=");
  if (n <= 0) {
    DDE_Return = "Error: no points to convert";
    return;
  }
  // The success reply is prepared early; the failure exits below replace it.
  DDE_Return = StrPrintf("OK, npts=%d, timestart=%.3f, timeend=%.3f", n, start, end);
  LogMessageS(StrPrintf("num=%d, class=%d(%s), sub1=%d(%s), sub2=%d(%s)", n, e.mode,
                        DynamicDataModeName(e.mode), e.stamp1Kind,
                        DynamicDataStampName(e.stamp1Kind), e.stamp2Kind,
                        DynamicDataStampName(e.stamp2Kind)));
  if (e.mode != 0) {
    DDE_Return =
        StrPrintf("Error: can not convert data file of type %s", DynamicDataModeName(e.mode));
    return;
  }
  DataPointSetSortKeys({4, 3, 2, 1});
  std::vector<int> idx;
  if (!SortedIndices(e, idx)) {
    DDE_Return = "Error: unable to allocate temporary memory";
    return;
  }
  e.mode = kModeDruxDynamic;
  LogMessageS(StrPrintf("unsorted num=%d, class=%d(%s), sub1=%d(%s), sub2=%d(%s)", n, 6,
                        "DRUX-dynamic", e.stamp1Kind, DynamicDataStampName(e.stamp1Kind),
                        e.stamp2Kind, DynamicDataStampName(e.stamp2Kind)));
  // Both passes compare the points as they were: the differences are taken
  // before any time is written.
  std::vector<std::uint8_t> step(static_cast<std::size_t>(n), 0),
      group(static_cast<std::size_t>(n), 0);
  int c = 0;
  for (int i = 1; i < n; ++i) {
    const DataPoint& a = e.points[idx[static_cast<std::size_t>(i)]];
    const DataPoint& b = e.points[idx[static_cast<std::size_t>(i) - 1]];
    // The keys are switched for every pair because both answers are needed: step marks a change in
    // any of the four keys, group a change in the first three only.
    DataPointSetSortKeys({4, 3, 2, 1});
    step[static_cast<std::size_t>(i)] = Differ(a, b) ? 1 : 0;
    DataPointSetSortKeys({4, 3, 2});
    group[static_cast<std::size_t>(i)] = Differ(a, b) ? 1 : 0;
    c += step[static_cast<std::size_t>(i)];
  }
  // Four distinct points from 0 to 100 give c = 3 and x = 33.33, so the last lands on 100. If all
  // points are equal, c is 0, the divisor becomes 1 and every point gets the start time.
  const double x = (end - start) / std::max(1, c);
  LogMessageS(StrPrintf("start pass2: cnt=%d, x=%.4f", c, x));
  int steps = 0;
  double groupStart = start;
  for (int i = 0; i < n; ++i) {
    steps += step[static_cast<std::size_t>(i)];
    const double t = start + steps * x;
    // Members of a group share the time of its first point, stored in extra1; points equal in all
    // four keys share one time.
    if (group[static_cast<std::size_t>(i)] != 0) groupStart = t;
    DataPoint& p = e.points[idx[static_cast<std::size_t>(i)]];
    p.time = static_cast<float>(t);
    p.extra1 = static_cast<float>(groupStart);
    p.fileMode = 6;
    p.fileStamp1 = static_cast<std::uint8_t>(e.stamp1Kind);
    p.fileStamp2 = static_cast<std::uint8_t>(e.stamp2Kind);
  }
  DataChanged = 1;
}

// Replaces each experimental point by its difference from the first generated point with equal
// keys. Experimental points without a partner are dropped.
void DDE_CreateDifference() {
  DataSet& e = ExpData[Slot()];
  const DataSet& g = GenData[Slot()];
  if (e.points == nullptr || g.points == nullptr || e.numPoints <= 0 || g.numPoints <= 0) return;
  const int kind = std::atoi(DDE_Args.c_str());
  DataPointSetSortKeys({5, 1, 3, 4});
  int kept = 0;
  const double rad = kPi / 180;
  for (int i = 0; i < e.numPoints; ++i) {
    DataPoint p = e.points[i];
    int m = -1;
    for (int j = 0; j < g.numPoints; ++j) {
      if (!Differ(p, g.points[j])) {
        m = j;
        break;
      }
    }
    if (m < 0) continue;
    const DataPoint& q = g.points[m];
    if (kind == 1 || kind == -998 || kind == 2 || kind == -997) {
      // Value1 and value2 are taken as angles in degrees of the complex ratio tan(value1) * exp(i
      // * value2).
      const std::complex<double> re =
          std::tan(p.value1 * rad) * std::polar(1.0, static_cast<double>(p.value2) * rad);
      const std::complex<double> rg =
          std::tan(q.value1 * rad) * std::polar(1.0, static_cast<double>(q.value2) * rad);
      const std::complex<double> d = re - rg;
      // For (45, 90) minus (45, 0) the ratios are i and 1, so d = -1 + i. This branch stores about
      // (54.74, 135); the other stores (-1, 1).
      if (kind == 1 || kind == -998) {
        p.value1 = static_cast<float>(std::atan(std::abs(d)) / rad);
        p.value2 = static_cast<float>(std::arg(d) / rad);
      } else {
        p.value1 = static_cast<float>(d.real());
        p.value2 = static_cast<float>(d.imag());
      }
    } else {
      p.value1 -= q.value1;
      p.value2 -= q.value2;
    }
    // Errors add in quadrature for every kind: 3 and 4 give 5.
    p.sigma1 = std::sqrt(p.sigma1 * p.sigma1 + q.sigma1 * q.sigma1);
    p.sigma2 = std::sqrt(p.sigma2 * p.sigma2 + q.sigma2 * q.sigma2);
    // Compacts in place; kept never passes i, so no unread point is overwritten.
    e.points[kept++] = p;
  }
  e.numPoints = kept;
  DataChanged = 1;
}

// Covers both set kinds in ten slots, not just the current one. Running it a second time restores
// the original order.
void DDE_InterchangeDataAndErrorBars() {
  for (int kindOfSet = 0; kindOfSet < 2; ++kindOfSet) {
    for (int slot = 0; slot < 10; ++slot) {
      DataSet& s = kindOfSet == 0 ? ExpData[slot] : GenData[slot];
      if (s.points == nullptr) continue;
      for (int i = 0; i < s.numPoints; ++i) {
        std::swap(s.points[i].value1, s.points[i].sigma1);
        std::swap(s.points[i].value2, s.points[i].sigma2);
      }
    }
  }
}

// Reports the time since marker index, creating the marker on first use or on reset.
void DDE_TimeMark() {
  if (DDE_mode == 0) return;
  int index = 0;
  DDE_GetInt(index, "index=");
  index = std::clamp(index, 0, 1000);
  const std::string key = StrPrintf("timemark%d", index);
  const std::string stored = HardwareCnfGet("TimeMarkers", key.c_str(), "0 0");
  long long low = 0, high = 0;
  if (std::sscanf(stored.c_str(), "%lld %lld", &low, &high) != 2) low = high = 0;
  // The halves are stored as signed decimals, so an upper bit shows as a minus sign: a stored -1
  // casts back to 4294967295.
  auto lo32 = static_cast<std::uint32_t>(low);
  auto hi32 = static_cast<std::uint32_t>(high);
  const std::uint64_t now = FileTimeNow();
  std::uint64_t mark = static_cast<std::uint64_t>(hi32) << 32 | lo32;
  // Two zero halves mean no marker yet, which also covers stored text that failed to parse.
  if (DDE_HasKey("reset") || (lo32 == 0 && hi32 == 0)) {
    mark = now;
    lo32 = static_cast<std::uint32_t>(mark);
    hi32 = static_cast<std::uint32_t>(mark >> 32);
    // The trailing clock text is for human readers; the sscanf above takes only the two numbers.
    HardwareCnfPut("TimeMarkers", key.c_str(),
                   StrPrintf("%d %d %s", static_cast<std::int32_t>(lo32),
                             static_cast<std::int32_t>(hi32), TimeString24().c_str())
                       .c_str());
  }
  const double ms = FileTimeDiffMs(mark, now);
  // Seconds unless a unit is named: 90000 ms gives 90, or 1.5 with min. The first matching unit in
  // this chain wins.
  double value = ms * 0.001;
  if (DDE_HasKey("min"))
    value = ms / 60000.0;
  else if (DDE_HasKey("hour") || DDE_HasKey("hr"))
    value = ms / 3600000.0;
  else if (DDE_HasKey("day"))
    value = ms / 86400000.0;
  else if (DDE_HasKey("mil") || DDE_HasKey("tick"))
    value = ms;
  DDE_Return = StrPrintf("%s=%.5f", key.c_str(), value);
}
