/*
 * Checks the data-type table and its name lookups against lists written out by hand. The flag and
 * class lists are compact range texts that Codes expands into sets, which are then compared with
 * the records in DataTypes. Further tests follow the links from one type to its family, partner
 * and counterpart, and translate names to codes and back, with and without regard to case. There
 * is no fixture here, so the tests that read flags, classes or links call DataTypes_Init first.
 */
#include "data/data_types.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "data/data_set.h"

namespace {

// Code lists as ranges "a-b" or single codes, written as the membership
// table of the data types gives them.
std::set<int> Codes(const std::string& text) {
  // Splits at commas, then at the dash: "0,10-12" gives 0, 10, 11 and 12. An empty text gives an
  // empty set. Codes must not be negative, because a leading minus would be taken for the range
  // dash and leave std::stoi an empty string, which throws.
  std::set<int> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t comma = text.find(',', pos);
    std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    std::size_t dash = item.find('-');
    int a = std::stoi(item.substr(0, dash));
    // A single code is treated as a range that ends where it starts.
    int b = dash == std::string::npos ? a : std::stoi(item.substr(dash + 1));
    for (int c = a; c <= b; ++c) out.insert(c);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

// The pointer to member names the flag to read, so one loop can check a different field for each
// row.
struct FlagRow {
  const char* flag;
  std::int32_t DataTypeInfo::*field;
  const char* codes;
};

// Order within a list does not matter, since it becomes a set. The side lists repeat the member
// lists and add the single types: sideFront gains 17, 27 and 28, sideReverse 60-67,
// sideTransmission 16 and 184-187, while sideBackside gains none. A list split over two literals
// needs the comma at the break, or the two neighbouring numbers would run together.
const FlagRow kRows[] = {
    {"isFrontMember", &DataTypeInfo::isFrontMember,
     "0,10-12,18-20,38-43,56,68-83,132-135,148,152,156,162,166-167,172,176,180,188,192,196"},
    {"isBacksideMember", &DataTypeInfo::isBacksideMember,
     "1,7-9,21-23,44-49,57,84-99,136-139,149,153,157,161,168-169,173,177,181,189,193,197"},
    {"isReverseMember", &DataTypeInfo::isReverseMember,
     "2,13-15,29-31,50-55,58,100-115,140-143,150,154,158,163,170-171,174,178,182,190,194,198"},
    {"isTransmissionMember", &DataTypeInfo::isTransmissionMember,
     "3-6,24-26,32-37,59,116-131,144-147,151,155,159-160,164-165,175,179,183,191,195,199"},
    {"sideFront", &DataTypeInfo::sideFront,
     "0,10-12,18-20,38-43,56,68-83,132-135,148,152,156,162,166-167,172,176,180,188,192,196,17,27,28"},
    {"sideBackside", &DataTypeInfo::sideBackside,
     "1,7-9,21-23,44-49,57,84-99,136-139,149,153,157,161,168-169,173,177,181,189,193,197"},
    {"sideReverse", &DataTypeInfo::sideReverse,
     "2,13-15,29-31,50-55,58,100-115,140-143,150,154,158,163,170-171,174,178,182,190,194,198,60-67"},
    {"sideTransmission", &DataTypeInfo::sideTransmission,
     "3-6,24-26,32-37,59,116-131,144-147,151,155,159-160,164-165,175,179,183,191,195,199,16,184-187"},
    {"isMueller", &DataTypeInfo::isMueller, "68-131,156-159"},
    {"isMuellerBlockDiagonal", &DataTypeInfo::isMuellerBlockDiagonal,
     "68-69,72-73,78-79,82-85,88-89,94-95,98-101,104-105,110-111,114-117,120-121,126-127,130-131,156-159"},
    {"isMuellerOffDiagonal", &DataTypeInfo::isMuellerOffDiagonal,
     "70-71,74-77,80-81,86-87,90-93,96-97,102-103,106-109,112-113,118-119,122-125,128-129"},
    {"isCrossPolarized", &DataTypeInfo::isCrossPolarized,
     "34-35,37,40-41,43,46-47,49,52-53,55,165,167,169,171"},
    {"isCrossPolAniso", &DataTypeInfo::isCrossPolAniso,
     "34-35,37,40-41,43,46-47,49,52-53,55,165,167,169,171"},
    {"isLikePolarized", &DataTypeInfo::isLikePolarized,
     "32-33,36,38-39,42,44-45,48,50-51,54,164,166,168,170"},
    {"isLikePolAniso", &DataTypeInfo::isLikePolAniso,
     "32-33,36,38-39,42,44-45,48,50-51,54,164,166,168,170"},
    {"isTotalIntensity", &DataTypeInfo::isTotalIntensity, "4-15,160-163"},
    {"isUserPol", &DataTypeInfo::isUserPol, "6,9,12,15,36-37,42-43,48-49,54-55,63,67,160-171,186-187"},
    {"frontIncidence", &DataTypeInfo::frontIncidence,
     "0-1,7-12,16-23,27-28,38-49,56-57,60-99,132-139,148-149,152-153,156-157,161-162,166-169,172-173,"
     "176-177,180-181,184-189,192-193,196-197"},
    {"isMatrixElement", &DataTypeInfo::isMatrixElement, "68-131,156-159,196-199"},
    {"isAtrFirst", &DataTypeInfo::isAtrFirst, "60-63"},
    {"specialCalc", &DataTypeInfo::specialCalc, "16,132-147,184-187"},
    {"isIntensity", &DataTypeInfo::isIntensity, "4-15,32-55,61-63,65-67,160-171"},
    {"isAngleForm", &DataTypeInfo::isAngleForm, "0-3,18-26,29-31,56-60,64,172-183"},
    {"pPolInput", &DataTypeInfo::pPolInput, "4,7,10,13,32,34,38,40,44,46,50,52,61,65,184"},
    {"sPolInput", &DataTypeInfo::sPolInput, "5,8,11,14,33,35,39,41,45,47,51,53,62,66,185"},
    {"isAtr", &DataTypeInfo::isAtr, "60-67"},
    {"generate", &DataTypeInfo::generate, "0"},
};

}  // namespace

TEST(DataTypes, EveryFlagHoldsExactlyTheListedCodes) {
  DataTypes_Init(1);
  for (const FlagRow& row : kRows) {
    std::set<int> expected = Codes(row.codes);
    // Going through the whole code range also catches a flag that is set on a code missing from
    // its list. The flags must be exactly 0 or 1, not just nonzero.
    for (int c = 0; c < kDataTypeCount; ++c)
      EXPECT_EQ(DataTypes[c].*row.field, expected.count(c) ? 1 : 0) << row.flag << " of code " << c;
  }
}

TEST(DataTypes, ClassesOfRecordsAndOfTheClassArray) {
  DataTypes_Init(1);
  // Together the five lists hold each code from 0 to 199 once, so a new or moved code has to be
  // placed in exactly one of them.
  const std::pair<int, const char*> classes[] = {
      {0, "56-59,180-183"},
      {1, "0-3,18-31,60,64,68-159,172-179,188-195"},
      {2, "4-6,16,32-37,160,164-165,184-187"},
      {3, "7-15,17,38-55,61-63,65-67,161-163,166-171"},
      {4, "196-199"},
  };
  for (const auto& [cls, codes] : classes)
    for (int c : Codes(codes)) EXPECT_EQ(DataTypes[c].typeClass, cls) << "code " << c;
  // The m11 elements count as intensities in the class array only.
  EXPECT_EQ(DataTypeClass[68], 3);
  // The four m11 codes lie 16 apart: 68, 84, 100 and 116. The last is a transmission type and gets
  // class 2, the others class 3.
  EXPECT_EQ(DataTypeClass[84], 3);
  EXPECT_EQ(DataTypeClass[100], 3);
  EXPECT_EQ(DataTypeClass[116], 2);
  // The record of the same code keeps class 1, so the record and the class array cannot stand in
  // for each other. Code 69, which is no m11 element, has class 1 in both.
  EXPECT_EQ(DataTypes[68].typeClass, 1);
  EXPECT_EQ(DataTypeClass[69], 1);
}

TEST(DataTypes, FamiliesAndRelatedCodes) {
  DataTypes_Init(1);
  const int et = DataTypeCode("Et");
  // Et has no separate types for the four sides, so each sideType entry is Et itself, while its
  // family is that of E. The index k runs front, backside, reverse, transmission, as codes 0 to 3
  // do in the member lists.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(DataTypes[et].sideType[k], et);
  const int e_family[4] = {0, 1, 2, 3};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(DataTypes[et].familyType[k], e_family[k]);
  const int pr = DataTypeCode("pR");
  const int p_family[4] = {DataTypeCode("pR"), DataTypeCode("pRb"), DataTypeCode("pRr"), DataTypeCode("pT")};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(DataTypes[pr].familyType[k], p_family[k]);
  // A family can span two classes: the transmitted member has class 2, the three reflected ones
  // class 3.
  EXPECT_EQ(DataTypes[p_family[3]].typeClass, 2);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(DataTypes[p_family[k]].typeClass, 3);
  // Single types point at themselves.
  for (int c : Codes("16,17,27,28,60-67,184-187"))
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(DataTypes[c].sideType[k], c);
      EXPECT_EQ(DataTypes[c].familyType[k], c);
    }
  EXPECT_EQ(DataTypes[DataTypeCode("ATpp")].partnerType, DataTypeCode("ATps"));
  EXPECT_EQ(DataTypes[DataTypeCode("ARxur")].partnerType, DataTypeCode("ARxxr"));
  EXPECT_EQ(DataTypes[DataTypeCode("xR")].anisoCounterpart, DataTypeCode("ARxx"));
  // 0 is also the code of E, so a counterpart of 0 must not be read as a link without looking at
  // the type it came from.
  EXPECT_EQ(DataTypes[DataTypeCode("E")].anisoCounterpart, 0);
  EXPECT_EQ(DataTypes[DataTypeCode("Eb")].sideMask, 2);
  EXPECT_EQ(DataTypes[DataTypeCode("ATR1e")].sideMask, 8);
}

TEST(DataTypes, TokensOfTheFiles) {
  const std::pair<int, const char*> names[] = {
      {0, "E"}, {17, "N"}, {68, "mm11"}, {69, "mm12"}, {83, "mm44"}, {84, "mm11b"},
      {131, "mm44t"}, {148, "E+45"}, {199, "qJt"}, {187, "PDevx"},
  };
  for (const auto& [code, name] : names) {
    EXPECT_STREQ(DataTypeName(code), name);
    EXPECT_EQ(DataTypeCode(name), code);
  }
  // DataTypeCode minds the case: "E" is code 0, but "e" is not found.
  EXPECT_EQ(DataTypeCode("e"), -1);
  EXPECT_EQ(DataTypeCode("nonsense"), -1);
  EXPECT_STREQ(DataTypeDescription(1), "Ellipsometric with Backside correction");
  EXPECT_STREQ(DataTypeDescription(10), "Refl, p-pol w/o Backside");
  // This 16 cannot be a type code, since code 16 is not in the isMueller list.
  EXPECT_STREQ(DataTypeGroupText(16), "Mueller Matrix types");
}

// Any case of a file's token finds the first code of that name, as the
// comparison of every name would; a name no code has, and the empty name
// where every code is named, find none.
TEST(DataTypes, TokensInAnyCaseFindTheFirstCodeOfTheirName) {
  // The slow reference: it scans upwards and returns the lowest code whose name matches, so names
  // that differ only in case resolve to the first of them.
  const auto first = [](const std::string& token) {
    for (int c = 0; c < kDataTypeCount; ++c)
      if (strcasecmp(DataTypeName(c), token.c_str()) == 0) return c;
    return -1;
  };
  int checked = 0;
  for (int c = 0; c < kDataTypeCount; ++c) {
    std::string lower = DataTypeName(c), upper = lower;
    // The cast to unsigned char is needed because std::tolower and std::toupper are undefined for
    // negative char values.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& token : {std::string(DataTypeName(c)), lower, upper}) {
      EXPECT_EQ(DataTypeCodeNoCase(token.c_str()), first(token)) << token;
      ++checked;
    }
  }
  // Three spellings per code; the count shows that no code was passed over.
  EXPECT_EQ(checked, 3 * kDataTypeCount);
  EXPECT_EQ(DataTypeCodeNoCase("e"), 0);
  EXPECT_EQ(DataTypeCodeNoCase("MM44T"), 131);
  // Near misses that a prefix match would accept: "E+4" is the start of "E+45", and "Ex" begins
  // with "E".
  for (const char* none : {"nonsense", "mm45", "E+4", "Ex"})
    EXPECT_EQ(DataTypeCodeNoCase(none), -1);
  // The expected value comes from the reference, because it depends on whether some code has an
  // empty name.
  EXPECT_EQ(DataTypeCodeNoCase(""), first(""));
  EXPECT_EQ(DataTypeCodeNoCase(nullptr), -1);
}
