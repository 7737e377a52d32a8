// The sample positioner sets: up to three, each grouping a translator, a
// Z stage, a sample tilt stage, a joystick configuration and a sample-load
// configuration under hardware.cnf sections of their own. The hardware
// initialisation configures them, detects which sets are installed, picks
// the active devices and set, and builds each set's Install menu text; the
// selection runs again whenever an input change may have replaced a device.
// The active Z and tilt stages are the first present ones of the sets.
#pragma once
#include <string>

class SamplePositioner_Class {
 public:
  // Reads the set's section names and install mode; defaults per set.
  void Config(int n);
  // The text and state (3: grey and disabled, 0: enabled) of the set's
  // Install menu item.
  void InstallMenuText(int* flags, std::string* out) const;

  std::string section;
  std::string translationSection, zStageSection, sampleTiltSection, joyStickSection,
      sampleLoadSection;
  int installMode = 0;
  int number = 1;
  int installed = 0;
  int configured = 0;
  int present = 0;
};

SamplePositioner_Class& SamplePositioner(int n);  // n = 1, 2, 3

// 1 selects the three per-set translators, 0 the single-stage one.
extern int useBasicMotorTranslators;
extern int installedSetCount;
// The active set (1..3).
extern int activeSamplePositioner;

int SamplePositionerConfigAll(int flag);
int TranslatorsSetup(int flag);
int ZStagesSetup(int flag);
int SampleTiltsSetup(int flag);
int PositionersInit(int flag);
int SamplePositionerSelect();
int TranslatorSelect();
int ZStageSelect();
int SampleTiltSelect();
// The three Install menu texts and their flags of the last selection.
const std::string& InstallMenuTextOf(int n);
int InstallMenuFlagsOf(int n);

// Back to the start (tests).
void ResetPositioners();
