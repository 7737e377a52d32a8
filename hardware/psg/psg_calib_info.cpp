// The calibration information log of one calibration point: the stages of
// the train's evaluation (pattern, windows, beams, coefficients, Stokes
// vectors, analyzer matrix) and the constants in the layouts the
// configuration keeps them in, for judging a calibration from current.log.
#include <cmath>
#include <string>

#include "core/log.h"
#include "core/stokes.h"
#include "core/str_utils.h"
#include "hardware/psg/psg_fitter.h"
#include "model/optics/window_effects.h"

namespace {

constexpr double kInfoRadToDeg = 180.0 / 3.141592653589793238462643383279502884;
constexpr double kInfoDcFloor = 1e-8;

std::string InfoStokes(const Beam& b) {
  char text[160];
  return StokesFormat(StokesVector{b.S0, b.S1, b.S2, b.S3}, text, sizeof text);
}

}  // namespace

void PSGCalc_Class::CalibInfoLog(int i) {
  if (i < 0 || i >= PointCount || static_cast<std::size_t>(i) >= CalPoints.Size() ||
      static_cast<std::size_t>(i) >= LightSets.Size()) {
    LogMessageS(StrPrintf("Calib: InfoFull i=%d is not a calibration point", i));
    return;
  }
  PSGCalc_EvalTrain(i);
  const std::size_t ui = static_cast<std::size_t>(i);
  const CalPoint& p = CalPoints[ui];
  const BeamSet& light = LightSets[ui];
  const BeamSet& response = ResponseSets[ui];
  const int slot = p.Slot >= 0 && p.Slot < kPsgSlots ? p.Slot : 0;
  LogMessageS(StrPrintf("Calib: InfoFull i=%d, p=%g, x=%g, y=%g, ang=%g, wvl=%g", i, p.pol, p.az,
                        p.el, p.ang, p.wvl));
  LogMessageS(StrPrintf("Calib: InfoWin i=%d, Src w1=%gdeg, w2=%gdeg, cr1=%g sr1=%g cr2=%g sr2=%g",
                        i, std::atan2(light.WrSin1, light.WrCos1) * kInfoRadToDeg,
                        std::atan2(light.WrSin2, light.WrCos2) * kInfoRadToDeg, light.WrCos1,
                        light.WrSin1, light.WrCos2, light.WrSin2));
  for (int b = 0; b < light.Count && b < kBeamsPerSet; ++b) {
    const Beam& m = light.Beams[b];
    LogMessageS(
        StrPrintf("Calib: InfoFull div=%g, nbeams=%d, beam%d= (%.4f, %.4f, %.4f,%.4f) ceta=%g, "
                  "seta=%g, ctau=%g, staug=%g, lastang=%g, c2roll=%g, s2roll=%g, f=%g",
                  light.Spread, light.Count, b, m.S0, m.S1, m.S2, m.S3, m.CosTiltX, m.SinTiltX,
                  m.CosTiltY, m.SinTiltY, m.LastAngle, m.Cos2t, m.Sin2t, m.Weight));
  }
  // Normalised against the same floor as the model's pair, so that a point
  // without light shows numbers, not 0/0.
  const double dcNorm = Dc > kInfoDcFloor ? Dc : kInfoDcFloor;
  LogMessageS(StrPrintf("Calib: dc=%g, a2=%g, b2=%g, a4=%g, b4=%g, a2n=%g, b2n=%g", Dc, A2, B2, A4,
                        B4, A2 / dcNorm, B2 / dcNorm));
  LogMessageS("Calib: svi= " + InfoStokes(light.Beams[0]));
  LogMessageS("Calib: svo= " + InfoStokes(response.Beams[0]));
  LogMessageS("Calib: mm=\n" + RMat4Format(AnalyzerMatrix[slot].m));
  const double chiFull = sumWeighted * 1000;
  for (std::size_t k = 0; k < 2; ++k) {
    const int s = static_cast<int>(k);
    LogMessageS(StrPrintf(
        k == 0 ? "Calib: Ps=%.4f\xB1%.4f  Attn=%.4f\xB1%.4f  As=%.3f\xB1%.3f  Psi=%.3f\xB1%.3f  "
                 "Del=%.3f\xB1%.3f   MSE=%.3g (%.3g)"
               : "Calib: Ps=%.4f\xB1%.4f  IrAttn=%.4f\xB1%.4f  IrAs=%.3f\xB1%.3f  "
                 "IrPsi=%.3f\xB1%.3f  IrDel=%.3f\xB1%.3f  MSE=%.3g (%.3g)",
        Polarizer.ps, Polarizer.PsErr, Equalisation.Attn[k], Equalisation.AttnErr[k],
        Analyzer.As[k], Analyzer.AsErr[k], Sample.SlotPsi[s], Sample.SlotPsiErr[s],
        Sample.SlotDelta[s], Sample.SlotDeltaErr[s], merit, chiFull));
  }
  const RetarderElement& r = Retarder;
  LogMessageS(StrPrintf("%d", r.calcmode));
  LogMessageS(CalibInfoArLayout());
  // The axis errors as "Calibration4b"/"5b" keeps them, with two places no
  // key of the configuration fills and no term of the model reads: they
  // stay 0, so that the values after them keep their places.
  LogMessageS(StrPrintf("%.1f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f",
                        r.WobFreq != 0 ? 1 / r.WobFreq : 0.0, r.wax, r.wbx, r.way, r.wby, r.g1, 0.0,
                        r.g3, 0.0, r.g0, r.ActivityScale));
  LogMessageS(StrPrintf("%.1f %.5f %.5f", Polarizer.Period1, Polarizer.wapa, Polarizer.wapb));
  LogMessageS(StrPrintf("%.1f %.5f %.5f", Polarizer.Period2, Polarizer.mapa, Polarizer.mapb));
  const WindowEffects_Class& win = GlobalWinEffects != nullptr ? *GlobalWinEffects : WinEffects;
  LogMessageS(WinEffectsText(win));
  LogMessageS(RtEffectsText(win));
  LogMessage("");
}

// The base keeps no model constant 3x (the generator's configuration
// reads it), so the last value is 0 here.
std::string PSGCalc_Class::CalibInfoArLayout() const {
  const RetarderElement& r = Retarder;
  return StrPrintf("%.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %5f", r.K + 2000, r.K1, Sample.div,
                   Sample.divb, r.d[0], r.d[1], std::sqrt(std::fabs(r.Scale.pole)), r.K2, 0.0);
}

std::string PSG_Class::CalibInfoArLayout() const {
  const RetarderElement& r = Retarder;
  return StrPrintf("%.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %5f", r.K + 2000, r.K1, arBeamdiv,
                   arBeamdivB, r.d[0], r.d[1], std::sqrt(std::fabs(r.Scale.pole)), r.K2, arPole3x);
}
