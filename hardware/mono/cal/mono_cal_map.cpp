// The calibration map: its storage, its exchange with a generated data set
// (so that the graph window plots it and a data file keeps it), the graph
// set-ups that copy a plot into the calibration log, and the two graph tests
// of "monocal".
#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "fit/engine/fit_orderings.h"
#include "graphs/graph_copy.h"
#include "graphs/graph_general.h"
#include "hardware/mono/cal/mono_cal.h"
#include "platform/draw/picture.h"
#include "reports/rtf_window.h"

namespace {

// Room for one more point in a generated set, growing the capacity once.
bool McMapRoom(DataSet& set) {
  // A set without storage is allocated here under its own slot number and generated flag, so a
  // caller may start from an empty set. If that fails the answer is false and nothing is touched.
  if (set.points == nullptr) DataSet_Allocate(&set, set.slotNumber, set.isGenerated);
  if (set.points == nullptr) return false;
  // The room is the smaller of what the set's own block holds and the global capacity. A block of
  // unknown size (0 bytes) is taken to hold the global capacity.
  auto held = [&] {
    const std::size_t bytes = VGAListBlockSize(set.points);
    const int n =
        bytes > 0 ? static_cast<int>(bytes / sizeof(DataPoint)) : DataPointCapacity.load();
    return std::min(n, DataPointCapacity.load());
  };
  if (set.numPoints < held()) return true;
  // The lambda reads set.points and the capacity afresh, so the second call sees the state after
  // the growth. If the growth fails, or still leaves no room, the point is refused.
  return GrowDataPointCapacity(0) != 0 && set.numPoints < held();
}

// A point that finds no room is dropped without a report to the caller.
void McMapAppend(DataSet& set, const DataPoint& p) {
  if (!McMapRoom(set)) return;
  set.points[set.numPoints++] = p;
}

// The header of a map's data set.
void McMapHeader(DataSet& set) {
  // The storage must exist before the header is stored and points are appended, and a set that was
  // just deleted may have none.
  if (set.points == nullptr) DataSet_Allocate(&set, set.slotNumber, set.isGenerated);
  // The mode has to be set before the first McMapPoint, which copies it into the point's fileMode.
  set.mode = kModeXYScan;
  StrCopyCut(set.comment, sizeof set.comment, "MonoCal Map, ");
  StrCopyCut(set.methodLine, sizeof set.methodLine, "[MonoCal Map, , EllipsometerType=1]");
  DataSet_StoreSlotHeader(&set, &set, 1);
}

// Builds one exported point. The map's x travels in time and its y in stamp, the pairing that
// MC_MapFromDataSet reads back. Both values start equal, and GraphFill2D then replaces value2 with
// the model. The doubles are narrowed to float, so a map read back has float precision.
DataPoint McMapPoint(const DataSet& set, double wvl, double angle, double value, double stamp,
                     double time) {
  DataPoint p{};
  p.selected = 1;
  p.fileMode = static_cast<std::uint8_t>(set.mode);
  p.fileStamp1 = static_cast<std::uint8_t>(set.stamp1Kind);
  p.fileStamp2 = static_cast<std::uint8_t>(set.stamp2Kind);
  p.ellipsometerType = 1;
  p.wvl = static_cast<float>(wvl);
  p.angle = static_cast<float>(angle);
  p.value1 = p.value2 = static_cast<float>(value);
  p.sigma1 = p.sigma2 = 1.0f;
  p.stamp = static_cast<float>(stamp);
  p.time = static_cast<float>(time);
  return p;
}

bool McSetIndexValid(int set) { return set >= 0 && set < kDataSlots; }

}  // namespace

// Makes room for n columns by m rows, all zero, and discards the previous map. Returns 0 on
// success, 1 when memory runs out and 2 when n or m is below 1; in that last case the old map is
// kept.
int MonoCalDlg_Class::MC_MapAlloc(int n, int m) {
  if (n < 1 || m < 1) return 2;
  MC_MapFree();
  try {
    // Both factors are widened before the product, so the element count is not formed in int.
    const auto nm = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    map.x.assign(nm, 0), map.y.assign(nm, 0), map.z.assign(nm, 0), map.g.assign(nm, 0);
    map.colValues.assign(static_cast<std::size_t>(n), 0);
    map.rowValues.assign(static_cast<std::size_t>(m), 0);
    map.rowSlit1.assign(static_cast<std::size_t>(m), 0);
    map.rowSlit2.assign(static_cast<std::size_t>(m), 0);
    map.rowBacklash.assign(static_cast<std::size_t>(m), 0);
    map.zGrid.assign(nm, 0), map.gGrid.assign(nm, 0);
  } catch (const std::bad_alloc&) {
    // Some vectors may already have their new size when a later one fails. Freeing them all leaves
    // an empty map with zero capacities instead of a half-built one.
    MC_MapFree();
    ShowErrorBoxLogged("Unable to allocate MC memory #1");
    return 1;
  }
  // Capacities are set once every vector has its size. The counts in use (points, cols, rows) stay
  // 0 from MC_MapFree, so the caller must set them after filling the map.
  map.colCapacity = n, map.pointCapacity = n * m, map.rowCapacity = m;
  return 0;
}

// Clears the coordinates and the measured values but leaves g, the G grid, the row slits and the
// row backlash alone. Sizes, capacities and counts do not change.
void MonoCalDlg_Class::MC_MapZero() {
  std::fill(map.x.begin(), map.x.end(), 0.0);
  std::fill(map.y.begin(), map.y.end(), 0.0);
  std::fill(map.z.begin(), map.z.end(), 0.0);
  std::fill(map.colValues.begin(), map.colValues.end(), 0.0);
  std::fill(map.rowValues.begin(), map.rowValues.end(), 0.0);
  std::fill(map.zGrid.begin(), map.zGrid.end(), 0.0);
}

void MonoCalDlg_Class::MC_MapFree() {
  map.x.clear(), map.y.clear(), map.z.clear(), map.g.clear();
  map.colValues.clear(), map.rowValues.clear();
  map.rowSlit1.clear(), map.rowSlit2.clear(), map.rowBacklash.clear();
  map.zGrid.clear(), map.gGrid.clear();
  // clear() keeps a vector's memory, so shrink_to_fit asks for it back; the library may decline
  // that request.
  map.x.shrink_to_fit(), map.zGrid.shrink_to_fit(), map.gGrid.shrink_to_fit();
  MC_MapReset();
}

// Sets the counts to zero without touching the vectors. With pointCapacity at 0, GraphFill1D turns
// down any range, and with cols and rows at 0 the loops of GraphFill2D do not run.
void MonoCalDlg_Class::MC_MapReset() {
  map.colCapacity = map.pointCapacity = map.rowCapacity = 0;
  map.points = map.cols = map.rows = 0;
}

// The reverse of the fill methods: sorts the set in place, finds out whether it forms a full grid,
// and loads it into a newly allocated map. The order of the points in the caller's set therefore
// changes.
int MonoCalDlg_Class::MC_MapFromDataSet(int set) {
  if (!McSetIndexValid(set)) return 1;
  DataSet& s = GenData[set];
  const int n = s.points == nullptr ? 0 : s.numPoints;
  if (n > 1) std::qsort(s.points, static_cast<std::size_t>(n), sizeof(DataPoint), DataPointCompare);
  int rows = 0, lastLen = 0;
  for (int k = 0; k < n; ++k) {
    // A new row starts where the stamp differs from the one before, so points of one row must be
    // adjacent. At the end lastLen holds the length of the last row.
    if (k == 0 || s.points[k].stamp != s.points[k - 1].stamp) ++rows, lastLen = 0;
    ++lastLen;
  }
  // With 150 points, 15 stamps and a last row of 10, 15 * 10 = 150 makes a grid. With 7 points in
  // rows of 4 and 3, 2 * 3 = 6 does not match, and the set becomes one row of 7 points. An empty
  // set still asks for one column, since MC_MapAlloc refuses 0.
  const bool grid = n > 0 && n == rows * lastLen;
  const int cols = grid ? lastLen : std::max(n, 1);
  const int rws = grid ? rows : 1;
  if (MC_MapAlloc(cols, rws) != 0) return 1;
  for (int k = 0; k < n; ++k) {
    const DataPoint& p = s.points[k];
    map.x[static_cast<std::size_t>(k)] = p.time;
    map.y[static_cast<std::size_t>(k)] = p.stamp;
    map.z[static_cast<std::size_t>(k)] = p.value1;
    map.g[static_cast<std::size_t>(k)] = p.value2;
    map.wavelength = p.wvl;
    if (grid) {
      // The index runs along a row first: with 10 columns, k = 23 gives i = 3 and j = 2.
      const int i = k % cols, j = k / cols;
      map.colValues[static_cast<std::size_t>(i)] = p.time;
      map.rowValues[static_cast<std::size_t>(j)] = p.stamp;
      map.Z(i, j) = p.value1;
      map.G(i, j) = p.value2;
    }
  }
  map.points = n;
  // Without a grid cols and rows stay 0, so just the point list is usable and GraphFill2D finds
  // nothing to write.
  if (grid) map.cols = cols, map.rows = rws;
  return 0;
}

// Exports the points i1 up to but not including i2. In mode 0 two points are written per index, z
// and g; in other modes z alone.
int MonoCalDlg_Class::GraphFill1D(int set, int add, int mode, double base, int i1, int i2) {
  if (logLevel > 100)
    McLogLine(
        StrPrintf("GraphFill1D, mod=%d, addgraph=%d, mode=%d, base=%.3f, i1=%d, i2=%d, "
                  "max1d=%d",
                  set, add, mode, base, i1, i2, map.pointCapacity));
  // i2 may equal the capacity because it is exclusive, whereas i1 must be a valid index.
  if (!McSetIndexValid(set) || i1 < 0 || i1 >= map.pointCapacity || i2 > map.pointCapacity)
    return 0;
  DataSet& s = GenData[set];
  // An odd add empties the set first; an even one appends to what it holds.
  if (add % 2 != 0) {
    if (logLevel > 100) McLogLine("\tfill-1d delete drux data");
    DataSet_Delete(&s);
  }
  McMapHeader(s);
  int written = 0;
  for (int i = i1; i < i2; ++i) {
    const auto k = static_cast<std::size_t>(i);
    McMapAppend(s, McMapPoint(s, map.wavelength, base, map.z[k], map.y[k], map.x[k]));
    ++written;
    if (mode == 0) {
      // The small step in angle keeps the g curve apart from the z curve at the same x and y: a
      // base of 60 puts z at 60 and g at 60.001.
      McMapAppend(s, McMapPoint(s, map.wavelength, base + 0.001, map.g[k], map.y[k], map.x[k]));
      ++written;
    }
  }
  GenDataSortAndGraph(set, 6012);
  return written;
}

// Exports the whole grid, with the measured value in value1 and the model in value2. It has a side
// effect on the map: G is recomputed from PeakModel, so whatever G held before is lost.
int MonoCalDlg_Class::GraphFill2D(int set, int add) {
  if (logLevel > 100) McLogLine("GRAPHFILL 2D");
  if (!McSetIndexValid(set)) return 0;
  DataSet& s = GenData[set];
  if (add % 2 != 0) {
    if (logLevel > 100) McLogLine("\tdelete drux data");
    DataSet_Delete(&s);
  }
  McMapHeader(s);
  int written = 0;
  for (int i = 0; i < map.cols; ++i)
    for (int j = 0; j < map.rows; ++j) {
      const double xi = map.colValues[static_cast<std::size_t>(i)];
      const double yj = map.rowValues[static_cast<std::size_t>(j)];
      map.G(i, j) = PeakModel(xi, yj);
      // The angle is 0 for the whole grid; the position is carried by stamp (y) and time (x).
      DataPoint p = McMapPoint(s, map.wavelength, 0, map.Z(i, j), yj, xi);
      p.value2 = static_cast<float>(map.G(i, j));
      McMapAppend(s, p);
      ++written;
    }
  GenDataSortAndGraph(set, 6012);
  return written;
}

namespace {

// Pastes the graph as it stands into the calibration log.
int McGraphCopyToLog(MonoCalDlg_Class& d) {
  // Only a log that cannot be opened counts as a failure. A missing window returns 0, and a
  // picture that cannot be made leaves just the line break.
  if (MC_LogOpen() != 0) return 1;
  d.McLogRefresh();
  if (d.logWindow == nullptr) return 0;
  platform::draw::Picture picture;
  if (GraphPicture(15.0, &picture)) RtfWindow_InsertPicture(d.logWindow, picture);
  RtfWindow_NewLine(d.logWindow, 1);
  return 0;
}

}  // namespace

// Sets up eight curves in pairs, even numbers for data and odd ones for the model. The low four
// bits of flags equal to 1 set the second argument of the set-up, and 0x100 also pastes the graph
// into the log. Layout 3 has no legends.
int MonoCalDlg_Class::MC_GraphSetup1D(int set, int flags, int layout) {
  std::vector<std::string> legends;
  std::vector<int> symbols, colours;
  const int curves = 8;
  for (int c = 0; c < curves; ++c) {
    const bool model = c % 2 != 0;
    if (layout == 0) {
      static const char* const kNames[4] = {"Exp fit", "Gen fit", "Exp all", "Gen all"};
      legends.emplace_back(kNames[c % 4]);
    } else if (layout != 3) {
      legends.emplace_back(model ? "Gen Fit" : "Exp");
    }
    symbols.push_back(model ? 0 : 1);
    // Data and model of a pair share a colour: curves 2 and 3 get 1, curves 6 and 7 get 3. Layout
    // 2 instead gives all data curves 0 and all model curves 1.
    colours.push_back(layout == 2 ? (model ? 1 : 0) : (c / 2) % 6);
  }
  GenGraph_Setup(set, (flags & 0xF) == 1 ? 1 : 0, 0, 0, layout == 3 ? 0 : 1, graphTitle.c_str(),
                 graphX.c_str(), graphY1.c_str(), graphY2.c_str(), legends, symbols, colours);
  // The paste takes the graph as it stands, so it has to follow the set-up.
  if ((flags & 0x100) != 0) return McGraphCopyToLog(*this);
  return 0;
}

int MonoCalDlg_Class::MC_GraphSetupContour(int set, int flags, double level, int cols, int rows) {
  // Up to 10 the count is used as it is, above that it is halved: 10 gives 10, 15 gives 7. A count
  // of 1 or less gives 0.
  auto ticks = [](int n) { return n > 1 ? (n > 10 ? n / 2 : n) : 0; };
  GenGraph_SetupBasic(set, (flags & 0xF) == 1 ? 1 : 0, level, ticks(cols), ticks(rows),
                      graphTitle.c_str(), graphX.c_str(), graphY1.c_str(), graphY2.c_str());
  if ((flags & 0x100) != 0) return McGraphCopyToLog(*this);
  return 0;
}

// Fills a 10 by 15 map with a known surface, z = x²y² and g = -xy, and plots it without any
// hardware reading.
int MonoCalDlg_Class::MC_GRAPHTEST1(std::string* reply) {
  McLogLine("MC_GRAPHTEST1");
  if (MC_MapAlloc(10, 15) != 0) {
    *reply = "graphtest1 allocation error";
    return 1;
  }
  int k = 0;
  for (int i = 0; i < 10; ++i) {
    const double xi = 0.1 * i;
    map.colValues[static_cast<std::size_t>(i)] = xi;
    // Here k runs down a column first, unlike the row order of MC_MapFromDataSet; that is harmless
    // because x and y are stored with every point. For i = 2, j = 3, k is 33 and z is 0.04 * 0.09
    // = 0.0036.
    for (int j = 0; j < 15; ++j, ++k) {
      const double yj = 0.1 * j;
      map.rowValues[static_cast<std::size_t>(j)] = yj;
      map.x[static_cast<std::size_t>(k)] = xi;
      map.y[static_cast<std::size_t>(k)] = yj;
      map.z[static_cast<std::size_t>(k)] = xi * xi * yj * yj;
      map.g[static_cast<std::size_t>(k)] = -xi * yj;
      map.Z(i, j) = xi * xi * yj * yj;
      map.G(i, j) = -xi * yj;
    }
  }
  // MC_MapAlloc left these counts at 0, and GraphFill2D loops over them.
  map.points = 150, map.cols = 10, map.rows = 15;
  GraphFill2D(0, 1);
  a = 200, dd = 1, bx = 0.5, by = 0.75, cx = cy = 0.45;
  xFixed = yFixed = 0;
  EvaluateFitPoints();
  // Filled again after the parameters were changed by hand. The odd add replaces the 150 points of
  // the first fill instead of doubling them.
  GraphFill2D(0, 1);
  MC_GraphSetupContour(0, 0x100, 60, map.cols, map.rows);
  MC_GraphSetupContour(0, 0x101, 60, map.cols, map.rows);
  *reply = "monocal graphtest1 OK";
  return 0;
}

int MonoCalDlg_Class::MC_GRAPHTEST2(std::string* reply) {
  McLogLine("MC_GRAPHTEST2");
  // Needs a full grid in set 0, such as the one MC_GRAPHTEST1 leaves there. Otherwise cols and
  // rows are 0 and the fill below empties the set without adding points.
  if (MC_MapFromDataSet(0) != 0) {
    *reply = "graphtest2 allocation error";
    return 1;
  }
  // The shifted wavelength goes back into set 0 with the fill, so a second run starts from it and
  // moves another 10.
  map.wavelength += 10;
  GraphFill2D(0, 1);
  for (const double level : {60.0, 50.0, 40.0}) {
    MC_GraphSetupContour(0, 0x100, level, map.cols / 2 + 1, map.rows / 2 + 1);
    MC_GraphSetupContour(0, 0x101, level, map.cols / 2 + 1, map.rows / 2 + 1);
  }
  *reply = "monocal graphtest2 OK";
  return 0;
}
