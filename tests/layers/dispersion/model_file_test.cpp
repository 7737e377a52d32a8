// Model files: a tabulated Si substrate with an SiO2 film survives an open
// and a save byte for byte; layers that cannot be rebuilt become
// placeholders; counts that do not fit the layer storage are refused.
#include "model/model_file.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <thread>

#include "core/spectral_units.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_context.h"
#include "core/base_dialog.h"
#include "model/coupled_layer.h"
#include "model/win_effects_dlg.h"
#include "model/optics/window_effects.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/layers/dispersion/fit_list_forward.h"
#include "tests/model/test_model_env.h"
#include "tests/support/ui_script.h"

namespace {

const std::string kModelFileFixtures = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";

// A dispersion layer stand-in for kind 2: reads any material block.
class ParamLayer final : public LayerBase {
 public:
  ParamLayer() { kind = 2; }
  int ReadMaterialBlock(char*, std::FILE*) { return 1; }
};

class ModelFile : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    RegisterLayerKind(
        2, [](int) -> LayerBase* { return new ParamLayer(); }, LayerCompanionsOf<ParamLayer>());
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = kModelFileFixtures;
  }
  void TearDown() override {
    ModelEnvTest::TearDown();
    LayerKinds_ResetForTests();
    GlobalModelOptions = 0;
    PrismModeOption = 0;
  }
  Model& M() { return Models[0]; }
};

// The fixture was written with names in mixed case: it loads, its names are
// kept in lower case, and saving writes the same file apart from that case.
std::string WithLowerCaseNames(std::string text) {
  for (const char* from : {"'Si'", "'SiO2'"}) {
    std::string to = from;
    for (char& c : to) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, to.size(), to);
  }
  return text;
}

TEST_F(ModelFile, OpenAndSaveGiveTheSameFileWithLowerCaseNames) {
  const std::string original = kModelFileFixtures + "si_sio2.mod";
  ModelFileOpen(original.c_str());
  EXPECT_TRUE(boxes.boxes.empty());
  ASSERT_EQ(M().layerCount, 2);
  EXPECT_EQ(M().calcCount, 2);
  EXPECT_EQ(M().layers[0]->kind, 0);
  EXPECT_STREQ(M().layers[0]->name, "si");
  EXPECT_STREQ(M().layers[1]->name, "sio2");
  EXPECT_DOUBLE_EQ(M().layers[1]->thickness, 18.5);
  EXPECT_STREQ(M().title, "Si wafer with native oxide");
  EXPECT_STREQ(M().fileName, "si_sio2");
  EXPECT_EQ(M().options.NonIdealMode, 2);
  EXPECT_EQ(M().options.WinEffects.offsetMode, 2);
  EXPECT_DOUBLE_EQ(M().options.WinEffects.DelOff[3], 0.001234);
  // The third window values of zones 5 to 7 and the reference energy.
  EXPECT_DOUBLE_EQ(M().options.WinEffects.RT5, 0.1);
  EXPECT_DOUBLE_EQ(M().options.WinEffects.RT7, 0.3);
  EXPECT_DOUBLE_EQ(M().options.WinEffects.RtRefEnergy, 1.24);
  EXPECT_EQ(M().options.SpareValue, 8.0);  // the resolution, copied
  ASSERT_EQ(fits.entries.size(), 2u);
  EXPECT_EQ(fits.entries[0].layer, 1);
  EXPECT_EQ(fits.entries[0].kind, 3);
  EXPECT_EQ(CurrentLayerIndex, 1);
  // The SiO2 film at 6328 Angstrom: the Malitson index.
  const Complex n = LayerNAt(CalcCx(), M().layers[1], 6328.0);
  EXPECT_NEAR(n.re, 1.4570, 2e-4);

  dialogs.Choose(home.file("copy"));
  ModelFileSave();
  EXPECT_EQ(dialogs.requests[0].proposed, "si_sio2");
  EXPECT_EQ(zt::ReadFileBytes(home.file("copy.mod")), WithLowerCaseNames(zt::ReadFileBytes(original)));
  EXPECT_STREQ(M().fileName, "copy");
}

TEST_F(ModelFile, ThicknessIsStoredInAngstromWhateverTheUnit) {
  ThicknessUnit = 1;  // nm
  ModelFileOpen((kModelFileFixtures + "si_sio2.mod").c_str());
  EXPECT_DOUBLE_EQ(M().layers[1]->thickness, 1.85);
  dialogs.Choose(home.file("nm.mod"));
  ModelFileSave();
  ThicknessUnit = 0;
  EXPECT_EQ(zt::ReadFileBytes(home.file("nm.mod")),
            WithLowerCaseNames(zt::ReadFileBytes(kModelFileFixtures + "si_sio2.mod")));
}

TEST_F(ModelFile, LayersThatCannotBeRebuiltBecomePlaceholders) {
  DataDir = kModelFileFixtures;
  zt::WriteFileBytes(home.file("Wrong.mat"), "a parameter material\ncauchy 1 2 3\n");
  const std::string path = home.file("mixed.mod");
  zt::WriteFileBytes(path,
                     "Mixed\n"
                     "6\n"
                     "0\t'Si'\t1.0\t1.0\n"
                     "2\t'SiO2'\t20.0\t1.0\n"  // a table stands in for kind 2
                     "5\t'Ghost'\t30.0\t1.0\n"  // no material, kind 5 not built
                     "5\t'Wrong'\t40.0\t1.0\n"  // a kind-2 material beside the file
                     "6\t'(Si)'\t50.0\t2.0\n"  // coupled to the substrate
                     "0 SiO2 60.0 1.0\n"  // the old form without quotes
                     "0 1 1 1.000000 0 1 1 1.000000\n");
  ModelFileOpen(path.c_str());
  ASSERT_EQ(M().layerCount, 6);
  EXPECT_EQ(M().backCount, 0);
  EXPECT_EQ(M().layers[1]->kind, 0);
  EXPECT_STREQ(M().layers[1]->name, "sio2");
  EXPECT_DOUBLE_EQ(M().layers[1]->thickness, 20.0);
  const std::string ghost = "Error reading layer <ghost> in <" + path + ">.";
  EXPECT_TRUE(boxes.Saw(ghost));
  EXPECT_EQ(M().layers[2]->kind, 17);
  EXPECT_STREQ(M().layers[2]->name, "Dummy for ghost");
  EXPECT_EQ(std::string(M().layers[2]->comment), ghost.substr(0, 79));
  EXPECT_EQ(M().layers[2]->readStatus, 0);
  EXPECT_EQ(M().layers[3]->kind, 17);
  EXPECT_TRUE(boxes.Saw("Error: Type mismatch layer <wrong> in <" + path + ">."));
  EXPECT_EQ(M().layers[4]->kind, 6);
  EXPECT_EQ(CoupledLayerReference(M().layers[4]), M().layers[0]);
  EXPECT_DOUBLE_EQ(M().layers[4]->growthRate, 2.0);
  EXPECT_STREQ(M().layers[5]->name, "sio2");
  EXPECT_DOUBLE_EQ(M().layers[5]->thickness, 60.0);
  // Nothing after the superlattices: the options are left as they were.
  EXPECT_EQ(M().options.NonIdealMode, 0);
}

TEST_F(ModelFile, CountsThatDoNotFitTheStorageAreRefused) {
  DataDir = kModelFileFixtures;
  struct Case {
    const char* counts;
    int layers;  // the layers the model has afterwards
    bool refused;
  };
  const Case cases[] = {
      {"99999", 0, true},
      {"1 -4", 0, false},
      {"-3", 0, false},
      {"2 70", 2, false},  // grows the storage
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counts);
    ResetAllModels();
    boxes.boxes.clear();
    const std::string path = home.file("counts.mod");
    zt::WriteFileBytes(path, std::string("T\n") + c.counts + "\n0\t'Si'\t1.0\t1.0");
    ModelFileOpen(path.c_str());
    EXPECT_EQ(M().layerCount, c.layers);
    EXPECT_EQ(boxes.Saw("Absolute maximum # of layers exceeded"), c.refused);
    if (c.counts[0] == '-' || c.counts[2] == '-') {
      EXPECT_TRUE(boxes.Saw("Error reading layer <" + std::string(c.counts) + "> in <" + path + ">."));
    } else if (!c.refused) {
      // The file ends early: every missing layer is a placeholder.
      EXPECT_EQ(M().backCount, 70);
      EXPECT_GE(M().layerStorage.capacity, 70);
      EXPECT_STREQ(M().layers[-70]->name, "si");
      EXPECT_STREQ(M().layers[1]->name, "Dummy for ");
    }
  }
}

TEST_F(ModelFile, LongNamesAreCutAndBackSideCountsWritten) {
  DataDir = kModelFileFixtures;
  const std::string longName(150, 'x');
  const std::string path = home.file("long.mod");
  zt::WriteFileBytes(path, "T\n2 1\n0\t'Si'\t1.0\t1.0\n0\t'Si'\t1.0\t1.0\n0\t'" + longName + "'\t1.0\t1.0\n");
  ModelFileOpen(path.c_str());
  ASSERT_EQ(M().layerCount, 2);
  EXPECT_EQ(std::string(M().layers[1]->name), "Dummy for " + longName.substr(0, 69));
  DDE_mode = 1;
  DDE_ArgsCase = home.file("back.mod");
  ModelFileSave();
  DDE_mode = 0;
  const std::string saved = zt::ReadFileBytes(home.file("back.mod"));
  EXPECT_EQ(saved.substr(0, 36), "Model saved using ZOR command\r\n2 1\r\n");
}

}  // namespace

namespace {

// A store of functions of time whose blocks are one line each, beside the
// fixture's fit-parameter list: the fit's port carries both.
struct TestStore : FitListForward<FitPort> {
  using FitListForward::FitListForward;
  std::vector<int> functions;  // the value each function holds; -1 for a free slot
  std::vector<bool> used;
  int first = 7, second = 9;

  int TimeFunctionSlots() override { return static_cast<int>(functions.size()); }
  bool TimeFunctionExists(int i) override {
    return i >= 0 && i < static_cast<int>(functions.size()) && functions[i] >= 0;
  }
  void RefreshTimeFunctions() override {}
  void ClearTimeFunctionSaveMarks() override { used.assign(functions.size(), false); }
  void MarkTimeFunctionForSave(int i) override { used[i] = true; }
  bool TimeFunctionMarkedForSave(int i) override { return used[i]; }
  void TimeFunctionNumbers(int& f, int& s) override { f = first, s = second; }
  void SetTimeFunctionHeader(int f) override { first = f; }
  void SetTimeFunctionUnit(int s) override { second = s; }
  void WriteTimeFunction(int i, std::FILE* file) override {
    std::fprintf(file, "\n\tvalue %d", functions[i]);
  }
  int ReadTimeFunction(std::FILE* file) override {
    char line[100];
    int v = -1;
    if (std::fgets(line, sizeof line, file) == nullptr || std::sscanf(line, " value %d", &v) != 1)
      return -1;
    functions.push_back(v);
    return static_cast<int>(functions.size()) - 1;
  }
  void ResetTimeFunctions(int) override { functions.clear(); }
};

TEST_F(ModelFile, FunctionsOfTimeTravelWithTheFirstModel) {
  TestStore store(fits);
  zt::ScopedPort<FitPort> scoped(store);  // in place of the program's store
  ModelFileOpen((kModelFileFixtures + "si_sio2.mod").c_str());
  store.functions = {-1, 42};
  fits.entries.clear();
  fits.entries.push_back({1, 0, 0, -1, 0, 100, 1, 0.1f, 3, 1});          // thickness, F(t) 1
  fits.entries.push_back({-5000, 0, 2 * 2000 + 5, -1, 0, 1, 1, 0.1f, 8, -1});  // its quantity
  fits.entries.push_back({0, 0, 3, 1, 0, 1, 1, 0.1f, 1, -1});  // coupled to the kind-8 entry
  dialogs.Choose(home.file("timed.mod"));
  ModelFileSave();
  const std::string text = zt::ReadFileBytes(home.file("timed.mod"));
  EXPECT_NE(text.find("FitParms\r\n\t1 0 -1 3 0.000000 100.000000 1.000000 0.100000 1\r\n"
                      "\t0 3 1 1 0.000000 1.000000 1.000000 0.100000 -1\r\n\tcontinue\r\n"
                      "\t-5000 4005 -1 8 0.000000 1.000000 1.000000 0.100000 -1\r\n\r\nF(t)\r\n"
                      "7 9\r\n\t>> 1 0\r\n\tvalue 42\r\nEnd F(t)"),
            std::string::npos)
      << text;
  // Read back into an empty store: function 1 becomes function 0 and every
  // link follows.
  store.first = store.second = 0;
  ModelFileOpen(home.file("timed.mod").c_str());
  ASSERT_EQ(store.functions, std::vector<int>{42});
  EXPECT_EQ(store.first, 7);
  EXPECT_EQ(store.second, 9);
  ASSERT_EQ(fits.entries.size(), 3u);
  EXPECT_EQ(fits.entries[0].ftLink, 0);
  EXPECT_EQ(fits.entries[2].parm, 2005);
}

// The window-effects dialog's fit check boxes (each the model option of
// its number: 7, 34, 54 here) become the model's fit flags, which a saved
// model file carries back into an empty list.
TEST_F(ModelFile, TheWindowEffectsFitFlagsTravelWithTheModelFile) {
  platform::SetUiThread(std::this_thread::get_id());
  ModelFileOpen((kModelFileFixtures + "si_sio2.mod").c_str());
  fits.entries.clear();
  const std::pair<int, int> boxes[] = {{3003, 7}, {3018, 34}, {3062, 54}};
  WindowEffects_Class w;
  w.offsetMode = 4;
  w.winEffectsMode = 4;
  {
    zt::UiScript ui;
    ui.Dialog([&](const platform::DialogRequest& r) {
      for (const auto& [box, number] : boxes)
        platform::SendMessage(platform::GetDlgItem(r.dialog, box), BM_SETCHECK, BST_CHECKED, 0);
      platform::SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
    });
    ASSERT_EQ(WinEffectsDialogShow(w, 0, nullptr), 1);
  }
  for (const auto& [box, number] : boxes) EXPECT_EQ(fits.IsFitParm(-5000, 2, number, 0), 1);
  dialogs.Choose(home.file("windows.mod"));
  ModelFileSave();
  fits.entries.clear();
  ModelFileOpen(home.file("windows.mod").c_str());
  for (const auto& [box, number] : boxes) {
    SCOPED_TRACE(number);
    EXPECT_EQ(fits.IsFitParm(-5000, 2, number, 0), 1);
  }
  EXPECT_EQ(fits.IsFitParm(-5000, 2, 16, 0), 0);
  ResetDialogFramework();
  platform::ResetMessageQueues();
}

}  // namespace
