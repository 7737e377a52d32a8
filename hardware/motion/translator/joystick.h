// The translator move dialog's object: the active translator moved to typed
// coordinates, homed, jogged by the arrow keys, a joystick or the arrow
// buttons, a short list of stored stage positions, and the offset mode
// that gives the current spot new user coordinates. One object per
// translator set (the first also serves the single-stage translator).
//
// Jog directions: 1 right, 2 right and up, 3 up, 4 up and left, 5 left,
// 6 left and down, 7 down, 8 down and right.
#pragma once
#include <string>

class Translator_Class;

// The joystick and key-jog settings shared by the three dialog objects.
struct JoystickSettings {
  int enabled = 1;
  int captureTried = 0, captured = 0;
  float windowRadius[20] = {2000, 8400, 14800, 21200, 27600, 31000};
  float windowSpeed[20] = {0, 1, 10, 20, 50, 100};
  int windowCount = 6;
  int move45Window = 20000;
  int kAccelCount = 5;
  float kAccelSpeed = 1000.0f;
  int jAccelCount = 10;
  float jAccelSpeed = 1000.0f;
  int lastKeyDirection = -1, keyRepeatCount = 0;
  int lastJoyDirection = -1, joyRepeatCount = 0;
};
JoystickSettings& JoystickShared();

// One stored stage position of the list.
struct JoystickListEntry {
  int label = -1;
  double x = 0, y = 0;
};

// A joystick deflection's jog: 0 direction in the dead zone (no move).
struct JoystickJog {
  int direction = 0;
  int window = 0;
  float speed = 0;
};

class JoystickDlg_Class {
 public:
  std::string templateName = "JOYSTICK_DLG";
  int available = 0;
  int Keyboard = 1;
  int OffsetMode = 0;
  int showOffsets = 0;
  int trace = 0;
  int mmUnits = 0;
  int zJogMode = 1;
  int Extended = 0;
  int busy[3] = {0, 0, 0};
  // The dialog was opened from the keyboard jog (Ctrl+Shift+J): the jog
  // objects leave the keys to it.
  int openedFromKeyboard = 0;
  double newPos[2] = {0, 0};
  double jogIncrement[2] = {0.1, 0.1};
  int listCount = 0;
  static constexpr int kListCapacity = 20;
  JoystickListEntry list[kListCapacity];
  float dirVector[9][2] = {};
  Translator_Class* translator = nullptr;

  // The jog of a joystick position (0..65535 on both axes), with the
  // shared repeat counters.
  JoystickJog JoystickDeflection(int x, int y);
  // The speed of an arrow key held in a direction; repeat: the message
  // is an auto-repeat.
  float KeySpeed(int direction, bool repeat);
  // Ends a key's repeat (its key-up).
  void KeyUp();
  // One jog of the translator in a direction at a speed (offset mode
  // shifts the user coordinates instead of the shown ones): 1 moved or
  // nothing to do, 0 refused.
  int JogMove(int direction, float speed);
  // The position list: Save inserts the stage position at the top with a
  // new label, Clear removes the entry at index, Goto moves there.
  void ListSave();
  void ListClear(int index);
  int ListGoto(int index);
  // The text of a list entry ("A:  1.0000, 2.0000 cm").
  std::string ListEntryText(int index) const;
};

// Configures a dialog object and the shared settings from hardware.cnf
// (section "JoyStick" and the set's joystick section); n is the set.
void JoyStickConfig(int keep, const std::string& section, Translator_Class* translator, int n);
JoystickDlg_Class& JoystickDialogObject(int n);
JoystickDlg_Class* CurrentJoystickDialog();
void CurrentJoystickDialogSet(JoystickDlg_Class* d);

// Shows the move dialog for the active translator (template name):
// "Hardware not initialized" and 1 before the initialisation, 0 when the
// dialog is not available, else 1 after it closed.
int JoystickMove(const char* templateName);
// Captures the PC joystick (polled every 50 ms while the dialog is open).
void JoystickCapture();
// Runs the dialog modally over the main window; 1 after it closed.
int JoystickDialogShow(JoystickDlg_Class& d);
// The keyboard jog's request (Ctrl+Shift+J in debug mode): the dialog,
// marked as opened from the keyboard.
void JoystickMoveFromKeyboard();
// The remote command "joystickmove".
void DDE_JoystickMove();

// Back to the start (tests).
void ResetJoystick();
