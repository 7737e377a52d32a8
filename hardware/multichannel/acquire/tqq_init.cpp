/*
 * Brings the multichannel instrument up, cold or warm, or starts a simulation from the
 * experimental points instead. The link and the detector configuration come first, then the
 * controller's port and card settings, the motors, stages and shutters, and in a cold start the
 * acquisition set-up. Calibration, polarizer homing, dark offsets and the angle base follow, since
 * they need a controller that already answers. The initialisation flags are raised in two steps,
 * and several helpers act only once the full set is present. A failure on the way closes the link
 * or shuts the controller down and returns 0.
 */
#include "hardware/multichannel/acquire/tqq_init.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/ports.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/shell_port.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/ui_handles.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/fit_wvl_link.h"
#include "data/wvl_marks.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/command_link.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/versions.h"
#include "hardware/mono/shutter_wheel.h"
#include "hardware/motion/motion_init.h"
#include "hardware/motion/motor.h"
#include "hardware/motion/stages/hemishell.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_counters.h"
#include "hardware/multichannel/acquire/tqq_multirev_acq.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/acquire/tqq_signal.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "model/optics/model.h"
#include "model/optics/window_effects.h"
#include "platform/message_box.h"
#include "remote/dde_args.h"

int TqqCtrlBoxType = 0;
// Holds the number of points during a simulation, while the data set itself reports none.
int TqqSimulationPoints = 0;

namespace {

// Fourteen flag bits. The lower eight are added after the acquisition set-up and the rest later,
// before the motor file recovery and the base refresh, both of which test for this mask.
constexpr std::uint32_t kTqqInitAll = 0x3FFF;

template <typename T>
void TqqInitKey(const char* section, const char* key, const char* def, const char* format, T* out) {
  // The value is read into a temporary, so text that does not parse leaves *out as it was. The
  // format must fit T, such as %ld for a long.
  T v{};
  if (std::sscanf(HardwareCnfGet(section, key, def).c_str(), format, &v) == 1) *out = v;
}

// Clears the running flag on each way out of the initialisation, early returns included.
class TqqInitRunning {
 public:
  TqqInitRunning() { HardwareInitRunning = 1; }
  ~TqqInitRunning() { HardwareInitRunning = 0; }
  TqqInitRunning(const TqqInitRunning&) = delete;
  TqqInitRunning& operator=(const TqqInitRunning&) = delete;
};

bool TqqInitRemote() { return DDE_mode.load() != 0; }

// The base's probe set, switch ranges, configured positions and position
// memories are taken afresh from the instrument as it now stands.
void TqqInitBaseRefresh(AngleBase_Class* base) {
  base->ProbeSetSelect(0, 0.0, 0);
  // The switch ranges are selected from the axes' present positions, so this waits until the
  // instrument is fully initialised.
  if (SysInitFlagsHave(kTqqInitAll) != 0) {
    base->AngleRangeSelect(base->AxisPosGet(0), 0.0);
    const double arm = base->AxisPosGet(1);
    base->AngleRangeSelect(arm, arm - 999.9);
  }
  base->BasePositionsConfig();
  for (int i = 0; i < 5; ++i) base->SetupStore(i);
}

// The 44- and 88-channel layouts (no detector arrays): a fixed channel per
// wavelength, read by the controller at F3 points of E samples a turn.
struct TqqLayout {
  int code = 0;              // 0 "44wvl", 1 "44wvl-2", 2 "88wvl"
  int spinSamples = 48;      // E
  // The range is empty while last is below first, as it is at the start.
  int first = 0, last = -1;  // the kept channel indices
  // The third value becomes ptsperrev, and all three enter the first timing divisor.
  int f[3] = {2, 15, 28};    // [Hardware] tqqfrequency
};

// Builds the channel list of a layout; false after the message when the
// wavelength limits leave no range at all.
bool TqqLayoutChannels(TqqLayout* l) {
  const std::string type = StrLower(HardwareCnfGet("Hardware", "type", "44wvl"));
  int n = 44;
  if (type == "88wvl") {
    n = 88, l->spinSamples = 96, l->code = 2;
  } else {
    // Types other than 88wvl and 44wvl-2 fall back to the plain 44-channel layout.
    l->code = type == "44wvl-2" ? 1 : 0;
  }
  std::vector<float> w(static_cast<std::size_t>(n));
  // The default wavelengths run in steps of 100 from 4000, up to 8300 for 44 channels and 12700
  // for 88.
  for (int k = 0; k < n; ++k) w[static_cast<std::size_t>(k)] = static_cast<float>(4000 + 100 * k);
  // Each run of digits is one wavelength, whatever separates the runs.
  const std::string insitu = HardwareCnfGet("Hardware", "In-situ_wvls", "");
  // Listed wavelengths replace the defaults from the first channel on. A short list leaves the
  // remaining defaults in place, and surplus entries are ignored.
  for (std::size_t i = 0, k = 0; i < insitu.size() && k < w.size();) {
    if (insitu[i] < '0' || insitu[i] > '9') {
      ++i;
      continue;
    }
    // The value is capped at 1e9, so a long run of digits cannot grow without bound. A decimal
    // point separates runs, so 4050.5 reads as two wavelengths, 4050 and 5.
    double v = 0;
    for (; i < insitu.size() && insitu[i] >= '0' && insitu[i] <= '9'; ++i)
      v = std::min(v * 10 + (insitu[i] - '0'), 1e9);
    w[k++] = static_cast<float>(v);
  }
  double lo = 0, hi = 20000;
  std::sscanf(HardwareCnfGet("Hardware", "TqqWvlLimits", "0 20000").c_str(), "%lf %lf", &lo, &hi);
  if (lo > hi) {
    ShowErrorBoxLoggedFlag(
        StrPrintf("[Hardware] TqqWvlLimits: the lower limit %g is above the upper limit %g", lo, hi)
            .c_str(),
        1);
    return false;
  }
  // The two scans run inwards from the ends: limits 4500 and 6000 on the default 44 wavelengths
  // give first 5, last 20 and a count of 16.
  int first = -1, last = -1;
  for (int k = 0; k < n && first < 0; ++k)
    if (w[static_cast<std::size_t>(k)] >= lo) first = k;
  for (int k = n - 1; k >= 0 && last < 0; --k)
    if (w[static_cast<std::size_t>(k)] <= hi) last = k;
  // Limits falling between two neighbours leave no channel: 4510 and 4590 give first 6 and last 5,
  // hence a count of 0. This is not treated as an error.
  const int count = first >= 0 && last >= first ? last - first + 1 : 0;
  TqqChannelModel& ch = TqqChannels;
  ch.count = ch.count1 = count;
  ch.count2 = 0;
  ch.total = count + ch.align;
  // The model's wavelength table starts at index 1, while the layout's own indices start at 0.
  for (int i = 0; i < count; ++i)
    ch.wvl[static_cast<std::size_t>(i) + 1] = w[static_cast<std::size_t>(first + i)];
  for (int i = count; i < count + ch.align && i < kTqqMaxChannels; ++i)
    ch.wvl[static_cast<std::size_t>(i) + 1] = 0.0f;
  // For an empty range the controller is sent 0 and -1 as first and last.
  l->first = std::max(first, 0);
  l->last = count > 0 ? last : -1;
  std::sscanf(HardwareCnfGet("Hardware", "tqqfrequency", n == 88 ? "2 12 20" : "2 15 28").c_str(),
              "%d %d %d", &l->f[0], &l->f[1], &l->f[2]);
  ch.ptsperrev = l->f[2];
  return true;
}

// A command of words only; the link's result.
int TqqInitWords(int code, std::initializer_list<int> words, int timeout, int reply) {
  CommandStart(code, 0);
  SendShort(code);
  for (int w : words) SendShort(w);
  const int sent = SendCmd(timeout, reply);
  // The reply word is read and dropped; the caller gets only the result of the send.
  RecvShort();
  CommandEnd();
  return sent;
}

// The failure exit: the action ended, "Hardware NOT Initialized", the link
// closed.
int TqqInitFail(HardwareAction& action) {
  // Used once the action has begun; earlier failures close the link themselves.
  action.End();
  HardwareStatusText(kHardwareNotInitialized);
  CommandLinkClose(1);
  return 0;
}

// "simulate": the experimental data set's points are the simulation's.
int TqqSimulationStart() {
  DataSet& set = ExpData[0];
  if (DDE_HasKey("file=")) {
    std::string named;
    // A name cut short is refused by the reader; only a whole name is read.
    if (!DDE_GetFileName(named, "file=") || named.empty()) return 0;
    DataFileOpen(&set, 0, 0, RemoteFilePath(named).c_str());
  }
  // The simulation sees the model's windows.
  TqqWinEffects() = ModelOptionsInUse(Models[CurrentModelIndex]).WinEffects;
  const int n = set.points != nullptr ? set.numPoints : 0;
  TqqSimulationPoints = n;
  if (n == 0)
    ShowErrorBox("No experimental data points for simulation");
  else
    ShowInfoBox("Hardware Simulation started");
  // The count is kept in TqqSimulationPoints before the set is emptied here.
  set.numPoints = 0;  // the points stay for the simulation
  // The channels are the points before the first wavelength comes round again: 4000, 5000, 6000,
  // 4000 gives three. Without a repeat every point is a channel, up to the table size.
  int k = n;
  // With no points or just one, the simulation still gets one channel; with no points its
  // wavelength is 0.
  if (n < 2) k = 1;
  for (int i = 1; i < n; ++i)
    if (set.points[i].wvl == set.points[0].wvl) {
      k = i;
      break;
    }
  k = std::min(k, kTqqMaxChannels);
  TqqChannels.count = TqqChannels.total = k;
  for (int i = 0; i < k; ++i) {
    TqqChannels.wvl[static_cast<std::size_t>(i) + 1] = n > i ? set.points[i].wvl : 0.0f;
    TqqChanEnabled[static_cast<std::size_t>(i)] = 1;
  }
  WvlMarks.wvl.assign(static_cast<std::size_t>(k), 1);
  WvlDisplayMarksDefault(k);
  // The simulated points were taken at one angle: it is the angle the fit
  // takes.
  if (n > 0) FitWvls().SetOneAngle(set.points[0].angle);
  TqqSimulate = 1;
  TqqPolStateRestore();
  TqqCalRead();
  return 1;
}

// The acquisition set-up on the controller (cold only): true when the
// initialisation goes on; *status the second word of 0xB000.
bool TqqAcquisitionSetup(int debug, const TqqLayout& layout, int* status) {
  const RceDetConfig_Record& r = RceDetConfig;
  const bool arrays = r.rceFlag != 0;
  int base = 768, dma = 1;
  // An address given in hexadecimal takes precedence over the decimal key.
  const std::string hex = HardwareCnfGet("Hardware", "Dash16BASEhex", "");
  if (!hex.empty())
    std::sscanf(hex.c_str(), "%x", &base);
  else
    TqqInitKey("Hardware", "Dash16BASE", "768", "%d", &base);
  TqqInitKey("Hardware", "DMA_Channel", "1", "%d", &dma);
  // The defaults stand for whatever values the configuration line leaves out.
  int an[4] = {48, 5, 200, 10};
  std::sscanf(HardwareCnfGet("Motors", "Analyzer", "48 5 200 10").c_str(), "%d %d %d %d", &an[0],
              &an[1], &an[2], &an[3]);
  const int acq = TqqChannels.actchannels, pts = TqqChannels.ptsperrev;
  *status = 0;
  // Here the controller forms the Fourier sums itself; the paths for -1 and -2 follow below.
  if (TqqIntrNum != -1 && TqqIntrNum != -2) {
    long clock = 10000000, ctr[3] = {r.ctr0, r.ctr1, r.ctr2};
    int samples = acq * pts;
    if (arrays) {
      TqqInitKey("Hardware", "ClockRate", "10000000", "%ld", &clock);
      // The clock divided by the ticks of one turn: 10000000 / (8333 * 48) is about 25 revolutions
      // per second. Without usable divisors 25 is assumed.
      TqqAcq.revRate = r.ctr0 > 0 && an[0] > 0 ? static_cast<double>(clock) / (r.ctr0 * an[0]) : 25;
    } else {
      // The layouts' divisors follow from the timing integers.
      const long e = layout.spinSamples, f1 = layout.f[0], f2 = layout.f[1], f3 = layout.f[2];
      // For the default 44-channel layout this is 28 * 48 * 15 * 2 / 480 = 84, which makes the
      // rate below 100000 / (48 * 84), about 24.8 turns per second.
      ctr[0] = f3 * e * f2 * f1 / 480, ctr[1] = f1, ctr[2] = f2;
      clock = 1000000;
      TqqInitKey("Hardware", "ClockRate", "1000000", "%ld", &clock);
      TqqAcq.revRate = ctr[0] > 0 ? 100000.0 / (48.0 * static_cast<double>(ctr[0])) : 25;
      samples = static_cast<int>(f3 * e);
    }
    // Both triples take the divisors actually sent, which for the fixed layouts are the computed
    // ones and not the configuration's timing words.
    TqqCounters.now = TqqCounters.cnf = {ctr[0], ctr[1], ctr[2]};
    int alloc = 16;
    TqqInitKey("Hardware", "DMA_AllocSize", "16", "%d", &alloc);
    alloc = std::clamp(alloc, 13, 20);
    // The words go out in a fixed order: shorts, then the clock and three counters as longs, then
    // shorts again. The last word is the buffer allocation size here and the number of scans in
    // the multi-revolution set-up.
    CommandStart(0xB000, 0);
    SendShort(0xB000);
    for (int w : {base, dma, TqqIntrNum, samples, pts}) SendShort(w);
    for (long v : {clock, ctr[0], ctr[1], ctr[2]}) SendLong(static_cast<std::int32_t>(v));
    for (int w : {an[3], 0, an[1], an[2], an[0], alloc}) SendShort(w);
    SendCmd(12000, 4);
    RecvShort();
    *status = RecvShort() & 0xFFFF;
    CommandEnd();
    const char* msg = nullptr;
    if (*status == 14) msg = "Could not allocate a DMA Buffer for data acquisition.";
    if (*status == 12)
      msg = arrays ? "The RCE spectrometer is not scanning properly!"
                   : "The T-qq spectrometer is not scanning properly!";
    if (*status == 8) msg = "The phase sensor is not operating properly!";
    if (*status == 13) msg = "The rotating element is spinning backwards!";
    if (msg != nullptr) ShowErrorBoxLoggedFlag(msg, 1);
    // Debug mode goes on after a refused set-up, except when no DMA buffer could be had.
    return *status == kStatusAccepted || (debug != 0 && *status != 14);
  }
  // The two remaining paths need a detector array, so the fixed-channel layouts stop here.
  if (!arrays) {
    ShowErrorBoxLoggedFlag("An T-qq spectrometer can not be used with this configuration.", 1);
    return false;
  }
  int scans = 13;
  TqqInitKey("Hardware", "NumDetScans", "13", "%d", &scans);
  if (TqqInitRemote()) {
    // When a remote command gives both keys, numdetscans is read last and decides.
    DDE_GetInt(scans, "numblocks=");
    DDE_GetInt(scans, "numdetscans=");
  }
  if (TqqIntrNum == -2) {
    LogDiagnose("TqqIntrNum==-2");
    ShowErrorBoxLoggedFlag("USB Support in NOT enabled.", 1);
    return false;
  }
  LogDiagnose("TqqIntrNum==-1");
  double clock = 10000000;
  TqqInitKey("Hardware", "ClockRate", "10000000", "%lf", &clock);
  // Clock ticks of one revolution, built from the scans per turn; a zero product falls back to 25
  // revolutions per second.
  const double per = static_cast<double>(scans) * r.ctr2 * acq * 16;
  TqqAcq.revRate = per > 0 ? clock / per : 25;
  CommandStart(0xB000, 0);
  SendShort(0xB000);
  for (int w : {base, dma, TqqIntrNum, acq, pts}) SendShort(w);
  SendLong(static_cast<std::int32_t>(clock));
  for (long v : {r.ctr0, r.ctr1, r.ctr2}) SendLong(static_cast<std::int32_t>(v));
  for (int w : {an[3], 0, an[1], an[2], an[0], scans}) SendShort(w);
  SendCmd(12000, 4);
  RecvShort();
  *status = RecvShort() & 0xFFFF;
  CommandEnd();
  LogMessage("RCE.Enabled");
  int noDc = 1, spins = 1, basis = 13;
  TqqInitKey("Hardware", "NumSpins", "1", "%d", &spins);
  TqqInitKey("Hardware", "NumBasis", "13", "%d", &basis);
  if (TqqInitRemote()) {
    DDE_GetInt(spins, "numspins=");
    DDE_GetInt(basis, "numbasis=");
    DDE_GetInt(noDc, "nodc=");
  }
  // The counters and block sums are set up after the controller's reply but before its status is
  // judged, so debug mode can go on with them in place.
  TqqCountersFromTiming();
  MultiRevSetupForAcquisition(scans, acq, spins, basis);
  LogMessage(noDc != 0 ? "RCE.NoDCdefault=TRUE" : "RCE.NoDCdefault=FALSE");
  if (*status == 17)
    ShowErrorBoxLoggedFlag("Could not allocate a High Memory Buffer for data acquisition.", 1);
  if (*status == 12) ShowErrorBoxLoggedFlag("The RCE spectrometer is not scanning properly!", 1);
  // Status 17, a missing buffer, ends the initialisation even in debug mode.
  return *status == kStatusAccepted || (debug != 0 && *status != 17);
}

}  // namespace

void TqqMotorFileRecover() {
  // The stages to home are found by their presence inputs.
  ZStageSelect();
  SampleTiltSelect();
  // State 2 means a file of another version; every other state reaching this point is reported as
  // a missing file.
  const int state = MotorFileState[1].load();
  std::string title, text;
  if (state == 2) {
    title = "Incompatible version for current 'Motor_i.cnf' file";
    text = StrPrintf(
               "'Motor_i.cnf' file version (%.3f) is not compatible with current ZOLTA32 version "
               "(%.3f)",
               MotorFileVersion[1].load(), 3.698) +
           "\nCertain motors will now be homed to establish known position values.";
  } else {
    title = "Could not find the file 'Motor_i.cnf'";
    text = title +
           "\nThis is probably due to a new version of ZOLTA32 being installed.\n"
           "This file contains needed calibration and motor position information.\n"
           "Certain motors will now be homed to establish known position values.";
  }
  ShowInfoBox(text.c_str());
  if (SysInitFlagsHave(kTqqInitAll) != 0) {
    // Saving is allowed again before the file is opened, since the state is written as soon as the
    // file exists.
    MotorFileSaveAllowed = 1;
    std::FILE* f = nullptr;
    if (MotorCnfOpen(&f, 1) == 0 && f != nullptr) {
      std::fclose(f);
      TqqPolStateSave();
    } else {
      ShowErrorBoxLogged(
          "Unable to create file 'Motor_i.cnf'.\nSome calibration and motor position "
          "information\n will be lost the next time ZOLTA32 shut down.");
    }
    // Without the file no stage knows where it stands: each homes.
    ZStage_Class* z = ActiveZStage();
    if (z != nullptr && z->present != 0) {
      HardwareWindowErase();
      HardwareStatusText("\nHoming Z-Stage ...               ");
      z->Home();
    }
    AngleBase_Class* base = CurrentAngleBase();
    // A base that can home does so; one positioned by hand has its angles entered by the operator
    // instead.
    if (base->homeAvailable != 0) {
      HardwareWindowErase();
      HardwareStatusText("\nHoming Angle of Incidence Stages ...");
      base->BaseHome();
    } else if (base->manualPosition != 0) {
      ShowInfoBox("Please enter the current Goniometer positions in the following dialog box.");
      ports::Hardware().AngleSetupDialog();
    }
    // A translator that can confirm its position is offered a home, and
    // after it a move to where the operator wants it.
    Translator_Class* t = ActiveTranslator();
    if (t != nullptr && t->IsPresent() != 0 && t->ValidationSwitchesConfigured() != 0) {
      const unsigned ask = platform::kMbYesNo | platform::kMbIconQuestion;
      const std::string homeText =
          "The sample translator will need to be homed to validate the translator position.\n"
          "\nDo you want to home the translator now?\n";
      // The conditions run in order: the home happens only after a yes, and the move is offered
      // only after a home that succeeded.
      if (platform::MessageBox(MainWindowHandle.load(), homeText, title, ask) == IDYES &&
          t->HomeAndFinish(0) != 0 &&
          platform::MessageBox(MainWindowHandle.load(),
                               "The translator has been homed.\n\nDo you want to reposition the "
                               "translator to a new location now?\n",
                               title, ask) == IDYES)
        ports::Hardware().TranslatorMoveDialog();
    }
    SampleTilt_Class* tilt = ActiveSampleTilt();
    if (tilt != nullptr && tilt->present != 0) {
      HardwareWindowErase();
      HardwareStatusText("Homing Sample Stage Tilt Motors ...               ");
      tilt->Home(0);
    }
  }
  HardwareWindowErase();
  // Saves the state again now that the homes are done; the earlier save was made before them.
  TqqPolStateSave();
}

int TqqInitHardware(int warm) {
  const bool remote = TqqInitRemote();
  // A warm start needs an instrument that was fully initialised, so otherwise the request becomes
  // a cold start.
  if (warm == 1 && SysInitFlagsHave(kTqqInitAll) == 0) warm = 0;
  // Cleared so that the checks further down see only what this run finds out about the motor file.
  MotorFileState[1] = 0;
  // A failed configuration check stops an operator's start, but a remote command carries on.
  if (HardwareCnfCheck() == 0 && !remote) return 0;
  TqqSimulate = 0;
  // Branches off before the link is touched, so a simulation needs no controller.
  if (remote && DDE_HasKey("simulate")) return TqqSimulationStart();
  if (warm == 0 && SysInitFlagsHave(kTqqInitAll) != 0 && !remote) {
    const int answer =
        platform::MessageBox(MainWindowHandle.load(), "Re-initialize Hardware?", "D.R.U.X",
                             platform::kMbYesNo | platform::kMbIconQuestion);
    // 6 is IDYES; any other answer leaves the running instrument as it is.
    if (answer != 6) return 0;
    TqqShutdownController();
  }
  MasterOverrideConfig();
  // A remote start cannot be asked for confirmation, so the controller is shut down without a
  // question.
  if (warm == 0 && notinitall() == 0 && remote) TqqShutdownController();
  TqqInitRunning running;
  if (EstablishLink(0) != 0) {
    CommandLinkClose(1);
    return 0;
  }
  TqqCtrlBoxType = GCBT(1, 1);
  if (TqqDetConfig() == 0) {
    CommandLinkClose(1);
    return 0;
  }
  TqqPSG_Class& g = TqqPSG();
  // Offsets from an earlier session are dropped here. Later the arrays read theirs from a file,
  // and the fixed-channel detectors can measure them anew.
  for (auto& row : g.dcOffset)
    for (float& v : row) v = 0.0f;
  const bool arrays = RceDetConfig.rceFlag != 0;
  TqqLayout layout;
  if (!arrays && !TqqLayoutChannels(&layout)) {
    CommandLinkClose(1);
    return 0;
  }
  HardwareAction action("Initializing ... ", 1, 0);
  RemoteDisplayStatus(1);
  HardwareStatusText("\nInitializing Hardware...                        ");
  const RceDetConfig_Record& r = RceDetConfig;
  int phaseMask = 0;
  // Read as hexadecimal. A mask of 0 means that GetData accepts a phase sensor status as valid.
  TqqInitKey("Hardware", "PhaseSensor", "0", "%x", &phaseMask);
  TqqAcq.phaseSensorMask = phaseMask;
  const int samples =
      arrays ? TqqChannels.actchannels * TqqChannels.ptsperrev : layout.f[2] * layout.spinSamples;
  // The width scales with the samples per turn: 28 * 48 = 1344 samples give 1344 * 37 / 720,
  // rounded to 69. The key below has no default, so this value stays unless one is configured.
  int edgeWidth = static_cast<int>(samples * 37 / 720.0 + 0.5);
  TqqInitKey("Hardware", "PhaseEdgeWidth", "", "%i", &edgeWidth);
  TqqInitKey("Motors", "CoarsePol", "0", "%i", &TqqCoarsePol);
  TqqInitKey("Hardware", "intensityalign", "0", "%d", &TqqAcq.intensityAlign);
  std::sscanf(HardwareCnfGet("Hardware", "nl", "0 0").c_str(), "%lf %lf", &g.nl[0], &g.nl[1]);
  g.TqqSendNl();
  int gainsw = 1, edges = 26, shutterPort = 17, debug = 0;
  TqqInitKey("Hardware", "gainswitching", "1", "%d", &gainsw);
  TqqInitKey("Hardware", "PhaseSensorEdges", "26", "%d", &edges);
  TqqInitKey("Pol", "ShutterPort", "17", "%d", &shutterPort);
  TqqInitKey("Hardware", "DebugMode", "0", "%d", &debug);
  {
    CommandStart(0x6005, 0);
    SendShort(0x6005);
    // Gain switching is held to 1 or 2 for the arrays, while the fixed-channel detectors always
    // send 0.
    SendShort(arrays ? std::clamp(gainsw, 1, 2) : 0);
    SendShort(0);
    // The middle and the end of this command depend on the detector: arrays send pixel ranges and
    // scales, fixed layouts send channel count, code and kept range.
    if (arrays) {
      for (int w : {r.nDet, r.firstPix1, r.lastPix1, r.firstPix2, r.lastPix2,
                    r.pixCount1 + r.pixOffset1 + r.pixCount2 + r.pixOffset2})
        SendShort(w);
      SendFloat(static_cast<float>(r.pixScale1));
      SendFloat(static_cast<float>(r.pixScale2));
    } else {
      for (int w : {TqqChannels.total, layout.code, layout.first, layout.last}) SendShort(w);
    }
    for (int w : {phaseMask, edges, edgeWidth, shutterPort, debug}) SendShort(w);
    if (arrays)
      for (int w : {r.firstCorrPix, r.lastCorrPix, TqqChannels.align}) SendShort(w);
    SendCmd(2000, 2);
    RecvShort();
    CommandEnd();
  }
  TqqInitWords(0x6004, {}, 500, 2);
  // The first card is always announced, with defaults if need be; cards 2 to 4 only when the
  // configuration gives them an address.
  for (int card = 1; card <= 4; ++card) {
    const std::string suffix = card == 1 ? "" : StrPrintf("#%d", card);
    int baseAddr = card == 1 ? 784 : 0, control = card == 1 ? 136 : 0;
    const std::string hexKey = "PIO24" + suffix + "hex";
    const std::string hex = HardwareCnfGet("Hardware", hexKey.c_str(), "");
    // The hexadecimal key holds the address in hex and the control word in decimal, so an address
    // of 310 here equals the default 784.
    if (!hex.empty())
      std::sscanf(hex.c_str(), "%x %d", &baseAddr, &control);
    else
      std::sscanf(
          HardwareCnfGet("Hardware", ("PIO24" + suffix).c_str(), card == 1 ? "784 136" : "0 0")
              .c_str(),
          "%d %d", &baseAddr, &control);
    if (card == 1 || baseAddr != 0) {
      CommandStart(0x6002, card - 1);
      SendShort(0x6002);
      SendShort(card);
      SendShort(baseAddr);
      SendShort(control);
      SendCmd(500, 2);
      RecvShort();
      CommandEnd();
    }
  }
  // Done before the motors are configured further down, so none keeps its state from an earlier
  // session.
  MotorsUnInitAll();
  TqqInitWords(0x8009, {}, 500, 2);
  ComputerSpeedGet();
  TqqInitKey("Hardware", "Kills", "3", "%d", &TqqAcq.kills);
  HardwareStatusText("\nInitializing Calibration Data...                      ");
  g.Config();
  // The angle base the configuration names, with its motors and record.
  HardwareStatusText("\nInitializing Angle-of-Incidence Base...                      ");
  MotionHardwareInit();
  // The sample positioners: configured and registered here, so that a
  // recovery of the motor file below can home them.
  SamplePositionerConfigAll(warm);
  PositionersInit(warm);
  TqqShuttersConfig();
  ShutterWheel().ShutterWheelConfig();
  TqqInitKey("Hardware", "DynamicShutterClose", "0", "%d", &TqqAcq.dynamicShutterClose);
  // Stays 0 in a warm start, which makes no acquisition set-up; the gain step below relies on
  // that.
  int setupStatus = 0;
  if (warm == 0) {
    HardwareStatusText("\nRamping Motors ...                      ");
    // From here on GetData takes status 8 as a real phase sensor failure, provided a sensor is
    // configured.
    TqqAcq.motorsRamped = 1;
    // This number picks the acquisition path for the session, so it has to be known before the
    // set-up that branches on it.
    TqqInitKey("Hardware", "IntrNum", "5", "%d", &TqqIntrNum);
    if (remote) DDE_GetInt(TqqIntrNum, "intrnum=");
    if (!TqqAcquisitionSetup(debug, layout, &setupStatus)) return TqqInitFail(action);
  }
  SysInitFlagAdd(0x00FF);
  ShutterWheel().ShutterWheelHome();
  if (!arrays) {
    // A fixed-channel detector has no gain steps to configure.
  } else if (TqqIntrNum == -2) {
    TqqMaxGainNum = 1;
  } else {
    TqqInitKey("Hardware", "MaxGainNum", "4", "%d", &TqqMaxGainNum);
    // A configured 0 stands for 7 gain steps.
    if (TqqMaxGainNum == 0) TqqMaxGainNum = 7;
    // A warm initialisation made no set-up: the number goes to the
    // controller again, as after a set-up that succeeded.
    if (setupStatus != 12) TqqInitWords(0xB027, {TqqMaxGainNum}, 500, 2);
  }
  TqqInitKey("Hardware", "TqqQuadSwap", "0", "%d", &TqqAcq.quadSwap);
  // Reset before parsing, so a scale missing from the line is 1 and not a leftover.
  TqqAcq.quadScale[0] = TqqAcq.quadScale[1] = 1.0;
  std::sscanf(HardwareCnfGet("Hardware", "TqqQuadXYScale", "1.0 1.0").c_str(), "%lf %lf",
              &TqqAcq.quadScale[0], &TqqAcq.quadScale[1]);
  TqqLamp.TqqLamp_Config();
  TqqLamp.TqqLamp_Check(1);
  for (int k = 0; k < TqqChannels.count; ++k) TqqChanEnabled[static_cast<std::size_t>(k)] = 1;
  if (TqqChannels.count > 0) WvlDisplayMarksDefault(TqqChannels.count);
  // Must come before the motor file recovery, which creates the file and homes the stages only
  // when these flags are present.
  SysInitFlagAdd(kTqqInitAll);
  // Counts as calibrated only with both a polarizer home switch and a phase sensor. A warm start
  // lacking either keeps the earlier verdict.
  if (g.homeSwitch != 0 && phaseMask != 0)
    SystemNotCalibrated = 0;
  else if (warm == 0)
    SystemNotCalibrated = 1;
  // The stored polarizer state is restored only when the motor file was usable; otherwise the
  // recovery after the calibration read writes a new one.
  if (MotorFileState[1].load() == 0) TqqPolStateRestore();
  TqqCalRead();
  if (MotorFileState[1].load() != 0) TqqMotorFileRecover();
  if (g.homeSwitch != 0) {
    // Homing follows the restore and the recovery, so the reference it finds replaces what the
    // file said.
    if (g.PolHome() == 0) {
      ShowErrorBoxLoggedFlag("Could not Home Polarizer!", 1);
      // In debug mode a failed home is reported and the start goes on.
      if (debug == 0) {
        action.End();
        HardwareStatusText(kHardwareNotInitialized);
        // The controller has been set up by now, so it is shut down here rather than only having
        // its link closed.
        TqqShutdownController();
        return 0;
      }
    }
    HardwareStatusText("\nMoving Polarizer ...           ");
    // The rest position is relative to Az1, 45 degrees above it for arrays and 30 for the fixed
    // layouts unless configured.
    double align = arrays ? 45 : 30;
    TqqInitKey("Hardware", "AlignPolarizer", arrays ? "45" : "30", "%lf", &align);
    // A backlash given remotely has to be in force before the move that follows.
    if (remote) DDE_GetInt(g.polMotor.backlash, "backlash=");
    g.TqqPolMove(g.Az1 + align);
    SaveCal();
  }
  // A fixed-channel detector's dark levels drift between sessions; the
  // arrays' offsets are read from their file below instead.
  if (!arrays) {
    int autoDc = 1;
    TqqInitKey("Hardware", "AutoDCOffset", "1", "%d", &autoDc);
    if (autoDc != 0) {
      HardwareStatusText("\nCalculating DC Offset ...           ");
      TqqDcOffsetCorrect(10);
    }
  }
  // A base configured to home at a cold start does so, and goes to its
  // start angle once its position is known.
  AngleBase_Class* base = CurrentAngleBase();
  // Skipped when the motor file was unusable, because the recovery has already dealt with the
  // base.
  if (warm == 0 && MotorFileState[1].load() == 0 && base->homeOnInit != 0) {
    HardwareStatusText("\nHoming AOI ...               ");
    // The start angle is approached only after a home that succeeded, and only when it lies
    // between 0 and 90 degrees.
    if (base->BaseHome() != 0 && base->homeOnInitAngle >= 0 && base->homeOnInitAngle <= 90)
      base->AngleSet(base->homeOnInitAngle, 0, 0);
  }
  // Fills the offset table that was zeroed near the start.
  if (arrays) RceDcOffset_Read();
  // The window retardance belongs to the cell on the stage, which may have
  // changed while the instrument was off; the delta offsets stay.
  WinEffectsResetWin(TqqWinEffects());
  HardwareStatusText("\n                                   ");
  RemoteDisplayStatus(2);
  // Only a cold start opens the user log and saves the calibration at this point.
  if (warm != 0) {
    LogMessage("Warm Init");
  } else {
    InitUserLog();
    SaveCal();
  }
  // The base may stand at another angle than when the generator's
  // configuration was read (a home, a start angle): the switch
  // configuration of where it stands now is the one in force, window
  // effects included.
  SwitchConfigActivate(base->AngleForSwitchConfig(), 0);
  HardwareInitDone = 1;
  // The Z-translation alignment is this family's, once it stands.
  HardwarePresence.zAlignAvailable = 1;
  // Runs after any homing and start-angle move, so ranges and memories are taken from the final
  // position.
  TqqInitBaseRefresh(base);
  HemiShellAxesInit(HemiShellAxesHeld());
  action.End();
  // The menus are rebuilt last, once the presence and completion flags above are set.
  ports::Shell().RebuildMenus();
  return 1;
}

void ResetTqqInit() {
  TqqCtrlBoxType = 0;
  TqqSimulationPoints = 0;
  HardwarePresence.zAlignAvailable = 0;
  ResetWvlMarks();
}
