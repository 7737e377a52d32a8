/*
 * Applies the hardware profile to the controller and to the tables the rest of the program reads.
 * The board set-up records base addresses that the later register read-back depends on, and
 * clearing the card tables with flag 0 discards them, so clearing belongs before the set-up.
 * Lights and test monitors are parsed into static tables first; until then their bits are -1 and
 * switching or strobing has no real output to act on. The angle base is picked by name from the
 * registered ones and made current.
 */
#include "hardware/link/hardware_config.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/link_state.h"
#include "platform/menu.h"
#include "hardware/link/sys_init.h"

std::atomic<int> InternalIoBoardOffset{-1};

namespace {

constexpr int kPioSetupStart = 0x6004, kPioBoard = 0x6002;
// Indexed by board number less one; boards 5 and 6 both have slot 104.
constexpr int kBoardSlot[6] = {0, 32, 56, 80, 104, 104};

// The first word serves twice, as the code given to CommandStart and as the first short sent, so
// the list must not be empty. {0x6002, 2, 784, 136} goes out as four shorts within one command.
void SendWords(std::initializer_list<int> words) {
  const int code = *words.begin();
  CommandStart(code, 0);
  for (int w : words) SendShort(w);
  SendCmd(500, 2);
  CommandEnd();
}

std::string HardwareConfigLower(std::string s) {
  // tolower is undefined for negative values other than EOF, hence the cast through unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The board's address and byte: the hex key wins ("%x %d"), else the
// decimal key ("%i %i") over the default; a short text keeps what it lacks.
void BoardKeys(int n, int* address, int* byte) {
  const std::string hexKey = n == 1 ? "PIO24hex" : StrPrintf("PIO24#%dhex", n);
  const std::string hex = HardwareConfigLower(HardwareCnfGetS("Hardware", hexKey, ""));
  if (!hex.empty()) {
    // Only the address is hexadecimal here: "298 136" gives 664 and 136.
    std::sscanf(hex.c_str(), "%x %d", reinterpret_cast<unsigned*>(address), byte);
    return;
  }
  if (n == 1) {
    std::sscanf(HardwareCnfGet("Hardware", "PIO24", "784 136").c_str(), "%i %i", address, byte);
    // Read over the PIO24 values, so PIO24#1 wins where both are present. %i also accepts a 0x
    // prefix and takes a leading 0 as octal.
    std::sscanf(HardwareCnfGet("Hardware", "PIO24#1", "").c_str(), "%i %i", address, byte);
  } else {
    std::sscanf(HardwareCnfGetS("Hardware", StrPrintf("PIO24#%d", n), "0 0").c_str(), "%i %i",
                address, byte);
  }
}

}  // namespace

int Pio24Config(int) {
  SysInitFlagRmv(0xF0);
  SendWords({kPioSetupStart});
  for (int n = 1; n <= 6; ++n) {
    int address = 0, byte = 0;
    BoardKeys(n, &address, &byte);
    // Board 2 at 664 gives slot 32; if several boards name that address, the last one decides.
    if (address == 664) InternalIoBoardOffset = kBoardSlot[n - 1];
    // Address 0 means not fitted for boards 2 to 6, whose table entries then stay as they were.
    // Board 1 is recorded and sent whatever its address.
    if (n > 1 && address == 0) continue;
    PioBoards()[n - 1].base = address;
    PioBoards()[n - 1].cnf = byte;
    SendWords({kPioBoard, n, address, byte});
  }
  // 0x60 and 0x90 together make up the 0xF0 removed at the start; they return only after the last
  // board was sent.
  SysInitFlagAdd(0x60);
  SysInitFlagAdd(0x90);
  return 0;
}

void IoCardRegistersRead(int flag) {
  if (flag == 0) {
    for (DasCardEntry& c : DasCards()) c = DasCardEntry{};
    for (PioBoardEntry& b : PioBoards()) b = PioBoardEntry{};
    return;
  }
  if (notinitall() != 0) return;
  for (DasCardEntry& c : DasCards()) {
    c.cnf = 0;
    // The byte read back sits 9 above a DAS base and 3 above a PIO base, so a PIO board at 784 is
    // read at port 787.
    if (c.base >= 0) c.cnf = ReadPioByte(c.base + 9);
  }
  for (PioBoardEntry& b : PioBoards()) {
    b.cnf = 0;
    if (b.base >= 0) b.cnf = ReadPioByte(b.base + 3);
  }
}

// ---------------------------------------------------------------------------
// Signal lights

namespace {
std::array<SignalLight, 4>& Lights() {
  static std::array<SignalLight, 4> lights;
  return lights;
}
constexpr const char* kLightKeys[4] = {"Warning", "NeedUser", "Ready", "Busy"};
}  // namespace

// The mask keeps the index within the four lights: id 5 gives light 1.
SignalLight& IndicatorLight(int id) { return Lights()[static_cast<std::size_t>(id) & 3]; }

void LightsConfig() {
  for (int i = 0; i < 4; ++i) {
    SignalLight& l = Lights()[i];
    // Reset first, because sscanf leaves fields alone that the text lacks; an empty key thus ends
    // as bit -1.
    l = SignalLight{};
    std::sscanf(HardwareCnfGet("Lights", kLightKeys[i], "").c_str(), "%d %d", &l.bit, &l.state);
  }
}

void LightSwitch(int id, int on) {
  const SignalLight& l = IndicatorLight(id);
  WriteOutputBit(l.bit, on != 0 ? l.state : (l.state != 0 ? 0 : 1));
}

// ---------------------------------------------------------------------------
// The angle base

int BaseTypeSelect(AngleBase_Class** out) {
  const std::string type = HardwareConfigLower(HardwareCnfGet("Hardware", "BaseType", "gonio"));
  std::string chosen = "gonio";
  if (type == "gonio") {
    int opmode = 0;
    std::sscanf(HardwareCnfGet("Angle", "opmode", "").c_str(), "%d", &opmode);
    if (opmode == 2) chosen = "gonio2";
    if (HMENU bar = HardwareWindowHandle.load() != nullptr
                        ? platform::GetMenu(HardwareWindowHandle.load())
                        : nullptr)
      platform::EnableMenuItem(bar, 8002, platform::MF_ENABLED);
  } else if (type == "manual") {
    chosen = "manual";
  } else if (type == "rqv-500") {
    chosen = "rqv-500";
  } else if (type == "prul" && InstrumentFamily.load() == 1) {
    // "prul" counts only for instrument family 1; in other families it ends in the error branch
    // and the goniometer is taken.
    chosen = "prul";
  } else {
    ErrorBoxLogged("Unknown base type.  Defaulting to Goniometer Base.", 0, nullptr);
  }
  AngleBase_Class* base = AngleBaseRegistered(chosen);
  // A manual base needs no registration: the built-in one stands in.
  if (base == nullptr && chosen == "manual") base = &ManualAngleBase();
  if (base == nullptr) {
    LogMessageS("BaseTypeSelect: no angle base of type " + chosen + ", the current one stays");
    base = CurrentAngleBase();
  }
  CurrentAngleBaseSet(base);
  if (out != nullptr) *out = base;
  return 0;
}

// ---------------------------------------------------------------------------
// Test monitors

std::array<TestMonitor, 2>& TestMonitors() {
  static std::array<TestMonitor, 2> monitors;
  return monitors;
}

void TestMonitorsConfig() {
  for (int i = 0; i < 2; ++i) {
    TestMonitor& m = TestMonitors()[i];
    m = TestMonitor{};
    const std::string text = HardwareCnfGetS("Hardware", StrPrintf("testmonitor%d", i + 1), "");
    // Order of the fields: strobe bit, three strobe states, then three pairs of alert bit and
    // state. "5 1 0 1 12 1" strobes bit 5 with 1, 0, 1 and watches bit 12 for 1, leaving the other
    // two alerts at -1.
    std::sscanf(text.c_str(), "%d %d %d %d %d %d %d %d %d %d", &m.strobeBit, &m.strobe[0],
                &m.strobe[1], &m.strobe[2], &m.alertBit[0], &m.alertState[0], &m.alertBit[1],
                &m.alertState[1], &m.alertBit[2], &m.alertState[2]);
  }
}

namespace {
void Strobe(const TestMonitor& m) {
  if (m.strobeBit < 0) return;
  for (int s : m.strobe) {
    WriteOutputBit(m.strobeBit, s);
    WaitWithMessages(20);
  }
}
}  // namespace

void TestMonitorStrobe() {
  if (HardwareInitDone.load() == 1) return;
  for (const TestMonitor& m : TestMonitors()) Strobe(m);
}

// Each pass logs before it strobes, so the alerts of passes 1 and 2 show what was left after the
// previous pass's strobe. The strict match keeps an unreadable input from counting as an alert.
void TestMonitorCheck() {
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < 2; ++i) {
      const TestMonitor& m = TestMonitors()[i];
      if (m.strobeBit < 0) continue;
      for (int k = 0; k < 3; ++k)
        if (InputBitMatchesStrict(m.alertBit[k], m.alertState[k]) != 0)
          LogMessageS(StrPrintf("TestMonitor%d Alert.%d#%d=%d (Strobe=%d %d %d %d)", i + 1, pass,
                                m.alertBit[k], m.alertState[k], m.strobeBit, m.strobe[0],
                                m.strobe[1], m.strobe[2]));
    }
    for (const TestMonitor& m : TestMonitors()) {
      if (m.strobeBit < 0) continue;
      for (int k = 0; k < 3; ++k) {
        if (InputBitMatchesStrict(m.alertBit[k], m.alertState[k]) != 0) {
          Strobe(m);
          // One alert is enough; a monitor is strobed at most once per pass.
          break;
        }
      }
    }
  }
}
