// Script variables of one command buffer ("setvars", "showvars", "let",
// "input", lines that begin with "%"), operands in braces and the condition
// of "#if". Variables live for the run of one buffer: the interpreter empties
// the table when a buffer starts.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct DdeVar {
  std::string name;   // compared without case
  std::string value;  // text, as written
};

// The table holds at most 40 variables, names of at most 79 characters and
// values of at most 119; what does not fit is refused with an error reply.
constexpr std::size_t kDdeMaxVars = 40;
constexpr std::size_t kDdeMaxVarName = 79;
constexpr std::size_t kDdeMaxVarValue = 119;

extern std::vector<DdeVar> DDE_Vars;

void DDE_ClearVars();

// Handlers of "setvars", "showvars", "let" and "input".
void DDE_SetVars();
void DDE_ShowVars();
void DDE_Let();
void DDE_Input();
// Stores the name=value pairs found in DDE_ArgsCase (the interpreter has put
// a line's own reply there), replacing variables that exist.
void DDE_ResultToVars();

// Replaces every operand in braces by its value. False when the text does
// not settle (a value that keeps bringing new braces); the error is reported.
bool DDE_SubstituteVars(std::string& text);
// Resolves an operand: the text is trimmed and lower-cased, and replaced by
// the value when one is found.
bool DDE_VarValue(std::string& text);
// The condition of "#if": false when it holds no operator (reported).
bool DDE_IfCondition(const std::string& text, bool& result);

// What the model and the fit provide to operands and conditions; each is
// registered by its owner at start-up and absent until then.
struct DdeValueHooks {
  // Optical constant of a layer: quantity 0 n, 1 k, 2 e1, 3 e2; layer index
  // of the current model; wavelength in the current spectral unit.
  bool (*optical_constant)(int quantity, int layer, double wavelength, double& value) = nullptr;
  // "mse", "maxcorrelation", "errorbar[name]" or a fit parameter's name;
  // false when there are no fit results or no such name.
  bool (*fit_value)(const std::string& name, double& value) = nullptr;
  // Brings the fit parameter names up to date (before a condition).
  void (*fit_expand_names)() = nullptr;
  // A condition operand: "mse" or a fit parameter's name.
  bool (*condition_operand)(const std::string& name, double& value) = nullptr;
  // The answer of the "input" prompt: the dialog with the prompt and the
  // default answer; false when no dialog can be shown.
  bool (*input_dialog)(const std::string& prompt, std::string& answer) = nullptr;
};
void SetDdeValueHooks(const DdeValueHooks& hooks);
