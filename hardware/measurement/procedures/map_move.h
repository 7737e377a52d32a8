// A scan map's position onto the translator: the map's two commanded
// coordinates (X and Y in cm, or R in cm and Theta in degrees) turned into
// the move the translator's geometry can make. Shared by the ellipsometric
// translator and time-marked scans and the R&T map.
#pragma once

class Translator_Class;

// Moves t to the map position (a, b): a theta-only stage to (a, b) as it
// is, a y-only stage to (0, b), an x-only stage to (a, 0), an R-Theta map
// on another stage to (a cos b, a sin b), an X-Y map to (a, b). False when
// the translator refused the move. Once the stage stands there the current
// generator's sample rotation is b on a theta-only stage, and with
// rThetaTurns on an R-Theta map of another stage too (the ellipsometric
// scans; the R&T scan keeps it there).
bool ScanMapMoveTo(Translator_Class& t, double a, double b, bool rThetaTurns);
