// The equalisation table of the calibration command (type 500): a listing
// of the equalised calibration constants from the first to the second
// calibration wavelength, written to the diagnose log for inspection. Each
// row gives the As, Attn, xc and xs of the four ranges against their
// reference wavelengths, the beam-divergence term, the window, retarder-
// effect and delta-offset pairs and the retarder's dispersion and K.
#pragma once

class PSG_Class;

// pts + 1 rows from wvl1 to wvl2 (pts at least 1); reads stored values
// only.
void CalEqTable(PSG_Class& psg, double wvl1, double wvl2, int pts);
