// The model commands over the interpreter: open and save a model, add and
// delete layers, save a layer's optical constants.
#include <gtest/gtest.h>
#include "tests/support/test_paths.h"

#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_context.h"
#include "model/model_file.h"
#include "shell/process_dde.h"
#include "tests/model/test_model_env.h"

namespace {

const std::string kModelCommandsFixtures = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";

class ModelCommands : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    ResetInterpreter();
    RegisterDispersionLayers();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = kModelCommandsFixtures;
  }
  void TearDown() override {
    ResetInterpreter();
    ModelEnvTest::TearDown();
    GlobalModelOptions = 0;
  }
  Model& M() { return Models[0]; }
};

TEST_F(ModelCommands, OpenAndSaveOverTheCommandPort) {
  const std::string original = zt::ReadFileBytes(kModelCommandsFixtures + "si_sio2.mod");
  EXPECT_EQ(RunCommandBuffer("modelopen(" + kModelCommandsFixtures + "si_sio2.mod)"), "OK");
  ASSERT_EQ(M().layerCount, 2);
  EXPECT_EQ(RunCommandBuffer("modelsave(" + home.file("Remote Copy.MOD") + ")"), "OK");
  // The changes: the title says who saved it, and the layer names are kept
  // in lower case.
  const std::size_t firstLine = original.find("\r\n");
  std::string expected = "Model saved using ZOR command" + original.substr(firstLine);
  expected.replace(expected.find("'Si'"), 4, "'si'");
  expected.replace(expected.find("'SiO2'"), 6, "'sio2'");
  EXPECT_EQ(zt::ReadFileBytes(home.file("Remote Copy.MOD")), expected);
  EXPECT_STREQ(M().fileName, "Remote Copy");
  EXPECT_TRUE(boxes.boxes.empty());
  // Opening again replaces the model without a question.
  EXPECT_EQ(RunCommandBuffer("modelopen(" + home.file("remote copy.mod") + ")"), "OK");
  EXPECT_EQ(M().layerCount, 2);
  EXPECT_STREQ(M().title, "Model saved using ZOR command");
  EXPECT_EQ(RunCommandBuffer("modelopen(" + home.file("none.mod") + ")"), "Error: Could not open file");
}

TEST_F(ModelCommands, LayersAreAddedDeletedAndSaved) {
  EXPECT_EQ(RunCommandBuffer("modelopen(" + kModelCommandsFixtures + "si_sio2.mod)"), "OK");
  CurrentLayerIndex = 0;
  EXPECT_EQ(RunCommandBuffer("addlayer(SiO2)"), "OK");
  ASSERT_EQ(M().layerCount, 3);
  EXPECT_EQ(CurrentLayerIndex, 1);
  EXPECT_EQ(M().layers[1]->thickness, 0.0);
  EXPECT_EQ(RunCommandBuffer("addlayerbelow(Si)"), "OK");
  EXPECT_EQ(M().layerCount, 4);
  EXPECT_EQ(CurrentLayerIndex, 1);
  EXPECT_EQ(RunCommandBuffer("addlayer(Unobtainium)"),
            "Error: Can not locate file. <Unobtainium.mat>");
  EXPECT_EQ(RunCommandBuffer("deletelayer\ndeletelayer"), "OK\r\nOK");
  EXPECT_EQ(M().layerCount, 2);

  fits.wavelengths = [] { return std::vector<double>{5000.0, 6000.0}; };
  CurrentLayerIndex = 1;
  EXPECT_EQ(RunCommandBuffer("optconstsave(" + home.file("Film.mat") + ",thermal oxide)"), "OK");
  const std::string table = zt::ReadFileBytes(home.file("Film.mat"));
  EXPECT_EQ(table.substr(0, 33), "thermal oxide\r\nAngstroms\r\nNK\r\n500");
  EXPECT_STREQ(M().layers[1]->name, "Film");  // renamed after the file
  // A tabulated layer is saved as a table even when parameters are asked.
  CurrentLayerIndex = 0;
  EXPECT_EQ(RunCommandBuffer("layersave(" + home.file("Wafer.mat") + ")"), "OK");
  std::string name = home.file("Wafer.mat");
  boxes.answers.push_back(IDNO);  // not coupled to the layer now named "Wafer"
  LayerBase* back = LoadMaterialFile(name, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->comment, "Material File saved from ZOR");
  const Complex a = LayerNAt(CalcCx(), back, 6000.0), b = LayerNAt(CalcCx(), M().layers[0], 6000.0);
  EXPECT_NEAR(a.re, b.re, 1e-6);
  EXPECT_NEAR(a.im, b.im, 1e-6);
  EXPECT_TRUE(boxes.Saw("Couple to existing layer"));
  delete back;

  EXPECT_EQ(RunCommandBuffer("modeldelete"), "OK");
  EXPECT_EQ(M().layerCount, 0);
  EXPECT_EQ(RunCommandBuffer("optconstsave(x.mat)"), "Error: No layer selected");
}

}  // namespace

// A file refused for its counts, or for a layer line after which nothing
// can be read (a kind no layer has, a name longer than the line), leaves the
// model that was there, with its layers and fit parameters, and the next
// command still computes with it.
TEST_F(ModelCommands, AFileRefusedForItsCountsOrALayerLineKeepsTheModelItFound) {
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kModelCommandsFixtures + "si_sio2.mod)"), "OK");
  ASSERT_EQ(M().layerCount, 2);
  LayerBase* const substrate = M().layers[0];
  const std::size_t parms = fits.entries.size();
  const std::string longName(400, 'x');
  const struct {
    std::string name;
    std::string text;
    std::string reply;
  } refused[] = {
      {"negative.mod", "title\r\n-5\r\n", "Error: Error reading layer <-5"},
      {"negative_back.mod", "title\r\n1 -2\r\n0 'si' 0 1\r\n", "Error: Error reading layer <1 -2"},
      {"beyond.mod", "title\r\n2000000000\r\n", "Error: Absolute maximum # of layers exceeded"},
      {"unknown_kind.mod", "title\r\n3\r\n0 'si' 0 1\r\n99 'x' 10 1\r\n0 'si' 0 1\r\n",
       "Error: Error reading layer <99 'x' 10 1> in <"},
      {"no_class.mod", "title\r\n2 1\r\n57 'x' 10 1\r\n0 'si' 0 1\r\n0 'si' 0 1\r\n",
       "Error: Error reading layer <57 'x' 10 1> in <"},
      {"long_name.mod", "title\r\n2\r\n0 'si' 0 1\r\n0 '" + longName + "' 10 1\r\n",
       "Error: Error reading layer <0 '" + longName.substr(0, 296) + "> in <"},
      {"long_old_name.mod", "title\r\n2\r\n0 si 0 1\r\n0 " + longName.substr(0, 90) + " 10 1\r\n",
       "Error: Error reading layer <0 " + longName.substr(0, 90)},
      {"garbled.mod", "title\r\n2\r\n0 'si' 0 1\r\nsio2 10 1\r\n",
       "Error: Error reading layer <sio2 10 1>"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    zt::WriteFileBytes(home.file(r.name), r.text);
    const std::string reply = RunCommandBuffer("modelopen(" + home.file(r.name) + ")");
    EXPECT_EQ(reply.rfind(r.reply, 0), 0u) << reply;
    ASSERT_EQ(M().layerCount, 2);
    EXPECT_EQ(M().backCount, 0);
    EXPECT_EQ(M().layers[0], substrate);
    EXPECT_STREQ(M().layers[1]->name, "sio2");
    EXPECT_STREQ(M().fileName, "si_sio2");
    EXPECT_EQ(fits.entries.size(), parms);
    EXPECT_TRUE(Model_IsDefined(M()));
    EXPECT_NE(RunCommandBuffer("genpoint(wvl=5000,ang=70,type=E)"), "Error: No model defined");
  }
  // A file that only ends early is no refusal: the missing layers are
  // placeholders and the model is replaced.
  zt::WriteFileBytes(home.file("short.mod"), "title\r\n2\r\n0 'si' 0 1\r\n");
  EXPECT_EQ(RunCommandBuffer("modelopen(" + home.file("short.mod") + ")")
                .rfind("Error: Error reading layer", 0),
            0u);
  ASSERT_EQ(M().layerCount, 2);
  EXPECT_STREQ(M().layers[1]->name, "Dummy for ");
}

// A formula material whose text does not compile becomes a placeholder, and
// the reply names the formula's error, not only the layer.
TEST_F(ModelCommands, AFormulaThatDoesNotCompileIsNamedInTheReply) {
  zt::WriteFileBytes(home.file("badformula.mat"), "formula\nUSER\n0 1\n1 + foo\n0\n");
  zt::WriteFileBytes(home.file("formula.mod"),
                     "title\r\n2\r\n0 'si' 0 1\r\n10 'badformula' 100 1\r\n");
  MaterialFolders.count = 2;
  MaterialFolders.path[1] = home.path();
  const std::string reply = RunCommandBuffer("modelopen(" + home.file("formula.mod") + ")");
  MaterialFolders.count = 1;
  EXPECT_EQ(reply, "Error: Error reading layer <badformula> in <" + home.file("formula.mod") +
                       ">.\nEquation error:#4.  \nStarting with <foo>\nEqn=<1 + foo>");
  ASSERT_EQ(M().layerCount, 2);
  EXPECT_STREQ(M().layers[1]->name, "Dummy for badformula");
}
