/*
 * Builds the table that describes the 200 data-type codes and answers look-ups between codes,
 * names and descriptions. DataTypes_Init clears the records, maps each type to itself, sets the
 * stand-alone types, joins the others into families of front, back-side, reverse and transmission
 * members, and then derives masks and the DataTypeClass array from the result. Names and
 * descriptions live in separate string tables, built on first use without DataTypes_Init.
 * DataTypes_CountPoints writes per-type point counts into the same records, so clearing the table
 * also discards the counts.
 */
#include "data/data_types.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <string>

#include "data/data_set.h"
#include "data/range_settings.h"

DataTypeInfo DataTypes[kDataTypeCount];
// A copy of each record's typeClass, except that DataTypes_Init gives the four mm11 codes an
// intensity class here only.
std::int32_t DataTypeClass[kDataTypeCount];

namespace {

const char* const kGroupTexts[kDataTypeGroupCount] = {
    "Ellipsometry types",
    "Transmittance types",
    "Reflectance types",
    "Ellipsometric of type Rpp/Rss (E,Eb,Et,Er,AnE,AnEb,AnEt,AnEr)",
    "Ellipsometric of type Rps/Rpp (Aps,Apsb,Apst,Apsr,E0,...)",
    "Ellipsometric of type Rsp/Rss (Asp,Aspb,Aspt,Aspr,E90,...)",
    "Transmittance, p-pol input (pT,ATpp,ATps)",
    "Transmittance, s-pol input (sT,ATss,ATsp)",
    "Transmittance, user-defined input (uT,ATuu,ATux)",
    "Reflectance, p-pol input (pR,pRb,pRt,pRr,ARpp,ARps,ARppb,...)",
    "Reflectance, s-pol input (sR,sRb,sRt,sRr,ARss,ARsp,ARssb,...)",
    "Reflectance, user-defined input (uR,uRb,uRt,uRr,ARuu,ARux,ARuub,...)",
    "Depolarization types",
    "R-T, Total Intensity (pR,sR,uR,pT,sT,uT,pRb,...)",
    "R-T, Like-Polarized (ARpp,ARss,ARuu,ATpp,ATss,ATuu,ARppb,...)",
    "R-T, Cross-Polarized (ARps,ARsp,ARux,ATps,ATsp,ATux,ARpsb,...)",
    "Mueller Matrix types",
    "Mueller Matrix, diagonal (m11,m12,m21,m22,m33,m34,m43,m44,m11b,...)",
    "Mueller Matrix, off-diagonal (m13,m14,m23,m24,m31,m32,m41,m42,m13b,...)",
    "Back-Side types (Eb,AnEb,Appb,Apsb,...)",
    "Reverse-Side types (Er,AnEr,Appr,Apsr,...)",
    "Transmission types (Et,AnEt,ATpp,ATps,...)",
};

// Tokens of codes 0..67 and 132..199; 68..131 are the Mueller elements.
const char* const kNamesLow[68] = {
    "E", "Eb", "Er", "Et", "pT", "sT", "uT", "pRb", "sRb", "uRb", "pR", "sR", "uR", "pRr", "sRr",
    "uRr", "Tph", "N", "AnE", "Aps", "Asp", "AnEb", "Apsb", "Aspb", "AnEt", "Apst", "Aspt", "Kerr",
    "Fara", "AnEr", "Apsr", "Aspr", "ATpp", "ATss", "ATps", "ATsp", "ATuu", "ATux", "ARpp", "ARss",
    "ARps", "ARsp", "ARuu", "ARux", "ARppb", "ARssb", "ARpsb", "ARspb", "ARuub", "ARuxb", "ARppr",
    "ARssr", "ARpsr", "ARspr", "ARuur", "ARuxr", "dpolE", "dpolEb", "dpolEr", "dpolEt", "ATR1e",
    "ATR1p", "ATR1s", "ATR1u", "ATR2e", "ATR2p", "ATR2s", "ATR2u"};
// Position fixes the code: entry 16, E+45, is code 132 + 16 = 148. Inserting a name would shift
// those after it away from the family tables in DataTypes_Init.
const char* const kNamesHigh[68] = {
    "cRpp", "cRss", "cRps", "cRsp", "cRppb", "cRssb", "cRpsb", "cRspb", "cRppr", "cRssr", "cRpsr",
    "cRspr", "cTpp", "cTss", "cTps", "cTsp", "E+45", "E+45b", "E+45r", "E+45t", "E-45", "E-45b",
    "E-45r", "E-45t", "Ri", "Rib", "Rir", "Rit", "xT", "xRb", "xR", "xRr", "ATxx", "ATxu", "ARxx",
    "ARxu", "ARxxb", "ARxub", "ARxxr", "ARxur", "Ret", "Retb", "Retr", "Rett", "Rot", "Rotb",
    "Rotr", "Rott", "OD", "ODb", "ODr", "ODt", "PDevp", "PDevs", "PDevu", "PDevx", "E0", "E0b",
    "E0r", "E0t", "E90", "E90b", "E90r", "E90t", "qJ", "qJb", "qJr", "qJt"};

// An empty first name means the table is not built yet. Once built, the strings are not changed,
// so pointers handed out by DataTypeName stay valid.
std::string g_names[kDataTypeCount];
std::string g_descriptions[kDataTypeCount];

// Sixteen elements for each of four sides fill codes 68 to 131. For mm23r the side is 2, the row 2
// and the column 3: 68 + 32 + 4 + 2 = 106.
void BuildNames() {
  for (int c = 0; c < 68; ++c) g_names[c] = kNamesLow[c];
  static const char* const kSuffix[4] = {"", "b", "r", "t"};
  for (int side = 0; side < 4; ++side)
    for (int r = 1; r <= 4; ++r)
      for (int col = 1; col <= 4; ++col)
        g_names[68 + side * 16 + (r - 1) * 4 + (col - 1)] =
            "mm" + std::to_string(r) + std::to_string(col) + kSuffix[side];
  for (int c = 132; c < 200; ++c) g_names[c] = kNamesHigh[c - 132];
}

// A family's description for each side; the descriptions the data dialogs
// show for members the family text does not name.
void Describe(int a, int b, int c, int d, const std::string& front, const std::string& back,
              const std::string& reverse, const std::string& trans) {
  g_descriptions[a] = front;
  g_descriptions[b] = back;
  g_descriptions[c] = reverse;
  g_descriptions[d] = trans;
}

void DescribeFamily(int a, int b, int c, int d, const std::string& text) {
  Describe(a, b, c, d, text, text + " with Backside", text + " from Reverse direction",
           text + " Transmission");
}

// Needs the names first: each description starts as the type's name, and types not listed below,
// such as the mm elements and Ri, keep it.
void BuildDescriptions() {
  for (int c = 0; c < kDataTypeCount; ++c) g_descriptions[c] = g_names[c];
  Describe(0, 1, 2, 3, "Ellipsometric", "Ellipsometric with Backside correction",
           "Ellipsometric from Reverse direction", "Ellipsometric Transmission");
  const char* pols[3] = {"p-pol", "s-pol", "u-pol"};
  for (int i = 0; i < 3; ++i) {
    std::string p = pols[i];
    // For i = 0 this is the family pR (10), pRb (7), pRr (13) and pT (4); the back-side codes come
    // before the front ones.
    Describe(10 + i, 7 + i, 13 + i, 4 + i, "Refl, " + p + " w/o Backside", "Refl, " + p + " with Backside",
             "Refl, " + p + " from Reverse direction", "Trans, " + p);
  }
  g_descriptions[16] = "Transmitted Film Phase";
  g_descriptions[17] = "Neutron Reflection";
  DescribeFamily(18, 21, 29, 24, "Anisotropic Ellipsometry, Rpp/Rss ratio");
  DescribeFamily(19, 22, 30, 25, "Anisotropic Ellipsometry, Rps/Rpp ratio");
  DescribeFamily(20, 23, 31, 26, "Anisotropic Ellipsometry, Rsp/Rss ratio");
  g_descriptions[27] = "Kerr Rotation & Ellipticity";
  g_descriptions[28] = "Faraday Rotation & Ellipticity";
  const char* aniso[6][2] = {{"p-pol", "p-pol"}, {"s-pol", "s-pol"}, {"p-pol", "s-pol"},
                             {"s-pol", "p-pol"}, {"u-pol", "u-pol"}, {"u-pol", "crossed u-pol"}};
  // The order of the pairs above must follow the codes: i = 2 is p-pol to s-pol and describes ARps
  // (40), ARpsb (46), ARpsr (52) and ATps (34).
  for (int i = 0; i < 6; ++i) {
    std::string io = std::string(aniso[i][0]) + " to " + aniso[i][1];
    Describe(38 + i, 44 + i, 50 + i, 32 + i, "Refl, " + io + " w/o Backside", "Refl, " + io + " with Backside",
             "Refl, " + io + " Reverse w/ Backside", "Trans, " + io);
  }
  DescribeFamily(56, 57, 58, 59, "Ellipsometric Depolarization");
  g_descriptions[60] = "ATR Ellipsometry";
  g_descriptions[61] = "ATR p-pol intensity";
  g_descriptions[62] = "ATR s-pol intensity";
  g_descriptions[63] = "ATR u-pol intensity";
  g_descriptions[64] = "ATR(immersed) Ellipsometry";
  g_descriptions[65] = "ATR(immersed) p-pol intensity";
  g_descriptions[66] = "ATR(immersed) s-pol intensity";
  g_descriptions[67] = "ATR(immersed) u-pol intensity";
  DescribeFamily(148, 149, 150, 151, "Ellipsometric, Unregressed, Pol=+45");
  DescribeFamily(152, 153, 154, 155, "Ellipsometric, Unregressed, Pol=-45");
  Describe(162, 161, 163, 160, "Refl, crossed-pol w/o Backside", "Refl, crossed-pol with Backside",
           "Refl, crossed-pol from Reverse direction", "Trans, crossed-pol");
  DescribeFamily(172, 173, 174, 175, "Retardance unwrapped from Aniso-Ellipsometry data");
  DescribeFamily(176, 177, 178, 179, "Fast Axis and Rotary Power angles from unwrapping");
  DescribeFamily(180, 181, 182, 183, "% off-diagonal Jones elements after unwrapping");
  g_descriptions[184] = "Prism Deviation, p-pol";
  g_descriptions[185] = "Prism Deviation, s-pol";
  g_descriptions[186] = "Prism Deviation, u-pol";
  g_descriptions[187] = "Prism Deviation, crossed-pol";
  DescribeFamily(188, 189, 190, 191, "Ellipsometric, Unregressed, Pol=0");
  DescribeFamily(192, 193, 194, 195, "Ellipsometric, Unregressed, Pol=90");
}

// Flags of a type that belongs to no family.
struct SingleFlags {
  int sideFront = 0, sideReverse = 0, sideTransmission = 0;
  int frontIncidence = 1;
  int specialCalc = 0, isAngleForm = 0, isIntensity = 0;
  int pPolInput = 0, sPolInput = 0, isUserPol = 0;
  int isAtrFirst = 0;
};

// Leaves the side and family maps alone, so the type keeps the mapping to itself from
// DataTypes_ResetMap and a side conversion does not change it.
void SetSingle(int code, int typeClass, const SingleFlags& f) {
  DataTypeInfo& r = DataTypes[code];
  r.code = code;
  r.typeClass = typeClass;
  r.sideFront = f.sideFront;
  r.sideReverse = f.sideReverse;
  r.sideTransmission = f.sideTransmission;
  r.frontIncidence = f.frontIncidence;
  r.specialCalc = f.specialCalc;
  r.isAngleForm = f.isAngleForm;
  r.isIntensity = f.isIntensity;
  r.pPolInput = f.pPolInput;
  r.sPolInput = f.sPolInput;
  r.isUserPol = f.isUserPol;
  r.isAtrFirst = f.isAtrFirst;
}

// Point total at the last count. No real total is -1, so that value forces the next
// DataTypes_CountPoints to scan.
int g_last_total = -1;

}  // namespace

const char* DataTypeGroupText(int group) {
  return group >= 0 && group < kDataTypeGroupCount ? kGroupTexts[group] : "";
}

const char* DataTypeName(int code) {
  if (g_names[0].empty()) BuildNames();
  return code >= 0 && code < kDataTypeCount ? g_names[code].c_str() : "";
}

const char* DataTypeDescription(int code) {
  if (g_descriptions[0].empty()) {
    if (g_names[0].empty()) BuildNames();
    BuildDescriptions();
  }
  return code >= 0 && code < kDataTypeCount ? g_descriptions[code].c_str() : "";
}

// Case counts here: "pRb" gives 7 and "prb" gives -1. DataTypeCodeNoCase accepts both.
int DataTypeCode(const char* name) {
  if (name == nullptr) return -1;
  if (g_names[0].empty()) BuildNames();
  for (int c = 0; c < kDataTypeCount; ++c)
    if (g_names[c] == name) return c;
  return -1;
}

int DataTypeCodeNoCase(const char* name) {
  if (name == nullptr) return -1;
  if (g_names[0].empty()) BuildNames();
  // Names that differ in their first letter are passed over without the
  // full comparison: a data file asks once for each value of each line.
  const int first = std::tolower(static_cast<unsigned char>(name[0]));
  for (int c = 0; c < kDataTypeCount; ++c) {
    const char* candidate = g_names[c].c_str();
    if (std::tolower(static_cast<unsigned char>(candidate[0])) != first) continue;
    if (strcasecmp(candidate, name) == 0) return c;
  }
  return -1;
}

// Every type becomes a family of its own, so a type that is not put into a family later converts
// to itself. It also selects all types again.
void DataTypes_ResetMap() {
  for (int i = 0; i < kDataTypeCount; ++i) {
    DataTypeInfo& r = DataTypes[i];
    r.code = i;
    for (int k = 0; k < 4; ++k) r.sideType[k] = r.familyType[k] = i;
    r.selected = 1;
  }
}

// Joins four types, given in the order front, back side, reverse, transmission, and sets the flags
// they share. Many flags are only ever switched on here, so the records must have been cleared
// before.
void DataTypes_DefineGroup(int a, int b, int c, int d, int typeClass, int like, int cross,
                           int unpolarised, int kind, int offDiagonal, int special, int pInput,
                           int sInput, int angleForm) {
  const int members[4] = {a, b, c, d};
  for (int m = 0; m < 4; ++m) {
    DataTypeInfo& r = DataTypes[members[m]];
    for (int k = 0; k < 4; ++k) {
      // The transmission member maps to itself on all sides, so a conversion to back side cannot
      // turn Et into Eb. For E, sideType of code 1 is 0, 1, 2, 3 and that of code 3 is 3, 3, 3, 3;
      // familyType is 0, 1, 2, 3 in both.
      r.sideType[k] = m == 3 ? d : members[k];
      r.familyType[k] = members[k];
    }
    r.specialCalc = special;
    r.pPolInput = pInput;
    r.sPolInput = sInput;
    r.isIntensity = (pInput || sInput || unpolarised) ? 1 : 0;
    r.isAngleForm = angleForm;
  }
  DataTypes[a].isFrontMember = DataTypes[a].sideFront = 1;
  DataTypes[b].isBacksideMember = DataTypes[b].sideBackside = 1;
  DataTypes[c].isReverseMember = DataTypes[c].sideReverse = 1;
  DataTypes[d].isTransmissionMember = DataTypes[d].sideTransmission = 1;
  DataTypes[a].frontIncidence = DataTypes[b].frontIncidence = 1;

  // Classes 2 and 3 are split by member: the family of pR gives 3 to codes 10, 7 and 13, and 2 to
  // code 4 (pT). like takes precedence over cross, and with neither the type is a total intensity.
  // kind and offDiagonal have no effect here.
  if (typeClass == 2 || typeClass == 3) {
    for (int m = 0; m < 4; ++m) {
      DataTypeInfo& r = DataTypes[members[m]];
      r.typeClass = m == 3 ? 2 : 3;
      if (unpolarised) r.isUserPol = 1;
      if (like) {
        r.isLikePolarized = r.isLikePolAniso = 1;
      } else if (cross) {
        r.isCrossPolarized = r.isCrossPolAniso = 1;
      } else {
        r.isTotalIntensity = 1;
      }
    }
  } else {
    for (int m = 0; m < 4; ++m) {
      DataTypeInfo& r = DataTypes[members[m]];
      r.typeClass = typeClass;
      // kind 1 and offDiagonal both mark a Mueller element and differ in the block flag; kind 2
      // marks a matrix element without the Mueller flag. like and cross have no effect in this
      // branch.
      if (kind == 1 || offDiagonal) {
        r.isMueller = r.isMatrixElement = 1;
        if (kind == 1) r.isMuellerBlockDiagonal = 1;
        if (offDiagonal) r.isMuellerOffDiagonal = 1;
      } else if (kind == 2) {
        r.isMatrixElement = 1;
      }
    }
  }
}

// The link goes both ways: ARpp (38) gets ARps (40), and ARps gets ARpp. A code used in two calls
// would keep the last partner only.
void DataTypes_LinkPartners(int a1, int a2, int a3, int a4, int p1, int p2, int p3, int p4) {
  const int a[4] = {a1, a2, a3, a4};
  const int p[4] = {p1, p2, p3, p4};
  for (int i = 0; i < 4; ++i) {
    DataTypes[a[i]].partnerType = p[i];
    DataTypes[p[i]].partnerType = a[i];
  }
}

void DataTypes_PublishRecord(const DataTypeInfo* record, int index) {
  if (index < 0 || index >= kDataTypeCount) return;
  DataTypeClass[index] = record->typeClass;
}

// The order matters: the clearing and DataTypes_ResetMap come first because the later steps only
// overwrite parts of a record, the masks need the side flags, and the class changes at the end
// must follow the publishing. Running it again discards the type selection flags and the point
// counts.
void DataTypes_Init(int startup) {
  // A repeated initialisation, such as the memory reallocation hook with 0, leaves the groups
  // selected as they were.
  if (startup == 1)
    for (auto& g : RangeSettings.groupSelected) g = 1;
  for (auto& r : DataTypes) r = DataTypeInfo{};
  DataTypes_ResetMap();

  // Types that belong to no family.
  SetSingle(16, 2, {.sideTransmission = 1, .specialCalc = 1});                    // Tph
  SetSingle(17, 3, {.sideFront = 1});                                             // N
  SetSingle(27, 1, {.sideFront = 1});                                             // Kerr
  SetSingle(28, 1, {.sideFront = 1});                                             // Fara
  for (int atr = 0; atr < 2; ++atr) {
    // The two passes fill 60 to 63 and 64 to 67; isAtrFirst is set in the first pass only.
    int base = 60 + atr * 4;
    SetSingle(base, 1, {.sideReverse = 1, .isAngleForm = 1, .isAtrFirst = atr == 0});
    SetSingle(base + 1, 3, {.sideReverse = 1, .isIntensity = 1, .pPolInput = 1, .isAtrFirst = atr == 0});
    SetSingle(base + 2, 3, {.sideReverse = 1, .isIntensity = 1, .sPolInput = 1, .isAtrFirst = atr == 0});
    SetSingle(base + 3, 3, {.sideReverse = 1, .isIntensity = 1, .isUserPol = 1, .isAtrFirst = atr == 0});
  }
  SetSingle(184, 2, {.sideTransmission = 1, .specialCalc = 1, .pPolInput = 1});  // PDevp
  SetSingle(185, 2, {.sideTransmission = 1, .specialCalc = 1, .sPolInput = 1});  // PDevs
  SetSingle(186, 2, {.sideTransmission = 1, .specialCalc = 1, .isUserPol = 1});  // PDevu
  SetSingle(187, 2, {.sideTransmission = 1, .specialCalc = 1, .isUserPol = 1});  // PDevx

  // Families: front, back side, reverse, transmission member.
  //                     a    b    c    d  class like cross unpol kind off spec  p  s  angle
  DataTypes_DefineGroup(0, 1, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1);           // E
  DataTypes_DefineGroup(10, 7, 13, 4, 3, 0, 0, 0, 0, 0, 0, 1, 0, 0);         // pR .. pT
  DataTypes_DefineGroup(11, 8, 14, 5, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0);         // sR .. sT
  DataTypes_DefineGroup(12, 9, 15, 6, 3, 0, 0, 1, 0, 0, 0, 0, 0, 0);         // uR .. uT
  DataTypes_DefineGroup(18, 21, 29, 24, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1);       // AnE
  DataTypes_DefineGroup(19, 22, 30, 25, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1);       // Aps
  DataTypes_DefineGroup(20, 23, 31, 26, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1);       // Asp
  DataTypes_DefineGroup(38, 44, 50, 32, 3, 1, 0, 0, 0, 0, 0, 1, 0, 0);       // ARpp .. ATpp
  DataTypes_DefineGroup(39, 45, 51, 33, 3, 1, 0, 0, 0, 0, 0, 0, 1, 0);       // ARss .. ATss
  DataTypes_DefineGroup(40, 46, 52, 34, 3, 0, 1, 0, 0, 0, 0, 1, 0, 0);       // ARps .. ATps
  DataTypes_DefineGroup(41, 47, 53, 35, 3, 0, 1, 0, 0, 0, 0, 0, 1, 0);       // ARsp .. ATsp
  DataTypes_DefineGroup(42, 48, 54, 36, 3, 1, 0, 1, 0, 0, 0, 0, 0, 0);       // ARuu .. ATuu
  DataTypes_DefineGroup(43, 49, 55, 37, 3, 0, 1, 1, 0, 0, 0, 0, 0, 0);       // ARux .. ATux
  DataTypes_DefineGroup(56, 57, 58, 59, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);       // dpolE
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // r = 0, c = 2 gives 70 (mm13), with 86, 102 and 118 as its back-side, reverse and
      // transmission members.
      int e = 68 + r * 4 + c;
      // Row and column in the same half means a 2 x 2 diagonal block: mm12 and mm34 are in one,
      // mm13 is not.
      bool diagonal_block = (r < 2) == (c < 2);
      DataTypes_DefineGroup(e, e + 16, e + 32, e + 48, 1, 0, 0, 0, diagonal_block ? 1 : 0,
                            diagonal_block ? 0 : 1, 0, 0, 0, 0);              // mm..
    }
  }
  for (int i = 0; i < 4; ++i)
    DataTypes_DefineGroup(132 + i, 136 + i, 140 + i, 144 + i, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0);  // cR/cT
  DataTypes_DefineGroup(148, 149, 150, 151, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);   // E+45
  DataTypes_DefineGroup(152, 153, 154, 155, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);   // E-45
  DataTypes_DefineGroup(156, 157, 158, 159, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0);   // Ri
  DataTypes_DefineGroup(162, 161, 163, 160, 3, 0, 0, 1, 0, 0, 0, 0, 0, 0);   // xR .. xT
  DataTypes_DefineGroup(166, 168, 170, 164, 3, 1, 0, 1, 0, 0, 0, 0, 0, 0);   // ARxx .. ATxx
  DataTypes_DefineGroup(167, 169, 171, 165, 3, 0, 1, 1, 0, 0, 0, 0, 0, 0);   // ARxu .. ATxu
  DataTypes_DefineGroup(172, 173, 174, 175, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1);   // Ret
  DataTypes_DefineGroup(176, 177, 178, 179, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1);   // Rot
  DataTypes_DefineGroup(180, 181, 182, 183, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);   // OD
  DataTypes_DefineGroup(188, 189, 190, 191, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);   // E0
  DataTypes_DefineGroup(192, 193, 194, 195, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);   // E90
  DataTypes_DefineGroup(196, 197, 198, 199, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0);   // qJ

  // Anisotropic intensity partners: same input, the other output.
  DataTypes_LinkPartners(32, 33, 36, 164, 34, 35, 37, 165);
  DataTypes_LinkPartners(38, 39, 42, 166, 40, 41, 43, 167);
  DataTypes_LinkPartners(44, 45, 48, 168, 46, 47, 49, 169);
  DataTypes_LinkPartners(50, 51, 54, 170, 52, 53, 55, 171);

  // Links a plain intensity to its like-polarized form, such as pT (4) to ATpp (32). This goes one
  // way: the second code gets no entry back.
  const int counterparts[8][2] = {{4, 32},  {5, 33},  {6, 36},    {10, 38},
                                  {11, 39}, {12, 42}, {160, 164}, {162, 166}};
  for (const auto& cp : counterparts) DataTypes[cp[0]].anisoCounterpart = cp[1];

  for (int i = 0; i < kDataTypeCount; ++i) {
    DataTypeInfo& r = DataTypes[i];
    // Bits: front 1, back side 2, transmission 4, reverse 8. The order differs from that of the
    // family members, so Er (code 2) has 8 and Et (code 3) has 4.
    r.sideMask = (r.sideFront ? 1 : 0) | (r.sideBackside ? 2 : 0) | (r.sideTransmission ? 4 : 0) |
                 (r.sideReverse ? 8 : 0);
    r.reserved = 0;
    DataTypes_PublishRecord(&r, i);
  }
  DataTypes[0].generate = 1;
  for (int i = 60; i <= 67; ++i) DataTypes[i].isAtr = 1;
  // The m11 element is treated as an intensity by files and graphs.
  DataTypeClass[68] = DataTypeClass[84] = DataTypeClass[100] = 3;
  // mm11t is the transmission member and so gets 2. The records keep class 1, so publishing one of
  // the four again would undo this.
  DataTypeClass[116] = 2;
  // The point counts were wiped with the records, so the next count must scan even when the total
  // is the same.
  g_last_total = -1;
}

// Counts the points of each type over the experimental and generated sets. With onlyIfChanged the
// scan is skipped when DataChanged is 0 and the total is the same; a change of type leaves the
// total alone, so code that retypes points must set DataChanged.
void DataTypes_CountPoints(int onlyIfChanged) {
  int total = 0;
  for (int s = 0; s < kDataSlots; ++s) {
    if (ExpData[s].points != nullptr) total += ExpData[s].numPoints;
    if (GenData[s].points != nullptr) total += GenData[s].numPoints;
  }
  const int previous = g_last_total;
  g_last_total = total;
  if (DataChanged == 0 && onlyIfChanged && total == previous) return;
  for (auto& r : DataTypes) r.pointCount = 0;
  for (DataSet* sets : {ExpData, GenData}) {
    for (int s = 0; s < kDataSlots; ++s) {
      const DataSet& set = sets[s];
      if (set.points == nullptr) continue;
      for (int i = 0; i < set.numPoints; ++i) {
        int t = set.points[i].type;
        // A type outside the table is left out of the counts, though its point is part of the
        // total.
        if (t >= 0 && t < kDataTypeCount) ++DataTypes[t].pointCount;
      }
    }
  }
  DataChanged = 0;
}
