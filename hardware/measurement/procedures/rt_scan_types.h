// The data-type codes of the forty R&T types (the data-type table's
// short names) and what the scan asks of them.
#pragma once

namespace rtscan {

inline constexpr int pT = 4, sT = 5, uT = 6, pR = 10, sR = 11, uR = 12;
inline constexpr int ATpp = 32, ATss = 33, ATps = 34, ATsp = 35, ATuu = 36, ATux = 37;
inline constexpr int ARpp = 38, ARss = 39, ARps = 40, ARsp = 41, ARuu = 42, ARux = 43;
inline constexpr int xT = 160, xR = 162;

// The polarization a baseline type measures: 0 p, 1 s, 2 u, 3 x.
int PolarizationOf(int code);
// The analyzer type recorded beside a plain type (rows of two records), or
// -1.
int AnalyzerPartner(int code);

}  // namespace rtscan
