// What the initialisation's tests share: the link fixture, every state the
// initialisation touches put back before and after each test, a remote
// command run as the interpreter runs it, and the simulator's frame codes
// in order.
#pragma once
#include <string>
#include <vector>

#include "core/remote_state.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/top/das_cards.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/psg/psg_current.h"
#include "tests/hardware/link/link_fixture.h"
#include "tests/support/ctlsim.h"

namespace zt {

// Every state the initialisation touches, back to the start.
inline void PutBackInitState() {
  ResetHardwareInit();
  ResetDasCards();
  ResetDasCommands();
  ResetCurrentPsg();
  ResetSimulationConfig();
  ResetMotorFile();
  ResetHardwareStatus();
  CtrlBoxType = -1;
}

class InitTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    PutBackInit();
  }
  void TearDown() override {
    LinkTest::TearDown();
    PutBackInit();
  }
  static void PutBackInit() { PutBackInitState(); }
  // Runs a remote command's handler with its argument text; the reply.
  static std::string Remote(void (*handler)(), const std::string& args) {
    DDE_mode = 1;
    DDE_Args = args;
    DDE_ArgsCase = args;
    DDE_Return = "OK";
    handler();
    DDE_mode = 0;
    return DDE_Return;
  }
  // The codes of the frames the simulator received, in order ("0054", ...),
  // without the keep-alive checks.
  static std::vector<std::string> Codes(const CtlSim& sim) {
    std::vector<std::string> out;
    for (const std::string& line : sim.LogLines("> ")) {
      const std::string code = line.substr(2, 4);
      if (code != "6107") out.push_back(code);
    }
    return out;
  }
};

}  // namespace zt
