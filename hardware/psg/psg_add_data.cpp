// Storing one sub-measurement of a point: the record from the raw point and
// the positions, its sigmas, the statistics of the stored set and the
// data-stream synchronisation check; in offline simulation the record's
// coefficients come from the optical train and the current sample model.
#include <algorithm>
#include <cmath>
#include <random>

#include "core/log.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"

namespace {

constexpr double kRadToDeg = 180.0 / 3.141592653589793238462643383279502884;

double Magnitude(const std::vector<FcEntry>& fc, std::size_t i) {
  return i < fc.size() ? std::hypot(fc[i].A, fc[i].B) : 0.0;
}

void StatsAdd(SubMeasStats& s, double v) {
  // The first value seeds both limits, so the zeros of a fresh record never count as data.
  if (s.n == 0) s.min = s.max = v;
  s.min = std::min(s.min, v);
  s.max = std::max(s.max, v);
  s.sum += v;
  s.sum2 += v * v;
  ++s.n;
}

void Extreme(double v, bool first, double& lo, double& hi) {
  if (first) lo = hi = v;
  lo = std::min(lo, v);
  hi = std::max(hi, v);
}

// The expected DC phase of the current detector (below -360: none) and
// whether the first detector group is active.
double ExpectedPhase(bool* firstGroupActive) {
  *firstGroupActive = false;
  const Mono_Class* m = CurMono;
  // -999 lies below the -360 limit, so without a monochromator the caller skips the phase
  // comparison.
  if (m == nullptr) return -999.0;
  *firstGroupActive = m->DetGroups[0].Active != 0;
  const int g = std::clamp(m->CurDetGroup, 0, 5), e = std::clamp(m->CurDetElement, 0, 7);
  return m->DetGroups[g].elements[e].PhDC;
}

// The fixed seed repeats the same noise sequence in each run. All draws share this one generator,
// so adding or dropping a draw shifts those after it.
std::mt19937_64& SimRandom() {
  static std::mt19937_64 rng{20261215};
  return rng;
}

double Normal(double sigma) {
  // Written as a negation so that NaN also gives 0; the distribution requires a positive sigma.
  if (!(sigma > 0)) return 0.0;
  return std::normal_distribution<double>(0.0, sigma)(SimRandom());
}

}  // namespace

int PSG_Class::AddData(double pol, double wvl, double az, double el, double ang, int phaseCheck,
                       const CalPoint* extra, const RawPoint* raw) {
  int det = 0;
  if (!AddDataFill(&det, pol, wvl, az, el, ang, phaseCheck, extra, raw)) {
    LogMessageS(
        StrPrintf("AddData: the point store is full (%d records): the sub-measurement "
                  "at %.1f A is not stored",
                  PointCount, wvl));
    return -1;
  }
  // Taken only after AddDataFill, which may have grown the store and has already advanced
  // PointCount. In offline simulation AddDataMain then replaces the measured pair and sigmas that
  // the fill step wrote.
  CalPoint& set = CalPoints[static_cast<std::size_t>(PointCount - 1)];
  AddDataMain(set, det, wvl, ang);
  AddDataPostSim(set, det);
  return 0;
}

bool PSG_Class::AddDataFill(int* det, double pol, double wvl, double az, double el, double ang,
                            int phaseCheck, const CalPoint* extra, const RawPoint* raw) {
  const int n = PointCount;
  // A full store grows (keeping its records); the place after the last
  // record stays the evaluation's scratch.
  PSGCalc_EnsureCapacity(n + 1);
  // One place must remain behind the new record: with a size of 10, n = 8 is the last that can be
  // stored and place 9 stays scratch.
  if (n < 0 || static_cast<std::size_t>(n) + 1 >= CalPoints.Size()) return false;
  CalPoint& set = CalPoints[static_cast<std::size_t>(n)];
  // The train's kept light of place n belongs to the record it replaces
  // (the count may come back to the same value within a point and across
  // points): it is made again at the next evaluation.
  CacheSnap.forceRefresh = 1;
  const RawPoint& cur = CurrentRawPoint();
  // A supplied raw point keeps its own times, slits, grating and revolutions; otherwise they are
  // set here from the clock, the monochromator and fixed defaults.
  if (raw != nullptr) {
    static_cast<RawPoint&>(set) = *raw;
  } else {
    static_cast<RawPoint&>(set) = cur;
    const double now = FileTimeMs() - ProgramStartTimeMs();
    set.time1 = set.time2 = now;
    set.gains.gain = cur.gains.gain;
    if (const Mono_Class* m = CurMono) {
      set.slit1 = m->slit[0];
      set.slit2 = m->slit[1];
      set.grating = m->curgrating;
    }
    set.pw1 = set.pw2 = 0;
    set.reserved = 0;
    set.revs = 5;
  }
  const bool retarder = comppresent != 0;
  if (!retarder) az = el = 0.0;
  const double azRel = az - ARAxisOffset1(), elRel = el - ARAxisOffset2();
  // These limits only widen here; unlike storedExtremes below, they do not restart with the first
  // record.
  arExtremes[0] = std::min(arExtremes[0], azRel);
  arExtremes[1] = std::max(arExtremes[1], azRel);
  arExtremes[2] = std::min(arExtremes[2], elRel);
  arExtremes[3] = std::max(arExtremes[3], elRel);

  set.pol = set.PolStat = pol;
  set.wvl = wvl;
  set.ang = ang;
  set.az = az;
  set.el = el;
  set.AlphaMeas = cur.fcWork.size() > 1 ? cur.fcWork[1].alpha : 0.0;
  set.BetaMeas = cur.fcWork.size() > 1 ? cur.fcWork[1].beta : 0.0;
  AddDataStoreFCs(set, extra);
  // The tolerance is added in quadrature, so a nonzero one keeps a noiseless record from getting
  // an infinite fit weight. With newnoiseest on, t = 0.001, sigma = 0.005 and 25 revolutions, va
  // is 1e-6 and dAlpha about 0.00141.
  const double t = reduceTol;
  double va = set.noiseA * set.noiseA, vb = set.noiseB * set.noiseB;
  if (newnoiseest != 0 && set.revs > 0) va = vb = set.sigma * set.sigma / set.revs;
  set.dAlpha = std::sqrt(va + t * t);
  set.dBeta = std::sqrt(t * t + vb);
  set.NoiseFloor = t;
  set.NoisePerRev = set.revs >= 1 ? set.sigma / std::sqrt(static_cast<double>(set.revs)) : 0.0;
  set.StateWord = LastStatus;
  set.DcLevel = Magnitude(set.fcWork, 0);
  *det = CurMono != nullptr ? std::clamp(CurMono->CurDetElement, 0, 7) : 0;
  set.Detector = *det;
  set.Slot = extra != nullptr ? extra->Slot : *det;
  set.RetarderFlag = extra != nullptr ? extra->RetarderFlag : 0;
  set.Index = n;
  set.subMeasCode = -1;
  set.DcPhase = set.fcWork.empty() ? 0.0 : std::atan2(set.fcWork[0].B, set.fcWork[0].A) * kRadToDeg;

  StoredSetExtremes& x = storedExtremes;
  const bool first = n == 0;
  if (first) x.polSeen = 0;
  const double polRel = pol - Polarizer.ps;
  // Settings within 2 degrees of the polarizer offset are left out of the range. The first record
  // may be one of them, so polSeen, not first, decides when the limits are seeded.
  if (std::abs(polRel) > 2) {
    Extreme(polRel, x.polSeen == 0, x.polMin, x.polMax);
    x.polSeen = 1;
  }
  Extreme(set.slit1, first, x.slitMin, x.slitMax);
  Extreme(azRel, first, x.azMin, x.azMax);
  Extreme(elRel, first, x.elMin, x.elMax);
  const double noise[3] = {set.noiseA, set.noiseB, set.sigma};
  // The noise copies must come before the DC limits are updated below, because they compare
  // against the previous limits.
  if (first || set.DcLevel < x.dcMin) std::copy(noise, noise + 3, x.dcMinNoise);
  if (first || set.DcLevel > x.dcMax) std::copy(noise, noise + 3, x.dcMaxNoise);
  Extreme(set.DcLevel, first, x.dcMin, x.dcMax);
  lastGrating = set.grating;
  lastDet = *det;
  lastGain = set.gains.gain;

  if (phaseCheck != 0) {
    if (first) subMeas.fill(SubMeasStats{});
    StatsAdd(subMeas[static_cast<std::size_t>(*det)], set.DcPhase);
    bool groupActive = false;
    const double expected = ExpectedPhase(&groupActive);
    // Shifts the phase by one turn to lie near the expected one, so that a wrap is not taken for a
    // deviation: expected 170 and measured -175 give 185, a difference of 15 rather than 345.
    if (expected >= -360 && groupActive) {
      if (set.DcPhase < expected - 180)
        set.DcPhase += 360;
      else if (set.DcPhase >= expected + 180)
        set.DcPhase -= 360;
      // Only records with enough light, more than one revolution and a clear status can raise the
      // synchronization warning.
      if (set.DcLevel > 0.5 && set.revs > 1 && set.StateWord == 0 &&
          std::abs(set.DcPhase - expected) > reduceLimit) {
        calPointB = set;
        phaseExpected[1] = expected;
        phaseMeasured[1] = set.DcPhase;
        // A negative dataStreamCheck means nothing was found yet, so the A copy and index 0 keep
        // the first case while the B copy and index 1 follow the latest.
        if (dataStreamCheck < 0) {
          calPointA = set;
          phaseExpected[0] = expected;
          phaseMeasured[0] = set.DcPhase;
        }
        dataStreamCheck = *det;
      }
    }
  }
  if (first) subMeasB.fill(SubMeasStats{});
  StatsAdd(subMeasB[static_cast<std::size_t>(*det)], set.DCDC);
  // From here the new record is at PointCount - 1, which is how AddData and AddDataMain find it.
  PointCount = n + 1;
  if (set.StateWord != 0 && notinitall() == 0) {
    // calPointC keeps the first record with a bad status and calPointD the latest.
    if (acqErrorCount == 0) calPointC = set;
    ++acqErrorCount;
    calPointD = set;
  }
  return true;
}

// Replaces the stored pair, sigmas and DC level by simulated ones, and does nothing unless the
// simulator runs without full-buffer simulation. The model's pair comes first, then the light
// intensity, then noise scaled to that intensity.
int PSG_Class::AddDataMain(CalPoint& set, int /*det*/, double wvl, double ang) {
  if (SimulatorMode.load() == 0 || SimulateFullBuffer.load() != 0 || PointCount < 1) return 0;
  const SimulationSettings& sim = Simulation();
  if (AddDataLog != 0) LogDiagnoseS(StrPrintf("AddData:presimulate %s", TickSince1(1).c_str()));
  CurrentRawPoint().noiseA = CurrentRawPoint().noiseB = 0.001;
  SecondRawPoint().noiseA = SecondRawPoint().noiseB = 0.001;
  if (PointCount == 1) SimHookBeforePoint();
  SimHookDuringPoint();
  SimHookPerRecord();
  // The record's coefficients are those of the train with the current
  // sample model as its sample.
  const int fts = Sample.fts;
  Sample.fts = 10;
  Sample.ModelMissing = 0;
  set.wvl = wvl;
  set.ang = ang;
  // The simulated instrument's own constants (the named parameters' nominal
  // values with their simulated errors) give the record's pair; the
  // program's own values are back for the reduction.
  NamedParmList_Simulate(simParms, 0, 0, PointCount == 1 ? 1 : 0);
  const AlphaBeta ab = PSGCalc_ModelAlphaBeta(PointCount - 1);
  NamedParmList_Restore(simParms, 0);
  Sample.fts = fts;
  double alpha = ab.alpha, beta = ab.beta;
  // The intensity of the simulated light.
  double i0 = sim.dc[0];
  // Adds a Gaussian peak centred at dc[2] to the constant dc[0]; the test on dc[3] also prevents a
  // division by zero. With dc = {0.1, 2, 5000, 1000} and wvl = 6000, u is -1 and i0 about 0.836.
  if (sim.dc[1] > 0 && sim.dc[3] > 0) {
    const double u = (sim.dc[2] - wvl) / sim.dc[3];
    i0 += sim.dc[1] * std::exp(-u * u);
  }
  // The floor keeps the divisions by i0 and its square root below finite.
  i0 = std::max(i0, 1e-8);
  // Averaging over revolutions lowers the noise: 25 of them give a factor of 0.2.
  const double f = set.revs > 0 ? 1.0 / std::sqrt(static_cast<double>(set.revs)) : 1.0;
  double sigma = reduceTol, intensity = i0;
  const double s = std::max(sim.fcNoise[0], 0.0);
  if (s > 0) {
    const double k1 = sim.fcNoise[1], k2 = sim.fcNoise[2], k3 = sim.fcNoise[3];
    // The three terms add in quadrature and differ in how they depend on light: when i0 falls to a
    // quarter, the k1 term grows fourfold, the k2 term doubles and the k3 term stays. If s is 0,
    // sigma remains reduceTol and no noise is drawn.
    sigma = std::sqrt(k2 * k2 / i0 + (k1 / i0) * (k1 / i0) + k3 * k3) * f * s;
    if (k1 != 0) {
      // Each active term draws separately for alpha, beta and intensity, so their errors are
      // independent of one another.
      const double x = s * k1 * f / i0;
      alpha += Normal(x);
      beta += Normal(x);
      intensity = (1 + Normal(x)) * i0;
    }
    if (k2 != 0) {
      const double x = s * k2 * f / std::sqrt(i0);
      alpha += Normal(x);
      beta += Normal(x);
      intensity += Normal(x) * i0;
    }
    if (k3 != 0) {
      const double x = s * k3 * f;
      alpha += Normal(x);
      beta += Normal(x);
      intensity += Normal(x) * i0;
    }
  }
  set.dAlpha = set.dBeta = sigma;
  set.AlphaMeas = alpha;
  set.BetaMeas = beta;
  set.slit1 = set.slit2 = 2000;
  set.gains = RawGainRec{};
  set.gains.oload = 0;
  set.DcLevel = intensity;
  // Passes the noisy values on to the current point too, so that it agrees with the stored record.
  CurPoint_SetFc(intensity, alpha, beta);
  SimSignalKeep(intensity);
  if (AddDataLog != 0) LogDiagnoseS(StrPrintf("AddData: simulate %s", TickSince1(1).c_str()));
  return 0;
}

std::string PSG_Class::DataSyncCheckText() const {
  // After a single detection the first and last cases are the same record, so both halves of the
  // text show equal values.
  if (dataStreamCheck < 0) return "No problem with loss of data-stream synchronization detected.";
  const CalPoint& a = calPointA;
  const CalPoint& b = calPointB;
  return StrPrintf(
      "Warning: Possible loss of data-stream synchronization detected.\n"
      "first(last),id=%d(%d), det#%d(#%d)  Was=%.3f(%.3f).  Is=%.3f(%.3f).  Wvl=%.1f(%.1f), "
      "Ang=%.2f(%.2f), DC=%.4f(%.4f), P=%.2f(%.2f), X=%.2f(%.2f), Y=%.2f(%.2f)",
      a.Index, b.Index, a.Detector, b.Detector, phaseExpected[0], phaseExpected[1],
      phaseMeasured[0], phaseMeasured[1], a.wvl, b.wvl, a.ang, b.ang, a.DcLevel, b.DcLevel, a.pol,
      b.pol, a.az, b.az, a.el, b.el);
}
