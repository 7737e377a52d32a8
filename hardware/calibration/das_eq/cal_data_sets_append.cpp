/*
 * Joins two point lists by renumbering their groups, so that a series of one list cannot merge
 * with a series of the other that had the same number. The two arguments must be different lists,
 * since target grows while source is read.
 */
#include "hardware/calibration/das_eq/cal_data_sets_append.h"

#include <algorithm>

namespace {

// The distinct group numbers in order of first appearance.
std::vector<int> CalDataSetsGroups(const std::vector<CalDataSet>& list) {
  std::vector<int> groups;
  for (const CalDataSet& r : list)
    if (std::find(groups.begin(), groups.end(), r.grp) == groups.end()) groups.push_back(r.grp);
  return groups;
}

int CalDataSetsPosition(const std::vector<int>& groups, int g) {
  return static_cast<int>(std::find(groups.begin(), groups.end(), g) - groups.begin());
}

}  // namespace

void CalDataSets_Append(std::vector<CalDataSet>& target, const std::vector<CalDataSet>& source) {
  if (source.empty()) return;
  if (target.empty()) {
    target = source;
    return;
  }
  // Target groups 5, 2, 5 become 0, 1, 0; source groups 7, 7, 3 then become 2, 2, 3.
  const std::vector<int> g = CalDataSetsGroups(target);
  for (CalDataSet& r : target) r.grp = CalDataSetsPosition(g, r.grp);
  const std::vector<int> h = CalDataSetsGroups(source);
  const int k = static_cast<int>(g.size());
  const std::size_t start = target.size();
  target.resize(start + source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    CalDataSet_Copy(target[start + i], source[i]);
    target[start + i].grp = k + CalDataSetsPosition(h, source[i].grp);
  }
}
