/*
 * Measures the detector channels by exchanging numbered commands with the controller over the
 * command link. A measurement selects channels, starts, discards the first revolutions, fetches
 * the data and stops, in that order, because the start leaves the timeout, reply size and start
 * tick in TqqAcq for the fetch. The fetched sums go into the generator's tables in place, and the
 * correction then turns those same entries into normalised coefficients, so it must run once per
 * fetch. With TqqIntrNum at -1 the fetch is handed to the multi-revolution code.
 */
#include "hardware/multichannel/acquire/tqq_acquire.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/remote_check.h"
#include "hardware/multichannel/acquire/tqq_multirev_acq.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/clock.h"
#include "remote/dde_args.h"

TqqAcqState TqqAcq;

namespace {

bool AcqRce() { return RceDetConfig.rceFlag != 0; }
int AcqCorrCount() { return std::max(0, RceDetConfig.corrCount); }

// Marks channel k not measured.
void AcqNotMeasured(int k) {
  TqqPSG_Class& g = TqqPSG();
  TqqChanMeasured[static_cast<std::size_t>(k)] = 0;
  g.a2[k] = g.b2[k] = g.a4[k] = g.b4[k] = 0.0;
  g.DC[k] = g.intensity[k] = 0.0;
  // 99 is also the ceiling the normalisation clamps errors to, so a channel not measured never
  // ranks better than a measured one.
  g.coefErr[k] = 99.0;
  g.Psi[k] = g.Delta[k] = 0.0;
  g.PsiErr[k] = g.DeltaErr[k] = 99.0;
}

// Each 32-bit mask word carries only 16 channels, because the words are sent as shorts: channel 35
// is bit 3 of word 2. Channels outside the mask are ignored.
void AcqSetBit(int k) {
  if (k < 0 || k >= kTqqMaskWords * 16) return;
  TqqAcq.mask[static_cast<std::size_t>(k / 16)] |= 1u << (k % 16);
}

// Quad X and Y from four signals, each pair sum replaced by 1e-7 at 0.
void AcqQuad(double q1, double q2, double q3, double q4, double* e, double* f, double* sum) {
  *sum = (q1 + q2 + q3 + q4) / 4;
  // Keeps both the pair sums and the divisor away from zero. Signals 1, 1, 2, 2 give a sum of 1.5,
  // an e of (4 - 2) / 6 * 100 = 33.3 and an f of 0.
  auto nz = [](double v) { return v == 0 ? 1e-7 : v; };
  if (*sum == 0) {
    *e = *f = 9.99;
    return;
  }
  *e = ((q4 + q3) - (q1 + q2)) / nz(nz(q1 + q2) + nz(q4 + q3)) * 100;
  *f = ((q3 + q2) - (q4 + q1)) / nz(nz(q4 + q1) + nz(q3 + q2)) * (-100);
}

}  // namespace

bool TqqChannelDelivered(int k) {
  // Indices from count upwards are the alignment and correction channels, which come with every
  // reply whatever is selected.
  if (k >= TqqChannels.count) return true;
  // Must come before the enabled table is consulted: selection -2 leaves that table as it was, yet
  // delivers no measurement channel.
  if (TqqAcq.selected == 0) return false;
  if (TqqAcq.single >= 0) return k == TqqAcq.single;
  return TqqChanEnabled[static_cast<std::size_t>(k)] != 0;
}

void TqqMarkSelectedNotMeasured() {
  for (int k = 0; k < TqqChannels.count; ++k)
    if (TqqChannelDelivered(k)) AcqNotMeasured(k);
}

void TqqRevsFromArgs(int* revs) {
  if (DDE_mode.load() != 0) {
    DDE_GetInt(*revs, "revs=");
    double t = 0;
    // An acquisition time replaces a revolution count given with it: 2 s at 25 revolutions per
    // second gives 50, rounded to the nearest whole turn.
    if (DDE_GetDouble(t, "acqtime=")) *revs = static_cast<int>(TqqAcq.revRate * t + 0.5);
  }
  if (*revs <= 0) *revs = 1;
}

int TqqSelectChannels(int selection) {
  TqqAcqState& a = TqqAcq;
  // The old selection is cleared before the argument is examined, so a refused value leaves
  // nothing selected.
  a.mask.fill(0);
  a.selected = 0;
  a.single = -1;
  const int n = TqqChannels.count;
  if (selection == -3) {
    for (int k = 0; k < TqqChannels.total && k < kTqqMaxChannels; ++k)
      if (TqqChanEnabled[static_cast<std::size_t>(k)] != 0) AcqSetBit(k), ++a.selected;
  } else if (selection == -1) {
    // This also rewrites the enabled table, so a later selection of the enabled channels gets all
    // of these.
    for (int k = 0; k < n; ++k) TqqChanEnabled[static_cast<std::size_t>(k)] = 1, AcqSetBit(k);
    a.selected = n;
  } else if (selection >= 0 && selection < n) {
    a.selected = 1;
    a.single = selection;
    AcqSetBit(selection);
  } else if (selection != -2) {
    return -4;  // nothing selected
  }
  if (TqqIntrNum == -1) return MultiRevSelectChannels(selection, TqqChanEnabled.data());
  return TqqIntrNum;
}

int TqqAcqStart(int mode, int revs, int third) {
  TqqAcqState& a = TqqAcq;
  a.mode = mode;
  a.third = third;
  // Three times the measuring time on top of 15 s: 100 revolutions at 25 per second give 15000 +
  // 12000 = 27000 ms.
  a.timeout = static_cast<int>(15000 + 3000.0 * revs / a.revRate);
  const int N = a.selected, A = TqqChannels.align, K = AcqCorrCount(), S = TqqChannels.ptsperrev;
  // The sizes must match what GetData reads: 40 bytes of leading values, then per channel six
  // 4-byte floats with detector arrays or four without. A raw reply adds the waveform and counts a
  // single measurement channel.
  if (mode == kTqqModeRaw)
    a.replySize = AcqRce() ? 4 * (S + 6 * A + 6 * K) + 64 : 4 * S + 120;
  else
    a.replySize = AcqRce() ? 24 * (K + N + A) + 40 : 16 * (A + N) + 40;
  if (TqqSimulate != 0) return 1;
  // These paths send no start command, so the start counts as accepted at once.
  if (TqqIntrNum == -1 || TqqIntrNum == -2) {
    MultiRevMarkStart();
    return kTqqAcqValid;
  }
  CommandStart(0xB005, 0);
  SendShort(0xB005);
  SendShort(mode);
  SendShort(revs);
  SendShort(third);
  for (std::uint32_t w : a.mask) SendShort(static_cast<int>(w & 0xFFFF));
  // Taken before the command goes out; GetData reports the milliseconds elapsed since this tick to
  // the controller.
  a.startTick = TickMs();
  SendCmd(a.timeout, 2);
  const int status = RecvShort() & 0xFFFF;
  CommandEnd();
  return status;
}

int TqqDiscardRevs(int n) {
  if (TqqSimulate != 0) return 1;
  CommandStart(0xB025, 0);
  SendShort(0xB025);
  SendShort(n);
  // Allows five revolutions more than asked for: n = 3 at 25 per second waits up to 320 ms.
  SendCmd(static_cast<int>((n + 5) / TqqAcq.revRate * 1000), 2);
  const int status = RecvShort() & 0xFFFF;
  CommandEnd();
  return status;
}

void TqqAcqStop() {
  if (TqqSimulate != 0 || TqqIntrNum == -1) return;
  CommandStart(0xB006, 0);
  SendShort(0xB006);
  SendCmd(5000, 2);
  RecvShort();
  CommandEnd();
}

void TqqCorrectNormalise(bool fromController) {
  TqqPSG_Class& g = TqqPSG();
  TqqAcqState& a = TqqAcq;
  const RceDetConfig_Record& r = RceDetConfig;
  const bool rce = AcqRce();
  const int n = TqqChannels.count, total = TqqChannels.total, K = AcqCorrCount();
  // The gain setting arrives in the controller's reply, so it is clamped before it indexes the
  // offset table.
  const int row = std::clamp(a.gainSetting, 0, kTqqGainRows - 1);
  const double gain = fromController ? std::max(1, a.gain) : 1.0;
  auto offset = [&](int k) {
    return fromController ? static_cast<double>(g.dcOffset[row][k]) : 0.0;
  };
  double D = 0, ma2 = 0, mb2 = 0, ma4 = 0, mb4 = 0;
  // The correction channels lie behind the alignment channels. With none configured the loop does
  // not run and the division by K never happens.
  for (int j = 0; j < K; ++j) {
    const int k = total + j;
    D += (g.DC[k] - offset(k)) / K;
    ma2 += g.a2[k] / K, mb2 += g.b2[k] / K, ma4 += g.a4[k] / K, mb4 += g.b4[k] / K;
  }
  const double phi = a.noPhaseCorr != 0 ? 0.0 : a.phase;
  const double c2 = std::cos(2 * phi), s2 = std::sin(2 * phi);
  const double c4 = std::cos(4 * phi), s4 = std::sin(4 * phi);
  const double c = r.corrFactor;
  const int kc = r.firstCorrChan;
  const double w = (r.firstCorrPix + r.lastCorrPix) / 2.0;
  double ampSum = 0;
  for (int k = 0; k < n; ++k) {
    if (!TqqChannelDelivered(k)) continue;
    TqqChanMeasured[static_cast<std::size_t>(k)] = 1;
    double dDC = 0, da2 = 0, db2 = 0, da4 = 0, db4 = 0;
    // A positive factor subtracts stray light with a weight falling linearly to zero at channel
    // kc; a negative one subtracts the plain DC mean from kc upwards.
    if (K > 0 && c > 0 && k <= kc) {
      // The distance in pixels from the centre of the correction range becomes a rotation angle:
      // 100 pixels out of 20000 samples a turn give -0.0314 rad. The averaged harmonics are turned
      // by it before they are subtracted.
      const double phik = -((k + r.firstPix1 - w) / (static_cast<double>(TqqChannels.actchannels) *
                                                     TqqChannels.ptsperrev)) *
                          2 * M_PI;
      // The weight equals c where the pixel k + firstPix1 is w, and 0 at k = kc.
      const double cw = c * (kc - k) / (kc + r.firstPix1 - w);
      dDC = D * cw;
      da2 = cw * (std::sin(2 * phik) * mb2 + std::cos(2 * phik) * ma2);
      db2 = cw * (std::cos(2 * phik) * mb2 - std::sin(2 * phik) * ma2);
      da4 = cw * (std::sin(4 * phik) * mb4 + std::cos(4 * phik) * ma4);
      db4 = cw * (std::cos(4 * phik) * mb4 - std::sin(4 * phik) * ma4);
    } else if (K > 0 && c < 0 && k >= kc) {
      dDC = D;
    }
    double dc = g.DC[k] - offset(k) - dDC;
    // The corrected harmonics are copied out first, because the rotation below overwrites the
    // table entries it would otherwise still need.
    const double J = g.b2[k] - db2, K2 = g.a2[k] - da2;
    const double J4 = g.b4[k] - db4, K4 = g.a4[k] - da4;
    const double M = std::sqrt(J * J + K2 * K2 + (rce ? J4 * J4 + K4 * K4 : 0.0));
    double N = dc;
    // A DC that is small against the modulation would inflate the coefficients: with dc 0.05 and M
    // 1, dividing by M keeps them within 1 instead of reaching 20.
    if (dc <= 0.1 * M) N = M;
    // Nothing to normalise by (no light and no modulation, or a value that
    // is no number): the channel was not measured; its DC, a reading of its
    // own, is kept.
    if (!(N > 0) || !std::isfinite(N) || !std::isfinite(M)) {
      AcqNotMeasured(k);
      if (std::isfinite(dc)) g.DC[k] = dc / gain;
      continue;
    }
    ampSum += M;
    g.intensity[k] = N / gain;
    // Turns the second harmonic by twice the phase; the fourth harmonic below is turned by four
    // times the phase.
    g.a2[k] = (s2 * J + c2 * K2) / N;
    g.b2[k] = (c2 * J - s2 * K2) / N;
    if (rce) {
      g.a4[k] = (s4 * J4 + c4 * K4) / N;
      g.b4[k] = (c4 * J4 - s4 * K4) / N;
    }
    double e = g.coefErr[k];
    if (e > 1e19) a.overflow = 1;
    e /= N;
    // An error of exactly 0 becomes 0.002, and the clamp then keeps every finite error between
    // 0.00001 and 99.
    if (e == 0) e = 0.002;
    g.coefErr[k] = std::isfinite(e) ? std::clamp(e, 0.00001, 99.0) : 99.0;
    g.DC[k] = dc / gain;
  }
  a.avgAmp = n > 0 ? ampSum / (n * gain) * 4 : 0.0;
  // The alignment channels.
  for (int u = n; u < total; ++u) {
    g.DC[u] = (g.DC[u] - offset(u)) / gain;
    g.intensity[u] = 1;
    const double amp = std::sqrt(g.a2[u] * g.a2[u] + g.b2[u] * g.b2[u] +
                                 (rce ? g.a4[u] * g.a4[u] + g.b4[u] * g.b4[u] : 0.0));
    // Slots start at 1 because align[0] holds a value received directly from the controller; slots
    // 1 to 4 form the first quad and 5 to 8 the second.
    const int slot = u - n + 1;
    if (slot < static_cast<int>(a.align.size()))
      a.align[static_cast<std::size_t>(slot)] =
          static_cast<float>(amp * (rce ? 2.0 : 100.0) / gain);
  }
  const auto q = [&](int i) { return static_cast<double>(a.align[static_cast<std::size_t>(i)]); };
  double e = 0, f = 0;
  AcqQuad(q(1), q(2), q(3), q(4), &e, &f, &a.quadSum);
  a.quadX = (a.quadSwap != 0 ? f : e) * a.quadScale[0];
  a.quadY = (a.quadSwap != 0 ? e : f) * a.quadScale[1];
  // In this mode the quad position is dropped and the average amplitude takes the place of the
  // sum.
  if (a.intensityAlign == 2) a.quadX = a.quadY = 0, a.quadSum = a.avgAmp;
  if (TqqChannels.align > 4) AcqQuad(q(5), q(6), q(7), q(8), &a.quad2X, &a.quad2Y, &a.quad2Sum);
}

int GetData(int mode, int revs) {
  if (TqqIntrNum == -1) return Tqq_GetData(0, revs);
  if (TqqIntrNum == -2) return 0;
  TqqAcqState& a = TqqAcq;
  if (TqqSimulate != 0) {
    WaitWithMessages(revs * 10);
    return 1;
  }
  TqqPSG_Class& g = TqqPSG();
  const bool rce = AcqRce();
  // Each kind of failure has its own count and the third of one kind ends the loop, so mixed
  // failures can take up to seven replies.
  int timeouts = 0, phaseFails = 0, others = 0;
  int status = 0;
  a.lastStatus = 0;
  for (;;) {
    WaitWithMessages(0);
    std::this_thread::yield();
    if (TqqIntrNum != 0 && revs > 1) {
      CommandStart(0xB015, 0);
      SendShort(0xB015);
      SendShort(revs);
      const int sent = SendCmd(1000, 6);
      RecvShort();
      const int remain = RecvLong();
      CommandEnd();
      if (sent == -1) {
        // The link is gone: the data command below reports it.
      } else {
        // Sleeps until about two revolutions before the end: at 25 per second keep is 80 ms, so
        // 500 ms remaining means a sleep of 420 ms.
        const int keep = 2 * static_cast<int>(1000 / a.revRate);
        if (remain > keep) platform::SleepMs(static_cast<std::uint32_t>(remain - keep));
      }
    }
    CommandStart(0xB00D, 0);
    SendShort(0xB00D);
    SendLong(static_cast<std::int32_t>(TickMs() - a.startTick));
    SendShort(revs);
    SendShort(mode);
    SendLong(a.rtMark);
    SendShort(TqqPolPos() < g.Az1 ? 1 : 0);
    const int sent = SendCmd(a.timeout > 0 ? a.timeout : 15000, a.replySize);
    const int first = RecvShort() & 0xFFFF;
    if (RemoteLostCheck(sent, first, 0) == 0) {
      CommandEnd();
      TqqMarkSelectedNotMeasured();
      a.lastStatus = first;
      return first;
    }
    status = RecvShort() & 0xFFFF;
    // Status 8 reports the phase sensor; it is accepted as valid while the motors are not ramped
    // or no sensor is configured.
    if (a.motorsRamped == 0 && status == 8) status = kTqqAcqValid;
    if (a.phaseSensorMask == 0 && status == 8) status = kTqqAcqValid;
    if (status != kTqqAcqValid) {
      CommandEnd();
      if (status == 8)
        ++phaseFails;
      else if (status == 1)
        ++timeouts;
      else
        ++others;
      if (timeouts >= kTqqAcqTries) {
        ShowErrorBoxLoggedFlag(
            "The ellipsometer hardware has timed out in GetData().  Please contact the Brindel "
            "Co.",
            1);
      } else if (phaseFails >= kTqqAcqTries) {
        ShowErrorBoxLoggedFlag(
            "The phase sensor is not working properly in GetData().  Please contact the Brindel "
            "Co.",
            1);
      } else if (others >= kTqqAcqTries) {
        ShowErrorBoxLoggedFlagS(
            StrPrintf("The ellipsometer hardware answered status %d in GetData(); the "
                      "measurement was not made.",
                      status),
            1);
      } else {
        continue;
      }
      TqqMarkSelectedNotMeasured();
      a.lastStatus = status;
      return status;
    }
    a.elapsed = RecvLong();
    const float phase = RecvFloat();
    a.align[0] = RecvFloat();
    for (float& v : a.statusFloats) v = RecvFloat();
    a.gainSetting = RecvShort();
    a.gain = RecvShort();
    // The controller sends the waveform by the mode the acquisition was
    // started in, as the reply size counts it.
    if (a.mode == kTqqModeRaw) {
      // One element longer than the waveform, because the samples are stored from index 1.
      a.rawSignal.assign(static_cast<std::size_t>(TqqChannels.ptsperrev) + 1, 0.0f);
      for (int i = 1; i <= TqqChannels.ptsperrev; ++i)
        a.rawSignal[static_cast<std::size_t>(i)] = RecvFloat();
    }
    const int end = std::min(kTqqMaxChannels, TqqChannels.total + AcqCorrCount());
    for (int k = 0; k < end; ++k) {
      // Channels not delivered are absent from the reply, so reading them would shift the values
      // of those that follow.
      if (!TqqChannelDelivered(k)) continue;
      g.DC[k] = RecvFloat();
      g.a2[k] = RecvFloat();
      g.b2[k] = RecvFloat();
      if (rce) {
        g.a4[k] = RecvFloat();
        g.b4[k] = RecvFloat();
      }
      g.coefErr[k] = RecvFloat();
    }
    const bool cut = ReceiveErrorFlag() != 0;
    CommandEnd();
    if (cut) {
      // A reply shorter than the selection: what is missing is no data.
      ShowErrorBoxLoggedFlag(
          "The data reply of the ellipsometer hardware was cut short in "
          "GetData(); the measurement was not made.",
          1);
      TqqMarkSelectedNotMeasured();
      a.lastStatus = 0;
      return 0;
    }
    a.phase = a.noPhaseCorr != 0 ? 0.0f : phase;
    TqqCorrectNormalise(true);
    // The phase received is kept in the state even when the correction ran with 0.
    a.phase = phase;
    a.lastStatus = status;
    return status;
  }
}

int TqqMeasure(int revs, int allChannels) {
  if (TqqSimulate != 0) return 1;
  revs = std::clamp(revs, 1, 2000);
  if (allChannels != 0) TqqSelectChannels(-1);
  TqqAcqStart(kTqqModeMeasure, revs, 0);
  TqqDiscardRevs(TqqAcq.kills);
  const int status = GetData(0, revs);
  // The stop is sent after a failed fetch too, so the controller is not left acquiring.
  TqqAcqStop();
  return status == kTqqAcqValid ? 1 : 0;
}

void ResetTqqAcquire() {
  TqqAcq = TqqAcqState{};
  // Channels count as measured until a measurement marks them otherwise.
  TqqChanMeasured.fill(1);
}
