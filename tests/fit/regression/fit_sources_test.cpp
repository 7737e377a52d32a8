// A fit problem names the models, data sets, slot and calculation context
// its merit computes with. One given its own computes the merit of its own
// data with the bits the program's problem has for the same data, whatever
// the program's models and data hold meanwhile, and writes only its own
// generated set. A problem being fitted refuses a second fit of itself.
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fit/regression/program_fit.h"
#include "tests/fit/regression/merit_fixture.h"

namespace {

class FitSourcesTest : public MeritFixture {
 protected:
  static constexpr double kSubstrateN = 3.875, kSubstrateK = 0.016;
  static constexpr double kD1 = 1650.0, kD2 = 880.0;

  // Two films near the two-film data's true thicknesses.
  void TwoFilms() {
    BuildModel({{{1.46, 0.0}, kD1}, {{2.4, 0.0}, kD2}});
    LoadData("two_film.txt");
    FitThickness(1);
    FitThickness(2);
  }

  // The merit, the curvature's lower triangle, the gradient and every
  // point's computed values of one evaluation of the problem.
  static std::vector<double> Evaluation(FitProblem& p, int points) {
    EXPECT_EQ(FitParmExpandAll(p), 1);
    EXPECT_EQ(alpha_pack_prep(p, 1, 0), 1);
    return Merit(p, points);
  }
  // The same of the prepared problem, without its expansion.
  static std::vector<double> Merit(FitProblem& p, int points) {
    std::vector<double> out{alpha_pack(p, p.system.alpha, p.system.beta, 1, 0, 2)};
    for (int i = 0; i < p.parms.nfit2; ++i) {
      for (int m = 0; m <= i; ++m) out.push_back(p.system.alpha[i][m]);
      out.push_back(p.system.beta[i]);
    }
    for (int x = 0; x < points; ++x) {
      out.push_back(p.merit.calc1[x]);
      out.push_back(p.merit.calc2[x]);
    }
    return out;
  }

  static bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  }
  void FailingBesideClean(int points);
};

// A layer of fixed index whose epsilon is not finite from a wavelength on
// (Angstrom): the points there fail, always the same ones.
class NotFiniteFrom final : public LayerBase {
 public:
  NotFiniteFrom(Complex n, double d, double from) : eps_(ComplexSquare(n)), from_(from) {
    thickness = d;
  }
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) override {
    *out = wvl >= from_ ? Complex{std::numeric_limits<double>::quiet_NaN(), 0.0} : eps_;
    return out;
  }
  bool OpticalConstantsIgnoreThickness() const override { return true; }

 private:
  Complex eps_;
  double from_;
};

// What the point calculation says of such a point: the reason of a result
// that is not finite, with the code the program's floating-point report
// names ("Floating Point Error #12").
constexpr const char* kNotFinite = "The calculation gave a value that is not finite.";
// The two-film data's last wavelength (Angstrom) and one before it.
constexpr double kFailingFrom = 9990.0;

// A model, data sets and a context of the test's own, copies of the
// program's slot 0 as the fixture built it.
struct OwnSources {
  explicit OwnSources(const std::vector<std::pair<Complex, double>>& stack) {
    for (const auto& [n, d] : stack) layers.push_back(std::make_unique<FixedIndexLayer>(n, d));
    for (auto& l : layers) pointers.push_back(l.get());
    Model& m = models[0];
    m.layers = pointers.data();
    m.layerCount = m.calcCount = static_cast<int>(pointers.size());
    m.backCount = 0;
    m.options = Models[0].options;
    exp[0] = ExpData[0];
    expPoints.assign(ExpData[0].points, ExpData[0].points + ExpData[0].numPoints);
    exp[0].points = expPoints.data();
    genPoints.resize(static_cast<std::size_t>(DataPointCapacity.load()));
    gen[0] = ExpData[0];
    gen[0].points = genPoints.data();
    gen[0].numPoints = 0;
    CalcContext::MakeWorkerOf(*cx, CalcCx());
  }
  FitSources Sources() { return {models.get(), exp.data(), gen.data(), 0, cx.get()}; }
  // Layer i becomes one of the same index and thickness whose points fail
  // from kFailingFrom on.
  void FailFrom(int i, Complex n) {
    failing = std::make_unique<NotFiniteFrom>(n, layers[static_cast<std::size_t>(i)]->thickness,
                                              kFailingFrom);
    pointers[static_cast<std::size_t>(i)] = failing.get();
  }

  std::vector<std::unique_ptr<FixedIndexLayer>> layers;
  std::vector<LayerBase*> pointers;
  std::unique_ptr<Model[]> models{new Model[kModelCount]};
  std::vector<DataSet> exp = std::vector<DataSet>(kDataSlots);
  std::vector<DataSet> gen = std::vector<DataSet>(kDataSlots);
  std::vector<DataPoint> expPoints, genPoints;
  std::unique_ptr<CalcContext> cx = std::make_unique<CalcContext>();
  std::unique_ptr<NotFiniteFrom> failing;
};

TEST_F(FitSourcesTest, AProblemWithItsOwnSourcesComputesOnThemAlone) {
  TwoFilms();
  const int points = ExpData[0].numPoints;
  ASSERT_GT(points, 10);
  const std::vector<double> reference = Evaluation(ProgramFitProblem(), points);
  ASSERT_EQ(ProgramFitProblem().parms.nfit2, 2);
  const int programGenerated = GenData[0].numPoints;
  const float programFirst = GenData[0].points[0].value1;

  OwnSources own({{{kSubstrateN, kSubstrateK}, 0.0}, {{1.46, 0.0}, kD1}, {{2.4, 0.0}, kD2}});
  // The program's model and data move away from what the own copies hold.
  Layer(1).thickness = 1000.0;
  Layer(2).thickness = 500.0;
  ExpData[0].points[0].value1 += 1.0f;
  FitProblem second;
  second.sources = own.Sources();
  // The films' entries the fixture put in the program's list.
  second.list = &FitParmList;
  const std::vector<double> got = Evaluation(second, points);
  EXPECT_TRUE(SameBits(got, reference));
  // Its parameters are its own films' thicknesses.
  ASSERT_EQ(second.parms.nfit, 2);
  EXPECT_EQ(second.parms.records[0].value, &own.layers[1]->thickness);
  EXPECT_EQ(second.parms.records[1].value, &own.layers[2]->thickness);
  // It generated into its own set and left the program's as it was.
  EXPECT_EQ(own.gen[0].numPoints, points);
  EXPECT_EQ(GenData[0].numPoints, programGenerated);
  EXPECT_EQ(GenData[0].points[0].value1, programFirst);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
}

// Two problems with models, data and contexts of their own, on two threads
// at once, evaluate their merits (with curvature and gradient, repeatedly)
// to the bits each has alone, one after the other on one thread.
TEST_F(FitSourcesTest, TwoProblemsOnTwoThreadsGiveTheBitsOfOneAfterTheOther) {
  TwoFilms();
  const int points = ExpData[0].numPoints;
  OwnSources a({{{kSubstrateN, kSubstrateK}, 0.0}, {{1.46, 0.0}, kD1}, {{2.4, 0.0}, kD2}});
  OwnSources b({{{kSubstrateN, kSubstrateK}, 0.0}, {{1.46, 0.0}, 1400.0}, {{2.4, 0.0}, 950.0}});
  FitProblem first, second;
  first.sources = a.Sources();
  first.list = &FitParmList;
  second.sources = b.Sources();
  second.list = &FitParmList;
  const std::vector<double> alone[2] = {Evaluation(first, points), Evaluation(second, points)};
  ASSERT_FALSE(SameBits(alone[0], alone[1]));  // the two models differ
  constexpr int kRounds = 4;
  std::vector<double> together[2][kRounds];
  std::atomic<int> ready{0};
  const auto run = [&](FitProblem& p, std::vector<double>* out) {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();  // both start together
    for (int r = 0; r < kRounds; ++r) out[r] = Merit(p, points);
  };
  std::thread one(run, std::ref(first), together[0]);
  std::thread two(run, std::ref(second), together[1]);
  one.join();
  two.join();
  for (int k = 0; k < 2; ++k)
    for (int r = 0; r < kRounds; ++r) EXPECT_TRUE(SameBits(together[k][r], alone[k])) << k << r;
  EXPECT_EQ(FloatErrorFlag.load(), 0);
}

// Two problems of their own sources, a clean one and one whose points
// fail from kFailingFrom on, evaluated one while the other's failure
// stands and both at once (APointFailingInOneProblemLeavesTheOthersMeritAlone).
void FitSourcesTest::FailingBesideClean(int points) {
  OwnSources a({{{kSubstrateN, kSubstrateK}, 0.0}, {{1.46, 0.0}, kD1}, {{2.4, 0.0}, kD2}});
  OwnSources b({{{kSubstrateN, kSubstrateK}, 0.0}, {{1.46, 0.0}, 1400.0}, {{2.4, 0.0}, 950.0}});
  b.FailFrom(2, {2.4, 0.0});
  FitProblem clean, failing;
  clean.sources = a.Sources();
  clean.list = &FitParmList;
  failing.sources = b.Sources();
  failing.list = &FitParmList;
  const std::vector<double> alone = Evaluation(clean, points);
  ASSERT_EQ(clean.failure.Code(), 0);
  ASSERT_EQ(Evaluation(failing, points).front(), kMeritAborted);
  const CalcStatus status = failing.failure.Status();
  EXPECT_EQ(status.code, 1);
  EXPECT_STREQ(status.reason, kNotFinite);
  EXPECT_FALSE(status.shown);
  ASSERT_EQ(FloatErrorFlag.load(), 0);

  constexpr int kRounds = 4;
  std::vector<double> got[2][kRounds];
  int cleanCodes[2][kRounds] = {};
  // While the failing problem's failure stands.
  for (int r = 0; r < kRounds; ++r) {
    got[0][r] = Merit(clean, points);
    cleanCodes[0][r] = clean.failure.Code();
  }
  EXPECT_EQ(failing.failure.Code(), 1);
  // Both at once.
  std::atomic<int> ready{0};
  double failingMerit[kRounds] = {};
  int failingCodes[kRounds] = {};
  std::string failingReasons[kRounds];
  std::thread one([&] {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    for (int r = 0; r < kRounds; ++r) {
      got[1][r] = Merit(clean, points);
      cleanCodes[1][r] = clean.failure.Code();
    }
  });
  std::thread two([&] {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    for (int r = 0; r < kRounds; ++r) {
      failing.failure.Clear();
      failingMerit[r] = alpha_pack(failing, failing.system.alpha, failing.system.beta, 1, 0, 2);
      failingCodes[r] = failing.failure.Status().code;
      failingReasons[r] = failing.failure.Status().reason;
    }
  });
  one.join();
  two.join();
  for (int k = 0; k < 2; ++k)
    for (int r = 0; r < kRounds; ++r) {
      EXPECT_TRUE(SameBits(got[k][r], alone)) << k << r;
      EXPECT_EQ(cleanCodes[k][r], 0) << k << r;
    }
  for (int r = 0; r < kRounds; ++r) {
    EXPECT_EQ(failingMerit[r], kMeritAborted) << r;
    EXPECT_EQ(failingCodes[r], 1) << r;
    EXPECT_EQ(failingReasons[r], kNotFinite) << r;
  }
  EXPECT_EQ(FloatErrorFlag.load(), 0);
}

// A point failing in one problem is that problem's failure alone. Two
// problems with sources of their own, one of them with points that fail,
// on two threads: first the clean one evaluates while the other's failure
// stands (a failure stays until cleared), then both evaluate at once, the
// failing one cleared before each round. The clean one keeps the bits it
// has alone and a clear failure state; the failing one ends each merit
// aborted with its point's status; the program's error flag is not touched.
// Both ways the merit computes a slot: in the pool's passes, and group by
// group on the problem's own thread (which computes in the problem's
// context, not in the calling thread's).
TEST_F(FitSourcesTest, APointFailingInOneProblemLeavesTheOthersMeritAlone) {
  TwoFilms();
  const int points = ExpData[0].numPoints;
  for (const bool groupsOnly : {false, true}) {
    SCOPED_TRACE(groupsOnly ? "group by group" : "passes");
    GroupedMerit_GroupsOnlyForTests(groupsOnly);
    FailingBesideClean(points);
  }
  GroupedMerit_GroupsOnlyForTests(false);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_TRUE(Boxes().empty());
}

// The program's problem keeps its failure where the program has always
// looked for it: a remote fit whose points fail answers with the
// floating-point error and leaves the error flag clear after its report,
// its summary keeping the code and the point's reason; a merit of it that
// fails leaves its code in the flag. A second problem failing meanwhile
// reaches neither.
TEST_F(FitSourcesTest, TheProgramsProblemStillPublishesItsFailureToTheErrorFlag) {
  TwoFilms();
  const int points = ExpData[0].numPoints;
  NotFiniteFrom top({2.4, 0.0}, kD2, kFailingFrom);
  stacks_[0][2] = &top;
  OwnSources b({{{kSubstrateN, kSubstrateK}, 0.0}, {{1.46, 0.0}, kD1}, {{2.4, 0.0}, kD2}});
  b.FailFrom(2, {2.4, 0.0});
  FitProblem second;
  second.sources = b.Sources();
  second.list = &FitParmList;
  ASSERT_EQ(Evaluation(second, points).front(), kMeritAborted);
  ASSERT_EQ(second.failure.Code(), 1);
  EXPECT_EQ(FloatErrorFlag.load(), 0);

  EXPECT_EQ(RunCommandBuffer("fitnormal"), "Error: Floating Point Error #12");
  EXPECT_EQ(ProgramFitProblem().lastSummary.abortCode, 1);
  EXPECT_EQ(ProgramFitProblem().lastSummary.abortReason, kNotFinite);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(second.failure.Code(), 1);  // the program's run cleared its own only

  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  ASSERT_EQ(alpha_pack_prep(ProgramFitProblem(), 1, 0), 1);
  EXPECT_EQ(Merit(ProgramFitProblem(), 0).front(), kMeritAborted);
  EXPECT_EQ(FloatErrorFlag.load(), 1);
  EXPECT_EQ(ProgramFitProblem().failure.Code(), 1);
  FloatErrorReset();
  EXPECT_EQ(ProgramFitProblem().failure.Code(), 0);
  stacks_[0][2] = &Layer(2);
}

// What a whole fit of a problem of its own ended with: the summary, the
// parameters, the error bars (system.da, 90 % bars) and the merit.
struct WholeFit {
  FitSummary summary;
  std::vector<double> values;  // the films' thicknesses, then the error bars, then the merit
};

// One problem fitted whole on its own sources: its expansion, then
// MarqFitRun with the given stop request (null: none); report hears the
// run's events.
struct OwnFit {
  OwnFit(const std::vector<std::pair<Complex, double>>& stack, int singularHandling) : own(stack) {
    problem.sources = own.Sources();
    problem.list = &FitParmList;
    problem.defaults.singularHandling = singularHandling;
  }
  void Expand() { EXPECT_EQ(FitParmExpandAll(problem), 1); }
  WholeFit Run(std::atomic<int>* stop, const FitIterationCallback& report) {
    FitRunOptions options;
    options.flags.stop = stop;
    options.logStop = 0;
    WholeFit out;
    out.summary = MarqFitRun(problem, options, report);
    for (std::size_t l = 1; l < own.layers.size(); ++l)
      out.values.push_back(own.layers[l]->thickness);
    for (int j = 0; j < problem.parms.nfit2; ++j) out.values.push_back(problem.system.da[j]);
    out.values.push_back(problem.mse);
    return out;
  }
  OwnSources own;
  FitProblem problem;
};

bool SameFit(const WholeFit& a, const WholeFit& b) {
  const FitSummary &x = a.summary, &y = b.summary;
  return x.result == y.result && x.done == y.done && x.iterations == y.iterations &&
         x.stop == y.stop && x.abortCode == y.abortCode &&
         std::memcmp(&x.startMse, &y.startMse, sizeof(double)) == 0 &&
         std::memcmp(&x.mse, &y.mse, sizeof(double)) == 0 && a.values.size() == b.values.size() &&
         std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0;
}

// The two problems of the whole-fit tests: the two-film data's films from
// two different starts.
const std::vector<std::pair<Complex, double>> kStackA = {
    {{3.875, 0.016}, 0.0}, {{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}};
const std::vector<std::pair<Complex, double>> kStackB = {
    {{3.875, 0.016}, 0.0}, {{1.46, 0.0}, 1400.0}, {{2.4, 0.0}, 950.0}};

// Runs a and b at once on two threads, both started together.
void RunTogether(const std::function<void()>& a, const std::function<void()>& b) {
  std::atomic<int> ready{0};
  const auto start = [&](const std::function<void()>& f) {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    f();
  };
  std::thread one(start, std::cref(a));
  std::thread two(start, std::cref(b));
  one.join();
  two.join();
}

// Two problems with models, data and contexts of their own, fitted whole by
// MarqFitRun on two threads at once, end with the summaries, parameters,
// error bars and merits of the same fits one after the other: with the
// plain inversion (singular handling 2) and with the alternative inversion
// at every step (3) on both threads. Neither waits for the program's engine
// flag or obeys the program's stop request, both of which stay as the
// program set them.
TEST_F(FitSourcesTest, TwoWholeFitsOnTwoThreadsGiveTheBitsOfOneAfterTheOther) {
  TwoFilms();
  for (const int handling : {2, 3}) {
    SCOPED_TRACE(handling);
    WholeFit alone[2], together[2];
    {
      OwnFit a(kStackA, handling), b(kStackB, handling);
      a.Expand();
      b.Expand();
      alone[0] = a.Run(nullptr, {});
      alone[1] = b.Run(nullptr, {});
    }
    for (const WholeFit& f : alone) {
      ASSERT_EQ(f.summary.result, 1);
      ASSERT_GT(f.summary.iterations, 1);
      // The two-film data's films: 1500 and 800 Angstrom (the fixture's truth).
      EXPECT_NEAR(f.values[0], 1500.0, 1.0);
      EXPECT_NEAR(f.values[1], 800.0, 1.0);
    }
    ASSERT_FALSE(SameFit(alone[0], alone[1]));  // different starts, different paths
    OwnFit a(kStackA, handling), b(kStackB, handling);
    a.Expand();  // the expansion reads the program's list: not while a program fit runs
    b.Expand();
    FitEngineBusy = 1;  // as if a program fit ran meanwhile
    FitStopRequest = 1;
    RunTogether([&] { together[0] = a.Run(nullptr, {}); },
                [&] { together[1] = b.Run(nullptr, {}); });
    EXPECT_TRUE(SameFit(together[0], alone[0]));
    EXPECT_TRUE(SameFit(together[1], alone[1]));
    EXPECT_EQ(FitEngineBusy.load(), 1);
    EXPECT_EQ(FitStopRequest.load(), 1);
    EXPECT_EQ(a.problem.errorBarsCurrent, 1);
    EXPECT_EQ(ProgramFitProblem().errorBarsCurrent, 0);
    FitEngineBusy = 0;
    FitStopRequest = 0;
  }
}

// A stop request given to one of two fits running at once ends that one
// after its current iteration, as it ends the same fit alone, and the other
// runs on to the end it has alone.
TEST_F(FitSourcesTest, AStopGivenToOneOfTwoFitsEndsThatOneAlone) {
  TwoFilms();
  // The stopped fit asks for its stop at its first trial step.
  const auto stopAtFirstTrial = [](std::atomic<int>& stop) {
    return [&stop](const FitIterationEvent& e) {
      if (e.kind == FitIterationEvent::Kind::Trial) stop = 1;
    };
  };
  WholeFit alone[2], together[2];
  {
    std::atomic<int> stop{0};
    OwnFit a(kStackA, 2), b(kStackB, 3);
    a.Expand();
    b.Expand();
    alone[0] = a.Run(&stop, stopAtFirstTrial(stop));
    std::atomic<int> unused{0};
    alone[1] = b.Run(&unused, {});
  }
  ASSERT_EQ(alone[0].summary.stop, FitStopReason::StopRequest);
  ASSERT_EQ(alone[0].summary.iterations, 1);
  ASSERT_NE(alone[1].summary.stop, FitStopReason::StopRequest);
  ASSERT_GT(alone[1].summary.iterations, 1);
  std::atomic<int> stopA{0}, stopB{0};
  OwnFit a(kStackA, 2), b(kStackB, 3);
  a.Expand();
  b.Expand();
  RunTogether([&] { together[0] = a.Run(&stopA, stopAtFirstTrial(stopA)); },
              [&] { together[1] = b.Run(&stopB, {}); });
  EXPECT_TRUE(SameFit(together[0], alone[0]));
  EXPECT_TRUE(SameFit(together[1], alone[1]));
  EXPECT_EQ(stopB.load(), 0);
}

// A fit started from the fit's own callback on the same problem is refused
// at once (before, it waited ten seconds for the engine flag the first fit
// held); the first fit ends normally and the problem can be fitted again.
TEST_F(FitSourcesTest, AProblemBeingFittedRefusesASecondFitOfItself) {
  TwoFilms();
  Layer(1).thickness = kD1;
  Layer(2).thickness = kD2;
  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  FitRunOptions shown;
  shown.display = 1;  // the iterations' events reach the callback
  FitSummary nested;
  int nestedRuns = 0;
  const FitIterationCallback report = [&](const FitIterationEvent& e) {
    if (e.kind != FitIterationEvent::Kind::Trial || nestedRuns > 0) return;
    ++nestedRuns;
    nested = MarqFitRun(ProgramFitProblem(), FitRunOptions{}, {});
  };
  const FitSummary first = ProgramFitRun(shown, report);
  ASSERT_EQ(nestedRuns, 1);
  EXPECT_EQ(nested.result, 0);
  EXPECT_EQ(nested.done, 0);
  EXPECT_EQ(nested.stop, FitStopReason::NotRun);
  EXPECT_EQ(first.result, 1);
  // The two-film data's films: 1500 and 800 Angstrom (fixture's truth).
  EXPECT_NEAR(Layer(1).thickness, 1500.0, 1.0);
  EXPECT_NEAR(Layer(2).thickness, 800.0, 1.0);
  Layer(1).thickness = kD1;
  EXPECT_EQ(ProgramFitRun(FitRunOptions{}, {}).result, 1);
}

}  // namespace
