// The setting a test of a layer's dialog runs in: this thread as the UI
// thread, the dispersion layer kinds registered, layer 1 of model 0 current,
// a fresh program folder, a scripted user and a fake fit port; afterwards the
// file dialog, keys, dialog framework, handles, queues, units and layer kinds
// put back, and no window left open. Its tests drive the dialog by the
// short names of DialogDriver.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/filedlg.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "platform/file_dialog.h"
#include "platform/sync.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace zt {

class LayerDialogTest : public ::testing::Test, public DialogDriver {
 protected:
  void SetUp() override {
    platform::SetUiThread(std::this_thread::get_id());
    SpectralUnitsReset();
    LayerEvalState_ResetForTests();
    ResetLayerEditHooks();
    RegisterDispersionLayers();
    CurrentModelIndex = 0;
    CurrentLayerIndex = 1;
  }
  void TearDown() override {
    platform::SetFileDialogResponder(nullptr);
    platform::ResetKeyState();
    FileDlg_ResetForTests();
    ResetLayerEditHooks();
    ResetDialogFramework();
    remote::ResetRemoteState();
    ResetUiHandles();
    platform::ResetMessageQueues();
    SpectralUnitsReset();
    LayerKinds_ResetForTests();
    CurrentLayerIndex = 0;
    EXPECT_EQ(platform::LiveWindowCount(), 0);
  }

  // The fit port keeps its list in `fit`: a parameter is fitted while its
  // exact (layer, kind, parameter, model) entry is there; adding one already
  // there or removing one not there changes nothing.
  void KeepFitList() {
    fitPort.isFitParm = [this](int layer, int kind, int parm, int model) {
      for (const auto& e : fit)
        if (e == std::vector<int>{layer, kind, parm, model}) return 1;
      return 0;
    };
    fitPort.addRemoveDefault = [this](int layer, int kind, int parm, int model, int add) {
      for (std::size_t i = 0; i < fit.size(); ++i)
        if (fit[i] == std::vector<int>{layer, kind, parm, model}) {
          if (add == 0) fit.erase(fit.begin() + static_cast<long>(i));
          return add == 0 ? 1 : 0;
        }
      if (add != 0) fit.push_back({layer, kind, parm, model});
      return add;
    };
  }

  // Whether parameter `parm` of kind 1 is in the list, on any layer.
  bool Fitted(int parm) const {
    for (const auto& e : fit)
      if (e[1] == 1 && e[2] == parm) return true;
    return false;
  }

  // Every file dialog picks "Nine.mat", a Cauchy material of index 3, in
  // the program folder.
  void PickNineMaterial() {
    WriteFileBytes(home.file("Nine.mat"), "nine\nCAUCHY\n3 0 0 0 1 4000\n");
    platform::SetFileDialogResponder([this](const platform::FileDialogRequest&) {
      platform::FileDialogAnswer a;
      a.result = 1;
      a.path = home.file("Nine.mat");
      return a;
    });
  }

  std::vector<std::vector<int>> fit;  // layer, kind, parameter, model
  TestHome home;
  UiScript script;
  FakeFitPort fitPort;
  ScopedPort<FitPort> fitScope{fitPort};
};

}  // namespace zt
