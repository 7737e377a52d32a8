// The short route of a plain Psi/Delta point against the general response:
// for every stack of the optics fixtures, every ellipsometer type, the four
// Psi/Delta types, with and without an ambient layer, a reduced first
// reflection and a zero-thickness film, both routes give the same pair to
// the last bit; points the short route must not take still go the general
// way and agree with it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "core/matrix4.h"
#include "model/calc_publish.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/model/fixtures/thin_film_cases.h"
#include "tests/support/port_fakes.h"

namespace {

using RefCase = zt::ThinFilmCase;
constexpr const auto& kPlainResponseCases = zt::kThinFilmCases;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class PlainResponseTest : public GenCalcTest {
 protected:
  // Model 0 of a case, its layers the only ones the test keeps: every
  // preparation walks all live layers, and the thousands of cases' layers
  // kept to the end made each case slower than the one before.
  Model& BuildCase(const RefCase& c, bool ambient, bool zeroFilm) {
    owned_.clear();
    std::vector<LayerBase*> stack{Layer({c.subN, c.subK}, 0.0)};
    for (int i = 0; i < c.count; ++i)
      stack.push_back(Layer({c.layers[i].n, c.layers[i].k}, c.layers[i].d));
    if (zeroFilm) stack.push_back(Layer({2.0, 0.1}, 0.0));
    if (ambient) stack.push_back(Layer({1.33, 0.0}, 0.0));  // water above the stack
    Model& m = Build(0, stack);
    m.options.AmbientOnTop = ambient ? 1 : 0;
    return m;
  }

  // The pair through CalcGenPoint (which takes the short route when it may)
  // and the general response of the same point with the result cache off.
  void BothRoutes(Model& m, double* shortRoute, double* general) {
    PrepareModelsAndInvalidate(CalcCx(), &m);
    CalcGenPoint(shortRoute, &m, &set_, 0, 0);
    ModelCalculatorClass& calc = CalcCx().ModelCalculator;
    const int cacheOn = calc.pointCacheEnabled;
    calc.pointCacheEnabled = 0;
    CalcModelResponse(CalcCx(), general, &m, &set_, 0, &calc);
    calc.pointCacheEnabled = cacheOn;
  }
};

TEST_F(PlainResponseTest, EveryFixtureStackTypeAndOptionGivesTheGeneralPairBitForBit) {
  int compared = 0;
  for (const RefCase& c : kPlainResponseCases)
    for (int ambient = 0; ambient < 2; ++ambient)
      for (int zero = 0; zero < 2; ++zero)
        for (int type = 0; type <= 3; ++type)
          for (int ell = 0; ell <= 9; ++ell)
            for (double first : {100.0, 35.0}) {
              Model& m = BuildCase(c, ambient != 0, zero != 0);
              m.options.EllipsometerType = ell;
              m.options.FirstRefl = first;
              DataPoint& p = Point(0, type, c.wvl, c.angle);
              p.value2 = 300.0f;  // a measured Delta that moves the window
              double a[2], b[2];
              BothRoutes(m, a, b);
              ASSERT_EQ(FloatErrorFlag.load(), 0);
              const bool same = SameBits(a[0], b[0]) && SameBits(a[1], b[1]);
              EXPECT_TRUE(same) << c.wvl << " " << c.angle << " layers " << c.count << " ambient "
                                << ambient << " zero " << zero << " type " << type << " ell " << ell
                                << ": " << a[0] << "," << a[1] << " vs " << b[0] << "," << b[1];
              ++compared;
            }
  EXPECT_EQ(compared, static_cast<int>(std::size(kPlainResponseCases)) * 2 * 2 * 4 * 10 * 2);
}

// Models on the 4x4 path (a film asking for it, with and without an
// ambient) give the general pair too.
TEST_F(PlainResponseTest, FourByFourModelsGiveTheGeneralPairBitForBit) {
  for (const RefCase& c : kPlainResponseCases) {
    if (c.count == 0) continue;
    for (int ambient = 0; ambient < 2; ++ambient)
      for (int ell = 0; ell <= 9; ++ell) {
        std::vector<LayerBase*> stack{Layer({c.subN, c.subK}, 0.0)};
        for (int i = 0; i < c.count; ++i) {
          auto film = std::make_unique<AnisoTestLayer>(Complex{c.layers[i].n, c.layers[i].k},
                                                       c.layers[i].d);
          stack.push_back(film.get());
          owned_.push_back(std::move(film));
        }
        if (ambient) stack.push_back(Layer({1.33, 0.0}, 0.0));
        Model& m = Build(0, stack);
        m.options.AmbientOnTop = ambient;
        m.options.EllipsometerType = ell;
        DataPoint& p = Point(0, 0, c.wvl, c.angle);
        p.value2 = -200.0f;
        double a[2], b[2];
        BothRoutes(m, a, b);
        ASSERT_EQ(FloatErrorFlag.load(), 0);
        ASSERT_EQ(m.calcLinks.anisotropic, 1);
        EXPECT_TRUE(SameBits(a[0], b[0]) && SameBits(a[1], b[1]))
            << c.wvl << " " << c.angle << " layers " << c.count << " ambient " << ambient << " ell "
            << ell << ": " << a[0] << "," << a[1] << " vs " << b[0] << "," << b[1];
      }
  }
}

// A run of points of one model: the run entry gives every point the bits
// the one-point entry gives it, over the four Psi/Delta types, wavelengths
// and angles that change from point to point, every ellipsometer type, with
// and without an ambient, a zero-thickness film and a five-node average
// (points the short route declines).
class RunEntryTest : public PlainResponseTest {
 protected:
  static constexpr int kRun = 16;

  void FillRun(const RefCase& c) {
    for (int k = 0; k < kRun; ++k) {
      // Mostly the front Psi/Delta type (the vector kernel's), the other
      // three between.
      const int type = k % 5 == 4 ? 1 + (k / 5) % 3 : 0;
      DataPoint& p = Point(k, type, c.wvl * (0.8f + 0.03f * static_cast<float>(k)),
                           c.angle + 5.0f * static_cast<float>(k % 3 - 1));
      p.value2 = k % 2 == 0 ? 300.0f : -100.0f;
    }
  }

  // The run's pairs against the one-point entry's, point by point; the
  // points given by index (with a mode each) take the same bits too.
  void CompareRun(Model& m, const char* what) {
    double one[2 * kRun], run[2 * kRun], listed[2 * kRun];
    PrepareModelsAndInvalidate(CalcCx(), &m);
    for (int k = 0; k < kRun; ++k) CalcGenPoint(&one[2 * k], &m, &set_, k, 0);
    ASSERT_EQ(FloatErrorFlag.load(), 0) << what;
    PrepareModelsAndInvalidate(CalcCx(), &m);
    CalcStatus status;
    ASSERT_EQ(CalcGenPoints(CalcCx(), run, &m, &set_, 0, kRun, 0, &status), kRun) << what;
    EXPECT_TRUE(status.ok());
    // The list walks the run backwards.
    int indices[kRun], modes[kRun] = {};
    for (int k = 0; k < kRun; ++k) indices[k] = kRun - 1 - k;
    PrepareModelsAndInvalidate(CalcCx(), &m);
    ASSERT_EQ(CalcGenPoints(listed, &m, &set_, indices, modes, kRun), kRun) << what;
    for (int k = 0; k < kRun; ++k) {
      const double* l = &listed[2 * (kRun - 1 - k)];
      for (int v = 0; v < 2; ++v) {
        EXPECT_TRUE(SameBits(one[2 * k + v], run[2 * k + v]))
            << what << " point " << k << ": " << one[2 * k + v] << " vs " << run[2 * k + v];
        EXPECT_TRUE(SameBits(one[2 * k + v], l[v]))
            << what << " listed point " << k << ": " << one[2 * k + v] << " vs " << l[v];
      }
    }
  }
};

TEST_F(RunEntryTest, EveryFixtureOptionAndTypeGivesTheOnePointBitsInARun) {
  int runs = 0;
  for (const RefCase& c : kPlainResponseCases)
    for (int ambient = 0; ambient < 2; ++ambient)
      for (int zero = 0; zero < 2; ++zero)
        for (int ell = 0; ell <= 9; ++ell)
          for (int nodes : {1, 5}) {
            Model& m = BuildCase(c, ambient != 0, zero != 0);
            ModelOptions_SetDefaults(m.options);
            m.options.AmbientOnTop = ambient;
            m.options.EllipsometerType = ell;
            m.options.FirstRefl = ell % 2 == 0 ? 100.0 : 35.0;
            if (nodes > 1) {
              m.options.NonIdealMode = 2;
              m.options.BndWidth = 2.0;
              m.options.ConvPoints = nodes;
              ModelOptions_SetupAvgWindow(m.options);
            }
            FillRun(c);
            char what[96];
            std::snprintf(what, sizeof what,
                          "%g A %g deg, %d layers, ambient %d zero %d ell %d nodes %d", c.wvl,
                          c.angle, c.count, ambient, zero, ell, nodes);
            CompareRun(m, what);
            ++runs;
          }
  EXPECT_EQ(runs, static_cast<int>(std::size(kPlainResponseCases)) * 2 * 2 * 10 * 2);
}

// Films that take each branch of the closed-form transfer, with the branch
// changing from point to point within a batch: under water, a film of index
// 1.25 carries a propagating wave below about 70 degrees and an evanescent
// one above; a metal film (epsilon below zero), a film with a loss below
// 1e-12 in epsilon, one with a small loss under the evanescent condition.
TEST_F(RunEntryTest, FilmsOfEveryBranchGiveTheOnePointBits) {
  const Complex films[][3] = {
      {{1.25, 0.0}, {1.25, 0.0}, {1.25, 0.0}},
      {{0.2, 3.0}, {1.5, 1e-14}, {1.25, 1e-7}},
      {{1.25, 1e-7}, {2.05, 0.08}, {0.2, 3.0}},
  };
  for (const auto& f : films)
    for (int ambient = 0; ambient < 2; ++ambient) {
      std::vector<LayerBase*> stack{Layer({3.875, 0.016}, 0.0)};
      for (int i = 0; i < 3; ++i) stack.push_back(Layer(f[i], 180.0 + 230.0 * i));
      if (ambient) stack.push_back(Layer({1.33, 0.0}, 0.0));
      Model& m = Build(0, stack);
      m.options.AmbientOnTop = ambient;
      for (int k = 0; k < kRun; ++k) {
        DataPoint& p = Point(k, 0, 3000.0f + 400.0f * static_cast<float>(k),
                             55.0f + 25.0f * static_cast<float>((k * 7) % kRun) / kRun);
        p.value2 = 0.0f;
      }
      CompareRun(m, ambient ? "films under water" : "films in air");
    }
}

// Ellipsometer types that change from point to point within a batch (the
// point's own type, or the model's where it has none): each lane takes its
// own form of Psi and Delta (arc cosine or arc tangent, Psi folded or not).
TEST_F(RunEntryTest, EllipsometerTypesMixedInABatchGiveTheOnePointBits) {
  for (const RefCase& c : kPlainResponseCases)
    for (int modelType : {0, 3}) {
      Model& m = BuildCase(c, false, false);
      ModelOptions_SetDefaults(m.options);
      m.options.EllipsometerType = modelType;
      FillRun(c);
      for (int k = 0; k < kRun; ++k)
        points_[static_cast<size_t>(k)].ellipsometerType =
            static_cast<std::uint8_t>(k % 4 == 3 ? 255 : (k * 7) % 10);
      char what[96];
      std::snprintf(what, sizeof what, "%g A %g deg, %d layers, mixed types, model type %d", c.wvl,
                    c.angle, c.count, modelType);
      CompareRun(m, what);
      for (DataPoint& p : points_) p.ellipsometerType = 255;
    }
}

// Substrates whose terms take each branch of the normal root and of the
// complex root, the branch changing with the angle within a batch: epsilon
// on the imaginary axis, a metal, a transparent substrate below and above
// the in-plane term, a loss too small beside eps - k^2 for the general root,
// and an epsilon so small that |eps|^2 underflows (the scaled root).
TEST_F(RunEntryTest, SubstratesOfEveryBranchGiveTheOnePointBits) {
  const Complex substrates[] = {{1.0, 1.0},   {0.2, 3.0},  {0.9, 0.0},
                                {0.9, 1e-11}, {1.2, 1e-3}, {1e-80, 0.0}};
  for (const Complex& sub : substrates)
    for (int ambient = 0; ambient < 2; ++ambient) {
      std::vector<LayerBase*> stack{Layer(sub, 0.0), Layer({1.46, 0.0}, 120.0)};
      if (ambient) stack.push_back(Layer({1.33, 0.0}, 0.0));
      Model& m = Build(0, stack);
      m.options.AmbientOnTop = ambient;
      for (int k = 0; k < kRun; ++k) {
        DataPoint& p = Point(k, 0, 3000.0f + 400.0f * static_cast<float>(k),
                             45.0f + 40.0f * static_cast<float>((k * 7) % kRun) / kRun);
        p.value2 = 0.0f;
      }
      char what[96];
      std::snprintf(what, sizeof what, "substrate %g%+gi, ambient %d", sub.re, sub.im, ambient);
      CompareRun(m, what);
    }
}

// A run over a 4x4 film keeps the one-point path's bits too.
TEST_F(RunEntryTest, FourByFourRunsGiveTheOnePointBits) {
  for (const RefCase& c : kPlainResponseCases) {
    if (c.count == 0) continue;
    std::vector<LayerBase*> stack{Layer({c.subN, c.subK}, 0.0)};
    auto film =
        std::make_unique<AnisoTestLayer>(Complex{c.layers[0].n, c.layers[0].k}, c.layers[0].d);
    stack.push_back(film.get());
    owned_.push_back(std::move(film));
    Model& m = Build(0, stack);
    FillRun(c);
    CompareRun(m, "4x4");
  }
}

// A film of principal dielectric values with a dispersion term (each
// value's real part plus 2e5 / wavelength^2, wavelength in Angstrom) and
// fixed Euler angles (degrees), counting the times its principal values are
// formed.
class TensorFilm final : public LayerBase {
 public:
  TensorFilm(const Complex (&principal)[3], const double (&angles)[3], double d)
      : x_(principal[0]), y_(principal[1]), z_(principal[2]) {
    for (int i = 0; i < 3; ++i) angles_[i] = angles[i];
    thickness = d;
  }
  int AnisotropyCount() override { return 1; }
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) override {
    const double a = 2e5 / (wvl * wvl);
    *out = ComplexDivReal(ComplexAdd(ComplexAdd(Shift(x_, a), Shift(y_, a)), Shift(z_, a)), 3.0);
    return out;
  }
  DiagTensor* GetEpsPrincipal(CalcContext& /*cx*/, const double* wvl, DiagTensor* out) override {
    ++formed;
    const double a = 2e5 / (*wvl * *wvl);
    *out = {Shift(x_, a), Shift(y_, a), Shift(z_, a)};
    return out;
  }
  void GetOrientation(CalcContext&, const double* azimuth, OrientationRecord* out) override {
    out->azimuthOffset = *azimuth;
    for (int i = 0; i < 3; ++i) out->angle[i] = angles_[i];
  }
  int formed = 0;

 private:
  static Complex Shift(Complex e, double a) { return {e.re + a, e.im}; }
  Complex x_, y_, z_;
  double angles_[3];
};

// Anisotropic stacks through the run entry: a film is a tensor film when
// its principal values are given, else isotropic of index n; a
// zero-thickness entry is kept (it is skipped in the walk).
struct AnisoFilm {
  Complex principal[3];  // all zero: an isotropic film of index n
  double angles[3];
  double d;
  Complex n;
};
struct AnisoRunCase {
  const char* what;
  AnisoFilm substrate;  // its d unused
  AnisoFilm films[3];
  int count;
  double ambientN;  // 0: none
  float angles[2];  // the run's two angles of incidence
  bool rotate;      // the points turn the sample (the azimuth changes)
};

constexpr Complex kUniaxialLossy[3] = {{2.0, 0.0}, {2.0, 0.0}, {2.6, 0.005}};
constexpr Complex kBiaxialClear[3] = {{2.25, 0.0}, {2.4, 0.0}, {2.1, 0.0}};
constexpr Complex kBiaxialLossy[3] = {{2.25, 0.01}, {2.4, 0.02}, {2.1, 0.0}};
constexpr Complex kLowIndex[3] = {{1.5, 0.0}, {1.6, 0.0}, {1.4, 0.0}};
constexpr AnisoFilm kSilicon{{}, {}, 0.0, {3.875, 0.016}};
constexpr AnisoFilm kOxideFilm{{}, {}, 200.0, {1.457, 0.0}};

const AnisoRunCase kAnisoRunCases[] = {
    {"absorbing uniaxial film, tilted axis",
     kSilicon,
     {{{kUniaxialLossy[0], kUniaxialLossy[1], kUniaxialLossy[2]}, {0.0, 35.0, 0.0}, 137.0, {}},
      kOxideFilm},
     2,
     0.0,
     {55.0f, 70.0f},
     false},
    {"transparent biaxial film, rotated axes",
     kSilicon,
     {{{kBiaxialClear[0], kBiaxialClear[1], kBiaxialClear[2]}, {30.0, 40.0, 20.0}, 400.0, {}},
      {{}, {}, 300.0, {2.05, 0.01}}},
     2,
     0.0,
     {55.0f, 70.0f},
     false},
    {"the same, the sample turned from point to point",
     kSilicon,
     {{{kBiaxialClear[0], kBiaxialClear[1], kBiaxialClear[2]}, {30.0, 40.0, 20.0}, 400.0, {}},
      {{}, {}, 300.0, {2.05, 0.01}}},
     2,
     0.0,
     {55.0f, 70.0f},
     true},
    {"thick absorbing biaxial film (many squarings)",
     kSilicon,
     {{{kBiaxialLossy[0], kBiaxialLossy[1], kBiaxialLossy[2]}, {30.0, 40.0, 20.0}, 25000.0, {}}},
     1,
     0.0,
     {45.0f, 75.0f},
     false},
    {"zero-thickness anisotropic film under another",
     kSilicon,
     {{{kBiaxialLossy[0], kBiaxialLossy[1], kBiaxialLossy[2]}, {10.0, 50.0, 0.0}, 0.0, {}},
      {{kUniaxialLossy[0], kUniaxialLossy[1], kUniaxialLossy[2]}, {0.0, 35.0, 0.0}, 150.0, {}}},
     2,
     0.0,
     {55.0f, 70.0f},
     false},
    {"axes along the sample (closed form)",
     kSilicon,
     {{{kBiaxialLossy[0], kBiaxialLossy[1], kBiaxialLossy[2]}, {0.0, 0.0, 0.0}, 250.0, {}},
      kOxideFilm},
     2,
     0.0,
     {55.0f, 70.0f},
     false},
    // Under an ambient of index 1.8 on glass: below and beyond the angle of
    // total reflection (sin^2 * 3.24 = 1.34 at 40 degrees, 2.86 at 70).
    {"both sides of total reflection",
     {{}, {}, 0.0, {1.5, 0.0}},
     {{{kLowIndex[0], kLowIndex[1], kLowIndex[2]}, {10.0, 20.0, 0.0}, 300.0, {}}},
     1,
     1.8,
     {40.0f, 70.0f},
     false},
    {"tilted uniaxial substrate",
     {{kUniaxialLossy[0], kUniaxialLossy[1], kUniaxialLossy[2]}, {20.0, 30.0, 0.0}, 0.0, {}},
     {kOxideFilm},
     1,
     0.0,
     {55.0f, 70.0f},
     false},
};

class AnisoRunTest : public RunEntryTest {
 protected:
  LayerBase* Film(const AnisoFilm& f) {
    if (f.principal[0].re == 0.0 && f.principal[0].im == 0.0) return Layer(f.n, f.d);
    auto film = std::make_unique<TensorFilm>(f.principal, f.angles, f.d);
    LayerBase* raw = film.get();
    owned_.push_back(std::move(film));
    return raw;
  }
  Model& BuildAniso(const AnisoRunCase& c) {
    std::vector<LayerBase*> stack{Film(c.substrate)};
    for (int i = 0; i < c.count; ++i) stack.push_back(Film(c.films[i]));
    if (c.ambientN != 0.0) stack.push_back(Layer({c.ambientN, 0.0}, 0.0));
    Model& m = Build(0, stack);
    ModelOptions_SetDefaults(m.options);
    m.options.AmbientOnTop = c.ambientN != 0.0 ? 1 : 0;
    return m;
  }
  // Eight wavelengths, each at the case's two angles (so that points share
  // their wavelength, as a multiple-angle spectrum's do), mostly of the
  // front Psi/Delta type; turned samples take a rotation per point.
  void FillAnisoRun(const AnisoRunCase& c) {
    for (int k = 0; k < kRun; ++k) {
      const int type = k % 5 == 4 ? 1 + (k / 5) % 3 : 0;
      DataPoint& p = Point(k, type, 3000.0f + 600.0f * static_cast<float>(k / 2), c.angles[k % 2]);
      p.value2 = k % 2 == 0 ? 300.0f : -100.0f;
      p.fileStamp1 = c.rotate ? 1 : 0;  // the stamp is the sample's rotation
      p.stamp = c.rotate ? 15.0f * static_cast<float>(k % 3) : 0.0f;
    }
  }
};

// The run entry keeps each anisotropic layer's orientation and its tensor
// at the last wavelength from point to point: every point keeps the
// one-point path's bits, over absorbing and transparent, uniaxial and
// biaxial films with tilted axes, thick and zero-thickness films, both
// sides of total reflection, an anisotropic substrate, a turning sample,
// and a five-node bandwidth average (whose nodes move the wavelength).
TEST_F(AnisoRunTest, AnisotropicStacksGiveTheOnePointBitsInARun) {
  for (const AnisoRunCase& c : kAnisoRunCases)
    for (int nodes : {1, 5}) {
      Model& m = BuildAniso(c);
      if (nodes > 1) {
        m.options.NonIdealMode = 2;
        m.options.BndWidth = 20.0;
        m.options.ConvPoints = nodes;
        ModelOptions_SetupAvgWindow(m.options);
      }
      FillAnisoRun(c);
      char what[128];
      std::snprintf(what, sizeof what, "%s, nodes %d", c.what, nodes);
      CompareRun(m, what);
      ASSERT_EQ(m.calcLinks.anisotropic, 1) << what;
    }
}

// What the run keeps is read once a wavelength: over a spectrum of eight
// wavelengths at two angles each the film's principal values are formed
// eight times (the one-point entry forms them for every point).
TEST_F(AnisoRunTest, ARunFormsALayersTensorOncePerWavelength) {
  const AnisoRunCase& c = kAnisoRunCases[1];
  Model& m = BuildAniso(c);
  FillAnisoRun(c);
  auto* film = static_cast<TensorFilm*>(m.layers[1]);
  double y[2 * kRun];
  PrepareModelsAndInvalidate(CalcCx(), &m);
  film->formed = 0;
  for (int k = 0; k < kRun; ++k) CalcGenPoint(&y[2 * k], &m, &set_, k, 0);
  EXPECT_EQ(film->formed, kRun);
  PrepareModelsAndInvalidate(CalcCx(), &m);
  film->formed = 0;
  ASSERT_EQ(CalcGenPoints(CalcCx(), y, &m, &set_, 0, kRun, 0), kRun);
  EXPECT_EQ(film->formed, kRun / 2);
}

// The run stops at the first point that fails: its pair is (1, 0), its
// status is returned, and the points after it are not computed; the list
// entry leaves the error flag where the one-point entry leaves it.
TEST_F(RunEntryTest, ARunStopsAtTheFirstFailedPoint) {
  const RefCase& c = kPlainResponseCases[std::size(kPlainResponseCases) - 1];
  Model& m = BuildCase(c, false, false);
  FillRun(c);
  points_[5].wvl = 0.0f;  // no wavelength: the point's values are not finite
  double y[2 * kRun];
  for (double& v : y) v = 7.0;
  PrepareModelsAndInvalidate(CalcCx(), &m);
  CalcStatus status;
  EXPECT_EQ(CalcGenPoints(CalcCx(), y, &m, &set_, 0, kRun, 0, &status), 6);
  EXPECT_EQ(status.code, 1);
  EXPECT_EQ(FloatErrorFlag.load(), 0);  // the context entry leaves the flag alone
  EXPECT_EQ(y[10], 1.0);
  EXPECT_EQ(y[11], 0.0);
  EXPECT_EQ(y[12], 7.0);

  double one[2];
  PrepareModelsAndInvalidate(CalcCx(), &m);
  CalcGenPoint(one, &m, &set_, 5, 0);
  const int flag = FloatErrorFlag.load();
  ASSERT_NE(flag, 0);
  FloatErrorReset();
  int indices[kRun], modes[kRun] = {};
  for (int k = 0; k < kRun; ++k) indices[k] = k;
  PrepareModelsAndInvalidate(CalcCx(), &m);
  EXPECT_EQ(CalcGenPoints(y, &m, &set_, indices, modes, kRun), 6);
  EXPECT_EQ(FloatErrorFlag.load(), flag);
  FloatErrorReset();
}

// The calculator after a short-route point holds what the general route
// leaves: the front Jones matrix and a front Mueller matrix computed from it.
TEST_F(PlainResponseTest, TheCalculatorKeepsTheFrontResultOfThePoint) {
  const RefCase& c = kPlainResponseCases[std::size(kPlainResponseCases) - 1];
  Model& m = BuildCase(c, false, false);
  m.options.EllipsometerType = 1;
  Point(0, 0, c.wvl, c.angle);
  double a[2];
  PrepareModelsAndInvalidate(CalcCx(), &m);
  CalcGenPoint(a, &m, &set_, 0, 0);
  ModelCalculatorClass& calc = CalcCx().ModelCalculator;
  const JonesMatrix j = calc.J[4];
  const RMat4 front = calc.MuellerFor(TheCalcContext, 1, 0);
  calc.pointCacheEnabled = 0;
  double b[2];
  CalcModelResponse(CalcCx(), b, &m, &set_, 0, &calc);
  for (int e : {0, 3}) {
    EXPECT_TRUE(SameBits(j.e[e].re, calc.J[4].e[e].re)) << e;
    EXPECT_TRUE(SameBits(j.e[e].im, calc.J[4].e[e].im)) << e;
  }
  const RMat4& again = calc.MuellerFor(TheCalcContext, 1, 0);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(SameBits(front.m[i], again.m[i])) << i;
}

// Points through the cell windows take the short route too: the same front
// matrix through the instrument's windows and the instrument's Psi and
// Delta of it as the general route, to the last bit, for every ellipsometer
// type and Psi/Delta type, with and without an ambient layer.
TEST_F(PlainResponseTest, WindowTermsGiveTheGeneralPairBitForBit) {
  static int psiDeltaCalls = 0;
  psiDeltaCalls = 0;
  zt::FakeHardwarePort hardware;
  hardware.applyToResult = [](const WindowEffects_Class& w, double invWvl, RMat4& m, int) {
    const double a = w.Ret1 * invWvl * 5000.0, c = std::cos(a), s = std::sin(a);
    for (int j = 0; j < 4; ++j) {
      const double r1 = m.m[4 + j], r3 = m.m[12 + j];
      m.m[4 + j] = c * r1 + s * r3;
      m.m[12 + j] = c * r3 - s * r1;
    }
  };
  hardware.applyToJones = [](const WindowEffects_Class&, double, JonesMatrix&, int) {};
  hardware.psiDelta = [](const WindowEffects_Class& w, const RMat4& m, double* psi, double* delta) {
    ++psiDeltaCalls;
    *psi = 28.6 * std::atan2(m.m[0] + m.m[4] * std::cos(w.Pol), m.m[0] - m.m[4]);
    *delta = 57.3 * std::atan2(m.m[11] - m.m[14] + m.m[13], m.m[10] + m.m[15] + m.m[12]);
  };
  zt::ScopedPort<HardwarePort> registered(hardware);
  int windowed = 0;
  for (const RefCase& c : kPlainResponseCases)
    for (int ambient = 0; ambient < 2; ++ambient)
      for (int type = 0; type <= 3; ++type)
        for (int ell = 0; ell <= 9; ++ell) {
          Model& m = BuildCase(c, ambient != 0, false);
          m.options.EllipsometerType = ell;
          m.options.WinEffects.winEffectsMode = 2;
          m.options.WinEffects.Ret1 = 0.3;
          m.options.WinEffects.Pol = 30.0;
          DataPoint& p = Point(0, type, c.wvl, c.angle);
          p.value2 = 300.0f;
          double a[2], b[2];
          BothRoutes(m, a, b);
          ASSERT_EQ(FloatErrorFlag.load(), 0);
          ASSERT_NE(m.options.WinEffects.windowTerms[1], 0.0);
          EXPECT_TRUE(SameBits(a[0], b[0]) && SameBits(a[1], b[1]))
              << c.wvl << " " << c.angle << " layers " << c.count << " ambient " << ambient
              << " type " << type << " ell " << ell << ": " << a[0] << "," << a[1] << " vs " << b[0]
              << "," << b[1];
          ++windowed;
        }
  EXPECT_EQ(windowed, static_cast<int>(std::size(kPlainResponseCases)) * 2 * 4 * 10);
  // Type 0 reads the instrument's Psi and Delta on both routes.
  EXPECT_EQ(psiDeltaCalls, 2 * windowed / 10);
}

// Points with an averaging window, extra configurations or a fixed
// polariser are not plain: the short route declines them untouched.
TEST_F(PlainResponseTest, PointsThatAreNotPlainAreDeclined) {
  const RefCase& c = kPlainResponseCases[std::size(kPlainResponseCases) - 1];
  struct Variant {
    const char* name;
    void (*apply)(Model&, CalcContext&);
  };
  const Variant variants[] = {
      {"extra configuration", [](Model&, CalcContext& cx) { cx.CalcMode = 4; }},
      {"fixed polariser", [](Model&, CalcContext& cx) { cx.PointFixedPolOn = 1; }},
      {"patterned", [](Model& m, CalcContext&) { m.options.PatternMode = 1; }},
      {"optical-system elements", [](Model& m, CalcContext&) { m.calcLinks.optSys = 1; }},
  };
  for (const Variant& v : variants) {
    Model& m = BuildCase(c, false, false);
    Point(0, 0, c.wvl, c.angle);
    PrepareModelsAndInvalidate(CalcCx(), &m);
    CalcContext& cx = CalcCx();
    v.apply(m, cx);
    const int serial = cx.CalcSerial;
    double y[2] = {7.0, 7.0};
    EXPECT_FALSE(PlainPsiDeltaResponse(cx, y, &m, &set_, 0, &cx.ModelCalculator)) << v.name;
    EXPECT_EQ(y[0], 7.0) << v.name;
    EXPECT_EQ(cx.CalcSerial, serial) << v.name;
    cx.CalcMode = 0;
    cx.PointFixedPolOn = 0;
  }
}

}  // namespace

namespace {

// A film whose index falls with the wavelength (a Cauchy term), so that the
// bandwidth's nodes see optical constants of their own.
class DispersiveLayer final : public IndexLayer {
 public:
  DispersiveLayer(Complex n, double d) : IndexLayer(n, d), base_(n) {}
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) override {
    *out = ComplexSquare(Complex{base_.re + 3.0e5 / (wvl * wvl), base_.im});
    return out;
  }

 private:
  Complex base_;
};

// The nodes of an average walked in the vector lanes give each averaged
// point the bits of the nodes walked one by one (the walk that keeps the
// layers' face fields takes no lanes and computes the same values): every
// fixture stack with a dispersive film, with and without an ambient, the
// four averages, node counts within and beyond one batch of lanes, one
// scaled layer or all, front-side Psi/Delta, intensity and Mueller-element
// types (a back-side type between, which keeps the walk), instrument types
// and a reduced first reflection. A Jones type asked at
// the same point afterwards is not served the averaged result, which holds
// no Jones matrices.
TEST_F(PlainResponseTest, AveragedNodesInLanesGiveTheBitsOfTheWalkedNodes) {
  int compared = 0;
  // Every fourth stack: bare, thin and thick films, three films.
  for (size_t k = 0; k < std::size(kPlainResponseCases); k += 4)
    for (int ambient = 0; ambient < 2; ++ambient)
      for (int mode = 1; mode <= 4; ++mode)
        for (int nodes : {5, 11})
          for (int type : {0, 1, 12, 69})
            for (int ell : {0, 1}) {
              const RefCase& c = kPlainResponseCases[k];
              const double first = ell == 1 ? 35.0 : 100.0;
              std::vector<LayerBase*> stack{Layer({c.subN, c.subK}, 0.0)};
              auto film = std::make_unique<DispersiveLayer>(Complex{1.9, 0.02}, 420.0);
              stack.push_back(film.get());
              owned_.push_back(std::move(film));
              for (int i = 0; i < c.count; ++i)
                stack.push_back(Layer({c.layers[i].n, c.layers[i].k}, c.layers[i].d));
              if (ambient) stack.push_back(Layer({1.33, 0.0}, 0.0));
              Model& m = Build(0, stack);
              ModelOptions& o = m.options;
              o.AmbientOnTop = ambient;
              o.EllipsometerType = ell;
              o.FirstRefl = first;
              o.NonIdealMode = mode;
              o.BndWidth = 3.0;
              o.AngSprd = 0.7;
              o.ThkUni = 4.0;
              o.ThkUniLayer = nodes == 5 ? 1 : 0;
              o.ConvPoints = nodes;
              ModelOptions_SetupAvgWindow(o);
              ASSERT_EQ(o.AvgWindow->count, nodes);
              DataPoint& p = Point(0, type, c.wvl, c.angle);
              p.value2 = 300.0f;
              Point(1, 132, c.wvl, c.angle);  // cRpp
              double lanes[2], walked[2], jonesAfter[2], jonesAlone[2];
              Calc(0, lanes);
              CalcGenPoint(jonesAfter, &m, &set_, 1, 0);
              CalcCx().SaveLayerFields = 1;
              Calc(0, walked);
              Calc(1, jonesAlone);
              CalcCx().SaveLayerFields = 0;
              ASSERT_EQ(FloatErrorFlag.load(), 0);
              const std::string what = std::to_string(c.wvl) + " " + std::to_string(c.angle) +
                                       " layers " + std::to_string(c.count) + " ambient " +
                                       std::to_string(ambient) + " mode " + std::to_string(mode) +
                                       " nodes " + std::to_string(nodes) + " type " +
                                       std::to_string(type) + " ell " + std::to_string(ell);
              EXPECT_TRUE(SameBits(lanes[0], walked[0]) && SameBits(lanes[1], walked[1]))
                  << what << ": " << lanes[0] << "," << lanes[1] << " vs " << walked[0] << ","
                  << walked[1];
              EXPECT_TRUE(SameBits(jonesAfter[0], jonesAlone[0]) &&
                          SameBits(jonesAfter[1], jonesAlone[1]))
                  << what << ": " << jonesAfter[0] << " vs " << jonesAlone[0];
              ++compared;
            }
  EXPECT_EQ(compared,
            static_cast<int>((std::size(kPlainResponseCases) + 3) / 4) * 2 * 4 * 2 * 4 * 2);
}

// A layer whose index follows the point's angle as well: no cache keeps it
// (its one-value cache is off), and every point must read it anew.
class AngleLayer final : public IndexLayer {
 public:
  explicit AngleLayer(double d) : IndexLayer({1.6, 0.0}, d) { cacheOn = 0; }
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override {
    SetIndex({1.5 + 0.002 * cx.CalcAngle + 100.0 / wvl, 0.0});
    return IndexLayer::GetEpsilon(cx, out, wvl);
  }
};

// A run whose points share wavelengths the way a fit's sorted points do
// (three angles a wavelength, and a wavelength met again later), with the
// four Psi/Delta types, ellipsometer types and a point the short route
// declines between them, over layers whose epsilon depends on the
// wavelength alone (a run may read it once for its points of a
// wavelength) and one whose epsilon follows the angle: every point keeps
// the bits of the one-point entry, and the angle's layer is read for every
// point the run computes.
TEST_F(RunEntryTest, PointsSharingWavelengthsKeepTheOnePointBits) {
  for (int ambient = 0; ambient < 2; ++ambient) {
    std::vector<std::unique_ptr<IndexLayer>> layers;
    layers.push_back(std::make_unique<DispersiveLayer>(Complex{3.7, 0.02}, 0.0));
    layers.push_back(std::make_unique<AngleLayer>(350.0));
    layers.push_back(std::make_unique<DispersiveLayer>(Complex{1.45, 0.0}, 820.0));
    if (ambient) layers.push_back(std::make_unique<DispersiveLayer>(Complex{1.32, 0.0}, 0.0));
    std::vector<LayerBase*> stack;
    for (auto& l : layers) stack.push_back(l.get());
    Model& m = Build(0, stack);
    m.options.AmbientOnTop = ambient;
    const float wvls[] = {4000.0f, 5200.0f, 6100.0f, 5200.0f, 7300.0f, 4000.0f};
    for (int k = 0; k < kRun; ++k) {
      DataPoint& p = Point(k, k % 5 == 4 ? 1 + k % 3 : 0, wvls[(k / 3) % 6],
                           60.0f + 5.0f * static_cast<float>(k % 3));
      p.value2 = k % 2 == 0 ? 250.0f : -80.0f;
      p.ellipsometerType = static_cast<std::uint8_t>(k % 4 == 1 ? 0 : 255);
    }
    // A fixed polariser: the short route declines the point.
    points_[7].fileMode = kModeAnisoSpecial;
    points_[7].time = 30.0f;
    std::vector<IndexLayer::Seen> seen;
    layers[1]->seen = &seen;
    CompareRun(m, ambient ? "shared wavelengths under an ambient" : "shared wavelengths");
    // Three passes (one point at a time, the range, the list): each reads
    // the angle's layer for every point, at the point's own angle.
    ASSERT_EQ(seen.size(), static_cast<size_t>(3 * kRun)) << ambient;
    for (int pass = 0; pass < 3; ++pass)
      for (int k = 0; k < kRun; ++k) {
        const int index = pass == 2 ? kRun - 1 - k : k;
        const IndexLayer::Seen& s = seen[static_cast<size_t>(pass * kRun + k)];
        EXPECT_EQ(s.angle, static_cast<double>(points_[static_cast<size_t>(index)].angle))
            << pass << " " << k;
      }
    points_[7].fileMode = 0;
    points_[7].time = 0.0f;
  }
}

}  // namespace
