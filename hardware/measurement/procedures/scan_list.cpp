/*
 * Builds the points of a measurement from lists of wavelengths, angles, polarizer angles and
 * positions, and steps through them. Each setter replaces its list, and the wavelength setters
 * also fetch gratings and reorder the entries, so the indices held by built points fit just until
 * a list is set again. The order of calls is: set the lists, apply skip ranges, build, validate,
 * sort, rewind, then step, read and mark done in a loop. Validation sets ActiveCount and the walk
 * covers that many points from the front, so the sort must bring the valid ones there.
 */
#include "hardware/measurement/procedures/scan_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <tuple>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "hardware/mono/mono.h"

ScanList GlobalScanList;
// Nonzero means descending. Both AssignGratings and KeysCompare read it, so it must keep its value
// from the setting of the wavelengths to the sorting of the points.
int WvlSortDescending = 0;
std::vector<ScanXYZEntry> DDE_ScanXYZList;
int ScanListXYZmax = 0, ScanListXYZnum = 0;

namespace {

// Allocates n entries (held to 1 .. limit) of default value; on failure the
// list is empty, its count 0 and the box says which list.
template <class T>
int Allocate(std::vector<T>& list, int n, int limit, const char* name) {
  // The swap gives the old memory back before the new block is requested, so a large old list and
  // a large new one need not fit side by side.
  std::vector<T>().swap(list);
  // A count of 0 still yields one default entry, so a successful call leaves no list empty.
  n = std::clamp(n, 1, limit);
  try {
    list.assign(static_cast<std::size_t>(n), T{});
  } catch (const std::bad_alloc&) {
    std::vector<T>().swap(list);
    ShowErrorBoxS(std::string("Unable to alloc ") + name + ".");
    return 0;
  }
  return n;
}

// The value of entry j of a range: the running sum in double.
template <class Store>
void FillRange(float start, float step, int n, Store store) {
  // Summing in double and rounding each stored value alone keeps float rounding from piling up
  // over thousands of steps.
  double v = start;
  for (int j = 0; j < n; ++j) {
    store(j, static_cast<float>(v));
    v += step;
  }
}

int Compare3(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

// Counts by the same running sum that FillRange uses, so count and values agree. The tolerance
// saves an end point that rounding would lose: from 0 to 1 by 0.1f the eleventh sum is about
// 1.000000015, beyond 1 but within 1.0001, so 11 values are counted. A step that leads away from
// the end gives 0, which the callers raise to 1.
int ScanRangeCount(float start, float end, float step, double tol) {
  if (step == 0.0f) {
    // With end equal to start, a step of 1 leaves the range after the first value; a step of 0
    // would run on to kScanAxisMax.
    step = 1.0f;
    end = start;
  }
  // Multiplying both sides by the sign lets one comparison serve rising and falling ranges.
  const double s = step >= 0.0f ? 1.0 : -1.0;
  const float moved = static_cast<float>(end + tol * s);
  int n = 0;
  for (double v = start; n < kScanAxisMax && s * v <= s * moved; v += step) ++n;
  return n;
}

ScanList::ScanList() { ScanList_Reset(); }
ScanList::~ScanList() { ScanList_FreeAll(); }

void ScanList::ScanList_AllocPtList(int n) {
  PtCount = Allocate(ScanPtList, n, kScanPointsMax, "ScanPtList");
}
void ScanList::ScanList_AllocWvlList(int n) {
  WvlCount = Allocate(ScanWvlList, n, kScanAxisMax, "ScanWvlList");
}
void ScanList::ScanList_AllocAngList(int n) {
  AngCount = Allocate(ScanAngList, n, kScanAxisMax, "ScanAngList");
}
void ScanList::ScanList_AllocPolList(int n) {
  PolCount = Allocate(ScanPolList, n, kScanAxisMax, "ScanPolList");
}
void ScanList::ScanList_AllocXYZList(int n) {
  XYZCount = Allocate(ScanXYZList, n, kScanPointsMax, "ScanXYZList");
}

// Leaves one default entry in each list, so a build straight after a reset makes a single point,
// and a scan needs to set just the lists it varies.
void ScanList::ScanList_Reset() {
  PtCount = WvlCount = AngCount = PolCount = XYZCount = 0;
  FlaggedCount = 0;
  Cursor = -1;
  ScanList_AllocPtList(1);
  ScanList_AllocWvlList(1);
  ScanList_AllocAngList(1);
  ScanList_AllocPolList(1);
  ScanList_AllocXYZList(1);
}

// Also empties the remote X/Y/Z list, which is a global and not a member. Entries still wanted
// from it must be copied before this call. ScanList_Build answers -1 until the lists are allocated
// again.
void ScanList::ScanList_FreeAll() {
  std::vector<ScanPoint>().swap(ScanPtList);
  std::vector<float>().swap(ScanPolList);
  std::vector<float>().swap(ScanAngList);
  std::vector<ScanWvlEntry>().swap(ScanWvlList);
  std::vector<ScanXYZEntry>().swap(ScanXYZList);
  PtCount = WvlCount = AngCount = PolCount = XYZCount = 0;
  std::vector<ScanXYZEntry>().swap(DDE_ScanXYZList);
  ScanListXYZmax = ScanListXYZnum = 0;
}

// Drops the old entries in every case, so a count of 0 or less simply frees the list. The capacity
// is set last, and stays 0 when the allocation fails.
void DDE_ScanXYZList_Alloc(int n) {
  std::vector<ScanXYZEntry>().swap(DDE_ScanXYZList);
  ScanListXYZmax = ScanListXYZnum = 0;
  if (n <= 0) return;
  try {
    DDE_ScanXYZList.assign(static_cast<std::size_t>(std::min(n, kScanPointsMax)), ScanXYZEntry{});
  } catch (const std::bad_alloc&) {
    std::vector<ScanXYZEntry>().swap(DDE_ScanXYZList);
    ShowErrorBox("Unable to alloc DDE_ScanXYZList.");
    return;
  }
  ScanListXYZmax = static_cast<int>(DDE_ScanXYZList.size());
}

// The count comes back from the allocation, not from the range: it is 1 for a range that runs the
// wrong way (300 to 200 by 10 holds just 300) and 0 after a failure, when the fill then writes
// nothing.
int ScanList::SetFloatRange(std::vector<float>& list, int& count, const char* name, float start,
                            float end, float step) {
  count = Allocate(list, ScanRangeCount(start, end, step, 0.0001), kScanAxisMax, name);
  FillRange(start, step == 0.0f ? 1.0f : step, count,
            [&list](int j, float v) { list[static_cast<std::size_t>(j)] = v; });
  return count;
}

int ScanList::ScanList_SetAngRange(float start, float end, float step) {
  return SetFloatRange(ScanAngList, AngCount, "ScanAngList", start, end, step);
}

int ScanList::ScanList_SetPolRange(float start, float end, float step) {
  return SetFloatRange(ScanPolList, PolCount, "ScanPolList", start, end, step);
}

// The range is stepped in the display unit and each value converted, so the spacing is even in
// that unit and not necessarily in Angstrom. The list comes out in measuring order, which may
// differ from the order of the range.
int ScanList::ScanList_SetWvlRange(float start, float end, float step) {
  const int n = ScanRangeCount(start, end, step, 0.0001);
  ScanList_AllocWvlList(n);
  FillRange(start, step == 0.0f ? 1.0f : step, WvlCount, [this](int j, float v) {
    ScanWvlEntry& e = ScanWvlList[static_cast<std::size_t>(j)];
    e.WvlDisplay = v;
    e.WvlAngstrom = static_cast<float>(SpectralToAngstrom(v));
    e.grat = e.GratKey = -1;
    e.wvlsel = 1;
  });
  AssignGratings();
  return WvlCount;
}

// A count below 1 or a null pointer leaves the present list as it is. Otherwise the array must
// hold count values, or kScanAxisMax when count is larger.
int ScanList::ScanList_SetWvlList(int count, const double* angstrom) {
  if (count < 1 || angstrom == nullptr) return WvlCount;
  ScanList_AllocWvlList(std::min(count, kScanAxisMax));
  for (int j = 0; j < WvlCount; ++j) {
    ScanWvlEntry& e = ScanWvlList[static_cast<std::size_t>(j)];
    e.WvlAngstrom = static_cast<float>(angstrom[j]);
    e.WvlDisplay = static_cast<float>(AngstromToSpectral(angstrom[j]));
    e.grat = e.GratKey = -1;
    e.WvlFlag = 0;
  }
  AssignGratings();
  return WvlCount;
}

// The monochromator's grating choice (by wavelength, with its purge window
// and its order keys), then the list in the order of measurement: by
// grating key, purge flag and wavelength.
void ScanList::AssignGratings() {
  std::vector<ScanWvlRecord> records(ScanWvlList.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The original index travels with the record, because the monochromator's sort may move
    // records; it leads back to the entry each result belongs to.
    records[i].lead = static_cast<int>(i);
    records[i].wvl = ScanWvlList[i].WvlAngstrom;
  }
  if (records.empty()) return;
  const bool down = WvlSortDescending != 0;
  GratingScanSort(static_cast<int>(records.size()), records.data(), down);
  std::vector<ScanWvlEntry> sorted(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    sorted[i] = ScanWvlList[static_cast<std::size_t>(records[i].lead)];
    sorted[i].grat = records[i].grating;
    sorted[i].GratKey = records[i].order;
    sorted[i].WvlFlag = records[i].purge;
  }
  // The descending order swaps the two operands instead of negating the result. Equal entries then
  // compare as not less in both directions, which the sort requires, and keep their relative
  // order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [down](const ScanWvlEntry& a, const ScanWvlEntry& b) {
                     const auto ka = std::make_tuple(a.GratKey, a.WvlFlag, a.WvlAngstrom);
                     const auto kb = std::make_tuple(b.GratKey, b.WvlFlag, b.WvlAngstrom);
                     return down ? kb < ka : ka < kb;
                   });
  ScanWvlList.swap(sorted);
}

int ScanList::ScanList_SetXYZGrid(float x0, float x1, float dx, float y0, float y1, float dy,
                                  float z0, float z1, float dz) {
  // The counts are taken before zero steps are replaced, since ScanRangeCount treats a zero step
  // itself. At least one value per axis keeps a fixed or reversed axis from emptying the whole
  // grid.
  GridCountX = std::max(ScanRangeCount(x0, x1, dx, 0.00001), 1);
  GridCountY = std::max(ScanRangeCount(y0, y1, dy, 0.00001), 1);
  GridCountZ = std::max(ScanRangeCount(z0, z1, dz, 0.00001), 1);
  // Formed in 64 bits: three axes of 50,000 give 1.25e14, far beyond an int. The grid counts keep
  // their full values even when the list is cut at kScanPointsMax.
  const long long total = static_cast<long long>(GridCountX) * GridCountY * GridCountZ;
  ScanList_AllocXYZList(static_cast<int>(std::min<long long>(total, kScanPointsMax)));
  if (dx == 0.0f) dx = 1.0f;
  if (dy == 0.0f) dy = 1.0f;
  if (dz == 0.0f) dz = 1.0f;
  int k = 0;
  double x = x0;
  // X varies slowest and Z fastest. With X 0 to 2 by 1, Y 0 to 1 by 1 and Z fixed, the six entries
  // run (0,0), (0,1), (1,0), (1,1), (2,0), (2,1). A capped list therefore loses the highest X
  // steps first.
  for (int i = 0; i < GridCountX && k < XYZCount; ++i, x += dx) {
    double y = y0;
    for (int j = 0; j < GridCountY && k < XYZCount; ++j, y += dy) {
      double z = z0;
      for (int l = 0; l < GridCountZ && k < XYZCount; ++l, z += dz) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y),
                    fz = static_cast<float>(z);
        // The set, sort and save coordinates start out equal; the sort keys and the change test
        // read the latter two separately.
        ScanXYZList[static_cast<std::size_t>(k++)] =
            ScanXYZEntry{fx, fy, fz, fx, fy, fz, fx, fy, fz};
      }
    }
  }
  return XYZCount;
}

int ScanList::ScanList_SetXYZList(int count, const ScanXYZEntry* entries) {
  if (count <= 0 || entries == nullptr) return XYZCount;
  if (count > kScanPointsMax - 1) count = kScanPointsMax;
  ScanList_AllocXYZList(count);
  // Copies XYZCount entries and not count, so a failed allocation copies none.
  std::copy(entries, entries + XYZCount, ScanXYZList.begin());
  return XYZCount;
}

// The limits are in Angstrom and both inclusive. The mark replaces whatever grating or refusal
// code the entry had, and setting the wavelengths again wipes it, so this call belongs after the
// setter and before ScanList_Validate.
int ScanList::ScanList_SkipWvlRange(double min, double max) {
  if (ScanWvlList.empty()) return 1;
  if (WvlCount < 1) return 2;
  for (ScanWvlEntry& e : ScanWvlList)
    if (e.WvlAngstrom >= min && e.WvlAngstrom <= max) e.grat = e.GratKey = -4;
  return 0;
}

int ScanList::ScanList_Build() {
  if (ScanWvlList.empty() || ScanAngList.empty() || ScanPolList.empty() || ScanXYZList.empty())
    return -1;
  // The counts can each reach 50,000 (the positions 1,000,000): the product
  // is formed wide before the cap.
  const long long product =
      static_cast<long long>(WvlCount) * AngCount * PolCount * static_cast<long long>(XYZCount);
  ScanList_AllocPtList(static_cast<int>(std::min<long long>(product, kScanPointsMax)));
  int k = 0;
  // Position is the outermost loop and wavelength the innermost. With 2 positions, 1 polarizer
  // angle, 3 angles and 100 wavelengths, point 250 has position 0, angle 2 and wavelength 50. When
  // the cap cuts the list, the points of the last positions are missing.
  for (int x = 0; x < XYZCount && k < PtCount; ++x)
    for (int p = 0; p < PolCount && k < PtCount; ++p)
      for (int a = 0; a < AngCount && k < PtCount; ++a)
        for (int w = 0; w < WvlCount && k < PtCount; ++w) {
          ScanPoint& pt = ScanPtList[static_cast<std::size_t>(k++)];
          pt.xyz = x, pt.pol = p, pt.ang = a, pt.wvl = w;
          pt.spare = pt.scan = 0;
          pt.sel = ScanWvlList[static_cast<std::size_t>(w)].wvlsel;
          pt.done = 0;
        }
  // Every point counts as active until ScanList_Validate has looked at the gratings.
  ActiveCount = PtCount;
  return PtCount;
}

// Marks each point valid or not by the grating of its wavelength and counts the refusals by code.
// Points stay where they are; a sort with key -6 afterwards brings the valid ones to the front,
// where the walk expects them.
int ScanList::ScanList_Validate() {
  ActiveCount = 0;
  // Set in advance so that the two early returns carry a reason; it is cleared once both lists are
  // known to exist.
  Message = "ScanList memory not allocated.";
  if (ScanPtList.empty()) return 1;
  if (ScanWvlList.empty()) return 2;
  int codes[5] = {};  // -1 .. -4 at 1 .. 4
  int invalid = 0;
  double lo = 1e30, hi = -1e30;
  for (ScanPoint& p : ScanPtList) {
    const ScanWvlEntry& w = ScanWvlList[static_cast<std::size_t>(p.wvl)];
    lo = std::min(lo, static_cast<double>(w.WvlAngstrom));
    hi = std::max(hi, static_cast<double>(w.WvlAngstrom));
    // A wavelength of 0 Angstrom passes whatever its grating code, so the default entry of a reset
    // list counts as measurable.
    if (w.grat < 0 && w.WvlAngstrom != 0.0f) {
      p.valid = 0;
      ++invalid;
      if (w.grat >= -4) ++codes[-w.grat];
    } else {
      p.valid = 1;
      ++ActiveCount;
    }
  }
  // Points in a skip range were left out on request, so they count as a problem just when nothing
  // else remains. With 20 of 100 points skipped and no other refusal the result is 0 and the
  // message empty; with all 100 skipped it is 100.
  int result = codes[1] + codes[2] + codes[3];
  if (ActiveCount == 0) result += codes[4];
  Message.clear();
  if (result == 0) return result;
  char line[300];
  // This total includes skipped points: 10 out of limits and 20 skipped read as 30 here, while the
  // result is 10.
  std::snprintf(line, sizeof line,
                "%d of the %d requested measurement points will not be measured.\n\n", invalid,
                PtCount);
  Message += line;
  for (int code : {1, 2}) {
    if (codes[code] == 0) continue;
    std::snprintf(line, sizeof line, "For %d points, gratings were unassignable (error #-%d).\n\n",
                  codes[code], code);
    Message += line;
  }
  if (codes[3] != 0) {
    std::snprintf(line, sizeof line,
                  "For %d points, the wavelength was outside the monochromator limits.\nThe "
                  "requested wavelength range spans %.1f to %.1f \xC5.\nAllowed ranges for the "
                  "monochromator gratings are:\n",
                  codes[3], lo, hi);
    Message += line;
    if (const Mono_Class* m = CurMono) {
      for (int g = 0; g < std::clamp(m->nGratings, 0, 9); ++g) {
        std::snprintf(line, sizeof line, "   %d %.1f to %.1f \xC5\n", g + 1, m->GratingSwitch[g][0],
                      m->GratingSwitch[g][1]);
        Message += line;
      }
    }
    Message += "\n";
  }
  if (codes[4] != 0) {
    std::snprintf(line, sizeof line,
                  "%d points were skipped due to fiber stopband configuration.\n\n", codes[4]);
    Message += line;
  }
  if (Message.size() > 1999) Message.resize(1999);
  return result;
}

// Compares by the keys in turn until one differs. Key 0 ends the list, a negative key reverses its
// criterion, and an unlisted number counts as equal. For example -6, 3, 2, 12, 0 puts valid points
// first, then orders by position, angle and displayed wavelength.
int ScanList::KeysCompare(const ScanPoint& a, const ScanPoint& b) const {
  const ScanWvlEntry& wa = ScanWvlList[static_cast<std::size_t>(a.wvl)];
  const ScanWvlEntry& wb = ScanWvlList[static_cast<std::size_t>(b.wvl)];
  const ScanXYZEntry& xa = ScanXYZList[static_cast<std::size_t>(a.xyz)];
  const ScanXYZEntry& xb = ScanXYZList[static_cast<std::size_t>(b.xyz)];
  const int down = WvlSortDescending != 0 ? -1 : 1;
  for (int key : SortKeys) {
    if (key == 0) return 0;
    int c = 0;
    switch (std::abs(key)) {
      case 1: c = Compare3(a.wvl, b.wvl); break;
      case 2: c = Compare3(a.ang, b.ang); break;
      case 3: c = Compare3(a.xyz, b.xyz); break;
      case 4: c = Compare3(a.pol, b.pol); break;
      case 5: c = Compare3(a.spare, b.spare); break;
      case 6: c = Compare3(a.valid, b.valid); break;
      case 10: c = Compare3(a.scan, b.scan); break;
      // Runs from long to short wavelengths for a positive key and ignores WvlSortDescending,
      // unlike keys 12 to 14.
      case 11: c = -Compare3(wa.WvlAngstrom, wb.WvlAngstrom); break;
      case 12: c = down * Compare3(wa.WvlDisplay, wb.WvlDisplay); break;
      case 13: c = down * Compare3(wa.GratKey, wb.GratKey); break;
      case 14: c = down * Compare3(wa.WvlFlag, wb.WvlFlag); break;
      case 15: c = Compare3(xa.xsort, xb.xsort); break;
      case 16: c = Compare3(xa.ysort, xb.ysort); break;
      case 17: c = Compare3(xa.zsort, xb.zsort); break;
      default: break;
    }
    if (c != 0) return key < 0 ? -c : c;
  }
  return 0;
}

int ScanList::ScanList_Sort(const int keys[8]) {
  if (ScanPtList.empty()) return -1;
  if (PtCount < 1) return -2;
  // The comparison reads the keys from the member, so they must be stored before the sort;
  // ScanList_SortNumberScans relies on them again afterwards.
  std::copy(keys, keys + 8, SortKeys);
  // A merge sort: it stays within the list whatever the keys answer.
  std::stable_sort(
      ScanPtList.begin(), ScanPtList.begin() + PtCount,
      [this](const ScanPoint& a, const ScanPoint& b) { return KeysCompare(a, b) < 0; });
  return 0;
}

// Neighbours equal in all given keys share a scan number, and the number rises by one at each
// difference. Keys 3, 2, 0 over 2 positions, 3 angles and 100 wavelengths give scans 0 to 5 of 100
// points each. A later sort led by key 10 keeps these groups together.
int ScanList::ScanList_SortNumberScans(const int keys[8]) {
  const int result = ScanList_Sort(keys);
  if (result != 0) return result;
  ScanPtList[0].scan = 0;
  for (int i = 1; i < PtCount; ++i) {
    ScanPoint& p = ScanPtList[static_cast<std::size_t>(i)];
    const ScanPoint& q = ScanPtList[static_cast<std::size_t>(i - 1)];
    p.scan = q.scan + (KeysCompare(q, p) != 0 ? 1 : 0);
  }
  return 0;
}

// Starts a fresh walk with no point done. It needs the ActiveCount of a build or validation and
// the final wavelength flags, which it counts here for Scan_SplitScanNext.
int ScanList::ScanList_Rewind() {
  if (ScanPtList.empty()) return -2;
  if (ActiveCount < 1) return -1;
  Cursor = -1;
  FlaggedCount = 0;
  for (ScanPoint& p : ScanPtList) {
    p.done = 0;
    if (ScanWvlList[static_cast<std::size_t>(p.wvl)].WvlFlag != 0) ++FlaggedCount;
  }
  LookAhead = 0;
  LookAheadSkipped = 0;
  return 0;
}

// Returns to the start but keeps the done marks, so a further pass visits just the points that
// earlier passes left out.
int ScanList::ScanList_Restart() {
  Cursor = -1;
  LookAheadSkipped = 0;
  return 1;
}

// Moves to the next active point that is not done and sets the change flags; 0 means the walk has
// ended. The flags compare with the neighbour in the list, which is the point last visited only if
// none was passed over. After a skip every coordinate is therefore reported as changed.
int ScanList::Scan_SplitScanNext() {
  Cursor = std::max(Cursor + 1, 0);
  const int active = std::min(ActiveCount, PtCount);
  bool skipped = LookAheadSkipped != 0;
  LookAheadSkipped = 0;
  while (Cursor < active && ScanPtList[static_cast<std::size_t>(Cursor)].done != 0) {
    ++Cursor;
    skipped = true;
  }
  if (Cursor >= active) return 0;
  const ScanPoint& p = ScanPtList[static_cast<std::size_t>(Cursor)];
  const ScanWvlEntry& pw = ScanWvlList[static_cast<std::size_t>(p.wvl)];
  if (Cursor == 0) {
    FirstPoint = AngChanged = WvlChanged = PolChanged = XYZChanged = ScanChanged = GratingChanged =
        1;
    Flagged = pw.WvlFlag;
    return 1;
  }
  const ScanPoint& q = ScanPtList[static_cast<std::size_t>(Cursor - 1)];
  const ScanWvlEntry& qw = ScanWvlList[static_cast<std::size_t>(q.wvl)];
  const ScanXYZEntry& px = ScanXYZList[static_cast<std::size_t>(p.xyz)];
  const ScanXYZEntry& qx = ScanXYZList[static_cast<std::size_t>(q.xyz)];
  AngChanged = skipped || p.ang != q.ang;
  // Compares values and not indices, so a repeated wavelength causes no new move.
  WvlChanged = skipped || pw.WvlDisplay != qw.WvlDisplay;
  PolChanged = skipped || p.pol != q.pol;
  XYZChanged = skipped || px.xsave != qx.xsave || px.ysave != qx.ysave || px.zsave != qx.zsave;
  ScanChanged = skipped || p.scan != q.scan;
  GratingChanged = skipped || pw.grat != qw.grat;
  // Raised on entering the flagged window and not again inside it; a skip raises it too while the
  // list holds flagged points.
  Flagged = FlaggedCount > 0 && (skipped || (pw.WvlFlag != 0 && qw.WvlFlag == 0));
  return 1;
}

int ScanList::ScanList_MarkDone() {
  if (Cursor < 0 || Cursor >= std::min(ActiveCount, PtCount)) return 0;
  ScanPtList[static_cast<std::size_t>(Cursor)].done = 1;
  return 1;
}

// Looks for the next point that is not done and whose wavelength is not flagged, and parks the
// cursor just before it. From cursor 4, with 5 to 7 flagged and 8 clear, the cursor becomes 7 and
// the next step lands on 8 with all changes reported. The passed points stay undone for a pass
// after ScanList_Restart.
int ScanList::ScanList_NextFlagged() {
  LookAhead = 1;
  const int active = std::min(ActiveCount, PtCount);
  for (int i = std::max(Cursor + 1, 0); i < active; ++i) {
    const ScanPoint& p = ScanPtList[static_cast<std::size_t>(i)];
    if (p.done != 0 || ScanWvlList[static_cast<std::size_t>(p.wvl)].WvlFlag != 0) continue;
    if (i > Cursor + 1) LookAheadSkipped = 1;
    Cursor = i - 1;
    return 1;
  }
  // Past the last active point, so the next Scan_SplitScanNext ends the pass.
  Cursor = active;
  return 0;
}

// Like the other getters, needs the cursor on a point, that is, a Scan_SplitScanNext that returned
// 1. Null outputs are skipped, and the returned flag tells whether the value changed.
int ScanList::ScanList_GetWvl(double* display, double* angstrom, int* grat) const {
  const ScanWvlEntry& w =
      ScanWvlList[static_cast<std::size_t>(ScanPtList[static_cast<std::size_t>(Cursor)].wvl)];
  if (display != nullptr) *display = w.WvlDisplay;
  if (angstrom != nullptr) *angstrom = w.WvlAngstrom;
  if (grat != nullptr) *grat = w.grat;
  return WvlChanged;
}

int ScanList::ScanList_GetAng(double* angle) const {
  if (angle != nullptr)
    *angle =
        ScanAngList[static_cast<std::size_t>(ScanPtList[static_cast<std::size_t>(Cursor)].ang)];
  return AngChanged;
}

int ScanList::ScanList_GetPol(double* pol) const {
  if (pol != nullptr)
    *pol = ScanPolList[static_cast<std::size_t>(ScanPtList[static_cast<std::size_t>(Cursor)].pol)];
  return PolChanged;
}

// The returned flag rests on the save coordinates: neighbours that differ just in their set
// coordinates report no change.
int ScanList::ScanList_GetXYZ(double* xset, double* yset, double* zset, double* xsave,
                              double* ysave, double* zsave) const {
  const ScanXYZEntry& e =
      ScanXYZList[static_cast<std::size_t>(ScanPtList[static_cast<std::size_t>(Cursor)].xyz)];
  if (xset != nullptr) *xset = e.xset;
  if (yset != nullptr) *yset = e.yset;
  if (zset != nullptr) *zset = e.zset;
  if (xsave != nullptr) *xsave = e.xsave;
  if (ysave != nullptr) *ysave = e.ysave;
  if (zsave != nullptr) *zsave = e.zsave;
  return XYZChanged;
}

int ScanList::ScanList_GetScanChanged(int* flag) const {
  if (flag != nullptr) *flag = ScanChanged;
  return ScanChanged;
}

void ScanList::ScanList_DLog(int flags) const {
  static const char* const kHeader =
      "i   \tscan \tvalid \tsel  \twvl                  \tgrat   \twvlsel\tang    \txset  \tyset  "
      "\tzset  \txsort  \tysort  \tzsort  \txsave  \tysave  \tzsave  \tpol";
  std::vector<std::string> lines;
  // At most 1001 points are listed, which bounds the log for a list of up to a million.
  const int n = std::min(PtCount, 1001);
  lines.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const ScanPoint& p = ScanPtList[static_cast<std::size_t>(i)];
    const ScanWvlEntry& w = ScanWvlList[static_cast<std::size_t>(p.wvl)];
    const ScanXYZEntry& x = ScanXYZList[static_cast<std::size_t>(p.xyz)];
    char line[600];
    std::snprintf(
        line, sizeof line,
        "%d\t%d\t%d\t%d\t%.7f(%.7f,%d)\t%d(%d)\t%d\t%.7f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%."
        "2f\t%.2f\t%.2f\t%.2f\t%.1f(%d)",
        i, p.scan, p.valid, p.sel, w.WvlDisplay, w.WvlAngstrom, w.WvlFlag, w.grat, w.GratKey,
        w.wvlsel, ScanAngList[static_cast<std::size_t>(p.ang)], x.xset, x.yset, x.zset, x.xsort,
        x.ysort, x.zsort, x.xsave, x.ysave, x.zsave, ScanPolList[static_cast<std::size_t>(p.pol)],
        p.pol);
    lines.emplace_back(line);
  }
  LogDiagnoseEx("", 1);
  LogDiagnoseEx("*********** ScanList_DLog ***************", 0);
  LogDiagnoseEx(kHeader, 0);
  for (const std::string& l : lines) LogDiagnoseEx(l.c_str(), 0);
  if (flags & 1) {
    LogMessageEx("", 1);
    LogMessageEx("*********** ScanList_AddLog ***************", 0);
    LogMessageEx(kHeader, 0);
    for (const std::string& l : lines) LogMessageEx(l.c_str(), 0);
  }
}
