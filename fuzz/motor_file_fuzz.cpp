// The motor position file ("motor_s.cnf" in the program folder): the input
// is the whole file, checked for its version as the initialisation does,
// read into every record's owner (the polarizer, the goniometer, the PTI
// monochromator with its filter wheel, the operator's name), whole and the
// monochromator's part alone; what was read is then used (positions,
// angles, the status texts) and saved back, and the saved file read again.
// The owners are at their defaults before each input; no link is open, so
// nothing is sent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "fuzz/fuzz_home.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/motor_file.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_models.h"
#include "hardware/mono/mono_util.h"
#include "hardware/motion/gonio.h"
#include "hardware/motion/motor.h"
#include "hardware/psg/psg_current.h"
#include "platform/sync.h"

namespace {

// The PTI monochromator (the default model) as an unread record leaves it,
// with a configured filter wheel of four positions.
Mono_Class& PtiAtDefaults() {
  auto& pti = static_cast<PTIMono_Class&>(MonoModelObject(2));
  pti.nGratings = 2;
  pti.curgrating = 0;
  pti.stepCount = 0;
  pti.ActiveList = 1;
  pti.CurMux = pti.CurMuxDual = -1;
  pti.filter.steppos = 0;
  pti.filter.positions = 4;
  pti.filter.stepsPerPos = 100.0;
  pti.filter.motor.mif = kMifConfigured;
  return pti;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    // Boxes are answered on this thread, headless; an empty hardware.cnf
    // gives every owner its configured defaults.
    platform::SetUiThread(std::this_thread::get_id());
    if (std::FILE* f = std::fopen(HardwareCnfPath().c_str(), "wb")) std::fclose(f);
    Gonio().Config();
    return true;
  }();
  (void)ready;
  if (std::FILE* f = std::fopen(MotorCnfPath().c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  ResetMotorFile();
  ResetCurrentPsg();
  PSG_Class& psg = StandardPsg();
  CurMono = &PtiAtDefaults();
  Gonio().SetPosition(0, 0);
  HardwareUserNameSet("");
  psg.PolRegisterRecord();
  Gonio().RegisterRecord();
  MonoRecordsRegister();
  MotorFileState[0] = 0;

  HardwareCnfCheck();
  if (MotorFileState[0].load() == 0) DruxGetCal(0);
  DruxGetCal(1);
  std::string text = HardwareUserNameGet();
  text += std::to_string(psg.PolAzimuth()) + std::to_string(Gonio().GetAxisAngle(0)) +
          std::to_string(Gonio().GetAxisAngle(1));
  CurMono->MonoStatusText(text);
  DruxSaveCal(1);
  DruxGetCal(0);
  CurMono = nullptr;
  return 0;
}
