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
// slits, port, the true step of each turret, the memory writes), "dk242
// mem" (the 64 memory words as "mem#N=V, "), "dk242 garble19 N" (the next N grating queries report
// a wrong grating), "acton" (its state and the commands it received), "acton on|off", "acton next
// ok|upper|nolf|garble|N" (the next reply), "dk242 midslit 0|1", "dk242 odk 0|1" (the older DK in
// its place), "mux" (the channel of each card).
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
  // The turrets: steps per degree, and the single steps made since the
  // last wavelength or grating command (commands 61/67 turret 1 down/up,
  // 62/68 turret 2).
  double stepsPerDegree = 400;
  int jog[2] = {0, 0};
  int memWrites = 0;   // memory words written (command 59)
  int calTenths = -1;  // the calibration wavelength last stored (command 18)

  // The older DK (ODK) in its place: a command with its parameters in one
  // transfer answers 0 and the end byte 24, a status read (56, code) five
  // bytes, ESC its echo.
  bool odk = false;
  int odkInit = -1;  // the byte of the last initialisation (command 50)
};

// An Acton behind the pass-through in place of the DK242: text commands
// ending with a carriage return ("?GRATING", "?NM", "N GRATING", "X.X
// GOTO"), each answered by its reply and "  ok", a carriage return and a
// line feed. The next reply can be given in upper case, without its line
// feed, garbled, or as a line of N characters.
struct SimActon {
  bool on = false;
  int grating = 1;
  double nm = 500.0;  // the wavelength it stands at, nanometres
  std::string line;   // the command being received
  std::deque<std::uint8_t> out;
  std::string style = "ok";  // the next reply: ok, upper, nolf, garble, or a length
  std::vector<std::string> commands;
};

struct SimMono {
  SimDK242 dk;
  SimActon acton;
  int mux[4] = {-1, -1, -1, -1};
  SimMono();
};

// The answer body (status first) and log text of a pass-through or
// multiplexer command; false when the code is none of them.
bool AnswerMono(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                std::string* text);
bool ControlMono(ControllerState& s, const std::vector<std::string>& words, std::string* reply);
// The true step number of a turret (1 or 2): the grating angle of the
// wavelength, plus 120 degrees per grating before it, in steps, plus the
// grating's stored step offset of that turret (memory words 14-19), plus the
// single steps made since.
int Dk242TurretStep(const SimDK242& dk, int turret);
// Reads [CtlSim] Acton = "GRATING NM" of the instrument file: an Acton
// stands behind the pass-through at that grating and wavelength.
void LoadMonoConfig(SimMono& m, const std::string& path);
// Adds the filter wheel's home input when the instrument file places none
// on its bit: input 20, active high, at the first 5 steps of every
// 400-step turn of the axis on port 0x1011.
void MonoDefaultSwitches(ControllerState& s);

}  // namespace ctlsim
