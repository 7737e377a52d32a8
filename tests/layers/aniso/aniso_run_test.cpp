// Points of models with the anisotropic layer kinds through the run entry,
// which keeps each layer's orientation and its tensor at the last
// wavelength from point to point: every point keeps the one-point entry's
// bits, for a uniaxial film of two materials with a tilted axis, a biaxial
// film of three with rotated axes, and a cholesteric film (which forms the
// tensors of its own slices).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

namespace {

constexpr int kRunPoints = 16;

class AnisoKindsRun : public AnisoOpticsTest {
 protected:
  void SetUp() override {
    AnisoOpticsTest::SetUp();
    DataTypes_Init(1);
    IntegrationWindows_ResetForTests();
    IntegrationListSelect();
    points_.assign(kRunPoints, DataPoint{});
    // Eight wavelengths at two angles each, so that points share their
    // wavelength; every fifth point another Psi/Delta type.
    for (int k = 0; k < kRunPoints; ++k) {
      DataPoint& p = points_[static_cast<size_t>(k)];
      p.selected = 1;
      p.ellipsometerType = 255;
      p.type = k % 5 == 4 ? 1 + (k / 5) % 3 : 0;
      p.wvl = 3000.0f + 700.0f * static_cast<float>(k / 2);
      p.angle = k % 2 == 0 ? 55.0f : 70.0f;
    }
    set_.points = points_.data();
    set_.numPoints = kRunPoints;
  }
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
  // entry's.
  void CompareStack(LayerBase** stack, int count, const char* what) {
    Model& m = Models[0];
    ModelOptions_SetDefaults(m.options);
    m.layers = stack;
    m.layerCount = m.calcCount = count;
    m.backCount = 0;
    double one[2 * kRunPoints], run[2 * kRunPoints];
    PrepareModelsAndInvalidate(CalcCx(), &m);
    ASSERT_EQ(m.calcLinks.anisotropic, 1) << what;
    for (int k = 0; k < kRunPoints; ++k) CalcGenPoint(&one[2 * k], &m, &set_, k, 0);
    ASSERT_EQ(FloatErrorFlag.load(), 0) << what;
    PrepareModelsAndInvalidate(CalcCx(), &m);
    ASSERT_EQ(CalcGenPoints(CalcCx(), run, &m, &set_, 0, kRunPoints, 0), kRunPoints) << what;
    for (int i = 0; i < 2 * kRunPoints; ++i)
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
// a thick film (many squarings of its exponential).
TEST_F(AnisoKindsRun, MixedEightFilmStacksGiveTheOnePointBitsInARun) {
  struct Case {
    const char* what;
    int cholesteric;   // the film made cholesteric (-1: none)
    bool gyrotropic;   // film 4 a layer with gyrotropic terms
    double thickFilm;  // the second anisotropic film's thickness
    double zeroFilm;   // the thickness of film 6
  };
  const Case cases[] = {
      {"two anisotropic films among isotropic ones", -1, false, 248.0, 285.0},
      {"a thick anisotropic film and a film of no thickness", -1, false, 5000.0, 0.0},
      {"a cholesteric film beside a biaxial one", 4, false, 248.0, 285.0},
      {"a film with gyrotropic terms beside a biaxial one", -1, true, 248.0, 285.0},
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
    CompareStack(stack.data(), static_cast<int>(stack.size()), c.what);
  }
}

}  // namespace
