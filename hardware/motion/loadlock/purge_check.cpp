// The scans' purge check: the instrument put into a defined test state
// (check wavelength, open slits, polarizer at 45 degrees, stage at the purge
// angle), the intensity measured until it passes the target or the maximum
// purge time runs out, and every changed setting put back on every way out.
#include <cmath>
#include <string>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/loadlock/load_lock.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "platform/message_box.h"
#include "platform/win_types.h"

namespace {

// The purge check measures on its own detector channel.
constexpr int kPurgeCheckChannel = 6;
const std::string kPurgeCheckBlank(60, ' ');

// Four lines of text: the heading with 60 blanks after it, then three blank lines.
std::string PurgeCheckStatus(const char* head) {
  return StrPrintf("%s %s\n%s\n%s\n%s", head, kPurgeCheckBlank.c_str(), kPurgeCheckBlank.c_str(),
                   kPurgeCheckBlank.c_str(), kPurgeCheckBlank.c_str());
}

bool PurgeCheckCancelled() { return HardCancelFlag.load() != 0; }

}  // namespace

// Saves the settings, moves to the test state and then measures in a loop. With wait 0 it takes a
// single reading; otherwise it purges and measures until the level passes, the time runs out or
// the user cancels. Failed moves set HardCancelFlag and fall through to the restoring block
// instead of returning, so a new exit after the first move must do the same.
int LoadLock_Class::WaitForPurgeDuringScan(int wait) {
  if (waitMode == 0 || CurMono == nullptr || PurgeCheckCancelled()) return 0;
  Mono_Class& mono = *CurMono;
  PSG_Class& psg = *CurrentPsg();
  ZStage_Class* z = ActiveZStage();
  const bool zMotor = z != nullptr && z->present != 0;
  // What the check changes, put back at its end.
  const int savedList = mono.ActiveList;
  const double savedSlit1 = mono.SlitGet(1), savedSlit2 = mono.SlitGet(2);
  const double savedPol = psg.PolPos();
  const double savedZ = zMotor ? z->CurPos(1) : 0;
  // A revolution count below 1 cannot measure anything, so it falls back to 15.
  const int revolutions = revs < 1 ? 15 : revs;
  int result = 1;
  HardwareStatusText(PurgeCheckStatus("Preparing system to check VUV purge status ..."));
  mono.UseMainDet();
  DasKeepAlive(-1);
  mono.ActiveList |= 4;
  mono.HomeValidate(0);
  if (mono.Wvl(static_cast<float>(purgeWvl)) != 0) {
    HardCancelFlag = 1;
  } else {
    psg.PolMoveTo(psg.Polarizer.ps + 45);
    psg.ARMoveDefault();
    mono.MonoSlitWidthSet(mono.SlitMax);
    mono.MonoMidSlitWidthSet(mono.MidSlitSet > 0 ? mono.MidSlitSet : mono.midslit);
    SettleWait(4);
    tick5 = tick10 = tick50 = tick90 = 0;
    firstLevel = lastLevel = -1;
    nowTick = TickMs();
    PurgeCheckActive = 1;
    AngleBase_Class* base = CurrentAngleBase();
    // Starts at the wanted angle, so that a system without an angle base does not log a
    // positioning failure.
    double reached = normalAngle;
    bool moved = true;
    if (base != nullptr) {
      if (base->AngleSet(normalAngle, 0, 0) != 0) {
        HardCancelFlag = 1;
        moved = false;
      } else {
        reached = base->AngleGet();
      }
    }
    if (moved) {
      if (wait != 0) {
        const char* why = nullptr;
        // Allows 0.1 degrees: against a normal angle of 90, a stage at 89.95 passes and one at
        // 89.8 is logged.
        if (std::abs(reached - normalAngle) > 0.1)
          why = "The Sample Stage could not be moved to the normal position for purge monitoring.";
        else if (lamp.bit >= 0 && InputBitMatches(lamp.bit, lamp.state) == 0)
          why = "Lamp Power was not detected, but is required for purge monitoring.";
        if (why != nullptr) {
          LogMessage(why);
          LogMessage("The purge monitoring procedure will proceed with a timed purge.");
        }
      }
      // The clock starts after the slow moves, so that they use up none of the purge time.
      PurgeTimesReset();
      if (zMotor) {
        if (reached != 90.0)
          z->ShimForward("", 0);
        else
          z->ShimBack("", 0);
      }
      if (mono.Wvl(static_cast<float>(purgeWvl)) != 0) {
        HardCancelFlag = 1;
      } else {
        // valveState is the state wanted and appliedState the one last sent; the loop sends a
        // state when the two differ.
        valveState = kValvePurge;
        bool verified = false;
        for (int c = 0;;) {
          // Looked at on every pass, so the valves follow the purge-done input both ways while
          // waiting.
          if (PurgeDoneActive() != 0) {
            PurgeRequestSet(0);
            LoadLockStateSet(this, kValvePurgeDone);
            valveState = kValvePurgeDone;
          } else if (wait != 0 && c > 0) {
            PurgeRequestSet(1);
            valveState = kValvePurge;
          }
          // Nothing is switched before the first reading (c is 0), so an already purged system can
          // pass without a new purge. When the purge was upgraded, 3 is wanted and 5 applied; they
          // differ, and the state is sent again on each pass.
          if (wait != 0 && c > 0 && valveState.load() != appliedState.load())
            LoadLockStateSet(this, valveState.load());
          const int measured = MeasWithOverload(DetChannels()[kPurgeCheckChannel], revolutions);
          if (measured == kAcqNotMeasured || notinitall() != 0) {
            // A lost link or a lost initialisation: nothing more to wait for.
            HardCancelFlag = 1;
            break;
          }
          const double level = CurPoint_DC();
          ++c;
          VuvLevel = level;
          VuvWvl = mono.MonoWvlGet();
          if (wait != 0) {
            const double slit = mono.SlitGet(1);
            const std::string slitText = slit > 0 ? StrPrintf("Slit=%.0f\xC2\xB5m", slit) : "";
            HardwareStatusText(
                StrPrintf("Time=%.1f TimeDone=%.1f,  Intensity=%.3f Target=%.1f,  (Gain=%.0f  %s  "
                          "Pol=%.1f)%s",
                          static_cast<std::uint32_t>(TickMs() - startTick) / 1000.0, timedPurge,
                          level, purgeTarget, CurPoint_Gain(), slitText.c_str(), psg.PolAzimuth(),
                          kPurgeCheckBlank.c_str()));
          }
          mono.MonoSleepDeactivate();
          // -1 marks that no reading was kept yet, so the first level stays while lastLevel
          // follows.
          if (firstLevel < 0) firstLevel = level;
          lastLevel = level;
          const std::uint32_t now = TickMs();
          // A start that lies ahead of the present tick would make the time limits meaningless, so
          // the timing begins anew.
          if (static_cast<std::int32_t>(now - startTick) < 0) PurgeTimesReset();
          const double fractions[4] = {0.05, 0.1, 0.5, 0.9};
          std::uint32_t* ticks[4] = {&tick5, &tick10, &tick50, &tick90};
          // Notes when the level first passed 5, 10, 50 and 90 percent of the target; 0 means not
          // yet. With a target of 1000, a first level of 600 sets the first three at once. The
          // value stored is the tick of the previous reading, as nowTick moves on below.
          for (int k = 0; k < 4; ++k)
            if (*ticks[k] == 0 && level > fractions[k] * purgeTarget) *ticks[k] = nowTick;
          nowTick = now;
          // The limit is timedPurge, by default 180 s, and not the longer timeOut. The signed
          // difference stays right when the tick counter wraps.
          const bool timedOut = static_cast<std::int32_t>(now - maxTick) > 0;
          if (level > purgeTarget) verified = true;
          WaitWithMessages(2);
          // Tested before the time limit, so a level that passes on the last reading still counts.
          if (verified) {
            result = 0;
            // Must come before PurgeLastWrite, which writes no time when purgeLast is 0.
            purgeLast = FileTimeNow();
            PurgeLastWrite();
            break;
          }
          if (PurgeCheckCancelled() || wait == 0 || timedOut) break;
        }
        // Asked only while the system is still usable. Yes clears the flag, so the scan goes on
        // with an unverified purge; No leaves it set.
        if (PurgeCheckCancelled() && notinitall() == 0 && CommandAlive(0) != 0 &&
            platform::MessageBox(nullptr,
                                 "Do you wish to cancel only the VUV verification procedure? "
                                 "(Yes)\nOtherwise (No) will cancel the current measurement scan.",
                                 "VUV verification",
                                 platform::kMbYesNo | platform::kMbIconQuestion) == IDYES)
          HardCancelFlag = 0;
      }
    }
  }
  {
    // Runs after success, failure and cancel alike. The valves return to normal through
    // LoadLockGroupsApply, which takes the state as given.
    PurgeRequestSet(0);
    LoadLockGroupsApply(this, kValveNormal);
    PurgeCheckActive = 0;
    HardwareStatusText(
        PurgeCheckStatus(result == 0 ? "Restoring settings after verifying VUV purge status ..."
                                     : "Restoring settings after checking VUV purge status ..."));
    DasKeepAlive(-1);
    mono.ActiveList = savedList;
    mono.CurMux = mono.CurMuxDual = -1;
    mono.MonoSlitWidthSet(savedSlit1);
    mono.MonoMidSlitWidthSet(savedSlit2);
    psg.PolMoveTo(savedPol);
    psg.ARMoveDefault();
    // Guarded because savedZ is just a placeholder 0 without a motor.
    if (zMotor) z->Move(savedZ, z->CurPos(2), 0);
  }
  // 1 also covers a cancel or a failed move; HardCancelFlag tells those apart from a purge that
  // did not pass.
  return result;
}
