// The DAS calibration's texts: the tab-separated tables of its point list
// (the reply, current.log, diagnose.log), the statistics text of one point,
// and the two orders of the list before its tables.
#pragma once

#include <string>
#include <vector>

#include "hardware/calibration/das_eq/cal_data_set.h"

// Six lines of the point's statistics; R the command's revolutions.
std::string DasCal_PointStatsText(const CalDataSet& r, double accuracy, int R);
// Header and one row per record of the statistics table (diagnose.log).
std::string DasCal_StatsHeader(const CalDataSet& r);
std::string DasCal_StatsRow(const CalDataSet& r);
// The tables of the two branches; empty for an empty list.
std::string DasCal_NoiseTable(const std::vector<CalDataSet>& list);
std::string DasCal_DaseqTable(const std::vector<CalDataSet>& list);
// Group, then DC (within 1 % counts as equal), then gain (first order
// only), then time of the first acquisition.
void DasCal_SortEq(std::vector<CalDataSet>& list);
void DasCal_SortNoise(std::vector<CalDataSet>& list);
