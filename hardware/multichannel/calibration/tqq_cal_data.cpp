/*
 * Saves the generator's calibration records as tab-separated text and loads them back. Writing
 * walks the records by channel through the stride and commits the finished file at the end.
 * Reading parses into local vectors and touches the shared generator only after the last check, so
 * a refused file changes nothing there. Both sides take the column layout from the detector's
 * rceFlag, which the file does not store, so the flag must be the same for writing and reading.
 */
#include "hardware/multichannel/calibration/tqq_cal_data.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "core/str_utils.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace {

struct CalDataCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool TqqCalDataWrite(const std::string& path, std::string& error) {
  TqqPSG_Class& g = TqqPSG();
  const int n = TqqChannels.count;
  const int p = g.pointsPerChannel;
  // The stride is tested against the room, not just the points in use, because each channel
  // occupies a full stride of records.
  if (n < 0 || p < 0 || p > g.recordStride ||
      static_cast<long>(n) * g.recordStride > kTqqRecordRoom) {
    error = StrPrintf("%d channels of %d records do not fit the calibration records", n, p);
    return false;
  }
  auto out = platform::AtomicFile::Create(path, "wt", platform::AtomicFile::Links::kFollow, error);
  if (!out) return false;
  std::FILE* f = out->stream();
  const bool rce = RceDetConfig.rceFlag != 0;
  std::fprintf(f, "%d\t%d\n", n, p);
  for (int i = 0; i < n; ++i) std::fprintf(f, "\t%f", TqqChannelWvl(i));
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < p; ++k) {
      // Unused records at the end of a channel's stride are skipped: with stride 100 and 72
      // points, channel 2 starts at record 200 but its lines follow channel 1's directly.
      const TqqCalRecord& r = g.Record(i * g.recordStride + k);
      if (rce)
        std::fprintf(f, "\n%d\t%f\t%f\t%f\t%f\t%f\t%f", r.channel, static_cast<double>(r.pol), r.a2,
                     r.b2, r.a4, r.b4, r.err);
      else
        std::fprintf(f, "\n%d\t%f\t%f\t%f\t%f", r.channel, static_cast<double>(r.pol), r.a2, r.b2,
                     r.err);
    }
  return out->Commit(error);
}

bool TqqCalDataRead(const std::string& path, std::string& error) {
  std::unique_ptr<std::FILE, CalDataCloser> f(platform::OpenFile(path, "rt"));
  if (!f) {
    error = "Could not open TQQ-CAL.DAT file";
    return false;
  }
  int n = 0, p = 0;
  if (std::fscanf(f.get(), "%d\t%d", &n, &p) != 2) {
    error = "TQQ-CAL.CDT: the channel and record counts are missing";
    return false;
  }
  // The counts index the records: a file of another array, or one whose
  // records would not fit the room, is refused before anything is read into
  // them.
  if (n != TqqChannels.count) {
    error = StrPrintf("TQQ-CAL.CDT holds %d channels; the detector has %d", n, TqqChannels.count);
    return false;
  }
  if (p < 1 || p > kTqqMaxRecordPoints || static_cast<long>(n) * p > kTqqRecordRoom) {
    error = StrPrintf("TQQ-CAL.CDT holds %d records per channel; the records have room for %d", p,
                      kTqqMaxRecordPoints);
    return false;
  }
  // The wavelengths are parsed only to step past them; the configured ones stay in force.
  std::vector<double> wvl(static_cast<std::size_t>(n));
  for (double& w : wvl)
    if (std::fscanf(f.get(), "%lf", &w) != 1) {
      error = "TQQ-CAL.CDT: the channel wavelengths are incomplete";
      return false;
    }
  const bool rce = RceDetConfig.rceFlag != 0;
  std::vector<TqqCalRecord> recs(static_cast<std::size_t>(n) * static_cast<std::size_t>(p));
  for (std::size_t j = 0; j < recs.size(); ++j) {
    TqqCalRecord& r = recs[j];
    int ch = 0;
    double pol = 0;
    const int got =
        rce ? std::fscanf(f.get(), "%d %lf %lf %lf %lf %lf %lf", &ch, &pol, &r.a2, &r.b2, &r.a4,
                          &r.b4, &r.err)
            : std::fscanf(f.get(), "%d %lf %lf %lf %lf", &ch, &pol, &r.a2, &r.b2, &r.err);
    if (got != (rce ? 7 : 5)) {
      error = StrPrintf("TQQ-CAL.CDT: record %d of %d is incomplete", static_cast<int>(j) + 1,
                        static_cast<int>(recs.size()));
      return false;
    }
    // Channel-major: record j belongs to channel j / p.
    if (ch != static_cast<int>(j) / p) {
      error = StrPrintf("TQQ-CAL.CDT: record %d names channel %d", static_cast<int>(j) + 1, ch);
      return false;
    }
    r.channel = ch;
    r.pol = static_cast<float>(pol);
    // The file carries no model values, so both start at 1.
    r.model[0] = r.model[1] = 1.0f;
  }
  TqqPSG_Class& g = TqqPSG();
  // The file is packed without gaps, so the stride must become p for i * stride + k to find record
  // j again.
  g.recordStride = p;
  g.pointsPerChannel = p;
  std::copy(recs.begin(), recs.end(), g.records.begin());
  return true;
}
