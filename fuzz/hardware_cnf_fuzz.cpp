// The values of hardware.cnf (its syntax has the profile target): the
// input is the whole file, and the hardware initialisation ("hardinit", as
// a client sends it) reads it, every configured part taking its keys: the
// link and simulation settings, the cards and boards, the monochromator
// model and its settings, the generator and its detector models, the angle
// base and motors, the motor position file it makes, the lights and the
// test monitors, and the motor position file of a previous run read with
// them. The instrument runs offline ([Simulation] Simulation is
// set to 1 in the file before the run; an input where that does not hold
// is skipped), so nothing reaches a controller; and should a value still
// ask for a connection or a device, net_guard.cpp refuses the connection
// and file_guard.cpp the device. Every state the initialisation touches is
// back at its start, and the program folder empty but for the file, before
// each input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/sys_init_flags.h"
#include "fuzz/fuzz_home.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/link/command_link.h"
#include "hardware/link/command_link_lock.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/top/das_cards.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/link/versions.h"
#include "hardware/psg/psg_current.h"
#include "platform/profile.h"
#include "platform/sync.h"

namespace {

void PutBack() {
  ResetRemoteCheck();
  ResetLinkSetup();
  ResetCommandLink();
  ResetSysInitFlags();
  ResetVersions();
  ResetLinkState();
  ResetHardwareInit();
  ResetDasCards();
  ResetDasCommands();
  ResetCurrentPsg();
  ResetSimulationConfig();
  ResetMotorFile();
  ResetHardwareStatus();
  CtrlBoxType = -1;
  OfflineMode = 0;
  InstrumentFamily = 0;
  DDE_mode = 0;
  DDE_Args.clear();
  DDE_ArgsCase.clear();
  DDE_Return.clear();
}

void Put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutDouble(std::vector<unsigned char>& b, std::size_t at, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<unsigned char>(bits >> (8 * i));
}

// A motor position file of this version: the polarizer at 1234 steps with
// its offsets, the monochromator's detectors, the PTI record and the
// goniometer's axes.
std::vector<unsigned char> MotorFileOfLastRun() {
  std::vector<unsigned char> b(860, 0);
  Put32(b, 0, 1234);
  const double polarizer[5] = {12.5, 1.0, 1.0, 0.1, -0.2};
  for (int i = 0; i < 5; ++i) PutDouble(b, 4 + 8 * static_cast<std::size_t>(i), polarizer[i]);
  Put32(b, 200, 101);
  Put32(b, 450, 1);
  Put32(b, 454, 5000);
  PutDouble(b, 480, kMotorFileVersion);
  Put32(b, 600, 22000);
  Put32(b, 604, 44000);
  return b;
}

void EmptyHome() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz::Home(), ec))
    std::filesystem::remove_all(entry.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    // Boxes are answered on this thread, headless.
    platform::SetUiThread(std::this_thread::get_id());
    CommandLinkLockCreate();
    ports::RegisterHardware(&HardwareTopOwner());
    return true;
  }();
  (void)ready;
  PutBack();
  EmptyHome();
  ResetProfileFilesState();
  platform::ProfileFlushCache();
  if (std::FILE* f = std::fopen(HardwareCnfPath().c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // The instrument's motor position file as the last run left it, so that
  // the initialisation reads its records under the fuzzed configuration.
  if (std::FILE* f = std::fopen(MotorCnfPath().c_str(), "wb")) {
    const std::vector<unsigned char> bytes = MotorFileOfLastRun();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  HardwareCnfPut("Simulation", "Simulation", "1");
  platform::ProfileFlushCache();
  int simulation = 0;
  if (std::sscanf(HardwareCnfGet("Simulation", "Simulation", "").c_str(), "%d", &simulation) != 1 ||
      simulation == 0)
    return 0;

  DDE_mode = 1;
  DDE_Args = DDE_ArgsCase = "";
  DDE_Return = "OK";
  DDE_HardInit();
  CommandLinkClose(1);
  PutBack();
  return 0;
}
