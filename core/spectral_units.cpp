/*
 * Converts wavelengths and thicknesses between Angstrom and the selected unit, and carries stored
 * values over when a unit changes. Spectral conversions pass through Angstrom by a pair of
 * functions keyed by unit code; the public ones apply them with the current global code. The
 * switch functions take the old code as an argument, because the values they convert are still
 * expressed in it. Thicknesses and optical-constant tables belong to the model, so those switches
 * work through its port.
 */
#include "core/spectral_units.h"

#include <cmath>

#include "core/model_port.h"

int SpectralUnit = 0;
int ThicknessUnit = 0;
int OptConstForm = 1;
int ThickRound = 2;
double ThickRoundFactor = 100.0;
double WvlStart = 3000.0;
double WvlEnd = 10000.0;
double WvlBy = 100.0;
double AngStart = 65.0;
double AngEnd = 75.0;
double AngBy = 5.0;
double PolStart = 45.0;
double PolEnd = 45.0;
double PolBy = 1.0;
double WvlDefaultLow = 1240.0;
double WvlDefaultHigh = 5e9;

namespace {

constexpr double kEvAngstrom = 12400.0;
constexpr double kWavenumberAngstrom = 1e8;
constexpr double kTHzAngstrom = 2997925.0;
constexpr double kGHzAngstrom = 2.997925e9;

// The same formula serves both directions: 12400 / 6200 Angstrom gives 2 eV, and 12400 / 2 eV
// gives 6200 back. Zero stays zero instead of becoming infinite.
double Reciprocal(double constant, double x) { return x == 0.0 ? 0.0 : constant / x; }

double AngstromToSpectralIn(int code, double x) {
  switch (code) {
    case 0: return x;
    case 1: return 0.1 * x;
    case 2: return Reciprocal(kEvAngstrom, x);
    case 3: return 0.0001 * x;
    case 4: return Reciprocal(kWavenumberAngstrom, x);
    case 5: return Reciprocal(kTHzAngstrom, x);
    case 6: return Reciprocal(kGHzAngstrom, x);
    default: return 0.0;
  }
}

double SpectralToAngstromIn(int code, double v) {
  switch (code) {
    case 0: return v;
    case 1: return 10.0 * v;
    case 2: return Reciprocal(kEvAngstrom, v);
    case 3: return 10000.0 * v;
    case 4: return Reciprocal(kWavenumberAngstrom, v);
    case 5: return Reciprocal(kTHzAngstrom, v);
    case 6: return Reciprocal(kGHzAngstrom, v);
    default: return 0.0;
  }
}

// In these units a larger value means a shorter wavelength, so the ends of a range change places
// on conversion.
bool IsReciprocal(int code) { return code == 2 || code == 4 || code == 5 || code == 6; }

// Angstrom per unit of thickness; 0 for an unknown unit.
double ThicknessFactor(int code) {
  switch (code) {
    case 0: return 1.0;
    case 1: return 10.0;
    case 2: return 10000.0;
    default: return 0.0;
  }
}

}  // namespace

const char* SpectralUnitSymbol() {
  switch (SpectralUnit) {
    case 0: return "\xC5";
    case 1: return "nm";
    case 2: return "eV";
    case 3: return "\xB5m";
    case 4: return "1/cm";
    case 5: return "THz";
    case 6: return "GHz";
    default: return "?";
  }
}

const char* SpectralUnitNameOf(int code) {
  switch (code) {
    case 0: return "Angstroms";
    case 1: return "nm";
    case 2: return "eV";
    case 3: return "um";
    case 4: return "1/cm";
    case 5: return "THz";
    case 6: return "GHz";
    default: return "?";
  }
}

const char* SpectralUnitName() { return SpectralUnitNameOf(SpectralUnit); }

const char* ThicknessUnitSymbol() {
  switch (ThicknessUnit) {
    case 0: return "\xC5";
    case 1: return "nm";
    case 2: return "\xB5m";
    default: return "?";
  }
}

double AngstromToSpectral(double x) { return AngstromToSpectralIn(SpectralUnit, x); }
double SpectralToAngstrom(double v) { return SpectralToAngstromIn(SpectralUnit, v); }

double AngstromToThickness(double x) {
  const double f = ThicknessFactor(ThicknessUnit);
  return f == 0.0 ? 0.0 : x / f;
}

double ThicknessToAngstrom(double v) { return v * ThicknessFactor(ThicknessUnit); }

// Rounding takes place in Angstrom whatever the unit. With ThickRound 2 and nm, 1.23456 nm is
// 12.3456 Angstrom, scaled to 1234.56, rounded to 1235, and returned as 1.235 nm.
double ThicknessRound(double v) {
  const double angstrom = ThicknessToAngstrom(v);
  // nearbyint follows the current rounding mode: ties to even by default.
  const double rounded = std::nearbyint(angstrom * ThickRoundFactor) / ThickRoundFactor;
  return AngstromToThickness(rounded);
}

// Keeps the decimals and their factor in step. A negative value rounds left of the decimal point:
// -1 gives the factor 0.1, so 1234 Angstrom rounds to 1230.
void ThickRoundApply(int value) {
  ThickRound = value;
  ThickRoundFactor = value >= 0 ? std::pow(10.0, value) : 1.0 / std::pow(10.0, -value);
}

double SpectralLowOrDefault(double x) {
  if (x != 0.0) return x;
  // A reciprocal unit turns the high wavelength limit into the low value.
  const double w = IsReciprocal(SpectralUnit) ? WvlDefaultHigh : WvlDefaultLow;
  return AngstromToSpectral(w);
}

void SpectralUnitSwitch(int oldCode, int newCode) {
  if (oldCode == newCode) return;
  // An unknown unit would turn the range into zeros: keep it as it is.
  if (oldCode < 0 || oldCode > 6 || newCode < 0 || newCode > 6) return;
  // The step count is taken before the ends change, because it is what the switch preserves. From
  // Angstrom to eV, 3000 to 10000 by 100 is 70 steps; the ends become 4.133 and 1.24, and the new
  // step is 2.893 / 70, about 0.0413.
  const double span = std::fabs(WvlEnd - WvlStart);
  const double steps = WvlBy > 0.0 ? span / WvlBy : 0.0;
  WvlStart = AngstromToSpectralIn(newCode, SpectralToAngstromIn(oldCode, WvlStart));
  WvlEnd = AngstromToSpectralIn(newCode, SpectralToAngstromIn(oldCode, WvlEnd));
  SpectralUnit = newCode;
  // A step that is zero, negative or wider than the range leaves no count to preserve, and
  // dividing by 0 steps must be avoided.
  if (steps < 1.0) {
    WvlBy = 1.0;
  } else {
    WvlBy = std::fabs(WvlEnd - WvlStart) / steps;
  }
  // Restores ascending order after a reciprocal conversion; a range that was already descending is
  // turned round as well.
  if (WvlEnd < WvlStart) {
    const double keep = WvlStart;
    WvlStart = WvlEnd;
    WvlEnd = keep;
  }
}

void ThicknessUnitSwitch(int oldCode, int newCode) {
  if (oldCode == newCode) return;
  const double fNew = ThicknessFactor(newCode);
  if (fNew == 0.0) return;  // not a thickness unit: keep the current one
  // Set before the old unit is checked, so a switch away from an unknown unit still takes effect.
  ThicknessUnit = newCode;
  const double fOld = ThicknessFactor(oldCode);
  // An unknown old unit would scale every thickness to 0: leave them alone.
  if (fOld == 0.0) return;
  // Angstrom to nm gives 1 / 10, so a stored 250 becomes 25.
  ports::Model().ScaleThicknesses(fOld / fNew);
}

// Asks only for the tables to be converted; unlike the other two switches, it does not assign the
// global setting here.
void OptConstFormSwitch(int oldForm, int newForm) {
  if (oldForm == newForm) return;
  ports::Model().ConvertOptConstTables(newForm != 0 ? 1 : 0);
}

void SpectralUnitsReset() {
  SpectralUnit = 0;
  ThicknessUnit = 0;
  OptConstForm = 1;
  ThickRoundApply(2);
  WvlStart = 3000.0;
  WvlEnd = 10000.0;
  WvlBy = 100.0;
  AngStart = 65.0;
  AngEnd = 75.0;
  AngBy = 5.0;
  PolStart = 45.0;
  PolEnd = 45.0;
  PolBy = 1.0;
  WvlDefaultLow = 1240.0;
  WvlDefaultHigh = 5e9;
}
