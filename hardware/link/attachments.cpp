/*
 * Keeps one process-wide list of configurations read from hardware.cnf, works out from input bits,
 * angle and detector which entry and zone apply, and copies the result to whoever uses it.
 * AttachmentListConfig fills the list and has to run before a selection means anything.
 * SwitchConfigActivate then selects an entry, copies it to ActiveConfig and writes its effects
 * through the registered pointers; SwitchConfigStore carries effects the other way. The queries
 * read the selected list entry through Entry, not ActiveConfig. The mutex covers the generator
 * table alone.
 */
#include "hardware/link/attachments.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/angle_base.h"

namespace {

// Upper bound for nZones: a file that asks for 50 zones gets 20.
constexpr int kMaxZones = 20;

struct Generators {
  std::mutex m;
  std::map<std::string, AttachGenerator> table;
};
// Never destroyed: a generator that is itself a static object unregisters
// from its destructor at exit.
Generators& G() {
  // Built on first use, so a static object in another source file can register from its
  // constructor whatever the order of initialisation.
  static Generators& g = *new Generators;
  return g;
}

AttachmentList& MakeList() {
  // The five entries are made on the first call; later calls hand out the same object.
  static AttachmentList list = [] {
    AttachmentList l;
    l.entries.resize(5);
    return l;
  }();
  return list;
}

// "%d"-style reads of one key into existing fields; a missing or short key
// leaves what it does not give.
std::string Key(const AttachmentConfig& c, const std::string& key, const char* def) {
  return HardwareCnfGetS(c.Section, key, def);
}

// Zone 1 uses the bare key and later zones append their number: "WinEffects", then "WinEffects2",
// "WinEffects3".
std::string Numbered(const char* key, int k) {
  return k == 1 ? std::string(key) : StrPrintf("%s%d", key, k);
}

void ReadZoneAngles(const AttachmentConfig& c, AngleZone& z, int k) {
  std::sscanf(Key(c, Numbered("AngZone", k), "").c_str(), "%lf %lf %lf", &z.AngNom, &z.AngMin,
              &z.AngMax);
  // One number is enough to switch the detector test on: "10" sets DetMin to 10, leaves DetMax at
  // its default 999 and gives n = 1. An empty line gives a negative n, so DetZoneSet stays 0.
  const int n =
      std::sscanf(Key(c, Numbered("DetZone", k), "").c_str(), "%d %d", &z.DetMin, &z.DetMax);
  if (n >= 1) z.DetZoneSet = 1;
}

bool AnyGeneratorConfigured() {
  std::lock_guard<std::mutex> g(G().m);
  // A generator registered without a configRead pointer counts as not yet configured.
  for (const auto& [key, gen] : G().table)
    if (gen.configRead != nullptr && *gen.configRead != 0) return true;
  return false;
}

// Writes the clamped index back to the list before using it: with five entries a CurrentConfig of
// 7 becomes 4. Some callers use Entry for this side effect alone.
AttachmentConfig& Entry() {
  AttachmentList& l = MakeList();
  if (!l.entries.empty())
    ClampIntToRange(l.CurrentConfig, 0, static_cast<int>(l.entries.size()) - 1);
  if (l.entries.empty()) l.entries.resize(1);
  return l.entries[l.CurrentConfig];
}

bool ValidZone(const AttachmentConfig& c) {
  return c.CurrentZone >= 0 && c.CurrentZone < static_cast<int>(c.Zones.size());
}

// Saves the effects held in the zone, not the copy in the configuration's Effects. Values changed
// in a generator therefore reach the file only after SwitchConfigStore has put them into the zone.
void ZoneLineSave(int log, const char* prefix, const char* key,
                  std::string (*text)(const WindowEffects_Class&)) {
  const AttachmentConfig& c = Entry();
  if (!ValidZone(c)) return;
  // CurrentZone counts from 0 and the keys from 1, so CurrentZone 2 writes "WinEffects3".
  const std::string k = Numbered(key, c.CurrentZone + 1);
  // Has to be read before the new line is put, or the log would show the new value as the previous
  // one.
  const std::string previous = HardwareCnfGetS(c.Section, k, "");
  const std::string now = text(c.Zones[c.CurrentZone].Effects);
  HardwareCnfPutS(c.Section, k, now);
  if (log != 0)
    LogMessageS(StrPrintf("%sNew [%s] ", prefix != nullptr ? prefix : "", c.Section.c_str()) + k +
                "=" + now + StrPrintf(" (previous:%s)", previous.c_str()));
}

}  // namespace

void ClampIntToRange(int& value, int low, int high) {
  if (low > high) return;
  if (value < low) value = low;
  if (value > high) value = high;
}

// ---------------------------------------------------------------------------
// One configuration

void AttachmentConfig::AttachmentConfigReset(int flag) {
  // Switch, the angle range, WinFitMode and Effects are not touched here; AttachmentConfigRead
  // sets them.
  Section = "Hardware";
  EnabledValue = ActiveValue = AllowAlignJogs = RTBaselineMode = CurrentZone = 0;
  AngleRangeLimits = AngleLimitsInverted = 0;
  AngleLimitA = -1;
  AngleLimitB = 0;
  // One default zone keeps CurrentZone 0 a valid index.
  Zones.assign(1, AngleZone{});
  // AttachmentListConfig passes the entry's index as flag, so the base starts with 1 and the other
  // entries with 0. The value holds unless the section has its own VUVVerify line.
  VUVVerify = flag == 0 ? 1 : 0;
}

int AttachmentConfig::AngleZonesResize(int n) {
  if (static_cast<int>(Zones.size()) == n) return 0;
  Zones.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  // A negative n empties the zones and gives -1, because size 0 cannot equal it.
  return static_cast<int>(Zones.size()) == n ? 0 : -1;
}

// Needs Section set beforehand, since every key is looked up there. Zone 1 is read completely
// before the others, which inherit its modes.
void AttachmentConfig::AttachmentConfigRead() {
  int count = 1;
  std::sscanf(Key(*this, "nZones", "1").c_str(), "%d", &count);
  // At least one zone must remain, because Zones[0] is used below without a test; nZones=0
  // therefore becomes 1.
  ClampIntToRange(count, 1, kMaxZones);
  AngleZonesResize(count);
  // The resize keeps zones that were there before, and the reads leave fields alone that a line
  // does not give. Without this, values of an earlier read would survive.
  for (AngleZone& z : Zones) z = AngleZone{};
  Switch.IoBitSetClear();
  std::sscanf(Key(*this, "SwitchConfig", "").c_str(), "%d %d %d %d %d %d", &Switch.bit1,
              &Switch.state1, &Switch.bit2, &Switch.state2, &Switch.bit3, &Switch.state3);
  std::sscanf(Key(*this, "SwitchOverride", "").c_str(), "%d %d", &Switch.bit4, &Switch.state4);
  // Set before the read so that a short line keeps the rest: "1 -30" gives limits on, minimum -30
  // and maximum still 120.
  AngleMin = -45.0;
  AngleMax = 120.0;
  std::sscanf(Key(*this, "AngleRangeLimits", "").c_str(), "%d %lf %lf", &AngleRangeLimits,
              &AngleMin, &AngleMax);
  // Equal limits count as inverted too: minimum 60 with maximum 20 or 60 gives 1, -45 with 120
  // gives 0.
  AngleLimitsInverted = AngleMax <= AngleMin ? 1 : 0;
  std::sscanf(Key(*this, "ZoneAveAlways", "0").c_str(), "%d", &ZoneAveAlways);
  std::sscanf(Key(*this, "FixedPolAlways", "0 25").c_str(), "%d %lf", &FixedPolAlways,
              &FixedPolAngle);
  ReadZoneAngles(*this, Zones[0], 1);
  std::sscanf(Key(*this, "AllowAlignJogs", "0").c_str(), "%d", &AllowAlignJogs);
  std::sscanf(Key(*this, "RTBaselineMode", "0").c_str(), "%d", &RTBaselineMode);
  std::sscanf(Key(*this, "AlignSpecial", "0").c_str(), "%lf", &AlignSpecial);
  std::sscanf(Key(*this, "WinFitMode", "2").c_str(), "%d", &WinFitMode);
  // The empty default matters: without a line, the value from AttachmentConfigReset stays.
  std::sscanf(Key(*this, "VUVVerify", "").c_str(), "%d", &VUVVerify);

  // Zone 1: without its lines the configuration has no window and no delta
  // effects; the RT effects take the window mode unless their own line says.
  WindowEffects_Class& e1 = Zones[0].Effects;
  e1 = WindowEffectsConstructed();
  e1.WinFitMode = WinFitMode;
  e1.winEffectsMode = 0;
  e1.offsetMode = 0;
  WinEffectsParse(e1, Key(*this, "WinEffects", ""));
  DelOffsetsParse(e1, Key(*this, "DelOffsets", ""));
  // Must stand between the two parsers: the window mode is known only after WinEffectsParse, and
  // RtEffectsParse must be able to override the copy. In zoneModes, index 0 goes with the delta
  // offsets, 1 with the window and 2 with the RT effects.
  e1.rmode = e1.winEffectsMode;
  e1.zoneModes[2] = e1.zoneModes[1];
  RtEffectsParse(e1, Key(*this, "RtEffects", ""));
  // Read once more after the parsers, so that a WinFitMode line has the last word on this field.
  std::sscanf(Key(*this, "WinFitMode", "").c_str(), "%d", &e1.WinFitMode);

  // Zones 2 on take zone 1's modes before each of their lines.
  for (int k = 2; k <= count; ++k) {
    AngleZone& z = Zones[k - 1];
    ReadZoneAngles(*this, z, k);
    // Only the modes are inherited; the other effect values start from the constructed defaults,
    // not from zone 1.
    WindowEffects_Class e = WindowEffectsConstructed();
    const WindowEffects_Class& first = Zones[0].Effects;
    e.winEffectsMode = first.winEffectsMode;
    e.zoneModes[1] = first.zoneModes[1];
    WinEffectsParse(e, Key(*this, Numbered("WinEffects", k), ""));
    e.offsetMode = first.offsetMode;
    e.zoneModes[0] = first.zoneModes[0];
    DelOffsetsParse(e, Key(*this, Numbered("DelOffsets", k), ""));
    // Unlike in zone 1, the RT mode starts from zone 1's rmode and not from this zone's own window
    // mode.
    e.rmode = first.rmode;
    e.zoneModes[2] = first.zoneModes[2];
    RtEffectsParse(e, Key(*this, Numbered("RtEffects", k), ""));
    e.WinFitMode = first.WinFitMode;
    std::sscanf(Key(*this, Numbered("WinFitMode", k), "").c_str(), "%d", &e.WinFitMode);
    z.Effects = e;
  }
  // Fills Effects and CurrentZone, so the configuration is usable before the first activation. A
  // later zone wins if its range holds zone 1's nominal angle and its detector limits, if set,
  // admit zone 1's DetMin.
  AngleZoneSelect(Zones[0].AngNom, Zones[0].DetMin);
}

void AttachmentConfig::AttachmentConfigRefresh() {
  ActiveValue = 0;
  if (EnabledValue == 0) return;
  Switch.mustRead = 1;
  // Takes over EnabledValue itself, not 1: an entry enabled with 2 is active with 2. Callers
  // should test for non-zero.
  if (Switch.IoBitSetRead(0, 0.0, 1) != 0) ActiveValue = EnabledValue;
}

void AttachmentConfig::AngleZoneSelect(double angle, int detector) {
  // An angle above 85 is looked up as 0, so 90 falls into a zone of -5 to 5 and not into one of 80
  // to 100.
  if (angle > 85.0) angle = 0.0;
  CurrentZone = 0;
  // Zone 1 is the fallback and its own range is never tested. Among the others the first match
  // wins, with both ends of a range included, so the order in the file decides overlaps.
  for (int i = 1; i < static_cast<int>(Zones.size()); ++i) {
    const AngleZone& z = Zones[i];
    if (angle < z.AngMin || angle > z.AngMax) continue;
    if (z.DetZoneSet != 0 && (detector < z.DetMin || detector > z.DetMax)) continue;
    CurrentZone = i;
    break;
  }
  // Effects is a copy: a later change to the zone shows here only after the next selection.
  if (ValidZone(*this)) Effects = Zones[CurrentZone].Effects;
}

std::string AttachmentConfig::AttachmentConfigDump() {
  // The dump is not passive: it renews ActiveValue from the input bits first.
  AttachmentConfigRefresh();
  std::string out = StrPrintf(
      "[%s] current=%d(%d), bit1=%d, state1=%d, bit2=%d, state2=%d, bit3=%d, state3=%d\nzone=%d, "
      "jogs=%d, rtbase=%d, fixpol=%d(%.1f), zoneave=%d, aoispec=%.2f, wfitmode=%d\n",
      Section.c_str(), ActiveValue, EnabledValue, Switch.bit1, Switch.state1, Switch.bit2,
      Switch.state2, Switch.bit3, Switch.state3, CurrentZone + 1, AllowAlignJogs, RTBaselineMode,
      FixedPolAlways, FixedPolAngle, ZoneAveAlways, AlignSpecial, WinFitMode);
  const int m = static_cast<int>(Zones.size());
  for (int n = 1; n <= m; ++n) {
    const AngleZone& z = Zones[n - 1];
    out += StrPrintf("zone#%d of %d, nom=%.3f, min=%.3f, max=%.3f", n, m, z.AngNom, z.AngMin,
                     z.AngMax);
    if (z.DetZoneSet != 0) out += StrPrintf(", detmin=%d, detmax=%d", z.DetMin, z.DetMax);
    out += "\n";
    out += StrPrintf("zone#%d of %d, WIN=%s, %d\n", n, m, WinEffectsText(z.Effects).c_str(),
                     z.Effects.WinFitMode);
    out += StrPrintf("zone#%d of %d, DEL=%s\n", n, m, DelOffsetsText(z.Effects).c_str());
    out += StrPrintf("zone#%d of %d, ROT=%s\n", n, m, RtEffectsText(z.Effects).c_str());
  }
  return out;
}

std::string AttachmentConfig::AttachmentConfigSummary(int full) {
  AttachmentConfigRefresh();
  // full changes only the heading; the zone lines below are the same either way.
  std::string out =
      full != 0
          ? StrPrintf(
                "[%s] current=%d(%d), bit1=%d, state1=%d, bit2=%d, state2=%d, bit3=%d, "
                "state3=%d\nzone=%d, jogs=%d, fixpol=%d(%.1f), zoneave=%d, aoispec=%.2f, "
                "wfitmode=%d, verifyvuv=%d\n",
                Section.c_str(), ActiveValue, EnabledValue, Switch.bit1, Switch.state1, Switch.bit2,
                Switch.state2, Switch.bit3, Switch.state3, CurrentZone + 1, AllowAlignJogs,
                FixedPolAlways, FixedPolAngle, ZoneAveAlways, AlignSpecial, WinFitMode, VUVVerify)
          : StrPrintf("[%s] current=%d(%d), zone=%d\n", Section.c_str(), ActiveValue, EnabledValue,
                      CurrentZone + 1);
  for (int n = 1; n <= static_cast<int>(Zones.size()); ++n) {
    const AngleZone& z = Zones[n - 1];
    out += StrPrintf("zone#%d, %.3f, %.3f, %.3f", n, z.AngNom, z.AngMin, z.AngMax);
    if (z.DetZoneSet != 0) out += StrPrintf(", %d, %d", z.DetMin, z.DetMax);
    out += "\n";
  }
  return out;
}

// ---------------------------------------------------------------------------
// The list

AttachmentList& Attachments() { return MakeList(); }

int AttachmentListResize(int n) {
  AttachmentList& l = MakeList();
  if (static_cast<int>(l.entries.size()) == n) return 0;
  // CurrentConfig is not adjusted: after shrinking from five entries to two, an index of 4 stays
  // until Entry brings it to 1.
  l.entries.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return static_cast<int>(l.entries.size()) == n ? 0 : -1;
}

void AttachmentListConfig(int forceBase) {
  AttachmentList& l = MakeList();
  if (l.entries.empty()) return;
  AttachmentConfig& base = l.entries[0];
  // The reset must come first: it names the section that the read then uses.
  base.AttachmentConfigReset(0);
  base.AttachmentConfigRead();
  const WindowEffects_Class& e = base.Effects;
  // The base counts as enabled only if the zone picked by the read has delta or window effects, or
  // if the caller forces it.
  base.EnabledValue = e.offsetMode != 0 || e.winEffectsMode != 0 || forceBase != 0 ? 1 : 0;
  for (int i = 1; i < static_cast<int>(l.entries.size()); ++i) {
    AttachmentConfig& c = l.entries[i];
    c.AttachmentConfigReset(i);
    const std::string text = HardwareCnfGetS("Hardware", StrPrintf("attachment%d", i), "");
    char section[256] = "";
    // "1 Cell" gives EnabledValue 1 and section "Cell"; the name ends at the first blank. The
    // width 255 leaves room for the terminating zero. With no line, EnabledValue keeps the 0 of
    // the reset and the section is not read.
    std::sscanf(text.c_str(), "%d %255s", &c.EnabledValue, section);
    c.Section = section;
    if (c.EnabledValue != 0) c.AttachmentConfigRead();
  }
}

void AttachmentListSelect(double angle, int detector) {
  AttachmentList& l = MakeList();
  if (l.entries.empty()) return;
  // The base is the answer when no other entry matches. The entries are tried in order, and the
  // first enabled one whose bits match wins, so a lower number has priority.
  l.CurrentConfig = 0;
  l.entries[0].AttachmentConfigRefresh();
  for (int i = 1; i < static_cast<int>(l.entries.size()); ++i) {
    AttachmentConfig& c = l.entries[i];
    if (c.EnabledValue == 0) continue;
    c.AttachmentConfigRefresh();
    if (c.ActiveValue == 0) continue;
    c.AngleZoneSelect(angle, detector);
    l.CurrentConfig = i;
    return;
  }
}

void AttachmentListLog() {
  AttachmentList& l = MakeList();
  // Starts at 1, so the base is not logged.
  for (int i = 1; i < static_cast<int>(l.entries.size()); ++i)
    if (l.entries[i].EnabledValue != 0) LogDiagnoseS(l.entries[i].AttachmentConfigDump());
}

// The table keeps the caller's pointers, and activation writes through them. A generator must
// therefore unregister before its storage goes. A second registration under a key replaces the
// first.
void AttachGeneratorRegister(const std::string& key, const AttachGenerator& generator) {
  std::lock_guard<std::mutex> g(G().m);
  G().table[key] = generator;
}

void AttachGeneratorUnregister(const std::string& key) {
  std::lock_guard<std::mutex> g(G().m);
  G().table.erase(key);
}

void AttachGeneratorUnregister(const std::string& key, const WindowEffects_Class* effects) {
  std::lock_guard<std::mutex> g(G().m);
  const auto it = G().table.find(key);
  // Comparing the effects pointer lets a generator that was replaced under its key unregister late
  // without removing its successor.
  if (it != G().table.end() && it->second.effects == effects) G().table.erase(it);
}

void SwitchConfigActivate(double angle, int detector) {
  static std::atomic<bool> busy{false};
  // exchange returns the old value, so a call made while another is running, nested or from
  // another thread, returns at once and its angle is not applied.
  if (busy.exchange(true)) return;
  AttachmentList& l = MakeList();
  Entry();
  if (AnyGeneratorConfigured()) {
    AttachmentListSelect(angle, detector);
    l.ActiveConfig = Entry();
    // Asked before the lock is taken, because it can read the input bits again and the table need
    // not be held meanwhile.
    const int active = AttachEffectsActive();
    {
      std::lock_guard<std::mutex> g(G().m);
      for (auto& [key, gen] : G().table) {
        if (gen.effects != nullptr) *gen.effects = l.ActiveConfig.Effects;
        if (gen.effectsActive != nullptr) *gen.effectsActive = active;
      }
    }
    AngleLimitSettings& s = CurrentAngleBase()->angleLimits;
    const AttachmentConfig& a = l.ActiveConfig;
    s.rangeLimits = a.AngleRangeLimits;
    s.limitA = a.AngleLimitA;
    s.limitB = a.AngleLimitB;
    s.angleMax = a.AngleMax;
    s.angleMin = a.AngleMin;
    s.inverted = a.AngleLimitsInverted;
  }
  // A return added above must clear busy as well, or every later activation would end at the test.
  busy = false;
}

void SwitchConfigStore() {
  AttachmentList& l = MakeList();
  Entry();
  // Before a generator has read its configuration its effects are not yet meaningful, and storing
  // them would overwrite those read from the file.
  if (!AnyGeneratorConfigured()) return;
  const WindowEffects_Class* standard = nullptr;
  {
    std::lock_guard<std::mutex> g(G().m);
    const auto it = G().table.find("standard");
    if (it != G().table.end()) standard = it->second.effects;
  }
  if (standard == nullptr) return;
  l.ActiveConfig.Effects = *standard;
  // The zone needs its own copy: AngleZoneSelect and ZoneLineSave both take the effects from
  // there, so the next selection would otherwise bring the old ones back.
  if (ValidZone(l.ActiveConfig))
    l.ActiveConfig.Zones[l.ActiveConfig.CurrentZone].Effects = *standard;
  // Replaces the whole list entry. CurrentConfig must still be the one of the last activation, or
  // a different attachment would be overwritten.
  Entry() = l.ActiveConfig;
}

// ---------------------------------------------------------------------------
// Queries

int AttachEffectsActive() {
  AttachmentConfig& c = Entry();
  // The bits are checked at each call, so removing an attachment shows without a new activation.
  c.AttachmentConfigRefresh();
  const WindowEffects_Class& e = c.Effects;
  return c.ActiveValue != 0 && (e.winEffectsMode != 0 || e.offsetMode != 0 || e.rmode != 0) ? 1 : 0;
}
// Gives 0 both for mode 0 and for an inactive configuration; the caller cannot tell them apart.
int AttachWinMode() { return AttachEffectsActive() == 1 ? Entry().Effects.winEffectsMode : 0; }
int AttachDelMode() { return AttachEffectsActive() == 1 ? Entry().Effects.offsetMode : 0; }
int AttachZoneAveAlways() {
  AttachmentConfig& c = Entry();
  c.AttachmentConfigRefresh();
  return c.ActiveValue != 0 && c.ZoneAveAlways != 0 ? 1 : 0;
}
int AttachFixedPolAlways() {
  AttachmentConfig& c = Entry();
  c.AttachmentConfigRefresh();
  return c.ActiveValue != 0 && c.FixedPolAlways != 0 ? 1 : 0;
}
// This query and those below do not look at ActiveValue: they answer from the selected entry even
// when it is inactive.
double AttachFixedPolAngle() { return Entry().FixedPolAngle; }
int AttachWinFitMode() { return Entry().Effects.WinFitMode; }
int AttachAllowAlignJogs() { return Entry().AllowAlignJogs; }
int AttachRtBaselineNot1() { return Entry().RTBaselineMode != 1 ? 1 : 0; }
int AttachVUVVerify() { return Entry().VUVVerify; }
std::string AttachName() { return Entry().Section; }

int AttachStateSave(int flag) {
  AttachmentList& l = MakeList();
  l.SavedFlag = flag;
  l.SavedConfig = l.CurrentConfig;
  l.SavedZone = Entry().CurrentZone;
  // Saved through the query, so an attachment taken off later appears as a change of mode to 0.
  l.SavedDelMode = AttachDelMode();
  l.SavedWinMode = AttachWinMode();
  l.SavedWinFitMode = AttachWinFitMode();
  return l.SavedWinFitMode;
}

int AttachStateUnchanged(int flag) {
  // Only fit modes divisible by 10 are compared: 0 and 10 go on, while 2 reports unchanged
  // straight away.
  if (AttachWinFitMode() % 10 != 0) return 1;
  AttachmentList& l = MakeList();
  if ((flag != 0) != (l.SavedFlag != 0)) return 0;
  // Before the first save SavedConfig is -1, which no clamped index equals, so the answer is 0.
  const bool same = l.CurrentConfig == l.SavedConfig && Entry().CurrentZone == l.SavedZone &&
                    AttachDelMode() == l.SavedDelMode && AttachWinMode() == l.SavedWinMode;
  return same ? 1 : 0;
}

void ZoneDelOffsetsSave(int log, const char* prefix) {
  ZoneLineSave(log, prefix, "DelOffsets", DelOffsetsText);
}
void ZoneWinEffectsSave(int log, const char* prefix) {
  ZoneLineSave(log, prefix, "WinEffects", WinEffectsText);
}
void ZoneRtEffectsSave(int log, const char* prefix) {
  ZoneLineSave(log, prefix, "RtEffects", RtEffectsText);
}

void ResetAttachments() {
  {
    std::lock_guard<std::mutex> g(G().m);
    G().table.clear();
  }
  AttachmentList& l = MakeList();
  // A fresh AttachmentList has no entries, hence the resize. References to the list itself stay
  // valid, but those to its entries do not.
  l = AttachmentList{};
  l.entries.resize(5);
}
