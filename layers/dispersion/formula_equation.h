// The formula language: a formula text over one independent variable, named
// parameters, numeric literals, operators, functions and store registers is
// tokenized and compiled once into a postfix program, which a small stack
// machine of complex values then runs as often as the owner needs.
//
// Text is case-insensitive and blanks, tabs, CR and LF are ignored. Every
// binary operator groups from the left (a^b^c is (a^b)^c) and the unary
// signs bind tightest (-2^2 is 4, 2^-x is 2^(-x)). Arguments of a function
// are joined by ",", a binary operator that leaves both values on the stack,
// so a function finds its first argument deepest.
//
// Evaluation touches only the program, the fixed stack, the registers, the
// literals and the parameter values: it never allocates. A failed evaluation
// returns 1.001 + 0i; the first failure is reported and later ones stay
// silent while the sticky floating-point error flag is set.
#pragma once

#include <string>
#include <vector>

#include "core/complex.h"
#include "layers/dispersion/formula_var_list.h"

struct CalcContext;

// Token and instruction codes (the language's vocabulary).
enum EqnCode : int {
  kEqnNone = 0,
  kEqnAdd = 1,
  kEqnSub = 2,
  kEqnMul = 3,
  kEqnDiv = 4,
  kEqnPow = 5,
  kEqnNeg = 6,
  kEqnPlus = 7,
  kEqnOpen = 8,
  kEqnClose = 9,
  kEqnLn = 10,
  kEqnSin = 11,
  kEqnCos = 12,
  kEqnExp = 13,
  kEqnUnit = 14,
  kEqnErf = 15,
  kEqnErfc = 16,
  kEqnTan = 17,
  kEqnLog = 18,
  kEqnAbs = 19,
  kEqnSqrt = 20,
  kEqnSinh = 21,
  kEqnCosh = 22,
  kEqnTanh = 23,
  kEqnImag = 24,
  kEqnPi = 25,
  kEqnToRad = 26,
  kEqnToDeg = 27,
  kEqnEpsZ = 28,
  kEqnMuZ = 29,
  kEqnEv = 30,
  kEqnPlank = 31,
  kEqnHbar = 32,
  kEqnBoltz = 33,
  kEqnSol = 34,
  kEqnComma = 38,
  kEqnLorentz = 39,
  kEqnHarmonic = 40,
  kEqnGaussian = 41,
  kEqnCppb = 42,
  kEqnTaucLor = 43,
  kEqnTauc = 44,
  kEqnPole = 45,
  kEqnDrude = 46,
  kEqnIonic = 47,
  kEqnAtan = 48,
  kEqnSto = 49,
  kEqnRcl = 50,
  kEqnSemicolon = 51,
  kEqnIonic2 = 52,
  kEqnCpm0 = 53,
  kEqnCpm1 = 54,
  kEqnCpm2 = 55,
  kEqnCpm3 = 56,
  kEqnLayerNk = 57,
  kEqnLayerEps = 58,
  kEqnUser = 59,
  kEqnTolo = 60,
  kEqnToloCm = 61,
  kEqnGaussLor = 62,
  kEqnGlad = 63,
  kEqnGladCm = 64,
  kEqnTanguy = 65,
  kEqnUserTime = 66,
  kEqnCodyLor = 67,
  kEqnRePart = 68,
  kEqnImPart = 69,
  kEqnConj = 70,
  kEqnSgn = 71,
  kEqnHolden0 = 72,
  kEqnTaucLorN = 73,
  kEqnMax = 74,
  kEqnMin = 75,
  kEqnEdge = 76,
  kEqnTransX = 77,
  kEqnTransY = 78,
  kEqnFitParm = 79,
  kEqnVariable = 170,
  kEqnParam = 198,    // followed by the parameter's list index
  kEqnLiteral = 199,  // followed by the literal's index
};

// Error numbers of compiling and evaluating.
enum EqnError : int {
  kEqnErrEmptyText = 1,
  kEqnErrEmptyVariable = 3,
  kEqnErrTokenize = 4,
  kEqnErrNoProgram = 5,
  kEqnErrDivZero = 6,
  kEqnErrLogZero = 8,
  kEqnErrStackFull = 10,
  kEqnErrStackShort = 11,
  kEqnErrStackLeft = 12,
  kEqnErrProgramLong = 14,
  kEqnErrSyntax = 16,
  // A function whose service is not part of this program yet (see
  // formula_functions.cpp); the step fails instead of inventing a value.
  kEqnErrNoService = 20,
  kEqnErrArgument = 32,
  kEqnErrResult = 33,
  kEqnErrReentered = 232,
};

struct EqnInstruction {
  int code;
  int operand;  // literal or parameter index for kEqnLiteral, kEqnParam; else 0
};

// What a failed evaluation returns.
inline constexpr Complex kEqnFailValue{1.001, 0.0};

class Equation {
 public:
  static constexpr int kMaxTokens = 4000;
  static constexpr int kMaxProgram = 2000;
  static constexpr int kStackSize = 200;  // at most 199 values are held
  static constexpr int kRegisters = 20;
  static constexpr int kMaxLiterals = 50;

  Equation();
  virtual ~Equation() = default;
  // The text and variable pointers may point into the object itself.
  Equation(const Equation&) = delete;
  Equation& operator=(const Equation&) = delete;

  const char* variableName = nullptr;  // the owner's storage
  const char* text = nullptr;          // the owner's storage
  int literalCount = 0;
  int compileDepth = 0;
  int tokens[kMaxTokens] = {};  // a literal or parameter takes two entries
  int tokenCount = 0;
  int programCount = 0;
  EqnInstruction program[kMaxProgram] = {};
  int stackDepth = 0;
  // Real part: the independent variable; imaginary part: the photon energy
  // in eV that the spectral functions read.
  Complex argument{0.0, 0.0};
  Complex stack[kStackSize] = {};
  Complex registers[kRegisters] = {};  // kept between evaluations
  double literals[kMaxLiterals] = {};
  EqnVarList* parameters = nullptr;
  int busy = 0;
  int error = 0;
  int fitKeySet = 0;  // 0: the fit key follows the current model and layer
  int fitLayer = 0;
  int fitModel = 0;
  int fitKind = 1;

  // Where tokenizing stopped (index into the text without blanks), for the
  // compile message.
  int failPosition = -1;
};

class ParamEquation : public Equation {
 public:
  static constexpr int kVariableSize = 21;
  static constexpr int kDisplaySize = 50;
  static constexpr int kHeaderSize = 72;
  static constexpr int kTextSize = 2001;

  ParamEquation();

  char variableBuffer[kVariableSize] = {};
  char displayName[kDisplaySize] = {};
  char headerLine[kHeaderSize] = {};
  char textBuffer[kTextSize] = {};
  EqnVarList ownList;
  int listControl = 0;
  int textControl = 0;
  int tabStop1 = 2;
  int tabStop2 = 20;
};

void Equation_Init(Equation* eq);
void ParamEquation_Init(ParamEquation* eq);
// Copies the variable name (20 characters at most), the display name (49),
// the default text (2000; empty when none) and, with a shared list, makes
// the parameters that list.
void ParamEquation_Setup(ParamEquation* eq, const char* variable, const char* defaultText,
                         EqnVarList* sharedList, const char* displayName);
// Sets the formula text (2000 characters at most).
void ParamEquation_SetText(ParamEquation* eq, const char* text);

// Tokenizes and compiles the text; 1 on success. On failure the error is
// set, the compile message is shown and both outputs (when given) are set to
// the length of the text.
int Equation_Compile(Equation* eq, int* selStart, int* selEnd);
// The message of the last failed compile: the error number, the text from
// where tokenizing stopped and the whole formula.
std::string Equation_CompileMessage(const Equation* eq);
// The tokenizing step alone; 1 when the whole text was consumed.
int Equation_Tokenize(Equation* eq);
// Evaluates in the equation's own working values for the point of cx: the
// point's first failure fails it and goes to the model's message sink as a
// notice (the program shows it in a box).
Complex Equation_Evaluate(CalcContext& cx, Equation* eq, Complex argument);
// Why an evaluation failed: the code the point fails with (0 none) and the
// text Equation_Evaluate shows.
struct EqnFailure {
  int code = 0;
  char text[96] = {};
};
// Equation_Evaluate for the point calculation: the equation's own working
// values and registers, but no notice: the first failure
// goes to `failure` (and to the log, once per formula), for the caller to
// fail its point with; later ones of the same call are only logged.
// `failedBefore`: the point has failed already (a non-finite argument or
// result then goes unremarked, as in Equation_Evaluate).
Complex Equation_EvaluateQuiet(CalcContext& cx, Equation* eq, Complex argument, bool failedBefore,
                               EqnFailure& failure);
// Runs one instruction on the stack; 1 on success, else 0 with the error set.
int Equation_Step(Equation* eq, int code, int operand);

// The working values of one evaluation held by the caller: the argument,
// the stack, the error and a copy of the registers.
struct EqnWork {
  Complex argument{0.0, 0.0};
  int stackDepth = 0;
  int error = 0;
  Complex stack[Equation::kStackSize];
  Complex registers[Equation::kRegisters];
};
// What one instruction works on: the equation's program, literals and
// parameters, the working values (the equation's own or an EqnWork), and the
// calculation context of the evaluation (the point's time and stamp, the
// layers LAYEREPS( asks; null for a bare step, which has no point).
struct EqnMachine {
  const Equation& eq;
  Complex& argument;
  int& stackDepth;
  int& error;
  Complex* stack;
  Complex* registers;
  CalcContext* cx;
};
// Equation_Evaluate in the caller's working values: the registers start as
// the equation's and what STO( stores stays in `work`, so the equation is
// left as it was (threads may evaluate one equation at once). The
// re-entry guard is the calling thread's; a failure fails the point of cx
// with the reason the caller shows, and is logged once.
Complex Equation_EvaluateIn(CalcContext& cx, const Equation* eq, EqnWork& work, Complex argument);
// 1 when the compiled program holds the instruction `code`.
int Equation_ProgramHas(const Equation* eq, int code);
// 1 when an evaluation may read what an earlier evaluation stored: a RCL(
// of a register that some STO( writes, with no STO( of it earlier in the
// program. Its value then depends on the order of the evaluations, which
// only the equation's own registers keep (Equation_Evaluate); any other
// program gives the same values in working values of the call.
int Equation_RecallsEarlierEvaluations(const Equation* eq);
// The layer indices LAYEREPS( and LAYERNK( read, each a literal, into
// `indices` (at most `room`); their count, or -1 when an index is computed
// (or there are more than `room`).
int Equation_LayersRead(const Equation* eq, int* indices, int room);
// The names the text uses that are no keyword, operator, number or the
// variable, each once (ignoring case) in order of first use; a name may
// begin with a letter and go on with digits (C1). 0 with error 1 or 3 for an
// empty text or variable name.
int Equation_UndefinedNames(Equation* eq, std::vector<std::string>* names);
// 1 when the last compile found USER( or USERTIME(.
int Equation_UsesPointValues(const Equation* eq);

// The binding level of a token code: 6 loosest ("," ";") to 1 tightest (the
// unary signs); 0 for brackets, operands and codes without a keyword.
int Equation_Precedence(int code);
// The code of a keyword of exactly n characters (case-insensitive), or 0.
int Equation_KeywordCode(const char* s, int n);
// The keyword text of a code ("SIN(" ...), or null.
const char* Equation_CodeText(int code);
