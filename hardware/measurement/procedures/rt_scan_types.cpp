// The table of the forty R&T types and the data types they measure.
#include "hardware/measurement/procedures/rt_scan_types.h"

#include <array>

#include "hardware/measurement/procedures/rt_scan.h"

namespace rtscan {
namespace {

// The rows in the order of the R&T type names (RTSampleTypeName): state
// types, baseline types, user pol, records, states, trans, p s u x, analyzer.
constexpr std::array<RTTypeRow, kRTTypeCount> kRows = {{
    {{pT, pT, pT, pT}, {pT, pT}, 0, 1, 1, 1, 1, 0, 0, 0, 0},          // 0
    {{sT, sT, sT, sT}, {sT, sT}, 0, 1, 1, 1, 0, 1, 0, 0, 0},          // 1
    {{uT, uT, uT, uT}, {uT, uT}, 1, 1, 1, 1, 0, 0, 1, 0, 0},          // 2
    {{pR, pR, pR, pR}, {pT, pT}, 0, 1, 1, 0, 1, 0, 0, 0, 0},          // 3
    {{sR, sR, sR, sR}, {sT, sT}, 0, 1, 1, 0, 0, 1, 0, 0, 0},          // 4
    {{uR, uR, uR, uR}, {uT, uT}, 1, 1, 1, 0, 0, 0, 1, 1, 0},          // 5
    {{pT, sT, uT, uT}, {pT, pT}, 1, 1, 3, 1, 1, 1, 1, 0, 0},          // 6
    {{pR, sR, uR, uR}, {pT, pT}, 1, 1, 3, 0, 1, 1, 1, 0, 0},          // 7
    {{ATpp, ATpp, ATpp, ATpp}, {pT, pT}, 0, 1, 1, 1, 1, 0, 0, 0, 1},  // 8
    {{ATps, ATps, ATps, ATps}, {pT, pT}, 0, 1, 1, 1, 1, 0, 0, 0, 1},  // 9
    {{ATss, ATss, ATss, ATss}, {sT, sT}, 0, 1, 1, 1, 0, 1, 0, 0, 1},  // 10
    {{ATsp, ATsp, ATsp, ATsp}, {sT, sT}, 0, 1, 1, 1, 0, 1, 0, 0, 1},  // 11
    {{ATuu, ATuu, ATuu, ATuu}, {uT, uT}, 1, 1, 1, 1, 0, 0, 1, 0, 1},  // 12
    {{ATux, ATux, ATux, ATux}, {uT, uT}, 1, 1, 1, 1, 0, 0, 1, 0, 1},  // 13
    {{ARpp, ARpp, ARpp, ARpp}, {pT, pT}, 0, 1, 1, 0, 1, 0, 0, 0, 1},  // 14
    {{ARps, ARps, ARps, ARps}, {pT, pT}, 0, 1, 1, 0, 1, 0, 0, 0, 1},  // 15
    {{ARss, ARss, ARss, ARss}, {sT, sT}, 0, 1, 1, 0, 0, 1, 0, 0, 1},  // 16
    {{ARsp, ARsp, ARsp, ARsp}, {sT, sT}, 0, 1, 1, 0, 0, 1, 0, 0, 1},  // 17
    {{ARuu, ARuu, ARuu, ARuu}, {uT, uT}, 1, 1, 1, 0, 0, 0, 1, 0, 1},  // 18
    {{ARux, ARux, ARux, ARux}, {uT, uT}, 1, 1, 1, 0, 0, 0, 1, 0, 1},  // 19
    {{pT, pT, pT, pT}, {pT, pT}, 0, 2, 1, 1, 1, 0, 0, 0, 2},          // 20
    {{sT, sT, sT, sT}, {sT, sT}, 0, 2, 1, 1, 0, 1, 0, 0, 2},          // 21
    {{uT, uT, uT, uT}, {uT, uT}, 1, 2, 1, 1, 0, 0, 1, 0, 2},          // 22
    {{pR, pR, pR, pR}, {pT, pT}, 0, 2, 1, 0, 1, 0, 0, 0, 2},          // 23
    {{sR, sR, sR, sR}, {sT, sT}, 0, 2, 1, 0, 0, 1, 0, 0, 2},          // 24
    {{uR, uR, uR, uR}, {uT, uT}, 1, 2, 1, 0, 0, 0, 1, 0, 2},          // 25
    {{ATpp, ATss, ATuu, ATuu}, {pT, pT}, 1, 1, 3, 1, 1, 1, 1, 0, 2},  // 26
    {{ARpp, ARss, ARuu, ARuu}, {pT, pT}, 1, 1, 3, 0, 1, 1, 1, 0, 2},  // 27
    {{pT, sT, uT, uT}, {pT, pT}, 1, 2, 3, 1, 1, 1, 1, 0, 2},          // 28
    {{pR, sR, uR, uR}, {pT, pT}, 1, 2, 3, 0, 1, 1, 1, 0, 2},          // 29
    {{pT, sT, sT, sT}, {pT, sT}, 0, 1, 2, 1, 1, 1, 0, 0, 0},          // 30
    {{uT, xT, xT, xT}, {uT, xT}, 1, 1, 2, 1, 0, 0, 1, 1, 0},          // 31
    {{pR, sR, sR, sR}, {pT, sT}, 0, 1, 2, 0, 1, 1, 0, 0, 0},          // 32
    {{uR, xR, xR, xR}, {uT, xT}, 1, 1, 2, 0, 0, 0, 1, 1, 0},          // 33
    {{pT, sT, sT, sT}, {pT, sT}, 0, 2, 2, 1, 1, 1, 0, 0, 2},          // 34
    {{uT, xT, xT, xT}, {uT, xT}, 1, 2, 2, 1, 0, 0, 1, 1, 2},          // 35
    {{pR, sR, sR, sR}, {pT, sT}, 0, 2, 2, 0, 1, 1, 0, 0, 2},          // 36
    {{uR, xR, xR, xR}, {uT, xT}, 1, 2, 2, 0, 0, 0, 1, 1, 2},          // 37
    {{pT, sT, uT, xT}, {pT, pT}, 1, 2, 4, 1, 1, 1, 1, 1, 2},          // 38
    {{pR, sR, uR, xR}, {pT, pT}, 1, 2, 4, 0, 1, 1, 1, 1, 2},          // 39
}};

}  // namespace

// The polarization a baseline type measures: 0 p, 1 s, 2 u, 3 x.
int PolarizationOf(int code) {
  // Transmission and reflection codes of one polarization share a result, so uT (6) and uR (12)
  // both give 2. The results follow the order of the p, s, u, x fields in RTTypeRow; renumbering
  // one means renumbering the other.
  switch (code) {
    case pT:
    case pR: return 0;
    case sT:
    case sR: return 1;
    case uT:
    case uR: return 2;
    // Meant for xT and xR, but it also takes every code not listed above, so ATpp (32) gives 3 as
    // well. The baseline types in the table are only pT, sT, uT and xT, which keeps 3 unambiguous
    // for them.
    default: return 3;
  }
}

// Keeps the T or R of the plain code and doubles its polarization letter: pT (4) gives ATpp (32),
// uR (12) gives ARuu (42). The crossed types, such as ATps or ARux, are not reachable from here;
// the table names them directly as state types in rows of one record.
int AnalyzerPartner(int code) {
  switch (code) {
    case pT: return ATpp;
    case sT: return ATss;
    case uT: return ATuu;
    case pR: return ARpp;
    case sR: return ARss;
    case uR: return ARuu;
    // xT and xR end here although rows 35 and 37 to 39 hold them with two records, so a caller has
    // to test for -1 before using the result as a data type.
    default: return -1;
  }
}

}  // namespace rtscan

// The index is the R&T type number, so a row moved or inserted changes what the later numbers
// mean. A missing row would still compile, as a row of zeros at the end. In every row, the places
// of types past nPol repeat the last state used: row 30 has two states and reads pT, sT, sT, sT.
// Being constinit, the table is filled before any dynamic initializer runs.
constinit const std::array<RTTypeRow, kRTTypeCount> RTTypeTable = rtscan::kRows;
