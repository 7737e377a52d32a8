// Window effects and delta offsets of a model reach the point calculation:
// any of them switches the window correction on, and while the instrument
// side that applies them is missing such a point fails (pair (1, 0), flag 1,
// one log line) instead of being computed without them.
#include <functional>
#include <string>

#include "tests/model/gen_calc_fixture.h"
#include "tests/support/test_paths.h"

namespace {

constexpr Complex kSi{3.875, 0.016};
constexpr Complex kOxide{1.457, 0.0};

class WindowTermsTest : public GenCalcTest {
 protected:
  Model& OxideOnSilicon() {
    Model& m = Build(0, {Layer(kSi, 0), Layer(kOxide, 900.0)});
    Point(0, 0, 5000.0f, 70.0f);  // Psi, Delta
    return m;
  }
};

TEST_F(WindowTermsTest, EachKindOfWindowTermSwitchesTheCorrectionOn) {
  struct Case {
    const char* what;
    std::function<void(WindowEffects_Class&)> set;
    bool on;
  };
  const Case cases[] = {
      {"nothing set", [](WindowEffects_Class&) {}, false},
      {"delta offset with its mode", [](WindowEffects_Class& w) { w.offsetMode = 1; w.DelOff[0] = 0.5; }, true},
      {"delta offset, mode 0", [](WindowEffects_Class& w) { w.DelOff[0] = 0.5; }, false},
      {"second-zone offset", [](WindowEffects_Class& w) { w.offsetMode = 4; w.DelOff_2[6] = 0.1; }, true},
      {"window retardance with its mode", [](WindowEffects_Class& w) { w.winEffectsMode = 2; w.Ret1 = 0.3; }, true},
      {"window retardance, mode 0", [](WindowEffects_Class& w) { w.Ret1 = 0.3; }, false},
      {"second-zone dispersion", [](WindowEffects_Class& w) { w.winEffectsMode = 4; w.Disp3_2 = 0.02; }, true},
      {"reflection/transmission term", [](WindowEffects_Class& w) { w.RT5 = 0.1; }, true},
      {"polariser and reference energy alone", [](WindowEffects_Class& w) { w.Pol = 30.0; w.RtRefEnergy = 1.24; }, false},
  };
  for (const Case& c : cases) {
    Model& m = OxideOnSilicon();
    m.options.WinEffects = WindowEffects_Class{};
    c.set(m.options.WinEffects);
    FloatErrorReset();
    double y[2] = {0, 0};
    Calc(0, y);
    EXPECT_EQ(WindowEffectsOn, c.on ? 1 : 0) << c.what;
    if (c.on) {
      EXPECT_EQ(FloatErrorFlag.load(), 1) << c.what;
      EXPECT_EQ(y[0], 1.0) << c.what;
      EXPECT_EQ(y[1], 0.0) << c.what;
    } else {
      EXPECT_EQ(FloatErrorFlag.load(), 0) << c.what;
      EXPECT_NE(y[0], 1.0) << c.what;
    }
  }
}

TEST_F(WindowTermsTest, MissingWindowEffectsAreLoggedOnce) {
  Model& m = OxideOnSilicon();
  m.options.WinEffects.offsetMode = 1;
  m.options.WinEffects.DelOff[0] = 0.5;
  for (int k = 0; k < 2; ++k) {
    FloatErrorReset();
    double y[2];
    Calc(0, y);
    EXPECT_EQ(FloatErrorFlag.load(), 1);
  }
  const std::string log = zt::ReadFileBytes(home_.file("current.log"));
  const std::string text = "Window effects are not available";
  const size_t first = log.find(text);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(text, first + 1), std::string::npos);
}

// With the instrument side registered the record, at the point's wavelength,
// goes through it.
TEST_F(WindowTermsTest, RegisteredWindowEffectsReceiveTheRecordAtThePointsWavelength) {
  static double seenWvl = 0.0;
  static int resultCalls = 0;
  seenWvl = 0.0;
  resultCalls = 0;
  SetWindowEffectsHooks(
      [](const WindowEffects_Class& w, RMat4&, int) {
        ++resultCalls;
        seenWvl = w.wvl;
      },
      [](const WindowEffects_Class&, JonesMatrix&, int) {},
      [](const WindowEffects_Class& w, const RMat4&, double* psi, double* delta) {
        *psi = 33.0;
        *delta = 7.0 + w.DelOff[0];
      });
  Model& m = OxideOnSilicon();
  m.options.WinEffects.offsetMode = 1;
  m.options.WinEffects.DelOff[0] = 0.5;
  double y[2];
  Calc(0, y);
  CalcHooks_ResetForTests();
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(resultCalls, 1);
  EXPECT_EQ(seenWvl, 5000.0);
  EXPECT_EQ(y[0], 33.0);
  EXPECT_EQ(y[1], 7.5);
}

}  // namespace
