// What the grid studies (the MSE surface, the remote "msesurface" and the
// BARC surface) share: the expanded parameters' values by index, their
// saving and restoring, room for one more point of a generated set, and
// the writing of a surface into a generated set.
#pragma once

#include <string>
#include <vector>

#include "data/data_set.h"

// The value of expanded parameter k (0 for an unknown one), and its setting.
double StudyValue(int k);
void StudySetValue(int k, double v);
std::string StudyParmName(int k);
// Every expanded parameter's value (also into the fit engine's saved
// values), and their way back.
std::vector<double> StudySaveValues();
void StudyRestoreValues(const std::vector<double>& saved);
// True when the set can take point number `stored` (the data-point
// capacity raised by its step when needed).
bool StudyEnsureRoom(DataSet& set, int stored);
// Empties the set and writes the surface: mode 3, comment "<kind>, <header>",
// method line "[<kind>, <header>, EllipsometerType=1]" (also the current
// appended-file slot's header and name) and the points, whose file mode
// and stamp kinds are the set's.
void StudyWriteSurfaceSet(DataSet& set, const std::string& header, const std::string& kind,
                          const std::vector<DataPoint>& points);
