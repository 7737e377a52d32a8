// The monitoring procedures: instrument quantities that are not spectra,
// recorded point by point into the current experimental set (one "E" point
// each, "Et" in transmission) so that they can be graphed, saved and fitted
// like measured data. Each runs on its caller's thread until the hardware
// cancel flag is set, keeping the window alive through its waits.
//   DasCardMonitoring: the multiplexer inputs of the current detector card,
//     one point per input and pass (wavelength 5000 + input: DC, M0, MQ,
//     gain).
//   IoCardMonitoring: the controller's digital input bits, one point per
//     bit and pass (5000 + bit: the state plus 0.005 x bit).
//   GlowbarMonitoring ("glowbar"): the voltage and current channels of a
//     glowbar supply on the multiplexer at a fixed cycle, the raw points
//     (5000 + channel, not enabled) and per odd channel the pair point
//     (4000 + channel: power, current, voltage, resistance), with a time
//     origin kept in hardware.cnf [Glowbar] "starttime" across runs and a
//     numbered file saved after every cycle.
//   FilterHomeMap ("movefilter"): homes the monochromator's filter wheel
//     (with a new home constant), moves it, or maps the signal at a
//     wavelength against the wheel's position over whole turns counted from
//     the bare home sensor (a point per position: DC, stamp the motor steps).
// A measurement that is not measured (a lost link) ends the run with its
// message: a dead link never turns into points or into a loop without end.
#pragma once

// Revolutions per measurement, the wait after each pass (ms) and the
// multiplexer inputs (clamped to 0..7).
void DasCardMonitoring(int revolutions, int waitMs, int firstMux, int lastMux);
// The wait after each pass (ms) and the bits (clamped to 0..127).
void IoCardMonitoring(int waitMs, int firstBit, int lastBit);
// Revolutions per measurement, the cycle (seconds) and the multiplexer
// inputs; the remote options "resettime=", "savefile=", "revs=" and
// "mincycletime=" while a remote command runs.
void GlowbarMonitoring(int revolutions, double cycleSeconds, int firstMux, int lastMux);
// The remote "glowbar": GlowbarMonitoring(15, 60, 0, 7) with the options;
// "OK" once cancelled, or the refusal of a bad option (nothing measured).
void DDE_Glowbar();

// "movefilter" with its options ("home", "homeconst=", "mapwvl=", "npts=",
// "revs=", "turns=", "x=", "f=", "filter="); "OK", or the refusal of a bad
// option (nothing moved).
void FilterHomeMap();
