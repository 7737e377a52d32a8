// The DAS calibration's points in the current experimental data set: the
// noise-model text of the element measured, the graph of the point list by
// slit width or by signal, and the note that takes the set's place when no
// graph was asked for.
#pragma once

#include <string>
#include <vector>

#include "hardware/calibration/das_eq/cal_data_set.h"

class DasCal_Class;

// The current experimental data set emptied for the graph: kind 6, the
// generator's sample type 0 (one point per recording).
void DasCal_GraphPrepare();
// The monochromator's present detector element and group, its three noise
// terms and the modelled noise at the levels 0.01, 0.1, 1 and 10.
std::string DasCal_ModelText();
// The set's points rebuilt from the list: three per accepted record (the
// magnitude and phase scatter, the main coefficient's scatter as data type
// 19, twice the modelled noise as data type 20), the title and method line
// of the chosen order, and the graph turned to the set's Psi.
void DasCal_Graph(const DasCal_Class& c, const std::vector<CalDataSet>& list, bool bySlit);
// The set of the slot emptied, with message as its title and in its method
// line.
void DasCal_DataSetNote(const DasCal_Class& c, int slot, const std::string& message);
