/*
 * Checks how layers are made from a kind code or a keyword, and what the built-in void,
 * placeholder and delay layers answer. A keyword is looked up to a kind, and the kind's registered
 * factory makes the layer; without a factory the result is null. Registrations live in one table
 * shared by the whole process, so the fixture resets it around each test, and a test registers a
 * probe class for a kind before asking for it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

#include "core/spectral_units.h"
#include "model/optics/calc_context.h"
#include "model/layer_kinds.h"
#include "tests/model/test_layers.h"

namespace {

// A stand-in class for kinds whose own classes are built elsewhere: it
// records the kind it was made for.
class KindProbe final : public LayerBase {
 public:
  explicit KindProbe(int k) { kind = k; }
};
// The factory receives the kind it is asked to make, so one function can serve many kinds and the
// probe shows which code arrived. If memory runs out it returns null instead of throwing.
LayerBase* MakeProbe(int kind) { return new (std::nothrow) KindProbe(kind); }

class LayerKindsTest : public ::testing::Test {
 protected:
  void SetUp() override { LayerKinds_ResetForTests(); }
  void TearDown() override { LayerKinds_ResetForTests(); }
};

// Creation hands over a raw pointer that the caller must delete, so these helpers take ownership
// at once.
std::unique_ptr<LayerBase> ByKind(unsigned kind) {
  return std::unique_ptr<LayerBase>(CreateLayerByKind(kind));
}
std::unique_ptr<LayerBase> ByKeyword(const char* keyword) {
  return std::unique_ptr<LayerBase>(CreateLayerByKeyword(keyword));
}

TEST_F(LayerKindsTest, KindsOutsideTheTableAnd57GiveNone) {
  EXPECT_EQ(ByKind(91), nullptr);
  // As unsigned, -1 becomes the largest value, so a negative kind falls above the table's end like
  // 91 does.
  EXPECT_EQ(ByKind(static_cast<unsigned>(-1)), nullptr);
  EXPECT_EQ(ByKind(57), nullptr);
  RegisterLayerKind(57, MakeProbe);  // 57 never has a class
  EXPECT_EQ(ByKind(57), nullptr);
}

TEST_F(LayerKindsTest, KindsWhoseClassIsNotBuiltGiveNone) {
  EXPECT_EQ(ByKind(2), nullptr);
  EXPECT_EQ(ByKeyword("cauchy"), nullptr);
  RegisterLayerKind(2, MakeProbe);
  auto l = ByKind(2);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->kind, 2);
}

// The code asked for and the code stored differ here: the layer made for 26 carries kind 17, so it
// cannot be recognised later by 26.
TEST_F(LayerKindsTest, Kind26GivesThePlaceholderOfKind17) {
  auto l = ByKind(26);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->kind, 17);
  EXPECT_NE(dynamic_cast<DummyLayer*>(l.get()), nullptr);
  EXPECT_EQ(l->canSave, 0);
  EXPECT_EQ(l->hasConstantsView, 0);
  EXPECT_EQ(l->convertible, 1);
  EXPECT_EQ(l->HasOpticalConstants(), 0);
}

TEST_F(LayerKindsTest, KeywordsMatchWithoutRegardToCase) {
  // Every kind that the cases below expect needs a factory, or its keyword would give null even
  // when the lookup succeeds.
  for (int k : {0, 2, 62, 84}) RegisterLayerKind(k, MakeProbe);
  struct Case {
    const char* keyword;
    int kind;  // -1: none
  } const cases[] = {
      {"CAUCHY", 2},       {"Cauchy", 2},   {"cauchy ", -1},      {"Ev", 0},
      {"angstroms", 0},    {"1/CM", 0},     {"thz", 0},           {"GHz", 0},
      {"moTriclinic2", 84}, {"timedependent", 62}, {"CRUD2", 62}, {"nosuchkind", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    auto l = ByKeyword(c.keyword);
    if (c.kind < 0) {
      EXPECT_EQ(l, nullptr) << c.keyword;
    } else {
      ASSERT_NE(l, nullptr) << c.keyword;
      EXPECT_EQ(l->kind, c.kind) << c.keyword;
    }
  }
  EXPECT_EQ(CreateLayerByKeyword(nullptr), nullptr);
  EXPECT_EQ(ByKind(62)->kind, 62);
}

TEST_F(LayerKindsTest, KindTableNamesEveryCodeWithItsFirstKeyword) {
  EXPECT_EQ(LayerKindOfKeyword("graded2"), 56);
  EXPECT_EQ(LayerKindOfKeyword("gradedbiaxial"), 18);
  EXPECT_EQ(LayerKindOfKeyword("meta6x6#2"), 86);
  EXPECT_EQ(LayerKindOfKeyword("bspline_library"), 90);
  for (int k = 0; k <= kLayerKindMax; ++k) {
    const LayerKindInfo* info = LayerKindInfoOf(k);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->kind, k);
    // A kind may have no keyword at all. Where it has one, looking up the first must lead back to
    // the same kind, so no earlier entry may claim that word.
    if (info->keywords[0] != nullptr) {
      EXPECT_EQ(LayerKindOfKeyword(info->keywords[0]), k);
    }
  }
  EXPECT_EQ(LayerKindInfoOf(91), nullptr);
  EXPECT_STREQ(LayerKindInfoOf(65)->dialogTemplate, "LAYER_BIAXIALANISO_DLG3");
}

TEST_F(LayerKindsTest, VoidLayerHasEpsilonOneEverywhere) {
  auto l = ByKeyword("VOID");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->kind, 27);
  EXPECT_STREQ(l->LayerName(), "void");
  for (double w : {1000.0, 6328.0, 1e7}) {
    const Complex e = LayerEpsAt(CalcCx(), l.get(), w);
    const Complex n = LayerNAt(CalcCx(), l.get(), w);
    EXPECT_EQ(e.re, 1.0);
    EXPECT_EQ(e.im, 0.0);
    EXPECT_EQ(n.re, 1.0);
    EXPECT_EQ(n.im, 0.0);
  }
  EXPECT_EQ(GlobalVoidLayer.kind, 27);
  EXPECT_EQ(GlobalPlaceholderLayer.kind, 17);
}

TEST_F(LayerKindsTest, DelayLayerIsAPseudoLayerWithoutThickness) {
  SpectralUnitsReset();
  auto l = ByKind(8);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->convertible, 0);
  EXPECT_EQ(l->HidesThickness(), 1);
  EXPECT_EQ(l->SpecialLayerClass(), 1);
  EXPECT_EQ(l->HasOpticalConstants(), 0);
  // Even a thickness of 500 counts as zero, because for a delay the number is a time: 150 at 60
  // per minute reads 2.50 minutes.
  const double t = 500.0;
  EXPECT_EQ(l->IsZeroThickness(&t), 1);
  l->thickness = 150.0;  // Angstrom-equivalents, 60 per minute
  EXPECT_EQ(std::string(l->ShortDescription()), " 2.50 minutes");
}

TEST_F(LayerKindsTest, ComponentSubscripts) {
  char buf[32];
  struct Case {
    int code;
    const char* text;
  } const cases[] = {
      {0, ""},          {1, "\\vx\\^"},    {21, "\\vx\\^"},   {63, "\\vz\\^"},
      {142, "\\vy\\^"}, {4, "\\v11\\^)"},  {32, "\\v33\\^)"}, {72, "\\v33\\^)"},
      {20, "?style20?"}, {13, "?style13?"}, {85, "?style85?"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(GlobalPlaceholderLayer.ComponentSubscript(c.code, buf, sizeof buf), c.text)
        << c.code;
}

}  // namespace
