// "movezstage" and the menu's Z-stage move, on the active Z stage.
#include <string>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/item_moves.h"
#include "hardware/motion/motor.h"
#include "hardware/motion/stages/zstage.h"
#include "remote/dde_args.h"

namespace {

// Every keyword of the command; the value keys strictly numeric and finite.
bool ZStageArgsCheck() {
  // A keyword that works both bare and with a value needs both spellings here, as query and query=
  // have. A keyword read further down must be in this list as well.
  static const std::initializer_list<const char*> kKeys = {"loghome",
                                                           "home",
                                                           "nohome",
                                                           "findrange",
                                                           "setrange=",
                                                           "shimback",
                                                           "shimforward",
                                                           "x=",
                                                           "y=",
                                                           "z=",
                                                           "lastalign",
                                                           "query",
                                                           "query=",
                                                           "stepconvert=",
                                                           "stepconvert1=",
                                                           "stepconvert2=",
                                                           "startdelay=",
                                                           "rampfactor=",
                                                           "rampsize=",
                                                           "backlash=",
                                                           "limitlower1=",
                                                           "limitlower2=",
                                                           "limitupper1=",
                                                           "limitupper2=",
                                                           "limitstate=",
                                                           "coarsebit1=",
                                                           "coarsestate1=",
                                                           "coarsestate=",
                                                           "coarsebit2=",
                                                           "coarsestate2=",
                                                           "directionbit1=",
                                                           "movebit1=",
                                                           "direction1=",
                                                           "directionbit2=",
                                                           "movebit2=",
                                                           "direction2=",
                                                           "xhome=",
                                                           "zhome=",
                                                           "xmin=",
                                                           "zmin=",
                                                           "xmax=",
                                                           "zmax=",
                                                           "yhome=",
                                                           "ymin=",
                                                           "ymax=",
                                                           "lastalignx=",
                                                           "xalign=",
                                                           "lastalignz=",
                                                           "zalign=",
                                                           "lastaligny=",
                                                           "yalign="};
  return ItemArgsKeysOnly(DDE_Args, kKeys);
}

}  // namespace

// The value of DDE_mode decides where the target comes from. At 0 this is the menu's move and the
// two parameters are used; otherwise they are ignored and everything comes from the command's
// arguments.
void MoveZStage(double menuZ, double menuY) {
  if (notinitall()) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  ZStage_Class* z = ActiveZStage();
  if (DDE_mode.load() == 0) {
    if (z == nullptr) return;
    // The action object lives until the return, so it spans the whole move.
    HardwareAction action("", 1, 0);
    HardwareStatusText("Moving Z-Stage ...");
    // The result can be dropped because a refused or failed move reports itself.
    z->Move(menuZ, menuY, 0);
    return;
  }
  // The arguments are checked before any stage is touched, so a command with a wrong keyword
  // changes no setting and starts no motion.
  if (!ZStageArgsCheck()) return;
  if (z == nullptr) return;
  // The command's values go into the stage before ReInit runs, and both come before any motion
  // asked for below. They run for a plain query too.
  z->SetFromCommand();
  z->ReInit();
  // loghome flips the global switch and ends the command, so keywords for moves or queries beside
  // it have no effect.
  if (DDE_HasKey("loghome")) {
    MotorHomeLog = MotorHomeLog ? 0 : 1;
    return;
  }
  // The reply as it stands before any motion; a later difference means that a step has written its
  // own text, which must not be followed by a position. Taken after ReInit, so text from there
  // does not count.
  const std::string before = DDE_Return;
  // From here each step runs only if the one before it succeeded: home, findrange, setrange=, then
  // one shim or move. nohome overrides home.
  int ok = 1;
  if (DDE_HasKey("home") && !DDE_HasKey("nohome")) ok = z->Home();
  if (ok && DDE_HasKey("findrange")) ok = z->FindRange();
  int limits = 0;
  if (ok && DDE_GetInt(limits, "setrange=")) ok = z->FindLimits(limits);
  // Only one of the three branches runs: shimback goes before shimforward, and either one makes
  // the command ignore x=, y=, z= and lastalign.
  if (ok && DDE_HasKey("shimback")) {
    ok = z->ShimBack(nullptr, 0);
  } else if (ok && DDE_HasKey("shimforward")) {
    ok = z->ShimForward(nullptr, 0);
  } else if (ok) {
    // Starting from the present coordinates lets an axis that is not named keep its place: at Z 5,
    // a command with only y=2 asks for Move(5, 2, 0).
    double pos = z->CurPos(1), v = z->CurPos(2);
    const bool hasX = DDE_GetDouble(pos, "x=");
    const bool hasY = DDE_GetDouble(v, "y=");
    // x= and z= both set axis 1. z= is read last, so it wins when both are given, and lastalign
    // then overrides either.
    const bool hasZ = DDE_GetDouble(pos, "z=");
    if (DDE_HasKey("lastalign")) pos = z->lastAlign;
    // A command that names no position after a home leaves the stage where
    // the home put it; one that names none at all asks only for the reply.
    if (hasX || hasY || hasZ || DDE_HasKey("lastalign")) ok = z->Move(pos, v, 0);
  }
  // A refused or failed move has its error for a reply, never a position.
  if (!ok || DDE_Return != before) return;
  std::string t =
      StrPrintf(", Z=%lf, mode=%d, initflag=%d", z->CurPos(1), z->rangeMode, z->positionState);
  // A bare query counts as 1, and query= replaces that number. Its bits choose the reply: 1 gives
  // the long position text, 2 the short one plus the motor parameters, 3 the long one plus the
  // motor parameters.
  int q = DDE_HasKey("query") ? 1 : 0;
  DDE_GetInt(q, "query=");
  if (q & 1) {
    double a1 = 0, b1 = 0, a2 = 0, b2 = 0;
    z->AllowedRange(&a1, &b1, &a2, &b2);
    // The long text replaces the short one. Its minimum and maximum are the range allowed now, not
    // the configured min1 and max1.
    t = StrPrintf(
        ", sampleznow=%lf, samplezalign=%lf, samplezhome=%lf, samplezmin=%lf, samplezmax=%lf",
        z->CurPos(1), z->alignPos[0], z->home1, a1, b1);
  }
  DDE_Return += t;
  if (q & 2) {
    DDE_Return += ", ";
    z->motor.MotorParamString(DDE_Return, 0);
  }
}

// The zeros are not used as long as DDE_mode is nonzero, so this must be called only while a
// remote command runs; with DDE_mode at 0 they would be taken as the target.
void DDE_MoveZStage() { MoveZStage(0, 0); }
