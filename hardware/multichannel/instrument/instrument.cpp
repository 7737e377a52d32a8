/*
 * Builds the hardware menu, routes its command numbers to the scans, moves, alignments and the
 * calibration, and composes the status text. InstrumentBaseSelect picks one angle base from the
 * configuration; the later code reaches it through CurrentAngleBase() and often compares its
 * address to tell the base types apart. After a successful initialisation from the menu
 * InstrumentPrepare runs, which empties the baseline and sets the scan range to the present angle.
 * InstrumentSettings and BaselineStore are globals shared with the scan and calibration
 * procedures, so a change to their resets reaches beyond this code.
 */
#include "hardware/multichannel/instrument/instrument.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/ports.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/sys_init_flags.h"
#include "core/window_port.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/gonio.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/rqv500.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_init.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/acquire/tqq_signal.h"
#include "hardware/multichannel/align/tqq_align.h"
#include "hardware/multichannel/align/tqq_sample_prep.h"
#include "hardware/multichannel/instrument/angle_setup_dlg.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/psg/psg_measure.h"
#include "platform/menu.h"
#include "platform/profile.h"
#include "platform/win_types.h"

InstrumentSettingsRec InstrumentSettings;
BaselineStoreRec BaselineStore;

namespace {

void InstrItem(HMENU menu, int id, const char* text, bool greyed = false) {
  platform::AppendMenu(menu, platform::MF_STRING | (greyed ? UINT{platform::MF_GRAYED} : UINT{0}),
                       static_cast<std::uintptr_t>(id), text);
}

void InstrSeparator(HMENU menu, int id) {
  platform::AppendMenu(menu, platform::MF_SEPARATOR, static_cast<std::uintptr_t>(id), "");
}

// With MF_POPUP, Windows reads the id argument as the submenu's handle, hence the pointer cast.
void InstrPopup(HMENU menu, HMENU popup, const char* text) {
  platform::AppendMenu(menu, platform::MF_POPUP, reinterpret_cast<std::uintptr_t>(popup), text);
}

// Just the configured value is trimmed and lowered, so the word passed in has to be lower case: "
// HTQQ " matches "htqq", but nothing would match "HTQQ".
bool InstrIs(const std::string& value, const char* word) {
  return StrLower(StrTrimmed(value)) == word;
}

bool InstrFlag(const std::atomic<int>& f) { return f.load() != 0; }

bool InstrAngleMovable() {
  // The default survives text that does not read as a number, so a damaged entry leaves the angle
  // movable; 999 alone fixes it.
  double type = 120;
  std::sscanf(HardwareCnfGet("Hardware", "ManualBaseType", "120").c_str(), "%lf", &type);
  return type != 999;
}

// A base with a motor behind its angle: the goniometers and the linear drive.
bool InstrBaseMotorised() {
  AngleBase_Class* base = CurrentAngleBase();
  // The test names the bases without a motor, so a base type added later counts as motorised until
  // it is listed here.
  return base != &ManualAngle() && base != &PrulAngle() && base != &ManualAngleBase();
}

// The same mask as InstrumentCalibrate tests, so the status text and the calibration agree on what
// counts as initialised.
bool InstrInitialised() { return SysInitFlagsHave(0x3FFF) != 0; }

}  // namespace

bool InstrumentAngleFixed() { return !InstrAngleMovable(); }

std::vector<double> InstrumentScanAngles(double tolerance) {
  std::vector<double> angles;
  if (CurrentAngleBase() == &PrulAngle() && DDE_mode.load() == 0) {
    const PrulAngle_Class& prul = PrulAngle();
    // The second limit keeps the index inside the four discrete positions whatever positionCount
    // says. With no position selected the list is empty and a scan has no angle to visit.
    for (int k = 0; k < prul.positionCount && k < 4; ++k)
      if (prul.selected[k] != 0) angles.push_back(prul.nominalAngles[k]);
    return angles;
  }
  // 65 to 75 by 5 gives 65, 70 and 75; the tolerance keeps the last angle when repeated addition
  // lands slightly above AngEnd. The loop relies on a positive AngBy to end.
  for (double h = AngStart; h <= AngEnd + tolerance; h += AngBy) angles.push_back(h);
  return angles;
}

void InstrumentHeightAlign() {
  if (CurrentAngleBase() != &PrulAngle()) return;
  const PrulAngle_Class& prul = PrulAngle();
  const int k = prul.currentIndex;
  // The index is checked first, because heightAlign may be read just for 0 to 3; at any other
  // index no alignment runs.
  if (k >= 0 && k < 4 && prul.heightAlign[k] != 0) ZHeightAlign(0);
}

Instrument* InstrumentObject() {
  // Constructed on the first call and kept by the function, so callers must not delete it.
  static Instrument object;
  return &object;
}

int InstrumentBaseSelect() {
  // A missing entry reads as "none" and is refused like any other class. Each refusal returns
  // before CurrentAngleBaseSet, so the base chosen earlier stays current.
  if (!InstrIs(HardwareCnfGet("Hardware", "EllipsometerClass", "none"), "htqq")) {
    ShowErrorBox("Problem");
    return 0;
  }
  const std::string type = HardwareCnfGet("Hardware", "BaseType", "gonio");
  AngleBase_Class* base = nullptr;
  if (InstrIs(type, "gonio")) {
    // Stays 0, and so selects Gonio, when the entry is missing or does not read as a number; just
    // 2 selects GonioB.
    int opmode = 0;
    std::sscanf(HardwareCnfGet("Angle", "opmode", "0").c_str(), "%d", &opmode);
    base = opmode == 2 ? static_cast<AngleBase_Class*>(&GonioB()) : &Gonio();
  } else if (InstrIs(type, "manual")) {
    base = &ManualAngle();
  } else if (InstrIs(type, "prul")) {
    base = &PrulAngle();
  } else if (InstrIs(type, "rqv-500")) {
    base = &RQV500Angle();
  } else {
    ErrorBoxLogged("Unknown Base Type.", 0, nullptr);
    return 0;
  }
  CurrentAngleBaseSet(base);
  return 1;
}

int Instrument::InstrumentMenuBuild(HMENU menu) {
  // InstrumentPrepare tests this flag before it refreshes the pixel count and the angles, so the
  // menu has to be built first.
  InstrumentClassInUse = 1;
  const HardwarePresenceFlags& p = HardwarePresence;
  const bool movable = InstrAngleMovable();
  InstrItem(menu, 8001, "&Initialize");
  HMENU acquire = platform::CreatePopupMenu();
  InstrItem(acquire, 8002, "&Align Sample");
  if (InstrFlag(p.zAlignAvailable)) InstrItem(acquire, 8025, "Sample &Z-Translation Alignment");
  if (InstrFlag(p.focusingProbes)) {
    InstrItem(acquire, 8026, "&Focusing Probe Alignment");
    if (InstrFlag(p.focusingSet2)) InstrItem(acquire, 8068, "Focusing Probe Set#2 Alignment");
    if (InstrFlag(p.focusingSet3)) InstrItem(acquire, 8069, "Focusing Probe Set#3 Alignment");
  }
  InstrItem(acquire, 8003, "&Calibrate System");
  InstrItem(acquire, 8004, "&Spectroscopic Scan");
  InstrItem(acquire, 8005, "&Dynamic Scan");
  InstrItem(acquire, 8006, "&R&&T Data");
  if (InstrFlag(p.translationScan)) InstrItem(acquire, 8007, "&Translation Scan");
  InstrPopup(menu, acquire, "&Acquire Data");
  HMENU move = platform::CreatePopupMenu();
  // A fixed angle drops its item altogether, whereas a missing translator below keeps its item
  // greyed.
  if (movable) InstrItem(move, 8009, "&Angle of Incidence");
  InstrItem(move, 8010, "&Polarizer");
  InstrItem(move, 8011, "&Translator", !InstrFlag(p.translator));
  if (InstrFlag(p.zStage)) InstrItem(move, 8041, "&Z-Stage");
  if (InstrFlag(p.tiltStage)) InstrItem(move, 8042, "T&ilter");
  InstrPopup(menu, move, "&Move");
  HMENU setup = platform::CreatePopupMenu();
  if (InstrBaseMotorised()) InstrItem(setup, 8022, "&Angle of Incidence");
  InstrItem(setup, 8013, "&Display Signal");
  AngleBase_Class* base = CurrentAngleBase();
  // With both plainLoad and focusedLoad set, a result of 0 offers the plain load (8060) and any
  // other the focused one (8058). With focusedLoad alone, 0 greys item 8058. A null base counts as
  // a non-zero result.
  const bool focusedTest = base != nullptr && base->FocusedLoadTest(1, 1.0) == 0;
  // The load lock comes first: when it is fitted, the plain and focused load items are not
  // offered, whatever their flags say.
  if (InstrFlag(p.loadLock)) {
    InstrSeparator(setup, 8047);
    InstrItem(setup, 8048, "&Load Sample");
    InstrItem(setup, 8049, "&UnLoad Sample");
  } else if (InstrFlag(p.plainLoad) && InstrFlag(p.focusedLoad)) {
    InstrSeparator(setup, 8057);
    if (focusedTest)
      InstrItem(setup, 8060, "&Load Sample");
    else
      InstrItem(setup, 8058, "&Load Sample for Focused Meas");
  } else if (InstrFlag(p.plainLoad)) {
    InstrSeparator(setup, 8057);
    InstrItem(setup, 8060, "&Load Sample");
  } else if (InstrFlag(p.focusedLoad)) {
    InstrSeparator(setup, 8057);
    InstrItem(setup, 8058, "&Load Sample for Focussed Meas", focusedTest);
  }
  bool anyInstall = false;
  // A first pass over the three texts, so that no separator is left standing above an empty group.
  for (int n = 1; n <= 3; ++n) anyInstall = anyInstall || !InstallMenuTextOf(n).empty();
  if (anyInstall) {
    InstrSeparator(setup, 8064);
    // Text n gets command 8064 + n, that is 8065 to 8067. A missing text leaves a gap instead of
    // shifting the later numbers, which InstrumentCommand lists as fixed cases.
    for (int n = 1; n <= 3; ++n)
      if (!InstallMenuTextOf(n).empty()) InstrItem(setup, 8064 + n, InstallMenuTextOf(n).c_str());
  }
  InstrPopup(menu, setup, "&Setup");
  return 1;
}

// Returns 1 for every id, an unknown one included, and drops the results of the operations, so a
// caller cannot read success from it.
int Instrument::InstrumentCommand(int id) {
  const bool shift = ports::Windows().ShiftHeld();
  switch (id) {
    case 8001:
      HardwareBusyBits = 3;
      TqqInitHardware(shift ? 1 : 0);
      // Skipped after a failed initialisation, because InstrumentPrepare reads the angle from the
      // base and would overwrite the scan range with it.
      if (InstrInitialised()) InstrumentPrepare(0);
      break;
    case 8003:
      HardwareBusyBits = 3;
      InstrumentCalibrate(shift ? 1 : 0);
      break;
    case 8004: InstrumentSpectroScan(); break;
    case 8005: InstrumentDynamicScan(); break;
    case 8006: InstrumentRTScan(); break;
    case 8007: InstrumentTranslationScan(); break;
    case 8009: InstrumentMoveAOI(); break;
    case 8010: InstrumentMovePolarizer(); break;
    // The translator's joystick dialog where it has one, else its move
    // dialog; the window's own, shared with the scanning family.
    case 8011: ports::Hardware().TranslatorMoveDialog(); break;
    case 8041: InstrumentMoveZStage(); break;
    case 8042: InstrumentMoveTilt(); break;
    case 8013: InstrumentSignal(); break;
    case 8025: TqqZAlignAtAngle(shift ? 1 : 0); break;
    case 8026:
    case 8068:
    case 8069: {
      // The probe set the command names, for the alignment only; from the
      // menu no height-micrometer message follows it.
      HardwareBusyBits = 3;
      AngleBase_Class* base = CurrentAngleBase();
      if (base != nullptr) base->probeCommand = id;
      TqqAutoAlignFollowUp = 0;
      FocusingProbeAlign();
      if (base != nullptr) base->probeCommand = 0;
      break;
    }
    // Sets the flag and returns at once; stopping is left to the procedure that is running.
    // InstrumentCalibrate clears it just before its sweep, so an earlier cancel does not end a new
    // calibration.
    case 8020: HardCancelFlag = 1; break;
    case 8022:
      if (!InstrInitialised())
        ShowErrorBox("Hardware not initialized");
      else
        InstrumentAngleSetup();
      InstrumentStatusText();
      break;
    case 8065:
    case 8066:
    case 8067: InstrumentStatusText(); break;
    default: break;
  }
  return 1;
}

int Instrument::InstrumentAutoAlign(int a) {
  AngleBase_Class* base = CurrentAngleBase();
  const bool prul = base == &PrulAngle();
  // The multiple-angle base passes its detector set on as the flag. Elsewhere a non-zero a clears
  // it and a zero a sets it when probes are fitted; with a zero and no probes the earlier value
  // stays in force.
  if (prul)
    TqqAutoAlignFollowUp = a;
  else if (a != 0)
    TqqAutoAlignFollowUp = 0;
  else if (base != nullptr && base->probesFitted != 0)
    TqqAutoAlignFollowUp = 1;
  // Both values are taken before AlignDetectors, which may change them. The revolutions return
  // straight after it, the polarizer at the very end.
  const int keptRevs = Revs;
  const double keptPol = static_cast<double>(TqqPolPos());
  if (base != nullptr) base->AlignDetectors(a, 1, 0, 0, 1, 0);
  Revs = keptRevs;
  const ZStage_Class* z = ActiveZStage();
  const SampleTilt_Class* tilt = ActiveSampleTilt();
  const bool zMotor = z != nullptr && z->present != 0;
  const bool tiltMotor = tilt != nullptr && tilt->present != 0;
  // Read after AlignDetectors, so a change made to the flag during the alignment counts for the
  // height step.
  const bool followUp = TqqAutoAlignFollowUp.load() != 0;
  if (!zMotor && followUp && !prul)
    ShowInfoBox("Adjust the height micrometer to center beam on the output aperture.");
  if (!tiltMotor && zMotor && followUp) {
    // Lives to the closing brace, so this action is over before the polarizer is moved back.
    HardwareAction action("", 1, 0);
    TqqZAlignment(0);
  }
  // The polarizer goes back last: the Z alignment measures at the
  // alignment polarizer too.
  if (InstrInitialised() && TqqSimulate == 0) TqqPSG().TqqPolMove(keptPol);
  InstrumentStatusText();
  return 1;
}

int Instrument::InstrumentPrepare(int) {
  // A baseline measured before the initialisation is dropped, count included, even when the class
  // flag below is not set.
  BaselineStore = BaselineStoreRec{};
  if (InstrumentClassInUse.load() != 0) {
    int n = 0;
    for (int k = 0; k < TqqChannels.count; ++k)
      if (TqqChanEnabled[static_cast<std::size_t>(k)] != 0) ++n;
    InstrumentSettings.selectedPixels = n;
    const double angle = CurrentAngleBase()->AngleGet();
    // The range shrinks to one angle: a base standing at 70 gives AngStart = AngEnd = 70, and
    // InstrumentScanAngles then returns just 70 for a stepped range.
    AngStart = AngEnd = angle;
    InstrumentSettings.currentAngle = angle;
  }
  InstrumentStatusText();
  return 1;
}

std::string InstrumentStatusTextBuild() {
  if (!InstrInitialised()) return kHardwareNotInitialized;
  const std::string ip = ControllerIpText();
  // The joined temporary string lives until the end of this full statement, so its c_str() is
  // still valid while StrPrintf formats it.
  std::string text = StrPrintf("Hardware Initialized %s ", ip.empty() ? "" : ("@ " + ip).c_str());
  text += SystemNotCalibrated.load() != 0 ? "but NOT Calibrated\n\n" : "& Calibrated\n\n";
  CurrentAngleBase()->BaseStatusText(text);
  // Shown relative to the offset Az1: a raw position of 75.5 with Az1 at 30.5 reads 45.00. The two
  // escaped bytes are the degree sign in UTF-8.
  text +=
      StrPrintf("Polarizer = %.2lf\xC2\xB0\n\n", static_cast<double>(TqqPolPos()) - TqqPSG().Az1);
  for (Shutter_Class& s : TqqShutters)
    if (s.enabled != 0) text += StrPrintf("%s\n", s.Shutter_Status());
  return text;
}

void Instrument::InstrumentStatusText() { HardwareStatusText(InstrumentStatusTextBuild(), 0); }

int Instrument::InstrumentSignal() {
  TqqSignal();
  return 1;
}

// The angle is cached first because the Z stage is then set for it, and the tilt follows before
// the acquisition starts. The result is 1 even when the start was refused and the error box shown.
int Instrument::InstrumentDynamicScan() {
  InstrumentSettings.currentAngle = CurrentAngleBase()->AngleGet();
  if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(InstrumentSettings.currentAngle);
  SampleTiltMoveToAlign(ActiveSampleTilt());
  // The dynamic acquisition lives above the instrument.
  if (!ports::Hardware().MultichannelDynamicStart())
    ShowErrorBox("The dynamic scan of the multichannel instrument is not available");
  // Counted after the start call, so a channel selection changed there is the one recorded.
  int n = 0;
  for (int k = 0; k < TqqChannels.count; ++k)
    if (TqqChanEnabled[static_cast<std::size_t>(k)] != 0) ++n;
  InstrumentSettings.selectedPixels = n;
  return 1;
}

// The base's R&T baseline preparation: a linear drive with its probes in
// locks its straight-through position there; other bases move as usual.
int Instrument::InstrumentBaselinePosition() { return CurrentAngleBase()->RtBaselinePrepare(); }

int Instrument::InstrumentMeasurePosition(double angle) {
  return CurrentAngleBase()->MoveForMeasure(angle, 0, 0);
}

int SystemStatusChecks::SystemStatusConfig() {
  char section[64] = {};
  // Merely a presence test: the text read is not used, so it does not matter that a long section
  // is cut to 64 bytes.
  if (platform::ProfileGetSection("SystemStatus", section, sizeof section, HardwareCnfPath()) ==
      0) {
    // The records of an earlier read stay as they were; loaded tells whether they belong to the
    // present configuration.
    loaded = 0;
    return 0;
  }
  for (int i = 0; i < 8; ++i) {
    SystemStatusCheck& c = checks[i];
    // Cleared before reading, so an absent key or a short list leaves zeros: "3 7" gives 3, 7, 0,
    // 0, 0, 0.
    c = SystemStatusCheck{};
    int* v = c.values;
    key = StrPrintf("check%i", i);
    // %i takes the base from the prefix, so "0x10" reads as 16 and "010" as 8.
    std::sscanf(HardwareCnfGet("SystemStatus", key.c_str(), "").c_str(), "%i %i %i %i %i %i", &v[0],
                &v[1], &v[2], &v[3], &v[4], &v[5]);
    key = StrPrintf("warnmsg%i", i);
    // A message longer than 255 characters is cut, and the terminating zero is kept.
    std::snprintf(c.warning, sizeof c.warning, "%s",
                  HardwareCnfGet("SystemStatus", key.c_str(), "").c_str());
    key = StrPrintf("failmsg%i", i);
    std::snprintf(c.failure, sizeof c.failure, "%s",
                  HardwareCnfGet("SystemStatus", key.c_str(), "").c_str());
  }
  loaded = 1;
  return 1;
}

SystemStatusChecks& SystemStatus() {
  static SystemStatusChecks checks;
  return checks;
}

void ResetInstrument() {
  // Assigned in place, so references to the globals and to SystemStatus() stay valid. AngStart,
  // AngEnd and the chosen base are not touched here.
  InstrumentSettings = InstrumentSettingsRec{};
  BaselineStore = BaselineStoreRec{};
  SystemStatus() = SystemStatusChecks{};
}
