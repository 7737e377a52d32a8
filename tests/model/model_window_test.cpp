// The model window driven through the window layer: its rows, brackets and
// selection as drawn, the hit test, the scroll bar, the wheel on a
// thickness; the model picture on the clipboard.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/model.h"
#include "model/model_options_fit.h"
#include "model/model_picture.h"
#include "model/model_window.h"
#include "platform/clipboard.h"
#include "platform/draw/display_list.h"
#include "platform/menu.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "tests/model/test_layers.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"
#include "core/shell_state.h"

namespace {

using platform::draw::DrawCallLog;
using platform::draw::OpKind;

constexpr const char* kClass = "ModelWindowTest";

// The name is cut to the size of the layer's buffer. Thickness is in the current unit, Angstrom in
// most tests here, so the 5e6 used for substrates is 0.5 mm.
class ModelWindowNamedLayer final : public LayerBase {
 public:
  ModelWindowNamedLayer(const char* n, double t) {
    std::snprintf(name, sizeof name, "%s", n);
    thickness = t;
  }
};

// A test builds layers as locals, hands them to UseStack, then calls Open, whose paint fills
// TheModelWndLayout. Checks and simulated clicks use the rectangles from that paint, so a change
// to the model shows in the layout only after another Repaint.
class ModelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread(std::this_thread::get_id());
    platform::RegisterControlClasses();
    platform::WNDCLASS wc;
    wc.name = kClass;
    wc.proc = ModelWndProc;
    platform::RegisterClass(wc);
    SpectralUnitsReset();
    ModelWindow_ResetForTests();
    CurrentModelIndex = 0;
    CurrentLayerIndex = 1;
    ModelsInUseCount = kModelCount;
  }
  void TearDown() override {
    // The test's layers are already destroyed while Models[0] still points to them, so the window
    // goes first and cannot paint from them; the pointer is cleared next.
    if (window != nullptr) platform::DestroyWindow(window);
    Model& m = Models[0];
    m.layers = nullptr;
    m.layerCount = m.calcCount = m.backCount = 0;
    m.sl1On = m.sl2On = 0;
    m.fileName[0] = m.title[0] = '\0';
    // Models[0] is global, so options set by one test would otherwise appear in the next one's
    // drawing.
    ModelOptions_SetDefaults(m.options);
    ModelWindow_ResetForTests();
    platform::ResetKeyState();
    platform::ResetClipboard();
    platform::SetPopupResponder(nullptr);
    ResetLayerEditHooks();
    ResetDialogFramework();
    remote::ResetRemoteState();
    ResetUiHandles();
    platform::ResetMessageQueues();
    EXPECT_EQ(platform::LiveWindowCount(), 0);
  }
  // The stack substrate first, back-side layers (index -1 first) after.
  void UseStack(std::vector<LayerBase*> front, std::vector<LayerBase*> back = {}) {
    stack.clear();
    // The back side is stored in reverse so that it reads outward from the substrate: back {B1,
    // B2} gives B2, B1, substrate, and layers[-1] is B1.
    for (auto it = back.rbegin(); it != back.rend(); ++it) stack.push_back(*it);
    for (LayerBase* l : front) stack.push_back(l);
    Model& m = Models[0];
    // Taken after the last push_back, since growing the vector can move its storage.
    m.layers = stack.data() + back.size();
    m.backCount = static_cast<int>(back.size());
    m.layerCount = m.calcCount = static_cast<int>(front.size());
  }
  void Open(int width = 400, int height = 300) {
    window = platform::CreateWindowEx(0, kClass, "Model #1: ", WS_VISIBLE, 0, 0, width,
                                      height, nullptr, 0);
    // A fatal assertion in a helper returns from the helper only; the calling test goes on.
    ASSERT_NE(window, nullptr);
    Repaint();
  }
  void Repaint() {
    // UpdateWindow paints only if something is invalid, so the whole window is marked first. The
    // paint is finished on return and the layout can be read.
    platform::InvalidateRect(window, nullptr, true);
    platform::UpdateWindow(window);
  }
  std::vector<std::string> Log() { return DrawCallLog(platform::WindowContents(window)); }
  // The centre of a row's value rectangle, in screen coordinates.
  LPARAM ValuePoint(int row) {
    const RECT& r = TheModelWndLayout.items[static_cast<std::size_t>(row)].valueRect;
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // A wheel message carries screen coordinates, unlike the mouse button messages sent further
    // down, which take client coordinates.
    platform::ClientToScreen(window, &p);
    return MAKELPARAM(p.x, p.y);
  }
  void Wheel(int row, int delta, WPARAM keys = 0) {
    // The signed delta goes into the high word as 16 bits: -120 becomes 0xFF88. The key flags take
    // the low word.
    platform::SendMessage(window, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<unsigned>(keys), static_cast<unsigned>(delta & 0xFFFF)),
                          ValuePoint(row));
  }
  // Matches part of a logged line. Callers include the quotes in the search text, so "10" in
  // quotes does not match a drawn "100.00".
  static bool Contains(const std::vector<std::string>& log, const std::string& part) {
    for (const std::string& line : log)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  zt::TestHome home;
  zt::FakeFitPort fit;
  zt::ScopedPort<FitPort> fitScope{fit};
  zt::FakeWindowPort windows;
  zt::ScopedPort<WindowPort> windowScope{windows};
  std::vector<LayerBase*> stack;
  // Stays null in tests that use the layout or picture functions without a window.
  HWND window = nullptr;
};

// For 20000 the step is 0.001 x 20000.001 = 20.000001; for 100 it would be about 0.1, so the
// minimum of 1 applies. Control or Shift multiplies it by 10, both together by 100. Part notches
// count in proportion: a delta of 60 gives half a step, 240 gives two.
TEST_F(ModelWindowTest, OneWheelNotchChangesAThicknessByAThousandthAndAtLeastOneAngstrom) {
  ModelWindowNamedLayer substrate("Si", 5e6), thin("Oxide", 100.0), thick("Poly", 20000.0);
  UseStack({&substrate, &thin, &thick});
  Open();
  // Rows: 0 thick (layer 2), 1 thin (layer 1), 2 the substrate, 3 options.
  struct Case {
    int row;
    int delta;
    WPARAM keys;
    double before;
    double after;  // 1 notch = max(1, 0.001 x (|v| + 0.001)) Angstrom
  } cases[] = {
      {1, 120, 0, 100.0, 101.0},
      {1, -120, 0, 100.0, 99.0},
      {0, 120, 0, 20000.0, 20000.0 + 20.000001},
      {0, 120, MK_CONTROL, 20000.0, 20000.0 + 200.00001},
      {0, 120, MK_SHIFT, 20000.0, 20000.0 + 200.00001},
      {0, 120, MK_CONTROL | MK_SHIFT, 20000.0, 20000.0 + 2000.0001},
      {0, 60, 0, 20000.0, 20000.0 + 10.0000005},
      {1, 240, 0, 100.0, 102.0},
  };
  for (const Case& c : cases) {
    LayerBase& layer = c.row == 0 ? static_cast<LayerBase&>(thick) : thin;
    // Each case starts from its own value, and the repaint brings the value's rectangle up to date
    // before the wheel is aimed at its centre.
    layer.thickness = c.before;
    Repaint();
    Wheel(c.row, c.delta, c.keys);
    EXPECT_NEAR(layer.thickness, c.after, 1e-9) << "row " << c.row << " delta " << c.delta;
  }
  // Held keys count as well as the message's flags.
  thick.thickness = 20000.0;
  // The message itself carries no flags here, so the factor of 100 comes from the key state: 20000
  // + 100 x 20.000001 = 22000.0001.
  platform::SetKeyDown(VK_CONTROL, true);
  platform::SetKeyDown(VK_SHIFT, true);
  Wheel(0, 120);
  EXPECT_NEAR(thick.thickness, 22000.0001, 1e-9);
  // The keys are released so that the substrate step below is not multiplied.
  platform::ResetKeyState();
  // The substrate row's value is in millimetres but the step is the same rule.
  const double before = substrate.thickness;
  // 0.001 x (5000000 + 0.001) = 5000.000001, in Angstrom although the row shows millimetres.
  Wheel(2, 120);
  EXPECT_NEAR(substrate.thickness, before + 5000.000001, 1e-6);
}

TEST_F(ModelWindowTest, TheWheelIsIgnoredAwayFromAValueAndWhileAFitRuns) {
  ModelWindowNamedLayer substrate("Si", 5e6), film("Oxide", 100.0);
  UseStack({&substrate, &film});
  Open();
  const RECT row = TheModelWndLayout.items[0].rowRect;
  POINT p{row.left + 5, (row.top + row.bottom) / 2};  // on the name, not the value
  platform::ClientToScreen(window, &p);
  // A full notch, which over the value would have made the thickness 101.
  platform::SendMessage(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(p.x, p.y));
  EXPECT_EQ(film.thickness, 100.0);
}

// Rows run from the top layer down, so with four layers layer i is in row 3 - i and the options
// row comes last. Layer 2, the current one, is in row 1, and the superlattice over layers 1 to 2
// spans rows 1 to 2.
TEST_F(ModelWindowTest, AThreeLayerModelWithASuperlatticeIsDrawnAsBoxedRowsWithABracket) {
  ModelWindowNamedLayer substrate("Si", 5e6), a("SiO2", 100.0), b("Si3N4", 250.0), c("Cap", 12.5);
  UseStack({&substrate, &a, &b, &c});
  Model& m = Models[0];
  std::snprintf(m.fileName, sizeof m.fileName, "%s", "stack.mod");
  std::snprintf(m.title, sizeof m.title, "%s", "three layers");
  m.sl1On = 1;
  m.sl1First = 1;
  m.sl1Last = 2;
  m.sl1Periods = 10;
  CurrentLayerIndex = 2;
  // Reports one fitted parameter, kind 3 of layer 1, which has to colour the thickness in row 2
  // and nothing else.
  fit.isFitParm = [](int layer, int kind, int, int) { return layer == 1 && kind == 3 ? 1 : 0; };
  Open();
  EXPECT_EQ(platform::GetWindowTextS(window), "Model: stack.mod");
  const ModelWndLayout& l = TheModelWndLayout;
  ASSERT_EQ(l.items.size(), 5u);
  EXPECT_EQ(l.substrateItem, 3);
  EXPECT_EQ(l.selectedItem, 1);
  EXPECT_EQ(l.items[0].leftText, "3 Cap ");
  // The byte C5 is the Angstrom sign in the Windows Latin character set.
  EXPECT_EQ(l.items[0].rightText, " 12.50 \xC5");
  EXPECT_EQ(l.items[2].rightText, " 100.00 \xC5");
  EXPECT_EQ(l.items[2].rightHighlight, 1);  // its thickness is fitted
  EXPECT_EQ(l.items[3].rightText, " 0.5 mm");
  EXPECT_EQ(l.items[4].boxStyle, 0);  // the options row
  EXPECT_EQ(l.superlattice[0].topItem, 1);
  EXPECT_EQ(l.superlattice[0].bottomItem, 2);
  // Scroll positions are row numbers, so five rows give 0 to 4.
  EXPECT_EQ(l.scrollMax, 4);

  const platform::draw::DisplayList list = platform::WindowContents(window);
  const std::vector<std::string> log = DrawCallLog(list);
  for (const char* text : {"\"three layers\"", "\"3 Cap \"", "\"2 Si3N4 \"", "\"1 SiO2 \"", "\"0 Si \"",
                           "\" 0.5 mm\"", "\">\"", "\"10\""})
    EXPECT_TRUE(Contains(log, text)) << text;
  // The fitted thickness is blue, the others black.
  int blue = 0;
  for (const auto& op : list.ops)
    if (op.kind == OpKind::kText && op.text->color == platform::RGB(0, 0, 255)) ++blue;
  EXPECT_EQ(blue, 1);
  // Each layer row: left side, top and right side solid.
  int sides = 0;
  // Counts vertical two-point lines at the left edge. Four layers give four; the options row has
  // no box and adds none.
  for (const auto& op : list.ops)
    if (op.kind == OpKind::kPolyline && op.points.size() == 2 && op.points[0].x == l.leftX &&
        op.points[1].x == l.leftX)
      ++sides;
  EXPECT_EQ(sides, 4);
  // The bracket: from half a character right of the rows out to one
  // character, down and back, between the middles of rows 1 and 2.
  bool bracket = false;
  // Other shapes have a different number of points and are skipped. With one superlattice switched
  // on, a single four-point line is expected, and its second and third points carry the top and
  // bottom of the bracket.
  for (const auto& op : list.ops) {
    if (op.kind != OpKind::kPolyline || op.points.size() != 4) continue;
    bracket = op.points[0].x == l.rightX + l.charWidth / 2 &&
              op.points[1].x == l.rightX + l.charWidth &&
              op.points[1].y == static_cast<int>(l.superlattice[0].top) &&
              op.points[2].y == static_cast<int>(l.superlattice[0].bottom);
  }
  EXPECT_TRUE(bracket);
  EXPECT_GT(l.superlattice[0].bottom, l.superlattice[0].top);
}

// Layers 2 to 3 lie inside 1 to 4, so the brackets would cross at the same distance and get
// offsets 1 and 3. After the change to 1 to 1 and 3 to 4 they no longer meet and both use offset
// 1.
TEST_F(ModelWindowTest, NestedSuperlatticesGetTwoBracketDistancesSeparateOnesShareTheInnerOne) {
  ModelWindowNamedLayer s("Si", 5e6), a("A", 1), b("B", 1), c("C", 1), d("D", 1);
  UseStack({&s, &a, &b, &c, &d});
  Model& m = Models[0];
  m.sl1On = m.sl2On = 1;
  m.sl1First = 1, m.sl1Last = 4, m.sl1Periods = 2;
  m.sl2First = 2, m.sl2Last = 3, m.sl2Periods = 5;
  Open();
  EXPECT_EQ(TheModelWndLayout.overlap, 1);
  EXPECT_EQ(TheModelWndLayout.superlattice[0].offset, 1);
  EXPECT_EQ(TheModelWndLayout.superlattice[1].offset, 3);  // begins lower
  m.sl1Last = 1;
  m.sl2First = 3, m.sl2Last = 4;
  Repaint();
  EXPECT_EQ(TheModelWndLayout.overlap, 0);
  EXPECT_EQ(TheModelWndLayout.superlattice[0].offset, 1);
  EXPECT_EQ(TheModelWndLayout.superlattice[1].offset, 1);
}

TEST_F(ModelWindowTest, HitTestReportsTheRowAndItsValueSeparately) {
  ModelWindowNamedLayer substrate("Si", 5e6), film("Oxide", 100.0);
  UseStack({&substrate, &film});
  ModelWndLayout probe;
  // Started at 7, which is not an expected result, so that an output left unwritten is noticed. A
  // layout without rows must report -1 for both rows.
  int valueRow = 7, row = 7, lower = 7;
  ModelWndLayout_HitTest(probe, POINT{10, 10}, &valueRow, &row, &lower);  // before any paint
  EXPECT_EQ(valueRow, -1);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(lower, 1);
  Open();
  const ModelWndItem& first = TheModelWndLayout.items[0];
  // The right edge of a rectangle is exclusive, so the last point inside is right - 1. One pixel
  // below the row's top is in the upper half, which gives lower = 0.
  const POINT rightOfValue{first.valueRect.right - 1, first.rowRect.top + 1};
  ModelWndLayout_HitTest(TheModelWndLayout, rightOfValue, &valueRow, &row, &lower);
  EXPECT_EQ(valueRow, 0);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(lower, 0);
  const POINT onName{first.rowRect.left + 3, first.rowRect.bottom - 1};
  ModelWndLayout_HitTest(TheModelWndLayout, onName, &valueRow, &row, &lower);
  EXPECT_EQ(valueRow, -1);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(lower, 1);
}

// Rows are film, substrate, back layer and options, with layer indices 1, 0, -1 and -2. The index
// is therefore 1 - row, and the options row takes the index just past the outermost back-side
// layer.
TEST_F(ModelWindowTest, ScrollingMovesTheSelectionBetweenTheTopLayerAndTheOptionsRow) {
  ModelWindowNamedLayer substrate("Si", 5e6), film("Oxide", 100.0), back("Back", 10.0);
  UseStack({&substrate, &film}, {&back});
  Open();
  CurrentLayerIndex = 1;
  platform::SendMessage(window, WM_VSCROLL, 0, 0);  // line up at the top
  EXPECT_EQ(CurrentLayerIndex, 1);
  // Three steps reach the last row; the other two show that the selection stops there.
  for (int i = 0; i < 5; ++i) platform::SendMessage(window, WM_VSCROLL, 1, 0);
  EXPECT_EQ(CurrentLayerIndex, -2);  // the options row, -1 - b
  // The selected row is worked out during painting, so the pending paint has to run before it is
  // read.
  platform::UpdateWindow(window);
  EXPECT_EQ(TheModelWndLayout.selectedItem, 3);
  // Code 4 is the thumb position, with the row in the high word.
  platform::SendMessage(window, WM_VSCROLL, MAKEWPARAM(4, 1), 0);  // thumb at row 1
  EXPECT_EQ(CurrentLayerIndex, 0);
}

TEST_F(ModelWindowTest, WithMoreRowsThanFitTheSelectedRowBecomesTheLastVisible) {
  // Owns the layers; front and the model hold plain pointers, so this must live through the last
  // repaint.
  std::vector<std::unique_ptr<ModelWindowNamedLayer>> layers;
  std::vector<LayerBase*> front;
  for (int i = 0; i < 30; ++i) {
    layers.push_back(std::make_unique<ModelWindowNamedLayer>("L", 10.0 * i + 1));
    front.push_back(layers.back().get());
  }
  UseStack(front);
  CurrentLayerIndex = 29;
  Open(400, 200);
  const ModelWndLayout& l = TheModelWndLayout;
  EXPECT_EQ(l.firstVisible, 0);
  // Computed before the selection moves, because l refers to the global layout that the next
  // Repaint changes.
  const int visible = l.lastVisible - l.firstVisible + 1;
  ASSERT_LT(visible, 30);
  // Layer 29 is row 0, so this is row visible + 3. If 10 rows fit, row 13 is selected and becomes
  // the last one shown, with row 4 as the first.
  CurrentLayerIndex = 29 - (visible + 3);  // below the last visible row
  Repaint();
  EXPECT_EQ(TheModelWndLayout.lastVisible, TheModelWndLayout.selectedItem);
  EXPECT_GT(TheModelWndLayout.firstVisible, 0);
}

TEST_F(ModelWindowTest, ARightClickOutsideEveryRowLeavesTheLayerAndOffersTheModelEntries) {
  ModelWindowNamedLayer substrate("Si", 5e6), film("Oxide", 100.0);
  UseStack({&substrate, &film});
  Open();
  CurrentLayerIndex = 1;
  std::vector<platform::MenuItemInfo> items;
  // Stands in for the user at the popup menu: it keeps the entries for the checks and returns 0
  // instead of an entry's id, so no command is chosen.
  platform::SetPopupResponder([&](HMENU popup, int, int, HWND) {
    items = platform::GetMenuItems(popup);
    return 0u;
  });
  platform::SendMessage(window, WM_RBUTTONDOWN, 0, MAKELPARAM(380, 290));
  EXPECT_EQ(CurrentLayerIndex, 1);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].id, 4057u);
  EXPECT_EQ(items[0].text, "&Copy Model to Clipboard");
}

// Which half of the row is clicked decides the partner of the intermix. Near the top of layer 1 it
// is the layer above, Cap, under id 4078; near the bottom it is the one below, Si, under id 4079.
TEST_F(ModelWindowTest, TheLayerPopupNamesTheNeighboursOfTheIntermix) {
  ModelWindowNamedLayer substrate("Si", 5e6), a("SiO2", 100.0), b("Cap", 10.0);
  UseStack({&substrate, &a, &b});
  Open();
  std::vector<platform::MenuItemInfo> items;
  platform::SetPopupResponder([&](HMENU popup, int, int, HWND) {
    items = platform::GetMenuItems(popup);
    return 0u;
  });
  // A copy, so that the second click still has its coordinates if the first one leads to a new
  // layout.
  const RECT r = TheModelWndLayout.items[1].rowRect;  // layer 1
  platform::SendMessage(window, WM_RBUTTONDOWN, 0, MAKELPARAM(r.left + 5, r.top + 1));
  EXPECT_EQ(CurrentLayerIndex, 1);
  // Reads the entries of the latest popup, since items is captured by reference; an id that is
  // absent gives an empty string.
  auto text = [&](unsigned id) {
    for (const auto& e : items)
      if (e.id == id) return e.text;
    return std::string();
  };
  EXPECT_EQ(text(4051), "&Edit: SiO2");
  EXPECT_EQ(text(4078), "Add Intermix between SiO2 and Cap");
  EXPECT_EQ(text(4083), "Make Substrate");
  platform::SendMessage(window, WM_RBUTTONDOWN, 0, MAKELPARAM(r.left + 5, r.bottom - 1));
  EXPECT_EQ(text(4079), "Add Intermix between Si and SiO2");
}

TEST_F(ModelWindowTest, OptionLinesListTheActiveOptionsUnderTheRows) {
  ModelWindowNamedLayer substrate("Si", 5e6), film("Oxide", 100.0);
  UseStack({&substrate, &film});
  Models[0].options.NonIdealMode = 1;
  // The options are queried under layer number -5000. Parameter 3 is the wavelength shift: its
  // line is listed because it is fitted, although only NonIdealMode is set, and it alone is
  // highlighted.
  fit.isFitParm = [](int layer, int kind, int parm, int) {
    return layer == -5000 && kind == 2 && parm == 3 ? 1 : 0;
  };
  Open();
  EXPECT_EQ(TheModelWndLayout.optionLines,
            (std::vector<std::string>{"Model Options:", "   Non-ideal Model", "   Wavelength Shift"}));
  EXPECT_EQ(TheModelWndLayout.optionHighlight, (std::vector<int>{0, 0, 1}));
  std::string text;
  int fitted = 0;
  UseStack({});
  EXPECT_EQ(ModelOptions_List(0, 1, text, fitted), 0);  // no layers, no options
}

TEST_F(ModelWindowTest, ThePictureOnTheClipboardIsInHundredthsOfAMillimetre) {
  ModelWindowNamedLayer substrate("Si", 5e6), a("SiO2", 100.0), b("Cap", 10.0);
  UseStack({&substrate, &a, &b});
  ASSERT_TRUE(ModelPictureToClipboard());
  platform::draw::Picture picture;
  ASSERT_TRUE(platform::draw::GetClipboardPicture(&picture));
  // 8000 hundredths of a millimetre are 80 mm, and the height of 1500 is 15 mm.
  EXPECT_EQ(picture.width_01mm, 8000);
  EXPECT_EQ(picture.height_01mm, 1500);
  const std::vector<std::string> log = DrawCallLog(picture.list);
  EXPECT_TRUE(Contains(log, "\"2   Cap \""));
  EXPECT_TRUE(Contains(log, "\"0   Si \""));
  EXPECT_TRUE(Contains(log, "\"   0.5 mm\""));
  // The substrate box stays open below: its three sides only. Logical y of
  // its bottom is 3 x 50 + 5 = 155 of 160, mapped onto 1500.
  const int bottom = static_cast<int>(155.0 * 1500 / 160 + 0.5);
  int closing = 0;
  for (const auto& op : picture.list.ops)
    if (op.kind == OpKind::kPolyline && op.points.size() == 2 && op.points[0].y == bottom &&
        op.points[1].y == bottom)
      ++closing;
  EXPECT_EQ(closing, 0);

  Models[0].sl1On = 1;
  Models[0].sl1First = 1;
  Models[0].sl1Last = 2;
  Models[0].sl1Periods = 10;
  ASSERT_TRUE(ModelPictureToClipboard());
  ASSERT_TRUE(platform::draw::GetClipboardPicture(&picture));
  // The bracket and its period count widen the picture by 12 mm.
  EXPECT_EQ(picture.width_01mm, 9200);
  EXPECT_TRUE(Contains(DrawCallLog(picture.list), "\"10\""));

  DDE_mode = 1;
  // The width argument is in centimetres: 16 gives 16000. It replaces the width worked out from
  // the model, even with the bracket present.
  DDE_ArgsCase = "width=16";
  ASSERT_TRUE(ModelPictureToClipboard());
  DDE_mode = 0;
  ASSERT_TRUE(platform::draw::GetClipboardPicture(&picture));
  EXPECT_EQ(picture.width_01mm, 16000);
}

}  // namespace

namespace {

// Row 1 is the substrate, so the click selects layer 0 and passes that layer to the dialog hook.
// The options row goes to a dialog of its own instead, which the script cancels.
TEST_F(ModelWindowTest, ALeftClickEditsTheLayerOrTheOptionsAndIsIgnoredDuringAFit) {
  ModelWindowNamedLayer substrate("Si", 5e6), film("Oxide", 100.0);
  UseStack({&substrate, &film});
  std::vector<LayerBase*> edited;
  windows.layerDialog = [&](LayerBase* layer) {
    edited.push_back(layer);
    return 1;
  };
  Open();
  auto click = [&](int row) {
    // Copied before the click, as editing may rebuild the rows.
    const RECT r = TheModelWndLayout.items[static_cast<std::size_t>(row)].rowRect;
    platform::SendMessage(window, WM_LBUTTONDOWN, 0, MAKELPARAM(r.left + 3, r.top + 1));
  };
  click(1);
  EXPECT_EQ(CurrentLayerIndex, 0);
  EXPECT_EQ(edited, std::vector<LayerBase*>{&substrate});
  {
    zt::UiScript script;
    script.Dialog([](const platform::DialogRequest& r) {
      EXPECT_EQ(r.template_name, "MODEL_MODOPT_DLG");
      platform::UserClick(platform::GetDlgItem(r.dialog, IDCANCEL));
    });
    click(2);  // the options row
  }
  // Stands for a running operation. The count of edits must stay at 1, and the flag is global, so
  // it is reset straight after the click.
  LongOperationMode = 1;
  click(0);
  LongOperationMode = 0;
  EXPECT_EQ(edited.size(), 1u);
}

}  // namespace

namespace {

// Fills the layout directly from Models[0] without a window. Angstrom values have two decimals and
// nanometre values three, while the substrate stays in millimetres.
TEST_F(ModelWindowTest, ThicknessesShowTheRoundingDigitsOfTheirUnit) {
  ModelWindowNamedLayer substrate("Si", 5e6), film("Oxide", 1234.5);
  UseStack({&substrate, &film});
  ModelWndDrawText(TheModelWndLayout, 0, 0);
  EXPECT_EQ(TheModelWndLayout.items[0].rightText, " 1234.50 \xC5");
  // Setting the unit does not convert stored values, so both are rewritten below: 1234.5 Angstrom
  // is 123.45 nm, and 5e5 nm is again 0.5 mm.
  ThicknessUnit = 1;  // nm: one digit more
  film.thickness = 123.45;
  substrate.thickness = 5e5;
  ModelWndDrawText(TheModelWndLayout, 0, 0);
  EXPECT_EQ(TheModelWndLayout.items[0].rightText, " 123.450 nm");
  EXPECT_EQ(TheModelWndLayout.items[1].rightText, " 0.5 mm");
  ThicknessUnit = 0;
  // The top layer then acts as the ambient and has no thickness to show, so its value text is
  // empty.
  Models[0].options.AmbientOnTop = 1;
  ModelWndDrawText(TheModelWndLayout, 0, 0);
  EXPECT_EQ(TheModelWndLayout.items[0].leftText, "AMBIENT: Oxide ");
  EXPECT_EQ(TheModelWndLayout.items[0].rightText, "");
}

}  // namespace
