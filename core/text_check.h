// Small tests that tell a text file of the program from something else
// handed to a reader under its name: binary bytes, and numbers that no
// double (or no single-precision field) can hold.
#pragma once
#include <cstddef>
#include <string>

// True when the bytes hold a NUL or a control character that no text file
// of the program contains (tab, line ends, vertical tab, form feed and the
// old end-of-file mark 26 are text).
bool HasBinaryBytes(const char* data, std::size_t n);

// Scans the numbers of a line the way a reader takes them (each blank-
// separated field read as far as it is a number) and returns true when one
// of them is larger in magnitude than limit (infinite when it overflows a
// double). Text between single quotes is skipped when skipQuoted is set.
bool HasNumberBeyond(const std::string& line, double limit, bool skipQuoted = false);
