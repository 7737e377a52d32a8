// Configuration steps of the hardware initialisation: the 24-bit digital
// I/O boards (up to six, [Hardware] PIO24, PIO24hex, PIO24#N, PIO24#Nhex),
// the read-back of the card registers, the signal lights, the choice of
// the angle base and the monochromator's test monitors.
#pragma once
#include <array>
#include <atomic>

class AngleBase_Class;

// The internal I/O board's slot in the port dump (-1 until a board is
// configured at 664, 0x298).
extern std::atomic<int> InternalIoBoardOffset;

// Configures the boards on the controller (0x6004, then 0x6002 per board);
// system-initialisation bits 0xF0 are off meanwhile. 0.
int Pio24Config(int mode);
// 0: every card and board absent, registers 0. 1 (only once every used
// initialisation bit is set): each present card's register read back.
void IoCardRegistersRead(int flag);

// The four signal lights, each an output bit (-1: absent) and the state
// that lights it ([Lights] Warning, NeedUser, Ready, Busy: "%d %d").
struct SignalLight {
  int bit = -1;
  int state = 0;
};
enum SignalLightId { kLightWarning, kLightNeedUser, kLightReady, kLightBusy };
SignalLight& IndicatorLight(int id);
void LightsConfig();
// On writes the light's state, off its inverse (0 for non-zero, else 1).
void LightSwitch(int id, int on);

// Chooses the angle base by [Hardware] BaseType ("gonio", with [Angle]
// opmode 2 the second goniometer; "manual"; anything else is reported and
// the goniometer taken) among the bases registered under "gonio",
// "gonio2" and "manual"; a type whose base is not registered keeps the
// current one. 0.
int BaseTypeSelect(AngleBase_Class** out);

// The monochromator's two test monitors: a strobe output bit (-1: absent)
// with three strobe states, and three alert inputs with the state that
// signals an alert ([Hardware] testmonitor1, testmonitor2).
struct TestMonitor {
  int strobeBit = -1;
  int strobe[3] = {0, 0, 0};
  int alertBit[3] = {-1, -1, -1};
  int alertState[3] = {0, 0, 0};
};
std::array<TestMonitor, 2>& TestMonitors();
void TestMonitorsConfig();
// Strobes both monitors (not after the run's first completed
// initialisation).
void TestMonitorStrobe();
// Logs the alerts of both monitors and strobes a monitor again that
// shows one; three passes.
void TestMonitorCheck();
