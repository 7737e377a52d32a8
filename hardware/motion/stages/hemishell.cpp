/*
 * Creates and configures four single-axis motors and carries out a remote command on one of them
 * at a time. The axes sit in one static array whose pointers stay null until HemiShellAxesInit
 * finds the feature switched on, and the command refuses a null axis. A command picks one action,
 * runs it on the chosen motor, then saves the position and builds the reply from the motor's
 * state. A position query and a lost link during a move leave before that save.
 */
#include "hardware/motion/stages/hemishell.h"

#include <cstdio>

#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/item_moves.h"
#include "remote/dde_args.h"

namespace {

// The configured limit bits of axis 1, swapped for one move and put back on
// every way out of it (a failed move, a cancel, a lost link included).
class TempLimitScope {
 public:
  TempLimitScope(BasicMotorAUSP_Class& m, int bit)
      : m_(m), lower_(m.limlower1), upper_(m.limupper1) {
    // The old bits were copied in the initialiser list, before this overwrites them.
    m_.limlower1 = m_.limupper1 = bit;
    m_.SwitchSetSelect(1);
  }
  ~TempLimitScope() {
    m_.limlower1 = lower_, m_.limupper1 = upper_;
    m_.SwitchSetSelect(1);
  }
  // A copy would put the bits back a second time at its own end.
  TempLimitScope(const TempLimitScope&) = delete;
  TempLimitScope& operator=(const TempLimitScope&) = delete;

 private:
  BasicMotorAUSP_Class& m_;
  int lower_, upper_;
};

}  // namespace

HemiShellAxes& HemiShellAxesHeld() {
  // Made first, the registry and the last motor error outlive the axes.
  MotorRegistry();
  LastMotorError();
  static HemiShellAxes axes;
  return axes;
}

std::unique_ptr<BasicMotorAUSP_Class> HemiShellAxisCtor(const char* name) {
  auto m = std::make_unique<BasicMotorAUSP_Class>();
  m->BasicMotorAUSP_Class_Reset();
  m->name = name;
  return m;
}

void HemiShellAxesInit(HemiShellAxes& axes) {
  int on = 0;
  // Text that holds no number leaves the switch at 0, that is, off.
  std::sscanf(HardwareCnfGet("Hardware", "HemiShell", "0").c_str(), "%d", &on);
  if (on != 1) return;
  // The four axes are made together, so testing the first is enough.
  if (!axes[0]) {
    for (int k = 0; k < 4; ++k)
      axes[static_cast<std::size_t>(k)] =
          HemiShellAxisCtor(StrPrintf("HemiShellAxis%d", k + 1).c_str());
  }
  for (auto& axis : axes) {
    if (!axis) continue;
    axis->BasicMotorConfig();
    // These fixed counts replace configured ones, so they must follow BasicMotorConfig.
    axis->scountlim = axis->scounthomc = axis->scounthomf = 3;
    axis->SwitchSetSelect(1);
    axis->LoadCurrentPosition();
  }
}

void HemiShellMoveCmd(HemiShellAxes& axes) {
  double number = 0;
  bool hasNumber = false;
  if (!ItemArgsCheck(DDE_Args,
                     {"axis=", "home", "pos=", "templimit=", "set=", "setrange", "posonly"},
                     &number, &hasNumber))
    return;
  if (hasNumber) {
    ShowErrorBox("bad argument");
    return;
  }
  int axis = 1;
  DDE_GetInt(axis, "axis=");
  // Checked before axis - 1 is used as an index into the four axes.
  if (axis < 1 || axis > 4) {
    DDE_Return = StrPrintf("Error: axis=%d is not one of 1 to 4", axis);
    return;
  }
  BasicMotorAUSP_Class* m = axes[static_cast<std::size_t>(axis - 1)].get();
  if (m == nullptr || notinitall()) {
    DDE_Return = "Error: Not Initialized";
    return;
  }
  int ret = 0;
  double value = 0;
  // The first matching key wins, so "home" together with "pos=" only homes. With no action key,
  // ret stays 0 and the state is still saved and reported.
  if (DDE_HasKey("home")) {
    ret = m->HomeWithErrorClear();
  } else if (DDE_GetDouble(value, "pos=")) {
    int bit = 0;
    if (DDE_GetInt(bit, "templimit=")) {
      TempLimitScope scope(*m, bit);
      ret = m->BasicMoveTo(value, 0);
    } else {
      ret = m->BasicMoveTo(value, 0);
    }
    // Leaving here skips SaveCurrentPosition, so a position that is no longer known is not
    // recorded.
    if (m->linkFailed) {
      ShowErrorBoxS(
          StrPrintf("HemiShellAxis%d: no reply from the controller; the axis position is "
                    "not known.",
                    axis));
      return;
    }
  } else if (DDE_GetDouble(value, "set=")) {
    ret = m->BasicSetPos(value, 0);
  } else if (DDE_HasKey("setrange")) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    ret = m->BasicMotorSetRange(1, 0, 0, 0, &x1, &x2, &y1, &y2);
  } else if (DDE_HasKey("posonly")) {
    DDE_Return = StrPrintf("pos=%.4f", m->BasicGetPos(1));
    return;
  }
  m->SaveCurrentPosition();
  DDE_Return = StrPrintf("axis=%d, pos=%.4f, LowerLimitPos=%.4f, UpperLimitPos=%.4f, ret=%d (%s)",
                         axis, m->BasicGetPos(1), m->limitrange1lo, m->limitrange1hi, ret,
                         LastMotorErrorText().c_str());
}

void DDE_HemiShellMove() { HemiShellMoveCmd(HemiShellAxesHeld()); }

void ResetHemiShell() {
  for (auto& a : HemiShellAxesHeld()) a.reset();
}
