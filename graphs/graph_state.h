// The program-wide state of the live graph besides GraphView: what is
// plotted (class, quantity, style and their options), the curve store and
// legend table the curve assembly fills, the graph settings read from the
// settings file, and the geometry the last drawing leaves for the hit test
// and the window. One place, one reset (GraphState_ResetForTests).
//
// Threads: the selection is changed on the main thread or on the thread of
// a remote command while it holds the command lock; drawing runs on the
// main thread or on the command's thread. GraphCalcBusy keeps two
// assemblies apart.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Graph classes (menu command numbers).
enum : int {
  kGraphGenAndExp = 6010,
  kGraphDifference = 6011,
  kGraphGenOnly = 6012,
  kGraphExpOnly = 6013,
  kGraphCurrentLayer = 6014,
  kGraphAllLayers = 6015,
  kGraphDepthProfile = 6016,
  kGraphPointByPoint = 6017,
  kGraphCalibration = 6018,
};
enum : int { kGraphStyle2D = 6038, kGraphStyle3D = 6039 };
enum : int { kGraphQuantityPsi = 6019, kGraphQuantityDelta = 6020 };

constexpr int kGraphMaxLegends = 200;
constexpr int kGraphMaxCurves = 200;
constexpr int kGraphCurveStartRoom = 800;
constexpr int kGraphLegendChars = 50;  // 49 characters and the terminator

// What is plotted and how (the 2D and 3D options and class options).
struct GraphSelection {
  int graphClass = 0;
  int quantity = 0;
  int style = 0;
  int shiftMode = 0;         // 0 none, 1 normalised difference, 2 calibration, 4 all parameters
  int quantityShift = 0;     // Shift at the last quantity command
  int previousShift = 0;     // the Shift variant at the previous quantity selection
  int applyingSetup = 0;     // set while a setup file is applied
  int blackLegends = 0;      // "Black default legends"
  int rebuildLegends = 1;
  int secondAxisActive = 0;
  int secondPass = 0;
  // 2D options
  int dblyaxis = 0, byangle = 0, trajplot = 0, exchangexy = 0;
  int derivplot = 0;  // with derivorder, derivpts, derivpolydegree (graph_derivative.h)
  int symbolmode = 0;
  int revx = 0, revy1 = 0, revy2 = 0;  // 2D reversal of x, first y, second y
  // 3D options
  double elevation3d = 35;
  int rev3dx = 0, rev3dy = 0, rev3dz = 0;
  int color3d = 0;  // "Contours on Surface"
  // class options
  int optConstKind = 0;
  int fulltensor = 0, subtensor = 0, tensorShown = 0;
  int fitParameter = 0, errorBars = 0, calChannel = 0;
  int showAmbient = 0, showSubstrate = 0, filmSide = 0;
  double depthWavelength = 5000;  // Angstrom
  char userName1[32] = "User1";
  char userName2[32] = "User2";
};
extern GraphSelection GraphSel;

// Settings of the "Graphics" section the graph reads (the shell copies them
// in at start-up and after a defaults change).
struct GraphSettings {
  std::uint32_t palette[8];  // COLORREF
  std::uint32_t grays[8];
  char fontName[32] = "Arial";
  char symbolFont[32] = "Symbol";
  int maxXAxisLabels = 50;
  double legendX = 0.65, legendY = 0.2;
  double elevation3d = 35;
  int surfaced3d = 1;
  int surfaceGray3d = 1;
  int prismMode = 0;
  // "JFlags" of the "Graphics" section: colour offsets of the model curves
  // (first: no +1; second: counted from the pass's first legend entry)
  int jflags[2] = {0, 0};
  GraphSettings();
};
extern GraphSettings GraphSet;

// The curve store (allocated by GraphArraysAllocate) and the legend table.
struct GraphCurveStore {
  std::vector<float> x, y, z, y1Saved, derivInput;
  std::vector<std::int32_t> indexA, indexB;
  std::int32_t curveStart[kGraphCurveStartRoom] = {};
  std::int32_t curveStartA[kGraphCurveStartRoom] = {};
  std::int32_t curveStartB[kGraphCurveStartRoom] = {};
  int capacity = 0;  // GraphArrayCapacity
  int pointCount = 0;
  int curveCount = 0;
  int legendCount = 0;
  int legendBase = 0;
  int secondAxisLegendBase = 0;
  int styleCounter = 0;
  // data ranges of the current drawing
  double xMin = 1e30, xMax = -1e30, yMin = 1e30, yMax = -1e30, zMin = 1e30, zMax = -1e30;
  double keptXMin = 1e30, keptXMax = -1e30;      // x range across the passes
  double firstYMin = 1e30, firstYMax = -1e30;    // first-axis range saved for the second
};
extern GraphCurveStore GraphCurves;

struct GraphLegendTable {
  char text[kGraphMaxLegends][kGraphLegendChars] = {};
  std::uint8_t flags[kGraphMaxLegends] = {};  // bit 0 style "none", bit 1 disabled
  std::int8_t symbol[kGraphMaxLegends] = {};
  std::uint8_t color[kGraphMaxLegends] = {};
};
extern GraphLegendTable GraphLegends;

// What the last drawing leaves for the hit test, the read-out and the window.
struct GraphBox {
  double x = 0, y = 0, w = -1, h = 0;  // w -1: absent
};
struct GraphGeometry {
  double plotLeft = 0, plotTop = 0, plotRight = 0, plotBottom = 0;
  double xScale = 1, xOffset = 0, y1Scale = 1, y1Offset = 0, y2Scale = 0, y2Offset = 0;
  GraphBox title, xTitle, y1Title, y2Title, xBand, y1Band, y2Band;
  double legendPos[2] = {6500, 1200};
  double legendFrac[2] = {0.65, 0.2};
  double legendBoxSize[2] = {0, 0};
  int legendHidden = 0;
  int titleFocus = 0;
  int drawnStyle = kGraphStyle2D;  // the style of the last drawing
  // 3D: the sine of half the elevation and the projected floor corners
  double shear = 0;
  double floor[4][2] = {};
  double xTitleShearLeft = 0;
  double lastLimits[6] = {};  // axis limits of the last incremental drawing
};
extern GraphGeometry GraphGeom;

// Statistics request of the 2D drawing (curve statistics to the clipboard).
struct GraphStatsRequest {
  int mode = 0;
  int subtractionOrder = -1;
  int subtract = 0;
  std::string* text = nullptr;
};
extern GraphStatsRequest GraphStats;

void GraphState_ResetForTests();
