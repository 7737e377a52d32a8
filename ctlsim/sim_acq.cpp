/*
 * Answers the acquisition, card, counter, gain and motor commands of the simulated controller and
 * reports the resulting state to the control port. A command's code picks a branch, which reads
 * its arguments from the frame in order, updates the ControllerState and appends a little-endian
 * reply that begins with the accepted word. The later replies and the "acq" control line read back
 * what earlier commands left in s.acq. A frame too short for its arguments is still answered as
 * accepted, but its argument values are not stored.
 */
#include "ctlsim/sim_acq.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "ctlsim/sim_core.h"

namespace ctlsim {

namespace {

constexpr int kAccepted = 0x400A;

// Appends the low bytes of v, lowest first, so kAccepted goes out as 0A 40. A negative value cast
// to unsigned keeps its two's complement bits; bytes may be at most 4, the width of v.
void SimAcqPut(std::vector<std::uint8_t>* out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Sends the same double n times. Copying the bits into an integer first makes the byte order low
// to high whatever the host's own order is.
void PutDoubles(std::vector<std::uint8_t>* out, int n, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < 8; ++i) out->push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Reads the arguments after the code in order; past the end ok is false.
class Args {
 public:
  explicit Args(const Frame& f) : f_(f) {}
  // Two-byte values are sign-extended, so FF FF reads as -1; callers that want 0..65535 mask the
  // result with 0xFFFF. A read past the end returns 0 and leaves the position alone, and ok()
  // stays false from then on even if a shorter read still fits.
  int Get(int bytes) {
    if (at_ + static_cast<std::size_t>(bytes) > f_.raw.size()) {
      ok_ = false;
      return 0;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(f_.raw[at_ + i]) << (8 * i);
    at_ += static_cast<std::size_t>(bytes);
    return bytes == 2 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
  }
  double GetDouble() {
    if (at_ + 8 > f_.raw.size()) {
      ok_ = false;
      return 0.0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(f_.raw[at_ + i]) << (8 * i);
    at_ += 8;
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
  }
  bool ok() const { return ok_; }

 private:
  const Frame& f_;
  // Offset in the raw frame of the first argument: a frame of 16 bytes holds exactly one two-byte
  // argument.
  std::size_t at_ = 14;
  bool ok_ = true;
};

// The buffer block of firmware 6258: 14 longs (the tenth: the points of the
// start information), two shorts, seven longs.
void BufferBlock(std::vector<std::uint8_t>* body, int points) {
  // The whole block takes 56 + 4 + 28 = 88 bytes.
  for (int i = 0; i < 14; ++i) SimAcqPut(body, static_cast<std::uint32_t>(i == 9 ? points : 0), 4);
  for (int i = 0; i < 2; ++i) SimAcqPut(body, 0, 2);
  for (int i = 0; i < 7; ++i) SimAcqPut(body, 0, 4);
}

}  // namespace

// Returns false for a code it does not handle, with body and text untouched. Otherwise text
// receives the decoded arguments.
bool AnswerAcquisition(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                       std::string* text) {
  AcquisitionState& a = s.acq;
  Args args(f);
  std::ostringstream t;
  switch (f.code) {
    case 0x8009:  // motors reset: the controller forgets its registrations
      s.motors.motors.clear();
      SimAcqPut(body, kAccepted, 2);
      break;
    case 0xD002:  // motors stop
      SimAcqPut(body, kAccepted, 2);
      break;
    case 0xB007:  // acquisition stop
      a.running = false;
      SimAcqPut(body, kAccepted, 2);
      break;
    case 0xB031: {  // card set-up
      const int card = args.Get(2), base = args.Get(2) & 0xFFFF, word = args.Get(2);
      t << card << ' ' << base << ' ' << word;
      // The check comes after all three reads, so a cut frame cannot store a card with zeros in
      // place of its missing words.
      if (args.ok()) a.cards[card] = {base, word};
      SimAcqPut(body, kAccepted, 2);
      break;
    }
    case 0xB032: {  // DMA list: taken as given, the first number limited to 0..3
      std::array<int, 4> list{};
      for (int& v : list) v = args.Get(2);
      // A first number of 7 becomes 3 and -1 becomes 0; the text and the stored list both show the
      // limited value.
      list[0] = std::clamp(list[0], 0, 3);
      t << list[0] << ' ' << list[1] << ' ' << list[2] << ' ' << list[3];
      if (args.ok()) a.dma_list = list;
      SimAcqPut(body, kAccepted, 2);
      // Echoes the stored list, not the one just read: after a cut frame the reply carries the
      // previous list.
      for (int v : a.dma_list) SimAcqPut(body, static_cast<std::uint32_t>(v), 2);
      break;
    }
    case 0xB000: {  // acquisition start and motor ramp
      const int base = args.Get(2) & 0xFFFF, dma = args.Get(2), intr = args.Get(2),
                points = args.Get(2);
      const int ctr2a = args.Get(4), ctr2b = args.Get(4), ctr0 = args.Get(4);
      t << base << ' ' << dma << ' ' << intr << ' ' << points << ' ' << ctr2a << ' ' << ctr2b << ' '
        << ctr0;
      // The start counts even when the arguments are cut; only the counters below depend on a
      // complete frame.
      a.running = true;
      ++a.starts;
      // The frame carries counter 0 last, but the array holds it first, the order that 0xB001,
      // 0xB002 and the "acq" line index by.
      if (args.ok()) a.counters = {ctr0, ctr2a, ctr2b};
      SimAcqPut(body, kAccepted, 2);
      SimAcqPut(body, 0, 2);  // error code
      SimAcqPut(body, 0, 2);
      if (LayoutVersion(s) >= 6258) {
        BufferBlock(body, points);
        // Pads the reply with zeros to 356 bytes in total: 6 for the three words above and 350 for
        // the block, of which BufferBlock fills the first 88.
        body->resize(6 + 350, 0);
      }
      break;
    }
    case 0xB001: {  // counter 0: previous, new, delay, steps
      const long previous = static_cast<std::int32_t>(args.Get(4)),
                 value = static_cast<std::int32_t>(args.Get(4));
      const int delay = args.Get(2), steps = args.Get(2);
      t << previous << ' ' << value << ' ' << delay << ' ' << steps;
      // The comma operator keeps both the assignment and the count under the if. The previous
      // value sent is only shown in the text, not compared with the stored one.
      if (args.ok()) a.counters[0] = value, ++a.counter_commands;
      SimAcqPut(body, kAccepted, 2);
      break;
    }
    case 0xB002: {  // counters 1 and 2: new values, delay; from 6257 the previous ones, steps
      const long v1 = static_cast<std::int32_t>(args.Get(4)),
                 v2 = static_cast<std::int32_t>(args.Get(4));
      const int delay = args.Get(2);
      t << v1 << ' ' << v2 << ' ' << delay;
      // From this firmware on the extra arguments are required: without them the frame counts as
      // cut and neither counter changes.
      if (s.firmware >= 6257) {
        const long p1 = static_cast<std::int32_t>(args.Get(4)),
                   p2 = static_cast<std::int32_t>(args.Get(4));
        t << ' ' << p1 << ' ' << p2 << ' ' << static_cast<std::int16_t>(args.Get(2));
      }
      if (args.ok()) a.counters[1] = v1, a.counters[2] = v2, ++a.counter_commands;
      SimAcqPut(body, kAccepted, 2);
      break;
    }
    case 0xB028: {  // card order: card 0 first (bit 1 clear), then card 1 (bit 1 set)
      SimAcqPut(body, kAccepted, 2);
      SimAcqPut(body, 0, 2);
      if (LayoutVersion(s) >= 6258) BufferBlock(body, 0);
      for (int w : {0, 2, 2, 2}) SimAcqPut(body, static_cast<std::uint32_t>(w), 2);
      break;
    }
    case 0xB021: {  // finishing
      const int v = args.Get(2);
      t << v;
      SimAcqPut(body, kAccepted, 2);
      SimAcqPut(body, 0, 2);
      break;
    }
    case 0xB003: {  // gain: the family's word, then the index
      const int family = args.Get(2), index = args.Get(2);
      t << family << ' ' << index;
      if (args.ok()) a.gain = index;
      SimAcqPut(body, kAccepted, 2);
      break;
    }
    case 0xB013: {  // gain tables cleared: a word and 32 values, answered with 32 zeros
      const int word = args.Get(2);
      // The values are read only to check that the frame is long enough; a shorter one leaves the
      // gain tables standing.
      for (int k = 0; k < 32; ++k) args.GetDouble();
      t << word;
      if (args.ok()) a.gain_tables.clear();
      SimAcqPut(body, kAccepted, 2);
      PutDoubles(body, 32, 0.0);
      break;
    }
    case 0xB029: {  // a channel's gain table: count and 32 (value, bits), or -1
      const int channel = args.Get(2), count = args.Get(2);
      std::vector<std::pair<double, int>> table;
      // With a count of 1 to 31 the frame has all 32 slots of 12 bytes, so all are read and only
      // the first count are kept. Any other count, such as -1, reads no slots and leaves the table
      // empty, which clears the channel.
      if (count >= 1 && count < 32)
        for (int k = 0; k < 32; ++k) {
          const double value = args.GetDouble();
          const int bits = args.Get(4);
          if (k < count) table.emplace_back(value, bits);
        }
      t << channel << ' ' << count;
      if (args.ok()) a.gain_tables[channel] = table;
      // The reply shows what is stored after the command, so a cut frame gets the channel's
      // earlier table back. Looking up a channel not yet known creates an empty entry for it,
      // which "acq" then lists with size 0.
      const std::vector<std::pair<double, int>>& held = a.gain_tables[channel];
      SimAcqPut(body, kAccepted, 2);
      SimAcqPut(body, static_cast<std::uint32_t>(channel), 2);
      SimAcqPut(body, static_cast<std::uint32_t>(held.size()), 2);
      // Always sends 32 slots, zeros after the last entry, so the reply is 6 + 32 * 12 = 390 bytes
      // whatever the table's size.
      for (std::size_t k = 0; k < 32; ++k) {
        const bool entry = k < held.size();
        PutDoubles(body, 1, entry ? held[k].first : 0.0);
        SimAcqPut(body, static_cast<std::uint32_t>(entry ? held[k].second : 0), 4);
      }
      break;
    }
    default: return false;
  }
  if (!args.ok()) t << " (arguments cut)";
  *text = t.str();
  return true;
}

// Needs at least one word in w. Returns false for another keyword so that the caller can tell the
// line was not taken; it only reads the state.
bool ControlAcquisition(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  if (w[0] != "acq") return false;
  const AcquisitionState& a = s.acq;
  std::ostringstream t;
  t << "running=" << a.running << " starts=" << a.starts << " gain=" << a.gain;
  t << " counters=" << a.counters[0] << ',' << a.counters[1] << ',' << a.counters[2]
    << " countercommands=" << a.counter_commands;
  for (const auto& [channel, table] : a.gain_tables)
    t << " gains" << channel << '=' << table.size();
  t << " dma=" << a.dma_list[0] << ',' << a.dma_list[1] << ',' << a.dma_list[2] << ','
    << a.dma_list[3];
  // Each card prints as its base, 0 to 65535, and then its signed word.
  for (const auto& [card, v] : a.cards) t << " card" << card << '=' << v[0] << ',' << v[1];
  *reply = t.str();
  return true;
}

}  // namespace ctlsim
