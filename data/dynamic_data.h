// Remote commands that reshape time-resolved data in place, and the time
// markers kept in the instrument configuration.
#pragma once

void DDE_ConvertToStats();               // "converttostats"
void DDE_ConvertToDynamic();             // "converttodynamic"
void DDE_CreateDifference();             // "createdifference"
void DDE_InterchangeDataAndErrorBars();  // "interchangedataanderrorbars"
void DDE_TimeMark();                     // "timemark"
