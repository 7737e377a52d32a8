// The tilt auto-alignment: the sample tilt stage levels the sample until the
// reflected beam hits the centre of the quad detector. A background reading
// with the beam off the detector, a square spiral search for light, then
// damped proportional corrections until QuadTestNum consecutive corrections
// are below the stage's fine limit; manual modes only read and display.
#pragma once
#include "platform/win_types.h"

// The stage's settings of the search, from its section of hardware.cnf.
struct TiltSearchSettings {
  int mode = -1;
  double coarse = 0.3;   // searchcoarse: spiral step and largest correction
  double fine = 0.001;   // searchfine: a correction below it counts as converged
  double sigMin = 0.05;  // searchsigmin
  double sigTol = 0.05;  // searchsigtol
  double gain = 0.75;    // searchfactors, first
  int revs[2] = {1, 2};  // searchrevs
  double sigBase = -1, background = -1;
  int homeMode = 0;
  int fastMax = 15, fastConverged = 2;  // searchfast, second and third
  double backgroundPos[2] = {-999, -999};
  // SearchZCompensate: on, then M1 .. M6 (the Z move that keeps the beam's
  // spot on the sample's surface while the tilt changes).
  int zCompensate = 0;
  double zComp[6] = {0, 0, 1, 0, 0, 1};
  // SearchXYCompensate: on, then K1 .. K5 (the translator move that keeps
  // the beam on the same spot of the sample while the tilt changes).
  int xyCompensate = 0;
  double xyComp[5] = {0.11, 1, 0, 0, 1};
};
TiltSearchSettings TiltSearchSettingsRead(const char* section);

// Adjusts the stage's mode, opens the "Tilt Alignment" action and runs
// TilterAlign on the current procedure; the result of TilterAlign.
int TiltAlignment(HWND window, int probeMode, double* angle, int quiet);
// 1 when the loop ran and was not reverted, 0 when it did not start or
// reverted; angle gets the angle of incidence at the end.
int TilterAlign(HWND window, int probeMode, double* angle, int quiet);
