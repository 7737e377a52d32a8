// The R&T scan's diagnose-log lines of the numerator pass's baseline loop:
// what the loop does with each baseline point, written only while the
// acquisition's diagnose log is on.
#include "hardware/measurement/procedures/rt_scan_log.h"

#include <cstddef>
#include <string>

#include "core/log.h"
#include "core/str_utils.h"
#include "data/data_types.h"
#include "hardware/link/link_state.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "hardware/mono/mono.h"

namespace rtscan {
namespace {
bool On() { return DL_Acquire.load() > 0; }
}  // namespace

// The diagnose log of every baseline point's skip flag (before and after
// the skip rules), with its wavelength and baseline type.
void SkipLog() {
  if (!On()) return;
  for (int i = 0; i < RTBaselineCount; ++i) {
    const RTPoint& p = RTBaselineStore[static_cast<std::size_t>(i)];
    const char* name = DataTypeName(p.BaseType);
    LogDiagnoseS(
        StrPrintf("i=%d, skip=%d, wvl=%.1f, %s", i, p.Skip, p.Wvl, name != nullptr ? name : ""));
  }
}

// Whether the baseline point after i sets a grating other than the one the
// monochromator holds (an interleaved baseline group ends there).
bool NextGratingChanges(int i) {
  if (i + 1 >= RTBaselineCount) return false;
  const int next = RTBaselineStore[static_cast<std::size_t>(i + 1)].Grating;
  return next >= 0 && next != CurMono->curgrating;
}

// The diagnose log at the end of a step of the baseline loop: the
// numerator index, the interleaved group's end and start, the baseline
// point, the numerators in all, now and the group window (minutes since the
// scan's start), the grating keys of this baseline point and the next, the
// monochromator's grating and whether the next point changes it.
void LoopEndLog(int inum, int end, int start, int i, int familyTotal, double now, double from,
                double to) {
  if (!On()) return;
  const int next =
      i + 1 < RTBaselineCount ? RTBaselineStore[static_cast<std::size_t>(i + 1)].Grating : -1;
  LogDiagnose("end of loop logic before next measurement");
  LogDiagnoseS(
      StrPrintf("inum=%d, iVUVRTend=%d, iVUVRTstart=%d, i=%d, familytot=%d, "
                "times(%.3f,%.3f,%.3f), grating=%d,%d, CurrentGrating=%d, gchange=%d",
                inum, end, start, i, familyTotal, now, from, to,
                RTBaselineStore[static_cast<std::size_t>(i)].Grating, next, CurMono->curgrating,
                NextGratingChanges(i) ? 1 : 0));
}

// The diagnose log's start of a baseline point's step: its index against
// the count and the stored point's overload and underload.
void LoopStartLog(int i) {
  if (!On()) return;
  const RTPoint& b = RTBaselineStore[static_cast<std::size_t>(i)];
  LogDiagnoseS(StrPrintf("... %d < %d", i, RTBaselineCount));
  if (b.Overload != 0) LogDiagnose("base pt overloaded");
  if (b.Underload != 0) LogDiagnose("base pt underloaded");
}

// The diagnose log of a baseline point's sweep ranges (first and second
// axis; a single step at 0 where nothing is swept).
void SweepLog(const std::vector<double>& a, const std::vector<double>& b) {
  if (!On()) return;
  const auto by = [](const std::vector<double>& v) { return v.size() > 1 ? v[1] - v[0] : 0.0; };
  LogDiagnoseS(StrPrintf("scatterdo=%d, tiltmapdo=%d, ss=%.3fto%.3fby%.3f, ss2=%.3fto%.3fby%.3f",
                         ScanSettings.Scatter, RTTiltMap, a.front(), a.back(), by(a), b.front(),
                         b.back(), by(b)));
}

// The diagnose log of one step of a sweep, before it moves anything.
void SweepStepLog(double ss, double ss2) {
  if (!On()) return;
  LogDiagnoseS(StrPrintf("ss,ss2=%.3f,%.3f", ss, ss2));
  LogDiagnose("prep for next measurement");
}

// The diagnose log around the recording of the numerators of baseline
// point i from inum: up to mapEnd (the end of its family) and below vuvEnd
// (the end of the interleaved group). when: "before", "inside", "done".
void SaveDataLog(const char* when, int i, int inum, int mapEnd, int vuvEnd) {
  if (On())
    LogDiagnoseS(StrPrintf("save data %s: i=%d, inum=%d, imapend=%d, ivuvend=%d", when, i, inum,
                           mapEnd, vuvEnd));
}

// The diagnose log of the numerator list's point: its angle and commanded
// position, then each axis's recorded position with the commanded one.
void NextPointLog(double angle, double set1, double set2, double set3, double rec1, double rec2,
                  double rec3) {
  if (!On()) return;
  LogDiagnoseS(
      StrPrintf("next SplitScanNext: aa=%.3f (%.3f,%.3f,%.3f), rpos=%.3f(%.3f), "
                "tpos=%.3f(%.3f), zpos=%.3f(%.3f)",
                angle, set1, set2, set3, rec1, set1, rec2, set2, rec3, set3));
}

}  // namespace rtscan
