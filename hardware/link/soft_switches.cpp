/*
 * Keeps ten software switches and ten input-to-output rules in one table behind a single mutex,
 * and fills both from hardware.cnf. Readers get copies, so no reference to a record leaves the
 * lock. When an output bit changes, OutputBitChangeCheck writes it, runs the rules through
 * SoftSwitchApply, activates the attachment again for the current angle and compares the state
 * before and after. The rules take effect only once SwitchConnectionsConfig has loaded them,
 * because a default record is inactive.
 */
#include "hardware/link/soft_switches.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/message_boxes.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/digital_io.h"

namespace {

struct Tables {
  std::mutex m;
  std::array<SoftSwitch, kSoftSwitchCount> switches;
  std::array<SwitchConnection, kSwitchConnectionCount> rules;
};
Tables& SoftSwitchesT() {
  static Tables t;
  return t;
}

bool InRange(int index, int count) { return index >= 0 && index < count; }

// The width of 4 adds no padding for the ids in use: 1003 gives "softswitch1003".
std::string SwitchKey(int id) { return StrPrintf("softswitch%4d", id); }

}  // namespace

SoftSwitch SoftSwitchAt(int index) {
  std::lock_guard<std::mutex> g(SoftSwitchesT().m);
  return InRange(index, kSoftSwitchCount) ? SoftSwitchesT().switches[index] : SoftSwitch{};
}
SwitchConnection SwitchConnectionAt(int index) {
  std::lock_guard<std::mutex> g(SoftSwitchesT().m);
  return InRange(index, kSwitchConnectionCount) ? SoftSwitchesT().rules[index] : SwitchConnection{};
}

void SoftSwitchesConfig() {
  std::lock_guard<std::mutex> g(SoftSwitchesT().m);
  for (int i = 0; i < kSoftSwitchCount; ++i) {
    SoftSwitch& s = SoftSwitchesT().switches[i];
    s.id = 1000 + i;
    s.state = 0;
    s.inMenu = 0;
    s.name = StrPrintf("Soft_Switch_#%4d", s.id);
    const std::string text = HardwareCnfGetS("Hardware", SwitchKey(s.id), "");
    int inMenu = s.inMenu, state = s.state;
    char name[256] = "";
    // Fields that are missing keep the defaults set above, and an empty text converts nothing. The
    // name ends at the first blank, so "1 0 Lamp left" stores "Lamp"; 255 leaves room for the
    // terminator.
    const int n = std::sscanf(text.c_str(), "%d %d %255s", &inMenu, &state, name);
    if (n >= 1) s.inMenu = inMenu;
    if (n >= 2) s.state = state;
    if (n >= 3) s.name = name;
  }
}

namespace {
// The caller must hold the mutex: it is not recursive, so locking again here would deadlock. A
// switch outside the menu is skipped, so its state lasts only until the next SoftSwitchesConfig.
void SaveLocked() {
  for (const SoftSwitch& s : SoftSwitchesT().switches) {
    if (s.inMenu == 0) continue;
    HardwareCnfPutS("Hardware", SwitchKey(s.id),
                    StrPrintf("%d %d %s", s.inMenu, s.state, s.name.c_str()));
  }
}
}  // namespace

void SoftSwitchesSave() {
  std::lock_guard<std::mutex> g(SoftSwitchesT().m);
  SaveLocked();
}

int SoftSwitchGet(int index) {
  std::lock_guard<std::mutex> g(SoftSwitchesT().m);
  return InRange(index, kSoftSwitchCount) ? SoftSwitchesT().switches[index].state : 0;
}

int SoftSwitchSet(int index, int state) {
  std::lock_guard<std::mutex> g(SoftSwitchesT().m);
  if (!InRange(index, kSoftSwitchCount)) return 0;
  SoftSwitch& s = SoftSwitchesT().switches[index];
  // One changed state rewrites the keys of all menu switches; an unchanged one leaves the file
  // alone.
  if (s.state != state) {
    s.state = state;
    SaveLocked();
  }
  return state;
}

void SwitchConnectionsConfig() {
  std::lock_guard<std::mutex> g(SoftSwitchesT().m);
  for (int i = 0; i < kSwitchConnectionCount; ++i) {
    SwitchConnection& r = SoftSwitchesT().rules[i];
    // Clearing first keeps a short line from inheriting old fields: "1 5" leaves outputBit at -1,
    // and SoftSwitchApply then ignores the rule.
    r = SwitchConnection{};
    const std::string text = HardwareCnfGetS("Hardware", StrPrintf("switchconnection%d", i), "");
    std::sscanf(text.c_str(), "%d %d %d %d %d", &r.kind, &r.inputBit, &r.inputState, &r.outputBit,
                &r.outputValue);
  }
}

int SoftSwitchApply(int bit, int) {
  for (int i = 0; i < kSwitchConnectionCount; ++i) {
    // Works on a copy so that the mutex is free during the bit access below, which may then use
    // the soft switches itself. Rules run in index order, so a later rule reads its input after
    // the earlier ones have written.
    const SwitchConnection r = SwitchConnectionAt(i);
    if (r.kind != 1 || (bit >= 0 && bit != r.inputBit)) continue;
    if (r.inputBit < 0 || r.outputBit < 0) continue;
    if (ReadInputBit(r.inputBit) == r.inputState) WriteOutputBit(r.outputBit, r.outputValue);
  }
  return 0;
}

// The positioners are re-detected by their owners; the attachment in force
// is found again here and its change reported. The monochromator's
// detector element is not known below it: zone selection sees element 0.
int OutputBitChangeCheck(int bit, int value, int report) {
  // The old state must be taken before the write, since the activation below can change all three
  // values.
  const int oldIndex = Attachments().CurrentConfig;
  const int oldPresent = AttachEffectsActive();
  const std::string oldName =
      Attachments().entries.empty() ? "" : Attachments().entries[oldIndex].Section;
  if (bit >= 0) WriteOutputBit(bit, value);
  SoftSwitchApply(bit, kSwitchConnectionCount);
  SwitchConfigActivate(CurrentAngleBase()->AngleForSwitchConfig(), 0);
  const int newIndex = Attachments().CurrentConfig;
  const int newPresent = AttachEffectsActive();
  const std::string newName =
      Attachments().entries.empty() ? "" : Attachments().entries[newIndex].Section;
  std::string change;
  // With the same index only the presence flag can differ; with another index the two flags choose
  // between replaced, removed and installed. If neither was present, the text stays empty and no
  // box appears.
  if (newIndex == oldIndex) {
    if (oldPresent != 0 && newPresent == 0)
      change = StrPrintf("Windows Effects: %s removed.\n\n", oldName.c_str());
    else if (oldPresent == 0 && newPresent != 0)
      change = StrPrintf("Window Effects: %s installed.\n\n", newName.c_str());
  } else if (oldPresent != 0 && newPresent != 0) {
    change = StrPrintf("Attachment: %s replaced %s.\n\n", newName.c_str(), oldName.c_str());
  } else if (oldPresent != 0) {
    change = StrPrintf("Attachment: %s removed.\n\n", oldName.c_str());
  } else if (newPresent != 0) {
    change = StrPrintf("Attachment: %s installed.\n\n", newName.c_str());
  }
  if (!change.empty() && report != 0)
    ShowInfoBoxTitledS("\nHardware configuration change detected.\n\n" + change + "\n", 0,
                       "Hardware Changed");
  return 0;
}

void ResetSoftSwitches() {
  std::lock_guard<std::mutex> g(SoftSwitchesT().m);
  // Every id is 1000 again until SoftSwitchesConfig numbers the records.
  SoftSwitchesT().switches.fill(SoftSwitch{});
  SoftSwitchesT().rules.fill(SwitchConnection{});
}
