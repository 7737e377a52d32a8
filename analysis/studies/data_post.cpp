// The data blocks of the repeated-fit analysis and the three rewrites of
// the experimental sets from them.
#include <cmath>

#include "analysis/studies/fit_result_analysis.h"
#include "core/log.h"
#include "core/random_numbers.h"
#include "core/str_utils.h"
#include "data/data_point_sort.h"
#include "data/data_point_vec.h"
#include "data/data_types.h"
#include "fit/engine/merit.h"
#include "model/optics/model_prepare.h"

int FitStudySizingFailsAt = 0;

namespace {

void LogPoints(const char* stage, int k, const FitStudyDataBlock& b) {
  LogDiagnoseS(StrPrintf("%s:DataBlock[%d], imod=%d, jappend=%d, size(.db)=%d, size(.di)=%d", stage,
                         k, b.slot, b.appendedFile, static_cast<int>(b.points.size()),
                         static_cast<int>(b.groupStarts.size())));
  for (const DataPoint& p : b.points)
    LogDiagnoseS(StrPrintf("%d\t%d\t%s\t%.2f\t%.3g\t%.6g\t%.6g", p.fileSlot, b.slot,
                           DataTypeName(p.type), p.wvl, p.angle, p.value1, p.value2));
}

// The sets after a rewrite, as the debug dumps list them.
void LogSets(const std::string& header, int perSetLimit) {
  int line = 0;
  // The header waits for the first set that holds points, so a dump of empty sets logs nothing.
  bool headed = false;
  const int slots = ModelSlotsInUse();
  for (int s = 0; s < slots; ++s) {
    const DataSet& set = ExpData[s];
    if (set.points == nullptr || set.numPoints < 1) continue;
    if (!headed) LogDiagnoseS(header);
    headed = true;
    const int n = perSetLimit > 0 ? std::min(set.numPoints, perSetLimit) : set.numPoints;
    for (int i = 0; i < n; ++i) {
      const DataPoint& p = set.points[i];
      LogDiagnoseS(StrPrintf("%d\t%d\t%d\t%d\t%s\t%.2f\t%.3g\t%.6g\t%.6g", line++, i, p.fileSlot, s,
                             DataTypeName(p.type), p.wvl, p.angle, p.value1, p.value2));
    }
  }
}

// The rewrites start from empty sets.
void EmptySets() {
  const int slots = ModelSlotsInUse();
  // Only the count drops to 0. The point arrays stay in place, and the rewrites fill them again
  // from dataBlocks.
  for (int s = 0; s < slots; ++s) ExpData[s].numPoints = 0;
}

// Appends points [from, to) of the block to its slot's set.
void AppendGroup(const FitStudyDataBlock& b, int from, int to) {
  // Writes straight into the set's array, so the caller must see to it that the array has room for
  // to - from more points.
  DataSet& set = ExpData[b.slot];
  for (int i = from; i < to; ++i)
    set.points[set.numPoints++] = b.points[static_cast<std::size_t>(i)];
}

}  // namespace

// Saves every set whole in savedSets, then splits the enabled points of each slot in use into one
// sorted block per file slot. The rewrites read only these blocks, and DataPost_Restore needs the
// saved sets, so this has to run before them. A failed step turns the result to -1, but the
// remaining blocks are still built.
int FitResultAnalysis::DataPost_Sort() {
  int result = 0;
  const int slots = ModelSlotsInUse();
  if (FitStudyResize(savedSets, static_cast<std::size_t>(slots)) != 0) result = -1;
  int blocks = 0;
  for (std::size_t s = 0; s < savedSets.size(); ++s) {
    const DataSet& set = ExpData[s];
    if (DataPointVecAssign(savedSets[s], set.points, set.numPoints) != 0) result = -1;
    // A set whose curSlot is 2 needs three blocks, for the file slots 0, 1 and 2.
    blocks += std::clamp(set.curSlot, 0, kFileSlots - 1) + 1;
  }
  std::vector<FitStudyDataBlock>().swap(dataBlocks);
  if (FitStudyResize(dataBlocks, static_cast<std::size_t>(blocks)) != 0) result = -1;
  std::size_t k = 0;
  for (std::size_t s = 0; s < savedSets.size() && k < dataBlocks.size(); ++s) {
    // Slots passed over here were counted above but do not advance k, so their share of the blocks
    // stays unfilled at the end of dataBlocks.
    if (!FitSlotInUse(static_cast<int>(s))) continue;
    const std::vector<DataPoint>& saved = savedSets[s];
    const DataSet& gen = GenData[s];
    const bool fromGen = fillMode == 2 && modifyTarget == 1 && gen.points != nullptr;
    const int lastFile = std::clamp(ExpData[s].curSlot, 0, kFileSlots - 1);
    for (int a = 0; a <= lastFile && k < dataBlocks.size(); ++a, ++k) {
      FitStudyDataBlock& b = dataBlocks[k];
      std::size_t count = 0;
      for (const DataPoint& p : saved)
        if (p.selected != 0 && p.fileSlot == a) ++count;
      b.slot = static_cast<std::int32_t>(s);
      b.appendedFile = a;
      b.groupCount = b.drawCount = 0;
      b.groupStarts.clear();
      if (FitStudyResize(b.points, count) != 0) {
        result = -1;
        continue;
      }
      // One generated point for each enabled measured point, in step.
      std::size_t n = 0;
      int g = 0;
      for (const DataPoint& p : saved) {
        if (p.selected == 0) continue;
        // g counts the enabled points of the whole slot, not of this block, because the generated
        // points are indexed that way. With enabled points of file slots 0, 1, 1, block 1 takes
        // the generated points 1 and 2. The count must therefore advance before the file slot is
        // tested.
        const int mine = g++;
        if (p.fileSlot != a) continue;
        DataPoint& q = b.points[n++] = p;
        if (fromGen && mine < gen.numPoints) {
          const DataPoint& v = gen.points[mine];
          // Only the values and extras are replaced; the type, wavelength, angle and sigmas stay
          // those of the measured point.
          q.value1 = v.value1;
          q.value2 = v.value2;
          q.extra1 = v.extra1;
          q.extra2 = v.extra2;
        }
      }
      if (debugDumps != 0) LogPoints("presort", static_cast<int>(k), b);
      DataPointSortBase = nullptr;
      DataPointSetSortKeys({1, 3, 4, 2, 5});
      if (!DataPointSortByKey(b.points.data(), static_cast<int>(b.points.size()))) result = -1;
      // The points are sorted with 5 as the last key, but the group borders are found with 9 in
      // its place, so the keys must change between the sort and the comparison.
      DataPointSetSortKeys({1, 3, 4, 2, 9});
      std::vector<std::int32_t> starts;
      for (std::size_t e = 0; e < b.points.size(); ++e)
        if (e == 0 || DataPointCompareByKey(&b.points[e], &b.points[e - 1]) != 0)
          starts.push_back(static_cast<std::int32_t>(e));
      b.groupCount = b.drawCount = static_cast<std::int32_t>(starts.size());
      // One entry more than there are groups, to close the last one. Starts 0, 2, 3 in a block of
      // 5 points become 0, 2, 3, 5, and group g is the range from entry g up to entry g + 1. An
      // empty block gets the single entry 0, which reads as no groups.
      if (FitStudyResize(b.groupStarts, starts.size() + 1) != 0) {
        result = -1;
      } else {
        std::copy(starts.begin(), starts.end(), b.groupStarts.begin());
        b.groupStarts.back() = static_cast<std::int32_t>(b.points.size());
      }
      if (debugDumps != 0) LogPoints("postsort", static_cast<int>(k), b);
    }
  }
  return result;
}

// Brings back the disabled points too, which the rewrites leave out. The saved sets are freed at
// the end, so a second call finds nothing to copy and changes nothing.
int FitResultAnalysis::DataPost_Restore() {
  for (std::size_t s = 0; s < savedSets.size(); ++s) {
    DataSet& set = ExpData[s];
    const std::vector<DataPoint>& saved = savedSets[s];
    if (set.points != nullptr) std::copy(saved.begin(), saved.end(), set.points);
    set.numPoints = set.points != nullptr ? static_cast<std::int32_t>(saved.size()) : 0;
    GenData[s].numPoints = 0;
  }
  std::vector<std::vector<DataPoint>>().swap(savedSets);
  return 0;
}

int FitResultAnalysis::DataPost_BootStrap() {
  EmptySets();
  int result = 0;
  for (std::size_t k = 0; k < dataBlocks.size(); ++k) {
    FitStudyDataBlock& b = dataBlocks[k];
    const int groups = static_cast<int>(b.groupStarts.size()) - 1;
    // In the default rounding mode nearbyint takes halves to the even number: 50 percent of 5
    // groups is 2.5 and gives 2 draws.
    int draws = static_cast<int>(std::nearbyint(refillPercent * groups / 100.0));
    if (groups >= 1) draws = std::clamp(draws, 1, groups);
    b.drawCount = draws;
    DataSet& set = ExpData[b.slot];
    if (set.points == nullptr || b.points.empty() || groups <= 0 || draws <= 0) {
      result = -1;
      continue;
    }
    if (debugDumps != 0)
      LogDiagnoseFlagS(StrPrintf("k=%d, imax=%d, nmax=%d", static_cast<int>(k), groups, draws), 1);
    // A group may end exactly at the block's share of the set, so a full
    // refill can give back as many points as the block holds.
    const int limit = set.numPoints + static_cast<int>(b.points.size());
    for (int d = 0; d < draws; ++d) {
      const int g = std::min(static_cast<int>(RandUniform() * groups), groups - 1);
      const int from = b.groupStarts[static_cast<std::size_t>(g)];
      const int to = b.groupStarts[static_cast<std::size_t>(g) + 1];
      // A drawn group that no longer fits is dropped and not drawn again. With groups of 2, 1 and
      // 2 points and the draws 0, 2, 0, the third would make 6 of 5, so the set gets 4 points.
      if (set.numPoints + (to - from) <= limit) AppendGroup(b, from, to);
    }
  }
  if (debugDumps != 0) LogSets("DataPost_BootStrap at end", 30);
  return result;
}

int FitResultAnalysis::DataPost_CrowBar() {
  EmptySets();
  int result = 0;
  for (std::size_t k = 0; k < dataBlocks.size(); ++k) {
    FitStudyDataBlock& b = dataBlocks[k];
    if (b.points.empty() || b.groupStarts.empty()) continue;
    const int groups = static_cast<int>(b.groupStarts.size()) - 1;
    int draws = static_cast<int>(std::nearbyint(refillPercentNoReplace * groups / 100.0));
    // No more than half the groups are kept: 50 percent of 7 is 3.5, rounds to 4 and is cut to 3.
    // A single group is not clamped and rounds to 0 draws at 50 percent, which ends below as -1.
    if (groups / 2 >= 1) draws = std::clamp(draws, 1, groups / 2);
    b.drawCount = draws;
    const int take = std::min(draws, groups);
    std::vector<int> index;
    if (FitStudyResize(index, static_cast<std::size_t>(std::max(groups, 0))) != 0) {
      result = -1;
      continue;
    }
    DataSet& set = ExpData[b.slot];
    if (set.points == nullptr || groups <= 0 || take <= 0) {
      result = -1;
      continue;
    }
    for (int i = 0; i < groups; ++i) index[static_cast<std::size_t>(i)] = i;
    if (debugDumps != 0)
      LogDiagnoseFlagS(StrPrintf("k=%d, imax=%d, nmax=%d", static_cast<int>(k), groups, take), 1);
    int left = groups;
    for (int d = 0; d < take; ++d) {
      const int r = std::min(static_cast<int>(RandUniform() * left), left - 1);
      const int g = index[static_cast<std::size_t>(r)];
      // The last open entry fills the gap, so no group is drawn twice. From 0, 1, 2, 3 with r = 1,
      // group 1 is taken and the next draw picks among 0, 3, 2.
      index[static_cast<std::size_t>(r)] = index[static_cast<std::size_t>(left - 1)];
      --left;
      AppendGroup(b, b.groupStarts[static_cast<std::size_t>(g)],
                  b.groupStarts[static_cast<std::size_t>(g) + 1]);
    }
  }
  if (debugDumps != 0) LogSets("DataPost_CrowBar", 0);
  return result;
}

// Starts from the unchanged blocks on each call, so the noise of one run does not add to that of
// the next. The blocks hold generated values when DataPost_Sort found fillMode 2 and modifyTarget
// 1, else measured ones.
int FitResultAnalysis::DataPost_Modify() {
  EmptySets();
  int result = 0;
  const double f = noisePercent / 100.0;
  for (const FitStudyDataBlock& b : dataBlocks) {
    if (b.points.empty() || b.groupStarts.empty()) continue;
    DataSet& set = ExpData[b.slot];
    if (set.points == nullptr) {
      result = -1;
      continue;
    }
    for (const DataPoint& p : b.points) {
      DataPoint& q = set.points[set.numPoints++] = p;
      // With sigma1 0.02, 50 percent noise and a draw of 1.5 the value moves by 0.015. value2 gets
      // a draw of its own.
      q.value1 = static_cast<float>(q.value1 + RandGauss(0.0, 1.0) * q.sigma1 * f);
      q.value2 = static_cast<float>(q.value2 + RandGauss(0.0, 1.0) * q.sigma2 * f);
    }
  }
  if (debugDumps != 0) LogSets(StrPrintf("DataPost_Modify(mode=%d)", modifyTarget), 0);
  return result;
}
