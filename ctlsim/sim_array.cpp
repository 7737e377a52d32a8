/*
 * Handles two array commands within the core and hands everything else to an optional device. Both
 * paths work on the array member of ControllerState, where the coefficients and counters stay
 * until the control line reads them back.
 */
#include "ctlsim/sim_array.h"

#include <cstdio>
#include <cstring>

#include "ctlsim/sim_core.h"

namespace ctlsim {

namespace {

constexpr int kArrayAccepted = 0x400A;

// Low byte first, so 0x400A in two bytes goes out as 0A 40.
void ArrayPut(std::vector<std::uint8_t>* out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The double at byte `at` of the frame; false past its end.
bool ArrayDouble(const Frame& f, std::size_t at, double* out) {
  if (at + 8 > f.raw.size()) return false;
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(f.raw[at + i]) << (8 * i);
  std::memcpy(out, &v, sizeof *out);
  return true;
}

}  // namespace

bool AnswerArray(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                 std::string* text) {
  SimArray& a = s.array;
  switch (f.code) {
    case 0xB026: {  // the two coefficients
      double nl[2] = {0, 0};
      // Both doubles need a frame of at least 30 bytes; with 22 to 29 only the first is read and
      // the second logs as 0.
      const bool ok = ArrayDouble(f, 14, &nl[0]) && ArrayDouble(f, 22, &nl[1]);
      char t[100];
      std::snprintf(t, sizeof t, "%.17g %.17g%s", nl[0], nl[1], ok ? "" : " (arguments cut)");
      *text = t;
      // Stored only as a pair: a cut frame keeps the former coefficients, yet is still counted and
      // accepted.
      if (ok) a.nl[0] = nl[0], a.nl[1] = nl[1];
      ++a.nlCommands;
      ArrayPut(body, kArrayAccepted, 2);
      return true;
    }
    case 0xB023:
      ++a.stops;
      ArrayPut(body, kArrayAccepted, 2);
      return true;
    default: return false;
  }
}

bool AnswerArrayDevice(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                       std::string* text) {
  return s.array.device != nullptr && s.array.device->Answer(s, f, body, text);
}

bool ControlArray(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  if (w.empty() || w[0] != "array") return false;
  // Without a device, further words are ignored and the core's counts are reported.
  if (w.size() > 1 && s.array.device != nullptr) return s.array.device->Control(s, w, reply);
  const SimArray& a = s.array;
  char t[200];
  std::snprintf(t, sizeof t, "nl=%.17g %.17g nlcommands=%d stops=%d", a.nl[0], a.nl[1],
                a.nlCommands, a.stops);
  *reply = t;
  return true;
}

}  // namespace ctlsim
