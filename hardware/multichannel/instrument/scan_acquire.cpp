#include "hardware/multichannel/instrument/scan_acquire.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/time_utils.h"
#include "data/data_info.h"
#include "data/data_set.h"
#include "data/method_line.h"
#include "fit/engine/fit_orderings.h"
#include "hardware/link/angle_base.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "model/optics/model.h"

namespace {

constexpr double kScanAcqDeg = 180.0 / 3.14159265358979323846;

// The point kinds of the standard and depolarization types, reflection and
// transmission.
constexpr int kScanAcqE = 0, kScanAcqEt = 3, kScanAcqDpolE = 56, kScanAcqDpolEt = 59;
// The Jones ratios' kinds (reflection; transmission adds 6) in the order of
// the zones that give their start points: AnE (+45), Asp (0), Aps (+90).
constexpr int kScanAcqRatioKind[3] = {18, 20, 19};
constexpr int kScanAcqTransShift = 6;

bool ScanAcqRce() { return RceDetConfig.rceFlag == 1; }

void ScanAcqMoveTo(double setting) {
  TqqPSG_Class& g = TqqPSG();
  g.TqqPolMoveTo(g.Az1 + setting);
  WaitWithMessages(100);
}

bool ScanAcqSelected(int i) {
  const auto k = static_cast<std::size_t>(i);
  return TqqChanEnabled[k] != 0 && TqqChanMeasured[k] != 0;
}

// Room for `more` points beyond the set's count: the capacity grows when it
// can; false when it cannot.
bool ScanAcqRoom(const DataSet& set, int more) {
  const int need = set.numPoints + more;
  if (need > DataPointCapacity.load() &&
      (GrowDataPointCapacity(need) == 0 || need > DataPointCapacity.load()))
    return false;
  // The array itself must hold them: a capacity raised where no array was
  // reallocated is no room.
  const std::size_t block = VGAListBlockSize(set.points);
  return block == 0 || block >= static_cast<std::size_t>(need) * sizeof(DataPoint);
}

// The factor of the angle stamped on the anisotropic types' points
// ([Hardware] aniso_angle; -1 reads as 1).
double ScanAcqAnisoAngleFactor() {
  const double v = std::atof(HardwareCnfGet("Hardware", "aniso_angle", "1").c_str());
  return v == -1.0 ? 1.0 : v;
}

// One zone of the anisotropic types: the move, the measurement, its record
// and the reduction at reduceAt (the polarizer's angle when above 99998),
// which leaves the records alone. False when the measurement failed.
bool ScanAcqZone(double setting, int revs, float reduceAt) {
  ScanAcqMoveTo(setting);
  if (TqqMeasure(revs, 0) == 0) return false;
  if (TqqStoreZone(static_cast<float>(TqqPolPos())) == 0) return false;
  TqqReduce(0, reduceAt, 1);
  return true;
}

std::complex<double> ScanAcqRatio(double psi, double delta) {
  return std::polar(std::tan(psi / kScanAcqDeg), delta / kScanAcqDeg);
}

// Type 2: the zones at +45, 0, +90 (and -45 with high accuracy), then every
// selected pixel's three Jones ratios, n points of each kind in the order
// AnE, Asp, Aps from the set's count on.
int ScanAcqAnisotropic(DataSet& set, int n, int transmission, int revs, double angle, double x,
                       double y) {
  TqqPSG_Class& g = TqqPSG();
  const bool high = InstrumentSettings.highAccuracy != 0;
  g.pointsPerChannel = 0;
  g.recordStride = high ? 4 : 3;
  const float minus45 = static_cast<float>(g.Az1 - 45);
  const double settings[3] = {45, 0, 90};
  const float reduceAt[3] = {100000.0f, minus45, minus45};
  // The zones' ratios of every selected pixel, in pixel order.
  std::vector<std::complex<double>> z(3 * static_cast<std::size_t>(n));
  for (int k = 0; k < 3; ++k) {
    if (!ScanAcqZone(settings[k], k == 0 ? revs : ScanSettings.Revs, reduceAt[k]))
      return kInstrNotMeasured;
    int j = 0;
    for (int i = 0; i < TqqChannels.count && j < n; ++i)
      if (ScanAcqSelected(i))
        z[static_cast<std::size_t>(k * n + j++)] = ScanAcqRatio(g.Psi[i], g.Delta[i]);
  }
  if (high && !ScanAcqZone(-45, ScanSettings.Revs, 100000.0f)) return kInstrNotMeasured;
  InstrumentRatioPoints(set, n, transmission, angle, x, y, z.data(), high);
  return 0;
}

}  // namespace

void InstrumentRatioPoints(DataSet& set, int n, int transmission, double angle, double x, double y,
                           const std::complex<double>* z, bool high) {
  const TqqPSG_Class& g = TqqPSG();
  const double stamped = angle * ScanAcqAnisoAngleFactor();
  const int base = set.numPoints;
  int j = 0;
  for (int i = 0; i < TqqChannels.count && j < n; ++i) {
    if (!ScanAcqSelected(i)) continue;
    const std::complex<double> z4 = ScanAcqRatio(g.Psi[i], g.Delta[i]);
    const auto at = [&](int k) { return z[static_cast<std::size_t>(k * n + j)]; };
    const TqqJonesRatios r = TqqJonesFit(i, at(0), at(1), at(2), high ? &z4 : nullptr);
    for (int k = 0; k < 3; ++k) {
      const int kind = kScanAcqRatioKind[k] + (transmission ? kScanAcqTransShift : 0);
      DataPoint& p = set.points[base + k * n + j];
      TqqFillPoint(p, i, kind, stamped, x, y);
      TqqRatioPoint(r.ratio[k], r.sigma[k][0], r.sigma[k][1], p);
    }
    ++j;
  }
  set.numPoints = base + 3 * j;
}

void InstrumentSpectrumPoints(DataSet& set, int type, int twoZone, int transmission, double angle,
                              double x, double y) {
  TqqPSG_Class& g = TqqPSG();
  TqqReduce(twoZone, 100000.0f, 0);
  AngleBase_Class* base = CurrentAngleBase();
  const bool prul = base == &PrulAngle() && PrulAngle().currentIndex >= 0;
  const WinEffCorrection win =
      prul ? WinEffCorrectionOf(PrulAngle().currentIndex) : WinEffCorrection{};
  const double minDelta = CurrentDataSlot >= 0 && CurrentDataSlot < kModelCount
                              ? ModelOptionsInUse(Models[CurrentDataSlot]).MinDelta
                              : -90.0;
  for (int i = 0; i < TqqChannels.count; ++i) {
    if (!ScanAcqSelected(i)) continue;
    double psi = g.Psi[i], delta = g.Delta[i];
    if (prul) win.Apply(TqqChannelWvl(i), &psi, &delta);
    while (minDelta > delta) delta += 360;
    while (minDelta + 360 < delta) delta -= 360;
    g.Psi[i] = psi, g.Delta[i] = delta;
    TqqFillPoint(set.points[set.numPoints++], i, transmission ? kScanAcqEt : kScanAcqE, angle, x,
                 y);
    if (type == 1) {
      DataPoint& p = set.points[set.numPoints++];
      TqqFillPoint(p, i, transmission ? kScanAcqDpolEt : kScanAcqDpolE, angle, x, y);
      p.value1 = static_cast<float>(g.psi2[i]);
      p.sigma1 = static_cast<float>(g.del2[i]);
    }
  }
}

std::string InstrDataTypeRefusal(int type) {
  if (type >= 0 && type <= 2) return {};
  // The Mueller types' eleven elements include the fourth column, which
  // light from the polarizer alone (no circular part) cannot reach: the
  // instrument refuses them rather than store values it did not measure.
  if (type == 3 || type == 4)
    return StrPrintf(
        "Data type %d is not measured by this instrument: its Mueller elements mm14, "
        "mm24 and mm34 need circularly polarized light, which the polarizer alone "
        "does not give",
        type);
  return StrPrintf(
      "Data type %d is not measured by this instrument (0 standard, 1 depolarization, 2 "
      "anisotropic)",
      type);
}

int TqqStoreZone(float pol) { return TqqRecordAdd(pol); }

void TqqRatioPoint(std::complex<double> z, double sRe, double sIm, DataPoint& p) {
  const double m = std::abs(z);
  p.value1 = static_cast<float>(std::atan(m) * kScanAcqDeg);
  p.value2 = static_cast<float>(std::arg(z) * kScanAcqDeg);
  if (m > 0) {
    p.sigma1 = static_cast<float>(std::hypot(z.real() * sRe, z.imag() * sIm) / (m * (1 + m * m)) *
                                  kScanAcqDeg);
    p.sigma2 =
        static_cast<float>(std::hypot(z.imag() * sRe, z.real() * sIm) / (m * m) * kScanAcqDeg);
  }
}

TqqJonesRatios TqqJonesFit(int channel, std::complex<double> z1, std::complex<double> z2,
                           std::complex<double> z3, const std::complex<double>* z4) {
  TqqPSG_Class& g = TqqPSG();
  TqqModelState& st = TqqModel;
  std::complex<double> h = z2 * (z1 + z3) / (z2 + z1);
  if (z4 != nullptr) h = 0.5 * (z2 * (*z4 - z3) / (z2 - *z4) + h);
  const std::complex<double> j1 = h, j2 = z3 / h, j3 = h / z2;
  st.jones[0] = j1.real(), st.jones[1] = j1.imag();
  st.jones[2] = j2.real(), st.jones[3] = j2.imag();
  st.jones[4] = j3.real(), st.jones[5] = j3.imag();
  const int normalise = st.coefficientNormalisationFlag;
  g.channelSelector = channel;
  g.SRFit_Clear();
  // AnE (J1), Asp (J3), Aps (J2): the fit's parameters 0-1, 2-3, 4-5.
  for (int k : {0, 1, 4, 5, 2, 3}) g.SRFit_AddParm(&st.jones[k], "", -10000, 10000, 0, -0.00001);
  st.coefficientNormalisationFlag = 1;
  st.modelMode = 3;
  g.SRFit_Fit(20);
  st.modelMode = 0;
  st.coefficientNormalisationFlag = normalise;
  TqqJonesRatios r;
  r.ratio[0] = {st.jones[0], st.jones[1]};
  r.ratio[1] = {st.jones[4], st.jones[5]};
  r.ratio[2] = {st.jones[2], st.jones[3]};
  // One sigma from the fit's 90 % bars (1.65 sigma) for the records' own
  // errors: three or four zones of four coefficients leave too few degrees
  // of freedom for the merit to scale a bar.
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 2; ++c) {
      const int q = 2 * k + c;
      r.sigma[k][c] = q < g.parmCount ? g.parms[static_cast<std::size_t>(q)].error2 / 1.65 : -1.0;
    }
  return r;
}

int PointsPerWavelength(int type) {
  static const int kPoints[kInstrDataTypes] = {1, 2, 3, 11, 14};
  return type >= 0 && type < kInstrDataTypes ? kPoints[type] : 0;
}

int TqqFillPoint(DataPoint& point, int pixel, int type, double angle, double x, double y) {
  TqqStorePsiDelta(point, pixel, type, angle, 0.0, 0.0);
  point.stamp = static_cast<float>(x);
  point.extra1 = static_cast<float>(y);
  return 1;
}

int InstrumentScanAcquire(int slot, int transmission, int revs, double pol, double angle, double x,
                          double y) {
  if (slot < 0 || slot >= kDataSlots || ExpData[slot].points == nullptr) return kInstrNoStorage;
  DataSet& set = ExpData[slot];
  const int type = InstrumentSettings.dataType;
  const std::string refusal = InstrDataTypeRefusal(type);
  if (!refusal.empty()) {
    ShowErrorBoxS(refusal);
    return kInstrTypeRefused;
  }
  TqqPSG_Class& g = TqqPSG();
  int n = 0;
  for (int i = 0; i < TqqChannels.count; ++i)
    if (TqqChanEnabled[static_cast<std::size_t>(i)] != 0) ++n;
  // The whole spectrum must fit before anything is measured: a set is never
  // written past its capacity, and the points so far stay.
  if (!ScanAcqRoom(set, n * PointsPerWavelength(type))) {
    ShowErrorBox("Maximum # of data points exceeded");
    return kInstrSetFull;
  }
  double u = pol;
  if (InstrumentSettings.highAccuracy != 0 && type == 0)
    u = (static_cast<double>(TqqPolPos()) - g.Az1 >= 0 ? 1.0 : -1.0) * std::fabs(pol);
  const int measureRevs = revs > 0 ? revs : ScanSettings.Revs;
  if (type == 2) return ScanAcqAnisotropic(set, n, transmission, measureRevs, angle, x, y);
  ScanAcqMoveTo(u);
  if (TqqMeasure(measureRevs, 0) == 0) return kInstrNotMeasured;
  int twoZone = 0;
  if (InstrumentSettings.highAccuracy != 0) {
    g.a2z = g.a2, g.b2z = g.b2, g.coefErrZ = g.coefErr;
    if (ScanAcqRce()) g.a4z = g.a4, g.b4z = g.b4;
    g.firstZonePol = static_cast<double>(TqqPolPos());
    const double other = ScanAcqRce() ? (u < 0 ? u + 90 : u - 90) : -u;
    ScanAcqMoveTo(other);
    if (TqqMeasure(ScanSettings.Revs, 0) == 0) return kInstrNotMeasured;
    twoZone = 1;
  }
  InstrumentSpectrumPoints(set, type, twoZone, transmission, angle, x, y);
  return 0;
}

void WinEffCorrection::Read(const std::string& text) {
  std::sscanf(text.c_str(), "%d,%d,%d,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &first, &second, &deltaMode,
              &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]);
  psiMode = 3;
}

double WinEffCorrection::DeltaOffset(double wvl) const {
  const double b = 10000.0 / wvl, cc = b * b;
  if (deltaMode == 2) return 0.5 * b * c[0] * (c[2] * cc * cc + c[1] * cc + 1);
  if (deltaMode == 1) return c[2] * cc * cc + c[3] / cc + c[1] * cc + c[0];
  return 0.0;
}

double WinEffCorrection::AnalyzerAngle(double wvl) const {
  if (psiMode != 3) return 45.0;
  const double b = 10000.0 / wvl;
  const double u = (0.2 * b) * (0.2 * b);
  return c[7] * u * u * u * u + c[6] * u * u * u + c[5] * u * u + c[4] * u + 45.0;
}

void WinEffCorrection::Apply(double wvl, double* psi, double* delta) const {
  *delta -= DeltaOffset(wvl);
  const double a = AnalyzerAngle(wvl);
  if (a == 45.0) return;
  *psi = std::atan(std::tan(*psi / kScanAcqDeg) / std::tan(a / kScanAcqDeg)) * kScanAcqDeg;
}

WinEffCorrection WinEffCorrectionOf(int index) {
  WinEffCorrection w;
  const std::string key = StrPrintf("WinEff%d", index);
  w.Read(HardwareCnfGet("PRUL", key.c_str(), ""));
  return w;
}

void FinishScanSet(DataSet& set, MethodLineSource& header) {
  if (set.numPoints > 1)
    std::qsort(set.points, static_cast<std::size_t>(set.numPoints), sizeof(DataPoint),
               DataPointCompare);
  DataSet_CountGroups(&set, 0);
  set.methodLine[0] = set.rtMethodLine[0] = '\0';
  TqqPSG_FillDataHeader(header);
}
