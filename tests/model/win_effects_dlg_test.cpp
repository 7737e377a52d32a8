// The window-effects dialogs driven headless: the full dialog's rows and
// column titles follow the delta mode and the split shown, a fit check box
// adds the model's option of its number, Cancel leaves the record and its
// placement flags as they were even after the combos changed, a number that
// does not read keeps the dialog open; the simple dialog's "1/Wavelength
// Offsets" rule.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "core/base_dialog.h"
#include "core/fit_port.h"
#include "core/ui_handles.h"
#include "model/win_effects_dlg.h"
#include "model/optics/window_effects.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/support/port_fakes.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

class WinEffectsDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread(std::this_thread::get_id());
    fit_.isFitParm = [this](int layer, int kind, int parm, int model) {
      return flags_.count(std::make_tuple(layer, kind, parm, model)) != 0 ? 1 : 0;
    };
    fit_.addRemoveDefault = [this](int layer, int kind, int parm, int model, int flag) {
      const auto key = std::make_tuple(layer, kind, parm, model);
      if (flag != 0)
        flags_.insert(key);
      else
        flags_.erase(key);
      return 0;
    };
  }
  void TearDown() override {
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
  }
  static HWND WinEffItem(const DialogRequest& r, int id) {
    return platform::GetDlgItem(r.dialog, id);
  }
  static bool Shown(const DialogRequest& r, int id) {
    return platform::IsWindowVisible(WinEffItem(r, id)) &&
           platform::IsWindowEnabled(WinEffItem(r, id));
  }
  static std::string Text(const DialogRequest& r, int id) {
    return platform::GetWindowTextS(WinEffItem(r, id));
  }
  // Selects combo entry i as the user does (the selection change reaches
  // the dialog).
  static void Choose(const DialogRequest& r, int id, int i) {
    platform::SendMessage(WinEffItem(r, id), CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    platform::SendMessage(r.dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(WinEffItem(r, id)));
  }
  INT_PTR Show(WindowEffects_Class& w, std::function<void(const DialogRequest&)> fn) {
    zt::ScopedPort<FitPort> scope{fit_};
    zt::UiScript ui;
    ui.Dialog(std::move(fn));
    return WinEffectsDialogShow(w, 3, nullptr);
  }

  zt::FakeFitPort fit_;
  std::set<std::tuple<int, int, int, int>> flags_;
};

TEST_F(WinEffectsDlgTest, TheRowsAndTitlesFollowTheModeAndTheSplitShown) {
  WindowEffects_Class w;
  w.offsetMode = 4;  // the full dialog
  w.zoneModes[0] = 3 | 16;
  EXPECT_EQ(Show(w,
                 [&](const DialogRequest& r) {
                   EXPECT_EQ(r.template_name, "MODEL_WINEFF2_DLG");
                   // Mode 4 with "Total+Entrance": every row and the second column.
                   for (int id : {3004, 3015, 3031, 1104}) EXPECT_TRUE(Shown(r, id)) << id;
                   EXPECT_FALSE(Shown(r, 3017));
                   EXPECT_EQ(Text(r, 1083), "Total");
                   EXPECT_EQ(Text(r, 1084), "Entrance");
                   Choose(r, 1086, 3);  // "Entrance+Exit" relabels both columns
                   EXPECT_EQ(Text(r, 1083), "Entrance");
                   EXPECT_EQ(Text(r, 1084), "Exit");
                   Choose(r, 1086, 0);  // "Default": the split, no second column
                   EXPECT_TRUE(Shown(r, 3017));
                   EXPECT_TRUE(Shown(r, 3015));
                   EXPECT_FALSE(Shown(r, 3019));
                   Choose(r, 1079, 1);  // delta mode 1 ("prism")
                   for (int id : {3004, 3005, 3007, 3017}) EXPECT_TRUE(Shown(r, id)) << id;
                   for (int id : {3009, 3011, 3015, 3019}) EXPECT_FALSE(Shown(r, id)) << id;
                   EXPECT_FALSE(platform::IsWindowEnabled(WinEffItem(r, 1080)));
                   EXPECT_FALSE(platform::IsWindowEnabled(WinEffItem(r, 1086)));
                   platform::SendMessage(r.dialog, WM_COMMAND, IDCANCEL, 0);
                 }),
            0);
  // Cancel after the combos changed: nothing moved.
  EXPECT_EQ(w.offsetMode, 4);
  EXPECT_EQ(w.zoneModes[0], 3 | 16);
}

// Each fit check box adds the option of its number (layer -5000, kind 2) of
// the dialog's model; OK stores the values and the placement flags.
TEST_F(WinEffectsDlgTest, AFitCheckBoxSetsTheOptionOfItsNumber) {
  const std::pair<int, int> boxes[] = {{3003, 7},  {3018, 34}, {3020, 42}, {3032, 48},
                                       {3034, 16}, {3040, 35}, {3050, 17}, {3062, 54}};
  for (const auto& entry : boxes) {
    // Named apart: a lambda below captures it, which a structured binding
    // allows only from C++20 compilers newer than clang 14.
    const int box = entry.first;
    const int number = entry.second;
    SCOPED_TRACE(box);
    flags_.clear();
    WindowEffects_Class w;
    w.offsetMode = 4;
    w.winEffectsMode = 4;
    EXPECT_EQ(Show(w,
                   [&](const DialogRequest& r) {
                     platform::SendMessage(WinEffItem(r, box), BM_SETCHECK, BST_CHECKED, 0);
                     platform::SetWindowText(WinEffItem(r, 3004), "1.5");
                     Choose(r, 1080, 2);  // "Exit Only"
                     Choose(r, 1086, 2);  // "Total+Exit"
                     platform::SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
                   }),
              1);
    EXPECT_EQ(flags_, (std::set<std::tuple<int, int, int, int>>{{-5000, 2, number, 3}}));
    EXPECT_EQ(w.DelOff[0], 1.5);
    EXPECT_EQ(w.zoneModes[0], 2 | 32);
  }
}

TEST_F(WinEffectsDlgTest, ANumberThatDoesNotReadKeepsTheDialogOpen) {
  WindowEffects_Class w;
  w.offsetMode = 4;
  w.DelOff[1] = 2.0;
  int boxes = 0;
  zt::ScopedPort<FitPort> scope{fit_};
  zt::UiScript ui;
  ui.Box([&](const platform::BoxRequest& b) {
    ++boxes;
    EXPECT_NE(b.text.find("abc"), std::string::npos) << b.text;
    return IDOK;
  });
  ui.Dialog([&](const DialogRequest& r) {
    platform::SetWindowText(WinEffItem(r, 3005), "abc");
    platform::SetWindowText(WinEffItem(r, 3004), "9");
    platform::SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(platform::IsWindow(r.dialog));  // still open
    platform::SendMessage(r.dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(WinEffectsDialogShow(w, 3, nullptr), 0);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(w.DelOff[0], 0.0);  // nothing stored
  EXPECT_EQ(w.DelOff[1], 2.0);
}

// The simple dialog: reading with Del1 0 and the box unchecked leaves the
// delta mode; Del1 non-zero makes it 1, the box 2.
TEST_F(WinEffectsDlgTest, TheSimpleDialogsWavelengthOffsetsRule) {
  struct Case {
    const char* del1;
    int box;
    int mode;
  };
  for (const Case& c : {Case{"0", 0, 5}, Case{"0.25", 0, 1}, Case{"0", 1, 2}}) {
    SCOPED_TRACE(c.del1);
    WindowEffects_Class w;
    w.offsetMode = 5;
    EXPECT_EQ(Show(w,
                   [&](const DialogRequest& r) {
                     EXPECT_EQ(r.template_name, "MODEL_WINEFFECTS_DLG");
                     platform::SetWindowText(WinEffItem(r, 3009), c.del1);
                     platform::SendMessage(WinEffItem(r, 3016), BM_SETCHECK,
                                           c.box != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
                     platform::SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
                   }),
              1);
    EXPECT_EQ(w.offsetMode, c.mode);
  }
}

}  // namespace
