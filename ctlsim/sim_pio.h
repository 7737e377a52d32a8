// The simulator's digital I/O: the controller's output bits (0 to 199, the
// input bits are ControllerState::inputs), the port bytes of the cards and
// the parallel I/O board set-up. Answered for the core by code, steered
// from the control port.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ctlsim {

struct Frame;
struct ControllerState;

struct DigitalIo {
  std::map<int, int> outputs;                // bit -> state
  std::map<int, int> ports;                  // port address -> byte
  std::map<int, std::array<int, 2>> boards;  // board -> {base address, byte}
  int setups = 0;                            // 0x6004 seen
};

// The answer body (status first) and log text of a digital I/O command;
// false when the code is none of them.
bool AnswerDigitalIo(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                     std::string* text);
// Control lines: "out BIT" (the output's state), "port ADDR [BYTE]" (read
// or set a port byte), "pio" (the configured boards); false when the line
// is none of them.
bool ControlDigitalIo(ControllerState& s, const std::vector<std::string>& words,
                      std::string* reply);

}  // namespace ctlsim
