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

// What operands reach above the interpreter: the optical constants of the
// current model's layers through the shell's port (core/shell_port.h:
// OpticalConstant; not found until the shell is registered), the fit's
// values and conditions through the fit's port (core/fit_port.h), the
// "input" prompt through the window port (core/window_port.h).
