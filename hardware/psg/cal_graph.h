// The calibration graph arrays that a generator's graph operation fills
// from its stored calibration points: per value its abscissa, its ordinate
// and a second ordinate, with the running least and greatest of both
// ordinates; per group of values its start index, a label, a line mark and
// a marker code. The graph of calibration data draws each group as one
// curve. The caller owns the arrays: a drawing fills its own, so a repaint
// never shares them with a calibration.
#pragma once

#include <string>
#include <vector>

struct CalGraphArrays {
  static constexpr std::size_t kLabelChars = 50;
  std::vector<double> x, y, y2;
  double yMin = 1e30, yMax = -1e30, y2Min = 1e30, y2Max = -1e30;
  // Per group: the index of its first value; closed by one more entry, the
  // value count, once the arrays are complete.
  std::vector<int> start;
  std::vector<std::string> label;
  std::vector<int> lineMark, marker;
  int groupCount = 0;
  // While set, a group's first value sets its label and marks.
  int labels = 1;

  void Clear() {
    x.clear(), y.clear(), y2.clear(), start.clear(), label.clear();
    lineMark.clear(), marker.clear();
    yMin = y2Min = 1e30, yMax = y2Max = -1e30;
    groupCount = 0;
  }
  // One value at the counter, which advances.
  void Add(double abscissa, double ordinate, double second, int& counter) {
    const std::size_t at = static_cast<std::size_t>(counter);
    if (x.size() <= at) x.resize(at + 1), y.resize(at + 1), y2.resize(at + 1);
    x[at] = abscissa, y[at] = ordinate, y2[at] = second;
    if (ordinate < yMin) yMin = ordinate;
    if (ordinate > yMax) yMax = ordinate;
    if (second < y2Min) y2Min = second;
    if (second > y2Max) y2Max = second;
    ++counter;
  }
  // Group n begins at the counter; its label (cut to kLabelChars) and
  // marks are set while the label switch is on.
  void GroupBegin(int n, int counter, const std::string& text, int line, int mark) {
    const std::size_t g = static_cast<std::size_t>(n);
    if (start.size() <= g) {
      start.resize(g + 1, counter), label.resize(g + 1), lineMark.resize(g + 1, 0);
      marker.resize(g + 1, 0);
    }
    start[g] = counter;
    if (labels == 0) return;
    label[g] = text.substr(0, kLabelChars);
    lineMark[g] = line;
    marker[g] = mark;
  }
  // Closes the start table with the counter; n groups.
  void Close(int n, int counter) {
    start.resize(static_cast<std::size_t>(n));
    label.resize(static_cast<std::size_t>(n));
    lineMark.resize(static_cast<std::size_t>(n));
    marker.resize(static_cast<std::size_t>(n));
    start.push_back(counter);
    groupCount = n;
  }
  // The values of group g: [First(g), First(g + 1)).
  int First(int g) const { return start[static_cast<std::size_t>(g)]; }
};
