// The options of a scan started by a remote command: its argument text
// (lower case, keys found anywhere in it) read into the live settings, the
// generator's and the monochromator's measurement settings.
#pragma once
#include <string>

// "spectroscan" and its kin (scan kind 0 standard, 1 translator, 2
// dynamic, 3 time-marked rotator). The file names of "opensettings=",
// "savesettings=" and "savefile=" are those of every remote file command
// (relative to the current folder, never a symbolic link, a method file's
// or a data file's extension); 0, or -1 when a name was refused or the
// method file could not be opened or saved: the reply then says why, and
// nothing was read or written.
int ScanParseArgs(int scanKind);
// The wavelength list and range keys every scan reads alike, into the live
// settings.
void ScanWvlListArgs();
// The scan style and the mapping keys; the style to use (0 spectral, 1
// map, 3 map with theta).
int ScanMapArgs(int defaultStyle);
// The checks every scan's "savefile=" passes (resolved as every remote file
// command, ".dat" added to a name without a dot, a data extension, never a
// symbolic link, a place the client may write): false with the reason
// shown. The first "key=" of the argument text whose value is a number
// that is not finite ("" when none).
bool ScanSaveFileAccepted(const std::string& name, std::string& path);
std::string ScanNonFiniteKey();
