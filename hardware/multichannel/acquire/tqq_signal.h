// The multichannel family's "Signal" command: under a remote command one
// diagnostic query (sensor read-backs, a shutter, the DC offsets, dumps of
// every channel's DC or AC, the link timing, averaged intensities) or one
// measurement reported as Psi and Delta or Fourier coefficients; and the
// dark-offset measurement with the beam blocked.
#pragma once

int TqqSignal();
// Measures the dark offsets of every gain step with the shutters closed
// and keeps them ("rce-dc.cnf"); a shutter that does not close, or a
// measurement that fails, keeps the previous offsets. 1 done, 0 not.
int TqqDcOffsetCorrect(int revs);
