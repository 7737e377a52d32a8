// The system calibration's settings kept between calls, which the set-up
// dialog edits and the calibration table records; apart from the command so
// that the table's writer needs nothing else of it.
#pragma once

// The settings kept between calls (shared with the set-up dialog).
struct CalSettingsRec {
  int type = 1;
  int revs = 30, pts = 40;
  double span = 60, angle = 70;
  int settles = 2;
  // [Hardware] CalConfig: revs, points, span of the fine and the coarse
  // calibration.
  int fineRevs = 10, finePts = 20;
  double fineSpan = 90;
  int coarseRevs = 20, coarsePts = 90;
  double coarseSpan = 180;
};
extern CalSettingsRec CalSettings;
