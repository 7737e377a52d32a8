// A sample model computed for the generator: experimental set 0 holds one
// point (4000 Angstrom, 45 degrees) of the fixture's own while the test
// runs, and the generator's angle factor, transmission flag and matrix are
// put back afterwards, so no test sees another's.
#pragma once

#include "hardware/psg/psg_current.h"
#include "tests/model/gen_calc_fixture.h"

class GeneratorSampleTest : public GenCalcTest {
 protected:
  void SetUp() override {
    GenCalcTest::SetUp();
    saved_ = ExpData[0];
    ExpData[0].points = points_.data();
    ExpData[0].numPoints = 1;
    Point(0, 0, 4000, 45);
  }
  void TearDown() override {
    ExpData[0] = saved_;
    StandardPsg().aniso_angle = 1;
    StandardPsg().Transmission = 0;
    StandardPsg().MuellerMatrix = RMat4{};
    GenCalcTest::TearDown();
  }
  DataSet saved_{};
};
