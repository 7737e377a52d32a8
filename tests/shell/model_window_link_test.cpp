// The model window under the command lock: while another holder has it the
// window neither reads the models nor lets the mouse change them.
#include "shell/model_window_link.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "core/ui_handles.h"
#include "model/optics/model.h"
#include "model/model_window.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "core/hardware_state.h"
#include "core/shell_state.h"
#include "shell/process_dde.h"
#include "tests/support/test_home.h"

namespace {

// A minimal layer: its thickness is the one value set here and the one the wheel edits.
class Film final : public LayerBase {
 public:
  explicit Film(double t) { thickness = t; }
};

TEST(ModelWindowLink, PaintAndWheelWaitForTheCommandLock) {
  zt::TestHome home;
  ResetHardwareState();  // no hardware or long operation runs
  shell_state::ResetShellState();
  platform::SetUiThread(std::this_thread::get_id());
  platform::RegisterControlClasses();
  platform::WNDCLASS wc;
  wc.name = "ModelWindowLinkTest";
  wc.proc = ModelWindowUnderLock;
  platform::RegisterClass(wc);
  ModelWindow_ResetForTests();
  // The model keeps raw pointers to these locals, so they must outlive the window messages sent
  // below.
  Film substrate(5e6), film(100.0);
  std::vector<LayerBase*> stack{&substrate, &film};
  Model& m = Models[0];
  m.layers = stack.data();
  m.layerCount = m.calcCount = 2;
  CurrentModelIndex = 0;
  CurrentLayerIndex = 1;

  HWND window = platform::CreateWindowEx(0, "ModelWindowLinkTest", "", WS_VISIBLE, 0, 0, 400, 300,
                                         nullptr, 0);
  ASSERT_NE(window, nullptr);
  {
    // The braces bound the life of the lock: it is released at the closing one, before the second
    // paint.
    CommandLock held = CommandLock::Try();  // another command runs
    ASSERT_TRUE(held);
    platform::UpdateWindow(window);
    EXPECT_TRUE(platform::WindowContents(window).ops.empty());  // not painted
    RECT pending;
    // The refused paint must still clear the update region, or the window would be asked to paint
    // again and again while the lock is held.
    EXPECT_FALSE(platform::GetUpdateRect(window, &pending, false));  // and no paint loop
  }
  // Nothing is pending after the refused paint, so a new one has to be requested.
  platform::InvalidateRect(window, nullptr, true);
  platform::UpdateWindow(window);
  EXPECT_FALSE(platform::WindowContents(window).ops.empty());

  const RECT v = TheModelWndLayout.items[0].valueRect;
  POINT p{(v.left + v.right) / 2, (v.top + v.bottom) / 2};
  // WM_MOUSEWHEEL carries screen coordinates, while the layout rectangle is in client ones.
  platform::ClientToScreen(window, &p);
  {
    CommandLock held = CommandLock::Try();
    // 120 in the high word is one wheel notch forward.
    platform::SendMessage(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(p.x, p.y));
    EXPECT_EQ(film.thickness, 100.0);  // dropped while the lock is held
  }
  // The same notch with the lock free adds one: 100 becomes 101.
  platform::SendMessage(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(p.x, p.y));
  EXPECT_EQ(film.thickness, 101.0);

  platform::DestroyWindow(window);
  // Models outlives this test, so it must let go of the local vector and films.
  m.layers = nullptr;
  m.layerCount = m.calcCount = 0;
  ModelWindow_ResetForTests();
  ResetUiHandles();
  platform::ResetMessageQueues();
}

}  // namespace
