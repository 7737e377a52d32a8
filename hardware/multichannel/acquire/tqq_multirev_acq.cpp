/*
 * Takes readings that the controller has already summed over several revolutions, averages them,
 * and ends with normalised Fourier coefficients in the generator's tables. Selecting channels
 * fills two tables here, a channel-to-pixel map and a work list, which the live measurement and
 * the later reprocessing both use to find a channel's column. Selection and record setup must
 * therefore come before a measurement. Tqq_GetData stores each measurement as a row of the shared
 * MultiRev record, and Tqq_PsiDelProcessAll starts again from those stored rows without asking the
 * controller.
 */
#include "hardware/multichannel/acquire/tqq_multirev_acq.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/command_link.h"
#include "hardware/link/remote_check.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"

namespace {

// Per logical channel (measurement, alignment, correction): its controller
// pixel number; and the channels of the selection followed by the
// alignment channels and correction pixels.
std::vector<int> g_multiRevPixel;
// The order matters: the first MultiRev.nused entries are the selection and get psi and delta
// output, while the entries after them are only loaded into the generator.
std::vector<int> g_multiRevList;

}  // namespace

// Both tables are rebuilt on each call. Selection -1 takes the measurement channels, -3 those with
// a non-zero entry in enabled, which must then hold TqqChannels.total entries, and 0 to n - 1 a
// single channel. Another value selects nothing and leaves nused at 0.
int MultiRevSelectChannels(int selection, const std::uint8_t* enabled) {
  const RceDetConfig_Record& r = RceDetConfig;
  const int n = TqqChannels.count, total = TqqChannels.total;
  const int K = std::max(0, r.corrCount);
  g_multiRevPixel.assign(static_cast<std::size_t>(total + K), 0);
  for (int i = 0; i < TqqChannels.count1; ++i)
    g_multiRevPixel[static_cast<std::size_t>(i)] = r.firstPix1 + i;
  // The second array counts from its own first pixel: with count1 = 500 and firstPix2 = 600,
  // channel 503 is pixel 603.
  for (int i = TqqChannels.count1; i < n; ++i)
    g_multiRevPixel[static_cast<std::size_t>(i)] = r.firstPix2 + i - TqqChannels.count1;
  const int alignBase = r.pixCount1 + r.pixOffset1 + r.pixCount2 + r.pixOffset2;
  for (int j = 0; j < total - n; ++j)
    g_multiRevPixel[static_cast<std::size_t>(n + j)] = alignBase + j;
  for (int j = 0; j < K; ++j)
    g_multiRevPixel[static_cast<std::size_t>(total + j)] = r.firstCorrPix + j;
  g_multiRevList.clear();
  if (selection == -1) {
    for (int i = 0; i < n; ++i) g_multiRevList.push_back(i);
  } else if (selection == -3) {
    for (int i = 0; i < total; ++i)
      if (enabled[i] != 0) g_multiRevList.push_back(i);
  } else if (selection >= 0 && selection < n) {
    g_multiRevList.push_back(selection);
  }
  // Counted before the alignment channels and correction pixels are appended, so that nused covers
  // the selection alone.
  MultiRev.nused = static_cast<int>(g_multiRevList.size());
  for (int i = n; i < total + K; ++i) g_multiRevList.push_back(i);
  return 0;
}

void MultiRevMarkStart() { MultiRev.MultiRev_ResetStartTick(); }

void MultiRevSetupForAcquisition(int blocks, int acquired, int spins, int basis) {
  MultiRev.MultiRev_Setup(blocks, acquired, spins, basis);
}

// fc is one row of coefficient blocks, each m.nactual wide, so a value lies at column + block
// index * nactual. The record must be set up first, because nactual is also the divisor of the
// column wrap.
void TqqMultiRevLoad(const double* fc, int copy) {
  multirev_Class& m = MultiRev;
  TqqPSG_Class& g = TqqPSG();
  const int act = m.nactual;
  for (int c : g_multiRevList) {
    // The list also holds correction pixels, whose indices can pass the end of the generator's
    // arrays.
    if (c < 0 || c >= kTqqMaxChannels || c >= static_cast<int>(g_multiRevPixel.size())) continue;
    int col = g_multiRevPixel[static_cast<std::size_t>(c)] + std::max(0, m.chanOffset) + 2;
    // Columns wrap around the acquired width: with act = 1000, pixel 999 and no offset, 999 + 2
    // becomes column 1.
    col %= act;
    g.DC[c] = fc[col + m.idxDC * act];
    g.a2[c] = fc[col + m.idxCos2 * act];
    g.b2[c] = fc[col + m.idxSin2 * act];
    g.a4[c] = fc[col + m.idxCos4 * act];
    g.b4[c] = fc[col + m.idxSin4 * act];
    g.coefErr[c] = m.chanNoise[static_cast<std::size_t>(col)];
    if (copy != 0) {
      g.a2z[c] = g.a2[c], g.b2z[c] = g.b2[c], g.a4z[c] = g.a4[c], g.b4z[c] = g.b4[c];
      g.coefErrZ[c] = g.coefErr[c];
    }
  }
  // With phase correction switched off the normalisation runs at phase 0, and the measured phase
  // is put back so that it can still be reported.
  const float phase = TqqAcq.phase;
  if (TqqAcq.noPhaseCorr != 0) TqqAcq.phase = 0;
  TqqCorrectNormalise(false);
  TqqAcq.phase = phase;
}

// Asks for the summed acquisition, then fetches it block by block, stores the row and converts it.
// A controller status other than valid is asked for again within a limit, while a lost link or a
// bad block ends the call. Compare the result with kTqqAcqValid and not with zero, since a failure
// can also return the controller's last status.
int Tqq_GetData(int row, int revs) {
  TqqAcqState& a = TqqAcq;
  multirev_Class& m = MultiRev;
  if (SysInitFlagsHave(0x3FFF) == 0) {
    ShowErrorBox("Hardware is NOT Initialized!");
    return 0;
  }
  if (TqqSimulate != 0) {
    WaitWithMessages(revs * 10);
    return 1;
  }
  if (TqqIntrNum != -1) {
    ShowErrorBoxS(StrPrintf("Tqq_GetData Not Supported with IRQ = %i.", TqqIntrNum));
    return 0;
  }
  if (m.allocated == 0 || row < 0 || row >= m.nmeasMax) {
    ShowErrorBox("The multi-revolution record is not set up");
    TqqMarkSelectedNotMeasured();
    return 0;
  }
  a.statusFloats.fill(0.0f);
  revs = std::max(1, revs);
  const int act = m.nactual, nb = m.nblks;
  int timeouts = 0, blockErrors = 0, others = 0, status = 0, last = 0;
  bool done = false;
  while (!done) {
    m.nrevs = revs;
    CommandStart(0xB035, 0);
    SendShort(0xB035);
    SendShort(revs);
    // The timeout grows with the measuring time in whole seconds: 50 revolutions at a rate of 20
    // give 2, so 6000 + 15000 = 21000 ms. The 8 reply bytes are the four shorts read below.
    const int sent = SendCmd(3000 * static_cast<int>(revs / a.revRate) + 15000, 8);
    const int first = RecvShort() & 0xFFFF;
    if (RemoteLostCheck(sent, first, 0) == 0) {
      CommandEnd();
      TqqMarkSelectedNotMeasured();
      return 0;
    }
    status = RecvShort() & 0xFFFF;
    a.gainSetting = RecvShort();
    // The gain is a divisor below, so it is kept at 1 or more.
    a.gain = std::max(1, static_cast<int>(RecvShort()));
    CommandEnd();
    last = status;
    // Timeouts (status 1) and other bad statuses are counted apart, and each kind has its own
    // limit of kTqqAcqTries.
    if (status == 1) ++timeouts;
    if (status != kTqqAcqValid) {
      if (status != 1) ++others;
      if (timeouts >= kTqqAcqTries || others >= kTqqAcqTries) break;
      continue;
    }
    // Taken before the blocks are transferred, so that the transfer time does not count as elapsed
    // time.
    const std::uint32_t receipt = TickMs();
    // The block replies and the record's rows are laid out for act channels; another width would
    // put values in the wrong columns.
    if (TqqChannels.actchannels != act) {
      ShowErrorBoxLoggedFlag("actChannels!=nacquired in tqq_multirev_Class", 1);
      last = 0;
      break;
    }
    const double gain = a.gain;
    // The dark offsets have one row per gain setting, filled by TqqDcOffsetCorrect under the same
    // setting number.
    const int row0 = std::clamp(a.gainSetting, 0, nb - 1);
    for (int h = 0; h < nb && blockErrors == 0; ++h) {
      CommandStart(0xB034, 0);
      SendShort(0xB034);
      SendShort(h);
      // Each channel sends 4 + 4 + 2 + 2 bytes, and status and block number add 4: 1000 channels
      // make 12004. The four loops below must keep this order.
      const int sentBlock = SendCmd(15000, 12 * act + 4);
      const int bs = RecvShort() & 0xFFFF;
      if (RemoteLostCheck(sentBlock, bs, 0) == 0) {
        CommandEnd();
        TqqMarkSelectedNotMeasured();
        return 0;
      }
      if (RecvShort() != h) ++blockErrors;
      for (int i = 0; i < act; ++i)
        m.curRaw[static_cast<std::size_t>(h * act + i)] =
            RecvLong() / static_cast<double>(revs) / gain -
            m.darkOffset[static_cast<std::size_t>(row0 * act + i)];
      // A variance scales with the square of the divisor used for the sums. The cast to unsigned
      // keeps values from 2^31 upwards positive.
      for (int i = 0; i < act; ++i)
        m.curVar[static_cast<std::size_t>(h * act + i)] =
            static_cast<std::uint32_t>(RecvLong()) /
            (static_cast<double>(revs) * revs * gain * gain);
      for (int i = 0; i < act; ++i) m.curTag[static_cast<std::size_t>(h * act + i)] = RecvShort();
      for (int i = 0; i < act; ++i)
        m.curRef[static_cast<std::size_t>(h * act + i)] =
            (RecvShort() & 0xFFFF) / static_cast<double>(revs);
      const bool cut = ReceiveErrorFlag() != 0;
      CommandEnd();
      if (cut) ++blockErrors;
    }
    if (blockErrors != 0) break;
    // The unsigned difference stays right when the tick counter wraps.
    a.elapsed = static_cast<int>(receipt - static_cast<std::uint32_t>(m.startTick));
    // The row keeps the angle of incidence it was measured at: the fits of
    // a noise test's rows take it (a 0 made every fit one at normal
    // incidence).
    if (m.MultiRev_StoreMeasurement(row, revs, a.elapsed, static_cast<double>(TqqPolPos()), gain,
                                    CurrentAngleBase()->AngleGet()) != 0) {
      ShowErrorBoxLoggedFlag("StartPulse error in tqq_multirev_Class.", 1);
      last = 0;
      break;
    }
    // The row must be stored by now, as the angle comes from its stored reference values, and the
    // phase must be set before TqqMultiRevLoad normalises with it.
    double angle = 0, spread = 0;
    m.MultiRev_WheelAngle(m.Row(m.refRows, row), &angle, &spread);
    m.wheelAngle[static_cast<std::size_t>(row)] = angle;
    a.phase = static_cast<float>(angle);
    a.align[0] = 0.0f;
    m.MultiRev_FourierConvert(m.Row(m.rawRows, row), m.Row(m.fcRows, row), m.Row(m.varRows, row));
    TqqChannels.ptsperrev = nb;
    TqqMultiRevLoad(m.Row(m.fcRows, row), 0);
    done = true;
  }
  if (!done) {
    if (timeouts >= kTqqAcqTries)
      ShowErrorBoxLoggedFlag(
          "The ellipsometer hardware has timed out in WaitForData() in tqq_multirev_Class.", 1);
    else if (blockErrors != 0)
      ShowErrorBoxLoggedFlag("Scan Num Err in tqq_multirev_Class.", 1);
    else if (others >= kTqqAcqTries)
      ShowErrorBoxLoggedFlagS(
          StrPrintf("The ellipsometer hardware answered status %d in Tqq_GetData(); the "
                    "measurement was not made.",
                    last),
          1);
    TqqMarkSelectedNotMeasured();
    // After a block error the last status is still the valid one, so it is turned into 0 here.
    return last == kTqqAcqValid ? 0 : last;
  }
  return last;
}

int Tqq_PsiDelProcessAll() {
  multirev_Class& m = MultiRev;
  TqqPSG_Class& g = TqqPSG();
  const int two = m.zones == 2 ? 1 : 0;
  const int n = m.nused;
  // Two zones need twice the rows: 30 measurements use rows 0 to 59, so nmeasMax must be at least
  // 60.
  if (m.allocated == 0 || m.nmeas < 0 || (1 + two) * m.nmeas > m.nmeasMax || n < 0 ||
      n > m.nactual ||
      m.psiDelRows.size() <
          static_cast<std::size_t>(m.nmeas) * static_cast<std::size_t>(m.PsiDelStride()))
    return -1;
  // Each load overwrites the global phase; the live value is put back at the end.
  const float phaseKept = TqqAcq.phase;
  // A row's coefficients from its raw readings, referred to its own wheel
  // angle, into the generator's tables.
  auto load = [&](int row) {
    double angle = 0, spread = 0;
    m.MultiRev_WheelAngle(m.Row(m.refRows, row), &angle, &spread);
    m.wheelAngle[static_cast<std::size_t>(row)] = angle;
    m.MultiRev_FourierConvert(m.Row(m.rawRows, row), m.Row(m.fcRows, row), m.Row(m.varRows, row));
    TqqAcq.phase = static_cast<float>(angle);
    TqqMultiRevLoad(m.Row(m.fcRows, row), 0);
  };
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  for (int row = 0; row < m.nmeas; ++row) {
    load(row);
    int rowPol = row;
    if (two != 0) {
      // The first zone is kept as the zone copy, as a two-zone measurement
      // leaves it.
      g.a2z = g.a2, g.b2z = g.b2, g.a4z = g.a4, g.b4z = g.b4, g.coefErrZ = g.coefErr;
      g.firstZonePol = m.polAngle[static_cast<std::size_t>(row)];
      // The copy above must come first, because loading the second zone overwrites the tables it
      // was taken from.
      rowPol = row + m.nmeas;
      load(rowPol);
    }
    TqqReduce(two, static_cast<float>(m.polAngle[static_cast<std::size_t>(rowPol)]), 0);
    double* out = m.psiDelRows.data() +
                  static_cast<std::size_t>(row) * static_cast<std::size_t>(m.PsiDelStride());
    for (int j = 0; j < n && j < static_cast<int>(g_multiRevList.size()); ++j) {
      const int c = g_multiRevList[static_cast<std::size_t>(j)];
      if (c < 0 || c >= kTqqMaxChannels) continue;
      const std::size_t u = static_cast<std::size_t>(c);
      const double psi = g.Psi[u], delta = g.Delta[u];
      const double s2 = std::sin(2 * psi * kRad);
      const double v[9] = {TqqChannelWvl(c),
                           g.DC[u],
                           psi,
                           delta,
                           std::cos(2 * psi * kRad),
                           s2 * std::cos(delta * kRad),
                           s2 * std::sin(delta * kRad),
                           g.PsiErr[u],
                           g.DeltaErr[u]};
      // Values are grouped by quantity and then by channel: with n = 500, psi (block 2) of the
      // fourth channel is at 1003. Psi 30 and delta 90 give N = 0.5, C = 0 and S = 0.866.
      for (int b = 0; b < 9; ++b) out[b * n + j] = v[b];
    }
  }
  TqqAcq.phase = phaseKept;
  return 0;
}
