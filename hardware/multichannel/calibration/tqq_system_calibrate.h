// The multichannel family's "Calibrate" command (hardware command 8017,
// remote "hardcal"): sweeps the polarizer over one to four reference
// samples, keeps one calibration record per channel and position, and runs
// the calibration fit; or reports and clears the calibrated azimuths and
// window terms ("queryx4vcal", "clearx4vcal").
#pragma once

#include <string>
#include <vector>

// The offsets from the polarizer azimuth of a sweep of `points` positions
// over `span` degrees; a span of 0 gives the fixed lists of 6 or 10
// positions (points is then 6 or 10). Empty when points is below 1.
std::vector<double> TqqCalOffsets(int* points, double span);

// The global stage of calibration types 2 to 6 (rotating compensator): the
// shared terms and the constants of the generator's 40 listed channels
// fitted together over every record, with c model samples; gives the fit's
// MSE, and the shared terms with their bars as the result line shows them.
// With c > 0 the model regression's free parameters are shared terms and
// the "CalMode" terms h4, h8, h5, h9 join each channel when calMode > 0.
double TqqRceGlobalFit(int c, std::string* parmText, int calMode = 0);

// The calibration angle of incidence (degrees): the angle the reference
// samples were measured at, which their model samples are computed for;
// -999 until a calibration sets it. The system fit takes 70 when it lies
// outside 10..89.
extern double TqqCalAngle;

// The sweeps of a calibration of `type` (the family's numbering) from
// sample `first` on: at every sample the Z stage set for the base's angle,
// the polarizer at the azimuth plus each offset, one measurement of `revs`
// (1..2000) revolutions and one record per channel (the second and fourth
// samples fill their blocks from the end); between samples the operator's
// prompt, unless `partial` (one sample per command) or the system has no
// compensator. False at a failed move or measurement, a full record store
// or a cancel; the records then hold what was measured.
bool TqqCalSweepSamples(const std::vector<double>& offsets, int stride, int type, int first,
                        bool partial, int revs);

void TqqSystemCalibrate(int shift);
