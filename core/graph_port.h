// What the other layers ask of the graphs: their start-up, a refresh after
// data changed (a data set deleted, the defaults read again), the next plot
// type (Ctrl+T) and the check marks of the graph menu. Without graphs
// nothing is drawn.
#pragma once

#include "core/ports.h"
#include "platform/menu.h"

class GraphPort {
 public:
  virtual ~GraphPort() = default;
  virtual void Init();
  virtual void Refresh();
  // The next plot type (Shift: the previous one).
  virtual void NextPlot(bool shift);
  // Sets the check marks of the graph menu on a bar being built.
  virtual void MenuChecks(HMENU bar);
};

namespace ports {
GraphPort& Graphs();
// nullptr puts the default back.
void RegisterGraphs(GraphPort* port);
bool GraphsIsDefault();
}  // namespace ports
