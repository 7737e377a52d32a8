// The calibration stages of the multichannel generator when it keeps its
// constants in "tqq-cal.cnf" (the rotating-analyzer file configuration):
// the azimuths (types 0 and 1, with the fast path of type 0) and the
// per-channel electronics and polarisation-dependent sensitivity (types 2
// and up). Each returns 1 accepted and written, 0 rejected (the constants
// read back from the file).
#pragma once

int TqqFileCalAzimuths();
int TqqFileCalChannels();

// The fast path's global stage's parameters, cleared and added: the two
// azimuths shared, then each of the first `channels` channels' Psi and
// Delta, the channel list every channel in order.
void TqqFileFastGlobalParms(int channels);
