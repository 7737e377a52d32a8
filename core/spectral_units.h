// Spectral and thickness units. Wavelengths are held in Angstrom and layer
// thicknesses in the current thickness unit; three program-wide choices set
// how values are shown and accepted: the spectral unit, the thickness unit
// and the form of the optical constants. The settings file fills them (key
// "Units") and the Defaults dialog changes them through the switches below.
//
// Reciprocal units use the program's own constants (eV = 12400 / Angstrom,
// THz = 2997925 / Angstrom), kept as they are so that stored values and data
// files stay consistent with earlier releases.
#pragma once

// Spectral unit: 0 Angstrom, 1 nm, 2 eV, 3 micron, 4 1/cm, 5 THz, 6 GHz.
extern int SpectralUnit;
// Thickness unit: 0 Angstrom, 1 nm, 2 micron.
extern int ThicknessUnit;
// Optical-constant form: 1 n and k, 0 e1 and e2.
extern int OptConstForm;
// Thickness decimals ("ThickRound") and its rounding factor 10^ThickRound.
extern int ThickRound;
extern double ThickRoundFactor;

// The default spectral range of generated data ("Wvl Start", "Wvl End",
// "Wvl By"), held in the current spectral unit.
extern double WvlStart;
extern double WvlEnd;
extern double WvlBy;
// The default angle range ("Ang Start", "Ang End", "Ang By"), degrees.
extern double AngStart;
extern double AngEnd;
extern double AngBy;
// The default wavelength limits of the range selection ("Exp" / "Wvl"), in
// Angstrom.
extern double WvlDefaultLow;
extern double WvlDefaultHigh;

// Symbols and names in code page 1252 (Angstrom is 0xC5, micron 0xB5 "m").
// The texts stay valid for the life of the program.
const char* SpectralUnitSymbol();
const char* SpectralUnitName();
const char* SpectralUnitNameOf(int code);
const char* ThicknessUnitSymbol();

// Conversions by the current unit. A reciprocal conversion of 0 gives 0; an
// unknown unit gives 0.
double AngstromToSpectral(double x);
double SpectralToAngstrom(double v);
double AngstromToThickness(double x);
double ThicknessToAngstrom(double v);

// Rounds a thickness given in the current unit to 1 / ThickRoundFactor
// Angstrom (ties to even) and returns it in the current unit.
double ThicknessRound(double v);

// Sets ThickRound and its factor (10^value; 1 / 10^-value when negative).
void ThickRoundApply(int value);

// x when it is not 0, else the low end of the default wavelength limits in
// the current unit (the high limit for the reciprocal units).
double SpectralLowOrDefault(double x);

// Carry stored values over to a new unit or form; nothing when old == new.
void SpectralUnitSwitch(int oldCode, int newCode);
void ThicknessUnitSwitch(int oldCode, int newCode);
void OptConstFormSwitch(int oldForm, int newForm);

// Restores the presets ("Units" "0 0 1", "ThickRound" 2, 3000..10000 by 100,
// angles 65..75 by 5,
// limits 1240..5e9) (tests).
void SpectralUnitsReset();
