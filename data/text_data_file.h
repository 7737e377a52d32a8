// The line-oriented data file (".dat"): parts of a header (comment, method
// lines, original file, mode and stamps, wavelength unit) and one data line
// per point, separated by "Append Here" lines.
#pragma once
#include <cstdio>

#include "data/data_file.h"

// Writes every point's part header when its file slot changes, and the data
// lines of the selected points (all with saveAll).
void TextDataFile_Write(std::FILE* file, const DataSet* set, bool saveAll);
// Reads the parts of a text file into the set from set->numPoints on.
void TextDataFile_Read(std::FILE* file, DataSet* set, DataFileReading& reading);

// The mode names (1..6) and stamp names (1..10) of the files; "" outside.
const char* DataModeName(int mode);
const char* DataStampName(int kind);
