// What the fit asks of the generated data sets, which lie above it: the
// description line a generated set carries and the generated set's mode
// codes kept in step with the experimental set's, a new generation
// after a hand edit of a parameter, and the growth analyses' own fits (they
// fill the generated set themselves). Without their owner the
// generated set keeps its header as the fit left it.
#pragma once

#include <cstddef>
#include <string>

#include "core/ports.h"

class GenDataPort {
 public:
  virtual ~GenDataPort() = default;
  // The method description of a generated set for the current model, titled
  // by title; the default leaves out the empty.
  virtual void BuildMethodDescription(char* out, std::size_t room, const std::string& title);
  // The generated set of the current slot takes the experimental set's mode
  // codes where those are meaningful.
  virtual void SyncModes();
  // The generated data of the current slot computed again from the model
  // (after a parameter value was changed by hand).
  virtual void Regenerate();
  // The fit of a model whose substrate fits itself (the fast dynamic or the
  // slice-by-slice growth layer at layer 0 of the current model), in place of
  // the ordinary fit: 1 on success, 0 when it failed or was cancelled, -1
  // when no such fit can run.
  virtual int SubstrateFit(int display);
};

namespace ports {
GenDataPort& GenData();
// nullptr puts the default back.
void RegisterGenData(GenDataPort* port);
bool GenDataIsDefault();
}  // namespace ports
