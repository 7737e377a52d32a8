// What a measurement method says to the user and to its data: the two
// multi-line summaries of the scan dialogs (lines ended by "\r\n") and the
// one-line descriptions "DRUXmethod[...]" and "RTmethod[...]" stored with
// measured data, each cut to its 499 characters.
#pragma once
#include <string>

struct DataSet;
struct MeasMethod;

inline constexpr std::size_t kMethodLineMax = 499;

void MeasMethod_DruxSummaryText(const MeasMethod& record, std::string& text);
void MeasMethod_RTSummaryText(const MeasMethod& record, std::string& text);
// Captures the ellipsometric part of the live settings into
// MethodSummaryRecord and writes its summary.
void MeasMethod_DruxSummaryCurrent(std::string& text);

// The line of the record; the data set gives the user-channel items (none
// when null).
void MeasMethod_DruxMethodLine(const MeasMethod& record, std::string& line, const DataSet* set);
void MeasMethod_RTMethodLine(const MeasMethod& record, std::string& line, const DataSet* set);
