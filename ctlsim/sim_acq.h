// The simulator's acquisition and motor-reset commands of the hardware
// initialisation: the stop (0xB007) and start (0xB000) of the acquisition,
// the card set-up (0xB031), the DMA list (0xB032), the card-order check
// (0xB028), the finishing command (0xB021), the gain (0xB003), the gain
// tables (0xB013 clear, 0xB029 one channel's table), the motor reset
// (0x8009) and stop (0xD002), and the two counter commands (0xB001,
// 0xB002). Faults (the start's error codes) come
// from the control port's "reply".
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ctlsim {

struct Frame;
struct ControllerState;

struct AcquisitionState {
  bool running = false;                     // started by 0xB000, stopped by 0xB007
  std::map<int, std::array<int, 2>> cards;  // card -> {base, configuration word}
  std::array<int, 4> dma_list = {0, 0, 0, 0};
  int gain = -1;
  int starts = 0;
  // The three ramp-motor counters: set by the start (0xB000) and by the
  // counter commands (0xB001 counter 0, 0xB002 counters 1 and 2).
  std::array<long, 3> counters = {0, 0, 0};
  int counter_commands = 0;
  // The gain table each channel took (0xB029): value and bits per entry.
  std::map<int, std::vector<std::pair<double, int>>> gain_tables;
};

// The answer body (status first) and log text; false when the code is none
// of these.
bool AnswerAcquisition(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                       std::string* text);
// Control line "acq": the acquisition state in words; false for other lines.
bool ControlAcquisition(ControllerState& s, const std::vector<std::string>& words,
                        std::string* reply);

}  // namespace ctlsim
