// The plain sample procedures, for an instrument without a load lock: the
// stages go to their load positions, the user mounts or removes the sample
// when told, the new sample is aligned, and the outcome is reported.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/ui_handles.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/loadlock/sample_load.h"
#include "hardware/motion/motor_au.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/joystick.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/motion/translator/zstage_coarse_align.h"
#include "platform/message_box.h"
#include "platform/win_types.h"
#include "remote/dde_args.h"

// Loading runs as a chain: the tilt stage goes to its alignment position, the Z stage homes, the
// sample is mounted at the load positions, then a joystick alignment and an automatic one follow,
// and the last can send control back to either alignment. Each step looks up the active stages
// afresh and passes over absent ones, so one chain serves differently equipped instruments. Stage
// moves return 0 for failure, while the load steps return 0 for success, so the tests change sense
// between them. HardCancelFlag is the shared stop signal and is tested between steps as well as
// the results. Unloading uses the same helpers in one pass.
SampleLoadSettings SampleLoadPlain(0);
SampleLoadSettings SampleLoadProbe(1);
std::atomic<int> SampleProcedureRunning{0};
std::atomic<int> PlainSampleLoaded{0};

// The stage is asked at every call, so the answer follows whichever Z stage is active. Callers
// test the result with > -999 instead of comparing for equality: -999999 fails the test and counts
// as unset, while a real position such as -5 passes.
double SampleLoadSettings::ZLoadPos() const {
  ZStage_Class* z = ActiveZStage();
  if (z == nullptr) return kUnsetPosition;
  return probe != 0 ? z->zLoadPosProbe : z->zLoadPos;
}

namespace {

constexpr const char* kBlanks = "                                  ";

std::string PlainStatus(const char* text) { return std::string(text) + " ...." + kBlanks; }

void PlainStatusShow(const char* text) { HardwareStatusText(PlainStatus(text)); }

bool PlainRemote() { return DDE_mode.load() != 0; }

int PlainBox(const char* text, const char* title, unsigned flags) {
  return platform::MessageBox(MainWindowHandle.load(), text, title, flags, PlainRemote());
}

// Progress goes out only to a remote command that carried the "report" key; for a local user the
// call does nothing.
void PlainReport(const char* text) {
  if (PlainRemote() && DDE_HasKey("report")) {
    DDE_Status = text;
    DDE_PostDynamicData();
  }
}

// The text is fetched with an empty default and parsed here, so a missing entry and an unreadable
// one both give def. Only the leading number counts: "2 ;note" yields 2, "abc" yields def.
int PlainCnfInt(const char* section, const char* key, int def) {
  const std::string text = HardwareCnfGet(section, key, "");
  int v = def;
  return std::sscanf(text.c_str(), "%d", &v) == 1 ? v : def;
}

double PlainCnfDouble(const char* section, const char* key, double def) {
  const std::string text = HardwareCnfGet(section, key, "");
  double v = def;
  return std::sscanf(text.c_str(), "%lf", &v) == 1 ? v : def;
}

bool PlainCancelled() { return HardCancelFlag.load() != 0; }

// A fresh reading of the focusing probes.
bool PlainProbes() {
  AngleBase_Class* base = CurrentAngleBase();
  return base != nullptr && base->FocusingProbesPresent(0, 0.0) != 0;
}

// Null covers both no active stage and one marked not present, so callers need a single test
// before they use or skip the Z stage.
ZStage_Class* PlainZ() {
  ZStage_Class* z = ActiveZStage();
  return z != nullptr && z->present != 0 ? z : nullptr;
}

Translator_Class* PlainTranslator() {
  Translator_Class* t = ActiveTranslator();
  return t != nullptr && t->PresentConfigured() != 0 ? t : nullptr;
}

// 1 done (or no translator), 0 failed.
int PlainTranslatorTo(int index) {
  Translator_Class* t = PlainTranslator();
  return t == nullptr ? 1 : t->MoveToNamed(index, 0);
}

// The base to its load position; a result counts only when cancelled.
bool PlainBaseToLoad() {
  AngleBase_Class* base = CurrentAngleBase();
  if (base != nullptr) base->MoveToLoadPos();
  return !PlainCancelled();
}

// 1 done, 0 failed.
int PlainTiltToAlign() {
  SampleTilt_Class* t = ActiveSampleTilt();
  if (t == nullptr || t->present == 0) return 1;
  return t->MoveXY(t->alignX, t->alignY, 0);
}

// 0 done, 1 failed.
int SampleLoadZHomeStep() {
  ZStage_Class* z = PlainZ();
  // Mode 2 skips homing outright; mode 1 skips it only once the stage has been homed, so the first
  // load in that mode still homes.
  if (z != nullptr && (z->searchHomeMode == 2 || (z->searchHomeMode == 1 && z->homed != 0)))
    return 0;
  int nohome = 0;
  // A remote command can suppress homing with the bare key or with a non-zero "nohome=" value.
  if (PlainRemote() && (DDE_HasKey("nohome") || (DDE_GetInt(nohome, "nohome=") && nohome != 0)))
    return 0;
  if (z == nullptr) return 0;
  PlainStatusShow("Z-Stage Homing");
  // A stage that homes upwards would drive the sample into the focusing
  // probes; with them fitted it stays where it is.
  const bool upwardsToProbes = z->motor.homedir1 > 0 && PlainProbes();
  const int ok = upwardsToProbes ? 1 : z->Home();
  PlainStatusShow("Sample Load Procedure");
  // The new-sample mark is set whether or not the homing succeeded; the result is turned round
  // afterwards because this step reports 0 for done.
  z->newSample = 1;
  return ok != 0 ? 0 : 1;
}

// Without the estimated-height dialog: the mount box at the load positions.
int SampleLoadMountPlain(const SampleLoadSettings& s) {
  PlainStatusShow("Positioning system components for sample load");
  ZStage_Class* z = PlainZ();
  const double zLoad = s.ZLoadPos();
  // With no load position set, the Z stage stays where it is and only the base and translator
  // move. The second axis is given its current position, so only the first one changes.
  if (z != nullptr && zLoad > -999) {
    if (z->Move(zLoad, z->CurPos(2), 0) == 0 || PlainCancelled()) return 1;
  }
  if (!PlainBaseToLoad()) return 1;
  if (PlainTranslatorTo(kLoadPos) == 0) return 1;
  if (PlainBox("Mount new sample.", "Sample Load",
               platform::kMbOkCancel | platform::kMbIconWarning | platform::kMbSystemModal) ==
      IDCANCEL) {
    // Cancel in the box raises the same flag as a hardware cancel, so later checks of the flag see
    // an interrupted sequence as well as the returned 1.
    HardCancelFlag = 1;
    return 1;
  }
  return 0;
}

constexpr unsigned kThicknessDialog = 21;
constexpr unsigned kMountBox = platform::kMbOkCancel | platform::kMbIconWarning;

// The operator's estimate of the new sample's thickness: with it the Z
// stage knows where the surface will be (the zero-thickness position less
// the thickness) and keeps the stage's searches below it. False when the
// dialog was cancelled.
bool SampleLoadThicknessAsk(ZStage_Class& z) {
  double t = 0, unused = 0;
  if (!ports::Hardware().PositionerMoveDialog("HARD_ZSTAGEESTIMATETHICKNESS_DLG", kThicknessDialog,
                                              &t, &unused))
    return false;
  z.thickness = std::fabs(t);
  z.lastAlign = z.zeroThickness - z.thickness;
  return true;
}

// Down out of the way of the sample holder, then the base and the
// translator to their load positions; false when a move failed or the
// operator cancelled.
bool SampleLoadClearZ(ZStage_Class& z) {
  // A stage already below min1 is left alone, because MoveToMin would then raise it towards the
  // holder.
  if (z.CurPos(1) >= z.min1 && (z.MoveToMin() == 0 || PlainCancelled())) return false;
  return true;
}
bool SampleLoadBaseAndTranslator() {
  if (!PlainBaseToLoad()) return false;
  return PlainTranslatorTo(kLoadPos) != 0 && !PlainCancelled();
}

// The mount with a Z stage that asks for the sample's thickness: 0 done
// (also when the thickness was not given on a horizontal base: nothing is
// mounted then and the load goes on), -1 a move failed or was cancelled,
// -2 .. -6 the operator cancelled a box or a dialog.
int SampleLoadMountZ(ZStage_Class& z) {
  AngleBase_Class* base = CurrentAngleBase();
  const bool horizontal = base != nullptr && base->horizontal != 0;
  int r = 0;
  if (horizontal) {
    PlainStatusShow("Positioning system components for sample unloading");
    if (!SampleLoadClearZ(z) || !SampleLoadBaseAndTranslator()) {
      r = -1;
    } else if (PlainBox("Remove previous sample, if one is present.\n\nPlease WAIT to place new "
                        "sample until instructed to do so.",
                        "Sample Load", kMountBox) != IDOK) {
      r = -2;
    } else {
      PlainStatusShow("Positioning system components for sample loading");
      if (SampleLoadThicknessAsk(z)) {
        if (z.MoveToMax() == 0 || PlainCancelled())
          r = -1;
        else if (PlainBox("Mount new sample.", "Sample Load", kMountBox) != IDOK)
          r = -3;
        else if (z.Move(z.lastAlign, z.CurPos(2), 0) == 0 || PlainCancelled())
          r = -1;
        else
          z.alignPos[0] = z.CurPos(1);
      }
    }
  } else {
    if (!SampleLoadClearZ(z)) {
      r = -1;
    } else {
      PlainStatusShow("Positioning system components for sample loading");
      if (!SampleLoadBaseAndTranslator())
        r = -1;
      else if (PlainBox("Mount new sample.", "Sample Load", kMountBox) != IDOK)
        r = -4;
      else if (!SampleLoadThicknessAsk(z))
        r = -5;
      else if (ZStageCoarseAlignDialog().Show() != IDOK)
        r = -6;
      else
        z.alignPos[0] = z.CurPos(1);
    }
  }
  PlainStatusShow("Sample Load Procedure");
  return r;
}

// 0 done, non-zero failed or cancelled.
int SampleLoadMountStep(const SampleLoadSettings& s) {
  ZStage_Class* z = PlainZ();
  // The simple mount is used only without probes, and then only if there is no Z stage or it
  // doesn't ask for a height. With probes fitted, a Z stage always takes the thickness path.
  if (!PlainProbes() && (z == nullptr || z->askEstimatedHeight == 0))
    return SampleLoadMountPlain(s);
  // Only an instrument with probes but no Z stage gets here, since the test above has taken the
  // other case without a stage. The base alone moves before the box.
  if (z == nullptr) {
    PlainStatusShow("Positioning system components for sample load");
    if (!PlainBaseToLoad()) return 1;
    const int r = PlainBox("Mount new sample.", "Sample Load",
                           platform::kMbOkCancel | platform::kMbIconWarning) == IDOK
                      ? 0
                      : 1;
    PlainStatusShow("Sample Load Procedure");
    return r;
  }
  return SampleLoadMountZ(*z);
}

// 0 done, 1 failed.
int SampleLoadAlignStep() {
  JoystickDlg_Class* dlg = CurrentJoystickDialog();
  const int jogMode = dlg != nullptr ? dlg->zJogMode : 0;
  Translator_Class* t = PlainTranslator();
  const int joystick = t == nullptr ? 0 : t->alignJoystick[PlainProbes() ? 1 : 0];
  bool confirmed = false;
  if (joystick != 0) {
    PlainStatusShow("Positioning system components for user to adjust sample alignment");
    ZStage_Class* z = PlainZ();
    if (z != nullptr && (z->MoveToAlign() == 0 || PlainCancelled())) return 1;
    if (t->MoveToNamed(kJoystickPos, 0) == 0 || PlainCancelled()) return 1;
    PlainStatusShow("Adjusting sample alignment");
    // The dialog's jog mode is borrowed for this one showing and put back straight afterwards, so
    // that later uses of the joystick find the mode they had.
    if (dlg != nullptr) dlg->zJogMode = 2;
    const int shown = JoystickMove("JOYSTICK_DLG");
    if (dlg != nullptr) dlg->zJogMode = jogMode;
    confirmed = shown == 1 && !PlainCancelled();
    if (confirmed) t->SetJoystickPos(t->aGetPos(1), t->aGetPos(2));
    // Cancelling the joystick dialog only means the manual position is not taken. Without this
    // reset the flag would survive and the caller would abandon the whole load.
    HardCancelFlag = 0;
  }
  PlainStatusShow("Positioning system components for sample alignment");
  if (!confirmed && PlainTranslatorTo(kAlignPos) == 0) return 1;
  return 0;
}

void SampleLoadComplete() {
  PlainStatusShow("Sample Load Procedure Complete");
  LightSwitch(kLightNeedUser, 1);
  PlainBox(SampleLoadCompleteText(), "Sample Load", platform::kMbOk | platform::kMbIconInformation);
  LightSwitch(kLightNeedUser, 0);
  if (PlainRemote()) DDE_Return += "  Sample Load is Complete";
}

void SampleLoadInterrupted() {
  ErrorBoxLogged("The Sample Load sequence has been interrupted and is not complete.", 0,
                 "Sample Load Procedure");
}

// Loop B: 0 on to completion, 1 repeat loop A, 2 repeat loop B, -1 failed.
int SampleLoadAutoAlign(const SampleLoadSettings& s, int doalign) {
  const bool remote = PlainRemote();
  // A local load always aligns; a remote one aligns only if the command or the caller asked for
  // it.
  const bool aligning = !remote || s.remoteAlign != 0 || doalign != 0;
  if (aligning) {
    HardwareAction action("Align Sample", 1, 0);
    AngleBase_Class* base = CurrentAngleBase();
    int done = 0;
    if (base != nullptr && base->AlignSample(done) != 0) return -1;
    // Success is judged by AlignSample's result, and the flag is cleared so that a cancel raised
    // during it doesn't stop the tilt and Z moves that follow.
    HardCancelFlag = 0;
    if (PlainTiltToAlign() == 0 || PlainCancelled()) return -1;
    ZStage_Class* z = PlainZ();
    if (z != nullptr && (z->MoveToAlign() == 0 || PlainCancelled())) return -1;
    // An alignment that ran whole leaves nothing to follow up.
    if (base != nullptr && done == 0 && base->AlignFollowUp(s.alignIterate) != 0) return -1;
  }
  if ((remote && s.remoteAlign == 0 && doalign == 0) || s.alignIterate == 0) return 0;
  if (PlainBox("Repeat tilt-alignment and z-alignment steps?", "Align Sample",
               platform::kMbYesNo | platform::kMbIconWarning | platform::kMbSystemModal |
                   platform::kMbDefButton2) != IDYES)
    return 0;
  // Bits 2 and 4 act independently once the user answers Yes. A value of 1 returns to the load
  // position and repeats the automatic part; 3 returns and repeats from the joystick step; 5
  // repeats the automatic part without returning.
  if ((s.alignIterate & 4) == 0) {
    HardwareAction action("Align Sample", 1, 0);
    if (!PlainBaseToLoad()) return -1;
  }
  return (s.alignIterate & 2) != 0 ? 1 : 2;
}

// Clears the running flag on every way out.
class SampleProcedureFlag {
 public:
  SampleProcedureFlag() { SampleProcedureRunning = 1; }
  ~SampleProcedureFlag() { SampleProcedureRunning = 0; }
  SampleProcedureFlag(const SampleProcedureFlag&) = delete;
  SampleProcedureFlag& operator=(const SampleProcedureFlag&) = delete;
};

}  // namespace

void SampleLoadSettingsConfig(int defaultMountMode) {
  AngleBase_Class* base = CurrentAngleBase();
  SampleLoadSettings& p = SampleLoadPlain;
  SampleLoadSettings& f = SampleLoadProbe;
  p.baseLoadPos = PlainCnfDouble("Hardware", "BaseLoadPos", -999999.0);
  p.mountMode = PlainCnfInt("hardware", "samplemountmode", defaultMountMode);
  p.alignIterate = PlainCnfInt("Hardware", "AlignIterate", 0);
  f.baseLoadPos = PlainCnfDouble("focusing", "loadang", 75.0);
  // The older value serves as the default of the next: "BaseLoadPos" wins when present, else
  // "loadang", else 75.
  f.baseLoadPos = PlainCnfDouble("focusing", "BaseLoadPos", f.baseLoadPos);
  f.mountMode = PlainCnfInt("focusing", "mountmode", defaultMountMode);
  // The probe object never offers a repeat, because zero ends SampleLoadAutoAlign before its
  // question.
  f.alignIterate = 0;
  const bool plain = p.mountMode != 0 && base != nullptr && base->SampleMountModeAllowed() != 0;
  // The focused load needs focusing probes to measure with.
  const bool focused = f.mountMode != 0 && base != nullptr && base->probesFitted != 0 &&
                       base->ProbeMountModeAllowed() != 0;
  HardwarePresence.plainLoad = plain ? 1 : 0;
  HardwarePresence.focusedLoad = focused ? 1 : 0;
}

void SampleLoadSettingsForBase() {
  AngleBase_Class* base = CurrentAngleBase();
  if (base == nullptr) return;
  // The comparison is by address, which works because PrulAngle() hands out one single object.
  // Without a base the flags are left untouched.
  if (base == &PrulAngle() && PlainZ() == nullptr) {
    HardwarePresence.plainLoad = HardwarePresence.focusedLoad = 0;
    return;
  }
  SampleLoadSettingsConfig(base->sampleMountModeDefault);
}

// A system calibration is pending from every cold initialisation until the
// calibration succeeds: that is the state SystemNotCalibrated keeps.
const char* SampleLoadCompleteText() {
  return SystemNotCalibrated.load() != 0
             ? "The Sample Load sequence is complete.\n\nIf all steps were completed without "
               "errors,\nthe system is now ready for calibration.\n"
             : "The Sample Load sequence is complete.\n\nIf all steps were completed without "
               "errors,\nthe system is now ready for data acquisition.\n";
}

SampleLoadSettings& SampleLoadSettingsNow() {
  return PlainProbes() ? SampleLoadProbe : SampleLoadPlain;
}

void SampleLoadProcedure(SampleLoadSettings& s, int doalign, int skipCompletion) {
  if (SampleLoadRefused()) return;
  // Declared before the actions, so it is destroyed after them and the running flag drops last.
  SampleProcedureFlag running;
  HardwareAction load("Load Sample", 1, 0);
  HardwareAction untitled("", 1, 0);
  PlainStatusShow("Sample Load Procedure");
  PlainReport("Setting internal system components for sample loading ...");
  // The order matters and short-circuiting keeps it: a failed or cancelled step prevents all later
  // ones, so nothing is mounted after a failed homing.
  bool ok = PlainTiltToAlign() != 0 && !PlainCancelled() && SampleLoadZHomeStep() == 0 &&
            !PlainCancelled() && SampleLoadMountStep(s) == 0 && !PlainCancelled();
  int loop = 1;  // 1 loop A, 2 loop B
  while (ok) {
    if (loop == 1) {
      HardwareAction action("Align Sample", 1, 0);
      if (SampleLoadAlignStep() != 0 || PlainCancelled()) {
        ok = false;
        break;
      }
      // Set as soon as the manual step is done, so it stays 1 if the automatic alignment then
      // fails: the sample is on the stage either way.
      PlainSampleLoaded = 1;
    }
    const int next = SampleLoadAutoAlign(s, doalign);
    if (next < 0) ok = false;
    if (next <= 0) break;
    // With next at 2 the next pass skips the block above and repeats only the automatic alignment;
    // with 1 it starts again from the joystick step.
    loop = next;
  }
  if (!ok) {
    // The actions are ended by hand, inner one first, so that they are over before the error box
    // waits for the user.
    untitled.End();
    load.End();
    SampleLoadInterrupted();
    return;
  }
  if (skipCompletion == 0) {
    HardwareAction action("", 1, 0);
    SampleLoadComplete();
  }
}

void SampleUnloadProcedure(SampleLoadSettings& s) {
  if (SampleLoadRefused()) return;
  SampleProcedureFlag running;
  HardwareAction action("Unload Sample", 1, 0);
  PlainStatusShow("Sample Unload Procedure");
  PlainReport("Setting internal system components for sample unloading ...");
  bool ok = PlainTiltToAlign() != 0 && !PlainCancelled();
  if (ok) {
    PlainStatusShow("Positioning system components for sample unloading");
    ZStage_Class* z = PlainZ();
    const double zLoad = s.ZLoadPos();
    if (z != nullptr) {
      // Unlike the plain mount, an unset load position still moves the stage here, down to its
      // minimum.
      const int moved = zLoad > -999 ? z->Move(zLoad, z->CurPos(2), 0) : z->MoveToMin();
      ok = moved != 0 && !PlainCancelled();
    }
  }
  ok = ok && PlainBaseToLoad() && PlainTranslatorTo(kLoadPos) != 0 && !PlainCancelled();
  if (ok) {
    if (PlainBox("Remove sample.", "Sample Unload",
                 platform::kMbOkCancel | platform::kMbIconWarning | platform::kMbSystemModal) ==
        IDOK) {
      // The sample counts as gone only after the user confirms; any earlier failure leaves the
      // loaded flag as it was.
      PlainSampleLoaded = 0;
      ZStage_Class* z = PlainZ();
      if (z != nullptr && PlainProbes()) z->MoveToMax();
      return;
    }
    // Cancelling the box falls through to the same interrupted message as a failed move.
    HardCancelFlag = 1;
  }
  action.End();
  ErrorBoxLogged("The Sample Unload sequence has been interrupted and is not complete.", 0,
                 "Sample Unload Procedure");
}

void SampleLoadCmd(SampleLoadSettings& s, int doalign, int skipCompletion) {
  // Tested before the action opens, so a refused command leaves no action behind. The procedure
  // tests again because it can also be called directly.
  if (SampleLoadRefused()) return;
  HardwareAction action("Load Sample", 1, 0);
  SampleLoadProcedure(s, doalign, skipCompletion);
}

void SampleUnloadCmd(SampleLoadSettings& s) {
  if (SampleLoadRefused()) return;
  HardwareAction action("Unload Sample", 1, 0);
  SampleUnloadProcedure(s);
}
