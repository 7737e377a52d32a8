// Small routines over text strings (std::string holding code page 1252
// bytes), caller buffers, stored paths and files: printf-style formatting
// into a growing string, conversions, path splitting, reading a line of any
// length, line-end conversion and file existence tests.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#define ZOLTA_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define ZOLTA_PRINTF(fmt_index, first_arg)
#endif

// Formatting into a string that grows to hold the whole text.
void StrVFormat(std::string& out, const char* format, va_list args);
void StrFormat(std::string& out, const char* format, ...) ZOLTA_PRINTF(2, 3);
std::string StrPrintf(const char* format, ...) ZOLTA_PRINTF(1, 2);
// StrPrintf for a format built at run time (no compile-time check), and the
// same with the format given as a string.
std::string StrPrintfFormat(const char* format, ...);
template <typename... Args>
std::string StrPrintfS(const std::string& format, Args... args) {
  return StrPrintfFormat(format.c_str(), args...);
}
// A 4x4 real matrix (16 doubles, row by row) as four lines "%g, %g, %g, %g\n".
std::string RMat4Format(const double* matrix);

// String and buffer conversions.
inline std::size_t StrLength(const std::string& s) { return s.size(); }
// Assign or append a zero-terminated text (null taken as empty); return the text.
const char* StrAssignC(std::string& s, const char* text);
const char* StrAppendC(std::string& s, const char* text);
void StrAppend(std::string& s, const std::string& tail);
// Copy or append the string into a caller's buffer (room guaranteed by the
// caller); a null buffer returns null.
char* StrCopyToBuf(char* buffer, const std::string& s);
// Copy the text into a buffer of `room` bytes, cut to room - 1 characters and
// zero-terminated (nothing is written when room is 0).
void StrCopyCut(char* buffer, std::size_t room, std::string_view text);
char* StrCatToBuf(char* buffer, const std::string& s);
// The leading number of the text; 0 when there is none.
// The text with ASCII letters in lower case (the keys of remote commands).
std::string StrLower(std::string_view s);
int StrToInt(const std::string& s);
double StrToDouble(const std::string& s);
// The text, or null for an empty string (one that holds nothing).
const char* StrTextOrNull(const std::string& s);
// Grow with zero characters or cut to n; 0 when the size is n afterwards.
int StrResize(std::string& s, std::size_t n);
// The first n characters (the whole when shorter).
std::string StrLeft(const std::string& s, std::size_t n);
// Append a line feed and the text, or assign the text when s is empty.
void StrAppendLine(std::string& s, const char* text);
// s becomes the 24-character local time text.
void TimeStamp24String(std::string& s);
// Every line end (LF, CR, or CR LF) becomes CR LF.
std::string CrLfNormalize(const std::string& s);
// The text without its carriage returns.
std::string RemoveCR(const std::string& s);
// The text without the blanks, tabs and line ends at either end.
std::string StrTrimmed(const std::string& s);
// Cuts the line feeds and carriage returns off the end of a zero-terminated
// text, in place.
void StrRemoveLineEnd(char* text);

// Paths. SplitPath returns the sum of the parts found: 16 drive (up to and
// with the first ':'), 8 folder (through the last separator), 4 name (up to
// the last '.', not counted when empty), 2 extension (the last '.' on). Both
// '\' and '/' separate folders. Outputs may be null; a null path empties them
// and returns 0.
int SplitPath(const char* path, std::string* drive, std::string* folder, std::string* name,
              std::string* extension);
// Drive and folder of the path (through the last separator).
void PathDirS(std::string& out, const char* path);
// The file name without its extension.
void PathNameS(std::string& out, const char* path);

// True when a file matching the stored path (wildcards * and ? in the last
// component) exists.
bool FileExists(const char* path);
// 0 when the stored path exists, -1 when not.
int FileAccessible(const char* path);
// The size of the first file matching the pattern, -1 when none.
std::int64_t FileFindFirst(const char* pattern);
// fopen of a stored path held in a string.
std::FILE* FileOpenS(const std::string& path, const char* mode);

// Reads up to n - 1 characters of a line (with its line feed) into s;
// returns the text, or null at the end of the file.
const char* StrReadLine(std::string& s, int n, std::FILE* file);
// Reads one whole line of any length (with its line feed); null at the end.
const char* ReadLineS(std::string& s, std::FILE* file);
