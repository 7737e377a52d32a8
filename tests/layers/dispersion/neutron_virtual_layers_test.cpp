// The neutron layer's constants and blocks, and the virtual layer built from
// measured Psi and Delta: data made from a bare substrate's Fresnel
// coefficients give back that substrate's epsilon, in fixed and running mode.
#include "layers/dispersion/neutron_virtual_layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>

#include "core/float_error.h"
#include "core/interface_optics.h"
#include "core/spectral_units.h"
#include "data/data_set.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "tests/model/test_model_env.h"
#include "tests/support/port_fakes.h"

namespace {

using C = std::complex<double>;
constexpr double kDeg = 3.14159265358979323846 / 180.0;

C Eps(LayerBase* layer, double wvl) {
  Complex e{};
  layer->GetEpsilon(TheCalcContext, &e, wvl);
  return {e.re, e.im};
}

// Psi and Delta (degrees) of a bare substrate of dielectric function eps
// (e2 >= 0) seen from vacuum at angle phi, written out from the Fresnel
// coefficients in the n - ik convention of the ellipsometric ratio.
void BareSubstrate(C eps, double phiDeg, double* psi, double* delta) {
  const C e = std::conj(eps);
  const double s = std::sin(phiDeg * kDeg), c = std::cos(phiDeg * kDeg);
  C k = std::sqrt(e - s * s);
  if (k.imag() > 0) k = -k;
  const C rp = (e * c - k) / (e * c + k);
  const C rs = (c - k) / (c + k);
  const C rho = rp / rs;
  *psi = std::atan(std::abs(rho)) / kDeg;
  *delta = std::arg(rho) / kDeg;
}

class NeutronVirtual : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    FloatErrorReset();
    CalcContext_ResetForTests();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
  }
  void TearDown() override {
    DataSets_ResetForTests();
    LayerEvalState_ResetForTests();
    CalcContext_ResetForTests();
    ports::ResetAll();
    LayerKinds_ResetForTests();
    FloatErrorReset();
    ModelEnvTest::TearDown();
  }
  LayerBase* Load(const std::string& bytes) {
    const std::string path = home.file("m.mat");
    zt::WriteFileBytes(path, bytes);
    std::string name = path;
    return LoadMaterialFile(name, 0);
  }
  // A dynamic data set of `steps` time steps (one minute apart) over the
  // wavelengths 4000 and 6000 Angstrom at 70 degrees; the substrate of step
  // s has epsilon eps(s, wavelength).
  template <class F>
  void MakeDynamicData(int steps, F eps) {
    CalcCx().WavelengthGrid.list = {4000.0f, 6000.0f};
    CalcCx().WavelengthGrid.selected = {1, 1};
    WavelengthGrid_Rebuild(CalcCx());
    CalcCx().CycleLength = 2;
    DataSet& set = ExpData[CurrentDataSlot];
    DataSet_Allocate(&set, CurrentDataSlot, 0);
    ASSERT_NE(set.points, nullptr);
    set.mode = kModeDynamic;
    set.numPoints = 2 * steps;
    for (int s = 0; s < steps; ++s) {
      for (int w = 0; w < 2; ++w) {
        DataPoint& p = set.points[2 * s + w];
        p = DataPoint{};
        p.wvl = CalcCx().WavelengthGrid.list[w];
        p.angle = 70.0f;
        p.time = static_cast<float>(s);
        double psi = 0, delta = 0;
        BareSubstrate(eps(s, p.wvl), 70.0, &psi, &delta);
        p.value1 = static_cast<float>(psi);
        p.value2 = static_cast<float>(delta);
      }
    }
  }
};

void ExpectClose(C got, C want, double rel = 2e-5) {
  EXPECT_LT(std::abs(got - want), rel * std::abs(want)) << got << " vs " << want;
}

TEST_F(NeutronVirtual, NeutronLayerIsItsScatteringLengthDensity) {
  LayerBase* layer = Load("c\nNEUTRON\n2 0.1\n");
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->kind, 9);
  for (double wvl : {1.0, 5000.0, 1e6}) EXPECT_EQ(Eps(layer, wvl), C(2.0, -0.1));
  EXPECT_STREQ(layer->ShortDescription(), "  b/V=2.000+ i0.100");
  double* address = nullptr;
  const char* name = nullptr;
  ASSERT_EQ(layer->FitParmAddress(1, &address, &name), 1);
  EXPECT_STREQ(name, "K");
  EXPECT_EQ(*address, 0.1);
  float lo = -1, hi = -1, step = 0;
  layer->FitParmRange(0, &lo, &hi, &step);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 1000.0f);
  delete layer;
  // One number leaves K at 0.
  layer = Load("c\nneutron\n3.5\n");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(Eps(layer, 5000.0), C(3.5, 0.0));
  delete layer;
}

TEST_F(NeutronVirtual, NeutronMaterialBlockReadsBack) {
  NeutronLayer a;
  a.N = 6.35;
  a.K = 0.25;
  const std::string path = home.file("n.mat");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  a.WriteMaterialBlock(f);
  std::fclose(f);
  const std::string text = zt::ReadFileBytes(path);
  EXPECT_EQ(text, "\nNEUTRON\n6.350000 0.250000");
  LayerBase* back = Load("c" + text);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Eps(back, 3000.0), C(6.35, -0.25));
  delete back;
}

TEST_F(NeutronVirtual, VirtualLayerOnSpectroscopicDataIsVacuum) {
  MakeDynamicData(2, [](int, double) { return C(15.0, 0.3); });
  ExpData[CurrentDataSlot].mode = kModeSpectroscopic;
  VirtualMeasuredLayer v;
  EXPECT_EQ(Eps(&v, 4000.0), C(1.0, 0.0));
}

TEST_F(NeutronVirtual, FixedReferenceReproducesTheMeasuredPseudoEpsilon) {
  // The substrate changes from step to step; the wavelength picks its own.
  auto eps = [](int s, double wvl) { return C(12.0 + s + wvl / 1000.0, 0.5 + 0.1 * s); };
  MakeDynamicData(3, eps);
  LayerBase* layer = Load("c\nvirtual\n\t1.000000 1 1 1 0\n");
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->kind, 12);
  auto* v = static_cast<VirtualMeasuredLayer*>(layer);
  EXPECT_DOUBLE_EQ(v->time, 1.0);
  EXPECT_EQ(v->fixedLocation, 1);
  ExpectClose(Eps(v, 6000.0), eps(1, 6000.0));
  ExpectClose(Eps(v, 4000.0), eps(1, 4000.0));
  // The grid table shows the value in the current form.
  OptConstForm = 1;
  const C e = Eps(v, 6000.0);
  ASSERT_GE(v->gridCount, 2);
  ExpectClose(C(v->gridTable[1].re, v->gridTable[1].im), std::sqrt(e));
  OptConstForm = 0;
  Eps(v, 6000.0);
  ExpectClose(C(v->gridTable[1].re, v->gridTable[1].im), e);
  // A time beyond the last step starts from the first step.
  v->time = 99.0;
  ExpectClose(Eps(v, 4000.0), eps(0, 4000.0));
  // The other branch takes Delta with the opposite sign.
  v->time = 1.0;
  v->passFlag = 1;
  double psi = 0, delta = 0;
  BareSubstrate(eps(1, 4000.0), 70.0, &psi, &delta);
  const Complex other = PseudoEpsilon(static_cast<float>(psi), -static_cast<float>(delta), 70.0);
  ExpectClose(Eps(v, 4000.0), C(other.re, other.im));
  delete layer;
}

TEST_F(NeutronVirtual, FixedReferenceAveragesTheStepsItHas) {
  auto eps = [](int s, double) { return C(10.0 + 4.0 * s, 1.0); };
  MakeDynamicData(3, eps);
  VirtualMeasuredLayer v;
  v.time = 1.0;  // the second step: only two points to average
  v.average = 3;
  double psi0, delta0, psi1, delta1;
  BareSubstrate(eps(0, 0), 70.0, &psi0, &delta0);
  BareSubstrate(eps(1, 0), 70.0, &psi1, &delta1);
  auto f = [](double x) { return static_cast<double>(static_cast<float>(x)); };
  const Complex mean =
      PseudoEpsilon((f(psi0) + f(psi1)) / 2, (f(delta0) + f(delta1)) / 2, 70.0);
  ExpectClose(Eps(&v, 4000.0), C(mean.re, mean.im), 1e-9);
  // An average below 1 counts as 1: the step's own value, never a division
  // by zero.
  for (int avg : {0, -4}) {
    v.average = avg;
    ExpectClose(Eps(&v, 4000.0), eps(1, 0));
  }
  EXPECT_EQ(TheCalcContext.PointStatus, 0);
}

TEST_F(NeutronVirtual, RunningReferenceReadsThePointTheCalculationChose) {
  auto eps = [](int s, double wvl) { return C(9.0 + 2.0 * s, 0.2 + wvl / 40000.0); };
  MakeDynamicData(3, eps);
  VirtualMeasuredLayer v;
  v.fixedLocation = 0;
  v.referencePoint = 4;  // the third step
  ExpectClose(Eps(&v, 6000.0), eps(2, 6000.0));
  ExpectClose(Eps(&v, 4000.0), eps(2, 4000.0));
  // A reference beyond the data fails the point instead of reading past it.
  v.referencePoint = 6;
  EXPECT_EQ(Eps(&v, 6000.0), C(1.0, 0.0));
  // The point of the context fails; the program-wide flag is not touched.
  EXPECT_EQ(TheCalcContext.PointStatus, 1);
  EXPECT_STREQ(TheCalcContext.PointReason,
               "The running virtual layer has no measured point for its reference.");
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  // A worker's point meanwhile, and the context's next point, are clean.
  v.referencePoint = 4;
  auto other = std::make_unique<CalcContext>();
  CalcContext::MakeWorkerOf(*other, CalcCx());
  StartPointStatus(*other);
  Complex e{};
  v.GetEpsilon(*other, &e, 6000.0);
  ExpectClose(C(e.re, e.im), eps(2, 6000.0));
  EXPECT_FALSE(PointFailed(*other));
  StartPointStatus(TheCalcContext);
  ExpectClose(Eps(&v, 6000.0), eps(2, 6000.0));
  EXPECT_EQ(TheCalcContext.PointStatus, 0);
}

TEST_F(NeutronVirtual, WindowCorrectionIsTheInstrumentsOrTheLayerFails) {
  auto eps = [](int, double) { return C(14.0, 0.4); };
  MakeDynamicData(1, eps);
  VirtualMeasuredLayer v;
  v.time = 0.0;
  Models[CurrentDataSlot].options.WinEffects.winEffectsUse = 1;
  EXPECT_EQ(Eps(&v, 4000.0), C(1.0, 0.0));
  EXPECT_EQ(TheCalcContext.PointStatus, 1);
  StartPointStatus(TheCalcContext);
  // A registered correction is applied (here: Delta moved by 1 degree).
  zt::FakeHardwarePort hardware;
  hardware.correctMeasured = [](const WindowEffects_Class&, double, double*, double* d) {
    *d += 1.0;
  };
  zt::ScopedPort<HardwarePort> registered(hardware);
  double psi = 0, delta = 0;
  BareSubstrate(eps(0, 0), 70.0, &psi, &delta);
  const Complex moved = PseudoEpsilon(static_cast<float>(psi), static_cast<float>(delta) + 1.0, 70.0);
  ExpectClose(Eps(&v, 4000.0), C(moved.re, moved.im), 1e-9);
  Models[CurrentDataSlot].options.WinEffects.winEffectsUse = 0;
}

TEST_F(NeutronVirtual, VirtualOptionsAndBlocks) {
  VirtualMeasuredLayer v;
  EXPECT_EQ(v.SetOptionKey("time", "2.5"), 1);
  EXPECT_DOUBLE_EQ(v.time, 2.5);
  EXPECT_EQ(v.SetOptionKey("AVERAGE", "4"), 1);
  EXPECT_EQ(v.average, 4);
  EXPECT_EQ(v.SetOptionKey("fixed", "0"), 1);
  EXPECT_EQ(v.SetOptionKey("thickness", "3"), 0);
  EXPECT_STREQ(v.ShortDescription(), " (running)");
  v.fixedLocation = 1;
  EXPECT_STREQ(v.ShortDescription(), " (fixed, time=2.50)");
  EXPECT_EQ(v.HidesThickness(), 1);
  const std::string path = home.file("v.mat");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  v.WriteMaterialBlock(f);
  std::fclose(f);
  EXPECT_EQ(zt::ReadFileBytes(path), "\nvirtual\n\t2.500000 1 1 4 0");
}

}  // namespace
