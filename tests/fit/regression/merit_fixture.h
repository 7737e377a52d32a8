// A model of fixed-index layers on a fixed-index substrate in slot 0, its
// experimental data read from a fixture table (wavelength, angle, Psi,
// Delta, sigmas), and the thicknesses in the fit-parameter list: the ground
// on which the merit, the Marquardt fit and the fit commands are tested.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/averaging_windows.h"
#include "core/capacity_hooks.h"
#include "core/current_slot.h"
#include "core/float_error.h"
#include "core/ports.h"
#include "core/remote_state.h"
#include "core/run_flags.h"
#include "core/shell_state.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_global.h"
#include "fit/engine/fit_orderings.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_represent.h"
#include "fit/regression/fit_results.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_startup.h"
#include "fit/regression/fit_thread.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/engine/group_transform.h"
#include "fit/engine/grouped_merit.h"
#include "fit/engine/marquardt.h"
#include "fit/engine/merit.h"
#include "fit/regression/program_fit.h"
#include "layers/dispersion/time_parm_functions.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/optics/calc_hooks.h"
#include "model/calc_publish.h"
#include "model/optics/layer_base.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"
#include "model/optics/model_options.h"
#include "model/optics/model_prepare.h"
#include "model/optics/stack_eval.h"
#include "platform/message_box.h"
#include "shell/process_dde.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"
#include "fit/regression/fit_program_settings.h"

// A layer of fixed refractive index. An armed gate holds the calculation at
// the next evaluation until it is released, so a test can act while a fit
// is surely running.
class FixedIndexLayer final : public LayerBase {
 public:
  FixedIndexLayer(Complex n, double d) : eps_(ComplexSquare(n)) { thickness = d; }
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double) override {
    const long n = calls.fetch_add(1) + 1;
    // One thread closes the gate, once: with the merit's points shared
    // among threads, another one must not close it again after Release.
    long at = gateAt.load();
    if (at > 0 && n >= at && gateAt.compare_exchange_strong(at, 0)) gate = true;
    bool armed = gateArmed.load();
    if (armed && gateWhen() && gateArmed.compare_exchange_strong(armed, false)) gate = true;
    if (gate.load()) {
      std::unique_lock<std::mutex> lock(mutex_);
      held = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return !gate.load(); });
      held = false;
    }
    *out = eps_;
    return out;
  }
  bool OpticalConstantsIgnoreThickness() const override { return true; }
  // Closes the gate at the first calculation for which `when` holds: a
  // state of the fit, which the count of calculations before it would not
  // pin down (the merit's caches and workers make that count vary). `when`
  // runs on the calculating threads while the fit's own thread waits for
  // them, so it may read what that thread writes between evaluations.
  void GateWhen(std::function<bool()> when) {
    gateWhen = std::move(when);
    gateArmed = true;
  }
  // Waits until the calculation is held at the gate (the deadline only
  // ends a test whose fit never gets there).
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [this] { return held; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gate = false;
    }
    cv_.notify_all();
  }
  std::atomic<bool> gate{false};
  std::atomic<long> gateAt{0};  // the gate closes at this call (0 never)
  std::atomic<bool> gateArmed{false};  // GateWhen's condition is awaited
  std::function<bool()> gateWhen;      // set before the gate is armed
  std::atomic<long> calls{0};

 private:
  Complex eps_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held = false;  // guarded by mutex_
};

struct FixturePoint {
  double wvl, angle, psi, delta, s1, s2;
};

inline std::vector<FixturePoint> ReadFixture(const std::string& name) {
  std::ifstream in(zt::SourceDir() + "/tests/fit/regression/fixtures/" + name);
  std::vector<FixturePoint> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    FixturePoint p{};
    s >> p.wvl >> p.angle >> p.psi >> p.delta >> p.s1 >> p.s2;
    out.push_back(p);
  }
  return out;
}

// Name-value lines of a reference table (path from the source root).
inline std::map<std::string, double> ReadReference(
    const std::string& path = "tests/fit/regression/fixtures/film_reference.txt") {
  std::ifstream in(zt::SourceDir() + "/" + path);
  std::map<std::string, double> out;
  std::string key;
  double v;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    s >> key >> v;
    out[key] = v;
  }
  return out;
}

class MeritFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    remote::ResetRemoteState();
    ResetTrackedMemory();
    ResetCapacityHooks();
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
    CalcCx().ModelCalculator.Reset();
    CalcCx().ModelCalculator.currentItem = -1;
    ModelsInUseCount = 10;
    for (int i = 0; i < 10; ++i) ClearModel(i);
    FitRegression_Startup();
    FitMerit_Startup();
    FitArraysAllocate();
    InstallFitPort();
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      std::lock_guard<std::mutex> lock(boxMutex);
      boxes.push_back(r.text);
      return platform::DefaultBoxAnswer(r.flags);
    });
    CurrentSlotIndex = 0;
  }
  void TearDown() override {
    for (int i = 0; i < 10; ++i) ClearModel(i);
    ExpData[0].points = nullptr;
    ExpData[0].numPoints = 0;
    DataSets_ResetForTests();
    GroupedMerit_ResetForTests();
    ProgramFitProblem_ResetForTests();
    FitThread_ResetForTests();
    FitGlobal_ResetForTests();
    FitResults_ResetForTests();
    FitFlags_ResetForTests();
    FitArrays_ResetForTests();
    FitParmList_ResetForTests();
    FitWavelengths_ResetForTests(ProgramFitProblem().wvls);
    FitRepresent_ResetForTests();
    FitDefaults_ResetForTests();
    FtStore_ResetForTests();
    SpectralUnitsReset();
    ports::ResetAll();
    ResetCapacityHooks();
    ResetTrackedMemory();
    ResetRunFlags();
    shell_state::ResetShellState();
    platform::SetBoxResponder(nullptr);
    remote::ResetRemoteState();
    ResetInterpreter();
    FloatErrorReset();
    LayerBase_ResetForTests();
    CurrentSlotIndex = 0;
    ModelsInUseCount = kModelCount;
  }

  void ClearModel(int i) {
    Model& m = Models[i];
    m.layers = nullptr;
    m.layerCount = m.calcCount = m.backCount = 0;
    ModelOptions_SetDefaults(m.options);
    stacks_[i].clear();
  }

  // Slot 0: the substrate and films (index, thickness) from the substrate up.
  void BuildModel(const std::vector<std::pair<Complex, double>>& films) {
    std::vector<LayerBase*>& s = stacks_[0];
    s.clear();
    owned_.clear();
    owned_.push_back(std::make_unique<FixedIndexLayer>(Complex{3.875, 0.016}, 0.0));
    for (const auto& f : films) owned_.push_back(std::make_unique<FixedIndexLayer>(f.first, f.second));
    for (auto& l : owned_) s.push_back(l.get());
    Model& m = Models[0];
    m.layers = s.data();
    m.layerCount = m.calcCount = static_cast<int>(s.size());
    m.backCount = 0;
    m.options.EllipsometerType = 1;  // Delta by arc tangent, in (-180, 180]
  }
  FixedIndexLayer& Layer(int i) { return *owned_[static_cast<std::size_t>(i)]; }

  void LoadData(const std::string& name) {
    const std::vector<FixturePoint> pts = ReadFixture(name);
    ASSERT_FALSE(pts.empty()) << name;
    DataSet_Allocate(&ExpData[0], 0, 0);
    ASSERT_NE(ExpData[0].points, nullptr);
    for (std::size_t i = 0; i < pts.size(); ++i) {
      DataPoint& p = ExpData[0].points[i];
      p = DataPoint{};
      p.selected = 1;
      p.ellipsometerType = 255;
      p.type = 0;
      p.wvl = static_cast<float>(pts[i].wvl);
      p.angle = static_cast<float>(pts[i].angle);
      p.value1 = static_cast<float>(pts[i].psi);
      p.value2 = static_cast<float>(pts[i].delta);
      p.sigma1 = static_cast<float>(pts[i].s1);
      p.sigma2 = static_cast<float>(pts[i].s2);
    }
    ExpData[0].numPoints = static_cast<int>(pts.size());
  }

  // The thickness of layer `layer` of model 0 in the fit-parameter list.
  void FitThickness(int layer, float lower = 0.0f, float upper = 5000.0f) {
    ASSERT_EQ(FitParmAddRemove(layer, static_cast<int>(FitParmKind::Thickness), 0, 0, 1, lower, upper, 0.0f, -1, 1.0f),
              1);
  }

  // Expands the list and prepares the grouped merit of all points.
  void Prepare() {
    ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
    ASSERT_EQ(alpha_pack_prep(ProgramFitProblem(), 1, 0), 1);
  }

  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> lock(boxMutex);
    return boxes;
  }

  zt::TestHome home_;
  std::mutex boxMutex;
  std::vector<std::string> boxes;
  std::vector<std::unique_ptr<FixedIndexLayer>> owned_;
  std::vector<LayerBase*> stacks_[10];
};
