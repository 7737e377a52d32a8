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
// Every stored measurement m < nmeas of the series again: wheel angle and
// coefficients from its raw rows, reduced by the generator at the row's
// polarizer angle (with two zones row m + nmeas is the second zone, row m
// the first), into row m of psiDelRows, one value per selected channel in
// each of the nine blocks (wavelength, DC, psi, delta, N = cos 2psi,
// C = sin 2psi cos delta, S = sin 2psi sin delta, psi and delta errors).
// 0; -1 when the record is not allocated or its rows do not hold the
// series.
int Tqq_PsiDelProcessAll();
// One row's acquisition: kTqqAcqValid when its data are in, 0 on failure,
// 1 in the family's simulation mode.
int Tqq_GetData(int row, int revs);
