// Attachments and angle zones: the configurations the instrument can carry
// (entry 0 the base instrument, entries 1 to 4 cells, prisms and fixtures
// recognised by digital input bits), each with one to twenty zones of the
// angle of incidence (and optionally the detector element) that carry
// their own window effects. SwitchConfigActivate finds the configuration
// present and the zone of the current angle and hands its window effects
// to the polarization state generators and its angle limits to the angle
// base; SwitchConfigStore takes the generator's window effects back, so
// that calibration results belong to the configuration in use.
//
// The generators register the set of window effects they hold in force
// (a keyed table: the standard and the multichannel generator); until one
// has read its configuration, activation and storing do nothing.
#pragma once
#include <string>
#include <vector>

#include "hardware/link/io_bit_set.h"
#include "model/optics/window_effects.h"

struct AngleZone {
  double AngNom = 70.0;
  double AngMin = -20.0;
  double AngMax = 100.0;
  int DetZoneSet = 0;
  int DetMin = -999;
  int DetMax = 999;
  WindowEffects_Class Effects = WindowEffectsConstructed();
};

struct AttachmentConfig {
  std::string Section = "Hardware";
  IoBitSet Switch;
  int EnabledValue = 0;
  int ActiveValue = 0;
  int ZoneAveAlways = 0;
  int FixedPolAlways = 0;
  double FixedPolAngle = 25.0;
  double AlignSpecial = 0.0;
  int AllowAlignJogs = 0;
  int RTBaselineMode = 0;
  std::vector<AngleZone> Zones = std::vector<AngleZone>(1);
  int CurrentZone = 0;
  int WinFitMode = 0;
  WindowEffects_Class Effects = WindowEffectsConstructed();
  int AngleRangeLimits = 0;
  int AngleLimitA = -1, AngleLimitB = 0;
  double AngleMax = 120.0;
  double AngleMin = -45.0;
  int AngleLimitsInverted = 0;
  int VUVVerify = 1;

  AttachmentConfig() { Switch.IoBitSetClear(); }
  void AttachmentConfigReset(int flag);
  void AttachmentConfigRead();
  void AttachmentConfigRefresh();
  void AngleZoneSelect(double angle, int detector);
  // 0 when the size already is n; -1 when the resize failed.
  int AngleZonesResize(int n);
  std::string AttachmentConfigDump();
  std::string AttachmentConfigSummary(int full);
};

struct AttachmentList {
  std::vector<AttachmentConfig> entries;
  int CurrentConfig = 0;
  int SavedConfig = -1, SavedZone = -1, SavedFlag = -1, SavedWinMode = -1, SavedDelMode = -1,
      SavedWinFitMode = -1;
  AttachmentConfig ActiveConfig;
};

// The one list (five entries from the start).
AttachmentList& Attachments();
int AttachmentListResize(int n);
void AttachmentListConfig(int forceBase);
void AttachmentListSelect(double angle, int detector);
void AttachmentListLog();

// A generator's set of window effects in force, its configuration-read
// flag and its effects-active flag; key "standard" or "multichannel".
struct AttachGenerator {
  WindowEffects_Class* effects = nullptr;
  const int* configRead = nullptr;
  int* effectsActive = nullptr;
};
void AttachGeneratorRegister(const std::string& key, const AttachGenerator& generator);
void AttachGeneratorUnregister(const std::string& key);
// Only while key still holds the generator whose effects these are.
void AttachGeneratorUnregister(const std::string& key, const WindowEffects_Class* effects);

void SwitchConfigActivate(double angle, int detector);
void SwitchConfigStore();

// Queries on the configuration in force.
int AttachEffectsActive();
int AttachWinMode();
int AttachDelMode();
int AttachZoneAveAlways();
int AttachFixedPolAlways();
double AttachFixedPolAngle();
int AttachWinFitMode();
int AttachAllowAlignJogs();
int AttachRtBaselineNot1();
int AttachVUVVerify();
// The configuration's name: its section of hardware.cnf.
std::string AttachName();
int AttachStateSave(int flag);
int AttachStateUnchanged(int flag);

// One line of the current zone written back to hardware.cnf (and, with log,
// to the log with the previous value).
void ZoneDelOffsetsSave(int log, const char* prefix);
void ZoneWinEffectsSave(int log, const char* prefix);
void ZoneRtEffectsSave(int log, const char* prefix);

// Clamps value into low..high when low <= high.
void ClampIntToRange(int& value, int low, int high);

// Back to the start: five default entries, no generator (tests).
void ResetAttachments();
