// The binary data file (".bdt") for dynamic data: the wavelength list once,
// then per spectrum its time and the values at every wavelength; all fields
// little-endian, 32-bit.
#pragma once
#include <string>

#include "data/data_file.h"

// Writes a set of mode 1 whose points share one type; false (after an error
// box) when the file cannot be opened or written completely.
bool BinaryDataFile_Write(const std::string& path, const DataSet* set, bool saveAll);
// Reads the file into the set, replacing its points.
void BinaryDataFile_Read(const std::string& path, DataSet* set, DataFileReading& reading);
