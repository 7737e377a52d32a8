// Data exchange with Halvora through its data files: ".SE" (a grid of
// wavelengths and angles, or of wavelengths and angles at several sample
// positions) and ".iSE" (a grid of wavelengths and times). Both are a
// scrambled stream of 32-bit words.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The word stream over an open binary file.
class HalvoraStream {
 public:
  // file stays the caller's (not closed here).
  explicit HalvoraStream(std::FILE* file);
  // Writing.
  bool PutInt(std::int32_t v);
  bool PutFloat(float v);
  bool PutString(const std::string& text);
  bool PutByte(std::uint8_t b);
  // Completes the last word and writes the check word.
  bool Finish();
  // Reading: false at the end of the file (the value is then untouched).
  bool GetInt(std::int32_t& v);
  bool GetFloat(float& v);
  bool GetString(std::string& text);
  bool GetByte(std::uint8_t& b);
  std::uint32_t check() const { return check_; }

 private:
  bool PutRaw(std::uint8_t b);
  bool GetRaw(std::uint8_t& b);
  std::uint8_t word_[4] = {};
  int pos_ = 0;
  bool loaded_ = false;  // reading: word_ holds bytes still to consume
  std::uint32_t check_;
  std::FILE* file_;
};

// The last folders of the exchange.
struct HalvoraExchangeState {
  std::string exportFolder = "C:\\Halvora";
  std::string scanFolder = "C:\\ZOLTA32\\Tools\\Svoy\\Data";
  std::string importTarget;
};
extern HalvoraExchangeState HalvoraExchange;

// 1: the exchange is offered (every platform this program runs on).
int HalvoraAvailable();
// Menu commands 2033, 2032, 2034.
void HalvoraImportFiles();
void HalvoraExportFiles();
void HalvoraExportScan();
// Imports one file into a data file in targetFolder; 1 on success, 0 on
// failure (nothing is written then).
int HalvoraImportFile(const std::string& path, const std::string& targetFolder);
// Exports the current experimental set under the base name of path into
// the export folder; 1 on success.
int HalvoraExportFile(const std::string& path);
// Exports the "dtpt n.dat" files of scanFolder into one ".SE" file in the
// export folder; 1 on success.
int HalvoraExportScanFolder(const std::string& scanFolder);
// The first point of the current experimental set at exactly (wvl, x) whose
// type's class is cls (2 and 3 count as one); -1 when none.
int HalvoraFindPoint(float wvl, float x, int cls);
// Fresh folders (tests).
void HalvoraExchange_ResetForTests();
