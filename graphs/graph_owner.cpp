#include "graphs/graph_owner.h"

#include "core/command_lock.h"
#include "graphs/graph_general.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_window.h"

namespace {
class Graphs final : public GraphPort {
 public:
  void Init() override { GraphInit(); }
  void Refresh() override {
    GraphRefresh(0);
    // Long work refreshes between its iterations: the window shows what it
    // publishes, never the arrays the work is changing.
    if (LongWorkHoldsCommandLock()) GraphPublishCopy();
  }
  void NextPlot(bool shift) override { GraphTypeCycle(shift ? 1 : 0); }
  void MenuChecks(HMENU bar) override {
    if (bar != nullptr) GraphMenuCheck(bar);
  }
  void ShowComputedSet(const ComputedSetGraph& graph) override { GraphComputedSet(graph); }
  bool ExchangeXY() override { return GraphSel.exchangexy != 0; }
};
Graphs g_graphs;
}  // namespace

GraphPort& GraphsOwner() { return g_graphs; }
