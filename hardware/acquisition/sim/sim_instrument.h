// The buffer simulator inside the offline instrument: what it takes of the
// monochromator and the current generator (optical state, timing, card
// order, gain table, detector models) and the simulated acquisition it
// hands the generator's low-level acquisition.
#pragma once
#include <mutex>
#include <string>

#include "core/hardware_port.h"
#include "hardware/acquisition/sim/sim_buffer.h"

// Held by every entry here: the simulator is one object of the run, and
// more than one thread may wait on the instrument (a remote command's
// runner, the monitors that keep the acquisition alive). Recursive, so that
// an entry reached again inside the synthesis cannot deadlock.
std::recursive_mutex& SimBufferLock();

// The instrument's optical state into the simulator: the generator's
// polarizer azimuth, the monochromator's wavelength (its stored one
// offline), grating, the slits 200 and the monochromator's two, and whether
// its filter wheel blocks the light; then revolutions (when positive) are
// added to the simulated time. 0.
int SimBuffer_TakeInstrumentState(SimBuffer& sb, int revolutions);
// The simulator follows the generator's timing (copied over its own and
// refreshed only when it differs) and the monochromator's buffer order
// (the card and slots of its Dual and Aux1 words, the cards' detector
// groups, elements and multiplexers). 0.
int SimBuffer_FollowInstrument(SimBuffer& sb);
// One simulated acquisition in the instrument's current state: a copy of
// the buffer, the co-add count and each card's gain, gain index and
// overload, and the card order. True.
bool SimBuffer_Acquire(SimBuffer& sb, int revs, int cycle, SimAcquisition& out);
// The initialisation's set-up of the simulator from the current generator:
// its timing and buffer order, its gain table with automatic gain (100),
// with reloadModels its detector models (preamplifiers and filters), and
// the recorded intensities of the RT file at path. 0.
int SimBuffer_InstrumentInit(SimBuffer& sb, bool reloadModels, const std::string& rtPath);
// The generator's gain table and the gain index (100: automatic) into the
// cards; the status text of the simulator after it took the instrument's
// state (its clock stands). 0.
int SimBuffer_InstrumentGain(SimBuffer& sb, int index);
int SimBuffer_InstrumentReport(SimBuffer& sb, std::string& text);
