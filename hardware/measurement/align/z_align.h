// The Z-stage auto-alignment: brings the sample surface to the height at
// which the detector signal is largest by moving the Z stage while
// measuring. A coarse climb upward until the signal falls, then a three-
// point climb and a golden-section bracket around the best position; the
// width measurement finds both edges of the signal's plateau and centres
// the stage between them.
#pragma once
#include "platform/win_types.h"

// The Z stage's settings of the search, from its section of hardware.cnf.
struct ZSearchSettings {
  int mode = -1;
  double coarse = 1.0, fine = 0.02, fine2 = 0.02;  // C, F, F2
  double sigMin = 0.02, sigTol = 0.1;
  double shrink = 0.75, grow = 1.1;
  int revs[2] = {1, 5};
  double width = 0.0, cutoff = 0.9;
  int homeMode = 0;
  // The fast variant: the tolerance of its decisions, its most readings,
  // its step growth and its half range (without focusing probes).
  double sigTolFast = 0.3;
  int fastMax = 35;
  double fastGrow = 2.0, fastRange = 5.0;
  int startState = 0;  // 30: every Z alignment is fast
  // The steps, change warning and fast half range in force while focusing
  // probes are fitted (the probes hang close above the sample).
  double coarseProbe = 1.0, fineProbe = 0.02, fine2Probe = 0.02;
  double changeTol = 2.0, changeTolProbe = 2.0;
  double fastRangeProbe = 4.0;
};
// stepsPerMm: the stage's motor steps per mm (the finest probe step is one
// of them).
ZSearchSettings ZSearchSettingsRead(const char* section, double stepsPerMm = 1000);
// The settings with the probe pairs in force when probes are fitted.
ZSearchSettings ZSearchSettingsInForce(const ZSearchSettings& s, bool probes);

// 1 when the Z stage was under automatic or arrow-key control at some
// point, else 0.
int ZStageAlign(HWND window, int kind);
