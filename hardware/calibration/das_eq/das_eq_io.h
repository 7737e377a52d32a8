// Saving the equalisation data of a DAS calibration: its gain points as
// data files in the layout of the experimental-data text files, and, at a
// nonzero calibration diagnostic level, the point list as the table-stream
// file ".bin" that "openfile=" reanalyses. Every file is written whole or
// not at all; a file a remote client names follows the remote file rule.
#pragma once

#include <string>

#include "hardware/das_eq/das_eq_comp.h"

// flags: 1 "_exp.dat", 2 "_gen.dat", 4 "_exp2.dat", 8 "_sim.dat" beside
// the name up to its first "." (mode "wt" rewrites, "at" appends). 1 when
// every requested file was written, 0 (error box) when one was refused or
// could not be written; files already written stay.
int DasEq_vCDE_io(DasEqComp& comp, const std::string& name, const char* mode, int flags);
// The ".bin" of the point list under path, whole or not at all; false with
// error set.
bool DasEq_WriteBin(const std::string& path, std::string* error);
