// What the layers below the graphs ask of them: a refresh after data
// changed (a data set deleted, the defaults read again) and the check
// marks of the graph menu. Without graphs nothing is drawn.
#pragma once

#include "core/ports.h"
#include "platform/menu.h"

class GraphPort {
 public:
  virtual ~GraphPort() = default;
  virtual void Refresh();
  // Sets the check marks of the graph menu on a bar being built.
  virtual void MenuChecks(HMENU bar);
};

namespace ports {
GraphPort& Graphs();
// nullptr puts the default back.
void RegisterGraphs(GraphPort* port);
bool GraphsIsDefault();
}  // namespace ports
