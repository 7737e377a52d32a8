// The detector diagnostics of the multichannel family's remote "Signal"
// query, which the hardware port hands here: "fouriernoise" (the noise
// statistics of repeated measurements and the noise-profile fit),
// "nlcorrect" and "rawdata".
#pragma once

#include <string>

// Runs the diagnostic named by query at revs revolutions per measurement;
// its reply (or "Error: ...") is the command's reply. False for a query
// that is not a diagnostic of this folder.
bool TqqDiagnosticQuery(const char* query, int revs);

// A file name a client gave for a diagnostic's output: a bare name (no
// folder part, no drive, not "." or "..") becomes the file of that name in
// the output folder (RemoteFilePath); anything else is refused with error
// set and an empty result.
std::string TqqDiagnosticFilePath(const std::string& named, std::string* error);
