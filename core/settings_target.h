// Where the settings field helpers read and write: the settings file path
// ("<program folder>zolta.cnf", set by the settings exchange) and the
// exchange direction (1 write, 0 read). Set by the caller of the exchange.
#pragma once
#include <atomic>
#include <string>

extern std::string SettingsFilePath;
extern std::atomic<int> SettingsDirection;

// Empties the path and sets the direction to read (tests).
void ResetSettingsTarget();
