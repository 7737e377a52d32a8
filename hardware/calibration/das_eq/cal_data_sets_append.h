// Joining two DAS calibration point lists with their series kept apart.
#pragma once

#include <vector>

#include "hardware/calibration/das_eq/cal_data_set.h"

// Appends source to target: target's group numbers become 0, 1, ... in the
// order they first appear, the source's follow after them likewise. An
// empty target takes the source unchanged.
void CalDataSets_Append(std::vector<CalDataSet>& target, const std::vector<CalDataSet>& source);
