// The tabulated material: reading tables in every unit, interpolation and
// extrapolation against an independent linear interpolation of published Si
// data, the n,k / e1,e2 conversions and the point limit.
#include "model/optics/calc_context.h"
#include "layers/dispersion/material_layer.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "layers/dispersion/dispersion_layers.h"
#include "platform/paths.h"
#include "tests/model/test_model_env.h"

namespace {

const std::string kMaterialTableFixtures = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";

class TabulatedMaterial : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    RegisterDispersionLayers();
  }

  // A table read from the given lines (unit line and column line first).
  static MaterialTable* Read(const std::string& unit, const std::string& columns,
                             const std::string& points) {
    std::FILE* f = std::tmpfile();
    std::fputs(points.c_str(), f);
    std::rewind(f);
    MaterialTable* t = ReadTabulatedMaterial(f, "test", unit.c_str(), columns.c_str());
    std::fclose(f);
    return t;
  }
};

TEST_F(TabulatedMaterial, SiliconMatchesAnIndependentLinearInterpolation) {
  std::string name = kMaterialTableFixtures + "Si.mat";
  LayerBase* layer = LoadMaterialFile(name, 0);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(name, "Si");
  EXPECT_EQ(layer->kind, 0);
  EXPECT_STREQ(layer->comment, "Si, Aspnes and Studna 1983");
  double range[2];
  layer->GetWvlRange(range);
  EXPECT_NEAR(range[0], 2066.0, 1e-3);
  EXPECT_NEAR(range[1], 8266.0, 1e-3);

  struct Row {
    double x, n, k, e1, e2;
  };
  std::vector<Row> rows;
  std::ifstream in(kMaterialTableFixtures + "si_interp.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Row r{};
    s >> r.x >> r.n >> r.k >> r.e1 >> r.e2;
    rows.push_back(r);
  }
  ASSERT_EQ(rows.size(), 92u);
  // Up the table, then down it: the hunt from the last bracket must find the
  // same brackets both ways.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t j = 0; j < rows.size(); ++j) {
      const Row& r = pass == 0 ? rows[j] : rows[rows.size() - 1 - j];
      Complex n, e;
      layer->GetN(TheCalcContext, &n, r.x);
      layer->GetEpsilon(TheCalcContext, &e, r.x);
      EXPECT_NEAR(n.re, r.n, 2e-6) << r.x;
      EXPECT_NEAR(n.im, r.k, 2e-6) << r.x;
      EXPECT_NEAR(e.re, r.e1, 2e-5) << r.x;
      EXPECT_NEAR(e.im, r.e2, 2e-5) << r.x;
    }
  }
  delete layer;
}

TEST_F(TabulatedMaterial, UnitWordsAndColumns) {
  struct Case {
    const char* unit;
    const char* columns;
    double first;       // the first column of the only point
    double wvl;         // in Angstrom
    int holdsEpsilon;
  };
  const Case cases[] = {
      {"eV", "NK", 2.0, 6200.0, 0},
      {"EV extra words", "nk", 0.0, 0.0, 0},  // 0 eV stays 0
      {"nm", "e1e2", 500.0, 5000.0, 1},
      {"um", "E1E2 columns", 0.5, 5000.0, 1},
      {"1/cm", "NK", 20000.0, 5000.0, 0},
      {"THz", "NK", 599.585, 5000.0, 0},
      {"GHz", "NK", 599585.0, 5000.0, 0},
      {"Angstroms", "NK", 5000.0, 5000.0, 0},
      {"whatever", "NK", 4321.0, 4321.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    char points[64];
    std::snprintf(points, sizeof points, "%g 2 0.5\n", c.first);
    MaterialTable* t = Read(c.unit, c.columns, points);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count, 1);
    EXPECT_NEAR(t->points[0].wvl, c.wvl, 1e-3);
    EXPECT_EQ(t->holdsEpsilon, c.holdsEpsilon);
    EXPECT_STREQ(t->name, "test");
    delete t;
  }
}

TEST_F(TabulatedMaterial, ConversionsAndSinglePointTables) {
  // One point: the same value at every wavelength.
  MaterialTable* one = Read("nm", "NK", "500 2 0.5\n");
  for (double x : {100.0, 5000.0, 1e6}) {
    const Complex n = MaterialTable_Interp(*one, x, true);
    EXPECT_DOUBLE_EQ(n.re, 2.0);
    EXPECT_DOUBLE_EQ(n.im, 0.5);
    // n, k asked for epsilon: (n + ik)^2.
    const Complex e = MaterialTable_Interp(*one, x, false);
    EXPECT_DOUBLE_EQ(e.re, 4.0 - 0.25);
    EXPECT_DOUBLE_EQ(e.im, 2.0);
  }
  delete one;
  // e1, e2 asked for N: the principal square root; interpolation stays
  // linear in e1, e2 (the midpoint of -3+4i and 5+12i is 1+8i).
  MaterialTable* eps = Read("nm", "e1e2", "600 5 12\n400 -3 4\n");
  ASSERT_EQ(eps->count, 2);
  EXPECT_FLOAT_EQ(eps->points[0].wvl, 4000.0f);  // sorted
  const Complex mid = MaterialTable_Interp(*eps, 5000.0, false);
  EXPECT_NEAR(mid.re, 1.0, 1e-12);
  EXPECT_NEAR(mid.im, 8.0, 1e-12);
  const Complex n = MaterialTable_Interp(*eps, 6000.0, true);
  EXPECT_NEAR(n.re, 3.0, 1e-12);  // sqrt(5 + 12i) = 3 + 2i
  EXPECT_NEAR(n.im, 2.0, 1e-12);
  delete eps;
}

TEST_F(TabulatedMaterial, MorePointsThanTheLimitKeepTheLimitAndSaySo) {
  MaterialPointCapacity = 3;
  MaterialTable* t = Read("nm", "NK", "100 1 0\n200 1 0\n300 1 0\n400 1 0\n");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 3);
  EXPECT_TRUE(boxes.Saw("Maximum # of material data points exceeded. (3)"));
  delete t;
  boxes.boxes.clear();
  // A count that reaches the limit is reported even when no point follows.
  t = Read("nm", "NK", "100 1 0\n200 1 0\n300 1 0\n");
  EXPECT_EQ(t->count, 3);
  EXPECT_TRUE(boxes.Saw("Maximum # of material data points exceeded. (3)"));
  delete t;
  boxes.boxes.clear();
  t = Read("nm", "NK", "100 1 0\n200 1 0\nend\n400 1 0\n");
  EXPECT_EQ(t->count, 2);  // below the limit: no message; reading ends at "end"
  EXPECT_TRUE(boxes.boxes.empty());
  delete t;
}

TEST_F(TabulatedMaterial, MaterialFileFailuresAreReportedAndGiveNoLayer) {
  struct Case {
    const char* file;
    const char* content;
    const char* message;  // with <path> for the file's path
  };
  const Case cases[] = {
      {"empty.mat", "", "Empty or corrupted material file detected. <path>"},
      {"nokey.mat", "a comment\n", "Keyword for material not found. <path>\ncomment=a comment"},
      {"odd.mat", "c\nflubber 1 2\n", "Unidentified material. <path>\nkeyword=flubber"},
      {"nopts.mat", "c\nnm\nNK\n", "Read error for material. <path>\nlastline=nm"},
  };
  for (const Case& c : cases) {
    const std::string path = home.file(c.file);
    zt::WriteFileBytes(path, c.content);
    std::string name = path;
    boxes.boxes.clear();
    EXPECT_EQ(LoadMaterialFile(name, 0), nullptr) << c.file;
    std::string expected = c.message;
    expected.replace(expected.find("path"), 4, path);
    EXPECT_TRUE(boxes.Saw(expected)) << expected;
  }
  std::string missing = "nothing_here";
  EXPECT_EQ(LoadMaterialFile(missing, 0), nullptr);
  EXPECT_TRUE(boxes.Saw("Can not locate file. <nothing_here.mat>"));
}

TEST_F(TabulatedMaterial, SearchGoesThroughDataDirFoldersAndMyMats) {
  platform::MakeFolder(home.file("MyMats"));
  platform::MakeFolder(home.file("lib"));
  const std::string table = "c\nnm\nNK\n500 1.5 0\n600 1.4 0\n";
  zt::WriteFileBytes(home.file("MyMats/Glass.mat"), table);
  zt::WriteFileBytes(home.file("lib/Quartz.mat"), table);
  MaterialFolders.count = 1;
  MaterialFolders.path[0] = ".lib";  // relative to the program folder
  for (const char* n : {"glass", "Quartz"}) {
    std::string name = n;
    LayerBase* layer = LoadMaterialFile(name, 0);
    ASSERT_NE(layer, nullptr) << n;
    EXPECT_STREQ(layer->name, n);
    delete layer;
  }
}

TEST_F(TabulatedMaterial, NamesInParenthesesCoupleToLayersOfTheModels) {
  std::string name = kMaterialTableFixtures + "Si.mat";
  Models[0].layers[0] = LoadMaterialFile(name, 0);
  Models[0].layerCount = Models[0].calcCount = 1;
  CurrentLayerIndex = 0;
  std::string coupled = "(SI)";
  LayerBase* layer = LoadMaterialFile(coupled, 0);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->kind, 6);
  EXPECT_EQ(coupled, "SI");
  EXPECT_STREQ(layer->LayerName(), "(Si)");
  EXPECT_STREQ(layer->comment, "Coupled Layer");
  EXPECT_EQ(Models[0].layers[0]->couplingRefs, 1);
  Complex a, b;
  layer->GetEpsilon(TheCalcContext, &a, 4321.0);
  Models[0].layers[0]->GetEpsilon(TheCalcContext, &b, 4321.0);
  EXPECT_EQ(a.re, b.re);
  delete layer;
  EXPECT_EQ(Models[0].layers[0]->couplingRefs, 0);
  // Not found while a model file loads: reported, no layer.
  ModelFileLoading = 1;
  std::string other = "[nothing]";
  EXPECT_EQ(LoadMaterialFile(other, 0), nullptr);
  EXPECT_TRUE(boxes.Saw("Coupled layer nothing not found in current model."));
  ModelFileLoading = 0;
}

}  // namespace
