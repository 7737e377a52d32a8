// The GENOSC material-file block: written and read back, read through the
// material-file reader and through a model file, with the invalid-type
// report and the lenient forms of the row lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "model/optics/calc_context.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/genosc_layer.h"
#include "model/optics/layer_eval_state.h"
#include "model/model_file.h"
#include "tests/model/test_model_env.h"

namespace {

// The first %d takes the number of invalid rows, the second the number of all oscillator rows.
// Tests fill it through InvalidBox and look the result up among the recorded boxes.
const char kInvalidBox[] =
    "Error: Layer Loading: Genosc Layer detected %d invalid oscillator types out of %d "
    "oscillators.\nInvalid oscillators treated as Lorentz.\nProbably need more recent ZOLTA32 "
    "version to read .mat file.";

// The filled message is about 200 characters long, so the 400-byte buffer holds it without
// truncation by snprintf.
std::string InvalidBox(int invalid, int count) {
  char text[400];
  std::snprintf(text, sizeof text, kInvalidBox, invalid, count);
  return text;
}

// Material files are written into the test's home folder and read back from there, either directly
// with Load or by name through a model file.
class GenOscFile : public ModelEnvTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the folder settings below take their paths from home.
    ModelEnvTest::SetUp();
    LayerEvalState_ResetForTests();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    // The model files in these tests name their materials without a path, so home is made the one
    // folder to search.
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = home.file("");
    DataDir = home.file("");
  }
  void TearDown() override {
    ModelEnvTest::TearDown();
    LayerKinds_ResetForTests();
  }
  // The layer read from a material file of these bytes; owned by the caller.
  GenOscLayer* Load(const std::string& bytes, const char* file = "osc.mat") {
    // Callers use the default file name, so a second Load in the same test overwrites the first
    // file.
    const std::string path = home.file(file);
    zt::WriteFileBytes(path, bytes);
    std::string name = path;
    LayerBase* layer = LoadMaterialFile(name, 0);
    // A failed load gives null, which is why each test asserts the pointer before using it.
    if (layer == nullptr) return nullptr;
    EXPECT_EQ(layer->kind, 50);
    return dynamic_cast<GenOscLayer*>(layer);
  }
  // The bytes of a material file written by the layer's block writer.
  static std::string Written(GenOscLayer& l, const std::string& path) {
    // Binary mode keeps line ends as written, so that the bytes can be compared exactly.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // No newline is put here: the block writer starts with one, as the expected "comment
    // line\nGENOSC\n" shows.
    std::fputs("comment line", f);
    l.WriteMaterialBlock(f);
    std::fclose(f);
    return zt::ReadFileBytes(path);
  }
};

// The arguments are not interchangeable: a is the layer that was read, b the one it came from.
// With trailing false, a must hold zeros in parms 7 to 9 and in extra, whatever b has there.
void Expect(const GenOscLayer& a, const GenOscLayer& b, bool trailing) {
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.graphMode, b.graphMode);
  EXPECT_EQ(a.graphUnit, b.graphUnit);
  EXPECT_EQ(a.restrictFlag, b.restrictFlag);
  EXPECT_EQ(a.PolePos, b.PolePos);
  EXPECT_EQ(a.PoleMag, b.PoleMag);
  EXPECT_EQ(a.PolePos2, b.PolePos2);
  EXPECT_EQ(a.PoleMag2, b.PoleMag2);
  EXPECT_EQ(a.E1Offset, b.E1Offset);
  EXPECT_EQ(a.Egap, b.Egap);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a.graphRange[k], b.graphRange[k]);
  // Starts at 0 to include the template row; the oscillators are rows 1 to count.
  for (int r = 0; r <= a.count; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(a.rows[r].type, b.rows[r].type);
    EXPECT_EQ(a.rows[r].form, b.rows[r].form);
    EXPECT_EQ(a.rows[r].enabled, b.rows[r].enabled);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(a.rows[r].parms[k], b.rows[r].parms[k]);
    for (int k = 7; k < 10; ++k)
      EXPECT_EQ(a.rows[r].parms[k], trailing ? b.rows[r].parms[k] : 0.0);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(a.rows[r].extra[k], trailing ? b.rows[r].extra[k] : 0);
  }
}

// The values are short decimals, so they survive the trip through text and can be compared for
// exact equality.
void FillSample(GenOscLayer& l) {
  l.count = 3;
  l.graphMode = 2;
  l.graphUnit = 1;
  l.restrictFlag = 1;
  l.PolePos = 10.5;
  l.PoleMag = 33.25;
  l.PolePos2 = 0.002;
  l.PoleMag2 = 0.125;
  l.E1Offset = 1.375;
  l.Egap = 1.55;
  l.graphRange[0] = 0.75;
  l.graphRange[1] = 6.5;
  l.graphRange[2] = 0.02;
  l.rows[0].type = 7;
  l.rows[0].form = 0;
  l.rows[0].parms[0] = 20.0;
  const double p[3][7] = {{1.5, 3.0, 0.2, 0, 0, 0, 0},
                          {120.0, 3.6, 2.4, 1.2, 0, 0, 0},
                          {60.0, 3.4, 2.0, 1.6, 1.0, 0.3, 0.05}};
  const int types[3] = {0, 7, 26};
  for (int r = 1; r <= 3; ++r) {
    l.rows[r].type = types[r - 1];
    l.rows[r].form = r == 1 ? 5 : 0;
    l.rows[r].enabled = r != 2 ? 1 : 0;
    for (int k = 0; k < 7; ++k) l.rows[r].parms[k] = p[r - 1][k];
    // Set to a nonzero value so that a writer that did store it would make Expect fail, which
    // wants 0 after reading.
    l.rows[r].parms[8] = 9.5;   // not written
    l.rows[r].extra[2] = 4;      // not written
  }
}

TEST_F(GenOscFile, WrittenBlockReadsBackAsTheSameLayer) {
  GenOscLayer a;
  FillSample(a);
  const std::string bytes = Written(a, home.file("w.mat"));
  EXPECT_EQ(bytes.substr(0, 20), "comment line\nGENOSC\n") << bytes;
  // The first line holds count 3, graph mode 2, graph unit 1 and restrict flag 1, then the
  // template row: enabled 0, type 7, form 0 and seven parameters. The poles, E1Offset and Egap
  // follow, then the graph range, then one line per oscillator.
  EXPECT_NE(bytes.find("\n3 2 1 1 0 7 0 20 3 0.2 0 0 0 0\n10.5 33.25 0.002 0.125 1.375 1.55\n "
                       "0.75 6.5 0.02\n1 0 5 1.5 3 0.2 0 0 0 0"),
            std::string::npos) << bytes;
  GenOscLayer* b = Load(bytes);
  ASSERT_NE(b, nullptr);
  Expect(*b, a, false);
  EXPECT_TRUE(boxes.boxes.empty());
  // And the same bytes again.
  EXPECT_EQ(Written(*b, home.file("w2.mat")), bytes);
  delete b;
}

TEST_F(GenOscFile, ShortRowsAndTheLongFormReadAsTheyStand) {
  GenOscLayer* l = Load(
      "c\nGENOSC\n2 7 0 1 1 9 2 1 2 3 4 5 6 7 8 9 10 1 2 3 4 5\n1 2 3 4 5 6\n 1 2 0.5\n"
      "1 4 6\n1 2 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->count, 2);
  EXPECT_EQ(l->graphMode, 1);  // 7 is out of range
  // The file has 1 here, but the template row is read as switched off.
  EXPECT_EQ(l->rows[0].enabled, 0);
  EXPECT_EQ(l->rows[0].type, 9);
  EXPECT_EQ(l->rows[0].parms[9], 10.0);
  EXPECT_EQ(l->rows[0].extra[4], 5);
  EXPECT_EQ(l->rows[1].type, 4);
  EXPECT_EQ(l->rows[1].form, 6);
  // The line ends after the form, and the parameters become 0 instead of taking the template's
  // values.
  for (double v : l->rows[1].parms) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(l->rows[2].parms[9], 10.0);
  // The long form has ten parameters and then five extras, so the numbers 11 to 15 land in extra.
  EXPECT_EQ(l->rows[2].extra[0], 11);
  EXPECT_EQ(l->rows[2].extra[4], 15);
  EXPECT_EQ(l->E1Offset, 5.0);
  EXPECT_EQ(l->graphRange[2], 0.5);
  delete l;
}

TEST_F(GenOscFile, InvalidTypesAreReportedAndTheRestStillLoads) {
  GenOscLayer* l = Load("c\nGENOSC\n3 0 0 1 0 44 3 1 3 0.2\n11 0 0 0 2.5 0\n 1 6 0.01\n"
                        "1 31 0 1 3 0.2\n1 -2 0 1 3 0.2\n1 7 0 120 3.6 2.4 1.2\n");
  ASSERT_NE(l, nullptr);
  // Types 31 and -2 are counted among three oscillators; the template's 44 is not.
  EXPECT_TRUE(boxes.Saw(InvalidBox(2, 3)));
  EXPECT_EQ(l->rows[0].type, 0);  // the template's invalid type is replaced
  EXPECT_EQ(l->rows[0].form, 0);
  EXPECT_EQ(l->rows[1].type, 31);  // kept until the dialog lists it
  // A negative code is replaced by 0 at once, unlike the 31 above.
  EXPECT_EQ(l->rows[2].type, 0);
  EXPECT_EQ(l->rows[3].type, 7);
  EXPECT_EQ(l->E1Offset, 2.5);
  // Row 31 counts as a Lorentz oscillator.
  GenOscLayer lor;
  lor.count = 3;
  // The offset must match for the sums to be equal. The pole magnitudes in the file are 0, so the
  // poles add nothing.
  lor.E1Offset = 2.5;
  lor.rows[1] = l->rows[1];
  lor.rows[1].type = 0;
  lor.rows[2] = l->rows[2];
  lor.rows[3] = l->rows[3];
  Complex a{}, b{};
  l->GetEpsilon(TheCalcContext, &a, 5000.0);
  lor.GetEpsilon(TheCalcContext, &b, 5000.0);
  EXPECT_EQ(a.re, b.re);
  EXPECT_EQ(a.im, b.im);
  // Saved again without the dialog, the row keeps its code.
  const std::string again = Written(*l, home.file("again.mat"));
  EXPECT_NE(again.find("\n1 31 0 1 3 0.2"), std::string::npos);
  delete l;
}

TEST_F(GenOscFile, ABlockEndingEarlyKeepsWhatWasRead) {
  // The first line stops before the restrict flag: the flag stays off.
  GenOscLayer* a = Load("c\nGENOSC\n2 1 0\n");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->restrictFlag, 0);
  // Two rows are announced but none follow, so the count drops to 0.
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(a->E1Offset, 1.0);
  delete a;
  GenOscLayer* b = Load("c\nGENOSC\n4 0 0 1\n0 0 0 0 3 0\n 1 6 0.01\n1 0 0 1 3 0.2\n");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->count, 1);  // the rows the file holds
  EXPECT_EQ(b->restrictFlag, 1);
  EXPECT_EQ(b->E1Offset, 3.0);
  delete b;
}

TEST_F(GenOscFile, ACountBeyondTheTableIsCutToTwoHundredRows) {
  std::string text = "c\nGENOSC\n250 0 0 1\n0 0 0 0 1 0\n 1 6 0.01";
  // Row r + 1 gets the energy 1 + 0.01 r, so each row can be told from its neighbours: row 200 has
  // r = 199 and 1 + 1.99 = 2.99.
  for (int r = 0; r < 250; ++r) text += "\n1 0 0 1 " + std::to_string(1 + r * 0.01) + " 0.2";
  GenOscLayer* l = Load(text);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->count, kGenOscMaxRows);
  EXPECT_DOUBLE_EQ(l->rows[200].parms[1], 2.99);
  delete l;
}

TEST_F(GenOscFile, AModelWithAGenOscFilmLoadsSavesAndReloadsEqual) {
  GenOscLayer sample;
  FillSample(sample);
  Written(sample, home.file("GenOscFilm.mat"));
  zt::WriteFileBytes(home.file("Sub.mat"), "c\nGENOSC\n1 0 0 1\n0 0 0 0 1 0\n 1 6 0.01\n"
                                           "1 31 0 1 3 0.2\n");
  const std::string mod = home.file("film.mod");
  // Each layer line gives the kind, the material name and the thickness; the substrate comes
  // first, so the film is layers[1].
  zt::WriteFileBytes(mod, "Film on substrate\n2\n50\t'Sub'\t1.0\t1.0\n"
                          "50\t'GenOscFilm'\t250.0\t1.0\n0 1 1 1.000000 0 1 1 1.000000\n");
  ModelFileOpen(mod.c_str());
  Model& m = Models[0];
  ASSERT_EQ(m.layerCount, 2);
  // The substrate's unknown type is reported, and the film still loads.
  EXPECT_TRUE(boxes.Saw(InvalidBox(1, 1)));
  ASSERT_EQ(m.layers[1]->kind, 50);
  auto* film = dynamic_cast<GenOscLayer*>(m.layers[1]);
  ASSERT_NE(film, nullptr);
  // The thickness comes from the model file, since the material block has none.
  EXPECT_DOUBLE_EQ(film->thickness, 250.0);
  Expect(*film, sample, false);

  // Save the model and the film's parameters under new names.
  boxes.boxes.clear();
  // The file choices are queued in the order the save asks for them: the model first, then the
  // film's material.
  dialogs.Choose(home.file("film2.mod"));
  boxes.answers = {IDNO, IDYES, IDYES};  // substrate: no; film: yes, as parameters
  dialogs.Choose(home.file("GenOscFilm2.mat"));
  ModelFileSave();
  // Saving the parameters under a new name also renames the layer, so the saved model refers to
  // the new file.
  EXPECT_STREQ(film->name, "GenOscFilm2");

  // The film pointer was taken from Models[0], so it is not used after this reset.
  ResetAllModels();
  ModelFileOpen(home.file("film2.mod").c_str());
  ASSERT_EQ(Models[0].layerCount, 2);
  auto* again = dynamic_cast<GenOscLayer*>(Models[0].layers[1]);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->name, "genoscfilm2");  // layer names are read in lower case
  EXPECT_DOUBLE_EQ(again->thickness, 250.0);
  Expect(*again, sample, false);
}

}  // namespace
