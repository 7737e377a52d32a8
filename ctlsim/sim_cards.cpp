/*
 * Simulates port reads and writes on two cross-wired digital I/O cards and on an analog input card
 * with its helper I/O card. LoadCardsConfig gives the cards their base addresses, and AnswerCards
 * maps an address to a latch, a control word or an analog register in the shared SimCards state. A
 * conversion is computed when it is started, from the helper card's latches, and is kept until a
 * later read fetches it. ControlCards puts faults into that same state. Nothing here locks:
 * Simulator calls these functions with its mutex held.
 */
#include "ctlsim/sim_cards.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "ctlsim/sim_core.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

constexpr int kSimCardsAccepted = 0x400A;
constexpr double kNominal[16] = {1, 10, 100, 1000, 2, 20, 200, 2000,
                                 4, 40, 400, 4000, 8, 80, 800, 8000};  // by code

void Put16(std::vector<std::uint8_t>* out, int v) {
  out->push_back(static_cast<std::uint8_t>(v & 0xFF));
  out->push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Arguments start at byte 14, so i = 1 reads bytes 16 and 17, low byte first. A missing argument
// reads as 0. The result is sign-extended, which is why AnswerCards masks it back to an unsigned
// address.
int Arg16(const Frame& f, int i) {
  const std::size_t at = 14 + 2 * static_cast<std::size_t>(i);
  if (at + 2 > f.raw.size()) return 0;
  return static_cast<std::int16_t>(f.raw[at] | (f.raw[at + 1] << 8));
}

// The 8255 direction bits: port A input (bit 4), B (bit 1), C low (bit 0),
// C high (bit 3). A mask of the input bits of a port.
int InputMask(const SimIoCard& c, int port) {
  const int w = c.control;
  if (port == 0) return w & 0x10 ? 0xFF : 0;
  if (port == 1) return w & 0x02 ? 0xFF : 0;
  return (w & 0x01 ? 0x0F : 0) | (w & 0x08 ? 0xF0 : 0);
}

// A negative base means the card is absent. Offset 3 is the control port, so *port can be 3, which
// is no index into latch. When nothing matches, *port is left unchanged.
SimIoCard* IoCardAt(SimCards& c, int address, int* port) {
  for (SimIoCard* card : {&c.io[0], &c.io[1], &c.ad_io}) {
    if (card->base >= 0 && address >= card->base && address <= card->base + 3) {
      *port = address - card->base;
      return card;
    }
  }
  return nullptr;
}

// What a wired pair card reads on a port: its own latch on output bits,
// the partner's latch on input bits (a stuck wire forces its bit).
int PairRead(SimCards& c, int which, int port) {
  const SimIoCard& me = c.io[which];
  const SimIoCard& other = c.io[1 - which];
  const int in = InputMask(me, port);
  // Where both ends are inputs nobody drives the wire, and the bit reads 0.
  int v = (me.latch[port] & ~in) | (other.latch[port] & in & ~InputMask(other, port));
  // Stuck bits count through the three ports: 10 is bit 2 of port B. The sign test is needed
  // because -1 / 8 is 0 in C++, so "no stuck wire" would otherwise match port A.
  if (c.stuck_bit >= 0 && c.stuck_bit / 8 == port) {
    const int bit = 1 << (c.stuck_bit % 8);
    v = c.stuck_level ? (v | bit) : (v & ~bit);
  }
  return v & 0xFF;
}

// The test source: the DAC code of the helper card's ports, routed to the
// multiplexer channel in the high half of its port B.
double SourceVolts(const SimCards& c, int mux) {
  // With port B = 0x2C and port A = 0 the code is 0xC00 = 3072 on channel 2. That gives 3072 *
  // 0.004883 - 10, about 5 V; every other channel reads 0 V.
  const int u = ((c.ad_io.latch[1] & 0x0F) << 8) | (c.ad_io.latch[0] & 0xFF);
  const int channel = (c.ad_io.latch[1] >> 4) & 0x07;
  return channel == mux ? u * 0.004883 - 10.0 : 0.0;
}

void Convert(SimCards& c) {
  const int code = c.ad_gain_code & 15;
  const double g = c.gain[code] * (1.0 + c.error[code] / 100.0);
  const double volts = SourceVolts(c, (c.ad_mux >> 4) & 7) * g;
  // About 5 V at gain 1 gives 3072 again, stored as 0xC000. At gain 10 the 50 V would exceed the
  // range and is held at 4095, stored as 0xFFF0.
  long n = std::lround((volts + 10.0) / 0.004883);
  if (n < 0) n = 0;
  if (n > 4095) n = 4095;
  c.ad_result = static_cast<int>(n) << 4;
}

}  // namespace

void LoadCardsConfig(SimCards& c, const std::string& path) {
  for (int i = 0; i < 16; ++i) c.gain[i] = kNominal[i];
  auto get = [&](const char* key) { return platform::ProfileGet("CtlSimCards", key, "", path); };
  int a = -1, b = -1;
  // Both addresses must parse, or neither card is installed. %i also takes hexadecimal with a 0x
  // prefix.
  if (std::sscanf(get("IoCards").c_str(), "%i %i", &a, &b) == 2) c.io[0].base = a, c.io[1].base = b;
  const std::string ad = get("AdCard"), ad_io = get("AdIoCard");
  if (!ad.empty()) c.ad = static_cast<int>(std::strtol(ad.c_str(), nullptr, 0));
  if (!ad_io.empty()) c.ad_io.base = static_cast<int>(std::strtol(ad_io.c_str(), nullptr, 0));
  for (int i = 0; i < 16; ++i) {
    const std::string g = get(("Gain" + std::to_string(i)).c_str());
    if (!g.empty()) c.gain[i] = std::atof(g.c_str());
  }
}

// A false return leaves body and text untouched, so Simulator::Answer can offer the frame to its
// next handler.
bool AnswerCards(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                 std::string* text) {
  if (f.code != 0x0052 && f.code != 0x0053) return false;
  SimCards& c = s.cards;
  const int address = Arg16(f, 0) & 0xFFFF, value = Arg16(f, 1) & 0xFF;
  const bool write = f.code == 0x0053;
  int port = 0;
  SimIoCard* card = IoCardAt(c, address, &port);
  const bool analog = c.ad >= 0 && address >= c.ad && address <= c.ad + 11;
  if (!card && !analog) return false;
  std::ostringstream t;
  t << address;
  if (write) t << ' ' << value;
  int answer = 0;
  if (card) {
    // Reading the control port gives the fuse bits, not the control word. Writing it changes
    // directions and keeps the latches.
    if (port == 3) {
      if (write) card->control = value;
      answer = card->fuses;
    } else if (write) {
      card->latch[port] = value;
    } else if (card == &c.ad_io) {
      // Port C's high half reads the analog card's digital output.
      answer = card->latch[port];
      if (port == 2) answer = (answer & 0x0F) | ((c.ad_dout & 0x0F) << 4);
    } else {
      answer = PairRead(c, card == &c.io[0] ? 0 : 1, port);
    }
  } else {
    const int reg = address - c.ad;
    if (write) {
      // The conversion uses the multiplexer, gain code and DAC latches as they stand now. They
      // must be written before the 15, and later changes do not alter the stored result.
      if (reg == 0 && value == 15) Convert(c);
      if (reg == 2) c.ad_mux = value;
      if (reg == 3) c.ad_dout = value & 0x0F;
      if (reg == 9) c.ad_config = value;
      if (reg == 11) c.ad_gain_code = value & 0x0F;
    } else if (reg == 0) {
      answer = c.ad_result;
    } else if (reg == 3) {
      answer = c.ad_io.latch[0] & 0x0F;  // the digital input, wired from port A
    } else if (reg == 11) {
      answer = c.ad_fuses;
    }
  }
  Put16(body, kSimCardsAccepted);
  // A write is answered with the status word alone, a read with the status and a 16-bit value.
  if (!write) Put16(body, answer);
  *text = t.str();
  return true;
}

// True means the line was a cards command, even when the reply is an error. The caller must pass
// at least one word.
bool ControlCards(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  if (w[0] != "cards") return false;
  SimCards& c = s.cards;
  auto number = [&](std::size_t i, bool* ok) {
    char* end = nullptr;
    const long v = i < w.size() ? std::strtol(w[i].c_str(), &end, 0) : 0;
    *ok = i < w.size() && end && *end == 0;
    return static_cast<int>(v);
  };
  bool ok1 = false, ok2 = false;
  const std::string what = w.size() > 1 ? w[1] : "";
  if (what == "stuck") {
    const int bit = number(2, &ok1);
    // The level may be left out and is then 0, which lets "cards stuck -1" work without one.
    const int level = w.size() > 3 ? number(3, &ok2) : (ok2 = true, 0);
    // The comma expression stores the reply and then returns true; the returns below use the same
    // form.
    if (!ok1 || !ok2 || bit < -1 || bit > 23) return *reply = "Error: cards stuck BIT 0|1", true;
    c.stuck_bit = bit, c.stuck_level = level & 1;
    return *reply = "OK", true;
  }
  if (what == "fuse") {
    const int address = number(2, &ok1);
    const std::string fuse = w.size() > 3 ? w[3] : "";
    SimIoCard* cards[] = {&c.io[0], &c.io[1], &c.ad_io};
    // A missing fuse clears its own bit and the "all present" bit: vcc turns 0xE4 into 0xC0.
    // Faults add up until "ok" restores the byte.
    for (SimIoCard* card : cards) {
      if (!ok1 || card->base != address) continue;
      if (fuse == "ok")
        card->fuses = 0xE4;
      else if (fuse == "vcc")
        card->fuses &= ~0x24;
      else if (fuse == "+12")
        card->fuses &= ~0x44;
      else if (fuse == "-12")
        card->fuses &= ~0x84;
      else
        return *reply = "Error: cards fuse ADDR vcc|+12|-12|ok", true;
      return *reply = "OK", true;
    }
    if (ok1 && address == c.ad) {
      if (fuse == "ok")
        c.ad_fuses = 0xE0;
      else if (fuse == "vcc")
        c.ad_fuses &= ~0xA0;
      else if (fuse == "+40")
        c.ad_fuses &= ~0xC0;
      else
        return *reply = "Error: cards fuse ADDR vcc|+40|ok", true;
      return *reply = "OK", true;
    }
    return *reply = "Error: no card at that address", true;
  }
  if (what == "gainerror") {
    const int code = number(2, &ok1);
    const double percent = w.size() > 3 ? std::atof(w[3].c_str()) : 0.0;
    if (!ok1 || code < 0 || code > 15 || w.size() != 4)
      return *reply = "Error: cards gainerror CODE PERCENT", true;
    // Convert applies this on top of the true gain: 5 makes a gain of 10 act as 10.5.
    c.error[code] = percent;
    return *reply = "OK", true;
  }
  if (what == "dac") {
    const int u = ((c.ad_io.latch[1] & 0x0F) << 8) | (c.ad_io.latch[0] & 0xFF);
    *reply = std::to_string(u) + " channel " + std::to_string((c.ad_io.latch[1] >> 4) & 7);
    return true;
  }
  *reply = "Error: cards stuck|fuse|gainerror|dac";
  return true;
}

}  // namespace ctlsim
