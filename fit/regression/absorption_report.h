// The absorption report: for the current model, which fraction of the
// incident light each layer absorbs, and which are reflected and transmitted,
// over a grid of wavelengths and angles at one polarizer angle. The numbers
// go as a tab-separated table into a rich-text report window and its file;
// the points become the generated data set of the slot and are graphed.
#pragma once
#include <string>

// The remote command "absorptionreport" (keys of the lower-case argument
// text: the wavelength keys, "ang=", "angstart=", "angend=", "angby=", "pol=",
// "polstart=", "polend=", "polby=", "layer=", "layerstart=", "layerend=",
// "alllayers", "file=", "close").
void AbsorptionReportCmd();

// 0 done; 1 and 2 the two failures of closing. Failures of the report itself
// are error boxes (a remote command's reply).
int AbsorptionReport(const std::string& file, int slot, int first, int last, int close);
// Opens the report window or gives the open one a new file: 0, 1 (the
// folder could not be made) or -1 (no window).
int AbsorptionReportOpen(const std::string& file);

// Points of the last report whose energy balance failed.
extern int AbsorptionCalcProblemCount;

// Closes the report window without saving and forgets it (tests).
void AbsorptionReport_ResetForTests();
