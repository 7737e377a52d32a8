/*
 * Turns key presses into small stage moves in two steps: a key only stores a signed level in a jog
 * object, and a later tick turns the stored levels into a distance and moves. One key filter on a
 * thread's message pump serves all jogs, counted by InitHook and UnHook, and offers a key to the
 * current Z, tilt and translator jogs in turn. Keys arriving on another thread wait in a locked
 * list until the translator's tick takes them. KBMoveConfig has to run before InitHook, because
 * InitHook copies the configured key codes into the active ones.
 */
#include "hardware/motion/translator/kbmove.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/translator/joystick.h"
#include "hardware/motion/translator/translator.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/win_types.h"
#include "remote/dde_args.h"

namespace {

TranslatorJog_Class g_translatorJogs[3];
KBMove_Class* g_currentTranslatorJog = &g_translatorJogs[0];
ZStageJog_Class g_zStageJogs[3];
TiltJog_Class g_tiltJogs[3];
KBMove_Class* g_currentZStageJog = &g_zStageJogs[0];
KBMove_Class* g_currentTiltJog = &g_tiltJogs[0];
// Read by the hardware window's thread while an alignment on another
// thread installs or removes the filter.
std::atomic<int> g_kbrdHookCount{0};
int g_kbFilterId = 0;
// The thread whose pump carries the key filter (its message-queue key).
std::atomic<std::uint64_t> g_kbFilterThread{0};
// Keys the hardware window handed over from another thread, taken by the
// jogs' next tick on the filter's thread. A remote command's thread pumps
// no messages, so a posted key would never arrive there.
constexpr std::size_t kHandedKeysMax = 64;
// Guards g_handedKeys, which is filled by one thread and emptied by another.
std::mutex g_handedKeysLock;
std::vector<int> g_handedKeys;

void HandedKeysClear() {
  std::lock_guard<std::mutex> lock(g_handedKeysLock);
  g_handedKeys.clear();
}

bool KbHeld(int vk) { return platform::GetKeyState(vk) < 0; }

// 3 with Ctrl and Shift held, 2 with one of them, 1 with neither.
int KbModifierMagnitude() {
  const bool c = KbHeld(VK_CONTROL), s = KbHeld(VK_SHIFT);
  return c && s ? 3 : (c || s ? 2 : 1);
}

int KbSign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Gives the number of fields read, with 0 for a missing or empty entry. Fields that the text does
// not reach keep their former values, so callers set the defaults first and a short entry
// overrides only its leading fields.
template <typename... T>
int ScanKbKey(const std::string& section, const char* key, const char* format, T*... out) {
  const std::string t = HardwareCnfGetS(section, key, "");
  if (t.empty()) return 0;
  const int n = std::sscanf(t.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

}  // namespace

// Objects are numbered from 1, and a number outside 1 to 3 gives the first one.
TranslatorJog_Class& TranslatorJogObject(int n) {
  return g_translatorJogs[n >= 1 && n <= 3 ? n - 1 : 0];
}
KBMove_Class* CurrentTranslatorJog() { return g_currentTranslatorJog; }
void CurrentTranslatorJogSet(KBMove_Class* jog) { g_currentTranslatorJog = jog; }
KBMove_Class* CurrentZStageJog() { return g_currentZStageJog; }
KBMove_Class* CurrentTiltJog() { return g_currentTiltJog; }
ZStageJog_Class& ZStageJogObject(int n) { return g_zStageJogs[n >= 1 && n <= 3 ? n - 1 : 0]; }
TiltJog_Class& TiltJogObject(int n) { return g_tiltJogs[n >= 1 && n <= 3 ? n - 1 : 0]; }
void CurrentZStageJogSet(KBMove_Class* jog) { g_currentZStageJog = jog; }
void CurrentTiltJogSet(KBMove_Class* jog) { g_currentTiltJog = jog; }
int KbrdHookCount() { return g_kbrdHookCount; }

// False means the key was not stored: no hook is active, the caller is already on the filter's
// thread, or 64 keys are waiting. The limit keeps the list from growing when no tick empties it.
bool KBMoveKeyToHookThread(int vk) {
  const std::uint64_t thread = g_kbFilterThread.load();
  if (g_kbrdHookCount.load() == 0 || thread == 0 || thread == platform::CurrentThreadKey())
    return false;
  std::lock_guard<std::mutex> lock(g_handedKeysLock);
  if (g_handedKeys.size() >= kHandedKeysMax) return false;
  g_handedKeys.push_back(vk);
  return true;
}

void KBMoveTakeHandedKeys() {
  std::vector<int> keys;
  {
    // The keys are swapped out under the lock and handled after it is released, so the other
    // thread can add keys while the jogs work on these. Their order is kept.
    std::lock_guard<std::mutex> lock(g_handedKeysLock);
    keys.swap(g_handedKeys);
  }
  for (int vk : keys) KBMoveKeyDown(vk);
}

bool KBMoveKeyDown(int vk) {
  bool taken = false;
  // A key taken by one jog is still offered to the others, so jogs sharing a key code all react to
  // it. The result tells whether at least one took it.
  for (KBMove_Class* j : {CurrentZStageJog(), CurrentTiltJog(), CurrentTranslatorJog()})
    if (j != nullptr && j->OnKey(vk) != 0) taken = true;
  return taken;
}

// ---- configuration ----

int KBMove_Class::KBMoveConfig(const std::string& section) {
  name = section.substr(0, 80);
  KeyMoveDir1 = KeyMoveDir2 = 1.0;
  // Later entries win: KBMoveDir overrides KeyMoveDir, and the single-axis entries override both.
  // A negative factor reverses an axis.
  ScanKbKey(name, "KeyMoveDir", "%lf %lf", &KeyMoveDir1, &KeyMoveDir2);
  ScanKbKey(name, "KBMoveDir", "%lf %lf", &KeyMoveDir1, &KeyMoveDir2);
  ScanKbKey(name, "KBMoveDir1", "%lf", &KeyMoveDir1);
  ScanKbKey(name, "KBMoveDir2", "%lf", &KeyMoveDir2);
  // The index is the level 0 to 3, so level 0 gives no motion. Tables 0 and 1 are the normal and
  // alternate speeds of axis 1, tables 2 and 3 those of axis 2.
  for (auto& table : speed) table[0] = 0, table[1] = 1, table[2] = 10, table[3] = 50;
  // Entries 0 and 1 name two inputs, with -1 for none, and entries 2 and 3 hold the value each
  // must have to select the alternate table.
  for (int* in : {altInputs1, altInputs2}) in[0] = in[1] = -1, in[2] = in[3] = 1;
  for (int axis = 0; axis < 2; ++axis) {
    const char* key = axis == 0 ? "KBMove1" : "KBMove2";
    double* normal = speed[axis * 2];
    double* alternate = speed[axis * 2 + 1];
    int* in = axis == 0 ? altInputs1 : altInputs2;
    // The entry is scanned twice so that the alternate speeds default to the configured normal
    // ones. With "1 5 20" both tables hold 1, 5 and 20; the second scan changes the alternates
    // only if the text goes on past the four input fields.
    ScanKbKey(name, key, "%lf %lf %lf", &normal[1], &normal[2], &normal[3]);
    for (int l = 1; l <= 3; ++l) alternate[l] = normal[l];
    ScanKbKey(name, key, "%lf %lf %lf %d %d %d %d %lf %lf %lf", &normal[1], &normal[2], &normal[3],
              &in[0], &in[2], &in[1], &in[3], &alternate[1], &alternate[2], &alternate[3]);
  }
  // The text gives both normal widths first and then both alternate ones, while the array keeps
  // the two widths of an axis together, hence the order 0, 2, 1, 3.
  ScanKbKey(name, "KBMoveWidth", "%lf %lf %lf %lf", &width[0], &width[2], &width[1], &width[3]);
  // The defaults come from the derived class and must be set before the scans, which may replace
  // only some of them. The format %i also accepts hexadecimal codes such as 0x26.
  SetDefaultKeys();
  ScanKbKey(name, "KBMoveDefKeys", "%i %i %i %i", &defUp, &defRight, &defDown, &defLeft);
  ScanKbKey(name, "KBMoveAltKeys", "%i %i %i %i", &altUp, &altRight, &altDown, &altLeft);
  // A probe mode has to be set after the configuration, which resets it.
  probeMode = 0;
  return 1;
}

int KBMove_Class::BindTranslator(Translator_Class* t) {
  // KBMoveConfig gives the widths no default, so they are set here before it reads the entry.
  // Without this, a translator bound later would keep the widths of the one before.
  for (double& w : width) w = 0.01;
  joystickRequest = 0;
  translator = t;
  Motor_Class* m = t != nullptr ? t->GetMotor() : nullptr;
  return KBMoveConfig(m != nullptr ? m->name : std::string("Default"));
}

// ---- the key filter ----

int KBMove_Class::InitHook(int alternate, void* window) {
  // Chooses the active keys and enables the jog. The first call with a window installs the filter
  // on the calling thread, and later ones only raise the count. With a null window the jog is
  // enabled without touching the filter or the count.
  alt = alternate;
  keyUp = alt ? altUp : defUp, keyDown = alt ? altDown : defDown;
  keyLeft = alt ? altLeft : defLeft, keyRight = alt ? altRight : defRight;
  if (window != nullptr) {
    if (g_kbrdHookCount == 0) {
      g_kbFilterId = platform::AddThreadKeyFilter(
          [](const platform::MSG& msg) { return KBMoveKeyDown(static_cast<int>(msg.wParam)); });
      g_kbFilterThread = platform::CurrentThreadKey();
    }
    // A failed installation returns before the count is raised and before the jog is enabled.
    if (g_kbFilterId <= 0) {
      ShowErrorBoxLoggedFlagS(
          StrPrintf("Could not Init Hook in %s KBMove_Class! error #-> %ld", name.c_str(), 0L), 1);
      return 0;
    }
    g_kbrdHookCount += 1;
  }
  enabled = 1;
  pending1 = pending2 = 0;
  return 1;
}

int KBMove_Class::UnHook() {
  // Clears the count of jogs, so a caller that wants to know whether the stage was moved reads it
  // before this call.
  jogCount = 0;
  if (enabled && g_kbFilterId > 0) {
    g_kbrdHookCount -= 1;
    if (g_kbrdHookCount < 0) {
      ShowErrorBoxLoggedS(StrPrintf("Error in %s KBMove_Class KbrdHookCount < 0", name.c_str()));
      g_kbrdHookCount = 0;
    }
    // The last jog to leave removes the filter. Clearing the thread key makes
    // KBMoveKeyToHookThread refuse new keys, and keys still waiting are dropped so that they
    // cannot move a stage in the next session.
    if (g_kbrdHookCount == 0) {
      platform::RemoveThreadKeyFilter(g_kbFilterId);
      g_kbFilterId = 0;
      g_kbFilterThread = 0;
      HandedKeysClear();
      WaitWithMessages(1);
    }
    target = nullptr;
  }
  enabled = 0;
  return 1;
}

void KBMove_Class::InitTranslator(int alternate, void* tgt, void* window) {
  jogCount = 0;
  pending1 = pending2 = 0;
  joystickRequest = 0;
  // Without a present translator the hook is not set up, and only the stored levels, the count and
  // the dialog request are cleared.
  Translator_Class* t = ActiveTranslator();
  if (t != nullptr && t->IsPresent()) {
    target = tgt;
    InitHook(alternate, window);
  }
}

// The base class takes no key and its tick does nothing; a jog that moves a stage overrides both.
int KBMove_Class::OnKey(int) { return 0; }
int KBMove_Class::Tick(int, int) { return 1; }

// ---- the jog ----

int KBMove_Class::ComputeJog(double* d1, double* d2, int maxLevel, int useModifiers) {
  // The Z (1) and tilt (2) jogs take the alternate tables while focusing
  // probes are fitted, unless inputs of axis 2 choose them.
  bool probe = false;
  if ((probeMode == 1 || probeMode == 2) && altInputs2[0] < 0 && altInputs2[1] < 0)
    if (AngleBase_Class* base = CurrentAngleBase())
      probe = base->FocusingProbesPresent(1, 1.0) != 0;
  // The size of the step follows the modifiers held at the tick, not at the key press; only the
  // sign of the stored level is kept. A stored -1 becomes -3 when Ctrl and Shift are down now.
  if (useModifiers) {
    const int m = KbModifierMagnitude();
    pending1 = KbSign(pending1) * m;
    pending2 = KbSign(pending2) * m;
  }
  effective1 = pending1, effective2 = pending2;
  // A level beyond 3 has no entry in the speed tables and counts as no motion.
  if (effective1 > 3 || effective1 < -3) effective1 = 0;
  if (effective2 > 3 || effective2 < -3) effective2 = 0;
  // Leaves before d1 and d2 are written, so the caller has to set them to 0 beforehand, as the
  // translator's tick does.
  if (pending1 == 0 && pending2 == 0) return 1;
  // Limits the level but keeps its direction: with maxLevel 2, a level of -3 becomes -2.
  if (effective1 > maxLevel || effective1 < -maxLevel) effective1 = KbSign(effective1) * maxLevel;
  if (effective2 > maxLevel || effective2 < -maxLevel) effective2 = KbSign(effective2) * maxLevel;
  altUsed1 = InputBitMatchesStrict(altInputs1[0], altInputs1[2]) != 0 ||
             InputBitMatchesStrict(altInputs1[1], altInputs1[3]) != 0 || probe;
  altUsed2 = InputBitMatchesStrict(altInputs2[0], altInputs2[2]) != 0 ||
             InputBitMatchesStrict(altInputs2[1], altInputs2[3]) != 0 || probe;
  // The size of the level indexes the table, and its sign and the direction factor give the
  // direction. With the default speeds and a factor of 1, level -2 gives -10.
  const int a1 = effective1 < 0 ? -effective1 : effective1;
  const int a2 = effective2 < 0 ? -effective2 : effective2;
  *d1 = KbSign(effective1) * speed[altUsed1 ? 1 : 0][a1] * KeyMoveDir1;
  *d2 = KbSign(effective2) * speed[altUsed2 ? 3 : 2][a2] * KeyMoveDir2;
  // The levels are used up, so one key press gives one jog, and a held key goes on through its
  // auto-repeat messages.
  pending1 = pending2 = 0;
  return 1;
}

// Appends to the text instead of replacing it, and lists the configured default and alternate
// codes, not which set is active.
int KBMove_Class::KeyCodesText(std::string* text) const {
  if (text == nullptr) return 0;
  *text += StrPrintf(
      " DefUpKey=%i, DefDownKey=%i, DefLeftKey=%i, DefRightKey=%i, AltUpKey=%i, AltDownKey=%i, "
      "AltLeftKey=%i, AltRightKey=%i, KBModeKey1=%i, KBModeKey2=%i",
      defUp, defDown, defLeft, defRight, altUp, altDown, altLeft, altRight, KBModeKey1, KBModeKey2);
  return 1;
}

// ---- the translator's jog ----

void TranslatorJog_Class::SetDefaultKeys() {
  // These are the virtual-key codes of the up, down, left and right arrows.
  defUp = 38, defDown = 40, defLeft = 37, defRight = 39;
  altUp = 'T', altDown = 'V', altLeft = 'F', altRight = 'G';
}

int TranslatorJog_Class::OnKey(int vk) {
  const JoystickDlg_Class* dlg = CurrentJoystickDialog();
  // While the move dialog opened from the keyboard is the current one, it handles the arrows
  // itself; taking them here too would jog twice.
  if (!enabled || (dlg != nullptr && dlg->openedFromKeyboard)) return 0;
  const int m = KbModifierMagnitude();
  int* level = nullptr;
  int value = 0;
  // Right and Up store negative levels, Left and Down positive ones, the same signs as the
  // dialog's arrow buttons outside the offset mode. A second key on the same axis before the tick
  // replaces the first, while keys on different axes combine into a diagonal.
  if (vk == keyRight) {
    level = &pending1, value = -m;
  } else if (vk == keyLeft) {
    level = &pending1, value = m;
  } else if (vk == keyDown) {
    level = &pending2, value = m;
  } else if (vk == keyUp) {
    level = &pending2, value = -m;
  }
  if (level != nullptr) {
    *level = value;
    // A key for another direction than the refused one tries again.
    int& refused = level == &pending1 ? refused1_ : refused2_;
    // After a refused Left, stored as 1 for axis 1 and 0 for axis 2, another Left changes nothing,
    // but Right, Up or Down clears both marks and the next tick tries again.
    if (KbSign(value) != refused) refused1_ = refused2_ = 0;
    return 1;
  }
  // Only notes the request and leaves the key untaken; the dialog is opened by the next tick,
  // outside the key filter.
  if (vk == 'J' && KbHeld(VK_CONTROL) && KbHeld(VK_SHIFT) &&
      std::atoi(HardwareCnfGet("Hardware", "DebugMode", "0").c_str()) != 0)
    joystickRequest = 1;
  return 0;
}

int TranslatorJog_Class::Tick(int, int stop) {
  // Stopping forgets stored keys, a waiting dialog request and the refused direction, so the next
  // start begins fresh.
  if (stop) {
    pending1 = pending2 = 0;
    joystickRequest = 0;
    refused1_ = refused2_ = 0;
    return 1;
  }
  // Taken before the jog is computed, so keys from the other thread count in this tick.
  KBMoveTakeHandedKeys();
  double d1 = 0, d2 = 0;
  ComputeJog(&d1, &d2, 3, 1);
  // ComputeJog has already used up the stored levels, so a jog pending in the same tick is dropped
  // in favour of the dialog.
  if (joystickRequest) {
    joystickRequest = 0;
    JoystickMoveFromKeyboard();
    return 1;
  }
  if (d1 == 0 && d2 == 0) return 1;
  Translator_Class* t = translator != nullptr ? translator : ActiveTranslator();
  if (t == nullptr) return 1;
  // A direction the translator refused is not tried again (nor reported
  // again) until a key asks for another one.
  if ((refused1_ != 0 || refused2_ != 0) && KbSign(d1) == refused1_ && KbSign(d2) == refused2_)
    return 1;
  const double p1 = t->aGetPos(1), p2 = t->aGetPos(2);
  // The target is absolute: a speed of 10 with the default width of 0.01 moves 0.1 from the
  // present position.
  double x = p1 + d1 * width[altUsed1 ? 1 : 0];
  double y = p2 + d2 * width[altUsed2 ? 3 : 2];
  // A distance below one motor step is raised to just over a step, so that a slow jog still moves.
  // With a step of 0.005, a request for 0.001 becomes 0.00505 in the same direction. An axis
  // without a jog keeps its position.
  if (d1 != 0 && t->StepSize1() > std::abs(x - p1)) x = p1 + KbSign(d1) * 1.01 * t->StepSize1();
  if (d2 != 0 && t->StepSize2() > std::abs(y - p2)) y = p2 + KbSign(d2) * 1.01 * t->StepSize2();
  // Counts attempts, including those the translator refuses below.
  jogCount += 1;
  // A result of 0 is a refusal. The signs of both axes are kept, so the same direction is skipped
  // at any speed until a key clears them.
  if (t->aMove(x, y, 0) == 0) {
    refused1_ = KbSign(d1), refused2_ = KbSign(d2);
  } else {
    refused1_ = refused2_ = 0;
  }
  return 1;
}

// ---- the remote command ----

void DDE_KBMoveCodes() {
  // Answers with the key codes of the current jog of the named stage, or with a text starting
  // "Error:" when the parameter is missing, the hardware is not initialized or the stage is
  // unknown.
  std::string stage;
  if (!DDE_GetString(stage, "stage=")) {
    DDE_Return = "Error:  Incorrect Parameter!";
    return;
  }
  if (notinitall()) {
    DDE_Return = "Error:  Hardware is NOT Initialized!";
    return;
  }
  KBMove_Class* jog = nullptr;
  if (stage == "translator" || stage == "trans") {
    jog = CurrentTranslatorJog();
  } else if (stage == "zstage") {
    jog = CurrentZStageJog();
  } else if (stage == "tilter") {
    jog = CurrentTiltJog();
  } else {
    DDE_Return = StrPrintf("Error:  The stage \"%s\" is unknown!", stage.c_str());
    return;
  }
  jog->KeyCodesText(&DDE_Return);
}

// Replaces the jog objects with fresh ones, which drops their configuration and bound translator,
// so they must be configured again before use. The filter is removed first, so no key reaches them
// in between.
void ResetKBMove() {
  if (g_kbFilterId > 0) platform::RemoveThreadKeyFilter(g_kbFilterId);
  g_kbFilterId = 0;
  g_kbFilterThread = 0;
  g_kbrdHookCount = 0;
  HandedKeysClear();
  for (TranslatorJog_Class& j : g_translatorJogs) j = TranslatorJog_Class{};
  for (ZStageJog_Class& j : g_zStageJogs) j = ZStageJog_Class{};
  for (TiltJog_Class& j : g_tiltJogs) j = TiltJog_Class{};
  g_currentTranslatorJog = &g_translatorJogs[0];
  g_currentZStageJog = &g_zStageJogs[0];
  g_currentTiltJog = &g_tiltJogs[0];
}
