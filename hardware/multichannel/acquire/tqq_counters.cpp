/*
 * Copies the configuration's three timing words into both counter triples at once.
 */
#include "hardware/multichannel/acquire/tqq_counters.h"

#include "hardware/multichannel/tqq/det_config.h"

TqqCounterRecord TqqCounters;

void TqqCountersFromTiming() {
  const RceDetConfig_Record& r = RceDetConfig;
  TqqCounters.now = TqqCounters.cnf = {r.ctr0, r.ctr1, r.ctr2};
}
