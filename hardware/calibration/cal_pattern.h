// The system calibration's point pattern: every point of one calibration
// in the order it is measured, with the group markers that tell the run
// which fit to start once a point is in. Built from the settings alone (the
// retarder's tilt for a retardance and the monochromator's range for a
// wavelength are handed in), so that a pattern can be checked without an
// instrument.
#pragma once

#include <functional>
#include <vector>

#include "hardware/psg/optical_elements.h"

struct CalPatternInput {
  int type = 1;
  int revs = 10, pts = 20;
  double span = 90, angle = 70;
  int detMask = 1;                                // bit k: range k present
  double calWvl[4] = {5000, 12000, 2000, 17000};  // per range, Angstrom
  int comppresent = 0;
  // [Retarder] CalARPattern: kind, target retardance, count, step, mode.
  int arKind = 0;
  double arRetardance = 45;
  int arCount = 1;
  double arStep = 0.2;
  int arMode = 0;
  double arResFactor = 1;
  bool fitArG0 = false;  // one of "fitarg01" .. "fitarg04" was given
  // Type 18: "wvl3=", "wvl4=" (0: not given), "revs2=" .. "revs4=" (0:
  // the previous sub-pattern's), "sthru".
  double wvl3 = 0, wvl4 = 0;
  int revs2 = 0, revs3 = 0, revs4 = 0;
  bool sthru = false;
  int level = 0;      // window-calibration level (102..116: multi-wavelength)
  int maxAbs = 2000;  // the generator's absolute maximum of calibration points
  bool offline = false;
  // T(wavelength, retardance): the retarder tilt reaching the retardance.
  std::function<double(double, double)> tilt;
  // The detector range of a wavelength.
  std::function<int(double)> rangeOf;
};

struct CalPattern {
  std::vector<CalSetupRec> points;
  int type = 1;          // the type after the pattern's own changes
  int pts = 20;          // the sweep length after the pattern's own limits
  int detMask = 1;       // with the ranges the multi-wavelength set-up adds
  bool byIndex = false;  // the graph is drawn by point index
  // Per range, the calibration wavelength its sweeps were measured at (a
  // multi-wavelength pattern moves a range's to the first of its
  // wavelengths).
  double calWvl[4] = {};
  // Type 18: slot 2 starts at Psi 45, Delta 0.
  bool slot2Straight = false;
};

CalPattern CalPatternBuild(const CalPatternInput& in);

// The retarder tilts of one pattern value: v = b c goes wholly to one axis
// (the second when s is set) when the azimuth a is more than 10 degrees from
// 0 and 90; else 0.707 v to both, the second negated when s is set.
void CalPatternSplit(int s, double a, double b, double c, double* first, double* second);
