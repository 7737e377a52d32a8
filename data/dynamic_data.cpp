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
#include "data/data_set.h"
#include "shell/cmd/dde_args.h"

namespace {

const char* const kModeNames[7] = {"",          "Dynamic",   "RT-Scan",     "XY-Scan",
                                   "Aniso_Special", "User-Scan", "DRUX-dynamic"};
const char* const kStampNames[11] = {"",          "Aniso_Theta", "Aniso_FixedPol", "Princ_Angle",
                                     "Vary_Parm", "User1",       "User2",          "FTIR_DRUX",
                                     "User12",    "Temp",        "Scatterometry"};
const char* ModeName(int m) { return m >= 0 && m <= 6 ? kModeNames[m] : ""; }
const char* StampName(int s) { return s >= 0 && s <= 10 ? kStampNames[s] : ""; }

constexpr double kPi = 3.14159265358979323846;

int Cmp(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

int Slot() { return std::clamp(CurrentDataSlot, 0, kDataSlots - 1); }

// Sorted point indices under a key list; entry n repeats entry n - 1.
bool SortedIndices(const DataSet& set, const int* keys, int count, std::vector<int>& idx) {
  const int n = set.numPoints;
  try {
    idx.resize(static_cast<std::size_t>(n) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::iota(idx.begin(), idx.begin() + n, 0);
  std::stable_sort(idx.begin(), idx.begin() + n, [&](int a, int b) {
    return DynDataCompareKeys(set.points[a], set.points[b], keys, count) < 0;
  });
  idx[static_cast<std::size_t>(n)] = n > 0 ? idx[static_cast<std::size_t>(n) - 1] : 0;
  return true;
}

}  // namespace

int DynDataCompareKeys(const DataPoint& a, const DataPoint& b, const int* keys, int count) {
  for (int k = 0; k < count && k < 7; ++k) {
    const int code = keys[k];
    int c = 0;
    switch (std::abs(code)) {
      case 1:
        c = Cmp(a.wvl, b.wvl);
        break;
      case 2:
        c = Cmp(a.angle, b.angle);
        break;
      case 3:
        c = Cmp(a.time, b.time);
        break;
      case 4:
        c = Cmp(a.stamp, b.stamp);
        break;
      case 5:
        c = Cmp(a.type, b.type);
        if (c == 0) c = Cmp(a.ellipsometerType, b.ellipsometerType);
        break;
      default:
        break;
    }
    if (code < 0) c = -c;
    if (c != 0) return c;
  }
  return 0;
}

void DDE_ConvertToStats() {
  // The reduction needs the fit representations of the weighting modes,
  // which the fit does not offer yet.
  ShowErrorBoxS("converttostats is not available yet");
}

void DDE_ConvertToDynamic() {
  DataSet& e = ExpData[Slot()];
  const int n = e.points != nullptr ? e.numPoints : 0;
  double start = 0, end = 100;
  DDE_GetDouble(start, "timestart=");
  DDE_GetDouble(end, "timeend=");
  DDE_GetDouble(end, "timestop=");
  if (n <= 0) {
    DDE_Return = "Error: no points to convert";
    return;
  }
  DDE_Return = StrPrintf("OK, npts=%d, timestart=%.3f, timeend=%.3f", n, start, end);
  LogMessageS(StrPrintf("num=%d, class=%d(%s), sub1=%d(%s), sub2=%d(%s)", n, e.mode, ModeName(e.mode),
                        e.stamp1Kind, StampName(e.stamp1Kind), e.stamp2Kind,
                        StampName(e.stamp2Kind)));
  if (e.mode != 0) {
    DDE_Return = StrPrintf("Error: can not convert data file of type %s", ModeName(e.mode));
    return;
  }
  static const int kAll[4] = {4, 3, 2, 1};
  std::vector<int> idx;
  if (!SortedIndices(e, kAll, 4, idx)) {
    DDE_Return = "Error: unable to allocate temporary memory";
    return;
  }
  e.mode = kModeDruxDynamic;
  LogMessageS(StrPrintf("unsorted num=%d, class=%d(%s), sub1=%d(%s), sub2=%d(%s)", n, 6,
                        "DRUX-dynamic", e.stamp1Kind, StampName(e.stamp1Kind), e.stamp2Kind,
                        StampName(e.stamp2Kind)));
  // Both passes compare the points as they were: the differences are taken
  // before any time is written.
  std::vector<std::uint8_t> step(static_cast<std::size_t>(n), 0), group(static_cast<std::size_t>(n), 0);
  int c = 0;
  for (int i = 1; i < n; ++i) {
    const DataPoint& a = e.points[idx[static_cast<std::size_t>(i)]];
    const DataPoint& b = e.points[idx[static_cast<std::size_t>(i) - 1]];
    step[static_cast<std::size_t>(i)] = DynDataCompareKeys(a, b, kAll, 4) != 0 ? 1 : 0;
    group[static_cast<std::size_t>(i)] = DynDataCompareKeys(a, b, kAll, 3) != 0 ? 1 : 0;
    c += step[static_cast<std::size_t>(i)];
  }
  const double x = (end - start) / std::max(1, c);
  LogMessageS(StrPrintf("start pass2: cnt=%d, x=%.4f", c, x));
  int steps = 0;
  double groupStart = start;
  for (int i = 0; i < n; ++i) {
    steps += step[static_cast<std::size_t>(i)];
    const double t = start + steps * x;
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

void DDE_CreateDifference() {
  DataSet& e = ExpData[Slot()];
  const DataSet& g = GenData[Slot()];
  if (e.points == nullptr || g.points == nullptr || e.numPoints <= 0 || g.numPoints <= 0) return;
  const int kind = std::atoi(DDE_Args.c_str());
  static const int kMatch[4] = {5, 1, 3, 4};
  int kept = 0;
  const double rad = kPi / 180;
  for (int i = 0; i < e.numPoints; ++i) {
    DataPoint p = e.points[i];
    int m = -1;
    for (int j = 0; j < g.numPoints; ++j) {
      if (DynDataCompareKeys(p, g.points[j], kMatch, 4) == 0) {
        m = j;
        break;
      }
    }
    if (m < 0) continue;
    const DataPoint& q = g.points[m];
    if (kind == 1 || kind == -998 || kind == 2 || kind == -997) {
      const std::complex<double> re =
          std::tan(p.value1 * rad) * std::polar(1.0, static_cast<double>(p.value2) * rad);
      const std::complex<double> rg =
          std::tan(q.value1 * rad) * std::polar(1.0, static_cast<double>(q.value2) * rad);
      const std::complex<double> d = re - rg;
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
    p.sigma1 = std::sqrt(p.sigma1 * p.sigma1 + q.sigma1 * q.sigma1);
    p.sigma2 = std::sqrt(p.sigma2 * p.sigma2 + q.sigma2 * q.sigma2);
    e.points[kept++] = p;
  }
  e.numPoints = kept;
  DataChanged = 1;
}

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

void DDE_TimeMark() {
  if (DDE_mode == 0) return;
  int index = 0;
  DDE_GetInt(index, "index=");
  index = std::clamp(index, 0, 1000);
  const std::string key = StrPrintf("timemark%d", index);
  const std::string stored = HardwareCnfGet("TimeMarkers", key.c_str(), "0 0");
  long long low = 0, high = 0;
  if (std::sscanf(stored.c_str(), "%lld %lld", &low, &high) != 2) low = high = 0;
  auto lo32 = static_cast<std::uint32_t>(low);
  auto hi32 = static_cast<std::uint32_t>(high);
  const std::uint64_t now = FileTimeNow();
  std::uint64_t mark = static_cast<std::uint64_t>(hi32) << 32 | lo32;
  if (DDE_HasKey("reset") || (lo32 == 0 && hi32 == 0)) {
    mark = now;
    lo32 = static_cast<std::uint32_t>(mark);
    hi32 = static_cast<std::uint32_t>(mark >> 32);
    HardwareCnfPut("TimeMarkers", key.c_str(),
                   StrPrintf("%d %d %s", static_cast<std::int32_t>(lo32),
                             static_cast<std::int32_t>(hi32), TimeString24().c_str())
                       .c_str());
  }
  const double ms = FileTimeDiffMs(mark, now);
  double value = ms * 0.001;
  if (DDE_HasKey("min")) value = ms / 60000.0;
  else if (DDE_HasKey("hour") || DDE_HasKey("hr")) value = ms / 3600000.0;
  else if (DDE_HasKey("day")) value = ms / 86400000.0;
  else if (DDE_HasKey("mil") || DDE_HasKey("tick")) value = ms;
  DDE_Return = StrPrintf("%s=%.5f", key.c_str(), value);
}
