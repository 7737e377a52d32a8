// The signal display's context, its options and the set-up of a run: the
// option defaults, the option words of a remote command (checked before
// anything reaches the instrument), the gain and card options applied, the
// buffer sizes, the run's reset and the display's release.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/hardware_port.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/link/link_state.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "remote/dde_args.h"

// Turns the words of a remote command into the state a signal run works from, then prepares and
// clears that state. Callers run ResetOptions first, then ParseOptions, and stop when it returns
// nonzero; ApplyGain sends the stored gain, card and mux choices on. Loop calls SizeBuffers and
// then RunReset at each restart, and RunFree once at the end. The globals here and the
// SignalDisplay object carry the values between these steps and persist from one command to the
// next.
int useb = 1;
int classic_autoscale = 0;
int noscan = 0;
int nodraw = 0;
int speed = 0;
double speed_t0 = 0, speed_time = 0;
int classic_spectrum = 0;
double phase_ref = 0;

// Each key request is taken in Loop with exchange(0), so one press acts once even if it arrives in
// the middle of a pass.
std::atomic<int> key_restart{0};
std::atomic<int> key_next_mode{0};
std::atomic<int> key_settings{0};

SignalDisplay_Class SignalDisplay;

namespace {

bool SignalOptionsRemote() { return DDE_mode.load() != 0; }

// The value text of a key as the argument reader finds it ("" when absent).
bool ValueText(const char* key, std::string* text) {
  std::string v;
  if (!DDE_GetStdString(v, key)) return false;
  TrimSpaces(v);
  *text = v;
  return true;
}

// A number option checked before it is used: present, it must read whole
// as a finite number within [lo, hi]; the refusal names the key.
struct NumberCheck {
  const char* key;
  // Both bounds are inclusive.
  double lo, hi;
  bool whole;
};

// Keys missing from this table, such as "iistepset=", get no range check at this stage; ApplyGain
// clamps the three ii values itself.
constexpr NumberCheck kChecks[] = {
    {"revs=", 1, 9900, true},
    {"rvs=", 1, 9900, true},
    {"noisetime=", -2147483.0, 2147483.0, false},
    {"maxtime=", -2147483.0, 2147483.0, false},
    {"noisenummax=", 0, 2147483647.0, true},
    {"maxpts=", 0, 2147483647.0, true},
    {"maxpoints=", 0, 2147483647.0, true},
    {"gain=", -1, 100, true},
    {"fastgain=", -9999, 49, true},
    {"mux=", -1, 7, true},
    {"card=", 0, 3, true},
    {"spectrum=", -1000000, 1000000, true},
    {"spectrum_maxfc=", 0, 100000, true},
    {"druxsignal_speed=", 0, 1000000, true},
    {"spectrum_unnormedscale=", -1e300, 1e300, false},
    {"phase2cal=", -1000000, 1000000, true},
    {"parsing=", -1000000, 1000000, true},
    {"parse=", -1000000, 1000000, true},
};

// The first refused option's text, or "".
std::string OptionRefusal() {
  for (const NumberCheck& c : kChecks) {
    std::string text;
    // An absent key is no error; its default stands.
    if (!ValueText(c.key, &text)) continue;
    // "parsing=" is also found inside "noparsing="-like words only when
    // written so; the reader's rule (first occurrence) is the one used.
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "12x" stops at the x and is refused. The empty test is
    // needed because strtod on "" also ends at the terminator.
    const bool read = !text.empty() && end != nullptr && *end == '\0';
    // strtod accepts "nan" and "inf", and turns 1e999 into infinity, so a complete read alone is
    // not enough.
    if (!read || !std::isfinite(v))
      return StrPrintf("hardsignal: %s must be a number (got \"%s\")", c.key, text.c_str());
    if (c.whole && v != std::floor(v))
      return StrPrintf("hardsignal: %s must be a whole number (got \"%s\")", c.key, text.c_str());
    if (v < c.lo || v > c.hi)
      return StrPrintf("hardsignal: %s must lie in the range %.10g to %.10g (got %s)", c.key, c.lo,
                       c.hi, text.c_str());
  }
  return "";
}

int GetInt(int& out, const char* key) { return DDE_GetInt(out, key) ? 1 : 0; }

}  // namespace

SignalDisplay_Class::SignalDisplay_Class() = default;

// Runs before ParseOptions, since a local run gets nothing but these defaults. Negative gain, mux,
// offset and card set values mean "leave as is", as does a step of 0.
void SignalDisplay_Class::ResetOptions() {
  pol_phase = 0;
  wvlsttr = 100000.0;
  parsing = 0;
  tesmorhack = 0;
  sttrthz = 0;
  gain_opt = -1;
  // Lies beyond the loop's own bound of max_meas - 1 measurements, so by default the count limit
  // is not what ends a run.
  ScopeDlg.max_pts = max_meas + 1;
  iistepset = 0;
  iioffsetset = -1;
  iicardset = -1;
  fixedslit = 0;
  ScopeDlg.shuttered = 0;
  rawdata = 0;
  spectrum_lastnorm = 0;
  noscan = nodraw = speed = 0;
  mux = -1;
  card = 0;
}

// Returns 0 at once for a local run and -1 after a refusal. The checks come first, so a refused
// command changes none of the options read below.
int SignalDisplay_Class::ParseOptions() {
  if (!SignalOptionsRemote()) return 0;
  const std::string refusal = OptionRefusal();
  if (!refusal.empty()) {
    ShowErrorBoxS(refusal);
    return -1;
  }
  // Where a key has two spellings the later line wins if both are given; the value set beforehand
  // serves as the default.
  GetInt(parsing, "parsing=");
  GetInt(parsing, "parse=");
  tesmorhack = DDE_GetFlag("tesmorhack", 0) != 0 ? 1 : 0;
  sttrthz = DDE_GetFlag("sttrthz", 0);
  DDE_GetDouble(wvlsttr, "wvlsttr=");
  GetInt(ScopeDlg.fnorm, "spectrum=");
  GetInt(ScopeDlg.fmax, "spectrum_maxfc=");
  int dl = DL_Acquire.load();
  if (GetInt(dl, "dl_acquire=") != 0) DL_Acquire = dl;
  // A remote command without "gain=" therefore sends index 100 in ApplyGain, while the -1 from
  // ResetOptions would send none.
  gain_opt = 100;
  GetInt(gain_opt, "gain=");
  fastgain_opt = -9999;
  GetInt(fastgain_opt, "fastgain=");
  GetInt(iistepset, "iistepset=");
  GetInt(iioffsetset, "iioffsetset=");
  GetInt(iicardset, "iicardset=");
  GetInt(fullbuffer, "fullbuffer=");
  if (CurMono != nullptr) {
    GetInt(CurMono->Dual, "dualbeamstatus=");
    GetInt(CurMono->Aux1, "aux1cardstatus=");
    GetInt(CurMono->Aux2, "aux2cardstatus=");
  }
  ::Revs = std::max(1, ArgToInt(DDE_Args.c_str()));
  GetInt(::Revs, "revs=");
  GetInt(::Revs, "rvs=");
  DDE_GetDouble(ScopeDlg.max_time, "noisetime=");
  DDE_GetDouble(ScopeDlg.max_time, "maxtime=");
  // Clears the large default from ResetOptions. Loop takes any count above 0 as a request for a
  // noise test, so leaving it would keep a plain command from reaching the single Measure.
  ScopeDlg.max_pts = 0;
  GetInt(ScopeDlg.max_pts, "noisenummax=");
  GetInt(ScopeDlg.max_pts, "maxpts=");
  GetInt(ScopeDlg.max_pts, "maxpoints=");
  // A time limit of either sign bounds the run by time alone (a negative
  // one records as it goes).
  if (ScopeDlg.max_time != 0 && ScopeDlg.max_pts <= 0) ScopeDlg.max_pts = max_meas + 1;
  fixedslit = DDE_HasWord("noautoslit") || DDE_HasWord("fixedslit") ? 1 : 0;
  if (DDE_HasWord("shutter") || DDE_HasWord("shuttered")) {
    ScopeDlg.shuttered = 1;
    rawdata = 1;
  } else {
    ScopeDlg.shuttered = 0;
    rawdata = DDE_HasWord("rawdata") ? 1 : 0;
  }
  // Read after the shutter words, so an explicit value overrides the 1 they imply.
  GetInt(rawdata, "rawdata=");
  spectrum_lastnorm = DDE_HasWord("spectrum_lastnorm") ? 1 : 0;
  GetInt(detailed, "druxsignal_autoscale=");
  GetInt(noscan, "druxsignal_noscan=");
  GetInt(nodraw, "druxsignal_nodraw=");
  GetInt(speed, "druxsignal_speed=");
  GetInt(useb, "druxsignal_useb=");
  GetInt(mux, "mux=");
  GetInt(card, "card=");
  return 0;
}

int SignalDisplay_Class::ApplyGain() {
  // -9999 marks "fastgain=" as not given. Any other value skips the normal gain, card and mux
  // steps: 5 sends index 55, and a negative one sends nothing.
  if (fastgain_opt != -9999) {
    if (fastgain_opt >= 0) ports::Hardware().GainIndexSet(fastgain_opt + 50);
    return 0;
  }
  if (gain_opt >= 0) ports::Hardware().GainIndexSet(gain_opt);
  Mono_Class* mono = CurMono;
  // The -1 lets the CurMux test further down pass, so that the current wavelength is set again.
  if (mono != nullptr) mono->CurMux = mono->CurMuxDual = -1;
  // The command's base and its argument share one negative number: card 2 gives -3002, and an
  // offset of 200 is clamped to 119 and gives -5119.
  if (iicardset >= 0) DasAdvance(-3000 - std::clamp(iicardset, 0, 3));
  if (iioffsetset >= 0) DasAdvance(-5000 - std::clamp(iioffsetset, 0, 119));
  if (iistepset != 0) DasAdvance(-1000 - std::clamp(iistepset, 1, 120));
  if (mono != nullptr && mono->CurMux < 0) {
    const double wvl = mono->MonoWvlGet();
    if (wvl > 400) mono->Wvl(static_cast<float>(wvl));
  }
  if (mono != nullptr && mux >= 0) mono->DetMuxSet(card, mux);
  return 0;
}

int SignalDisplay_Class::SizeBuffers() {
  const int a = std::max(CurrentPsg()->Timing.nscan, 1);
  int d = 1;
  // Takes the largest divisor that fits, so points stay evenly spaced over the scan: 360 gives 360
  // / 5 = 72, 128 gives 32, and 127 stays whole.
  for (int k : {5, 4, 3, 2})
    if (a % k == 0) {
      d = k;
      break;
    }
  n_pts = detailed != 0 ? a : a / d;
  // A value from "druxsignal_autoscale=" counts for the first sizing only; from here on the
  // dialog's selection holds, also at a restart.
  detailed = ScopeDlg.detailed_sel;
  if (classic_spectrum != 0 || detailed != 0) n_pts = a;
  const std::size_t n = static_cast<std::size_t>(n_pts);
  buf.resize(n);
  buf_norm.resize(n);
  buf_ave_disp.resize(n);
  // A background belongs to the old buffer length, so it is dropped with every resize.
  bkgd_disp.clear();
  bkgd_norm.clear();
  PointArray_Resize(sample_pos, n);
  ScopeDlg.fmax = std::min(ScopeDlg.fmax, n_pts);
  // Comes after the sizing: with 360 samples the arrays keep 72 entries while n_pts becomes 36,
  // and Acquire then sizes buf to n_pts.
  if (classic_spectrum == 0 && detailed == 0 && SignalOptionsRemote()) n_pts = a / 10;
  return 0;
}

void SignalDisplay_Class::RunReset() {
  p2p_mv = p2p = 0;
  n_meas_shown = n_meas = 0;
  fstats = FourierStats_Class{};
  noise_a_stats.num = noise_b_stats.num = 0;
  txt_rawdata.clear();
  txt_overload.clear();
  txt_ii.clear();
  txt_status.clear();
  txt_log.clear();
  txt_mono.clear();
  x_scale = y_scale = 1.0;
  auto_gain = auto_mid = x_margin = y_offset = grid_prev_scale = grid_prev_step = 0;
  Mono_Class* mono = CurMono;
  if (mono != nullptr) {
    // Only the main detector is routed by this version's monochromators;
    // the others keep the routing they have.
    txt_mono = mono->CurDetName() + "-";
  }
  t_run_start = TickMs();
  // The sign of max_time only selects recording, so -30 also gives 30000 ms. The option limit of
  // 2147483 s stays below 2^31 ms, which Loop's signed tick difference needs to work across a
  // counter wrap.
  t_run_end = static_cast<std::uint32_t>(
      t_run_start + static_cast<std::uint32_t>(std::abs(ScopeDlg.max_time) * 1000.0));
  t_run_start2 = TickMs();
  // Starting from 0 makes a run's first pass number 1, on which Acquire takes a buffer even with
  // noscan set. A mode_prev of 0 counts as a mode change and forces an erase.
  n_pass = n_spec_coadd = n_coadd = n_meas = mode_prev = 0;
  buf_stats.Clear();
  FC_re_stats.Clear();
  FC_im_stats.Clear();
  MAG_stats.Clear();
  fc_re_stats.Clear();
  fc_im_stats.Clear();
  mag_stats.Clear();
  fc_norm_ave.clear();
  mag_norm_ave.clear();
  recorded_first = 0;
  if (rawdata != 0) txt_rawdata = StrPrintf(", rawdata=%d", rawdata);
}

// Must follow the building of the reply in Loop, because it empties txt_status and txt_log.
void SignalDisplay_Class::RunFree() {
  bkgd_disp.clear();
  bkgd_norm.clear();
  traces_sig.clear();
  traces_fit.clear();
  fit_tables.clear();
  plot_y.clear();
  txt_mono.clear();
  txt_rawdata.clear();
  txt_ii.clear();
  txt_status.clear();
  txt_log.clear();
}

// Updates mean and variance per element without keeping past buffers; a buffer of another length
// starts the statistics over. The variance divides by n: 2 then 4 gives mean 3 and variance (0 + 2
// * 1) / 2 = 1.
void RunningArrayStats::Add(const std::vector<double>& x) {
  if (x.size() != mean.size()) {
    mean.assign(x.size(), 0.0);
    var.assign(x.size(), 0.0);
    n = 0;
  }
  ++n;
  const double w = 1.0 / n;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Taken before the mean moves; the variance line needs this old difference together with the
    // new mean.
    const double d = x[i] - mean[i];
    mean[i] += d * w;
    // n var_n = (n - 1) var_(n-1) + d (x - mean_n)
    var[i] = ((n - 1) * var[i] + d * (x[i] - mean[i])) * w;
  }
}

// An index out of range gives 0, as does a variance that is not positive.
double RunningArrayStats::Sd(std::size_t i) const {
  return i < var.size() && var[i] > 0 ? std::sqrt(var[i]) : 0.0;
}

int PointArray_Resize(PointArray& a, std::size_t n) {
  a.x.resize(n, 0);
  a.y.resize(n, 0);
  return a.size() == n ? 0 : -1;
}

void SignalDisplay_ResetForTests() {
  useb = 1;
  classic_autoscale = noscan = nodraw = speed = 0;
  speed_t0 = speed_time = 0;
  classic_spectrum = 0;
  phase_ref = 0;
  phase_ref_pending = 0;
  spectrum_maxfc = 100;
  spectrum_unnormedscale = 100.0;
  lastnorm_re = 1.0, lastnorm_im = 0.0;
  ClassicLastSpectrum = ClassicSpectrum{};
  key_restart = key_next_mode = key_settings = 0;
  // Assigns just the settings part of the dialog, leaving the rest of the dialog object untouched.
  static_cast<ScopeDlg_Settings&>(ScopeDlg) = ScopeDlg_Settings{};
  // Closes the dump files while the object still holds its state, before the next line replaces
  // it.
  SignalDisplay.CloseDumpFiles(1, 1);
  SignalDisplay = SignalDisplay_Class{};
}
