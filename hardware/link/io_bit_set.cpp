/*
 * Evaluates a condition over configured input bits and keeps the outcome for later reads. The
 * configuration calls fill the bit and state pairs, the test reads the inputs, and the cached read
 * decides when that test runs again. The output path goes the other way and drives soft switches
 * towards the condition.
 */
#include "hardware/link/io_bit_set.h"

#include <cstdio>
#include <string>

#include "core/profile_files.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/soft_switches.h"
#include "platform/fd_io.h"

void IoBitSet::IoBitSetClear() {
  bit1 = bit2 = bit3 = bit4 = -1;
  state1 = state2 = state3 = 1;
  state4 = 0;
}

void IoBitSet::IoBitSetConfig(int reset, const char* section, const char* key) {
  if (reset != 0) IoBitSetClear();
  const std::string text = HardwareCnfGet(section, key, "");
  // Parsing stops at the first field that fails, so "5 0 7" sets bit1, state1 and bit2 and keeps
  // state2 as it was.
  std::sscanf(text.c_str(), "%d %d %d %d %d %d", &bit1, &state1, &bit2, &state2, &bit3, &state3);
}

void IoBitSet::IoBitSetConfig4(int reset, const char* section, const char* key, const char* key4) {
  IoBitSetConfig(reset, section, key);
  const std::string text = HardwareCnfGet(section, key4, "");
  std::sscanf(text.c_str(), "%d %d", &bit4, &state4);
}

int IoBitSet::IoBitSetValid() const { return bit1 >= 0 || bit2 >= 0 || bit3 >= 0 || bit4 >= 0; }

int IoBitSet::IoBitSetTest() {
  // With no bit configured this part is true and the other two are false, so the test gives 1;
  // IoBitSetValid tells such a set apart.
  const bool first = InputBitMatches(bit1, state1) != 0 && InputBitMatches(bit2, state2) != 0;
  const bool third = InputBitMatchesStrict(bit3, state3) != 0;
  const bool excluded = InputBitMatchesStrict(bit4, state4) != 0;
  return (first || third) && !excluded ? 1 : 0;
}

// Ages on a monotonic clock: a change of the time of day neither freezes
// the cache nor forces reads.
int IoBitSet::IoBitSetRead(int cacheOnly, double maxAgeMs, int debounce) {
  if (cacheOnly == 0) {
    const double now = static_cast<double>(platform::MonotonicMs());
    if (mustRead != 0 || now >= lastRead + maxAgeMs) {
      const int old = value;
      value = IoBitSetTest();
      if (debounce != 0 && value != old) {
        // An odd count rules out a tie: 4 becomes 5, and three equal readings then end the loop
        // early.
        samples = 2 * (samples / 2) + 1;
        int trues = 0, falses = 0;
        for (int i = 0; i < samples; ++i) {
          (IoBitSetTest() != 0 ? trues : falses) += 1;
          value = trues > falses ? 1 : 0;
          if (trues > samples / 2 || falses > samples / 2) break;
        }
      }
      mustRead = 0;
      lastRead = now;
    }
  }
  return value == 1 ? trueValue : 0;
}

int IoBitSet::IoBitSetOutput(int write) {
  int count = 0;
  const int bits[3] = {bit1, bit2, bit3};
  const int states[3] = {state1, state2, state3};
  for (int i = 0; i < 3; ++i) {
    if (IsLocalIoBit(bits[i]) == 0) continue;
    // The switch number is the bit number less 1000, so bit 1003 sets switch 3.
    if (write != 0) SoftSwitchSet(bits[i] - 1000, states[i]);
    ++count;
  }
  if (IsLocalIoBit(bit4) != 0) {
    SoftSwitchSet(bit4 - 1000, state4 != 0 ? 0 : 1);
    ++count;
  }
  if (count > 0) OutputBitChangeCheck(-1, 0, 0);
  return count;
}
