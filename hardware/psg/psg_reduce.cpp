// One stored sub-measurement reduced on its own: Psi and Delta from its
// corrected pair (through the complex ratio rho, its reciprocal when rho
// runs away, then Psi and Delta with their noise), the incident
// polarization of a record, the thinning of the stored records, and the
// gain tables with their commands to the controller.
#include <algorithm>
#include <cmath>

#include "core/hardware_state.h"
#include "core/sys_init_flags.h"
#include "hardware/acquisition/acq_settings.h"
#include "hardware/das_eq/das_eq_comp.h"
#include "hardware/link/command_link.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/versions.h"
#include "hardware/psg/psg_config.h"
#include "hardware/psg/psg_fitter.h"

namespace {

constexpr double kRad = 180.0 / 3.141592653589793238462643383279502884;
// A fit whose merit stays above this has not found the record's state.
constexpr double kMeritGood = 0.005;

// A reduction of one record: the record in place 0 with the count 1 and
// no window calculation; at the end the worked record goes back where it
// came from and place 0, the count, the window mode and the model mode
// are as before.
class SingleRecordFrame {
 public:
  SingleRecordFrame(PSG_Class& g, CalPoint& target)
      : g_(g),
        target_(target),
        keep0_(g.CalPoints[0]),
        n_(g.PointCount),
        cwin_(g.calcwindows),
        mode_(g.Sample.fts) {
    g.CalPoints[0] = target;
    g.PointCount = 1;
    g.calcwindows = 0;
  }
  ~SingleRecordFrame() {
    const CalPoint worked = g_.CalPoints[0];
    g_.CalPoints[0] = keep0_;
    target_ = worked;
    g_.PointCount = n_;
    g_.calcwindows = cwin_;
    g_.Sample.fts = mode_;
    g_.WorkingSetUpdate();
  }
  SingleRecordFrame(const SingleRecordFrame&) = delete;
  SingleRecordFrame& operator=(const SingleRecordFrame&) = delete;

 private:
  PSG_Class& g_;
  CalPoint& target_;
  const CalPoint keep0_;
  const int n_, cwin_, mode_;
};

// (0, 0) becomes (0, 1e-6): rho and its reciprocal stay defined.
void NonZero(double& re, double& im) {
  if (re == 0.0 && im == 0.0) im = 1e-6;
}

void Reciprocal(double& re, double& im) {
  NonZero(re, im);
  const double r = re * re + im * im;
  re = re / r;
  im = -im / r;
}

}  // namespace

void PSG_Class::PointReduce(int i) {
  if (i < 0 || i >= PointCount) return;
  SingleRecordFrame frame(*this, CalPoints[static_cast<std::size_t>(i)]);
  CalPoint& r = CalPoints[0];
  double& rhor = r.InRatio[0];
  double& rhoi = r.InRatio[1];
  Sample.fts = 101;
  alternatePair = 0;
  WorkingSetUpdate();
  // tan^2 Psi from the corrected alpha, then rho on that circle.
  const double a = r.AlphaCor, b = r.BetaCor;
  const double u = a >= 1.0 ? 2e13 : a <= -1.0 ? 1e-13 : (1.0 + a) / (1.0 - a);
  rhor = (u + 1.0) * b / 2.0;
  rhoi = u - rhor * rhor > 0.0 ? std::sqrt(u - rhor * rhor) : 0.0;
  const double startR = rhor, startI = rhoi;
  auto fitRho = [&](double lo, double hi, double loI, double hiI, double step) {
    PSGCalc_Clear();
    SRFit_AddParm(&rhor, "rhor", lo, hi, 0, step);
    SRFit_AddParm(&rhoi, "rhoi", loI, hiI, 0, step);
    SRFit_Fit(0);
    const double m = SRFit_Fit(50);
    PSGCalc_Clear();
    return m;
  };
  double m = fitRho(-100.0, 100.0, 0.0, 100.0, 0.002);
  if (std::abs(rhor) > 90.0 || std::abs(rhoi) > 90.0 || m > kMeritGood)
    m = fitRho(-1000.0, 1000.0, 0.0, 1000.0, 0.002);
  // A rho far out (Psi near 90) is better fitted as its reciprocal.
  const double R = std::sqrt(std::abs(startI * startI + startR * startR));
  bool invert = true;
  if (R > 100.0) {
    if (m > kMeritGood) rhor = startR, rhoi = startI;
  } else if (m > kMeritGood) {
    rhor = startR, rhoi = startI;
  } else {
    invert = false;
  }
  if (invert) {
    Reciprocal(rhor, rhoi);
    Sample.fts = 1101;
    const double mi = fitRho(-100.0, 100.0, -100.0, 0.0, -0.002);
    if (std::abs(rhor) > 90.0 || std::abs(rhoi) > 90.0 || mi > kMeritGood)
      fitRho(-10000.0, 10000.0, -10000.0, 0.0, 0.002);
    Reciprocal(rhor, rhoi);
  }
  NonZero(rhor, rhoi);
  double psi = std::atan(std::sqrt(rhor * rhor + rhoi * rhoi)) * kRad;
  double delta = std::atan2(rhoi, rhor) * kRad;
  if (delta < 0.0) delta += 360.0;
  if (delta > 180.0) delta = 360.0 - delta;
  // Psi and Delta themselves, with their statistics.
  r.StateP = psi;
  r.StateQ = delta;
  Sample.fts = 102;
  auto addPsiDel = [&]() {
    PSGCalc_Clear();
    SRFit_AddParm(&r.StateP, "psi", 0.001, 89.999, 0, -0.02);
    SRFit_AddParm(&r.StateQ, "del", 0.0, 180.0, 0, -0.05);
  };
  addPsiDel();
  SRFit_ChiSq();
  SRFit_Fit(50);
  PsgFitErrors(0);
  SRFit_Fit(0);
  const double errPsi = SRFit_ParmSigmaByName("psi"), errDel = SRFit_ParmSigmaByName("del");
  psi = r.StateP, delta = r.StateQ;
  // The measurement noise carried through: each corrected coefficient
  // moved by 1e-4 towards 0 and Psi and Delta fitted again.
  const CalPoint reduced = r;
  auto moved = [&](double CalPoint::*field) {
    r = reduced;
    r.*field += reduced.*field > 0.0 ? -0.0001 : 0.0001;
    SRFit_Fit(50);
    return std::pair<double, double>(r.StateP - psi, r.StateQ - delta);
  };
  alternatePair = 1;
  addPsiDel();
  const auto [dPa, dDa] = moved(&CalPoint::AlphaCor);
  const auto [dPb, dDb] = moved(&CalPoint::BetaCor);
  alternatePair = 0;
  PSGCalc_Clear();
  r = reduced;
  const double sa = r.dAlpha, sb = r.dBeta;
  const double noisePsi = std::hypot(10000.0 * dPb * sb, 10000.0 * dPa * sa);
  const double noiseDelta = std::hypot(10000.0 * dDa * sa, 10000.0 * dDb * sb);
  reduceResult[0] = psi;
  reduceResult[1] = delta;
  reduceResult[2] = std::max(errPsi, noisePsi);
  reduceResult[3] = std::max(errDel, noiseDelta);
  r.Psi = psi, r.Delta = delta, r.PsiErr = reduceResult[2], r.DeltaErr = reduceResult[3];
}

int PSG_Class::Fit_s2s3(CalPoint& set) {
  SingleRecordFrame frame(*this, set);
  CalPoint& r = CalPoints[0];
  Sample.fts = 100;
  alternatePair = 0;
  WorkingSetUpdate();
  PSGCalc_Clear();
  SRFit_AddParm(&r.InStokes.s2, "s2", -1.1, 1.1, 0, -0.002);
  SRFit_AddParm(&r.InStokes.s3, "s3", -1.1, 1.1, 0, -0.002);
  SRFit_Fit(0);
  SRFit_Fit(10);
  // The model once more at the fitted values: s4 follows s2 and s3 (the
  // fit's last evaluation may have been a derivative step).
  EvalPoint(0);
  PSGCalc_Clear();
  return 0;
}

int PSG_Class::CalPointsThin(int m) {
  m = std::max(m, 6);
  const int n = PointCount;
  if (m >= n) return n;
  const double step = static_cast<double>(n) / m;
  const double start = std::max(0.0, (n - (step * (m - 1) + 1.0)) / 2.0);
  int k = 0;
  for (double position = start; position <= n - 1; position = start + (++k) * step)
    CalPoints[static_cast<std::size_t>(k)] = CalPoints[static_cast<std::size_t>(position)];
  PointCount = k;
  return k;
}

// ---- gain tables ----

int PSG_Class::GainTableDefault(int fourBitCodes, std::vector<GainEntry>& table) {
  // Four-bit codes: the two low bits the decade, the two high the factor.
  static constexpr std::pair<int, double> kFourBit[13] = {
      {0, 1},   {4, 2},    {8, 4},    {12, 8},   {5, 20},    {9, 40},   {13, 80},
      {6, 200}, {10, 400}, {14, 800}, {7, 2000}, {11, 4000}, {15, 8000}};
  static constexpr std::pair<int, double> kPlain[4] = {{0, 1}, {1, 10}, {2, 100}, {3, 500}};
  table.clear();
  auto fill = [&](const auto& list) {
    for (const auto& [bits, value] : list)
      table.push_back(GainEntry{bits, bits, value, value, value});
  };
  if (fourBitCodes != 0)
    fill(kFourBit);
  else
    fill(kPlain);
  return static_cast<int>(table.size());
}

void PSG_Class::GainTableTrim(std::vector<GainEntry>& table) const {
  for (std::size_t k = 1; k < table.size(); ++k)
    if (table[k].inUse > gainScaleLimit) {
      table.resize(k);
      return;
    }
}

namespace {

constexpr int kGainTableClear = 0xB013, kGainTableLoad = 0xB029, kGainReset = 0xB003;
constexpr int kGainTimeoutMs = 50000;
constexpr int kGainPlaces = 32;

bool SameTable(const std::vector<GainEntry>& a, const std::vector<GainEntry>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.bits == y.bits && x.configured == y.configured;
         });
}

// One gain reset of a channel to the index given; true when answered.
bool GainReset(int channel, int index) {
  CommandStart(kGainReset, 0);
  SendShort(kGainReset);
  SendShort(channel);
  SendShort(index);
  const int r = SendCmd(kGainTimeoutMs, 2);
  CommandEnd();
  return r == 0;
}

}  // namespace

void PSG_Class::GainTableSend(std::vector<GainEntry> table, int skipWhenEqual) {
  const bool online = OfflineMode.load() == 0;
  // The link's own bits suffice: the table goes out while the generator is
  // configured, before the acquisition's start-up bits are all in.
  if (online && SysInitFlagsHave(11) == 0) return;
  if (skipWhenEqual != 0 && !gainTableLoaded.empty() && SameTable(gainTableLoaded, table)) return;
  bool answered = true;
  if (online && AcqSettings.gainTableOff == 0) {
    CommandStart(kGainTableClear, 0);
    SendShort(kGainTableClear);
    SendShort(0);
    for (int k = 0; k < kGainPlaces; ++k) SendDouble(0.0);
    answered = SendCmd(kGainTimeoutMs, 2 + kGainPlaces * 8) == 0;
    RecvShort();
    for (int k = 0; k < kGainPlaces; ++k) RecvDouble();
    CommandEnd();
  }
  if (table.empty() || !online) {
    GainTableDefault(CtrlBoxType != 0 ? 1 : 0, table);
    gainTableCnf = table;
  }
  if (online) {
    const int count = static_cast<int>(table.size());
    for (int c = 0; c < 4 && answered; ++c) {
      if (AcqSettings.dasChannelMap[static_cast<std::size_t>(c)] < 0) continue;
      CommandStart(kGainTableLoad, 0);
      SendShort(kGainTableLoad);
      SendShort(c);
      if (count >= 1 && count < kGainPlaces) {
        SendShort(count);
        for (int k = 0; k < kGainPlaces; ++k) {
          const bool entry = k < count;
          SendDouble(entry ? table[static_cast<std::size_t>(k)].configured : k + 10000.0);
          SendLong(table[entry ? static_cast<std::size_t>(k) : 0].bits);
        }
      } else {
        SendShort(-1);
      }
      answered = SendCmd(kGainTimeoutMs, 6 + kGainPlaces * 12) == 0;
      RecvShort();
      RecvShort();
      const int size = std::clamp(static_cast<int>(RecvShort()), 0, kGainPlaces - 1);
      std::vector<GainEntry> answer(static_cast<std::size_t>(size));
      for (int k = 0; k < kGainPlaces; ++k) {
        const double value = RecvDouble();
        const int bits = RecvLong();
        if (k < size) {
          answer[static_cast<std::size_t>(k)].inUse = value;
          answer[static_cast<std::size_t>(k)].bitsCopy = bits;
        }
      }
      CommandEnd();
      if (answered && AcqSettings.gainResetOff == 0 && table.size() < gainTableLoaded.size()) {
        answered = GainReset(c, 0) && GainReset(c, 100);
        SettleWait(1);
      }
    }
  }
  // A table the controller never took is not the one it holds.
  if (!answered) return;
  gainTableLoaded = table;
  for (DasEqComp& comp : DasEqComps()) DasEqComp_SetGains(comp, table);
}
