#include "hardware/link/top/hardware_menu.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/profile_files.h"
#include "core/shell_state.h"
#include "core/str_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/multichannel/instrument/instrument.h"

namespace {

using platform::AppendMenu;
using platform::MF_GRAYED;
using platform::MF_POPUP;
using platform::MF_SEPARATOR;
using platform::MF_STRING;

void Item(HMENU menu, int id, const char* text, bool greyed = false) {
  AppendMenu(menu, MF_STRING | (greyed ? UINT{MF_GRAYED} : UINT{0}),
             static_cast<std::uintptr_t>(id), text);
}

void Separator(HMENU menu) { AppendMenu(menu, MF_SEPARATOR, 0, ""); }

void Popup(HMENU menu, HMENU popup, const char* text) {
  AppendMenu(menu, MF_POPUP, reinterpret_cast<std::uintptr_t>(popup), text);
}

bool Is(const std::string& value, const char* word) { return StrLower(StrTrimmed(value)) == word; }

int CnfInt(const char* section, const char* key, const char* def) {
  int value = 0;
  return std::sscanf(HardwareCnfGet(section, key, def).c_str(), "%d", &value) == 1 ? value : 0;
}

bool Flag(const std::atomic<int>& f) { return f.load() != 0; }

HMENU FilePopup() {
  HMENU file = platform::CreatePopupMenu();
  Item(file, 8000, "View &Log File");
  Item(file, 8024, "Add &Comment to Log File");
  return file;
}

HMENU AcquirePopup() {
  const HardwarePresenceFlags& p = HardwarePresence;
  HMENU m = platform::CreatePopupMenu();
  const bool gonio = Is(HardwareCnfGet("Hardware", "BaseType", "gonio"), "gonio");
  Item(m, 8002, "&Align Sample", !(gonio || CnfInt("Hardware", "QuadConfig", "0") > 0));
  if (Flag(p.zAlignAvailable)) Item(m, 8025, "Sample &Z-Translation Alignment");
  if (Flag(p.focusingProbes)) {
    Item(m, 8026, "&Focusing Probe Alignment");
    if (Flag(p.focusingSet2)) Item(m, 8068, "Focusing Probe Set#2 Alignment");
    if (Flag(p.focusingSet3)) Item(m, 8069, "Focusing Probe Set#3 Alignment");
  }
  Item(m, 8003, "&Calibrate System");
  Item(m, 8004, "&Spectroscopic Scan");
  Item(m, 8005, "&Dynamic Scan");
  Item(m, 8006, "&R&&T Data");
  // Greyed without a translator: the scan maps the sample over one.
  Translator_Class* translator = ActiveTranslator();
  const bool translation =
      Flag(p.translationScan) || (translator != nullptr && translator->IsPresent() != 0);
  Item(m, 8007, "&Translation Scan", !translation);
  if (Flag(p.prism)) {
    Separator(m);
    Item(m, 8056, "Prism Min. Deviation Testing");
  }
  return m;
}

HMENU MovePopup() {
  const HardwarePresenceFlags& p = HardwarePresence;
  HMENU m = platform::CreatePopupMenu();
  Item(m, 8008, "&Monochromator");
  Item(m, 8009, "&Angle of Incidence");
  Item(m, 8010, "&Polarizer");
  Item(m, 8011, "&Translator", !Flag(p.translator));
  if (Flag(p.zStage)) Item(m, 8041, "&Z-Stage");
  if (DL_Acquire.load() != 0 || CnfInt("Hardware", "Development", "0") != 0) {
    Item(m, 8042, "T&ilter", !Flag(p.tiltStage));
    Item(m, 8045, "&Quad Motor", !Flag(p.quadMotor));
    Item(m, 8046, "Mono&Source", !Flag(p.monoSourceMotor));
    Item(m, 8059, "&Beam Splitter", !Flag(p.beamSplitterMotor));
    Item(m, 8044, "Home &Veltrin", !Flag(p.autoRetarder));
  }
  return m;
}

HMENU SetupPopup() {
  const HardwarePresenceFlags& p = HardwarePresence;
  HMENU m = platform::CreatePopupMenu();
  Item(m, 8012, "&Current Motor Settings");
  Item(m, 8013, "&Display Signal");
  Item(m, 8014, "&Home Filter");
  // Without an angle base the focusing test answers 0.
  AngleBase_Class* base = CurrentAngleBase();
  const bool focusedTest = base != nullptr && base->FocusedLoadTest(1, 1.0) != 0;
  if (Flag(p.loadLock)) {
    Separator(m);
    Item(m, 8048, "&Load Sample");
    Item(m, 8049, "&UnLoad Sample");
  } else if (Flag(p.plainLoad)) {
    Separator(m);
    if (Flag(p.focusedLoad) && focusedTest)
      Item(m, 8058, "&Load Sample for Focused Meas");
    else
      Item(m, 8060, "&Load Sample");
  } else if (Flag(p.focusedLoad)) {
    Separator(m);
    Item(m, 8058, "&Load Sample for Focused Meas", !focusedTest);
  }
  if (Flag(p.purgeMonitor)) Item(m, 8050, "&Purge Monitoring");
  if (Flag(p.xenonMonitor) || Flag(p.d2Monitor)) Separator(m);
  if (Flag(p.xenonMonitor)) Item(m, 8052, "Monitor &Xenon Lamp Intensity");
  if (Flag(p.d2Monitor)) Item(m, 8053, "Monitor D&2 (Deuterium) Lamp Intensity");
  // The positioner install entries: one per installed set, greyed when
  // its install mode says so. (The soft switches join here once their
  // set-ups mark them.)
  bool anyInstall = false;
  for (int n = 1; n <= 3; ++n) anyInstall = anyInstall || SamplePositioner(n).installed != 0;
  if (anyInstall) {
    Separator(m);
    for (int n = 1; n <= 3; ++n)
      if (SamplePositioner(n).installed != 0)
        Item(m, 8064 + n, InstallMenuTextOf(n).c_str(), InstallMenuFlagsOf(n) == 3);
  }
  return m;
}

}  // namespace

void HardwareMenuBuild(HMENU menu, int /*mode*/) {
  const bool spectroscopic = [] {
    const std::string type = HardwareCnfGet("hardware", "type", "rae");
    return Is(type, "rae") || Is(type, "spectroscopic");
  }();
  const int busy = LongOperationMode.load();
  if (busy == 2) {
    Item(menu, 8020, "&Cancel");
    return;
  }
  if (busy != 0) return;
  if (!Is(HardwareCnfGet("hardware", "EllipsometerClass", "none"), "none")) {
    Popup(menu, FilePopup(), "&File");
    // The instrument object builds the rest; a class or base it does not
    // know leaves its items out (its box said why).
    if (InstrumentBaseSelect() == 0) return;
    InstrumentFamily = 1;
    InstrumentObject()->InstrumentMenuBuild(menu);
    return;
  }
  InstrumentClassInUse = 0;
  if (spectroscopic) {
    InstrumentFamily = 0;
    Popup(menu, FilePopup(), "&File");
    Item(menu, 8001, "&Initialize");
    Popup(menu, AcquirePopup(), "&Acquire Data");
    Popup(menu, MovePopup(), "&Move");
    Popup(menu, SetupPopup(), "&Setup");
    return;
  }
  const bool inAction = HardwareActionDepth() > 0;
  if (inAction) Item(menu, 8020, "&Cancel");
  InstrumentFamily = 1;
  Popup(menu, FilePopup(), "&File");
  Item(menu, 8015, "&Initialize", inAction);
  Item(menu, 8016, "&Align", inAction);
  Item(menu, 8017, "&Calibrate", inAction);
  Item(menu, 8018, "Ellipsometric &Data");
  Item(menu, 8019, "&Signal", inAction);
}

bool HardwareCommandAvailable(int id) {
  // The instrument object answers its own menu, saying itself what it
  // cannot do yet.
  if (InstrumentClassInUse.load() != 0) return true;
  const bool spectroscopic = InstrumentFamily.load() == 0;
  switch (id) {
    case 8000:  // the log window and its comment
    case 8024:
    case 8001:  // initialise
    case 8020:  // cancel
    case 8021:
    case 8003:  // the system calibration's set-up
    case 8012:  // the motor settings
    case 8013:  // the signal display
    case 8014:  // the filter's manual home
    case 8044:  // the retarder's home
    case 8048:  // load lock and purge
    case 8049:
    case 8050:
    case 8058:  // the plain sample load
    case 8060:
    case 8054:  // the monochromator's manual control and calibration notice
    case 8055:
    case 8056:  // the prism experiment
    case 8008:  // the move dialogs
    case 8009:
    case 8010:
    case 8011:
    case 8041:
    case 8042:
    case 8045:
    case 8046:
    case 8059: return true;
    case 8017:  // the multichannel system calibration, dynamic acquisition and signal
    case 8018:
    case 8019: return !spectroscopic;
    case 8004:  // the scans through their settings dialogs
    case 8005:
    case 8006:
    case 8007:
    case 8002:                         // the alignments
    case 8025:
    case 8026:
    case 8052:
    case 8053:
    case 8068:
    case 8069: return spectroscopic;
    default:
      // The soft switches, the simulator's dialogs and the positioner
      // install entries, whose only action is the status rebuild.
      return (id >= 8030 && id <= 8039) || (id >= 8061 && id <= 8063) ||
             (id >= 8065 && id <= 8067);
  }
}

void HardwareMenuGreyUnavailable(HMENU menu) {
  const int n = platform::GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    if (HMENU sub = platform::GetSubMenu(menu, i)) {
      HardwareMenuGreyUnavailable(sub);
      continue;
    }
    const UINT id = platform::GetMenuItemID(menu, i);
    if (id >= 8000 && id <= 8069 && !HardwareCommandAvailable(static_cast<int>(id)))
      platform::EnableMenuItem(menu, id, MF_GRAYED);
  }
}
