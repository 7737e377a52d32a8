// Script variables, operands in braces and the "#if" condition.
#include "remote/dde_vars.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/remote_state.h"
#include "tests/support/port_fakes.h"

namespace {

class RemoteVars : public ::testing::Test {
 protected:
  void SetUp() override {
    remote::ResetRemoteState();
    DDE_ClearVars();
    ClearHooks();
    DDE_mode = 1;
  }
  void TearDown() override {
    ClearHooks();
    DDE_ClearVars();
    remote::ResetRemoteState();
  }
  static void ClearHooks() { ports::ResetAll(); }
  static void Args(const std::string& text) {
    DDE_ArgsCase = text;
    DDE_Args = text;
    DDE_Return = "OK";
  }
  static std::string Substituted(std::string text) {
    EXPECT_TRUE(DDE_SubstituteVars(text));
    return text;
  }
};

TEST_F(RemoteVars, SetVarsThenShowVars) {
  Args("a=1, b=two, (c)= 3");
  DDE_SetVars();
  DDE_ShowVars();
  // Names lose non-alphanumeric ends; a blank after "=" belongs to the value.
  EXPECT_EQ(DDE_Return, "a=1, b=two, c= 3, ");
  Args("x=9");
  DDE_SetVars();  // empties the table first
  DDE_ShowVars();
  EXPECT_EQ(DDE_Return, "x=9, ");
  DDE_ClearVars();  // what a new buffer does
  DDE_ShowVars();
  EXPECT_EQ(DDE_Return, "No Vars Defined");
}

TEST_F(RemoteVars, LetReplacesWithoutRegardToCase) {
  Args(" Thick = 120.5 ");
  DDE_Let();
  EXPECT_EQ(DDE_Return, "Thick = 120.5");
  Args("THICK=7");
  DDE_Let();
  EXPECT_EQ(DDE_Return, "Thick = 7");
  ASSERT_EQ(DDE_Vars.size(), 1u);
  Args("no equals sign");
  DDE_Let();
  EXPECT_EQ(DDE_Return, "Error: Must specify an '='");
}

TEST_F(RemoteVars, InputWithoutEqualsAnswersDirectly) {
  Args("prompt only");
  DDE_Input();
  EXPECT_EQ(DDE_Return, "Must specify a '='");
}

TEST_F(RemoteVars, InputStoresTheDialogsAnswer) {
  zt::FakeWindowPort windows;
  windows.inputDialog = [](const std::string& prompt, std::string& answer) {
    EXPECT_EQ(prompt, "Thickness?");
    EXPECT_EQ(answer, "5");  // the variable's value is the default answer
    answer = "12";
    return InputAnswer::kAnswered;
  };
  zt::ScopedPort<WindowPort> registered(windows);
  Args("t=5");
  DDE_Let();
  Args("t=Thickness?");
  DDE_Input();
  EXPECT_EQ(DDE_Return, "t = 12");
}

TEST_F(RemoteVars, ResultToVarsReplacesAndAppends) {
  Args("mse=1.5, thick=10");
  DDE_SetVars();
  Args("OK mse=0.9, n=2");
  DDE_ResultToVars();
  DDE_ShowVars();
  // "OK mse" loses nothing but keeps letters and digits at its ends.
  EXPECT_EQ(DDE_Return, "mse=1.5, thick=10, OK mse=0.9, n=2, ");
  Args("mse=0.7");
  DDE_ResultToVars();
  DDE_ShowVars();
  EXPECT_EQ(DDE_Return, "mse=0.7, thick=10, OK mse=0.9, n=2, ");
}

TEST_F(RemoteVars, OperandsInBraces) {
  Args("a=3, b=4, name=Si");
  DDE_SetVars();
  EXPECT_EQ(Substituted("x={3+4}"), "x=7");
  EXPECT_EQ(Substituted("x={a*b}, y={a}"), "x=12, y=3");
  EXPECT_EQ(Substituted("{ NAME }"), "Si");
  // No such variable: the name stays, trimmed and lower case, without braces.
  EXPECT_EQ(Substituted("file={ Unknown }.dat"), "file=unknown.dat");
  // One operator per operand, the first of + - * / that occurs.
  EXPECT_EQ(Substituted("{10-4*2}"), "6");  // 10 minus the number that "4*2" begins with
  EXPECT_EQ(Substituted("{a-b*2}"), "3");   // "b*2" names no variable and reads as 0
  EXPECT_EQ(Substituted("{1/3}"), "0.333333");
  EXPECT_EQ(Substituted("{-a}"), "-3");
  EXPECT_EQ(Substituted("no braces {here"), "no braces {here");
}

TEST_F(RemoteVars, AValueThatBringsBackItsOwnBracesIsStopped) {
  Args("loop={loop}");
  DDE_ArgsCase = "loop={loop}";  // stored as written (as an "input" answer can be)
  DDE_SetVars();
  std::string text = "{loop}";
  EXPECT_FALSE(DDE_SubstituteVars(text));
  EXPECT_EQ(std::strncmp(DDE_Return.c_str(), "Error: ", 7), 0);
}

TEST_F(RemoteVars, VariableTableLimitsAreErrors) {
  for (int i = 0; i < 40; ++i) {
    Args("v" + std::to_string(i) + "=1");
    DDE_Let();
    ASSERT_EQ(DDE_Return.rfind("Error", 0), std::string::npos) << i;
  }
  Args("one_more=1");
  DDE_Let();
  EXPECT_EQ(DDE_Return, "Error: Too many variables (at most 40)");
  Args("v1=" + std::string(120, 'x'));
  DDE_Let();
  EXPECT_EQ(DDE_Return.rfind("Error: ", 0), 0u);
  EXPECT_EQ(DDE_Vars.size(), 40u);
}

struct ConditionCase {
  const char* text;
  bool valid;
  bool result;
};

TEST_F(RemoteVars, IfConditions) {
  const ConditionCase cases[] = {
      {"1<>1", true, false},  {"2>=2", true, true},   {"3<=2", true, false},
      {"-1<0", true, true},   {"2>10", true, false},  {"2.5=2.50", true, true},
      {"abc=xyz", true, true},  // neither mse nor a fit parameter: 0 with 0
      {"1 2", false, false},
  };
  for (const ConditionCase& c : cases) {
    SCOPED_TRACE(c.text);
    DDE_Return = "OK";
    bool result = !c.result;
    EXPECT_EQ(DDE_IfCondition(c.text, result), c.valid);
    if (c.valid) EXPECT_EQ(result, c.result);
    else EXPECT_EQ(DDE_Return, "Error: Invalid operator in 'If' statement");
  }
}

TEST_F(RemoteVars, ConditionAndOperandsUseTheFitsValues) {
  static int expanded;
  expanded = 0;  // a repeated run starts again from none
  zt::FakeFitPort fit;
  fit.expandParmNames = [] { ++expanded; };
  auto mse = [](const std::string& name, double& v) {
    if (name != "mse") return false;
    v = 0.5;
    return true;
  };
  fit.conditionOperand = mse;
  fit.remoteValue = mse;
  zt::ScopedPort<FitPort> registered(fit);
  zt::FakeShellPort shell;
  shell.opticalConstant = [](int quantity, int layer, double wavelength, double& v) {
    v = quantity * 1000 + layer * 100 + wavelength;  // echoes what was parsed
    return true;
  };
  zt::ScopedPort<ShellPort> shellRegistered(shell);
  bool result = false;
  ASSERT_TRUE(DDE_IfCondition(" MSE < 1", result));
  EXPECT_TRUE(result);
  EXPECT_EQ(expanded, 1);
  EXPECT_EQ(Substituted("{mse*2}"), "1");
  // Optical constants: quantity, layer and wavelength in the operand.
  EXPECT_EQ(Substituted("{ K.2[55] }"), "1255");
  EXPECT_EQ(Substituted("{e2.1[7.5]}"), "3107.5");
}

}  // namespace
