// The range selection: which points of the data sets take part in the fit.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/current_slot.h"
#include "core/engine_state.h"
#include "core/fit_port.h"
#include "core/graph_port.h"
#include "core/message_boxes.h"
#include "core/model_port.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/time_utils.h"
#include "core/window_port.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/data_window.h"
#include "data/fit_wvl_link.h"
#include "data/range_settings.h"
#include "remote/dde_args.h"

namespace {

// Member type names of the groups after the three class groups.
const char* const kGroupMembers[kDataTypeGroups][40] = {
    {nullptr},
    {nullptr},
    {nullptr},
    {"E", "Eb", "Er", "Et", "AnE", "AnEb", "AnEr", "AnEt", "E+45", "E+45b", "E+45r", "E+45t",
     "E-45", "E-45b", "E-45r", "E-45t", nullptr},
    {"Aps", "Apsb", "Apsr", "Apst", "E0", "E0b", "E0r", "E0t", nullptr},
    {"Asp", "Aspb", "Aspr", "Aspt", "E90", "E90b", "E90r", "E90t", nullptr},
    {"pT", "ATpp", "ATps", nullptr},
    {"sT", "ATss", "ATsp", nullptr},
    {"uT", "ATuu", "ATux", "xT", "ATxx", "ATxu", nullptr},
    {"pR", "pRb", "pRr", "ARpp", "ARps", "ARppb", "ARpsb", "ARppr", "ARpsr", nullptr},
    {"sR", "sRb", "sRr", "ARss", "ARsp", "ARssb", "ARspb", "ARssr", "ARspr", nullptr},
    {"uR", "uRb", "uRr", "ARuu", "ARux", "ARuub", "ARuxb", "ARuur", "ARuxr", "xR", "xRb", "xRr",
     "ARxx", "ARxu", "ARxxb", "ARxub", "ARxxr", "ARxur", nullptr},
    {"dpolE", "dpolEb", "dpolEr", "dpolEt", "qJ", "qJb", "qJr", "qJt", nullptr},
    {"pT", "sT", "uT", "pRb", "sRb", "uRb", "pR", "sR", "uR", "pRr", "sRr", "uRr", nullptr},
    {"ATpp", "ATss", "ATuu", "ARpp", "ARss", "ARuu", "ARppb", "ARssb", "ARuub", "ARppr", "ARssr",
     "ARuur", nullptr},
    {"ATps", "ATsp", "ATux", "ARps", "ARsp", "ARux", "ARpsb", "ARspb", "ARuxb", "ARpsr", "ARspr",
     "ARuxr", nullptr},
    {"cTpp", "cTss", "cTps", "cTsp", nullptr},  // + every Mueller element
    {"cTpp", "cTss", "cTps", "cTsp", nullptr},  // + the diagonal blocks
    {"cTpp", "cTss", "cTps", "cTsp", nullptr},  // + the off-diagonal blocks
    {"Eb", "pRb", "sRb", "uRb", "AnEb", "Apsb", "Aspb", "ARppb", "ARssb", "ARpsb", "ARspb", "ARuub",
     "ARuxb", "dpolEb", "cRssb", "cRssr", "cTss", nullptr},
    {"Er", "pRr", "sRr", "uRr", "AnEr", "Apsr", "Aspr", "ARppr", "ARssr", "ARpsr", "ARspr", "ARuur",
     "ARuxr", "dpolEr", "cRpsb", "cRpsr", "cTps", nullptr},
    {"Et", "pT", "sT", "uT", "AnEt", "Apst", "Aspt", "ATpp", "ATss", "ATps", "ATsp", "ATuu", "ATux",
     "dpolEt", "cRspb", "cRspr", "cTsp", nullptr},
};

bool NameIs(int type, const char* name) { return std::string(DataTypeName(type)) == name; }

// A Mueller element name "mm<r><c>" with an optional side suffix: the row
// and column, 0 when the type is not one.
bool MuellerElement(int type, int& row, int& col, char& suffix) {
  const std::string n = DataTypeName(type);
  // Accepts four or five characters: "mm12" gives row 1, column 2 and no suffix, and "mm34b" gives
  // 3, 4 and 'b'. Digits outside 1 to 4 are refused.
  if (n.size() < 4 || n.compare(0, 2, "mm") != 0) return false;
  if (n[2] < '1' || n[2] > '4' || n[3] < '1' || n[3] > '4') return false;
  if (n.size() > 5) return false;
  // Written before its check, so after a false result suffix may hold a refused letter. Callers
  // must look at the result first; row and col are set only on success.
  suffix = n.size() == 5 ? n[4] : '\0';
  if (suffix != '\0' && suffix != 'b' && suffix != 'r' && suffix != 't') return false;
  row = n[2] - '0';
  col = n[3] - '0';
  return true;
}

// Splits the 4 by 4 matrix into 2 by 2 blocks. Elements 12 and 34 lie in the diagonal blocks, 13
// and 42 outside them.
bool Diagonal(int row, int col) { return (row <= 2) == (col <= 2); }

// The comparisons are strict and point values are floats, so the limits are moved outward a
// little. An angle range of 65 to 65 becomes 64.9996 to 65.0004 and still accepts a point at 65.
constexpr double kWvlWiden = 0.001, kAngWiden = 0.0004, kTransWiden = 0.001;

void RangeSelectOrder(double& a, double& b) {
  if (a > b) std::swap(a, b);
}

// Inside expects limits that were already widened, as those in Widened are. Within takes the plain
// user limits and widens them itself, because their margin depends on the mode.
bool Inside(double v, double lo, double hi) { return v > lo && v < hi; }
bool Within(double v, double lo, double hi, double widen) {
  return v > lo - widen && v < hi + widen;
}

struct Widened {
  double wvlLo, wvlHi, angLo, angHi, xLo, xHi, yLo, yHi;
};

// The skip rule over the "match" rows of one set.
struct SkipRun {
  // Matching points since the last one taken; 0 means the next match is taken.
  int count = 0;
  void Apply(DataSet& set, int i, bool match, int assign) {
    DataPoint& p = set.points[i];
    if (!match) {
      count = 0;
      return;
    }
    // Skipped matches are not written at all. In a plain run ClearPoint has already set them to 0,
    // while in add or remove mode they keep their earlier state.
    if (count == 0) p.selected = static_cast<std::uint8_t>(assign);
    ++count;
    // With skip = 2 the count goes 1, 2, 3 and back to 0, so one match in three is taken. With
    // skip = 0 it returns to 0 at once and no match is skipped.
    if (count > RangeSettings.skip) count = 0;
    if (i + 1 < set.numPoints) {
      const DataPoint& q = set.points[i + 1];
      // Looks one point ahead, so that a new angle or type starts with a taken point instead of
      // continuing the skip cycle of the previous run.
      if (q.angle != p.angle || q.type != p.type) count = 0;
    }
  }
};

bool TypeSelected(int type) {
  return type >= 0 && type < kDataTypeCount && DataTypes[type].selected != 0;
}

void ClearPoint(DataPoint& p) {
  // A plain run builds the selection anew. Add and remove change the existing one, so it must
  // survive.
  if (RangeSettings.addMode == 0 && RangeSettings.removeMode == 0) p.selected = 0;
}

// The dynamic rule for one set.
void DynamicRule(DataSet& set, int slot) {
  FitWvlLink& list = FitWvls();
  const int listLen = list.Count();
  const RangeSettingsRecord& r = RangeSettings;
  // In the time view h is the scan's place in the skip cycle; in the spectroscopic view it is the
  // index of the next slice still to be found.
  int h = 0;
  const bool spectroscopic = set.savedMode == 1;
  for (int i = 0; i < set.numPoints; ++i) {
    DataPoint& p = set.points[i];
    // Both fields are rebuilt for each point, also in add or remove mode. The stamp of a dynamic
    // set serves as its slice label.
    p.stamp = 0;
    p.selected = 0;
    const int idx = list.Find(p.wvl);
    const bool timeChanged = i > 0 && p.time != set.points[i - 1].time;
    if (!spectroscopic) {
      // A selected value of 1 marks a graph channel and 2 a channel that is only fitted; a channel
      // in both tables gets 1.
      const int c = ChannelGraph(idx) ? 1 : ChannelFit(idx) ? 2 : 0;
      const bool inTime = r.timeStart <= p.time && p.time <= r.timeEnd;
      // The second alternative lets a scan finish: if its previous channel was selected, the next
      // one is accepted even when its own time is already past timeEnd.
      if (h == 0 && c != 0 && (inTime || (idx > 0 && i > 0 && set.points[i - 1].selected != 0))) {
        p.selected = static_cast<std::uint8_t>(c);
        // The time may change partway through a scan, so the first accepted point can be a later
        // channel. With idx 3 at point 103, points 100 to 102 are given channels 0 to 2. This
        // relies on a scan storing its points in list order.
        if (idx > 0 && timeChanged) {
          for (int k = 0; k < idx; ++k) {
            const int j = i - idx + k;
            if (j < 0) continue;
            set.points[j].selected = static_cast<std::uint8_t>(ChannelGraph(k) ? 1
                                                               : ChannelFit(k) ? 2
                                                                               : 0);
          }
        }
      }
      // The last wavelength of the list closes a scan. With skip = 1, h goes 0, 1, 0, so every
      // second scan is used.
      if (idx >= 0 && idx == listLen - 1) {
        ++h;
        if (h > r.skip) h = 0;
      }
    } else {
      const int slices = std::clamp(set.numSelGroups, 0, kMaxSelGroups);
      // Each slice takes the first scan that reaches its time, which needs selGroups in rising
      // order.
      if (h < slices && p.time >= set.selGroups[h]) {
        // The label combines slice and slot: the second slice of slot 2 gets 2 + 40 = 42.
        const float stamp = static_cast<float>(h + 1 + 20 * slot);
        if (ChannelFit(idx)) {
          p.selected = 1;
          p.stamp = stamp;
          if (idx > 0 && timeChanged) {
            for (int k = 0; k < idx; ++k) {
              const int j = i - idx + k;
              if (j < 0 || !ChannelFit(k)) continue;
              set.points[j].selected = 1;
              set.points[j].stamp = stamp;
            }
          }
        }
        // Moves on only after the whole scan has passed, so all its channels carry one stamp.
        if (idx >= 0 && idx == listLen - 1) ++h;
      }
    }
  }
}

void ApplyRules(DataSet& set, int slot, const Widened& w, int assign, const float* posStamps,
                const float* posTimes, int posCount) {
  const RangeSettingsRecord& r = RangeSettings;
  // Taking all data overrides ranges, types and skipping, and also leaves the spectroscopic view.
  if (r.allData != 0) {
    for (int i = 0; i < set.numPoints; ++i) set.points[i].selected = 1;
    set.savedMode = 0;
    return;
  }
  if (set.mode == kModeDynamic || set.savedMode == 1) {
    DynamicRule(set, slot);
    return;
  }
  SkipRun run;
  const int mode = set.mode;
  for (int i = 0; i < set.numPoints; ++i) {
    DataPoint& p = set.points[i];
    const bool wa = Inside(p.wvl, w.wvlLo, w.wvlHi) && Inside(p.angle, w.angLo, w.angHi);
    // Under the scan dialog the type list, the skip count and the add and remove modes play no
    // part: points are set or cleared directly.
    if ((mode == kModeRTScan || mode == kModeXYScan) && r.useGeneralDialog == 0) {
      p.selected = 0;
      if (set.savedMode != 0) {
        for (int k = 0; k < posCount; ++k) {
          // Exact float comparison works here because the positions were copied from points of the
          // current set. With the global option the other sets are compared with those same
          // positions.
          if (p.stamp == posStamps[k] && p.time == posTimes[k] && wa) {
            p.selected = 1;
            break;
          }
        }
      } else if (wa && Inside(p.time, w.xLo, w.xHi) && Inside(p.stamp, w.yLo, w.yHi)) {
        p.selected = 1;
      }
      continue;
    }
    ClearPoint(p);
    bool match = false;
    const bool typeOk = TypeSelected(p.type);
    if (mode == kModeRTScan || mode == kModeXYScan || mode == kModeAnisoSpecial ||
        mode == kModeUserScan) {
      const double e = mode <= kModeXYScan ? 1e-6 : 1e-4;
      // For these modes the first user range limits p.time and the second p.stamp, under whatever
      // labels the general dialog shows.
      match = wa && Within(p.time, r.user1Start, r.user1End, e) &&
              Within(p.stamp, r.user2Start, r.user2End, e) && typeOk;
    } else if (mode == kModeDruxDynamic) {
      if (set.stamp1Kind == 0) {
        match = wa && Within(p.extra1, r.user2Start, r.user2End, 1e-4) && typeOk;
      } else {
        match = wa && Within(p.stamp, r.user1Start, r.user1End, 1e-4) &&
                Within(p.extra1, r.user2Start, r.user2End, 1e-4) && typeOk;
      }
    } else if (set.stamp1Kind == 1) {
      // Kind 1 reads the second user range and kinds 2 and 10 the first, matching the fields that
      // Labels in the dialog file leaves visible for them.
      match = wa && Within(p.stamp, r.user2Start, r.user2End, 1e-4) && typeOk;
    } else if (set.stamp1Kind == 2 || set.stamp1Kind == 10) {
      match = wa && Within(p.stamp, r.user1Start, r.user1End, 1e-4) && typeOk;
    } else {
      match = wa && typeOk;
    }
    run.Apply(set, i, match, assign);
  }
}

void CopyModesToGen() {
  if (DataFile_Hooks().copyModesToGen != nullptr) DataFile_Hooks().copyModesToGen();
}

// The busy wait of step 1: true when the data came free.
bool WaitForData() {
  // A fit run holds the model evaluation, or the graph is assembling its
  // curves: the selection waits.
  for (int i = 0; RangeSelectBusy.load() != 0 || EngineBusy() || GraphCalcBusy.load() != 0; ++i) {
    // Gives up after 100 waits, so that a long fit cannot hold the caller forever.
    if (i >= 100) return false;
    WaitWithMessages(100);
  }
  return true;
}

// 0 when it ran (or a dialog was cancelled), -1 when skipped as busy.
int RangeSelectRun(int withRanges, int ask, int generated) {
  if (!WaitForData()) return -1;
  RangeSettingsRecord& r = RangeSettings;
  // Makes another selection wait in WaitForData. Each way out below must set it back to 0, or
  // later selections would end as busy.
  RangeSelectBusy = 1;
  // Cleared before the dialog or the command arguments are read, because those are what set the
  // flags for this run.
  r.allData = r.removeMode = r.addMode = 0;
  const int current = std::clamp(CurrentDataSlot, 0, kDataSlots - 1);
  Widened w{};
  if (withRanges != 0) {
    if (ask != 0) {
      if (DDE_mode != 0) {
        RangeSelectArgs(current);
      } else if (ShowExpDialog(current) != 0) {
        RangeSelectBusy = 0;
        return 0;
      }
    }
    // Needed although the dialogs order most ranges: command arguments arrive as given, and the
    // dynamic dialog stores its times unordered.
    RangeSelectOrder(r.timeStart, r.timeEnd);
    RangeSelectOrder(r.user1Start, r.user1End);
    RangeSelectOrder(r.user2Start, r.user2End);
    RangeSelectOrder(r.wvlStart, r.wvlEnd);
    RangeSelectOrder(r.angStart, r.angEnd);
    RangeSelectOrder(r.xStart, r.xEnd);
    RangeSelectOrder(r.yStart, r.yEnd);
    w = {r.wvlStart - kWvlWiden, r.wvlEnd + kWvlWiden,   r.angStart - kAngWiden,
         r.angEnd + kAngWiden,   r.xStart - kTransWiden, r.xEnd + kTransWiden,
         r.yStart - kTransWiden, r.yEnd + kTransWiden};
  }
  float posStamps[kMaxSelGroups], posTimes[kMaxSelGroups];
  int posCount = 0;
  // Has to follow the dialog or the arguments, which may change savedMode and the selected groups
  // this reads.
  ScanPositionsSelected(current, posStamps, posTimes, &posCount, kMaxSelGroups);
  FitWvlLink& list = FitWvls();
  const bool experimental = generated == 0;
  if (experimental) list.ClearUsed();
  const int assign = r.removeMode != 0 ? 0 : 1;
  // Start values that any real wavelength replaces. If nothing is selected they stay, match no
  // list entry below, and the window remains the full list.
  double minW = 1e30, maxW = -1e30;
  auto process = [&](bool gen) {
    for (int slot = 0; slot < kDataSlots; ++slot) {
      DataSet& set = gen ? GenData[slot] : ExpData[slot];
      if (set.points == nullptr) continue;
      // Without ranges the selection stays as it is, and the pass only collects its wavelengths
      // and used marks. Other slots than the current one change only with the global option.
      if (withRanges != 0 && (slot == current || r.global != 0)) {
        ApplyRules(set, slot, w, assign, posStamps, posTimes, posCount);
      }
      // Generated sets receive the selection but do not decide which wavelengths the fit uses.
      if (gen) continue;
      const bool active = ports::Model().ActiveInFit(slot);
      for (int i = 0; i < set.numPoints; ++i) {
        const DataPoint& p = set.points[i];
        if (p.selected == 0 || !active) continue;
        minW = std::min(minW, static_cast<double>(p.wvl));
        maxW = std::max(maxW, static_cast<double>(p.wvl));
        const int idx = list.Find(p.wvl);
        if (idx >= 0) list.MarkUsed(idx);
      }
    }
  };
  if (r.generatedAlso != 0 && generated == 0) process(true);
  process(!experimental);
  if (experimental) {
    DataSet& set = ExpData[current];
    if (set.savedMode != 0) {
      // Done only after the rules have run, since they depend on the scan mode. From here the set
      // counts as mode 0, with its real mode kept in savedMode.
      set.mode = 0;
      CopyModesToGen();
    }
    const int n = list.Count();
    int first = 0, last = n - 1;
    if (r.allData == 0 && n > 0) {
      for (int k = 0; k < n; ++k) {
        const double v = list.At(k);
        // The tolerance is relative to the wavelength. The first search goes upward for the low
        // end and the second downward for the high end; without a match, that end of the full list
        // is kept.
        if (std::fabs(v - minW) < std::fabs(v * WvlTolerance)) {
          first = k;
          break;
        }
      }
      for (int k = n - 1; k >= 0; --k) {
        const double v = list.At(k);
        if (std::fabs(v - maxW) < std::fabs(v * WvlTolerance)) {
          last = k;
          break;
        }
      }
    }
    list.SetWindow(first, last);
    // The marks set by MarkUsed are complete only now, after the last set has been passed over.
    list.RebuildUsedList();
  }
  // The one-shot requests end with the run they were made for.
  r.allData = r.removeMode = r.addMode = 0;
  RangeSelectBusy = 0;
  if (withRanges != 0 && ask != 0 && experimental) ports::Fit().RangeCheck();
  ports::Graphs().Refresh();
  if (experimental) ExpDataWindowRepaint();
  return 0;
}

// Names in a "datatypes[" list: runs of letters, digits, '+' and '-'.
void SelectTypesFromList(const std::string& list) {
  // The list replaces the earlier selection, so types it does not name end up unselected.
  for (int t = 0; t < kDataTypeCount; ++t) DataTypes[t].selected = 0;
  std::size_t i = 0;
  while (i < list.size()) {
    auto isName = [](char c) {
      // Plus and minus belong to names such as "E+45" and "E-45b" and so cannot separate them.
      // Unknown names are passed over.
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-';
    };
    if (!isName(list[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < list.size() && isName(list[j])) ++j;
    const int code = DataTypeCodeNoCase(list.substr(i, j - i).c_str());
    if (code >= 0 && code < kDataTypeCount) DataTypes[code].selected = 1;
    i = j;
  }
}

// A channel list: indices and ranges "a-b" separated by any other
// characters; listed channels are set, the others cleared.
void ReadChannelList(const std::string& list, std::uint8_t (&table)[kChannelTableSize]) {
  std::fill(std::begin(table), std::end(table), 0);
  const long size = kChannelTableSize;
  std::size_t i = 0;
  while (i < list.size()) {
    if (!std::isdigit(static_cast<unsigned char>(list[i]))) {
      ++i;
      continue;
    }
    char* end = nullptr;
    long a = std::strtol(list.c_str() + i, &end, 10);
    long b = a;
    i = static_cast<std::size_t>(end - list.c_str());
    // A minus makes a range only when it touches digits on both sides: "3,5-8" sets 3, 5, 6, 7 and
    // 8, while "1 - 4" sets just 1 and 4.
    if (i < list.size() && list[i] == '-' && i + 1 < list.size() &&
        std::isdigit(static_cast<unsigned char>(list[i + 1]))) {
      b = std::strtol(list.c_str() + i + 1, &end, 10);
      i = static_cast<std::size_t>(end - list.c_str());
    }
    if (a > b) std::swap(a, b);
    // The loop also stops at the table size, so an index beyond it is ignored. The swap above
    // makes "8-5" the same as "5-8".
    for (long k = std::max(0L, a); k <= b && k < size; ++k) table[static_cast<std::size_t>(k)] = 1;
  }
}

std::string BracketText(const std::string& args, const char* key) {
  const std::size_t at = args.find(key);
  if (at == std::string::npos) return {};
  const std::size_t from = at + std::string(key).size();
  // Without a closing bracket the text runs to the end of the arguments; without the key it is
  // empty.
  const std::size_t end = args.find(']', from);
  return args.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace

bool DataTypeGroupHasMember(int g, int type) {
  if (g < 0 || g >= kDataTypeGroups || type < 0 || type >= kDataTypeCount) return false;
  // Groups 0 to 2 stand for type classes 1 to 3 and have no names in the table.
  if (g <= 2) return DataTypes[type].typeClass == g + 1;
  int row = 0, col = 0;
  char suffix = 0;
  const bool mm = MuellerElement(type, row, col, suffix);
  // Mueller elements are decided by position and suffix before the name table is searched. "mm13b"
  // belongs to group 16, to 18 as an off-diagonal element and to 19 by its suffix, but not to 17.
  if (g == 16 && mm) return true;
  if (g == 17 && mm) return Diagonal(row, col);
  if (g == 18 && mm) return !Diagonal(row, col);
  if (g == 19 && mm) return suffix == 'b';
  if (g == 20 && mm) return suffix == 'r';
  if (g == 21 && mm) return suffix == 't';
  for (int k = 0; kGroupMembers[g][k] != nullptr; ++k) {
    if (NameIs(type, kGroupMembers[g][k])) return true;
  }
  return false;
}

bool DataTypeGroupPresent(int g) {
  int withPoints = 0, total = 0;
  for (int t = 0; t < kDataTypeCount; ++t) {
    total += DataTypes[t].pointCount;
    if (DataTypes[t].pointCount > 0 && DataTypeGroupHasMember(g, t)) ++withPoints;
  }
  // With no points at all only group 0 is offered. Otherwise a group needs two types with points,
  // since with one it would only repeat that type's own entry.
  if (total == 0) return g == 0;
  return withPoints >= 2;
}

void DataTypeGroupsApply() {
  for (int g = 0; g < kDataTypeGroups; ++g) {
    RangeSettings.groupPresent[g] = DataTypeGroupPresent(g) ? 1 : 0;
    if (RangeSettings.groupPresent[g] == 0 || RangeSettings.groupSelected[g] == 0) continue;
    for (int t = 0; t < kDataTypeCount; ++t) {
      // Only switches types on. Types selected one by one stay selected, and a group no longer
      // present has no effect even if its flag is still set.
      if (DataTypeGroupHasMember(g, t)) DataTypes[t].selected = 1;
    }
  }
}

void ScanPositionsSelected(int slot, float* stamps, float* times, int* count, int max) {
  *count = 0;
  if (slot < 0 || slot >= kDataSlots) return;
  const DataSet& set = ExpData[slot];
  // Positions apply only to a set whose savedMode holds one of the modes 2 to 5; otherwise the
  // count stays 0.
  if (set.points == nullptr || set.savedMode < 2 || set.savedMode > 5) return;
  const int wanted = std::clamp(set.numSelGroups, 0, kMaxSelGroups);
  int used = 0, position = -1;
  for (int i = 0; i < set.numPoints && used < wanted && *count < max; ++i) {
    const DataPoint& p = set.points[i];
    if (i == 0 || p.stamp != set.points[i - 1].stamp || p.time != set.points[i - 1].time) {
      ++position;
      // Compares only with the next wanted number, so selGroups must rise. With {1, 3} the second
      // and fourth positions are returned, and the loop then ends.
      if (static_cast<float>(position) == set.selGroups[used]) {
        stamps[*count] = p.stamp;
        times[*count] = p.time;
        ++*count;
        ++used;
      }
    }
  }
}

int RangeSelectArgs(int slot) {
  RangeSettingsRecord& r = RangeSettings;
  DataSet& set = ExpData[std::clamp(slot, 0, kDataSlots - 1)];
  double v = 0;
  const bool drux = set.mode == kModeDruxDynamic;
  // The time limits go to the second user range for a kModeDruxDynamic set, where ApplyRules
  // compares that range with extra1. The y range receives them in both cases.
  if (DDE_GetDouble(v, "tstart=")) (drux ? r.user2Start : r.timeStart) = v, r.yStart = v;
  if (DDE_GetDouble(v, "tend=")) (drux ? r.user2End : r.timeEnd) = v, r.yEnd = v;
  DDE_GetInt(r.skip, "skip=");
  if (r.skip < 0) r.skip = 0;
  if (DDE_HasKey("channelsfit["))
    ReadChannelList(BracketText(DDE_Args, "channelsfit["), r.channelsFit);
  if (DDE_HasKey("channelsgraph["))
    ReadChannelList(BracketText(DDE_Args, "channelsgraph["), r.channelsGraph);
  // Given in the current spectral unit. In a reciprocal unit the ends arrive reversed and are put
  // in order by RangeSelectRun.
  if (DDE_GetDouble(v, "wvlstart=")) r.wvlStart = SpectralToAngstrom(v);
  if (DDE_GetDouble(v, "wvlend=")) r.wvlEnd = SpectralToAngstrom(v);
  DDE_GetDouble(r.angStart, "angstart=");
  DDE_GetDouble(r.angEnd, "angend=");
  DDE_GetInt(r.global, "global=");
  DDE_GetInt(r.generatedAlso, "generatedalso=");
  // The short key is tried only when the long one did not deliver a number.
  if (!DDE_GetDouble(r.user1Start, "user1start=")) DDE_GetDouble(r.user1Start, "u1start=");
  if (!DDE_GetDouble(r.user1End, "user1end=")) DDE_GetDouble(r.user1End, "u1end=");
  if (!DDE_GetDouble(r.user2Start, "user2start=")) DDE_GetDouble(r.user2Start, "u2start=");
  if (!DDE_GetDouble(r.user2End, "user2end=")) DDE_GetDouble(r.user2End, "u2end=");
  if (!DDE_GetDouble(r.xStart, "xstart=")) DDE_GetDouble(r.xStart, "rstart=");
  if (!DDE_GetDouble(r.xEnd, "xend=")) DDE_GetDouble(r.xEnd, "rend=");
  DDE_GetDouble(r.yStart, "ystart=");
  DDE_GetDouble(r.yEnd, "yend=");
  if (DDE_HasKey("spectroscopic")) {
    // The scan mode is first brought back from savedMode in both branches, so repeating the
    // command with or without this key does not lose it.
    if (set.savedMode != 0) set.mode = set.savedMode;
    set.savedMode = set.mode;
  } else {
    if (set.savedMode != 0) set.mode = set.savedMode;
    set.savedMode = 0;
  }
  CopyModesToGen();
  if (DDE_HasKey("adddata")) r.addMode = 1;
  if (DDE_HasKey("removedata")) r.removeMode = 1;
  if (DDE_HasKey("alldata")) r.allData = 1;
  // Must be tested before the general key, which the same text also contains. If neither is given,
  // the type selection stays as it was.
  if (DDE_HasKey("datatypes[all")) {
    for (int t = 0; t < kDataTypeCount; ++t) DataTypes[t].selected = 1;
  } else if (DDE_HasKey("datatypes[")) {
    SelectTypesFromList(BracketText(DDE_Args, "datatypes["));
  }
  return 0;
}

void RangeSelect(int withRanges, int ask, int generated) {
  RangeSelectRun(withRanges, ask, generated);
}

void ExpRangeSelect(int withRanges, int ask) { RangeSelectRun(withRanges, ask, 0); }

int ExpRangeSelectMenu() {
  // Held for the whole run, because both ShowExpDialog and ApplyRules read it, and reset
  // afterwards so that other callers get the scan dialog again.
  RangeSettings.useGeneralDialog = ports::Windows().ShiftHeld() ? 1 : 0;
  RangeSelectRun(1, 1, 0);
  RangeSettings.useGeneralDialog = 0;
  return 0;
}

int GenSelectRange(int withRanges, int ask) { return RangeSelectRun(withRanges, ask, 1); }

namespace {
void ReportBusy() { ShowErrorBoxS("Range selection skipped: the data stayed busy"); }
}  // namespace

void DDE_ExpRange() {
  // Only a busy run returns nonzero; a cancelled dialog returns 0 and is not reported.
  if (RangeSelectRun(1, 1, 0) != 0) ReportBusy();
}

void DDE_GenSelectRange() {
  if (DDE_mode == 0) return;
  if (RangeSelectRun(1, 1, 1) != 0) ReportBusy();
}
