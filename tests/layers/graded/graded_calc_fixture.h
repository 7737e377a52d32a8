// What the tests of the mixing and simple graded layers share: the point
// calculation's fixture with the dispersion and graded kinds registered and
// the test's folder as the one material folder; layers owned by the test;
// two models compared for every data type; a layer's model block written to
// text and read back from it; an anisotropic material of fixed axes.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "data/env_file.h"
#include "layers/dispersion/ema_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/graded/graded_layers.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "tests/model/gen_calc_fixture.h"

// A material diagonal in its own axes, turned by z-x-z Euler angles with
// the azimuth added to the first.
class TiltedTestLayer final : public LayerBase {
 public:
  TiltedTestLayer(DiagTensor principal, double phi, double theta, double psi)
      : principal_(principal), angles_{phi, theta, psi} {}
  int AnisotropyCount() override { return 1; }
  int AnisotropyType(int* type) override {
    *type = 0;
    return 1;
  }
  Complex* GetEpsilon(CalcContext&, Complex* out, double) override {
    *out = DiagTensor_Mean(principal_);
    return out;
  }
  DiagTensor* GetEpsPrincipal(CalcContext&, const double*, DiagTensor* out) override {
    *out = principal_;
    return out;
  }
  void GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out) override {
    LayerBase::GetOrientation(cx, azimuth, out);
    out->angle[0] += angles_[0];
    out->angle[1] = angles_[1];
    out->angle[2] = angles_[2];
  }

 private:
  DiagTensor principal_;
  double angles_[3];
};

class GradedCalcTest : public GenCalcBoxTest {
 protected:
  void SetUp() override {
    GenCalcBoxTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    RegisterGradedLayers();
    MaterialFolders_ResetForTests();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = home_.path();
  }
  void TearDown() override {
    EnvExchange_End();
    MaterialFolders_ResetForTests();
    MaterialFile_ResetForTests();
    LayerKinds_ResetForTests();
    GenCalcBoxTest::TearDown();
  }
  template <class T>
  T* Own(T* layer) {
    owned_.emplace_back(layer);
    return layer;
  }
  static double WrapDegrees(double d) {
    while (d > 180.0) d -= 360.0;
    while (d <= -180.0) d += 360.0;
    return d;
  }
  // Every data type at two wavelengths and angles: models 0 and 1 give the
  // same values within tol (angles up to whole turns).
  void ExpectSameForEveryType(double tol) {
    int compared = 0;
    for (int t = 0; t < kDataTypeCount; ++t) {
      if (DataTypes[t].specialCalc) continue;
      for (float wvl : {3650.0f, 6328.0f}) {
        for (float angle : {55.0f, 75.0f}) {
          Point(0, t, wvl, angle);
          double a[2] = {0, 0}, b[2] = {0, 0};
          FloatErrorReset();
          Calc(0, a, Models[0]);
          const int failA = FloatErrorFlag.load();
          FloatErrorReset();
          Calc(0, b, Models[1]);
          ASSERT_EQ(failA, FloatErrorFlag.load()) << t;
          for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(WrapDegrees(a[k] - b[k]), 0.0, tol * std::max(1.0, std::fabs(a[k])))
                << "type " << t << " value " << k << " wvl " << wvl << " angle " << angle;
          ++compared;
        }
      }
    }
    EXPECT_GT(compared, 20);
  }
  // The explicit 50/50 Bruggeman film of the two indexes.
  EmaLayer* Mixed(Complex n1, Complex n2, double depol, double d) {
    auto* e = Own(new EmaLayer(1));
    e->Constituent[0] = new IndexLayer(n1, 0.0);
    e->Constituent[1] = new IndexLayer(n2, 0.0);
    e->MixType = kEmaBruggeman;
    e->FractionPercent[1] = 50.0;
    e->DepolFactor = depol;
    e->thickness = d;
    return e;
  }
  // A film of the index, computed as a tensor (the 4x4 path) or not.
  LayerBase* Film(Complex n, double d, bool aniso) {
    if (aniso) return Own(new AnisoTestLayer(n, d));
    return Layer(n, d);
  }
  // Models 0 and 1 agree, and model 0 took the path asked for.
  void ExpectSame(double tol, bool aniso) {
    ExpectSameForEveryType(tol);
    EXPECT_EQ(TookThe4x4Path(), aniso);
  }
  // The path the last point of model 0 took.
  bool TookThe4x4Path() {
    Point(0, 0, 5000.0f, 70.0f);
    double y[2];
    Calc(0, y);
    return CalcCx().StackAniso != 0;
  }
  static std::string ModelBlockText(LayerBase& layer) {
    std::FILE* f = std::tmpfile();
    LayerWriteModelBlock(layer, f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
  }
  // Writes the layer's environment section and reads it into `to`; the
  // read's success.
  static bool EnvRoundTrip(LayerBase& from, LayerBase& to) {
    std::FILE* f = std::tmpfile();
    EnvExchange_Begin(f, 1);
    LayerEnvExchange(from, 1);
    const bool written = EnvOk();
    EnvExchange_End();
    std::rewind(f);
    EnvExchange_Begin(f, 0);
    LayerEnvExchange(to, 1);
    const bool read = EnvOk();
    EnvExchange_End();
    std::fclose(f);
    return written && read;
  }
  // Reads a block as written (it begins with a line end) into the layer.
  static void ReadBlockText(LayerBase& layer, const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    char line[1000];
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    LayerReadModelBlock(layer, f);
    std::fclose(f);
  }
};
