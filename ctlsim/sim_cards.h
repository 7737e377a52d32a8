// The simulator's plug-in cards for the card self-tests, present when the
// instrument file's [CtlSimCards] names them:
//   IoCards = A B      two 24-bit digital I/O cards wired port to port
//                      (A's port A to B's port A, and so on)
//   AdCard = A         an analog input card (12-bit, +-10 V) ...
//   AdIoCard = B       ... with the digital I/O card that drives its test
//                      voltage source (a 12-bit DAC on port A and the low
//                      half of port B, its channel in the high half), its
//                      4-bit digital input (from port A) and output (to the
//                      high half of port C)
//   Gain0 .. Gain15    the TRUE gain of each gain code (default nominal)
// Control lines: "cards stuck BIT 0|1" (a wire of the digital pair stuck,
// "cards stuck -1" frees it), "cards fuse ADDR vcc|+12|-12|+40|ok" (a fuse
// missing, or all back), "cards gainerror CODE PERCENT" (the gain of a code
// off by that much), "cards dac" (the last DAC code and its channel).
#pragma once
#include <array>
#include <map>
#include <string>
#include <vector>

namespace ctlsim {

struct Frame;
struct ControllerState;

struct SimIoCard {
  int base = -1;
  int control = 0x9B;                    // 8255 control word: all inputs
  std::array<int, 3> latch = {0, 0, 0};  // output latches of ports A, B, C
  int fuses = 0xE4;                      // bit 2 all present, 5 VCC, 6 +12, 7 -12
};

struct SimCards {
  SimIoCard io[2];  // the wired pair
  SimIoCard ad_io;  // the analog card's helper
  int ad = -1;      // analog card base
  int ad_mux = 0, ad_gain_code = 0, ad_dout = 0, ad_config = 0, ad_fuses = 0xE0;
  int ad_result = 0;               // the last conversion, bits 4 to 15
  std::array<double, 16> gain{};   // true gain by code
  std::array<double, 16> error{};  // per cent, by code (control)
  int stuck_bit = -1, stuck_level = 0;
};

void LoadCardsConfig(SimCards& cards, const std::string& path);
// 0x0052 and 0x0053 on a card's ports; false for any other port or code.
bool AnswerCards(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                 std::string* text);
bool ControlCards(ControllerState& s, const std::vector<std::string>& words, std::string* reply);

}  // namespace ctlsim
