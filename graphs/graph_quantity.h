// The plotted quantities of the graph (identified by their menu command
// numbers 6019..6037, 6040, 6056..6058): which points belong to one, the
// plotted value or standard deviation of a point, the x value of a point by
// key code, the partner quantity of the second y axis and the axis tag in
// the label markup.
#pragma once

struct DataSet;
struct DataPoint;

int GraphPartnerQuantity(int quantity);
void GraphQuantityTag(int quantity, char* buffer);  // at least 32 characters
// Key codes: 1 wavelength in the spectral unit, 2 angle, 3 time, 4 stamp,
// 15 first extra, 16 second extra; any other 1e30.
long double GraphPointKeyValue(const DataPoint& point, int key);
// 0 when the point belongs to the quantity, 1e30 when not (the enabled
// test is the caller's).
double GraphPointInQuantity(const DataSet* set, int index, int quantity);
// The plotted value, or with deviation set the standard deviation; 1e30
// when the point is not plotted.
double GraphPointValue(const DataSet* set, int index, int quantity, int deviation);

// The current point group of RT-Scan and XY-Scan sets (left by the data
// set's group count); valid 0 lets every point of such a set through.
struct GraphGroupRef {
  int valid = 0;
  double wavelength = 0;
  double angle = 0;
};
extern GraphGroupRef GraphGroupReference;
// The map graph's wavelength (Angstrom) and angle: the group of a map set
// that the graph shows, taken from its first point once the set is sorted
// and counted (a scan's wrap-up, a generated set). It makes the reference
// valid, so that one left by an earlier set never hides the new one.
void GraphSetMapWvlAngle(double wavelength, double angle);
