// The load-lock sample procedures and the load lock's positioning for them.
// A lid that the user leaves open after the fourth box ends a procedure as
// interrupted, and an interrupted procedure leaves the valves in the normal
// (closed) state, never in the purge-off state of an open chamber.
#include "hardware/motion/loadlock/sample_load.h"

#include <cmath>
#include <string>

#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/ui_handles.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/loadlock/load_lock.h"
#include "hardware/motion/loadlock/purge_monitor.h"
#include "hardware/motion/motor_au.h"
#include "hardware/motion/stages/stages.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "platform/message_box.h"
#include "platform/win_types.h"
#include "remote/dde_args.h"

namespace {

// Walks the user through changing a sample in the load lock with message boxes, while moving the
// stages and setting the valves to suit. A full change runs the unloading only as far as the
// sealing step, then the loading, which has the lid opened, hands over to PurgeMonitor and may
// align the sample. A cancelled step marks the procedure interrupted, which skips the remaining
// steps and leads to a common cleanup. The procedures share the global LoadLock, whose report
// gathers the messages that become the reply of a remote command.
bool SampleLoadRemote() { return DDE_mode.load() != 0; }

int SampleLoadBox(const std::string& text, const char* title, unsigned flags) {
  return platform::MessageBox(MainWindowHandle.load(), text, title, flags, SampleLoadRemote());
}

void SampleLoadReport(const std::string& text) {
  LoadLock.report += text + "\n";
  if (SampleLoadRemote() && DDE_HasKey("report")) {
    DDE_Status = text;
    DDE_PostDynamicData();
  }
}

// The reply of a remote procedure: its report, "Error: " in front when an
// error is in it past its first character.
void SampleLoadReply() {
  if (!SampleLoadRemote()) return;
  const std::string& r = LoadLock.report;
  // The search starts at 1, so a report that begins with its only Error: is passed on unchanged,
  // while one with an Error: after progress lines gets the prefix in front.
  DDE_Return = r.find("Error:", 1) != std::string::npos ? "Error: " + r : r;
}

void SampleLoadShutter(int on) {
  if (CurMono == nullptr) return;
  if (on != 0)
    CurMono->FilterShutterOn();
  else
    CurMono->FilterShutterOff();
}

void SampleLoadTranslator(int which) {
  // Slot 0 is a filler, so which runs from 1 to 4: 1 gives kMountPos and 3 gives kAlignPos. Other
  // values, or a translator that is not there, cause no move.
  static const int kPositions[5] = {0, kMountPos, kWaitPos, kAlignPos, kUnMountPos};
  Translator_Class* t = ActiveTranslator();
  if (which < 1 || which > 4 || t == nullptr || t->PresentConfigured() == 0) return;
  t->MoveToNamed(kPositions[which], 0);
}

// Up to four boxes while the lid reads open; 1 closed, 0 cancelled, -1 left
// open after the fourth.
int SampleLoadLidBoxes(const char* title) {
  // The lid is read before each box and once more after the last, so a closed lid brings no box,
  // and closing it on the fourth still counts as closed.
  for (int i = 0; i < 4; ++i) {
    if (SwitchActive(LoadLock.lidClosed) != 0) return 1;
    if (SampleLoadBox("Close the Sample-Chamber Lid.\n", title,
                      platform::kMbOkCancel | platform::kMbIconWarning) == IDCANCEL)
      return 0;
  }
  return SwitchActive(LoadLock.lidClosed) != 0 ? 1 : -1;
}

void SampleLoadLidLeftOpen(const char* title) {
  std::string text = "The user has elected to continue with the Sample-Chamber Lid open.";
  if (LoadLock.mode == 0)
    text +=
        "This prevents Load Lock purging and may contaminate the main chamber if the Load Lock "
        "is opened.";
  ErrorBoxLogged(text.c_str(), 1, title);
  LoadLock.report += text + "\n";
}

}  // namespace

bool SampleLoadRefused() {
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return true;
  }
  if (OfflineMode.load() != 0) {
    ShowInfoBox("DRUX Simulator Mode");
    return true;
  }
  return false;
}

void LoadLock_Class::PositionForLoad(int baseFlag, double angle, int zFlag, int translator,
                                     int tiltFlag) {
  if (notinitall() != 0) return;
  DualBeam().ShimBack("no message", 0);
  AngleBase_Class* base = CurrentAngleBase();
  // With a position input configured, the base turns only while that input reads active; without
  // one there is nothing to check and it turns.
  if (baseFlag != 0 && base != nullptr && (position.bit < 0 || SwitchActive(position) != 0))
    base->AngleSet(angle, 0, 0);
  ZStage_Class* z = ActiveZStage();
  if (zFlag != 0 && z != nullptr && z->present != 0) {
    if (angle != 90.0)
      z->ShimForward("", 0);
    else
      z->ShimBack("", 0);
  }
  SampleLoadTranslator(translator);
  SampleTilt_Class* tilt = ActiveSampleTilt();
  // The tilter is homed only if it is not at home yet. A park value of -999 on either axis skips
  // the move that follows.
  if (tiltFlag != 0 && parkTilter != 0 && tilt != nullptr && tilt->present != 0 &&
      tilt->atHome == 0) {
    tilt->Home(0);
    if (parkTilt[0] != -999 && parkTilt[1] != -999) tilt->MoveXY(parkTilt[0], parkTilt[1], 0);
  }
}

void LoadLock_Class::PositionForMeasurement() {
  if (notinitall() != 0) return;
  DualBeam().ShimBack("no message", 0);
  SampleLoadTranslator(3);
}

// At program exit (the exit positioning).
void LoadLock_Class::Exit() {
  if (OfflineMode.load() != 0) return;
  PurgeThreadStop();
  if (LoadLockFitted == 0) return;
  // A loaded sample brings the question, and Yes runs the stand-alone unloading with its lid
  // steps. After No nothing is repositioned. With no sample loaded, the unload position is taken
  // unless the translator has an idle position.
  if (sampleLoaded != 0) {
    if (platform::MessageBox(
            nullptr,
            "Should the sample currently loaded in the sample chamber be removed "
            "before exiting ZOLTA32?\n\nYES: Follow the sample unloading "
            "procedures before exiting.\nNO: Exit immediately.\n",
            "Sample UnLoad",
            platform::kMbYesNo | platform::kMbIconWarning | platform::kMbSystemModal,
            DDE_mode.load() != 0) == IDYES)
      SampleUnloadLoad(1);
  } else if (Translator_Class* t = ActiveTranslator(); t == nullptr || t->HasIdlePos() == 0) {
    PositionForUnload();
  }
  if (CurMono != nullptr && CurMono->standbybit[0] >= 0)
    WriteOutputBit(CurMono->standbybit[0], CurMono->standbybit[1]);
  PurgeStop = 1;
  LoadLockStateSet(this, kValveExit);
  PurgeLastWrite();
}

// With u nonzero this is a stand-alone unload, which clears the report, has the sample removed and
// sends the reply. With u = 0 it is the first half of a sample change and stops before the lid is
// opened, leaving report and reply to LoadLockLoadSample. Returns 1 when complete, 0 when refused
// or interrupted.
int SampleUnloadLoad(int u) {
  LoadLock_Class& l = LoadLock;
  if (u != 0) l.report.clear();
  if (SampleLoadRefused()) return 0;
  HardwareAction action("Unload Sample", 1, 0);
  PurgeThreadStop();
  LoadLockStateSet(&l, kValveNormal);
  bool interrupted = false;
  // Only sets the flag, so that control still reaches the cleanup at the end, which puts the
  // shutter and valves in order.
  const auto interrupt = [&] { interrupted = true; };
  const char* intro =
      l.mode != 0 ? "Please work through the following steps in the order they are "
                    "presented.\n\nDo not open the sample-chamber lid until instructed to do so.\n"
                  : "To prevent atmospheric contamination of the main chamber, \nplease work "
                    "through the following steps in the order they are presented.\n\nDo Not open "
                    "the sample-chamber lid until instructed to do so.\n";
  if (SampleLoadBox(intro, "Sample UnLoad-Load",
                    platform::kMbOkCancel | platform::kMbIconWarning) == IDCANCEL)
    interrupt();
  AngleBase_Class* base = CurrentAngleBase();
  if (!interrupted) {
    SampleLoadReport("Setting internal system components for sample unloading ...");
    const auto homeBase = [&] {
      if (base != nullptr && SwitchActive(l.seal) == 0 && (base->needsHome != 0 || u == 0)) {
        SampleLoadReport("Homing sample and detector goniometers ...");
        base->BaseHome();
      }
    };
    // A nonzero mode turns the base to 90 and homes it before the unload position is taken; mode 0
    // does its homing afterwards. The turn needs an active position input, if one is configured,
    // and is skipped within 0.1 of 90.
    if (l.mode != 0) {
      SampleLoadShutter(0);
      if (base != nullptr && std::abs(base->AngleGet() - 90) > 0.1 && notinitall() == 0) {
        DualBeam().ShimBack("no message", 0);
        if (l.position.bit < 0 || SwitchActive(l.position) != 0) base->AngleSet(90, 0, 0);
      }
      homeBase();
    }
    const double angle = base != nullptr ? base->AngleGet() : l.loadAngle;
    // No question is needed if waitMode is 0, the base is already at the load angle or the
    // position input is active. For example, waitMode 1 with the base at 75, a loadAngle of 70 and
    // an inactive input brings up the box.
    if (l.waitMode == 0 || std::abs(angle - l.loadAngle) <= 0.1 ||
        (l.position.bit >= 0 && SwitchActive(l.position) != 0)) {
      l.PositionForUnload();
    } else {
      LightSwitch(kLightNeedUser, 1);
      std::string text;
      if (l.mode == 0) {
        text =
            "The internal Load Lock is sealed.\n(The Load-Lock Control is NOT in the 'Open' "
            "position.)\n\nThis prevents the sample holder from being placed into the "
            "sample-load position.\n\nThis may also prevent proper monitoring of the purge "
            "sequence for the new sample.\n\n" +
            StrPrintf(
                "Possible actions:\n1) Cancel: Cancel this sample unload-load sequence "
                "and purge the system for %.0f seconds. (Purge monitoring using the "
                "optical probe beam is not possible.)\n",
                l.timedPurge) +
            "2) OK: Assume that the Load Lock is already purged, open the internal Load Lock "
            "seal, and continue with this sample unload-load sequence.\n3) OK: Continue "
            "without repositioning the sample holder.  This may prevent proper monitoring of "
            "the purge sequence for the new sample.\n\n";
      } else {
        text =
            "The Load Lock is not in the proper position to move the sample to the unloading "
            "position\n\nThis prevents the sample holder from being placed into the "
            "sample-load position.\n\n";
        // Bits 1 and 4 bring the purge warning: a waitMode of 3 gives 3 & 5 = 1 and shows it,
        // while 2 gives 0 and does not.
        if ((l.waitMode & 5) != 0)
          text +=
              "This may also prevent proper monitoring of the purge sequence for the new "
              "sample.\n\n";
        text +=
            "Possible actions:\n1) Cancel: Cancel this sample unload-load sequence\n2) OK: "
            "Continue without repositioning the sample holder.\n\n";
      }
      const int answer = SampleLoadBox(text, "Sample UnLoad-Load",
                                       platform::kMbOkCancel | platform::kMbIconWarning);
      LightSwitch(kLightNeedUser, 0);
      if (answer == IDCANCEL)
        interrupt();
      else
        l.PositionForUnload();
    }
    if (!interrupted && l.mode == 0) {
      SampleLoadShutter(0);
      homeBase();
    }
  }
  if (!interrupted) {
    SampleLoadReport("Unload existing sample ...");
    if (l.mode == 0) {
      // Asks up to four times, provided a seal input is configured. Unlike an open lid, a seal
      // still open after the fourth box does not interrupt; it is logged and put in the report,
      // and the procedure goes on.
      for (int i = 0; i < 4 && l.seal.bit >= 0 && SwitchActive(l.seal) == 0; ++i) {
        if (SampleLoadBox("The internal Load Lock needs to be sealed.\n(Place the Load-Lock "
                          "Control in the 'Closed' position.)\n",
                          "Sample UnLoad-Load",
                          platform::kMbOkCancel | platform::kMbIconWarning) == IDCANCEL) {
          interrupt();
          break;
        }
        if (i == 3 && SwitchActive(l.seal) == 0) {
          const char* text =
              "The user has elected to continue without sealing the internal Load Lock.  \n\n"
              "This may contaminate the main chamber which may require extended purging to "
              "correct.\n";
          ErrorBoxLogged(text, 1, "Sample UnLoad-Load Procedure");
          l.report.append(text).append("\n");
        }
      }
    }
  }
  // A sample change leaves here before the user is told to open the lid, with sampleLoaded
  // unchanged; LoadLockSampleLoad continues with the lid steps.
  if (!interrupted && u == 0) {
    SampleLoadShutter(1);
    return 1;
  }
  if (!interrupted) {
    // The valves go to the purge-done state before the box asks for the lid to be opened, so that
    // the chamber is not opened while it is being purged.
    LoadLockStateSet(&l, kValvePurgeDone);
    SampleLoadShutter(0);
    // Without a lid input the lid cannot be checked and the user's answers have to do; in mode 0
    // the user then also works the gas inlet valve by hand.
    const bool lidInput = l.lidClosed.bit >= 0;
    const char* open = l.mode != 0 || lidInput
                           ? "Open the Sample-Chamber Lid and remove the sample.\n"
                           : "1) Close the Sample-Chamber purge gas inlet valve.\n\n2) Open the "
                             "Sample-Chamber Lid and remove the sample.\n";
    if (SampleLoadBox(open, "Sample UnLoad", platform::kMbOkCancel | platform::kMbIconWarning) ==
        IDCANCEL) {
      interrupt();
    } else {
      // Cleared as soon as the removal is confirmed, so after a cancel at the lid steps that
      // follow, Exit does not ask about a sample that is gone.
      l.sampleLoaded = 0;
      if (!lidInput && l.mode == 0) {
        if (SampleLoadBox("1) Close the Sample-Chamber Lid.\n\n2) Open the Sample-Chamber purge "
                          "gas inlet valve.\n",
                          "Sample UnLoad",
                          platform::kMbOkCancel | platform::kMbIconWarning) == IDCANCEL)
          interrupt();
      } else if (!lidInput) {
        SampleLoadBox("Close the Sample-Chamber Lid.\n\n", "Sample Unload",
                      platform::kMbOk | platform::kMbIconWarning);
      } else {
        const int lid = SampleLoadLidBoxes("Sample UnLoad");
        if (lid == -1) SampleLoadLidLeftOpen("Sample UnLoad Procedure");
        // Both a cancel (0) and a lid left open (-1) interrupt; only the second is logged as the
        // user's choice.
        if (lid != 1) interrupt();
      }
    }
  }
  SampleLoadShutter(1);
  if (interrupted) {
    // Safe valves: the normal state, never the purge-off state of an open
    // chamber.
    LoadLockStateSet(&l, kValveNormal);
    const char* text = "The Sample UnLoad sequence has been interrupted and is not complete.";
    ErrorBoxEx(text, 1, "Sample UnLoad Procedure");
    l.report.append("Error: ").append(text).append("\n");
    if (u != 0) SampleLoadReply();
    return 0;
  }
  if (SampleLoadRemote()) SampleLoadReply();
  return 1;
}

// Second half of a sample change, to be called after the unloading half has returned 1. It neither
// clears the report nor sends the reply, since LoadLockLoadSample does both around the two halves.
void LoadLockSampleLoad() {
  LoadLock_Class& l = LoadLock;
  if (SampleLoadRefused()) return;
  HardwareAction action("Load Sample", 1, 0);
  SampleLoadReport("Setting internal system components for sample unloading ...");
  PurgeThreadStop();
  LoadLockStateSet(&l, kValvePurgeDone);
  l.PositionForLoad(1, l.loadAngle, 1, 1, 1);
  SampleLoadShutter(0);
  SampleLoadReport("Loading new sample ...");
  const bool lidInput = l.lidClosed.bit >= 0;
  bool interrupted = false;
  const char* open = l.mode == 0 && !lidInput
                         ? "1) Close the Sample-Chamber purge gas inlet valve.\n\n2) Open the "
                           "Sample-Chamber Lid and place the new sample on the sample stage.\n"
                         : "Open the Sample-Chamber Lid and place the new sample on the sample "
                           "stage.\n";
  if (SampleLoadBox(open, "Sample Load", platform::kMbOkCancel | platform::kMbIconWarning) ==
      IDCANCEL) {
    interrupted = true;
  } else {
    SampleLoadShutter(1);
    if (l.mode != 0 && !lidInput) {
      SampleLoadBox("Close the Sample-Chamber Lid.\n\n", "Sample load",
                    platform::kMbOk | platform::kMbIconWarning);
    } else if (!lidInput) {
      if (SampleLoadBox("1) Close the Sample-Chamber Lid.\n\n2) Open the Sample-Chamber purge "
                        "gas inlet valve.\n",
                        "Sample Load",
                        platform::kMbOkCancel | platform::kMbIconWarning) == IDCANCEL)
        interrupted = true;
    } else {
      const int lid = SampleLoadLidBoxes("Sample Load");
      if (lid == -1) SampleLoadLidLeftOpen("Sample Load Procedure");
      if (lid != 1) interrupted = true;
    }
  }
  if (!interrupted) {
    LoadLockStateSet(&l, kValveNormal);
    // The move comes before the times are reset, so that it is not counted as purge time.
    l.PositionForPurge();
    SampleLoadReport("Starting Purge Monitoring...");
    l.PurgeTimesReset();
    // The outcome is not looked at here: after a timed or cancelled purge, or with the purge left
    // to the background thread, the loading continues and the sample counts as loaded.
    PurgeMonitor(&l, 1, l.position.bit >= 0 ? 1 : 0);
    l.sampleLoaded = 1;
    // Asks up to four times and, unlike the seal check during unloading, interrupts if the input
    // is still inactive after the last box, because the goniometer could not turn. Without a
    // position input the loop is skipped.
    for (int i = 0; i < 4 && l.position.bit >= 0 && SwitchActive(l.position) == 0; ++i) {
      if (SampleLoadBox("If proper procedure has been followed,\nthe Sample-Chamber is now sealed "
                        "and purged.\n\nNow, unseal the internal Load Lock.\n(Place Load-Lock "
                        "Control in the 'Open' position).\n",
                        "Sample Load",
                        platform::kMbOkCancel | platform::kMbIconWarning) == IDCANCEL) {
        interrupted = true;
        break;
      }
      if (i == 3 && SwitchActive(l.position) == 0) {
        std::string text = l.mode != 0
                               ? "The user has elected to continue with the internal Load Lock "
                                 "still sealed."
                               : "The user has elected to continue with the Load Lock in the "
                                 "wrong position.";
        text +=
            "This prevents the sample stage goniometer from turning and prevents data "
            "acquisition.";
        ErrorBoxLogged(text.c_str(), 1, "Sample Load Procedure");
        l.report += text + "\n";
        interrupted = true;
      }
    }
  }
  if (interrupted) {
    LoadLockStateSet(&l, kValveNormal);
    SampleLoadShutter(1);
    const char* text = "The Sample Load sequence has been interrupted and is not complete.";
    ErrorBoxEx(text, 0, "Sample Load Procedure");
    l.report.append("Error: ").append(text).append("\n");
    return;
  }
  l.PositionForMeasurement();
  SampleLoadShutter(0);
  // The automatic alignment: always from the menu; over the command port
  // when the command asks for it ("doalign", "ddedoalign="). Its error
  // joins the report, since the report becomes the reply.
  int remoteAlign = 0;
  if (!SampleLoadRemote() || DDE_GetFlag("doalign", 0) != 0 ||
      (DDE_GetInt(remoteAlign, "ddedoalign=") && remoteAlign != 0)) {
    // PurgeMonitor may have left an Error: reply here, which would otherwise be taken for an
    // alignment error and enter the report a second time.
    DDE_Return.clear();
    ports::Hardware().SampleAlignAfterLoad();
    if (SampleLoadRemote() && DDE_Return.rfind("Error:", 0) == 0) l.report += DDE_Return + "\n";
  }
  LightSwitch(kLightNeedUser, 1);
  SampleLoadBox(SampleLoadCompleteText(), "Sample Load",
                platform::kMbOk | platform::kMbIconInformation);
  LightSwitch(kLightNeedUser, 0);
  l.report += "  Sample Load is Complete\n";
}

// Clears the report once for both halves and replies whether or not they completed, since an
// interruption has put its Error: line in the report. A refused start returns before that reply.
void LoadLockLoadSample() {
  LoadLock.report.clear();
  if (SampleLoadRefused()) return;
  if (SampleUnloadLoad(0) == 1) LoadLockSampleLoad();
  SampleLoadReply();
}

namespace {

// "doalign" is a flag (0 or 1 when given a value) and "ddedoalign=" a
// number; anything else is refused before the procedure starts.
bool SampleLoadArgsOk() {
  std::string v;
  // A bare doalign has no value to check and passes; doalign=yes is refused.
  if (DDE_GetString(v, "doalign=") && v != "0" && v != "1") {
    ShowErrorBox("loadlockload: doalign= takes 0 or 1");
    return false;
  }
  int n = 0;
  if (DDE_HasKey("ddedoalign=") && !DDE_GetInt(n, "ddedoalign=")) {
    ShowErrorBox("loadlockload: ddedoalign= takes a whole number");
    return false;
  }
  return true;
}

}  // namespace

// Without a load lock the plain procedures change the sample.
void DDE_LoadLockLoad() {
  if (!SampleLoadArgsOk()) return;
  int remoteAlign = 0;
  DDE_GetInt(remoteAlign, "ddedoalign=");
  // Both plain procedures get the number through their fields, because the SampleLoadCmd call
  // below is not passed it.
  SampleLoadPlain.remoteAlign = SampleLoadProbe.remoteAlign = remoteAlign;
  if (LoadLockFitted == 0) {
    SampleLoadCmd(SampleLoadSettingsNow(), DDE_GetFlag("doalign", 0), 0);
    return;
  }
  LoadLockLoadSample();
}

void DDE_LoadLockUnload() {
  if (LoadLockFitted == 0) {
    SampleUnloadCmd(SampleLoadSettingsNow());
    return;
  }
  SampleUnloadLoad(1);
}
