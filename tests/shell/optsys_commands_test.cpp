// An optical system over the command port: the committed model of a
// polarizer, a retarder (90 degrees, azimuth 30), a calcmod element naming
// the two-film sample of model 2 and a coordinate rotation answers
// "genpoint" for the sixteen Mueller-matrix types with the product of the
// same matrices that tests/layers/optsys/fixtures/optsys_reference.py forms
// (the sample from its own transfer-matrix code).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "data/data_types.h"
#include "layers/optsys/optsys_elements.h"
#include "model/optics/model.h"
#include "shell/process_dde.h"
#include "tests/shell/genpoint_fixture.h"
#include "tests/support/test_paths.h"

namespace {

const std::string kOptsysCommandsFixtures = zt::SourceDir() + "/tests/layers/optsys/fixtures/";

constexpr double kSystem[16] = {
#include "tests/layers/optsys/fixtures/optsys_system_reference.inc"
};

class OptSysCommands : public GenPointCommandsTest {
 protected:
  OptSysCommands() : GenPointCommandsTest(kOptsysCommandsFixtures) {}
  void RegisterMoreLayers() override { RegisterOptSysElements(); }
  void SetUp() override {
    GenPointCommandsTest::SetUp();
    keptModels_ = ModelsInUseCount;
    ModelsInUseCount = 2;
  }
  void TearDown() override {
    CurrentModelIndex = 0;
    ModelsInUseCount = keptModels_;
    GenPointCommandsTest::TearDown();
  }

 private:
  int keptModels_ = 1;
};

TEST_F(OptSysCommands, GenpointOfAnOpticalSystemIsTheProductOfItsElements) {
  RunCommandBuffer("currentmodel(2)");
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kOptsysCommandsFixtures + "optsys_sample.mod)"), "OK");
  ASSERT_EQ(Models[1].layerCount, 3);
  RunCommandBuffer("currentmodel(1)");
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kOptsysCommandsFixtures + "optsys_system.mod)"), "OK");
  ASSERT_EQ(Models[0].layerCount, 5);
  for (int k = 0; k < 16; ++k) {
    const std::string type = DataTypeName(68 + k);
    SCOPED_TRACE(type);
    const std::string reply = RunCommandBuffer("genpoint(wvl=5000,ang=70,type=" + type + ")");
    double value = 0.0, second = 0.0;
    ASSERT_EQ(std::sscanf(reply.c_str(), "GenPsi=%lf, GenDelta=%lf", &value, &second), 2) << reply;
    // m11 itself, every other element over m11, the value twice; the reply
    // prints six decimals.
    const double expected = k == 0 ? kSystem[0] : kSystem[k] / kSystem[0];
    EXPECT_NEAR(value, expected, 5.1e-7) << reply;
    EXPECT_EQ(second, value) << reply;
  }
}

}  // namespace
