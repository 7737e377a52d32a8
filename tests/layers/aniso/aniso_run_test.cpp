// Points of models with the anisotropic layer kinds through the run entry,
// which keeps each layer's orientation and its tensor at the last
// wavelength from point to point: every point keeps the one-point entry's
// bits, for a uniaxial film of two materials with a tilted axis, a biaxial
// film of three with rotated axes, and a cholesteric film (which forms the
// tensors of its own slices).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/averaging_windows.h"
#include "core/float_error.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "layers/aniso/biaxial_layer.h"
#include "layers/aniso/meta6x6_layer.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model.h"
#include "model/optics/model_options.h"
#include "model/optics/model_prepare.h"
#include "tests/layers/aniso/optics_fixture.h"
#include "tests/model/test_layers.h"
#include "hwy/targets.h"

namespace {

constexpr int kRunPoints = 16;

class AnisoKindsRun : public AnisoOpticsTest {
 protected:
  void SetUp() override {
    AnisoOpticsTest::SetUp();
    DataTypes_Init(1);
    IntegrationWindows_ResetForTests();
    IntegrationListSelect();
    UsePoints(kRunPoints);
  }
  // n points: wavelengths 700 A apart (from 3000 A, folded back into 3000 to
  // 9300 A) at two angles each, so that points share their wavelength;
  // every fifth point another Psi/Delta type.
  void UsePoints(int n) {
    points_.assign(static_cast<size_t>(n), DataPoint{});
    for (int k = 0; k < n; ++k) {
      DataPoint& p = points_[static_cast<size_t>(k)];
      p.selected = 1;
      p.ellipsometerType = 255;
      p.type = k % 5 == 4 ? 1 + (k / 5) % 3 : 0;
      p.wvl = 3000.0f + 700.0f * static_cast<float>((k / 2) % 10);
      p.angle = k % 2 == 0 ? 55.0f : 70.0f;
    }
    set_.points = points_.data();
    set_.numPoints = n;
  }
  int Count() const { return static_cast<int>(points_.size()); }
  void TearDown() override {
    Model& m = Models[0];
    m.layers = nullptr;
    m.layerCount = m.calcCount = 0;
    set_.points = nullptr;
    AnisoOpticsTest::TearDown();
  }

  // The film on silicon under a thin oxide; the run's pairs against the
  // one-point entry's.
  void CompareRun(BiaxialLayer& film, const char* what) {
    FixedEpsLayer substrate({15.0, 0.12});
    FixedEpsLayer oxide({2.12, 0.0});
    oxide.thickness = 20.0;
    LayerBase* stack[3] = {&substrate, &film, &oxide};
    CompareStack(stack, 3, what);
  }

  // The stack (substrate first); the run's pairs against the one-point
  // entry's. thicknessSpread: the points averaged over a thickness
  // non-uniformity of that many percent (every layer's thickness in use
  // changes from node to node), else none.
  void CompareStack(LayerBase** stack, int count, const char* what, double thicknessSpread = 0.0) {
    Model& m = Models[0];
    ModelOptions_SetDefaults(m.options);
    if (thicknessSpread != 0.0) {
      m.options.NonIdealMode = 1;
      m.options.ThkUni = thicknessSpread;
      ModelOptions_SetupAvgWindow(m.options);
      ASSERT_GE(m.options.AvgWindow->count, 2) << what;
    }
    m.layers = stack;
    m.layerCount = m.calcCount = count;
    m.backCount = 0;
    const int n = Count();
    std::vector<double> one(2 * static_cast<size_t>(n)), run(one.size());
    PrepareModelsAndInvalidate(CalcCx(), &m);
    ASSERT_EQ(m.calcLinks.anisotropic, 1) << what;
    for (int k = 0; k < n; ++k) CalcGenPoint(&one[2 * static_cast<size_t>(k)], &m, &set_, k, 0);
    ASSERT_EQ(FloatErrorFlag.load(), 0) << what;
    PrepareModelsAndInvalidate(CalcCx(), &m);
    ASSERT_EQ(CalcGenPoints(CalcCx(), run.data(), &m, &set_, 0, n, 0), n) << what;
    for (size_t i = 0; i < one.size(); ++i)
      EXPECT_EQ(std::memcmp(&one[i], &run[i], sizeof(double)), 0)
          << what << " value " << i << ": " << one[i] << " vs " << run[i];
    m.layers = nullptr;
    m.layerCount = m.calcCount = 0;
  }

  std::vector<DataPoint> points_;
  DataSet set_{};
};

TEST_F(AnisoKindsRun, AnisotropicKindsGiveTheOnePointBitsInARun) {
  {
    BiaxialLayer film(18);
    film.anisoType = 1;
    film.SetMaterial(0, new FixedEpsLayer({2.0, 0.0}));
    film.SetMaterial(1, new FixedEpsLayer({2.6, 0.005}));
    film.theta = 35.0;
    film.thickness = 800.0;
    CompareRun(film, "uniaxial film, tilted axis");
  }
  {
    BiaxialLayer film(18);
    film.anisoType = 2;
    film.SetMaterial(0, new FixedEpsLayer({2.25, 0.01}));
    film.SetMaterial(1, new FixedEpsLayer({2.4, 0.02}));
    film.SetMaterial(2, new FixedEpsLayer({2.1, 0.0}));
    film.phi = 30.0;
    film.theta = 40.0;
    film.psi = 20.0;
    film.thickness = 400.0;
    CompareRun(film, "biaxial film, rotated axes");
  }
  {
    BiaxialLayer film(19);
    film.anisoType = 1;
    film.SetMaterial(0, new FixedEpsLayer({2.25, 0.0005}));
    film.SetMaterial(1, new FixedEpsLayer({2.89, 0.0005}));
    film.phi = 10.0;
    film.theta = 90.0;
    film.turns = 2.5;
    film.thickness = 3000.0;
    CompareRun(film, "cholesteric film");
  }
}

// A run walks a film whose matrix is the base's without the calls through
// the layer (isotropic films straight into the stack, a tensor's matrix
// known to have the zeros of one); a film with a matrix of its own (the
// cholesteric kind) keeps its own, and a film with gyrotropic terms (a
// matrix without those zeros) is looked at. Eight-film stacks of each:
// every pair keeps the one-point entry's bits, with films of these kinds
// side by side, absorbing and dispersive films, a film of no thickness and
// a thick film (many squarings of its exponential), and points averaged
// over a thickness non-uniformity (the walk's kept thicknesses change from
// node to node, the film of no thickness staying at none).
TEST_F(AnisoKindsRun, MixedEightFilmStacksGiveTheOnePointBitsInARun) {
  struct Case {
    const char* what;
    int cholesteric;         // the film made cholesteric (-1: none)
    bool gyrotropic;         // film 4 a layer with gyrotropic terms
    double thickFilm;        // the second anisotropic film's thickness
    double zeroFilm;         // the thickness of film 6
    double thicknessSpread;  // percent of thickness non-uniformity (0: none)
  };
  const Case cases[] = {
      {"two anisotropic films among isotropic ones", -1, false, 248.0, 285.0, 0.0},
      {"a thick anisotropic film and a film of no thickness", -1, false, 5000.0, 0.0, 0.0},
      {"a cholesteric film beside a biaxial one", 4, false, 248.0, 285.0, 0.0},
      {"a film with gyrotropic terms beside a biaxial one", -1, true, 248.0, 285.0, 0.0},
      {"films of a non-uniform thickness and a film of no thickness", -1, false, 248.0, 0.0, 5.0},
  };
  for (const Case& c : cases) {
    FixedEpsLayer substrate({15.0, 0.12});
    std::vector<std::unique_ptr<LayerBase>> owned;
    std::vector<LayerBase*> stack{&substrate};
    for (int i = 0; i < 8; ++i) {
      const double d = 100.0 + 37.0 * i;
      if (i == 4 && c.gyrotropic) {
        auto film = std::make_unique<Meta6x6Layer>(85);
        auto* eps = new BiaxialLayer(18);
        eps->anisoType = 2;
        eps->SetMaterial(0, new FixedEpsLayer({2.25, 0.01}));
        eps->SetMaterial(1, new FixedEpsLayer({2.1, 0.0}));
        eps->SetMaterial(2, new FixedEpsLayer({2.4, 0.02}));
        film->SetSubLayer(0, eps);
        film->SetSubLayer(2, new FixedEpsLayer({0.0, 0.05}));
        film->phi = 30.0;
        film->theta = 40.0;
        film->psi = 20.0;
        film->thickness = c.thickFilm;
        stack.push_back(film.get());
        owned.push_back(std::move(film));
      } else if (i == 1 || i == 4) {
        auto film = std::make_unique<BiaxialLayer>(i == c.cholesteric ? 19 : 18);
        film->anisoType = i == 1 ? 1 : 2;
        film->SetMaterial(0, new FixedEpsLayer({2.25, 0.01}));
        film->SetMaterial(1, new FixedEpsLayer({2.6, 0.005}));
        if (i == 4) film->SetMaterial(2, new FixedEpsLayer({2.1, 0.0}));
        film->phi = 30.0;
        film->theta = 35.0 + i;
        film->psi = i == 4 ? 20.0 : 0.0;
        if (i == c.cholesteric) film->turns = 1.5;
        film->thickness = i == 4 ? c.thickFilm : d;
        stack.push_back(film.get());
        owned.push_back(std::move(film));
      } else {
        auto film = std::make_unique<FixedEpsLayer>(i % 2 == 0 ? Complex{1.457, 0.0}
                                                               : Complex{2.05, 0.01 * i});
        film->dispersive = i == 3;
        film->thickness = i == 6 ? c.zeroFilm : d;
        stack.push_back(film.get());
        owned.push_back(std::move(film));
      }
    }
    CompareStack(stack.data(), static_cast<int>(stack.size()), c.what, c.thicknessSpread);
  }
}

// A film whose epsilon read at one wavelength fails the point with a reason
// of its own, or (nan set) gives a value that is not a number there.
class FailingEpsLayer final : public LayerBase {
 public:
  FailingEpsLayer(Complex eps, double failAt, bool nan) : eps_(eps), failAt_(failAt), nan_(nan) {}
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override {
    *out = eps_;
    if (std::fabs(wvl - failAt_) < 1.0) {
      if (nan_)
        out->im = std::numeric_limits<double>::quiet_NaN();
      else
        FailPoint(cx, 7, "test film: no epsilon at this wavelength");
    }
    return out;
  }

 private:
  Complex eps_;
  double failAt_;
  bool nan_;
};

// A run's front walk forms its isotropic films' closed forms together, one
// film in each vector lane, and multiplies every step into the stack in
// the walk's order. Every form of a film's terms (lossless, absorbing,
// metallic, with a loss too small for the general root, evanescent below
// the in-plane term, with gain, which flips the phase) and film counts
// around the vector widths (one lane of a second vector, a full walk of 16
// steps, one layer past it, which steps one by one), beside biaxial films
// whose exponential or closed-form matrix (axes along the sample: its decay
// goes into the stack's scale) steps between them: every pair of a run of
// 8k + 3 points keeps the one-point entry's bits, on every vector target
// the processor has.
TEST_F(AnisoKindsRun, FilmsFormedInLanesGiveTheOnePointBitsOnEveryTarget) {
  const Complex forms[] = {{2.1, 0.0},   {2.05, 0.3}, {-10.0, 1.5},
                           {2.0, 1e-10}, {0.5, 0.0},  {2.0, -0.01}};
  struct Case {
    const char* what;
    int films;      // isotropic films
    bool diagonal;  // the second biaxial film with its axes along the sample's
  };
  const Case cases[] = {
      {"six films of every form between two biaxial films", 6, false},
      {"nine films and a biaxial film of diagonal tensor", 9, true},
      {"fourteen films: sixteen steps", 14, false},
      {"fifteen films: one layer past the waiting walk", 15, true},
  };
  UsePoints(8 * 4 + 3);
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    for (const Case& c : cases) {
      FixedEpsLayer substrate({15.0, 0.12});
      std::vector<std::unique_ptr<LayerBase>> owned;
      std::vector<LayerBase*> stack{&substrate};
      for (int i = 0; i < c.films + 2; ++i) {
        const double d = 100.0 + 37.0 * i;
        if (i == 1 || i == c.films) {
          const bool diagonal = i > 1 && c.diagonal;
          auto film = std::make_unique<BiaxialLayer>(18);
          film->anisoType = 2;
          film->SetMaterial(0, new FixedEpsLayer({2.25, 0.01}));
          film->SetMaterial(1, new FixedEpsLayer({2.6, 0.005}));
          film->SetMaterial(2, new FixedEpsLayer({2.1, 0.0}));
          film->phi = diagonal ? 0.0 : 30.0;
          film->theta = diagonal ? 0.0 : 35.0 + i;
          film->psi = diagonal ? 0.0 : 20.0;
          film->thickness = d;
          stack.push_back(film.get());
          owned.push_back(std::move(film));
          continue;
        }
        auto film = std::make_unique<FixedEpsLayer>(forms[i % 6]);
        film->dispersive = i % 4 == 3;
        film->thickness = i == 7 ? 0.0 : d;
        stack.push_back(film.get());
        owned.push_back(std::move(film));
      }
      CompareStack(stack.data(), static_cast<int>(stack.size()), c.what);
    }
  }
  hwy::SetSupportedTargetsForTest(0);
}

// A film whose read fails a point in the middle of a run (its own reason,
// or a value that is not a number, which fails the point as not finite):
// the run ends at that point with the one-point entry's failure (code and
// reason), and the points before it keep their bits.
TEST_F(AnisoKindsRun, AFailedFilmReadInARunGivesTheOnePointFailure) {
  UsePoints(8 * 4 + 3);
  // Points 8 and 9 are at 5800 A, the first to fail.
  constexpr int kFailing = 8;
  const double failAt = points_[kFailing].wvl;
  for (const bool nan : {false, true}) {
    FixedEpsLayer substrate({15.0, 0.12});
    FixedEpsLayer oxide({2.12, 0.0}), top({1.9, 0.02});
    oxide.thickness = 20.0;
    top.thickness = 150.0;
    FailingEpsLayer failing({2.05, 0.01}, failAt, nan);
    failing.thickness = 230.0;
    BiaxialLayer lower(18), upper(18);
    for (BiaxialLayer* film : {&lower, &upper}) {
      film->anisoType = 2;
      film->SetMaterial(0, new FixedEpsLayer({2.25, 0.01}));
      film->SetMaterial(1, new FixedEpsLayer({2.4, 0.02}));
      film->SetMaterial(2, new FixedEpsLayer({2.1, 0.0}));
      film->phi = 30.0;
      film->theta = 40.0;
      film->psi = 20.0;
      film->thickness = 400.0;
    }
    LayerBase* stack[6] = {&substrate, &oxide, &lower, &failing, &upper, &top};
    Model& m = Models[0];
    ModelOptions_SetDefaults(m.options);
    m.layers = stack;
    m.layerCount = m.calcCount = 6;
    m.backCount = 0;
    const int n = Count();
    std::vector<double> one(2 * static_cast<size_t>(n)), run(one.size());
    PrepareModelsAndInvalidate(CalcCx(), &m);
    CalcStatus expected;
    std::string expectedReason;
    for (int k = 0; k <= kFailing; ++k) {
      const CalcStatus st =
          CalcGenPoint(CalcCx(), &one[2 * static_cast<size_t>(k)], &m, &set_, k, 0);
      ASSERT_EQ(st.ok(), k < kFailing) << "nan " << nan << " point " << k;
      expected = st;
      expectedReason = st.reason;  // valid until the next point
    }
    FloatErrorReset();
    PrepareModelsAndInvalidate(CalcCx(), &m);
    CalcStatus status;
    ASSERT_EQ(CalcGenPoints(CalcCx(), run.data(), &m, &set_, 0, n, 0, &status), kFailing + 1)
        << "nan " << nan;
    EXPECT_EQ(status.code, expected.code) << "nan " << nan;
    EXPECT_EQ(status.reason, expectedReason) << "nan " << nan;
    EXPECT_EQ(status.shown, expected.shown) << "nan " << nan;
    for (size_t i = 0; i < 2 * static_cast<size_t>(kFailing + 1); ++i)
      EXPECT_EQ(std::memcmp(&one[i], &run[i], sizeof(double)), 0)
          << "nan " << nan << " value " << i << ": " << one[i] << " vs " << run[i];
    m.layers = nullptr;
    m.layerCount = m.calcCount = 0;
    FloatErrorReset();
  }
}

// An anisotropic film of an infinite epsilon (a material's value that has
// overflowed): its exponential's scaling has no finite step count. The
// point fails as not finite, in a run as in the one-point entry, and the
// step count is never formed from the infinity.
TEST_F(AnisoKindsRun, AnInfiniteEpsilonFailsThePointInARunAsAlone) {
  UsePoints(3);
  FixedEpsLayer substrate({15.0, 0.12});
  FixedEpsLayer oxide({2.12, 0.0});
  oxide.thickness = 20.0;
  BiaxialLayer film(18);
  film.anisoType = 2;
  film.SetMaterial(0, new FixedEpsLayer({std::numeric_limits<double>::infinity(), 0.0}));
  film.SetMaterial(1, new FixedEpsLayer({2.4, 0.02}));
  film.SetMaterial(2, new FixedEpsLayer({2.1, 0.0}));
  film.phi = 30.0;
  film.theta = 40.0;
  film.psi = 20.0;
  film.thickness = 400.0;
  LayerBase* stack[3] = {&substrate, &film, &oxide};
  Model& m = Models[0];
  ModelOptions_SetDefaults(m.options);
  m.layers = stack;
  m.layerCount = m.calcCount = 3;
  m.backCount = 0;
  double one[2] = {0.0, 0.0}, run[6] = {};
  PrepareModelsAndInvalidate(CalcCx(), &m);
  const CalcStatus alone = CalcGenPoint(CalcCx(), one, &m, &set_, 0, 0);
  EXPECT_FALSE(alone.ok());
  const std::string reason = alone.reason;
  EXPECT_EQ(reason, "The calculation gave a value that is not finite.");
  FloatErrorReset();
  PrepareModelsAndInvalidate(CalcCx(), &m);
  CalcStatus status;
  EXPECT_EQ(CalcGenPoints(CalcCx(), run, &m, &set_, 0, 3, 0, &status), 1);
  EXPECT_EQ(status.code, alone.code);
  EXPECT_EQ(status.reason, reason);
  EXPECT_EQ(std::memcmp(one, run, sizeof(one)), 0) << run[0] << " " << run[1];
  m.layers = nullptr;
  m.layerCount = m.calcCount = 0;
  FloatErrorReset();
}

}  // namespace
