/*
 * Brings up the acquisition cards, derives the timing from hardware.cnf and remote options, starts
 * the acquisition and checks the order of the cards. DasCardsConfig sets up the cards;
 * DruxInitHardRampMotors then has DasTimingConfig fill the current generator's Timing and sends it
 * to the controller. That start also fixes the reply length which GET_START_INFO asks for, so the
 * latter must come after it. Progress and failure are recorded in the system-initialisation flags:
 * 0xB00 for the cards, 0x400 for the start, with 0x200 removed when a DMA list or the card order
 * fails.
 */
#include "hardware/link/top/das_cards.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/acquisition/das_timing.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_hooks.h"
#include "hardware/link/versions.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/psg/psg_current.h"
#include "remote/dde_args.h"

std::atomic<int> BusCounter{0}, BusControl{0}, BusCounterParity{0};
std::atomic<double> AnalyzerFrequency{14.88}, ClockMHz{1.0};
std::atomic<int> ControllerDebugMode{0};

namespace {

constexpr int kStopAcquisition = 0xB007, kCardConfig = 0xB031, kStartAcquisition = 0xB000,
              kStartInfo = 0xB028;
constexpr int kPortBusCounterLow = 628, kPortBusCounterHigh = 629, kPortBusCounterRead = 627,
              kPortBusControl = 630, kPortCardsEnable = 609;

// Reads a key of hardware.cnf with a scanf format; the number of fields
// converted (0 for a missing key, or one that does not start with them).
int CnfScan(const char* section, const char* key, const char* def, const char* format, ...) {
  const std::string text = HardwareCnfGet(section, key, def);
  va_list args;
  va_start(args, format);
  // Fields that are not converted keep the caller's value. The layered reads in DasTimingConfig
  // depend on this: each section overrides only the fields it supplies. The arguments must match
  // the format in type and order, which the compiler does not check here.
  const int n = std::vsscanf(text.c_str(), format, args);
  va_end(args);
  return n < 0 ? 0 : n;
}

bool Remote() { return DDE_mode.load() != 0; }
bool BoxWithCardSequence() { return CtrlBoxType == 3 || CtrlBoxType == 6; }
// Gates the extra cards, the port writes and the start information; other set-ups use card 0
// alone.
bool RemoteBox36() { return RemoteLink.load() != 0 && BoxWithCardSequence(); }

void CardConfigSend(int card, int base, int word) {
  CommandStart(kCardConfig, 0);
  SendShort(kCardConfig);
  SendShort(card);
  SendShort(base);
  SendShort(word);
  SendCmd(5000, 2);
  CommandEnd();
}

// The counter sequence: the counter's two bytes out, then read back with
// the parity flipped on each read of the counter.
void BusCounterWrite(int counter) {
  // Only 16 bits go out, low byte first: 1199 (0x4AF) is sent as 0xAF and 0x04.
  WritePioByte(kPortBusCounterLow, counter & 0xFF);
  WritePioByte(kPortBusCounterHigh, (counter >> 8) & 0xFF);
  ReadPioByte(kPortBusCounterLow);
  BusCounterParity = BusCounterParity.load() ^ 1;
  ReadPioByte(kPortBusCounterRead);
  ReadPioByte(kPortBusCounterLow);
  // The second flip brings the parity back to its value before the sequence.
  BusCounterParity = BusCounterParity.load() ^ 1;
}

// Later sources win: for card 0 Dash16BASEhex is preferred to Dash16BASE, and a "DAS#n" key
// overrides either. A base left at -1 marks a card as absent, and the loops over the cards skip
// it.
void ReadCard(int card, int fallback_base) {
  DasCardEntry& e = DasCards()[static_cast<std::size_t>(card)];
  int base = fallback_base, word = 0;
  if (card == 0) {
    std::string hex = HardwareCnfGet("Hardware", "Dash16BASEhex", "");
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (StrTrimmed(hex).empty()) {
      CnfScan("Hardware", "Dash16BASE", "768", "%i %i", &base, &word);
    } else {
      // Here the digits are hexadecimal even without a prefix: "300" gives 768, the same base as
      // the decimal default.
      std::sscanf(hex.c_str(), "%x %i", &base, &word);
    }
  }
  CnfScan("Hardware", StrPrintf("DAS#%d", card).c_str(), "", "%i %i", &base, &word);
  e.base = base;
  e.was = word;
  e.cnf = word;
}

void DmaListFromConfig() {
  std::array<int, 4> list = {0, 0, 0, 0};
  const std::string text = HardwareCnfGet("Hardware", "dmalist", "");
  const int n = std::sscanf(text.c_str(), "%d %d %d %d", &list[0], &list[1], &list[2], &list[3]);
  // One to three numbers are an error, and zeros are sent in their place. A text without a leading
  // number also sends zeros, but without the message or the loss of the flag.
  if (n >= 1 && n <= 3) {
    ShowErrorBoxLoggedS("Invalid DMA List in the 'Hardware.cnf'!\n\tDMA List => " + text);
    list = {0, 0, 0, 0};
    SysInitFlagRmv(0x200);
  }
  if (DmaListConfig(4, list, 1) != kStatusAccepted) {
    ShowErrorBoxLoggedS(StrPrintf(
        "Remote Computer could not configure 'Hardware.cnf' DMA List!\n\tNew DMA List => %i %i %i "
        "%i",
        list[0], list[1], list[2], list[3]));
    SysInitFlagRmv(0x200);
  }
}

void BusPortsConfig() {
  int counter = 0;
  if (CnfScan("Hardware", "buscounter", "0", "%i", &counter) == 1) {
    BusCounter = counter;
    BusCounterWrite(counter);
  } else {
    ReadPioByte(kPortBusCounterRead);
  }
  int control = 0;
  if (CnfScan("Hardware", "buscontrol", "0x0", "%i", &control) == 1) {
    // Must follow the counter set-up above: a counter other than 0 forces this bit on, so 0x10
    // becomes 0x18.
    if (BusCounter.load() != 0) control |= 8;
    BusControl = control;
    WritePioByte(kPortBusControl, control & 0xFF);
  }
}

// Zero counts as positive.
void Normalise(int* sideband) { *sideband = *sideband >= 0 ? 1 : -1; }

// The remote options of the timing (lower-case keys of the argument text).
void TimingRemoteOptions(DasTiming& t) {
  int v = 0;
  auto take = [&](const char* key, int* field) {
    if (DDE_GetInt(v, key)) *field = v;
  };
  // Where two keys share a field, the later line wins if both are given: "npts=" over "nscan=",
  // "ctr1=" over "ctr2a=".
  take("nscan=", &t.nscan);
  take("npts=", &t.nscan);
  take("ctr0=", &t.ctr0);
  take("ctr2a=", &t.ctr2a);
  take("ctr1=", &t.ctr2a);
  take("ctr2b=", &t.ctr2b);
  take("ctr2=", &t.ctr2b);
  take("sideband=", &t.sideband);
  take("nblade=", &t.nblade);
  take("compsteps=", &t.compsteps);
  take("anlsteps=", &t.anlsteps);
  take("compdiv=", &t.compdiv);
  take("anldiv=", &t.anldiv);
  take("chopsteps=", &t.chopsteps);
  take("chopblades=", &t.nblade);
  take("ctranl=", &t.ctranl);
  take("ctrad=", &t.ctrad);
  take("ctrchop=", &t.ctrchop);
  if (HardVer6258.load() != 0) {
    take("dmapts=", &t.dmapts);
    take("divad_sample=", &t.divAD_sample);
    take("divad_bin_lowlevel=", &t.divAD_bin_lowlevel);
    take("dostartpulse=", &t.dostartpulse);
  }
}

// The 0xB000 reply's buffer block (firmware 6258 and later): logged for the
// acquisition's bookkeeping; its tenth long sizes the start-information reply.
std::string BufferBlockRead(int* tenth) {
  // Every value has to be taken even though most are only logged, because replies are read in
  // sequence and GET_START_INFO reads four more words after this block.
  std::string text;
  for (int i = 0; i < 14; ++i) {
    const int v = RecvLong();
    if (i == 9) *tenth = v;
    text += StrPrintf(" %d", v);
  }
  for (int i = 0; i < 2; ++i) text += StrPrintf(" %d", RecvShort());
  for (int i = 0; i < 7; ++i) text += StrPrintf(" %d", RecvLong());
  return text;
}

}  // namespace

std::array<int, 4>& RampValues() {
  static std::array<int, 4> ramps = {20, 100, 30, 30};
  return ramps;
}
std::array<int, 3>& CountersConfigured() {
  static std::array<int, 3> c = {1400, 56, 280};
  return c;
}
// The counters in force. The "counterset" command changes them after the controller accepts, while
// the configured ones stay as DasTimingConfig left them.
std::array<int, 3>& CountersWorking() {
  static std::array<int, 3> c = {1400, 56, 280};
  return c;
}

double AnalyzerFrequencyConfig() {
  double analyzer = 14.88;
  CnfScan("Hardware", "analyzerfrequency", "", "%lf", &analyzer);
  // Without a number the result is 14.88; a configured 0 is raised to 1.
  return std::clamp(analyzer, 1.0, 100.0);
}

int DmaAllocSizeConfig() {
  int alloc = 16;
  CnfScan("Hardware", "DMA_AllocSize", "16", "%i", &alloc);
  return std::clamp(alloc, 13, 20);
}

int AcqReplyLayoutOffline(int) {
  AcqReplyLayoutSet();
  return 0;
}

// Mode 1 is a warm start: it leaves the running acquisition and the bus ports alone, but still
// reads and sends the card settings.
int DasCardsConfig(int mode) {
  const bool warm = mode == 1;
  AcqReplyLayoutSet();
  // Still set on return; in this file only a failed DruxInitHardRampMotors clears it.
  ResetCheckSuppressed = 1;
  ReadCard(0, 768);
  for (int card = 1; card < 4; ++card) ReadCard(card, -1);
  if (!warm) {
    AcqErrorSuppress = 1;
    // Includes 0x400, the acquisition-started bit, because the stop command follows. The removal
    // of 0xB00 below leaves that bit in place for a warm start.
    SysInitFlagRmv(0xF00);
    SendBareCommand(kStopAcquisition, 5000);
  }
  SysInitFlagRmv(0xB00);
  CardConfigSend(0, DasCards()[0].base, DasCards()[0].cnf);
  if (!RemoteBox36()) {
    SysInitFlagAdd(0xB00);
    return 0;
  }
  for (int card = 1; card < 4; ++card) {
    const DasCardEntry& e = DasCards()[static_cast<std::size_t>(card)];
    if (e.base >= 0) CardConfigSend(card, e.base, e.cnf);
  }
  // Must precede the DMA list: 0xB00 contains 0x200, which DmaListFromConfig removes on failure,
  // and adding it afterwards would hide that failure.
  SysInitFlagAdd(0xB00);
  DmaListFromConfig();
  if (!warm) BusPortsConfig();
  WritePioByte(kPortCardsEnable, 255);
  return 0;
}

// Builds the timing in layers: built-in defaults, [Hardware], the generator's first section, its
// second section, then the remote options. Each layer overwrites only the fields it names, so the
// order of the reads decides which value holds.
int DasTimingConfig(int rcae, int* out_ctr0, int* out_ctr2a, int* out_ctr2b) {
  PSG_Class* psg = CurrentPsg();
  DasTiming t;
  DasTiming_Init(t);
  const char* s1 = psg->SectionFirst();
  const char* s2 = psg->SectionSecond();
  std::array<int, 4>& ramp = RampValues();
  ramp = {20, 100, 30, 30};

  int ctr0 = 1400, ctr2a = 56, ctr2b = 280, nscan = 1200;
  // These cases start from counters 1400, 56 and 280; the other control boxes start from 140, 2
  // and 28 with their own divider and counter order.
  if (rcae != 0 || CtrlBoxType == 3 || CtrlBoxType == 6 || CtrlBoxType == -1) {
    t.ctrad = 1;
    t.ctrcomp = 0;
  } else {
    ctr0 = 140, ctr2a = 2, ctr2b = 28;
    t.dma_word = 1;
    t.chopdiv = 10;
    t.ctrad = 2;
  }
  t.ctranl = 0;
  t.ctrchop = 2;
  double clock = 1.0;

  int unused5 = 0;
  double unused6 = 0;
  CnfScan("Hardware", "druxfrequency", "", "%d %d %d %d %d %lf", &nscan, &ctr0, &ctr2a, &ctr2b,
          &unused5, &unused6);
  // Remote values serve here only as starting values. The section reads below can replace them,
  // which is why TimingRemoteOptions applies them again at the end.
  if (Remote()) {
    DDE_GetInt(nscan, "nscan=");
    DDE_GetInt(ctr0, "ctr0=");
    DDE_GetInt(ctr2a, "ctr2a=");
    DDE_GetInt(ctr2b, "ctr2b=");
  }
  AnalyzerFrequency = AnalyzerFrequencyConfig();

  t.nscan = t.dmapts = nscan;
  t.ctr0 = ctr0, t.ctr2a = ctr2a, t.ctr2b = ctr2b;
  t.divAD_sample = t.divAD_bin_lowlevel = 1;

  for (const char* s : {"Hardware", s1, s2})
    CnfScan(s, "druxfrequency", "", "%d %d %d %d %d %lf", &t.nscan, &t.ctr0, &t.ctr2a, &t.ctr2b,
            &unused5, &unused6);
  for (const char* s : {s1, s2}) CnfScan(s, "ctrs", "", "%d %d %d", &t.ctr0, &t.ctr2a, &t.ctr2b);
  for (const char* s : {s1, s2})
    CnfScan(s, "ctrorder", "", "%d %d %d %d", &t.ctrad, &t.ctrchop, &t.ctrcomp, &t.ctranl);
  for (const char* s : {s1, s2})
    CnfScan(s, "ctrramp", "", "%d %d %d %d", &ramp[0], &ramp[1], &ramp[2], &ramp[3]);
  for (const char* s : {s1, s2}) {
    CnfScan(s, "clock", "", "%lf", &clock);
    // Read after "clock", so "clk" wins when a section has both. The unit is MHz.
    CnfScan(s, "clk", "", "%lf", &clock);
  }
  // Each section's default is "1": a second section without the key sets
  // the sideband back to 1.
  for (const char* s : {s1, s2}) {
    CnfScan(s, "sideband", "1", "%d", &t.sideband);
    Normalise(&t.sideband);
  }
  for (const char* s : {s1, s2}) {
    CnfScan(s, "cmotor", "", "%d %d", &t.compsteps, &t.compdiv);
    CnfScan(s, "amotor", "", "%d %d", &t.anlsteps, &t.anldiv);
    CnfScan(s, "chmotor", "", "%d %d", &t.chopsteps, &t.chopdiv);
  }
  for (const char* s : {s1, s2}) CnfScan(s, "chblades", "", "%d", &t.nblade);

  if (HardVer6258.load() != 0) {
    for (const char* s : {s1, s2})
      CnfScan(s, "bufcoadd", "", "%d %d", &t.divAD_bin_lowlevel, &t.divAD_sample);
    // Needs the final nscan from the sections: factors 2 and 3 with 1200 points give 7200. An
    // explicit "dmapts" then replaces the product.
    t.dmapts = t.divAD_bin_lowlevel * t.divAD_sample * t.nscan;
    for (const char* s : {s1, s2}) CnfScan(s, "dmapts", "", "%d", &t.dmapts);
    t.startpulse_count = t.divAD_bin_lowlevel * t.divAD_sample * t.nscan;
    t.dostartpulse = 0;
    for (const char* s : {s1, s2})
      CnfScan(s, "startpulse", "", "%d %d", &t.dostartpulse, &t.startpulse_count);
  }
  if (Remote()) TimingRemoteOptions(t);
  // The start pulse is a feature of firmware 6258, the only one that sends
  // its count.
  if (HardVer6258.load() != 0) {
    // A pulse count that differs from the DMA points forces the start pulse on. The limit is
    // tested last so that it overrides this: the counter is loaded with the count less one, and
    // 0x10000 less one is the largest value that fits its 16 bits.
    if (t.startpulse_count != t.dmapts) t.dostartpulse = 1;
    if (t.startpulse_count > 0x10000) t.dostartpulse = 0;
  }

  t.fclk = clock * 1e6;
  // All inputs must be settled by now. The rev_cycle read follows the derivation, so that a
  // configured value has the last word.
  DasTiming_Derive(t);
  for (const char* s : {"Hardware", s1, s2}) CnfScan(s, "rev_cycle", "", "%d", &t.rev_cycle);

  psg->Timing = t;
  DasRevPeriodMs = t.buf_ms;
  *out_ctr0 = psg->Timing.ctr0;
  *out_ctr2a = psg->Timing.ctr2a;
  *out_ctr2b = psg->Timing.ctr2b;
  ClockMHz = t.fclk / 1e6;
  // Replaces the configured frequency stored earlier with the derived one.
  AnalyzerFrequency = t.fbuf;
  CountersConfigured() = {t.ctr0, t.ctr2a, t.ctr2b};
  // Drops whatever "counterset" had changed since the last configuration.
  CountersWorking() = CountersConfigured();
  // (Offline, the buffer-level simulator's time base is reset here once the
  // simulator is part of the program.)
  return 0;
}

// Mode 1 skips the timing and the start command and only refreshes the bookkeeping after them. The
// result is -1 only when the controller answers that it could not allocate a buffer; a missing
// answer still returns 0, and then 0x400 is not added.
int DruxInitHardRampMotors(int mode, int rcae) {
  auto diag = [&](const std::string& tail) {
    if (DL_Acquire.load() != 0)
      LogDiagnoseS(StrPrintf("DruxInitHardRampMotors(%d,%d) ", mode, rcae) + tail);
  };
  diag("START");
  PSG_Class* psg = CurrentPsg();
  int result = 0;
  if (mode != 1) {
    psg->AcqAttempt = -1;
    HardwareStatusText("Ramping Motors ...                      ");
    ++HardInitRampCnt;
    int c0 = 0, c2a = 0, c2b = 0;
    // The three outputs are not used afterwards; the values sent come from psg->Timing, which this
    // call fills.
    DasTimingConfig(rcae, &c0, &c2a, &c2b);
    const DasTiming& t = psg->Timing;
    const int n_rounded = static_cast<int>(std::lround(t.blade_per_buf));
    if (OfflineMode.load() != 0) {
      SysInitFlagAdd(0x400);
    } else {
      if (RemoteBox36()) {
        if (t.dostartpulse != 0) {
          // The counter holds the count less one: 1200 is loaded as 1199.
          BusCounter = t.startpulse_count - 1;
          BusCounterWrite(BusCounter.load());
          BusControl = BusControl.load() | 8;
          WritePioByte(kPortBusControl, BusControl.load() & 0xFF);
          for (DasCardEntry& e : DasCards()) {
            if (e.base < 0) continue;
            // Keeps the low six bits and sets 0x40, so 0x83 becomes 0x43; the entry remembers what
            // was written.
            e.was = (ReadPioByte(e.base + 9) & 0x3F) | 0x40;
            WritePioByte(e.base + 9, e.was);
          }
        } else {
          ReadPioByte(kPortBusCounterRead);
        }
      }
      const std::array<int, 4>& ramp = RampValues();
      int dma_channel = 1, intr = 0, debug = 0;
      CnfScan("Hardware", "DMA_Channel", "1", "%i", &dma_channel);
      CnfScan("Hardware", "IntrNum", "0", "%i", &intr);
      CnfScan("Hardware", "DebugMode", "0", "%i", &debug);
      ControllerDebugMode = debug;
      const bool v6257 = HardVer6257.load() != 0, v6258 = HardVer6258.load() != 0;
      CommandStart(kStartAcquisition, 0);
      // The order and width of the fields are the protocol. The blocks for firmware 6257 and 6258
      // are sent only to controllers that expect them, and a field added or moved here shifts
      // everything after it.
      SendShort(kStartAcquisition);
      SendShort(DasCards()[0].base);
      SendShort(dma_channel);
      SendShort(intr);
      SendShort(t.nscan);
      SendLong(t.ctr2a);
      SendLong(t.ctr2b);
      SendLong(t.ctr0);
      SendShort(ramp[2]);
      SendShort(ramp[3]);
      if (v6257) {
        SendLong(ramp[0]);
        SendLong(ramp[1]);
        // The buffer period in milliseconds: 14.88 gives about 67.2. The test avoids a division by
        // zero.
        SendDouble(t.fbuf != 0 ? 1000.0 / t.fbuf : 0.0);
      }
      // Half the blades per buffer, with halves rounded away from zero: 5 gives 2.5 and sends 3.
      SendShort(static_cast<int>(std::lround(0.5 * t.blade_per_buf)));
      SendShort(DmaAllocSizeConfig());
      SendShort(debug);
      for (int i = 0; i < 4; ++i) SendShort(0);
      if (v6258) {
        for (int v : {t.dmapts, 0, t.nscan, 0, 0, 0, t.divAD_sample, t.divAD_bin_lowlevel,
                      t.startpulse_count, 0, t.dostartpulse})
          SendLong(v);
      }
      // The time allowed grows with the ramp: the defaults give 30 * 100 + 20000 = 23000 ms. Older
      // firmware answers with just the three shorts read below, 6 bytes.
      const int sent = SendCmd(std::max(ramp[2], ramp[3]) * ramp[1] + 20000, v6258 ? 356 : 6);
      RecvShort();
      const int error = RecvShort();
      RecvShort();
      int tenth = 0;
      std::string block;
      if (v6258) {
        block = BufferBlockRead(&tenth);
        LogDiagnoseS("DIHRM: HardwareVersionAtLeast6258" + block);
      }
      CommandEnd();
      // The length GET_START_INFO will request: 1200 points give 2404 bytes on older firmware, and
      // a tenth long of 1200 gives 2698 on 6258.
      AcqStartReplyBytes = v6258 ? 2 * tenth + 298 : 2 * t.nscan + 4;
      psg->ChopCount = n_rounded;
      if (sent != 0 || error == 14 || error == 18) {
        const std::string text =
            sent != 0     ? "The controller did not answer the start of the acquisition."
            : error == 14 ? "Could not allocate a DMA Buffer for data acquisition."
                          : "Could not allocate an accumulation buffer for data acquisition.";
        ShowErrorBoxS(text);
        if (v6258) LogMessageS("Error: " + text + block);
        // Only a controller that answered with an allocation error has its link closed here.
        if (sent == 0) {
          HardwareActionEnd();
          HardwareStatusText(kHardwareNotInitialized);
          CommandLinkClose(1);
          result = -1;
        }
      } else {
        SysInitFlagAdd(0x400);
      }
    }
    if (OfflineMode.load() != 0) psg->ChopCount = n_rounded;
  }
  if (result == 0) {
    diag("B");
    AcqOverflowCount = 0;
    AcqOverflowReport = 0;
    psg->SidebandConfig();
    // The minimum is recomputed only when the chop count changes: 5 gives 20, the floor, and 12
    // gives 24.
    if (psg->ChopCount != AcqChopCount.load()) {
      AcqChopCount = psg->ChopCount;
      AcqMinimumCount = std::max(2 * psg->ChopCount, 20);
    }
    // The Scope Display's normalising and highest harmonics follow the
    // generator in use.
    ScopeDlg.FollowHarmonic(psg->ChopCount);
    diag("C");
    DasKeepAlive(1);
    diag("D");
    diag(StrPrintf("dp=%d, dpcnt=%d", 1, AcqErrorCount.load()));
  }
  LogDiagnoseS(StrPrintf("DruxInitHardRampMotors(%d,%d) dp=%d, dpcnt=%d, rtn=%d", mode, rcae, 1,
                         AcqErrorCount.load(), result));
  if (result == -1) {
    SysInitFlagRmv(0x800);
    ResetCheckSuppressed = 0;
  }
  return result;
}

// Checks that the cards deliver in the expected order, by changing their registers and the DMA
// list for a moment and inspecting the reply. It returns 0 in every case; a wrong order shows in
// the message and in the removal of 0x200.
int GET_START_INFO() {
  std::array<DasCardEntry, 4>& cards = DasCards();
  if (!(RemoteBox36() && cards[1].base >= 0)) return 0;
  std::array<int, 4> remembered = {0, 0, 0, 0};
  int highest = 0;
  for (int card = 0; card < 4; ++card) {
    const int base = cards[static_cast<std::size_t>(card)].base;
    if (base < 0) continue;
    const int v = ReadPioByte(base + 9);
    remembered[static_cast<std::size_t>(card)] = v;
    // The top two bits are replaced: 0x45 becomes 0x05 on card 0 and 0x85 on the others.
    WritePioByte(base + 9, card == 0 ? (v & 0x3F) : ((v & 0x3F) | 0x80));
    if (card > 0) highest = card;
  }
  if (highest > 0) {
    // Card 0 comes first and the highest card present fills the rest: with cards 0, 1 and 2 the
    // list is 0, 2, 2, 2.
    std::array<int, 4> list = {0, highest, highest, highest};
    DmaListConfig(16, list, 1);
    // Leaves three settle periods, 201.6 ms at a scale of 1, between the new list and the request.
    SettleWait(3);
    DasKeepAlive(1);
    CommandStart(kStartInfo, 0);
    SendShort(kStartInfo);
    // Uses the length stored by the last start, so the layout must still match that start.
    const int sent = SendCmd(100000, AcqStartReplyBytes.load());
    RecvShort();
    RecvShort();
    if (HardVer6258.load() != 0) {
      int tenth = 0;
      LogDiagnoseS("GET_START_INFO" + BufferBlockRead(&tenth));
    }
    int w[4];
    for (int& x : w) x = RecvShort() & 0xFFFF;
    CommandEnd();
    // Passes only if bit 2 is clear in the first word and set in the second; the last two words
    // are merely reported.
    if (sent != 0 || (w[0] & 2) != 0 || (w[1] & 2) == 0) {
      ShowErrorBoxLoggedS(StrPrintf("Error Cards Order = >%X %X %X %X  (%X %X %X %X)&0x2", w[0],
                                    w[1], w[2], w[3], w[0] & 2, w[1] & 2, w[2] & 2, w[3] & 2));
      SysInitFlagRmv(0x200);
    }
  }
  // Runs after a failed check as well, so that no card keeps its test setting.
  for (int card = 0; card < 4; ++card) {
    const int base = cards[static_cast<std::size_t>(card)].base;
    if (base >= 0) WritePioByte(base + 9, remembered[static_cast<std::size_t>(card)]);
  }
  // (The monochromator's card-buffer order and multiplexer words are reset
  // here once a monochromator exists.)
  std::array<int, 4> none = {0, 0, 0, 0};
  DmaListConfig(4, none, 1);
  return 0;
}

void ResetDasCards() {
  // The card entries themselves are not reset here; ReadCard overwrites them at the next
  // configuration.
  BusCounter = BusControl = BusCounterParity = 0;
  RampValues() = {20, 100, 30, 30};
  AnalyzerFrequency = 14.88;
  ClockMHz = 1.0;
  CountersConfigured() = {1400, 56, 280};
  CountersWorking() = CountersConfigured();
  ControllerDebugMode = 0;
}
