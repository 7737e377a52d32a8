// The calibration data file "tqq-cal.cdt": the channel and record counts,
// the channels' wavelengths and every calibration record, channel-major, as
// text. The fit writes it on every run; a later calibration can fit it
// again instead of measuring.
#pragma once

#include <string>

// Writes the generator's records of every channel; false (error set) when
// the file cannot be made. The previous file stays until the new one is
// whole.
bool TqqCalDataWrite(const std::string& path, std::string& error);
// Reads a file back into the generator's records. Every count is checked
// against the configuration and the room of the records, and every line is
// read before any record changes: false (error set) leaves the records,
// their counts and the constants as they were.
bool TqqCalDataRead(const std::string& path, std::string& error);
