// How the acquisition is clocked: one master clock, three hardware counters,
// the counter that drives each of the four timing channels (A/D sampling,
// compensator, analyzer and chopper motors), the motor steps and driver
// divisors of each channel and the points per buffer; and the frequencies
// and per-buffer counts derived from them. The generator keeps one record
// for the real acquisition (filled from the timing keys of hardware.cnf);
// the simulator keeps its own.
#pragma once

struct DasTiming {
  double fclk = 1e6;   // master clock, Hz
  int nscan = 1200;    // A/D points per buffer
  int dmapts = 1200;   // points per DMA transfer
  int ctrcascade = 0;  // 1: counters cascaded (c0 = ctr0 x 10, c2 = ctr2b x ctr2a)
  int ctr0 = 1400;
  int ctr2a = 56;
  int ctr2b = 280;
  // Counter selector of each channel: 0 c0, 1 ctr2a, 2 c2, else unused
  // (the A/D channel takes c2 for any other value).
  int ctrad = 1;
  int ctrcomp = -1;
  int ctranl = 0;
  int ctrchop = 2;
  int divAD_sample = 1;        // at least 1
  int divAD_bin_lowlevel = 1;  // at least 1
  int compsteps = 0, anlsteps = 24, chopsteps = 200;
  int compdiv = 0, anldiv = 2, chopdiv = 2;
  int nblade = 30;
  int rev_cycle = 0;  // buffers after which the chopper phase repeats
  int sideband = 1;   // +1 or -1
  // Derived.
  int divAD = 0, divcomp = 0, divanl = 0, divchop = 0;
  int ticks_per_sample = 0;
  double fbuf = 0;  // buffers per second
  double fcomp = 0, fanl = 0, fchop = 0;
  double fblade = 0;
  double fAD_clk = 0, fAD_sample = 0, fAD_bin = 0;
  double buf_ms = 67.2;
  double comp_per_buf = 0, anl_per_buf = 0, chop_per_buf = 0, blade_per_buf = 0;
  // Settings of the rotating-compensator generator.
  int rcae_settings[3] = {0, 1, 1};
  // The word after the DMA points: 1 for control boxes other than 3, 6, -1.
  int dma_word = 0;
  int dostartpulse = 0;
  int startpulse_count = 0;
  bool operator==(const DasTiming&) const = default;
};

// Every default, then the derivation; 0.
int DasTiming_Init(DasTiming& t);
// Recomputes every derived field from the configured ones; 0. An incomplete
// chopper channel leaves rev_cycle as it was.
int DasTiming_Derive(DasTiming& t);
