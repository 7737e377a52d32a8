// What the other layers ask of the graphs: their start-up, a refresh after
// data changed (a data set deleted, the defaults read again), the next plot
// type (Ctrl+T) and the check marks of the graph menu. Without graphs
// nothing is drawn.
#pragma once

#include <string>
#include <vector>

#include "core/ports.h"
#include "platform/menu.h"

// A generated set that an analysis filled, shown as it asks: the set of a
// slot sorted and graphed alone in 2D with the first quantity, its titles
// and one legend text per curve.
struct ComputedSetGraph {
  int slot = 0;
  std::string title;    // graph title ("" keeps it)
  std::string xTitle;   // x-axis title ("" empties it)
  std::string y1Title;  // left y-axis title
  std::vector<std::string> legends;
  bool byAngle = false;     // curves by angle of incidence
  bool exchangeXY = false;  // x and the curve parameter exchanged
  int titleSize = 100, legendSize = 70;  // percent
  double legendX = 1500, legendY = 1000;  // page units of the legend box
};

class GraphPort {
 public:
  virtual ~GraphPort() = default;
  virtual void Init();
  virtual void Refresh();
  // The next plot type (Shift: the previous one).
  virtual void NextPlot(bool shift);
  // Sets the check marks of the graph menu on a bar being built.
  virtual void MenuChecks(HMENU bar);
  virtual void ShowComputedSet(const ComputedSetGraph& graph);
  // The graph's "exchangexy" setting (x and the curve parameter exchanged),
  // which decides how the point-by-point fit groups a DRUX-dynamic set;
  // false without graphs.
  virtual bool ExchangeXY();
};

namespace ports {
GraphPort& Graphs();
// nullptr puts the default back.
void RegisterGraphs(GraphPort* port);
bool GraphsIsDefault();
}  // namespace ports
