/*
 * Answers the controller's digital I/O commands and the matching control lines from the maps in
 * ControllerState. A command's arguments are taken from the raw frame, applied to those maps, and
 * answered with a status word followed by the data. Output writes are stored first and then passed
 * to the QM640 and load lock code, while input reads let the load lock update first. The control
 * lines work on the same maps, so a port byte set there is what the next port read returns.
 */
#include "ctlsim/sim_pio.h"

#include <cstdlib>
#include <sstream>

#include "ctlsim/sim_core.h"

namespace ctlsim {

namespace {

// Status word that opens the answer to each code handled here, even when the arguments were cut
// short.
constexpr std::uint32_t kSimPioAccepted = 0x400A;
constexpr int kBits = 200;

// The i-th 16-bit argument after the code; ok false past the frame's end.
int Arg16(const Frame& f, int i, bool* ok) {
  // Arguments start at byte 14 and take two bytes each, so argument 1 lies at byte 16.
  const std::size_t at = 14 + 2 * static_cast<std::size_t>(i);
  // The flag is cleared here but not set again, so one flag can collect the result of several
  // calls.
  if (at + 2 > f.raw.size()) {
    *ok = false;
    return 0;
  }
  // Low byte first, with sign: FF FF reads as -1. Callers that need a port address mask the result
  // with 0xFFFF.
  return static_cast<std::int16_t>(f.raw[at] | (f.raw[at + 1] << 8));
}

// Low byte first, so 0x400A goes out as 0A 40.
void SimPioPut16(std::vector<std::uint8_t>* out, int v) {
  out->push_back(static_cast<std::uint8_t>(v & 0xFF));
  out->push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Base 0 lets an address be typed as 0x300 or 768, but a leading 0 means octal, so "010" is 8.
// Empty text or trailing characters fail and leave out unchanged.
bool Integer(const std::string& text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0') return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

// The answer is appended to body. For an unknown code neither body nor text is touched.
bool AnswerDigitalIo(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                     std::string* text) {
  bool ok = true;
  std::ostringstream t;
  DigitalIo& io = s.io;
  switch (f.code) {
    case 0x0049: {  // read an input bit
      const int bit = Arg16(f, 0, &ok);
      // Has to run before the lookup, so that a level it changes shows in this answer.
      LoadLockInputsUpdate(s);
      t << bit;
      auto it = s.inputs.find(bit);
      SimPioPut16(body, kSimPioAccepted);
      // A bit outside the range or without an entry reads 0.
      SimPioPut16(body, bit >= 0 && bit < kBits && it != s.inputs.end() ? it->second : 0);
      break;
    }
    case 0x0050: {  // write an output bit
      // The third argument is logged but has no effect on the output.
      const int bit = Arg16(f, 0, &ok), state = Arg16(f, 1, &ok), zero = Arg16(f, 2, &ok);
      t << bit << ' ' << state << ' ' << zero;
      if (ok && bit >= 0 && bit < kBits) {
        // The map keeps the lowest bit alone, whereas the two calls below receive the state word
        // as it was sent.
        io.outputs[bit] = state & 1;
        Qm640OutputWritten(s, bit, state);
        LoadLockOutputWritten(s, bit, state);
      }
      SimPioPut16(body, kSimPioAccepted);
      break;
    }
    case 0x0052: {  // read a port byte
      const int port = Arg16(f, 0, &ok) & 0xFFFF;
      t << port;
      SimPioPut16(body, kSimPioAccepted);
      // Testing count first keeps a mere read from creating an entry through operator[].
      SimPioPut16(body, io.ports.count(port) ? io.ports[port] : 0);
      break;
    }
    case 0x0053: {  // write a port byte
      const int port = Arg16(f, 0, &ok) & 0xFFFF, byte = Arg16(f, 1, &ok);
      t << port << ' ' << byte;
      if (ok) io.ports[port] = byte & 0xFF;
      SimPioPut16(body, kSimPioAccepted);
      break;
    }
    case 0x6004:  // start of the board set-up
      // A new set-up forgets the boards but leaves the port bytes as they are.
      ++io.setups;
      io.boards.clear();
      SimPioPut16(body, kSimPioAccepted);
      break;
    case 0x6002: {  // configure a board: its configuration register reads back the byte
      const int board = Arg16(f, 0, &ok), base = Arg16(f, 1, &ok) & 0xFFFF, byte = Arg16(f, 2, &ok);
      t << board << ' ' << base << ' ' << byte;
      if (ok) {
        io.boards[board] = {base, byte};
        // A board with base 0x300 reads its byte back at port 0x303; the mask wraps the sum within
        // 16 bits.
        io.ports[(base + 3) & 0xFFFF] = byte & 0xFF;
      }
      SimPioPut16(body, kSimPioAccepted);
      break;
    }
    case 0x6019: {  // the I/O dump: each bit 2 when defined, | its state
      const int group = Arg16(f, 0, &ok), count = Arg16(f, 1, &ok);
      LoadLockInputsUpdate(s);
      t << group << ' ' << count;
      SimPioPut16(body, kSimPioAccepted);
      // Sends 200 words whatever group and count say. Where a number is both an output and an
      // input, the output's state is reported.
      for (int bit = 0; bit < kBits; ++bit) {
        int word = 0;
        if (auto o = io.outputs.find(bit); o != io.outputs.end()) {
          word = 2 | (o->second & 1);
        } else if (auto in = s.inputs.find(bit); in != s.inputs.end()) {
          word = 2 | (in->second & 1);
        }
        SimPioPut16(body, word);
      }
      break;
    }
    default: return false;
  }
  // A cut command is still answered as accepted, and the log text is where the cut shows.
  if (!ok) t << " (arguments cut)";
  *text = t.str();
  return true;
}

// Needs at least one word in w, since w[0] is read without a check.
bool ControlDigitalIo(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  DigitalIo& io = s.io;
  int a = 0, b = 0;
  if (w[0] == "out") {
    if (w.size() != 2 || !Integer(w[1], &a)) {
      *reply = "Error: out BIT";
    } else {
      *reply = std::to_string(io.outputs.count(a) ? io.outputs[a] : 0);
    }
    return true;
  }
  if (w[0] == "port") {
    if ((w.size() != 2 && w.size() != 3) || !Integer(w[1], &a) ||
        (w.size() == 3 && !Integer(w[2], &b))) {
      *reply = "Error: port ADDR [BYTE]";
    } else if (w.size() == 3) {
      io.ports[a & 0xFFFF] = b & 0xFF;
      *reply = "OK";
    } else {
      *reply = std::to_string(io.ports.count(a & 0xFFFF) ? io.ports[a & 0xFFFF] : 0);
    }
    return true;
  }
  if (w[0] == "pio") {
    std::ostringstream t;
    t << "setups=" << io.setups;
    // One entry per board as board:base,byte in decimal, such as 1:768,155.
    for (const auto& [board, v] : io.boards) t << ' ' << board << ':' << v[0] << ',' << v[1];
    *reply = t.str();
    return true;
  }
  return false;
}

}  // namespace ctlsim
