// The optical constants dialog and its clipboard texts, through the window
// layer with scripted answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/model.h"
#include "model/opt_const_dlg.h"
#include "platform/clipboard.h"
#include "platform/draw/display_list.h"
#include "platform/ui/window_dc.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/model/test_layers.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

class OptConstDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread(std::this_thread::get_id());
    SpectralUnitsReset();
    // With form 0 the dialog works in e1 and e2, which the column headings and labels expected
    // below depend on.
    OptConstForm = 0;
    LayerEvalState_ResetForTests();
    OptConstDlg_ResetForTests();
    WavelengthGridRecord& w = CalcCx().WavelengthGrid;
    w.list = {4000.0f, 5000.0f, 6000.0f, 7000.0f, 8000.0f};
    w.selected = {1, 1, 1, 1, 1};
    // Makes the film's own value vary with wavelength x as 2 + 1e6 / x^2 and 100 / x, so a row
    // showing the wrong wavelength is noticed.
    film.dispersive = true;
    std::snprintf(film.name, sizeof film.name, "%s", "film");
    // Position is the layer number: the substrate is 0 and the film 1, matching CurrentLayerIndex
    // below.
    stack = {&substrate, &film};
    // The model borrows the vector's storage, so the vector must not grow while the model points
    // at it, and TearDown clears the pointer before the fixture is destroyed.
    Models[0].layers = stack.data();
    Models[0].layerCount = Models[0].calcCount = 2;
    CurrentModelIndex = 0;
    CurrentLayerIndex = 1;
  }
  void TearDown() override {
    Models[0].layers = nullptr;
    Models[0].layerCount = Models[0].calcCount = 0;
    OptConstDlg_ResetForTests();
    LayerEvalState_ResetForTests();
    platform::ResetClipboard();
    ResetDialogFramework();
    remote::ResetRemoteState();
    ResetUiHandles();
    platform::ResetMessageQueues();
    EXPECT_EQ(platform::LiveWindowCount(), 0);
  }
  // A grid table holding e1 = 2 + 1e-7 x^2 - 1e-4 x and e2 = 0.1 x 1e-3.
  void GiveGrid() {
    ASSERT_EQ(LayerGridTableAlloc(&film, 5), 1);
    // Mode 3 takes both parts from the table, so edits to the table are what the dialog shows.
    film.gridMode = 3;
    for (int i = 0; i < 5; ++i) {
      const double x = CalcCx().WavelengthGrid.list[static_cast<std::size_t>(i)];
      // At 5000 this gives 2 + 2.5 - 0.5 = 4.0 and 0.5, well away from the film's own 2.04 and
      // 0.02.
      film.gridTable[i] = {2.0 + 1e-7 * x * x - 1e-4 * x, 1e-4 * x};
    }
  }
  static HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
  static void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
  static bool Enabled(const DialogRequest& r, int id) { return platform::IsWindowEnabled(Item(r, id)); }
  static void SelectRows(const DialogRequest& r, int first, int last) {
    for (int k = first; k <= last; ++k) platform::SendDlgItemMessage(r.dialog, 210, LB_SETSEL, 1, k);
    // Set after the selection, so that the anchor ends on the first row whatever the selection
    // messages did to it.
    platform::SendDlgItemMessage(r.dialog, 210, LB_SETANCHORINDEX, static_cast<WPARAM>(first), 0);
  }

  zt::TestHome home;
  zt::UiScript script;
  FixedEpsLayer substrate{{15.0, 0.1}};
  FixedEpsLayer film{{2.0, 0.0}};
  std::vector<LayerBase*> stack;
};

TEST_F(OptConstDlgTest, ALayerWithoutGridTableShowsItsValuesButCannotBeEdited) {
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(platform::GetWindowTextS(r.dialog), "Optical Constants: film");
    EXPECT_EQ(platform::SendDlgItemMessage(r.dialog, 210, LB_GETCOUNT, 0, 0), 5);
    char row[128] = {};
    platform::SendDlgItemMessage(r.dialog, 210, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(row));
    EXPECT_STREQ(row, "5000\t2.04\t0.02");  // 2 + 1e6 / 5000^2, 100 / 5000
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 211), "\xC5\te1\te2");
    // The edit, smooth and revert buttons need a grid table to work on, and this film has none.
    EXPECT_FALSE(Enabled(r, 416));
    EXPECT_FALSE(Enabled(r, 213));
    EXPECT_FALSE(Enabled(r, 214));
    platform::UserDoubleClick(Item(r, 210), 1);  // opens nothing
    Click(r, IDCANCEL);
  });
  EXPECT_EQ(ModelOptConstDialog(nullptr), 1);
  // One dialog in the record confirms that the double click opened no editor.
  EXPECT_EQ(script.dialogs_seen.size(), 1u);
}

TEST_F(OptConstDlgTest, EditingOnlyTheSecondValueLeavesTheFirstValuesExactly) {
  GiveGrid();
  // A copy of the entries, since the dialog changes the table in place.
  std::vector<Complex> before(film.gridTable, film.gridTable + 5);
  // Scripts are consumed in the order they are queued. This one drives the main dialog; its click
  // on 416 opens the editor, which the second script answers before the cancel click below is
  // reached.
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Enabled(r, 416));
    SelectRows(r, 1, 3);
    Click(r, 416);
    Click(r, IDCANCEL);
  });
  script.Dialog([&](const DialogRequest& r) {
    // The editor is headed by the first selected row, index 1 in the list.
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 206), "5000 \xC5");
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 401), "e&1 =");
    // The field for the first value is left alone. Writing its displayed text back would round the
    // stored numbers and give three rows the same value.
    platform::SetDlgItemText(r.dialog, 410, "0.25");
    Click(r, IDOK);
  });
  ModelOptConstDialog(nullptr);
  for (int i = 0; i < 5; ++i) {
    // Compared byte by byte, so even a change in the last bit from a round trip through text would
    // fail.
    EXPECT_EQ(std::memcmp(&film.gridTable[i].re, &before[static_cast<std::size_t>(i)].re, sizeof(double)), 0) << i;
    // Rows 1 to 3 take 0.25, while rows 0 and 4 keep 0.4 and 0.8.
    EXPECT_EQ(film.gridTable[i].im, i >= 1 && i <= 3 ? 0.25 : before[static_cast<std::size_t>(i)].im) << i;
  }
}

TEST_F(OptConstDlgTest, SmoothingKeepsAQuadraticAndRevertRestoresOnce) {
  GiveGrid();
  // Raises the entry at 6000 from 5.0 to about 5.3. The copy below is taken afterwards, so the
  // revert has to bring the spike back too.
  film.gridTable[2].re += 0.3;  // a spike on the parabola
  std::vector<Complex> before(film.gridTable, film.gridTable + 5);
  script.Dialog([&](const DialogRequest& r) {
    SelectRows(r, 0, 4);
    Click(r, 213);
    EXPECT_TRUE(Enabled(r, 214));
    Click(r, 214);
    // There is a single level of undo: reverting uses it up and disables the button.
    EXPECT_FALSE(Enabled(r, 214));
    Click(r, IDCANCEL);
  });
  script.Dialog([&](const DialogRequest& r) {
    // The defaults of 10 points and order 3 appear because SetUp reset the dialog's remembered
    // settings.
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 101), "10");
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 102), "3");
    platform::SetDlgItemText(r.dialog, 101, "3");
    platform::SetDlgItemText(r.dialog, 102, "5");
    Click(r, IDOK);
  });
  ModelOptConstDialog(nullptr);
  EXPECT_EQ(OptConstSmoothing.points, 3);
  // A polynomial through 3 points can have order 2 at most, so the entered 5 is lowered to 2
  // before it is stored.
  EXPECT_EQ(OptConstSmoothing.order, 2);  // below the number of points
  for (int i = 0; i < 5; ++i) {
    // Equality is exact because the revert must restore the saved numbers, not recompute them.
    EXPECT_EQ(film.gridTable[i].re, before[static_cast<std::size_t>(i)].re) << i;
    EXPECT_EQ(film.gridTable[i].im, before[static_cast<std::size_t>(i)].im) << i;
  }
}

TEST_F(OptConstDlgTest, ASecondOrderFitThroughThreePointsReproducesAParabola) {
  GiveGrid();
  std::vector<Complex> before(film.gridTable, film.gridTable + 5);
  script.Dialog([&](const DialogRequest& r) {
    SelectRows(r, 0, 4);
    Click(r, 213);
    Click(r, IDCANCEL);
  });
  script.Dialog([&](const DialogRequest& r) {
    platform::SetDlgItemText(r.dialog, 101, "3");
    platform::SetDlgItemText(r.dialog, 102, "2");
    Click(r, IDOK);
  });
  ModelOptConstDialog(nullptr);
  for (int i = 0; i < 5; ++i) {
    // With as many coefficients as points the fit passes through the points. The tolerance covers
    // the rounding of the fit's arithmetic; the second values lie on a straight line, which a
    // parabola also covers.
    EXPECT_NEAR(film.gridTable[i].re, before[static_cast<std::size_t>(i)].re, 1e-12) << i;
    EXPECT_NEAR(film.gridTable[i].im, before[static_cast<std::size_t>(i)].im, 1e-12) << i;
  }
}

TEST_F(OptConstDlgTest, ClipboardTextsListTheSelectedWavelengths) {
  // Two of the five wavelengths stay selected, so both texts have two data rows.
  CalcCx().WavelengthGrid.selected = {0, 1, 1, 0, 0};
  OptConstToClipboard();
  EXPECT_EQ(platform::GetClipboardText(),
            "Optical Constants for: film\r\n\r\n\xC5\te1\te2\r\n5000\t2.04\t0.02\r\n6000\t2.0278\t0.016667");
  // This form puts the given heading in front and writes nine significant digits where the other
  // writes five: 2 + 1e6 / 6000^2 becomes 2.02777778 instead of 2.0278.
  CopyOptConstToClipboard(&film, "head");
  EXPECT_EQ(platform::GetClipboardText(), "head\r\n5000\t2.04\t0.02\r\n6000\t2.02777778\t0.0166666667");
  // With no layer to list, the clipboard receives an empty text. The earlier text is gone, yet the
  // text format is still present.
  Models[0].layerCount = 0;
  OptConstToClipboard();
  EXPECT_EQ(platform::GetClipboardText(), "");
  EXPECT_TRUE(platform::IsClipboardFormatAvailable(platform::ClipboardFormat::kText));
}

TEST_F(OptConstDlgTest, LayerValuesByNumberAreOneOutsideTheStack) {
  const Complex eps = LayerEpsByIndex(CalcCx(), 1, 5000.0);
  EXPECT_DOUBLE_EQ(eps.re, 2.04);
  const Complex n = LayerNByIndex(CalcCx(), 0, 5000.0);
  // The real part of n squared is re^2 - im^2, so this checks the index against the substrate's 15
  // without depending on the sign of im.
  EXPECT_NEAR(n.re * n.re - n.im * n.im, 15.0, 1e-12);
  // Number 2 equals the layer count and is the first one past the stack; it reads as 1, as does -1
  // below.
  EXPECT_EQ(LayerEpsByIndex(CalcCx(), 2, 5000.0).re, 1.0);
  EXPECT_EQ(LayerNByIndex(CalcCx(), -1, 5000.0).im, 0.0);
}

}  // namespace

namespace {

TEST_F(OptConstDlgTest, TheGraphDrawsBothCurvesAndTheLegend) {
  script.Dialog([&](const DialogRequest& r) {
    platform::InvalidateRect(r.dialog, nullptr, true);
    // Paints at once. Without it the invalidated area would still be waiting for a paint message
    // when the contents are read.
    platform::UpdateWindow(r.dialog);
    const platform::draw::DisplayList list = platform::WindowContents(r.dialog);
    int red = 0, green = 0;
    bool legend = false;
    for (const auto& op : list.ops) {
      // One point per grid wavelength marks a curve; lines with other point counts, such as axes
      // or frames, are skipped.
      if (op.kind == platform::draw::OpKind::kPolyline && op.points.size() == 5) {
        if (op.pen.color == platform::RGB(255, 0, 0)) ++red;
        if (op.pen.color == platform::RGB(0, 255, 0)) ++green;
      }
      // A find from the back limited to position 0 is a starts-with test, so the numbers after the
      // label do not matter.
      if (op.kind == platform::draw::OpKind::kText && op.text->text.rfind("e1   min=", 0) == 0)
        legend = true;
    }
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 1);
    EXPECT_TRUE(legend);
    Click(r, IDCANCEL);
  });
  ModelOptConstDialog(nullptr);
}

}  // namespace
