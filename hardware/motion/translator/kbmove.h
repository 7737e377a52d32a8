// Keyboard jogging of the sample stages: while an alignment or a signal
// display runs, the arrow keys (or four alternate letter keys) jog the
// translator, the Z stage or the tilt stage, Ctrl and Shift choosing a
// larger step. KBMove_Class holds one stage's key sets, levels and speed
// tables and turns the keys pressed into a jog; TranslatorJog_Class is the
// translator's, ZStageJog_Class the Z stage's and TiltJog_Class the tilt
// stage's.
//
// The keys come from a key filter of the program's own message pump (the
// key-down messages of the user-interface thread), shared by every jog
// object and counted: the first InitHook installs it, the last UnHook
// removes it. No system-wide hook is used.
#pragma once
#include <string>

class Translator_Class;
class ZStage_Class;
class SampleTilt_Class;

class KBMove_Class {
 public:
  KBMove_Class() = default;
  virtual ~KBMove_Class() = default;

  // Slot order.
  virtual int OnKey(int vk);
  virtual int Tick(int arg, int stop);
  virtual void SetDefaultKeys() {}

  int KBMoveConfig(const std::string& section);
  int InitHook(int alternate, void* window);
  int UnHook();
  int ComputeJog(double* d1, double* d2, int maxLevel, int useModifiers);
  int KeyCodesText(std::string* text) const;
  int BindTranslator(Translator_Class* translator);
  void InitTranslator(int alternate, void* target, void* window);
  // The Z stage's and the tilt stage's jog objects: bound to their stage
  // (widths from its fine search step and range, its section's settings),
  // and started while the active stage is present and searches (its mode
  // 0 or more); target is the window told of each Z jog key ("a" down,
  // "b" up).
  int BindZStage(ZStage_Class* stage);
  int BindTilt(SampleTilt_Class* stage);
  void InitZStage(int alternate, void* target, void* window);
  void InitTilt(int alternate, void* target, void* window);

  std::string name = "Default";
  int alt = 0;
  // Levels 0..3: axis 1 normal, axis 1 alternate, axis 2 normal, axis 2
  // alternate.
  double speed[4][4] = {{0, 1, 10, 50}, {0, 1, 10, 50}, {0, 1, 10, 50}, {0, 1, 10, 50}};
  double KeyMoveDir1 = 1.0, KeyMoveDir2 = 1.0;
  // Axis 1 normal, axis 1 alternate, axis 2 normal, axis 2 alternate.
  double width[4] = {0.01, 0.01, 0.01, 0.01};
  void* target = nullptr;
  int altUsed1 = 0, altUsed2 = 0;
  // bitA, bitB, stateA, stateB of each axis.
  int altInputs1[4] = {-1, -1, 1, 1}, altInputs2[4] = {-1, -1, 1, 1};
  int probeMode = 0;
  int pending1 = 0, pending2 = 0;
  int effective1 = 0, effective2 = 0;
  int enabled = 0;
  int keyUp = 0, keyDown = 0, keyLeft = 0, keyRight = 0;
  int altUp = 0, altDown = 0, altLeft = 0, altRight = 0;
  int defUp = 0, defDown = 0, defLeft = 0, defRight = 0;
  int KBModeKey1 = 0, KBModeKey2 = 0;
  int jogCount = 0;
  int joystickRequest = 0;
  // The translator this object jogs (the active one when null).
  Translator_Class* translator = nullptr;
  // The stages the Z and tilt jog objects drive.
  ZStage_Class* zStage = nullptr;
  SampleTilt_Class* tilt = nullptr;

  // Clears the levels, the count and the joystick request.
  void JogStateClear();
};

class TranslatorJog_Class : public KBMove_Class {
 public:
  TranslatorJog_Class() { SetDefaultKeys(); }
  int OnKey(int vk) override;
  int Tick(int arg, int stop) override;
  void SetDefaultKeys() override;

 private:
  // The directions of the last refused jog: a refused direction is
  // reported once and not tried again until a key changes it.
  int refused1_ = 0, refused2_ = 0;
};

// The Z stage's jog: Left lowers (level -1, -2 with Shift or Ctrl, -3 with
// both), Right raises; above the last alignment position the fastest
// level is 2. The first argument of Tick forces a jog while not enabled.
class ZStageJog_Class : public KBMove_Class {
 public:
  ZStageJog_Class() { SetDefaultKeys(); }
  int OnKey(int vk) override;
  int Tick(int force, int stop) override;
  void SetDefaultKeys() override;
};

// The tilt stage's jog, in sample coordinates: Right and Left tilt about
// X (-, +), Down and Up about Y (+, -).
class TiltJog_Class : public KBMove_Class {
 public:
  TiltJog_Class() { SetDefaultKeys(); }
  int OnKey(int vk) override;
  int Tick(int force, int stop) override;
  void SetDefaultKeys() override;
};

// The jog objects of translators 1, 2, 3 (the first also serves the
// single-stage translator) and the current one of each stage kind.
TranslatorJog_Class& TranslatorJogObject(int n);
KBMove_Class* CurrentTranslatorJog();
void CurrentTranslatorJogSet(KBMove_Class* jog);
KBMove_Class* CurrentZStageJog();
KBMove_Class* CurrentTiltJog();
// The jog objects of Z stages and tilt stages 1, 2, 3; the current one of
// each kind follows the active stage.
ZStageJog_Class& ZStageJogObject(int n);
TiltJog_Class& TiltJogObject(int n);
void CurrentZStageJogSet(KBMove_Class* jog);
void CurrentTiltJogSet(KBMove_Class* jog);
// The number of jog objects using the key filter.
int KbrdHookCount();
// The key filter's handling of one key-down: offered to the current Z
// stage, tilt and translator jog objects; true when one took it.
bool KBMoveKeyDown(int vk);
// A key-down that reached a window on another thread than the key
// filter's (an alignment a remote command runs): handed to the jogs, which
// take it on the filter's thread at their next tick. False when there is
// no filter or it is this thread's, which has seen the key already.
bool KBMoveKeyToHookThread(int vk);
// The keys handed over so far, offered to the jogs (KBMoveKeyDown); each
// jog's tick calls it first.
void KBMoveTakeHandedKeys();

// The remote command "kbmovecodes".
void DDE_KBMoveCodes();

// Back to the start (tests).
void ResetKBMove();
