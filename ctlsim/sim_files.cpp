/*
 * Answers the controller's file-transfer commands: blocks are written to and read from a host
 * folder standing in for drives c: and d:, copied files are checked by checksum, and a reprogram
 * or restart is accepted from the file last written. Arguments are decoded in frame order, the
 * drive path is mapped to a host path, and the reply body is built little-endian while a log text
 * is gathered. The commands share last_written: a block write sets it, a reprogram needs it, and
 * an accepted image or a failed copy clears it. Control lines read back a stored file's size and
 * hash and the count of reprograms.
 */
#include "ctlsim/sim_files.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ctlsim/sim_core.h"
#include "platform/profile.h"
#include "platform/sha256.h"

namespace ctlsim {

namespace {

constexpr int kSimFilesAccepted = 0x400A;
constexpr int kRefused = 0x4015;
// Bounds the block a read may request; a larger one gets error 1 before any buffer is sized from
// it.
constexpr int kMaxBlock = 32000;

std::uint32_t SimFilesLe(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

// Low byte first: 0x400A in 2 bytes goes out as 0A 40.
void SimFilesPut(std::vector<std::uint8_t>* out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The arguments of a frame in order; past its end every read fails.
class SimFilesArgs {
 public:
  // Keeps a reference, so the frame must outlive this reader.
  explicit SimFilesArgs(const Frame& f) : f_(f) {}
  // A 2-byte value is sign-extended, 0xFFFF giving -1, so callers that want the unsigned word mask
  // it with 0xFFFF. A read past the end returns 0 and leaves the position where it was.
  std::int32_t Int(int bytes) {
    if (at_ + bytes > f_.raw.size()) return ok_ = false, 0;
    const std::uint32_t v = SimFilesLe(f_.raw.data() + at_, bytes);
    at_ += static_cast<std::size_t>(bytes);
    return bytes == 2 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
  }
  // A 4-byte count, then that many bytes, padded to an even length: a count of 5 moves the
  // position by 6. The bytes may contain zeros, which is why block data is taken as it is and only
  // names go through Name.
  std::string Str() {
    const std::int32_t n = Int(4);
    if (!ok_ || n < 0 || at_ + static_cast<std::size_t>(n) > f_.raw.size()) return ok_ = false, "";
    std::string out(reinterpret_cast<const char*>(f_.raw.data() + at_),
                    static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n) + static_cast<std::size_t>(n % 2);
    return out;
  }
  // Once false it stays false, so a caller can read all its arguments and test once at the end.
  bool ok() const { return ok_; }

 private:
  const Frame& f_;
  // Arguments start at byte 14 of the raw frame.
  std::size_t at_ = 14;
  bool ok_ = true;
};

// A counted name arrives with its terminating zero counted.
std::string Name(const std::string& counted) {
  const std::size_t zero = counted.find('\0');
  return zero == std::string::npos ? counted : counted.substr(0, zero);
}

bool ReadAll(const std::string& path, std::vector<std::uint8_t>* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  std::uint8_t buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

// Reprogramming (0x6102) or a restart (0xFFFF) from the file last written:
// accepted only for an image the table lists. A restart with nothing
// copied restarts the program the controller runs.
void Reprogram(ControllerState& s, bool restart, std::vector<std::uint8_t>* body,
               std::ostringstream& t) {
  SimFiles& files = s.files;
  std::string hash;
  if (restart && files.last_written.empty()) {
    // A restart of the program it runs.
    t << "restart away " << files.reprogram_ms << " ms";
    files.outage_ms = files.reprogram_ms;
    // -1 stands for no new firmware, in contrast to the listed number an accepted image sets
    // below.
    files.next_firmware = -1;
    ++files.reprograms;
    SimFilesPut(body, kSimFilesAccepted, 2);
    return;
  }
  // A refusal here or below keeps last_written, so a later restart tries the same file again
  // instead of restarting the running program.
  if (files.last_written.empty() || !platform::Sha256File(files.last_written, &hash)) {
    t << "no image";
    SimFilesPut(body, kRefused, 2);
    return;
  }
  auto it = files.images.find(hash);
  if (it == files.images.end()) {
    t << "image not listed " << hash;
    SimFilesPut(body, kRefused, 2);
    return;
  }
  t << "image " << hash << " firmware " << it->second << " away " << files.reprogram_ms << " ms";
  files.outage_ms = files.reprogram_ms;
  files.next_firmware = it->second;
  // The image is used up: a following restart takes the branch above, and a following 0x6102 is
  // refused until another file is written.
  files.last_written.clear();
  ++files.reprograms;
  SimFilesPut(body, kSimFilesAccepted, 2);
}

}  // namespace

void LoadFilesConfig(SimFiles& files, const std::string& path) {
  const std::string seconds = platform::ProfileGet("CtlSim", "ReprogramSeconds", "", path);
  // Fractions count: "2.5" gives 2500 ms. A missing key keeps the present value, and a negative
  // one becomes 0 below.
  if (!seconds.empty()) files.reprogram_ms = static_cast<int>(std::atof(seconds.c_str()) * 1000.0);
  if (files.reprogram_ms < 0) files.reprogram_ms = 0;
  std::vector<char> buf(65536);
  const std::size_t n = platform::ProfileGetSection("CtlSimImages", buf.data(), buf.size(), path);
  // The section comes as zero-terminated "key=value" strings one after another, with an empty
  // string marking the end.
  for (std::size_t at = 0; at < n && buf[at] != 0;) {
    const std::string entry(buf.data() + at);
    at += entry.size() + 1;
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string hash;
    // The table is searched by exact string, so the key is stored without blanks and in lower
    // case. A hash listed twice keeps its last firmware number.
    for (char c : entry.substr(0, eq))
      if (c != ' ') hash += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    files.images[hash] = std::atoi(entry.c_str() + eq + 1);
  }
}

// Maps "D:\x.bin" to store + "d/x.bin"; an empty result means refused. Only a plain file name
// directly under c: or d: passes, so no name can climb out of the folder. The drive letter is
// appended to store directly, so store has to end in a slash for the folder to lie inside it.
std::string StorePath(const SimFiles& files, const std::string& name) {
  if (files.store.empty() || name.size() < 4 || name[1] != ':' || name[2] != '\\') return "";
  const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  if (drive != 'c' && drive != 'd') return "";
  const std::string rest = name.substr(3);
  // The explicit length 4 puts the zero byte into the forbidden set; without it the literal would
  // end before that byte.
  if (rest.empty() || rest == "." || rest == ".." ||
      rest.find_first_of(std::string("/\\:\0", 4)) != std::string::npos)
    return "";
  const std::string folder = files.store + drive + "/";
  ::mkdir(files.store.c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  return folder + rest;
}

// XOR of little-endian 16-bit words, an odd last byte taken with a high byte of 0: from sum 0,
// bytes 01 02 03 give 0201 ^ 0003 = 0202. Passing a result back in as sum continues over a further
// block only if the earlier block had an even length.
std::uint16_t BlockChecksum(std::uint16_t sum, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 2) {
    const unsigned lo = p[i], hi = i + 1 < n ? p[i + 1] : 0u;
    sum = static_cast<std::uint16_t>(sum ^ (lo | (hi << 8)));
  }
  return sum;
}

// The leading status word says accepted even when a file operation fails; the outcome is in the
// word after it. An unknown code returns false with body and text untouched.
bool AnswerFiles(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                 std::string* text) {
  SimFiles& files = s.files;
  SimFilesArgs a(f);
  std::ostringstream t;
  switch (f.code) {
    case 0x6100: {  // write one block
      // Each declarator is finished before the next begins, so the three reads follow the frame's
      // order.
      const std::string name = Name(a.Str()), mode = Name(a.Str()), data = a.Str();
      const std::string path = StorePath(files, name);
      t << '"' << name << "\" " << mode << ' ' << data.size();
      int error = 0;
      std::size_t written = 0;
      // Error 1 is a refused argument, error 2 a failure of the host file.
      if (!a.ok() || path.empty() || (mode != "wb" && mode != "ab")) {
        error = 1;
      } else if (std::FILE* out = std::fopen(path.c_str(), mode == "wb" ? "wb" : "ab")) {
        written = std::fwrite(data.data(), 1, data.size(), out);
        if (std::fclose(out) != 0 || written != data.size()) error = 2;
        files.last_written = path;
      } else {
        error = 2;
      }
      SimFilesPut(body, kSimFilesAccepted, 2);
      SimFilesPut(body, static_cast<std::uint32_t>(error), 2);
      SimFilesPut(body, static_cast<std::uint32_t>(written), 4);
      break;
    }
    case 0x6101: {  // read one block
      const std::string name = Name(a.Str());
      const std::int32_t offset = a.Int(4), block = a.Int(4);
      const std::string path = StorePath(files, name);
      t << '"' << name << "\" " << offset << ' ' << block;
      std::vector<std::uint8_t> data;
      int error = 0;
      if (!a.ok() || path.empty() || offset < 0 || block < 0 || block > kMaxBlock) {
        error = 1;
      } else if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        data.resize(static_cast<std::size_t>(block));
        std::size_t n = 0;
        // Reading at or past the end is no error: offset 64000 with block 32000 in a 70000-byte
        // file returns 6000 bytes, and an offset beyond the end returns none.
        if (std::fseek(in, offset, SEEK_SET) == 0) n = std::fread(data.data(), 1, data.size(), in);
        data.resize(n);
        std::fclose(in);
      } else {
        error = 2;
      }
      SimFilesPut(body, kSimFilesAccepted, 2);
      SimFilesPut(body, static_cast<std::uint32_t>(error), 2);
      SimFilesPut(body, static_cast<std::uint32_t>(data.size()), 4);
      // The second count begins a counted, even-padded field, the same form SimFilesArgs::Str
      // reads.
      SimFilesPut(body, static_cast<std::uint32_t>(data.size()), 4);
      body->insert(body->end(), data.begin(), data.end());
      if (data.size() % 2) body->push_back(0);
      break;
    }
    case 0x6103: {  // check a transferred file
      const int sub = a.Int(2) & 0xFFFF;
      const std::string name = Name(a.Str());
      const std::int32_t size = a.Int(4);
      const int sum = a.Int(2) & 0xFFFF;
      const std::string path = StorePath(files, name);
      std::vector<std::uint8_t> data;
      const bool have = a.ok() && !path.empty() && ReadAll(path, &data);
      const std::uint16_t mine = BlockChecksum(0xAAAA, data.data(), data.size());
      // Requiring have keeps a missing file from agreeing with a claimed size of 0 and sum AAAA,
      // which is what the empty data would yield.
      const bool agree = have && static_cast<std::size_t>(size) == data.size() && mine == sum;
      char hex[32];
      std::snprintf(hex, sizeof hex, "%04X %04X", sub, sum);
      t << hex << " \"" << name << "\" " << size << (agree ? " agrees" : " differs");
      SimFilesPut(body, kSimFilesAccepted, 2);
      SimFilesPut(body, agree ? 0u : 1u, 2);
      SimFilesPut(body, static_cast<std::uint32_t>(data.size()), 4);
      SimFilesPut(body, mine, 2);
      break;
    }
    case 0x6102:  // reprogram from the image just copied
    case 0xFFFF:  // restart with the program just copied
      Reprogram(s, f.code == 0xFFFF, body, t);
      break;
    case 0xA5AF:  // a program copy failed
      // Forgets the partial image, so 0x6102 is then refused and 0xFFFF restarts the running
      // program.
      files.last_written.clear();
      SimFilesPut(body, kSimFilesAccepted, 2);
      break;
    default: return false;
  }
  if (!a.ok()) t << " (arguments cut)";
  *text = t.str();
  return true;
}

// Needs at least one word. True means the line was handled, including with an error reply; false
// leaves reply untouched.
bool ControlFiles(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  if (w[0] == "file") {
    std::string hash;
    const std::string path = w.size() == 2 ? StorePath(s.files, w[1]) : "";
    std::vector<std::uint8_t> data;
    if (path.empty() || !ReadAll(path, &data)) {
      *reply = "Error: file NAME (d:\\x or c:\\x, stored)";
    } else {
      *reply = std::to_string(data.size()) + " " + platform::Sha256Hex(data.data(), data.size());
    }
    return true;
  }
  if (w[0] == "reprograms") {
    *reply = std::to_string(s.files.reprograms);
    return true;
  }
  return false;
}

}  // namespace ctlsim
