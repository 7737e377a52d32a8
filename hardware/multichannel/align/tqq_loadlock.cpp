// The multichannel instrument's load lock.
#include "hardware/multichannel/align/tqq_loadlock.h"

#include <cstdio>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/shutter_wheel.h"
#include "hardware/motion/motor_au.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/align/tqq_align.h"
#include "hardware/multichannel/align/tqq_sample_prep.h"
#include "platform/message_box.h"
#include "remote/dde_args.h"

// Takes an operator or remote client through changing the sample in a closed chamber. Config reads
// the wiring and options; LoadSample and UnLoadSample then park the goniometer, move the
// translator to its load position, release the latch and repeat a prompt until the lid has been
// seen open and then closed. A load goes on to the configured homing and, with a motorised tilt
// stage, to alignment. Failures pass through Interrupt, which builds the remote reply from the
// shared report and returns 0, while a lid left open goes through ShutDown first. The loaded flag
// carries the chamber's state from these sequences to ExitCheck.
TqqLoadLock_Class TqqLoadLock;

namespace {

bool LockRemote() { return DDE_mode.load() != 0; }

// An operator prompt (shown under a remote command too: the operator at
// the instrument opens and closes the lid); the button pressed.
int LockBox(const std::string& text, const char* title, unsigned flags) {
  return platform::MessageBox(MainWindowHandle.load(), text, title,
                              flags | platform::kMbIconWarning | platform::kMbSystemModal,
                              LockRemote());
}

void LockDynamic(const char* text) {
  // Progress is posted only to a remote client that asked for it with "report"; the short wait
  // lets messages be handled before the next step blocks.
  if (!LockRemote() || !DDE_HasWord("report")) return;
  DDE_Status = text;
  DDE_PostDynamicData();
  WaitWithMessages(5);
}

// The three shutters and the shutter wheel together: no light on the
// operator's hands while the lid is open.
void LockShutters(bool open) {
  for (Shutter_Class& s : TqqShutters) {
    // A shutter that is not enabled is skipped, while the wheel is driven in every case.
    if (s.enabled == 0) continue;
    if (open)
      s.Shutter_Open();
    else
      s.Shutter_Close();
  }
  if (open)
    ShutterWheel().ShutterWheelOpen();
  else
    ShutterWheel().ShutterWheelClose();
}

// The translator to its load position. Under a remote command the
// soft-load output tells another controller about the move ("loadpos=",
// off unless given); it goes back to the state it had whether or not the
// move succeeded, so that a failed move never leaves it claiming the load
// position. 1, or 0 when the move failed.
int LockTranslatorToLoad(int softLoadBit) {
  Translator_Class* t = ActiveTranslator();
  const bool soft = LockRemote() && softLoadBit > 0;
  int kept = 0;
  if (soft) {
    // The output's state is read before it is changed, because it is what gets put back after the
    // move.
    kept = ReadInputBit(softLoadBit);
    int loadPos = 0;
    DDE_GetInt(loadPos, "loadpos=");
    WriteOutputBit(softLoadBit, loadPos != 0 ? 1 : 0);
  }
  // Having no translator counts as a successful move, so an instrument without one can still
  // change samples.
  const int moved = t == nullptr || t->MoveToNamed(kLoadPos, 0) != 0 ? 1 : 0;
  if (soft) WriteOutputBit(softLoadBit, kept);
  return moved;
}

// A remote unlock only for a client the command port's policy admits;
// false, with the reply's error, for any other. Logged either way.
bool LockRemoteUnlockAllowed(const char* command) {
  if (!LockRemote()) return true;
  const bool confined = RemoteClientConfined();
  LogMessageS(std::string(command) + ": sample-chamber unlock asked by a " +
              (confined ? "client beyond this machine's user (refused)" : "local client"));
  if (!confined) return true;
  ShowErrorBox("The sample chamber is unlocked only from this machine");
  return false;
}

}  // namespace

void TqqLoadLock_Class::Config() {
  // The park angle and the wiring go back to their defaults before parsing, with -1 meaning not
  // fitted. The mode, the soft-load bit and the homing options are not reset here, so a missing
  // key leaves their earlier values.
  parkAngle = 90.0;
  latchBit = latchLevel = latchStateBit = latchStateLevel = -1;
  doorBit1 = doorLevel1 = doorBit2 = doorLevel2 = -1;
  auto key = [](const char* k) { return HardwareCnfGetS("tqqloadlock", k, ""); };
  std::sscanf(key("mode").c_str(), "%d", &mode);
  std::sscanf(key("anglepark").c_str(), "%lf", &parkAngle);
  // A bit number and the level that releases the latch: "12 1" means output 12 at 1 unlocks and at
  // 0 locks.
  std::sscanf(key("doorlatch").c_str(), "%d %d", &latchBit, &latchLevel);
  std::sscanf(key("latchstate").c_str(), "%d %d", &latchStateBit, &latchStateLevel);
  std::sscanf(key("doorstate").c_str(), "%d %d %d %d", &doorBit1, &doorLevel1, &doorBit2,
              &doorLevel2);
  std::sscanf(key("softloadbit").c_str(), "%d", &softLoadBit);
  std::sscanf(key("homeaoi").c_str(), "%d", &homeAoi);
  std::sscanf(key("hometilter").c_str(), "%d", &homeTilter);
  std::sscanf(key("homezstage").c_str(), "%d", &homeZStage);
  std::sscanf(key("hometranslator").c_str(), "%d", &homeTranslator);
  std::sscanf(key("closeshutter").c_str(), "%d", &closeShutter);
  // Only switches the lock on; a mode of 0 or below leaves enabled as it was.
  if (mode > 0) enabled = 1;
}

int TqqLoadLock_Class::DoorClosed() {
  // Without a lid sensor the lid counts as closed, so the prompts that wait for closing do not
  // repeat.
  if (enabled == 0 || doorBit1 < 0) return 1;
  return InputBitMatchesStrict(doorBit1, doorLevel1);
}

int TqqLoadLock_Class::DoorSeenOpen() {
  if (enabled == 0 || doorBit1 < 0) return 0;
  // Tests for the opposite level instead of negating DoorClosed, so an input that matches neither
  // level counts neither as closed nor as seen open. Without a sensor the answer is 0.
  return InputBitMatchesStrict(doorBit1, doorLevel1 != 0 ? 0 : 1);
}

int TqqLoadLock_Class::LatchOpen() {
  if (enabled == 0) return 1;
  if (latchBit >= 0) WriteOutputBit(latchBit, latchLevel);
  // Gives the latch a second to move before its state input is read.
  WaitWithMessages(1000);
  // With no state input the latch is taken to have opened; otherwise the input has to show the
  // configured level.
  if (latchStateBit < 0 || InputBitMatchesStrict(latchStateBit, latchStateLevel) != 0) return 1;
  ShowErrorBox("Door Latch is not opening correctly");
  return 0;
}

int TqqLoadLock_Class::LatchClose() {
  if (enabled == 0) return 1;
  // Writes the opposite of the release level. Nothing reads the latch back, so the 1 returned does
  // not prove that it locked; callers look at DoorClosed for the lid.
  if (latchBit >= 0) WriteOutputBit(latchBit, latchLevel != 0 ? 0 : 1);
  WaitWithMessages(1000);
  return 1;
}

void TqqLoadLock_Class::Park() {
  if (enabled == 0) return;
  AngleBase_Class* base = CurrentAngleBase();
  // Neither move's result is looked at: parking is a best effort. A parkAngle of -999999 or below
  // means the goniometer stays where it is.
  if (base != nullptr && parkAngle > -999999) base->AngleSet(parkAngle, 0, 0);
  if (Translator_Class* t = ActiveTranslator(); t != nullptr) t->MoveToNamed(kLoadPos, 0);
}

void TqqLoadLock_Class::AppendLast() {
  // Searching backwards from position 0 is a prefix test, so only a reply that begins with
  // "Error:" is added. The line break is added in either case.
  if (LockRemote() && DDE_Return.rfind("Error:", 0) == 0) report += DDE_Return;
  report += "\r\n";
}

int TqqLoadLock_Class::Interrupt(bool loading) {
  const char* text = loading
                         ? "The Sample Load sequence has been interrupted and is not complete."
                         : "The Sample UnLoad sequence has been interrupted and is not complete.";
  // The message box may replace the remote reply, so the failing step's own error is saved and put
  // back before AppendLast reads it.
  const std::string kept = DDE_Return;
  ErrorBoxEx(text, loading ? 0 : 1, loading ? "Sample Load Procedure" : "Sample UnLoad Procedure");
  DDE_Return = kept;
  AppendLast();
  // If the report already holds an error, it becomes the reply by itself. Otherwise the
  // interruption text is put in front with "Error: ", so a client can recognise the failure either
  // way.
  if (LockRemote())
    DDE_Return = report.find("Error:") != std::string::npos
                     ? report
                     : std::string("Error: ") + text + report;
  return 0;
}

int TqqLoadLock_Class::ShutDown(bool loading) {
  ErrorBoxLogged(
      "\nThe user has elected to continue with the Sample-Chamber Lid open.  This\n"
      "prevents the normal operation of the hardware so the system hardware will be\n"
      "shutdown.\n\n",
      1, loading ? "Sample Load Procedure" : "Sample Unload Procedure");
  AppendLast();
  // The flags go before Interrupt builds the reply, so the hardware is already marked as not ready
  // when the caller gets its 0.
  SysInitFlagRmv(0x3000);
  return Interrupt(loading);
}

int TqqLoadLock_Class::InitDoorCheck(const char* caption, const char* text) {
  // With no latch or lid wiring there is nothing to check, and the initialisation may go on.
  if (latchBit < 0 && latchStateBit < 0 && doorBit1 < 0 && doorBit2 < 0) return 1;
  if (enabled != 0) LatchClose();
  // Asks at most three times, reading the lid again before each prompt. If it is still open after
  // the third, the function returns 0 and the hardware stays uninitialised; closing it at any
  // prompt ends the loop with 1.
  for (int i = 0; i < 3 && enabled != 0 && doorBit1 >= 0 && DoorClosed() == 0; ++i) {
    LockBox(text, caption, platform::kMbOk);
    WaitWithMessages(5);
    if (i == 2 && DoorClosed() == 0) {
      ShowErrorBox(
          "\nThe user has elected to continue with the Sample-Chamber Lid open.  This\n"
          "prevents the normal operation of the hardware so the system hardware will\n"
          "be shutdown.\n");
      HardwareStatusText("Hardware NOT Initialized");
      return 0;
    }
  }
  return 1;
}

void TqqLoadLock_Class::ExitCheck() {
  if (enabled == 0 || mode == 2) return;
  // An empty chamber is parked without a question; the prompt below is for a loaded one.
  if (loaded == 0) {
    Park();
    return;
  }
  if (LockBox("Should the sample currently loaded in the sample chamber be removed before "
              "exiting ZOLTA32?\n\nYES: Follow the sample unloading procedures before "
              "exiting.\nNO: Exit immediately.\n",
              "Sample UnLoad", platform::kMbYesNo) == IDYES)
    UnLoadSample(2);
}

int TqqLoadLock_Class::UnLoadSample(int how) {
  // The multiple-angle base changes samples without the chamber.
  if (CurrentAngleBase() == &PrulAngle()) return TqqUnloadPrepare();
  report.clear();
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  // Returns 1, because without a load lock there is nothing to do and that is not a failure.
  // Declining the question below gives the same result.
  if (enabled == 0) return 1;
  LockDynamic("Setting internal system components for sample unloading ...");
  LockDynamic("Unload existing sample ...");
  if (!LockRemote() && how != 2 &&
      LockBox("Do you want to unloaded the sample?", "Sample UnLoad", platform::kMbYesNo) != IDYES)
    return 1;
  // Checked before the first movement, so a refused client changes neither the stages nor the
  // latch.
  if (!LockRemoteUnlockAllowed("loadlockunload")) return 0;
  AngleBase_Class* base = CurrentAngleBase();
  if (base != nullptr && parkAngle > -999999) {
    HardwareStatusText("Moving Goniometer to Sample Unloading Position...");
    // AngleSet reports failure with a nonzero value, the reverse of the translator helper below,
    // which returns 0.
    if (base->AngleSet(parkAngle, 0, 0) != 0) {
      LogMessage("Move Goniometer Error in TqqLoadLock.UnLoadSample()");
      return Interrupt(false);
    }
  }
  HardwareStatusText("Moving Translator to Sample Unloading Position...");
  if (LockTranslatorToLoad(softLoadBit) == 0) {
    LogMessage("UnLoad Sample Error in TqqLoadLock.UnLoadSample()");
    return Interrupt(false);
  }
  HardwareStatusText(std::string(45, ' '));
  // Done before the latch is released, so the light is already off when the lid can be opened.
  LockShutters(false);
  // A latch that does not open leaves the lid shut: nothing is unloaded.
  if (LatchOpen() == 0) return Interrupt(false);
  // Cleared as soon as the lid can be opened, since the sample may be taken out from here on. A
  // later cancel does not set it again.
  loaded = 0;
  bool seenOpen = false;
  // The first round always prompts. If the lid is open when OK is pressed, seenOpen is set; once
  // it is closed, the next round finds both conditions met and leaves. A lid already closed again
  // by then, and not caught open at one of these readings, brings another prompt.
  for (int round = 0;; ++round) {
    if (DoorSeenOpen() != 0) seenOpen = true;
    if (round >= 1 && DoorClosed() != 0 && seenOpen) break;
    if (round >= 4) {
      // The lid was never seen open: the sample was not changed.
      ShowErrorBox("The Sample-Chamber Lid was not seen open: the sample was not removed.");
      return Interrupt(false);
    }
    const int answer = LockBox(
        "\nOnce the door is unlocked open the Sample-Chamber Lid\nand remove the sample \n\n"
        "After the Sample is removed you MUST close the\nSample-Chamber Lid.",
        "Sample UnLoad", platform::kMbOkCancel);
    if (DoorSeenOpen() != 0) seenOpen = true;
    LatchClose();
    if (answer != IDOK) {
      // Cancelling does not excuse an open lid: up to four more prompts ask for it to be closed.
      // If it is still open the hardware is shut down, otherwise the sequence is just reported as
      // interrupted.
      for (int i = 0; i < 4 && DoorClosed() == 0; ++i)
        LockBox("The Sample-Chamber Lid MUST BE CLOSED to continue.\n", "Cancel Sample Unload",
                platform::kMbOk);
      if (DoorClosed() == 0) return ShutDown(false);
      return Interrupt(false);
    }
    // This is the fourth prompt; a lid still open after it means the operator is going on with an
    // open chamber.
    if (round == 3 && DoorClosed() == 0) return ShutDown(false);
  }
  // Reached only when the lid was seen open and is closed again.
  LockShutters(true);
  if (LockRemote()) DDE_Return = report.empty() ? "OK  Sample UnLoad is Complete" : report;
  return 1;
}

int TqqLoadLock_Class::LoadSample() {
  if (notinitall() != 0) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  // Contradicting options are refused before anything moves or unlocks.
  if (LockRemote() && DDE_HasKey("closeonly=") && DDE_HasKey("openonly=")) {
    DDE_Return = "Error: Incorrect Parameters.";
    return 0;
  }
  if (CurrentAngleBase() == &PrulAngle()) return TqqLoadPrepare();
  if (enabled == 0) return 1;
  report.clear();
  LockDynamic("Setting internal system components for sample loading ...");
  if (!LockRemote() &&
      LockBox("Do you want to load a new sample?", "Sample Load", platform::kMbYesNo) != IDYES)
    return 1;
  if (!LockRemoteUnlockAllowed("loadlockload")) return 0;
  // The lamp question comes before any movement, so answering No leaves the stages where they are.
  if (TqqLamp.TqqLamp_Check(2) == IDNO) return Interrupt(true);
  AngleBase_Class* base = CurrentAngleBase();
  if (base != nullptr && parkAngle > -999999) {
    HardwareStatusText("Moving Goniometer to Sample Loading Position...");
    if (base->AngleSet(parkAngle, 0, 0) != 0) {
      LogMessage("Move Goniometer Error in TqqLoadLock.LoadSample()");
      return Interrupt(true);
    }
  }
  HardwareStatusText("Moving Translator to Sample Loading Position...");
  if (LockTranslatorToLoad(softLoadBit) == 0) {
    LogMessage("Load Sample Error in TqqLoadLock.LoadSample()");
    return Interrupt(true);
  }
  HardwareStatusText(std::string(45, ' '));
  // Here closing the shutters is an option of the configuration, while an unload always closes
  // them.
  if (closeShutter != 0) LockShutters(false);
  LockDynamic("Loading new sample ...");
  if (LatchOpen() == 0) return Interrupt(true);
  // Closing only: asked by the remote option (the lid an earlier
  // "openonly=" opened), or once the operator aligned the new sample with
  // the lid open.
  bool closeOnly = LockRemote() && DDE_HasKey("closeonly=");
  int openOnly = 0;
  // Stays 0 without the key, so "openonly=0" has the same effect as leaving it out.
  if (LockRemote()) DDE_GetInt(openOnly, "openonly=");
  SampleTilt_Class* tilt = ActiveSampleTilt();
  const bool motorisedTilt = tilt != nullptr && tilt->present != 0;
  // Closing alone finishes a load whose lid an earlier "openonly=" opened.
  bool seenOpen = closeOnly;
  // Runs at least once and at most four times, going on while the lid is open or has not been seen
  // open. With closeOnly set from the start, seenOpen is already 1 and a closed lid ends it after
  // one round.
  for (int round = 0; round == 0 || (round < 4 && (DoorClosed() == 0 || !seenOpen)); ++round) {
    if (DoorSeenOpen() != 0) seenOpen = true;
    int answer = IDOK;
    if (closeOnly) {
      LatchClose();
      // The operator is asked only if the lid is still open after the latch was set to close.
      if (DoorClosed() == 0)
        answer = LockBox("The Sample-Chamber Lid MUST be closed to continue.\n", "Sample Load",
                         platform::kMbOkCancel);
    } else {
      const std::string text =
          motorisedTilt ? "\nOpen the Sample-Chamber Lid and load the new sample.\n\n"
                          "After the new Sample is loaded, you MUST close the\nSample-Chamber Lid."
                        : "\nOpen the Sample-Chamber Lid, load and align the new sample.\n\n"
                          "After the new Sample is loaded and aligned you MUST close the\n"
                          "Sample-Chamber Lid.";
      answer = LockBox(text, "Sample Load", platform::kMbOkCancel);
      // Without a motorised tilt stage the operator levels the new sample
      // by hand while the lid is open, through the base's alignment; the
      // lid is looked at after the prompt and after the alignment, and
      // only a lid seen open makes the next round ask for its closing
      // alone (else the load is asked for again).
      if (!motorisedTilt && !LockRemote() && answer == IDOK && base != nullptr) {
        if (DoorSeenOpen() != 0) seenOpen = true;
        base->AlignDetectors(0, 1, 0, 0, 1, 0);
        if (DoorSeenOpen() != 0) seenOpen = true;
        if (seenOpen) closeOnly = true;
      }
    }
    if (DoorSeenOpen() != 0) seenOpen = true;
    // Ends the call with the latch released and loaded unchanged; a later call with "closeonly="
    // completes the load.
    if (openOnly != 0 && answer == IDOK) {
      DDE_Return += "  Sample Door Unlocked";
      LockShutters(true);
      return 1;
    }
    LatchClose();
    if (answer != IDOK) {
      for (int i = 0; i < 4 && DoorClosed() == 0; ++i)
        LockBox("The Sample-Chamber Lid MUST be closed to continue.\n", "Cancel Sample Load",
                platform::kMbOk);
      if (DoorClosed() == 0) return ShutDown(true);
      return Interrupt(true);
    }
    if (round == 3 && DoorClosed() == 0) return ShutDown(true);
    // A lid that was closed all along: ask again until it was seen open.
    if (!seenOpen && DoorClosed() != 0 && round < 3) {
      if (LatchOpen() == 0) return Interrupt(true);
      continue;
    }
  }
  if (!seenOpen || DoorClosed() == 0) {
    ShowErrorBox(
        "The Sample-Chamber Lid was not seen open and closed again: no sample was loaded.");
    return Interrupt(true);
  }
  // Set before the homing steps: if one of them fails the sample is still in the chamber, and
  // ExitCheck will ask about it.
  loaded = 1;
  LockShutters(true);
  if (homeTilter != 0 && tilt != nullptr && tilt->present != 0) {
    HardwareStatusText("Homing Tilter ...                        ");
    // Home, HomeAndFinish, uMoveTo and BaseHome are each tested for 0 as failure, the opposite of
    // AngleSet.
    if (tilt->Home(0) == 0) {
      LogMessage("Home Tilter Error in TqqLoadLock.LoadSample()");
      return Interrupt(true);
    }
  }
  if (ZStage_Class* z = ActiveZStage(); z != nullptr && z->present != 0 && base != nullptr)
    z->SetForAngle(base->AngleGet());
  if (Translator_Class* t = ActiveTranslator(); t != nullptr) {
    // Homing is optional, but the translator is moved from the load position to 0, 0 in either
    // case.
    if (homeTranslator != 0) {
      HardwareStatusText("Homing Translator ...                        ");
      if (t->HomeAndFinish(0) == 0) {
        LogMessage("Home Translator Error in TqqLoadLock.LoadSample()");
        return Interrupt(true);
      }
    }
    HardwareStatusText("Moving Translator ...                        ");
    if (t->uMoveTo(0, 0, 0) == 0) {
      LogMessage("Move Translator Error in TqqLoadLock.LoadSample()");
      return Interrupt(true);
    }
  }
  if (homeAoi != 0 && base != nullptr) {
    HardwareStatusText("Homing Goniometer ...                        ");
    if (base->BaseHome() == 0) {
      LogMessage("Home Goniometer Error in TqqLoadLock.LoadSample()");
      return Interrupt(true);
    }
  }
  HardwareStatusText(std::string(45, ' '));
  // Goes back to the park angle, which homing may have left. The result is not checked, so a
  // failure here does not undo the load.
  if (base != nullptr && parkAngle > -999999) base->AngleSet(parkAngle, 0, 0);
  // A motorised tilt stage levels the new sample now, and its height
  // follows when the base's alignment ended normally.
  if (!LockRemote() && motorisedTilt && base != nullptr) {
    // Set before the alignment starts, so the flag is already there while it runs. It stays set if
    // the alignment ends abnormally and the Z alignment is skipped.
    TqqAutoAlignFollowUp = 1;
    if (base->AlignDetectors(0, 1, 0, 0, 1, 0) == 0) {
      // Lives to the end of this block, so it covers the Z alignment and ends with it.
      HardwareAction action("", 1, 0);
      TqqZAlignment(0);
    }
  }
  InfoBoxEx(SystemNotCalibrated.load() != 0
                ? "The Sample Load sequence is complete.\n\nIf all steps were completed without "
                  "errors,\nthe system is now ready for calibration.\n"
                : "The Sample Load sequence is complete.\n\nIf all steps were completed without "
                  "errors,\nthe system is now ready for data acquisition.\n",
            0, "Sample Load");
  // Appended instead of assigned, so text the earlier steps left in the reply is kept.
  if (LockRemote()) DDE_Return += "  Sample Load is Complete";
  return 1;
}

void DDE_TqqLoadLockLoad() {
  // LoadSample would return 1 without a word when no lock is enabled; a remote client gets an
  // error instead.
  if (TqqLoadLock.enabled == 0) {
    ShowErrorBox("No load lock is configured");
    return;
  }
  TqqLoadLock.LoadSample();
}

void DDE_TqqLoadLockUnload() {
  if (TqqLoadLock.enabled == 0) {
    ShowErrorBox("No load lock is configured");
    return;
  }
  // Any value but 2 leaves the confirmation in place for a local operator; under a remote command
  // it is skipped anyway.
  TqqLoadLock.UnLoadSample(1);
}

// Replaces the whole object, which also restores the members Config leaves alone, such as the
// mode, enabled and the homing options.
void ResetTqqLoadLock() { TqqLoadLock = TqqLoadLock_Class{}; }
