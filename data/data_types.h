// The table of the 200 data types: for each code the token data files use,
// a description, a class, the related types of its family and the property
// flags by which calculation, fit, graphs and files treat a point.
#pragma once
#include <cstdint>

constexpr int kDataTypeCount = 200;

struct DataTypeInfo {
  std::int32_t code;
  // 0 single value, 1 value pair, 2 transmitted intensity, 3 reflected
  // intensity, 4 the qJ family.
  std::int32_t typeClass;
  std::int32_t sideType[4];    // related type per side: front, back side, reverse, transmission
  std::int32_t familyType[4];  // the four members of the family
  std::int32_t isFrontMember, isBacksideMember, isReverseMember, isTransmissionMember;
  std::int32_t isMueller;
  std::int32_t isMuellerBlockDiagonal;
  std::int32_t isMuellerOffDiagonal;
  std::int32_t isCrossPolarized;
  std::int32_t isLikePolarized;
  std::int32_t isTotalIntensity;
  std::int32_t sideFront, sideBackside, sideReverse, sideTransmission;
  std::int32_t isUserPol;
  std::int32_t frontIncidence;
  std::int32_t isMatrixElement;
  std::int32_t isAtrFirst;
  std::int32_t specialCalc;
  std::int32_t isIntensity;
  std::int32_t isAngleForm;
  std::int32_t pPolInput, sPolInput;
  std::int32_t isLikePolAniso, isCrossPolAniso;
  std::int32_t sideMask;  // 1 front, 2 back side, 4 transmission, 8 reverse
  std::int32_t reserved;
  std::int32_t partnerType;
  std::int32_t anisoCounterpart;
  std::int32_t selected;
  std::int32_t generate;
  std::int32_t isAtr;
  std::int32_t pointCount;
};

extern DataTypeInfo DataTypes[kDataTypeCount];

// The class the data files and the graphs consult: as the records, except
// that the m11 elements count as intensities (mm11, mm11b, mm11r class 3,
// mm11t class 2).
extern std::int32_t DataTypeClass[kDataTypeCount];

// The 22 group descriptions offered by the range selection.
constexpr int kDataTypeGroupCount = 22;
const char* DataTypeGroupText(int group);
// The token of a type in text data files ("E", "pR", "mm12b" ...); "" for
// codes outside 0..199.
const char* DataTypeName(int code);
// The description shown in the data dialogs.
const char* DataTypeDescription(int code);
// The code of a token (exact match as the files write it), -1 when unknown.
int DataTypeCode(const char* name);
// The same, compared without regard to case (as the text data files read).
int DataTypeCodeNoCase(const char* name);

void DataTypes_Init(int startup);
void DataTypes_ResetMap();
void DataTypes_DefineGroup(int a, int b, int c, int d, int typeClass, int like, int cross,
                           int unpolarised, int kind, int offDiagonal, int special, int pInput,
                           int sInput, int angleForm);
void DataTypes_LinkPartners(int a1, int a2, int a3, int a4, int p1, int p2, int p3, int p4);
void DataTypes_PublishRecord(const DataTypeInfo* record, int index);
void DataTypes_CountPoints(int onlyIfChanged);
