// The wake-up of the monochromator's standby. After a configuration the
// monochromator counts as asleep and in standby, so the first wake-up
// writes both wake-up outputs.
#include <string>

#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/digital_io.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_util.h"

using namespace mono_detail;

std::atomic<std::uint32_t> LastMonoActivity{0}, LastActivity{0};
std::atomic<int> DeactivateBusy{0};

namespace {

// The wake-up output of a bit set (bit1, state1, bit2, state2); a negative
// bit is no output.
void WakeOutput(const int (&bits)[4], const char* what, double minutes) {
  if (bits[2] >= 0) WriteOutputBit(bits[2], bits[3]);
  MonoDiag(
      StrPrintf("Deactivate, %s=%.1fmin, bit2=%d, state2=%d", what, minutes, bits[2], bits[3]));
}

}  // namespace

void MonoActivityStamp() { LastActivity = TickMs(); }

int Mono_Class::MonoSleepDeactivate() {
  if (NotInit || DeactivateBusy.exchange(1) != 0) return 0;
  MonoLockHold hold(MonoLock);
  SlitsRestore();
  if (MonoAsleep) {
    WakeOutput(MonoTimeoutBit, "MonoTimeout", MonoTimeout);
    MonoAsleep = 0;
  }
  if (InStandby) {
    WakeOutput(StandbyBit, "StandbyTimeout", StandbyTimeout);
    InStandby = 0, StandbyFirstWake = 0;
  }
  LastActivity = LastMonoActivity = TickMs();
  DeactivateBusy = 0;
  return 1;
}
