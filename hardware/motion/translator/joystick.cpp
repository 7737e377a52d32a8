/*
 * Turns joystick deflections and held keys into jog moves of a translator, and keeps a short list
 * of saved positions for each of three dialogs. JoyStickConfig has to run first: it ties a dialog
 * to its translator and fills the jog units, direction vectors and speed windows from the
 * configuration file. JoystickDeflection and KeySpeed work out a speed factor, and JogMove
 * multiplies it by the direction vector and the jog unit to get the step. The speed windows,
 * acceleration values and repeat counters are one set shared by the three dialogs, so configuring
 * one dialog changes them for the others.
 */
#include "hardware/motion/translator/joystick.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/translator/translator.h"
#include "platform/profile.h"
#include "platform/ui/joystick.h"

namespace {

JoystickSettings g_joySettings;
JoystickDlg_Class g_joyDialogs[3];
JoystickDlg_Class* g_joyCurrent = &g_joyDialogs[0];

// Indexed by direction: 0 is no movement, 1 to 8 go round in steps of 45 degrees. Diagonals carry
// a full 1 on both axes, so a diagonal jog moves each axis as far as a straight one does.
constexpr float kJoyBaseVectors[9][2] = {{0, 0}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1},
                                         {1, 0}, {1, 1},  {0, 1},   {-1, 1}};
constexpr double kJoyDeg = 180.0 / 3.14159265358979323846;

// The last section with a non-empty value wins, so the order of the list is the order of
// precedence; def counts only when no section has one. Returns the number of fields converted, and
// fields not converted keep their old values. The format must match the pointer types, because
// sscanf cannot check them.
template <typename... T>
int ScanJoyMerged(const std::vector<std::string>& sections, const char* key, const char* def,
                  const char* format, T*... out) {
  std::string t;
  for (const std::string& s : sections) {
    const std::string v = HardwareCnfGetS(s, key, "");
    if (!v.empty()) t = v;
  }
  if (t.empty()) t = def;
  if (t.empty()) return 0;
  const int n = std::sscanf(t.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

bool JoySectionHasKeys(const std::string& section) {
  // Only the first character matters, so a small buffer is enough even for a long section; it
  // starts zeroed so that an unread section counts as empty.
  char first[64] = {};
  platform::ProfileGetSection(section.c_str(), first, sizeof first, HardwareCnfPath());
  return first[0] != '\0';
}

void JoyResetWindows(JoystickSettings& j) {
  const JoystickSettings fresh;
  for (int i = 0; i < 20; ++i)
    j.windowRadius[i] = fresh.windowRadius[i], j.windowSpeed[i] = fresh.windowSpeed[i];
  j.windowCount = 6;
}

// Counts like spreadsheet columns: 0 is A, 25 is Z, 26 is AA, 52 is BA.
std::string JoyLabel(int n) {
  if (n < 26) return std::string(1, static_cast<char>('A' + n));
  std::string t;
  t += static_cast<char>(64 + (n / 26) % 26);
  t += static_cast<char>('A' + n % 26);
  return t;
}

}  // namespace

JoystickSettings& JoystickShared() { return g_joySettings; }
// Dialogs are numbered from 1; a number outside 1 to 3 gives the first one.
JoystickDlg_Class& JoystickDialogObject(int n) {
  return g_joyDialogs[n >= 1 && n <= 3 ? n - 1 : 0];
}
JoystickDlg_Class* CurrentJoystickDialog() { return g_joyCurrent; }
void CurrentJoystickDialogSet(JoystickDlg_Class* d) { g_joyCurrent = d; }

void JoyStickConfig(int keep, const std::string& section, Translator_Class* t, int n) {
  JoystickDlg_Class& d = JoystickDialogObject(n);
  JoystickSettings& j = g_joySettings;
  d.translator = t;
  // A nonzero keep carries the saved positions over a new configuration.
  if (keep == 0) {
    d.listCount = 0;
    for (JoystickListEntry& e : d.list) e = JoystickListEntry{};
  }
  if (t != nullptr) {
    Translator_Class* active = ActiveTranslator() != nullptr ? ActiveTranslator() : t;
    // A missing axis gets the unit 0, so JogMove computes no step for it whatever the direction.
    // An R-Theta stage gets one unit for both axes, taken from the active translator, or from t
    // when none is active.
    if (t->isThetaOnly() || t->isYaxisOnly()) {
      t->jogUnit[0] = 0, t->jogUnit[1] = t->StepSize2();
    } else if (t->isXaxisOnly()) {
      t->jogUnit[0] = t->StepSize1(), t->jogUnit[1] = 0;
    } else if (t->isRTheta()) {
      t->jogUnit[0] = t->jogUnit[1] = active->StepSize1();
    } else {
      t->jogUnit[0] = t->StepSize1(), t->jogUnit[1] = t->StepSize2();
    }
  }
  // The defaults must be back before the file is read, since the loop below overwrites only the
  // rows it finds and rows of an earlier configuration would otherwise remain.
  JoyResetWindows(j);
  d.available = 1;
  d.Keyboard = 1;
  if (!JoySectionHasKeys(section)) {
    d.available = 0;
  } else {
    // Writes default rows only up to the first one already in the file, so a table of three
    // windows is not padded to six.
    for (int i = 0; i < 6; ++i) {
      const std::string key = StrPrintf("MoveWindow%d", i + 1);
      if (!HardwareCnfGet("JoyStick", key.c_str(), "").empty()) break;
      HardwareCnfPut("JoyStick", key.c_str(),
                     StrPrintf("%f,%f", j.windowRadius[i], j.windowSpeed[i]).c_str());
    }
    HardwareCnfPutIfMissing("JoyStick", "Move45Window", StrPrintf("%i", j.move45Window).c_str());
    HardwareCnfPutIfMissing("JoyStick", "K_Acceleration",
                            StrPrintf("%i,%f", j.kAccelCount, j.kAccelSpeed).c_str());
    HardwareCnfPutIfMissing("JoyStick", "J_Acceleration",
                            StrPrintf("%i,%f", j.jAccelCount, j.jAccelSpeed).c_str());
    HardwareCnfPutIfMissing("JoyStick", "ExJoyStick", platform::JoystickPresent() ? "1" : "0");
    HardwareCnfPutIfMissing("JoyStick", "mmUnits", "0");
  }
  j.enabled = std::atoi(HardwareCnfGet("JoyStick", "ExJoyStick", "0").c_str());
  // The dialog's own section comes second and therefore overrides the common JoyStick section.
  const std::vector<std::string> merged = {"JoyStick", section};
  ScanJoyMerged(merged, "OffsetMode", "", "%d", &d.OffsetMode);
  d.showOffsets = d.OffsetMode;
  int read = 0;
  // The rows must be numbered without gaps: the first missing one ends the table. With no row at
  // all the six defaults stay.
  for (int i = 0; i < 19; ++i) {
    float r = 0, s = 0;
    const std::string t2 = HardwareCnfGet("JoyStick", StrPrintf("MoveWindow%d", i + 1).c_str(), "");
    if (t2.empty()) break;
    std::sscanf(t2.c_str(), "%f,%f", &r, &s);
    j.windowRadius[i] = r, j.windowSpeed[i] = s;
    ++read;
  }
  if (read > 0) j.windowCount = read;
  ScanJoyMerged({"JoyStick"}, "Move45Window", "", "%i", &j.move45Window);
  ScanJoyMerged({"JoyStick"}, "K_Acceleration", "", "%i,%f", &j.kAccelCount, &j.kAccelSpeed);
  ScanJoyMerged({"JoyStick"}, "J_Acceleration", "", "%i,%f", &j.jAccelCount, &j.jAccelSpeed);
  // Both counts are divisors in KeySpeed and JoystickDeflection, so they must not be 0.
  if (j.kAccelCount < 1) j.kAccelCount = 1;
  if (j.jAccelCount < 1) j.jAccelCount = 1;
  int swap = 0;
  ScanJoyMerged(merged, "SwapXY", "0", "%i", &swap);
  float sx = 1, sy = 1;
  ScanJoyMerged(merged, "Direction", "1.0,1.0", "%f,%f", &sx, &sy);
  // Only the sign of the setting is used; its size does not scale the jog.
  sx = sx < 0 ? -1.0f : 1.0f;
  sy = sy < 0 ? -1.0f : 1.0f;
  double v = 1;
  ScanJoyMerged(merged, "Keyboard", "1", "%lf", &v);
  d.Keyboard = static_cast<int>(v);
  v = 0;
  ScanJoyMerged(merged, "mmUnits", "0", "%lf", &v);
  d.mmUnits = static_cast<int>(v);
  ScanJoyMerged(merged, "Extended", "0", "%d", &d.Extended);
  d.jogIncrement[0] = d.jogIncrement[1] = 0.1;
  // One number sets both axes. The second scan then splits a pair separated by a blank: 0.2 0.5
  // first gives 0.2 for both, then 0.2 and 0.5.
  if (ScanJoyMerged(merged, "ArrowOffset", "", "%lf", &d.jogIncrement[0]) == 1)
    d.jogIncrement[1] = d.jogIncrement[0];
  ScanJoyMerged(merged, "ArrowOffset", "", "%lf %lf", &d.jogIncrement[0], &d.jogIncrement[1]);
  for (int i = 0; i < 9; ++i) {
    const float x = sx * kJoyBaseVectors[i][0], y = sy * kJoyBaseVectors[i][1];
    // The signs are applied before the swap, so with SwapXY the first Direction value acts on axis
    // 2. With Direction -1,1 and the swap, direction 1 changes from (-1, 0) to (0, 1).
    d.dirVector[i][0] = swap ? y : x;
    d.dirVector[i][1] = swap ? x : y;
  }
}

// ---- jog computations ----

JoystickJog JoystickDlg_Class::JoystickDeflection(int x, int y) {
  JoystickSettings& j = g_joySettings;
  JoystickJog out;
  // The stick's centre is 0x8000 on both axes; y is inverted so that smaller values count as 90
  // degrees.
  const double dy = 0x8000 - y, dx = x - 0x8000;
  double angle = std::atan2(dy, dx) * kJoyDeg;
  if (angle < 0) angle += 360;
  const double r = std::sqrt(dx * dx + dy * dy);
  // The dead zone is a square, not a circle. Entering it clears the repeat state, so the next
  // deflection starts without acceleration.
  if (std::fabs(dx) < j.windowRadius[0] && std::fabs(dy) < j.windowRadius[0]) {
    j.joyRepeatCount = 0, j.lastJoyDirection = -1;
    return out;
  }
  // Near the centre only the four straight directions are given, each 90 degrees wide; diagonals
  // need a larger deflection.
  if (r < j.move45Window) {
    if (angle >= 315 || angle < 45)
      out.direction = 1;
    else if (angle < 135)
      out.direction = 3;
    else if (angle < 225)
      out.direction = 5;
    else
      out.direction = 7;
  } else {
    // Adding 22.5 centres each sector on its direction, and the remainder wraps the end of the
    // circle: 350 degrees gives 372.5 / 45, floor 8, remainder 0, direction 1.
    out.direction = static_cast<int>(std::floor((angle + 22.5) / 45.0)) % 8 + 1;
  }
  // Window 0 is the dead zone, so the search starts at 1. It stops at the first radius that
  // reaches r, or at the last window, whose radius is not compared.
  int i = 1;
  while (i < j.windowCount - 1 && j.windowRadius[i] < r) ++i;
  out.window = i;
  // Speed builds up only while the stick stays in the outermost window in one direction. The
  // division is whole-number: with jAccelCount 10, the tenth repeat adds the first jAccelSpeed.
  if (i == j.windowCount - 1 && out.direction == j.lastJoyDirection) {
    j.joyRepeatCount += 1;
    out.speed =
        j.windowSpeed[i] + static_cast<float>(j.joyRepeatCount / j.jAccelCount) * j.jAccelSpeed;
  } else {
    j.lastJoyDirection = out.direction, j.joyRepeatCount = 0;
    out.speed = j.windowSpeed[i];
  }
  return out;
}

// Held keys climb the window speeds and then go beyond them. With kAccelCount 5 and 6 windows,
// repeats 0 to 4 use windowSpeed[1], 20 to 24 use windowSpeed[5], and 25 adds one kAccelSpeed to
// that. The limit on m stops the growth at five times kAccelSpeed.
float JoystickDlg_Class::KeySpeed(int direction, bool repeat) {
  JoystickSettings& j = g_joySettings;
  int n = 0;
  if (direction == j.lastKeyDirection && repeat) {
    n = j.keyRepeatCount + 1;
  } else {
    j.lastKeyDirection = direction;
  }
  j.keyRepeatCount = n;
  int m = n / j.kAccelCount + 1;
  if (m < j.windowCount) return j.windowSpeed[m];
  if (m > j.windowCount + 4) m = j.windowCount + 4;
  return j.windowSpeed[j.windowCount - 1] +
         static_cast<float>(m - j.windowCount + 1) * j.kAccelSpeed;
}

void JoystickDlg_Class::KeyUp() {
  g_joySettings.keyRepeatCount = 0;
  // -1 matches no direction, so the next key press starts again at the lowest speed.
  g_joySettings.lastKeyDirection = -1;
}

int JoystickDlg_Class::JogMove(int direction, float speed) {
  Translator_Class* t = translator != nullptr ? translator : ActiveTranslator();
  // Nothing to do counts as success; the range check also keeps direction inside dirVector.
  if (t == nullptr || direction < 1 || direction > 8) return 1;
  busy[1] = 1;
  const double dx = dirVector[direction][0] * t->jogUnit[0] * speed;
  const double dy = dirVector[direction][1] * t->jogUnit[1] * speed;
  const double u1 = t->uGetPos(1), u2 = t->uGetPos(2);
  int r = 1;
  // The target is checked for both modes, so a jog that shifts the offset keeps to the same limits
  // as a plain one.
  if (!t->uIsValid(u1 + dx, u2 + dy)) {
    ShowErrorBox("Translator position is outside the valid range");
    r = 0;
  } else if (showOffsets == 0) {
    r = t->uMoveTo(u1 + dx, u2 + dy, 0);
  } else if (dx != 0 || dy != 0) {
    // With offsets shown, the jog goes into the user offset and the translator is sent to the same
    // user coordinates as before. The displayed position stays while the stage moves.
    double o1 = 0, o2 = 0;
    t->GetUserOffset(&o1, &o2);
    t->SetUserOffset(o1 - dx, o2 - dy);
    r = t->uMoveTo(u1, u2, 0);
  }
  busy[0] = busy[1] = busy[2] = 0;
  return r;
}

// ---- the position list ----

void JoystickDlg_Class::ListSave() {
  Translator_Class* t = translator != nullptr ? translator : ActiveTranslator();
  if (t == nullptr) return;
  // A new label is one above the largest in use, so no two entries share one; an empty list starts
  // at 0, shown as A.
  int largest = -1;
  for (int i = 0; i < listCount; ++i) largest = list[i].label > largest ? list[i].label : largest;
  // Shifting from the end keeps entries from being overwritten before they are copied; in a full
  // list the last one drops out.
  for (int i = kListCapacity - 1; i > 0; --i) list[i] = list[i - 1];
  list[0] = JoystickListEntry{largest + 1, t->aGetPos(1), t->aGetPos(2)};
  listCount = listCount + 1 > kListCapacity ? kListCapacity : listCount + 1;
}

void JoystickDlg_Class::ListClear(int index) {
  if (index < 0 || index >= listCount) return;
  for (int i = index; i < kListCapacity - 1; ++i) list[i] = list[i + 1];
  list[kListCapacity - 1] = JoystickListEntry{};
  listCount = listCount - 1 < 0 ? 0 : listCount - 1;
}

int JoystickDlg_Class::ListGoto(int index) {
  Translator_Class* t = translator != nullptr ? translator : ActiveTranslator();
  if (t == nullptr || index < 0 || index >= listCount) return 0;
  const JoystickListEntry e = list[index];
  // The chosen entry moves to the front, so going to index 2 of A B C D leaves C A B D. This
  // happens before the move and stays even if the move fails.
  for (int i = index; i > 0; --i) list[i] = list[i - 1];
  list[0] = e;
  return t->aMove(e.x, e.y, 0);
}

std::string JoystickDlg_Class::ListEntryText(int index) const {
  if (index < 0 || index >= listCount) return "";
  const JoystickListEntry& e = list[index];
  Translator_Class* t = translator != nullptr ? translator : ActiveTranslator();
  double o1 = 0, o2 = 0;
  // Entries are stored in the aGetPos coordinates; adding the present difference shows them in
  // user coordinates, so the text follows a changed offset. An entry at 1.5 with a difference of
  // 0.5 reads 2.0000 cm, or 20.000 mm.
  if (t != nullptr) o1 = t->uGetPos(1) - t->aGetPos(1), o2 = t->uGetPos(2) - t->aGetPos(2);
  if (mmUnits)
    return StrPrintf("%s:  %.3f, %.3f mm", JoyLabel(e.label).c_str(), (e.x + o1) * 10,
                     (e.y + o2) * 10);
  return StrPrintf("%s:  %.4f, %.4f cm", JoyLabel(e.label).c_str(), e.x + o1, e.y + o2);
}

// ---- the dialog's entry ----

int JoystickMove(const char* templ) {
  if (notinitall()) {
    ShowErrorBox("Hardware not initialized");
    // Answers 1 because the error is already shown; 0 would make DDE_JoystickMove reply that there
    // is no joystick.
    return 1;
  }
  JoystickDlg_Class* d = CurrentJoystickDialog();
  d->templateName = templ;
  if (!d->available) return 0;
  JoystickSettings& j = g_joySettings;
  if (j.enabled && !j.captureTried) JoystickCapture();
  HardwareAction action("", 1, 0);
  return JoystickDialogShow(*d);
}

void JoystickCapture() {
  JoystickSettings& j = g_joySettings;
  // Marked as tried before the checks, so a missing joystick is reported once and not at each
  // opening of the dialog.
  j.captureTried = 1, j.captured = 0;
  if (!j.enabled) return;
  if (!platform::JoystickPresent()) {
    ShowErrorBox("No Joystick is connected to the System!");
    return;
  }
  j.captured = 1;
}

void JoystickMoveFromKeyboard() {
  JoystickDlg_Class* d = CurrentJoystickDialog();
  if (d == nullptr || !d->available) return;
  JoystickSettings& j = g_joySettings;
  if (j.enabled && !j.captureTried) JoystickCapture();
  d->openedFromKeyboard = 1;
  JoystickDialogShow(*d);
  d->openedFromKeyboard = 0;
}

void DDE_JoystickMove() {
  if (JoystickMove("JOYSTICK_DLG") == 0) DDE_Return = "no joystick";
}

void ResetJoystick() {
  g_joySettings = JoystickSettings{};
  for (JoystickDlg_Class& d : g_joyDialogs) d = JoystickDlg_Class{};
  // The dialog objects are reset in place, so pointers to them stay valid, but their saved
  // positions and translator links are gone until the next JoyStickConfig.
  g_joyCurrent = &g_joyDialogs[0];
}
