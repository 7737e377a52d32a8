// The simulator's monochromator side: the serial pass-through (0xD000
// open, 0xD001 transfer, 0xD003 line status) with a DK242 behind it that
// speaks its byte protocol, the detector multiplexer (0xB00E), and the
// default filter wheel home input.
//
// The DK242 echoes every command byte; a command with parameters takes
// them (high byte first) and answers its reply bytes (a memory read: the
// word high, low; then a status byte 0 and the end byte 24); a status query
// answers the echo and its status bytes. Bytes it sends wait in its output
// until a transfer receives them; a transfer that asks for more than are
// waiting is answered with a time-out status.
//
// Control lines: "dk242" (its state: wvl in tenths of an Angstrom, grating,
// slits, port), "dk242 garble19 N" (the next N grating queries report a
// wrong grating), "dk242 midslit 0|1", "dk242 odk 0|1" (the older DK in its
// place), "mux" (the channel of each card).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ctlsim {

struct Frame;
struct ControllerState;

struct SimDK242 {
  bool open = false;
  int port = -1, baud = 0;
  int tenths = 50000;  // the wavelength in 0.1 Angstrom
  int gratings = 3, grating = 1;
  int slit1 = 1000, slit2 = 2000;
  int novram[65] = {};
  std::deque<std::uint8_t> out;
  int command = -1;  // a command waiting for its parameters
  std::vector<std::uint8_t> params;
  int garble19 = 0;
  int transfers = 0;
  int farthest = 50000;  // the longest wavelength it was driven to

  // The older DK (ODK) in its place: a command with its parameters in one
  // transfer answers 0 and the end byte 24, a status read (56, code) five
  // bytes, ESC its echo.
  bool odk = false;
  int odkInit = -1;  // the byte of the last initialisation (command 50)
};

struct SimMono {
  SimDK242 dk;
  int mux[4] = {-1, -1, -1, -1};
  SimMono();
};

// The answer body (status first) and log text of a pass-through or
// multiplexer command; false when the code is none of them.
bool AnswerMono(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                std::string* text);
bool ControlMono(ControllerState& s, const std::vector<std::string>& words, std::string* reply);
// Adds the filter wheel's home input when the instrument file places none
// on its bit: input 20, active high, at the first 5 steps of every
// 400-step turn of the axis on port 0x1011.
void MonoDefaultSwitches(ControllerState& s);

}  // namespace ctlsim
