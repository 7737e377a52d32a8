/*
 * Checks the conversions between Angstrom and the selectable spectral and thickness units, and
 * what switching a unit does to the wavelength range and the model. The current units, the range
 * and the rounding factor are globals that the conversions read, so tests set them directly and
 * the fixture restores them. Switches that touch the layers or the optical constants go through
 * hooks of a registered model port, which the tests replace with recording functions.
 */
#include "core/spectral_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/model_port.h"
#include "tests/support/port_fakes.h"

namespace {

class SpectralUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    SpectralUnitsReset();
    // The registered model is global as well. Without one, the switch functions have no hook to
    // call.
    ports::RegisterModel(nullptr);
  }
  void TearDown() override {
    SpectralUnitsReset();
    ports::RegisterModel(nullptr);
  }
};

struct UnitCase {
  int code;
  // The symbols are single-byte Latin-1 text (C5 and B5 are one character each), while the names
  // are plain ASCII.
  const char* symbol;
  const char* name;
  double shown;  // 5000 Angstrom in this unit, from the closed form
};

// Closed forms: nm = A / 10, eV = 12400 / A, um = A / 1e4, 1/cm = 1e8 / A,
// THz = 2997925 / A, GHz = 2.997925e9 / A.
const std::vector<UnitCase> kUnits = {
    {0, "\xC5", "Angstroms", 5000.0},
    {1, "nm", "nm", 500.0},
    {2, "eV", "eV", 12400.0 / 5000.0},
    {3, "\xB5m", "um", 0.5},
    {4, "1/cm", "1/cm", 1e8 / 5000.0},
    {5, "THz", "THz", 2997925.0 / 5000.0},
    {6, "GHz", "GHz", 2.997925e9 / 5000.0},
};

TEST_F(SpectralUnits, FiveThousandAngstromInEveryUnit) {
  for (const UnitCase& c : kUnits) {
    SpectralUnit = c.code;
    SCOPED_TRACE(c.name);
    // The results run from 0.5 to about 6e5, so the tolerance is relative to the expected value.
    EXPECT_NEAR(AngstromToSpectral(5000.0), c.shown, 1e-12 * c.shown);
    EXPECT_NEAR(SpectralToAngstrom(c.shown), 5000.0, 1e-9);
    EXPECT_STREQ(SpectralUnitSymbol(), c.symbol);
    EXPECT_STREQ(SpectralUnitName(), c.name);
    EXPECT_STREQ(SpectralUnitNameOf(c.code), c.name);
  }
  // The published figures of the same conversions.
  SpectralUnit = 2;
  EXPECT_DOUBLE_EQ(AngstromToSpectral(5000.0), 2.48);
  SpectralUnit = 5;
  EXPECT_DOUBLE_EQ(AngstromToSpectral(5000.0), 599.585);
  SpectralUnit = 6;
  EXPECT_DOUBLE_EQ(AngstromToSpectral(5000.0), 599585.0);
}

TEST_F(SpectralUnits, ZeroStaysZeroAndUnknownUnitsGiveZero) {
  for (int code = 0; code <= 6; ++code) {
    SpectralUnit = code;
    // In the reciprocal units (codes 2, 4, 5 and 6) a plain division by zero would give infinity;
    // the result has to be 0.
    EXPECT_EQ(AngstromToSpectral(0.0), 0.0) << code;
    EXPECT_EQ(SpectralToAngstrom(0.0), 0.0) << code;
  }
  SpectralUnit = 7;
  EXPECT_EQ(AngstromToSpectral(5000.0), 0.0);
  EXPECT_EQ(SpectralToAngstrom(5000.0), 0.0);
  EXPECT_STREQ(SpectralUnitSymbol(), "?");
  EXPECT_STREQ(SpectralUnitName(), "?");
  EXPECT_STREQ(SpectralUnitNameOf(-1), "?");
  ThicknessUnit = 3;
  EXPECT_STREQ(ThicknessUnitSymbol(), "?");
  EXPECT_EQ(ThicknessToAngstrom(5.0), 0.0);
  EXPECT_EQ(AngstromToThickness(5.0), 0.0);
}

TEST_F(SpectralUnits, NameOfLeavesTheCurrentUnit) {
  SpectralUnit = 1;
  EXPECT_STREQ(SpectralUnitNameOf(2), "eV");
  EXPECT_EQ(SpectralUnit, 1);
}

TEST_F(SpectralUnits, ThicknessConversions) {
  const struct {
    int code;
    const char* symbol;
    double perAngstrom;
  } cases[] = {{0, "\xC5", 1.0}, {1, "nm", 0.1}, {2, "\xB5m", 1e-4}};
  for (const auto& c : cases) {
    ThicknessUnit = c.code;
    EXPECT_STREQ(ThicknessUnitSymbol(), c.symbol);
    EXPECT_NEAR(AngstromToThickness(1234.5), 1234.5 * c.perAngstrom, 1e-12);
    EXPECT_NEAR(ThicknessToAngstrom(1234.5 * c.perAngstrom), 1234.5, 1e-9);
  }
}

TEST_F(SpectralUnits, ThicknessRoundWorksInAngstromWithTiesToEven) {
  // 123.456789 nm is 1234.56789 Angstrom. Two decimals are kept there, giving 1234.57 Angstrom or
  // 123.457 nm; rounding the nm value to two decimals would give 123.46.
  ThicknessUnit = 1;
  EXPECT_NEAR(ThicknessRound(123.456789), 123.457, 1e-12);
  ThicknessUnit = 0;
  ThickRoundApply(0);
  EXPECT_EQ(ThicknessRound(2.5), 2.0);
  EXPECT_EQ(ThicknessRound(3.5), 4.0);
  // The argument is the number of decimals and the factor is its power of ten. With -1 the factor
  // is 0.1: 1234 becomes 123.4, rounds to 123 and comes back as 1230.
  ThickRoundApply(-1);
  EXPECT_DOUBLE_EQ(ThickRoundFactor, 0.1);
  EXPECT_EQ(ThicknessRound(1234.0), 1230.0);
  ThickRoundApply(2);
  EXPECT_EQ(ThickRoundFactor, 100.0);
  ThicknessUnit = 9;
  EXPECT_EQ(ThicknessRound(12.0), 0.0);
}

TEST_F(SpectralUnits, LowOrDefaultUsesTheFarLimitForReciprocalUnits) {
  EXPECT_EQ(SpectralLowOrDefault(4.0), 4.0);
  // A zero low limit is replaced by 1240 Angstrom. In eV and 1/cm the low end is the
  // long-wavelength end, so 5e9 Angstrom is converted instead, which gives 0.02 in 1/cm.
  EXPECT_EQ(SpectralLowOrDefault(0.0), 1240.0);
  SpectralUnit = 1;
  EXPECT_DOUBLE_EQ(SpectralLowOrDefault(0.0), 124.0);
  SpectralUnit = 2;
  EXPECT_DOUBLE_EQ(SpectralLowOrDefault(0.0), 12400.0 / 5e9);
  SpectralUnit = 4;
  EXPECT_DOUBLE_EQ(SpectralLowOrDefault(0.0), 1e8 / 5e9);
}

TEST_F(SpectralUnits, SwitchToEvCarriesTheRangeAndKeepsTheSteps) {
  // The reset range is 3000 to 10000 by 100, which is 70 steps. eV runs against wavelength, so the
  // ends change places and the new span is divided by the same 70.
  SpectralUnitSwitch(0, 2);
  EXPECT_EQ(SpectralUnit, 2);
  EXPECT_DOUBLE_EQ(WvlStart, 12400.0 / 10000.0);  // 1.24
  EXPECT_DOUBLE_EQ(WvlEnd, 12400.0 / 3000.0);     // 4.1333
  EXPECT_NEAR(WvlBy, (12400.0 / 3000.0 - 1.24) / 70.0, 1e-15);  // about 0.0413

  // And back: the 70 steps come back as 100 Angstrom.
  SpectralUnitSwitch(2, 0);
  EXPECT_NEAR(WvlStart, 3000.0, 1e-9);
  EXPECT_NEAR(WvlEnd, 10000.0, 1e-9);
  EXPECT_NEAR(WvlBy, 100.0, 1e-9);
}

TEST_F(SpectralUnits, SwitchWithLessThanOneStepGivesStepOne) {
  WvlStart = 3000.0;
  WvlEnd = 3050.0;
  WvlBy = 100.0;
  // The span of 50 holds only half a step of 100, so there is no whole step count to carry over.
  // The step becomes 1 in the new unit, not the converted 10 nm.
  SpectralUnitSwitch(0, 1);
  EXPECT_DOUBLE_EQ(WvlStart, 300.0);
  EXPECT_DOUBLE_EQ(WvlEnd, 305.0);
  EXPECT_EQ(WvlBy, 1.0);
}

TEST_F(SpectralUnits, SwitchToTheSameOrAnUnknownUnitChangesNothing) {
  SpectralUnitSwitch(0, 0);
  SpectralUnitSwitch(0, 9);
  EXPECT_EQ(SpectralUnit, 0);
  EXPECT_EQ(WvlStart, 3000.0);
  EXPECT_EQ(WvlEnd, 10000.0);
  EXPECT_EQ(WvlBy, 100.0);
}

// The hooks are free functions without state of their own, so they record into these vectors. The
// contents outlive a test, which is why each user clears its vector first.
std::vector<double> g_scales;
std::vector<int> g_forms;
void RecordScale(double f) { g_scales.push_back(f); }
void RecordForm(int form) { g_forms.push_back(form); }

TEST_F(SpectralUnits, ThicknessSwitchRescalesThroughTheModelHook) {
  g_scales.clear();
  ThicknessUnitSwitch(1, 0);  // no hook yet: only the unit changes
  EXPECT_EQ(ThicknessUnit, 0);
  EXPECT_TRUE(g_scales.empty());

  zt::FakeModelPort model;
  model.scaleThicknesses = RecordScale;
  zt::ScopedPort<ModelPort> scoped(model);
  // ThicknessUnit is already 0 here, yet the layers are scaled: the factor comes from the two
  // arguments and not from the current unit.
  ThicknessUnitSwitch(1, 0);
  ThicknessUnitSwitch(0, 2);
  ThicknessUnitSwitch(2, 2);
  // Three calls give two entries, because switching from 2 to 2 doesn't reach the hook.
  ASSERT_EQ(g_scales.size(), 2u);
  EXPECT_DOUBLE_EQ(g_scales[0], 10.0);    // nm -> Angstrom multiplies by 10
  EXPECT_DOUBLE_EQ(g_scales[1], 1e-4);    // Angstrom -> micron
  EXPECT_EQ(ThicknessUnit, 2);

  // An unknown old unit would zero every thickness: the layers are left alone.
  ThicknessUnitSwitch(7, 1);
  EXPECT_EQ(ThicknessUnit, 1);
  EXPECT_EQ(g_scales.size(), 2u);
  // An unknown new unit is refused, so the unit stays at 1.
  ThicknessUnitSwitch(1, 7);
  EXPECT_EQ(ThicknessUnit, 1);
}

TEST_F(SpectralUnits, OptConstFormSwitchAsksTheModelToConvertTables) {
  g_forms.clear();
  OptConstFormSwitch(1, 0);  // no hook: nothing happens
  zt::FakeModelPort model;
  model.convertOptConstTables = RecordForm;
  zt::ScopedPort<ModelPort> scoped(model);
  OptConstFormSwitch(1, 0);
  OptConstFormSwitch(0, 1);
  OptConstFormSwitch(1, 1);
  // The hook receives the new form. The call without a model and the call from 1 to 1 add no
  // entry.
  EXPECT_EQ(g_forms, (std::vector<int>{0, 1}));
}

}  // namespace
