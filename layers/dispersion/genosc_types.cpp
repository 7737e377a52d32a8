// The table of oscillator types of the general oscillator layer: names,
// parameter labels, the forms each offers, which parameters may be fitted,
// their default bounds per form, and the conversion matrix.
#include "layers/dispersion/genosc_layer.h"

namespace {

// Fills slots 0 and 5 with the same formula, joined to its unit by literal concatenation, and
// leaves the other eight slots null.
#define LOR_FORMS(f)                                                                     \
  {"eV, " f, nullptr, nullptr, nullptr, nullptr, "1/cm, " f, nullptr, nullptr, nullptr, \
   nullptr}

// The position in this table is the type code used by kRanges, the switches below and the rows
// themselves, so entries must not be reordered. Form slots 0 to 4 use one unit or notation and 5
// to 9 the other, so slot f + 5 matches slot f. A null slot is a form the type does not offer, and
// slots left out of an initializer are null too.
const GenOscTypeInfo kTypes[kGenOscTypeCount] = {
    {"Lorentz", "Lor", 3, {"Amp", "En", "Br"},
     {"eV, A*Br*En/(En^2-E^2-i*Br*E)", "eV, A*En/(En^2-E^2-i*Br*E)",
      "eV, A*En^2/(En^2-E^2-i*Br*E)", nullptr, nullptr, "1/cm, A*Br*En/(En^2-E^2-i*Br*E)",
      "1/cm, A*En/(En^2-E^2-i*Br*E)", "1/cm, A*En^2/(En^2-E^2-i*Br*E)", nullptr, nullptr}},
    {"Harmonic", "Har", 3, {"Amp", "En", "Br"},
     {"eV, A*Br*En/(En^2-E^2+.25*Br^2-i*Br*E)", "eV, A*En/(En^2-E^2+.25*Br^2-i*Br*E)",
      "eV, A*En^2/(En^2-E^2+.25*Br^2-i*Br*E)", nullptr, nullptr,
      "1/cm, A*Br*En/(En^2-E^2+.25*Br^2-i*Br*E)", "1/cm, A*En/(En^2-E^2+.25*Br^2-i*Br*E)",
      "1/cm, A*En^2/(En^2-E^2+.25*Br^2-i*Br*E)", nullptr, nullptr}},
    {"Gaussian", "Gau", 3, {"Amp", "En", "Br"},
     {"eV, A*Gauss(E,A,En,Br)", "eV, (A/Br)*Gauss(E,A,En,Br)", "eV, (A*En/Br)*Gauss(E,A,En,Br)",
      nullptr, nullptr, "1/cm, A*Gauss(E,A,En,Br)", "1/cm, (A/Br)*Gauss(E,A,En,Br)",
      "1/cm, (A*En/Br)*Gauss(E,A,En,Br)", nullptr, nullptr}},
    {"Pole", "Pole", 2, {"Amp", "En"},
     {"eV, A/(En^2-E^2)", "eV, A*En/(En^2-E^2)", "eV, A*En^2/(En^2-E^2)", nullptr, nullptr,
      "1/cm, A/(En^2-E^2)", "1/cm, A*En/(En^2-E^2)", "1/cm, A*En^2/(En*^2-E^2)", nullptr,
      nullptr}},
    {"Sellmeier", "Sell", 2, {"Amp", "Wvl0"},
     {"nm, A*Wvl^2*Wvl0^2/(Wvl^2-Wvl0^2)", "nm, A*Wvl^2*Wvl0/(Wvl^2-Wvl0^2)",
      "nm, A*Wvl^2/(Wvl^2-Wvl0^2)", nullptr, nullptr, "\xB5m, A*Wvl^2*Wvl0^2/(Wvl^2-Wvl0^2)",
      "\xB5m, A*Wvl^2*Wvl0/(Wvl^2-Wvl0^2)", "\xB5m, A*Wvl^2/(Wvl^2-Wvl0^2)", nullptr, nullptr}},
    {"Cauchy", "Chy", 6, {"An", "Bn", "Cn", "Ak", "Bk", "Ck"},
     {"\xB5m, n=An + Bn/Wvl^2 + Cn/Wvl^4, Urbach(Ak)", nullptr, nullptr, nullptr, nullptr,
      "\xB5m, n=An + Bn/Wvl^2 + Cn/Wvl^4, Urbach(10^Ak)", nullptr, nullptr, nullptr, nullptr}},
    {"Drude", "Drd", 2, {"Amp", "Br"},
     {"eV, -A*Br/(E^2+i*Br*E)", "eV, -A/(E^2+i*Br*E)", nullptr, nullptr, nullptr,
      "cm-1, -A*Br/(E^2+i*Br*E)", "cm-1, -A/(E^2+i*Br*E)", nullptr, nullptr, nullptr}},
    {"Tauc-Lorentz", "T-L", 4, {"Amp", "En", "C", "Eg"}, {"eV, Tauc-Lorentz(A,E,C,Eg)"}},
    {"Gauss-Lorentz", "G-L", 6, {"Amp", "En", "Br", "Bmix", "BLor", "BGauss"},
     {"eV, (A)*ProfileGL(E,A,En,Br,Bmix)", "eV, (A/Br)*ProfileGL(E,A,En,Br,Bmix)",
      "eV, (A*En/Br)*ProfileGL(E,A,En,Br,Bmix)", nullptr, nullptr,
      "1/cm, (A)*ProfileGL(E,A,En,Br,Bmix)", "1/cm, (A/Br)*ProfileGL(E,A,En,Br,Bmix)",
      "1/cm, (A*En/Br)*ProfileGL(E,A,En,Br,Bmix)", nullptr, nullptr}},
    {"GLAD", "GLAD", 6, {"Amp", "En", "Br", "Bmix", "Split", "Asym"},
     {"eV, (A)*ProfileGLAD(E,A,En,Br,Bmix,Split,Asym)",
      "eV, (A/Br)*ProfileGLAD(E,A,En,Br,Bmix,Split,Asym)",
      "eV, (A*En/Br)*ProfileGLAD(E,A,En,Br,Bmix,Split,Asym)", nullptr, nullptr,
      "1/cm, (A)*ProfileGLAD(E,A,En,Br,Bmix,Split,Asym)",
      "1/cm, (A/Br)*ProfileGLAD(E,A,En,Br,Bmix,Split,Asym)",
      "1/cm, (A*En/Br)*ProfileGLAD(E,A,En,Br,Bmix,Split,Asym)", nullptr, nullptr}},
    {"CPPB", "CPPB", 5, {"Amp", "En", "Br", "Phase", "mu"},
     {"eV, A*exp(i*Ph)*(Br/(2En-2E-i*Br))^mu", "eV, (A/Br)*exp(i*Ph)*(Br/(2En-2E-i*Br))^mu",
      "eV, (A*En/Br)*exp(i*Ph)*(Br/(2En-2E-i*Br))^mu", nullptr, nullptr,
      "1/cm, A*exp(i*Ph)*(Br/(2En-2E-i*Br))^mu", "1/cm, (A/Br)*exp(i*Ph)*(Br/(2En-2E-i*Br))^mu",
      "1/cm, (A*En/Br)*exp(i*Ph)*(Br/(2En-2E-i*Br))^mu", nullptr, nullptr}},
    {"TOLO", "TOLO", 5, {"Amp", "Eto", "Bto", "Elo", "Blo"},
     {"eV, A*(Elo^2-E^2-i*Blo*E)/(Eto^2-E^2-i*Bto*E)",
      "eV, (A/Bto)*(Elo^2-E^2-i*Blo*E)/(Eto^2-E^2-i*Bto*E)",
      "eV, (A*Eto/Bto)*(Elo^2-E^2-i*Blo*E)/(Eto^2-E^2-i*Bto*E)", nullptr, nullptr,
      "1/cm, A*(Elo^2-E^2-i*Blo*E)/(Eto^2-E^2-i*Bto*E)",
      "1/cm, (A/Bto)*(Elo^2-E^2-i*Blo*E)/(Eto^2-E^2-i*Bto*E)",
      "1/cm, (A*Eto/Bto)*(Elo^2-E^2-i*Blo*E)/(Eto^2-E^2-i*Bto*E)", nullptr, nullptr}},
    {"Ionic1", "Ion1", 4, {"edc", "Eto", "Br", "einf"},
     LOR_FORMS("einf+(edc-einf)*Eto^2/(Eto^2-E^2-i*E*Br)")},
    {"Ionic2", "Ion2", 4, {"edc", "Eto", "Br", "Elo"},
     {"eV,edc*(f+E0^2*(1-f)/(E0^2-E^2-i*E*B)),f=(Eto/Elo)^2", nullptr, nullptr, nullptr, nullptr,
      "1/cm,edc*(f+E0^2*(1-f)/(E0^2-E^2-i*E*B)),f=(Eto/Elo)^2", nullptr, nullptr, nullptr,
      nullptr}},
    {"Drude(rho-tau)", "rho-tau", 5, {"rho", "tau", "mstar", "N", "mu"},
     {"OhmCm,fs, Drude(A=hbar/(eps0*rho),B=hbar/tau))", nullptr, nullptr, nullptr, nullptr,
      "logRho,fs Drude(A=hbar/(eps0*10^rho),B=hbar/tau))", nullptr, nullptr, nullptr, nullptr}},
    {"Drude(N-mu)", "N-mu", 5, {"N", "mu", "mstar", "rho", "tau"},
     {"#/cm^3,cm^2/Vs, rho=1/(mu*q*N), tau=mu*mstar/q", nullptr, nullptr, nullptr, nullptr,
      "logN,cm^2/Vs, rho=1/(mu*q*10^N), tau=mu*mstar/q", nullptr, nullptr, nullptr, nullptr}},
    {"Egap TaucLor", "EgT-L", 4, {"Amp", "En", "C", "Eg"},
     {"eV, Tauc-Lorentz Using Common Bandgap for Eg"}},
    {"CPM0", "CPM0", 3, {"Amp", "En", "Br"}, {"eV"}},
    {"CPM1", "CPM1", 3, {"Amp", "En", "Br"}, {"eV"}},
    {"CPM2", "CPM2", 3, {"Amp", "En", "Br"}, {"eV"}},
    {"CPM3", "CPM3", 3, {"Amp", "En", "Br"}, {"eV"}},
    {"PSemi-M0", "PSM0", 7, {"A", "E0", "B", "WR", "PR", "AR", "O2R"}, {"eV"}},
    {"Lorentz-PB", "LorPB", 4, {"Amp", "Ebot", "Br", "Etop"}, {"eV"}},
    {"Lorentz-LB", "LorLB", 4, {"Amp", "Ebot", "Br", "Etop"}, {"eV"}},
    {"Tanguy", "Tguy", 5, {"Amp", "Eg", "Br", "R", "lng"}, {"eV, Tanguy(A,Eg,Br,R,ln(g))"}},
    {"Egap Tanguy", "EgTguy", 5, {"Amp", "Eg", "Br", "R", "lng"},
     {"eV, Tanguy Using Common Bandgap for Eg"}},
    {"Cody-Lorentz", "C-L", 7, {"Amp", "En", "Br", "Eg", "Ep", "Et", "Eu"},
     {"eV, Cody-Lorentz(A,E,C,Eg,Ep,Et,Eu)"}},
    {"PSemi-M1", "PSM1", 7, {"A", "E1", "B", "WL", "WR", "AL", "AR"}, {"eV"}},
    {"PSemi-M2", "PSM2", 7, {"A", "E2", "B", "WL", "WR", "AL", "AR"}, {"eV"}},
    {"PSemi-M3", "PSM3", 7, {"A", "E3", "B", "WL", "PL", "AL", "O2L"}, {"eV"}},
    {"PSemi-Tri", "PSTRI", 7, {"A", "Ec", "B", "WL", "WR", "AL", "AR"}, {"eV"}},
};

#undef LOR_FORMS

// GenOsc_FitToReference compares with this value exactly, so no real bound or step may be -99.
constexpr double K = -99.0;  // keep the caller's value

// Shared rows of the first range table.
constexpr GenOscRange kAmp{-1e7, 1e9, 1e-5};
constexpr GenOscRange kPos{1e-4, 100, 0.01};
// Bounds the width but leaves the step to the caller.
constexpr GenOscRange kBr{1e-4, 10, K};
constexpr GenOscRange kWide{1e-6, 500, K};
// Leaves both bounds and the step to the caller; GenOsc_ParmRange also returns it for a type or
// parameter it does not know.
constexpr GenOscRange kKeep{K, K, K};

// The first range table (forms 0-4): up to 7 parameters per type.
const GenOscRange kRanges[kGenOscTypeCount][7] = {
    /* 0 */ {kAmp, kPos, kBr},
    /* 1 */ {kAmp, kPos, kBr},
    /* 2 */ {kAmp, kPos, kBr},
    /* 3 */ {kAmp, kPos},
    /* 4 */ {{-1e11, 1e13, 1e-5}, {1, 1e8, 0.01}},
    /* 5 */ {{0.1, 10, K}, {-2, 2, K}, {-1, 1, K}, {0, 10, K}, {0, 10, K}, {0.01, 100, K}},
    /* 6 */ {kAmp, {1e-4, 10, 0}},
    /* 7 */ {kAmp, kPos, {1e-6, 500, K}, kPos},
    /* 8 */ {kAmp, kPos, kBr, {-10, 10, 0.1}, kKeep, kKeep},
    /* 9 */ {kAmp, kPos, kBr, {-10, 10, 0.1}, {0, 2, K}, {-0.99, 0.99, -0.01}},
    /* 10 */ {kAmp, kPos, kBr, {-190, 190, 0.01}, {-3, 3, 0.01}},
    /* 11 */ {kAmp, kPos, kBr, kPos, {1e-4, 100, K}},
    /* 12 */ {kAmp, kPos, kBr, {-100, 100, 0.01}},
    /* 13 */ {kAmp, kPos, kBr, kPos},
    /* 14 */ {{1e-9, 1000, K}, {1e-6, 1000, 0.1}, kKeep, kKeep, kKeep},
    /* 15 */ {{1e10, 1e25, K}, {1e-8, 1e8, 0.05}, kKeep, kKeep, kKeep},
    /* 16 */ {kAmp, kPos, {1e-6, 500, K}, kPos},
    /* 17 */ {kAmp, kPos, kBr},
    /* 18 */ {kAmp, kPos, kBr},
    /* 19 */ {kAmp, kPos, kBr},
    /* 20 */ {kAmp, kPos, kBr},
    /* 21 */
    {kAmp, kPos, kBr, kPos, {0.001, 0.999, 0.001}, {0.001, 5, 0.01}, {-1, 1, 0.01}},
    /* 22 */ {kAmp, kPos, kWide, kPos},
    /* 23 */ {kAmp, kPos, kWide, kPos},
    /* 24 */ {kAmp, kPos, kWide, {1e-6, 100, 0.01}, {-20, 20, -0.1}},
    /* 25 */ {kAmp, kPos, kWide, {1e-6, 100, 0.01}, {-20, 20, -0.1}},
    /* 26 */ {kAmp, kPos, kWide, kPos, {0.001, 100, 0.01}, {0, 100, 0.01}, kPos},
    /* 27 */
    {kAmp, kPos, kBr, {0, 100, 0.01}, {0, 100, 0.01}, {0.001, 0.999, 0.001},
     {0.001, 0.999, 0.001}},
    /* 28 */
    {kAmp, kPos, kBr, {0, 100, 0.01}, {0, 100, 0.01}, {0.001, 0.999, 0.001},
     {0.001, 0.999, 0.001}},
    /* 29 */
    {kAmp, kPos, kBr, kPos, {0.001, 0.999, 0.001}, {0.001, 5, 0.01}, {-1, 1, 0.01}},
    /* 30 */
    {kAmp, kPos, kBr, {0, 100, 0.01}, {0, 100, 0.01}, {0.001, 0.999, 0.001},
     {0.001, 0.999, 0.001}},
};

// Parameter k of a type is an energy position (1/cm range in forms 5-9).
bool IsPosition(int type, int k) {
  // Types 4, 5, 6, 14, 15 and 26 fall to the default. For type 4 parameter 1 is a wavelength,
  // which has its own range in GenOsc_ParmRange.
  switch (type) {
    case 0: case 1: case 2: case 3: case 8: case 9: case 10: case 17: case 18: case 19:
    case 20: case 27: case 28: case 30: case 22: case 23:
      // The two band types have a lower and an upper edge, parameters 1 and 3, and both are
      // energies.
      return k == 1 || ((type == 22 || type == 23) && k == 3);
    case 7: case 16: return k == 1 || k == 3;
    case 11: return k == 1 || k == 3;
    case 12: return k == 1;
    case 13: return k == 1 || k == 3;
    case 21: return k == 1 || k == 3;  // E0, WR
    case 24: case 25: return k == 1;
    case 29: return k == 1 || k == 3;  // E3, WL
    default: return false;
  }
}

// Parameter k of a type is a broadening (Br, Bto, Blo, B).
bool IsBroadening(int type, int k) {
  switch (type) {
    case 0: case 1: case 2: case 8: case 9: case 10: case 12: case 13: case 17: case 18:
    case 19: case 20: case 21: case 27: case 28: case 29: case 30:
      return k == 2;
    // "Drude" has no position, so its width comes directly after the amplitude.
    case 6: return k == 1;
    // "TOLO" has two widths, one for each of its two resonances.
    case 11: return k == 2 || k == 4;
    default: return false;
  }
}

}  // namespace

// Maps a place in the list to a type code, so place 7 shows type 14. It keeps relatives together,
// such as the three "Drude" variants, without touching the codes. Each code must appear exactly
// once.
const int kGenOscTypeListOrder[kGenOscTypeCount] = {0,  1,  2,  3,  4,  5,  6,  14, 15, 7, 16,
                                                    8,  9,  17, 18, 19, 20, 10, 24, 25, 26, 11,
                                                    12, 13, 22, 23, 30, 21, 27, 28, 29};

// Returns an entry of the static table, which the caller must not free, or null for an unknown
// code. Callers have to test for null, as GenOsc_FitToReference does when it falls back to three
// parameters.
const GenOscTypeInfo* GenOsc_TypeInfo(int type) {
  if (type < 0 || type >= kGenOscTypeCount) return nullptr;
  return &kTypes[type];
}

// Names the parameters that a row holds but that are not open to fitting. It does not check its
// arguments: a k beyond the type's parameter count still gives true.
bool GenOsc_ParmValid(int type, int k) {
  if (type == 5 && k == 5) return false;
  if (type == 8 && k >= 4) return false;
  if ((type == 14 || type == 15) && k >= 2) return false;
  // This type reads the common gap in place of its own parameter 3, so varying that one would
  // change nothing.
  if (type == 16 && k == 3) return false;
  return true;
}

// Looks up the bounds and step for one parameter in the units of the given form. The special cases
// for forms 5 to 9 are tried in order and the first match wins; whatever matches none keeps its
// entry from the first table.
GenOscRange GenOsc_ParmRange(int type, int k, int form) {
  if (type < 0 || type >= kGenOscTypeCount || k < 0 || k >= 7) return kKeep;
  // Table columns past the parameter count are zero-filled. Returned as they are, they would mean
  // bounds of 0 to 0 and not "keep the caller's value".
  if (k >= kTypes[type].parmCount) return kKeep;
  GenOscRange r = kRanges[type][k];
  if (form < 5) return r;
  // The second table (forms 5-9): positions in 1/cm, widths in 1/cm, and
  // the unit-bound amplitudes.
  if (type == 26) {
    // Only the last parameter differs in the second table. Returning here keeps the type's other
    // parameters away from the tests below.
    if (k == 6) r = {0.001, 100, 0.01};
    return r;
  }
  // A "Lorentz" En has the range 1e-4 to 100 in form 0 and 1 to 1e6 in form 5. As 1 eV is about
  // 8066 1/cm, 100 eV still fits below the upper bound.
  if (IsPosition(type, k)) return {1, 1e6, 0.01};
  // The step comes from the first table, so a "keep" there is passed on: "Lorentz" Br in form 5
  // gives 0.01 to 50000 with the caller's step.
  if (IsBroadening(type, k)) return {0.01, 50000, r.step};
  // These widths may be zero, unlike the broadenings above, whose lower bound is 0.01.
  if ((type == 27 || type == 28 || type == 30) && (k == 3 || k == 4)) return {0, 1e6, r.step};
  if ((type == 24 || type == 25) && k == 3) return {0.01, 1e6, 0.01};
  // The parameter has no unit to convert, so its bounds stay and just the step changes.
  if ((type == 24 || type == 25) && k == 4) return {r.low, r.high, 0.01};
  // The wavelength goes from nm to \xB5m, so its bounds shrink by 1000: 1 to 1e8 becomes 0.001 to
  // 1e5.
  if (type == 4) return k == 0 ? GenOscRange{-1e7, 1e9, 1e-5} : GenOscRange{0.001, 100000, 0.01};
  // In form 5 the value is an exponent, used as 10^Ak, so it may be negative.
  if (type == 5 && k == 3) return {-12, 10, K};
  if (type == 6 && k == 0) return {-10000, 1e12, r.step};
  // The logarithm of the first table's bounds: 1e-9 to 1000 becomes -9 to 3.
  if (type == 14 && k == 0) return {-9, 3, K};
  // Here too the value is a logarithm: 1e10 to 1e25 becomes 10 to 25.
  if (type == 15 && k == 0) return {10, 25, 0.05};
  return r;
}

// Tells whether a row of one type may be turned into another. The relation is not symmetric: 8 may
// become 9, but 9 may not become 8, so callers must keep the order of the arguments.
bool GenOsc_ConversionAllowed(int from, int to) {
  if (from < 0 || from >= kGenOscTypeCount || to < 0 || to >= kGenOscTypeCount) return false;
  // A type always converts to itself, which is how a row changes its form alone.
  if (from == to) return true;
  auto in = [](int t, std::initializer_list<int> set) {
    for (int s : set)
      if (s == t) return true;
    return false;
  };
  switch (from) {
    // The three basic peaks may become each other or one of the types with more parameters; none
    // of those leads back to a basic peak.
    case 0: case 1: case 2: return in(to, {0, 1, 2, 8, 9, 10, 11, 12, 13});
    case 3: case 4: return in(to, {3, 4});
    case 6: case 14: case 15: return in(to, {6, 14, 15});
    // The pair differs in where the gap comes from: the row's own parameter or the common one.
    case 7: case 16: return in(to, {7, 16});
    case 8: return to == 9;
    case 12: case 13: return in(to, {12, 13});
    case 21: case 29: return in(to, {21, 29});
    case 24: case 25: return in(to, {24, 25});
    case 27: case 28: case 30: return in(to, {27, 28, 30});
    // Types 5, 9, 10, 11, 17 to 20, 22, 23 and 26 end here and convert to nothing but themselves.
    default: return false;
  }
}
