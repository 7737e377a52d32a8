// The gain-ratio measurement: how the detector's DC reading changes between
// neighbouring preamplifier gains. An intensity at which the automatic
// ranging just reaches the requested gain is searched by closing the slit
// and then by walking the wavelength towards the ultraviolet (never below
// 1890 Angstrom nor out of the grating's range); the DC is then measured
// at the requested gain index and up to three lower ones, and the ratios
// and their corrections in ten-thousandths become the reply. The
// wavelength and slits are put back on every way out (but with the link
// lost there is nothing to move).
#pragma once

// The system calibration's types 21 to 23 (gain index 1 to 3) and 1001 to
// 1015 (index 1 to 15); other types do nothing. revs: the revolutions of
// each of the four readings.
void GainRatioCal(int type, int revs);

// The correction of a ratio in ten-thousandths: (1 - ratio) x 10000 + 0.5,
// truncated toward zero.
int GainRatioAdjust(double ratio);
