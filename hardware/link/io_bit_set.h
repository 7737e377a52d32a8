// A condition over up to four digital bits with the state each must read:
// (bit1 and bit2 match, or bit3 strictly matches) and bit4 does not
// strictly match. A bit that is not used (-1), not reachable or not defined
// matches and never strictly matches. The outcome is cached for an age on a
// monotonic clock and can be debounced by re-sampling.
#pragma once

class IoBitSet {
 public:
  IoBitSet() = default;
  virtual ~IoBitSet() = default;

  void IoBitSetClear();
  // "%d %d %d %d %d %d": bit1 state1 bit2 state2 bit3 state3 from [section]
  // key (after a clear when reset); a missing or short key leaves what it
  // does not supply. The second form also reads "%d %d" bit4 state4 from key4.
  void IoBitSetConfig(int reset, const char* section, const char* key);
  void IoBitSetConfig4(int reset, const char* section, const char* key, const char* key4);
  int IoBitSetValid() const;
  // The raw condition, read from the hardware now.
  virtual int IoBitSetTest();
  // Through the cache: trueValue when it holds, else 0.
  int IoBitSetRead(int cacheOnly, double maxAgeMs, int debounce);
  // Makes the soft-switch bits of the set true (when write); the count of
  // soft-switch bits.
  int IoBitSetOutput(int write);

  int bit1 = -1, state1 = 1;
  int bit2 = -1, state2 = 1;
  int bit3 = -1, state3 = 1;
  int bit4 = -1, state4 = 0;
  int value = 0;
  int mustRead = 1;
  double lastRead = 0.0;  // monotonic milliseconds
  int samples = 5;
  int trueValue = 1;
};
