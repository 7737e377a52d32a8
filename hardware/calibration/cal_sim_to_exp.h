// The calibration points as sample data: after a system calibration the
// stored points of one detector and Psi/Delta slot (those of the first
// point) are reduced like a measured point and recorded into experimental
// data set 0, so that the calibration sample can be analysed like measured
// data. SimToExp reduces them all, first by N/C/S and then as a Mueller
// matrix; simYD reduces each polarizer zone alone and both together. Both
// work on the generator's working points and put the full calibration
// array back at the end, and give the generator back the sample type and
// retarder mode it measures with.
#pragma once

class PSG_Class;

// The zone, minus and plus results of simYD: Psi, its error, Delta, its
// error (errors -1 while a pass has not run).
struct SimYDResults {
  double zone[4] = {}, minus[4] = {}, plus[4] = {};
};

// All matching points: the N/C/S result (theta code 2) and the Mueller
// matrix's (theta code 3) appended to experimental data set 0, which
// becomes the current set; "expsave=" of the running command saves it.
void SimToExp(PSG_Class& psg, int pts, double span, int simyd);

// The three passes; record not 0 appends their results to data set 0
// (theta codes 0, +1, -1).
SimYDResults simYD(PSG_Class& psg, int record);

// The azimuths (polarizer minus Ps) nearest to +target and -target among
// the given ones, target the calibrated Psi clamped to 15..75; 99999 when
// none. Ties keep the earlier azimuth.
struct SimYDPair {
  double plus = 99999, minus = 99999;
};
double SimYDTarget(double psi);
void SimYDNearer(double a, double target, SimYDPair* pair);
// True when the azimuth belongs to the pass around centre (within 1 degree).
inline bool SimYDWithin(double a, double centre) { return a - centre < 1 && centre - a < 1; }
