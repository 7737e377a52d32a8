// Where a motor's home input changes state, on one or both axes at once,
// with sub-step precision and an estimate of the transition's width. The
// motor steps through the edge recording per sample its local position and
// the input state (a lead-in of w samples that must show the starting
// state, then the first pass until a running mean of w samples has crossed
// one half and w + 1 samples more), optionally revisits the samples to
// average the states over several passes, and hands each axis's profile to
// BasicMotor_Class::SensorEdgeEstimate. All moves are relative moves in the
// motor's local step coordinates (LocalMoveLash), so the motor's step
// counters are never disturbed, and the motor ends where it started.
#pragma once

class BasicMotor_Class;

// edge type -1: the input is active at the start and the edge is where it
// becomes inactive; 1 the other way. d1, d2: signed steps per sample (0
// leaves the axis out); w: lead-in samples and the running mean's window;
// n: the span handed to the estimator and revisited by later passes; e: a
// failed start is retried 2^e steps further back; limit: the highest sample
// index of the first pass. The outputs are preset to the local positions
// and -1. Result 0, or the sum of the failure codes: -1/-2 (edge type 1) or
// -4/-8 (edge type -1) axis 1/2 given up after six failed starts, -16/-32
// no crossing by limit, -64/-128 no estimate; -3 the motor is not
// registered, -4 it is known to be absent.
int SensorEdgeMeas(double* edge1, double* width1, double* edge2, double* width2, int passes,
                   int edgetype, BasicMotor_Class* motor, int d1, int d2, int w, int n, int e,
                   int limit);
