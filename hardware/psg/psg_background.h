// Storing a measured background: the generator's current harmonic record
// kept as a background set, which later acquisitions of the same
// configuration subtract.
#pragma once

class PSG_Class;

// The record stored in place of a stored set of the same configuration,
// else added; a record without values is not stored. 0.
int BackgroundStore(PSG_Class& g);
