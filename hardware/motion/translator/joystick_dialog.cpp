// The translator move dialog on its template JOYSTICK_DLG: the typed move,
// the home, the offset mode, the arrow buttons and the position list; the
// arrow keys reach it through a message filter of its own while it runs,
// the joystick through a 50 ms poll of the platform's joystick source.
#include <cstdio>
#include <string>

#include "core/dialog_helpers.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/joystick.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/motion/translator/translator.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/joystick.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

constexpr int kJdPos1 = 3005, kJdPos2 = 3006, kJdLabel = 3004, kJdNew1 = 3012, kJdNew2 = 3013,
              kJdMoveTo = 3015, kJdHome = 3014, kJdZeroOffset = 28031, kJdStatus = 3008,
              kJdOffsetMode = 28032, kJdJoystick = 3010, kJdIncrement = 28007, kJdUnit = 28042,
              kJdSave = 28025, kJdGoto = 28029, kJdClear = 28028, kJdList = 28030,
              kJdZNotify = 3085, kJdZStatus = 28049;
// The three arrow tables run in parallel, and index i stands for jog direction i + 1. Index 1 is
// right and up with dx 1 and dy 1, index 6 is down with dx 0 and dy -1. Reordering one table
// without the others sends a button the wrong way.
constexpr int kJdArrows[8] = {28011, 28016, 28017, 28018, 28019, 28020, 28021, 28022};
constexpr int kJdArrowDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kJdArrowDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::uintptr_t kJdJoystickTimer = 28100;
constexpr const char* kJdOutside = "Translator position is outside the valid range";

// The dialog object of the run (one modal run at a time) and its filter.
JoystickDlg_Class* g_jdRun = nullptr;
// A positive value is the id of the installed filter, and 0 means none. Removal sets it back to 0,
// so a second cleanup finds nothing to remove.
int g_jdFilter = 0;
// The Z stage jogged beside the translator in the Z jog mode (null: none).
ZStage_Class* g_jdZ = nullptr;

// A dialog object bound to no translator works on whichever one is active. The result can be null,
// so callers test it before use; JdReadNew relies on JdCommand having done so.
Translator_Class* JdTranslator(JoystickDlg_Class& d) {
  return d.translator != nullptr ? d.translator : ActiveTranslator();
}

// busy[1] is raised around commands that move the stage and busy[2] around a tick of the Z jog.
// While a flag is set, arrow keys, joystick polls and dialog commands are dropped instead of
// queued.
bool JdBusy(const JoystickDlg_Class& d) { return d.busy[0] || d.busy[1] || d.busy[2]; }

// Ids 1 and 2 are OK and Cancel. They are disabled together with the move controls, so that the
// dialog cannot be closed or given a second move by a click while a move is under way.
void JdEnable(HWND dialog, bool on) {
  for (int id : {1, 2, kJdMoveTo, kJdHome, kJdZeroOffset, kJdNew1, kJdNew2})
    platform::EnableWindow(platform::GetDlgItem(dialog, id), on);
}

// Refreshes the readouts and also decides which buttons are usable, so it is called after a change
// of position, offset, list or units. The offset shown is the absolute position minus the user
// position. Positions and increments are held in cm and only scaled for display: with mmUnits an
// increment of 0.1 reads "1.000".
void JdDisplay(HWND dialog, JoystickDlg_Class& d) {
  Translator_Class* t = JdTranslator(d);
  if (t == nullptr) return;
  if (t->isThetaOnly()) {
    const std::string off =
        d.showOffsets ? StrPrintf("\rTheta Offset = %.3f \xB0", t->aGetPos(2) - t->uGetPos(2))
                      : std::string();
    ItemSetText(dialog, kJdPos2, StrPrintf("Theta is at %.3f \xB0 %s", t->uGetPos(2), off.c_str()));
  } else {
    const char* unit = d.mmUnits ? "mm" : "cm";
    const double scale = d.mmUnits ? 10 : 1;
    auto line = [&](int axis, const char* label, const char* offLabel) {
      const std::string off = d.showOffsets
                                  ? StrPrintf("\r%s Offset = %.4f %s", offLabel,
                                              (t->aGetPos(axis) - t->uGetPos(axis)) * scale, unit)
                                  : std::string();
      return StrPrintf("%s is at %.4f %s %s", label, t->uGetPos(axis) * scale, unit, off.c_str());
    };
    ItemSetText(dialog, kJdPos1, line(1, "&X", "X"));
    ItemSetText(dialog, kJdPos2, line(2, "&Y", "Y"));
    ItemSetText(dialog, kJdUnit, unit);
    ItemSetText(dialog, kJdIncrement,
                StrPrintf(d.mmUnits ? "%.3f" : "%.4f", d.jogIncrement[0] * scale));
    // One edit serves both axes, so the second increment follows the first.
    d.jogIncrement[1] = d.jogIncrement[0];
  }
  // Clears progress texts such as "Moving Translator ..." once the command is done. In trace mode
  // the last text stays readable.
  if (!d.trace) ItemSetText(dialog, kJdStatus, "");
  // Goto and Clear need an entry to act on, so they also depend on the list being filled, while
  // Save and the arrows need only the extended mode.
  const bool listed = d.Extended && d.listCount > 0;
  for (int id : {kJdList, kJdGoto, kJdClear})
    platform::EnableWindow(platform::GetDlgItem(dialog, id), listed);
  for (int id : kJdArrows)
    platform::EnableWindow(platform::GetDlgItem(dialog, id), d.Extended != 0);
  for (int id : {kJdSave, kJdIncrement})
    platform::EnableWindow(platform::GetDlgItem(dialog, id), d.Extended != 0);
}

// Rebuilds the list box from the object's entries, so row i of the box is entry i, which is what
// lets JdSelected's result serve as an index. The rebuild loses the old selection; the top row,
// the newest entry, is selected instead.
void JdFillList(HWND dialog, JoystickDlg_Class& d) {
  HWND list = platform::GetDlgItem(dialog, kJdList);
  platform::SendMessage(list, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < d.listCount; ++i) {
    const std::string text = d.ListEntryText(i);
    platform::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  platform::SendMessage(list, LB_SETCURSEL, 0, 0);
}

// Gives LB_ERR, which is -1, when no row is selected. The value goes on to ListClear and ListGoto
// unchecked here.
int JdSelected(HWND dialog) {
  return static_cast<int>(
      platform::SendMessage(platform::GetDlgItem(dialog, kJdList), LB_GETCURSEL, 0, 0));
}

// The typed destination: an empty edit keeps its axis (mm when shown so).
void JdReadNew(HWND dialog, JoystickDlg_Class& d) {
  Translator_Class* t = JdTranslator(d);
  // Theta is in degrees, so the mm scale does not apply to it.
  const double scale = d.mmUnits && !t->isThetaOnly() ? 10 : 1;
  for (int axis = 1; axis <= 2; ++axis) {
    const int id = axis == 1 ? kJdNew1 : kJdNew2;
    const std::string text = ItemReadText(dialog, id, 64);
    // An empty edit takes the present user position, scaled up so that the division below brings
    // it back to cm. With mmUnits a typed 25 becomes 2.5, and an empty edit at 1.2 goes through 12
    // back to 1.2.
    d.newPos[axis - 1] = text.empty() ? t->uGetPos(axis) * scale : ItemGetDouble(dialog, id);
    d.newPos[axis - 1] /= scale;
  }
  const double inc = ItemGetDouble(dialog, kJdIncrement);
  // An increment of zero or less is ignored and the previous one stays in force.
  if (inc > 0) d.jogIncrement[0] = d.jogIncrement[1] = d.mmUnits ? inc / 10 : inc;
}

void JdClearEdits(HWND dialog) {
  ItemSetText(dialog, kJdNew1, "");
  ItemSetText(dialog, kJdNew2, "");
}

// The end of the Z jog: moves made offer the new alignment position.
void JdEndZJog(JoystickDlg_Class& d) {
  // g_jdZ doubles as the mark that a Z jog was started. It is cleared first, so the second call,
  // made when the dialog has returned, does nothing and HardwareActionEnd runs once for the
  // HardwareActionStart in JdInit.
  ZStage_Class* z = g_jdZ;
  if (z == nullptr) return;
  g_jdZ = nullptr;
  KBMove_Class* jog = CurrentZStageJog();
  if (jog != nullptr) {
    // jogCount has to be read before UnHook, which sets it to 0.
    if (jog->jogCount > 0) z->NewAlignPos(d.zJogMode & 1, 0);
    jog->UnHook();
  }
  HardwareActionEnd();
}

// Stops the input sources before the dialog ends, so that neither an arrow key nor a timer tick
// starts a jog in a dialog that is closing. The Z jog is ended separately by JdEndZJog.
void JdEndRun(HWND dialog, INT_PTR result) {
  if (g_jdFilter > 0) platform::RemoveThreadMessageFilter(g_jdFilter);
  g_jdFilter = 0;
  platform::KillTimer(dialog, kJdJoystickTimer);
  platform::EndDialog(dialog, result);
}

// One jog of the dialog (keys or joystick): disabled while it moves.
void JdJog(HWND dialog, JoystickDlg_Class& d, int direction, float speed) {
  JdEnable(dialog, false);
  d.JogMove(direction, speed);
  JdEnable(dialog, true);
  JdDisplay(dialog, d);
}

// Reads the keys held at this moment, not the key of the message, so two arrows held together give
// a diagonal. The pairs are tested before the single keys, since Right alone would otherwise hide
// Right with Up. Of two opposite keys the one tested first wins: Right with Left gives 1.
int JdKeyDirection() {
  const bool r = platform::GetKeyState(VK_RIGHT) < 0, u = platform::GetKeyState(VK_UP) < 0,
             l = platform::GetKeyState(VK_LEFT) < 0, w = platform::GetKeyState(VK_DOWN) < 0;
  if (r && u) return 2;
  if (u && l) return 4;
  if (l && w) return 6;
  if (w && r) return 8;
  if (r) return 1;
  if (u) return 3;
  if (l) return 5;
  if (w) return 7;
  return 0;
}

// Returning true takes the message, so while Keyboard is set a decoded arrow key jogs the stage
// and does not move the caret of an edit or the list's selection.
bool JdFilter(int, platform::MSG& msg) {
  JoystickDlg_Class* d = g_jdRun;
  if (d == nullptr) return false;
  // Tested ahead of the busy check, so a key released during a move still ends its repeat. The
  // message is passed on to the dialog.
  if (msg.message == WM_KEYUP && d->Keyboard) {
    d->KeyUp();
    return false;
  }
  if (msg.message != WM_KEYDOWN || !d->Keyboard || JdBusy(*d)) return false;
  const int vk = static_cast<int>(msg.wParam);
  const bool ctrl = platform::GetKeyState(VK_CONTROL) < 0,
             shift = platform::GetKeyState(VK_SHIFT) < 0, alt = platform::GetKeyState(VK_MENU) < 0;
  if (vk == 0x75 /* F6 */ && ctrl && shift && alt) {
    d->trace = d->trace ? 0 : 1;
    return true;
  }
  if (vk != VK_LEFT && vk != VK_RIGHT && vk != VK_UP && vk != VK_DOWN) return false;
  const int direction = JdKeyDirection();
  // The message names an arrow key, but none is down in the key state.
  if (direction == 0) {
    ShowErrorBox("Keyboard Decode Error");
    return false;
  }
  // Bit 30 of a key-down's lParam is set when the key was already down, which marks an
  // auto-repeat. KeySpeed uses it to tell a held key from a fresh press.
  const bool repeat = (msg.lParam & (1L << 30)) != 0;
  const float speed = d->KeySpeed(direction, repeat);
  if (d->trace) LogMessageS(StrPrintf("K %.1f,%i", speed, direction));
  d->JogMove(direction, speed);
  return true;
}

void JdInit(HWND dialog, JoystickDlg_Class& d) {
  CenterWindow(dialog);
  Translator_Class* t = JdTranslator(d);
  const JoystickSettings& j = JoystickShared();
  if (j.enabled)
    ItemSetText(dialog, kJdJoystick, j.captured ? "Joystick Enabled" : "Joystick Disabled");
  else
    platform::ShowWindow(platform::GetDlgItem(dialog, kJdJoystick), platform::SW_HIDE);
  // A translator with only its second axis, or theta, hides the first row. The hidden edit gets
  // "0", so it reads as a typed 0, not as an empty edit that keeps its axis, until JdClearEdits
  // empties it. The X-only case below mirrors this for the second row.
  if (t != nullptr && (t->isThetaOnly() || t->isYaxisOnly())) {
    ItemSetText(dialog, kJdNew1, "0");
    ItemSetText(dialog, kJdNew2, "");
    for (int id : {kJdPos1, kJdNew1})
      platform::ShowWindow(platform::GetDlgItem(dialog, id), platform::SW_HIDE);
    if (t->isThetaOnly())
      ItemSetText(dialog, kJdLabel, "New Position \xB0");
    else if (d.mmUnits)
      ItemSetText(dialog, kJdLabel, "New Position (mm)");
  } else if (t != nullptr && t->isXaxisOnly()) {
    ItemSetText(dialog, kJdNew1, "");
    ItemSetText(dialog, kJdNew2, "0");
    for (int id : {kJdPos2, kJdNew2})
      platform::ShowWindow(platform::GetDlgItem(dialog, id), platform::SW_HIDE);
    if (d.mmUnits) ItemSetText(dialog, kJdLabel, "New Position (mm)");
  } else {
    if (d.mmUnits) ItemSetText(dialog, kJdLabel, "New Position (mm)");
    JdClearEdits(dialog);
  }
  g_jdFilter = platform::AddThreadMessageFilter(JdFilter);
  // The Z jog mode: the Z stage's alternate keys move it, each key telling
  // the hidden edit 3085, whose change runs one tick of the Z jog.
  ZStage_Class* z = ActiveZStage();
  KBMove_Class* zJog = CurrentZStageJog();
  // The Z jog runs beside the translator's arrow keys, so it is set up with the alternate keys.
  // Setting g_jdZ here is what makes JdEndZJog undo the hook and the hardware action later.
  if (d.zJogMode != 0 && z != nullptr && z->present && zJog != nullptr) {
    g_jdZ = z;
    HardwareActionStart("", 1, 0);
    zJog->InitZStage(1, platform::GetDlgItem(dialog, kJdZNotify), dialog);
    std::string text;
    ZStage_StatusText(text);
    ItemSetText(dialog, kJdZStatus, text);
  }
  if (!d.Extended) {
    for (int id : {kJdList, kJdGoto, kJdClear, kJdSave, kJdIncrement, 28047, kJdUnit})
      platform::ShowWindow(platform::GetDlgItem(dialog, id), platform::SW_HIDE);
    for (int id : kJdArrows)
      platform::ShowWindow(platform::GetDlgItem(dialog, id), platform::SW_HIDE);
  }
  JdFillList(dialog, d);
  // OffsetMode 0 turns the offsets off, and a value with bit 2 set, such as 2 or 3, turns them on
  // at opening. With 1 the choice from the previous run of the dialog is kept.
  d.showOffsets = d.OffsetMode >= 1 && ((d.OffsetMode & 2) != 0 || d.showOffsets) ? 1 : 0;
  ItemSetCheck(dialog, kJdOffsetMode, d.showOffsets);
  JdDisplay(dialog, d);
  d.busy[0] = d.busy[1] = d.busy[2] = 0;
  // The poll runs only if the joystick was captured before the dialog opened; a later capture
  // starts no timer in this run.
  if (j.captured) platform::SetTimer(dialog, kJdJoystickTimer, 50, nullptr);
}

// The busy test comes before the deflection is worked out, because JoystickDeflection advances the
// shared repeat counters. A poll dropped while busy therefore does not count toward the
// acceleration.
void JdJoystickPoll(HWND dialog, JoystickDlg_Class& d) {
  if (!JoystickShared().captured || JdBusy(d)) return;
  platform::JoystickReading r;
  if (!platform::JoystickRead(&r)) return;
  const JoystickJog jog = d.JoystickDeflection(r.x, r.y);
  if (jog.direction == 0) return;
  if (d.trace) LogMessageS(StrPrintf("J %i,%i,%.1f", jog.direction, jog.window, jog.speed));
  JdJog(dialog, d, jog.direction, jog.speed);
}

void JdCommand(HWND dialog, JoystickDlg_Class& d, int id) {
  Translator_Class* t = JdTranslator(d);
  // This also drops OK and Cancel while a move or a Z tick is running.
  if (t == nullptr || JdBusy(d)) return;
  // Turns the control id into an index of the arrow tables, or -1 for other controls. The arrows
  // are handled after the switch, whose default lets them through.
  const int arrow = [&] {
    for (int i = 0; i < 8; ++i)
      if (kJdArrows[i] == id) return i;
    return -1;
  }();
  switch (id) {
    case kJdHome: {
      d.busy[1] = 1;
      ItemSetText(dialog, kJdStatus, "Homing Translator ...");
      JdEnable(dialog, false);
      const int r = t->HomeAndFinish(0);
      ItemSetText(dialog, kJdStatus, "Moving Translator ...");
      // The move after a successful homing goes to the user origin, which differs from the
      // absolute zero when a user offset is set. A failed homing skips it.
      if (r) t->uMoveTo(0, 0, 0);
      JdEnable(dialog, true);
      d.busy[1] = 0;
      JdDisplay(dialog, d);
      JdClearEdits(dialog);
      return;
    }
    case kJdMoveTo: {
      d.busy[1] = 1;
      ItemSetText(dialog, kJdStatus, "Moving Translator ...");
      JdReadNew(dialog, d);
      // The check is made in user coordinates, in cm. After a refusal the edits keep their text so
      // that the entry can be corrected, while a move clears them.
      if (t->uIsValid(d.newPos[0], d.newPos[1])) {
        JdEnable(dialog, false);
        t->uMoveTo(d.newPos[0], d.newPos[1], 0);
        JdEnable(dialog, true);
        JdClearEdits(dialog);
      } else {
        ShowErrorBox(kJdOutside);
      }
      d.busy[1] = 0;
      JdDisplay(dialog, d);
      return;
    }
    case kJdZeroOffset:
      d.showOffsets = 0;
      ItemSetCheck(dialog, kJdOffsetMode, 0);
      t->SetUserOffset(0, 0);
      JdDisplay(dialog, d);
      return;
    // Changes only what the arrows do and what is displayed; the user offset itself stays as it
    // is. The zero offset button above also resets the offset.
    case kJdOffsetMode:
      d.showOffsets = ItemGetCheck(dialog, kJdOffsetMode) ? 1 : 0;
      JdDisplay(dialog, d);
      return;
    case kJdSave:
      if (!d.Extended) return;
      d.ListSave();
      JdFillList(dialog, d);
      JdDisplay(dialog, d);
      return;
    case kJdClear:
      if (!d.Extended) return;
      d.ListClear(JdSelected(dialog));
      JdFillList(dialog, d);
      JdDisplay(dialog, d);
      return;
    case kJdGoto:
      if (!d.Extended) return;
      d.busy[1] = 1;
      d.ListGoto(JdSelected(dialog));
      d.busy[1] = 0;
      JdFillList(dialog, d);
      JdDisplay(dialog, d);
      return;
    case IDOK:
      JdReadNew(dialog, d);
      d.showOffsets = ItemGetCheck(dialog, kJdOffsetMode) ? 1 : 0;
      // An invalid destination leaves the dialog open. Two empty edits give the present position,
      // so a plain OK asks for a move to where the stage already is.
      if (!t->uIsValid(d.newPos[0], d.newPos[1])) {
        ShowErrorBox(kJdOutside);
        JdDisplay(dialog, d);
        return;
      }
      // The destination was read before this point, because the edits belong to the dialog being
      // ended. The filter, the timer and the Z jog are stopped before the move starts, and the
      // progress text goes to the hardware window's status instead of the dialog's.
      JdEndRun(dialog, IDOK);
      JdEndZJog(d);
      if (!JdBusy(d)) {
        HardwareStatusText("Moving Translator ...");
        t->uMoveTo(d.newPos[0], d.newPos[1], 0);
      }
      return;
    case IDCANCEL:
      JdEndRun(dialog, IDCANCEL);
      JdEndZJog(d);
      return;
    case kJdZNotify:
      // busy[2] keeps keys, polls and further commands out while the tick moves the Z stage.
      if (g_jdZ != nullptr && CurrentZStageJog() != nullptr) {
        d.busy[2] = 1;
        CurrentZStageJog()->Tick(0, 0);
        ItemSetText(dialog, kJdStatus, StrPrintf("Z = %7.4f", g_jdZ->CurPos(1)));
        d.busy[2] = 0;
      }
      return;
    default: break;
  }
  if (arrow >= 0 && d.Extended) {
    d.busy[1] = 1;
    // The user position is taken before the offset is changed, because the offset mode moves back
    // to these same user coordinates.
    double x = t->uGetPos(1), y = t->uGetPos(2);
    // Called here for the increment, so a value just typed counts for this press.
    JdReadNew(dialog, d);
    if (!d.showOffsets) {
      // An arrow lowers the coordinate in its own direction: from x 1.0 with an increment of 0.1,
      // the right button asks for 0.9 and leaves y alone.
      x -= kJdArrowDx[arrow] * d.jogIncrement[0];
      y -= kJdArrowDy[arrow] * d.jogIncrement[1];
    } else {
      double o1 = 0, o2 = 0;
      t->GetUserOffset(&o1, &o2);
      // Shifting the offset and then moving to the unchanged user coordinates moves the stage by
      // one increment while the displayed position stays the same.
      t->SetUserOffset(o1 + kJdArrowDx[arrow] * d.jogIncrement[0],
                       o2 + kJdArrowDy[arrow] * d.jogIncrement[1]);
    }
    JdEnable(dialog, false);
    t->uMove(x, y, 0);
    JdEnable(dialog, true);
    d.busy[1] = 0;
    JdDisplay(dialog, d);
    JdClearEdits(dialog);
  }
}

INT_PTR JoystickDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  JoystickDlg_Class* d = g_jdRun;
  if (d == nullptr) return 0;
  switch (msg) {
    case WM_INITDIALOG: JdInit(dialog, *d); return 1;
    case WM_TIMER:
      if (wp == kJdJoystickTimer) JdJoystickPoll(dialog, *d);
      return 1;
    case WM_COMMAND: JdCommand(dialog, *d, LOWORD(wp)); return 1;
    default: (void)lp; return 0;
  }
}

}  // namespace

// The cleanup after the dialog returns covers an end that did not pass through JdEndRun; after a
// normal end it finds the filter id 0 and g_jdZ null. The result is 1 whichever button closed the
// dialog.
int JoystickDialogShow(JoystickDlg_Class& d) {
  JoystickDlg_Class* outer = g_jdRun;
  g_jdRun = &d;
  platform::DialogBoxParam(d.templateName, HardwareMainWindow.load(), JoystickDlgProc, 0);
  if (g_jdFilter > 0) platform::RemoveThreadMessageFilter(g_jdFilter);
  g_jdFilter = 0;
  JdEndZJog(d);
  g_jdRun = outer;
  return 1;
}
