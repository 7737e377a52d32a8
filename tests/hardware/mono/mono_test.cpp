// The monochromator object offline: the model choice and the common
// configuration, grating choice and the out-of-range text, the zero-order
// wavelength, the scan assignment of gratings, the slit steps, the PTI
// drive arithmetic and ports, the detector selection, buffer order and
// noise model, the filter table and wheel arithmetic, and the grating
// equation and two-point calibration against numpy (fixtures/grating_cal.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "hardware/link/angle_base.h"
#include "hardware/mono/mono_select.h"
#include "shell/process_dde.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using zt::MonoTest;

bool MonoHas(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(MonoTest, ModelChoiceIgnoresCaseAndUnknownNamesChooseThePti) {
  struct Case {
    const char* name;
    int object;
    int manual;
  } cases[] = {{"dk242", 0, 1}, {"NewDK242", 1, 0}, {"pti", 2, 0},    {"Acton", 3, 0},
               {"DK", 4, 0},    {"QM640", 5, 1},    {"newbrx", 5, 1}, {"Whatever", 2, 0}};
  // The unknown name "Whatever" ends at object 2, the same as "pti", and "QM640" and "newbrx"
  // share object 5. Only objects 0 and 5 are expected to switch manual control on.
  for (const Case& c : cases) {
    HardwareCnfPut("Hardware", "Monochromator", c.name);
    MonoSelectModel(0);
    EXPECT_EQ(CurMono, &MonoModelObject(c.object)) << c.name;
    EXPECT_EQ(MonoManualControl, c.manual) << c.name;
  }
  // Objects 0 and 1 both report "DK242", so the name cannot tell them apart; that is why the loop
  // above compares the address in CurMono instead.
  EXPECT_EQ(MonoModelObject(0).MonoName(), "DK242");
  EXPECT_EQ(MonoModelObject(1).MonoName(), "DK242");
  EXPECT_EQ(MonoModelObject(5).MonoName(), "NewBRX");
}

// With one pair, "5 1", slot 2 repeats bit 5 but slot 3 holds 0, not the given 1; with two pairs
// the slots hold the second pair, 6 and 1. An InitDetActive of 2 becomes 102, 150 stays as given,
// and the negative -3 becomes 0. A QuadDetOffset of -25 reads back as 10.
TEST_F(MonoTest, CommonConfigurationKeys) {
  struct Case {
    const char* key;
    const char* value;
    std::function<bool(Mono_Class&)> holds;
  } cases[] = {
      {"MonoTimeoutBit", "5 1",
       [](Mono_Class& m) { return m.MonoTimeoutBit[2] == 5 && m.MonoTimeoutBit[3] == 0; }},
      {"MonoTimeoutBit", "5 1 6 1",
       [](Mono_Class& m) { return m.MonoTimeoutBit[2] == 6 && m.MonoTimeoutBit[3] == 1; }},
      {"MonoTimeoutBit", "-1 0", [](Mono_Class& m) { return m.MonoTimeoutBit[2] == -2; }},
      {"InitDetActive", "2", [](Mono_Class& m) { return m.InitDetActive == 102; }},
      {"InitDetActive", "150", [](Mono_Class& m) { return m.InitDetActive == 150; }},
      {"InitDetActive", "-3", [](Mono_Class& m) { return m.InitDetActive == 0; }},
      {"QuadDetOffset", "-25", [](Mono_Class& m) { return m.QuadDetOffset == 10; }},
  };
  for (const Case& c : cases) {
    // The key has to be written before Offline sets the model up, since the checks look at what
    // that set-up made of it.
    HardwareCnfPut("Hardware", c.key, c.value);
    Mono_Class& m = Offline("PTI");
    EXPECT_TRUE(c.holds(m)) << c.key << "=" << c.value;
  }
  EXPECT_EQ(CurMono->WvlChkList, "");
  HardwareCnfPut("Mono", "wvlchklist", "5000");
  // The list is stored with a comma in front, so a single entry 5000 becomes ",5000", while an
  // absent key leaves it empty.
  EXPECT_EQ(Offline("PTI").WvlChkList, ",5000");
  struct Detector {
    int setting, mask;
  } masks[] = {{0, 1}, {2, 2}, {1, 3}, {105, 5}, {100, 1}};
  // 105 gives 5, its excess over 100, but 100, whose excess is 0, gives 1 and not an empty mask.
  // The small settings 0, 1 and 2 give 1, 3 and 2.
  for (const Detector& d : masks) EXPECT_EQ(Mono_Class::cover_irdet_detactive(d.setting), d.mask);
}

TEST_F(MonoTest, WvlKeepsTheGratingWhileItHoldsTheWavelength) {
  Mono_Class& m = Offline("PTI");
  ASSERT_EQ(m.NotInit, 0);
  // The order of the rows matters, because each call starts from the grating the last one left.
  // 6000 lies in both ranges: it stays on grating 0 at first, and on grating 1 after 12000, which
  // is beyond the 10500 limit of grating 0, has forced the change. The refused 20000 leaves the
  // grating at 1.
  struct Case {
    float wvl;
    int result, grating;
  } cases[] = {{6000, 0, 0}, {12000, 0, 1}, {6000, 0, 1}, {20000, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(m.Wvl(c.wvl), c.result) << c.wvl;
    EXPECT_EQ(m.curgrating, c.grating) << c.wvl;
  }
  EXPECT_FLOAT_EQ(m.CachedWvl, 6000);  // the refused 20000 is not stored
  // Four calls leave one box, so the three accepted wavelengths were silent. The box numbers the
  // gratings from 1, while curgrating counts from 0.
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Wavelength=20000.0\xC5 is out of range.\nAllowed ranges for the gratings are:\n"
            "   1 2000.0 to 10500.0\n   2 4000.0 to 18000.0\n");
}

TEST_F(MonoTest, ZeroAndShortWavelengths) {
  HardwareCnfPut("Hardware", "monozero", "1500");
  Mono_Class& m = Offline("PTI");
  auto& pti = static_cast<PTIMono_Class&>(m);
  // ZeroGrating counts from 1, so 2 selects curgrating 1. Wavelength 0 is then replaced by the
  // "monozero" value: 1500 is what gets cached and driven to.
  m.ZeroGrating = 2;
  EXPECT_EQ(m.Wvl(0), 0);
  EXPECT_EQ(m.curgrating, 1);
  EXPECT_FLOAT_EQ(m.CachedWvl, 1500);
  EXPECT_EQ(pti.stepCount, 300);  // 1500 / 2 x 0.4
  // With ZeroGrating at -1 the grating stays where it was. 300 is below both grating ranges and is
  // still accepted, and it is cached as 300, not replaced by 1500.
  m.ZeroGrating = -1;
  EXPECT_EQ(m.Wvl(300), 0);
  EXPECT_EQ(m.curgrating, 1);
  EXPECT_FLOAT_EQ(m.CachedWvl, 300);
  // An uninitialised monochromator refuses even 5000, which is in range, and the cached wavelength
  // keeps its last value.
  m.NotInit = 1;
  EXPECT_EQ(m.Wvl(5000), kWvlNotInitialised);
  EXPECT_FLOAT_EQ(m.CachedWvl, 300);
}

// GratingScanSort takes no monochromator argument, so Offline has to set the model up first. The
// records are sorted in place by rising wavelength. 3000 fits only grating 0 and 11000 only
// grating 1. The ranges overlap from 4000 to 10500, with the midpoint at 7250, so 5000 goes to
// grating 0 and 9000 to grating 1.
TEST_F(MonoTest, GratingScanSortAssignsByRangeAndMidpoint) {
  Offline("PTI");
  ScanWvlRecord r[4];
  const float wvls[4] = {11000, 3000, 9000, 5000};
  for (int i = 0; i < 4; ++i) r[i].wvl = wvls[i];
  EXPECT_EQ(GratingScanSort(4, r), 0);
  const struct {
    float wvl;
    int grating;
  } want[4] = {{3000, 0}, {5000, 0}, {9000, 1}, {11000, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(r[i].wvl, want[i].wvl);
    EXPECT_EQ(r[i].grating, want[i].grating) << want[i].wvl;
    EXPECT_EQ(r[i].order, want[i].grating);
  }
  ScanWvlRecord out[2];
  // One wavelength outside both ranges fails the whole scan: 1000 gives -3 although 5000 would
  // fit. A null array and a count of 0 have their own codes.
  out[0].wvl = 1000, out[1].wvl = 5000;
  EXPECT_EQ(GratingScanSort(2, out), -3);
  EXPECT_EQ(GratingScanSort(2, nullptr), -1);
  EXPECT_EQ(GratingScanSort(0, out), -2);
}

TEST_F(MonoTest, SlitNarrowAndWidenSteps) {
  Mono_Class& m = Offline("PTI");
  m.SlitMin = 10;
  // Narrowing halves the slit and stops at SlitMin: 30 gives 15, and 18 gives 10, not 9. Widening
  // multiplies by 1.4 and stops at the limit: 30 gives 42, and 80 gives 100, not 112. From 10 it
  // goes to 30, not 14. Result 0 means the slit already stood at its end. The limit is unused in
  // the narrowing rows.
  struct Case {
    bool narrow;
    double from, limit, to;
    int result;
  } cases[] = {{true, 30, 0, 15, 1},    {true, 18, 0, 10, 1},     {true, 10, 0, 10, 0},
               {false, 30, 100, 42, 1}, {false, 80, 100, 100, 1}, {false, 100, 100, 100, 0},
               {false, 10, 100, 30, 1}};
  for (const Case& c : cases) {
    m.curslit = c.from;
    EXPECT_EQ(c.narrow ? m.SlitNarrow() : m.SlitWiden(c.limit), c.result) << c.from;
    EXPECT_DOUBLE_EQ(m.curslit, c.to) << c.from;
  }
}

TEST_F(MonoTest, PtiDriveStepsDialAndPorts) {
  auto& pti = static_cast<PTIMono_Class&>(Offline("PTI"));
  // Grating 0 takes 0.4 step per Angstrom and grating 1 half of that, so 5000 is 2000 or 1000
  // steps. Wvl2 must turn the steps back into the same wavelength with the same grating.
  struct Case {
    int grating, steps;
  } cases[] = {{0, 2000}, {1, 1000}};
  for (const Case& c : cases) {
    pti.curgrating = c.grating;
    EXPECT_EQ(pti.WvlChange(5000), 1);
    EXPECT_EQ(pti.stepCount, c.steps);
    EXPECT_DOUBLE_EQ(pti.Wvl2(), 5000);
  }
  // The loop leaves grating 1 selected, and the dial figures depend on it: 5000 reads 250 on the
  // dial, and setting 250 gives the same 1000 steps that WvlChange made.
  pti.CachedWvl = 5000;
  EXPECT_DOUBLE_EQ(pti.MDV(), 250);
  EXPECT_EQ(pti.MDVSet(250), 1000);
  EXPECT_EQ(pti.stepCount, 1000);
  EXPECT_EQ(pti.ports[0], 6);
  EXPECT_EQ(pti.ports[1], 7);
  EXPECT_EQ(pti.ports[2], 16);
  HardwareCnfPut("Mono", "TablePorts", "3 4 0");
  // The returned reference is not needed: pti still refers to the same model object, which this
  // call configures again. The third port value is not kept as written, 0 reads back as 1.
  Offline("PTI");
  EXPECT_EQ(pti.ports[0], 3);
  EXPECT_EQ(pti.ports[1], 4);
  EXPECT_EQ(pti.ports[2], 1);
}

TEST_F(MonoTest, DetectorSelectionByBandAndActiveList) {
  Mono_Class& m = Offline("PTI");
  // ActiveList 3 allows both detectors and 1 only the first. Wavelengths beyond the bands still
  // get an element: 20000 takes 1 and 400 takes 0. With list 1, 12000 falls back to element 0.
  struct Case {
    int active;
    double wvl;
    int element, mux;
  } cases[] = {{3, 5000, 0, 0}, {3, 12000, 1, 1}, {3, 20000, 1, 1},
               {3, 2000, 0, 0}, {3, 400, 0, 0},   {1, 12000, 0, 0}};
  for (const Case& c : cases) {
    m.ActiveList = c.active;
    // Starting from -1 shows up an output that the call leaves unset, since 0 is a valid answer.
    int card = -1, mux = -1, group = -1, element = -1;
    m.DetGetSettings(c.wvl, &card, &mux, &group, &element, 0, 0, 0);
    EXPECT_EQ(element, c.element) << c.wvl << " act " << c.active;
    EXPECT_EQ(mux, c.mux) << c.wvl << " act " << c.active;
    EXPECT_EQ(group, 0);
  }
  EXPECT_NEAR(m.DetElemNoiseModel(1, 0, 0, 0), 0.0030, 0.00005);
  EXPECT_DOUBLE_EQ(m.DetElemNoiseModel(0, 0, 0, 0), 1.0);
  EXPECT_DOUBLE_EQ(m.DetElemNoiseModel(1, 0, 0, 8), 0.001);

  m.CurMux = 0, m.CurCard = 0;
  // The refused pair must leave CurMux at 0 and name both the wanted and the current settings in
  // the box. DetMuxSet returns 0 for the same pair.
  m.DetResetMux(4, 1);
  EXPECT_EQ(m.CurMux, 0);
  EXPECT_TRUE(MonoHas(Boxes().back(), "DetResetMux: Invalid setting mux=1(Cur=0), card=4(cur=0)"));
  EXPECT_EQ(m.DetMuxSet(4, 1), 0);

  HardwareCnfPut("Hardware", "IRDet", "no");
  Mono_Class& noIr = Offline("PTI");
  EXPECT_EQ(noIr.HaveList, 1);
  // ActiveList asks for both detectors, but HaveList is 1 without the IR detector, so 12000 still
  // gets element 0.
  noIr.ActiveList = 3;
  int card, mux, group, element;
  noIr.DetGetSettings(12000, &card, &mux, &group, &element, 0, 0, 0);
  EXPECT_EQ(element, 0);
}

// A fitted focusing-probe set leaves only its own detectors: with the IR
// detector alone usable, 5000 takes the IR element; without the probes the
// VIS element again.
TEST_F(MonoTest, AFittedProbeSetLimitsTheDetectors) {
  Mono_Class& m = Offline("PTI");
  m.ActiveList = 3;
  AngleBase_Class& base = *CurrentAngleBase();
  // focusDet is a detector mask like ActiveList: 2 leaves only the IR detector of the 3 allowed
  // above.
  base.currentProbeSet->focusDet = 2;
  int card, mux, group, element;
  for (int present : {1, 0}) {
    // Writing the cache directly decides whether the probes count as fitted. The loop ends with 0,
    // so the test does not leave them switched on.
    FocusingProbesCache = present;
    m.DetGetSettings(5000, &card, &mux, &group, &element, 0, 0, 0);
    EXPECT_EQ(element, present ? 1 : 0) << present;
    EXPECT_EQ(mux, present ? 1 : 0) << present;
  }
  // The probe set is reached through a global, so the mask is opened again to 255 for whatever
  // uses it next.
  base.currentProbeSet->focusDet = 255;
}

TEST_F(MonoTest, CardBufferOrderWithTheDualChannel) {
  HardwareCnfPut("Hardware", "RefRTDetDAS", "1");
  Mono_Class& m = Offline("PTI");
  m.Dual = 1;
  // The call rewrites Dual as well as reading it: 1 becomes 0x109. The buffer word doubles from 4
  // to 8 and the slots alternate between cards 0 and 1.
  m.CurDASCardBufOrderSet();
  EXPECT_EQ(m.BufWord, 8);
  EXPECT_EQ(m.Dual, 0x109);
  const int slots[4] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.SlotCard[i], slots[i]);
  // Dual has to be cleared by hand, because the call above left 0x109 in it.
  m.Dual = 0;
  m.CurDASCardBufOrderSet();
  EXPECT_EQ(m.BufWord, 4);
}

TEST_F(MonoTest, FilterTableAndForwardTurns) {
  Mono_Class& m = Offline("PTI");
  FilterWheel& f = m.filter;
  f.motor.mif = 7;
  struct Case {
    // A filter's lower edge belongs to it: 4199 is still position 0 and 4200 is 1. The short
    // wavelengths 999 and 500 go to position 1, not 0.
    float wvl;
    double pos;
  } cases[] = {{4199, 0}, {4200, 1}, {5000, 1}, {6000, 2}, {12000, 3}, {999, 1}, {500, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(m.FilterForWvl(c.wvl), 1);
    EXPECT_DOUBLE_EQ(m.FilterPos(), c.pos) << c.wvl;
  }
  // An override position wins over the table, which would give 3 for 12000; -1 switches it off
  // again.
  f.overridePos = 2.5;
  m.FilterForWvl(12000);
  EXPECT_DOUBLE_EQ(m.FilterPos(), 2.5);
  f.overridePos = -1;
  // 3.0 to 1.0 on four positions goes forward to 5.0 and reads 1.0.
  f.steppos = 300;
  m.FilterMove(1.0);
  // One position is 100 steps and a turn is 400, so the forward target of 500 is stored as 100. In
  // the same way -50 below reads as 350, position 3.5.
  EXPECT_EQ(f.steppos, 100);
  f.steppos = -50;
  EXPECT_DOUBLE_EQ(m.FilterPos(), 3.5);
  // Between filters: a quarter past the one it stands at.
  f.steppos = 200;
  m.FilterShutterOff();
  EXPECT_DOUBLE_EQ(m.FilterPos(), 2.25);
  EXPECT_EQ(f.shuttered, 1);
}

TEST_F(MonoTest, GratingEquationAndTwoPointCalibrationAgreeWithNumpy) {
  std::ifstream in(zt::SourceDir() + "/tests/hardware/mono/fixtures/grating_cal.txt");
  ASSERT_TRUE(in.good());
  Mono_Class& m = Offline("PTI");
  int angles = 0, cals = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string kind;
    s >> kind;
    if (kind == "angle") {
      double G, D, lam, theta;
      s >> G >> D >> lam >> theta;
      // The fixture gives D in degrees, and its half-angle cosine takes the place of a fitted C.
      // With a0 at 0 the expected angle is asin(G x lam x 5e-8 / C), where 5e-8 is half an
      // Angstrom in millimetres.
      m.Grooves[0][0] = G, m.a0[0][0] = 0, m.C[0][0] = std::cos(D / 2 * M_PI / 180);
      double angle = 0;
      EXPECT_TRUE(m.GratingAngle(lam, 0, 0, &angle)) << line;
      EXPECT_NEAR(angle, theta, 1e-9) << line;
      ++angles;
    } else if (kind == "cal") {
      double G, a0, C, w1, a1, w2, a2, a0ref, Cref;
      s >> G >> a0 >> C >> w1 >> a1 >> w2 >> a2 >> a0ref >> Cref;
      // A row describes one grating, so the count is cut to 1 to keep the calculation to the
      // entries filled here.
      m.nGratings = 1;
      for (int t = 0; t < 2; ++t) {
        m.Grooves[0][t] = G, m.w1[0][t] = w1, m.a1[0][t] = a1, m.w2[0][t] = w2, m.a2[0][t] = a2;
      }
      m.MonoCalCompute();
      EXPECT_NEAR(m.a0[0][0], a0ref, 1e-5) << line;
      EXPECT_NEAR(m.C[0][0], Cref, 1e-6) << line;
      ++cals;
    }
  }
  // The exact counts keep a shortened or misread fixture from passing with few or no rows
  // compared.
  EXPECT_EQ(angles, 5);
  EXPECT_EQ(cals, 4);
  // Points closer than 100 Angstrom: the single-point rule with awl.
  m.Grooves[0][0] = 1200, m.w1[0][0] = 5000, m.w2[0][0] = 5050, m.a1[0][0] = 18, m.a2[0][0] = 18.3;
  m.awl[0][0] = 0.5;
  m.MonoCalCompute();
  EXPECT_DOUBLE_EQ(m.a0[0][0], 0.5);
  // The second point is dropped by setting its wavelength to that of the first, so 5050 becomes
  // 5000.
  EXPECT_DOUBLE_EQ(m.w2[0][0], 5000);
  // The first angle less awl is 18 - 0.5 = 17.5 degrees, and 1200 x 5000 x 5e-8 is 0.3, so C is
  // 0.3 / sin(17.5), about 0.998. The second angle, 18.3, plays no part.
  EXPECT_NEAR(m.C[0][0], 1200 * 5000 * 5e-8 / std::sin(17.5 * M_PI / 180), 1e-12);
}

}  // namespace

namespace {

std::string Remote(const std::string& command) { return RunCommandBuffer(command); }

// "slitwidth": the whole argument text is the entrance slit, the keys set
// either slit (a key inside another key's name is not that key), both held
// to the slit limits; anything else is refused and changes nothing.
TEST_F(MonoTest, SlitWidthFromTheArgumentsAndItsKeys) {
  struct Case {
    const char* command;
    const char* reply;
    double entrance, middle;
  } cases[] = {
      {"slitwidth(500)", "OK", 500, 2000},
      {"slitwidth(slits=300)", "OK", 300, 300},
      {"slitwidth(5000)", "OK", 2000, 2000},
      {"slitwidth(3)", "OK", 10, 2000},
      {"slitwidth(entrance=400, middleslit=700)", "OK", 400, 700},
      {"slitwidth(slit1=450, slit2=800)", "OK", 450, 800},
      {"slitwidth(abc)", "Error: bad argument", 1000, 2000},
      {"slitwidth()", "Error: bad argument", 1000, 2000},
      {"slitwidth(500, wide)", "Error: bad argument", 1000, 2000},
  };
  for (const Case& c : cases) {
    Mono_Class& m = Offline("DK242");
    // Set point and present width of both slits start afresh for each command, so a slit that was
    // not addressed, or a refused command, shows 1000 or 2000 unchanged.
    m.SlitSet = m.curslit = 1000;
    m.MidSlitSet = m.midslit = 2000;
    EXPECT_EQ(Remote(c.command), c.reply) << c.command;
    EXPECT_DOUBLE_EQ(m.SlitSet, c.entrance) << c.command;
    EXPECT_DOUBLE_EQ(m.curslit, c.entrance) << c.command;
    EXPECT_DOUBLE_EQ(m.MidSlitSet, c.middle) << c.command;
    EXPECT_DOUBLE_EQ(m.midslit, c.middle) << c.command;
  }
}

// "wvlcalibratedde" edits one entry, logs it before and after and saves it
// to [Mono]; no edit key changes nothing; a grating or turret out of range,
// or a value that is not a finite angle or wavelength in range, is refused
// with the range in the reply and changes nothing.
TEST_F(MonoTest, WvlCalibrateEditsOneEntryAndSavesIt) {
  // A model of three gratings on one turret without a calibration of its
  // own (the DK242 writes its entries into the monochromator's memory).
  Mono_Class& m = Offline("Acton");
  // An angle that no command gives, so finding it in a2 proves it came from the turret.
  m.ang[0] = 12.25;
  EXPECT_EQ(Remote("wvlcalibratedde(grating=2, wvl1=5000, ang1=10.5, wvl2=6000)"), "OK");
  EXPECT_DOUBLE_EQ(m.w1[1][0], 5000);
  EXPECT_DOUBLE_EQ(m.a1[1][0], 10.5);
  EXPECT_DOUBLE_EQ(m.w2[1][0], 6000);
  EXPECT_DOUBLE_EQ(m.a2[1][0], 12.25);  // the turret's angle when "ang2=" is missing
  // The key's digits are grating 2 and turret 1, both counted from 1, while the arrays use [1][0].
  // The entry is saved with four decimals, and its first value was not touched by this command.
  EXPECT_EQ(HardwareCnfGet("Mono", "Calibration21", ""),
            "0.0000 5000.0000 10.5000 6000.0000 12.2500");
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  EXPECT_TRUE(MonoHas(log, "Was: Calibration21=")) << log;
  EXPECT_TRUE(MonoHas(log, "  Is: Calibration21=0.0000 5000.0000 10.5000 6000.0000 12.2500")) << log;
  // The saved entry and the log read above are the baseline: neither a refused command nor one
  // without an edit key may alter a byte of them.
  const std::string saved = HardwareCnfGet("Mono", "Calibration11", "");
  struct Case {
    const char* command;
    const char* reply;
  };
  // A command is checked as a whole: the row with wvl2=1e308 has a good ang2=5, and the row with
  // ang1=nan a good wvl1=5000, yet neither good value is stored.
  const Case cases[] = {
      {"wvlcalibratedde(grating=1)", "OK"},
      {"wvlcalibratedde(grating=4, wvl1=1)",
       "Error: grating=4 is not a grating of this monochromator (1 to 3)."},
      {"wvlcalibratedde(turret=2, wvl1=1)",
       "Error: turret=2 is not a turret of this monochromator (1 to 1)."},
      {"wvlcalibratedde(grating=1, wvl1=nan)",
       "Error: wvl1=nan is outside the range 0 to 1000000 \xC5; nothing was stored."},
      {"wvlcalibratedde(grating=1, wvl2=1e308, ang2=5)",
       "Error: wvl2=1e+308 is outside the range 0 to 1000000 \xC5; nothing was stored."},
      {"wvlcalibratedde(grating=1, wvl1=5000, ang1=nan)",
       "Error: ang1=nan is outside the range -90 to 90 degrees; nothing was stored."},
      {"wvlcalibratedde(grating=1, angwl=-1e308)",
       "Error: angwl=-1e+308 is outside the range -90 to 90 degrees; nothing was stored."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Remote(c.command), c.reply) << c.command;
    EXPECT_EQ(HardwareCnfGet("Mono", "Calibration11", ""), saved) << c.command;
    EXPECT_EQ(zt::ReadFileBytes(home.file("current.log")), log) << c.command;
    // The saved text alone would not show a bad number left in memory, so the values in use are
    // checked too.
    EXPECT_TRUE(std::isfinite(m.w1[0][0]) && std::isfinite(m.a1[0][0]) &&
                std::isfinite(m.w2[0][0]) && std::isfinite(m.a2[0][0]) &&
                std::isfinite(m.awl[0][0]))
        << c.command;
  }
}

}  // namespace
