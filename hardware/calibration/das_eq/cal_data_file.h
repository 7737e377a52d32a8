// The calibration data file: the generator's calibration points as a
// tab-separated text file (two header lines, then one line of 35 fields per
// point), written whole or not at all and read back in place of measuring.
// Appended runs add header blocks of their own, which reading skips.
#pragma once

#include <string>

class PSG_Class;

// mode "wt" rewrites, "at" appends a block. 0, or -1 (error box) when the
// file could not be written (the previous file stays).
int CalDataFile_Write(PSG_Class& psg, const std::string& name, const char* mode);
// The number of points read into the generator's calibration points, or 0
// (error box naming the reason, the points held before kept) when the file
// cannot be opened, a point line is malformed (its line number named) or
// it holds more points than the storage takes. A line without an angle of
// incidence takes angle (90 for type 18 when its detector is not its slot).
int CalDataFile_Read(PSG_Class& psg, const std::string& name, int type, double angle);
