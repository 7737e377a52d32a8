// The graph classes that plot what the model and the fits compute rather
// than data sets: the optical constants of the current layer or of all
// layers over the selected fit wavelengths, the depth profile of the
// optical constants at one wavelength, the results of a point-by-point fit
// and the calibration data of the instrument. They fill the curve store and
// the legend table inside the drawing frame of GraphPaint.
#pragma once

// Whether the class draws a second y axis in the current settings (n and k
// together, or parameter values with their errors).
bool GraphModelClassSecondAxis(int graphClass);
// Fills the curve store for one pass of a class 6014 to 6018; false when
// nothing was assembled (no model, no results, no rows, a fit running).
bool GraphModelCurves(int graphClass);

// Why the last drawing of these classes drew nothing or stopped early
// ("" when it drew everything).
const char* GraphCurveStatusText();
void GraphModelCurves_ResetForTests();
