// The DK-series monochromators on a serial port of the controller: every
// byte goes through the controller's serial pass-through. The DK242 echoes
// each command byte, then takes its parameter bytes (high byte first) and
// answers with its reply bytes; a status query is answered by the echo and
// the status bytes. A failed grating, wavelength or slit command is retried
// after the recovery (MonoCheck); giving up sets the hardware stop flag.
//
// One monochromator lock is held over a command, its parameters and its
// status query, so another thread's exchange cannot land in between.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <mutex>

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

// MonoDetect sends this byte and counts the monochromator as present only if the same byte comes
// back.
constexpr int kEsc = 27;

// The integer part of v + 0.5.
int Round(double v) { return static_cast<int>(v + 0.5); }

void DiagStamped(const char* text) {
  if (DL_Mono.load() != 0) LogDiagnoseEx(text, 1);
}

// Shows the text that belongs to result 1, 8 or 16 and hands the result on. Any other non-zero
// result has no box here, but the callers still treat it as a failure and return it. Taking the
// array by reference makes the compiler insist on exactly three texts.
int OpenPort(int port, int baud, const char* const (&texts)[3]) {
  const int r = SerialPortOpen(port, baud);
  if (r == 1) ShowErrorBox(texts[0]);
  if (r == 8) ShowErrorBox(texts[1]);
  if (r == 16) ShowErrorBox(texts[2]);
  return r;
}

}  // namespace

DK242Mono_Class::DK242Mono_Class(const char* name) : answersTo(name) {
  nGratings = 3, HasSlits = 1, curslit = 1000;
  SlitMin = 10, SlitFloor = 10, SlitClosed = 10, SlitMax = 2000, midslit = 2000;
  MidSlitIndependent = 1;
}

int DK242Mono_Class::MonoConfigVirtual(int) {
  for (int& w : Novram) w = 0;
  steppingAngles[0] = steppingAngles[1] = 0;
  nturrets = 1;
  MonoCalRead();
  double r[6] = {1800, 3700, 2900, 8600, 8200, 18000};
  ZeroGrating = 1, SlitSet = 2000, MidSlitSet = 2000;
  Scan("Hardware", "DK242", "%lf %lf %lf %lf %lf %lf %d %lf %lf", &r[0], &r[1], &r[2], &r[3], &r[4],
       &r[5], &ZeroGrating, &SlitSet, &MidSlitSet);
  // The six limits are taken in pairs, lower limit first: grating 1 gets r[2] and r[3], by default
  // 2900 and 8600. MonoInitVirtual compares the reported wavelength with the lower limit.
  for (int g = 0; g < 3; ++g) GratingSwitch[g][0] = r[2 * g], GratingSwitch[g][1] = r[2 * g + 1];
  port = 2, baud = 9600;
  Scan("Hardware", "DKComPort", "%d %d", &port, &baud);
  return 1;
}

// Settles a command whose parameters never followed its command byte. SendMonoCmd, GetMonoStatus
// and MonoDetect call it before they send anything of their own, because a monochromator still
// waiting for parameters would take their command byte as one of them.
void DK242Mono_Class::PayOwedParams() {
  MonoLockHold hold(MonoLock);
  if (owedCount <= 0) return;
  // The first byte alone tells which state the monochromator is in: waiting,
  // it takes the byte silently (or, when it was the only one, runs the
  // command and answers 0); idle, it echoes it. That byte is never a command
  // of its own (see SendMonoCmd), so the echo is all an idle one does.
  std::uint8_t in[16] = {};
  int r = SerialTransfer(owedParams, 1, in, 1, kSerialSendReceive, 500, 1000);
  if (r == kSerialNoReply) return;  // nothing went out: still owed
  // A transfer that times out is not idle: the byte was taken in silence. With a single owed
  // parameter the answer 0 cannot pass for an echo, since the single parameters sent here (grating
  // g + 1, slit 1 or 3, a memory word number) start at 1.
  const bool idle = r == 0 && in[0] == owedParams[0];
  if (!idle && owedCount > 1)
    r = SerialTransfer(owedParams + 1, owedCount - 1, in, std::clamp(owedReply, 0, 16),
                       kSerialSendReceive, 2000, 3000);
  if (r == kSerialNoReply) {
    // The rest is still owed.
    std::copy(owedParams + 1, owedParams + owedCount, owedParams);
    // The first byte has already gone out, so the others move to the front: 0, 195, 80 with a
    // count of 3 becomes 195, 80 with a count of 2.
    --owedCount;
    return;
  }
  LogMessageS(idle ? std::string("DK Mono: the interrupted command never reached the monochromator")
                   : std::string("DK Mono: sent the parameters of the interrupted command"));
  // Every result other than kSerialNoReply ends the debt, a timeout included, so the same
  // parameters are not sent twice.
  owedCount = 0;
}

// Sends the command byte, waits for its echo and only then sends n bytes from params. The count b
// includes the echo, so b = 3 reads two bytes after the parameters. The caller fills params first
// and should hold MonoLock from then until it has used the reply, because both buffers are shared.
// A return of 1 means that the bytes arrived; what they say is left to the caller.
int DK242Mono_Class::SendMonoCmd(int command, int n, int b, int timeoutMs) {
  MonoLockHold hold(MonoLock);
  DiagStamped("DK_Mono: SendMonoCmd start");
  PayOwedParams();
  const std::uint8_t cmd = static_cast<std::uint8_t>(command);
  std::uint8_t echo = 0;
  int r = SerialTransfer(&cmd, 1, &echo, 1, kSerialSendReceive, 500, 1000);
  // The debt is noted before the error returns below, so the next exchange can settle it. A failed
  // wavelength command for 5000.0 leaves 0, 195, 80 owed, as its first byte is below 16; a failed
  // read of memory word 29 leaves nothing owed.
  if ((r != 0 || echo != cmd) && n > 0 && params[0] < 16) {
    // The command byte may have reached the monochromator, which would now
    // wait for its parameters. Only commands whose first parameter byte is
    // no command itself are followed up: an idle monochromator just echoes
    // that byte (the others, reads and checked writes, come to no harm when
    // a detection's bytes complete them).
    owedCount = std::clamp(n, 0, 8);
    std::copy(params, params + owedCount, owedParams);
    owedReply = b - 1;
  }
  if (r != 0) {
    LogMessageS(
        StrPrintf("SendMonoCmd Error:  Monochromator Command Return Failed %i. DK", command));
    return 0;
  }
  if (echo != cmd) {
    LogMessageS(StrPrintf("SendMonoCmd Error:  Monochromator Command Echo Failed %i. DK", command));
    return 0;
  }
  if (n > 0 || b > 1) {
    std::uint8_t in[16] = {};
    const int m = std::clamp(b - 1, 0, 16);
    // timeoutMs covers only this transfer, where a move may take minutes; the echo above has its
    // own short limits. The clamps keep the reply within the 16 bytes of in.
    r = SerialTransfer(params, std::clamp(n, 0, 8), in, m, kSerialSendReceive, timeoutMs,
                       timeoutMs + 1000);
    if (r != 0) {
      LogMessageS(StrPrintf(
          "SendMonoCmd Error:  Monochromator Parameter Return Failed %i. rtn=%d, DK", command, r));
      return 0;
    }
    // Bytes beyond the expected reply are set to 0, so a caller never reads what an earlier
    // command left there.
    for (int i = 0; i < 16; ++i) reply[i] = i < m ? in[i] : 0;
  }
  DiagStamped("DK_Mono: SendMonoCmd command ended");
  return 1;
}

// Sends one byte and reads the echo and the answer in a single transfer; n counts both, so n = 6
// puts five bytes into reply. LAM and SetLag also use it for single turret steps, which are
// commands without parameters. Like SendMonoCmd it overwrites reply, so the values must be used
// before the next exchange.
int DK242Mono_Class::GetMonoStatus(int command, int n, int timeoutMs) {
  MonoLockHold hold(MonoLock);
  const std::uint8_t cmd = static_cast<std::uint8_t>(command);
  std::uint8_t in[17] = {};
  // At least one byte is read, as the echo is what proves that the command arrived; 17 is the echo
  // plus the 16 bytes that reply can hold.
  n = std::clamp(n, 1, 17);
  PayOwedParams();
  const int r = SerialTransfer(&cmd, 1, in, n, kSerialSendReceive, timeoutMs, timeoutMs + 2000);
  if (r == 0 && in[0] == cmd) {
    for (int i = 0; i < 16; ++i) reply[i] = i + 1 < n ? in[i + 1] : 0;
    return 1;
  }
  LogMessageS(
      r != 0 ? StrPrintf("GetMonoStatus Error:  Mono Return Failed %i. rtn=%d. DK", command, r)
             : StrPrintf("GetMonoStatus Error:  Mono Parameter Return Failed %i. DK", command));
  // The buffer starts out as zeros, so a position that the transfer did not fill prints as 00.
  LogMessageS(StrPrintf("d=%02X cmd=%i %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X ",
                        r == 0 ? 0 : r & 0xFF, in[0], in[1], in[2], in[3], in[4], in[5], in[6],
                        in[7], in[8], in[9], in[10]));
  return 0;
}

bool DK242Mono_Class::MonoDetect() {
  MonoLockHold hold(MonoLock);
  MonoDiag("DK_Mono: MonoDetect command start");
  PayOwedParams();
  const std::uint8_t esc = kEsc;
  std::uint8_t in = 0;
  const int r = SerialTransfer(&esc, 1, &in, 1, kSerialSendReceive, 500, 4000);
  // linkLost separates a controller that gives no reply from a monochromator that stays silent.
  // Each detection sets it anew, and the waiting loops in MonoCheck and MonoInitWait stop on it at
  // once instead of running to their limit.
  linkLost = r == kSerialNoReply;
  const bool ok = r == 0 && in == kEsc;
  MonoDiag(ok ? "DK_Mono: MonoDetect rtn=TRUE" : "DK_Mono: MonoDetect rtn=FALSE");
  return ok;
}

// The recovery after a failed command: it waits until the monochromator echoes again and then asks
// for its status. With ten failed detections the pauses alone take 20 seconds, and the lock is
// held throughout.
int DK242Mono_Class::MonoCheck() {
  MonoLockHold hold(MonoLock);
  // Up to ten detections, a pause after each one that failed; without the
  // controller there is nothing to wait for.
  for (int i = 0; i < 10; ++i) {
    if (MonoDetect() || linkLost) break;
    WaitWithMessages(2000);
  }
  // This query decides the result, not the loop above: it runs even after ten failed detections or
  // a lost link, and with a longer timeout than a detection has.
  if (!GetMonoStatus(kEsc, 1, 10000)) {
    LogMessage("MonoCheck Error:  Monochromator Communication Failed. DK");
    return 0;
  }
  return 1;
}

// Runs attempt until it succeeds, at most retries times, with a recovery after each failure. With
// retries at 3 and a command that keeps failing, the sequence is attempt and MonoCheck three times
// over, then the final error. The attempts take MonoLock again through SendMonoCmd, so the lock
// must allow the same thread to enter more than once.
template <typename Attempt>
int DK242Mono_Class::Retried(Attempt attempt, const std::string& retryLine,
                             const std::string& finalLine, const char* finalBox) {
  MonoLockHold hold(MonoLock);
  for (int made = 0; made < retries;) {
    if (attempt()) return 1;
    ++made;
    // Without an answer to the recovery another attempt has no chance, so the remaining ones are
    // dropped and the final error follows directly.
    if (!MonoCheck()) break;
    LogMessageS(retryLine);
    MonoError = 1;
  }
  HardCancelFlag = 1;
  LogMessageS(finalLine);
  if (ShowErrors) ShowErrorBox(finalBox);
  return 0;
}

int DK242Mono_Class::WvlChange(float wvl) {
  MonoLockHold hold(MonoLock);
  // Stepping mode ends here: the turrets go back to where it began first.
  if (steppingAngles[0] != 0 || steppingAngles[1] != 0) {
    // This must come before the stepping angles are cleared, since LAM works out the way back to 0
    // from them. As wavelength is still 0, LAM takes its stepping branch and does not call back
    // into this method.
    if (wavelength == 0) LAM(0, 0);
    steppingAngles[0] = steppingAngles[1] = 0;
  }
  const float from = wavelength;
  const int tenths = Round(wvl * 10.0);
  auto attempt = [&] {
    params[0] = static_cast<std::uint8_t>(tenths >> 16);
    params[1] = static_cast<std::uint8_t>(tenths >> 8);
    params[2] = static_cast<std::uint8_t>(tenths);
    if (!SendMonoCmd(16, 3, 3, 60000) || !GetMonoStatus(29, 6, 10000)) return false;
    const double reported = ((Reply(1) << 16) | (Reply(2) << 8) | Reply(3)) / 10.0;
    // Up to 5 angstroms of difference are accepted; more makes the attempt fail, and Retried
    // repeats it.
    if (std::fabs(wvl - reported) > 5) {
      LogMessage("Monchromator Data Return Error. DK");
      return false;
    }
    // The requested value is kept, not the reported one. A change to 0 also switches to stepping
    // mode, because AngGet and LAM recognise that mode by a wavelength of 0.
    wavelength = wvl;
    return true;
  };
  return Retried(
      attempt,
      StrPrintf("Wavelength Error:  Could Not Change Wavelength from %.3f \xC5 to %.3f \xC5. DK",
                from, wvl),
      StrPrintf("Could Not Change Monochromator Wavelength from %.3f \xC5 to %.3f \xC5. DK", from,
                wvl),
      "Could Not Change Monochromator Wavelength. DK");
}

// Gratings count from 0 in the program and from 1 on the wire, so g = 2 is sent and reported as 3.
// A forced grating replaces the requested one before the range check, so it is checked as well.
int DK242Mono_Class::GChange(int g) {
  if (ForceGrating) g = ForcedGrating;
  if (g < 0 || g >= nGratings) {
    ShowErrorBoxLogged("Invalid New DK Grating in GChange()");
    return 0;
  }
  MonoLockHold hold(MonoLock);
  const int from = curgrating;
  auto attempt = [&] {
    params[0] = static_cast<std::uint8_t>(g + 1);
    if (!SendMonoCmd(26, 1, 3, 240000) || !GetMonoStatus(19, 9, 10000)) return false;
    // The grating that the monochromator reports decides, not the reply to the command: another
    // number makes the attempt fail, and curgrating stays as it was.
    if (Reply(2) != g + 1) {
      LogMessage("Monchromator Data Return Error.");
      return false;
    }
    curgrating = Reply(2) - 1;
    return true;
  };
  if (!Retried(
          attempt,
          StrPrintf("Grating Change Error:  Could Not Change Grating from %i to %i. DK", from, g),
          StrPrintf("Grating Could Not Be Changed from %i to %i. DK", from, g),
          "Could Not Change Grating. DK"))
    return 0;
  for (auto [code, slot, text] :
       {std::tuple{37, &extra1, "DK Mono Error: could not read M1 Slot Width"},
        std::tuple{38, &extra2, "DK Mono Error: could not read M2 Slot Width"}}) {
    // The slot widths are extras: if one cannot be read it becomes 0 with a log line, and the
    // grating change still counts as done.
    if (GetMonoStatus(code, 5, 2000)) {
      *slot = Reply(1) * 256 + Reply(2);
    } else {
      *slot = 0;
      LogMessage(text);
    }
  }
  return 1;
}

// Limits the width to SlitFloor..SlitMax, sends it as a 16-bit number and compares it with the
// width read back. With the constructor's limits, 5 becomes 10 and 2500 becomes 2000; a width of
// 500 goes out as 1, 244.
int DK242Mono_Class::SlitWidthSet(double w) {
  MonoLockHold hold(MonoLock);
  w = std::clamp(w, SlitFloor, SlitMax);
  SlitSet = std::clamp(SlitSet, SlitFloor, SlitMax);
  const int width = Round(w);
  auto attempt = [&] {
    params[0] = static_cast<std::uint8_t>(width >> 8);
    params[1] = static_cast<std::uint8_t>(width);
    // Query 30 returns two more bytes when a middle slit is fitted, so the length depends on
    // hasMidSlit; ReadNovram has to set that first.
    if (!SendMonoCmd(31, 2, 3, 60000) || !GetMonoStatus(30, hasMidSlit ? 9 : 7, 10000))
      return false;
    // Unlike a wavelength, the width has to match exactly, because both sides are whole numbers.
    if (Reply(1) * 256 + Reply(2) != width) {
      LogMessage("Monchromator Data Return Error. DK");
      return false;
    }
    curslit = w;
    return true;
  };
  return Retried(attempt, "Slit Width Error: Could Not Change Width. DK",
                 "Could Not Adjust Slit Width. DK", "Could Not Adjust Slit Width. DK");
}

int DK242Mono_Class::MidSlitWidthSet(double w) {
  MonoLockHold hold(MonoLock);
  // Without a middle slit this is a success that sends nothing and leaves midslit alone, so code
  // that sets both slits need not ask which model it has.
  if (!hasMidSlit) return 1;
  const int width = Round(w);
  auto attempt = [&] {
    params[0] = static_cast<std::uint8_t>(width >> 8);
    params[1] = static_cast<std::uint8_t>(width);
    if (!SendMonoCmd(34, 2, 3, 60000) || !GetMonoStatus(30, 9, 10000)) return false;
    // The same query 30 carries the width of the middle slit further back, in replies 5 and 6, so
    // all nine bytes are needed here.
    if (Reply(5) * 256 + Reply(6) != width) {
      LogMessage("Monchromator Data Return Error. DK");
      return false;
    }
    midslit = w;
    return true;
  };
  return Retried(attempt, "MidSlit Width Error: Could Not Change Width. DK",
                 "Could Not Adjust Middle Slit Width", "Could Not Adjust Middle Slit Width. DK");
}

// Both slits are set before the results are combined, so a failure of the middle slit does not
// keep the entrance slit from being moved.
int DK242Mono_Class::SetSlit(double entrance, double middle) {
  const int mid = MonoMidSlitWidthSet(middle);
  const int ent = MonoSlitWidthSet(entrance);
  return mid && ent ? 1 : 0;
}

double DK242Mono_Class::SlitGet(int s) { return s == 1 ? curslit : s == 2 ? midslit : -999; }

// Homes the slits whose flag is not 0, the entrance slit first. The first failure ends the loop,
// so the middle slit is then left alone; MonoCheck brings the link back before the error is
// returned.
int DK242Mono_Class::SlitHomeEach(int entrance, int middle) {
  MonoLockHold hold(MonoLock);
  for (auto [flag, which, text] : {std::tuple{entrance, 1, "DK HomeSlit#1 Error."},
                                   std::tuple{middle, 3, "DK HomeSlit#2 Error."}}) {
    if (!flag) continue;
    params[0] = static_cast<std::uint8_t>(which);
    if (!SendMonoCmd(43, 1, 3, 120000)) {
      ShowErrorBoxLogged(text);
      MonoCheck();
      return 0;
    }
  }
  return 1;
}

// Tells the monochromator which width the slit has now, with command 22 for slit 1 and 35 for slit
// 2. The value is rounded and split into two bytes: 1000 goes out as 3, 232. Another slit number
// sends nothing and returns 1.
int DK242Mono_Class::SlitCalibrate(int s, double value) {
  if (s != 1 && s != 2) return 1;
  MonoLockHold hold(MonoLock);
  const int v = Round(value);
  params[0] = static_cast<std::uint8_t>(v >> 8);
  params[1] = static_cast<std::uint8_t>(v);
  if (!SendMonoCmd(s == 1 ? 22 : 35, 2, 3, 60000)) {
    ShowErrorBoxLogged(s == 1 ? "DK CalSlit#1 Error." : "DK CalSlit#2 Error.");
    MonoCheck();
    return 0;
  }
  return 1;
}

int DK242Mono_Class::TurretReset() {
  MonoLockHold hold(MonoLock);
  // With n and b at 0, SendMonoCmd stops after the echo and no parameters can be left owed. The
  // results are not used, so a caller learns only from a later detection whether the monochromator
  // answers.
  for (int i = 0; i < 3; ++i) SendMonoCmd(255, 0, 0, 100);
  return 1;
}

// Moves to the next grating and back, so that the turret really travels; with three gratings,
// grating 2 goes by way of 0. The number is saved first because the change alters curgrating, and
// only the way back decides the result.
int DK242Mono_Class::TurretHome() {
  const int g = curgrating;
  GratingChange(g + 1 < nGratings ? g + 1 : 0);
  return GratingChange(g);
}

// Polls about every five seconds for up to six minutes. Type 2, used after a calibration, shows no
// status text and cannot be cancelled by the user; type 1 selects the long error text for the
// first start. The difference of the unsigned tick counts stays right when the counter wraps.
int DK242Mono_Class::MonoInitWait(int type) {
  MonoLockHold hold(MonoLock);
  if (type != 2) HardwareStatusText("Waiting for Monochromator ...");
  const std::uint32_t start = TickMs();
  int count = 0;
  bool found = MonoDetect();
  while (!found && !linkLost && TickMs() - start < 360000) {
    if (type != 2 && HardCancelFlag.load() == 1) {
      ShowErrorBoxLogged("Initializing Error:  User Canceled Initialization.");
      return 0;
    }
    MonoDiag(StrPrintf("DK_Mono: MonoInitWait: MonoDetectCount=%d", count));
    WaitWithMessages(5000);
    ++count;
    found = MonoDetect();
  }
  if (count > 0 && found) {
    // Whatever the monochromator sent meanwhile is read and dropped.
    MonoDiag("DK_Mono: MonoInitWait: start command COMM_DATA");
    std::uint8_t junk[255];
    // Each failed detection sent one ESC whose echo may arrive late, so up to count bytes are
    // read. The detection is then repeated, because the echo that ended the loop may itself have
    // been a late one.
    const int m = std::min(count, 255);
    SerialTransfer(nullptr, 0, junk, m, kSerialReceive, m * 125, m * 255);
    found = MonoDetect();
  }
  if (found) return 1;
  if (type == 1) {
    LogMessage("Initializing Error:  Could not establish communication with the DK monochromator.");
    ShowErrorBox(
        "Could not establish communication with the monochromator.  "
        "The monochromator may need to be reset by turning it off and then back on.  In most "
        "cases this can be done by exiting ZOLTA32, Windows and turning the computer off and "
        "then back on.  The computer power must "
        "be turned off and turned back on, do not use the computer\x92s reset button.\n\n"
        "When the computer is rebooted, try the Hardware Initialization again.  If this "
        "same message appears on the second attempt contact your service representative for "
        "further assistance.  Remember the monochromator MUST have power before starting "
        "Hardware Initialization.");
  } else {
    LogMessage(
        "Mono Reset Error:  Could not establish communication with the monochromator after "
        "resetting it!");
    ShowErrorBox("Could not establish communication with the monochromator.");
  }
  return 0;
}

// Fills the class from the monochromator: fitted parts, groove densities, constants, then the
// current grating and wavelength. It stops at the first failure, and the members set up to then
// keep their new values.
int DK242Mono_Class::ReadNovram() {
  MonoLockHold hold(MonoLock);
  auto word = [&](int address, int* out) {
    params[0] = static_cast<std::uint8_t>(address);
    if (!SendMonoCmd(56, 1, 5, 5000)) return false;
    *out = Reply(1) * 256 + Reply(2);
    if (address >= 1 && address <= 64) Novram[address] = *out;
    return true;
  };
  int v = 0;
  if (!word(29, &v)) {
    ShowErrorBoxLogged("Initializing Error:  Could Not Read Monochromator NOVRAM.");
    return 0;
  }
  // Bit 1 of word 29 stands for the middle slit: a value of 6 has it, a value of 4 does not. It is
  // evaluated before any slit is set, because the slit methods depend on hasMidSlit.
  hasMidSlit = (v & 2) ? 1 : 0;
  if (hasMidSlit) {
    nturrets = 2;
    if (!MonoMidSlitWidthSet(MidSlitSet)) {
      ShowErrorBoxLogged("Initializing Error:  Could Not Adjust Middle Slit.");
      return 0;
    }
  }
  auto failed = [](int address) {
    ShowErrorBoxLoggedS(
        StrPrintf("Initializing Error:  Could Not Read Monochromator NOVRAM#%d.", address));
    return 0;
  };
  for (int g = 0; g < 3; ++g) {
    if (!word(31 + g, &v)) return failed(31 + g);
    Grooves[g][0] = Grooves[g][1] = v;
  }
  for (int g = 0; g < 3; ++g) {
    int low = 0, high = 0;
    if (!word(20 + 2 * g, &low)) return failed(20 + 2 * g);
    if (!word(21 + 2 * g, &high)) return failed(21 + 2 * g);
    // The constant is a 32-bit number in two words, low word first, scaled by 2 to the power of
    // 24: a high word of 256 and a low word of 0 give 1.0. Grating 1 uses words 22 and 23.
    C[g][0] = C[g][1] = (high * 65536.0 + low) / 16777216.0;
    a0[g][0] = a0[g][1] = 0;
  }
  for (int g = 0; g < 3; ++g) {
    for (int t = 0; t < 2; ++t) {
      awl[g][t] = 0;
      double angle = 0;
      const double keep = Grooves[g][t];
      Grooves[g][t] = Grooves[g][0];
      // The angle is taken over only when GratingAngle succeeds, so a calibration wavelength
      // without a valid angle leaves the earlier value in place.
      if (GratingAngle(w1[g][t], g, t, &angle)) a1[g][t] = angle;
      Grooves[g][t] = keep;
      if (GratingAngle(w2[g][t], g, t, &angle)) a2[g][t] = angle;
    }
  }
  if (!GetMonoStatus(19, 9, 10000)) {
    ShowErrorBoxLogged("Initializing Error:  Could Not Get Current Grating ID.");
    return 0;
  }
  nGratings = std::clamp(Reply(1), 1, 9);
  // A reported grating of 0 gives -1 here, so code that uses curgrating as an index has to check
  // its range first.
  curgrating = Reply(2) - 1;
  if (!GetMonoStatus(29, 6, 10000)) {
    ShowErrorBoxLogged("Initializing Error:  Could Not Get Current Wavelength.");
    return 0;
  }
  wavelength = static_cast<float>(((Reply(1) * 256 + Reply(2)) * 256 + Reply(3)) / 10);
  return 1;
}

// Opens the port, waits for the monochromator, reads its memory and then brings wavelength and
// slit to a defined state. The result is 0 for success, and offline as well; NotInit is cleared
// only in those two cases.
int DK242Mono_Class::MonoInitVirtual(int) {
  if (Offline()) {
    NotInit = 0;
    return 0;
  }
  static const char* const kPortTexts[3] = {
      "Could not initialize ComPort for DK Monochromator.",
      "Could not communicate with remote hardware to initialize ComPort for DK Monochromator.",
      "Could not initialize/configure ComPort for DK Monochromator."};
  if (const int r = OpenPort(port, baud, kPortTexts); r != 0) return r;
  // A stop flag left by an earlier failure has to go first, or MonoInitWait would take it as the
  // user cancelling.
  HardCancelFlag = 0;
  if (!MonoInitWait(1)) {
    ShowErrorBoxLogged("Initializing Error:  MonoInitWait() DK");
    return 2;
  }
  if (!SystemReady(0x3FFF)) HardwareStatusText("Initializing Monochromator ...   ");
  if (!ReadNovram()) {
    MonoCheck();
    return -1;
  }
  // A wavelength below the grating's lower limit is raised to it: with the default limits, grating
  // 0 at 0 moves to 1800. This also keeps a reported 0 from being taken for stepping mode.
  if (curgrating >= 0 && curgrating < 9 && wavelength < GratingSwitch[curgrating][0] &&
      !WvlChange(static_cast<float>(GratingSwitch[curgrating][0]))) {
    ShowErrorBoxLogged("Initializing Error:  Could Not Change Wavelength. DK");
    MonoCheck();
    return 4;
  }
  if (!MonoSlitWidthSet(SlitSet)) {
    ShowErrorBoxLogged("Initializing Error:  Could Not Adjust Slit. DK");
    MonoCheck();
    return 8;
  }
  NotInit = 0;
  return 0;
}

// The older DK model.

DKMono_Class::DKMono_Class() { nGratings = 3; }

int DKMono_Class::MonoConfigVirtual(int) {
  double r[6] = {1800, 3700, 2900, 8600, 8200, 18000};
  ZeroGrating = 1;
  Scan("Hardware", "DK242", "%lf %lf %lf %lf %lf %lf %d", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5],
       &ZeroGrating);
  for (int g = 0; g < 3; ++g) GratingSwitch[g][0] = r[2 * g], GratingSwitch[g][1] = r[2 * g + 1];
  port = 2, baud = 9600;
  Scan("Hardware", "DKComPort", "%d %d", &port, &baud);
  return 1;
}

// The older model takes command and parameters in one transfer, without an echo in between, and
// answers with two bytes. The command counts as done when the top bit of the first byte is clear
// and the second is 24: 0x05, 24 passes, 0x85, 24 does not. There is no retry here.
int DKMono_Class::SendODKCmd(int command, int n, int timeoutMs) {
  MonoLockHold hold(MonoLock);
  const int line = SerialLineStatus(500);
  // The sign is tested first because a negative error code such as -1 also has bit 0x10 set and
  // would look like a monochromator that is present.
  if (line < 0 || !(line & 0x10)) {
    ShowErrorBox("Could Not Dectect Monochromator. ODK");
    return 0;
  }
  std::uint8_t out[8] = {static_cast<std::uint8_t>(command)};
  n = std::clamp(n, 0, 4);
  for (int i = 0; i < n; ++i) out[i + 1] = params[i];
  std::uint8_t in[2] = {};
  const int r = SerialTransfer(out, n + 1, in, 2, kSerialSendReceive, timeoutMs, timeoutMs + 500);
  return r == 0 && !(in[0] & 0x80) && in[1] == 24;
}

// Checks only that five bytes arrived, not what they say. The answer stays in status until the
// next query, so the caller has to use it before asking again.
int DKMono_Class::ReadODKStatus(int code) {
  MonoLockHold hold(MonoLock);
  const std::uint8_t out[2] = {56, static_cast<std::uint8_t>(code)};
  return SerialTransfer(out, 2, status, 5, kSerialSendReceive, 1000, 1500) == 0;
}

// Each step has its own error code, and the lock is held from the waiting loop to the end. Waiting
// ends when the line shows the monochromator, when the user cancels or after six minutes.
int DKMono_Class::MonoInitVirtual(int) {
  if (Offline()) {
    NotInit = 0;
    return 0;
  }
  static const char* const kPortTexts[3] = {
      "Could not initialize ComPort for Monochromator. ODK",
      "Could not communicate with remote hardware to initialize ComPort for Monochromator. ODK",
      "Could not initialize/configure ComPort for Monochromator. ODK"};
  if (const int r = OpenPort(port, baud, kPortTexts); r != 0) return r;
  MonoLockHold hold(MonoLock);
  HardCancelFlag = 0;
  HardwareStatusText("Waiting for Monochromator ...");
  const std::uint32_t start = TickMs();
  bool found = false;
  for (;;) {
    const int line = SerialLineStatus(500);
    found = line >= 0 && (line & 0x10);
    if (found || HardCancelFlag.load() == 1 || TickMs() - start >= 360000) break;
    WaitWithMessages(1000);
  }
  HardwareStatusText("Initializing Monochromator ...   ");
  if (!found) return 2;
  if (!ReadODKStatus(13)) return 4;
  nGratings = std::clamp(static_cast<int>(status[2]), 1, 9);
  if (!ReadODKStatus(4)) return 8;
  curgrating = status[2] - 1;
  if (!ReadODKStatus(0)) return 16;
  wavelength = static_cast<float>(status[1] * 256 + status[2]);
  params[0] = static_cast<std::uint8_t>(initByte);
  if (!SendODKCmd(50, 1, 1000)) return 32;
  if (curgrating >= 0 && curgrating < 9) {
    // A wavelength outside the grating's range is moved to the nearer limit. A move that fails
    // shows its own box and does not make the initialization fail.
    if (wavelength < GratingSwitch[curgrating][0])
      WvlChange(static_cast<float>(GratingSwitch[curgrating][0]));
    else if (wavelength > GratingSwitch[curgrating][1])
      WvlChange(static_cast<float>(GratingSwitch[curgrating][1]));
  }
  // Reached only after a complete initialization, so a repeated one sends 2, while one that failed
  // earlier sends the same byte again.
  initByte = 2;
  NotInit = 0;
  return 0;
}

// This model takes whole angstroms in two bytes: 5000 goes out as 19, 136. The value is not read
// back, so the reply to the command alone decides whether wavelength changes.
int DKMono_Class::WvlChange(float wvl) {
  MonoLockHold hold(MonoLock);
  const int v = Round(wvl);
  params[0] = static_cast<std::uint8_t>(v >> 8);
  params[1] = static_cast<std::uint8_t>(v);
  const int ok = SendODKCmd(16, 2, 60000);
  if (!ok) {
    ShowErrorBox("Could Not Change Wavelength. ODK");
    return 0;
  }
  wavelength = wvl;
  return 1;
}

int DKMono_Class::GratingChange(int g) {
  if (ForceGrating) g = ForcedGrating;
  MonoLockHold hold(MonoLock);
  params[0] = static_cast<std::uint8_t>(g + 1);
  bool ok = SendODKCmd(26, 1, 180000);
  if (ok) {
    // An accepted command does not yet mean that the turret has arrived. ESC is sent about once a
    // second until it is echoed, for up to three minutes, and only then does curgrating change.
    ok = false;
    const std::uint32_t start = TickMs();
    while (!ok && TickMs() - start < 180000) {
      const std::uint8_t esc = kEsc;
      std::uint8_t in = 0;
      ok = SerialTransfer(&esc, 1, &in, 1, kSerialSendReceive, 500, 1000) == 0 && in == kEsc;
      if (!ok) WaitWithMessages(1000);
    }
  }
  if (!ok) {
    ShowErrorBox("Could Not Change Grating. ODK");
    return 0;
  }
  curgrating = g;
  return 1;
}
