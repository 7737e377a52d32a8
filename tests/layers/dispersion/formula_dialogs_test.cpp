// The formula dialogs driven through the window layer: the undefined-name
// scan, the parameter list with its fit marks, the user-equation layer's
// dialog, the function-of-time dialog with its curve and clipboard table.
#include "model/optics/calc_context.h"
#include "layers/dispersion/formula_dialogs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/base_dialog.h"
#include "core/float_error.h"
#include "core/remote_state.h"
#include "core/ui_handles.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/formula_layers.h"
#include "layers/dispersion/neutron_virtual_layers.h"
#include "layers/dispersion/time_parm_functions.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "model/model_services.h"
#include "platform/clipboard.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;

// Runs each dialog against scripted answers. A test queues its handlers first and then calls
// DialogDisplay, which returns only once the dialog has closed; the handler acts as the user by
// clicking, typing and reading controls by number. Layers, fit marks and time functions live in
// global state, so SetUp and TearDown reset the same stores. The tests edit layer 2 of model 0,
// the place where LayerFitted looks for marks.
class FormulaDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The layers' dialog commands are their kinds' companions.
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    // The window layer is told that the test's own thread is the UI thread, since the dialogs run
    // on it.
    platform::SetUiThread(std::this_thread::get_id());
    FloatErrorReset();
    fits.Install();
    FtStore_ResetForTests();
    // Emptied first, then given room, so each test that adds a time function starts from an empty
    // store.
    FtStore_Alloc(4);
    platform::ResetClipboard();
    CurrentModelIndex = 0;
    CurrentLayerIndex = 2;
  }
  void TearDown() override {
    FtStore_ResetForTests();
    LayerKinds_ResetForTests();
    ports::ResetAll();
    ResetDialogFramework();
    remote::ResetRemoteState();
    ResetUiHandles();
    platform::ResetMessageQueues();
    platform::ResetClipboard();
    FloatErrorReset();
    CurrentLayerIndex = 0;
    // Checked last, after the resets: a dialog or control that was not destroyed shows up as a
    // live window.
    EXPECT_EQ(platform::LiveWindowCount(), 0);
  }
  static HWND Item(const DialogRequest& r, int id) { return platform::GetDlgItem(r.dialog, id); }
  static void Click(const DialogRequest& r, int id) { platform::UserClick(Item(r, id)); }
  static void Type(const DialogRequest& r, int id, const std::string& t) {
    platform::SetDlgItemText(r.dialog, id, t);
  }
  static std::string Text(const DialogRequest& r, int id) {
    return platform::GetDlgItemTextS(r.dialog, id);
  }
  static bool Enabled(const DialogRequest& r, int id) {
    return platform::IsWindowEnabled(Item(r, id));
  }
  static bool Visible(const DialogRequest& r, int id) {
    return platform::IsWindowVisible(Item(r, id));
  }
  static std::vector<std::string> Lines(const DialogRequest& r, int id) {
    std::vector<std::string> out;
    const int n = static_cast<int>(platform::SendDlgItemMessage(r.dialog, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      const int len = static_cast<int>(
          platform::SendDlgItemMessage(r.dialog, id, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
      // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, so the buffer gets one
      // byte more and is cut back afterwards.
      std::string s(static_cast<size_t>(len) + 1, '\0');
      platform::SendDlgItemMessage(r.dialog, id, LB_GETTEXT, static_cast<WPARAM>(i),
                                   reinterpret_cast<LPARAM>(s.data()));
      s.resize(static_cast<size_t>(len));
      out.push_back(s);
    }
    return out;
  }
  // Answers one MODEL_CHG_PARAM_DLG: checks the name, types the value.
  void AnswerValue(const std::string& name, const std::string& value, bool fit = false) {
    // The handler runs long after this function has returned, so it captures its values by copy.
    script.Dialog([name, value, fit](const DialogRequest& r) {
      EXPECT_EQ(r.template_name, "MODEL_CHG_PARAM_DLG");
      EXPECT_EQ(Text(r, 206), name);
      EXPECT_FALSE(Enabled(r, 206));
      // A new name is offered with the value 0, and the name field is locked, so only the value
      // can be changed here.
      EXPECT_EQ(Text(r, 380), "0");
      Type(r, 380, value);
      if (fit) Click(r, 3001);
      Click(r, IDOK);
    });
  }
  // The parameter number is the position in the layer's parameter list, not tied to a name;
  // deleting an entry therefore has to move the marks behind it.
  bool LayerFitted(int parm) { return ports::Fit().IsFitParm(2, 1, parm, 0) != 0; }

  zt::TestHome home;
  TestFitList fits;
  zt::UiScript script;
};

TEST(EquationUndefinedNames, ListsEachUnknownNameOnceInOrder) {
  ParamEquation eq;
  ParamEquation_Setup(&eq, "Wvl", nullptr, nullptr, "Wavelength");
  // The cases fix what counts as a name: "a" and "A" are one, kept in its first spelling; the
  // exponent in 2.5e3 is part of the number; function names and the variable Wvl are known, but
  // WvlA is a name of its own.
  const struct {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"A*SIN(B*Wvl)+C1", {"A", "B", "C1"}},
      {"a*Wvl+A", {"a"}},
      {"2.5e3*x1 + EXP(-Wvl/L0) + 1e-3", {"x1", "L0"}},
      {"WvlA + Wvl", {"WvlA"}},
      {"Tau1", {"Tau1"}},
      {"LORENTZ(Amp, E0, Br)", {"Amp", "E0", "Br"}},
  };
  for (const auto& c : cases) {
    ParamEquation_SetText(&eq, c.text);
    std::vector<std::string> names;
    ASSERT_EQ(Equation_UndefinedNames(&eq, &names), 1) << c.text;
    EXPECT_EQ(names, c.names) << c.text;
  }
  ParamEquation_SetText(&eq, "");
  std::vector<std::string> names;
  // An empty text is an error, unlike a text without unknown names.
  EXPECT_EQ(Equation_UndefinedNames(&eq, &names), 0);
  EXPECT_EQ(eq.error, kEqnErrEmptyText);
}

TEST_F(FormulaDialogs, UserLayerAsksForItsNewNamesAndShowsThem) {
  UserLayer layer;
  EqnVarList_Set(layer.first.parameters, "A", 2.0);  // already known: not asked
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_USER_DLG");
    // Controls 500 and 502 to 503 caption the two formulas; which of them is visible follows the
    // choice between n,k and e1,e2.
    EXPECT_TRUE(Visible(r, 500));
    EXPECT_FALSE(Visible(r, 502));
    EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 385), 1);
    Click(r, 551);  // e1,e2
    EXPECT_FALSE(Visible(r, 500));
    EXPECT_TRUE(Visible(r, 503));
    Click(r, 388);  // eV
    Type(r, 225, "A*SIN(B*Wvl)+C1");
    Type(r, 228, "b");
    Click(r, IDOK);
  });
  // Answers are used in the order the dialogs open, so these follow the order of the unknown names
  // in the formula.
  AnswerValue("B", "0.5");
  AnswerValue("C1", "1.25", true);
  EXPECT_EQ(DialogDisplay(&layer), 1);
  EXPECT_EQ(layer.mode, 0);
  EXPECT_EQ(layer.unit, 3);
  EqnVarList* list = layer.first.parameters;
  // Both formulas share this list. The "b" of the second is the B of the first, so it adds no
  // fourth entry and is not asked for again.
  ASSERT_EQ(list->count, 3);
  EXPECT_STREQ(list->names[1], "B");
  EXPECT_EQ(list->values[2], 1.25);
  EXPECT_FALSE(LayerFitted(1));
  EXPECT_TRUE(LayerFitted(2));
  // e1 = 2 sin(0.5 E) + 1.25 and e2 = 0.5 at E = 12400 / wvl.
  Complex e{};
  layer.GetEpsilon(TheCalcContext, &e, 4000.0);
  // At 4000 the energy is 3.1, so the real part is 2 sin(1.55) + 1.25, about 3.2496; the second
  // formula is just b = 0.5.
  EXPECT_NEAR(e.re, 2.0 * std::sin(0.5 * 3.1) + 1.25, 1e-12);
  EXPECT_NEAR(e.im, 0.5, 1e-12);
}

TEST_F(FormulaDialogs, ParameterListMarksMoveWithTheirNames) {
  UserLayer layer;
  ParamEquation_SetText(&layer.first, "p+q+r");
  ParamEquation_SetText(&layer.second, "0");
  for (const char* n : {"p", "q", "r"}) EqnVarList_Set(layer.first.parameters, n, 1.0);
  ports::Fit().AddRemoveDefault(2, 1, 2, 0, 1);  // r is fitted
  script.Dialog([&](const DialogRequest& r) {
    // Each line is the fit mark, the name and the value, separated by tabs; a blank stands where
    // there is no mark.
    EXPECT_EQ(Lines(r, 206), (std::vector<std::string>{" \tp\t1", " \tq\t1", "*\tr\t1"}));
    // Toggling twice restores the list.
    platform::UserSelect(Item(r, 206), 0);
    Click(r, 379);
    EXPECT_EQ(Lines(r, 206)[0], "*\tp\t1");
    Click(r, 379);
    EXPECT_EQ(Lines(r, 206)[0], " \tp\t1");
    // Deleting q leaves r (now second) fitted.
    platform::UserSelect(Item(r, 206), 1);
    Click(r, 382);
    EXPECT_EQ(Lines(r, 206), (std::vector<std::string>{" \tp\t1", "*\tr\t1"}));
    // The formula has to lose q as well, otherwise q would be an unknown name again and OK would
    // ask for its value.
    Type(r, 225, "p+r");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&layer), 1);
  EXPECT_EQ(layer.first.parameters->count, 2);
  EXPECT_FALSE(LayerFitted(0));
  // The mark has moved from position 2 to 1 along with r. Position 2 must be clear, or the fit
  // would keep a parameter that no longer exists.
  EXPECT_TRUE(LayerFitted(1));
  EXPECT_FALSE(LayerFitted(2));
}

TEST_F(FormulaDialogs, ValueDialogAndOperatorList) {
  UserLayer layer;
  ParamEquation_SetText(&layer.first, "n0");
  ParamEquation_SetText(&layer.second, "0");
  EqnVarList_Set(layer.first.parameters, "n0", 1.5);
  script.Dialog([&](const DialogRequest& r) {
    // The double click opens the value dialog and returns only when that has closed, so the next
    // line already sees the new value and mark.
    platform::UserDoubleClick(Item(r, 206), 0);
    EXPECT_EQ(Lines(r, 206)[0], "*\tn0\t2.25");
    Click(r, 250);
    Click(r, IDOK);
  });
  // The handlers below serve the nested dialogs in the order they open: first the value dialog,
  // then the operator list behind button 250.
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(Text(r, 380), "1.5");
    Type(r, 380, "2.25");
    Click(r, 3001);
    Click(r, IDOK);
  });
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "MODEL_SHOW_AVAIL_OPS_DLG");
    const std::vector<std::string> lines = Lines(r, 200);
    // The list holds one line for the formula's own variable, followed by the fixed operator
    // lines.
    ASSERT_EQ(static_cast<int>(lines.size()), 1 + kEquationOperatorLineCount);
    EXPECT_EQ(lines[0], "\tWvl\tWavelength");
    EXPECT_EQ(lines[16], "\tEDGE(x,a,b)\ta:x<0,b:x>=0");
    EXPECT_EQ(lines.back(), "\tUserTime(0)\tData Pt Time value");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&layer), 1);
  EXPECT_EQ(layer.first.parameters->values[0], 2.25);
  EXPECT_TRUE(LayerFitted(0));
}

TEST_F(FormulaDialogs, AFormulaThatDoesNotCompileKeepsTheDialogOpen) {
  UserLayer layer;
  ParamEquation_SetText(&layer.second, "0");
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 225, "1+");
    // This OK fails and raises two boxes, the compiler's error and then the name of the formula at
    // fault; the handlers for them are queued below in that order.
    Click(r, IDOK);
    EXPECT_TRUE(platform::IsWindow(r.dialog));
    Type(r, 225, "1.5");
    Click(r, IDOK);
  });
  script.Box([](const platform::BoxRequest& b) {
    EXPECT_NE(b.text.find("Equation error:#16."), std::string::npos) << b.text;
    return IDOK;
  });
  script.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "Error in 'n' equation.");
    return IDOK;
  });
  EXPECT_EQ(DialogDisplay(&layer), 1);
  Complex e{};
  layer.GetEpsilon(TheCalcContext, &e, 5000.0);
  // A new layer reads its formulas as n and k, so n = 1.5 with k = 0 gives 1.5^2 = 2.25.
  EXPECT_DOUBLE_EQ(e.re, 2.25);
}

TEST_F(FormulaDialogs, FunctionDialogRowsFollowTheNodeCount) {
  TimeParmLayer* fn = FtStore_At(FtStore_Add());
  std::snprintf(fn->parmName, sizeof fn->parmName, "Thick.1");
  fn->mode = 1;
  FtStore.nodeCount = 3;
  for (int i = 0; i < 8; ++i) FtStore.nodeTimes[i] = i;
  // A time function's parameters sit in the fit list under no layer, with the function's index
  // folded into the number: index 0 gives 2000 * 1 + 101 = 2101. This mark is what shows as the
  // checked box 258.
  ports::Fit().AddRemoveDefault(kFtNoLayer, 8, 2000 * (fn->index + 1) + 101, 0, 1);
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "MODEL_DUNVALE_DLG");
    EXPECT_EQ(Text(r, 6900), "0.00 to 1.00 minutes");
    EXPECT_EQ(Text(r, 3426), "time = DataTime (mins)");
    EXPECT_EQ(Text(r, 3001), "Thick.1(time) =");
    EXPECT_FALSE(Visible(r, 400));
    const int rows[8] = {239, 254, 263, 272, 281, 305, 311, 358};
    // The last node always uses row 7, so three nodes enable rows 0, 1 and 7 and leave the middle
    // ones off.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(Enabled(r, rows[k]), k == 0 || k == 1 || k == 7) << k;
    EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 258), 1);
    EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 243), 0);
    // One node: row 0 only.
    platform::UserSelect(Item(r, 234), 0);
    // Entry 0 of the list means one node, and then even the last row is off.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(Enabled(r, rows[k]), k == 0) << k;
    // "# Pts" is clamped on reading.
    Type(r, 3422, "2");
    Click(r, 3412);
    // The number of points is held between 5 and 10000: 2 becomes 5 here, and 20000 becomes 10000
    // below. The corrected number is written back into the field.
    EXPECT_EQ(Text(r, 3422), "5");
    // A click into the graph frame updates as "Update" does.
    Type(r, 3422, "20000");
    RECT frame;
    ASSERT_TRUE(platform::GetWindowRect(Item(r, 3017), &frame));
    POINT mid{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
    // The frame's rectangle is in screen coordinates, but a mouse message carries the client
    // coordinates of its window, so the midpoint is converted first.
    platform::ScreenToClient(r.dialog, &mid);
    platform::SendMessage(r.dialog, WM_LBUTTONDOWN, 0, MAKELPARAM(mid.x, mid.y));
    EXPECT_EQ(Text(r, 3422), "10000");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(fn), 1);
  EXPECT_EQ(FtStore.nodeCount, 1);
  EXPECT_EQ(fn->graphPoints, 10000);
}

TEST_F(FormulaDialogs, FunctionDialogCopiesItsCurveAndAsksBeforeDeleting) {
  TimeParmLayer* fn = FtStore_At(FtStore_Add());
  std::snprintf(fn->parmName, sizeof fn->parmName, "Thick.1");
  ParamEquation_SetText(&fn->equation, "2*time");
  ASSERT_EQ(Equation_Compile(&fn->equation, nullptr, nullptr), 1);
  // The first and last node slots bound the curve, here 0 to 1 minute.
  FtStore.nodeTimes[0] = 0.0;
  FtStore.nodeTimes[7] = 1.0;
  fn->graphPoints = 5;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_TRUE(Visible(r, 400));
    EXPECT_FALSE(Visible(r, 241));
    Click(r, 3424);  // seconds: the formula sees 60 per minute
    EXPECT_EQ(Text(r, 3426), "time = DataTime (secs)");
    Click(r, 3023);
    // In seconds the formula sees time up to 60, so 2 * time ends at 120; the curve has been
    // sampled again, not just relabelled.
    EXPECT_EQ(Text(r, 3013), "Thick.1: 0 to 120\nTime: 0.00 to 60.00 secs");
    Click(r, 3402);  // answered Cancel: the function stays
    EXPECT_TRUE(platform::IsWindow(r.dialog));
    Click(r, 3402);  // answered OK
  });
  // The first removal is answered with Cancel and the second with OK, matching the two clicks on
  // 3402.
  script.BoxAnswer(IDCANCEL);
  script.Box([](const platform::BoxRequest& b) {
    EXPECT_EQ(b.text, "Remove time-dependent function for fit parameter Thick.1?");
    EXPECT_EQ(b.title, "Remove fit parameter function?");
    return IDOK;
  });
  // Closing by removal returns 0 and only sets a request on the function; the object still exists
  // here and can be read.
  EXPECT_EQ(DialogDisplay(fn), 0);
  EXPECT_EQ(fn->deleteRequest, 1);
  EXPECT_EQ(FtTimeUnit, 0);
  // Five intervals give six rows, 60 / 5 = 12 apart, each with twice its time. Rows are parted by
  // CR LF, with none after the last.
  EXPECT_EQ(platform::GetClipboardText(),
            "time(min.)\tThick.1\r\n0\t0\r\n12\t24\r\n24\t48\r\n36\t72\r\n48\t96\r\n60\t120");
}

TEST_F(FormulaDialogs, AConstantCurveWidensItsValueRange) {
  TimeParmLayer* fn = FtStore_At(FtStore_Add());
  ParamEquation_SetText(&fn->equation, "3");
  ASSERT_EQ(Equation_Compile(&fn->equation, nullptr, nullptr), 1);
  FtStore.nodeTimes[0] = 2.0;
  FtStore.nodeTimes[7] = 2.001;
  TimeParmCurve curve;
  ASSERT_TRUE(TimeParmLayer_Sample(CalcCx(), fn, &curve));
  // graphPoints counts intervals, so both ends of the range are sampled and there is one value
  // more.
  EXPECT_EQ(curve.count, fn->graphPoints + 1);
  for (int i = 0; i < curve.count; ++i) EXPECT_EQ(curve.value[i], 3.0);
  // A constant curve would have a range of zero width; it is opened by 1e-12 to each side of the
  // value.
  EXPECT_EQ(curve.valueRange[0], 3.0 - 1e-12);
  EXPECT_EQ(curve.valueRange[1], 3.0 + 1e-12);
  // The time span of 0.001 is very narrow, and it is widened too, by 0.01 at each end.
  EXPECT_DOUBLE_EQ(curve.abscissaRange[0], 2.0 - 0.01);
  EXPECT_DOUBLE_EQ(curve.abscissaRange[1], 2.001 + 0.01);
}

TEST_F(FormulaDialogs, NeutronDialogEditsTheDensity) {
  NeutronLayer layer;
  layer.N = 2.0;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_NEUTRON_DLG");
    EXPECT_EQ(Text(r, 219), "2");
    // The field is typed over but reaches the layer only through OK, so the layer is read after
    // the dialog has closed.
    Type(r, 222, "0.5");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&layer), 1);
  EXPECT_EQ(layer.K, 0.5);
}

TEST_F(FormulaDialogs, VirtualDialogEditsItsReference) {
  VirtualMeasuredLayer layer;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_VIRTUAL_DLG");
    EXPECT_EQ(platform::IsDlgButtonChecked(r.dialog, 1100), 1);
    // A new layer starts with a fixed location. Choosing 1102 switches to a relative one, for
    // which the separation in 1103 is then typed.
    Click(r, 1102);
    Type(r, 1103, "3");
    Type(r, 215, "4");
    Click(r, 3004);
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&layer), 1);
  // All four choices must have been carried over by OK: the relative location, its separation, the
  // averaging count and the box 3004.
  EXPECT_EQ(layer.fixedLocation, 0);
  EXPECT_EQ(layer.separation, 3);
  EXPECT_EQ(layer.average, 4);
  EXPECT_EQ(layer.noBothBranches, 1);
}

}  // namespace
