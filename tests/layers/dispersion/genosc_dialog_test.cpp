// The general oscillator dialog driven through the window layer: a table
// of cases with the user's clicks, keys and mouse messages in the graph
// (captions, typing into several rows, deleting rows with their fit flags,
// Shift-clicks, the range unit, the reference, the handles and their
// drags), the refusals of bad input, and a randomised session that must
// never fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/optics/calc_context.h"
#include "core/base_dialog.h"
#include "core/math_constants.h"
#include "core/ui_handles.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/genosc_layer.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "tests/layers/dispersion/genosc_dialog_env.h"
#include "tests/layers/dispersion/genosc_test_support.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_paths.h"

namespace {

// The fixture's members are public: the table's cases use them.
class GenOscDialog : public GenOscDialogEnv {
 public:
  // The slot is built empty first because Fresh() hands the new layer over through it.
  void SetUp() override {
    GenOscDialogEnv::SetUp();
    slot = std::make_unique<ModelZeroSlot>(nullptr);
    Fresh();
  }
  // The slot is let go before the layer that was put in it is deleted, and both go before the base
  // class resets the layer kinds and the dialog framework.
  void TearDown() override {
    slot.reset();
    delete layer;
    GenOscDialogEnv::TearDown();
    // Counted only after the base class has put the framework back, so a window that outlives even
    // that fails the test.
    EXPECT_EQ(platform::LiveWindowCount(), 0);
  }
  // A new layer in the model and an empty fit list.
  void Fresh() {
    // The fixture owns the layer. On the first call the pointer is still null, and deleting null
    // does nothing.
    delete layer;
    layer = new GenOscLayer();
    slot->Put(layer);
    fits.entries.clear();
    boxes.boxes.clear();
  }
  // Opens the dialog and runs the script in it.
  void Run(const std::function<void(HWND)>& script) {
    // The script runs inside DialogDisplay, while the dialog is open. An ASSERT that fails in it
    // leaves only the script, so the code after Run() still executes.
    platform::SetDialogResponder([&](const platform::DialogRequest& r) {
      EXPECT_EQ(r.template_name, "LAYER_GENOSC_DLG");
      script(r.dialog);
      return false;
    });
    DialogDisplay(layer);
    // The responder holds the script by reference, so it has to be taken away before Run()
    // returns.
    platform::SetDialogResponder(nullptr);
  }
  // Sets three parameters and leaves the type as appended, which the list shows as Lor. in a fresh
  // layer. Row 0 is the template, so the first row added here is row 1.
  void Lorentz(double a, double en, double br) {
    const int r = layer->GenOsc_AppendRow();
    layer->rows[r].parms[0] = a;
    layer->rows[r].parms[1] = en;
    layer->rows[r].parms[2] = br;
  }
  // Overwrites only the parameters given; the others keep what the appended row started with,
  // since the defaults of the new type are not loaded.
  void Row(int type, std::initializer_list<double> p) {
    const int r = layer->GenOsc_AppendRow();
    layer->rows[r].type = type;
    int k = 0;
    for (double v : p) layer->rows[r].parms[k++] = v;
  }
  // A fit parameter number is ten times the row plus the parameter's index: 22 is row 2's third
  // parameter (a width), 40 is row 4's first (an amplitude).
  bool Flagged(int parm) { return fits.IsFitParm(1, 1, parm, 0) != 0; }
  bool Saw(const std::string& text) const { return boxes.Saw(text); }

  // ---- the user's actions ----
  static HWND Item(HWND d, int id) { return platform::GetDlgItem(d, id); }
  static std::string Text(HWND d, int id) { return platform::GetDlgItemTextS(d, id); }
  static void Click(HWND d, int id) { platform::UserClick(Item(d, id)); }
  // UpdateWindow paints at once instead of waiting for the message queue, so the scale and the
  // handle set that At() and Handle() read are current when this returns.
  static void Paint(HWND d) {
    platform::InvalidateRect(d, nullptr, false);
    platform::UpdateWindow(d);
  }
  // SendMessage returns after the dialog has handled the message, so a script can check the result
  // on its next line.
  static void Mouse(HWND d, UINT msg, POINT p, WPARAM keys = 0) {
    platform::SendMessage(d, msg, keys,
                          MAKELPARAM(static_cast<unsigned>(p.x), static_cast<unsigned>(p.y)));
  }
  // Returns a reference to the live scale. A repaint may change it, so a case that needs the
  // values from before a drag copies them first.
  const GenOscGraphScale& G() const { return layer->dlg.scale; }
  // Energy and e2 to the nearest pixel; y is subtracted because pixels count downwards. With
  // lowest = 1 and 100 pixels per eV, E = 3 lies 200 pixels right of the left edge. Adding 0.5 and
  // truncating rounds correctly only for points right of and above the lower left corner.
  POINT At(double E, double e2) const {
    return {G().left + static_cast<int>((E - G().lowest) * G().pxPerEv + 0.5),
            G().bottom - static_cast<int>((e2 - G().e2Bottom) * G().pxPerE2 + 0.5)};
  }
  // The inverse of At() without its rounding. Expected values are taken from the pixel through
  // this, because the pixel can be up to half a pixel away from the energy asked for.
  double EOf(POINT p) const { return (p.x - G().left) / G().pxPerEv + G().lowest; }
  double E2Of(POINT p) const { return (G().bottom - p.y) / G().pxPerE2 + G().e2Bottom; }
  // Handle positions are stored as offsets from the graph's lower left corner with y upwards,
  // hence the plus for x and the minus for y.
  POINT Handle(int i) const {
    const GenOscHandle& h = layer->dlg.drawn.h[i];
    return {G().left + h.x, G().bottom - h.y};
  }
  // Grabs a handle and lets go after moving it by (dx, dy) pixels.
  void Drag(HWND d, int handle, int dx, int dy) {
    // Both ends are worked out before the first message, so a repaint during the drag cannot shift
    // the target.
    const POINT from = Handle(handle);
    const POINT to{from.x + dx, from.y + dy};
    Mouse(d, WM_LBUTTONDOWN, from, MK_LBUTTON);
    Mouse(d, WM_MOUSEMOVE, to, MK_LBUTTON);
    Mouse(d, WM_LBUTTONUP, to);
  }
  // The e2 of the whole layer, not of one row as GenOsc_RowE2 gives it. 12400 / E turns eV into
  // Angstrom: 3.1 eV is 4000.
  double LayerE2(double E) {
    Complex e{};
    layer->GetEpsilon(TheCalcContext, &e, 12400.0 / E);
    return e.im;
  }

  // Fresh() replaces this object, so a pointer or row reference taken from it must not be kept
  // from one case to the next.
  GenOscLayer* layer = nullptr;
  std::unique_ptr<ModelZeroSlot> slot;
  using ModelEnvTest::dialogs;
  using ModelEnvTest::fits;
  using ModelEnvTest::home;
};

// One scenario: setup fills a fresh layer, fit list or file choice before the dialog opens, and
// act then works the open dialog and checks it.
struct DialogCase {
  const char* name;
  std::function<void(GenOscDialog&)> setup;
  std::function<void(GenOscDialog&, HWND)> act;
};

// Returns its argument unchanged, so g and F(g) are the same fixture.
GenOscDialog& F(GenOscDialog& g) { return g; }

// LB_GETTEXT is not told the buffer's size, so 400 characters must be enough for the longest item.
// The zeroed buffer gives an empty string if nothing is written. Item 0 is the template and item i
// is row i.
std::string ListText(HWND d, int i) {
  char text[400] = {};
  platform::SendDlgItemMessage(d, 1131, LB_GETTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(text));
  return text;
}

const DialogCase kCases[] = {
    {"captions", [](GenOscDialog& g) { F(g).Lorentz(1, 3, 0.2); },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       EXPECT_EQ(f.Text(d, 3008), "&Add Oscillator");
       EXPECT_EQ(f.Text(d, 4004), "Osc Up");
       EXPECT_EQ(f.Text(d, 3006), "Osc Down");
       EXPECT_EQ(f.Text(d, 3020), "&Ref. Material");
       EXPECT_EQ(f.Text(d, 3019), "(none loaded)");
       EXPECT_EQ(f.Text(d, 3021), "&Fit to Ref.");
       EXPECT_EQ(f.Text(d, 3028), "Reset");
       // Reset stays disabled until a fit has been run; the fit test below sees it enabled.
       EXPECT_FALSE(platform::IsWindowEnabled(f.Item(d, 3028)));
       EXPECT_EQ(ListText(d, 0), "  New Osc: Lor.0, Amp=1 , En=3 , Br=0.2 ");
       EXPECT_EQ(ListText(d, 1), "*1: Lor.0, Amp=1 , En=3 , Br=0.2 ");
       // One button serves both purposes: it deletes while an oscillator is selected and adds
       // while the template item is.
       platform::UserSelect(f.Item(d, 1131), 1);
       EXPECT_EQ(f.Text(d, 3008), "De&lete Oscillator(s)");
       platform::UserSelect(f.Item(d, 1131), 0);
       EXPECT_EQ(f.Text(d, 3008), "&Add Oscillator");
     }},
    {"Amp typed with rows 2 and 5 selected",
     [](GenOscDialog& g) {
       // The energies run 2, 2.5, 3, 3.5, 4, so row 5 is the one listed with En=4.
       for (int i = 0; i < 5; ++i) F(g).Lorentz(1, 2 + 0.5 * i, 0.2);
     },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       platform::UserSelect(f.Item(d, 1131), 2);
       // The last argument adds row 5 to the selection instead of replacing row 2.
       platform::UserSelect(f.Item(d, 1131), 5, true);
       // Emptied first, so that the typed characters do not join on to the value already shown.
       platform::SetDlgItemText(d, 1300, "");
       platform::UserType(f.Item(d, 1300), "2");
       EXPECT_EQ(f.layer->rows[2].parms[0], 2.0);
       EXPECT_EQ(f.layer->rows[5].parms[0], 2.0);
       // The field now reads 2.5. The value was 2 a moment ago, so each piece of typing is applied
       // at once to both selected rows, and the loop checks that the other three keep 1.
       platform::UserType(f.Item(d, 1300), ".5");
       for (int r = 1; r <= 5; ++r)
         EXPECT_EQ(f.layer->rows[r].parms[0], r == 2 || r == 5 ? 2.5 : 1.0) << r;
       EXPECT_EQ(ListText(d, 5), "*5: Lor.0, Amp=2.5 , En=4 , Br=0.2 ");
     }},
    {"rows 2 and 3 of five deleted with their fit flags",
     [](GenOscDialog& g) {
       // The amplitude equals the row number, which tells the rows apart once they have moved.
       for (int i = 1; i <= 5; ++i) F(g).Lorentz(i, 3, 0.2);
       // The flags are row 2's width, row 4's amplitude and row 5's energy.
       g.fits.AddRemoveDefault(1, 1, 22, 0, 1);
       g.fits.AddRemoveDefault(1, 1, 40, 0, 1);
       g.fits.AddRemoveDefault(1, 1, 51, 0, 1);
     },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       // The F after a value marks a parameter that is being fitted.
       EXPECT_EQ(ListText(d, 4), "*4: Lor.0, Amp=4F, En=3 , Br=0.2 ");
       platform::UserSelect(f.Item(d, 1131), 2);
       platform::UserSelect(f.Item(d, 1131), 3, true);
       f.Click(d, 3008);
       EXPECT_EQ(f.layer->count, 3);
       // Rows 4 and 5 move down by two, and their flags with them: 40 becomes 20 and 51 becomes
       // 31. Flag 22 goes with its deleted row.
       EXPECT_EQ(f.layer->rows[2].parms[0], 4.0);
       EXPECT_EQ(f.layer->rows[3].parms[0], 5.0);
       EXPECT_TRUE(f.Flagged(20));
       EXPECT_TRUE(f.Flagged(31));
       EXPECT_FALSE(f.Flagged(22));
       EXPECT_FALSE(f.Flagged(40));
       EXPECT_FALSE(f.Flagged(51));
       // Three rows and the template item.
       EXPECT_EQ(platform::SendDlgItemMessage(d, 1131, LB_GETCOUNT, 0, 0), 4);
       EXPECT_EQ(ListText(d, 2), "*2: Lor.0, Amp=4F, En=3 , Br=0.2 ");
     }},
    {"Shift-click with a Pole template",
     [](GenOscDialog& g) {
       GenOscRow& t = F(g).layer->rows[0];
       // The type comes first because the defaults are filled in from the row's own type.
       t.type = 3;
       F(g).layer->GenOsc_SetOscDefaults(t);
       t.enabled = 0;
     },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       f.Paint(d);
       f.Mouse(d, WM_LBUTTONDOWN, f.At(3.0, 0.5), MK_LBUTTON | MK_SHIFT);
       EXPECT_TRUE(f.Saw("Unable to graphically add this type of oscillator."));
       EXPECT_EQ(f.layer->count, 0);
     }},
    {"eV to 1/cm", [](GenOscDialog&) {},
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       platform::UserSelect(f.Item(d, 13009), 1);
       // The default range of 1 to 6 eV in steps of 0.01, multiplied by 8064.5 per eV.
       EXPECT_NEAR(std::atof(f.Text(d, 13007).c_str()), 8064.5, 0.1);
       EXPECT_NEAR(std::atof(f.Text(d, 13008).c_str()), 48387.1, 1.0);  // five digits shown
       EXPECT_NEAR(std::atof(f.Text(d, 3001).c_str()), 80.645, 1e-3);
       EXPECT_EQ(f.layer->graphUnit, 1);
       // The stored range stays in eV whichever unit the fields show.
       EXPECT_NEAR(f.layer->graphRange[2], 0.01, 1e-12);
       f.Paint(d);  // read back unchanged: the range keeps its digits
       EXPECT_NEAR(f.layer->graphRange[1], 6.0, 1e-12);
     }},
    {"a reference of 20000-250000 Angstrom",
     [](GenOscDialog& g) {
       const std::string path = F(g).home.file("far.mat");
       zt::WriteFileBytes(path, "far infrared\nangstroms\nNK\n20000 3.0 0.1\n250000 3.5 0.2\n");
       // The answer for the file chooser is set up before the dialog opens; the click on 3020 uses
       // it.
       F(g).dialogs.Choose(path);
     },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       f.Click(d, 3020);
       ASSERT_NE(f.layer->reference, nullptr);
       EXPECT_EQ(f.Text(d, 3019), "far");
       // Loading this far-infrared file also switches the graph to 1/cm.
       EXPECT_EQ(f.layer->graphUnit, 1);
       EXPECT_LE(f.layer->graphRange[2], 0.0003225806451612903);
       // The range follows the file's ends, and the longest wavelength gives the lowest energy:
       // 12400 / 250000 = 0.0496 and 12400 / 20000 = 0.62.
       EXPECT_NEAR(f.layer->graphRange[0], 0.0496, 1e-12);
       EXPECT_NEAR(f.layer->graphRange[1], 0.62, 1e-12);
       f.Paint(d);
       EXPECT_LE(f.layer->graphRange[2], 0.0003225806451612903);
     }},
    {"Lorentz handles at half height, h2 dragged",
     [](GenOscDialog& g) {
       F(g).Lorentz(1, 3, 0.2);
       F(g).Lorentz(2.5, 5.5, 0.2);  // room above the first peak
     },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       platform::UserSelect(f.Item(d, 1131), 1);
       f.Paint(d);
       const GenOscHandleSet& h = f.layer->dlg.drawn;
       ASSERT_EQ(h.count, 4);
       // The two width handles sit half a width either side of the peak, 3 + 0.1 and 3 - 0.1, at
       // half of its height of 1.
       EXPECT_NEAR(h.h[2].E, 3.1, 1e-12);
       EXPECT_NEAR(h.h[3].E, 2.9, 1e-12);
       EXPECT_NEAR(h.h[2].e2, 0.5, 1e-12);
       EXPECT_NEAR(h.h[3].e2, 0.5, 1e-12);
       const double pxPerEv = f.G().pxPerEv;
       // A mouse moves by whole pixels, so the expected width below is computed from the rounded
       // dx and not from 0.05.
       const int dx = static_cast<int>(std::lround(0.05 * pxPerEv));
       f.Drag(d, 2, dx, 0);
       const GenOscRow& r = f.layer->rows[1];
       // The handle marks half the width, so the width grows by twice the distance moved, about
       // 0.2 to 0.3 here, while the peak keeps its height.
       EXPECT_NEAR(r.parms[2], 0.2 + 2.0 * dx / pxPerEv, 1e-12);
       EXPECT_NEAR(f.layer->GenOsc_RowE2(r, 3.0), 1.0, 1e-12);
     }},
    {"h0 dragged up and right",
     [](GenOscDialog& g) {
       F(g).Lorentz(1, 3, 0.2);
       F(g).Lorentz(2.5, 5.5, 0.2);
     },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       platform::UserSelect(f.Item(d, 1131), 1);
       f.Paint(d);
       const GenOscGraphScale g0 = f.G();  // the repaint after the drag rescales
       const int dx = static_cast<int>(std::lround(0.1 * g0.pxPerEv));
       const int dy = static_cast<int>(std::lround(0.5 * g0.pxPerE2));
       // Up on the graph is a smaller pixel y, hence -dy.
       f.Drag(d, 0, dx, -dy);
       const GenOscRow& r = f.layer->rows[1];
       EXPECT_NEAR(r.parms[1], 3.0 + dx / g0.pxPerEv, 1e-12);
       EXPECT_NEAR(f.layer->GenOsc_RowE2(r, r.parms[1]), 1.0 + dy / g0.pxPerE2, 1e-12);
       // The row stays the only selection; the list shows its new values.
       EXPECT_EQ(platform::SendDlgItemMessage(d, 1131, LB_GETSELCOUNT, 0, 0), 1);
       EXPECT_EQ(f.layer->dlg.currentRow, 1);
     }},
    {"Tauc-Lorentz gap handle stops below En",
     [](GenOscDialog& g) {
       F(g).Row(7, {20, 4, 0.5, 3.5});
     },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       platform::UserSelect(f.Item(d, 1131), 1);
       f.Paint(d);
       ASSERT_EQ(f.layer->dlg.drawn.count, 4);
       // Aims at 5 eV, well past En = 4; the gap is held 0.01 below En, at 3.99.
       f.Drag(d, 3, static_cast<int>(std::lround(1.5 * f.G().pxPerEv)), 0);
       EXPECT_DOUBLE_EQ(f.layer->rows[1].parms[3], 4.0 - 0.01);
     }},
    {"Drude row with negative e2 does not move",
     [](GenOscDialog& g) {
       F(g).Row(6, {-1, 0.2, 1});
     },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       platform::UserSelect(f.Item(d, 1131), 1);
       f.Paint(d);
       ASSERT_EQ(f.layer->dlg.drawn.count, 2);
       // Both handles are dragged, in opposite directions. The values are compared exactly, since
       // the row must not be written at all.
       f.Drag(d, 0, 10, -10);
       f.Drag(d, 1, -10, 10);
       EXPECT_EQ(f.layer->rows[1].parms[0], -1.0);
       EXPECT_EQ(f.layer->rows[1].parms[1], 0.2);
     }},
    {"handles drawn twice leave the overlay", [](GenOscDialog& g) { F(g).Lorentz(1, 3, 0.2); },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       platform::UserSelect(f.Item(d, 1131), 1);
       f.Paint(d);
       const auto before = platform::WindowOverlay(d);
       EXPECT_EQ(before.ops.size(), 6u);  // two lines and four squares
       // Drawing toggles: a second draw of the same set cancels the first. One extra draw
       // therefore alters the overlay and another restores it.
       f.layer->GenOsc_DrawHandles(f.layer->dlg.drawn, 1);
       EXPECT_NE(platform::WindowOverlay(d), before);
       f.layer->GenOsc_DrawHandles(f.layer->dlg.drawn, 1);
       EXPECT_EQ(platform::WindowOverlay(d), before);
       f.Paint(d);  // a paint takes its set away before drawing the new one
       EXPECT_EQ(platform::WindowOverlay(d), before);
       // With the template item selected there are no handles to show.
       platform::UserSelect(f.Item(d, 1131), 0);
       EXPECT_TRUE(platform::WindowOverlay(d).ops.empty());
     }},
    {"a Shift-click adds an oscillator through the point",
     [](GenOscDialog& g) { F(g).Lorentz(1, 3, 0.2); },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       f.Paint(d);
       // Seven tenths across and two fifths down: inside the graph, clear of the existing peak at
       // 3 eV.
       const POINT p{f.G().left + f.G().Width() * 7 / 10, f.G().top + f.G().Height() * 2 / 5};
       const double E = f.EOf(p), e2 = f.E2Of(p);  // before the repaint rescales
       f.Mouse(d, WM_LBUTTONDOWN, p, MK_LBUTTON | MK_SHIFT);
       ASSERT_EQ(f.layer->count, 2);
       EXPECT_NEAR(f.layer->rows[2].parms[1], E, 1e-12);
       // The curve through the point is the layer's total, so the new amplitude has to allow for
       // what row 1 already adds at that energy.
       EXPECT_NEAR(f.LayerE2(E), e2, 1e-9);
       EXPECT_EQ(f.layer->dlg.currentRow, 2);
     }},
    {"leaving the graph during a drag changes nothing",
     [](GenOscDialog& g) { F(g).Lorentz(1, 3, 0.2); },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       platform::UserSelect(f.Item(d, 1131), 1);
       f.Paint(d);
       const POINT from = f.Handle(2);
       f.Mouse(d, WM_LBUTTONDOWN, from, MK_LBUTTON);
       f.Mouse(d, WM_MOUSEMOVE, {from.x + 8, from.y}, MK_LBUTTON);
       EXPECT_EQ(f.layer->dlg.dragging, 1);
       // 30 pixels beyond the right edge. The button is also released out there, and the width
       // must still be exactly 0.2.
       const POINT away{f.G().right + 30, from.y};
       f.Mouse(d, WM_MOUSEMOVE, away, MK_LBUTTON);
       f.Mouse(d, WM_LBUTTONUP, away);
       EXPECT_EQ(f.layer->rows[1].parms[2], 0.2);
       EXPECT_EQ(f.layer->dlg.dragging, 0);
       // A double-click during a drag cancels it too.
       f.Mouse(d, WM_LBUTTONDOWN, f.Handle(2), MK_LBUTTON);
       f.Mouse(d, WM_MOUSEMOVE, {f.Handle(2).x + 8, f.Handle(2).y}, MK_LBUTTON);
       f.Mouse(d, WM_LBUTTONDBLCLK, {f.Handle(2).x + 8, f.Handle(2).y}, MK_LBUTTON);
       EXPECT_EQ(f.layer->rows[1].parms[2], 0.2);
     }},
    {"the status line follows the mouse", [](GenOscDialog&) {},
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       f.Paint(d);
       const POINT p = f.At(3.0, 0.5);
       f.Mouse(d, WM_MOUSEMOVE, p);
       char text[80];
       // Built from the pixel's own energy and e2, which rounding in At() moves slightly off 3.0
       // and 0.5.
       std::snprintf(text, sizeof text, "E=%.5feV, eps2=%.4g", f.EOf(p), f.E2Of(p));
       EXPECT_EQ(f.layer->dlg.status, text);
       f.Mouse(d, WM_MOUSEMOVE, {f.G().right + 40, p.y});
       EXPECT_EQ(f.layer->dlg.status, "");
     }},
    {"the 201st oscillator",
     [](GenOscDialog& g) {
       for (int i = 0; i < kGenOscMaxRows; ++i) F(g).Lorentz(1, 3, 0.2);
     },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       f.Click(d, 3008);
       EXPECT_TRUE(f.Saw("Maximum # of oscillators exceeded!"));
       EXPECT_EQ(f.layer->count, kGenOscMaxRows);
     }},
    {"a reference that does not load keeps the old one",
     [](GenOscDialog& g) {
       std::string name =
           zt::SourceDir() + "/tests/layers/dispersion/fixtures/genosc_two_lorentz.mat";
       F(g).layer->SetReference(LoadMaterialFile(name, 0));
       // No such file is written, so the load fails.
       F(g).dialogs.Choose(F(g).home.file("missing.mat"));
     },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       LayerBase* before = f.layer->reference;
       // Copied by value, to show that the failed load leaves the range exactly as it was.
       const double range[3] = {f.layer->graphRange[0], f.layer->graphRange[1],
                                f.layer->graphRange[2]};
       f.Click(d, 3020);
       EXPECT_EQ(f.layer->reference, before);
       EXPECT_EQ(f.Text(d, 3019), "genosc_two_lorentz");
       for (int i = 0; i < 3; ++i) EXPECT_EQ(f.layer->graphRange[i], range[i]);
     }},
    {"a step of 0 and a million-point grid", [](GenOscDialog&) {},
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       platform::SetDlgItemText(d, 3001, "0");
       // A step of 0 would never advance through the range; 1.0 is stored in its place.
       EXPECT_EQ(f.layer->graphRange[2], 1.0);
       platform::SetDlgItemText(d, 3001, "0.000005");
       // Over the default 1 to 6 eV the typed step would mean a million points; the stored 0.001
       // gives about five thousand.
       EXPECT_DOUBLE_EQ(f.layer->graphRange[2], 0.001);
     }},
    {"Osc Up and Osc Down move the row with its flags",
     [](GenOscDialog& g) {
       for (int i = 1; i <= 3; ++i) F(g).Lorentz(i, 3, 0.2);
       // Row 2's energy. The flag has to follow the row to 11 and later to 31.
       g.fits.AddRemoveDefault(1, 1, 21, 0, 1);
     },
     [](GenOscDialog& g, HWND d) {
       auto& f = F(g);
       platform::UserSelect(f.Item(d, 1131), 2);
       f.Click(d, 4004);
       EXPECT_EQ(f.layer->rows[1].parms[0], 2.0);
       EXPECT_TRUE(f.Flagged(11));
       EXPECT_EQ(f.layer->dlg.currentRow, 1);
       f.Click(d, 3006);
       // The second click moves the same row again because the selection travels with it, from 1
       // to 2 to 3.
       f.Click(d, 3006);
       EXPECT_EQ(f.layer->rows[3].parms[0], 2.0);
       EXPECT_TRUE(f.Flagged(31));
       // Row 3 is still selected, so this makes two, and the move is refused.
       platform::UserSelect(f.Item(d, 1131), 2, true);  // two rows selected
       f.Click(d, 4004);
       EXPECT_TRUE(f.Saw("Exactly one oscillator must be selected to perform move"));
     }},
};

TEST_F(GenOscDialog, CasesOfTheDialogAndItsGraph) {
  for (const DialogCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Drops the rows, fit flags and message boxes of the case before, so that no case depends on
    // the order of the table.
    Fresh();
    c.setup(*this);
    Run([&](HWND d) { c.act(*this, d); });
  }
}

TEST_F(GenOscDialog, FitToTheReferenceFromTheDialog) {
  std::string name = zt::SourceDir() + "/tests/layers/dispersion/fixtures/genosc_two_lorentz.mat";
  layer->SetReference(LoadMaterialFile(name, 0));
  layer->E1Offset = 1.2;
  // The starting amplitude is meant to change in the fit. Only parameter 10, this amplitude, is
  // flagged, which gives the nFit=1 in the message below.
  Lorentz(3.3, 2.5, 0.3);
  fits.AddRemoveDefault(1, 1, 10, 0, 1);
  Run([&](HWND d) {
    Click(d, 3021);
    EXPECT_EQ(Text(d, 3021), "&Fit to Ref.");
    EXPECT_TRUE(platform::IsWindowEnabled(Item(d, 3028)));
    EXPECT_NE(layer->rows[1].parms[0], 3.3);
    // rfind from position 0 tests for a prefix; the fitted digits after it are left open.
    EXPECT_EQ(ListText(d, 1).rfind("*1: Lor.0, Amp=", 0), 0u);
    Click(d, 3028);
    // Reset brings back the exact value from before the fit and then disables itself again.
    EXPECT_EQ(layer->rows[1].parms[0], 3.3);
    EXPECT_FALSE(platform::IsWindowEnabled(Item(d, 3028)));
  });
  ASSERT_FALSE(boxes.boxes.empty());
  // 501 is the number of points from 1 to 6 eV in steps of 0.01 with both ends counted.
  EXPECT_EQ(boxes.boxes[0].text.rfind("nFit=1, nData=501, MSE=", 0), 0u);
}

TEST_F(GenOscDialog, OpeningTurnsFitE1OnlyIntoFitBoth) {
  // Mode 2 fits e1 alone. Opening the dialog turns it into mode 1, which shows as a ticked box.
  layer->graphMode = 2;
  Run([&](HWND d) { EXPECT_EQ(platform::IsDlgButtonChecked(d, 3018), 1); });
  EXPECT_EQ(layer->graphMode, 1);
}

TEST_F(GenOscDialog, RandomClicksDragsAndKeysNeverFault) {
  // A fixed seed, so that a failing session can be run again.
  std::mt19937 rng(20261214);
  // Four different types, so that the random drags meet different sets of handles and parameters.
  Lorentz(1, 3, 0.2);
  Row(7, {20, 4, 0.5, 3.5});
  Row(21, {1, 2, 0.05, 2.5, 0.5, 0.5, 0});
  Row(6, {1, 0.2, 1});
  Run([&](HWND d) {
    // The reference and fit buttons, 3020 and 3021, are not in this list.
    const int controls[] = {3008, 4004, 3006, 3002, 1400, 1200, 1600, 3011,
                            236,  114,  3029, 3018, 3031, 3005, 3028};
    const int edits[] = {1300, 1100, 1500, 3010, 3012, 3022, 3023, 235, 113, 13007, 13008, 3001};
    // Besides plain numbers there are unfinished ones, an empty text, a huge value and nan, since
    // a user's typing passes through such states.
    const char* typed[] = {"1", "-", ".", "0", "7e", "3.5", "", "-2", "1e300", "nan"};
    for (int step = 0; step < 400; ++step) {
      const int what = static_cast<int>(rng() % 10);
      const GenOscGraphScale& g = G();
      // Points reach 20 pixels past each edge of the graph, so drags also start, pass and end
      // outside it. The added 40 keeps the divisor above zero even for a graph of no width.
      const POINT p{g.left - 20 + static_cast<int>(rng() % static_cast<unsigned>(g.Width() + 40)),
                    g.top - 20 + static_cast<int>(rng() % static_cast<unsigned>(g.Height() + 40))};
      switch (what) {
        case 0: Mouse(d, WM_LBUTTONDOWN, p, MK_LBUTTON | (rng() % 6 == 0 ? MK_SHIFT : 0)); break;
        case 1:
        // Shares the branch of case 1, which makes moves twice as likely as a press or a release.
        case 2: Mouse(d, WM_MOUSEMOVE, p, MK_LBUTTON); break;
        case 3: Mouse(d, WM_LBUTTONUP, p); break;
        case 4: Mouse(d, WM_LBUTTONDBLCLK, p, MK_LBUTTON); break;
        case 5: {
          const int n = static_cast<int>(platform::SendDlgItemMessage(d, 1131, LB_GETCOUNT, 0, 0));
          // An empty list would make the remainder below a division by zero.
          if (n > 0)
            platform::UserSelect(Item(d, 1131), static_cast<int>(rng() % static_cast<unsigned>(n)),
                                 rng() % 2 == 0);
          break;
        }
        case 6: Click(d, controls[rng() % (sizeof controls / sizeof controls[0])]); break;
        case 7: {
          const int id = edits[rng() % (sizeof edits / sizeof edits[0])];
          platform::SetDlgItemText(d, id, "");
          platform::UserType(Item(d, id), typed[rng() % 10]);
          break;
        }
        case 8:
          platform::UserSelect(Item(d, 13019), static_cast<int>(rng() % kGenOscTypeCount));
          break;
        default: {
          const int n = static_cast<int>(platform::SendDlgItemMessage(d, 3000, CB_GETCOUNT, 0, 0));
          if (n > 0)
            platform::UserSelect(Item(d, 3000), static_cast<int>(rng() % static_cast<unsigned>(n)));
          // Painting only now and then leaves many messages to be handled between repaints.
          if (rng() % 4 == 0) Paint(d);
          break;
        }
      }
      // Checked after every step, so a row count out of range is caught at the action that caused
      // it.
      ASSERT_GE(layer->count, 0);
      ASSERT_LE(layer->count, kGenOscMaxRows);
    }
  });
}

}  // namespace
