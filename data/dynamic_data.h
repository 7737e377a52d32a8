// Remote commands that reshape time-resolved data in place, and the time
// markers kept in the instrument configuration.
#pragma once

void DDE_ConvertToStats();               // "converttostats"
void DDE_ConvertToDynamic();             // "converttodynamic"
void DDE_CreateDifference();             // "createdifference"
void DDE_InterchangeDataAndErrorBars();  // "interchangedataanderrorbars"
void DDE_TimeMark();                     // "timemark"

struct DataPoint;
// The key-list order of points: up to seven codes compared in turn (1
// wavelength, 2 angle, 3 time, 4 stamp, 5 type then ellipsometer type;
// negative codes reverse the order); -1, 0 or 1.
int DynDataCompareKeys(const DataPoint& a, const DataPoint& b, const int* keys, int count);
