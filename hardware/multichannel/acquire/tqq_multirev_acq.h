// The multi-revolution acquisition path (TqqIntrNum -1): the controller
// returns per block and channel sums over the revolutions (0xB035, 0xB034);
// the program averages them, takes out the dark offsets and converts them
// with the multi-revolution record.
#pragma once

#include <cstdint>

// The channel table of the path and its selection (as TqqSelectChannels);
// 0.
int MultiRevSelectChannels(int selection, const std::uint8_t* enabled);
// The start tick of the record.
void MultiRevMarkStart();
// Sizes the record for blocks, acquired channels, spins and basis count.
void MultiRevSetupForAcquisition(int blocks, int acquired, int spins, int basis);
// Moves a row's Fourier coefficients into the generator's tables (with
// copy, into the zone copy too) and normalises them.
void TqqMultiRevLoad(const double* fc, int copy);
// One row's acquisition: kTqqAcqValid when its data are in, 0 on failure,
// 1 in the family's simulation mode.
int Tqq_GetData(int row, int revs);
