/*
 * Drives the move dialogs of the hardware menu and the prompts for alignment values with one
 * dialog procedure. MoveMenuCommand finds the menu item, checks the hardware and opens the item's
 * dialog with its type as the parameter. MoveDlgProc stores that type in MoveDlgType, and nearly
 * every later choice of what to show, check or home depends on it. On OK the typed numbers are
 * left in MoveDlgValue1 and MoveDlgValue2, and the move starts after the dialog has closed. Homing
 * and alignment-position moves instead start from inside the dialog procedure and end the dialog
 * with 0, so no second move follows.
 */
#include "hardware/link/top/move_dialog.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/dialog_helpers.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/move_mono.h"
#include "hardware/motion/item_moves.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/motion/stages/stages.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/joystick.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_polarizer.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

// Set from the dialog parameter when the dialog opens. It keeps its value afterwards, so it
// describes the latest dialog and not necessarily an open one.
unsigned MoveDlgType = 0;
// The result of the dialog, meaningful to a caller only when the dialog returned IDOK. For the
// translator these are X and Y, even if R and T were typed.
double MoveDlgValue1 = 0, MoveDlgValue2 = 0;
// The translator point being edited, kept as X and Y in both display modes so that a mode switch
// has one form to convert from.
double MoveDlgTransX = 0, MoveDlgTransY = 0;

namespace {

constexpr int kValue1 = 203, kValue2 = 3874, kUnit = 31118, kMoveDialogHome = 304,
              kWhiteLight = 202, kAlignPosition = 3301, kLabel1 = 3000, kLabel2 = 306,
              kRadioXY = 3001, kRadioRT = 3003;
constexpr unsigned kPolarizer = 0, kMono = 1, kIncidence = 2, kTranslator = 5, kZStage = 11,
                   kTilt = 12, kQuad = 13, kMonoSource = 14, kThickness = 21, kBeamSplitter = 22,
                   kZAlignAngle = 23, kLastAlignAngle = 24;

// The alignment prompts: the wavelength (in the spectral unit) or the angle
// of an alignment kind's row (0 the sample's Z alignment, 2 the Xe lamp, 3
// the D2 lamp), its focused value where the prompt is the focused one.
struct MoveDialogPrompt {
  // The dialog type this row belongs to, as passed in the dialog parameter; the types must not
  // overlap the constants that InitShown handles by name.
  unsigned type;
  int kind;
  // angle picks an angle over a wavelength, focused picks aoif or wvlf over aoi or wvl, and
  // fromCurrent makes the fallback angle the base's present one instead of its alignment angle.
  bool angle, focused, fromCurrent;
};
constexpr MoveDialogPrompt kMoveDialogPrompts[] = {
    {8, 0, false, false, false},  {19, 0, false, true, false}, {15, 2, false, false, false},
    {17, 3, false, false, false}, {9, 0, true, false, false},  {20, 0, true, true, false},
    {16, 2, true, false, true},   {18, 3, true, false, true},
};

// Null means the type is not an alignment prompt, in which case InitShown leaves the boxes as they
// are.
const MoveDialogPrompt* MoveDialogPromptOf(unsigned type) {
  for (const MoveDialogPrompt& p : kMoveDialogPrompts)
    if (p.type == type) return &p;
  return nullptr;
}

// The translator's geometry decides which coordinates the dialog offers.
bool MoveDialogFullGeometry(Translator_Class& t) {
  return !t.isThetaOnly() && !t.isYaxisOnly() && !t.isXaxisOnly();
}

// The base's probe guard: the stages must not be homed while it holds.
bool MoveDialogProbeGuard() {
  // Without a base there is no guard to hold, so homing stays allowed.
  AngleBase_Class* base = CurrentAngleBase();
  return base != nullptr && base->FocusingProbeGuard(0, 0.0) != 0;
}

// A finite number and nothing else; the text read for the message.
bool MoveDialogNumber(HWND dialog, int id, double* out, std::string* text) {
  *text = ItemReadText(dialog, id, 64);
  const char* p = text->c_str();
  while (*p == ' ') ++p;
  // Cleared because strtod leaves errno alone on success, and a leftover ERANGE would refuse a
  // good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  if (end == p) return false;
  while (*end == ' ') ++end;
  // Refuses trailing text ("5 cm"), overflow ("1e999") and the "inf" and "nan" that strtod itself
  // accepts.
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Both values of an OK: the second only where the dialog has it. A value
// that does not read as a number keeps the dialog open with a message, so
// that nothing moves to a position nobody typed.
bool MoveDialogValuesRead(HWND dialog) {
  // The numbers are collected in locals, so a bad second box does not leave the shared pair half
  // updated.
  double v1 = 0, v2 = 0;
  std::string text;
  if (!MoveDialogNumber(dialog, kValue1, &v1, &text)) {
    ShowErrorBoxS(StrPrintf("\"%s\" is not a number; nothing was moved.", text.c_str()));
    return false;
  }
  // A dialog without a second box passes this test and stores 0 as MoveDlgValue2. A box that
  // exists but is hidden is still read.
  if (platform::GetDlgItem(dialog, kValue2) != nullptr &&
      !MoveDialogNumber(dialog, kValue2, &v2, &text)) {
    ShowErrorBoxS(StrPrintf("\"%s\" is not a number; nothing was moved.", text.c_str()));
    return false;
  }
  MoveDlgValue1 = v1, MoveDlgValue2 = v2;
  return true;
}

// The angle of incidence the operator typed, within the base's range; else
// the message, and the dialog stays open for another.
bool MoveDialogAngleInRange(double angle) {
  AngleBase_Class* base = CurrentAngleBase();
  // Other dialog types pass unchecked here, so this can be called for each OK. Without a base
  // there are no limits to test against.
  if (MoveDlgType != kIncidence || base == nullptr) return true;
  std::string why;
  if (base->SampleAngleAllowed(angle, &why)) return true;
  double lo = 0, hi = 0;
  base->SampleAngleLimits(&lo, &hi);
  ShowErrorBoxS(
      StrPrintf("An angle of %.2lf\xC2\xB0 is outside the vaild range of "
                "%.2lf\xC2\xB0- %.2lf\xC2\xB0.",
                angle, lo, hi));
  return false;
}

// The multichannel family's polarizer where that family is in use.
bool MoveDialogTqqPolarizer() { return InstrumentFamily.load() == 1; }

void ShowItem(HWND dialog, int id, bool show) {
  platform::ShowWindow(platform::GetDlgItem(dialog, id),
                       show ? platform::SW_SHOW : platform::SW_HIDE);
}

// The translator's position as the dialog's mode shows it (X-Y, or R-T on
// a full two-axis stage), from MoveDlgTransX and MoveDlgTransY.
void TranslatorShown(HWND dialog, Translator_Class& t) {
  // On a stage with a single coordinate the R-T mode makes no sense, so the mode is reset and the
  // radio buttons are hidden before the one usable box is filled.
  if (!MoveDialogFullGeometry(t)) {
    t.moveDialogFlag = 0;
    for (int id : {kRadioXY, kRadioRT}) ShowItem(dialog, id, false);
    if (t.isXaxisOnly()) {
      // The hidden box still gets a number, because OK reads both boxes and would refuse an empty
      // one.
      ItemSetText(dialog, kValue2, "0");
      for (int id : {kValue2, kLabel2}) ShowItem(dialog, id, false);
      ItemSetDoubleFmt(dialog, kValue1, MoveDlgTransX, "%.3f");
      ItemSetText(dialog, kLabel1, "X in cm");
      return;
    }
    // The theta-only and Y-only stages share the second box; the first is hidden and set to 0 for
    // the same reason as above.
    ItemSetText(dialog, kValue1, "0");
    for (int id : {kValue1, kLabel1}) ShowItem(dialog, id, false);
    ItemSetDoubleFmt(dialog, kValue2, MoveDlgTransY, "%.3f");
    ItemSetText(dialog, kLabel2, t.isThetaOnly() ? "Theta \xB0" : "Y in cm");
    // A theta-only stage can be homed from here only if its home sensors are configured.
    if (t.isThetaOnly())
      platform::EnableWindow(platform::GetDlgItem(dialog, kMoveDialogHome),
                             t.HomeSensorsConfigured() != 0);
    return;
  }
  // From here on the stage has two axes. The stored X and Y are converted for display only and are
  // not changed.
  const bool rt = t.moveDialogFlag == 1;
  ItemSetCheck(dialog, kRadioXY, rt ? 0 : 1);
  ItemSetCheck(dialog, kRadioRT, rt ? 1 : 0);
  if (rt) {
    ItemSetDoubleFmt(dialog, kValue1, t.RFromXY(MoveDlgTransX, MoveDlgTransY), "%.3f");
    ItemSetDoubleFmt(dialog, kValue2, t.ThetaFromXY(MoveDlgTransX, MoveDlgTransY), "%.3f");
  } else {
    ItemSetDoubleFmt(dialog, kValue1, MoveDlgTransX, "%.3f");
    ItemSetDoubleFmt(dialog, kValue2, MoveDlgTransY, "%.3f");
  }
  ItemSetText(dialog, kLabel1, rt ? "R in cm" : "X in cm");
  ItemSetText(dialog, kLabel2, rt ? "T in deg" : "Y in cm");
}

// The two numbers shown, as X and Y: converted from R and T while the
// dialog shows those.
bool TranslatorValuesAsXY(HWND dialog, Translator_Class& t) {
  if (!MoveDialogValuesRead(dialog)) return false;
  // The flag must still describe the mode in which the numbers were typed, so callers change it
  // after this call when they switch modes.
  if (MoveDialogFullGeometry(t) && t.moveDialogFlag == 1) {
    // Both inputs are copied first, since writing X into MoveDlgValue1 would otherwise destroy the
    // R that Y also needs.
    const double r = MoveDlgValue1, th = MoveDlgValue2;
    MoveDlgValue1 = t.XFromRTheta(r, th);
    MoveDlgValue2 = t.YFromRTheta(r, th);
  }
  // The stored point follows the typed one, so a redraw in the other mode shows the operator's
  // entry and not the stage's position.
  MoveDlgTransX = MoveDlgValue1, MoveDlgTransY = MoveDlgValue2;
  return true;
}

// A stored-position motor's axis 1, with its label.
void MotorShown(HWND dialog, BasicMotorAUSPWV_Class& m, const char* label) {
  ItemSetDoubleFmt(dialog, kValue1, m.uGetPos(1), "%.3f");
  ItemSetText(dialog, kLabel1, label);
}

// Fills the boxes with the present position or stored setting for MoveDlgType and adapts labels,
// units and the home button. A missing device leaves its boxes untouched.
void InitShown(HWND dialog) {
  switch (MoveDlgType) {
    case kPolarizer: {
      if (MoveDialogTqqPolarizer()) {
        const TqqPSG_Class& g = TqqPSG();
        // The box shows the motor position less the offset Az1: a position of 50 with an Az1 of 5
        // is shown as 45.
        ItemSetDoubleFmt(dialog, kValue1, static_cast<double>(TqqPolPos()) - g.Az1, "%.3f");
        ShowItem(dialog, kMoveDialogHome, g.homeSwitch != 0);
        break;
      }
      PSG_Class* psg = CurrentPsg();
      if (psg != nullptr) ItemSetDoubleFmt(dialog, kValue1, psg->PolAzimuth(), "%.3f");
      // A negative PolHomeBit, or no polarizer unit at all, hides the home button.
      ShowItem(dialog, kMoveDialogHome, psg != nullptr && psg->PolHomeBit >= 0);
      break;
    }
    case kMono:
      if (CurMono != nullptr)
        ItemSetDoubleDigits(dialog, kValue1, AngstromToSpectral(CurMono->MonoWvlGet()), 5);
      ItemSetText(dialog, kUnit, SpectralUnitSymbol());
      break;
    case kIncidence: {
      AngleBase_Class* base = CurrentAngleBase();
      if (base == nullptr) break;
      ItemSetDoubleFmt(dialog, kValue1, base->AngleGet(), "%.3f");
      ShowItem(dialog, kMoveDialogHome, base->homeAvailable != 0);
      // Hidden and disabled are separate states: a base that can home still shows the button, but
      // greyed while the probe guard holds.
      platform::EnableWindow(platform::GetDlgItem(dialog, kMoveDialogHome),
                             base->FocusingProbeGuard(0, 0.0) == 0);
      break;
    }
    case kZStage: {
      ZStage_Class* z = ActiveZStage();
      if (z == nullptr) break;
      ItemSetDoubleFmt(dialog, kValue1, z->CurPos(1), "%.3f");
      ItemSetDoubleFmt(dialog, kValue2, z->CurPos(2), "%.3f");
      // The probe guard blocks homing only where axis 1 homes in the positive direction; with a
      // homedir1 of 0 or less the button stays enabled.
      platform::EnableWindow(platform::GetDlgItem(dialog, kMoveDialogHome),
                             !(z->motor.homedir1 > 0 && MoveDialogProbeGuard()));
      break;
    }
    case kTilt: {
      SampleTilt_Class* t = ActiveSampleTilt();
      if (t == nullptr) break;
      ItemSetDoubleFmt(dialog, kValue1, t->GetPosRotated(1), "%.3f");
      ItemSetDoubleFmt(dialog, kValue2, t->GetPosRotated(2), "%.3f");
      platform::EnableWindow(platform::GetDlgItem(dialog, kMoveDialogHome),
                             !MoveDialogProbeGuard());
      break;
    }
    case kTranslator:
      if (Translator_Class* t = ActiveTranslator()) TranslatorShown(dialog, *t);
      break;
    case kQuad: MotorShown(dialog, QuadMotor(), "QuadMot"); break;
    case kMonoSource: MotorShown(dialog, MonoSource(), "X in mm"); break;
    case kBeamSplitter: MotorShown(dialog, DualBeam(), "DualBeam"); break;
    case kThickness:
      if (ZStage_Class* z = ActiveZStage()) {
        ItemSetDoubleFmt(dialog, kValue1, z->thickness, "%.3f");
        ItemSetText(dialog, kLabel1, "Est. thickness in mm");
      }
      break;
    case kZAlignAngle:
    case kLastAlignAngle: {
      // The angle the Z stage's own alignment runs at, which is also the
      // angle its last alignment ran at (the prompt of a base with a second
      // range asks for it under that name).
      const ZStage_Class* z = ActiveZStage();
      AngleBase_Class* base = CurrentAngleBase();
      // A negative angle means "not set" here, so a missing stage and an unset alignAoi both lead
      // to the base's alignment angle, while a stored 0 is kept.
      const double set = z != nullptr ? z->alignAoi : -1;
      const double fallback = base == nullptr ? 0 : base->AngleForAlign();
      ItemSetDoubleFmt(dialog, kValue1, set >= 0 ? set : fallback, "%.2f");
      break;
    }
    default:
      if (const MoveDialogPrompt* p = MoveDialogPromptOf(MoveDlgType)) {
        const AlignKindSettings& row = AlignSettings(p->kind);
        // Type 20 has angle and focused set and so reads aoif, while type 15 has neither and reads
        // wvl of kind 2.
        const double set =
            p->angle ? (p->focused ? row.aoif : row.aoi) : (p->focused ? row.wvlf : row.wvl);
        if (p->angle) {
          AngleBase_Class* base = CurrentAngleBase();
          // Types 16 and 18 fall back to the angle the base stands at now, the other angle prompts
          // to its alignment angle.
          const double fallback =
              base == nullptr ? 0 : (p->fromCurrent ? base->AngleGet() : base->AngleForAlign());
          ItemSetDoubleFmt(dialog, kValue1, set >= 0 ? set : fallback, "%.2f");
        } else {
          // Stored wavelengths and the monochromator's are both in angstroms and are converted to
          // the user's spectral unit just for display. Without a setting or a monochromator the
          // value is 0.
          const double wvl = set >= 0 ? set : (CurMono != nullptr ? CurMono->MonoWvlGet() : 0);
          ItemSetDoubleDigits(dialog, kValue1, AngstromToSpectral(wvl), 5);
          ItemSetText(dialog, kUnit, SpectralUnitSymbol());
        }
      }
      break;
  }
}

// The alignment-position button ends the dialog; the move runs as its own
// action.
void AlignPosition(HWND dialog) {
  // Ending with 0 rather than IDOK keeps MoveMenuCommand from also moving to the numbers in the
  // boxes.
  platform::EndDialog(dialog, 0);
  HardwareAction action("", 0, 1);
  if (MoveDlgType == kZStage) {
    HardwareStatusText("Moving Z-Stage ...");
    if (ZStage_Class* z = ActiveZStage()) z->Move(z->alignPos[0], z->alignPos[1], 0);
  } else if (MoveDlgType == kTilt) {
    HardwareStatusText("Moving SampleTilt ...");
    if (SampleTilt_Class* t = ActiveSampleTilt()) t->MoveXY(t->alignX, t->alignY, 0);
  }
}

// Home ends the dialog first; the homing then runs as its own action.
void Home(HWND dialog) {
  // As with the alignment position, the result 0 tells MoveMenuCommand that no typed move is
  // wanted.
  platform::EndDialog(dialog, 0);
  HardwareAction action("", 0, 1);
  if (MoveDlgType == kPolarizer) {
    HardwareStatusText("Homing Polarizer ...");
    // The same family test as in InitShown, so the polarizer that is homed is the one whose
    // position was shown.
    if (MoveDialogTqqPolarizer())
      TqqPSG().PolHome();
    else if (PSG_Class* psg = CurrentPsg())
      psg->PolHomeDo();
  } else if (MoveDlgType == kIncidence) {
    HardwareStatusText("Homing Goniometers ...");
    if (AngleBase_Class* base = CurrentAngleBase()) base->BaseHome();
  } else if (MoveDlgType == kZStage) {
    HardwareStatusText("Homing Z-Stage ...");
    if (ZStage_Class* z = ActiveZStage()) z->Home();
  } else if (MoveDlgType == kTilt) {
    HardwareStatusText("Homing SampleTilt ...");
    if (SampleTilt_Class* t = ActiveSampleTilt()) t->Home(1);
  } else if (MoveDlgType == kTranslator) {
    HardwareStatusText("Homing Translator ...");
    if (Translator_Class* t = ActiveTranslator()) t->HomeAndFinish(0);
  } else if (MoveDlgType == kQuad) {
    HardwareStatusText("Homing Quad Motor ...");
    QuadMotor().Home(0);
  } else if (MoveDlgType == kMonoSource) {
    HardwareStatusText("Homing MonoSource ...");
    MonoSource().Home(0);
  } else if (MoveDlgType == kBeamSplitter) {
    HardwareStatusText("Homing BeamSplitter ...");
    DualBeam().Home(0);
  }
}

// OK of the translator: R and T become X and Y; a point outside the
// stage's valid range keeps the dialog open.
void TranslatorOk(HWND dialog) {
  Translator_Class* t = ActiveTranslator();
  if (t == nullptr) {
    platform::EndDialog(dialog, 0);
    return;
  }
  // The mode is taken from the buttons first because TranslatorValuesAsXY uses it to decide
  // whether to convert. On a one-axis stage the buttons are hidden and the mode is forced to X-Y.
  t->moveDialogFlag = ItemGetCheck(dialog, kRadioXY) ? 0 : 1;
  if (!MoveDialogFullGeometry(*t)) t->moveDialogFlag = 0;
  if (!TranslatorValuesAsXY(dialog, *t)) {
    platform::SetFocus(platform::GetDlgItem(dialog, kValue1));
    return;
  }
  // Tested after the conversion, so the limits apply to X and Y whichever mode was used for
  // typing.
  if (!t->uIsValid(MoveDlgValue1, MoveDlgValue2)) {
    ShowErrorBox("Translator position is outside the valid range");
    platform::SetFocus(platform::GetDlgItem(dialog, kValue1));
    return;
  }
  platform::EndDialog(dialog, IDOK);
}

// The radio buttons switch the numbers shown between X-Y and R-T; nothing
// moves.
void TranslatorModeSwitch(HWND dialog) {
  Translator_Class* t = ActiveTranslator();
  if (t == nullptr || !MoveDialogFullGeometry(*t)) return;
  // The boxes are read in the old mode before the flag changes; the other way round, an R and T
  // pair would be taken for X and Y. An unreadable number stops the switch and leaves the flag as
  // it was.
  if (!TranslatorValuesAsXY(dialog, *t)) return;
  t->moveDialogFlag = ItemGetCheck(dialog, kRadioRT) ? 1 : 0;
  TranslatorShown(dialog, *t);
}

bool MoveDialogDevicePresent(unsigned type) {
  const HardwarePresenceFlags& p = HardwarePresence;
  switch (type) {
    case kTranslator: return ActiveTranslator() != nullptr && ActiveTranslator()->IsPresent();
    case kZStage: return ActiveZStage() != nullptr && ActiveZStage()->present;
    case kTilt: return ActiveSampleTilt() != nullptr && ActiveSampleTilt()->present;
    case kQuad: return p.quadMotor.load() != 0;
    case kMonoSource: return p.monoSourceMotor.load() != 0;
    case kBeamSplitter: return p.beamSplitterMotor.load() != 0;
    // The polarizer, the monochromator and the angle base are not tested here, which is why their
    // table rows need no text for an absent device.
    default: return true;
  }
}

// The menu's moves of the items without a remote-style handler of their
// own, each as its own hardware action.
void MoveDialogTranslatorMove(double x, double y) {
  HardwareAction action("", 1, 0);
  HardwareStatusText("Moving Translator ...");
  // The translator is looked up again, since the move runs after the dialog has closed.
  if (Translator_Class* t = ActiveTranslator()) t->uMoveTo(x, y, 0);
}
void MoveDialogQuadMove(double f, double s) {
  HardwareAction action("", 1, 0);
  HardwareStatusText("Moving QuadMotor ...");
  QuadMotor().AUSPWVMove(f, s, 0);
}
void MoveDialogMonoSourceMove(double f, double s) {
  HardwareAction action("", 1, 0);
  HardwareStatusText("Moving MonoSource ...");
  MonoSource().MoveBounded(f, s, 0);
}
void MoveDialogBeamSplitterMove(double f, double s) {
  HardwareAction action("", 1, 0);
  HardwareStatusText("Moving Beam Splitter ...");
  DualBeam().MoveBounded(f, s, 0);
}

}  // namespace

INT_PTR MoveDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    CenterWindow(dialog);
    // Must be stored before InitShown, which chooses what to show by it.
    MoveDlgType = static_cast<unsigned>(lp);
    if (MoveDlgType == kTranslator)
      if (Translator_Class* t = ActiveTranslator())
        MoveDlgTransX = t->uGetPos(1), MoveDlgTransY = t->uGetPos(2);
    InitShown(dialog);
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  switch (LOWORD(wp)) {
    case IDOK:
      if (MoveDlgType == kTranslator) {
        TranslatorOk(dialog);
        break;
      }
      // The order matters: the first call fills MoveDlgValue1, and the range test is skipped if
      // that failed.
      if (!MoveDialogValuesRead(dialog) || !MoveDialogAngleInRange(MoveDlgValue1)) {
        platform::SetFocus(platform::GetDlgItem(dialog, kValue1));
        break;
      }
      platform::EndDialog(dialog, IDOK);
      break;
    case IDCANCEL: platform::EndDialog(dialog, 0); break;
    case kWhiteLight:
      // The box is not read, so white light can be chosen even when the text in it is not a
      // number.
      MoveDlgValue1 = 0;  // wavelength 0 is white light
      platform::EndDialog(dialog, IDOK);
      break;
    case kMoveDialogHome: Home(dialog); break;
    case kAlignPosition: AlignPosition(dialog); break;
    case kRadioXY:
    case kRadioRT:
      if (MoveDlgType == kTranslator) TranslatorModeSwitch(dialog);
      break;
    default: break;
  }
  return 1;
}

// True means the id belongs to this table, even if the move was refused or cancelled; false lets
// the caller try other handlers.
bool MoveMenuCommand(int id) {
  struct Item {
    int id;
    const char* dialog;
    unsigned type;
    // One of move and move2 is set in each row: move for items with one value, move2 for those
    // with two.
    void (*move)(double);
    void (*move2)(double, double);
    const char* absent;  // the reason when the item's device is not fitted
  };
  static constexpr Item kItems[] = {
      {8008, "MONO_MONO_DLG", kMono, MoveMono, nullptr, nullptr},
      {8009, "HARD_INCIDENCE_DLG", kIncidence, MoveAOI, nullptr, nullptr},
      {8010, "HARD_POLARIZER_DLG", kPolarizer, MovePolarizer, nullptr, nullptr},
      {8011, "DRUX_MOVETRANSLATOR_DLG", kTranslator, nullptr, MoveDialogTranslatorMove,
       "Move Translator: no translator is installed"},
      {8041, "HARD_ZSTAGE_DLG", kZStage, nullptr, MoveZStage, "Move Z-Stage: no Z stage is fitted"},
      {8042, "HARD_TILT_DLG", kTilt, nullptr, MoveTilter,
       "Move Tilter: no sample tilt stage is fitted"},
      {8045, "DRUX_QUADMOTOR_DLG", kQuad, nullptr, MoveDialogQuadMove,
       "Move Quad Motor: no quad motor is present"},
      {8046, "MONO_MONOSOURCE_DLG", kMonoSource, nullptr, MoveDialogMonoSourceMove,
       "Move MonoSource: no mono source motor is present"},
      {8059, "DRUX_DUALBEAM_DLG", kBeamSplitter, nullptr, MoveDialogBeamSplitterMove,
       "Move Beam Splitter: no beam splitter motor is present"}};
  for (const Item& item : kItems) {
    if (item.id != id) continue;
    if (notinitall()) {
      ShowErrorBox("Hardware not initialized");
      return true;
    }
    // The reason goes to the status line, and the function returns before HardwareStatusShow so
    // that the text is not rebuilt away at once.
    if (!MoveDialogDevicePresent(item.type)) {
      HardwareStatusText(item.absent, 0);
      return true;
    }
    // The translator's own move dialog comes first where it has one.
    if (item.type == kTranslator && JoystickMove("JOYSTICK_DLG") != 0) {
      HardwareStatusShow();
      return true;
    }
    // The call returns after the dialog has closed, so the values are final here. Cancel, Home and
    // the alignment button return 0 and skip the move.
    if (platform::DialogBoxParam(item.dialog, HardwareMainWindow.load(), MoveDlgProc,
                                 static_cast<LPARAM>(item.type)) == IDOK) {
      if (item.move2 != nullptr)
        item.move2(MoveDlgValue1, MoveDlgValue2);
      else
        item.move(MoveDlgValue1);
    }
    // Runs after Cancel too, because homing or an alignment move may have changed positions from
    // inside the dialog.
    HardwareStatusShow();
    return true;
  }
  return false;
}
