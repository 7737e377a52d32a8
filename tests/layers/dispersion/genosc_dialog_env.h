// The setting a test of the general oscillator dialog runs in: the models'
// test environment, this thread as the UI thread, the layer kinds, and
// afterwards the dialog framework, keys, handles and queues put back.
#pragma once

#include <thread>

#include "core/base_dialog.h"
#include "core/math_constants.h"
#include "core/ui_handles.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "platform/message_box.h"
#include "platform/sync.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "tests/model/test_model_env.h"

class GenOscDialogEnv : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    platform::SetUiThread(std::this_thread::get_id());
    LayerEvalState_ResetForTests();
    MathConstantsInit();
    RegisterDispersionLayers();
  }
  void TearDown() override {
    platform::SetDialogResponder(nullptr);
    platform::ResetKeyState();
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
    LayerEvalState_ResetForTests();
    LayerKinds_ResetForTests();
    ModelEnvTest::TearDown();
  }
};
