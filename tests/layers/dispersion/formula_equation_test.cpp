// The formula language: the compiler's grouping rules and the stack machine,
// as a table of cases whose values follow from the language's rules (left
// grouping, tight unary signs, the constant table), and 200 random formulas
// whose values come from Python's cmath (fixtures/formula_random.py).
#include "layers/dispersion/formula_equation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/float_error.h"
#include "layers/dispersion/formula_functions.h"
#include "model/optics/calc_context.h"
#include "model/model_editor.h"
#include "platform/message_box.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace {

// Runs formula text through set, compile and evaluate on one equation object, then checks the
// value, the equation's error and stack depth, the context's point status and the message boxes
// raised. A failed evaluation yields exactly 1.001 + 0i and marks the point of the context it ran
// in; further failures at that point raise no box. Tests that expect another notice therefore
// start a new point first. Registers, context and error flag are shared beyond a single equation,
// so the fixture resets them around each test. Two limit tests use a bare equation without a
// parameter list, and one test exercises the parameter list alone.
const std::string kFormulaEquationFixtures = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";

// Gives each test a fresh equation whose variable is named Wvl, and records the text of every
// message box instead of showing it. The resets run both before and after a test, so neither an
// earlier test's registers or failed point nor this one's can change another result.
class Formula : public ::testing::Test {
 protected:
  void SetUp() override {
    FloatErrorReset();
    CalcContext_ResetForTests();
    EqnFunctions_ResetForTests();
    // The program's sink: an evaluation's notice is its box.
    SetModelMessageSink(ModelMessageBoxes);
    // The responder captures this fixture, so TearDown has to remove it before the object is
    // destroyed. It returns the default answer for the box's flags, which lets a test continue
    // without a user.
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes.push_back(r.text);
      return platform::DefaultBoxAnswer(r.flags);
    });
    eq = std::make_unique<ParamEquation>();
    ParamEquation_Setup(eq.get(), "Wvl", nullptr, nullptr, "Wavelength");
  }
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    SetModelMessageSink(nullptr);
    FloatErrorReset();
    EqnFunctions_ResetForTests();
    CalcContext_ResetForTests();
  }

  // Compiles the text; the compile result.
  int Compile(const std::string& text) {
    ParamEquation_SetText(eq.get(), text.c_str());
    return Equation_Compile(eq.get(), nullptr, nullptr);
  }
  // x is what the variable reads; e is the photon energy that the oscillator terms take, so
  // formulas built from arithmetic and the variable alone do not depend on it.
  Complex Eval(double x, double e = 2.0) { return Equation_Evaluate(CalcCx(), eq.get(), {x, e}); }
  // What an evaluation leaves: the point of the program's context failed
  // with this code (0 not failed); the error flag is not the calculation's.
  static int PointCode() { return CalcCx().PointStatus; }
  // A failed point keeps later evaluation errors silent. A test that expects a second box must
  // call this between the two failures.
  static void NextPoint() { StartPointStatus(CalcCx()); }

  zt::TestHome home;  // logs land in a throwaway program folder
  std::unique_ptr<ParamEquation> eq;
  // Box texts in the order they were raised; an empty vector after a test means nothing was
  // reported.
  std::vector<std::string> boxes;
};

// One formula with the value x of its variable and the expected complex result; why appears in the
// failure trace and plays no part in the check.
struct ValueCase {
  const char* text;
  double x;
  double re;
  double im;
  const char* why;
};

TEST_F(Formula, CompilesAndEvaluatesTheLanguagesRules) {
  const double s05 = std::sin(0.5);
  const ValueCase cases[] = {
      {"2^3^2", 0, 64, 0, "^ groups from the left: (2^3)^2"},
      {"-2^2", 0, 4, 0, "unary minus binds tighter than ^"},
      {"2*-3", 0, -6, 0, "a sign after an operator is unary"},
      {"-SIN(0.5)", 0, -s05, 0, "a sign before a function negates its value"},
      {"- -SIN(0.5)", 0, s05, 0, "two signs before a function"},
      {"10-4-3", 0, 3, 0, "- groups from the left"},
      {"64/4/2", 0, 8, 0, "/ groups from the left"},
      {"2+3*4^2", 0, 50, 0, "levels: + below * below ^"},
      {"-wvl^2", 3, 9, 0, "(-x)^2"},
      {"2^-WVL", 2, 0.25, 0, "2^(-x)"},
      {"0^0", 0, 0, 0, "a zero base gives 0 whatever the exponent"},
      {"0^-1", 0, 0, 0, "a zero base gives 0 whatever the exponent"},
      {"(wvl)", 7, 7, 0, "round brackets"},
      {"[Wvl]", 7, 7, 0, "square brackets"},
      {"{[(wvl)]}*2", 7, 14, 0, "nested brackets of every kind"},
      {"(1+2)*(3+4)", 0, 21, 0, "brackets that do not enclose the whole range"},
      {" s IN( 0 .5 )", 0, s05, 0, "blanks are removed before tokenizing"},
      {"\tSin(\r\n0.5)", 0, s05, 0, "tabs, CR and LF are removed too"},
      {"sqrt(-4)", 0, 0, 2, "principal root of a negative real"},
      {"imag(2)", 0, 0, 2, "IMAG( is i*z"},
      {"conj(imag(2))+repart(imag(3))+impart(imag(5))", 0, 5, -2, "parts and conjugate"},
      {"abs(3+imag(4))", 0, 5, 0, "modulus"},
      {"unit(0)+unit(2)+unit(-1)", 0, 1.5, 0, "UNIT steps at 0 with 1/2"},
      {"sgn(-3)+sgn(0)*10+sgn(imag(1))*100", 0, -1, 0, "SGN of the real part"},
      {"max(3,imag(4))", 0, 0, 4, "the larger modulus"},
      {"min(3,imag(4))", 0, 3, 0, "the smaller modulus"},
      {"max(3,-3)", 0, 3, 0, "the first on a tie"},
      {"min(-3,3)", 0, -3, 0, "the first on a tie"},
      {"edge(-1,5,6)", 0, 5, 0, "EDGE below 0"},
      {"edge(0,5,6)", 0, 6, 0, "EDGE at and above 0"},
      {"1;2;3", 0, 3, 0, "; keeps the right value"},
      {"sto(3,5);rcl(3)", 0, 5, 0, "store then recall"},
      {"sto(20,5)", 0, 20, 0, "STO outside 0..19 stores nothing and gives n"},
      {"rcl(-1)", 0, 1.99, 0, "RCL outside 0..19"},
      {"rcl(2.9)", 0, 0, 0, "register numbers are truncated; registers start at 0"},
      {"plank(0)", 0, 6.6256e-34, 0, "PLANK( in SI at argument 0"},
      {"plank(2)", 0, 4.1354e-15, 0, "PLANK( in eV s otherwise"},
      {"hbar(0)/hbar(1)", 0, 1.0545e-34 / 6.5817e-16, 0, "HBAR( table"},
      {"boltz(0)/boltz(1)", 0, 1.38054e-23 / 8.61663e-05, 0, "BOLTZ( table"},
      {"pi(7)", 0, 3.141592654, 0, "PI( ignores its argument"},
      {"epsz(0)*muz(0)*sol(0)^2", 0, 8.8542e-12 * 1.256637062e-06 * 2.99793e8 * 2.99793e8, 0,
       "constants"},
      {"ev(1)", 0, 1.60218e-19, 0, "EV("},
      {"todeg(torad(30))", 0, 30, 0, "degree conversions"},
      {"atan(1)*4", 0, M_PI, 0, "ATAN( of the real part"},
      {"log(1000)", 0, 3, 0, "base-10 logarithm"},
      {"ln(exp(1.5))", 0, 1.5, 0, "natural logarithm"},
      {"ln(-1)", 0, 0, M_PI, "principal value of a negated real: +pi i"},
      {"ln(0-1)", 0, 0, M_PI, "the same negative real by subtraction"},
      {"ln(1/(0-1))", 0, 0, M_PI, "the same negative real by division"},
      {"log(-10)", 0, 1, M_PI / M_LN10, "base-10 logarithm of a negated real"},
      {"(-8)^(1/3)", 0, 1, std::sqrt(3.0), "principal cube root: 2 exp(i pi / 3)"},
      {"-4^0.25", 0, 1, 1, "negated base under ^: sqrt 2 exp(i pi / 4)"},
      {"-wvl^(1/3)", 8, 1, std::sqrt(3.0), "negated variable under ^"},
      {"erf(0.5)+erfc(0.5)", 0, 1, 0, "ERFC( is 1 - ERF("},
      {"tanh(0.5)", 0, std::tanh(0.5), 0, "TANH("},
      {"tanh(40)+tanh(-40)", 0, 0, 0, "TANH( saturates without overflow"},
      {"+3", 0, 3, 0, "unary plus"},
      {"2e1+1.5E-1+.5", 0, 20.65, 0, "decimal literals"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " (" + c.why + ")");
    // ASSERT ends the whole test at the first text that does not compile, because the value checks
    // after it would mean nothing without a program.
    ASSERT_EQ(Compile(c.text), 1) << "error " << eq->error;
    const Complex r = Eval(c.x);
    EXPECT_EQ(eq->error, 0);
    // The tolerance is absolute for results up to 1 and grows with the size of the result above
    // that: an expected 64 allows 6.4e-11.
    const double tol = 1e-12 * std::max(1.0, std::fabs(c.re) + std::fabs(c.im));
    // A real part expected below 1e-20 gets a bound of 1e-40. With the general 1e-12, PLANK( at 0
    // (6.6256e-34) could come out as 0 and still pass. The same bound makes an expected real part
    // of 0 practically exact, as for sqrt(-4).
    EXPECT_NEAR(r.re, c.re, std::fabs(c.re) < 1e-20 ? 1e-40 : tol);
    EXPECT_NEAR(r.im, c.im, tol);
  }
  EXPECT_TRUE(boxes.empty());
}

// A nonzero compileError ends the case at compiling, so evalError and depth matter only in rows
// where compileError is 0.
struct ErrorCase {
  const char* text;
  int compileError;  // 0: compiles
  int evalError;
  int depth;  // stack depth after a failed evaluation
};

// Compile errors return 0 and box a text that begins with the code; evaluation errors return the
// failure value and box the code with the stack depth. "1,2" shows how the depth arises: both
// values are pushed, nothing combines them, and two remain where one result is expected.
TEST_F(Formula, ReportsTheErrorsOfCompilingAndEvaluating) {
  const ErrorCase cases[] = {
      {"", kEqnErrEmptyText, 0, 0},
      {"()", kEqnErrSyntax, 0, 0},
      {"(2)(3)", kEqnErrSyntax, 0, 0},
      {"2(wvl)", kEqnErrSyntax, 0, 0},
      {"2SIN(wvl)", kEqnErrSyntax, 0, 0},
      {"(wvl)SIN(wvl)", kEqnErrSyntax, 0, 0},
      {"SIN(wvl)COS(wvl)", kEqnErrSyntax, 0, 0},
      {"2wvl", kEqnErrTokenize, 0, 0},  // a variable needs no letter or digit beside it
      {"SIN()", kEqnErrSyntax, 0, 0},
      {"1+", kEqnErrSyntax, 0, 0},
      {"*1", kEqnErrSyntax, 0, 0},
      {"(1", kEqnErrSyntax, 0, 0},
      {"WvlA", kEqnErrTokenize, 0, 0},
      {"x", kEqnErrTokenize, 0, 0},
      {"inf", kEqnErrTokenize, 0, 0},
      {"0x10", kEqnErrTokenize, 0, 0},
      {"1 # 2", kEqnErrTokenize, 0, 0},
      {"1,2", 0, kEqnErrStackLeft, 2},
      {"1/0", 0, kEqnErrStackLeft, 2},
      {"ln(0)", 0, kEqnErrLogZero, 1},
      {"log(0*wvl)", 0, kEqnErrLogZero, 1},
      {"max(1)", 0, kEqnErrStackShort, 1},
      {"edge(1,2)", 0, kEqnErrStackLeft, 2},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The previous row may have failed the point, which would suppress this row's box and break
    // the count of one below.
    NextPoint();
    boxes.clear();
    const int ok = Compile(c.text);
    if (c.compileError != 0) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(eq->error, c.compileError);
      ASSERT_EQ(boxes.size(), 1u);
      // rfind with position 0 tests for a prefix. The rest of the message depends on the formula
      // text and is checked in full by the next test.
      EXPECT_EQ(boxes[0].rfind("Equation error:#" + std::to_string(c.compileError) + ".  \n", 0),
                0u)
          << boxes[0];
      continue;
    }
    ASSERT_EQ(ok, 1);
    const Complex r = Eval(1.0);
    EXPECT_EQ(r.re, 1.001);
    EXPECT_EQ(r.im, 0.0);
    EXPECT_EQ(eq->error, c.evalError);
    EXPECT_EQ(eq->stackDepth, c.depth);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Equation Error #" + std::to_string(c.evalError) +
                            ", StackPtr=" + std::to_string(c.depth));
    // An ordinary evaluation error marks the point with 1, not with the equation's own error code.
    EXPECT_EQ(PointCode(), 1);
    // The failure is recorded in the context and the equation; the program-wide floating-point
    // flag stays clear.
    EXPECT_EQ(FloatErrorFlag.load(), 0);
  }
}

TEST_F(Formula, CompileFailureNamesTheTextAndSelectsItsEnd) {
  ParamEquation_SetText(eq.get(), "1 + foo");
  // Starting from -1 proves that the compiler wrote both positions. "1 + foo" has 7 characters, so
  // 7 and 7 is an empty selection after the last one.
  int start = -1, end = -1;
  EXPECT_EQ(Equation_Compile(eq.get(), &start, &end), 0);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(end, 7);
  ASSERT_EQ(boxes.size(), 1u);
  // The box quotes the part that could not be tokenized, then the text as entered, with its
  // blanks.
  EXPECT_EQ(boxes[0], "Equation error:#4.  \nStarting with <foo>\nEqn=<1 + foo>");
  // A failed compile leaves an empty program.
  EXPECT_EQ(eq->programCount, 0);
}

TEST_F(Formula, LaterEvaluationErrorsAreSilentWhileThePointHasFailed) {
  ASSERT_EQ(Compile("1/wvl"), 1);
  EXPECT_EQ(Eval(0.0).re, 1.001);
  // Repeats the failure at the same point: the value is again 1.001 and the equation's error is
  // set, but the box count stays at one.
  EXPECT_EQ(Eval(0.0).re, 1.001);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(eq->error, kEqnErrStackLeft);
  EXPECT_EQ(Eval(4.0).re, 0.25);  // a failed point does not stop a good evaluation
  NextPoint();
  Eval(0.0);
  EXPECT_EQ(boxes.size(), 2u);
}

// A failed evaluation fails the point of its own context only: another
// context's evaluation meanwhile is clean, and its own failure is told
// again (its point had not failed); the program-wide flag is untouched.
TEST_F(Formula, AFailedEvaluationFailsItsOwnContextsPointOnly) {
  // Both contexts evaluate this same compiled equation, so any difference in point status below
  // comes from the context and not from the equation.
  ASSERT_EQ(Compile("1/wvl"), 1);
  auto failing = std::make_unique<CalcContext>();
  auto other = std::make_unique<CalcContext>();
  EXPECT_EQ(Equation_Evaluate(*failing, eq.get(), {0.0, 2.0}).re, 1.001);
  EXPECT_EQ(failing->PointStatus, 1);
  EXPECT_EQ(Equation_Evaluate(*other, eq.get(), {4.0, 2.0}).re, 0.25);
  EXPECT_EQ(other->PointStatus, 0);
  EXPECT_EQ(Equation_Evaluate(*other, eq.get(), {0.0, 2.0}).re, 1.001);
  EXPECT_EQ(other->PointStatus, 1);
  ASSERT_EQ(boxes.size(), 2u);
  // Index 1 is the second context's box. The depth is 2 because the failed division leaves both
  // operands on the stack.
  EXPECT_EQ(boxes[1], "Equation Error #12, StackPtr=2");
  EXPECT_EQ(FloatErrorFlag.load(), 0);
}

// Covers the checks at either end of an evaluation: NaN is refused as an argument, while 1000 is a
// valid argument whose exponential exceeds the range of a double and is refused as a result.
// Neither box gives a stack depth.
TEST_F(Formula, NonFiniteArgumentAndResultAreReported) {
  ASSERT_EQ(Compile("exp(wvl)"), 1);
  EXPECT_EQ(Eval(NAN).re, 1.001);
  EXPECT_EQ(eq->error, kEqnErrArgument);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Equation Error #32");
  EXPECT_NE(PointCode(), 0);

  NextPoint();
  boxes.clear();
  EXPECT_EQ(Eval(1000.0).re, 1.001);
  EXPECT_EQ(eq->error, kEqnErrResult);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Equation Error #33");
}

TEST_F(Formula, ReenteredEvaluationFailsWithItsOwnError) {
  ASSERT_EQ(Compile("wvl"), 1);
  eq->busy = 1;  // as inside a callback of the same equation
  EXPECT_EQ(Eval(1.0).re, 1.001);
  // Here the point carries the re-entry code itself, unlike the 1 that other evaluation errors
  // leave.
  EXPECT_EQ(PointCode(), kEqnErrReentered);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Error #232: Equation Evaluation produced infinite, re-entrant loop");
  eq->busy = 0;
}

// SetUp gives the equation its variable but no text, and nothing is compiled here, so there is no
// program to run.
TEST_F(Formula, EvaluationWithoutProgramIsError5) {
  EXPECT_EQ(Eval(1.0).re, 1.001);
  EXPECT_EQ(eq->error, kEqnErrNoProgram);
}

// Registers belong to neither the program nor the equation text. Storing 2.5*2 in register 3 gives
// 5, which a newly compiled formula still recalls whatever the variable is; register 0 then
// receives 7i, and the last sum is 5 + 7i.
TEST_F(Formula, RegistersKeepTheirValuesAcrossEvaluationsAndCompiles) {
  ASSERT_EQ(Compile("sto(3, wvl*2); rcl(3)"), 1);
  EXPECT_EQ(Eval(2.5).re, 5.0);
  ASSERT_EQ(Compile("rcl(3)"), 1);
  EXPECT_EQ(Eval(0.0).re, 5.0);
  EXPECT_EQ(Eval(9.0).re, 5.0);
  ASSERT_EQ(Compile("sto(0, imag(wvl)); 1"), 1);
  // The value is ignored; this evaluation is run for its store into register 0.
  Eval(7.0);
  ASSERT_EQ(Compile("rcl(0)+rcl(3)"), 1);
  const Complex r = Eval(0.0);
  EXPECT_EQ(r.re, 5.0);
  EXPECT_EQ(r.im, 7.0);
}

// A12 set beside A1 checks that the longer name is tried in full: reading A1 first would leave a
// stray 2. Matching ignores case, so a1 finds A1.
TEST_F(Formula, NamedParametersAndTheVariableAreMatchedByName) {
  EqnVarList_Set(eq->parameters, "A1", 4.0);
  EqnVarList_Set(eq->parameters, "A12", 10.0);
  const ValueCase cases[] = {
      {"A1*1", 0, 4, 0, "the parameter, then the literal"},
      {"1*a1", 0, 4, 0, "the literal, then the parameter, any case"},
      {"A12", 0, 10, 0, "the longest name that fits wins"},
      {"A1+wvl", 3, 7, 0, "parameter and variable"},
      {"-a1-A1", 0, -8, 0, "a sign after a parameter is binary"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(Compile(c.text), 1);
    EXPECT_EQ(Eval(c.x).re, c.re);
  }
  // A parameter whose list index reads like a bracket code still counts as
  // an operand in the sign pass and the bracket scan.
  char name[8];
  // A1 and A12 hold indices 0 and 1, so starting at 2 puts each p name at the list index equal to
  // its number, with that number as its value.
  for (int i = 2; i < 10; ++i) {
    std::snprintf(name, sizeof name, "p%d", i);
    EqnVarList_Set(eq->parameters, name, i);
  }
  // (8-9)*-9 is 9. Once p9 is updated to 1 the same program gives (8-1)*-1, which is -7.
  ASSERT_EQ(Compile("(p8-p9)*-p9"), 1);  // p8 and p9 hold list indices 8 and 9
  EXPECT_EQ(Eval(0).re, 9.0);
  // Changing a value takes effect without a compile.
  EqnVarList_Update(eq->parameters, "p9", 1.0);
  EXPECT_EQ(Eval(0).re, -7.0);
  // A name that is not in the list does not tokenize.
  EXPECT_EQ(Compile("A2"), 0);
  EXPECT_EQ(eq->error, kEqnErrTokenize);
}

// The sum of 1 to 50 is 50*51/2 = 1275, so a lost or overwritten literal would show in the value
// as well as in the count.
TEST_F(Formula, FiftyLiteralsFitAndTheFiftyFirstIsATokenizingFailure) {
  std::string text = "1";
  for (int i = 2; i <= 50; ++i) text += "+" + std::to_string(i);
  ASSERT_EQ(Compile(text), 1);
  EXPECT_EQ(eq->literalCount, 50);
  EXPECT_EQ(Eval(0).re, 1275.0);
  EXPECT_EQ(Compile(text + "+51"), 0);
  EXPECT_EQ(eq->error, kEqnErrTokenize);
  EXPECT_EQ(eq->literals[49], 50.0);  // the table is untouched past its end
}

// A sum of n variables compiles to n pushes and n-1 additions: 1999 instructions for 1000 of them,
// 2001 for 1001. Variables are used because literals would run out at 50. Left grouping adds each
// operand as it arrives, so the long sum still fits the 199-value stack.
TEST_F(Formula, ProgramsLongerThan2000InstructionsAreError14) {
  Equation bare;
  bare.variableName = "x";
  std::string text = "x";
  for (int i = 1; i < 1000; ++i) text += "+x";  // 1999 instructions
  bare.text = text.c_str();
  ASSERT_EQ(Equation_Compile(&bare, nullptr, nullptr), 1);
  EXPECT_EQ(bare.programCount, 1999);
  EXPECT_EQ(Equation_Evaluate(CalcCx(), &bare, {1.0, 0.0}).re, 1000.0);
  std::string longer = text + "+x";  // 2001
  bare.text = longer.c_str();
  EXPECT_EQ(Equation_Compile(&bare, nullptr, nullptr), 0);
  EXPECT_EQ(bare.error, kEqnErrProgramLong);
}

// Steps single push instructions directly, without compiling. The 200th is refused and leaves the
// depth at 199, so a full stack is not written past its end.
TEST_F(Formula, TheStackHoldsAtMost199Values) {
  Equation bare;
  for (int i = 0; i < 199; ++i) ASSERT_EQ(Equation_Step(&bare, kEqnVariable, 0), 1);
  EXPECT_EQ(Equation_Step(&bare, kEqnVariable, 0), 0);
  EXPECT_EQ(bare.error, kEqnErrStackFull);
  EXPECT_EQ(bare.stackDepth, 199);
}

// The answer is available after compiling, with no evaluation. USERTIME( and USER( count as point
// values, while FITPARM( does not.
TEST_F(Formula, UsesPointValuesReadsTheTokenList) {
  ASSERT_EQ(Compile("usertime(1)*2"), 1);
  EXPECT_EQ(Equation_UsesPointValues(eq.get()), 1);
  ASSERT_EQ(Compile("user(1)"), 1);
  EXPECT_EQ(Equation_UsesPointValues(eq.get()), 1);
  ASSERT_EQ(Compile("fitparm(0)"), 1);
  EXPECT_EQ(Equation_UsesPointValues(eq.get()), 0);
}

TEST(EqnVarListTest, HoldsFortyNineUniqueNamesIgnoringCase) {
  EqnVarList list;
  // Starting at -1 shows that a failed lookup writes 0 to the output rather than leaving it alone.
  double v = -1;
  EXPECT_EQ(EqnVarList_Lookup(&list, "a", &v), 0);
  EXPECT_EQ(list.error, kEqnListEmpty);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(EqnVarList_Set(&list, " my  name ", 1.0), 1);
  // Blanks inside the name are removed as well as those around it.
  EXPECT_STREQ(list.names[0], "myname");
  // The same name in another case replaces the value instead of adding an entry, so the count
  // stays at 1.
  EXPECT_EQ(EqnVarList_Set(&list, "MYNAME", 2.0), 1);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.values[0], 2.0);
  EXPECT_EQ(EqnVarList_Set(&list, "abcdefghijklmnopqrstuvwxyz", 3.0), 1);
  // Names are cut to 19 characters: a to s is kept out of the 26 letters.
  EXPECT_STREQ(list.names[1], "abcdefghijklmnopqrs");
  // Adds 47 names to the two present, which fills the list to 49; each n name sits at the index
  // equal to its number.
  for (int i = 2; i < 49; ++i) EXPECT_EQ(EqnVarList_Set(&list, ("n" + std::to_string(i)).c_str(), i), 1);
  EXPECT_EQ(EqnVarList_Set(&list, "one_more", 0.0), 0);
  EXPECT_EQ(list.error, kEqnListFull);
  EXPECT_EQ(list.count, 49);
  EXPECT_EQ(EqnVarList_Get(&list, 49, nullptr, &v), 0);
  EXPECT_EQ(list.error, kEqnListNotFound);
  // Removing n5 closes the gap: n6 moves from index 6 to 5 and its value moves with it, so an
  // index held across a removal may refer to another entry.
  EXPECT_EQ(EqnVarList_Remove(&list, "N5"), 1);
  EXPECT_EQ(list.count, 48);
  int i = -1;
  EXPECT_EQ(EqnVarList_Find(&list, "n6", &i), 1);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(*EqnVarList_ValuePtr(&list, 5), 6.0);
}

// ---- random formulas against Python ----------------------------------------

TEST_F(Formula, AgreesWithPythonOnRandomFormulas) {
  std::ifstream in(kFormulaEquationFixtures + "formula_random.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    // The prefix is 8 characters long, which is where the name and value begin. This test must
    // come before the general skip of # lines, and a parameter line must precede the formulas that
    // use it.
    if (line.rfind("# param ", 0) == 0) {
      std::istringstream p(line.substr(8));
      std::string name;
      double value = 0;
      p >> name >> value;
      EqnVarList_Set(eq->parameters, name.c_str(), value);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string text, x, re, im, scale;
    // Fields are separated by tabs, so blanks within a formula do not split it. The order is text,
    // x, real part, imaginary part, scale.
    std::getline(fields, text, '\t');
    std::getline(fields, x, '\t');
    std::getline(fields, re, '\t');
    std::getline(fields, im, '\t');
    std::getline(fields, scale, '\t');
    SCOPED_TRACE(text);
    ASSERT_EQ(Compile(text), 1) << "error " << eq->error;
    const Complex r = Eval(std::stod(x));
    EXPECT_EQ(eq->error, 0);
    // The allowed error follows the scale given in the row and not the result itself, with 1e-8 as
    // the floor for scales below 1.
    const double tol = 1e-8 * std::max(1.0, std::stod(scale));
    EXPECT_NEAR(r.re, std::stod(re), tol);
    EXPECT_NEAR(r.im, std::stod(im), tol);
    ++cases;
  }
  // Without this count, a truncated or empty fixture file would pass with few or no comparisons
  // made.
  EXPECT_EQ(cases, 200);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
