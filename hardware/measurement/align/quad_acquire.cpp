// The spectroscopic family's quad reading: one quad acquisition (0xB011)
// on the controller, every channel reduced to its dc level and the
// amplitude of one harmonic.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/harmonics.h"
#include "core/hardware_state.h"
#include "core/time_utils.h"
#include "fit/harmonic_fit.h"
#include "hardware/link/command_link.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/remote_check.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"

namespace {

// Sends a quad acquisition to the controller, reads the reply field by field and refines the four
// channels' dc and amplitude from the returned samples. ReadQuad is the entry: it runs QuadAcquire
// and copies the results to quad and quad2. The levels in the reply stay in place for a channel
// whose samples cannot be reduced.
constexpr int kQuadAcquireCode = 0xB011;

// The four channels' samples, kept for the run (the acquisition reuses them).
DoubleArray& QuadChannelSamples(int k) {
  static DoubleArray samples[4];
  return samples[k];
}

// The plain form's harmonic table. The PSG's own table is sized for the
// measurement's channels and may be unprepared before the first one; the
// quad reading keeps a table of its own with the PSG's scale instead.
Harmonics_Class& QuadHarmonics() {
  static Harmonics_Class table;
  return table;
}

}  // namespace

bool QuadRingSamples(const float* values, int m, int s, int o, long T, double scale,
                     DoubleArray* out) {
  // A start or an offset outside the ring would place samples outside the
  // array: such a reply is refused.
  if (m <= 0 || s < 0 || s > m || o < 0 || o > m || T < 0) return false;
  if (DoubleArrayResize(*out, static_cast<std::uint32_t>(m)) != 0) return false;
  // Positions up to c were summed q + 1 times and later ones q times, so each group has its own
  // averaging weight. With m=4, T=6, s=2, o=3, q and c are both 1: values[0] and values[1] go to
  // positions 2 and 3 with weight 1, values[2] and values[3] to 0 and 1 with weight 1/2.
  const long q = T > 0 ? (T - 1) / m : 0;
  const double w1 = 1.0 / static_cast<double>(q + 1);
  const double w0 = q + 1 > 1 ? 1.0 / static_cast<double>(q) : 0.0;
  int p = m - s;
  const int c = (m - s + o) % m;
  for (int i = 0; i < m; ++i) {
    if (p >= m) p -= m;
    (*out)[static_cast<std::size_t>(p)] = values[i] * (c < p ? w0 : w1) * scale;
    ++p;
  }
  // With less than one full pass only the first T positions hold samples; T = 0 leaves an empty
  // array.
  if (T < m) DoubleArrayResize(*out, static_cast<std::uint32_t>(T));
  return true;
}

// The return value is 0 on all paths; success is reported through lastOk.
int DruxAlignProcedure_Class::QuadAcquire() {
  lastOk = 1;
  samplesRead = 0;
  if (OfflineMode.load() != 0) {
    acqGain = gain = 1.0;
    for (int k = 0; k < 4; ++k) {
      status[k] = 0;
      amplitude[k] = 10.0;
      dc[k] = 0.0;
    }
    WaitWithMessages(500);
    return 0;
  }
  PSG_Class* psg = CurrentPsg();
  if (psg == nullptr) {
    lastOk = 0;
    return 0;
  }
  const bool v6257 = HardVer6257.load() != 0, v6258 = HardVer6258.load() != 0;
  for (;;) {
    const int b = alignMode >= 1 ? harmonicOption : 0;
    psg->SelectHarmonic(b);
    // Values from 1000 up name the harmonic directly, so 1003 means 3. Smaller ones are added to
    // HarmonicNorm: 2 with b = 1 also gives 3.
    const int h = b >= 1000 ? b - 1000 : psg->HarmonicNorm + b;
    const std::vector<int> harmonicList = {0, h};
    revs1 = std::clamp(revs1, 1, 100);
    revs2 = std::clamp(revs2, 1, 100);
    const int n = psg->Timing.nscan;

    CommandStart(kQuadAcquireCode, 0);
    SendShort(kQuadAcquireCode);
    SendShort(0);
    SendShort(channelSelector);
    SendShort(channelSelector == 1 ? 24 : 8);
    SendLong(b);
    SendLong(revs1);
    for (const int w : acqWords) SendShort(w);
    SendLong(revs2);
    // The size must match the reads below: 2 bytes of status plus 28 per channel make 114. The
    // sample form adds five 4-byte fields and up to 2n + 1 floats per channel, 32(n + 3) in all,
    // and the ring form three longs per channel, 48.
    int expected = 114;
    if (v6257) {
      SendLong(fw1);
      SendFloat(static_cast<float>(fw2));
      SendLong(n);
      expected += (n + 3) * 32;
    }
    if (v6258) {
      SendLong(1);
      SendLong(n * revs1);
      SendLong(n * revs2);
      expected += 48;
    }
    const int sent = SendCmd((revs1 + revs2) * 520 + 50000, expected);
    const int replyStatus = RecvShort() & 0xFFFF;
    int ringFlag = 0;
    std::vector<float> values;
    for (int k = 0; k < 4; ++k) {
      int s = 0, o = 0, r = 0;
      long T = 0;
      if (v6257) s = RecvLong();
      if (v6258) {
        o = RecvLong();
        T = RecvLong();
        r = RecvLong();
      }
      status[k] = RecvShort();
      acqGain = gain = RecvShort();
      // Unused fields still have to be read, or the ones after them would be taken from the wrong
      // place.
      for (int i = 0; i < 4; ++i) RecvLong();
      const float unit = 1e-8f * 100;
      amplitude[k] = static_cast<float>(RecvLong()) * unit;
      dc[k] = static_cast<float>(RecvLong()) * unit;
      if (!v6257) continue;
      const float G = RecvFloat();
      const double scaleG = G > 0 ? 1.0 / G : 1.0;
      RecvLong();
      const int H = RecvLong();
      // The reply was sized for at most 2n + 1 samples per channel.
      const int m = std::clamp(RecvLong(), 0, 2 * n + 1);
      values.assign(static_cast<std::size_t>(m), 0.0f);
      for (float& v : values) v = RecvFloat();
      DoubleArray& out = QuadChannelSamples(k);
      ringFlag = r;
      if (r != 0 && v6258) {
        if (!QuadRingSamples(values.data(), m, s, o, T, scaleG, &out)) out.Free();
      } else {
        DoubleArrayResize(out, static_cast<std::uint32_t>(m));
        // A count of zero gives zero samples instead of a division by zero.
        const double divisor = H != 0 ? 1.0 / H : 0.0;
        for (int j = 0; j < m; ++j) out[static_cast<std::size_t>(j)] = values[j] * divisor * scaleG;
      }
      if (m > 0) samplesRead = 1;
    }
    fw1 = pending;
    CommandEnd();
    if (RemoteLostCheck(sent, replyStatus, 0) == 0) {
      lastOk = 0;
      samplesRead = 0;
      return 0;
    }
    ++acquisitions;
    // In alignMode 2 the first acquisition is discarded and run again; the counter is then 2, so
    // the loop ends.
    if (acquisitions == 1 && alignMode == 2) continue;

    if (samplesRead != 0) {
      if (ringFlag != 0 && v6258) {
        HarmonicFit* fit = HarmonicFitShared();
        for (int k = 0; k < 4 && fit != nullptr; ++k) {
          fit->HarmonicSetSamples(QuadChannelSamples(k));
          double d = 0, a = 0;
          if (fit->HarmonicFitRun(h, n, &d, &a) != 0) continue;
          dc[k] = d * psg->Harm.scale;
          amplitude[k] = psg->Harm.scale * a * 0.5;
        }
      } else if (v6257) {
        Harmonics_Class& table = QuadHarmonics();
        table.scale = psg->Harm.scale;
        for (int k = 0; k < 4; ++k) {
          const DoubleArray& samples = QuadChannelSamples(k);
          if (samples.size == 0 || h < 1) continue;
          Harmonics_Prepare(table, h, 1, static_cast<int>(samples.size), harmonicList);
          // Bin h must exist in the result; otherwise the channel keeps the levels from the reply.
          if (Harmonics_Compute(table, samples, 1.0, harmonicList, 0, 1, 0.0, 0.0) != 0 ||
              table.raw.empty() || table.raw[0].size <= static_cast<std::uint32_t>(h))
            continue;
          dc[k] = table.raw[0][0].re;
          amplitude[k] = ComplexAbs(table.raw[0][static_cast<std::size_t>(h)]);
        }
      }
    }
    return 0;
  }
}

// The copy is made even after a failed acquisition, so callers must check the returned lastOk
// before using quad and quad2.
int DruxAlignProcedure_Class::ReadQuad() {
  QuadAcquire();
  for (int k = 0; k < 4; ++k) {
    quad[k] = amplitude[k];
    quad2[k] = dc[k];
  }
  ++readingCount;
  return lastOk;
}
