// The simulator object of the run, apart so that only a program that uses
// it links it. Built on first use: its set-up samples the chop waveform.
#include "hardware/acquisition/sim/sim_buffer.h"

SimBuffer& SimBufferGlobal() {
  static SimBuffer sb;
  return sb;
}
