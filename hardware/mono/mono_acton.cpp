// The Acton monochromator: text commands ending with a carriage return,
// each answered by a reply that ends with "ok" and a line end, carried by
// the controller's serial pass-through (one send-only transfer for the
// command, one receive-only transfer per reply character). The Acton speaks
// nanometres; the program's wavelengths are Angstrom.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/serial_pass.h"
#include "hardware/mono/mono_models.h"
#include "hardware/mono/mono_util.h"

using namespace mono_detail;

namespace {

// The number that starts at the first digit of a reply; false when the
// reply holds no digit.
bool FirstNumber(const std::string& text, double* out) {
  // The scan stops at a digit, so a sign is not part of the number: "-5.2" gives 5.2. The output
  // is written only when a digit is found.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      *out = std::strtod(text.c_str() + i, nullptr);
      return true;
    }
  }
  return false;
}

}  // namespace

// Fills the range table of three gratings, in Angstrom. Two switch points are enough: 3700 and
// 8600 give 0 to 3700, 3700 to 8600 and 8600 to 18000. Only when both are zero are explicit limits
// used, entries 2g and 2g+1 being the low and high of grating g.
int ActonMono_Class::MonoConfigVirtual(int) {
  double a = 0, b = 0;
  Scan("Hardware", "GratingSwitch", "%lf %lf", &a, &b);
  if (a != 0 || b != 0) {
    ZeroGrating = 1;
    GratingSwitch[0][0] = 0, GratingSwitch[0][1] = a;
    GratingSwitch[1][0] = a, GratingSwitch[1][1] = b;
    GratingSwitch[2][0] = b, GratingSwitch[2][1] = 18000;
  } else {
    double r[6] = {0, 3700, 3700, 8600, 8600, 18000};
    ZeroGrating = 1;
    Scan("Hardware", "ACTON", "%lf %lf %lf %lf %lf %lf %d", &r[0], &r[1], &r[2], &r[3], &r[4],
         &r[5], &ZeroGrating);
    for (int g = 0; g < 3; ++g) GratingSwitch[g][0] = r[2 * g], GratingSwitch[g][1] = r[2 * g + 1];
  }
  port = 2, baud = 9600;
  Scan("Hardware", "DKComPort", "%d %d", &port, &baud);
  return 1;
}

// Sends what the caller has put in command, carriage return included, and turns the transfer's 0
// for success into 1. Bytes beyond 255 are not sent.
int ActonMono_Class::ActonSend() {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(command.data());
  const int n = static_cast<int>(std::min<std::size_t>(command.size(), 255));
  return SerialTransfer(bytes, n, nullptr, 0, kSerialSend, 1000, 5000) == 0 ? 1 : 0;
}

// Collects characters until a line feed, a failed transfer, the length limit or the time limit,
// then judges what has arrived. The reply keeps its original case, and callers read their numbers
// from it.
int ActonMono_Class::ActonReadReply(int timeoutMs) {
  reply.clear();
  const std::uint32_t start = TickMs();
  bool overlong = false;
  for (;;) {
    std::uint8_t c = 0;
    if (SerialTransfer(nullptr, 0, &c, 1, kSerialReceive, timeoutMs, timeoutMs) != 0) break;
    if (static_cast<int>(reply.size()) >= kReplyLimit) {
      overlong = true;
      break;
    }
    reply.push_back(static_cast<char>(c));
    if (c == '\n') break;
    // The timeout applies to each character, so a slow trickle could stretch the wait; twice the
    // timeout bounds the sum. The unsigned difference stays right when the tick counter wraps.
    if (TickMs() - start >= 2u * static_cast<std::uint32_t>(timeoutMs)) break;
  }
  std::string lower = reply;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (!overlong && lower.find("ok\r\n") != std::string::npos) return 1;
  if (overlong)
    LogMessageS(StrPrintf("Acton reply longer than %d characters: not an answer", kReplyLimit));
  LogMessageS(StrPrintf("Return String => %.15s", reply.c_str()));
  unsigned char b[15] = {};
  for (std::size_t i = 0; i < 15 && i < reply.size(); ++i)
    b[i] = static_cast<unsigned char>(reply[i]);
  LogMessageS(StrPrintf(
      "%02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X", b[0], b[1],
      b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14]));
  return 0;
}

// Returns 0 for success, 2 for no valid grating, 4 for no wavelength, otherwise the port's own
// result. An early return on failure leaves NotInit as it was.
int ActonMono_Class::MonoInitVirtual(int) {
  if (Offline()) {
    NotInit = 0;
    return 0;
  }
  // Held over the closing move too: WvlChange takes the same lock again, which a recursive mutex
  // allows.
  MonoLockHold hold(MonoLock);
  const int r = SerialPortOpen(port, baud);
  if (r == 1) ShowErrorBox("Could not initialize ComPort for Acton Monochromator.");
  if (r == 8)
    ShowErrorBox(
        "Could not communicate with remote hardware to initialize ComPort for Acton "
        "Monochromator.");
  if (r == 16) ShowErrorBox("Could not initialize/configure ComPort for Acton Monochromator.");
  if (r != 0) return r;
  HardwareStatusText("Initializing Acton Monochromator ...   ");
  double number = 0;
  command = "?GRATING\r";
  // A grating the Acton does not have is no answer either.
  if (!ActonSend() || !ActonReadReply(30000) || !FirstNumber(reply, &number) || number < 1 ||
      number > nGratings) {
    ShowErrorBoxLogged("Initializing Error:  Could Not Get Current Grating ID.");
    return 2;
  }
  curgrating = static_cast<int>(number) - 1;
  command = "?NM\r";
  if (!ActonSend() || !ActonReadReply(30000) || !FirstNumber(reply, &number)) {
    LogMessage("Initializing Error:  Could Not Get Current Wavelength.");
    ShowErrorBox("Initializing Error:  Could Not Get Current Wavelength.");
    return 4;
  }
  // A reply of 546.1 nm is kept as 5461. A position outside the current grating's range is then
  // driven to the nearer limit.
  wavelength = static_cast<float>(number * 10.0);
  const double low = GratingSwitch[curgrating][0], high = GratingSwitch[curgrating][1];
  if (wavelength < low)
    WvlChange(static_cast<float>(low));
  else if (wavelength > high)
    WvlChange(static_cast<float>(high));
  NotInit = 0;
  return 0;
}

int ActonMono_Class::GratingChange(int g) {
  if (ForceGrating) g = ForcedGrating;
  MonoLockHold hold(MonoLock);
  const int from = curgrating;
  command = StrPrintf("%1d GRATING\r", g + 1);
  bool ok = ActonSend() != 0;
  if (ok) {
    // Taken over once the command is out, before the reply: after a missing or bad answer
    // curgrating is g, and the old index serves only the log.
    curgrating = g;
    ok = ActonReadReply(180000) != 0;
  }
  if (ok) return 1;
  MonoError = 1;
  HardCancelFlag = 1;
  LogMessageS(StrPrintf("Grating Could Not Be Changed from %i to %i.", from, g));
  if (ShowErrors) ShowErrorBox("Could Not Change Grating.");
  return 0;
}

int ActonMono_Class::WvlChange(float wvl) {
  MonoLockHold hold(MonoLock);
  // One decimal of a nanometre is a step of 1 Angstrom: 5461.4 is sent as 546.1, while wavelength
  // keeps 5461.4. It is stored only after the ok, so a failed move leaves the last value.
  command = StrPrintf("%.1f GOTO\r", static_cast<double>(wvl * 0.1f));
  if (ActonSend() && ActonReadReply(90000)) {
    wavelength = wvl;
    return 1;
  }
  MonoError = 1;
  HardCancelFlag = 1;
  LogMessageS(StrPrintf("Could Not Change Monochromator Wavelength from %.2f \xC5 to %.2f \xC5.",
                        wavelength, wvl));
  if (ShowErrors) ShowErrorBox("Could Not Change Wavelength.");
  return 0;
}
