// The simulator's detector-array controller of the multichannel family: so
// far the nonlinearity coefficients (0xB026: two doubles) and the stop of
// the array acquisition (0xB023); the acquisition stop 0xB007 is the
// acquisition commands' (sim_acq). Control line "array": what it was sent.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ctlsim {

struct Frame;
struct ControllerState;

struct SimArray {
  double nl[2] = {0.0, 0.0};  // as the last 0xB026 gave them
  int nlCommands = 0;
  int stops = 0;  // 0xB023 answered
};

bool AnswerArray(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                 std::string* text);
bool ControlArray(ControllerState& s, const std::vector<std::string>& words, std::string* reply);

}  // namespace ctlsim
