// Access to the two profile (INI) files: the instrument configuration
// "hardware.cnf" in the program folder, read key by key with a default and an
// optional trace, written key by key or only where a key is missing, and read
// as a merge of one key over several sections; and the settings file, read
// and written through typed field helpers that serve both directions under
// the exchange direction of core/settings_target.h.
#pragma once
#include <atomic>
#include <string>
#include <vector>

// "<program folder>hardware.cnf", formed by the first operation that needs
// it and kept for the rest of the run.
std::string HardwareCnfPath();

// When non-zero every configuration read is written to the diagnose log.
// The hardware initialisation sets it from "cnftracking" of "hardware".
extern std::atomic<int> HardwareCnfTrace;

// Reads section/key (room 3000 characters) with the default, trailing blanks
// of the default removed first. A null key lists the section's key names.
std::string HardwareCnfGet(const char* section, const char* key, const char* def);
std::string HardwareCnfGetS(const std::string& section, const std::string& key, const char* def);
std::string HardwareCnfGetSec(const std::string& section, const char* key, const char* def);

// Writes a key (a null value deletes it); non-zero on success.
int HardwareCnfPut(const char* section, const char* key, const char* value);
int HardwareCnfPutS(const std::string& section, const std::string& key, const std::string& value);
int HardwareCnfPutSK(const std::string& section, const std::string& key, const char* value);
// Writes the key only when absent: 1 when written, 0 when it was present.
int HardwareCnfPutIfMissing(const char* section, const char* key, const char* value);

// The key read over the sections in order, field by field: the default's
// fields first, each section that holds the key replacing the leading
// fields; joined with single blanks.
std::string HardwareCnfGetMerged(const std::vector<std::string>& sections, const std::string& key,
                                 const char* def);
std::string HardwareCnfGetMergedS(const std::vector<std::string>& sections, const std::string& key,
                                  const char* def);

// Settings field helpers. Writing (SettingsDirection 1) writes the variables;
// reading takes the key (or the default text when it is missing) and
// converts it; fields that do not convert leave their variables as they were
// (the conversion stops at the first failing field). Rooms count the
// terminator: 200 characters of room hold 199.
void SettingsXchgInt(const char* section, const char* key, const char* def, int* v);
void SettingsXchg2Int(const char* section, const char* key, const char* def, int* a, int* b);
void SettingsXchg3Int(const char* section, const char* key, const char* def, int* a, int* b, int* c);
void SettingsXchg5Int(const char* section, const char* key, const char* def, int* a, int* b, int* c,
                      int* d, int* e);
// Written with 6 significant digits, a whole number keeping its point ("5.");
// read from at most 19 characters.
void SettingsXchgDouble(const char* section, const char* key, const char* def, double* v);
void SettingsXchg2Double(const char* section, const char* key, const char* def, double* a,
                         double* b);
void SettingsXchg3Double(const char* section, const char* key, const char* def, double* a,
                         double* b, double* c);
void SettingsXchg4Double(const char* section, const char* key, const char* def, double* a,
                         double* b, double* c, double* d);
// Text as it stands (room 200).
void SettingsXchgText(const char* section, const char* key, const char* def, std::string& text);
// Text of room 500; an empty text is not written (the key stays as it is).
void SettingsXchgTextLong(const char* section, const char* key, const char* def,
                          std::string& text);
// Write direction only: when the key (or the default, room 2000) is not
// empty, writes it back followed by a blank and the text.
void SettingsAppendText(const char* section, const char* key, const char* def, const char* text);

// The number form of SettingsXchgDouble.
std::string SettingsDoubleText(double v);

// Gives the settings file write permission; 0 when no path is set or it
// fails, 1 when done.
int SettingsMakeWritable();
// The length of the section's list of key names (room 1000); 0 when the
// section is missing or empty.
int SettingsSectionExists(const char* section);

// Empties the list, then appends every maximal run of characters that holds
// no delimiter, in order.
void SplitTokens(const std::string& text, const char* delimiters, std::vector<std::string>& list);

// Forgets the configuration path and clears the trace switch (tests).
void ResetProfileFilesState();
