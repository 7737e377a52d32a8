// The load-lock sample procedures: unloading the sample and loading a new
// one through the purged load lock, with the user operating the lid and the
// internal seal by boxes, the valves driven through their states and the
// purge watched by signal level.
#pragma once
#include <atomic>

// The sample-load settings: one object for samples measured without the
// focusing probes, one for samples measured with them.
struct SampleLoadSettings {
  explicit SampleLoadSettings(int isProbe) : probe(isProbe) {}
  // The active Z stage's load position (with the focusing probes for the
  // probe object); -999999 when none is set.
  double ZLoadPos() const;
  int probe = 0;
  double baseLoadPos = -999999.0;
  int mountMode = 0;
  // Non-zero offers to repeat the alignment; bit 2 repeats the manual step
  // too; bit 4 skips the return to the load position before a repeat.
  int alignIterate = 0;
  // "ddedoalign=" of the last "loadlockload".
  int remoteAlign = 0;
};
extern SampleLoadSettings SampleLoadPlain;
extern SampleLoadSettings SampleLoadProbe;
// Set while a plain procedure runs; 1 after a plain load's manual
// alignment, 0 after an unload.
extern std::atomic<int> SampleProcedureRunning;
extern std::atomic<int> PlainSampleLoaded;

// True (after its box) when the instrument is not initialised or runs
// offline: no load or unload procedure starts then.
bool SampleLoadRefused();
// Reads both objects (the mount modes default to the angle base's) and sets
// the hardware menus' plain and focused load flags.
void SampleLoadSettingsConfig(int defaultMountMode);
// The settings as the current base reads them after its positions, with its
// mount-mode default; the multiple-angle base reads them only once its Z
// stage is initialised (the load flags stay 0 until then).
void SampleLoadSettingsForBase();
// The probe object when the focusing probes are present (fresh reading).
SampleLoadSettings& SampleLoadSettingsNow();
// The closing text of a completed load: ready for calibration while a
// system calibration is pending (the system is not calibrated), else ready
// for data acquisition.
const char* SampleLoadCompleteText();
// The plain procedures and their commands (checks, hardware action).
void SampleLoadProcedure(SampleLoadSettings& s, int doalign, int skipCompletion);
void SampleUnloadProcedure(SampleLoadSettings& s);
void SampleLoadCmd(SampleLoadSettings& s, int doalign, int skipCompletion);
void SampleUnloadCmd(SampleLoadSettings& s);

// 1 completed, 0 interrupted or refused; unload = 1 from the unload
// commands and at exit, 0 as the first half of loading.
int SampleUnloadLoad(int unload);
void LoadLockSampleLoad();
// Unload, then load: the menu's load and "loadlockload".
void LoadLockLoadSample();
// "loadlockload" and "loadlockunload".
void DDE_LoadLockLoad();
void DDE_LoadLockUnload();
