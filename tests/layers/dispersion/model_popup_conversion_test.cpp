// Layer conversions started from the model window's popup, through the
// window layer: the layer kinds they leave and the generated values they
// keep where the conversion is exact; in-place kind changes and the
// conversions to kinds not built yet.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/ui_handles.h"
#include "model/optics/calc_context.h"
#include "model/layer_companions.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/ema_layer.h"
#include "layers/dispersion/genosc_layer.h"
#include "model/coupled_layer.h"
#include "model/layer_conversions.h"
#include "model/layer_kinds.h"
#include "model/model_editor.h"
#include "model/model_window.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/model/test_model_env.h"
#include "tests/support/port_fakes.h"

namespace {

constexpr const char* kClass = "ModelPopupConversionTest";

class PopupConversionTest : public GenCalcBoxTest {
 protected:
  void SetUp() override {
    GenCalcBoxTest::SetUp();
    platform::SetUiThread(std::this_thread::get_id());
    platform::RegisterControlClasses();
    platform::WNDCLASS wc;
    wc.name = kClass;
    wc.proc = ModelWndProc;
    platform::RegisterClass(wc);
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    ModelWindow_ResetForTests();
    CurrentModelIndex = 0;
    ModelsInUseCount = 10;
  }
  void TearDown() override {
    // The window goes first, while the layers it lists still exist; Model_Clear then empties the
    // model before the layer kinds are reset.
    if (window != nullptr) platform::DestroyWindow(window);
    platform::SetPopupResponder(nullptr);
    Model_Clear(Models[0]);
    ModelWindow_ResetForTests();
    LayerKinds_ResetForTests();
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
    GenCalcBoxTest::TearDown();
  }
  // Models[0] in its own storage (the conversions insert layers), substrate
  // first; the model owns the layers.
  Model& BuildOwned(std::vector<LayerBase*> front) {
    Model& m = Models[0];
    Model_Clear(m);
    // Twenty slots leave room for what the conversions insert: the biaxial one turns a stack of
    // two into eight.
    int capacity = 20;
    EXPECT_TRUE(Model_ResizeLayers(m, capacity));
    // Position in the list is the layer index: {sub, film} puts sub at 0 as the substrate and film
    // at 1, with layerCount 2.
    for (std::size_t i = 0; i < front.size(); ++i) m.layers[i] = front[i];
    m.layerCount = m.calcCount = static_cast<int>(front.size());
    m.options.EllipsometerType = 1;
    return m;
  }
  void Open() {
    window = platform::CreateWindowEx(0, kClass, "", WS_VISIBLE, 0, 0, 420, 320, nullptr, 0);
    ASSERT_NE(window, nullptr);
    Repaint();
  }
  void Repaint() {
    // Invalidating and then updating paints at once, without a message loop, so TheModelWndLayout
    // can be read as soon as this returns.
    platform::InvalidateRect(window, nullptr, true);
    platform::UpdateWindow(window);
  }
  // Right-clicks row `row` and answers the popup with `command`; the entries
  // offered are kept.
  void PopupOnRow(int row, unsigned command) {
    // An earlier conversion may have changed the stack, so the row rectangles are refreshed before
    // one is used. Row 0 is the top layer: for {sub, film} it is the film, index 1.
    Repaint();
    // Runs inside the SendMessage below, while the popup exists, so the entries are copied here.
    // Returning 0 picks no command, which lets a test look at the menu alone.
    platform::SetPopupResponder([this, command](HMENU popup, int, int, HWND) {
      offered = platform::GetMenuItems(popup);
      return command;
    });
    const RECT r = TheModelWndLayout.items[static_cast<std::size_t>(row)].rowRect;
    platform::SendMessage(window, WM_RBUTTONDOWN, 0, MAKELPARAM(r.left + 4, r.top + 2));
    platform::SetPopupResponder(nullptr);
  }
  // The pointer refers into offered, so it is good only until the next PopupOnRow replaces that
  // list; null means the entry was not in the menu.
  const platform::MenuItemInfo* Offered(unsigned id) const {
    for (const auto& e : offered)
      if (e.id == id) return &e;
    return nullptr;
  }
  std::vector<std::pair<double, double>> PsiDelta() {
    std::vector<std::pair<double, double>> out;
    // Three wavelengths at one angle, so a converted layer has to agree over a range and not just
    // at a single point where two different dispersions could cross.
    for (float wvl : {3000.0f, 5000.0f, 8000.0f}) {
      Point(0, 0, wvl, 70.0f);
      double y[2];
      Calc(0, y);
      EXPECT_EQ(FloatErrorFlag.load(), 0);
      out.emplace_back(y[0], y[1]);
    }
    return out;
  }
  static void ExpectSame(const std::vector<std::pair<double, double>>& a,
                         const std::vector<std::pair<double, double>>& b) {
    // The sizes are asserted first because the loop indexes both lists by the length of a.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(a[i].first, b[i].first, 1e-10) << i;
      EXPECT_NEAR(a[i].second, b[i].second, 1e-10) << i;
    }
  }

  zt::FakeWindowPort windows;
  // Declared after windows, so it is destroyed before the fake port it refers to.
  zt::ScopedPort<WindowPort> windowScope{windows};
  std::vector<platform::MenuItemInfo> offered;
  HWND window = nullptr;
};

CauchyLayer* Cauchy(const char* name, double a, double b, double thickness) {
  // The layer is allocated for a model or an EMA layer to take over; C is left at its constructed
  // value, and a test that needs it sets it afterwards.
  auto* layer = new CauchyLayer();
  std::snprintf(layer->name, sizeof layer->name, "%s", name);
  layer->A = a;
  layer->B = b;
  layer->kAmp = 0.0;
  layer->thickness = thickness;
  return layer;
}

TEST_F(PopupConversionTest, ConvertToEmaWrapsTheLayerAndKeepsTheGeneratedValues) {
  CauchyLayer* film = Cauchy("film", 1.46, 0.004, 1000.0);
  Model& m = BuildOwned({Cauchy("sub", 3.8, 0.05, 1e7), film});
  // Sampled on the unwrapped stack; both the wrapped and the unwrapped result are compared with
  // these values.
  const auto before = PsiDelta();
  std::vector<int> dialogs;  // the kinds whose dialog opened
  // Records the kind of each layer whose dialog is requested and answers 1, so the conversion runs
  // on without a real dialog.
  windows.layerDialog = [&](LayerBase* layer) {
    dialogs.push_back(layer->kind);
    return 1;
  };
  Open();
  PopupOnRow(0, 4066);
  ASSERT_NE(Offered(4066), nullptr);
  EXPECT_EQ(Offered(4066)->text, "Convert to EMA");
  EXPECT_EQ(Offered(4066)->flags & platform::MF_GRAYED, 0u);
  ASSERT_EQ(m.layerCount, 3);
  // The film stays at index 1 with thickness 0, so it adds nothing to the stack but remains the
  // material the EMA refers to. The EMA above it carries the 1000, and its first constituent is a
  // coupling to the film, hence the one reference counted below.
  EXPECT_EQ(m.layers[1], film);
  EXPECT_EQ(film->thickness, 0.0);
  auto* ema = dynamic_cast<EmaLayer*>(m.layers[2]);
  ASSERT_NE(ema, nullptr);
  EXPECT_EQ(ema->kind, 1);
  EXPECT_EQ(ema->thickness, 1000.0);
  EXPECT_EQ(CoupledLayerReference(ema->Constituent[0]), film);
  ASSERT_NE(ema->Constituent[1], nullptr);
  EXPECT_EQ(ema->Constituent[1]->kind, 27);
  EXPECT_EQ(ema->FractionPercent[1], 0.0);  // the material at 100 %
  EXPECT_EQ(film->couplingRefs, 1);
  EXPECT_EQ(CurrentLayerIndex, 2);
  EXPECT_EQ(dialogs, std::vector<int>{1});  // the new layer's dialog
  ExpectSame(before, PsiDelta());

  // "Convert 'EMA' to '(film)'" turns it back.
  PopupOnRow(0, 4067);
  ASSERT_NE(Offered(4067), nullptr);
  // The film was only referred to, not held, so unwrapping removes the EMA and hands its thickness
  // back: three layers become two and the reference count returns to 0.
  ASSERT_EQ(m.layerCount, 2);
  EXPECT_EQ(m.layers[1], film);
  EXPECT_EQ(film->thickness, 1000.0);
  EXPECT_EQ(film->couplingRefs, 0);
  EXPECT_EQ(dialogs, (std::vector<int>{1, 2}));
  ExpectSame(before, PsiDelta());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PopupConversionTest, TheThicknessFitMovesToTheWrappingLayer) {
  CauchyLayer* film = Cauchy("film", 1.46, 0.0, 500.0);
  Model& m = BuildOwned({Cauchy("sub", 3.8, 0.0, 1e7), film});
  std::vector<std::vector<int>> calls;
  zt::FakeFitPort fit;
  // Only the thickness (kind 3) of layer 1 is reported as fitted, so a single fit entry has to
  // move.
  fit.isFitParm = [](int layer, int kind, int, int) { return layer == 1 && kind == 3 ? 1 : 0; };
  fit.addRemoveDefault = [&](int layer, int kind, int, int, int flag) {
    calls.push_back({layer, kind, flag});
    return 1;
  };
  zt::ScopedPort<FitPort> scope(fit);
  CurrentLayerIndex = 1;
  // Called directly, the conversion works on CurrentLayerIndex and returns the layer it wrapped.
  ASSERT_EQ(ConvertToEma(), film);
  EXPECT_EQ(m.layers[2]->thickness, 500.0);
  // Flag 0 takes the entry off layer 1 and flag 1 adds it to layer 2, in that order, so the fit
  // follows the thickness to the EMA.
  EXPECT_EQ(calls, (std::vector<std::vector<int>>{{1, 3, 0}, {2, 3, 1}}));
}

TEST_F(PopupConversionTest, ConversionsToKindsNotBuiltAreGreyedAndRefusedWithoutChange) {
  CauchyLayer* film = Cauchy("film", 1.46, 0.0, 500.0);
  Model& m = BuildOwned({Cauchy("sub", 3.8, 0.0, 1e7), film});
  Open();
  // Command 0 chooses nothing; the call only collects the entries.
  PopupOnRow(0, 0);
  for (unsigned id : {4061u, 4063u, 4064u, 4081u, 4082u}) {
    const platform::MenuItemInfo* e = Offered(id);
    ASSERT_NE(e, nullptr) << id;
    EXPECT_NE(e->flags & platform::MF_GRAYED, 0u) << id;
    // A greyed entry carries its reason after a tab, behind the label.
    EXPECT_NE(e->text.find("\t"), std::string::npos) << id;
  }
  EXPECT_EQ(Offered(4061)->text,
            "Convert to Simple Grade\tGradedSimpleLayer layers (kind 68) are not built yet.");
  ASSERT_NE(Offered(4068), nullptr);
  EXPECT_EQ(Offered(4068)->text, "Convert 'film' to GenOsc layer");
  EXPECT_EQ(Offered(4068)->flags & platform::MF_GRAYED, 0u);

  // The direct calls bypass the greyed menu, so each conversion has to refuse by itself: it
  // returns null, shows one box and leaves the stack alone.
  CurrentLayerIndex = 1;
  EXPECT_EQ(ConvertToSimpleGraded(), nullptr);
  EXPECT_EQ(ConvertToEmaGraded(), nullptr);
  EXPECT_EQ(ConvertToBiaxial(), nullptr);
  EXPECT_EQ(m.layerCount, 2);
  EXPECT_EQ(m.layers[1], film);
  EXPECT_EQ(film->thickness, 500.0);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], "GradedSimpleLayer layers (kind 68) are not built yet.");
  EXPECT_EQ(boxes[1], "Graded2Layer layers (kind 56) are not built yet.");
  EXPECT_EQ(boxes[2], "BiaxialLayer layers (kind 18) are not built yet.");
}

TEST_F(PopupConversionTest, CauchyToGenOscReplacesTheLayerWithTheSameIndex) {
  CauchyLayer* film = Cauchy("film", 1.46, 0.004, 800.0);
  // With C set as well, the replacement has to reproduce all three Cauchy terms and not just A and
  // B.
  film->C = 1e-4;
  Model& m = BuildOwned({Cauchy("sub", 3.8, 0.05, 1e7), film});
  const auto before = PsiDelta();
  Open();
  PopupOnRow(0, 4068);
  // The layer is fetched from the model again, because film is no longer what index 1 holds; the
  // pointer is not used after the conversion.
  auto* genosc = dynamic_cast<GenOscLayer*>(m.layers[1]);
  ASSERT_NE(genosc, nullptr);
  EXPECT_EQ(genosc->kind, 50);
  EXPECT_EQ(genosc->thickness, 800.0);
  EXPECT_EQ(genosc->count, 1);
  // The rows in use start at 1, so a count of 1 means rows[1].
  EXPECT_EQ(genosc->rows[1].type, 5);
  // 12400 / 4000 gives 3.1; the comparison is exact, so the conversion must compute the value the
  // same way.
  EXPECT_EQ(genosc->rows[1].parms[5], 12400.0 / 4000.0);
  ExpectSame(before, PsiDelta());
}

TEST_F(PopupConversionTest, EmaKindsChangeInPlaceAndAWrongClassIsRefused) {
  EmaLayer adding(22);
  LayerBase* held = new CauchyLayer();
  adding.Constituent[0] = held;
  // Command numbers depend on the layer's class: 4068 made a GenOsc layer out of a Cauchy layer
  // above, but turns this EMA layer from kind 22 into kind 1.
  ASSERT_EQ(adding.ConvertLayer(4068), 1);
  EXPECT_EQ(adding.kind, 1);
  EXPECT_STREQ(adding.template_name, "LAYER_EMA_DLG");
  EXPECT_EQ(adding.Constituent[0], held);  // the same object and constituents
  ASSERT_EQ(adding.ConvertLayer(4070), 1);
  EXPECT_EQ(adding.kind, 24);
  EXPECT_STREQ(adding.template_name, "LAYER_EMAADDING_DLG");

  // A biaxial Bruggeman layer is not an EMA layer object: an in-place change
  // to kind 1 would leave a layer whose class does not serve its kind.
  BrugBiaxialLayer brug;
  const char* tmpl = brug.template_name;
  // 4069 asks for kind 22, as the message below shows. The refusal returns 0 with the kind and
  // even the template pointer unchanged.
  EXPECT_EQ(brug.ConvertLayer(4069), 0);
  EXPECT_EQ(brug.kind, 75);
  EXPECT_EQ(brug.template_name, tmpl);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Unable to convert 'BruggemanEMA Biaxial': a layer of kind 22 needs the class EmaLayer.");

  // The shift state decides what is offered: without it only 4067, with it the in-place kind
  // changes too.
  PopupLayerContext.shift = 0;
  HMENU menu = platform::CreatePopupMenu();
  EmaLayer plain(1);
  plain.Constituent[0] = new CauchyLayer();
  plain.AppendConvertMenu(menu);
  EXPECT_EQ(platform::GetMenuItemCount(menu), 1);  // 4067 only
  platform::DestroyMenu(menu);
  PopupLayerContext.shift = 1;
  menu = platform::CreatePopupMenu();
  plain.AppendConvertMenu(menu);
  std::vector<unsigned> ids;
  for (const auto& e : platform::GetMenuItems(menu)) ids.push_back(e.id);
  // 4068, which leads to kind 1, is left out because this layer already is kind 1.
  EXPECT_EQ(ids, (std::vector<unsigned>{4067, 4069, 4070, 4071}));
  platform::DestroyMenu(menu);
  // The context is global, so it is put back for the tests that follow.
  PopupLayerContext.shift = 0;
}

}  // namespace

namespace {

TEST_F(PopupConversionTest, BuildGenOscSavesTheTableAndReplacesTheLayer) {
  CauchyLayer* film = Cauchy("film", 1.46, 0.004, 700.0);
  Model& m = BuildOwned({Cauchy("sub", 3.8, 0.05, 1e7), film});
  zt::FakeFitPort fit;
  fit.selectedWavelengths = [] { return std::vector<double>{4000.0, 6000.0}; };
  zt::ScopedPort<FitPort> scope(fit);
  int dialogs = 0;
  windows.layerDialog = [&](LayerBase* layer) {
    EXPECT_EQ(layer->kind, 50);
    ++dialogs;
    return 1;
  };
  std::vector<std::string> asked;
  // The title is recorded before the size is tested, so the first question sees size 1 and is
  // cancelled, and the second gets No.
  platform::SetBoxResponder([&](const platform::BoxRequest& r) {
    asked.push_back(r.title + "|" + r.text);
    return asked.size() == 1 ? IDCANCEL : IDNO;
  });
  EXPECT_EQ(BuildGenOscFromLayer(*film, 0, 0, 1), 2);  // cancelled: nothing changes
  EXPECT_EQ(m.layers[1], film);
  // The same film can be passed again because the cancelled call left it in the model.
  EXPECT_EQ(BuildGenOscFromLayer(*film, 0, 0, 1), 0);
  platform::SetBoxResponder(nullptr);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0],
            "Build GenOsc Layer: Save Optical Constants As ...|\nSave tabulate optical constants for <film> "
            "to user-specified file?\n");
  ASSERT_NE(m.layers[1], nullptr);
  EXPECT_EQ(m.layers[1]->kind, 50);
  EXPECT_EQ(m.layers[1]->thickness, 700.0);
  EXPECT_EQ(dialogs, 1);
  // The table went to the program's temp folder.
  int files = 0;
  // Every entry in the folder is counted, so the total of one also shows that the cancelled call
  // left no file; the folder has to start out empty.
  for (const auto& e : std::filesystem::directory_iterator(platform::ProgramFolder() + "temp")) {
    EXPECT_EQ(e.path().extension(), ".mat");
    EXPECT_EQ(e.path().filename().string().rfind("temp_", 0), 0u);
    ++files;
  }
  EXPECT_EQ(files, 1);
  DelayLayer delay;  // no optical constants of its own
  EXPECT_EQ(BuildGenOscFromLayer(delay, 0, 0, 1), 1);
  // The last argument is the layer index; 5 lies outside this stack of two and gives -1.
  EXPECT_EQ(BuildGenOscFromLayer(*m.layers[1], 0, 0, 5), -1);
}

// The substrate's table saved, the new layer's dialog opens with it loaded
// as its reference; Cancel there gives back the substrate itself, with its
// name, comment, thickness and the fit list in its order; OK keeps the new
// layer and its reference.
TEST_F(PopupConversionTest, BuildGenOscLoadsTheSavedTableAndCancelKeepsTheModel) {
  CauchyLayer* sub = Cauchy("sub", 3.8, 0.05, 1e7);
  std::snprintf(sub->comment, sizeof sub->comment, "%s", "polished");
  Model& m = BuildOwned({sub, Cauchy("film", 1.46, 0.004, 700.0)});
  TestFitList fits;
  fits.wavelengths = [] { return std::vector<double>{4000.0, 5000.0, 6000.0}; };
  // Film and substrate entries are interleaved on purpose: if Cancel removed the substrate's
  // entries and added them again at the end, the order compared below would differ.
  fits.AddRemoveDefault(1, 3, 0, 0, 1);  // the film's thickness
  fits.AddRemoveDefault(0, 3, 0, 0, 1);  // the substrate's thickness
  fits.AddRemoveDefault(0, 1, 0, 0, 1);  // its A
  fits.AddRemoveDefault(1, 1, 1, 0, 1);  // the film's B, after them
  zt::ScopedPort<FitPort> scope(fits);
  auto listed = [&] {
    std::vector<std::string> out;
    for (const FitParmEntry& e : fits.entries)
      out.push_back(std::to_string(e.layer) + "/" + std::to_string(e.kind) + "/" +
                    std::to_string(e.parm));
    return out;
  };
  const std::vector<std::string> before = listed();
  const Complex n = LayerNAt(CalcCx(), sub, 5000.0);
  // Opens the real dialog, so the loading of the reference and the Cancel path run as they do in
  // the program.
  windows.layerDialog = [](LayerBase* layer) { return static_cast<int>(DialogDisplay(layer)); };
  platform::SetBoxResponder([](const platform::BoxRequest&) { return IDNO; });
  std::string shown;
  Complex referenceN{};
  int button = IDCANCEL;
  // The variable button is captured by reference, so this one responder presses Cancel in the
  // first run and OK in the second.
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    auto* genosc = dynamic_cast<GenOscLayer*>(Model_Layer(m, 0));
    EXPECT_NE(genosc, nullptr);
    shown = platform::GetDlgItemTextS(r.dialog, 3019);  // the reference's name
    // The reference is sampled while the dialog is open, because Cancel gives up the new layer
    // together with it.
    if (genosc != nullptr && genosc->reference != nullptr)
      referenceN = LayerNAt(CalcCx(), genosc->reference, 5000.0);
    platform::UserClick(platform::GetDlgItem(r.dialog, button));
    return false;
  });
  EXPECT_EQ(BuildGenOscFromLayer(*sub, 0, 0, 0), 2);
  EXPECT_EQ(shown.rfind("temp_", 0), 0u) << shown;
  // 5000 is one of the selected wavelengths; the tolerance allows for values that went through a
  // saved table.
  EXPECT_NEAR(referenceN.re, n.re, 1e-4);
  EXPECT_NEAR(referenceN.im, n.im, 1e-4);
  // Pointer equality: Cancel has to give back the same object, not a copy with equal values, which
  // is why the optical constants below are compared exactly.
  ASSERT_EQ(m.layers[0], sub);
  EXPECT_STREQ(sub->name, "sub");
  EXPECT_STREQ(sub->comment, "polished");
  EXPECT_EQ(sub->thickness, 1e7);
  EXPECT_EQ(listed(), before);
  const Complex after = LayerNAt(CalcCx(), m.layers[0], 5000.0);
  EXPECT_EQ(after.re, n.re);
  EXPECT_EQ(after.im, n.im);

  button = IDOK;
  // Cleared so that a value left from the cancelled run cannot satisfy the check after OK.
  referenceN = {};
  EXPECT_EQ(BuildGenOscFromLayer(*sub, 0, 0, 0), 0);
  platform::SetDialogResponder(nullptr);
  platform::SetBoxResponder(nullptr);
  auto* genosc = dynamic_cast<GenOscLayer*>(m.layers[0]);
  ASSERT_NE(genosc, nullptr);
  ASSERT_NE(genosc->reference, nullptr);
  EXPECT_NEAR(referenceN.re, n.re, 1e-4);
  EXPECT_EQ(genosc->thickness, 1e7);
}

}  // namespace

namespace {

TEST_F(PopupConversionTest, ACoupledLayerGoesInsideTheEmaWithoutAnExtraLayer) {
  CauchyLayer* material = Cauchy("mat", 1.5, 0.0, 200.0);
  auto* coupled = new CoupledLayer();
  coupled->SetReference(material);
  coupled->thickness = 400.0;
  Model& m = BuildOwned({Cauchy("sub", 3.8, 0.0, 1e7), material, coupled});
  CurrentLayerIndex = 2;
  // A coupled layer already refers to its material, so it moves into the EMA itself and the EMA
  // takes its place at index 2. The count stays 3, and the material still has one reference
  // because no second coupling is made.
  ASSERT_EQ(ConvertToEma(), coupled);
  ASSERT_EQ(m.layerCount, 3);
  auto* ema = dynamic_cast<EmaLayer*>(m.layers[2]);
  ASSERT_NE(ema, nullptr);
  EXPECT_EQ(ema->Constituent[0], coupled);
  EXPECT_EQ(ema->thickness, 400.0);
  EXPECT_EQ(coupled->thickness, 0.0);
  EXPECT_EQ(material->couplingRefs, 1);
}

TEST_F(PopupConversionTest, UnwrappingAHeldLayerPutsItInTheStackWithTheThickness) {
  auto* ema = new EmaLayer(1);
  CauchyLayer* held = Cauchy("held", 1.7, 0.0, 0.0);
  ema->Constituent[0] = held;
  // Kind 27 in the second slot is the same filling that ConvertToEma gives a wrapped layer.
  ema->Constituent[1] = CreateLayerByKind(27);
  ema->thickness = 300.0;
  Model& m = BuildOwned({Cauchy("sub", 3.8, 0.0, 1e7), ema, Cauchy("top", 1.4, 0.0, 50.0)});
  // Unwrapping works on the clicked model and layer, so both indices are set here in place of a
  // right-click.
  ClickedModelIndex = 0;
  ClickedLayerIndex = 1;
  ASSERT_EQ(UnwrapSimpleGraded(), 1);
  ASSERT_EQ(m.layerCount, 3);
  // The EMA holds this layer directly, so it takes the EMA's place at index 1 and the count stays
  // 3; a coupled constituent, as in the first test, lets the count drop instead.
  EXPECT_EQ(m.layers[1], held);
  EXPECT_EQ(held->thickness, 300.0);
  EXPECT_EQ(std::string(m.layers[2]->LayerName()), "top");
}

}  // namespace

namespace {

// Stands in for the anisotropic layer (kind 18) of the 4x4 layers: three
// material slots (x, z, y) and the number of materials in use.
class AxisLayer final : public LayerBase {
 public:
  AxisLayer() { kind = 18; }
  ~AxisLayer() override {
    // The slots own what is put in them; deleting an empty slot does nothing.
    for (LayerBase*& m : materials) delete m;
  }
  int AnisotropyCount() override { return 1; }
  // Hands out the address of the slot, so a caller can fill it as well as read it; an index
  // outside 0 to 2 gives null.
  LayerBase** SubLayerSlot(int i) override { return i >= 0 && i < 3 ? &materials[i] : nullptr; }
  int SetOptionKey(const char* key, const char* value) override {
    if (std::string(key) != "nmat") return 0;
    // Stored as the number of materials less one: "3" gives 2 for the biaxial case and "2" gives 1
    // for the uniaxial one. Other keys return 0.
    axisMode = std::atoi(value) - 1;
    return 1;
  }
  LayerBase* materials[3] = {};
  int axisMode = 0;
};

class AnisoConversionTest : public PopupConversionTest {
 protected:
  void SetUp() override {
    PopupConversionTest::SetUp();
    // Has to follow the base SetUp, which resets the registered kinds and would drop this one.
    RegisterLayerKind(18, [](int) -> LayerBase* { return new AxisLayer(); });
  }
};

// Follows the coupling in a slot to the layer it refers to; a missing or empty slot gives null.
LayerBase* Held(LayerBase* layer, int slot) {
  LayerBase** s = layer->SubLayerSlot(slot);
  return s != nullptr && *s != nullptr ? CoupledLayerReference(*s) : nullptr;
}

double AddedFraction(LayerBase* layer) {
  // The cast is not tested, so the argument must be an EmaLayer.
  return dynamic_cast<EmaLayer*>(layer)->FractionPercent[1];
}

TEST_F(AnisoConversionTest, BiaxialBuildsTheIndexDifferencesAroundTheMaterial) {
  CauchyLayer* film = Cauchy("film", 1.5, 0.0, 500.0);
  Model& m = BuildOwned({Cauchy("sub", 3.8, 0.0, 1e7), film});
  CurrentLayerIndex = 1;
  ClickedLayerIndex = 1;
  ASSERT_EQ(ConvertToBiaxial(), film);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_EQ(m.layerCount, 8);
  const char* names[] = {"sub", "film", "dNz", "Nz", "dNxy", "Nx", "Ny", "Biaxial"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(m.layers[i]->LayerName(), names[i]) << i;
  // The material and the five helper layers have no thickness of their own; only the biaxial layer
  // on top adds to the stack.
  for (int i = 1; i < 7; ++i) EXPECT_EQ(m.layers[i]->thickness, 0.0) << i;
  EXPECT_EQ(m.layers[7]->thickness, 500.0);
  EXPECT_EQ(CurrentLayerIndex, 7);
  EXPECT_EQ(Held(m.layers[3], 0), film);
  EXPECT_EQ(Held(m.layers[3], 1), m.layers[2]);
  // Nz is the film plus all of dNz, while Nx and Ny take -50 and +50 percent of dNxy. They
  // therefore lie on either side of the film and differ by the full dNxy.
  EXPECT_EQ(AddedFraction(m.layers[3]), 100.0);
  EXPECT_EQ(Held(m.layers[5], 0), film);
  EXPECT_EQ(Held(m.layers[5], 1), m.layers[4]);
  EXPECT_EQ(AddedFraction(m.layers[5]), -50.0);
  EXPECT_EQ(AddedFraction(m.layers[6]), 50.0);
  auto* axes = dynamic_cast<AxisLayer*>(m.layers[7]);
  ASSERT_NE(axes, nullptr);
  EXPECT_EQ(CoupledLayerReference(axes->materials[0]), m.layers[5]);  // x: Nx
  EXPECT_EQ(CoupledLayerReference(axes->materials[1]), m.layers[3]);  // z: Nz
  EXPECT_EQ(CoupledLayerReference(axes->materials[2]), m.layers[6]);  // y: Ny
  EXPECT_EQ(axes->axisMode, 2);
  // With every difference 0 the index sums give the material's own epsilon.
  const Complex n = LayerNAt(CalcCx(), film, 5000.0);
  for (int i : {3, 5, 6}) {
    const Complex e = LayerNAt(CalcCx(), m.layers[i], 5000.0);
    EXPECT_NEAR(e.re, n.re, 1e-12) << i;
    EXPECT_NEAR(e.im, n.im, 1e-12) << i;
  }
}

TEST_F(AnisoConversionTest, AUniaxialSubstrateBecomesTheSubstrateOverItsParts) {
  CauchyLayer* sub = Cauchy("sub", 3.8, 0.0, 1e7);
  Model& m = BuildOwned({sub, Cauchy("film", 1.5, 0.0, 500.0)});
  CurrentLayerIndex = 0;
  ASSERT_EQ(ConvertToUniaxial(), sub);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  // For a substrate the parts go below index 0, so the new layer can stay the substrate at 0.
  // Asserting the count first guards the negative indices read next.
  ASSERT_EQ(m.backCount, 3);
  EXPECT_STREQ(m.layers[0]->LayerName(), "Uniaxial");
  EXPECT_EQ(m.layers[0]->thickness, 1e7);
  EXPECT_STREQ(m.layers[-1]->LayerName(), "Nz");
  EXPECT_STREQ(m.layers[-2]->LayerName(), "dNz");
  EXPECT_EQ(m.layers[-3], sub);
  EXPECT_EQ(sub->thickness, 0.0);
  // Mode 1 stands for two materials, one fewer than in the biaxial case.
  EXPECT_EQ(dynamic_cast<AxisLayer*>(m.layers[0])->axisMode, 1);
  EXPECT_EQ(CurrentLayerIndex, 0);
}

}  // namespace
