// The window-effects record as text: the configuration lines that
// hardware.cnf and the attachment zones keep, the method-line fragments
// and the status lines of the remote queries.
#include <cstdio>

#include "core/str_utils.h"
#include "model/optics/window_effects.h"

namespace {

// Modes 0 to 2 write six fields; every other number, negative ones too, takes the long form.
bool ShortForm(int mode) { return mode == 0 || mode == 1 || mode == 2; }

// Both limits are replaced together, so a read limit is not paired with a default one: 3 to 2 or 0
// to 0 becomes 1.24 to 5, while -1 to 3 passes because only the upper limit is tested for its
// sign.
void RangeCheck(double& lo, double& hi) {
  if (lo >= hi || hi < 0.0) {
    lo = 1.24;
    hi = 5.0;
  }
}

// "name=%.5g," for each non-zero coefficient.
void AppendNonZero(std::string& out, const char* name, double v) {
  if (v != 0.0) out += StrPrintf("%s=%.5g,", name, v);
}

}  // namespace

// The field order has to match WinEffectsParse, which reads by position. The short form leaves out
// zones 5 to 7, the second set, the placement and the range, so text written in modes 0 to 2
// carries none of them; %.5g also rounds, 123.4567 to 123.46.
std::string WinEffectsText(const WindowEffects_Class& w) {
  if (ShortForm(w.winEffectsMode))
    return StrPrintf("%d %.5g %.5g %.5g %.5g %.5g", w.winEffectsMode, w.Ret1, w.Ret2, w.Disp1,
                     w.Disp2, w.Disp3);
  return StrPrintf(
      "%d %.5g %.5g %.5g %.5g %.5g %.5g %.5g %.5g %d %.5g %.5g %.5g %.5g %.5g %.5g %.3g %.3g",
      w.winEffectsMode, w.Ret1, w.Ret2, w.Disp1, w.Disp2, w.Disp3, w.Ret5, w.Ret6, w.Ret7,
      w.zoneModes[1], w.Disp1_2, w.Disp2_2, w.Disp3_2, w.Ret5_2, w.Ret6_2, w.Ret7_2, w.WinELo,
      w.WinEHi);
}

// DelSplit sits between the third and fourth offsets in both forms: mode 1 with offsets 10, 2, 3,
// 4 and split 0.5 gives "1 10 2 3 0.5 4".
std::string DelOffsetsText(const WindowEffects_Class& w) {
  const double* k = w.DelOff;
  if (ShortForm(w.offsetMode))
    return StrPrintf("%d %.5g %.6g %.6g %.4g %.5g", w.offsetMode, k[0], k[1], k[2], w.DelSplit,
                     k[3]);
  const double* b = w.DelOff_2;
  return StrPrintf(
      "%d %.5g %.5g %.5g %.4g %.5g %.5g %.5g %.5g %d %.5g %.5g %.5g %.5g %.5g %.5g %.5g %.3g "
      "%.3g",
      w.offsetMode, k[0], k[1], k[2], w.DelSplit, k[3], k[4], k[5], k[6], w.zoneModes[0], b[0],
      b[1], b[2], b[3], b[4], b[5], b[6], w.DelELo, w.DelEHi);
}

std::string RtEffectsText(const WindowEffects_Class& w) {
  if (ShortForm(w.rmode))
    return StrPrintf("%d %.5g %.5g %.5g %.5g %.5g", w.rmode, w.rt1, w.rt2, w.rtdisp1, w.rtdisp2,
                     w.rtdisp3);
  return StrPrintf(
      "%d %.5g %.5g %.5g %.5g %.5g %.5g %.5g %.5g %d %.5g %.5g %.5g %.5g %.5g %.5g %.3g %.3g "
      "%.3g",
      w.rmode, w.rt1, w.rt2, w.rtdisp1, w.rtdisp2, w.rtdisp3, w.RT5, w.RT6, w.RT7, w.zoneModes[2],
      w.RT2b, w.RT3b, w.RT4b, w.RT5b, w.RT6b, w.RT7b, w.RtRefEnergy, w.RtELo, w.RtEHi);
}

// One format reads both forms: sscanf stops where the text ends, and fields it did not reach keep
// the values they had. A six-field line thus leaves Ret5 and what follows as they were, and the
// return is 0 even when nothing was read.
int WinEffectsParse(WindowEffects_Class& w, const std::string& text) {
  std::sscanf(text.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf %d %lf %lf %lf %lf %lf %lf %lf %lf",
              &w.winEffectsMode, &w.Ret1, &w.Ret2, &w.Disp1, &w.Disp2, &w.Disp3, &w.Ret5, &w.Ret6,
              &w.Ret7, &w.zoneModes[1], &w.Disp1_2, &w.Disp2_2, &w.Disp3_2, &w.Ret5_2, &w.Ret6_2,
              &w.Ret7_2, &w.WinELo, &w.WinEHi);
  // Tested even when the text ended before the range, so limits already in the record can be reset
  // here.
  RangeCheck(w.WinELo, w.WinEHi);
  return 0;
}

int DelOffsetsParse(WindowEffects_Class& w, const std::string& text) {
  double* k = w.DelOff;
  double* b = w.DelOff_2;
  std::sscanf(
      text.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf %d %lf %lf %lf %lf %lf %lf %lf %lf %lf",
      &w.offsetMode, &k[0], &k[1], &k[2], &w.DelSplit, &k[3], &k[4], &k[5], &k[6], &w.zoneModes[0],
      &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &w.DelELo, &w.DelEHi);
  RangeCheck(w.DelELo, w.DelEHi);
  return 0;
}

int RtEffectsParse(WindowEffects_Class& w, const std::string& text) {
  std::sscanf(text.c_str(),
              "%d %lf %lf %lf %lf %lf %lf %lf %lf %d %lf %lf %lf %lf %lf %lf %lf %lf %lf", &w.rmode,
              &w.rt1, &w.rt2, &w.rtdisp1, &w.rtdisp2, &w.rtdisp3, &w.RT5, &w.RT6, &w.RT7,
              &w.zoneModes[2], &w.RT2b, &w.RT3b, &w.RT4b, &w.RT5b, &w.RT6b, &w.RT7b, &w.RtRefEnergy,
              &w.RtELo, &w.RtEHi);
  RangeCheck(w.RtELo, w.RtEHi);
  // A short line leaves the reference energy unread, so this test also covers the value already
  // held.
  if (w.RtRefEnergy <= 0.0) w.RtRefEnergy = 1.24;
  return 0;
}

std::string WinEffectsDescribe(const WindowEffects_Class& w) {
  if (w.winEffectsMode != 4) {
    std::string out = StrPrintf("WinRet1=%.5g, WinRet2=%.5g, WinDisp1=%.5g, WinDisp2=%.5g, ",
                                w.Ret1, w.Ret2, w.Disp1, w.Disp2);
    if (w.Disp3 != 0.0) out += StrPrintf("WinDisp3=%.5g, ", w.Disp3);
    return out;
  }
  std::string out = StrPrintf("WM=%d,WM_2=%d, ", 4, w.zoneModes[1]);
  // Each set runs retardance, three dispersion terms, then zones 5 to 7, and Ret2 opens the second
  // set: Disp1 = 0.3 prints as WR2=0.3, Ret2 = 0.3 as WR1b=0.3.
  const double first[7] = {w.Ret1, w.Disp1, w.Disp2, w.Disp3, w.Ret5, w.Ret6, w.Ret7};
  const double second[7] = {w.Ret2, w.Disp1_2, w.Disp2_2, w.Disp3_2, w.Ret5_2, w.Ret6_2, w.Ret7_2};
  for (int i = 0; i < 7; ++i) AppendNonZero(out, StrPrintf("WR%d", i + 1).c_str(), first[i]);
  for (int i = 0; i < 7; ++i) AppendNonZero(out, StrPrintf("WR%db", i + 1).c_str(), second[i]);
  return out + " ";
}

std::string DelOffsetsDescribe(const WindowEffects_Class& w) {
  const double* k = w.DelOff;
  if (w.offsetMode != 4) {
    std::string out = StrPrintf("OffsetMode=%d, Offset1=%.5g, Offset2=%.6g, Offset3=%.6g, ",
                                w.offsetMode, k[0], k[1], k[2]);
    if (k[3] != 0.0) out += StrPrintf("Offset4=%.6g, ", k[3]);
    // A split of 0.5 goes unmentioned; 0, the record's initial value, is written out.
    if (w.DelSplit != 0.5) out += StrPrintf("OffsetSplit=%.4g, ", w.DelSplit);
    return out;
  }
  std::string out = StrPrintf("OM=%d,OM_2=%d, ", 4, w.zoneModes[0]);
  for (int i = 0; i < 7; ++i) AppendNonZero(out, StrPrintf("WD%d", i + 1).c_str(), k[i]);
  for (int i = 0; i < 7; ++i) AppendNonZero(out, StrPrintf("WD%db", i + 1).c_str(), w.DelOff_2[i]);
  return out + " ";
}

// Replaces the buffer with one line per effect whose mode is not 0, so it ends empty when all
// three are off.
void WinEffectsStatusText(std::string& buffer, WindowEffects_Class& w, double lambda) {
  buffer.clear();
  double a1 = 0.0, a2 = 0.0;
  if (w.winEffectsMode != 0) {
    WinRetAtWvl(w, lambda, a1, a2);
    buffer += StrPrintf(
        "wmode=%d, ret1=%.4f, ret2=%.4f, disp1=%.6f, disp2=%.6f, disp3=%.6f, @wvl=%.4f, %.4f\r\n",
        w.winEffectsMode, w.Ret1, w.Ret2, w.Disp1, w.Disp2, w.Disp3, a1, a2);
  }
  if (w.offsetMode != 0) {
    // The returned total is dropped; a1 and a2 take the entrance and exit shares. In mode 4 the
    // printed coefficients are only part of those behind these two values.
    DelOffsetAtWvl(w, lambda, a1, a2);
    buffer += StrPrintf(
        "dmode=%d, doff1=%.4f, doff2=%.6f, doff3=%.6f, dsplit=%.4f, doff4=%.6f, @wvl=%.4f, %.4f "
        "rad\r\n",
        w.offsetMode, w.DelOff[0], w.DelOff[1], w.DelOff[2], w.DelSplit, w.DelOff[3], a1, a2);
  }
  if (w.rmode != 0) {
    RtEffectAtWvl(w, lambda, a1, a2);
    buffer += StrPrintf(
        "rmode=%d, rt1=%.4f, rt2=%.4f, rtdisp1=%.6f, rtdisp2=%.6f, rtdisp3=%.6f, @wvl=%.4f, "
        "%.4f\r\n",
        w.rmode, w.rt1, w.rt2, w.rtdisp1, w.rtdisp2, w.rtdisp3, a1, a2);
  }
}
