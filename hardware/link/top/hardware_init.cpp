#include "hardware/link/top/hardware_init.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/ports.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/shell_port.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/acquisition/sim/sim_instrument.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/link/angle_base.h"
#include "hardware/motion/loadlock/sample_load.h"
#include "hardware/link/attachments.h"
#include "hardware/link/command_link.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/das_cards.h"
#include "hardware/link/top/hardware_hooks.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/link/versions.h"
#include "hardware/motion/loadlock/load_lock.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_select.h"
#include "hardware/motion/motion_init.h"
#include "hardware/motion/motor.h"
#include "hardware/motion/stages/hemishell.h"
#include "hardware/motion/stages/rqv500.h"
#include "hardware/motion/stages/stages.h"
#include "hardware/prism/prism_experiment.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/multichannel/acquire/tqq_init.h"
#include "hardware/multichannel/align/tqq_align_objects.h"
#include "hardware/multichannel/align/tqq_loadlock.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/rcae/psg_rcae.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "platform/profile.h"
#include "remote/dde_args.h"

std::atomic<double> InitTimeMs{0.0};
std::atomic<int> ConfigTrace{0}, MethodFilesSwitch{1}, Diagnose2{0};

namespace {

constexpr std::uint32_t kUseMask = 0x3FFF;
constexpr int kMotorsReset = 0x8009, kFinish = 0xB021, kStopMotors = 0xD002,
              kHardwareInitStopAcquisition = 0xB007;

std::mutex g_pattern_m;
std::string g_pattern;  // guarded by g_pattern_m

bool HardwareInitRemote() { return DDE_mode.load() != 0; }
bool Offline() { return OfflineMode.load() != 0; }
bool AllBits() { return SysInitFlagsHave(kUseMask) != 0; }

template <typename T>
void ReadKey(const char* section, const char* key, const char* def, const char* format, T* out) {
  T v{};
  if (std::sscanf(HardwareCnfGet(section, key, def).c_str(), format, &v) == 1) *out = v;
}

// Clears HardwareInitRunning on every way out of the initialisation, so
// that the keep-alive thread judges a lost link again.
class InitRunningScope {
 public:
  InitRunningScope() { HardwareInitRunning = 1; }
  ~InitRunningScope() { HardwareInitRunning = 0; }
  InitRunningScope(const InitRunningScope&) = delete;
  InitRunningScope& operator=(const InitRunningScope&) = delete;
};

void ReadVersionsAndTrace() {
  int trace = 0;
  ReadKey("hardware", "cnftracking", "0", "%d", &trace);
  ConfigTrace = trace;
  double create = 0;
  ReadKey("version", "create", "0", "%lf", &create);
  VersionCreate = create;
  double monocal = create;
  ReadKey("version", "monocal", "", "%lf", &monocal);
  ReadKey("mono", "calver", "", "%lf", &monocal);
  VersionMonoCal = monocal;
}

int ReadRcaeMode() {
  int rcae = 0;
  ReadKey("RCAE", "rcaemode", "0", "%d", &rcae);
  ReadKey("RCAE", "mode", "", "%d", &rcae);
  if (HardwareInitRemote()) DDE_GetInt(rcae, "rcae=");
  return rcae;
}

void MethodFolderSet() {
  int sw = 1;
  ReadKey("hardware", "wmmfiles", "1", "%d", &sw);
  MethodFilesSwitch = sw;
  const std::string folder = platform::ProgramFolder() + "wmmfiles";
  std::lock_guard<std::mutex> guard(g_pattern_m);
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    ShowErrorBoxS(StrPrintf("Warning unable to create/find Measurement Methods folder named '%s'",
                            folder.c_str()));
    g_pattern = platform::ProgramFolder() + "*.wmm";
  } else if (HardwareInitDone.load() == 0) {
    g_pattern = folder + "/*.wmm";
  }
}

void DiagnosticSwitchesRead() {
  int d[10] = {};
  std::sscanf(HardwareCnfGet("Hardware", "Diagnose", "0 0 0 0 0 0 0 0 0 0").c_str(),
              "%d %d %d %d %d %d %d %d %d %d", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6],
              &d[7], &d[8], &d[9]);
  std::atomic<int>* switches[10] = {&DL_Calib, &DL_Acquire, &DL_Align, &DL_Mono, &DL_Meas,
                                    &DL_Fit,   &DL_File,    &DL_Gen,   &DL_Exp,  &DL_Model};
  for (int i = 0; i < 10; ++i) *switches[i] = d[i];
  int v = 0;
  ReadKey("Hardware", "Diagnose2", "0", "%d", &v);
  Diagnose2 = v;
  v = 0;
  ReadKey("Hardware", "UpdateExtra", "0", "%d", &v);
  DL_Update = v;
  v = 0;
  ReadKey("Hardware", "ScopeMode", "0", "%d", &v);
  ScopeMode = v;
}

void Diag(const char* text) {
  if (DL_Acquire.load() != 0) LogDiagnoseEx(text, 1);
}

}  // namespace

std::string MethodFilePattern() {
  std::lock_guard<std::mutex> guard(g_pattern_m);
  return g_pattern;
}

int DruxInitHard(int mode) {
  // Preparation, no controller traffic.
  if (mode == 1 && !(AllBits() && HardwareInitDone.load() == 1)) mode = 0;
  const int warm = mode == 1 ? 1 : 0;
  // The standby thread starts again with the monochromator's first
  // wake-up of this initialisation.
  MonoSleepStop();
  if (HardwareInitDone.load() == 0) SysInitFlagRmv(kUseMask);
  ReadVersionsAndTrace();
  CurrentPsgSet(&StandardPsg());
  const int rcae = ReadRcaeMode();
  // A configured rcae mode makes the rotating-compensator generator (one
  // object for the run) the current one.
  if (rcae != 0) CurrentPsgSet(&RcaePsg());
  IoCardRegistersRead(0);
  MethodFolderSet();
  std::fflush(nullptr);
  ::chmod(HardwareCnfPath().c_str(), 0644);
  SimulationConfig(warm);
  // The prism experiment's settings; its presence offers its command.
  MinDeviationConfig(1);
  HardwarePresence.prism = PrismExperiment().mode != 0 ? 1 : 0;
  // The signal lights: read before any procedure switches one or asks
  // whether the operator's light is fitted.
  LightsConfig();
  int spins = 1;
  ReadKey("Hardware", "extraspinsfactor", "1", "%d", &spins);
  ExtraSpinsFactor = spins;
  MotorFileState[0] = 0;
  if (HardwareCnfCheck() == 0 && !HardwareInitRemote()) return 0;
  if (mode != 1 && AllBits() && !HardwareInitRemote()) {
    if (platform::MessageBox(HardwareMainWindow.load(), "Re-initialize Hardware?", "D.R.U.X",
                             platform::kMbYesNo | platform::kMbIconQuestion) != IDYES)
      return 0;
    HardwareStop(1);
  }
  MasterOverrideConfig();
  if (mode != 1) {
    if (SysInitFlagsHave(0xB) != 0) HardwareStop(0);
    if (EstablishLink(0) != 0) {
      CommandLinkClose(1);
      return 0;
    }
  }
  ScriptRecordResume();
  if (!Offline() && CommandAlive(-1) == 0) {
    ShowErrorBox("Command Link is not available to initialize hardware.");
    SysInitFlagRmv(0x2);
    return 0;
  }
  CtrlBoxType = GCBT(InstrumentFamily.load(), 1);
  if (!Offline() && rcae == 0 && CtrlBoxType == 6) {
    ShowErrorBox("PL221 box is only compatible with RCAE operation");
    return 0;
  }

  // The hardware action.
  HardwareAction action("Initializing Hardware", 0, 1);
  InitRunningScope running;
  HardwareStatusText("Initializing Hardware...      ");
  RemoteDisplayStatus(1);
  DiagnosticSwitchesRead();
  if (Offline()) {
    AcqReplyLayoutOffline(mode);
    SysInitFlagAdd(kUseMask);
  } else {
    DasCardsConfig(mode);
    Pio24Config(mode);
  }
  if (!Offline()) {
    SysInitFlagRmv(0x1000);
    MotorsUnInitAll();
    SendBareCommand(kMotorsReset, 500);
    ComputerSpeedGet();
  }
  LoadLock.LoadLockConfig();
  SourceStagesAndBeamSplitterConfig();
  MonoModelSelect(mode == 2 ? 1 : 0);
  HardwareStatusText("Initializing Polarizer...           ");
  PSG_Class* psg = CurrentPsg();
  psg->NamedCalParmsSetup(warm, "Simulation");
  if (psg->Config(0) < 0 && psg != &StandardPsg()) {
    // The variant's storage could not be had: its message is the reply,
    // the standard generator stays current and the initialisation ends.
    CurrentPsgSet(&StandardPsg());
    HardwareStatusText("Initialization refused: the generator's storage could not be had.");
    return 0;
  }
  psg->DetModelsFromList(1, "Hardware", psg->ElemPreamps, psg->ElemFilters);
  Simulation().modes[0] = Simulation().modes[1] = psg->CalcMode;
  HardwareStatusText(
      "Initializing Angle-of-Incidence Base and Sample Holder Options...           ");
  RQV500AngleRegister();
  MotorFileUnregister("RQV-500");
  MotionHardwareInit();
  if (CurrentAngleBase() == &RQV500Angle()) RQV500Angle().RegisterRecord();
  SamplePositionerConfigAll(warm);
  PositionersInit(warm);
  SamplePositionerSelect();
  // The base's load and other positions, then the sample-load settings
  // with the base's mount-mode default.
  if (AngleBase_Class* base = CurrentAngleBase()) base->BasePositionsConfig();
  SampleLoadSettingsForBase();
  QuadStageConfig();
  // The shell axes belong to the instrument: both families create them.
  HemiShellAxesInit(HemiShellAxesHeld());
  MotorFileRestore();
  Diag("DruxInitHard pre QM.H, DB.H");
  // Only offline: outside it bit 0x1000 is still missing here.
  if (!notinitall()) QuadMotor().Home(0);
  if (!notinitall()) DualBeam().Home(0);
  Diag("DruxInitHard pre ZA.MQA, T.MQA");
  // The family's alignment objects become the current ones.
  DruxAlignConfig();
  DetChannelsResetAll();
  if (DruxInitHardRampMotors(mode, rcae) != 0) return 0;
  AcqErrorSuppress = 0;
  Diag("DruxInitHard motors running");
  SysInitFlagAdd(0x3000);
  SetGainIndex(100);
  AcqErrorCount = 0;
  AcqErrorReport = 1;
  DasKeepAlive(1);
  HardwareStatusText("Initializing A/D card sequencing...              ");
  GET_START_INFO();
  HardwareStatusText("Initializing...                          ");
  if (mode == 1) {
    LogMessage("Warm Init");
  } else if (mode == 2) {
    LogMessage("Special Test Init");
  } else if (Offline()) {
    LogMessage("Simulation Init");
  } else {
    InitUserLog();
    SaveCal();
  }
  if (!(warm != 0 && HardwareInitDone.load() == 1)) DruxInitHardFinish();

  // Finishing.
  InitTimeMs = FileTimeMs();
  SysInitFlagAdd(0x2000);
  MonoInitLate();
  HardwareInitRunning = 0;
  SwitchConfigActivate(CurrentAngleBase()->AngleForSwitchConfig(), 0);
  if (mode != 1) SystemNotCalibrated = 1;
  if (notinitall() == 0 && !Offline()) {
    DasKeepAlive(-1);
    DasConfigure(4);
    DasKeepAlive(-1);
    RemoteDisplayStatus(2);
  }
  StagesHomeWhereNotValid();
  // The retarder's axes keep no position across a power cycle: they are
  // homed on their switches whenever the controller is driven.
  if (notinitall() == 0 && !Offline() && psg->comppresent != 0) {
    HardwareStatusText("Homing Veltrin ...");
    psg->CompHome();
  }
  HardwareStatusText("Initializing...           ");
  if (notinitall() == 0 && MotorFileState[0].load() != 0) MotorCnfCheck(1);
  if (BufferSimulatorActive()) {
    const bool reload = !(warm != 0 || (HardwareInitRemote() && HardwareInitDone.load() == 1));
    SimBuffer_InstrumentInit(simbuffer, reload, platform::ProgramFolder() + "druxsim_rt.dat");
  }
  // The purge prompt: a maximum purge is offered when the last verified
  // purge is too old, and the valves take their initialisation state.
  LoadLockInitPurge(HardwareInitDone.load() == 1 ? 1 : 0);
  if (notinitall() == 0) HardwareInitDone = 1;
  HardwareStatusText("Initializing Completed           ");
  action.End();
  HardwareStatusShow();
  ports::Shell().RebuildMenus();
  HardwareStatusShow();
  return 0;
}

// Offline mode as the coming initialisation will decide it: the first one
// of a run has not read [Simulation] yet.
bool OfflineConfigured() {
  int simulation = 0;
  ReadKey("Simulation", "Simulation", "0", "%d", &simulation);
  return simulation != 0;
}

void HardwareInit(int mode) {
  const bool speed = HardwareInitRemote() && !OfflineConfigured() && DDE_HasKey("computerspeed");
  if (speed) {
    double old = 0;
    ReadKey("Motors", "Computerspeed5", "0", "%lf", &old);
    LogMessageS(StrPrintf("%s was %.0f", "Computerspeed5", old));
    double now = old, v = 0;
    if (DDE_GetDouble(v, "computerspeed=")) now = v < 0 ? 0 : v;
    if (DDE_GetDouble(v, "computerspeed4=")) now = v < 0 ? 0 : v;
    HardwareCnfPut("Motors", "Computerspeed5", StrPrintf("%.0f", now).c_str());
  }
  if (InstrumentFamily.load() == 1) {
    // The multichannel family has its own initialisation.
    if (HardwareInitRemote()) {
      if (AllBits() && DDE_HasKey("conditional")) return;
      mode = DDE_HasKey("warm") ? 1 : 0;
    }
    TqqInitHardware(mode == 1 ? 1 : 0);
    // The diagnostic switches serve the whole hardware side, this family's
    // alignment logs included (read once the initialisation has found the
    // instrument file).
    DiagnosticSwitchesRead();
    // The family's Z and tilt stages (the translator keeps its own
    // set-up) and its alignment objects.
    if (notinitall() == 0) {
      // The initialisation configured the stages; they are selected now
      // that their presence inputs can be read.
      ZStageSelect();
      SampleTiltSelect();
      // The base read its positions in the family's initialisation; its
      // sample-load settings need the Z stage chosen.
      SampleLoadSettingsForBase();
      TqqAlignObjectsInit();
      TqqLoadLock.Config();
      // The stages must not move with the lid open: a lid the operator
      // leaves open ends the initialisation with the link closed.
      if (TqqLoadLock.InitDoorCheck(
              "Hardware Initialization",
              "The Sample-Chamber Lid MUST BE CLOSED to finish the Initialization.\n") == 0) {
        SysInitFlagRmv(0x3000);
        CommandLinkClose(1);
        return;
      }
    }
    // The instrument object takes over once the initialisation stands.
    if (InstrumentClassInUse.load() != 0 && notinitall() == 0) {
      SystemStatus().SystemStatusConfig();
      InstrumentObject()->InstrumentPrepare(0);
    }
    return;
  }
  if (HardwareInitRemote()) {
    if (AllBits() && DDE_HasKey("conditional")) return;
    mode = DDE_HasKey("warm") ? 1 : (DDE_HasKey("nofail") ? 2 : 0);
  }
  DruxInitHard(mode);
  if (speed) {
    double now = 0;
    ReadKey("Motors", "Computerspeed5", "0", "%lf", &now);
    LogMessageS(StrPrintf("%s is %.0f", "Computerspeed5", now));
  }
}

void HardwareStop(int save) {
  // (The purge-monitor thread is asked to stop here once it exists.)
  MonoSleepStop();
  if (notinitall() != 0 || Offline()) return;
  if (CommandAlive(-1) != 0) {
    // (With save, the goniometers reduce their axis counters and the
    // translator goes to its exit position once they exist.)
    if (CommandAlive(-1) != 0) SendBareCommand(kStopMotors, 500);
    if (CommandAlive(-1) != 0) SendBareCommand(kHardwareInitStopAcquisition, 5000);
  }
  SysInitFlagRmv(0xF00);
  if (save != 0) SaveCal();
  CommandWaitIdle(-1);
  CommandLinkClose(1);
}

void DruxInitHardFinish() {
  // (The generator's stored calibration data sets are cleared here once it
  // keeps them.)
  if (HardVer6257.load() == 0 && CommandAlive(-1) != 0 && !Offline()) {
    CommandStart(kFinish, 0);
    SendShort(kFinish);
    SendShort(-999);
    SendCmd(2000, 4);
    CommandEnd();
  }
}

void ExitPositioning() {
  // The prism experiment's log is saved and closed.
  PrismExperiment().PrismDlg_CloseLog(1);
  if (notinitall() != 0 || (CommandAlive(-1) == 0 && !Offline())) return;
  HardwareAction action("Exiting ZOLTA32", 0, 1);
  HardwareStatusText(
      "Exiting ZOLTA32.                \nPreparing for shut down.                 \n");
  WaitWithMessages(1);
  DasKeepAlive(1);
  if (notinitall() != 0) return;
  HardwareStatusText(
      "Exiting ZOLTA32.                \nPositioning hardware components for shut down.            "
      "\n");
  MonoExitParkCurrent();
  LoadLock.Exit();
  // (The sample translator and the polarizer go to their exit positions,
  // and the signal lights go off, once those components are driven.)
}

void HardwareShutdown() {
  if (InstrumentFamily.load() == 0) HardwareStop(1);
  // (The multichannel family's stop comes with that family.)
  // The stop above does nothing once the link was lost or the system never
  // finished its initialisation, yet the link and its keep-alive thread may
  // still be there: both end here on every way out, since a thread still
  // joinable when the program ends aborts it.
  MonoSleepStop();
  PurgeThreadStop();
  CommandLinkClose(1);
  RemoteCheckThreadStop();
}

void DDE_HardInit() {
  HardwareInit(0);
  if (DDE_Return.rfind("Error", 0) == 0) return;
  // A run that leaves the system not initialised says so, with the status
  // text, even when no step reported an error of its own.
  if (notinitall() != 0 && !(DDE_HasKey("conditional") && AllBits()))
    DDE_Return = "Error: " + HardwareStatusTextGet();
}

void ResetHardwareInit() {
  MonoReset();
  HardwareInitDone = 0;
  InitTimeMs = 0.0;
  ConfigTrace = 0;
  MethodFilesSwitch = 1;
  ExtraSpinsFactor = 1;
  Diagnose2 = 0;
  std::lock_guard<std::mutex> guard(g_pattern_m);
  g_pattern.clear();
}
