/*
 * Plays the controller's side of a framed request and reply link over a file descriptor. ServeLink
 * reads a frame, has Simulator::Answer build the reply body from the shared state, applies any
 * tricks set for that code, then logs and writes the reply. Simulator::Control changes the same
 * state and tricks from text lines. One mutex guards state and tricks, and a second one guards the
 * log, so logging does not hold up an answer. Within a frame the order matters: Answer may set a
 * reply delay that TakeReplyDelay collects afterwards.
 */
#include "ctlsim/sim_core.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/fd_io.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

constexpr int kSimCoreAccepted = 0x400A;
// ServeLink checks this before it sizes its buffer, so a corrupt length cannot ask for gigabytes.
constexpr std::uint32_t kMaxFrame = 16u * 1024 * 1024;

// Reads low byte first: 0A 40 gives 0x400A. At most four bytes fit the result.
std::uint32_t Le(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

// Writes low byte first and drops the bytes above the given width. A negative number passed as
// unsigned keeps its two's complement form: -5 in four bytes is FB FF FF FF.
void SimCorePut(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads the arguments of a frame in order; past the end every read fails.
class ArgReader {
 public:
  explicit ArgReader(const Frame& f) : f_(f) {}
  // Two-byte values are sign-extended, so FF FF reads as -1. A failed read leaves *out alone, so
  // the caller's initial value stands, and it clears ok_ for good.
  bool Int(int bytes, std::int32_t* out) {
    if (at_ + bytes > f_.raw.size()) return ok_ = false;
    const std::uint32_t v = Le(f_.raw.data() + at_, bytes);
    *out = bytes == 2 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
    at_ += bytes;
    return true;
  }
  bool Str(std::string* out) {
    std::int32_t n = 0;
    // The sign test must come before the sum: a negative n would wrap around in unsigned
    // arithmetic and could pass the size test.
    if (!Int(4, &n) || n < 0 || at_ + n > f_.raw.size()) return ok_ = false;
    out->assign(reinterpret_cast<const char*>(f_.raw.data() + at_), static_cast<std::size_t>(n));
    // Strings are padded to an even length, so five characters advance the position by six.
    at_ += static_cast<std::size_t>(n) + (n % 2);
    return true;
  }
  // The position is tested again because Str steps over the pad byte without checking that it is
  // there.
  bool ok() const { return ok_ && at_ <= f_.raw.size(); }

 private:
  const Frame& f_;
  std::size_t at_ = 14;
  bool ok_ = true;
};

// Escapes newlines, quotes and backslashes, so that a display text with line feeds stays on one
// log line and its end can be told.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out + "\"";
}

// Empty text succeeds with no bytes. On a bad digit pair out keeps the bytes read so far, so
// callers should use it only after a true return.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    if (std::sscanf(text.substr(i, 2).c_str(), "%2x", &v) != 1) return false;
    out->push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

// Base 0 accepts 82, 0x52 and octal 0122 alike. Trailing characters make *ok false, and the
// returned value then means nothing.
int Number(const std::string& text, bool* ok) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  *ok = !text.empty() && end && *end == 0;
  return static_cast<int>(v);
}

}  // namespace

namespace {

// Appends the bytes in hex to out. Written through a pointer: every frame
// and every buffer reply is logged this way, and a string's append per
// character (a call each in the sanitizer builds) was a tenth of a
// simulated acquisition's processor time.
void AppendHex(std::string& out, const std::uint8_t* p, std::size_t n) {
  static const char* kDigits = "0123456789ABCDEF";
  const std::size_t at = out.size();
  out.resize(at + 2 * n);
  // Taken after the resize, which may move the string's storage.
  char* d = out.data() + at;
  for (std::size_t i = 0; i < n; ++i) {
    d[2 * i] = kDigits[p[i] >> 4];
    d[2 * i + 1] = kDigits[p[i] & 15];
  }
}

}  // namespace

std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string out;
  AppendHex(out, p, n);
  return out;
}

// The check comes before the copy, so a frame with a wrong length leaves *out as it was.
// DecodeFrameInPlace repeats it for callers that fill raw themselves.
bool DecodeFrame(const std::vector<std::uint8_t>& raw, Frame* out) {
  if (raw.size() < 14 || Le(raw.data(), 4) != raw.size()) return false;
  out->raw = raw;
  return DecodeFrameInPlace(out);
}

// Expects the whole frame in raw. The header is 14 bytes, low byte first: total length including
// itself (0 to 3), reply size (4 to 7), time-out (8 to 11) and code (12 and 13). Arguments follow
// from byte 14.
bool DecodeFrameInPlace(Frame* frame) {
  const std::vector<std::uint8_t>& raw = frame->raw;
  if (raw.size() < 14 || Le(raw.data(), 4) != raw.size()) return false;
  frame->reply_size = static_cast<std::int32_t>(Le(raw.data() + 4, 4));
  frame->timeout_ms = static_cast<std::int32_t>(Le(raw.data() + 8, 4));
  frame->code = static_cast<std::uint16_t>(Le(raw.data() + 12, 2));
  // ServeLink's "long" garble adds to this size and needs it not to be negative. The fields are
  // already overwritten when this fails.
  return frame->reply_size >= 0;
}

bool Simulator::LoadConfig(const std::string& path, std::string* error) {
  // Opened just to learn whether it can be read; the values come through ProfileGet. A failure
  // here returns before any state has changed.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    if (error) *error = "cannot read " + path;
    return false;
  }
  auto get = [&](const char* key, int* v) {
    const std::string text = platform::ProfileGet("CtlSim", key, "", path);
    bool ok = false;
    const int n = Number(text, &ok);
    // Text that is not a whole number leaves the present value in place, so a key that is left out
    // keeps its default.
    if (ok) *v = n;
  };
  std::lock_guard<std::mutex> guard(m_);
  get("BoxType", &state_.box_type);
  get("Firmware", &state_.firmware);
  get("HardwareMin", &state_.hardware_min);
  get("HardwareMax", &state_.hardware_max);
  get("CommonMin", &state_.common_min);
  get("CommonMax", &state_.common_max);
  get("MotorMin", &state_.motor_min);
  get("MotorMax", &state_.motor_max);
  LoadMotorConfig(state_.motors, path);
  LoadDasConfig(state_.das, path);
  LoadFilesConfig(state_.files, path);
  LoadCardsConfig(state_.cards, path);
  LoadMonoConfig(state_.mono, path);
  LoadQm640Config(state_.qm640, path);
  LoadOpticsConfig(state_.optics, path);
  LoadPrismConfig(state_.prism, path);
  LoadGratingConfig(state_.grating, path);
  // Must follow both LoadDasConfig and LoadPrismConfig: it needs the prism's setting and has the
  // last word on this field.
  state_.das.straight = state_.prism.on ? 1 : 0;
  LoadQuadConfig(state_.quad, path);
  LoadLoadLockConfig(state_.loadlock, path);
  UpdateSwitchInputs(state_);
  return true;
}

std::vector<std::uint8_t> Simulator::Answer(const Frame& frame, std::string* args_text) {
  std::vector<std::uint8_t> body;
  Answer(frame, &body, args_text);
  return body;
}

// The lock is held for the whole answer, so a control line cannot change the state halfway through
// a reply. The handlers called here must not call back into a Simulator method that takes m_,
// since the mutex is not recursive. The caller's body is cleared and refilled, which keeps its
// storage from frame to frame.
void Simulator::Answer(const Frame& frame, std::vector<std::uint8_t>* out, std::string* args_text) {
  std::lock_guard<std::mutex> guard(m_);
  std::vector<std::uint8_t>& body = *out;
  body.clear();
  ArgReader args(frame);
  std::ostringstream text;
  auto accepted = [&] { SimCorePut(body, kSimCoreAccepted, 2); };
  // Asked before the switch, so it can claim any code, including those listed below. Its text goes
  // to the log as it is, without the check for cut arguments.
  if (std::string array_text; AnswerArrayDevice(state_, frame, &body, &array_text)) {
    *args_text = array_text;
    return;
  }
  switch (frame.code) {
    case 0x0054:  // control-box type
      accepted();
      SimCorePut(body, static_cast<std::uint32_t>(state_.box_type), 2);
      break;
    case 0x600A:  // hardware version
      accepted();
      SimCorePut(body, static_cast<std::uint32_t>(state_.firmware), 2);
      break;
    case 0x6022: {  // negotiation: the program's ranges in, three groups out
      std::int32_t r[6] = {};
      for (auto& x : r) args.Int(4, &x);
      for (auto x : r) text << x << ' ';
      // Unset: the firmware version; firmware that negotiates still serves 6.256.
      const int hw_min =
          state_.hardware_min < 0 ? std::min(state_.firmware, 6256) : state_.hardware_min;
      const int hw_max = state_.hardware_max < 0 ? state_.firmware : state_.hardware_max;
      const int own[6] = {hw_min,           hw_max,          state_.common_min, state_.common_max,
                          state_.motor_min, state_.motor_max};
      accepted();
      // The agreed version is the smaller of the two maxima. The common and hardware ones are kept
      // in the state; the motor one is just sent back.
      state_.common_use = std::min(r[3], own[3]);
      state_.hardware_use = std::min(r[1], own[1]);
      // Each group is six 4-byte numbers: the program's range, the higher minimum, the
      // controller's range and the version to use. A program range of 6200 to 6300 against 6256 to
      // 6280 gives 6200, 6300, 6256, 6256, 6280, 6280.
      for (int g = 0; g < 3; ++g) {
        const int use = std::min(r[2 * g + 1], own[2 * g + 1]);
        for (std::int32_t v : {r[2 * g], r[2 * g + 1], std::max(r[2 * g], own[2 * g]), own[2 * g],
                               own[2 * g + 1], use}) {
          SimCorePut(body, static_cast<std::uint32_t>(v), 4);
        }
      }
      break;
    }
    case 0x6109: {  // time-outs
      std::int32_t t1 = 0, w = 0, t2 = 0;
      args.Int(2, &t1), args.Int(4, &w), args.Int(4, &t2);
      text << t1 << ' ' << w << ' ' << t2;
      state_.t1 = t1, state_.wait_ms = w, state_.t2_ms = t2;
      accepted();
      break;
    }
    case 0x6107: {  // keep-alive check
      std::int32_t mode = 0, timeout = 0;
      args.Int(2, &mode), args.Int(4, &timeout);
      text << mode << ' ' << timeout;
      accepted();
      // After a reset the first check answers 0 and clears the flag, so the checks that follow
      // answer 1 until the next reset.
      SimCorePut(body, state_.reset_pending ? 0 : 1, 2);
      state_.reset_pending = false;
      break;
    }
    case 0x600C: {  // the controller's debug output: 1 on, 16 off
      std::int32_t word = 0;
      args.Int(2, &word);
      text << word;
      accepted();
      break;
    }
    case 0x6012: {  // display text
      std::string s;
      args.Str(&s);
      text << Quoted(s);
      accepted();
      break;
    }
    case 0x6018: {  // display, two texts
      std::int32_t mode = 0, p1 = 0, p2 = 0;
      std::string s1, s2;
      args.Int(2, &mode), args.Int(2, &p1), args.Str(&s1), args.Int(2, &p2), args.Str(&s2);
      text << mode << ' ' << p1 << ' ' << Quoted(s1) << ' ' << p2 << ' ' << Quoted(s2);
      accepted();
      break;
    }
    case 0x6020: {  // a delay of the controller: the reply comes after n ms
      std::int32_t ms = 0;
      args.Int(2, &ms);
      text << ms;
      // The argument was sign-extended, and the mask restores 0 to 65535: -1 becomes 65535 ms. The
      // wait itself is left to ServeLink, because sleeping here would hold the lock.
      state_.reply_delay_ms = std::clamp<int>(ms & 0xFFFF, 0, 65535);
      accepted();
      break;
    }
    case 0x6021: {  // packet test: count words 0, 1, 2, ...
      std::int32_t mode = 0, size = 0, count = 0;
      args.Int(2, &mode), args.Int(2, &size), args.Int(2, &count);
      text << mode << ' ' << size << ' ' << count;
      accepted();
      // Limits the reply to 16000 words; a negative count sends the status alone.
      for (int i = 0; i < std::clamp<int>(count, 0, 16000); ++i)
        SimCorePut(body, static_cast<std::uint32_t>(i), 2);
      break;
    }
    default: {
      std::string io_text;
      // The first handler that returns true ends the search, so the order is a priority: a port
      // that belongs to a simulated card is answered before the later handlers see it.
      if (AnswerCards(state_, frame, &body, &io_text) ||
          AnswerMotors(state_, frame, &body, &io_text) ||
          AnswerDigitalIo(state_, frame, &body, &io_text) ||
          AnswerAcquisition(state_, frame, &body, &io_text) ||
          AnswerDas(state_, frame, &body, &io_text) || AnswerMono(state_, frame, &body, &io_text) ||
          AnswerFiles(state_, frame, &body, &io_text) ||
          AnswerArray(state_, frame, &body, &io_text) ||
          AnswerQuad(state_, frame, &body, &io_text)) {
        text << io_text;
        break;
      }
      text << "unknown";
      // An unknown code still gets a reply, with status 0 in place of the accepted status, so the
      // caller is not left waiting.
      SimCorePut(body, 0, 2);
      break;
    }
  }
  // Covers the arguments read through args in this function. A cut frame is still answered, with
  // zeros or empty texts for what was missing, and the log shows it.
  if (!args.ok()) text << " (arguments cut)";
  std::string said = text.str();
  while (!said.empty() && said.back() == ' ') said.pop_back();
  *args_text = said;
}

// A code without an entry counts as released, so ServeLink's waiting loop cannot hang on it.
bool Simulator::Released(int code) {
  std::lock_guard<std::mutex> guard(m_);
  auto it = tricks_.find(code);
  return it == tricks_.end() || it->second.released;
}

// Returns the tricks for the current reply and uses up the ones that apply once. Call it once per
// frame, since each call counts. The delay is not cleared and applies to later replies of this
// code too.
CodeTricks Simulator::TakeTricks(int code) {
  std::lock_guard<std::mutex> guard(m_);
  auto it = tricks_.find(code);
  if (it == tricks_.end()) return {};
  CodeTricks now = it->second;
  // The counter tells how many replies still pass. With "hold CODE 2" two calls lower it to 0, the
  // third holds and leaves it at -1, which holds nothing more.
  now.hold = it->second.hold_after == 0;
  if (it->second.hold_after >= 0) --it->second.hold_after;
  // A release given before the held frame arrives is forgotten here; it must come after the hold
  // has begun.
  if (now.hold) it->second.released = false;
  it->second.drop = false;
  it->second.garble = Garble::kNone;
  // The copy was taken first, so the last counted reply still carries the body that is erased
  // here.
  if (it->second.body_count > 0 && --it->second.body_count == 0) it->second.body.clear();
  if (now.body_count == 0) now.body.clear();
  return now;
}

// Runs one line of blank-separated words and returns the reply text, with "Error:" in front when
// the line is refused. Commands not handled here are offered to the devices' own Control
// functions.
std::string Simulator::Control(const std::string& line, bool* quit) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  if (w.empty()) return "Error: empty command";
  bool ok = true;
  // A missing word gives 0 and marks the line bad, so w is not read past its end.
  auto code_at = [&](std::size_t i) { return i < w.size() ? Number(w[i], &ok) : (ok = false, 0); };
  std::lock_guard<std::mutex> guard(m_);
  const std::string& c = w[0];
  if (c == "quit") {
    *quit = true;
    return "OK";
  }
  if (c == "reset") {
    // Leaves the settings as they are; the next keep-alive check reports the reset.
    state_.reset_pending = true;
    return "OK";
  }
  if (c == "state") {
    std::ostringstream s;
    s << "box=" << state_.box_type << " firmware=" << state_.firmware
      << " reset=" << state_.reset_pending << " timeouts=" << state_.t1 << ',' << state_.wait_ms
      << ',' << state_.t2_ms;
    // The true wavelength (Angstrom), angle of incidence and polarizer
    // azimuth the sample is measured at, whatever the program believes.
    s.precision(17);
    s << " wvl=" << state_.mono.dk.tenths / 10.0 << " angle=" << SampleAngle(state_)
      << " pol=" << PolarizerAngle(state_);
    s << Qm640StateText(state_);
    // The sample's true height and tilt on its holder.
    s << " surfacez=" << state_.motors.sample.surfaceZ << " tiltx=" << state_.motors.sample.tiltX
      << " tilty=" << state_.motors.sample.tiltY;
    // The linear drive's true linkage angle (degrees).
    if (state_.motors.linkage.present) s << " linkage=" << LinkageAngleDegrees(state_);
    // The multiple-angle base's true angle at its mount, "none" between.
    if (double prul = 0; state_.motors.prul.present) {
      if (PrulStageAngle(state_, &prul))
        s << " prul=" << prul;
      else
        s << " prul=none";
    }
    s << OpticsStateText(state_);
    s << PrismStateText(state_);
    s << LoadLockStateText(state_);
    // The retarder's true axis tilts (degrees, 0 untilted).
    if (state_.motors.retarder.present) {
      s << " ar1=" << RetarderAxisDegrees(state_, 0) << " ar2=" << RetarderAxisDegrees(state_, 1);
      // The light the generator sends to the sample (generator modulation).
      double sv[4];
      if (DasRetarderStokes(state_, sv))
        s << " sv=" << sv[0] << ',' << sv[1] << ',' << sv[2] << ',' << sv[3];
    }
    return s.str();
  }
  if (c == "in") {
    const int bit = code_at(1), v = code_at(2);
    if (w.size() != 3 || !ok || (v != 0 && v != 1)) return "Error: in BIT 0|1";
    state_.inputs[bit] = v;
    return "OK";
  }
  if (c == "delay") {
    const int code = code_at(1), ms = code_at(2);
    if (w.size() != 3 || !ok || ms < 0) return "Error: delay CODE MS";
    tricks_[code].delay_ms = ms;
    return "OK";
  }
  if (c == "hold") {
    const int code = code_at(1), after = code_at(2);
    if (w.size() != 3 || !ok || after < 0) return "Error: hold CODE N";
    // N replies pass before the one that is held, so 0 holds the next. The counter is used up in
    // TakeTricks.
    tricks_[code].hold_after = after;
    tricks_[code].released = false;
    return "OK";
  }
  if (c == "release") {
    const int code = code_at(1);
    if (w.size() != 2 || !ok) return "Error: release CODE";
    // ServeLink polls this flag through Released, so a held reply goes out within some
    // milliseconds.
    tricks_[code].released = true;
    return "OK";
  }
  if (c == "drop") {
    const int code = code_at(1);
    if (w.size() != 2 || !ok) return "Error: drop CODE";
    tricks_[code].drop = true;
    return "OK";
  }
  if (c == "garble") {
    const int code = code_at(1);
    static const std::map<std::string, Garble> kinds = {{"negative", Garble::kNegative},
                                                        {"long", Garble::kLong},
                                                        {"one", Garble::kOne},
                                                        {"cut", Garble::kCut}};
    auto k = kinds.find(w.size() == 3 ? w[2] : "");
    if (w.size() != 3 || !ok || k == kinds.end()) return "Error: garble CODE negative|long|one|cut";
    tricks_[code].garble = k->second;
    return "OK";
  }
  if (c == "reply") {
    const int code = code_at(1);
    // Without a count the body replaces one reply.
    const int count = w.size() == 4 ? code_at(3) : 1;
    std::vector<std::uint8_t> body;
    if ((w.size() != 3 && w.size() != 4) || !ok || count < 1 || !ParseHex(w[2], &body))
      return "Error: reply CODE HEX [COUNT]";
    // These bytes stand for the whole body, status word included. The request is still carried out
    // first, so its effects on the state remain.
    tricks_[code].body = body;
    tricks_[code].body_count = count;
    return "OK";
  }
  if (c == "set") {
    const int v = code_at(2);
    if (w.size() != 3 || !ok) return "Error: set KEY VALUE (a number)";
    // Maps each key to a member of the state, so a new number needs just one more line.
    // "commonuse" overrides the negotiated version until the next negotiation.
    static const std::map<std::string, int ControllerState::*> keys = {
        {"box", &ControllerState::box_type},
        {"firmware", &ControllerState::firmware},
        {"hardwaremin", &ControllerState::hardware_min},
        {"hardwaremax", &ControllerState::hardware_max},
        {"commonmin", &ControllerState::common_min},
        {"commonmax", &ControllerState::common_max},
        {"motormin", &ControllerState::motor_min},
        {"motormax", &ControllerState::motor_max},
        {"commonuse", &ControllerState::common_use}};
    auto k = keys.find(w[1]);
    if (k == keys.end()) return "Error: unknown key " + w[1];
    state_.*(k->second) = v;
    return "OK";
  }
  // The first function that knows the command fills reply and ends the chain. All of them run with
  // m_ held.
  if (std::string reply; ControlMotors(state_, w, &reply) || ControlDigitalIo(state_, w, &reply) ||
                         ControlAcquisition(state_, w, &reply) || ControlMono(state_, w, &reply) ||
                         ControlQm640(state_, w, &reply) || ControlOptics(state_, w, &reply) ||
                         ControlPrism(state_, w, &reply) || ControlLoadLock(state_, w, &reply) ||
                         ControlDas(state_, w, &reply) || ControlSample(state_, w, &reply) ||
                         ControlFiles(state_, w, &reply) || ControlCards(state_, w, &reply) ||
                         ControlArray(state_, w, &reply) || ControlQuad(state_, w, &reply))
    return reply;
  return "Error: unknown command " + c;
}

// Reads and clears in one locked step, so a delay applies to a single reply.
int Simulator::TakeReplyDelay() {
  std::lock_guard<std::mutex> guard(m_);
  const int ms = state_.reply_delay_ms;
  state_.reply_delay_ms = 0;
  return ms;
}

// The length of an outage that is due, in milliseconds, or 0 for none. It stays set until
// OutageEnd clears it.
int Simulator::OutagePending() {
  std::lock_guard<std::mutex> guard(m_);
  return state_.files.outage_ms;
}

void Simulator::OutageEnd() {
  std::lock_guard<std::mutex> guard(m_);
  // A negative next_firmware means that the version stays the same.
  if (state_.files.next_firmware >= 0) state_.firmware = state_.files.next_firmware;
  state_.hardware_use = -1;  // the new program has negotiated nothing yet
  state_.files.outage_ms = 0;
  state_.files.next_firmware = -1;
}

bool Simulator::OpenLog(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> guard(log_m_);
  // The old stream must be closed before the buffer is resized below, because it still writes
  // through that buffer.
  if (log_) std::fclose(log_);
  log_ = std::fopen(path.c_str(), "ab");
  if (!log_ && error) *error = "cannot write " + path;
  // Room for a frame's two lines with a buffer reply, so that the flush
  // before the reply is one write.
  if (log_) {
    log_buffer_.resize(1 << 16);
    // Must come before the first write to the stream. The buffer may not be resized while the file
    // is open.
    std::setvbuf(log_, log_buffer_.data(), _IOFBF, log_buffer_.size());
    log_line_.reserve(1 << 15);
  }
  return log_ != nullptr;
}

Simulator::~Simulator() {
  // The buffer goes with this object: the file is closed (flushed) first.
  if (log_) std::fclose(log_);
}

// Flushes at once, and does nothing when no log is open.
void Simulator::LogLine(const std::string& line) {
  std::lock_guard<std::mutex> guard(log_m_);
  if (!log_) return;
  std::fputs(line.c_str(), log_);
  std::fputc('\n', log_);
  std::fflush(log_);
}

// Builds the line in a member string that keeps its storage; log_m_ protects it as well as the
// file. Without flush the line stays in the stream's buffer and goes out with the next flushed
// line.
void Simulator::LogHexLine(const std::string& head, const std::uint8_t* p, std::size_t n,
                           bool flush) {
  std::lock_guard<std::mutex> guard(log_m_);
  if (!log_) return;
  log_line_.clear();
  log_line_ += head;
  log_line_ += " | ";
  AppendHex(log_line_, p, n);
  log_line_ += '\n';
  std::fwrite(log_line_.data(), 1, log_line_.size(), log_);
  if (flush) std::fflush(log_);
}

// Serves one connection, one frame at a time, until quit is set, the peer goes away, a frame is
// bad or a trick or outage ends it. The descriptor stays open on return and is the caller's to
// close.
void ServeLink(Simulator& sim, int fd, const std::atomic<bool>& quit) {
  using platform::FdResult;
  // One frame, body and reply kept from frame to frame: a buffer reply is
  // some twenty kilobytes, and a fresh block of that size per frame is
  // mapped, faulted in and filled anew under the sanitizers.
  Frame frame;
  std::vector<std::uint8_t> body, reply;
  std::string args;
  for (;;) {
    // Wait for a frame without consuming anything, so that quit is seen.
    for (;;) {
      if (quit.load()) return;
      pollfd p{fd, POLLIN, 0};
      // The 200 ms limit bounds how long quit can go unnoticed on an idle link.
      const int r = ::poll(&p, 1, 200);
      // A hang-up with data still waiting does not end the loop: a frame sent just before the peer
      // closed is still answered. WarmUpLink depends on this.
      if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) return;
      if (r > 0) break;
    }
    std::uint8_t head[4];
    if (platform::ReadExactFd(fd, head, 4, 10000) != FdResult::kDone) return;
    const std::uint32_t length = Le(head, 4);
    // The length counts its own four bytes, so a frame cannot be shorter than the 14-byte header.
    if (length < 14 || length > kMaxFrame) {
      sim.LogLine("! bad frame length " + std::to_string(length) + " | " + Hex(head, 4));
      return;
    }
    std::vector<std::uint8_t>& raw = frame.raw;
    raw.resize(length);
    std::memcpy(raw.data(), head, 4);
    if (platform::ReadExactFd(fd, raw.data() + 4, length - 4, 10000) != FdResult::kDone) {
      sim.LogLine("! frame cut | " + Hex(raw.data(), 4));
      return;
    }
    // The length has been checked by now, so what can still fail here is a negative reply size.
    if (!DecodeFrameInPlace(&frame)) {
      sim.LogLine("! bad frame | " + Hex(raw.data(), raw.size()));
      return;
    }
    sim.Answer(frame, &body, &args);
    char code[8];
    std::snprintf(code, sizeof code, "%04X", frame.code);
    const CodeTricks tricks = sim.TakeTricks(frame.code);
    const int wait = sim.TakeReplyDelay();
    // The request's line is flushed at once only when the reply waits (a
    // test may watch for it meanwhile) or does not come.
    const bool reply_waits = wait > 0 || tricks.hold || tricks.delay_ms > 0 || tricks.drop;
    sim.LogHexLine(std::string("> ") + code + (args.empty() ? "" : " " + args), raw.data(),
                   raw.size(), reply_waits);
    if (wait > 0) {
      // Waits in short steps so that quit can cut the delay off.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
      while (!quit.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Replaced after Answer has run: the reply changes, the effect of the request does not.
    if (!tricks.body.empty()) body = tricks.body;
    if (tricks.hold) {
      while (!quit.load() && !sim.Released(frame.code))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (tricks.delay_ms > 0) {
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(tricks.delay_ms);
      while (!quit.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    // The request has taken effect, but the connection ends without a reply.
    if (tricks.drop) {
      sim.LogLine(std::string("< ") + code + " dropped");
      return;
    }
    reply.clear();
    // Taken before the garbling, so a cut reply still announces its full length: a 4-byte body is
    // announced as 4, sent as 2 bytes, and then the link closes.
    std::int32_t n = static_cast<std::int32_t>(body.size());
    bool close_after = false;
    switch (tricks.garble) {
      case Garble::kNegative: n = -5, body.clear(); break;
      case Garble::kLong:
        // The bytes are really sent, padded with zeros: a reply size of 4 gives 104 bytes.
        n = frame.reply_size + 100, body.resize(static_cast<std::size_t>(n), 0);
        break;
      case Garble::kOne: n = 1, body.resize(1); break;
      case Garble::kCut: body.resize(body.size() / 2), close_after = true; break;
      case Garble::kNone: break;
    }
    reply.reserve(4 + body.size());
    // Unlike the length of a request, this one does not count its own four bytes.
    SimCorePut(reply, static_cast<std::uint32_t>(n), 4);
    reply.insert(reply.end(), body.begin(), body.end());
    const int status = body.size() >= 2 ? static_cast<int>(Le(body.data(), 2)) : -1;
    char status_text[16];
    std::snprintf(status_text, sizeof status_text, "%04X", status & 0xFFFF);
    // Flushed before the reply is written, so a client that has its reply finds both lines in the
    // log file.
    sim.LogHexLine(std::string("< ") + code + " " + (status < 0 ? "-" : status_text), reply.data(),
                   reply.size(), true);
    // Kept in a local so that the decision to close below does not change if the callback ends the
    // outage. The callback runs before the client can see the reply.
    const bool outage = sim.OutagePending() > 0;
    if (outage && sim.before_outage) sim.before_outage();
    if (platform::WriteAllFd(fd, reply.data(), reply.size(), 10000) != FdResult::kDone) return;
    if (close_after || outage) return;
  }
}

// Sends one control-box type request through the real serving path and checks the reply. It passes
// through Answer, TakeTricks and the log like any other frame, so it uses up counted tricks for
// code 0x0054 and adds lines to an open log.
bool WarmUpLink(Simulator& sim) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  // The whole frame is in the socket before ServeLink reads it, and the
  // closed writing side ends ServeLink after its reply: one thread does it.
  std::vector<std::uint8_t> frame;
  SimCorePut(frame, 14, 4);      // length
  SimCorePut(frame, 4, 4);       // reply size: status and type
  SimCorePut(frame, 500, 4);     // time-out
  SimCorePut(frame, 0x0054, 2);  // control-box type
  // MSG_NOSIGNAL turns a broken link into an error return instead of a SIGPIPE that would end the
  // process.
  bool ok = ::send(pair[0], frame.data(), frame.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(frame.size()) &&
            ::shutdown(pair[0], SHUT_WR) == 0;
  if (ok) {
    const std::atomic<bool> quit{false};
    ServeLink(sim, pair[1], quit);
    // Eight bytes are expected: the length, which must be 4, the accepted status and the box type,
    // whose value is not checked.
    std::uint8_t reply[8] = {};
    ok = platform::ReadExactFd(pair[0], reply, sizeof reply, 10000) == platform::FdResult::kDone &&
         Le(reply, 4) == 4 && Le(reply + 4, 2) == kSimCoreAccepted;
  }
  ::close(pair[0]);
  ::close(pair[1]);
  return ok;
}

}  // namespace ctlsim
