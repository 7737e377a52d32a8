#include "layers/dispersion/formula_equation.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/error_function.h"
#include "core/not_finite.h"
#include "core/message_boxes.h"
#include "layers/dispersion/formula_functions.h"
#include "model/optics/calc_context.h"
#include "model/optics/model_messages.h"

namespace {

struct Keyword {
  const char* text;
  int code;
};

// Every keyword of the language. The one-character ones are matched before
// any keyword search; the function keywords include their opening bracket.
constexpr Keyword kKeywords[] = {
    {"+", kEqnAdd},          {"-", kEqnSub},          {"*", kEqnMul},
    {"/", kEqnDiv},          {"^", kEqnPow},          {"(", kEqnOpen},
    {"[", kEqnOpen},         {"{", kEqnOpen},         {")", kEqnClose},
    {"]", kEqnClose},        {"}", kEqnClose},        {",", kEqnComma},
    {";", kEqnSemicolon},    {"LN(", kEqnLn},         {"SIN(", kEqnSin},
    {"COS(", kEqnCos},       {"EXP(", kEqnExp},       {"UNIT(", kEqnUnit},
    {"ERF(", kEqnErf},       {"ERFC(", kEqnErfc},     {"TAN(", kEqnTan},
    {"LOG(", kEqnLog},       {"ABS(", kEqnAbs},       {"SQRT(", kEqnSqrt},
    {"SINH(", kEqnSinh},     {"COSH(", kEqnCosh},     {"TANH(", kEqnTanh},
    {"IMAG(", kEqnImag},     {"PI(", kEqnPi},         {"TORAD(", kEqnToRad},
    {"TODEG(", kEqnToDeg},   {"EPSZ(", kEqnEpsZ},     {"MUZ(", kEqnMuZ},
    {"EV(", kEqnEv},         {"PLANK(", kEqnPlank},   {"HBAR(", kEqnHbar},
    {"BOLTZ(", kEqnBoltz},   {"SOL(", kEqnSol},       {"LORENTZ(", kEqnLorentz},
    {"HARMONIC(", kEqnHarmonic}, {"GAUSSIAN(", kEqnGaussian}, {"CPPB(", kEqnCppb},
    {"TAUCLOR(", kEqnTaucLor}, {"TAUC(", kEqnTauc},   {"POLE(", kEqnPole},
    {"DRUDE(", kEqnDrude},   {"IONIC(", kEqnIonic},   {"ATAN(", kEqnAtan},
    {"STO(", kEqnSto},       {"RCL(", kEqnRcl},       {"IONIC2(", kEqnIonic2},
    {"CPM0(", kEqnCpm0},     {"CPM1(", kEqnCpm1},     {"CPM2(", kEqnCpm2},
    {"CPM3(", kEqnCpm3},     {"LAYERNK(", kEqnLayerNk}, {"LAYEREPS(", kEqnLayerEps},
    {"USER(", kEqnUser},     {"TOLO(", kEqnTolo},     {"TOLOCM(", kEqnToloCm},
    {"GAUSSLOR(", kEqnGaussLor}, {"MIXOSC(", kEqnGaussLor}, {"GLAD(", kEqnGlad},
    {"SUPER(", kEqnGlad},    {"GLADCM(", kEqnGladCm}, {"SUPERCM(", kEqnGladCm},
    {"TANGUY(", kEqnTanguy}, {"USERTIME(", kEqnUserTime}, {"CODYLOR(", kEqnCodyLor},
    {"REPART(", kEqnRePart}, {"IMPART(", kEqnImPart}, {"CONJ(", kEqnConj},
    {"SGN(", kEqnSgn},       {"HOLDEN0(", kEqnHolden0}, {"TAUCLORN(", kEqnTaucLorN},
    {"MAX(", kEqnMax},       {"MIN(", kEqnMin},       {"EDGE(", kEqnEdge},
    {"TRANSX(", kEqnTransX}, {"TRANSY(", kEqnTransY}, {"FITPARM(", kEqnFitParm},
};

constexpr int kMaxKeywordLength = 9;
constexpr int kMaxNameLength = 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int OneCharCode(char c) {
  switch (c) {
    case '+': return kEqnAdd;
    case '-': return kEqnSub;
    case '*': return kEqnMul;
    case '/': return kEqnDiv;
    case '^': return kEqnPow;
    case '(': case '[': case '{': return kEqnOpen;
    case ')': case ']': case '}': return kEqnClose;
    case ',': return kEqnComma;
    case ';': return kEqnSemicolon;
    default: return 0;
  }
}

// Characters of s[0, n) that form a decimal number (digits, an optional
// point with digits, an optional exponent); 0 when none. Only the plain
// decimal form counts: words such as "inf" or "nan" and hexadecimal numbers
// are no literals of the language.
int DecimalLength(const char* s, int n) {
  int i = 0;
  int digits = 0;
  while (i < n && IsDigit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    int j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < n && IsDigit(s[j])) {
      while (j < n && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

bool IsFunctionCode(int code) {
  return (code >= 10 && code <= 34) || (code >= 39 && code <= 50) || (code >= 52 && code <= 79);
}
bool IsBinaryCode(int code) { return (code >= kEqnAdd && code <= kEqnPow) || code == kEqnComma || code == kEqnSemicolon; }
bool IsOperandCode(int code) { return code == kEqnVariable || code == kEqnParam || code == kEqnLiteral; }
int EntryWidth(int code) { return code == kEqnParam || code == kEqnLiteral ? 2 : 1; }

void Report(const char* text) { ShowInfoBox(text); }

// One token of the list being compiled, at entry `at` of the flat list.
struct Tok {
  int code;
  int operand;
};

class Compiler {
 public:
  Compiler(Equation* eq) : eq_(eq) {
    for (int i = 0; i < eq->tokenCount; i += EntryWidth(eq->tokens[i])) {
      const int code = eq->tokens[i];
      const int operand = EntryWidth(code) == 2 && i + 1 < eq->tokenCount ? eq->tokens[i + 1] : 0;
      toks_.push_back({code, operand});
    }
  }
  bool Run() { return Range(0, static_cast<int>(toks_.size())); }

 private:
  bool Fail(int error) {
    if (eq_->error == 0) eq_->error = error;
    return false;
  }
  bool Emit(int code, int operand) {
    if (eq_->programCount >= Equation::kMaxProgram) return Fail(kEqnErrProgramLong);
    eq_->program[eq_->programCount++] = {code, operand};
    return true;
  }
  // True when the bracket opened at b closes at e - 1 (so the pair encloses
  // the whole range).
  bool Enclosed(int b, int e) const {
    if (toks_[b].code != kEqnOpen || toks_[e - 1].code != kEqnClose) return false;
    int depth = 0;
    for (int i = b; i < e; ++i) {
      if (toks_[i].code == kEqnOpen) ++depth;
      if (toks_[i].code == kEqnClose) --depth;
      if (depth == 0 && i < e - 1) return false;
    }
    return true;
  }

  bool Range(int b, int e) {
    ++eq_->compileDepth;
    const bool ok = RangeBody(b, e);
    --eq_->compileDepth;
    return ok;
  }

  bool RangeBody(int b, int e) {
    while (e - b >= 1 && Enclosed(b, e)) {
      if (e - b < 3) return Fail(kEqnErrSyntax);
      ++b;
      --e;
    }
    if (e <= b) return Fail(kEqnErrSyntax);
    for (int level = 6; level >= 1; --level) {
      int depth = 0;
      int first = -1;
      for (int i = b; i < e; ++i) {
        const int c = toks_[i].code;
        if (c == kEqnOpen) ++depth;
        if (c == kEqnClose) --depth;
        if (depth == 0 && Equation_Precedence(c) == level) {
          first = i;
          break;
        }
      }
      if (first < 0) continue;
      if (level >= 3) return Binary(b, e, first, level);
      return Prefix(b, e, first);
    }
    // No operator: one operand.
    if (e - b == 1 && IsOperandCode(toks_[b].code)) {
      return Emit(toks_[b].code, toks_[b].operand);
    }
    return Fail(kEqnErrSyntax);
  }

  // Operators of one level at depth 0, each grouping from the left.
  bool Binary(int b, int e, int first, int level) {
    if (first == b) return Fail(kEqnErrSyntax);
    if (!Range(b, first)) return false;
    int op = first;
    while (op < e) {
      int depth = 0;
      int next = e;
      for (int i = op + 1; i < e; ++i) {
        const int c = toks_[i].code;
        if (c == kEqnOpen) ++depth;
        if (c == kEqnClose) --depth;
        if (depth == 0 && IsBinaryCode(c) && Equation_Precedence(c) == level) {
          next = i;
          break;
        }
      }
      if (next == op + 1) return Fail(kEqnErrSyntax);
      if (!Range(op + 1, next)) return false;
      if (!Emit(toks_[op].code, 0)) return false;
      op = next;
    }
    return true;
  }

  // A function or a unary sign takes everything after it. Unary signs in
  // front of a function apply to the function's value; any other tokens in
  // front of a prefix operator (2SIN(x), (x)COS(x)) are two operands without
  // an operator between them, a syntax error like 2x.
  bool Prefix(int b, int e, int first) {
    for (int i = b; i < first; ++i) {
      const int c = toks_[i].code;
      if (c != kEqnNeg && c != kEqnPlus) return Fail(kEqnErrSyntax);
    }
    if (first + 1 >= e) return Fail(kEqnErrSyntax);
    if (!Range(first + 1, e)) return false;
    if (!Emit(toks_[first].code, 0)) return false;
    for (int i = first - 1; i >= b; --i) {
      if (!Emit(toks_[i].code, 0)) return false;
    }
    return true;
  }

  Equation* eq_;
  std::vector<Tok> toks_;
};

bool Finite(Complex z) { return std::isfinite(z.re + z.im); }

// The principal logarithm, argument in (-pi, pi]. A negative real reached by
// negation or division carries an imaginary part of -0, which atan2 puts at
// -pi: LN(-1) would be the conjugate -pi i. A zero imaginary part of either
// sign counts as +0.
Complex PrincipalLog(Complex z) {
  if (z.im == 0.0) z.im = 0.0;
  return ComplexLog(z);
}

Complex ComplexPow(Complex a, Complex b) {
  if (a.re == 0.0 && a.im == 0.0) return {0.0, 0.0};
  return ComplexExp(ComplexMul(b, PrincipalLog(a)));
}

Complex Tanh(Complex z) {
  // tanh z = (1 - e^-2z) / (1 + e^-2z), formed from the side that cannot
  // overflow. The line-shape library's ComplexTanh divides e^z - e^-z by
  // e^z + e^-z, which is inf/inf beyond |Re z| of about 710, so the language
  // keeps this form.
  if (z.re > 20.0) return {1.0, 0.0};
  if (z.re < -20.0) return {-1.0, 0.0};
  const Complex e = ComplexExp({-2.0 * z.re, -2.0 * z.im});
  return ComplexDiv({1.0 - e.re, -e.im}, {1.0 + e.re, e.im});
}

int TruncInt(double x) {
  if (!(x > -2147483648.0 && x < 2147483648.0)) return x > 0 ? 2147483647 : -2147483647 - 1;
  return static_cast<int>(x);
}

}  // namespace

// ---- set-up -----------------------------------------------------------------

Equation::Equation() { Equation_Init(this); }

ParamEquation::ParamEquation() { ParamEquation_Init(this); }

void Equation_Init(Equation* eq) {
  for (auto& z : eq->stack) z = {0.0, 0.0};
  for (auto& z : eq->registers) z = {0.0, 0.0};
  eq->literalCount = 0;
  eq->programCount = 0;
  eq->stackDepth = 0;
  eq->error = 0;
  eq->busy = 0;
  eq->fitKeySet = 0;
  eq->fitLayer = 0;
  eq->fitModel = 0;
  eq->fitKind = 1;
  eq->tokenCount = 0;
  eq->compileDepth = 0;
}

void ParamEquation_Init(ParamEquation* eq) {
  Equation_Init(eq);
  EqnVarList_Clear(&eq->ownList);
  eq->variableName = eq->variableBuffer;
  eq->text = eq->textBuffer;
  eq->parameters = &eq->ownList;
  eq->listControl = 0;
  eq->textControl = 0;
  eq->tabStop1 = 2;
  eq->tabStop2 = 20;
}

void ParamEquation_Setup(ParamEquation* eq, const char* variable, const char* defaultText,
                         EqnVarList* sharedList, const char* displayName) {
  std::snprintf(eq->variableBuffer, sizeof eq->variableBuffer, "%s", variable ? variable : "");
  std::snprintf(eq->displayName, sizeof eq->displayName, "%s", displayName ? displayName : "");
  std::snprintf(eq->headerLine, sizeof eq->headerLine, "\t%s\t%s", eq->variableBuffer,
                eq->displayName);
  ParamEquation_SetText(eq, defaultText);
  if (sharedList != nullptr) eq->parameters = sharedList;
}

void ParamEquation_SetText(ParamEquation* eq, const char* text) {
  std::snprintf(eq->textBuffer, sizeof eq->textBuffer, "%s", text ? text : "");
}

// ---- vocabulary -------------------------------------------------------------

int Equation_Precedence(int code) {
  if (code == kEqnComma || code == kEqnSemicolon) return 6;
  if (code == kEqnAdd || code == kEqnSub) return 5;
  if (code == kEqnMul || code == kEqnDiv) return 4;
  if (code == kEqnPow) return 3;
  if (IsFunctionCode(code)) return 2;
  if (code == kEqnNeg || code == kEqnPlus) return 1;
  return 0;
}

int Equation_KeywordCode(const char* s, int n) {
  if (n <= 0 || n > kMaxKeywordLength) return 0;
  for (const Keyword& k : kKeywords) {
    if (static_cast<int>(std::strlen(k.text)) == n && strncasecmp(k.text, s, n) == 0) return k.code;
  }
  return 0;
}

const char* Equation_CodeText(int code) {
  for (const Keyword& k : kKeywords) {
    if (k.code == code) return k.text;
  }
  return nullptr;
}

// ---- tokenizing -------------------------------------------------------------

namespace {

bool IsVariableAt(const Equation* eq, const std::string& s, size_t pos, int n) {
  const char* var = eq->variableName;
  if (n > kMaxNameLength || static_cast<int>(std::strlen(var)) != n) return false;
  if (strncasecmp(s.c_str() + pos, var, n) != 0) return false;
  if (pos > 0 && IsAlnum(s[pos - 1])) return false;
  if (pos + n < s.size() && IsAlnum(s[pos + n])) return false;
  return true;
}

int ParamIndexAt(const Equation* eq, const std::string& s, size_t pos, int n) {
  if (n > kMaxNameLength || eq->parameters == nullptr) return -1;
  const EqnVarList* list = eq->parameters;
  for (int i = 0; i < list->count; ++i) {
    if (static_cast<int>(std::strlen(list->names[i])) == n &&
        strncasecmp(list->names[i], s.c_str() + pos, n) == 0) {
      return i;
    }
  }
  return -1;
}

bool Append(Equation* eq, int code) {
  if (eq->tokenCount >= Equation::kMaxTokens) return false;
  eq->tokens[eq->tokenCount++] = code;
  return true;
}

// The equation's text without its blanks; false, with the error set, for an
// empty text or an empty variable name.
bool CompactText(Equation* eq, std::string& s) {
  if (eq->text == nullptr || eq->text[0] == '\0') {
    eq->error = kEqnErrEmptyText;
    return false;
  }
  if (eq->variableName == nullptr || eq->variableName[0] == '\0') {
    eq->error = kEqnErrEmptyVariable;
    return false;
  }
  for (const char* p = eq->text; *p != '\0'; ++p) {
    if (!IsBlank(*p)) s.push_back(*p);
  }
  return true;
}

}  // namespace

int Equation_Tokenize(Equation* eq) {
  eq->tokenCount = 0;
  eq->literalCount = 0;
  eq->failPosition = -1;
  std::string s;
  if (!CompactText(eq, s)) return 0;
  size_t pos = 0;
  while (pos < s.size()) {
    if (const int code = OneCharCode(s[pos]); code != 0) {
      if (!Append(eq, code)) break;
      ++pos;
      continue;
    }
    const int rest = static_cast<int>(s.size() - pos);
    bool matched = false;
    bool full = false;
    // Longest match first. Beyond the longest keyword or name only a number
    // can match, and whether one begins does not depend on the length
    // tried, so the search starts at that length.
    int longest = rest;
    if (rest > kMaxNameLength && DecimalLength(s.c_str() + pos, rest) == 0) longest = kMaxNameLength;
    for (int n = longest; n >= 1 && !matched; --n) {
      if (const int code = Equation_KeywordCode(s.c_str() + pos, n); code != 0) {
        full = !Append(eq, code) || (code > 9 && !Append(eq, kEqnOpen));
        pos += n;
        matched = true;
      } else if (IsVariableAt(eq, s, pos, n)) {
        full = !Append(eq, kEqnVariable);
        pos += n;
        matched = true;
      } else if (const int index = ParamIndexAt(eq, s, pos, n); index >= 0) {
        full = !Append(eq, kEqnParam) || !Append(eq, index);
        pos += n;
        matched = true;
      } else if (DecimalLength(s.c_str() + pos, n) > 0) {
        const int len = DecimalLength(s.c_str() + pos, rest);
        // The literal table holds 50 values; a further literal makes the
        // text untokenizable rather than overrunning it.
        if (eq->literalCount >= Equation::kMaxLiterals) break;
        double value = 0.0;
        const auto r = std::from_chars(s.data() + pos, s.data() + pos + len, value);
        if (r.ec == std::errc::result_out_of_range) {
          // As the standard conversion: an infinity for a too large value
          // (reported when evaluated), 0 for a too small one.
          value = std::strtod(s.substr(pos, len).c_str(), nullptr);
        }
        eq->literals[eq->literalCount] = value;
        full = !Append(eq, kEqnLiteral) || !Append(eq, eq->literalCount);
        ++eq->literalCount;
        pos += len;
        matched = true;
      }
    }
    if (!matched || full) break;
  }
  if (pos < s.size()) {
    eq->failPosition = static_cast<int>(pos);
    return 0;
  }
  // Sign pass: a sign is unary where no operand can stand before it.
  int previous = -1;
  for (int i = 0; i < eq->tokenCount; i += EntryWidth(eq->tokens[i])) {
    int& code = eq->tokens[i];
    if ((code == kEqnSub || code == kEqnAdd) &&
        (previous < 0 || (previous < kEqnVariable && previous != kEqnClose))) {
      code = code == kEqnSub ? kEqnNeg : kEqnPlus;
    }
    previous = code;
  }
  return 1;
}

// ---- undefined names ----------------------------------------------------------

int Equation_UndefinedNames(Equation* eq, std::vector<std::string>* names) {
  names->clear();
  std::string s;
  if (!CompactText(eq, s)) return 0;
  auto add = [&](size_t from, size_t to) {
    const std::string name = s.substr(from, to - from);
    for (const std::string& n : *names) {
      if (strcasecmp(n.c_str(), name.c_str()) == 0) return;
    }
    names->push_back(name);
  };
  size_t pos = 0;
  long run = -1;  // start of the open name run
  while (pos < s.size()) {
    const int rest = static_cast<int>(s.size() - pos);
    // Shortest match first. No keyword or variable is longer than a name,
    // and whether a number begins shows within its first two characters.
    size_t next = 0;
    const int longest = std::min(rest, kMaxNameLength);
    for (int n = 1; n <= longest && next == 0; ++n) {
      if ((n == 1 && OneCharCode(s[pos]) != 0) || Equation_KeywordCode(s.c_str() + pos, n) != 0 ||
          IsVariableAt(eq, s, pos, n)) {
        next = pos + n;
      } else if (run < 0 && n <= 2 && DecimalLength(s.c_str() + pos, n) > 0) {
        next = pos + DecimalLength(s.c_str() + pos, rest);
      }
    }
    if (next == 0) {
      if (run < 0) run = static_cast<long>(pos);
      ++pos;
      continue;
    }
    if (run >= 0) add(static_cast<size_t>(run), pos);
    run = -1;
    pos = next;
  }
  if (run >= 0) add(static_cast<size_t>(run), s.size());
  return 1;
}

// ---- compiling --------------------------------------------------------------

std::string Equation_CompileMessage(const Equation* eq) {
  // The compiler has no error position; the message starts where the
  // tokenizing stopped, else with the whole text.
  std::string stripped;
  for (const char* p = eq->text ? eq->text : ""; *p != '\0'; ++p) {
    if (!IsBlank(*p)) stripped.push_back(*p);
  }
  const std::string from =
      eq->failPosition >= 0 && eq->failPosition < static_cast<int>(stripped.size())
          ? stripped.substr(eq->failPosition)
          : stripped;
  return "Equation error:#" + std::to_string(eq->error) + ".  \nStarting with <" + from +
         ">\nEqn=<" + (eq->text ? eq->text : "") + ">";
}

int Equation_Compile(Equation* eq, int* selStart, int* selEnd) {
  eq->error = 0;
  eq->programCount = 0;
  eq->compileDepth = 0;
  bool ok = Equation_Tokenize(eq) != 0;
  if (!ok) {
    if (eq->error == 0) eq->error = kEqnErrTokenize;
  } else {
    ok = Compiler(eq).Run();
    if (!ok && eq->error == 0) eq->error = kEqnErrSyntax;
  }
  if (ok) return 1;
  eq->programCount = 0;
  Report(Equation_CompileMessage(eq).c_str());
  const int len = eq->text ? static_cast<int>(std::strlen(eq->text)) : 0;
  if (selStart != nullptr) *selStart = len;
  if (selEnd != nullptr) *selEnd = len;
  return 0;
}

int Equation_UsesPointValues(const Equation* eq) {
  for (int i = 0; i < eq->tokenCount; i += EntryWidth(eq->tokens[i])) {
    if (eq->tokens[i] == kEqnUser || eq->tokens[i] == kEqnUserTime) return 1;
  }
  return 0;
}

// ---- the stack machine ------------------------------------------------------

namespace {

// The values an instruction below kEqnVariable takes from the stack; its
// result replaces the first of them.
int StepNeed(int code) {
  int need = 1;
  if (IsBinaryCode(code) || code == kEqnMax || code == kEqnMin || code == kEqnSto) need = 2;
  if (code == kEqnEdge) need = 3;
  if (const int spectral = EqnFunctionArgCount(code); spectral > 0) need = spectral;
  return need;
}

int StepOn(EqnMachine& m, int code, int operand) {
  m.error = 0;
  Complex* st = m.stack;
  int& sp = m.stackDepth;
  if (code >= kEqnVariable) {
    if (sp >= Equation::kStackSize - 1) {
      m.error = kEqnErrStackFull;
      return 0;
    }
    if (code == kEqnVariable) {
      st[sp++] = {m.argument.re, 0.0};
    } else if (code == kEqnParam) {
      const EqnVarList* list = m.eq.parameters;
      const double v =
          list != nullptr && operand >= 0 && operand < EqnVarList::kCapacity ? list->values[operand] : 0.0;
      st[sp++] = {v, 0.0};
    } else if (code == kEqnLiteral) {
      st[sp++] = {operand >= 0 && operand < Equation::kMaxLiterals ? m.eq.literals[operand] : 0.0,
                  0.0};
    }
    return 1;
  }
  const int need = StepNeed(code);
  if (sp < need) {
    m.error = kEqnErrStackShort;
    return 0;
  }
  Complex& a = st[sp - need];  // the first argument; the result goes here
  const Complex b = need >= 2 ? st[sp - need + 1] : Complex{0.0, 0.0};
  switch (code) {
    case kEqnAdd: a = ComplexAdd(a, b); break;
    case kEqnSub: a = ComplexSub(a, b); break;
    case kEqnMul: a = ComplexMul(a, b); break;
    case kEqnDiv:
      if (b.re == 0.0 && b.im == 0.0) {
        m.error = kEqnErrDivZero;
        return 0;
      }
      a = ComplexDiv(a, b);
      break;
    case kEqnPow: a = ComplexPow(a, b); break;
    case kEqnNeg: a = {-a.re, -a.im}; break;
    case kEqnLn:
    case kEqnLog:
      if (a.re == 0.0 && a.im == 0.0) {
        m.error = kEqnErrLogZero;
        return 0;
      }
      a = PrincipalLog(a);
      if (code == kEqnLog) a = ComplexMulReal(a, 0.4342944819032518);
      break;
    case kEqnSin: a = ComplexSin(a); break;
    case kEqnCos: a = ComplexCos(a); break;
    case kEqnTan: a = ComplexTan(a); break;
    case kEqnExp: a = ComplexExp(a); break;
    case kEqnErf: a = ComplexErf(a); break;
    case kEqnErfc: a = ComplexErfc(a); break;
    case kEqnAbs: a = ComplexAbsAsComplex(a); break;
    case kEqnSqrt: a = ComplexSqrt(a); break;
    case kEqnSinh: a = ComplexSinh(a); break;
    case kEqnCosh: a = ComplexCosh(a); break;
    case kEqnTanh: a = Tanh(a); break;
    case kEqnImag: a = {-a.im, a.re}; break;
    case kEqnAtan: a = {std::atan(a.re), 0.0}; break;
    case kEqnUnit: a = {a.re > 0.0 ? 1.0 : (a.re == 0.0 ? 0.5 : 0.0), 0.0}; break;
    case kEqnSgn: a = {a.re > 0.0 ? 1.0 : (a.re < 0.0 ? -1.0 : 0.0), 0.0}; break;
    case kEqnRePart: a = {a.re, 0.0}; break;
    case kEqnImPart: a = {a.im, 0.0}; break;
    case kEqnConj: a = {a.re, -a.im}; break;
    case kEqnToRad: a = ComplexMulReal(a, complex_detail::kPi / 180.0); break;
    case kEqnToDeg: a = ComplexMulReal(a, 180.0 / complex_detail::kPi); break;
    case kEqnPi: a = {3.141592654, 0.0}; break;
    case kEqnEpsZ: a = {8.8542e-12, 0.0}; break;
    case kEqnMuZ: a = {1.256637062e-06, 0.0}; break;
    case kEqnEv: a = {1.60218e-19, 0.0}; break;
    case kEqnSol: a = {2.99793e8, 0.0}; break;
    case kEqnPlank: a = {a.re == 0.0 ? 6.6256e-34 : 4.1354e-15, 0.0}; break;
    case kEqnHbar: a = {a.re == 0.0 ? 1.0545e-34 : 6.5817e-16, 0.0}; break;
    case kEqnBoltz: a = {a.re == 0.0 ? 1.38054e-23 : 8.61663e-05, 0.0}; break;
    case kEqnMax:
      if (ComplexNorm(b) > ComplexNorm(a)) a = b;
      break;
    case kEqnMin:
      if (ComplexNorm(b) < ComplexNorm(a)) a = b;
      break;
    case kEqnEdge: {
      const Complex lo = st[sp - 2];
      const Complex hi = st[sp - 1];
      a = a.re < 0.0 ? lo : hi;
      break;
    }
    case kEqnSto: {
      const int n = TruncInt(a.re);
      if (n >= 0 && n < Equation::kRegisters) {
        m.registers[n] = b;
        a = b;
      }
      break;
    }
    case kEqnRcl: {
      const int n = TruncInt(a.re);
      a = n >= 0 && n < Equation::kRegisters ? m.registers[n] : Complex{1.99, 0.0};
      break;
    }
    case kEqnSemicolon: a = b; break;
    case kEqnComma:
      return 1;  // both values stay
    default:
      if (EqnFunctionArgCount(code) > 0) {
        if (EqnSpectralStep(m, code, &a, sp - need) == 0) {
          if (m.error == 0) m.error = kEqnErrNoService;
          return 0;
        }
        break;
      }
      return 1;  // codes without an operation (7, 8, 9, 35 to 37, 0)
  }
  sp -= need - 1;
  return 1;
}

EqnMachine OwnMachine(Equation* eq, CalcContext* cx) {
  return EqnMachine{*eq, eq->argument, eq->stackDepth, eq->error, eq->stack, eq->registers, cx};
}

// Runs the program in the machine from an empty stack; false when no
// program ran or a step failed (the error says which).
bool RunProgram(EqnMachine& m, Complex argument) {
  m.error = 0;
  if (m.eq.programCount <= 0) {
    m.error = kEqnErrNoProgram;
    return false;
  }
  m.argument = argument;
  m.stackDepth = 0;
  for (int i = 0; i < m.eq.programCount; ++i) {
    if (StepOn(m, m.eq.program[i].code, m.eq.program[i].operand) == 0) break;
  }
  if (m.stackDepth != 1) m.error = kEqnErrStackLeft;
  return m.error == 0;
}

}  // namespace

int Equation_Step(Equation* eq, int code, int operand) {
  EqnMachine m = OwnMachine(eq, nullptr);
  return StepOn(m, code, operand);
}

namespace {

// A failed evaluation fails the point being computed with the equation's
// error (the fall-back value still goes back to the layer), and the log
// says it once per formula.
Complex EvaluationFailed(CalcContext& cx, const Equation* eq, int code, const char* text) {
  FailPoint(cx, code, text);
  const std::string logged = std::string("Formula <") + (eq->text ? eq->text : "") + ">: " + text;
  LogCalcOnce(logged.c_str());
  return kEqnFailValue;
}

}  // namespace

namespace {

constexpr const char* kArgumentFailed = "Equation Error #32";
constexpr const char* kReentered =
    "Error #232: Equation Evaluation produced infinite, re-entrant loop";
constexpr const char* kResultFailed = "Equation Error #33";

struct FailedStep {
  char text[64];
};
FailedStep StepMessage(const EqnMachine& m) {
  FailedStep f;
  std::snprintf(f.text, sizeof f.text, "Equation Error #%d, StackPtr=%d", m.error, m.stackDepth);
  return f;
}

}  // namespace

namespace {

// The evaluation in the equation's own working values and registers (what
// STO( stores stays for the next evaluation), for the point of cx.
// `failedBefore()` says whether the calculation has failed already: a
// non-finite argument or result then goes unremarked. `fail(code, text)`
// answers a failure.
template <class FailedBefore, class Fail>
Complex EvaluateOwn(CalcContext& cx, Equation* eq, Complex argument, FailedBefore failedBefore,
                    Fail fail) {
  if (IsNotFinite(argument.re + argument.im) && !failedBefore()) {
    eq->error = kEqnErrArgument;
    return fail(1, kArgumentFailed);
  }
  if (eq->busy != 0) {
    eq->error = kEqnErrReentered;
    return fail(kEqnErrReentered, kReentered);
  }
  eq->busy = 1;
  EqnMachine m = OwnMachine(eq, &cx);
  // (Without a program nothing ran: error 5 stands.)
  const bool ran = RunProgram(m, argument);
  eq->busy = 0;
  if (ran) {
    const Complex r = eq->stack[0];
    if (!failedBefore() && !Finite(r)) {
      eq->error = kEqnErrResult;
      return fail(1, kResultFailed);
    }
    return r;
  }
  const FailedStep message = StepMessage(m);
  return fail(1, message.text);
}

}  // namespace

Complex Equation_Evaluate(CalcContext& cx, Equation* eq, Complex argument) {
  const auto failedBefore = [&cx] { return PointFailed(cx); };
  return EvaluateOwn(cx, eq, argument, failedBefore, [&cx, eq](int code, const char* text) {
    // The notice goes with the point's first failure; a loop always says so.
    if (code == kEqnErrReentered || !PointFailed(cx)) ModelNoticeReport(text);
    return EvaluationFailed(cx, eq, code, text);
  });
}

Complex Equation_EvaluateQuiet(CalcContext& cx, Equation* eq, Complex argument, bool failedBefore,
                               EqnFailure& failure) {
  const auto before = [&] { return failedBefore || failure.code != 0; };
  return EvaluateOwn(cx, eq, argument, before, [eq, &failure](int code, const char* text) {
    if (failure.code == 0) {
      failure.code = code;
      std::snprintf(failure.text, sizeof failure.text, "%s", text);
    }
    const std::string logged = std::string("Formula <") + (eq->text ? eq->text : "") + ">: " + text;
    LogCalcOnce(logged.c_str());
    return kEqnFailValue;
  });
}

namespace {

// The equations the calling thread is evaluating in working values of
// their callers (a formula that reaches itself through another layer).
struct ActiveEquations {
  static constexpr int kDepth = 32;
  const Equation* list[kDepth] = {};
  int count = 0;
};
thread_local ActiveEquations t_active;

// A failure in the caller's working values: the point fails with the
// reason, left for its caller to show (a remote command replies with it),
// the log says it once per formula.
Complex FailedIn(CalcContext& cx, const Equation* eq, int code, const char* text) {
  FailPoint(cx, code, text, false);
  const std::string logged = std::string("Formula <") + (eq->text ? eq->text : "") + ">: " + text;
  LogCalcOnce(logged.c_str());
  return kEqnFailValue;
}

}  // namespace

Complex Equation_EvaluateIn(CalcContext& cx, const Equation* eq, EqnWork& work, Complex argument) {
  if (IsNotFinite(argument.re + argument.im) && !PointFailed(cx)) {
    work.error = kEqnErrArgument;
    return FailedIn(cx, eq, 1, kArgumentFailed);
  }
  ActiveEquations& active = t_active;
  bool reentered = eq->busy != 0 || active.count == ActiveEquations::kDepth;
  for (int i = 0; i < active.count && !reentered; ++i) reentered = active.list[i] == eq;
  if (reentered) {
    work.error = kEqnErrReentered;
    return FailedIn(cx, eq, kEqnErrReentered, kReentered);
  }
  active.list[active.count++] = eq;
  std::memcpy(work.registers, eq->registers, sizeof work.registers);
  EqnMachine m{*eq, work.argument, work.stackDepth, work.error, work.stack, work.registers, &cx};
  const bool ran = RunProgram(m, argument);
  --active.count;
  if (ran) {
    const Complex r = work.stack[0];
    if (!PointFailed(cx) && !Finite(r)) {
      work.error = kEqnErrResult;
      return FailedIn(cx, eq, 1, kResultFailed);
    }
    return r;
  }
  const FailedStep message = StepMessage(m);
  return FailedIn(cx, eq, 1, message.text);
}

namespace {

// The value of a stack slot while walking a program: the integer a literal
// pushed there (TruncInt of it), or kNotLiteral once an operation made it.
constexpr int kNotLiteral = std::numeric_limits<int>::min();

// Walks the program the way RunProgram runs it (straight through: EDGE( and
// the commas select values, never instructions, so every instruction before
// another has run before it in every evaluation) and calls
// step(code, first) for each instruction that is no push, with `first` the
// slot of its first argument. False when the walk cannot follow (a stack
// that would overflow or run short: such a program fails at that step).
template <class Step>
bool WalkProgram(const Equation* eq, Step step) {
  int slot[Equation::kStackSize];
  int sp = 0;
  for (int i = 0; i < eq->programCount; ++i) {
    const int code = eq->program[i].code;
    const int operand = eq->program[i].operand;
    if (code >= kEqnVariable) {
      if (sp >= Equation::kStackSize - 1) return false;
      slot[sp++] = code == kEqnLiteral ? TruncInt(operand >= 0 && operand < Equation::kMaxLiterals
                                                      ? eq->literals[operand]
                                                      : 0.0)
                                       : kNotLiteral;
      continue;
    }
    if (code == kEqnComma) continue;
    const int need = StepNeed(code);
    if (sp < need) return false;
    step(code, slot[sp - need]);
    slot[sp - need] = kNotLiteral;
    sp -= need - 1;
  }
  return true;
}

}  // namespace

int Equation_RecallsEarlierEvaluations(const Equation* eq) {
  bool storedBefore[Equation::kRegisters] = {};
  bool storedAnywhere[Equation::kRegisters] = {};
  bool neededFromEarlier[Equation::kRegisters] = {};
  bool storeOfAnyRegister = false, recallOfAnyRegister = false;
  const auto isRegister = [](int n) { return n >= 0 && n < Equation::kRegisters; };
  const bool walked = WalkProgram(eq, [&](int code, int n) {
    if (code == kEqnSto) {
      if (isRegister(n))
        storedBefore[n] = storedAnywhere[n] = true;
      else if (n == kNotLiteral)
        storeOfAnyRegister = true;
    } else if (code == kEqnRcl) {
      if (isRegister(n) && !storedBefore[n]) neededFromEarlier[n] = true;
      if (n == kNotLiteral) recallOfAnyRegister = true;
    }
  });
  if (!walked) return 1;
  bool anyStore = storeOfAnyRegister;
  for (int r = 0; r < Equation::kRegisters; ++r) {
    anyStore = anyStore || storedAnywhere[r];
    if (neededFromEarlier[r] && (storedAnywhere[r] || storeOfAnyRegister)) return 1;
  }
  return recallOfAnyRegister && anyStore ? 1 : 0;
}

int Equation_LayersRead(const Equation* eq, int* indices, int room) {
  int count = 0;
  bool known = true;
  const bool walked = WalkProgram(eq, [&](int code, int n) {
    if (code != kEqnLayerEps && code != kEqnLayerNk) return;
    if (n == kNotLiteral || count >= room) {
      known = false;
      return;
    }
    indices[count++] = n;
  });
  return walked && known ? count : -1;
}

int Equation_ProgramHas(const Equation* eq, int code) {
  for (int i = 0; i < eq->programCount; ++i)
    if (eq->program[i].code == code) return 1;
  return 0;
}
