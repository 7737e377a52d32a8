// The controller simulator's core: the peer of the program's command link
// in tests and demonstrations. It decodes the link's frames with its own
// code (not the program's put and get operations), answers each command
// from a table by code, writes one log line per frame and per reply with
// the bytes exactly as they crossed the wire (both on the disk before the
// reply goes out; a request line at once when its reply waits), and takes test
// commands on a control port (reset, delays, dropped or garbled replies,
// replies of a given body, settings).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ctlsim/sim_acq.h"
#include "ctlsim/sim_array.h"
#include "ctlsim/sim_cards.h"
#include "ctlsim/sim_das.h"
#include "ctlsim/sim_files.h"
#include "ctlsim/sim_loadlock.h"
#include "ctlsim/sim_mono.h"
#include "ctlsim/sim_motors.h"
#include "ctlsim/sim_pio.h"
#include "ctlsim/sim_optics.h"
#include "ctlsim/sim_grating.h"
#include "ctlsim/sim_prism.h"
#include "ctlsim/sim_qm640.h"
#include "ctlsim/sim_quad.h"

namespace ctlsim {

// One frame as it arrived.
struct Frame {
  std::vector<std::uint8_t> raw;  // every byte, header included
  std::int32_t reply_size = 0;
  std::int32_t timeout_ms = 0;
  std::uint16_t code = 0;
};

// Reads the header fields of raw (at least 14 bytes); false when it is no
// frame (length field not the byte count, negative sizes).
bool DecodeFrame(const std::vector<std::uint8_t>& raw, Frame* out);
// The same for the bytes already in frame->raw.
bool DecodeFrameInPlace(Frame* frame);

// The controller as the simulator keeps it.
struct ControllerState {
  int box_type = 3;
  int firmware = 6256;
  int hardware_min = -1, hardware_max = -1;  // -1: the firmware version
  int common_min = 1000, common_max = 1020;
  int motor_min = 1000, motor_max = 1000;
  int common_use = 1000;  // the interface version the negotiation agreed
  // The hardware version the negotiation agreed (-1: none yet, the
  // firmware's own); the replies take its layout, as firmware that
  // negotiated down answers in the agreed form.
  int hardware_use = -1;
  bool reset_pending = false;  // the next check reports a restart
  std::map<int, int> inputs;   // input bits set by the control port
  // From the time-out and check commands.
  int t1 = 0, wait_ms = 0, t2_ms = 0;
  DigitalIo io;            // output bits, port bytes, boards (sim_pio)
  SimMotors motors;        // axes, switches, registered motors (sim_motors)
  AcquisitionState acq;    // acquisition and motor-reset commands (sim_acq)
  SimMono mono;            // serial pass-through, DK242, multiplexer (sim_mono)
  SimDas das;              // acquisition cards' buffers and harmonics (sim_das)
  SimFiles files;          // file store, reprogramming and restarts (sim_files)
  SimCards cards;          // plug-in cards of the card self-tests (sim_cards)
  SimArray array;          // the multichannel detector-array controller (sim_array)
  SimQm640 qm640;          // the QM640's true geometry and I/O card (sim_qm640)
  SimOptics optics;        // the light through slits and turrets (sim_optics)
  SimPrism prism;          // the prism refractometer's prism and arm (sim_prism)
  SimGrating grating;      // a grating sample's diffraction orders (sim_grating)
  SimQuad quad;            // the alignment's quad detector and the Z plateau (sim_quad)
  SimLoadLock loadlock;    // purge valve, lid and the air in the beam (sim_loadlock)
  int reply_delay_ms = 0;  // the reply to the frame just answered waits this long (0x6020)
};

// The firmware version whose reply layouts the controller uses now.
inline int LayoutVersion(const ControllerState& s) {
  return s.hardware_use >= 0 ? s.hardware_use : s.firmware;
}

// What the control port asked for one command code.
enum class Garble { kNone, kNegative, kLong, kOne, kCut };
struct CodeTricks {
  int delay_ms = 0;
  // "hold CODE N": the reply to the (N+1)-th command of the code from then
  // on waits until "release CODE" (or the simulator's end); -1: none set.
  int hold_after = -1;
  bool hold = false;               // this command's reply waits for the release
  bool released = false;           // "release CODE" came
  bool drop = false;               // once
  Garble garble = Garble::kNone;   // once
  std::vector<std::uint8_t> body;  // replaces the answer's body
  int body_count = 0;
};

class Simulator {
 public:
  Simulator() = default;
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Reads [CtlSim] of an instrument file: BoxType, Firmware, HardwareMin,
  // HardwareMax, CommonMin, CommonMax, MotorMin, MotorMax (thousandths),
  // and the motors' [CtlSimMotors].
  bool LoadConfig(const std::string& path, std::string* error);
  ControllerState& state() { return state_; }

  // The answer body to a frame (status word first) and its log text.
  std::vector<std::uint8_t> Answer(const Frame& frame, std::string* args_text);
  // The same into *body (emptied first; its room is kept, so that the frame
  // loop does not take a fresh block of some twenty kilobytes per buffer).
  void Answer(const Frame& frame, std::vector<std::uint8_t>* body, std::string* args_text);
  // The tricks for a code, consumed where they are one-shot.
  CodeTricks TakeTricks(int code);
  // "release CODE" came for a held reply (true when nothing is held).
  bool Released(int code);

  // One control-port line; the reply ("OK", a state text, "Error: ...").
  // Sets *quit for "quit".
  std::string Control(const std::string& line, bool* quit);

  // The log (append, one flushed line each).
  bool OpenLog(const std::string& path, std::string* error);
  void LogLine(const std::string& line);
  // "<head> | <hex of the bytes>", made in a buffer the log keeps (a buffer
  // reply's line is some twenty kilobytes). Unflushed when flush is false:
  // a frame's request line then goes out with its reply's line, in one
  // write, before the reply is sent, so that whoever has the reply finds
  // both in the file.
  void LogHexLine(const std::string& head, const std::uint8_t* p, std::size_t n, bool flush);

  std::mutex& mutex() { return m_; }

  // An accepted reprogramming or restart takes the link away: the time it
  // stays away (0 none). ServeLink calls before_outage (the listener is
  // closed) before the reply goes out and drops the connection after it;
  // OutageEnd brings the new version in once the time has passed.
  int OutagePending();
  // The wait the last answer asked for (0x6020), once.
  int TakeReplyDelay();
  void OutageEnd();
  std::function<void()> before_outage;

 private:
  std::mutex m_;
  ControllerState state_;
  std::map<int, CodeTricks> tricks_;
  std::mutex log_m_;
  std::FILE* log_ = nullptr;
  std::string log_line_;  // LogHexLine's line, its room kept from frame to frame
  // The log's stdio buffer: stdio given no buffer of its own takes one of
  // the file system's block size (4 KB), and a buffer reply's line of some
  // twenty kilobytes then went out in several writes.
  std::vector<char> log_buffer_;
};

// Hex of bytes, upper case, no separators.
std::string Hex(const std::uint8_t* p, std::size_t n);

// Serves the link on one descriptor (a connection or a pseudo-terminal)
// until the peer closes, a bad frame arrives or quit is set. Returns false
// when the connection should be dropped.
void ServeLink(Simulator& sim, int fd, const std::atomic<bool>& quit);

// Passes one control-box type query (which changes nothing) through
// ServeLink over a socket pair, before the log is open and before the
// simulator says it is ready. The first frame a process serves pays for
// everything done once (the sanitizers' first checks of each type, symbol
// binding, the allocator's first blocks of each size): about ten times a
// later frame's processor time, all of it inside the program's 500 ms
// deadline of its first command. False when the query was not answered.
bool WarmUpLink(Simulator& sim);

}  // namespace ctlsim
