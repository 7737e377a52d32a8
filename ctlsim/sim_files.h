// The simulator's controller file store and reprogramming: files the
// program copies to or from the controller ("d:\\name" and "c:\\name", kept
// under the store folder as d/name and c/name; no name leaves it), their
// size and checksum check, and the reprogramming from a stored image or a
// restart with a stored program. An image or program is taken only when
// its SHA-256 is listed in [CtlSimImages] of the instrument file (hash =
// firmware version it brings); the link and its listener are then away for
// [CtlSim] ReprogramSeconds and come back with that version. A restart
// (0xFFFF) with nothing copied since takes the link away the same time and
// keeps the version.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ctlsim {

struct Frame;
struct ControllerState;

struct SimFiles {
  std::string store;                  // folder, ending in '/'
  std::map<std::string, int> images;  // SHA-256 (lower-case hex) -> firmware version
  int reprogram_ms = 2000;
  std::string last_written;  // the store path of the file the last 0x6100 wrote
  // Set by an accepted 0x6102 or 0xFFFF: how long the link stays away and
  // the version it comes back with (-1 unchanged).
  int outage_ms = 0;
  int next_firmware = -1;
  int reprograms = 0;  // accepted reprogrammings and restarts
};

// [CtlSim] ReprogramSeconds and [CtlSimImages].
void LoadFilesConfig(SimFiles& files, const std::string& path);
// The store path of a controller name, "" when it names none ("d:\\x" or
// "c:\\x" with x a plain file name).
std::string StorePath(const SimFiles& files, const std::string& name);
// The block checksum: 0xAAAA XORed with every little-endian 16-bit word,
// an odd byte paired with a zero byte.
std::uint16_t BlockChecksum(std::uint16_t sum, const std::uint8_t* p, std::size_t n);

bool AnswerFiles(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                 std::string* text);
// "files" (the store's names and sizes), "file NAME" (size and SHA-256 of
// a stored file).
bool ControlFiles(ControllerState& s, const std::vector<std::string>& words, std::string* reply);

}  // namespace ctlsim
