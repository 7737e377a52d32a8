// Graphs of computed arrays: analysis and instrument code shows arrays of
// numbers in the live graph by writing them as points into the generated
// set of a slot and selecting a suitable graph. Points written here carry
// data type 0, both deviations 1 and are enabled.
#pragma once

#include <string>
#include <vector>

// Checks, fills (flags bit 0: empty the set first) and graphs.
void GraphGeneral_Fill(int slot, int flags, const std::vector<double>& X, const std::vector<double>& Y,
                       const std::vector<double>& V1, const std::vector<double>& V2);
void GraphGeneral_FillData(int slot, int flags, int n, const double* X, const double* Y, const double* V1,
                           const double* V2);
// A grid of length(X) x length(Y) values, rows (X) outermost.
void GraphGeneral_Fill2D(int slot, int flags, const std::vector<double>& X, const std::vector<double>& Y,
                         const std::vector<double>& V1, const std::vector<double>& V2);
void GraphGeneral_Fill2DData(int slot, int flags, int nx, int ny, const double* X, const double* Y,
                             const double* V1, const double* V2);
// 2D preparation: flags low four bits 1 or 3 plot Delta, else Psi; bit 1
// the double y axis.
void GenGraph_Setup(int slot, int flags, int xDivisions, int yDivisions, int refreshMode, const char* name,
                    const char* xTitle, const char* y1Title, const char* y2Title,
                    const std::vector<std::string>& legends, const std::vector<int>& symbols,
                    const std::vector<int>& colours);
// 3D preparation: low four bits 1 plot Delta, else Psi.
void GenGraph_SetupBasic(int slot, int flags, double elevation, int xDivisions, int yDivisions, const char* name,
                         const char* xTitle, const char* y1Title, const char* y2Title);
void GenGraph_ResetLabels();
void GenGraph_Reset3D();
void GenDataSortAndGraph(int slot, int graphClass);
// A generated set an analysis filled (GraphPort::ShowComputedSet): sorted
// and graphed alone, 2D, the first quantity, autoscaled with grids, its
// titles, sizes, legend box and legend texts.
struct ComputedSetGraph;
void GraphComputedSet(const ComputedSetGraph& graph);
void ExpDataSortAndGraph(int slot, int graphClass);

// Draws the graph at once where the program draws it (the graph window),
// so that the curves are assembled and their ranges known. Registered by
// the shell; without it nothing is drawn.
using GraphPaintNowFn = void (*)();
void SetGraphPaintNow(GraphPaintNowFn fn);
// Invalidates the graph window and paints it at once; false when no
// painter is registered (nothing drawn).
bool GraphPaintNow();
