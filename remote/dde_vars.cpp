/*
 * Keeps the table of name=value variables for remote command lines and replaces operands in braces
 * with their values. Definitions are read from DDE_ArgsCase, the argument text as written, and
 * answers leave through DDE_Return or an error box. A lookup tries the table first, then the
 * shell's optical constants, then the fit's named values. DDE_IfCondition does not look in the
 * table itself, so a variable takes part in a condition through braces substituted beforehand.
 */
#include "remote/dde_vars.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "core/fit_port.h"
#include "core/remote_state.h"
#include "core/shell_port.h"
#include "core/window_port.h"
#include "remote/dde_args.h"
#include "core/message_boxes.h"

// Entries keep the order in which they were added. A pointer into the vector, such as FindVar
// returns, holds only until the next insertion or clear.
std::vector<DdeVar> DDE_Vars;

namespace {

// A value that keeps bringing new braces would loop for ever; no real
// script comes near these bounds.
constexpr int kMaxSubstitutions = 1000;
constexpr std::size_t kMaxSubstitutedText = 33000;

// The cast is needed because isalnum is undefined for negative char values other than EOF.
bool DdeVarsIsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Six significant digits are kept, so a value loses precision once it is back in the text: 1234567
// becomes 1.23457e+06.
std::string Format6g(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

DdeVar* FindVar(const std::string& name) {
  for (DdeVar& v : DDE_Vars) {
    if (strcasecmp(v.name.c_str(), name.c_str()) == 0) return &v;
  }
  return nullptr;
}

// Stores a variable, replacing one of the same name when replace is set.
// Returns the stored entry, or nullptr when the table's limits refuse it
// (the error is reported).
DdeVar* StoreVar(const std::string& name, const std::string& value, bool replace) {
  if (name.size() > kDdeMaxVarName) {
    ShowErrorBoxS("Variable name longer than 79 characters: " + name.substr(0, 40) + "...");
    return nullptr;
  }
  if (value.size() > kDdeMaxVarValue) {
    ShowErrorBoxS("Value of variable " + name + " longer than 119 characters");
    return nullptr;
  }
  // Without replace the name is not looked up, so "a=1,a=2" through DDE_SetVars adds two entries
  // and FindVar answers with the first.
  if (replace) {
    if (DdeVar* v = FindVar(name)) {
      v->value = value;
      return v;
    }
  }
  // Checked after the replacement above, so a full table still takes new values for names it
  // already holds.
  if (DDE_Vars.size() >= kDdeMaxVars) {
    ShowErrorBoxS("Too many variables (at most 40)");
    return nullptr;
  }
  DDE_Vars.push_back({name, value});
  return &DDE_Vars.back();
}

// The name=value pairs of a text: for every "=", the name back to the
// previous "," (ends stripped of anything but letters and digits) and the
// value up to the next "," as it stands.
void ParsePairs(const std::string& text, bool replace) {
  for (std::size_t eq = text.find('='); eq != std::string::npos; eq = text.find('=', eq + 1)) {
    std::size_t comma = text.rfind(',', eq);
    std::size_t name_start = comma == std::string::npos ? 0 : comma + 1;
    std::string name = text.substr(name_start, eq - name_start);
    std::size_t b = 0;
    while (b < name.size() && !DdeVarsIsAlnum(name[b])) ++b;
    std::size_t e = name.size();
    while (e > b && !DdeVarsIsAlnum(name[e - 1])) --e;
    name = name.substr(b, e - b);
    std::size_t value_end = text.find(',', eq + 1);
    if (value_end == std::string::npos) value_end = text.size();
    std::string value = text.substr(eq + 1, value_end - eq - 1);
    if (name.empty()) continue;
    // StoreVar has already reported the refusal. Stopping here prevents a further box for each
    // remaining pair; pairs stored earlier stay.
    if (StoreVar(name, value, replace) == nullptr) return;
  }
}

// Reduces a condition operand to the stretch from its first to its last
// letter or digit.
std::string ReduceOperand(const std::string& s) {
  std::size_t b = 0;
  while (b < s.size() && !DdeVarsIsAlnum(s[b])) ++b;
  std::size_t e = s.size();
  while (e > b && !DdeVarsIsAlnum(s[e - 1])) --e;
  return s.substr(b, e - b);
}

double ConditionOperand(const std::string& text) {
  std::string reduced = ReduceOperand(text);
  double v = 0.0;
  if (!reduced.empty() && ports::Fit().ConditionOperand(Lower(reduced), v)) {
    return v;
  }
  // Reads the unreduced text because ReduceOperand would strip a sign: "-2.5" would become "2.5".
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

void DDE_ClearVars() { DDE_Vars.clear(); }

void DDE_SetVars() {
  // The line defines the whole table, so earlier variables are gone even if one of its pairs is
  // refused.
  DDE_Vars.clear();
  ParsePairs(DDE_ArgsCase, false);
}

void DDE_ShowVars() {
  if (DDE_Vars.empty()) {
    DDE_Return = "No Vars Defined";
    return;
  }
  DDE_Return.clear();
  for (const DdeVar& v : DDE_Vars) DDE_Return += v.name + "=" + v.value + ", ";
}

void DDE_Let() {
  std::size_t eq = DDE_ArgsCase.find('=');
  if (eq == std::string::npos) {
    ShowErrorBoxS("Must specify an '='");
    return;
  }
  std::string name = DDE_ArgsCase.substr(0, eq);
  std::string value = DDE_ArgsCase.substr(eq + 1);
  TrimSpaces(name);
  TrimSpaces(value);
  // The reply shows the name as first stored: after T=1, setting t=5 answers "T = 5".
  if (DdeVar* v = StoreVar(name, value, true)) DDE_Return = v->name + " = " + v->value;
}

void DDE_Input() {
  std::size_t eq = DDE_ArgsCase.find('=');
  if (eq == std::string::npos) {
    DDE_Return = "Must specify a '='";
    return;
  }
  std::string name = DDE_ArgsCase.substr(0, eq);
  std::string prompt = DDE_ArgsCase.substr(eq + 1);
  // DDE_VarValue overwrites its argument, so the lookup works on a copy and name stays intact for
  // the assignment below.
  std::string answer = name;
  if (!DDE_VarValue(answer)) answer.clear();
  switch (ports::Windows().InputDialog(prompt, answer)) {
    case InputAnswer::kNoDialog: ShowErrorBoxS("input is not available yet"); return;
    case InputAnswer::kNotShown: ShowErrorBoxS("input: the prompt could not be shown"); return;
    case InputAnswer::kAnswered: break;
  }
  // Rewriting the argument text lets DDE_Let do the storing, with its trimming and limits;
  // DDE_ArgsCase stays changed afterwards.
  DDE_ArgsCase = name + "=" + answer;
  DDE_Let();
}

void DDE_ResultToVars() { ParsePairs(DDE_ArgsCase, true); }

bool DDE_VarValue(std::string& text) {
  TrimSpaces(text);
  text = Lower(text);
  if (const DdeVar* v = FindVar(text)) {
    text = v->value;
    return true;
  }
  double value = 0.0;
  if (text.find('[') != std::string::npos && text.find(']') != std::string::npos &&
      text.find('.') != std::string::npos) {
    // "n.<layer>[<wavelength>]": the first of the quantity names that occurs.
    static const char* const kQuantities[] = {"n.", "k.", "e1.", "e2."};
    int quantity = -1;
    for (int q = 0; q < 4 && quantity < 0; ++q) {
      if (text.find(kQuantities[q]) != std::string::npos) quantity = q;
    }
    if (quantity >= 0) {
      // "n.2[550]" gives quantity 0, layer 2 and wavelength 550. If the shell declines, the text
      // still goes to the fit below.
      int layer = std::atoi(text.c_str() + text.find('.') + 1);
      double wavelength = std::strtod(text.c_str() + text.find('[') + 1, nullptr);
      if (ports::Shell().OpticalConstant(quantity, layer, wavelength, value)) {
        text = Format6g(value);
        return true;
      }
    }
  }
  if (ports::Fit().RemoteValue(text, value)) {
    text = Format6g(value);
    return true;
  }
  return false;
}

bool DDE_SubstituteVars(std::string& text) {
  // Every round searches from the start again, so braces brought in by a value are resolved too:
  // with a holding "{b}", "{a}" becomes "{b}" and then b's value.
  for (int round = 0;; ++round) {
    std::size_t open = text.find('{');
    if (open == std::string::npos) return true;
    std::size_t close = text.find('}', open);
    if (close == std::string::npos) return true;
    if (round >= kMaxSubstitutions || text.size() > kMaxSubstitutedText) {
      ShowErrorBoxS("Operands in braces do not resolve");
      return false;
    }
    std::string operand = text.substr(open + 1, close - open - 1);
    std::string rest = text.substr(close + 1);
    text.resize(open);
    std::size_t op = std::string::npos;
    for (char c : {'+', '-', '*', '/'}) {
      op = operand.find(c);
      if (op != std::string::npos) break;
    }
    if (op == std::string::npos) {
      DDE_VarValue(operand);  // unresolved: stays trimmed and in lower case
      text += operand;
    } else {
      std::string left = operand.substr(0, op);
      std::string right = operand.substr(op + 1);
      DDE_VarValue(left);
      DDE_VarValue(right);
      // With a variable a of 3, "{a*2}" has the sides "3" and "2" and writes 6. A side that does
      // not begin with a number counts as 0.
      double a = std::strtod(left.c_str(), nullptr);
      double b = std::strtod(right.c_str(), nullptr);
      double r = 0.0;
      switch (operand[op]) {
        case '+': r = a + b; break;
        case '-': r = a - b; break;
        case '*': r = a * b; break;
        default: r = a / b; break;
      }
      text += Format6g(r);
    }
    text += rest;
  }
}

bool DDE_IfCondition(const std::string& text, bool& result) {
  // The two-character operators must come first: "a<=b" would otherwise split at "=" and leave
  // "a<" as its left side.
  static const char* const kOperators[] = {"<>", "<=", ">=", "=", "<", ">"};
  std::size_t at = std::string::npos;
  std::string op;
  for (const char* candidate : kOperators) {
    at = text.find(candidate);
    if (at != std::string::npos) {
      op = candidate;
      break;
    }
  }
  if (at == std::string::npos) {
    ShowErrorBoxS("Invalid operator in 'If' statement");
    return false;
  }
  ports::Fit().ExpandParmNames();
  const double a = ConditionOperand(text.substr(0, at));
  const double b = ConditionOperand(text.substr(at + op.size()));
  // The comparisons are exact, with no tolerance, and result is written only once an operator has
  // been found.
  if (op == "<>") result = a != b;
  else if (op == "<=") result = a <= b;
  else if (op == ">=") result = a >= b;
  else if (op == "=") result = a == b;
  else if (op == "<") result = a < b;
  else result = a > b;
  return true;
}
