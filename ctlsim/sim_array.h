// The simulator's detector-array controller of the multichannel family. The
// core answers the nonlinearity coefficients (0xB026: two doubles) and the
// stop of the array acquisition (0xB023) itself; the instrument behind the
// array (its pixels, optics, dark levels and noise: ctlsim/array) is a
// device the program sets up (main), which answers the family's set-up,
// gain, shutter and acquisition commands first when it is there. Control
// line "array": what the core was sent, then the device's own words.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ctlsim {

struct Frame;
struct ControllerState;

// The instrument behind the array: answers a frame (status first) and a
// control line, or returns false for what is not its own.
class ArrayDevice {
 public:
  virtual ~ArrayDevice() = default;
  virtual bool Answer(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                      std::string* text) = 0;
  virtual bool Control(ControllerState& s, const std::vector<std::string>& words,
                       std::string* reply) = 0;
};

struct SimArray {
  double nl[2] = {0.0, 0.0};  // as the last 0xB026 gave them
  int nlCommands = 0;
  int stops = 0;  // 0xB023 answered
  std::shared_ptr<ArrayDevice> device;
};

bool AnswerArray(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                 std::string* text);
// The device's answer, asked before every other module's (false without a
// device or for a frame it leaves to the others).
bool AnswerArrayDevice(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                       std::string* text);
bool ControlArray(ControllerState& s, const std::vector<std::string>& words, std::string* reply);

}  // namespace ctlsim
