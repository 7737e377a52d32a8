// The binary data file (".bdt") for dynamic data: the wavelength list once,
// then per spectrum its time and the values at every wavelength; all fields
// little-endian, 32-bit.
#pragma once
#include <cstdio>
#include <string>

#include "data/data_file.h"

// Writes a set of mode 1 whose points share one type to an open binary
// stream; false when a write failed.
bool BinaryDataFile_Write(std::FILE* file, const DataSet* set, bool saveAll);
// Reads the file into the set, replacing its points.
void BinaryDataFile_Read(const std::string& path, DataSet* set, DataFileReading& reading);
