// Window effects and delta offsets of a model reach the point calculation:
// any of them switches the window correction on, and while the instrument
// side that applies them is missing such a point fails (pair (1, 0), flag 1,
// one log line) instead of being computed without them.
#include <functional>
#include <string>

#include "tests/model/gen_calc_fixture.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_paths.h"

namespace {

constexpr Complex kWindowTermsSi{3.875, 0.016};
constexpr Complex kWindowTermsOxide{1.457, 0.0};

class WindowTermsTest : public GenCalcTest {
 protected:
  Model& OxideOnSilicon() {
    Model& m = Build(0, {Layer(kWindowTermsSi, 0), Layer(kWindowTermsOxide, 900.0)});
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
      {"delta dispersion alone in mode 2", [](WindowEffects_Class& w) { w.offsetMode = 2; w.DelOff[1] = 0.1; }, false},
      {"exit window set, entrance only", [](WindowEffects_Class& w) { w.winEffectsMode = 4; w.zoneModes[1] = 1; w.Ret7_2 = 0.1; }, false},
      {"reflection/transmission terms (no RT mode)", [](WindowEffects_Class& w) { w.RT5 = 0.1; }, false},
      {"polariser and reference energy alone", [](WindowEffects_Class& w) { w.Pol = 30.0; w.RtRefEnergy = 1.24; }, false},
  };
  for (const Case& c : cases) {
    Model& m = OxideOnSilicon();
    m.options.WinEffects = WindowEffects_Class{};
    c.set(m.options.WinEffects);
    FloatErrorReset();
    double y[2] = {0, 0};
    Calc(0, y);
    EXPECT_EQ(CalcCx().WindowEffectsOn, c.on ? 1 : 0) << c.what;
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

// With the instrument side registered the record, with the point's
// wavelength, goes through it.
TEST_F(WindowTermsTest, RegisteredWindowEffectsReceiveTheRecordAtThePointsWavelength) {
  static double seenInverse = 0.0;
  static int resultCalls = 0;
  seenInverse = 0.0;
  resultCalls = 0;
  zt::FakeHardwarePort hardware;
  hardware.applyToResult = [](const WindowEffects_Class&, double invWvl, RMat4&, int) {
    ++resultCalls;
    seenInverse = invWvl;
  };
  hardware.applyToJones = [](const WindowEffects_Class&, double, JonesMatrix&, int) {};
  hardware.psiDelta = [](const WindowEffects_Class& w, const RMat4&, double* psi, double* delta) {
    *psi = 33.0;
    *delta = 7.0 + w.DelOff[0];
  };
  zt::ScopedPort<HardwarePort> registered(hardware);
  Model& m = OxideOnSilicon();
  m.options.WinEffects.offsetMode = 1;
  m.options.WinEffects.DelOff[0] = 0.5;
  double y[2];
  Calc(0, y);
  CalcHooks_ResetForTests();
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(resultCalls, 1);
  EXPECT_EQ(seenInverse, 1.0 / 5000.0);
  EXPECT_EQ(y[0], 33.0);
  EXPECT_EQ(y[1], 7.5);
}

// Closed forms of the window-effects evaluators (coefficients in degrees,
// results in radians).
TEST(WindowEffectsModel, EvaluatorsFollowTheirClosedForms) {
  const double d = 3.141592653589793 / 180.0;
  WindowEffects_Class w;
  double w1 = 9, w2 = 9, d1 = 9, d2 = 9;
  // Mode 2 retardance scales as 5000 / lambda.
  w.winEffectsMode = 2;
  w.Ret1 = 1.0;
  w.Ret2 = 2.0;
  WinRetAtWvl(w, 5000.0, w1, w2);
  EXPECT_NEAR(w1, d, 1e-15);
  EXPECT_NEAR(w2, 2 * d, 1e-15);
  WinRetAtWvl(w, 10000.0, w1, w2);
  EXPECT_NEAR(w1, d / 2, 1e-15);
  WinRetAtWvl(w, 0.0, w1, w2);  // 0 counts as 5000
  EXPECT_NEAR(w1, d, 1e-15);
  // With dispersion: 1 + disp1 c^2 + disp2 c^4, c in 1/micron (2 at 5000).
  w.Disp1 = 0.1;
  w.Disp2 = 0.01;
  WinRetAtWvl(w, 5000.0, w1, w2);
  EXPECT_NEAR(w1, d * (1 + 0.4 + 0.16), 1e-15);
  // Mode 4: the seven-term set; only k7 is independent of the wavelength.
  WindowEffects_Class s;
  s.winEffectsMode = 4;
  s.Ret7 = 0.3;
  s.Ret7_2 = 0.5;
  WinRetAtWvl(s, 2000.0, w1, w2);
  EXPECT_NEAR(w1, 0.3 * d, 1e-15);
  EXPECT_NEAR(w2, 0.5 * d, 1e-15);
  s.zoneModes[1] = 1;  // entrance only
  WinRetAtWvl(s, 2000.0, w1, w2);
  EXPECT_EQ(w2, 0.0);
  // Delta mode 1: doff1 + doff2 c^2 + doff3 c^4 (+ doff4 / c^2), split.
  WindowEffects_Class o;
  o.offsetMode = 1;
  o.DelSplit = 0.5;
  o.DelOff[0] = 2.0;
  o.DelOff[1] = 0.5;
  EXPECT_NEAR(DelOffsetAtWvl(o, 5000.0, d1, d2), d * (2.0 + 0.5 * 4.0), 1e-15);
  EXPECT_NEAR(d1, d2, 1e-16);
  o.DelOff[3] = 4.0;
  EXPECT_NEAR(DelOffsetAtWvl(o, 5000.0, d1, d2), d * (4.0 + 1.0), 1e-15);
  // Mode 5: (5000 / lambda)^2 = h; mode 6 multiplies by h once more.
  o = WindowEffects_Class{};
  o.offsetMode = 5;
  o.DelOff[0] = 1.0;
  o.DelOff[1] = 1.0;
  EXPECT_NEAR(DelOffsetAtWvl(o, 2500.0, d1, d2), d * (1.0 + 4.0), 1e-15);
  o.offsetMode = 6;
  EXPECT_NEAR(DelOffsetAtWvl(o, 2500.0, d1, d2), 4.0 * d * (1.0 + 4.0), 1e-14);
  // Mode 4, no split flags: dsplit divides the total; entrance only zeroes
  // the exit part and the returned total.
  o = WindowEffects_Class{};
  o.offsetMode = 4;
  o.DelSplit = 0.25;
  o.DelOff[6] = 1.0;
  EXPECT_NEAR(DelOffsetAtWvl(o, 5000.0, d1, d2), d, 1e-15);
  EXPECT_NEAR(d1, 0.25 * d, 1e-16);
  EXPECT_NEAR(d2, 0.75 * d, 1e-16);
  o.zoneModes[0] = 1;
  EXPECT_EQ(DelOffsetAtWvl(o, 5000.0, d1, d2), 0.0);
  EXPECT_EQ(d2, 0.0);
  // "Entrance+Exit": the two sets on their sides, the total their sum.
  o.zoneModes[0] = 64;
  o.DelOff_2[6] = 2.0;
  EXPECT_NEAR(DelOffsetAtWvl(o, 5000.0, d1, d2), 3 * d, 1e-15);
  EXPECT_NEAR(d2, 2 * d, 1e-15);
  // Any other mode: nothing.
  o.offsetMode = 3;
  EXPECT_EQ(DelOffsetAtWvl(o, 5000.0, d1, d2), 0.0);
}

}  // namespace
