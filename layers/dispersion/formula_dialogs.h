// What a dialog that edits a formula calls on its ParamEquation: the formula
// edit box, the list box of named parameters with their fit marks and
// values, changing a value (MODEL_CHG_PARAM_DLG), toggling a fit mark,
// deleting a parameter, asking for the values of names the text uses but the
// list lacks, checking the text, and the list of operators
// (MODEL_SHOW_AVAIL_OPS_DLG).
//
// Named parameter i is the owner's fit parameter number base + i under the
// equation's fit key. Without an explicit key (fitKeySet 0) the key is taken,
// when it is needed, from the layer selected in the model window and the
// current model slot, with kind 1.
//
// A control id of 0 means the equation's own stored id; an operation returns
// 0 when that is 0 too.
#pragma once

#include "layers/dispersion/formula_equation.h"
#include "platform/win_types.h"

void ParamEquation_SetDlgItems(ParamEquation* eq, int textControl, int listControl, int fitKeySet,
                               int layer, int kind, int model);

int Equation_DlgInit(ParamEquation* eq, HWND window, int textControl);
int Equation_GetText(ParamEquation* eq, HWND window, int textControl);
int Equation_ParamListFill(ParamEquation* eq, HWND window, int base, int listControl);
int Equation_ChangeParamDlg(ParamEquation* eq, HWND window, int base, int checkFlag,
                            int listControl);
int Equation_ToggleParamFit(ParamEquation* eq, HWND window, int base, int checkFlag,
                            int listControl);
int Equation_DeleteParam(ParamEquation* eq, HWND window, int base, int checkFlag, int listControl);
int Equation_ShowOpsDlg(ParamEquation* eq, HWND window);
int Equation_AskUnknownParms(ParamEquation* eq, HWND window, int base, int checkFlag);
// 0 when the text compiles; 1 after selecting the (empty, end-of-text) error
// range in the edit box.
int Equation_CheckInDialog(ParamEquation* eq, HWND window, int textControl);

// The lines of the operator list after the equation's header line.
extern const char* const kEquationOperatorLines[];
extern const int kEquationOperatorLineCount;
