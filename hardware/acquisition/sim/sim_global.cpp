// The simulator object of the run, apart so that only a program that uses
// it builds it (its set-up samples the chop waveform).
#include "hardware/acquisition/sim/sim_buffer.h"

SimBuffer simbuffer;
