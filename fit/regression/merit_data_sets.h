// The grouped merit's data events turned into data sets: the transform's
// graph (the channels of each group's measured and calculated values, in
// the slot "calcmse" names with "ftalphapack=") and the returned
// coefficients (the slot of "ftalphapackreturnchannels="), which the graph
// then shows.
#pragma once

// Sets the grouped merit's data sink to the program's data sets (start-up).
void MeritDataSets_Startup();
