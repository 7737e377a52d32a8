// The R&T scan's diagnose-log lines of the numerator pass's baseline loop
// (each writes nothing while the acquisition's diagnose log is off).
#pragma once
#include <vector>

namespace rtscan {

// Whether the baseline point after i sets a grating other than the one the
// monochromator holds (an interleaved baseline group ends there).
bool NextGratingChanges(int i);
// Every baseline point's skip flag, wavelength and baseline type.
void SkipLog();
// The end of a step of the loop: the numerator index, the interleaved
// group's end and start, the baseline point, the numerators in all, now
// and the group window (minutes since the scan's start), and the gratings.
void LoopEndLog(int inum, int end, int start, int i, int familyTotal, double now, double from,
                double to);
// The start of baseline point i's step.
void LoopStartLog(int i);
// A baseline point's sweep ranges (first and second axis).
void SweepLog(const std::vector<double>& a, const std::vector<double>& b);
// One step of a sweep, before it moves anything.
void SweepStepLog(double ss, double ss2);
// Around the recording of baseline point i's numerators from inum (when:
// "before", "inside", "done").
void SaveDataLog(const char* when, int i, int inum, int mapEnd, int vuvEnd);
// The numerator list's point: its angle, then its commanded and recorded
// positions.
void NextPointLog(double angle, double set1, double set2, double set3, double rec1, double rec2,
                  double rec3);

}  // namespace rtscan
