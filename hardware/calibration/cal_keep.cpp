// Judging a calibration's constants and writing the accepted ones into
// hardware.cnf in the layouts its readers use. Every writer that replaces a
// value the configuration held logs that value first, so that a calibration
// can be undone by hand from the log; a failed write leaves the file as it
// was.
#include <cmath>
#include <string>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/calibration/cal_system.h"
#include "hardware/link/attachments.h"
#include "hardware/psg/psg_fitter.h"
#include "model/optics/window_effects.h"
#include "remote/dde_args.h"

namespace {

// Gates the command words: with DDE_mode at 0 both helpers below answer false whatever words
// remain, so a run not started remotely takes no fit, clear or home option from them.
bool CalKeepRemote() { return DDE_mode.load() != 0; }
// A flag given as a whole word (or word= with a number other than 0).
bool CalKeepWord(const char* word) { return CalKeepRemote() && DDE_GetFlagWord(word, 0) != 0; }
// A flag also found inside a longer word.
bool CalKeepFlag(const char* word) { return CalKeepRemote() && DDE_GetFlag(word, 0) != 0; }

// A line to the message log and the reply both.
void CalKeepBoth(const std::string& text) {
  LogMessageS(text);
  DDE_Return += text;
}

// The bar of a retarder term that no fit varies (s_3, s_2, s_1, s_r): the
// calibration's "not fitted".
constexpr double kCalKeepNotFitted = -1.0;

// The retarder's types: those whose fit includes the retarder model.
bool CalKeepArType(int type) {
  // Shared by Calib_LogARResult and Calib_LogARParams, so the log and the reply agree on which
  // types print the model. A type missing here also never raises the poor flag in
  // Calib_LogARResult.
  return type == 8 || type == 9 || type == 11 || type == 13 || type == 15 || type == 18;
}

// The previous value logged, then the new one written.
void CalKeepWrite(const char* section, const char* key, const char* logName,
                  const std::string& value) {
  // The old value has to be read and logged before the put below replaces it. logName is the name
  // shown in the log and may differ from the key: Calibration5g0 appears as g0 when
  // Calib_SaveAROffsets writes it.
  LogMessageS(StrPrintf("Calib: [%s] %s (previous:%s)", section, logName,
                        HardwareCnfGet(section, key, "").c_str()));
  HardwareCnfPut(section, key, value.c_str());
}

}  // namespace

// Returns 1 when either test fails, and the two outputs tell which one. Both limits scale with
// CalibFailFactor: at 1 they are 0.1 and 20, at 2 they are 0.2 and 40. A value equal to its limit
// passes. The mse test is written negated so that an mse that is not a number counts as failed.
int CalibCheckPsMse(const PSG_Class& g, double mse, int* psFailed, int* mseFailed) {
  *psFailed = g.Polarizer.PsErr > 0.1 * g.CalibFailFactor ? 1 : 0;
  *mseFailed = !(mse <= 20 * g.CalibFailFactor) ? 1 : 0;
  return *psFailed != 0 || *mseFailed != 0 ? 1 : 0;
}

int CalibCheckPsMseFine(const PSG_Class& g, double mse, int* psFailed, int* mseFailed) {
  // A bar that is not a number is no determination at all.
  *psFailed = !(g.Polarizer.PsErr <= 0.04 * g.CalibFailFactor) ? 1 : 0;
  *mseFailed = !(mse <= 20 * g.CalibFailFactor) ? 1 : 0;
  return *psFailed != 0 || *mseFailed != 0 ? 1 : 0;
}

// Returns 1 for offsets too uncertain to use, and 0 without a retarder, as there is nothing to
// judge. Here a bar equal to the limit already fails, unlike in the Ps and mse tests.
// Calib_CompHomeChange relies on this result before it moves the home.
int CalibCheckAROffsets(const PSG_Class& g) {
  if (g.comppresent == 0) return 0;
  const double limit = 0.1 * g.CalibFailFactor;
  return g.calErr.AzOff >= limit || g.calErr.ElOff >= limit ? 1 : 0;
}

int CalibCheckARAll(const PSG_Class& g) {
  if (g.comppresent == 0) return 0;
  const double limit = 0.15 * g.CalibFailFactor;
  bool bad = g.calErr.AzOff >= limit || g.calErr.ElOff >= limit;
  for (int n = 0; n < 4; ++n)
    bad = bad || g.calErr.AzOffState[n] >= limit || g.calErr.ElOffState[n] >= limit;
  return bad ? 1 : 0;
}

// Builds a bit code instead of a yes or no: 1 for the common offsets, 2 for K, 4 for a per-state
// offset. An AzOff bar of 0.2 with a K bar of 60 and good states gives 3. The limits are fixed and
// do not follow CalibFailFactor, so this code can be nonzero where the checks above pass.
int CalibARCode(const PSG_Class& g) {
  if (g.comppresent == 0) return 0;
  int code = 0;
  if (g.calErr.AzOff >= 0.1 || g.calErr.ElOff >= 0.1) code |= 1;
  if (g.calErr.K >= 50) code |= 2;
  // Several bad states still set the same bit once, so the code does not tell which state failed.
  for (int n = 0; n < 4; ++n)
    if (g.calErr.AzOffState[n] >= 0.1 || g.calErr.ElOffState[n] >= 0.1) code |= 4;
  return code;
}

// Moves the retarder's home only if the caller's flag is 0 and the offset bars pass
// CalibCheckAROffsets. The word nohome blocks this and the polarizer's home change together, while
// nocomphome blocks this one alone.
void Calib_CompHomeChange(PSG_Class& g, int flag) {
  if (g.comppresent == 0) return;
  if (CalKeepFlag("nocomphome") || CalKeepFlag("nohome")) return;
  if (flag == 0 && CalibCheckAROffsets(g) == 0) g.CompHomeChange();
}

void Calib_PolHomeChange(PSG_Class& g, int type) {
  // Written negated so that a bar of 0, a negative one or one that is not a number all stop here:
  // without a determined Ps there is no new home to move to.
  if (!(g.Polarizer.PsErr > 0)) return;
  // The blocking words are tested before polhomechange and so win over it. The order matters
  // because flags are also found inside longer words: nopolhomechange contains polhomechange too,
  // and must not start the move.
  if (CalKeepFlag("nopolhome") || CalKeepFlag("nohome")) return;
  // An explicit request works for any calibration type and does not look at PolHomeBit, unlike the
  // automatic case below.
  if (CalKeepFlag("polhomechange")) {
    g.polhomechange();
    return;
  }
  // Only the coarse run moves the home of a polarizer with a home switch
  // by itself.
  if (type == 0 && g.PolHomeBit != -1) g.polhomechange();
}

// Writes the four jitter terms to one key, and only when a fit or clear word was given remotely.
// The show and temp words that Calib_LogXeqWapMapJ accepts print the terms but do not save them.
void Calib_SaveDet0J(const PSG_Class& g) {
  if (!CalKeepRemote()) return;
  const bool fit = CalKeepWord("fitj") || CalKeepWord("fitj2");
  if (!fit && !CalKeepWord("clearj") && !CalKeepWord("clearj2")) return;
  // The first pair is the fitted jitter pair of the train (the log calls
  // them jc2 and js2); the second is kept 0 by the reader.
  const double v[4] = {g.Analyzer.AnDcCorrB, g.Analyzer.AnDcCorrA, g.jc2, g.js2};
  // An exact comparison with 0 is enough to recognise cleared terms. A fit that ends on exactly
  // four zeros counts as zero as well.
  const bool zero = v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0;
  if (fit || !zero)
    LogMessageS(StrPrintf("Calib: [Hardware] det0J (previous:%s)",
                          HardwareCnfGet("Hardware", "det0J", "").c_str()));
  // Four zeros are not written out as text: the key is given a null value in their place. Any
  // nonzero term makes the whole row of four be written.
  if (zero)
    HardwareCnfPut("Hardware", "det0J", nullptr);
  else
    HardwareCnfPut("Hardware", "det0J",
                   StrPrintf("%.5f %.5f %.5f %.5f", v[0], v[1], v[2], v[3]).c_str());
}

// The two pairs are saved independently, each behind its own fit or clear word and each with its
// period in front. A clear word writes the values the polarizer holds at that moment, so the
// clearing itself must have been done before this call.
void Calib_SavePolCalibration(const PSG_Class& g) {
  if (!CalKeepRemote()) return;
  const PolarizerElement& p = g.Polarizer;
  if (CalKeepWord("fitwap") || CalKeepWord("clearwap"))
    CalKeepWrite("Pol", "Calibration", "Calibration",
                 StrPrintf("%.1f %.5f %.5f", p.Period1, p.wapa, p.wapb));
  if (CalKeepWord("fitmap") || CalKeepWord("clearmap"))
    CalKeepWrite("Pol", "CalibrationB", "CalibrationB",
                 StrPrintf("%.1f %.5f %.5f", p.Period2, p.mapa, p.mapb));
}

// Saves the per-state offsets under one key per state, and the four g0 terms under a single common
// key. The words count from 1 and the arrays from 0: fitaroffsets3 writes Offsets3 from element 2.
void Calib_SaveAROffsets(const PSG_Class& g) {
  if (!CalKeepRemote()) return;
  for (int n = 1; n <= 4; ++n) {
    if (!CalKeepFlag(StrPrintf("fitaroffsets%d", n).c_str()) &&
        !CalKeepFlag(StrPrintf("cleararoffsets%d", n).c_str()))
      continue;
    const std::string key = StrPrintf("Offsets%d", n);
    CalKeepWrite("Retarder", key.c_str(), key.c_str(),
                 StrPrintf("%.4f %.4f", g.arXOffsets[n - 1], g.arYOffsets[n - 1]));
  }
  // Since one key holds all four g0 terms, a single word such as fitarg02 is enough to rewrite the
  // whole row, the unfitted terms with their present values.
  bool g0 = false;
  for (int n = 1; n <= 4; ++n)
    g0 = g0 || CalKeepFlag(StrPrintf("fitarg0%d", n).c_str()) ||
         CalKeepFlag(StrPrintf("cleararg0%d", n).c_str());
  if (g0) {
    const RetarderElement& r = g.Retarder;
    CalKeepWrite(
        "Retarder", "Calibration5g0", "g0",
        StrPrintf("%.5f %.5f %.5f %.5f", r.ar_g0_2[0], r.ar_g0_2[1], r.ar_g0_2[2], r.ar_g0_2[3]));
  }
}

// Writes the complete retarder model in the layout of its calculation mode, without asking for fit
// words. K is held relative to 2000, so 12.5 is written as 2012.50000. The pole is written as the
// root of its magnitude: 0.04 becomes 0.20000. The order of values within a key is the file format
// and must not be changed on this side alone.
void Calib_SaveARModel(const PSG_Class& g) {
  if (!CalKeepRemote()) return;
  const RetarderElement& r = g.Retarder;
  // Any mode other than 4 is treated as 5, both in the CalcMode value and in the key names, so the
  // two cannot disagree in the file.
  const bool five = r.calcmode != 4;
  // Each key's previous value is logged before it is replaced, so that an
  // accepted calibration can be undone by hand from the log.
  auto keep = [](const char* key, const std::string& value) {
    CalKeepWrite("Retarder", key, key, value);
  };
  keep("CalcMode", StrPrintf("%d", five ? 5 : 4));
  // The reader squares the seventh value back.
  keep(five ? "Calibration5a" : "Calibration4a",
       StrPrintf("%.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f", r.K + 2000, r.K1, g.arBeamdiv,
                 g.arBeamdivB, r.d[0], r.d[1], std::sqrt(std::fabs(r.Scale.pole)), r.K2,
                 g.arPole3x));
  keep(five ? "Calibration5b" : "Calibration4b",
       StrPrintf("%.1f %.5f %.5f %.5f %.5f %.5f %.5f %.5f", g.arScale, r.wax, r.wbx, r.way, r.wby,
                 r.g1, r.g3, r.g0));
  // Mode 4 ends with its a and b keys; the keys from here on are written for mode 5 alone.
  if (!five) return;
  keep("Calibration5c",
       StrPrintf("%.5f %.5f %.5f %.5f %.5f", g.arC5Extra, r.w[0], r.w[1], r.sr[0], r.sr[1]));
  auto list = [](const double* v) {
    return StrPrintf("%.5f %.5f %.5f %.5f", v[0], v[1], v[2], v[3]);
  };
  keep("Calibration5k", list(r.K_2));
  // The same key that Calib_SaveAROffsets may write. If both run, the later call logs the earlier
  // one's value as the previous.
  keep("Calibration5g0", list(r.ar_g0_2));
  keep("Calibration5wi", list(r.ar_win_2));
  keep("Calibration5wo", list(r.ar_del_2));
}

// The order matters: the store is switched first because the three zone writers below save from
// the active configuration. The RT effects are saved only above level 102 and the delta offsets
// only if they were fitted, while the window effects are written on each call.
void Calib_SaveWinEffects(const PSG_Class& g) {
  // The generator's fitted windows become the active configuration's, and
  // so the zone's lines that are written next.
  if (g.fitwindows != 0) SwitchConfigStore();
  if (g.winfitmode > 102) ZoneRtEffectsSave(1, "Calib: ");
  if (g.fitdeloffsets != 0) ZoneDelOffsetsSave(1, "Calib: ");
  ZoneWinEffectsSave(1, "Calib: ");
}

// Reports the fitted window terms with their bars, and evaluates them at four photon energies so
// that the fitted curves can be judged as well as the coefficients. The output goes to the message
// log alone, and no remote mode is needed.
void Calib_LogWinEffects(const PSG_Class& g) {
  constexpr double kDeg = 180 / 3.141592653589793;
  const WindowEffects_Class& w = g.WinEffects;
  const WindowEffects_Class& e = g.WinEffectsErr;
  // The RT evaluation may settle the record's reference energy: it works on
  // a copy, so that logging changes nothing.
  WindowEffects_Class rt = w;
  const double energies[4] = {0.75, 1.5, 3.0, 6.0};
  double rt1[4], rt2[4], del[4], win1[4], win2[4];
  for (int i = 0; i < 4; ++i) {
    // Photon energy in eV to wavelength in Angstrom: 0.75 eV gives 16533.3, 1.5 gives 8266.7, 3
    // gives 4133.3 and 6 gives 2066.7.
    const double lambda = 12400 / energies[i];
    double d1 = 0, d2 = 0;
    RtEffectAtWvl(rt, lambda, rt1[i], rt2[i]);
    WinRetAtWvl(w, lambda, win1[i], win2[i]);
    del[i] = DelOffsetAtWvl(w, lambda, d1, d2) * kDeg;
    // The evaluated curves are in radians and are turned into degrees for printing. The
    // coefficients logged beside them are printed as stored, without this factor.
    rt1[i] *= kDeg, rt2[i] *= kDeg, win1[i] *= kDeg, win2[i] *= kDeg;
  }
  auto four = [](const char* name, const double* v) {
    return StrPrintf("%s=%.2f,%.2f,%.2f,%.2f", name, v[0], v[1], v[2], v[3]);
  };
  const std::string at =
      StrPrintf(" @ %.2f,%.1f,%.1f,%.1feV ", energies[0], energies[1], energies[2], energies[3]);
  // One of the three modes being 4 is enough to print the longer listing for each group that is
  // logged, even for a group whose own mode is different.
  const bool sevenTerms = w.offsetMode == 4 || w.winEffectsMode == 4 || w.rmode == 4;
  // The windows are in use when the run calibrated with them: its
  // window-calibration level (the attachment's active window effects, or
  // "fitwindows=" / "havewindows=").
  const bool windows = g.havewindows != 0;
  if (windows && g.winfitmode > 100) {
    // The escape \xB1 is the plus-minus sign as one Latin-1 byte. A hex escape swallows every hex
    // digit that follows it, so the percent sign must stay directly behind it; a digit or a letter
    // from a to f there would change the character.
    LogMessageS(
        StrPrintf("Calib: WinRt1=%.3f\xB1%.3f, WinRt2=%.3f\xB1%.3f, RtDisp1=%.3f\xB1%.3f, "
                  "RtDisp2=%.3f\xB1%.3f, mode=%d, %s, %s%s",
                  w.rt1, e.rt1, w.rt2, e.rt2, w.rtdisp1, e.rtdisp1, w.rtdisp2, e.rtdisp2, w.rmode,
                  four("Rt1", rt1).c_str(), four("Rt2", rt2).c_str(), at.c_str()));
    if (sevenTerms) {
      LogMessageS(
          StrPrintf("Calib: RtDisp3=%.3f\xB1%.3f, WinRt5=%.3f\xB1%.3f, "
                    "WinRt6=%.3f\xB1%.3f, WinRt7=%.3f\xB1%.3f",
                    w.rtdisp3, e.rtdisp3, w.RT5, e.RT5, w.RT6, e.RT6, w.RT7, e.RT7));
      // The second zone's modes sit in one array: element 2 belongs to the RT effects here,
      // element 1 to the window effects further down.
      LogMessageS(
          StrPrintf("Calib: mode_2=%d, RtDisp1_2=%.3f\xB1%.3f, RtDisp2_2=%.3f\xB1%.3f, "
                    "RtDisp3_2=%.3f\xB1%.3f",
                    w.zoneModes[2], w.RT2b, e.RT2b, w.RT3b, e.RT3b, w.RT4b, e.RT4b));
      LogMessageS(
          StrPrintf("Calib: WinRt5_2=%.3f\xB1%.3f, WinRt6_2=%.3f\xB1%.3f, "
                    "WinRt7_2=%.3f\xB1%.3f",
                    w.RT5b, e.RT5b, w.RT6b, e.RT6b, w.RT7b, e.RT7b));
    }
  }
  // The delta offsets are logged whenever they were fitted, independently of the window level that
  // governs the groups before and after.
  if (g.fitdeloffsets != 0) {
    LogMessageS(
        StrPrintf("Calib: WinDel1=%.3f\xB1%.3f, WinDel2=%.3f\xB1%.3f, WinDel3=%.3f\xB1%.3f, "
                  "mode=%d, %s%s",
                  w.DelOff[0], e.DelOff[0], w.DelOff[1], e.DelOff[1], w.DelOff[2], e.DelOff[2],
                  w.offsetMode, four("Del", del).c_str(), at.c_str()));
    if (sevenTerms)
      LogMessageS(
          StrPrintf("Calib: WinDel4=%.3f\xB1%.3f, WinDel5=%.3f\xB1%.3f, "
                    "WinDel6=%.3f\xB1%.3f, WinDel7=%.3f\xB1%.3f",
                    w.DelOff[3], e.DelOff[3], w.DelOff[4], e.DelOff[4], w.DelOff[5], e.DelOff[5],
                    w.DelOff[6], e.DelOff[6]));
  }
  if (windows) {
    LogMessageS(StrPrintf(
        "Calib: WinRet1=%.3f\xB1%.3f, WinRet2=%.3f\xB1%.3f, WinDisp1=%.3f\xB1%.3f, "
        "WinDisp2=%.3f\xB1%.3f, mode=%d, %s, %s%s",
        w.Ret1, e.Ret1, w.Ret2, e.Ret2, w.Disp1, e.Disp1, w.Disp2, e.Disp2, w.winEffectsMode,
        four("Win1", win1).c_str(), four("Win2", win2).c_str(), at.c_str()));
    if (sevenTerms) {
      LogMessageS(
          StrPrintf("Calib: WinDisp3=%.3f\xB1%.3f, Win5=%.3f\xB1%.3f, Win6=%.3f\xB1%.3f, "
                    "Win7_1=%.3f\xB1%.3f",
                    w.Disp3, e.Disp3, w.Ret5, e.Ret5, w.Ret6, e.Ret6, w.Ret7, e.Ret7));
      LogMessageS(StrPrintf(
          "Calib: mode_2=%d, WinDisp1_2=%.3f\xB1%.3f, WinDisp2_2=%.3f\xB1%.3f, "
          "WinDisp3_2=%.3f\xB1%.3f",
          w.zoneModes[1], w.Disp1_2, e.Disp1_2, w.Disp2_2, e.Disp2_2, w.Disp3_2, e.Disp3_2));
      LogMessageS(
          StrPrintf("Calib: WinRet5_2=%.3f\xB1%.3f, WinRet6_2=%.3f\xB1%.3f, "
                    "WinRet7_2=%.3f\xB1%.3f",
                    w.Ret5_2, e.Ret5_2, w.Ret6_2, e.Ret6_2, w.Ret7_2, e.Ret7_2));
    }
  }
}

// Logs the fitted response, polarizer and jitter terms and repeats them in the reply. Each group
// appears only if one of its words was given; the show words ask for the printout without a fit.
void Calib_LogXeqWapMapJ(const PSG_Class& g, int mask) {
  if (!CalKeepRemote()) return;
  auto both = [](const std::string& text) {
    LogMessageS(text);
    DDE_Return += text;
  };
  static const char* const kRange[4] = {"UV", "IR", "VUV", "ExIR"};
  if (CalKeepWord("fitptos")) {
    for (int k = 0; k < 4; ++k) {
      // Bit k of the mask selects range k, in the order of the names above: a mask of 5 prints UV
      // and VUV.
      if ((mask & (1 << k)) == 0) continue;
      const std::size_t d = static_cast<std::size_t>(k);
      const double xc = g.Response.RespFixed1[d];
      const double xs = g.Response.RespFixed2[d];
      // The pair is also given as magnitude and angle: xc 0.3 and xs 0.4 print xmag 0.5000 and
      // xang 53.1301 degrees. atan2 keeps the quadrant and gives 0 for a pair of zeros instead of
      // dividing by it.
      both(StrPrintf("Calib: xc%s=%.4f\xB1%.4f, xs%s=%.4f\xB1%.4f, xmag%s=%.4f, xang%s=%.4f, ",
                     kRange[k], xc, g.calErr.Xc[k], kRange[k], xs, g.calErr.Xs[k], kRange[k],
                     std::hypot(xc, xs), kRange[k], std::atan2(xs, xc) * 180 / 3.141592653589793));
    }
  }
  const PolarizerElement& p = g.Polarizer;
  if (CalKeepWord("fitwap") || CalKeepWord("clearwap") || DDE_HasWord("showwap"))
    both(StrPrintf("Calib: wap=%.4f\xB1%.4f, wbp=%.4f\xB1%.4f, ", p.wapa, g.calErr.wap, p.wapb,
                   g.calErr.wbp));
  if (CalKeepWord("fitmap") || CalKeepWord("clearmap") || DDE_HasWord("showmap"))
    both(StrPrintf("Calib: map=%.4f\xB1%.4f, mbp=%.4f\xB1%.4f, ", p.mapa, g.calErr.map, p.mapb,
                   g.calErr.mbp));
  bool jitter = false;
  for (const char* w : {"fitj", "clearj", "showj", "tempj", "fitj2", "clearj2", "showj2", "tempj2"})
    jitter = jitter || CalKeepWord(w);
  // AnDcCorrB is printed as jc2 and AnDcCorrA as js2, the same B before A order in which
  // Calib_SaveDet0J stores them. The fields g.jc2 and g.js2 are not what is shown here.
  if (jitter)
    both(StrPrintf("Calib: jc2=%.4f\xB1%.4f, js2=%.4f\xB1%.4f, ", g.Analyzer.AnDcCorrB,
                   g.calErr.jc2, g.Analyzer.AnDcCorrA, g.calErr.js2));
}

void Calib_LogCoarse(const PSG_Class& g, double mse, double chiFull) {
  if (g.comppresent == 0) return;
  // The full chi is printed times 1000 to stand on the scale of the MSE: 0.0052 appears as 5.200.
  LogMessageS(
      StrPrintf("Coarse Calib: MSE=%.3f (%.3f)  AzOffset=%.3f\xB1%.6f  ElOffset=%.3f\xB1%.6f", mse,
                chiFull * 1000, g.azoff, g.calErr.AzOff, g.eloff, g.calErr.ElOff));
}

// Logs the offsets for every type and the model terms for the types that fit them. poor is only
// ever set to 1, and is left alone on the early returns, so the caller must set it to 0
// beforehand.
void Calib_LogARResult(const PSG_Class& g, int type, int ok, double mse, double chiFull,
                       int* poor) {
  if (g.comppresent == 0) return;
  // The depolarisation of the first stored point's Psi/Delta slot.
  int slot = g.SavedCount > 0 ? g.SavedCalPoints[0].Slot : 0;
  // A point with no valid slot must not index outside the depolarisation arrays, so slot 0 is
  // shown in its place.
  if (slot < 0 || slot >= kPsgSlots) slot = 0;
  LogMessageS(StrPrintf(
      "Calib: MSE=%.3f (%.3f)  AzOffset=%.3f\xB1%.6f  ElOffset=%.3f\xB1%.6f  DP=%.3f\xB1%.3f", mse,
      chiFull * 1000, g.azoff, g.calErr.AzOff, g.eloff, g.calErr.ElOff, g.Sample.SlotDepol[slot],
      g.Sample.SlotDepolErr[slot]));
  if (!CalKeepArType(type)) return;
  const RetarderElement& r = g.Retarder;
  const PsgCalErrors& e = g.calErr;
  LogMessageS(StrPrintf(
      "Calib: K=%.3f\xB1%.4f K1=%.3f\xB1%.4f i=%.3f\xB1%.4f iz=%.3f\xB1%.4f di=%.3f\xB1%.4f "
      "db=%.3f\xB1%.4f s_3=%.3f\xB1%.4f s_2=%.3f\xB1%.4f s_1=%.3f\xB1%.4f s_r=%.3f\xB1%.4f "
      "K2=%.3f\xB1%.4f iz2=%.3f\xB1%.4f, disp2z=%.4f\xB1%.4f",
      r.K + 2000, e.K, r.K1, e.K1, r.d[0], e.inplane, r.d[1], e.inplaneAz, g.arBeamdiv,
      e.divergence, g.arBeamdivB, e.divergence_b, r.s3, kCalKeepNotFitted, r.s2, kCalKeepNotFitted,
      r.s1, kCalKeepNotFitted, r.sr[0], kCalKeepNotFitted, r.K2, e.K2, r.w[1], e.inplaneAz2,
      r.Scale.pole, e.ardisp2));
  if (ok == 0) {
    LogMessage("Calib: Veltrin calibration not good enough to save current results.");
    *poor = 1;
  }
}

// The remote counterpart of Calib_LogARResult. The first block goes to the reply alone because
// that function logs the same terms; the wax to tf terms are not in its lines, so they go to both
// places.
void Calib_LogARParams(const PSG_Class& g, int type) {
  if (g.comppresent == 0 || !CalKeepArType(type) || !CalKeepRemote()) return;
  const RetarderElement& r = g.Retarder;
  const PsgCalErrors& e = g.calErr;
  DDE_Return += StrPrintf(
      "Calib: K=%.3f\xB1%.4f, i=%.3f\xB1%.4f, iz=%.3f\xB1%.4f, di=%.3f\xB1%.4f, db=%.3f\xB1%.4f, "
      "s_3=%.3f\xB1%.4f, s_2=%.3f\xB1%.4f, s_1=%.3f\xB1%.4f, s_r=%.3f\xB1%.4f, K1=%.3f\xB1%.4f, "
      "K2=%.3f\xB1%.4f, iz2=%.3f\xB1%.4f, disp2z=%.2f\xB1%.4f ",
      r.K + 2000, e.K, r.d[0], e.inplane, r.d[1], e.inplaneAz, g.arBeamdiv, e.divergence,
      g.arBeamdivB, e.divergence_b, r.s3, kCalKeepNotFitted, r.s2, kCalKeepNotFitted, r.s1,
      kCalKeepNotFitted, r.sr[0], kCalKeepNotFitted, r.K1, e.K1, r.K2, e.K2, r.w[1], e.inplaneAz2,
      r.Scale.pole, e.ardisp2);
  CalKeepBoth(
      StrPrintf(" Calib: Wax=%.3f\xB1%.4f, Wbx=%.3f\xB1%.4f, Way=%.3f\xB1%.4f, "
                "Wby=%.3f\xB1%.4f ",
                r.wax, e.wax, r.wbx, e.wbx, r.way, e.way, r.wby, e.wby));
  CalKeepBoth(
      StrPrintf(" Calib: g1=%.3f\xB1%.4f, g3=%.3f\xB1%.4f, g0=%.3f\xB1%.4f, tf=%.3f\xB1%.4f ", r.g1,
                e.g1, r.g3, e.g3, r.g0, e.g0, g.arC5Extra, e.tf));
}

// The common offsets go to the reply only, as the result lines have already logged them. The
// per-state offsets and g0 terms follow for those states whose fit, clear or show word was given,
// and go to the log too.
void Calib_LogAROffsets(const PSG_Class& g) {
  if (g.comppresent == 0 || !CalKeepRemote()) return;
  const PsgCalErrors& e = g.calErr;
  DDE_Return += StrPrintf(", AzOffset=%.3f\xB1%.4f, ElOffset=%.3f\xB1%.4f, ", g.azoff, e.AzOff,
                          g.eloff, e.ElOff);
  for (int n = 1; n <= 4; ++n) {
    if (!CalKeepFlag(StrPrintf("fitaroffsets%d", n).c_str()) &&
        !CalKeepFlag(StrPrintf("cleararoffsets%d", n).c_str()) &&
        !DDE_HasWord(StrPrintf("showaroffsets%d", n).c_str()))
      continue;
    CalKeepBoth(StrPrintf("Calib: AzOffsets%d=%.4f\xB1%.4f, ElOffsets%d=%.4f\xB1%.4f", n,
                          g.arXOffsets[n - 1], e.AzOffState[n - 1], n, g.arYOffsets[n - 1],
                          e.ElOffState[n - 1]));
  }
  for (int n = 1; n <= 4; ++n) {
    if (!CalKeepFlag(StrPrintf("fitarg0%d", n).c_str()) &&
        !CalKeepFlag(StrPrintf("cleararg0%d", n).c_str()) &&
        !DDE_HasWord(StrPrintf("showarg0%d", n).c_str()))
      continue;
    CalKeepBoth(
        StrPrintf("Calib: g0%d_2=%.4f\xB1%.4f", n, g.Retarder.ar_g0_2[n - 1], e.g0State[n - 1]));
  }
  if (CalKeepFlag("kfit") || CalKeepFlag("fitk"))
    DDE_Return += StrPrintf("  K=%.3f\xB1%.3f, ", g.Retarder.K + 2000, g.calErr.K);
}

// Collects K and div into one log line, each only if the fitter holds a parameter of that name (an
// index of 0 or more) or a command word asked for it.
void Calib_LogKDiv(const PSG_Class& g, int type) {
  if (g.comppresent == 0 || !CalKeepRemote()) return;
  std::string text;
  if (g.SRFit_FindParm("K") >= 0 || CalKeepFlag("kfit") || CalKeepFlag("fitk"))
    text += StrPrintf("K=%.3f\xB1%.3f  ", g.Retarder.K + 2000, g.calErr.K);
  // Type 18 leaves div out even when it was fitted or asked for.
  if (type != 18 && (g.SRFit_FindParm("div") >= 0 || CalKeepFlag("fitdi")))
    text += StrPrintf("div=%.5f\xB1%.5f  ", g.arBeamdiv, g.calErr.divergence);
  // With neither term selected no line is written, rather than a bare prefix.
  if (!text.empty()) LogMessageS("Calib:" + text);
}
