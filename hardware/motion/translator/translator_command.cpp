/*
 * Carries out one translator command, either a menu move to given coordinates or a remote command
 * read from DDE_Args and answered in DDE_Return. MoveTranslator branches on DDE_mode; the remote
 * path checks the argument text, lets the translator apply its settings, then tries the keywords
 * in a fixed order where the first action found ends the command. Only when none is present does
 * it reach the coordinate move, which starts from the current position and reports the one read
 * back.
 */
#include "hardware/motion/translator/translator_command.h"

#include <cstring>

#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/item_moves.h"
#include "hardware/motion/translator/translator.h"
#include "remote/dde_args.h"

namespace {

struct TranslatorNamedMove {
  const char* key;
  int index;
};

// In the order the keywords are tried; the first present one runs.
constexpr TranslatorNamedMove kTranslatorNamedMoves[] = {
    {"movetopark", kParkPos},
    {"movetoexit", kExitPos},
    {"movetoidle", kIdlePos},
    {"movetoinit", kInitPos},
    {"movetoload", kLoadPos},
    {"movetomount", kMountPos},
    {"movetounmount", kUnMountPos},
    {"movetowait", kWaitPos},
    {"movetoalign", kAlignPos},
    {"movetojoystick", kJoystickPos},
    {"movetovalidateon", kValidateOnPos},
    {"movetovalidateoff", kValidateOffPos},
    {"movetomotorinstall", kMotorInstallPos},
    {"movetomotoruninstall", kMotorUnInstallPos},
    {"movetosampleholderinstall", kSampleHolderInstallPos},
    {"movetosampleholderuninstall", kSampleHolderUnInstallPos},
};

// The argument text's items: every keyword of the command, the value keys
// strictly numeric and finite.
bool TranslatorArgsCheck() {
  // Bare and "=" forms are separate entries, so a new row in kTranslatorNamedMoves needs both of
  // its spellings added here as well.
  static const std::initializer_list<const char*> kKeys = {"backlash=",
                                                           "loghome",
                                                           "setrange",
                                                           "ismovesafe",
                                                           "home",
                                                           "x=",
                                                           "y=",
                                                           "r=",
                                                           "t=",
                                                           "info",
                                                           "lash",
                                                           "movetopark",
                                                           "movetopark=",
                                                           "movetoexit",
                                                           "movetoexit=",
                                                           "movetoidle",
                                                           "movetoidle=",
                                                           "movetoinit",
                                                           "movetoinit=",
                                                           "movetoload",
                                                           "movetoload=",
                                                           "movetomount",
                                                           "movetomount=",
                                                           "movetounmount",
                                                           "movetounmount=",
                                                           "movetowait",
                                                           "movetowait=",
                                                           "movetoalign",
                                                           "movetoalign=",
                                                           "movetojoystick",
                                                           "movetojoystick=",
                                                           "movetovalidateon",
                                                           "movetovalidateon=",
                                                           "movetovalidateoff",
                                                           "movetovalidateoff=",
                                                           "movetomotorinstall",
                                                           "movetomotorinstall=",
                                                           "movetomotoruninstall",
                                                           "movetomotoruninstall=",
                                                           "movetosampleholderinstall",
                                                           "movetosampleholderinstall=",
                                                           "movetosampleholderuninstall",
                                                           "movetosampleholderuninstall="};
  return ItemArgsKeysOnly(DDE_Args, kKeys);
}

// A named-position keyword is present as itself or with "=".
bool TranslatorKeyPresent(const char* key) {
  return DDE_HasKey(key) || DDE_HasKey((std::string(key) + "=").c_str());
}

// Appends to DDE_Return, so earlier reply text stays in front. The values are read back from the
// translator, not copied from the request.
void TranslatorReplyPosition(Translator_Class& t, bool rtheta) {
  const double x = t.uGetPos(1), y = t.uGetPos(2);
  if (rtheta) {
    DDE_Return +=
        StrPrintf(", R=%lf, T=%lf, X=%lf, Y=%lf", t.RFromXY(x, y), t.ThetaFromXY(x, y), x, y);
    return;
  }
  DDE_Return += StrPrintf(", X=%lf, Y=%lf", x, y);
  if (t.isRTheta()) DDE_Return += StrPrintf(", R=%lf, T=%lf", t.RFromXY(x, y), t.ThetaFromXY(x, y));
}

}  // namespace

void MoveTranslator(double menuX, double menuY) {
  if (notinitall()) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  Translator_Class* t = ActiveTranslator();
  if (DDE_mode.load() == 0) {
    if (t == nullptr) return;
    // Named so that it lives until the return below and spans the whole move; an unnamed temporary
    // would end with this statement.
    HardwareAction action("", 1, 0);
    HardwareStatusText("Moving Translator ...");
    t->uMoveTo(menuX, menuY, 0);
    return;
  }
  // Checked before ApplyArgs, so a command with one bad argument is dropped before any of its
  // settings takes effect.
  if (!TranslatorArgsCheck()) return;
  if (t == nullptr) return;
  // Settings are applied ahead of the IsPresent test, so they also reach a translator that is not
  // present.
  t->ApplyArgs(DDE_Args);
  if (DDE_HasKey("loghome")) return;
  if (!t->IsPresent()) return;
  if (DDE_HasKey("setrange")) {
    t->SetRange();
    return;
  }
  if (DDE_HasKey("ismovesafe")) {
    DDE_Return = StrPrintf("%i", t->OverrideInactive());
    return;
  }
  for (const TranslatorNamedMove& m : kTranslatorNamedMoves) {
    if (!TranslatorKeyPresent(m.key)) continue;
    // n stays 1 unless the "=" form supplies a number. So "movetopark" takes the validated park,
    // while "movetopark=0" goes to MoveToNamed with n = 0.
    int n = 1;
    DDE_GetInt(n, (std::string(m.key) + "=").c_str());
    if (m.index == kParkPos && n != 0)
      t->MoveToParkValidated();
    else
      t->MoveToNamed(m.index, n);
    return;
  }
  if (DDE_GetFlag("home", 0)) {
    t->HomeAndFinish(0);
    return;
  }
  // All four values are preloaded from the current position, so a missing key keeps its old value.
  // In plain polar terms, X=3, Y=4 starts as R=5, T=53.13; "r=10" alone then leads to X=6, Y=8.
  double x = t->uGetPos(1), y = t->uGetPos(2);
  double r = t->RFromXY(x, y), th = t->ThetaFromXY(x, y);
  const bool hasX = DDE_GetDouble(x, "x="), hasY = DDE_GetDouble(y, "y=");
  const bool hasR = DDE_GetDouble(r, "r="), hasT = DDE_GetDouble(th, "t=");
  // Kept to notice text written to the reply during the move; a difference suppresses the position
  // report.
  const std::string before = DDE_Return;
  // Cartesian keys win: given both "x=" and "r=", the radius is read but plays no part in the
  // target.
  const bool polar = !hasX && !hasY && (hasR || hasT);
  const bool thetaOnly = polar && t->isThetaOnly();
  int moved = 0;
  // On a theta-only stage the second coordinate is the angle itself, so th is passed unconverted;
  // YFromRTheta would turn degrees into a length.
  if (thetaOnly)
    moved = t->uMoveTo(x, th, 0);
  else if (polar)
    moved = t->uMoveTo(t->XFromRTheta(r, th), t->YFromRTheta(r, th), 0);
  else
    moved = t->uMoveTo(x, y, 0);
  // A refused or failed move has its error for a reply, never a position.
  if (moved != 0 && DDE_Return == before) {
    if (thetaOnly)
      DDE_Return += StrPrintf(", T=%lf", t->uGetPos(2));
    else
      TranslatorReplyPosition(*t, polar);
  }
  // Reached whether or not the move succeeded, so the status can follow an error text too.
  if (DDE_HasKey("info") || DDE_HasKey("lash")) t->AppendStatus(DDE_Return);
}

// The zeros fill the menu arguments, which the remote branch does not read.
void DDE_MoveTranslator() { MoveTranslator(0, 0); }
