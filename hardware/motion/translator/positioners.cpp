/*
 * Sets up and selects the devices of up to three sample positioner sets. SamplePositionerConfigAll
 * reads the sets' section names first, because the translator, Z and tilt set-ups take their
 * sections from them, and the translator set-up writes the present flags back.
 * SamplePositionerSelect then picks a translator, a Z stage and a tilt stage independently of one
 * another, moves the current jog objects to the same index as the stage chosen, and rebuilds the
 * menu texts. The g_selected pointers hold the previous choice, so that a stage's position is read
 * from its record when the choice changes and kept in memory otherwise.
 */
#include "hardware/motion/translator/positioners.h"

#include <cstdio>
#include <vector>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/motion/translator/joystick.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"

int useBasicMotorTranslators = 0;
int installedSetCount = 0;
int activeSamplePositioner = 1;

namespace {

SamplePositioner_Class g_sets[3];
std::string g_menuText[3];
int g_menuFlags[3] = {0, 0, 0};
Translator_Class* g_selectedTranslator = nullptr;
ZStage_Class* g_selectedZStage = nullptr;
SampleTilt_Class* g_selectedTilt = nullptr;

// The merged lookup of a set's item: [Hardware] K (set 1 only),
// [Hardware] K<n>, [<set section>] K; a later non-empty value wins.
std::string SetItemLookup(int n, const std::string& section, const char* key, const char* def) {
  // Each take overwrites v, so the most specific entry decides: for set 1 with Translator=A and
  // Translator1=B in [Hardware] and nothing in the set's own section, the result is B.
  std::string v;
  auto take = [&](const std::string& sec, const std::string& k) {
    // Sets 2 and 3 have an empty section when no entry names them, and then there is nothing to
    // look up.
    if (sec.empty()) return;
    const std::string t = HardwareCnfGetS(sec, k, "");
    if (!t.empty()) v = t;
  };
  // Without the test an unnumbered entry would name the section of sets 2 and 3 as well, and the
  // sets would share one device's settings.
  if (n == 1) take("Hardware", key);
  take("Hardware", key + std::to_string(n));
  take(section, key);
  return v.empty() ? std::string(def) : v;
}

}  // namespace

// A number outside 1 to 3 gives set 1, so the reference is valid for whatever n is passed.
SamplePositioner_Class& SamplePositioner(int n) { return g_sets[n >= 1 && n <= 3 ? n - 1 : 0]; }

// Precondition: n is 1, 2 or 3, since it indexes kDefaults directly. The order inside matters: the
// section must be settled before the install mode and the five device sections are looked up in
// it.
void SamplePositioner_Class::Config(int n) {
  static const char* const kDefaults[3][6] = {
      {"SamplePositioner", "Translation", "ZStage", "SampleTilt", "JoyStick", "Hardware"},
      {"", "Translation2", "ZStage2", "SampleTilt2", "JoyStick2", "SampleLoad2"},
      {"", "Translation3", "ZStage3", "SampleTilt3", "JoyStick3", "SampleLoad3"}};
  const char* const* d = kDefaults[n - 1];
  number = n;
  installed = configured = present = installMode = 0;
  std::string s;
  if (n == 1) s = HardwareCnfGet("Hardware", "SamplePositioner", "");
  if (const std::string t = HardwareCnfGetS("Hardware", "SamplePositioner" + std::to_string(n), "");
      !t.empty())
    s = t;
  // Records whether an entry named the set. Set 1 without an entry still gets its default section
  // but counts as not configured.
  configured = s.empty() ? 0 : 1;
  section = s.empty() ? d[0] : s;
  // [Hardware] comes first so that the set's own section overrides it; text that is not a number
  // leaves the mode as it was.
  for (const std::string& sec : {std::string("Hardware"), section}) {
    const std::string t = HardwareCnfGetS(sec, "PositionerInstallMode", "");
    if (!t.empty()) std::sscanf(t.c_str(), "%d", &installMode);
  }
  translationSection = SetItemLookup(n, section, "Translator", d[1]);
  zStageSection = SetItemLookup(n, section, "ZStage", d[2]);
  sampleTiltSection = SetItemLookup(n, section, "SampleTilt", d[3]);
  joyStickSection = SetItemLookup(n, section, "JoyStick", d[4]);
  sampleLoadSection = SetItemLookup(n, section, "SampleLoad", d[5]);
}

// Sets 2 and 3, and set 1 once several sets are installed, are named by their section. A lone set
// 1 is named after the active translator instead, so the translator must have been selected before
// this runs.
void SamplePositioner_Class::InstallMenuText(int* flags, std::string* out) const {
  *flags = installed && installMode > 1 ? 3 : 0;
  *out = "Install " + section;
  if (number != 1 || installedSetCount > 1) return;
  // Only the translator's presence switch names the item in this version;
  // the Z and tilt stages' switches are not consulted for it.
  Translator_Class* t = ActiveTranslator();
  const bool translatorSwitch = t != nullptr && t->PresentConfigured() != 0;
  if (!translatorSwitch) {
    *flags = 0;
    // The section-based text stays, and the item is enabled even when the install mode had greyed
    // it above.
    return;
  }
  *out = "&Install " + t->MotorName();
  // A mode of 0 or 1 keeps the flag computed at the top; other values, negative ones included,
  // grey the item.
  if (t->positionerInstallMode != 0 && t->positionerInstallMode != 1) *flags = 3;
}

// ---- configuration ----

int SamplePositionerConfigAll(int flag) {
  double create = VersionCreate.load();
  // The create version only gives the default: 3.7 selects the per-set translators, and an entry
  // basicmotor=0 then puts the single-stage one back.
  useBasicMotorTranslators = create >= 3.618 ? 1 : 0;
  if (const std::string t = HardwareCnfGet("Translation", "basicmotor", ""); !t.empty())
    std::sscanf(t.c_str(), "%d", &useBasicMotorTranslators);
  for (int n = 1; n <= 3; ++n) SamplePositioner(n).Config(n);
  // The | operator, unlike ||, runs all three set-ups whatever they return. C++ does not fix the
  // order of its operands, so no set-up may rely on another having run.
  const int r = TranslatorsSetup(flag) | ZStagesSetup(flag) | SampleTiltsSetup(flag);
  installedSetCount = 0;
  for (int n = 1; n <= 3; ++n) {
    SamplePositioner_Class& s = SamplePositioner(n);
    // present was just set by TranslatorsSetup, so a set counts as installed through its
    // translator alone or through its entry alone.
    s.installed = s.present || s.configured ? 1 : 0;
    // A set found only through its translator has no section name yet; the menu text needs one,
    // such as SamplePositioner#2.
    if (n > 1 && s.present && s.section.empty()) s.section = StrPrintf("SamplePositioner#%d", n);
    installedSetCount += s.installed;
  }
  return r;
}

int TranslatorsSetup(int flag) {
  const int keep = flag;
  // Dropped before either branch calls RegisterRecord, so that entries left under these keys by an
  // earlier set-up, perhaps for the other kind of translator, do not linger.
  for (const char* k : {"Translator", "Translate2:700", "Translate2:730", "Translate2:760"})
    MotorFileUnregister(k);
  // The single-stage translator serves set 1 alone; sets 2 and 3 keep the present flag of 0 that
  // Config gave them.
  if (useBasicMotorTranslators == 0) {
    Translator1_Class& t = SingleTranslator();
    t.positionerInstallMode = SamplePositioner(1).installMode;
    t.Configure("Translation", keep);
    t.RegisterRecord();
    JoyStickConfig(keep, "JoyStick", &t, 1);
    TranslatorJogObject(1).BindTranslator(&t);
    SamplePositioner(1).present = t.PresentConfigured() ? 1 : 0;
    ActiveTranslatorSet(&t);
    CurrentTranslatorJogSet(&TranslatorJogObject(1));
    return 0;
  }
  // Provisional choice, so that an active translator exists during the set-up; TranslatorSelect
  // replaces it once presence has been checked.
  ActiveTranslatorSet(&SetTranslator(1));
  for (int n = 1; n <= 3; ++n) {
    Translate2_Class& t = SetTranslator(n);
    SamplePositioner_Class& s = SamplePositioner(n);
    t.positionerInstallMode = s.installMode;
    t.Configure(s.translationSection, keep);
    t.RegisterRecord();
    JoyStickConfig(keep, s.joyStickSection, &t, n);
    TranslatorJogObject(n).BindTranslator(&t);
    s.present = t.PresentConfigured() ? 1 : 0;
  }
  CurrentTranslatorJogSet(&TranslatorJogObject(1));
  return 0;
}

int ZStagesSetup(int flag) {
  static const char* const kMotorNames[3] = {"ZStage", "ZStageB", "ZStageC"};
  static const int kRecords[3][2] = {{500, 850}, {900, 924}, {1000, 1024}};
  for (int n = 1; n <= 3; ++n) {
    ZStage_Class& z = ZStageObject(n);
    z.motor.name = kMotorNames[n - 1];
    // The record places must be set before RegisterRecords puts the stage's records on the list.
    z.recordA = kRecords[n - 1][0], z.recordB = kRecords[n - 1][1];
    z.Config(SamplePositioner(n).zStageSection, flag);
    z.RegisterRecords();
    ZStageJogObject(n).BindZStage(&z);
  }
  ActiveZStageSet(&ZStageObject(1));
  return 0;
}

int SampleTiltsSetup(int flag) {
  static const char* const kMotorNames[3] = {"SampleTilt", "SampleTiltB", "SampleTiltC"};
  // The places must leave room for the 24-byte first record: the one at 1200 ends exactly where
  // its second record starts, at 1224.
  static const int kRecords[3][2] = {{524, 572}, {1200, 1224}, {1300, 1324}};
  for (int n = 1; n <= 3; ++n) {
    SampleTilt_Class& t = SampleTiltObject(n);
    t.motor.name = kMotorNames[n - 1];
    // RegisterRecords builds its keys from recordA, so this comes first; stage 1 gets
    // SampleTilt:524A and SampleTilt:524B.
    t.recordA = kRecords[n - 1][0], t.recordB = kRecords[n - 1][1];
    t.Config(SamplePositioner(n).sampleTiltSection, flag);
    t.RegisterRecords();
    TiltJogObject(n).BindTilt(&t);
  }
  ActiveSampleTiltSet(&SampleTiltObject(1));
  return 0;
}

// Registers the configured stages with the controller.
int PositionersInit(int) {
  for (int n = 1; n <= 3; ++n) {
    ZStageObject(n).Init();
    SampleTiltObject(n).Init();
  }
  return 0;
}

// ---- selection ----

int TranslatorSelect() {
  // The translator the last selection chose: the set-up names a translator
  // active before any record was read, so that one cannot tell.
  Translator_Class* before = g_selectedTranslator;
  // Saved while the old choice is still active, before the selection below can replace it. On the
  // first selection no translator has been chosen yet and nothing is saved.
  if (before != nullptr && MotorFileState[0].load() != 0) SaveCal();
  Translator_Class* active = nullptr;
  int index = 1;
  if (useBasicMotorTranslators != 0) {
    // All three are checked before the search, since the search stops at the first match and would
    // leave the later ones with an old presence.
    for (int n = 1; n <= 3; ++n) SetTranslator(n).PresentCheck();
    for (int n = 1; n <= 3 && active == nullptr; ++n)
      if (SetTranslator(n).motor.PresentOrUnknown()) active = &SetTranslator(n), index = n;
    // With no motor found, set 1 stays active so that callers have a translator object;
    // HardwarePresence below tells whether it is really there.
    if (active == nullptr) active = &SetTranslator(1), index = 1;
  } else {
    active = &SingleTranslator();
    active->PresentCheck();
  }
  ActiveTranslatorSet(active);
  g_selectedTranslator = active;
  CurrentTranslatorJogSet(&TranslatorJogObject(index));
  CurrentJoystickDialogSet(&JoystickDialogObject(index));
  HardwarePresence.translator = active->IsPresent() ? 1 : 0;
  // A completed initialisation keeps the ranges a user may have set since.
  if (HardwarePresence.translator != 0 && (HardwareInitDone.load() == 0 || active != before))
    TranslatorScanDefaults(*active);
  // An unchanged translator keeps the position it has in memory. The first selection counts as a
  // change, because the remembered pointer is still null.
  if (active != before) active->GetPosition(nullptr);
  return 0;
}

// The active set's stage; its record is read again when it changes.
int ZStageSelect() {
  ZStage_Class* before = g_selectedZStage;
  ZStage_Class* active = &ZStageObject(1);
  int index = 1;
  // Presence is refreshed for all three stages, so the flags of those behind the chosen one are
  // current as well.
  for (int n = 1; n <= 3; ++n) ZStageObject(n).DetectPresent();
  for (int n = 1; n <= 3; ++n)
    if (ZStageObject(n).present) {
      active = &ZStageObject(n);
      index = n;
      break;
    }
  ActiveZStageSet(active);
  CurrentZStageJogSet(&ZStageJogObject(index));
  g_selectedZStage = active;
  HardwarePresence.zStage = active->present ? 1 : 0;
  if (active != before) active->GetPos(nullptr);
  return 0;
}

// Works like ZStageSelect: the lowest-numbered present stage wins, and stage 1 stands in when none
// is present.
int SampleTiltSelect() {
  SampleTilt_Class* before = g_selectedTilt;
  SampleTilt_Class* active = &SampleTiltObject(1);
  int index = 1;
  for (int n = 1; n <= 3; ++n) SampleTiltObject(n).DetectPresent();
  for (int n = 1; n <= 3; ++n)
    if (SampleTiltObject(n).present) {
      active = &SampleTiltObject(n);
      index = n;
      break;
    }
  ActiveSampleTiltSet(active);
  CurrentTiltJogSet(&TiltJogObject(index));
  g_selectedTilt = active;
  HardwarePresence.tiltStage = active->present ? 1 : 0;
  // GetPos zeroes the position before it reads the file, so calling it for an unchanged stage
  // would throw away the live step count.
  if (active != before) active->GetPos(nullptr);
  return 0;
}

int SamplePositionerSelect() {
  // All three selections run whatever they return, and they must be finished before the menu texts
  // below, which use the active translator.
  const int r = TranslatorSelect() | ZStageSelect() | SampleTiltSelect();
  auto acceptable = [](int n) {
    Translator_Class& t = useBasicMotorTranslators
                              ? static_cast<Translator_Class&>(SetTranslator(n))
                              : SingleTranslator();
    Motor_Class* m = t.GetMotor();
    // A set passes when its translator is not configured, or when its motor is present or its
    // presence is not known.
    return !t.PresentConfigured() || (m != nullptr && m->PresentOrUnknown());
  };
  activeSamplePositioner = 1;
  // Set 3 is considered only while set 2 is absent: with set 2 present but its motor missing, set
  // 1 stays active even if set 3 would pass.
  if (SamplePositioner(2).present && acceptable(2))
    activeSamplePositioner = 2;
  else if (!SamplePositioner(2).present && SamplePositioner(3).present && acceptable(3))
    activeSamplePositioner = 3;
  for (int n = 1; n <= 3; ++n)
    SamplePositioner(n).InstallMenuText(&g_menuFlags[n - 1], &g_menuText[n - 1]);
  return r;
}

// The reference is to storage that the next selection rewrites; copy the text to keep it longer.
const std::string& InstallMenuTextOf(int n) { return g_menuText[n >= 1 && n <= 3 ? n - 1 : 0]; }
int InstallMenuFlagsOf(int n) { return g_menuFlags[n >= 1 && n <= 3 ? n - 1 : 0]; }

void ResetPositioners() {
  // The sets' numbers also go back to 1 here, until Config numbers them again.
  for (SamplePositioner_Class& s : g_sets) s = SamplePositioner_Class{};
  for (std::string& t : g_menuText) t.clear();
  for (int& f : g_menuFlags) f = 0;
  useBasicMotorTranslators = 0;
  g_selectedTranslator = nullptr;
  g_selectedZStage = nullptr;
  g_selectedTilt = nullptr;
  ResetZStages();
  ResetSampleTilts();
  installedSetCount = 0;
  activeSamplePositioner = 1;
}
