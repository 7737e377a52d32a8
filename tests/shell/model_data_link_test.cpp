// The links the start-up registers between the model, the data sets and the
// interpreter: method lines configure the model options and are read again
// by an options reset, the settings reach the options, operands read a
// layer's optical constants, and model and data share one current slot.
#include "shell/model_data_link.h"
#include "shell/shell_ports.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/averaging_windows.h"
#include "core/current_slot.h"
#include "core/float_error.h"
#include "core/settings_target.h"
#include "core/spectral_units.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/method_line.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model_options.h"
#include "model/optics/model_prepare.h"
#include "model/model_services.h"
#include "model/optics/stack_eval.h"
#include "platform/profile.h"
#include "shell/model_link.h"
#include "shell/process_dde.h"
#include "shell/settings.h"
#include "tests/model/test_model_env.h"

namespace {

const std::string kModelDataLinkFixtures = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";

class ModelDataLink : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    CalcContext_ResetForTests();  // its log-once lines included
    MethodLine_ResetForTests();
    ModelOptions_ResetForTests();
    ResetInterpreter();
    // The executable's own start-up registration.
    RegisterModelServices();
    // The fit wavelength list the program's start-up stands in with.
    fits.wavelengths = SettingsRangeWavelengths;
    // The shell's link of the model to the data sets and operands.
    shell.reparseMethodLines = ReparseCurrentMethodLines;
    shell.opticalConstant = [](int quantity, int layer, double wavelength, double& value) {
      return ModelOpticalConstant(CalcCx(), quantity, layer, wavelength, value);
    };
    shell.loadMethodOptions = LoadCurrentMethodOptions;
    shell.storeMethodOptions = StoreCurrentMethodOptions;
    shell.methodWindowEffectsDiffer = MethodWindowEffectsDiffer;
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = kModelDataLinkFixtures;
  }
  void TearDown() override {
    ResetInterpreter();
    SpectralUnitsReset();
    for (DataSet& s : ExpData) s.methodLine[0] = s.rtMethodLine[0] = '\0';
    MethodLine_ResetForTests();
    ModelOptions_ResetForTests();
    ModelEnvTest::TearDown();
  }
  static void SetLines(int slot, const char* method, const char* rt) {
    std::strcpy(ExpData[slot].methodLine, method);
    std::strcpy(ExpData[slot].rtMethodLine, rt);
  }
};

TEST_F(ModelDataLink, AMethodLineConfiguresTheCurrentModelsOptions) {
  CurrentModelIndex = 2;
  ParseMethodLine(
      "DRUXmethod[EllipsometerType=5, FixedPol=45.00, ZoneAve=1, Revs=20, "
      "OffsetMode=1, Offset1=0.5, Offset2=0.25, Offset3=0, OffsetSplit=0.4, "
      "WinRet1=1.2, WinRet2=0.8, WinDisp1=0.01, WinDisp2=0, WinDisp3=0.002, "
      "angABC=62, ApexOffset=1.5, BisectorOffset=-2, DetArm=300, Resolution=4, "
      "Bandwidth=20 Ang, AngleSprd=0.3 deg, PolRT=20, ZOLTA=3.698, HardVer=1.000]",
      0);
  const ModelOptions& o = Models[2].options;
  EXPECT_EQ(o.EllipsometerType, 5);
  EXPECT_EQ(o.FixedPolAngle, 45.0);
  EXPECT_EQ(o.PolAngle, 20.0);
  EXPECT_EQ(o.IrResolution, 4.0);
  EXPECT_DOUBLE_EQ(o.BndWidth, 2.0);
  EXPECT_EQ(o.AngSprd, 0.3);
  // The prism geometry: angABC, Apex, Bisector, DetArm after four zeros.
  EXPECT_EQ(o.MinDevParms[4], 62.0);
  EXPECT_EQ(o.MinDevParms[5], 1.5);
  EXPECT_EQ(o.MinDevParms[6], -2.0);
  EXPECT_EQ(o.MinDevParms[7], 300.0);
  EXPECT_EQ(PrismGeometryGiven, 1);
  const WindowEffects_Class& w = o.WinEffects;
  EXPECT_EQ(w.zoneAveMode, 1);
  EXPECT_EQ(w.offsetMode, 1);
  EXPECT_EQ(w.DelOff[0], 0.5);
  EXPECT_EQ(w.DelOff[1], 0.25);
  EXPECT_EQ(w.DelSplit, 0.4);
  EXPECT_EQ(w.winEffectsMode, 2);
  EXPECT_EQ(w.Ret1, 1.2);
  EXPECT_EQ(w.Ret2, 0.8);
  EXPECT_EQ(w.Disp1, 0.01);
  EXPECT_EQ(w.Disp3, 0.002);
  EXPECT_EQ(w.Pol, 30.0);
  // Only the current model changed.
  EXPECT_EQ(Models[0].options.EllipsometerType, 0);
  EXPECT_EQ(Models[0].options.WinEffects.Ret1, 0.0);

  // What a method line reads is the model's, as it stands now.
  Models[2].options.EllipsometerType = 3;
  Models[2].options.MinDelta = -30.0;
  const MethodLineOptions now = MethodLine_CurrentOptions();
  EXPECT_EQ(now.ellipsometerType, 3);
  EXPECT_EQ(now.minDelta, -30.0);
  EXPECT_EQ(now.angABC, 62.0);
  EXPECT_EQ(now.winEffects.winRet2, 0.8);
  EXPECT_EQ(now.winEffects.offset[1], 0.25);
}

TEST_F(ModelDataLink, SevenTermWindowEffectsAndWhatALineLeavesAlone) {
  ModelOptions& o = Models[0].options;
  o.MinDelta = -45.0;
  o.ThkUni = 2.5;
  o.WinEffects.zoneModes[2] = 3;
  ParseMethodLine(
      "DRUXmethod[EllipsometerType=9, OM=4,OM_2=17, WD1=0.3,WD5=0.2,WD2b=0.1, "
      "WM=4,WM_2=1, WR1=1.5,WR4=0.05,WR5=0.7,WR1b=0.9,WR3b=0.2, ZOLTA=3.698]",
      0);
  const WindowEffects_Class& w = o.WinEffects;
  EXPECT_EQ(w.offsetMode, 4);
  EXPECT_EQ(w.zoneModes[0], 17);
  EXPECT_EQ(w.DelOff[0], 0.3);
  EXPECT_EQ(w.DelOff[4], 0.2);
  EXPECT_EQ(w.DelOff_2[1], 0.1);
  EXPECT_EQ(w.winEffectsMode, 4);
  EXPECT_EQ(w.zoneModes[1], 1);
  EXPECT_EQ(w.Ret1, 1.5);
  EXPECT_EQ(w.Disp3, 0.05);
  EXPECT_EQ(w.Ret5, 0.7);
  EXPECT_EQ(w.Ret2, 0.9);
  EXPECT_EQ(w.Disp2_2, 0.2);
  // Keys the line does not carry keep the model's values.
  EXPECT_EQ(o.MinDelta, -45.0);
  EXPECT_EQ(o.ThkUni, 2.5);
  EXPECT_EQ(w.zoneModes[2], 3);
  EXPECT_EQ(o.MinDevParms[4], 60.0);
  // A line in the named form keeps the placement flags the model has.
  ParseMethodLine("DRUXmethod[EllipsometerType=0, Offset2=0.1, WinRet1=1]", 0);
  EXPECT_EQ(w.offsetMode, 2);
  EXPECT_EQ(w.zoneModes[0], 17);
  EXPECT_EQ(w.DelOff[0], 0.0);
  EXPECT_EQ(w.DelOff[4], 0.0);
  EXPECT_EQ(w.winEffectsMode, 2);
  EXPECT_EQ(w.Ret5, 0.0);
}

TEST_F(ModelDataLink, AppendingADifferentResolutionOrWindowEffectsIsReported) {
  ParseMethodLine("DRUXmethod[Resolution=4]", 0);
  ParseMethodLine("DRUXmethod[Resolution=4]", 1);
  EXPECT_TRUE(boxes.boxes.empty());
  ParseMethodLine("DRUXmethod[Resolution=8, WinRet1=2]", 1);
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text.rfind("The Spectrometer Resolution", 0), 0u);
  EXPECT_EQ(boxes.boxes[1].text.rfind("The Window Effects for the newly loaded data file, did "
                                      "not match previously loaded values.",
                                      0),
            0u);
  EXPECT_EQ(Models[0].options.IrResolution, 8.0);
  EXPECT_EQ(Models[0].options.WinEffects.Ret1, 2.0);  // the newer values are taken

  // Against a file with 2 degrees of window retardance at 5000 Angstrom (5 at
  // 2000): the comparison is at 17000, 5000 and 2000 Angstrom with 0.02
  // degrees of room, so 2.005 passes and 2.01 does not; a delta offset of
  // 0.03 degrees is reported, one of 0.01 not.
  struct Case {
    const char* line;
    bool reported;
  };
  for (const Case c : {Case{"DRUXmethod[Resolution=8, WinRet1=2]", false},
                       Case{"DRUXmethod[Resolution=8, WinRet1=2.005]", false},
                       Case{"DRUXmethod[Resolution=8, WinRet1=2.01]", true},
                       Case{"DRUXmethod[Resolution=8, WinRet1=2, Offset1=0.03]", true},
                       Case{"DRUXmethod[Resolution=8, WinRet1=2, Offset1=0.01]", false}}) {
    ParseMethodLine("DRUXmethod[Resolution=8, WinRet1=2]", 0);
    boxes.boxes.clear();
    ParseMethodLine(c.line, 1);
    EXPECT_EQ(!boxes.boxes.empty(), c.reported) << c.line;
  }
}

TEST_F(ModelDataLink, AnOptionsResetReadsTheCurrentSlotsMethodLinesAgain) {
  SetLines(3, "DRUXmethod[EllipsometerType=9, Resolution=8, Bandwidth=1.5 nm] trailing",
           "RTmethod[PolRT=33.00, RevsRT=10] more");
  CurrentDataSlot = 3;
  ModelOptions& o = Models[3].options;
  o.EllipsometerType = 2;
  o.PolAngle = 10.0;
  o.ThkUni = 4.0;
  ModelOptions_SetDefaults(o);
  EXPECT_EQ(o.EllipsometerType, 9);
  EXPECT_EQ(o.BndWidth, 1.5);
  EXPECT_EQ(o.PolAngle, 33.0);
  EXPECT_EQ(o.ThkUni, 0.0);
  EXPECT_STREQ(ExpData[3].methodLine,
               "DRUXmethod[EllipsometerType=9, Resolution=8, Bandwidth=1.5 nm]");
  EXPECT_STREQ(ExpData[3].rtMethodLine, "RTmethod[PolRT=33.00, RevsRT=10]");

  // Options reset outside the slots take the lines themselves; the current
  // model keeps what the user has set since.
  o.EllipsometerType = 2;
  ModelOptions loose;
  EXPECT_EQ(loose.EllipsometerType, 9);
  EXPECT_EQ(o.EllipsometerType, 2);
}

TEST_F(ModelDataLink, ResettingTheSlotsGivesEachModelItsOwnSetsMethodLine) {
  SetLines(1, "DRUXmethod[EllipsometerType=3]", "");
  SetLines(2, "DRUXmethod[EllipsometerType=7]", "RTmethod[PolRT=12]");
  ResetAllModels();
  EXPECT_EQ(Models[0].options.EllipsometerType, 0);
  EXPECT_EQ(Models[1].options.EllipsometerType, 3);
  EXPECT_EQ(Models[2].options.EllipsometerType, 7);
  EXPECT_EQ(Models[2].options.PolAngle, 12.0);
  EXPECT_EQ(Models[1].options.PolAngle, 45.0);
  EXPECT_EQ(CurrentDataSlot, 0);
}

TEST_F(ModelDataLink, ModelAndDataShareOneCurrentSlot) {
  CurrentDataSlot = 7;
  EXPECT_EQ(CurrentModelIndex, 7);
  CurrentModelIndex = 4;
  EXPECT_EQ(CurrentDataSlot, 4);
  EXPECT_EQ(CurrentSlotIndex, 4);
  EXPECT_EQ(&CurrentDataSlot, &CurrentModelIndex);
}

TEST_F(ModelDataLink, SettingsReachTheOptionsOfEveryReset) {
  zt::WriteFileBytes(home.file("zolta.cnf"), "[Mod]\r\nResolutionShow=1\r\nCoherentPatterning=1\r\n");
  ResetSettings();
  platform::ProfileFlushCache();
  SettingsDirection = 0;
  SettingsExchange();
  ModelSettingsApply();
  EXPECT_EQ(ModelOptionsSettings.ResolutionShow, 1);
  EXPECT_EQ(ModelOptionsSettings.CoherentPatterning, 1);
  EXPECT_EQ(Models[0].options.ResolutionShow, 1);
  EXPECT_EQ(Models[0].options.CoherentPatterning, 1);
  ModelOptions_SetDefaults(Models[5].options);
  EXPECT_EQ(Models[5].options.ResolutionShow, 1);
  EXPECT_EQ(Models[5].options.CoherentPatterning, 1);
  Settings.resolution_show = 0;
  ModelSettingsApply();
  ModelOptions_SetDefaults(Models[5].options);
  EXPECT_EQ(Models[5].options.ResolutionShow, 0);
  EXPECT_EQ(Models[5].options.CoherentPatterning, 1);
}

// Reference values: si_interp.txt (numpy interpolation of the published Si
// table) and SiO2.mat at a table point (Malitson's formula), both written by
// tests/layers/dispersion/fixtures/si_sio2_tables.py.
TEST_F(ModelDataLink, OperandsReadTheCurrentModelsOpticalConstants) {
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kModelDataLinkFixtures + "si_sio2.mod)"), "OK");
  ASSERT_EQ(Models[0].layerCount, 2);
  SpectralUnit = 1;  // nm
  struct Case {
    const char* operand;
    double expected;
  };
  const Case cases[] = {
      {"n.0[208.35]", 1.0465},     {"k.0[208.35]", 2.9455},
      {"e1.0[208.35]", -7.580808}, {"e2.0[208.35]", 6.1649315},
      {"n.1[500]", 1.462326},      {"k.1[500]", 0.0},
      {"n.9[500]", 1.462326},      // past the top: the top layer
  };
  for (const Case& c : cases) {
    const std::string reply = RunCommandBuffer(std::string("let(v={") + c.operand + "})");
    ASSERT_EQ(reply.rfind("v = ", 0), 0u) << c.operand << ": " << reply;
    EXPECT_NEAR(std::strtod(reply.c_str() + 4, nullptr), c.expected, 2e-5) << c.operand;
  }
  // A negative index (which an operand cannot carry: its "-" is an
  // operator) is the substrate.
  double v = 0.0;
  ASSERT_TRUE(ModelOpticalConstant(CalcCx(), 0, -3, 208.35, v));
  EXPECT_NEAR(v, 1.0465, 2e-5);
  EXPECT_FALSE(ModelOpticalConstant(CalcCx(), 0, 0, 0.0, v));  // no wavelength
  // The wavelength is read in the current unit.
  SpectralUnit = 0;
  EXPECT_EQ(RunCommandBuffer("let(v={n.1[5000]})"), "v = 1.46233");
  // A model without layers resolves nothing: the operand stays as written.
  CurrentModelIndex = 6;
  EXPECT_EQ(RunCommandBuffer("let(v={n.1[5000]})"), "v = n.1[5000]");
}

}  // namespace

namespace {

// The data-file dialog offers the binary format first for the current
// slot's experimental set when it is dynamic data of one data type.
TEST_F(ModelDataLink, TheDataFileDialogProposesBinaryForDynamicDataOfOneType) {
  zt::ScopedPort<ShellPort> owner(ShellServicesOwner());
  DataPoint points[3] = {};
  DataSet& set = ExpData[3];
  set.points = points;
  set.numPoints = 3;
  CurrentModelIndex = 3;
  struct Case {
    int mode, secondType;
    bool binary;
  };
  for (const Case c : {Case{kModeDynamic, 0, true}, Case{kModeDynamic, 1, false},
                       Case{kModeSpectroscopic, 0, false}, Case{kModeDruxDynamic, 0, false}}) {
    set.mode = c.mode;
    points[1].type = c.secondType;
    EXPECT_EQ(ports::Shell().DataFileIsBinary(), c.binary) << c.mode << " " << c.secondType;
  }
  set.mode = kModeDynamic;
  points[1].type = 0;
  CurrentModelIndex = 4;  // another slot's set is not the current one
  EXPECT_FALSE(ports::Shell().DataFileIsBinary());
  set.points = nullptr;
  set.numPoints = 0;
  set.mode = 0;
}

}  // namespace

namespace {

// Table-form material files are written over the wavelengths the start-up
// registered: the settings range while no fit wavelength list exists.
TEST_F(ModelDataLink, ATableSavedAndLoadedAgainGivesTheSameOpticalConstants) {
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kModelDataLinkFixtures + "si_sio2.mod)"), "OK");
  struct Range {
    int unit;
    double start, end, by;
    std::size_t points;
  };
  for (const Range r : {Range{0, 4000.0, 6000.0, 500.0, 5}, Range{2, 3.0, 1.5, 0.5, 4}}) {
    SpectralUnit = r.unit;
    WvlStart = r.start;
    WvlEnd = r.end;  // the ends may come in either order
    WvlBy = r.by;
    const std::vector<double> list = ports::Fit().SelectedWavelengths();
    ASSERT_EQ(list.size(), r.points);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    for (int layer : {0, 1}) {
      CurrentLayerIndex = layer;
      LayerBase* original = Models[0].layers[layer];
      std::vector<Complex> want;
      for (double w : list) want.push_back(LayerNAt(CalcCx(), original, w));
      const std::string path = home.file("table" + std::to_string(layer) + ".mat");
      ASSERT_EQ(RunCommandBuffer("optconstsave(" + path + ",round trip)"), "OK");
      std::string name = path;
      boxes.answers.push_back(IDNO);  // not coupled to the renamed layer
      std::unique_ptr<LayerBase> back(LoadMaterialFile(name, 0));
      ASSERT_NE(back, nullptr);
      for (std::size_t k = 0; k < list.size(); ++k) {
        const Complex got = LayerNAt(CalcCx(), back.get(), list[k]);
        // The table keeps single-precision values.
        EXPECT_NEAR(got.re, want[k].re, 1e-6 * std::fabs(want[k].re)) << layer << " " << list[k];
        EXPECT_NEAR(got.im, want[k].im, 1e-6 * std::fabs(want[k].re)) << layer << " " << list[k];
      }
    }
  }
}

TEST_F(ModelDataLink, AnEmptyWavelengthListWritesNoTableAndSaysSo) {
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kModelDataLinkFixtures + "si_sio2.mod)"), "OK");
  fits.wavelengths = [] { return std::vector<double>{}; };
  const std::string path = home.file("kept.mat");
  zt::WriteFileBytes(path, "an earlier table\nnm\nNK\n500 1.5 0\n");
  CurrentLayerIndex = 1;
  const std::string reply = RunCommandBuffer("optconstsave(" + path + ")");
  EXPECT_EQ(reply.rfind("Error: No wavelengths are selected", 0), 0u) << reply;
  EXPECT_EQ(zt::ReadFileBytes(path), "an earlier table\nnm\nNK\n500 1.5 0\n");
  // The parameter form of a layer that has one needs no wavelengths; a
  // table-only layer asked for parameters is still a table, and refused.
  EXPECT_NE(RunCommandBuffer("layersave(" + path + ")"), "OK");
  EXPECT_EQ(zt::ReadFileBytes(path), "an earlier table\nnm\nNK\n500 1.5 0\n");
}

// Window effects and delta offsets read from a model file or a method line
// reach the point calculation: without the instrument side that applies
// them the point fails instead of being computed without them.
TEST_F(ModelDataLink, WindowEffectsFromAModelFileOrAMethodLineAreNeverIgnored) {
  StackEval_Startup();
  DataTypes_Init(1);
  IntegrationListSelect();
  std::vector<DataPoint> points(1);
  points[0].type = 0;
  points[0].wvl = 5000.0f;
  points[0].angle = 70.0f;
  points[0].ellipsometerType = 255;
  DataSet set{};
  set.points = points.data();
  set.numPoints = 1;
  auto compute = [&](double* y) {
    FloatErrorReset();
    PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
    CalcGenPoint(y, &Models[0], &set, 0, 0);
  };

  // The file's options hold delta offsets (mode 2) and window retardance.
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kModelDataLinkFixtures + "si_sio2.mod)"), "OK");
  double y[2];
  compute(y);
  EXPECT_EQ(FloatErrorFlag.load(), 1);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 0.0);
  // Without them the same model is computed.
  WindowEffects_Class& w = Models[0].options.WinEffects;
  w.offsetMode = 0;
  w.winEffectsMode = 0;
  compute(y);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_NE(y[0], 1.0);
  // A method line's delta offset switches them on again.
  CurrentModelIndex = 0;
  ParseMethodLine("DRUXmethod[EllipsometerType=0, Offset1=0.5, Revs=20]", 0);
  EXPECT_EQ(w.offsetMode, 1);
  compute(y);
  EXPECT_EQ(FloatErrorFlag.load(), 1);
  EXPECT_EQ(y[0], 1.0);
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  EXPECT_NE(log.find("Window effects are not available"), std::string::npos);
  set.points = nullptr;
  FloatErrorReset();
}

}  // namespace
