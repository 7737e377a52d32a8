// Paths as the program stores them (backslashes, drive letters, default
// folders written as Windows paths) mapped to the Linux file system at the
// moment a file is opened. Names keep the case they were given; an open that
// fails retries a name that differs only in case, component by component.
#pragma once
#include <cstdio>
#include <string>

namespace platform {

// Maps a stored path to a Linux path: '\' becomes '/', a leading drive
// ("c:") is dropped. A path below a known Windows program folder
// ("c:\zolta32\dat") becomes the same folder under the program folder
// ("<ProgramFolder>dat"). Relative paths stay relative.
std::string MapPath(const std::string& stored);

// Resolves a mapped path against the file system: when it does not exist as
// given, looks for each component with a case-insensitive match. Returns the
// path that exists, or the mapped path unchanged when none matches.
std::string ResolvePath(const std::string& stored);

// fopen of a stored path, mapped and resolved. The mode is a C mode string.
// Only regular files are opened: a folder, pipe or device is refused at once
// (errno EACCES), never waited on; reading opens without blocking, checks the
// type and only then reads.
// Without "b" the stream is a text stream as the program's files expect: a
// line feed written becomes a carriage return and a line feed, and a
// carriage return followed by a line feed reads as a line feed (a lone line
// feed reads as itself). "t" is accepted. Returns nullptr on failure.
std::FILE* OpenFile(const std::string& stored, const char* mode);

// Existence test of a stored path (mapped and resolved).
bool PathExists(const std::string& stored);

// Makes a folder (one level). 0 made, 1 already there, -1 failed.
int MakeFolder(const std::string& stored);

// The folder that relative names of files named by remote commands are
// taken from, as the process's current folder is on Windows: the folder set
// by SetCurrentFolder, else the data folder ("<program folder>dat/", made
// when missing). Never the folder the process was started in. Ends in '/'.
std::string CurrentFolder();

// Makes the folder (with any missing parents) and makes it the current
// folder; a relative name is taken from the current folder. False when it
// cannot be made.
bool SetCurrentFolder(const std::string& stored);

// A stored path given in full is returned as given; a relative one is put
// below the current folder.
std::string InCurrentFolder(const std::string& stored);

// Forgets the folder set (tests).
void ResetCurrentFolderForTests();

}  // namespace platform
