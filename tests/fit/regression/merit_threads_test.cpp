// The grouped merit with its points computed in passes of fixed chunks,
// shared among threads: the merit, its curvature and gradient, and a whole
// fit of three thicknesses have the bits of the group-by-group path for 1,
// 2, 4 and 8 threads (the passes' pairs are taken into the sums in the order
// of one thread). Cancel Immediately with the points shared:
// fit_commands_test.cpp.
#include <cstring>

#include "fit/engine/grouped_merit.h"
#include "fit/engine/merit_pool.h"
#include "fit/regression/program_fit.h"
#include "layers/dispersion/bspline_layers.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/drude_layer.h"
#include "layers/dispersion/ema_layer.h"
#include "layers/dispersion/formula_layers.h"
#include "layers/dispersion/genosc_layer.h"
#include "layers/dispersion/kkmat_layer.h"
#include "layers/dispersion/neutron_virtual_layers.h"
#include "layers/dispersion/osc_layer.h"
#include "layers/dispersion/psemi_layer.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "tests/fit/regression/merit_fixture.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_program_settings.h"

namespace {

class MeritThreadsTest : public MeritFixture {
 protected:
  // Three films on the two-film data: two near their true thicknesses, a
  // third thin one the data does not hold.
  void ThreeFilms() {
    BuildModel({{{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}, {{1.7, 0.0}, 30.0}});
    LoadData("two_film.txt");
    FitThickness(1);
    FitThickness(2);
    FitThickness(3);
  }
  void Start() {
    Layer(1).thickness = 1650.0;
    Layer(2).thickness = 880.0;
    Layer(3).thickness = 30.0;
  }

  // What one evaluation leaves: the merit, the curvature's lower triangle,
  // the gradient and every point's computed values.
  std::vector<double> Evaluation() {
    Prepare();
    std::vector<double> out{alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                       ProgramFitProblem().system.beta, 1, 0, 2)};
    for (int i = 0; i < ProgramFitProblem().parms.nfit2; ++i) {
      for (int m = 0; m <= i; ++m) out.push_back(ProgramFitProblem().system.alpha[i][m]);
      out.push_back(ProgramFitProblem().system.beta[i]);
    }
    for (int x = 0; x < ExpData[0].numPoints; ++x) {
      out.push_back(ProgramFitProblem().merit.calc1[x]);
      out.push_back(ProgramFitProblem().merit.calc2[x]);
    }
    return out;
  }

  // What a fit leaves: the thicknesses, the MSE, the error bars and the
  // iterations.
  // The fitted values.
  virtual std::vector<double> Fitted() {
    return {Layer(1).thickness, Layer(2).thickness, Layer(3).thickness};
  }
  std::vector<double> FitResult() {
    NormalFit(1);
    EXPECT_EQ(FitWindowState.load(), 4);
    std::vector<double> out = Fitted();
    out.push_back(ProgramFitProblem().mse);
    out.push_back(static_cast<double>(ProgramFitProblem().iter));
    for (int i = 0; i < ProgramFitProblem().parms.nfit2; ++i)
      out.push_back(ProgramFitProblem().system.da[i]);
    return out;
  }

  static bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  }

  // The stack as the model, and its own values as the data: 60 wavelengths
  // at four angles, so that a wavelength's angles share each film's epsilon.
  void ModelAndAngleData(std::vector<LayerBase*>& stack) {
    Model& m = Models[0];
    m.layers = stack.data();
    stackOfTest_ = true;
    m.layerCount = m.calcCount = static_cast<int>(stack.size());
    m.backCount = 0;
    m.options.EllipsometerType = 1;
    DataSet_Allocate(&ExpData[0], 0, 0);
    ASSERT_NE(ExpData[0].points, nullptr);
    int n = 0;
    for (float angle : {55.0f, 65.0f, 70.0f, 75.0f})
      for (int w = 0; w < 60; ++w) {
        DataPoint& p = ExpData[0].points[n++];
        p = DataPoint{};
        p.selected = 1;
        p.ellipsometerType = 255;
        p.wvl = static_cast<float>(3000.0 + 100.0 * w);
        p.angle = angle;
        p.sigma1 = 0.02f;
        p.sigma2 = 0.1f;
      }
    ExpData[0].numPoints = n;
    PrepareModelsAndInvalidate(CalcCx(), &m);
    for (int i = 0; i < n; ++i) {
      double y[2];
      CalcGenPoint(y, &m, &ExpData[0], i, 0);
      ExpData[0].points[i].value1 = static_cast<float>(y[0]);
      ExpData[0].points[i].value2 = static_cast<float>(y[1]);
    }
  }

  void TearDown() override {
    // The model does not own a stack the test gave it.
    if (stackOfTest_) Models[0].layers = nullptr;
    MeritFixture::TearDown();
  }
  void FitLayerParm(int layer, int parm) {
    ASSERT_EQ(FitParmAddRemove(layer, static_cast<int>(FitParmKind::LayerParm), parm, 0, 1, 0.0f,
                               50.0f, 0.0f, -1, 1.0f),
              1);
  }

  // One evaluation and one fit from Start(): the group path with the
  // layers' caches and the passes on each thread count give the bits of
  // the group path with the caches off (every epsilon computed anew); the
  // latter's fit is returned.
  template <class StartFn>
  std::vector<double> ExpectFreshBits(StartFn start, std::initializer_list<int> threadCounts) {
    FitThreads = 1;
    GroupedMerit_GroupsOnlyForTests(true);
    ProgramFitProblem().merit.layerCacheOff = 1;
    start();
    const std::vector<double> freshEvaluation = Evaluation();
    start();
    const std::vector<double> freshFit = FitResult();
    ProgramFitProblem().merit.layerCacheOff = 0;
    start();
    EXPECT_TRUE(SameBits(Evaluation(), freshEvaluation));
    start();
    EXPECT_TRUE(SameBits(FitResult(), freshFit));
    GroupedMerit_GroupsOnlyForTests(false);
    for (int threads : threadCounts) {
      SCOPED_TRACE(threads);
      FitThreads = threads;
      start();
      EXPECT_TRUE(SameBits(Evaluation(), freshEvaluation));
      EXPECT_EQ(FloatErrorFlag.load(), 0);
      start();
      EXPECT_TRUE(SameBits(FitResult(), freshFit));
    }
    return freshFit;
  }

  // A Si-like substrate of fixed index.
  LayerBase* Substrate() {
    substrate_ = std::make_unique<FixedIndexLayer>(Complex{3.875, 0.016}, 0.0);
    return substrate_.get();
  }

  std::unique_ptr<FixedIndexLayer> substrate_;
  bool stackOfTest_ = false;
};

TEST_F(MeritThreadsTest, EveryThreadCountGivesTheBitsOfOne) {
  FitParmSet& parms = ProgramFitProblem().parms;
  ThreeFilms();
  // The reference: one thread, group by group.
  FitThreads = 1;
  GroupedMerit_GroupsOnlyForTests(true);
  Start();
  const std::vector<double> groupsEvaluation = Evaluation();
  Start();
  const std::vector<double> groupsFit = FitResult();
  GroupedMerit_GroupsOnlyForTests(false);
  std::vector<double> evaluation[4], fit[4];
  const int counts[4] = {1, 2, 4, 8};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(counts[c]);
    FitThreads = counts[c];
    Start();
    evaluation[c] = Evaluation();
    ASSERT_EQ(parms.nfit2, 3);
    EXPECT_EQ(FloatErrorFlag.load(), 0);
    // The pool has its threads besides the fit's own.
    EXPECT_EQ(MeritPoolThreads(), std::max(counts[c] - 1, 0));
    Start();
    fit[c] = FitResult();
    EXPECT_GT(fit[c][4], 1.0);
    EXPECT_TRUE(SameBits(evaluation[c], groupsEvaluation));
    EXPECT_TRUE(SameBits(fit[c], groupsFit));
  }
  // The fit found the data's films.
  EXPECT_NEAR(groupsFit[0], 1500.0, 1.0);
  EXPECT_NEAR(groupsFit[1], 800.0, 1.0);
}

// The pool's workers turn the pairs into the fit representation and take
// the derivative quotients: every representation (a pair, one component, a
// pseudo-dielectric function, the three values N, C, S) gives the bits of
// the group path, in the merit, its curvature, gradient, every point's
// values and residuals and the generated data.
TEST_F(MeritThreadsTest, EveryRepresentationGivesTheBitsOfTheGroups) {
  ThreeFilms();
  const auto evaluation = [&] {
    Start();
    std::vector<double> out = Evaluation();
    for (int x = 0; x < ExpData[0].numPoints; ++x)
      for (const std::vector<double>* v :
           {&ProgramFitProblem().merit.calc3, &ProgramFitProblem().merit.resid1,
            &ProgramFitProblem().merit.resid2, &ProgramFitProblem().merit.resid3})
        out.push_back((*v)[static_cast<std::size_t>(x)]);
    for (int i = 0; i < GenData[0].numPoints; ++i) {
      out.push_back(GenData[0].points[i].value1);
      out.push_back(GenData[0].points[i].value2);
    }
    return out;
  };
  for (int weighting : {1, 2, 3, 5, 8, 11, 13, 18}) {
    SCOPED_TRACE(weighting);
    FitWeighting = weighting;
    FitThreads = 1;
    GroupedMerit_GroupsOnlyForTests(true);
    const std::vector<double> groups = evaluation();
    GroupedMerit_GroupsOnlyForTests(false);
    EXPECT_EQ(FloatErrorFlag.load(), 0);
    EXPECT_GT(GenData[0].numPoints, 0);
    for (int threads : {1, 4, 8}) {
      SCOPED_TRACE(threads);
      FitThreads = threads;
      EXPECT_TRUE(SameBits(evaluation(), groups));
    }
  }
}

// Lorentz-oscillator films on the substrate, the same wavelengths at four
// angles, so that a wavelength's angles share each film's epsilon: the
// passes keep it in their contexts' memos (a thickness pass keeps the
// model's values, an oscillator pass makes its own), the group path in the
// layers' caches (a thickness step keeps them). Both must give the bits of
// the group path with the layers' caches off, where every epsilon is
// computed anew. The parameters alternate thickness, oscillator, thickness,
// so that a thickness step follows a moved oscillator.
class MeritThreadsOscTest : public MeritThreadsTest {
 protected:
  void SetUp() override {
    MeritThreadsTest::SetUp();
    oxide_ = std::make_unique<OscLayer>();
    oxide_->termCount = 1;
    oxide_->Am[0] = 109.0;
    oxide_->Br[0] = 0.0;
    oxide_->En[0] = 10.5;
    top_ = std::make_unique<OscLayer>();
    top_->termCount = 3;
    top_->e1inf = 1.5;
    for (int j = 0; j < 3; ++j) {
      top_->Am[j] = 4.0 + 3.0 * j;
      top_->Br[j] = 0.3 + 0.1 * j;
      top_->En[j] = 4.2 + 0.6 * j;
    }
    stack_ = {Substrate(), oxide_.get(), top_.get()};
    Truth();
    ModelAndAngleData(stack_);
    FitThickness(1);
    FitLayerParm(2, 100);
    FitThickness(2);
  }
  void Truth() {
    oxide_->thickness = 1500.0;
    top_->thickness = 800.0;
    top_->Am[0] = 4.0;
  }
  void Start() {
    oxide_->thickness = 1580.0;
    top_->thickness = 830.0;
    top_->Am[0] = 4.6;
  }
  std::vector<double> Fitted() override {
    return {oxide_->thickness, top_->thickness, top_->Am[0]};
  }

  std::unique_ptr<OscLayer> oxide_, top_;
  std::vector<LayerBase*> stack_;
};

TEST_F(MeritThreadsOscTest, CachedEpsilonGivesTheBitsOfFreshOnes) {
  FitParmSet& parms = ProgramFitProblem().parms;
  const std::vector<double> freshFit = ExpectFreshBits([this] { Start(); }, {1, 2, 4});
  // The fit found the data's films.
  ASSERT_EQ(parms.nfit2, 3);
  EXPECT_NEAR(freshFit[0], 1500.0, 1e-3);
  EXPECT_NEAR(freshFit[1], 800.0, 1e-3);
  EXPECT_NEAR(freshFit[2], 4.0, 1e-5);
}

// Films whose kinds keep per-wavelength caches inside the layer (Cauchy
// with an Urbach tail, a parameterized semiconductor, a general oscillator
// with a Gauss-Lorentz row, which derives two widths, and a Tauc-Lorentz row
// that takes the layer's gap), their caches filled by the program's own
// calculation of the data: the passes' threads must neither share those
// caches nor write the layers, and give the bits of one thread.
class MeritThreadsOwnCachesTest : public MeritThreadsTest {
 protected:
  void SetUp() override {
    MeritThreadsTest::SetUp();
    cauchy_ = std::make_unique<CauchyLayer>();
    cauchy_->A = 1.46;
    cauchy_->B = 0.004;
    cauchy_->kAmp = 0.02;
    cauchy_->exponent = 1.5;
    cauchy_->bandEdge = 3500.0;
    psemi_ = std::make_unique<PSemiLayer>();
    psemi_->thickness = 150.0;
    psemi_->Enabled[4] = 1;
    psemi_->Enabled[6] = 1;
    genosc_ = std::make_unique<GenOscLayer>();
    genosc_->count = 2;
    genosc_->Egap = 1.8;
    genosc_->rows[1] = GenOscRow{8, 0, 1, {3.0, 3.6, 0.5, 0.2}};
    genosc_->rows[2] = GenOscRow{16, 0, 1, {40.0, 4.5, 1.2, 0.0}};
    stack_ = {Substrate(), cauchy_.get(), psemi_.get(), genosc_.get()};
    Truth();
    ModelAndAngleData(stack_);
    FitThickness(1);
    // Cauchy's A and the Gauss-Lorentz amplitude.
    FitLayerParm(1, 0);
    FitLayerParm(3, 10);
    FitThickness(3);
  }
  void Truth() {
    cauchy_->thickness = 1200.0;
    genosc_->thickness = 400.0;
  }
  void Start() {
    cauchy_->thickness = 1250.0;
    cauchy_->A = 1.47;
    genosc_->rows[1].parms[0] = 3.3;
    genosc_->thickness = 420.0;
  }
  std::vector<double> Fitted() override {
    return {cauchy_->thickness, cauchy_->A, genosc_->rows[1].parms[0], genosc_->thickness};
  }

  std::unique_ptr<CauchyLayer> cauchy_;
  std::unique_ptr<PSemiLayer> psemi_;
  std::unique_ptr<GenOscLayer> genosc_;
  std::vector<LayerBase*> stack_;
};

TEST_F(MeritThreadsOwnCachesTest, ThreadsGiveTheBitsOfOne) {
  FitParmSet& parms = ProgramFitProblem().parms;
  // The passes take this model (else the threads would not run).
  EXPECT_TRUE(CalcPointsThreadSafe(CalcCx(), &Models[0], &ExpData[0]));
  const std::vector<double> freshFit = ExpectFreshBits([this] { Start(); }, {1, 4});
  ASSERT_EQ(parms.nfit2, 4);
  EXPECT_NEAR(freshFit[0], 1200.0, 1e-2);
  EXPECT_NEAR(freshFit[3], 400.0, 1e-2);
}

// Films of the kinds that once wrote themselves while computing (the
// B-spline layer's scratch and knots, the Kramers-Kronig layer's switch of
// its material's cache, a formula layer's evaluation state and kept index,
// the Drude layer's scattering time in its carrier modes) now compute
// without writing the layer: the passes take them on several threads and
// give the bits of one.
class MeritThreadsFormerWritersTest : public MeritThreadsTest {
 protected:
  void SetUp() override {
    MeritThreadsTest::SetUp();
    spline_ = std::make_unique<BSplineEvLayer>();
    spline_->knots.clear();
    for (int i = 0; i < 16; ++i) {
      const double t = 0.5 + 0.4 * i;
      spline_->knots.push_back(SplineKnot{12400.0 / t, t, 2.0 + 0.05 * i, 0.02 * i});
    }
    spline_->NormalizeKnots();
    kk_ = std::make_unique<KkMatLayer>();
    auto* cauchy = new CauchyLayer();
    cauchy->A = 1.5;
    cauchy->kAmp = 0.05;
    cauchy->exponent = 1.5;
    cauchy->bandEdge = 3500.0;
    kk_->SetMaterial(cauchy);
    kk_->E1offset = 1.2;
    formula_ = std::make_unique<UserLayer>();
    ParamEquation_SetText(&formula_->first, "1.6+100000/(Wvl*Wvl)");
    ParamEquation_SetText(&formula_->second, "0.01*exp(-Wvl/4000)");
    EXPECT_EQ(Equation_Compile(&formula_->first, nullptr, nullptr), 1);
    EXPECT_EQ(Equation_Compile(&formula_->second, nullptr, nullptr), 1);
    drude_ = std::make_unique<DrudeLayer>();
    drude_->mode = 2;
    drude_->N = 1e21;
    drude_->mu = 30.0;
    stack_ = {Substrate(), spline_.get(), kk_.get(), formula_.get(), drude_.get()};
    Truth();
    ModelAndAngleData(stack_);
    FitThickness(1);
    FitThickness(2);
    FitThickness(3);
    FitThickness(4);
  }
  void Truth() {
    spline_->thickness = 600.0;
    kk_->thickness = 300.0;
    formula_->thickness = 400.0;
    drude_->thickness = 80.0;
  }
  void Start() {
    spline_->thickness = 630.0;
    kk_->thickness = 320.0;
    formula_->thickness = 390.0;
    drude_->thickness = 85.0;
  }
  std::vector<double> Fitted() override {
    return {spline_->thickness, kk_->thickness, formula_->thickness, drude_->thickness};
  }

  std::unique_ptr<BSplineEvLayer> spline_;
  std::unique_ptr<KkMatLayer> kk_;
  std::unique_ptr<UserLayer> formula_;
  std::unique_ptr<DrudeLayer> drude_;
  std::vector<LayerBase*> stack_;
};

TEST_F(MeritThreadsFormerWritersTest, ThreadsGiveTheBitsOfOne) {
  FitParmSet& parms = ProgramFitProblem().parms;
  // The passes take this model (else the threads would not run).
  EXPECT_TRUE(CalcPointsThreadSafe(CalcCx(), &Models[0], &ExpData[0]));
  const std::vector<double> freshFit = ExpectFreshBits([this] { Start(); }, {1, 4});
  ASSERT_EQ(parms.nfit2, 4);
  EXPECT_NEAR(freshFit[0], 600.0, 1.0);
  EXPECT_NEAR(freshFit[1], 300.0, 1.0);
  EXPECT_NEAR(freshFit[2], 400.0, 1.0);
  EXPECT_NEAR(freshFit[3], 80.0, 1.0);
  // The stored scattering time is the file's, never the calculation's.
  EXPECT_EQ(drude_->tau, DrudeLayer().tau);
}

// A spectrum computed in a context of its own leaves every byte of these
// layers (and of the Kramers-Kronig layer's material) as it found them.
TEST_F(MeritThreadsFormerWritersTest, ASpectrumLeavesTheLayersAsTheyWere) {
  using Bytes = std::vector<unsigned char>;
  auto of = [](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return Bytes(b, b + n);
  };
  auto bytes = [&] {
    return std::vector<Bytes>{of(spline_.get(), sizeof(BSplineEvLayer)),
                              of(spline_->knots.data(), sizeof(SplineKnot) * spline_->knots.size()),
                              of(kk_.get(), sizeof(KkMatLayer)),
                              of(kk_->material, sizeof(CauchyLayer)),
                              of(formula_.get(), sizeof(UserLayer)),
                              of(drude_.get(), sizeof(DrudeLayer))};
  };
  Start();
  PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
  const std::vector<Bytes> before = bytes();
  auto cx = std::make_unique<CalcContext>();
  CalcContext::MakePrivate(*cx);
  for (int i = 0; i < ExpData[0].numPoints; ++i) {
    double y[2];
    const CalcStatus status = CalcGenPoint(*cx, y, &Models[0], &ExpData[0], i, 0);
    ASSERT_TRUE(status.ok()) << i << " " << status.reason;
  }
  EXPECT_TRUE(bytes() == before);
}

// Two effective-medium films of oscillator constituents (a Bruggeman
// mixture and an addition to the dielectric function): their re-entry
// guard lives in the context and their counts are never written while the
// model stands still, so the passes' threads compute them at once and give
// the bits of one thread, through a moved fraction and thickness.
class MeritThreadsEmaTest : public MeritThreadsTest {
 protected:
  static OscLayer* Oscillator(double am, double br, double en) {
    auto* o = new OscLayer();
    o->termCount = 1;
    o->Am[0] = am;
    o->Br[0] = br;
    o->En[0] = en;
    return o;
  }
  void SetUp() override {
    MeritThreadsTest::SetUp();
    mixture_ = std::make_unique<EmaLayer>(1);
    mixture_->Constituent[0] = Oscillator(109.0, 0.0, 10.5);
    mixture_->Constituent[1] = Oscillator(20.0, 0.4, 4.5);
    adding_ = std::make_unique<EmaLayer>(22);
    adding_->Constituent[0] = Oscillator(60.0, 0.2, 8.0);
    adding_->Constituent[1] = Oscillator(5.0, 0.3, 3.9);
    adding_->FractionPercent[1] = 12.0;
    stack_ = {Substrate(), mixture_.get(), adding_.get()};
    Truth();
    ModelAndAngleData(stack_);
    FitThickness(1);
    FitLayerParm(1, 0);
    FitThickness(2);
  }
  void Truth() {
    mixture_->thickness = 1400.0;
    mixture_->FractionPercent[1] = 30.0;
    adding_->thickness = 500.0;
  }
  void Start() {
    mixture_->thickness = 1450.0;
    mixture_->FractionPercent[1] = 26.0;
    adding_->thickness = 520.0;
  }
  std::vector<double> Fitted() override {
    return {mixture_->thickness, mixture_->FractionPercent[1], adding_->thickness};
  }

  std::unique_ptr<EmaLayer> mixture_, adding_;
  std::vector<LayerBase*> stack_;
};

TEST_F(MeritThreadsEmaTest, ThreadsGiveTheBitsOfOne) {
  FitParmSet& parms = ProgramFitProblem().parms;
  EXPECT_TRUE(CalcPointsThreadSafe(CalcCx(), &Models[0], &ExpData[0]));
  const std::vector<double> freshFit = ExpectFreshBits([this] { Start(); }, {1, 4});
  ASSERT_EQ(parms.nfit2, 3);
  EXPECT_NEAR(freshFit[0], 1400.0, 1e-2);
  EXPECT_NEAR(freshFit[1], 30.0, 1e-3);
  EXPECT_NEAR(freshFit[2], 500.0, 1e-2);
}

// Kinds whose epsilon writes the layer itself (a formula that recalls a
// register an earlier evaluation stored, or reads a layer of a computed
// index or one that writes itself, the measured layer's grid table) are
// never computed by the passes' threads at once: the model falls back to the
// fit's own thread. A formula that stores a register before it recalls it
// keeps nothing between evaluations; one reading a plain layer (here the
// substrate) writes nothing.
// A Drude or Kramers-Kronig layer counts as the layer it takes its values
// from does, a mixture as its constituents do.
TEST_F(MeritThreadsOwnCachesTest, KindsThatWriteThemselvesKeepTheFitOnOneThread) {
  EmaLayer ema(1);
  ema.Constituent[0] = new OscLayer();
  ema.Constituent[1] = new OscLayer();
  EmaLayer emaOfFormula(1);
  emaOfFormula.Constituent[0] = new OscLayer();
  auto* storingConstituent = new UserLayer();
  emaOfFormula.Constituent[1] = storingConstituent;
  UserLayer formula;
  UserLayer storing, reading;
  ParamEquation_SetText(&storing.first, "rcl(1)*0+sto(1,Wvl)*0+1.5");
  ParamEquation_SetText(&storingConstituent->first, "rcl(1)*0+sto(1,Wvl)*0+1.5");
  ParamEquation_SetText(&reading.first, "REPART(LAYEREPS(0))");
  ASSERT_EQ(Equation_Compile(&storing.first, nullptr, nullptr), 1);
  ASSERT_EQ(Equation_Compile(&storingConstituent->first, nullptr, nullptr), 1);
  ASSERT_EQ(Equation_Compile(&reading.first, nullptr, nullptr), 1);
  UserLayer storingFirst, anyRegister;
  ParamEquation_SetText(&storingFirst.first, "sto(1,Wvl)+rcl(1)*0+1.5");
  ParamEquation_SetText(&anyRegister.first, "sto(1+0*Wvl,Wvl)*0+rcl(1)*0+1.5");
  ASSERT_EQ(Equation_Compile(&storingFirst.first, nullptr, nullptr), 1);
  ASSERT_EQ(Equation_Compile(&anyRegister.first, nullptr, nullptr), 1);
  KkMatLayer kk;
  BSplineEvLayer spline;
  VirtualMeasuredLayer measured;
  DrudeLayer drudeCarriers;
  drudeCarriers.mode = 2;
  DrudeLayer drudeOnFormula;
  drudeOnFormula.SetReference(new UserLayer());
  DrudeLayer drudeResistivity;
  KkMatLayer kkOnFormula;
  auto* storingMaterial = new UserLayer();
  ParamEquation_SetText(&storingMaterial->first, "rcl(1)*0+sto(1,Wvl)*0+1.5");
  ASSERT_EQ(Equation_Compile(&storingMaterial->first, nullptr, nullptr), 1);
  kkOnFormula.SetMaterial(storingMaterial);
  const struct {
    const char* name;
    LayerBase* layer;
    bool threads;
  } cases[] = {
      {"Cauchy", cauchy_.get(), true},
      {"EMA", &ema, true},
      {"EMA of a formula keeping registers", &emaOfFormula, false},
      {"formula", &formula, true},
      {"formula keeping registers", &storing, false},
      {"formula storing before it recalls", &storingFirst, true},
      {"formula storing into a computed register", &anyRegister, false},
      {"formula reading a layer", &reading, true},
      {"KK", &kk, true},
      {"KK on a formula keeping registers", &kkOnFormula, false},
      {"B-spline", &spline, true},
      {"measured", &measured, false},
      {"Drude N-mu", &drudeCarriers, true},
      {"Drude on a formula", &drudeOnFormula, true},
      {"Drude rho-tau", &drudeResistivity, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stack_[1] = c.layer;
    EXPECT_EQ(CalcPointsThreadSafe(CalcCx(), &Models[0], &ExpData[0]), c.threads);
  }
  stack_[1] = cauchy_.get();
}

}  // namespace
