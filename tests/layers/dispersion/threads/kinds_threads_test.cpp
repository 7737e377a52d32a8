// Two threads, each with a calculation context of its own, compute the
// points of one model holding a film of a dispersion kind that once wrote
// itself while computing (the effective-medium layer's anisotropy counts and
// its work sets of the tensor mixing, a formula's registers, the B-spline
// layer's scratch, the Kramers-Kronig layer's cache switch, the Drude
// layer's derived time), on the isotropic and on the 4x4 path: each gets
// the bits of one thread, and neither the program's context nor the two
// threads change a byte of the model, its layers or the data (under
// ThreadSanitizer a write of the model during the calculation is reported).
// The grid-table lookup keeps its search position in the context: two
// threads read one layer's table at once.
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "layers/dispersion/bspline_layers.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/drude_layer.h"
#include "layers/dispersion/ema_layer.h"
#include "layers/dispersion/formula_layers.h"
#include "layers/dispersion/kkmat_layer.h"
#include "model/optics/layer_tensors.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes BytesOf(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  return Bytes(b, b + n);
}

// A material diagonal in its own axes, turned by the azimuth plus its own
// first angle and tilted by its second; with magnetic terms it answers its
// tensors as a full set (the 6x6 route), with the magnetic blocks zero.
class AxesTestLayer final : public LayerBase {
 public:
  AxesTestLayer(DiagTensor principal, double phi, double theta, bool magnetic)
      : principal_(principal), phi_(phi), theta_(theta), magnetic_(magnetic) {}
  int AnisotropyCount() override { return 1; }
  int AnisotropyType(int* type) override {
    *type = 0;
    return 1;
  }
  int HasMagneticTerms() override { return magnetic_ ? 1 : 0; }
  Complex* GetEpsilon(CalcContext&, Complex* out, double) override {
    *out = DiagTensor_Mean(principal_);
    return out;
  }
  DiagTensor* GetEpsPrincipal(CalcContext&, const double*, DiagTensor* out) override {
    *out = principal_;
    return out;
  }
  LayerTensorSet* GetTensorSet(CalcContext&, const double*, LayerTensorSet* out) override {
    LayerTensors_CopyPrincipal(*out, principal_);
    return out;
  }
  void GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) override {
    LayerBase::GetOrientation(cx, azimuth, out);
    out->angle[0] += phi_;
    out->angle[1] = theta_;
  }

 private:
  DiagTensor principal_;
  double phi_, theta_;
  bool magnetic_;
};

CauchyLayer* Cauchy(double a, double b, double kAmp) {
  auto* c = new CauchyLayer();
  c->A = a;
  c->B = b;
  c->kAmp = kAmp;
  c->exponent = 1.5;
  c->bandEdge = 3500.0;
  return c;
}

class KindsThreadsTest : public GenCalcTest {
 protected:
  // A layer whose bytes the test watches (sizeof its kind), owned by the
  // test (`own`) or by a layer that holds it.
  template <class T>
  T* Watch(T* layer, bool own = true) {
    watched_.push_back({layer, sizeof(T)});
    if (own) owned_.emplace_back(layer);
    return layer;
  }
  std::vector<Bytes> WatchedBytes() const {
    std::vector<Bytes> out;
    for (const auto& w : watched_) out.push_back(BytesOf(w.layer, w.size));
    out.push_back(BytesOf(&Models[0], sizeof(Model)));
    out.push_back(BytesOf(&set_, sizeof set_));
    out.push_back(BytesOf(set_.points, sizeof(DataPoint) * static_cast<size_t>(set_.numPoints)));
    return out;
  }

  // Substrate, the film of the case over a fixed film, and a top film.
  void BuildWith(LayerBase* film) {
    std::vector<LayerBase*> stack = {Layer({3.87, 0.02}, 0.0), Layer({1.46, 0.0}, 900.0), film,
                                     Layer({2.0, 0.05}, 150.0)};
    Model& m = Build(0, stack);
    m.options.EllipsometerType = 1;
    film->thickness = 420.0;
    for (int k = 0; k < set_.numPoints; ++k)
      Point(k, k % 4, 3200.0f + 410.0f * k, 50.0f + 1.5f * k);
  }

  struct Watched {
    const void* layer;
    size_t size;
  };
  std::vector<Watched> watched_;
};

TEST_F(KindsThreadsTest, TwoThreadsComputingEachKindGiveTheBitsOfOneAndWriteNothing) {
  const DiagTensor uni{{2.2, 0.01}, {2.2, 0.01}, {2.9, 0.04}};
  const DiagTensor other{{1.9, 0.0}, {2.4, 0.02}, {2.1, 0.0}};
  const struct {
    const char* name;
    std::function<LayerBase*()> make;
    bool aniso;
  } cases[] = {
      {"EMA of isotropic constituents",
       [&] {
         auto* e = Watch(new EmaLayer(1));
         e->Constituent[0] = Watch(Cauchy(1.46, 0.004, 0.0), false);
         e->Constituent[1] = Watch(Cauchy(2.1, 0.02, 0.03), false);
         e->FractionPercent[1] = 35.0;
         return e;
       },
       false},
      {"EMA adding three constituents",
       [&] {
         auto* e = Watch(new EmaLayer(22));
         e->ConstituentCount = 3;
         e->Constituent[0] = Watch(Cauchy(1.5, 0.003, 0.0), false);
         e->Constituent[1] = Watch(Cauchy(1.2, 0.01, 0.02), false);
         e->Constituent[2] = Watch(Cauchy(1.8, 0.0, 0.01), false);
         e->FractionPercent[1] = 12.0;
         e->FractionPercent[2] = 7.0;
         return e;
       },
       false},
      {"EMA of one anisotropic constituent",
       [&] {
         auto* e = Watch(new EmaLayer(1));
         e->Constituent[0] = Watch(new AxesTestLayer(uni, 20.0, 35.0, false), false);
         e->Constituent[1] = Watch(Cauchy(1.0, 0.0, 0.0), false);
         e->FractionPercent[1] = 25.0;
         return e;
       },
       true},
      {"EMA of two anisotropic constituents",
       [&] {
         auto* e = Watch(new EmaLayer(1));
         e->Constituent[0] = Watch(new AxesTestLayer(uni, 20.0, 35.0, false), false);
         e->Constituent[1] = Watch(new AxesTestLayer(other, -40.0, 60.0, false), false);
         e->FractionPercent[1] = 40.0;
         return e;
       },
       true},
      // One anisotropic constituent with magnetic terms: the tensor sets
      // of the three are mixed.
      {"EMA of three constituents, one with magnetic terms",
       [&] {
         auto* e = Watch(new EmaLayer(1));
         e->ConstituentCount = 3;
         e->Constituent[0] = Watch(new AxesTestLayer(uni, 10.0, 25.0, true), false);
         e->Constituent[1] = Watch(Cauchy(1.3, 0.0, 0.0), false);
         e->Constituent[2] = Watch(Cauchy(1.9, 0.01, 0.02), false);
         e->FractionPercent[1] = 20.0;
         e->FractionPercent[2] = 30.0;
         return e;
       },
       true},
      {"biaxial Bruggeman",
       [&] {
         auto* e = Watch(new BrugBiaxialLayer());
         e->Constituent[0] = Watch(Cauchy(1.46, 0.004, 0.0), false);
         e->Constituent[1] = Watch(Cauchy(2.1, 0.02, 0.03), false);
         e->FractionPercent[1] = 35.0;
         e->XYSplit = 0.3;
         return e;
       },
       true},
      {"formula storing a register before it recalls it",
       [&] {
         auto* f = Watch(new UserLayer());
         ParamEquation_SetText(&f->first, "sto(2,1.5+100000/(Wvl*Wvl))*0+rcl(2)");
         ParamEquation_SetText(&f->second, "0.01*exp(-Wvl/4000)");
         EXPECT_EQ(Equation_Compile(&f->first, nullptr, nullptr), 1);
         EXPECT_EQ(Equation_Compile(&f->second, nullptr, nullptr), 1);
         return f;
       },
       false},
      {"B-spline",
       [&] {
         auto* s = Watch(new BSplineEvLayer());
         s->knots.clear();
         for (int i = 0; i < 16; ++i) {
           const double t = 0.5 + 0.4 * i;
           s->knots.push_back(SplineKnot{12400.0 / t, t, 2.0 + 0.05 * i, 0.02 * i});
         }
         s->NormalizeKnots();
         return s;
       },
       false},
      {"Kramers-Kronig",
       [&] {
         auto* kk = Watch(new KkMatLayer());
         kk->SetMaterial(Watch(Cauchy(1.5, 0.0, 0.05), false));
         kk->E1offset = 1.2;
         return kk;
       },
       false},
      {"Drude N-mu",
       [&] {
         auto* d = Watch(new DrudeLayer());
         d->mode = 2;
         d->N = 1e21;
         d->mu = 30.0;
         return d;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    watched_.clear();
    BuildWith(c.make());
    PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
    const std::vector<Bytes> before = WatchedBytes();
    ExpectTwoThreadsGiveTheBitsOfOne([](int) -> Model& { return Models[0]; }, 4);
    EXPECT_EQ(CalcCx().StackAniso != 0, c.aniso);
    // The watched layers in the order the case made them, then the model
    // record, the data set and its points.
    const std::vector<Bytes> after = WatchedBytes();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(after[i] == before[i]) << "watched " << i;
  }
}

// A layer read from its wavelength-grid table: two threads with contexts of
// their own (each with the program's grid) read it at once, walking the
// wavelengths in opposite directions, and get the values of one thread; the
// layer keeps every byte.
TEST_F(KindsThreadsTest, TwoThreadsReadOneGridTableAtOnce) {
  const int n = 40;
  WavelengthGridRecord& g = CalcCx().WavelengthGrid;
  g = WavelengthGridRecord{};
  for (int i = 0; i < n; ++i) {
    g.list.push_back(3000.0f + 150.0f * i);
    g.selected.push_back(1);
    g.grid.push_back(g.list.back());
    g.gridIndex.push_back(i);
  }
  FixedEpsLayer& layer = *Watch(new FixedEpsLayer({2.0, 0.1}));
  ASSERT_NE(LayerGridTableAlloc(&layer, n), 0);
  for (int i = 0; i < n; ++i) layer.gridTable[i] = {2.0 + 0.01 * i, 0.001 * i};
  layer.gridMode = 3;  // the table alone
  std::vector<double> wvls;
  for (int i = 0; i < 3 * n; ++i) wvls.push_back(2900.0 + 50.0 * i + 7.0 * (i % 3));
  std::vector<Complex> one;
  for (double w : wvls) one.push_back(LayerEpsAt(CalcCx(), &layer, w));
  const Bytes before = BytesOf(&layer, sizeof layer);
  std::vector<Complex> results[2];
  auto work = [&](int t) {
    auto cx = std::make_unique<CalcContext>();
    cx->WavelengthGrid = CalcCx().WavelengthGrid;
    CalcContext::MakePrivate(*cx);
    results[t].assign(wvls.size(), Complex{});
    for (int r = 0; r < 20; ++r)
      for (size_t i = 0; i < wvls.size(); ++i) {
        const size_t k = t == 0 ? i : wvls.size() - 1 - i;
        results[t][k] = LayerEpsAt(*cx, &layer, wvls[k]);
      }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  for (int t = 0; t < 2; ++t)
    EXPECT_EQ(std::memcmp(results[t].data(), one.data(), one.size() * sizeof(Complex)), 0) << t;
  EXPECT_TRUE(BytesOf(&layer, sizeof layer) == before);
  // A wavelength of the grid reads its own entry.
  // (The table holds n and k while the optical constants are shown so.)
  const Complex at = LayerEpsAt(CalcCx(), &layer, 3150.0);
  const Complex entry = OptConstForm == 1 ? ComplexSquare(layer.gridTable[1]) : layer.gridTable[1];
  EXPECT_EQ(at.re, entry.re);
  EXPECT_EQ(at.im, entry.im);
  g = WavelengthGridRecord{};
}

}  // namespace
