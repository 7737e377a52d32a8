// Line reading shared by the material-file blocks of the parametric and
// interpolated layers: every line is read whole and kept only up to its
// limit, so that an overlong line can neither overrun a buffer nor be taken
// for the next line of the block.
#pragma once

#include <cstdio>
#include <string>

// One line of any length without its line end (CR and LF only, so a last
// line without a line end keeps all its characters), cut to `limit`
// characters; false at the end of the file.
bool BlockReadLine(std::FILE* stream, std::string& line, std::size_t limit);

// Reads up to `max` blank-separated reals from the text into `out`; returns
// how many were read (reading stops at the first word that is no number).
int BlockParseDoubles(const char* text, double* out, int max);

// Shows "<what>: <count> is more than the limit of <limit>" (or "is
// negative"); used when a count read from a file cannot be held.
void BlockCountRefused(const char* what, long count, int limit);
