// The remote-command arguments the data-file commands read: the options of
// a reading and the "file=" path. Keys are looked for in the lower-cased
// argument text; the file name keeps the case the client wrote.
#pragma once
#include <string>

// True while a remote command runs and its arguments hold the key.
bool DataArgHasKey(const char* key);
// The number after the key; false (target unchanged) when absent.
bool DataArgDouble(const char* key, double& out);
// A flag word: present, or "name=" with a non-zero value.
bool DataArgFlag(const char* name);
// The value of "file=", as written; false when absent.
bool DataArgFileName(std::string& path);
