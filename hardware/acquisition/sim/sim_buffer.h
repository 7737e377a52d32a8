// The buffer-level instrument simulator: stands in for the acquisition
// cards in full-buffer simulation and produces, sample by sample, the raw
// buffers the cards would deliver for the current optical state (source
// intensity per channel, chopper waveform, the generator's modulation,
// preamplifier scaling, noise, filter chain, A/D conversion with auto-gain
// and overload counting). One global object, simbuffer.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "hardware/acquisition/chopper_model.h"
#include "hardware/acquisition/das_timing.h"
#include "hardware/acquisition/sim/sim_card.h"
#include "hardware/psg/det_model.h"
#include "hardware/psg/psg_records.h"

// One recorded intensity: wavelength (Angstrom), the three slit widths it
// was measured at, the raw value, and the intensity in nA.
using SimRtPoint = std::array<double, 6>;
// By detector group, element, grating (third index) and polarisation table
// (0 "pT" polarizer 0 deg, 1 "sT" 90 deg, 2 "uT" 45 deg), entries ordered by
// wavelength.
using SimRtTable = std::vector<std::vector<std::vector<std::vector<std::vector<SimRtPoint>>>>>;
using DigitalFilterTable = std::vector<std::vector<DigitalFilter>>;

struct SimBuffer : DasTiming {
  SimBuffer();
  ChopperModel chopper;
  std::vector<double> buffer;  // interleaved cards, nscan long
  double sim_time = 0;         // buffers since start
  SimRtTable intensity_db;
  std::vector<SimCard> cards;
  std::vector<int> dasorder;  // card per slot; -1 none
  PreampTable druxsim_preamp_db;
  FilterTable filter_models;
  DigitalFilterTable filter_db;
  int oversampAD = 1;
  int opt_calc_model = 0;  // stored and copied only
  int filter_model = 2;    // 0 "LP0+Gain+DiruzodFilter", 1 "LP0+Gain Only", 2 "Digital"
  int max_coadd = 2;       // 0 "All", 1 "Rev_Cycle", 2 "One only"
  int noise_thermal = 1, noise_shot = 1, noise_modulation = 1, noise_quantization = 1;
  int source_model = 2;  // 0 "Constant Flux", 1 "Constant Chop", 2 "Intensity DataBase"
  double nAmps = 1.0;
  double chop_sig = 1.0;
  double pol = 0;
  double wvl = 5000;
  double slits[3] = {200, 2000, 2000};
  int light_blocked = 0;
  int grating = 0;
  std::vector<PsgTerm> psg_terms;
  // Nonzero: psg_terms are the caller's and SimBuffer_PsgTermsUpdate leaves
  // them (the controller simulator gives the terms of its own sample, as no
  // generator of its process measures it).
  int psg_terms_held = 0;
};

// The global simulator, simbuffer: built on its first use (thread-safe), not
// at the start of every program that links it, since its set-up samples the
// chop waveform (under the sanitizers a third of a test program's start, in
// programs that mostly never simulate a buffer).
SimBuffer& SimBufferGlobal();
#define simbuffer (SimBufferGlobal())

// ---- engine ----
int SimBuffer_SetOpticalState(SimBuffer& sb, double pol, double wvl, int grating, double s0,
                              double s1, double s2, int light_blocked);
// Fills buffer with revolutions co-added revolutions; the co-add mode may
// round revolutions down (written back); advances sim_time; 0.
int SimBuffer_SimulateBuffers(SimBuffer& sb, int& revolutions, int cycle);
int SimBuffer_CardSignals(SimBuffer& sb);
int SimBuffer_IntensityLookup(const SimBuffer& sb, int grp, int elem, int grating, double wvl,
                              const double slits[3], double light_blocked, double& I0, double& I1,
                              double& I2);
int SimBuffer_SetGainTable(SimBuffer& sb, const std::vector<GainEntry>& table, int index);
int SimBuffer_SetCardOrder(SimBuffer& sb, const std::vector<int>& slots,
                           const std::vector<int>& groups);
int SimBuffer_SetCardElemMux(SimBuffer& sb, const std::vector<int>& elements,
                             const std::vector<int>& muxes);
int SimBuffer_Refresh(SimBuffer& sb);
int SimBuffer_LoadModels(SimBuffer& sb, const FilterTable& filters, const PreampTable& preamps);
int SimBuffer_ReloadSimulationModels(SimBuffer& sb);
int SimBuffer_Report(const SimBuffer& sb, std::string& text);
bool GainEntryEqual(const GainEntry& a, const GainEntry& b);

// ---- revolution synthesis ----
// 0, or -1 when the card has no signal buffer.
int SimBuffer_FillCard(SimBuffer& sb, int card, unsigned revolutions, int coadd, double nA,
                       const Preamp& pre);
int SimBuffer_ChopWaveform(const SimBuffer& sb, std::vector<double>& buf, int index, double t0,
                           int count);
int SimBuffer_PsgModulate(SimBuffer& sb, std::vector<double>& buf, int index, double t0, int count);
int SimBuffer_PsgTermsUpdate(SimBuffer& sb);
int SimBuffer_ScaleAndNoise(const SimBuffer& sb, std::vector<double>& buf, int index, int count,
                            double nA, const Preamp& pre, int coadd);
int SimBuffer_FilterChain(SimBuffer& sb, int card, double gain, int index, int count, int& last);

// ---- filter analysis ----
// Measures card 0's digital filter chain at harmonics 1 .. a of fbuf (a at
// least twice the blade harmonic) by driving it with cosines until its
// output is stationary, and logs each measured gain beside the chain's
// analytic response to diagnose.log; the gains (entry 0 unused) go to
// *gains when given. Card 0's signal buffers are overwritten. 0, or -1 when
// the filter has more stages than card 0 has signal buffers.
int SimBuffer_FilterAnalyze(SimBuffer& sb, int harmonics, std::vector<Complex>* gains = nullptr);

// ---- set-up and copy ----
int SimBuffer_Init(SimBuffer& sb);
int SimBuffer_SetDefaults(SimBuffer& sb);
int SimBuffer_BuildDigitalFilters(SimBuffer& sb);
SimBuffer& SimBuffer_Assign(SimBuffer& sb, const SimBuffer& src);

// ---- RT data file ("druxsim_rt.dat") ----
// Loads the recorded intensities into table; 0 when loaded, missing or
// without usable lines, -1 / -4 when the table or a cell cannot be sized
// (the table is then empty). s2 is the monochromator's middle slit (10000
// for a single-stage one).
int SimRtFileLoad(const SimBuffer& sb, const std::string& path, SimRtTable& table,
                  double s2 = 10000.0);
int RtTableResize(SimRtTable& table, int n0, int n1, int n2, int n3);
void RtTableClear(SimRtTable& table);
