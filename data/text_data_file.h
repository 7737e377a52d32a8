// The line-oriented data file (".dat"): parts of a header (comment, method
// lines, original file, mode and stamps, wavelength unit) and one data line
// per point, separated by "Append Here" lines.
#pragma once
#include <cstdio>
#include <string>

#include "data/data_file.h"

// Writes every point's part header when its file slot changes, and the data
// lines of the selected points (all with saveAll).
void TextDataFile_Write(std::FILE* file, const DataSet* set, bool saveAll);
// Reads the parts of a text file into the set from set->numPoints on.
void TextDataFile_Read(std::FILE* file, DataSet* set, DataFileReading& reading);

// What a look through a text data file found before any of it is read.
struct TextDataFileCheck {
  std::string error;      // why the file is refused; empty when it is not
  long long dataLines = 0;  // lines that may become points (an upper bound)
};
// Tells a text data file from something else under its name: an empty file,
// binary bytes, a header whose wavelength-unit line is neither a unit nor a
// data line, a number beyond what a point can hold. Reads the whole file.
TextDataFileCheck TextDataFile_Check(const std::string& path);

// The mode names (1..6) and stamp names (1..10) of the files; "" outside.
const char* DataModeName(int mode);
const char* DataStampName(int kind);
