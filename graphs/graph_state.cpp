/*
 * Holds the one shared instance of each live-graph state group and puts them all back to their
 * start values by assigning fresh objects.
 */
#include "graphs/graph_state.h"

#include "graphs/graph_derivative.h"
#include "graphs/graph_quantity.h"
#include "platform/draw/gdi.h"

using platform::RGB;

GraphSelection GraphSel;
GraphSettings GraphSet;
GraphCurveStore GraphCurves;
GraphLegendTable GraphLegends;
GraphGeometry GraphGeom;
GraphStatsRequest GraphStats;

GraphSettings::GraphSettings()
    : palette{RGB(0, 0, 0),   RGB(255, 0, 0),   RGB(0, 128, 0),   RGB(0, 0, 255),
              RGB(0, 255, 0), RGB(0, 255, 255), RGB(255, 0, 255), RGB(255, 255, 0)},
      grays{RGB(100, 100, 100), RGB(180, 180, 180), RGB(120, 120, 120), RGB(200, 200, 200),
            RGB(140, 140, 140), RGB(220, 220, 220), RGB(160, 160, 160), RGB(240, 240, 240)} {}

// Also resets the group reference and the derivative settings, which live outside the groups
// defined here. The text pointer in GraphStats is only cleared, so the string it pointed to stays
// with its owner.
void GraphState_ResetForTests() {
  GraphSel = GraphSelection{};
  GraphSet = GraphSettings{};
  GraphCurves = GraphCurveStore{};
  GraphLegends = GraphLegendTable{};
  GraphGeom = GraphGeometry{};
  GraphStats = GraphStatsRequest{};
  GraphGroupReference = GraphGroupRef{};
  derivpts = 5;
  derivpolydegree = 2;
  derivorder = 1;
}
