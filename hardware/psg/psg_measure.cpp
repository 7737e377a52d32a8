/*
 * Takes one reading of the detector signal and turns it into harmonics, noise and positions on two
 * shared raw points; also holds the default detector tables and the accessors for the current
 * point. LowLevelAcquire clears the buffers, then either sends the acquisition command and unpacks
 * the reply in AcqReplyTake or asks the simulator through AcqSimulated. Both paths end in
 * AcqTakeFinish, which fills the card records, may run the auxiliary reading, prepares the
 * harmonic list and calls ReduceHarmonics. The steps pass data through the current PSG's Acq
 * block, one static scratch object and the raw points, so readings must not overlap and the order
 * of calls matters.
 */
#include "hardware/psg/psg_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/random_numbers.h"
#include "core/remote_state.h"
#include "core/scalar_functions.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/acquisition/das_buf_info.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/das_eq/das_eq_comp.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/command_link.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "platform/message_box.h"

int Revs = 10;

namespace {

constexpr double kPsgMeasureRadToDeg = 180.0 / 3.14159265358979323846;

// Bounds-checked access: null stands for a missing entry, which Field and Hypot turn into 0. The
// pointer goes into the vector itself, so it must not be kept across a resize.
const FcEntry* At(const std::vector<FcEntry>& v, std::size_t i) {
  return v.size() > i ? &v[i] : nullptr;
}

// A field of entry i; 0 when the vector lacks it.
double Field(const std::vector<FcEntry>& v, std::size_t i, double FcEntry::*member) {
  const FcEntry* e = At(v, i);
  return e != nullptr ? e->*member : 0.0;
}

double Hypot(const FcEntry* e) { return e != nullptr ? std::hypot(e->A, e->B) : 0.0; }

RawPoint& Cur() { return CurrentRawPoint(); }

bool PsgMeasureOffline() { return OfflineMode.load() != 0; }

// The monochromator fields of a raw point (its cached values offline).
void MonoFields(RawPoint& p) {
  Mono_Class* m = CurMono;
  // Without a monochromator the point keeps whatever these fields held before.
  if (m == nullptr) return;
  RawPoint_SetMono(p, m->MonoWvlGet(), m->SlitGet(1), m->SlitGet(2), m->FilterPosGet(),
                   m->curgrating, m->filter.shuttered, 200.0);
}

void Positions(RawPoint& p, const PSG_Class& g) {
  // With no angle base the point's own angle is written back, so the earlier value survives.
  AngleBase_Class* base = CurrentAngleBase();
  RawPoint_SetPositions(p, g.PolPos(), g.ARAxisPos(1), g.ARAxisPos(2),
                        base != nullptr ? base->AngleGet() : p.ang, 0, 0);
}

int PsgMeasureEqualiserIndex() { return CurMono != nullptr ? CurMono->CurDetElement : 0; }

// Marks the raw points as not measured: no revolutions co-added.
int NotMeasured() {
  // Zero revolutions on both points is the mark that goes with the returned code, so callers can
  // leave with "return NotMeasured()" and keep the two in step.
  Cur().revs = 0;
  SecondRawPoint().revs = 0;
  return kAcqNotMeasured;
}

// The received card records of one call (kept between calls so that a
// reading allocates nothing after the first).
struct AcqScratch {
  std::vector<RawGainRec> cards = std::vector<RawGainRec>(4);
  // Entry j names the record in cards that belongs to slot j; AcqTakeFinish treats values outside
  // 0 to 3 as no card.
  int cardMap[4] = {0, 0, 0, 0};
  int status[20] = {};
  std::vector<double> rawSamples;
  DoubleArray work;
  std::vector<double> auxSamples;  // the auxiliary path's samples
  SimAcquisition sim;              // what the buffer simulator handed over
};
AcqScratch& Scratch() {
  // One instance for the whole program: AcqReplyTake or AcqSimulated fills it and AcqTakeFinish
  // and ReduceHarmonics read it, so its contents last only until the next AcqBuffersReset.
  static AcqScratch s;
  return s;
}

// One optional array of the bookkeeping (StartPulse, PhWh1, PhWh2).
void ReadArray(const char* name, int enabled, int alloc, std::vector<int32_t>& out, double* stat) {
  // An array that is off or has no length takes nothing from the link. The flags must therefore
  // describe the reply being read, or each later field would be read from the wrong place.
  if (enabled == 0 || alloc < 1) {
    out.clear();
    if (stat != nullptr) *stat = 0;
    return;
  }
  int n = RecvLong();
  if (n != alloc) {
    ShowErrorBoxFlagS(
        StrPrintf("%s return array size mismatch receiving %d, expecting %d", name, n, alloc), 0);
    // The controller's count is not trusted beyond what the reply was sized
    // for.
    n = std::clamp(n, 0, alloc);
  }
  out.resize(static_cast<std::size_t>(n));
  // This long sits between the count and the elements; it is not used but has to be consumed
  // before the shorts.
  RecvLong();
  for (int32_t& v : out) v = RecvShort();
}

}  // namespace

// ---- current-point accessors ----

double CurPoint_M11() { return Cur().M1_1; }
double CurPoint_DCDC() { return Cur().DCDC; }
double CurPoint_Extra() { return Cur().extra; }
double CurPoint_NoiseA() { return Cur().noiseA; }
double CurPoint_NoiseB() { return Cur().noiseB; }
double CurPoint_Gain() { return Cur().gains.gain; }
int CurPoint_GainIndex() { return Cur().gains.gainindex; }
int CurPoint_Revs() { return Cur().revs; }
int CurPoint_StartPos() { return Cur().startpos; }
double CurPoint_PercentDet() { return Cur().card.percent_det; }
double CurPoint_PercentDas() { return Cur().card.percent_das; }
// In the harmonic lists entry 0 is the DC term and entry 1 the main harmonic, the layout
// CurPoint_SetFc and ReduceHarmonics write. An entry that is not there reads as 0.
double CurPoint_DCRe() { return Field(Cur().fcWork, 0, &FcEntry::A); }
double CurPoint_DCIm() { return Field(Cur().fcWork, 0, &FcEntry::B); }
double CurPoint_DC() { return Hypot(At(Cur().fcWork, 0)); }
double CurPoint_MainMag() { return std::hypot(Cur().main1.A, Cur().main1.B); }
double CurPoint_DCPhase() {
  const FcEntry* e = At(Cur().fcWork, 0);
  // Degrees from -180 to 180; A = 1 and B = 1 give 45.
  return e != nullptr ? std::atan2(e->B, e->A) * kPsgMeasureRadToDeg : 0.0;
}
double CurPoint_Raw_Alpha() { return Field(Cur().fcRaw, 1, &FcEntry::alpha); }
double CurPoint_Raw_Beta() { return Field(Cur().fcRaw, 1, &FcEntry::beta); }
double CurPoint_Alpha() { return Field(Cur().fcWork, 1, &FcEntry::alpha); }
double CurPoint_Beta() { return Field(Cur().fcWork, 1, &FcEntry::beta); }
double CurPoint_Cor_Alpha() { return Field(Cur().fcCor, 1, &FcEntry::alpha); }
double CurPoint_Cor_Beta() { return Field(Cur().fcCor, 1, &FcEntry::beta); }
double CurPoint2_DC() { return Hypot(At(SecondRawPoint().fcWork, 0)); }

// Alpha and beta are relative to DC, so the absolute parts are products: dc 2, alpha 0.5 and beta
// -0.25 store 1 and -0.5. DC goes in as a purely real value, which CurPoint_DC then returns as its
// magnitude.
void CurPoint_SetFc(double dc, double alpha, double beta) {
  const PSG_Class& g = *CurrentPsg();
  RawPoint& p = Cur();
  RawPoint_SetFc(p, 0, g.DcHarmonic, dc, 0, 1.0, 0);
  RawPoint_SetFc(p, 1, g.MainHarmonic, dc * alpha, dc * beta, alpha, beta);
  RawPoint_SetMainHarmonic(p, g.MainHarmonic, dc * alpha, dc * beta, alpha, beta, g.MainHarmonic,
                           dc * alpha, dc * beta, alpha, beta);
}

void CurPoint_SetCorrected(double alpha, double beta) {
  const PSG_Class& g = *CurrentPsg();
  RawPoint& p = Cur();
  // The DC level comes from the point itself, so the working harmonics must be set before this
  // call; with no entry 0 the level is 0 and both products become 0.
  const double dc = CurPoint_DC();
  RawPoint_SetFcCor(p, 1, g.MainHarmonic, dc * alpha, dc * beta, alpha, beta);
  RawPoint_SetMainHarmonic(p, g.MainHarmonic, dc * alpha, dc * beta, alpha, beta, g.MainHarmonic,
                           dc * alpha, dc * beta, alpha, beta);
}

// ---- the generator's detector models ----

int PSG_Class::PreampModelsDefault() {
  PreampModels.clear();
  const struct {
    int model;
    double Rf, PM, cpv, Rn;
  } rows[] = {
      {0, 2e8, 1, 10, 1e8}, {1, 1e8, 1, 10, 3e7}, {3, 1e8, 1, 10, 1e7}, {2, 1e6, 10000, 10, 0}};
  for (const auto& r : rows) {
    Preamp p;
    p.model = r.model, p.Rf = r.Rf, p.PM = r.PM, p.chopPerVolt = r.cpv, p.Rn = r.Rn;
    PreampModels.push_back(p);
  }
  return 0;
}

// The lookup goes by model number because the position in the table differs: the default rows run
// 0, 1, 3, 2. An unknown number gets the first row, and an empty table a default-constructed
// Preamp.
Preamp PSG_Class::PreampModelById(int model) const {
  for (const Preamp& p : PreampModels)
    if (p.model == model) return p;
  return PreampModels.empty() ? Preamp{} : PreampModels.front();
}

namespace {

// Every element of a 6 x 8 table := model 0, then elements 0 to 3 of each
// group := models 0 to 3.
template <class T, class ById>
void ElementsDefault(std::vector<std::vector<T>>& table, ById byId) {
  TableReshape(table, 6, 8);
  for (std::vector<T>& group : table) {
    for (T& e : group) e = byId(0);
    if (group.size() >= 4)
      for (int e = 0; e < 4; ++e) group[static_cast<std::size_t>(e)] = byId(e);
  }
}

}  // namespace

int PSG_Class::ElementPreampsDefault() {
  // The models have to exist before the elements are filled, since PreampModelById on an empty
  // table would give each element a blank Preamp.
  if (PreampModels.empty()) PreampModelsDefault();
  ElementsDefault(ElemPreamps, [this](int m) { return PreampModelById(m); });
  return 0;
}

int PSG_Class::FilterModelsDefault() {
  FilterModels.clear();
  using Sections = std::vector<std::pair<double, double>>;  // (high-pass, low-pass)
  const Sections m0 = {{-1, 362}, {159.2, 530.5}, {228, 308}, {258, 338}, {159.2, 530.5}};
  Sections m103 = m0;
  // Model 103 has the five sections of model 0 followed by four of {-1, 600}, nine in all.
  for (int i = 0; i < 4; ++i) m103.push_back({-1, 600});
  const Sections m2 = {{-1, 408}, {268, 297.7}};
  const Sections m200 = {{-1, 362}, {268, 297.7}}, m300 = {{-1, 362}, {40, 435}};
  const struct {
    int model;
    double gain;
    Sections sections;
  } rows[] = {{0, 8, m0},
              {1, 16, m0},
              {2, 8, m2},
              {3, 8, m2},
              {100, 8, {}},
              {101, 8, {{40, 500}}},
              {102, 8, Sections(8, {40, 500})},
              {103, 8, m103},
              {200, 16, m200},
              {201, 16, m200},
              {300, 16, m300},
              {301, 16, m300}};
  for (const auto& r : rows) {
    CutoffFilter f;
    f.model = r.model, f.gain = r.gain, f.fref = 267.7;
    // The rows are written high-pass first but a section is stored low-pass first: {159.2, 530.5}
    // becomes {1, 530.5, 159.2}.
    for (auto [hp, lp] : r.sections) f.sections.push_back({1, lp, hp});
    FilterModels.push_back(f);
  }
  return 0;
}

// With the default table an unknown number falls back to model 0, its first row.
CutoffFilter PSG_Class::FilterModelById(int model) const {
  for (const CutoffFilter& f : FilterModels)
    if (f.model == model) return f;
  return FilterModels.empty() ? CutoffFilter{} : FilterModels.front();
}

int PSG_Class::ElementFiltersDefault() {
  if (FilterModels.empty()) FilterModelsDefault();
  ElementsDefault(ElemFilters, [this](int m) { return FilterModelById(m); });
  return 0;
}

// Each record starts from fixed defaults, and then three configuration entries may override parts
// of it. An entry counts only when all its numbers parse; a short or missing one leaves the
// defaults of its group whole instead of mixing old and new values.
int PSG_Class::DetModelRead(int save) {
  for (std::size_t i = 0; i < DetModels.size(); ++i) {
    DetModelRec& d = DetModels[i];
    d.config = 0, d.model = 3, d.filter = -1, d.filterGain = 8;
    d.LP1 = 340, d.LP2 = 340, d.HP1 = 100, d.HP2 = 250;
    d.TD[0] = d.TD[1] = d.TD[2] = 0;
    d.rf = 200, d.rf2 = 1;
    const int n = static_cast<int>(i);
    auto key = [n](const char* f) { return StrPrintfFormat(f, n); };
    const std::string filt = HardwareCnfGet("detmodel", key("filt%d").c_str(), "");
    int config = 0, model = 0;
    double v[6] = {};
    if (std::sscanf(filt.c_str(), "%d %d %lf %lf %lf %lf %lf %lf", &config, &model, &v[0], &v[1],
                    &v[2], &v[3], &v[4], &v[5]) == 8) {
      // The text gives each section's high-pass before its low-pass: "0 1 100 340 250 350 -1 8"
      // sets HP1 100, LP1 340, HP2 250, LP2 350, filter -1 and filter gain 8.
      d.config = config, d.model = model, d.HP1 = v[0], d.LP1 = v[1], d.HP2 = v[2], d.LP2 = v[3];
      d.filter = v[4], d.filterGain = v[5];
    }
    const std::string td = HardwareCnfGet("detmodel", key("td%d").c_str(), "");
    double t[3] = {};
    if (std::sscanf(td.c_str(), "%lf %lf %lf", &t[0], &t[1], &t[2]) == 3)
      for (int k = 0; k < 3; ++k) d.TD[k] = t[k];
    const std::string rf = HardwareCnfGet("detmodel", key("rf%d").c_str(), "");
    double r[2] = {};
    if (std::sscanf(rf.c_str(), "%lf %lf", &r[0], &r[1]) == 2) d.rf = r[0], d.rf2 = r[1];
    if (save == 0) d.Save();
    const char* formats[7] = {"LP1_%d", "LP2_%d", "HP1_%d", "HP2_%d", "TD1_%d", "TD2_%d", "TD3_%d"};
    for (int k = 0; k < 7; ++k)
      d.names[static_cast<std::size_t>(k)] = key(formats[k]).substr(0, 11);
  }
  return 0;
}

// The preamplifier model is asked only for a positive DC level and an element that is in the
// table. A level of zero or less answers 1, a group or element out of range answers 0.001, and a
// modelled value is held at 1e-7 or more so that it stays positive.
double PSG_Class::DetNoise(double dc, double a, double b, int element, int group) const {
  if (dc <= 0) return 1;
  if (group < 0 || group >= static_cast<int>(ElemPreamps.size()) || element < 0 ||
      element >= static_cast<int>(ElemPreamps[static_cast<std::size_t>(group)].size()))
    return 0.001;
  const Preamp& p = ElemPreamps[static_cast<std::size_t>(group)][static_cast<std::size_t>(element)];
  return std::max(Preamp_NoiseLevel(p, dc, a, b, Timing.fbuf), 1e-7);
}

double PSG_Class::DetElemNoise(double dc, double a, double b, int element) const {
  return DetNoise(dc, a, b, element, CurMono != nullptr ? CurMono->CurDetGroup : 0);
}

// Looks up the gain in column 1 of the gain table and splits it into its two stages. An index
// outside the table counts as gain 1. The stage fields are overwritten, including the full gain
// the receiving code first put into gain_s1.
void PSG_Class::GainSplit(RawGainRec& r) const {
  const double g = r.gainindex >= 0 && r.gainindex < static_cast<int>(GainTable.size())
                       ? GainTable[static_cast<std::size_t>(r.gainindex)][1]
                       : 1.0;
  const GainStages s = GainSplitOf(g);
  r.gain_s1 = s.g1, r.gain_is1 = s.i1, r.gain_s2 = s.g2, r.gain_is2 = s.i2;
}

// ---- the harmonic reduction ----

void DasEqCorrectPair(int comp, int gainIndex, double dc, double* alpha, double* beta, int, int,
                      double) {
  // The compensation object of the detector element; an element without
  // one is not corrected.
  if (comp < 0 || comp >= kDasEqCompCount) return;
  DasEqComp_CorrectPair(DasEqComps()[static_cast<std::size_t>(comp)], gainIndex, dc, alpha, beta);
}

// Applies the equalisation response k to every harmonic after DC, as a complex product on alpha +
// i beta. Mode 1 divides by k and any other mode multiplies. The result goes both to the working
// list and to the corrected list, which grows when it is too short.
int SimDasEqApply(int mode, RawPoint& point, DasEqFuncGroupSet& set) {
  if (point.fcWork.empty()) return 0;
  const FcEntry& dc = point.fcWork[0];
  const double level = std::hypot(dc.A, dc.B);
  const double scale = point.gains.gain != 0 ? 1.0 / point.gains.gain : 1.0;
  for (std::size_t i = 1; i < point.fcWork.size(); ++i) {
    FcEntry& e = point.fcWork[i];
    const Complex k = DasEqTotal(set, point.card.card, point.card.detgrp, point.card.detelem,
                                 e.harmonic * point.fbuf, level, scale);
    double a = e.alpha, b = e.beta;
    if (mode == 1) {
      const double d = k.re * k.re + k.im * k.im;
      // A response of zero cannot be divided out, so alpha and beta then stay as they were.
      if (d > 0) {
        a = (e.alpha * k.re + e.beta * k.im) / d;
        b = (e.beta * k.re - e.alpha * k.im) / d;
      }
    } else {
      a = e.alpha * k.re - e.beta * k.im;
      b = e.alpha * k.im + e.beta * k.re;
    }
    e.alpha = a, e.beta = b;
    if (i >= point.fcCor.size()) point.fcCor.resize(i + 1);
    point.fcCor[i].harmonic = e.harmonic;
    point.fcCor[i].alpha = a, point.fcCor[i].beta = b;
  }
  return 0;
}

// Reduces the samples in the Acq block to the raw point: DC, main harmonic, reference magnitude
// and noise for the main detector, then the same for the auxiliary one on the second point.
// AcqTakeFinish must have set the gains, the revolutions and the harmonic list and prepared the
// table. Overload bits go to channel.result; the return value is the status of the harmonic
// computation or kAcqNotMeasured.
int ReduceHarmonics(DetChannel& channel, const std::vector<RawGainRec>& cards, double* noise) {
  PSG_Class& g = *CurrentPsg();
  AcqBlock& b = g.Acq;
  AcqScratch& s = Scratch();
  const Mono_Class* m = CurMono;
  const int dual = m != nullptr ? m->Dual : 0, aux1 = m != nullptr ? m->Aux1 : 0;
  // The detector word packs the sample offset in bits 0 and 1, the step in bits 2 to 6 and the
  // card in bits 8 and 9. For 0x109 that is offset 1, step 2, card 1. A step of 0 is raised to 1
  // so that the loops over samples advance.
  auto card = [](int w) { return std::clamp((w >> 8) & 3, 0, 3); };
  auto step = [](int w) { return std::max(1, (w >> 2) & 0x1F); };
  auto offset = [](int w) { return w & 3; };
  // The offset has to lie below the step: step 2 with offset 3 is taken as offset 1.
  const int c = card(dual), st = step(dual), o = std::min(offset(dual), st - 1);
  channel.result = cards[static_cast<std::size_t>(c)].oload;
  if (aux1 != 0) channel.result |= cards[static_cast<std::size_t>(card(aux1))].oload;

  // The samples as the harmonic table takes them (no allocation once sized).
  const auto n = static_cast<std::uint32_t>(b.samples.size());
  if (s.work.size != n) s.work.Resize(n);
  for (std::uint32_t i = 0; i < n; ++i) s.work[i] = b.samples[i];
  Harmonics_Class& h = g.Harm;
  const int F = g.HarmonicF, K = g.HarmonicK, hn = g.HarmonicNorm;
  // The card's gain goes into the computation, with 1 in place of a gain of 0.
  const double gain = b.cardRecs[static_cast<std::size_t>(c)].gain;
  const int status = Harmonics_ComputeNormalized(h, s.work, gain != 0 ? gain : 1.0, g.HarmonicList,
                                                 o, st, b.spMaxFraction, b.phWh1Stat);
  // A table that could not be prepared (no samples, or a harmonic beyond
  // what it can hold) has no rows: the reading is not measured, and nothing
  // is read from rows that are not there.
  if (static_cast<std::size_t>(o) >= h.raw.size() ||
      static_cast<std::size_t>(o) >= h.normalized.size()) {
    channel.result = kAcqNotMeasured;
    return kAcqNotMeasured;
  }
  // Sums only this detector's raw samples and scales the sum up to the whole buffer: with step 2
  // and offset 1, samples 1, 3, 5 and so on are added and the total doubled. The raw samples are
  // empty unless HardVer6257 is set, which makes S zero.
  double S = 0;
  for (std::size_t i = static_cast<std::size_t>(o); i < s.rawSamples.size();
       i += static_cast<std::size_t>(st))
    S += s.rawSamples[i];
  S *= st;

  // Row o of the table.
  auto raw = [&](int row, int f) {
    const ComplexArray& r = h.raw[static_cast<std::size_t>(row)];
    return f >= 0 && static_cast<std::uint32_t>(f) < r.size ? r[static_cast<std::size_t>(f)]
                                                            : Complex{};
  };
  auto norm = [&](int row, int f) {
    const ComplexArray& r = h.normalized[static_cast<std::size_t>(row)];
    return f >= 0 && static_cast<std::uint32_t>(f) < r.size ? r[static_cast<std::size_t>(f)]
                                                            : Complex{};
  };
  // Copied out of the table now because the auxiliary pass below computes into the same table.
  const Complex rh = raw(o, hn), rF = raw(o, F), nF = norm(o, F), nh = norm(o, hn);
  const double D = std::hypot(rh.re, rh.im);
  const double mm = 2 * std::hypot(rF.re, rF.im);
  double alpha = nF.re, beta = nF.im;
  const double DCDC = -raw(o, 0).re;
  const int X = g.HarmonicX;
  const double extra =
      X >= 0 && X <= Harmonics_HighestHarmonic(h) ? std::hypot(raw(o, X).re, raw(o, X).im) : 0.0;
  const double M = std::hypot(norm(o, K).re, norm(o, K).im);

  RawPoint& p = Cur();
  RawPoint_SetBuffer(p, hn, b.fbuf, p.revs, o, st, p.startpos);
  RawPoint_SetFc(p, 0, hn, rh.re, rh.im, nh.re, nh.im);
  RawPoint_SetFc(p, 1, F, rF.re, rF.im, nF.re, nF.im);
  // The main harmonic is stored at twice the table's value, while entry 1 of the list just above
  // keeps the plain value; alpha and beta are the same in both.
  RawPoint_SetMainHarmonic(p, F, 2 * rF.re, 2 * rF.im, nF.re, nF.im, F, 2 * rF.re, 2 * rF.im, nF.re,
                           nF.im);
  RawPoint_SetRefs(p, extra, DCDC, M, M);
  // The buffer-level simulator's chain carries the simulator set's
  // equalisation errors; its functions take them out again.
  if (BufferSimulatorActive()) {
    // Works on the point's list, so it has to follow the RawPoint_SetFc calls, and its result must
    // be read back before the noise model and the correction use alpha and beta.
    SimDasEqApply(1, p, g.dasEqGroupsB);
    alpha = p.fcWork[1].alpha, beta = p.fcWork[1].beta;
  }
  const double nsamp = static_cast<double>(n);
  double sigma = 0.01;
  if (p.revs >= 2 && D > 0 && p.gains.gain != 0 && nsamp > 0)
    sigma = 4 * h.scale * std::sqrt((D * D + mm * mm / 4) * S / (D * D)) /
            (D * (p.revs - 1) * p.gains.gain * nsamp);
  const double model = g.DetElemNoise(D, alpha, beta, PsgMeasureEqualiserIndex());
  *noise = model;
  p.sigma = model;
  // The correction is applied only for detector group 0, or when there is no monochromator.
  if (m == nullptr || m->CurDetGroup == 0)
    DasEqCorrectPair(PsgMeasureEqualiserIndex(), p.gains.gainindex, D, &alpha, &beta, hn, F,
                     b.fbuf);
  p.fcWork[1].alpha = p.fcCor[1].alpha = alpha;
  p.fcWork[1].beta = p.fcCor[1].beta = beta;
  RawPoint_SetExtra(p, sigma, beta);

  int result = status;
  // The auxiliary detector uses its own card, step and offset from Aux1 and the gain of its own
  // card. Its noise replaces the caller's only when larger, so the worse of the two detectors is
  // reported.
  if (aux1 != 0) {
    const int a = card(aux1), t = step(aux1), q = std::min(offset(aux1), t - 1);
    const double again = b.cardRecs[static_cast<std::size_t>(a)].gain;
    result = Harmonics_ComputeNormalized(h, s.work, again != 0 ? again : 1.0, g.HarmonicList, q, t,
                                         b.spMaxFraction, 0);
    const Complex rh2 = raw(q, hn), rF2 = raw(q, F), nF2 = norm(q, F), nh2 = norm(q, hn);
    const double D2 = std::hypot(rh2.re, rh2.im);
    const double M2 = std::hypot(norm(q, K).re, norm(q, K).im);
    const double auxNoise = g.DetElemNoise(D2, nF2.re, nF2.im, PsgMeasureEqualiserIndex());
    if (auxNoise > *noise) *noise = auxNoise;
    RawPoint& p2 = SecondRawPoint();
    RawPoint_SetBuffer(p2, hn, b.fbuf, p.revs, q, t, p.startpos);
    RawPoint_SetFc(p2, 0, hn, rh2.re, rh2.im, nh2.re, nh2.im);
    RawPoint_SetFc(p2, 1, F, rF2.re, rF2.im, nF2.re, nF2.im);
    RawPoint_SetMainHarmonic(p2, F, 2 * rF2.re, 2 * rF2.im, nF2.re, nF2.im, F, 2 * rF2.re,
                             2 * rF2.im, nF2.re, nF2.im);
    // The extra harmonic and DCDC are those of the main detector; only the reference magnitude
    // belongs to this one.
    RawPoint_SetRefs(p2, extra, DCDC, M2, M2);
  }
  return result;
}

// ---- the low-level acquisition ----

int DasSnapRevs(int revs, int cycle, int snap) {
  cycle = std::max(cycle, 1);
  if (snap == 0 || revs < 2) return revs;
  return std::max(cycle, cycle * static_cast<int>(revs / static_cast<double>(cycle) + 0.5));
}

int LowLevelAcquire(DetChannel& channel, int revs, int nValues, std::vector<double>* values) {
  PSG_Class& g = *CurrentPsg();
  const int nSamples = g.Timing.nscan;
  // AcqTakeFinish picks the returned values out of the samples, so no more can be asked for than
  // there are samples.
  if (nSamples >= 0) nValues = std::clamp(nValues, 0, nSamples);
  const bool simulated = BufferSimulatorActive();
  if (PsgMeasureOffline() && !simulated) {
    WaitWithMessages(0);
    if (values != nullptr) {
      values->resize(static_cast<std::size_t>(nValues));
      // Offline without the buffer simulator the values are random noise about 0 that falls with
      // the root of the revolutions: a width of 100 for 1 revolution and 50 for 4.
      const double sigma = 100.0 / std::sqrt(std::max(revs, 1));
      for (double& v : *values) v = RandGauss(0, sigma);
    }
    return 0;
  }
  if (SysInitFlagsHave(0x0F0F) == 0) return NotMeasured();
  // A channel that could not be prepared ends the reading: as not measured when notinitall() is
  // nonzero, otherwise with 0 and the points left as they are.
  if (DetChannel_Prepare(channel, &revs) != 0) return notinitall() != 0 ? NotMeasured() : 0;
  if (values == nullptr) nValues = 0;
  // The channel preparation receives the count by address, so the limit and the rounding come
  // after it and before the timeout, which must fit the count actually sent.
  revs = std::max(revs, 1);
  revs = DasSnapRevs(revs, g.Timing.rev_cycle, channel.snapToCycle);
  AcqBuffersReset();
  const bool v6257 = HardVer6257.load() != 0;

  channel.revsUsed = revs;
  const int timeout = DasTimeoutMs(revs, g.Timing.buf_ms);
  const double t1 = FileTimeMs() - ProgramStartTimeMs();
  Cur().time1 = SecondRawPoint().time1 = t1;
  // The simulator branch leaves before CommandStart, so it never takes the link.
  if (simulated) return AcqSimulated(channel, revs, nValues, values);

  CommandStart(kAcqCode, 0);
  SendShort(kAcqCode);
  SendShort(revs);
  SendShort(nSamples);
  if (v6257) DasTestPatternSend();
  // The reply holds eight-byte values: 1000 samples at a point factor of 1 need 8000 bytes, plus
  // the header and the bookkeeping arrays.
  const int size = DasReplyBookkeepingBytes() + AcqReplyPointFactor.load() * nSamples * 8 +
                   AcqReplyHeaderBytes.load();
  const int sent = SendCmd(timeout, size);
  return AcqReplyTake(channel, sent, nValues, values, true);
}

// Clears what the previous reading left. The receiving loops run over the sizes set here, so this
// call must come before AcqReplyTake or AcqSimulated and after the scan length is settled.
void AcqBuffersReset() {
  PSG_Class& g = *CurrentPsg();
  AcqBlock& b = g.Acq;
  AcqScratch& s = Scratch();
  const int nSamples = std::max(g.Timing.nscan, 0);
  b.samples.resize(static_cast<std::size_t>(nSamples));
  for (RawGainRec& r : s.cards) r = RawGainRec{};
  for (RawGainRec& r : b.cardRecs) r = RawGainRec{};
  for (RawCardRec& r : b.slotRecs) r = RawCardRec{};
  std::fill(std::begin(s.cardMap), std::end(s.cardMap), 0);
  std::fill(std::begin(s.status), std::end(s.status), 0);
  s.rawSamples.assign(HardVer6257.load() != 0 ? static_cast<std::size_t>(nSamples) : 0, 0.0);
}

// Unpacks the reply field by field. Each receive takes the next item off the link, so the order is
// the layout of the reply, and values that are not needed are still received. The version flags
// decide which blocks are present.
int AcqReplyTake(DetChannel& channel, int sent, int nValues, std::vector<double>* values,
                 bool holdingLink) {
  PSG_Class& g = *CurrentPsg();
  AcqBlock& b = g.Acq;
  AcqScratch& s = Scratch();
  const bool v6252 = HardVer6252.load() != 0, v6257 = HardVer6257.load() != 0,
             v6258 = HardVer6258.load() != 0;
  const int status = RecvShort() & 0xFFFF;
  for (int j = 0; j < 4; ++j) s.cards[static_cast<std::size_t>(j)].oload = RecvShort();
  s.status[0] = s.status[1] = s.cards[0].oload;
  s.status[2] = s.cards[1].oload;
  if (v6258) DasBufInfo_Read(DasBufInfoCurrent());
  const int startpos = RecvShort();
  const double gain0 = RecvDouble();
  const int gi = RecvShort();
  RecvDouble();
  // Up to here there is one gain for the reading, so all four records get it; the HardVer6257
  // block further down replaces it with a gain for each card.
  for (RawGainRec& r : s.cards) {
    r.gain = r.gain_s1 = gain0;
    r.gainindex = r.gain_is1 = gi;
  }
  // The controller sends these as scaled integers: 50000000 at 1e-8 is 0.5, and the DC group uses
  // 1e-6.
  channel.A2 = RecvLong() * 1e-8;
  channel.B2 = RecvLong() * 1e-8;
  channel.noiseA = RecvLong() * 1e-8;
  channel.noiseB = RecvLong() * 1e-8;
  channel.DC = RecvLong() * 1e-6;
  channel.chop2A = RecvLong() * 1e-6;
  channel.dcA = RecvLong() * 1e-6;
  channel.dcB = RecvLong() * 1e-6;
  channel.slotStep = RecvShort();
  const int k = RecvLong();
  // The samples arrive summed over k revolutions and are stored as averages; a count below 1
  // leaves them unscaled.
  const double scale = k < 1 ? 1.0 : 1.0 / k;
  for (double& v : b.samples) v = RecvDouble() * scale;
  if (v6252) GetExtraHarmonics(channel);
  if (v6257) {
    for (double& v : s.rawSamples) v = RecvDouble();
    RecvLong();
    for (int& v : s.cardMap) v = RecvLong();
    RecvLong();
    for (RawGainRec& r : s.cards) {
      for (int i = 0; i < 4; ++i) RecvLong();
      r.gain = r.gain_s1 = RecvDouble();
      r.gainindex = r.gain_is1 = RecvLong();
      for (int i = 0; i < 3; ++i) RecvLong();
    }
    for (int i = 0; i < 13; ++i) s.status[i] = RecvLong();
  }
  const DasBufInfo& bi = DasBufInfoCurrent();
  if (v6258) {
    ReadArray("StartPulse", bi.startPulseDoStatus, bi.startPulseAlloc, b.startPulse, nullptr);
    ReadArray("PhWh1", bi.phWh1Enable, bi.phWh1Alloc, b.phWh1, &b.phWh1Stat);
    ReadArray("PhWh2", bi.phWh2Enable, bi.phWh2Alloc, b.phWh2, &b.phWh2Stat);
  }
  // The link is given back only when the whole reply is read, and before AcqTakeFinish, because
  // AuxAcquire starts a command of its own there. A caller that passes false ends its command
  // itself.
  if (holdingLink) CommandEnd();
  return AcqTakeFinish(channel, AcqReceived{sent, status, startpos, k}, nValues, values);
}

int AcqSimulated(DetChannel& channel, int revs, int nValues, std::vector<double>* values) {
  PSG_Class& g = *CurrentPsg();
  AcqBlock& b = g.Acq;
  AcqScratch& s = Scratch();
  WaitWithMessages(0);
  SimAcquisition& sim = s.sim;
  if (!ports::Hardware().SimulatorAcquire(revs, std::max(g.Timing.rev_cycle, 1), &sim))
    return NotMeasured();
  const int k = std::max(sim.coadd, 1);
  const std::vector<double>& buffer = sim.buffer;
  const std::size_t n = std::min(buffer.size(), b.samples.size());
  for (std::size_t i = 0; i < n; ++i) b.samples[i] = buffer[i] / k;
  // A simulated buffer that is shorter than the scan is filled up with zeros, and a longer one is
  // cut.
  std::fill(b.samples.begin() + static_cast<std::ptrdiff_t>(n), b.samples.end(), 0.0);
  const std::size_t cards = std::min(s.cards.size(), sim.cards.size());
  for (std::size_t j = 0; j < cards; ++j) {
    RawGainRec& r = s.cards[j];
    r.gain = r.gain_s1 = sim.cards[j].gain;
    r.gainindex = r.gain_is1 = sim.cards[j].gainindex;
    r.oload = sim.cards[j].overload != 0 ? 1 : 0;
  }
  // Slots the simulator does not list get -1, so AcqTakeFinish leaves their records at the reset
  // state.
  for (std::size_t j = 0; j < 4; ++j) s.cardMap[j] = j < sim.order.size() ? sim.order[j] : -1;
  const Mono_Class* m = CurMono;
  channel.slotStep = m != nullptr ? (m->Dual >> 2) & 0x1F : 0;
  // No controller: no bookkeeping arrays and no harmonics of its own.
  b.startPulse.clear();
  b.phWh1.clear();
  b.phWh2.clear();
  b.phWh1Stat = b.phWh2Stat = 0;
  channel.A2 = channel.B2 = channel.noiseA = channel.noiseB = 0;
  channel.DC = channel.chop2A = channel.dcA = channel.dcB = 0;
  // Stands in for the link's answer: nothing sent, status accepted and start position 0, so the
  // common ending needs no separate path.
  return AcqTakeFinish(channel, AcqReceived{0, kStatusAccepted, 0, k}, nValues, values);
}

// Common ending of real and simulated readings. Each stage uses the one before: gains are split
// before the records are copied to the slots, the records feed the raw points, and the points'
// gain and revolutions feed ReduceHarmonics.
int AcqTakeFinish(DetChannel& channel, const AcqReceived& in, int nValues,
                  std::vector<double>* values) {
  PSG_Class& g = *CurrentPsg();
  AcqBlock& b = g.Acq;
  AcqScratch& s = Scratch();
  const int nSamples = g.Timing.nscan;
  Mono_Class* m = CurMono;
  const bool v6252 = HardVer6252.load() != 0, v6257 = HardVer6257.load() != 0,
             v6258 = HardVer6258.load() != 0;
  const int dual = m != nullptr ? m->Dual : 0;
  const int c = (dual >> 8) & 3;
  RawPoint& p1 = Cur();
  RawPoint& p2 = SecondRawPoint();
  const int sent = in.sent, status = in.status, startpos = in.startpos, k = in.coadd;
  const DasBufInfo& bi = DasBufInfoCurrent();

  b.spMaxIndex = b.spCount = b.spMaxValue = 0;
  b.spMaxFraction = 0;
  // Finds the strongest start pulse and its place as a fraction of the array: the peak at index 50
  // of 200 gives 0.25. Entries below 1 are not counted, and of equal peaks the first wins.
  // ReduceHarmonics passes the fraction to the harmonic computation.
  if (v6258 && bi.startPulseDoStatus != 0 && bi.startPulseAlloc >= 1 && !b.startPulse.empty()) {
    for (std::size_t i = 0; i < b.startPulse.size(); ++i) {
      const int v = b.startPulse[i];
      if (v < 1) continue;
      ++b.spCount;
      if (v > b.spMaxValue) b.spMaxValue = v, b.spMaxIndex = static_cast<int>(i);
    }
    b.spMaxFraction = static_cast<double>(b.spMaxIndex) / static_cast<double>(b.startPulse.size());
  }
  const double t2 = FileTimeMs() - ProgramStartTimeMs();
  p1.time2 = p2.time2 = t2;
  for (RawGainRec& r : s.cards) g.GainSplit(r);
  // Slot j takes the record its map entry names: a map of 2, 0, -1, -1 gives slot 0 record 2 and
  // slot 1 record 0 and leaves the others reset. When no map was received, the zeros from
  // AcqBuffersReset give each slot record 0.
  for (int j = 0; j < 4; ++j)
    if (s.cardMap[j] >= 0 && s.cardMap[j] < 4)
      b.cardRecs[static_cast<std::size_t>(j)] = s.cards[static_cast<std::size_t>(s.cardMap[j])];
  for (int j = 0; j < 4; ++j) {
    RawCardRec& r = b.slotRecs[static_cast<std::size_t>(j)];
    r.card = s.cardMap[j];
    if (m != nullptr && r.card >= 0 && r.card < 4) {
      r.detgrp = m->CardGroup[r.card];
      r.detelem = m->CardElement[r.card];
    }
    if (m != nullptr) r.mux = m->CardMux[j];
    r.oload = b.cardRecs[static_cast<std::size_t>(j)].oload;
    r.gain = b.cardRecs[static_cast<std::size_t>(j)].gain;
  }
  if (!b.samples.empty()) {
    for (std::size_t l = 0; l < 4; ++l) {
      RawCardRec& r = b.slotRecs[l];
      double lo = 0, hi = 0, sum = 0;
      std::size_t count = 0;
      // The four slots are interleaved in the buffer, so slot l owns samples l, l + 4, l + 8 and
      // so on.
      for (std::size_t i = l; i < b.samples.size(); i += 4, ++count) {
        const double v = b.samples[i];
        // The first sample sets both limits; starting from 0 would give a signal that stays
        // positive a false minimum of 0.
        lo = count == 0 ? v : std::min(lo, v);
        hi = count == 0 ? v : std::max(hi, v);
        sum += v;
      }
      r.minval = lo, r.maxval = hi, r.meanval = count > 0 ? sum / static_cast<double>(count) : 0;
      RawCardRec_PercentFullScale(r, g.DasLo, g.DasHi, g.DetLo, g.DetHi);
    }
  }
  const int hn = g.HarmonicNorm;
  const double fbuf = g.Timing.fbuf;
  RawPoint_SetGains(p1, b.cardRecs[0]);
  RawPoint_SetExtra(p1, channel.noiseA, channel.noiseB);
  RawPoint_SetBuffer(p1, hn, fbuf, k, 0, channel.slotStep, startpos);
  RawPoint_SetPw(p1, 0, 0);
  b.fbuf = fbuf;
  RawPoint_SetGains(p2, b.cardRecs[1]);
  RawPoint_SetExtra(p2, channel.noiseA, channel.noiseB);
  RawPoint_SetBuffer(p2, hn, fbuf, k, 1, 2, startpos);
  RawPoint_SetPw(p2, 0, 0);
  // The stored background of this configuration comes off the harmonic
  // data (none is stored until a background is measured).
  g.harmonicData.fbuf = fbuf;
  g.BackgroundSubtract(g.harmonicData);
  if (values != nullptr) {
    values->resize(static_cast<std::size_t>(nValues));
    if (nValues == nSamples) {
      std::copy(b.samples.begin(), b.samples.end(), values->begin());
    } else if (nValues == 1) {
      // One value: the middle sample (the spacing would divide by zero).
      (*values)[0] = b.samples[b.samples.size() / 2];
    } else {
      for (int u = 0; u < nValues; ++u) {
        // Spreads the values evenly with both ends included: 3 values from 9 samples take samples
        // 0, 4 and 8.
        const long j = std::lround(u * (nSamples - 1.0) / (nValues - 1.0));
        (*values)[static_cast<std::size_t>(u)] = b.samples[static_cast<std::size_t>(j)];
      }
    }
  }
  int result = 0;
  if (!v6257) {
    // The controller's own harmonics are kept as received first, because the correction below
    // changes A2 and B2 in place.
    channel.A2raw = channel.A2, channel.B2raw = channel.B2, channel.DCraw = channel.DC;
    if (m == nullptr || m->CurDetGroup == 0)
      DasEqCorrectPair(PsgMeasureEqualiserIndex(), CurPoint_GainIndex(), channel.DC, &channel.A2,
                       &channel.B2, hn, g.HarmonicF, fbuf);
    CurPoint_SetFc(channel.DC, channel.A2, channel.B2);
    channel.noise1rv =
        g.DetElemNoise(channel.DC, channel.A2, channel.B2, PsgMeasureEqualiserIndex());
    p1.sigma = channel.noise1rv;
    CurPoint_SetFc(channel.DC, channel.A2, channel.B2);
    result = s.cards[static_cast<std::size_t>(c)].oload;
  }
  // Comes before the auxiliary reading and the reduction, so a lost link marks both points as not
  // measured and starts no further command.
  if (RemoteLostCheck(sent, status, 0) == 0) return NotMeasured();
  if (s.status[0] == kAcqStorageMissing || s.status[1] == kAcqStorageMissing) {
    ShowErrorBoxLogged(
        "Low-level acquisition storage is not properly allocated.\nContact Brindel Co. or a "
        "representative.");
    // This bit lies within the 0x0F0F mask that LowLevelAcquire tests before a reading.
    SysInitFlagRmv(0x800);
  }
  if (AcqErrorSuppress.load() == 0 && s.status[2] == kAcqTimedOut) {
    // The timeout is counted even when its report is turned off; only AcqErrorSuppress stops the
    // count as well.
    ++AcqErrorCount;
    if (AcqErrorReport.load() != 0) {
      ShowErrorBoxLogged(
          "Low-level data acquisition timed out. #2\nTry re-initializing hardware.\n If problem "
          "returns, contact Brindel Co. or a representative.");
      SysInitFlagRmv(0x800);
    }
  }
  if (!v6257) result |= AuxAcquire(channel, nSamples, s.cards);
  if (!v6252) ExtraHarmonicsExchange(channel);
  // The harmonic list of the reduction: DC, the reference, the second
  // reference and the analyser harmonic (and the extra one).
  g.HarmonicList.clear();
  // Negative harmonics are left out and repeats dropped: 0, 4, 4, 8, -1 gives 0, 4, 8 with 8 as
  // the highest. Since 0 is always in the list, it is never empty when the highest is taken.
  for (int f : {0, hn, g.HarmonicK, g.HarmonicF, g.HarmonicX})
    if (f >= 0 &&
        std::find(g.HarmonicList.begin(), g.HarmonicList.end(), f) == g.HarmonicList.end())
      g.HarmonicList.push_back(f);
  const int highest = *std::max_element(g.HarmonicList.begin(), g.HarmonicList.end());
  // Must precede ReduceHarmonics, which reads one row per sample offset; the two offset bits allow
  // 0 to 3, hence four rows.
  Harmonics_Prepare(g.Harm, highest, 4, nSamples, g.HarmonicList);
  g.Harm.hnorm = hn;
  double noise = 0;
  if (ReduceHarmonics(channel, s.cards, &noise) == kAcqNotMeasured) {
    channel.result = kAcqNotMeasured;
    return kAcqNotMeasured;
  }
  // With HardVer6257 the overload flags come from ReduceHarmonics; otherwise result already holds
  // those of the main card and of AuxAcquire.
  if (v6257) result = channel.result;
  channel.result = result;
  channel.noise1rv = noise;
  RawPoint_SetCard(p1, b.slotRecs[0]);
  MonoFields(p1);
  Positions(p1, g);
  RawPoint_SetCard(p2, b.slotRecs[1]);
  MonoFields(p2);
  Positions(p2, g);
  return result;
}

// Runs a second acquisition for the auxiliary detector when Aux1 is set and returns the overload
// word of its card. It does nothing and returns 0 with HardVer6257, offline, before initialisation
// or without a monochromator.
int AuxAcquire(DetChannel& channel, int count, std::vector<RawGainRec>& cards) {
  Mono_Class* m = CurMono;
  if (HardVer6257.load() != 0 || notinitall() != 0 || m == nullptr || PsgMeasureOffline()) return 0;
  if (m->Aux1 == 0 && m->Aux2 == 0) return 0;
  channel.auxNoise = 0;
  int result = 0;
  if (m->Aux1 != 0) {
    PSG_Class& g = *CurrentPsg();
    const int w = m->Aux1;
    const int c = std::clamp((w >> 8) & 3, 0, 3), st = (w >> 2) & 0x1F, o = w & 3;
    CommandStart(kAcqCode, 0);
    SendShort(kAcqCode);
    // The negative number in the revolutions' place carries the detector word. The mask keeps
    // offset, step and card and drops bit 7: 0x109 is 265 and is sent as -6265.
    SendShort(-6000 - (w & 0x37F));
    SendShort(count);
    const int size = AcqReplyHeaderBytes.load() + count * AcqReplyPointFactor.load() * 8 +
                     (HardVer6258.load() != 0 ? kDasBufInfoBytes : 0);
    SendCmd(130, size);
    RecvShort();
    // All four overload words have to be read to reach the fields behind them, but only the one of
    // the auxiliary card is kept.
    for (int j = 0; j < 4; ++j) {
      const int v = RecvShort();
      if (j == c) result = v;
    }
    if (HardVer6258.load() != 0) DasBufInfo_Read(DasBufInfoCurrent());
    RecvShort();
    // Only this card's record changes; the caller's list then carries the auxiliary gain into
    // ReduceHarmonics.
    RawGainRec& r = cards[static_cast<std::size_t>(c)];
    channel.auxGain = r.gain = r.gain_s1 = RecvDouble();
    r.gainindex = r.gain_is1 = RecvShort();
    RecvDouble();
    const double a2 = RecvLong() * 1e-8, b2 = RecvLong() * 1e-8;
    channel.aux3 = RecvLong() * 1e-8;
    channel.aux4 = RecvLong() * 1e-8;
    const double dc = RecvLong() * 1e-6;
    channel.auxDC2 = RecvLong() * 1e-6;
    channel.aux5 = RecvLong() * 1e-6;
    channel.aux6 = RecvLong() * 1e-6;
    RecvShort();
    const int k = RecvLong();
    const double scale = k < 1 ? 1.0 : 1.0 / k;
    std::vector<double>& aux = Scratch().auxSamples;
    aux.resize(static_cast<std::size_t>(std::max(count, 0)));
    int counter = 0;
    for (int i = 0; i < count; ++i) {
      const double v = RecvDouble();
      if (counter == o && static_cast<std::size_t>(i) < aux.size())
        aux[static_cast<std::size_t>(i)] = v * scale;
      ++counter;
      if (counter >= st) counter = 1;
    }
    channel.auxA2 = channel.auxA2raw = a2;
    channel.auxB2 = channel.auxB2raw = b2;
    channel.auxDC = channel.auxDCraw = dc;
    CommandEnd();
    channel.auxNoise = g.DetElemNoise(dc, a2, b2, PsgMeasureEqualiserIndex());
    // The channel keeps the larger of the two noise values.
    if (channel.auxNoise > channel.noise1rv) channel.noise1rv = channel.auxNoise;
  }
  // Configures the acquisition for the main detector word again after the auxiliary one; this also
  // happens when only Aux2 is set and no auxiliary reading was made.
  DasConfigure(m->Dual);
  return result;
}
