// A model and a data set for the point-calculation tests: Models[0] holds a
// stack of fixed-index layers (substrate first), the data set a few points.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/averaging_windows.h"
#include "core/float_error.h"
#include "core/spectral_units.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/optics/calc_hooks.h"
#include "model/calc_publish.h"
#include "model/optics/incidence.h"
#include "model/optics/layer_base.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"
#include "model/model_editor.h"
#include "model/optics/model_messages.h"
#include "model/optics/model_prepare.h"
#include "model/optics/model_response.h"
#include "model/optics/stack_eval.h"
#include "platform/message_box.h"
#include "tests/model/test_layers.h"
#include "tests/support/test_home.h"

// A layer of fixed refractive index that also records every propagation.
class IndexLayer : public LayerBase {
 public:
  IndexLayer(Complex n, double thicknessA, int tag_ = 0) : n_(n), tag(tag_) {
    thickness = thicknessA;
  }
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override {
    if (seen != nullptr) seen->push_back({wvl, cx.CalcAngle});
    *out = ComplexSquare(n_);
    return out;
  }
  double LayerTransfer4x4(CalcContext& cx, int useExp, double t) override {
    if (log != nullptr) log->push_back({tag, t});
    return LayerBase::LayerTransfer4x4(cx, useExp, t);
  }
  // The vector kernel of a run would not record the propagations.
  bool ClosedFormTransfer() const override { return log == nullptr; }
  void SetIndex(Complex n) { n_ = n; }
  struct Step {
    int tag;
    double thickness;
  };
  std::vector<Step>* log = nullptr;
  // Wavelength and angle of every evaluation of the optical constants.
  struct Seen {
    double wvl, angle;
  };
  std::vector<Seen>* seen = nullptr;

 private:
  Complex n_;

 public:
  int tag;
};

class AnisoTestLayer final : public IndexLayer {
 public:
  using IndexLayer::IndexLayer;
  int AnisotropyCount() override { return 1; }
};

class GenCalcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LayerBase_ResetForTests();
    LayerEvalState_ResetForTests();
    SpectralUnitsReset();
    FloatErrorReset();
    CalcContext_ResetForTests();
    CalcHooks_ResetForTests();
    ModelPrepare_ResetForTests();
    StackEval_Startup();
    DataTypes_Init(1);
    IntegrationWindows_ResetForTests();
    IntegrationListSelect();
    ModelsInUseCount = 10;
    for (int i = 0; i < 10; ++i) ClearModel(i);
    // A patterned point leaves its items behind; tests that build items by
    // hand start from none.
    CalcCx().ModelCalculator.Reset();
    CalcCx().ModelCalculator.currentItem = -1;
    points_.assign(16, DataPoint{});
    set_ = DataSet{};
    set_.points = points_.data();
    set_.numPoints = 16;
    for (DataPoint& p : points_) {
      p.selected = 1;
      p.ellipsometerType = 255;
    }
  }
  void TearDown() override {
    for (int i = 0; i < 10; ++i) ClearModel(i);
    set_.points = nullptr;
    CalcCx().GrowthMode = 0;
    FloatErrorReset();
    LayerBase_ResetForTests();
    ModelsInUseCount = kModelCount;
  }

  void ClearModel(int i) {
    Model& m = Models[i];
    m.layers = nullptr;
    m.layerCount = m.calcCount = m.backCount = 0;
    m.sl1On = m.sl2On = 0;
    m.slActive = 0;
    ModelOptions_SetDefaults(m.options);
    MultiModelBlock_Init(m.multiModel);
    stacks_[i].clear();
  }

  // Builds model i from layers given substrate first; back-side layers
  // (index -1 first) may follow in `back`.
  Model& Build(int i, std::vector<LayerBase*> front, std::vector<LayerBase*> back = {}) {
    Model& m = Models[i];
    std::vector<LayerBase*>& s = stacks_[i];
    s.clear();
    for (auto it = back.rbegin(); it != back.rend(); ++it) s.push_back(*it);
    for (LayerBase* l : front) s.push_back(l);
    m.layers = s.data() + back.size();
    m.backCount = static_cast<int>(back.size());
    m.layerCount = m.calcCount = static_cast<int>(front.size());
    return m;
  }

  IndexLayer* Layer(Complex n, double d, int tag = 0) {
    auto layer = std::make_unique<IndexLayer>(n, d, tag);
    IndexLayer* raw = layer.get();
    owned_.push_back(std::move(layer));
    return raw;
  }

  DataPoint& Point(int k, int type, float wvl, float angle) {
    DataPoint& p = points_[static_cast<size_t>(k)];
    p.type = type;
    p.wvl = wvl;
    p.angle = angle;
    return p;
  }

  // Prepares the model and computes point k.
  void Calc(int k, double* y, Model& m = Models[0]) {
    PrepareModelsAndInvalidate(CalcCx(), &m);
    CalcGenPoint(y, &m, &set_, k, 0);
  }

  // Computes every point of the set on this thread, then two threads, each
  // with a calculation context of its own (the first's made private, the
  // second's as a context starts: the calculation's defaults keep nothing
  // in the shared layers either), compute them `rounds` times, walking the
  // set in opposite directions; each thread must give the values of the
  // first to the last bit. modelOf(k): point k's model.
  void ExpectTwoThreadsGiveTheBitsOfOne(const std::function<Model&(int)>& modelOf, int rounds) {
    const int n = set_.numPoints;
    std::vector<double> one(2 * static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      CalcGenPoint(&one[2 * static_cast<size_t>(k)], &modelOf(k), &set_, k, 0);
      ASSERT_EQ(FloatErrorFlag.load(), 0) << k;
    }
    std::vector<double> results[2];
    int failures[2] = {0, 0};
    auto work = [&](int t) {
      auto cx = std::make_unique<CalcContext>();
      if (t == 0) CalcContext::MakePrivate(*cx);
      results[t].assign(one.size(), 0.0);
      for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < n; ++i) {
          const int k = t == 0 ? i : n - 1 - i;
          if (!CalcGenPoint(*cx, &results[t][2 * static_cast<size_t>(k)], &modelOf(k), &set_, k, 0)
                   .ok())
            ++failures[t];
        }
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    for (int t = 0; t < 2; ++t) {
      EXPECT_EQ(failures[t], 0) << t;
      EXPECT_EQ(std::memcmp(results[t].data(), one.data(), one.size() * sizeof(double)), 0) << t;
    }
  }

  zt::TestHome home_;  // the logs go to a fresh program folder
  std::vector<DataPoint> points_;
  DataSet set_{};
  std::vector<std::unique_ptr<LayerBase>> owned_;
  std::vector<LayerBase*> stacks_[10];
};

// The same, with every message box answered 1 and its text kept in boxes.
class GenCalcBoxTest : public GenCalcTest {
 protected:
  void SetUp() override {
    GenCalcTest::SetUp();
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes.push_back(r.text);
      return 1;
    });
    // The program's sink, as its start-up installs it.
    SetModelMessageSink(ModelMessageBoxes);
  }
  void TearDown() override {
    SetModelMessageSink(nullptr);
    platform::SetBoxResponder(nullptr);
    GenCalcTest::TearDown();
  }
  std::vector<std::string> boxes;
};
