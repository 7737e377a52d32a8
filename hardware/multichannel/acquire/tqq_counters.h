// The three timing counters of the multichannel family's acquisition: the
// divisors in force and those the configuration set up ([RCE] timing words
// ctr0, ctr1, ctr2); the acquisition set-up of the initialisation sets
// both, "counterset" changes those in force.
#pragma once

#include <array>

struct TqqCounterRecord {
  std::array<long, 3> now{};
  std::array<long, 3> cnf{};
};
extern TqqCounterRecord TqqCounters;

// Both triples from the configuration's timing words (the set-up sent
// them to the controller).
void TqqCountersFromTiming();
