// Data generation: the remote "genpoint" and "gendata" over Cauchy stacks
// agree with the independent characteristic-matrix values of
// tests/model/fixtures/thin_film_psi_delta.py, Delta in the window of the
// model option MinDelta; the grid, its edge cases, noise and the copy to
// the experimental set; and the whole remote sequence across a save and a
// fresh start.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fit/regression/program_fit.h"
#include "layers/dispersion/formula_equation.h"
#include "layers/dispersion/formula_layers.h"
#include "core/hardware_port.h"
#include "data/data_point_sigma.h"
#include "fit/engine/fit_settings.h"
#include "hardware/link/top/hardware_top.h"
#include "layers/aniso/biaxial_layer.h"
#include "model/optics/calc_gen_point.h"
#include "shell/inline_commands.h"
#include "tests/envgen/env_test_fixture.h"
#include "tests/model/fixtures/thin_film_cases.h"

namespace {

using RefCase = zt::ThinFilmCase;
constexpr const auto& kCases = zt::kThinFilmCases;

class GenData : public zt::EnvTest {
 protected:
  Model& Stack(const RefCase& c) {
    std::vector<zt::StackLayer> stack{{c.subN, c.subK, 0}};
    for (int i = 0; i < c.count; ++i) stack.push_back({c.layers[i].n, c.layers[i].k, c.layers[i].d});
    return BuildStack(0, stack);
  }
  bool Parse(const std::string& reply, double& psi, double& delta) {
    return std::sscanf(reply.c_str(), "GenPsi=%lf, GenDelta=%lf", &psi, &delta) == 2;
  }
};

TEST_F(GenData, GenPointEqualsTheReferenceWithDeltaInTheMinDeltaWindow) {
  for (double minDelta : {-90.0, -180.0, 0.0}) {
    for (const RefCase& c : kCases) {
      Model& m = Stack(c);
      m.options.EllipsometerType = 1;
      m.options.MinDelta = minDelta;
      char args[96];
      std::snprintf(args, sizeof args, "wvl=%.9g,ang=%.9g,type=E", c.wvl, c.angle);
      const std::string reply = Run(DDE_GenPoint, args);
      double psi = 0, delta = 0;
      ASSERT_TRUE(Parse(reply, psi, delta)) << reply;
      // The reply prints six decimals.
      EXPECT_NEAR(psi, c.psi, 2e-6) << c.wvl << " " << c.angle;
      EXPECT_GE(delta, minDelta);
      EXPECT_LT(delta, minDelta + 360.0);
      double d = std::fmod(delta - c.delta, 360.0);
      if (d > 180) d -= 360;
      if (d < -180) d += 360;
      EXPECT_NEAR(d, 0.0, 2e-6) << c.wvl << " " << c.angle << " " << delta << " " << c.delta;
    }
  }
}

TEST_F(GenData, GenPointRefusesAnUnknownType) {
  Stack(kCases[0]);
  EXPECT_EQ(Run(DDE_GenPoint, "type=nosuch"), "Error: Invalid type code");
}

// A point that cannot be computed answers with its cause, not "OK": a
// formula layer that fails at run time (the layer keeps its fall-back value
// 1.001) or reads itself, and window effects no instrument applies.
TEST_F(GenData, FailedPointsReplyWithTheirCause) {
  struct Case {
    const char* formula;
    const char* reply;  // the start of the reply
  };
  const Case cases[] = {
      {"1/0", "Error: Equation Error #12, StackPtr=2"},
      {"LN(0)", "Error: Equation Error #8, StackPtr=1"},
      {"LAYERNK(1)", "Error: Error #232: Equation Evaluation produced infinite, re-entrant loop"},
  };
  for (const Case& c : cases) {
    Model& m = Stack(kCases[16]);
    auto* user = static_cast<UserLayer*>(CreateLayerByKind(10));
    ASSERT_NE(user, nullptr);
    user->mode = 1;  // n and k
    ParamEquation_SetText(&user->first, c.formula);
    ParamEquation_SetText(&user->second, "0");
    ASSERT_EQ(Equation_Compile(&user->first, nullptr, nullptr), 1) << c.formula;
    ASSERT_EQ(Equation_Compile(&user->second, nullptr, nullptr), 1);
    user->thickness = 100.0;
    delete m.layers[1];
    m.layers[1] = user;
    const std::string reply = Run(DDE_GenPoint, "wvl=5000,ang=70,type=E");
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << c.formula << ": " << reply;
    EXPECT_EQ(FloatErrorFlag.load(), 0);
    Run(DDE_RangeSet, "wvlstart=4000,wvlend=6000,wvlby=1000,angstart=70,angend=70,angby=1");
    ExpData[0].numPoints = 0;
    const std::string generated = Run(DDE_GenData, "");
    EXPECT_EQ(generated.rfind(c.reply, 0), 0u) << c.formula << ": " << generated;
    // The layer's own report: the same cause.
    CurrentModelIndex = 0;
    CurrentLayerIndex = 1;
    const std::string optical = Run(DDE_LayerOptConst, "5000");
    EXPECT_EQ(optical.rfind(c.reply, 0), 0u) << c.formula << ": " << optical;
    FloatErrorReset();
  }
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  const std::string logged = "Formula <1/0>: Equation Error #12";
  const size_t first = log.find(logged);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(logged, first + 1), std::string::npos);
}

TEST_F(GenData, AWindowEffectNoInstrumentAppliesIsNamed) {
  Model& m = Stack(kCases[16]);
  m.options.WinEffects.offsetMode = 1;
  m.options.WinEffects.DelOff[0] = 0.5;
  EXPECT_EQ(Run(DDE_GenPoint, "wvl=5000,ang=70,type=E")
                .rfind("Error: Window effects are not available: the instrument that applies them "
                       "is not built",
                       0),
            0u);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
}

struct GenWindowCase {
  double pol, zone, ret1, ret2, disp1, doff1, dsplit, psi, delta;
};
#include "tests/envgen/fixtures/genpoint_windows.inc"
#include "fit/regression/fit_program_settings.h"

// With the instrument's window effects in place the point is computed: a
// glass substrate seen through the windows and delta offsets, against
// fixtures/genpoint_windows.py.
TEST_F(GenData, GenPointAppliesTheInstrumentsWindowEffects) {
  ports::RegisterHardware(&HardwareTopOwner());
  for (const GenWindowCase& c : kGenWindowCases) {
    Model& m = BuildStack(0, {{1.5, 0.01, 0.0}});
    m.options.EllipsometerType = 0;
    WindowEffects_Class& w = m.options.WinEffects;
    w.winEffectsMode = 2;
    w.offsetMode = 1;
    w.Pol = c.pol;
    w.zoneAveMode = static_cast<int>(c.zone);
    w.Ret1 = c.ret1;
    w.Ret2 = c.ret2;
    w.Disp1 = c.disp1;
    w.DelOff[0] = c.doff1;
    w.DelSplit = c.dsplit;
    const std::string reply = Run(DDE_GenPoint, "wvl=6000, ang=70");
    double psi = 0, delta = 0;
    ASSERT_TRUE(Parse(reply, psi, delta)) << reply;
    EXPECT_NEAR(psi, c.psi, 2e-6) << reply;
    EXPECT_NEAR(delta, c.delta, 2e-6) << reply;
  }
  ports::RegisterHardware(nullptr);
}

TEST_F(GenData, GenDataFillsTheGridWithTheValuesOfGenPoint) {
  const RefCase& c = kCases[16];  // three layers
  Model& m = Stack(c);
  m.options.EllipsometerType = 1;
  Run(DDE_RangeSet, "wvlstart=3000,wvlend=7000,wvlby=1000,angstart=45,angend=77.7,angby=16.35");
  EXPECT_EQ(AngBy, 16.35);
  ExpData[0].numPoints = 0;
  EXPECT_EQ(Run(DDE_GenData, ""), "OK");
  const DataSet& g = ::GenData[0];
  ASSERT_EQ(g.numPoints, 5 * 3);
  for (int i = 0; i < g.numPoints; ++i) {
    const DataPoint& p = g.points[i];
    char args[96];
    std::snprintf(args, sizeof args, "wvl=%.9g,ang=%.9g,type=E", p.wvl, p.angle);
    double psi = 0, delta = 0;
    ASSERT_TRUE(Parse(Run(DDE_GenPoint, args), psi, delta));
    EXPECT_NEAR(p.value1, psi, 1e-4);
    EXPECT_NEAR(p.value2, delta, 1e-4);
    EXPECT_EQ(p.selected, 1);
    EXPECT_GT(p.sigma1, 0.0f);  // default error bars even without noise
  }
  EXPECT_EQ(g.points[0].wvl, 3000.0f);
  EXPECT_EQ(g.points[4].wvl, 7000.0f);
  EXPECT_NE(std::string(g.methodLine).find("DRUXmethod[Simulation for unsaved model"), std::string::npos);
}

// A generation's batches go to the fit's threads: the set is the same bytes
// on 1, 2, 4 and 8 threads, over three batches (one an angle), and a point
// that fails in a later run of a batch (the formula's logarithm past
// 6000.5 A) ends the set at the same point with the same reply as on one
// thread.
TEST_F(GenData, TheSetIsTheSameBytesOnAnyThreadCount) {
  for (const char* formula : {"1.6+100000/(Wvl*Wvl)", "1.6+LN(6000.5-Wvl)*0"}) {
    std::vector<DataPoint> oneThread;
    std::string oneReply;
    for (int threads : {1, 2, 4, 8}) {
      Model& m = Stack(kCases[16]);
      auto* user = static_cast<UserLayer*>(CreateLayerByKind(10));
      ASSERT_NE(user, nullptr);
      user->mode = 1;  // n and k
      ParamEquation_SetText(&user->first, formula);
      ParamEquation_SetText(&user->second, "0.01*exp(-Wvl/4000)");
      ASSERT_EQ(Equation_Compile(&user->first, nullptr, nullptr), 1) << formula;
      ASSERT_EQ(Equation_Compile(&user->second, nullptr, nullptr), 1);
      user->thickness = 100.0;
      delete m.layers[1];
      m.layers[1] = user;
      m.options.EllipsometerType = 1;
      FitThreads = threads;
      Run(DDE_RangeSet, "wvlstart=3000,wvlend=7995,wvlby=8.5,angstart=60,angend=70,angby=5");
      ExpData[0].numPoints = 0;
      const std::string reply = Run(DDE_GenData, "");
      const DataSet& g = ::GenData[0];
      FloatErrorReset();
      ASSERT_GT(g.numPoints, 0) << reply;
      std::vector<DataPoint> points(g.points, g.points + g.numPoints);
      if (threads == 1) {
        // Over all three batches (588 wavelengths an angle, within the
        // fixture's point bound), or ended in the first.
        EXPECT_EQ(reply == "OK", g.numPoints == 588 * 3) << formula << ": " << reply;
        if (std::string(formula).find("LN") == std::string::npos) {
          EXPECT_EQ(reply, "OK");
        }
        oneThread = points;
        oneReply = reply;
        continue;
      }
      EXPECT_EQ(reply, oneReply) << formula << " on " << threads << " threads";
      ASSERT_EQ(points.size(), oneThread.size()) << formula << " on " << threads << " threads";
      EXPECT_EQ(std::memcmp(points.data(), oneThread.data(), points.size() * sizeof(DataPoint)), 0)
          << formula << " on " << threads << " threads";
    }
  }
  FitThreads = 1;
}

// An anisotropic model's generation goes to the threads as well: two
// films of the biaxial layer over Cauchy materials (one biaxial with
// rotated axes, one uniaxial with a tilted axis, both through the 4x4
// exponential) give the same bytes on 1, 2 and 4 threads. The tilt-angle
// kind derives its Euler angles into the layer while it computes, so its
// model stays on one thread, with the same bytes.
TEST_F(GenData, AnAnisotropicSetIsTheSameBytesOnAnyThreadCount) {
  const auto material = [](double n, double k) {
    auto* c = static_cast<CauchyLayer*>(CreateLayerByKind(2));
    c->A = n;
    c->B = 0.01;  // square micrometres: n = A + B / wvl^2, wvl in micrometres
    c->C = 0.0;
    c->kAmp = k;
    c->exponent = 0.0;
    return c;
  };
  const auto film = [&](int kind, int axes, double phi, double theta, double psi, double d) {
    auto* f = new BiaxialLayer(kind);
    f->anisoType = axes;
    f->SetMaterial(0, material(1.5, 0.01));
    f->SetMaterial(1, material(1.62, 0.0));
    if (axes == 2) f->SetMaterial(2, material(1.45, 0.02));
    if (f->type2 != 0) {
      f->phi2 = phi;
      f->thetaX = theta;
      f->thetaY = psi;
    } else {
      f->phi = phi;
      f->theta = theta;
      f->psi = psi;
    }
    f->thickness = d;
    return f;
  };
  for (int kind : {18, 21}) {
    std::vector<DataPoint> oneThread;
    for (int threads : {1, 2, 4}) {
      Model& m = Stack(kCases[16]);  // three films
      delete m.layers[1];
      m.layers[1] = film(kind, 2, 30.0, 40.0, 20.0, 400.0);
      delete m.layers[3];
      m.layers[3] = film(kind, 1, 0.0, 35.0, 0.0, 150.0);
      m.options.EllipsometerType = 1;
      FitThreads = threads;
      Run(DDE_RangeSet, "wvlstart=3000,wvlend=7995,wvlby=8.5,angstart=60,angend=70,angby=5");
      ExpData[0].numPoints = 0;
      EXPECT_EQ(Run(DDE_GenData, ""), "OK") << kind << " on " << threads << " threads";
      const DataSet& g = ::GenData[0];
      ASSERT_EQ(g.numPoints, 588 * 3) << kind << " on " << threads << " threads";
      ASSERT_EQ(m.calcLinks.anisotropic, 1);
      EXPECT_EQ(CalcPointsThreadSafe(CalcCx(), &m, &::GenData[0]), kind == 18) << kind;
      std::vector<DataPoint> points(g.points, g.points + g.numPoints);
      if (threads == 1) {
        oneThread = points;
        continue;
      }
      EXPECT_EQ(std::memcmp(points.data(), oneThread.data(), points.size() * sizeof(DataPoint)), 0)
          << kind << " on " << threads << " threads";
    }
  }
  FitThreads = 1;
}

TEST_F(GenData, RangeEdgeCases) {
  Stack(kCases[0]);
  struct Case {
    double start, end, by;
    int expected;
  } cases[] = {{5000, 5000, 0, 1}, {4000, 6000, 0, 2}, {6000, 4000, 1000, 3}};
  for (const Case& k : cases) {
    WvlStart = k.start, WvlEnd = k.end, WvlBy = k.by;
    AngStart = AngEnd = 70;
    AngBy = 5;
    Run(DDE_GenData, "");
    EXPECT_EQ(::GenData[0].numPoints, k.expected) << k.start << " " << k.end << " " << k.by;
  }
  EXPECT_EQ(WvlStart, 4000);  // swapped and left swapped
  for (int t = 0; t < kDataTypeCount; ++t) DataTypes[t].generate = 0;
  Run(DDE_GenData, "");
  EXPECT_EQ(::GenData[0].numPoints, 0);
}

TEST_F(GenData, WithoutAModelNothingIsGenerated) {
  EXPECT_EQ(Run(DDE_GenData, ""), "Error: No model defined");
}

TEST_F(GenData, CopyToExperimentalAppendsReplacesOrAsks) {
  Stack(kCases[0]);
  WvlStart = 4000, WvlEnd = 5000, WvlBy = 1000;
  AngStart = AngEnd = 70;
  Run(DDE_GenData, "");
  ASSERT_EQ(::GenData[0].numPoints, 2);
  ExpData[0].points[0] = MakePoint(0, 6000, 60, 1, 2);
  ExpData[0].numPoints = 1;
  Run(DDE_CopyGenToExp, "0");  // replace
  EXPECT_EQ(ExpData[0].numPoints, 2);
  EXPECT_EQ(ExpData[0].points[0].wvl, 4000.0f);
  Run(DDE_CopyGenToExp, "2");  // append into the next file slot
  EXPECT_EQ(ExpData[0].numPoints, 4);
  EXPECT_EQ(ExpData[0].curSlot, 1);
  EXPECT_EQ(ExpData[0].points[3].fileSlot, 1);
  boxes.clear();
  answer = IDCANCEL;
  Run(DDE_CopyGenToExp, "1");
  EXPECT_EQ(ExpData[0].numPoints, 4);
  EXPECT_TRUE(SawBox("Append to existing Experimental Data?"));
  answer = IDNO;
  Run(DDE_CopyGenToExp, "1");
  EXPECT_EQ(ExpData[0].numPoints, 2);
  answer = IDYES;
  Run(DDE_CopyGenToExp, "1");
  EXPECT_EQ(ExpData[0].numPoints, 4);
}

TEST_F(GenData, NoiseMovesValuesWithinTheirErrorBars) {
  Stack(kCases[0]);
  WvlStart = 4000, WvlEnd = 8000, WvlBy = 500;
  AngStart = AngEnd = 70;
  Run(DDE_GenData, "");
  std::vector<DataPoint> plain(::GenData[0].points, ::GenData[0].points + ::GenData[0].numPoints);
  GenNoisePercent = 50;
  Run(DDE_GenData, "");
  int moved = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const DataPoint& p = ::GenData[0].points[i];
    EXPECT_LE(std::fabs(p.value1 - plain[i].value1), 2 * p.sigma1 + 1e-6);
    moved += p.value1 != plain[i].value1;
  }
  EXPECT_GT(moved, 0);
}

// At the experimental set's points the generation hands the points to the
// point calculation in runs: every point gets the bits of the one-point
// entry (Delta in the MinDelta window), across runs of 64 and a short last
// one, for Delta by arc cosine and by arc tangent.
TEST_F(GenData, ExperimentalPointsHaveTheBitsOfOnePoint) {
  Model& m = Stack(kCases[16]);  // three layers
  m.options.MinDelta = -90;
  DataSet& e = ExpData[0];
  DataSet_Allocate(&e, 0, 0);
  ASSERT_NE(e.points, nullptr);
  int n = 0;
  for (float angle : {55.0f, 65.0f, 75.0f})
    for (int w = 0; w < 50; ++w) {
      DataPoint& p = e.points[n++];
      p = DataPoint{};
      p.selected = 1;
      p.ellipsometerType = 255;
      p.wvl = static_cast<float>(3000.0 + 97.0 * w);
      p.angle = angle;
    }
  e.numPoints = n;
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    m.options.EllipsometerType = type;
    GenRangeSpecified = 0;
    ASSERT_EQ(Run(DDE_GenData, ""), "OK");
    const DataSet& g = ::GenData[0];
    ASSERT_EQ(g.numPoints, n);
    PrepareModelsAndInvalidate(CalcCx(), &m);
    for (int i = 0; i < n; ++i) {
      double y[2];
      ASSERT_TRUE(CalcGenPoint(CalcCx(), y, &m, &e, i, 0).ok());
      EXPECT_EQ(g.points[i].value1, static_cast<float>(y[0])) << i;
      EXPECT_EQ(g.points[i].value2, static_cast<float>(DeltaInWindow(y[1], -90))) << i;
    }
  }
}

// The sequence a client runs: generate, ask a point, save the environment,
// start afresh, load it, ask the point again.
TEST_F(GenData, GenPointAnswersTheSameAfterSaveAndLoad) {
  SpectralUnit = 0;  // Angstrom
  Model& m = Stack(kCases[19]);
  m.options.EllipsometerType = 1;
  Run(DDE_RangeSet, "wvlstart=4000,wvlend=6000,wvlby=500,angstart=65,angend=75,angby=5");
  ASSERT_EQ(Run(DDE_GenData, ""), "OK");
  const std::string first = Run(DDE_GenPoint, "wvl=5000,ang=70,type=E");
  ASSERT_EQ(first.rfind("GenPsi=", 0), 0u) << first;
  const int generated = ::GenData[0].numPoints;
  const std::string path = home.file("client.env");
  ASSERT_EQ(Run(DDE_EnvSave, path), "OK");
  // A fresh start.
  ModelEditor_ResetForTests();
  ResetAllModels();
  DataSets_ResetForTests();
  DataSet_Allocate(&ExpData[0], 0, 0);
  DataSet_Allocate(&::GenData[0], 0, 1);
  GenData_ResetForTests();
  ASSERT_EQ(Run(DDE_GenPoint, "wvl=5000,ang=70,type=E"), "Error: No model defined");
  ASSERT_EQ(Run(DDE_EnvLoad, path), "OK");
  EXPECT_EQ(Run(DDE_GenPoint, "wvl=5000,ang=70,type=E"), first);
  EXPECT_EQ(::GenData[0].numPoints, generated);
  EXPECT_EQ(AngBy, 5);
  EXPECT_EQ(WvlBy, 500);
}

}  // namespace

namespace {

class GenModes : public GenData {
 protected:
  void SetUp() override {
    GenData::SetUp();
    Model& m = Stack(kCases[16]);
    m.options.EllipsometerType = 1;
    WvlStart = 4000, WvlEnd = 6000, WvlBy = 1000;
    AngStart = AngEnd = 70;
    ASSERT_TRUE(FitParmList_Allocate(FitParmList, 8));
    FitArraysAllocate();
  }
  // The thickness of the top film is the one fit parameter.
  void OneThicknessParameter() {
    FitParmList.entries[0] = FitParm{3, 0, 0, -1, 0, 0, 10000, 1, 1,
                                     static_cast<std::int32_t>(FitParmKind::Thickness)};
    FitParmList.ftLink[0] = -1;
    FitParmList.count = 1;
  }
  double PsiAt(double thickness, float wvl) {
    const double keep = Models[0].layers[3]->thickness;
    Models[0].layers[3]->thickness = thickness;
    char args[64];
    std::snprintf(args, sizeof args, "wvl=%g,ang=70,type=E", wvl);
    double psi = 0, delta = 0;
    Parse(Run(DDE_GenPoint, args), psi, delta);
    Models[0].layers[3]->thickness = keep;
    return psi;
  }
};

TEST_F(GenModes, VaryParameterMakesOneGridPerValueStampedWithIt) {
  OneThicknessParameter();
  GenMode = 2;
  GenVaryStart = 100, GenVaryEnd = 300, GenVaryStep = 100;
  EXPECT_EQ(Run(DDE_GenData, ""), "OK");
  const DataSet& g = ::GenData[0];
  ASSERT_EQ(g.numPoints, 3 * 3);
  EXPECT_EQ(g.stamp1Kind, 4);
  EXPECT_EQ(Models[0].layers[3]->thickness, 150);  // put back
  for (int i = 0; i < g.numPoints; ++i) {
    const double value = 100.0 * (1 + i / 3);
    EXPECT_EQ(g.points[i].stamp, static_cast<float>(value)) << i;
    EXPECT_EQ(g.points[i].fileStamp1, 4);
    EXPECT_NEAR(g.points[i].value1, PsiAt(value, g.points[i].wvl), 1e-4) << i;
  }
  EXPECT_NE(std::string(g.comment).find("Vary Parameter Simulation for"), std::string::npos);
}

TEST_F(GenModes, SensitivityIsTheChangeForOneStep) {
  OneThicknessParameter();
  GenMode = 1;
  GenSensStep = 5;
  EXPECT_EQ(Run(DDE_GenData, ""), "OK");
  const DataSet& g = ::GenData[0];
  ASSERT_EQ(g.numPoints, 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(g.points[i].value1, PsiAt(155, g.points[i].wvl) - PsiAt(150, g.points[i].wvl), 1e-4);
}

TEST_F(GenModes, VaryAndSensitivityNeedExactlyOneParameter) {
  GenMode = 2;
  EXPECT_EQ(Run(DDE_GenData, ""), "Error: Must define only 1 fit parameter");
  OneThicknessParameter();
  GenRotation = 1;
  EXPECT_EQ(Run(DDE_GenData, ""),
            "Error: Vary-Parameter mode is not compatible with Special-Rotation mode");
}

TEST_F(GenModes, RotationRepeatsTheGridPerSampleAngle) {
  GenRotation = 1;
  ThetaStart = 0, ThetaEnd = 90, ThetaBy = 45;
  EXPECT_EQ(Run(DDE_GenData, ""), "OK");
  const DataSet& g = ::GenData[0];
  ASSERT_EQ(g.numPoints, 3 * 3);
  EXPECT_EQ(g.stamp1Kind, 1);
  EXPECT_EQ(g.points[0].stamp, 0.0f);
  EXPECT_EQ(g.points[8].stamp, 90.0f);
}

}  // namespace

namespace {

// A generation over a grid or a wavelength list computes its points in runs
// of the point calculation: the whole set has the bytes of the generation
// that computed each point alone (the cache spoiled before it, Delta in the
// MinDelta window, the default error bars), for several stacks, instrument
// types, data types, averages and generation modes, the runs cut by angles,
// types, the varied parameter and the point bound.
struct GridCase {
  const char* name;
  int fixture;  // into kThinFilmCases
  int ellipsometerType;
  double minDelta;
  std::vector<int> types;
  int genMode;        // 0 plain, 1 sensitivity, 2 vary parameter
  int loops;          // 0 grid, 1 rotation, 2 dynamic over the list, 3 dynamic scan over it
  int nonIdealMode;   // 2 bandwidth, 3 angle spread, 4 all three, averaged over 5 nodes
  bool ambientOnTop;  // the top film taken as the ambient
};

const GridCase kGridCases[] = {
    {"bare substrate", 0, 1, -180, {0}, 0, 0, 0, false},
    {"one film, Psi/Delta by arc cosine", 13, 0, 0, {0}, 0, 0, 0, false},
    {"three films, type 2", 16, 2, -90, {0}, 0, 0, 0, false},
    {"intensities, transmission", 16, 1, -180, {0, 10, 4, 56}, 0, 0, 0, false},
    {"ambient on top", 16, 1, -180, {0}, 0, 0, 0, true},
    {"bandwidth", 16, 1, -180, {0, 10}, 0, 0, 2, false},
    {"angle spread", 13, 1, -180, {0}, 0, 0, 3, false},
    {"thickness, bandwidth and angle spread", 16, 0, -180, {0}, 0, 0, 4, false},
    {"sensitivity", 16, 1, -180, {0, 12}, 1, 0, 0, false},
    {"vary parameter", 16, 1, -90, {0}, 2, 0, 0, false},
    {"rotation", 16, 1, -180, {0}, 0, 1, 0, false},
    {"dynamic over the list, to the point bound", 16, 1, -180, {0}, 0, 2, 0, false},
    {"dynamic scan over the list", 16, 1, -180, {0}, 0, 3, 0, false},
};

TEST_F(GenModes, AGeneratedSetHasTheBytesOfPointByPointGeneration) {
  for (const GridCase& c : kGridCases) {
    SCOPED_TRACE(c.name);
    GenData_ResetForTests();
    Model& m = Stack(kCases[c.fixture]);
    m.options.EllipsometerType = c.ellipsometerType;
    m.options.MinDelta = c.minDelta;
    m.options.AmbientOnTop = c.ambientOnTop ? 1 : 0;
    if (c.nonIdealMode != 0) {
      m.options.NonIdealMode = c.nonIdealMode;
      m.options.BndWidth = 4.0;
      m.options.AngSprd = 0.5;
      m.options.ThkUni = 3.0;
      m.options.ConvPoints = 5;
      ModelOptions_SetupAvgWindow(m.options);
    }
    for (int t = 0; t < kDataTypeCount; ++t) DataTypes[t].generate = 0;
    for (int t : c.types) DataTypes[t].generate = 1;
    // 136 wavelengths an angle: two whole runs and a short one.
    WvlStart = 3000, WvlEnd = 8000, WvlBy = 37;
    AngStart = 55, AngEnd = 75, AngBy = 10;
    FitParmList.count = 0;
    if (c.genMode != 0) {
      OneThicknessParameter();
      GenMode = c.genMode;
      GenSensStep = 7;
      GenVaryStart = 100, GenVaryEnd = 300, GenVaryStep = 100;
      WvlBy = 97;
    }
    if (c.loops == 1) {
      GenRotation = 1;
      ThetaStart = 0, ThetaEnd = 90, ThetaBy = 45;
    }
    if (c.loops >= 2) {
      ProgramFitProblem().wvls.nwvl = 23;
      for (int k = 0; k < ProgramFitProblem().wvls.nwvl; ++k)
        ProgramFitProblem().wvls.wvl[k] = static_cast<float>(3000.0 + 211.0 * k);
      GenDynamic = c.loops == 2 ? 1 : 0;
      GenDruxDynamic = c.loops == 3 ? 1 : 0;
      GenDruxDuration = 1.5, GenDruxStep = 1;
    }
    ExpData[0].numPoints = 0;
    boxes.clear();
    const std::string reply = Run(DDE_GenData, "");
    // The dynamic generation without an end runs to the point bound.
    const DataSet& g = ::GenData[0];
    if (c.loops == 2) {
      EXPECT_EQ(reply, "Error: Maximum # of generation points exceed");
      EXPECT_EQ(g.numPoints, DataPointCapacity.load() - 1);
    } else {
      EXPECT_EQ(reply, "OK");
    }
    ASSERT_GT(g.numPoints, 0);

    // Each point alone, from the point as the generation filled it.
    PrepareModelsAndInvalidate(CalcCx(), &m);
    double& thickness = m.layers[3 % m.calcCount]->thickness;
    const double keep = thickness;
    std::vector<DataPoint> alone(g.points, g.points + g.numPoints);
    DataSet one = g;
    one.numPoints = 1;
    for (DataPoint& q : alone) {
      q.value1 = 0;
      q.value2 = static_cast<float>(c.minDelta + 180.0);
      q.sigma1 = q.sigma2 = 0;
      one.points = &q;
      const auto value = [&](double d, double* y) {
        thickness = d;
        InvalidateCalcCache(CalcCx());
        ASSERT_TRUE(CalcGenPoint(CalcCx(), y, &m, &one, 0, 0).ok());
        if (DataTypes[q.type].typeClass == 1 && DataTypes[q.type].isAngleForm != 0)
          y[1] = DeltaInWindow(y[1], c.minDelta);
      };
      double y[2];
      value(c.genMode == 2 ? q.stamp : keep, y);
      if (c.genMode == 1) {
        double raised[2];
        value(keep + GenSensStep, raised);
        y[0] = raised[0] - y[0];
        y[1] = raised[1] - y[1];
      }
      q.value1 = static_cast<float>(y[0]);
      q.value2 = static_cast<float>(y[1]);
      DataPointDefaultSigma(&q, 0);
    }
    thickness = keep;
    int differ = 0;
    for (int i = 0; i < g.numPoints; ++i)
      if (std::memcmp(&alone[i], &g.points[i], sizeof(DataPoint)) != 0 && ++differ <= 3)
        ADD_FAILURE() << "point " << i << " " << g.points[i].wvl << " " << g.points[i].angle << ": "
                      << g.points[i].value1 << " " << g.points[i].value2 << " alone "
                      << alone[i].value1 << " " << alone[i].value2;
    EXPECT_EQ(differ, 0);
    FloatErrorReset();
  }
}

// A point that fails inside a run ends the set before it, the points of the
// run before it kept with their values, and the reply names the cause; in
// the sensitivity mode the raised values of the points before it are
// computed first, as point by point.
TEST_F(GenModes, APointThatFailsInsideARunEndsTheSetBeforeIt) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    GenData_ResetForTests();
    Model& m = Stack(kCases[16]);
    m.options.EllipsometerType = 1;
    auto* user = static_cast<UserLayer*>(CreateLayerByKind(10));
    ASSERT_NE(user, nullptr);
    user->mode = 1;  // n and k
    // Divides by zero at 5000 Angstrom, in Angstrom, nanometres or microns.
    ParamEquation_SetText(&user->first, "1.5+1/((Wvl-5000)*(Wvl-500)*(Wvl-0.5))");
    ParamEquation_SetText(&user->second, "0");
    ASSERT_EQ(Equation_Compile(&user->first, nullptr, nullptr), 1);
    ASSERT_EQ(Equation_Compile(&user->second, nullptr, nullptr), 1);
    user->thickness = 100.0;
    delete m.layers[1];
    m.layers[1] = user;
    if (mode == 1) {
      OneThicknessParameter();
      GenMode = 1;
      GenSensStep = 5;
    }
    // The 21st point of the first run.
    WvlStart = 3000, WvlEnd = 8000, WvlBy = 100;
    ExpData[0].numPoints = 0;
    const std::string reply = Run(DDE_GenData, "");
    EXPECT_EQ(reply.rfind("Error: Equation Error #12", 0), 0u) << reply;
    const DataSet& g = ::GenData[0];
    ASSERT_EQ(g.numPoints, 20);
    for (int i = 0; i < g.numPoints; ++i) {
      EXPECT_EQ(g.points[i].wvl, static_cast<float>(3000 + 100 * i));
      EXPECT_NE(g.points[i].value1, 0.0f) << i;
    }
    FloatErrorReset();
  }
}

}  // namespace
