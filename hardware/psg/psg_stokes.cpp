// Stokes-vector targets of the generator: the Stokes vector its model
// gives at the current settings, the fit of polarizer and retarder tilts to
// a wanted vector, the moves there and the remote "stokesvectorset".
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_stokes.h"
#include "model/optics/window_effects.h"
#include "remote/dde_args.h"

namespace {

constexpr double kStokesDeg = 3.141592653589793238462643383279502884 / 180.0;

// The intensity term s[0] is left out, so the tolerances compared with this distance concern the
// polarization state alone: targets (1, 1, 0, 0) and (1, 0, 1, 0) are sqrt(2) apart.
double StokesDistance(const double s[4], const StokesVector& a) {
  const double d1 = s[1] - a.s2, d2 = s[2] - a.s3, d3 = s[3] - a.s4;
  return std::sqrt(d1 * d1 + d2 * d2 + d3 * d3);
}

// The unpolarized remainder relative to s1, not one minus the degree of polarization: s1 = 1 with
// a polarized part of 0.6 gives sqrt(1 - 0.36) = 0.8. Rounding that makes the difference negative
// counts as 0, and a vector without light skips the division.
double StokesDepol(const StokesVector& v) {
  const double d = std::max(0.0, v.s1 * v.s1 - v.s2 * v.s2 - v.s3 * v.s3 - v.s4 * v.s4);
  return v.s1 > 0 ? std::sqrt(d) / v.s1 : d;
}

// Any reading below 1000, including the 0 used without a monochromator, is replaced by 5000, so
// the model gets a usable wavelength.
double StokesWavelengthNow() {
  const double w = CurMono != nullptr ? CurMono->MonoWvlGet() : 0;
  return w < 1000 ? 5000 : w;
}

double StokesAngleNow() {
  AngleBase_Class* base = CurrentAngleBase();
  return base != nullptr ? base->AngleGet() : 70;
}

}  // namespace

// Evaluates one setting in the slot just past the stored records, so the records themselves stay
// untouched. pol, az and el are motor positions with their offsets included. The capacity call
// comes before the reference p is taken, because growing the storage could move it.
StokesVector PSG_Class::StokesModelAt(double pol, double wvl, double az, double el, double ang) {
  const int n = PointCount;
  PSGCalc_EnsureCapacity(n + 1);
  CalPoint& p = CalPoints[static_cast<std::size_t>(n)];
  p = CalPoint{};
  p.pol = pol, p.wvl = wvl, p.az = az, p.el = el, p.ang = ang;
  if (CurMono != nullptr) p.grating = CurMono->curgrating;
  // The light after polarizer, compensator and the entrance rotation is
  // what type 100 records.
  const int fts = Sample.fts;
  Sample.fts = 100;
  PointCount = n + 1;
  // The settings are this call's own: no stage kept from an earlier
  // evaluation of this slot (a fit's cache holds the stages it does not
  // vary) stands in for them.
  const PsgCacheFlags kept = Cache;
  CalcCacheClear();
  PSGCalc_ModelAlphaBeta(n);
  // A train that cannot be computed gives no light rather than a stale one.
  const StokesVector v = TrainFailure == nullptr ? p.Stokes1 : StokesVector{0, 0, 0, 0};
  Cache = kept;
  PointCount = n;
  Sample.fts = fts;
  // The light the train holds now belongs to the scratch slot, so the next evaluation must not
  // reuse it.
  CacheSnap.forceRefresh = 1;
  return v;
}

// This is the model's vector at the present motor positions, not a measured one.
StokesVector PSG_Class::PsgStokesNow() {
  return StokesModelAt(PolPos(), StokesWavelengthNow(), ARAxisPos(1), ARAxisPos(2),
                       StokesAngleNow());
}

// P changes meaning on the way through: it enters as an azimuth and leaves as a motor position
// that includes Polarizer.ps. With ps = 10, P = 45 and no windows, the start is 55. The tilts x
// and y are relative to the axis offsets both ways. xr and yr are the tilts the result should
// preferably lie near.
void PSG_Class::ARFitToStokes(const double S[4], double wvl, double& P, double& x, double& y,
                              double bound, int fitPol, double tol, double xr, double yr) {
  for (int k = 0; k < 4; ++k) stokesTarget[k] = S[k];
  // The fit borrows record 0 and the generator's own settings. Whatever pass changes here has to
  // be saved now and put back after the last pass.
  const int keptHave = havewindows, keptCalc = calcwindows, keptCount = PointCount;
  const int keptFts = Sample.fts, keptTarget = TargetMode;
  const double keptS[3] = {TargetS1, TargetS2, TargetS3};
  PSGCalc_EnsureCapacity(1);
  const CalPoint keptFirst = CalPoints[0];
  double r1 = 0, r2 = 0;
  if (havewindows != 0) RtEffectAtWvl(WinEffects, wvl, r1, r2);
  // Half of r1, turned from radians to degrees, is taken off the azimuth. The passes run with the
  // windows switched off, so this shift is how the window effect enters them.
  const double polTarget = Polarizer.ps + P - 0.5 * r1 / kStokesDeg;
  const bool retarder = comppresent != 0;
  double mx = x + ARXOffset(), my = y + ARYOffset();
  if (!retarder && fitPol == 0) {
    P = polTarget;
    return;
  }
  struct PassResult {
    double P, x, y, delta;
    StokesVector actual;
  };
  // One complete fit from the given start, on record 0 alone. The tilts are fitted first and the
  // polarizer joins afterwards, followed by a refinement with steps scaled down to a hundredth.
  // The result is copied out because the next pass overwrites the record.
  auto pass = [&](double startX, double startY) {
    PointCount = 0;
    CalPoint& p = CalPoints[0];
    p = CalPoint{};
    p.pol = polTarget, p.az = startX, p.el = startY, p.wvl = wvl, p.ang = StokesAngleNow();
    if (CurMono != nullptr) p.grating = CurMono->curgrating;
    PointCount = 1;
    havewindows = calcwindows = 0;
    Sample.fts = 100;
    TargetMode = 1;
    // S[0] is not passed on; the fit aims at the three polarization components.
    TargetS1 = S[1], TargetS2 = S[2], TargetS3 = S[3];
    CalcCacheClear();
    PSGCalc_Clear();
    if (retarder) {
      SRFit_AddParm(&p.az, "xx", -bound, bound, 0, -0.002);
      SRFit_AddParm(&p.el, "yy", -bound, bound, 0, -0.002);
    }
    if (fitPol != 0) SRFit_AddParmFirst(&p.pol, "pp", polTarget - 90, polTarget + 90, 0, -0.2);
    SRFit_ChiSq();
    PSGCalc_Clear();
    if (retarder) {
      SRFit_AddParm(&p.az, "xx", -bound, bound, 0, -0.2);
      SRFit_AddParm(&p.el, "yy", -bound, bound, 0, -0.2);
      SRFit_Fit(20);
      SRFit_FitEachSingly(20);
    }
    if (fitPol != 0) {
      SRFit_AddParmFirst(&p.pol, "pp", polTarget - 90, polTarget + 90, 0, -0.2);
      SRFit_FitFirstN(10, 1);
      SRFit_Fit(10);
    }
    SRFit_ScaleSteps(0.01);
    SRFit_Fit(10);
    SRFit_FitEachSingly(10);
    SRFit_Fit(10);
    SRFit_ChiSq();
    PSGCalc_Clear();
    PassResult r;
    r.actual = p.Stokes1;
    r.P = p.pol;
    r.x = p.az - ARXOffset();
    r.y = p.el - ARYOffset();
    r.delta = StokesDistance(S, r.actual);
    return r;
  };
  PassResult best = pass(mx, my);
  if (retarder) {
    // The plate tilted the other way gives the same retardance: the pass
    // from the mirrored tilts may land nearer the reference.
    const PassResult second = pass(ARXOffset() - best.x, ARYOffset() - best.y);
    const double d1 = (best.x - xr) * (best.x - xr) + (best.y - yr) * (best.y - yr);
    const double d2 = (second.x - xr) * (second.x - xr) + (second.y - yr) * (second.y - yr);
    const bool in1 = best.delta <= tol, in2 = second.delta <= tol;
    // When both passes meet tol, or both miss it, the tilts nearer (xr, yr) win, and a tie goes to
    // the second. Otherwise the one within tol wins. With xr = -1 and equal y, tilts of 2 and -2
    // give d1 = 9 and d2 = 1, so the second is taken.
    if (in1 == in2) {
      if (d2 <= d1) best = second;
    } else if (in2) {
      best = second;
    }
  }
  stokesActual[0] = best.actual.s1, stokesActual[1] = best.actual.s2;
  stokesActual[2] = best.actual.s3, stokesActual[3] = best.actual.s4;
  P = best.P, x = best.x, y = best.y;
  havewindows = keptHave, calcwindows = keptCalc;
  Sample.fts = keptFts, TargetMode = keptTarget;
  TargetS1 = keptS[0], TargetS2 = keptS[1], TargetS3 = keptS[2];
  CalPoints[0] = keptFirst;
  PointCount = keptCount;
  // Stages cached during the fit belong to its settings, not to the restored record 0.
  CalcCacheClear();
  CacheSnap.forceRefresh = 1;
}

// Turns a target vector into starting settings and fits from there. S is scaled in place to a
// polarized part of length 1, so the caller sees the normalized target; an all-zero polarized part
// stays zero with S[0] = 0.
void PSG_Class::StokesTargetSettings(double S[4], double wvl, double& P, double& x, double& y,
                                     double tol, double xr, double yr) {
  const double t = std::sqrt(S[1] * S[1] + S[2] * S[2] + S[3] * S[3]);
  S[0] = t;
  if (t != 1 && t != 0) {
    for (int k = 1; k < 4; ++k) S[k] /= t;
    S[0] = 1;
  } else if (t == 0) {
    S[1] = S[2] = S[3] = 0;
  }
  // The azimuth is half the angle in the S[1], S[2] plane. A purely circular target has no
  // azimuth, so 45 is used.
  const double g = S[1] == 0 && S[2] == 0 ? 45 : std::atan2(S[2], S[1]) / kStokesDeg / 2;
  // The angle congruent to g modulo 180 that is nearest to P.
  double q = g;
  // Steps of 360 bring q within 180 of P, then 180 brings it within 90: g = 10 with P = 170
  // becomes 190, saving a long turn.
  for (double step : {360.0, 360.0, 180.0}) {
    while (q - P > step / 2) q -= step;
    while (P - q > step / 2) q += step;
  }
  P = q;
  double bound = 0.2;
  x = y = 0;
  if (comppresent != 0) {
    // e is the latitude of the target on the Poincaré sphere: S[3] = 0.5 on a unit vector gives 30
    // degrees. Its size sets the retardance, its sign the side of the polarizer on which the plate
    // is tilted.
    const double e = std::atan2(S[3], std::hypot(S[1], S[2])) / kStokesDeg;
    const double rho = ARTiltForRetardance(wvl, std::fabs(e), 0);
    ARTiltsToAxes(rho, e < 0 ? P + 45 : P - 45, x, y);
    // Both passes of the fit keep the handedness they start with (the
    // mirrored tilts retard alike): when the model at this start turns the
    // light the other way, the start a quarter turn on is taken.
    if (e != 0) {
      const double ang = StokesAngleNow();
      const StokesVector v =
          StokesModelAt(Polarizer.ps + P, wvl, x + ARXOffset(), y + ARYOffset(), ang);
      // A zero product, as when the model gives no light, keeps the first start.
      if (v.s4 * S[3] < 0) ARTiltsToAxes(rho, e < 0 ? P - 45 : P + 45, x, y);
    }
    bound = std::max(1.5, 1.5 * rho);
  }
  ARFitToStokes(S, wvl, P, x, y, bound, 1, tol, xr, yr);
}

StokesVector PSG_Class::StokesVectorMove(double S[4], double wvl, double& P, double& x, double& y,
                                         double tol) {
  if (CurMono != nullptr) CurMono->Wvl(wvl);
  // Read before anything tilts, so that of two equivalent solutions the one nearer the plate's
  // present position is chosen.
  const double xr = ARAxisRel(1), yr = ARAxisRel(2);
  StokesTargetSettings(S, StokesWavelengthNow(), P, x, y, tol, xr, yr);
  PolMoveTo(P);
  if (comppresent != 0) {
    const StokesVector now = PsgStokesNow();
    // The plate stays put when the new polarizer position alone already meets the target within
    // tol, so x and y may differ from the tilts actually in place.
    if (StokesDistance(S, now) > tol) ARMove(x, y, 0, 0);
  }
  return PsgStokesNow();
}

int StokesVectorCommand(double wvl, std::string& text, double S[4], StokesVector& reached) {
  PSG_Class* psg = CurrentPsg();
  if (psg == nullptr) return 0;
  // Where both spellings of a key are given, the later read wins, so "p=" overrides "pol=".
  double p = 90, r = 0;
  DDE_GetDouble(p, "pol=");
  DDE_GetDouble(p, "p=");
  if (psg->comppresent != 0) {
    DDE_GetDouble(r, "ret=");
    DDE_GetDouble(r, "r=");
  }
  // For p = 45 and r = 30 this gives (1, 0, 0.866, 0.5). Components replaced below need not have
  // unit length, since the move normalizes S; the reply then shows the normalized values.
  S[0] = 1;
  S[1] = std::cos(2 * p * kStokesDeg) * std::cos(r * kStokesDeg);
  S[2] = std::sin(2 * p * kStokesDeg) * std::cos(r * kStokesDeg);
  S[3] = std::sin(r * kStokesDeg);
  DDE_GetDouble(S[1], "sv2=");
  DDE_GetDouble(S[1], "s2=");
  DDE_GetDouble(S[2], "sv3=");
  DDE_GetDouble(S[2], "s3=");
  DDE_GetDouble(S[3], "sv4=");
  DDE_GetDouble(S[3], "s4=");
  double P = p, x = 0, y = 0;
  reached = psg->StokesVectorMove(S, wvl, P, x, y, psg->stokestolfine);
  const double now = StokesWavelengthNow();
  text = StrPrintf(
      "wvl=%.2f, poltarget=%.2f, retarget=%.2f, sv1target=%.1f, sv2target=%.4f, sv3target=%.4f, "
      "sv4target=%.4f, sv1=%.1f, sv2=%.4f, sv3=%.4f, sv4=%.4f, svdepol=%.3f",
      now, p, r, S[0], S[1], S[2], S[3], reached.s1, reached.s2, reached.s3, reached.s4,
      StokesDepol(reached));
  if (DL_Acquire.load() != 0) {
    const StokesVector a{psg->stokesActual[0], psg->stokesActual[1], psg->stokesActual[2],
                         psg->stokesActual[3]};
    text += StrPrintf(
        ", xtarget=%.3f, ytarget=%.3f, azcorr=%.3f, elcorr=%.3f, "
        "fitpxysv1234=%.1f,%.4f,%.4f,%.4f,%.3f",
        x, y, psg->ARAxisRel(1), psg->ARAxisRel(2), a.s1, a.s2, a.s3, a.s4, StokesDepol(a));
  }
  return 1;
}

void DDE_StokesVectorSet() {
  PSG_Class* psg = CurrentPsg();
  if (psg == nullptr || notinitall()) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  // Only the keys of the command; a value that is no number is refused
  // before anything moves.
  static const char* const kKeys[] = {
      "pol=", "p=", "ret=", "r=", "sv2=", "s2=", "sv3=", "s3=", "sv4=", "s4="};
  // All keys are checked before the command runs, so a bad last value cannot leave a half-finished
  // move. "12 " passes, while "12x" and "inf" are refused.
  for (const char* key : kKeys) {
    if (!DDE_HasKey(key)) continue;
    std::string text;
    DDE_GetString(text, key);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    while (end != nullptr && *end == ' ') ++end;
    if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(v)) {
      ShowErrorBoxS(StrPrintf("stokesvectorset: %s needs a number; nothing was moved.", key));
      return;
    }
  }
  std::string text;
  double S[4];
  StokesVector reached;
  if (StokesVectorCommand(StokesWavelengthNow(), text, S, reached) == 0) return;
  DDE_Return += ", " + text;
}
