// The beam-path commands over the interpreter, with the models of the
// point-calculation tests (fixed-index layers) and a fresh program folder
// that is also the current folder of relative file names.
#pragma once

#include <string>

#include "core/remote_state.h"
#include "data/data_set.h"
#include "layers/optsys/bounce_path.h"
#include "layers/optsys/ir_path.h"
#include "shell/process_dde.h"
#include "tests/model/gen_calc_fixture.h"

class BeamTest : public GenCalcTest {
 protected:
  void SetUp() override {
    GenCalcTest::SetUp();
    remote::ResetRemoteState();
    ResetInterpreter();
    BouncePath_ResetForTests();
    IrPath_ResetForTests();
    ASSERT_EQ(Run("currentdir(" + home_.file("") + ")"), "OK");
  }
  void TearDown() override {
    BouncePath_ResetForTests();
    IrPath_ResetForTests();
    ResetInterpreter();
    remote::ResetRemoteState();
    DataSets_ResetForTests();
    GenCalcTest::TearDown();
  }
  static std::string Run(const std::string& text) { return RunCommandBuffer(text); }
  std::string Diagnose() const { return zt::ReadFileBytes(home_.file("diagnose.log")); }
  bool Logged(const std::string& line) const {
    const std::string log = Diagnose();
    return log.find(line + "\n") != std::string::npos ||
           log.find(line + "\r\n") != std::string::npos;
  }
};
