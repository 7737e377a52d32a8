// The multichannel family's "Calibrate" command (hardware command 8017,
// remote "hardcal"): sweeps the polarizer over one to four reference
// samples, keeps one calibration record per channel and position, and runs
// the calibration fit; or reports and clears the calibrated azimuths and
// window terms ("queryx4vcal", "clearx4vcal").
#pragma once

// The offsets from the polarizer azimuth of a sweep of `points` positions
// over `span` degrees; a span of 0 gives the fixed lists of 6 or 10
// positions (points is then 6 or 10). Empty when points is below 1.
#include <vector>
std::vector<double> TqqCalOffsets(int* points, double span);

void TqqSystemCalibrate(int shift);
