/*
 * Simulates the serial devices behind the controller's pass-through and keeps the multiplexer
 * channels. AnswerMono decodes a frame and hands its bytes to one device, which queues reply bytes
 * in its own output for this transfer or a later one to collect. The Acton takes the transfers
 * when it is on; otherwise the DK does, byte by byte through Feed and Run, or a whole transfer at
 * a time through RunOdk. A DK242 command may be split over transfers, so its half-received state
 * stays in SimDK242 between frames. ControlMono reads and changes the same state.
 */
#include "ctlsim/sim_mono.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ctlsim/sim_core.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

constexpr int kSimMonoAccepted = 0x400A;
constexpr std::uint8_t kEnd = 24;

// Least significant byte first: 0x400A in two bytes goes out as 0A 40. Four bytes is the limit,
// since shifting by 32 is undefined.
void SimMonoPut(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A byte beyond the end of the frame counts as 0, so a short frame gives zeros instead of a read
// out of bounds.
std::uint32_t Le(const std::vector<std::uint8_t>& raw, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    if (at + i < raw.size()) v |= static_cast<std::uint32_t>(raw[at + i]) << (8 * i);
  return v;
}

// Parameter bytes of the DK242 commands.
int ParamCount(int command) {
  // Feed uses this count to decide whether a command waits for parameters, and Run indexes its
  // parameters relying on it. A count smaller than what Run reads would take it past the end of
  // the vector.
  switch (command) {
    case 16:
    case 18: return 3;
    case 22:
    case 35:
    case 31:
    case 34: return 2;
    case 26:
    case 43:
    case 56: return 1;
    case 59: return 4;
    default: return 0;
  }
}

void Push(SimDK242& dk, std::initializer_list<int> bytes) {
  for (int b : bytes) dk.out.push_back(static_cast<std::uint8_t>(b));
}

// p is dk.params itself, passed by reference, so nothing in here may clear or refill that vector.
void Run(SimDK242& dk, int command, const std::vector<std::uint8_t>& p) {
  const int v2 = p.size() >= 2 ? p[0] * 256 + p[1] : 0;
  switch (command) {
    case 16:
      // High byte first: 0, 195, 80 gives 195 x 256 + 80 = 50000 tenths, or 5000.0 Angstrom.
      dk.tenths = (p[0] << 16) | (p[1] << 8) | p[2];
      dk.farthest = std::max(dk.farthest, dk.tenths);
      dk.jog[0] = dk.jog[1] = 0;
      break;
    case 26:
      if (p[0] >= 1 && p[0] <= dk.gratings) dk.grating = p[0];
      dk.jog[0] = dk.jog[1] = 0;
      break;
    case 18: dk.calTenths = (p[0] << 16) | (p[1] << 8) | p[2]; break;
    case 31: dk.slit1 = v2; break;
    case 34: dk.slit2 = v2; break;
    case 56: {
      const int w = p[0] <= 64 ? dk.novram[p[0]] : 0;
      Push(dk, {w >> 8, w & 0xFF});
      break;
    }
    case 59:
      // The fourth byte must equal the low byte of the sum of the other three: writing 1200 to
      // word 31 takes 31, 4, 176 and the check 211. On a mismatch the memory is left alone but the
      // reply is the same.
      if (p[0] <= 64 && ((p[0] + p[1] + p[2]) & 0xFF) == p[3]) {
        dk.novram[p[0]] = p[1] * 256 + p[2];
        ++dk.memWrites;
      }
      break;
    default: break;
  }
  Push(dk, {0, kEnd});
}

// command is -1 while a command byte is expected; otherwise it names the command whose parameters
// are being gathered. Parameters are not echoed.
void Feed(SimDK242& dk, std::uint8_t b) {
  if (dk.command >= 0) {
    dk.params.push_back(b);
    if (static_cast<int>(dk.params.size()) == ParamCount(dk.command)) {
      const int c = dk.command;
      dk.command = -1;
      Run(dk, c, dk.params);
    }
    return;
  }
  dk.out.push_back(b);  // the echo
  // Only the echo is queued here; Run adds the rest once the last parameter has arrived, possibly
  // in a later transfer.
  if (ParamCount(b) > 0) {
    dk.command = b;
    dk.params.clear();
    return;
  }
  const int w = dk.tenths;
  switch (b) {
    case 19: {
      int g = dk.grating;
      // Flipping 0x40 reports grating 1 as 65. dk.grating itself keeps its value, and each query
      // uses up one garbled answer.
      if (dk.garble19 > 0) --dk.garble19, g ^= 0x40;
      Push(dk, {dk.gratings, g, 0, 0, 0, 0, 0, 0});
      break;
    }
    case 29: Push(dk, {(w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF, 0, kEnd}); break;
    case 30:
      Push(dk, {dk.slit1 >> 8, dk.slit1 & 0xFF, 0, 0});
      // The bit of value 2 in word 29 lengthens the reply after the echo from six bytes to eight.
      if (dk.novram[29] & 2) Push(dk, {dk.slit2 >> 8, dk.slit2 & 0xFF});
      Push(dk, {0, kEnd});
      break;
    case 37:
    case 38: Push(dk, {0, 100, 0, kEnd}); break;
    case 61:
    case 62:
    case 67:
    case 68:
      dk.jog[b == 61 || b == 67 ? 0 : 1] += b >= 67 ? 1 : -1;
      Push(dk, {0, kEnd});
      break;
    default: break;  // ESC and the reset: the echo alone
  }
}

// One transfer to the older DK: its command byte and parameters.
void RunOdk(SimDK242& dk, const std::vector<std::uint8_t>& in) {
  // A transfer that sends nothing only collects bytes already waiting, so it must not queue a new
  // reply.
  if (in.empty()) return;
  // The older DK works in whole Angstroms, so 50009 tenths are reported as 5000.
  const int w = dk.tenths / 10;
  switch (in[0]) {
    case 27: Push(dk, {27}); return;
    case 56: {
      const int code = in.size() > 1 ? in[1] : -1;
      if (code == 13) Push(dk, {0, 0, dk.gratings, 0, 0});
      if (code == 4) Push(dk, {0, 0, dk.grating, 0, 0});
      if (code == 0) Push(dk, {0, (w >> 8) & 0xFF, w & 0xFF, 0, 0});
      return;
    }
    case 16:
      if (in.size() > 2) dk.tenths = (in[1] * 256 + in[2]) * 10;
      break;
    case 26:
      if (in.size() > 1 && in[1] >= 1 && in[1] <= dk.gratings) dk.grating = in[1];
      break;
    case 50:
      if (in.size() > 1) dk.odkInit = in[1];
      break;
    default: break;
  }
  Push(dk, {0, kEnd});
}

// The Acton's reply to one command line.
void ActonRun(SimActon& a, const std::string& line) {
  a.commands.push_back(line);
  std::ostringstream body;
  body.setf(std::ios::fixed);
  body.precision(3);
  const std::size_t blank = line.find(' ');
  // The number comes first: "2 GRATING" leaves the word "GRATING", and atoi reads the leading 2. A
  // line without a blank is its own word.
  const std::string word = blank == std::string::npos ? line : line.substr(blank + 1);
  if (line == "?GRATING") {
    body << ' ' << a.grating << ' ';
  } else if (line == "?NM") {
    body << ' ' << a.nm << " nm";
  } else if (word == "GRATING") {
    const int g = std::atoi(line.c_str());
    if (g >= 1 && g <= 3) a.grating = g;
  } else if (word == "GOTO") {
    a.nm = std::atof(line.c_str());
  } else {
    body << " ?";
  }
  std::string text = body.str();
  const std::string style = a.style;
  // A style serves one reply, so it is reset here and the copy decides the ending below.
  a.style = "ok";
  if (style == "upper") {
    text += "  OK\r\n";
  } else if (style == "nolf") {
    text += "  ok\r";
  } else if (style == "garble") {
    text = "\x7F#q\r\n";
  } else if (style != "ok") {
    // A style of "5" replaces the body with five x before the six-character ending, 11 bytes in
    // all. The max keeps a negative number from turning into a huge length.
    text = std::string(static_cast<std::size_t>(std::max(std::atoi(style.c_str()), 0)), 'x');
    text += "  ok\r\n";
  } else {
    text += "  ok\r\n";
  }
  for (char c : text) a.out.push_back(static_cast<std::uint8_t>(c));
}

// The line is kept between calls, so a command may span transfers. Beyond 256 characters bytes are
// dropped until the carriage return, which runs what was kept.
void ActonFeed(SimActon& a, std::uint8_t b) {
  if (b == '\r') {
    ActonRun(a, a.line);
    a.line.clear();
  } else if (a.line.size() < 256) {
    a.line.push_back(static_cast<char>(b));
  }
}

}  // namespace

void LoadMonoConfig(SimMono& m, const std::string& path) {
  const std::string text = platform::ProfileGet("CtlSim", "Acton", "", path);
  int g = 0;
  double nm = 0;
  // Both numbers must parse and be in range, as in "2 546.1"; otherwise nothing in m.acton
  // changes.
  if (std::sscanf(text.c_str(), "%d %lf", &g, &nm) == 2 && g >= 1 && g <= 3 && nm >= 0) {
    m.acton.on = true;
    m.acton.grating = g;
    m.acton.nm = nm;
  }
}

// With the constructor's memory, grating 1 at 50000 tenths gives x = 5000 x 1200 x 1e-7 / 1.8 =
// 0.3333, an angle of 19.47 degrees and, at 400 steps per degree, step 7788 before offset and
// single steps.
int Dk242TurretStep(const SimDK242& dk, int turret) {
  const int g = std::clamp(dk.grating, 1, 3) - 1;
  const double grooves = dk.novram[31 + g];
  const double c = (dk.novram[21 + 2 * g] * 65536.0 + dk.novram[20 + 2 * g]) / 16777216.0;
  // The grating equation at normal diffraction: sin(angle) = lambda x
  // grooves / (2 C), lambda in Angstrom, grooves per millimetre.
  const double x = c == 0 ? 0 : dk.tenths / 10.0 * grooves * 1e-7 / (2 * c);
  // Without the clamp a wavelength beyond the grating's reach would make asin return NaN, which
  // has no step number.
  const double angle = std::asin(std::clamp(x, -1.0, 1.0)) * 180.0 / 3.14159265358979323846;
  const double steps = (angle + 120.0 * g) * dk.stepsPerDegree;
  // The step offset of the grating and turret that a calibration stores
  // (words 14-16 turret 1, 17-19 turret 2, signed 16-bit): the turret goes
  // that many steps further for every wavelength.
  const int word = dk.novram[14 + g + (turret == 2 ? 3 : 0)] & 0xFFFF;
  const int offset = word >= 0x8000 ? word - 0x10000 : word;
  return static_cast<int>(std::lround(steps)) + offset + dk.jog[turret == 2 ? 1 : 0];
}

SimMono::SimMono() {
  // Groove densities and grating constants (2^24 x 0.9) of the memory.
  dk.novram[31] = 1200, dk.novram[32] = 600, dk.novram[33] = 300;
  // 0.9 x 2^24 is cut to 15099494, kept as low word 26214 and high word 230, the pair that
  // Dk242TurretStep joins again.
  const int c = static_cast<int>(0.9 * 16777216.0);
  for (int g = 0; g < 3; ++g) dk.novram[20 + 2 * g] = c & 0xFFFF, dk.novram[21 + 2 * g] = c >> 16;
}

// Parameters start at byte 14 of the raw frame, and common_use selects the reply layout. An
// unhandled code returns false with body and text untouched.
bool AnswerMono(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                std::string* text) {
  SimDK242& dk = s.mono.dk;
  std::ostringstream t;
  const bool v1010 = s.common_use >= 1010;
  switch (f.code) {
    case 0xD000: {
      dk.open = true;
      dk.port = static_cast<std::int16_t>(Le(f.raw, 14, 2));
      dk.baud = static_cast<int>(Le(f.raw, 16, 4));
      t << dk.port << ' ' << dk.baud;
      for (std::size_t at = 20; at + 2 <= f.raw.size(); at += 2) t << ' ' << Le(f.raw, at, 2);
      SimMonoPut(*body, kSimMonoAccepted, 2);
      if (v1010) SimMonoPut(*body, 0xD009, 2);
      break;
    }
    case 0xD001: {
      const int n = static_cast<std::int16_t>(Le(f.raw, 14, 2));
      const int m = static_cast<std::int16_t>(Le(f.raw, 16, 2));
      const int mode = static_cast<int>(Le(f.raw, 18, 2));
      t << n << ' ' << m << ' ' << std::hex << std::uppercase << mode << std::dec << ' '
        << Le(f.raw, 20, 4);
      ++dk.transfers;
      SimActon& acton = s.mono.acton;
      if (acton.on) {
        // A new command drops what is left of the last reply.
        if (n > 0) acton.out.clear();
        for (int i = 0; i < n; ++i) {
          const int b = static_cast<int>(Le(f.raw, 24 + 2 * static_cast<std::size_t>(i), 2));
          t << ' ' << b;
          ActonFeed(acton, static_cast<std::uint8_t>(b));
        }
        // Decided before the loop below drains the queue. With m = 8 and five bytes waiting, the
        // status is 1 and the words are those five bytes and three zeros.
        const bool ready = static_cast<int>(acton.out.size()) >= m;
        if (v1010) SimMonoPut(*body, kSimMonoAccepted, 2);
        SimMonoPut(*body, ready ? 0 : 1, 2);
        for (int i = 0; i < m; ++i) {
          int b = 0;
          if (!acton.out.empty()) b = acton.out.front(), acton.out.pop_front();
          SimMonoPut(*body, static_cast<std::uint32_t>(b), 2);
        }
        if (v1010 && s.common_use >= 1020) SimMonoPut(*body, 0, 2);
        break;
      }
      // While parameters are still due, the echo of their command may be waiting unread, so only
      // the start of a new command clears the queue.
      if (dk.command < 0 && n > 0) dk.out.clear();
      std::vector<std::uint8_t> in;
      for (int i = 0; i < n && n > 0; ++i) {
        const int b = static_cast<int>(Le(f.raw, 24 + 2 * static_cast<std::size_t>(i), 2));
        t << ' ' << b;
        in.push_back(static_cast<std::uint8_t>(b));
        if (!dk.odk) Feed(dk, static_cast<std::uint8_t>(b));
      }
      if (dk.odk) RunOdk(dk, in);
      const bool enough = static_cast<int>(dk.out.size()) >= m;
      if (v1010) SimMonoPut(*body, kSimMonoAccepted, 2);
      SimMonoPut(*body, enough ? 0 : 1, 2);
      for (int i = 0; i < m; ++i) {
        int b = 0;
        if (!dk.out.empty()) b = dk.out.front(), dk.out.pop_front();
        SimMonoPut(*body, static_cast<std::uint32_t>(b), 2);
      }
      if (!v1010) break;
      if (s.common_use >= 1020) SimMonoPut(*body, 0, 2);
      break;
    }
    case 0xD003:
      SimMonoPut(*body, kSimMonoAccepted, 2);
      SimMonoPut(*body, dk.open ? 0x10 : 0, 2);
      break;
    case 0xB00E: {
      const int card = static_cast<std::int16_t>(Le(f.raw, 14, 2));
      const int mux = static_cast<std::int16_t>(Le(f.raw, 16, 2));
      t << card << ' ' << mux;
      // A card outside 0 to 3 is logged and accepted but not stored.
      if (card >= 0 && card < 4) s.mono.mux[card] = mux;
      SimMonoPut(*body, kSimMonoAccepted, 2);
      break;
    }
    default: return false;
  }
  *text = t.str();
  return true;
}

// w must hold at least one word. Wrong arguments to "acton" or "dk242" still return true, with the
// usage in reply.
bool ControlMono(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  SimDK242& dk = s.mono.dk;
  if (w[0] == "mux" && w.size() == 1) {
    std::ostringstream r;
    r << "mux=" << s.mono.mux[0] << ',' << s.mono.mux[1] << ',' << s.mono.mux[2] << ','
      << s.mono.mux[3];
    *reply = r.str();
    return true;
  }
  if (w[0] == "acton") {
    SimActon& a = s.mono.acton;
    if (w.size() == 1) {
      std::ostringstream r;
      r.setf(std::ios::fixed);
      r.precision(3);
      r << "acton=" << a.on << " grating=" << a.grating << " nm=" << a.nm << " commands=";
      for (const std::string& c : a.commands) r << c << ';';
      *reply = r.str();
    } else if (w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
      a.on = w[1] == "on";
      *reply = "OK";
    } else if (w.size() == 3 && w[1] == "next" &&
               (w[2] == "ok" || w[2] == "upper" || w[2] == "nolf" || w[2] == "garble" ||
                std::atoi(w[2].c_str()) > 0)) {
      a.style = w[2];
      *reply = "OK";
    } else {
      *reply = "Error: acton [on|off | next ok|upper|nolf|garble|N]";
    }
    return true;
  }
  if (w[0] != "dk242") return false;
  if (w.size() == 1) {
    std::ostringstream r;
    r << "wvl=" << dk.tenths << " grating=" << dk.grating << " slit1=" << dk.slit1
      << " slit2=" << dk.slit2 << " port=" << dk.port << " transfers=" << dk.transfers
      << " farthest=" << dk.farthest << " step1=" << Dk242TurretStep(dk, 1)
      << " step2=" << Dk242TurretStep(dk, 2) << " memwrites=" << dk.memWrites
      << " calwvl=" << dk.calTenths;
    if (dk.odk) r << " init=" << dk.odkInit;
    *reply = r.str();
    return true;
  }
  if (w[1] == "mem" && w.size() == 2) {
    std::ostringstream r;
    for (int a = 1; a <= 64; ++a) r << "mem#" << a << '=' << dk.novram[a] << ", ";
    *reply = r.str();
    return true;
  }
  // Without exactly three words v stays -1, which fails every test below and ends in the usage
  // error.
  const int v = w.size() == 3 ? std::atoi(w[2].c_str()) : -1;
  if (w[1] == "garble19" && v >= 0) {
    dk.garble19 = v;
  } else if (w[1] == "midslit" && (v == 0 || v == 1)) {
    dk.novram[29] = v ? 2 : 0;
  } else if (w[1] == "odk" && (v == 0 || v == 1)) {
    dk.odk = v == 1;
  } else {
    *reply = "Error: dk242 [mem | garble19 N | midslit 0|1 | odk 0|1]";
    return true;
  }
  *reply = "OK";
  return true;
}

void MonoDefaultSwitches(ControllerState& s) {
  // Only switches already in the list are seen, so the motor configuration has to be loaded first.
  // A second call adds nothing.
  for (const SimSwitch& sw : s.motors.switches)
    if (sw.bit == 20) return;
  SimSwitch home;
  home.bit = 20, home.port = 0x1011, home.low = 0, home.high = 5, home.level = 1;
  // With this period, position 803 counts as 3 and reads active, while position 10 reads inactive.
  home.period = 400;
  s.motors.switches.push_back(home);
}

}  // namespace ctlsim
