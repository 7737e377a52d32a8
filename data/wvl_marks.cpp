/*
 * Holds the channel marks shared by the data views, with their default display pattern and a
 * reset.
 */
#include "data/wvl_marks.h"

#include <algorithm>

WvlMarksRec WvlMarks;

void WvlDisplayMarksDefault(int count) {
  std::vector<std::uint8_t>& d = WvlMarks.display;
  d.assign(static_cast<std::size_t>(std::max(0, count)), 0);
  if (count <= 0) return;
  // With few channels the indices coincide: 2 channels give 0, 1, 1.
  for (int k : {0, count / 2, count - 1}) d[static_cast<std::size_t>(k)] = 1;
}

void ResetWvlMarks() { WvlMarks = WvlMarksRec{}; }
