#include "hardware/link/top/counter_set.h"

#include <array>

#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/das_cards.h"
#include "hardware/motion/item_moves.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_counters.h"
#include "remote/dde_args.h"

namespace {

constexpr int kSetCounter0 = 0xB001, kSetCounter2 = 0xB002;
constexpr int kCounterTimeoutMs = 100000;

// Sends what put wrote after the code; 0 only for an accepted reply.
template <typename Put>
int CounterCommand(int code, Put put) {
  if (OfflineMode.load() != 0) return 0;
  CommandStart(code, 0);
  SendShort(code);
  put();
  const int sent = SendCmd(kCounterTimeoutMs, 2);
  const int status = RecvShort();
  CommandEnd();
  return sent == 0 && status == kStatusAccepted ? 0 : -1;
}

}  // namespace

int Hard_SET_COUNTER0(int value, int previous, int steps, int delay) {
  if (!SysInitFlagsHave(0x3FFF)) {
    ShowErrorBox("Hardware not initialized for Hard_SET_COUNTER0()");
    return -1;
  }
  return CounterCommand(kSetCounter0, [&] {
    SendLong(previous);
    SendLong(value);
    SendShort(delay);
    SendShort(steps);
  });
}

int Hard_SET_COUNTER2(int value1, int previous1, int value2, int previous2, int steps, int delay) {
  if (!SysInitFlagsHave(0x3FFF)) {
    ShowErrorBox("Hardware not initialized for Hard_SET_COUNTER2()");
    return -1;
  }
  return CounterCommand(kSetCounter2, [&] {
    SendLong(value1);
    SendLong(value2);
    SendShort(delay);
    if (HardVer6257.load() != 0) {
      SendLong(previous1);
      SendLong(previous2);
      SendShort(steps);
    }
  });
}

void HardCounterSet() {
  if (!SysInitFlagsHave(0x3FFF)) {
    ShowErrorBox("Hardware not initialized for HardCounterSet()");
    return;
  }
  if (InstrumentFamily.load() != 0) {
    HardCounterSetTQQ();
    return;
  }
  HardCounterSetDRUX();
}

// The counters' remote options over the values n0..n2 (offsets first, then
// the values that replace them), with the step count and delay; false after
// the box that says why they cannot be read.
static bool CounterArgsRead(int& n0, int& n1, int& n2, int& steps, int& delay) {
  double number = 0;
  bool hasNumber = false;
  if (!ItemArgsCheck(DDE_Args,
                     {"off0=", "off1=", "off2a=", "off2=", "off2b=", "ctr0=", "ctr1=", "ctr2a=",
                      "ctr2=", "ctr2b=", "steps=", "delay="},
                     &number, &hasNumber))
    return false;
  if (hasNumber) {
    ShowErrorBox("bad argument");
    return false;
  }
  auto add = [](int& to, const char* key) {
    int off = 0;
    if (DDE_GetInt(off, key)) to += off;
  };
  // Offsets first, then the values that replace them.
  add(n0, "off0=");
  add(n1, "off1=");
  add(n1, "off2a=");
  add(n2, "off2=");
  add(n2, "off2b=");
  DDE_GetInt(n0, "ctr0=");
  DDE_GetInt(n1, "ctr1=");
  DDE_GetInt(n1, "ctr2a=");
  DDE_GetInt(n2, "ctr2=");
  DDE_GetInt(n2, "ctr2b=");
  DDE_GetInt(steps, "steps=");
  DDE_GetInt(delay, "delay=");
  return true;
}

void HardCounterSetDRUX() {
  if (notinitall()) {
    ShowErrorBox("Hardware not initialized for HardCounterSetDRUX()");
    return;
  }
  std::array<int, 3>& now = CountersWorking();
  int n0 = now[0], n1 = now[1], n2 = now[2];
  int steps = -1, delay = 0;
  if (!CounterArgsRead(n0, n1, n2, steps, delay)) return;
  // A counter the controller did not take keeps its value: the program's
  // copy must say what the controller counts with.
  if (Hard_SET_COUNTER0(n0, now[0], steps, delay) != 0) {
    ShowErrorBox("The controller did not accept counter 0; the counters are unchanged.");
    return;
  }
  now[0] = n0;
  if (Hard_SET_COUNTER2(n1, now[1], n2, now[2], steps, delay) != 0) {
    ShowErrorBox("The controller did not accept counters 1 and 2; they are unchanged.");
    return;
  }
  now[1] = n1, now[2] = n2;
  const std::array<int, 3>& cnf = CountersConfigured();
  DDE_Return += StrPrintf("new0=%d, new1=%d, new2=%d, cnf0=%d, cnf1=%d, cnf2=%d", n0, n1, n2,
                          cnf[0], cnf[1], cnf[2]);
}

void HardCounterSetTQQ() {
  if (!SysInitFlagsHave(0x3FFF)) {
    ShowErrorBox("Hardware not initialized for HardCounterSetTQQ()");
    return;
  }
  std::array<long, 3>& now = TqqCounters.now;
  int n0 = static_cast<int>(now[0]), n1 = static_cast<int>(now[1]), n2 = static_cast<int>(now[2]);
  int steps = -1, delay = 0;
  if (!CounterArgsRead(n0, n1, n2, steps, delay)) return;
  // As for the spectroscopic family: a counter keeps its value until the
  // controller has taken the new one.
  if (Hard_SET_COUNTER0(n0, static_cast<int>(now[0]), steps, delay) != 0) {
    ShowErrorBox("The controller did not accept counter 0; the counters are unchanged.");
    return;
  }
  now[0] = n0;
  if (Hard_SET_COUNTER2(n1, static_cast<int>(now[1]), n2, static_cast<int>(now[2]), steps, delay) !=
      0) {
    ShowErrorBox("The controller did not accept counters 1 and 2; they are unchanged.");
    return;
  }
  now[1] = n1, now[2] = n2;
  const std::array<long, 3>& cnf = TqqCounters.cnf;
  DDE_Return += StrPrintf("new0=%d, new1=%d, new2=%d, cnf0=%ld, cnf1=%ld, cnf2=%ld", n0, n1, n2,
                          cnf[0], cnf[1], cnf[2]);
}

void TqqStopMotor() {
  // A stop the controller did not take leaves the element spinning: no "OK".
  if (Hard_SET_COUNTER0(0, 0, -1, 0) != 0) {
    ShowErrorBox("The controller did not accept the motor stop; the rotating element still runs.");
    return;
  }
  WaitWithMessages(200);
  TqqAcq.motorsRamped = 0;
  DDE_Return = "OK";
}
