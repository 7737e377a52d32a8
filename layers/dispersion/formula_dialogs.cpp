/*
 * Moves a formula and its named parameters between a ParamEquation and the controls of an editing
 * dialog, and keeps the fit marks in step through ports::Fit(). The list box is the working view:
 * handlers read its selected line, change the parameter list or the marks, refill the box through
 * Equation_ParamListFill and select a line again. A list line's number doubles as the parameter's
 * index, and adding `base` gives its fit parameter number. Stored text changes in
 * Equation_GetText, which compiles nothing, so Equation_CheckInDialog has to follow it to bring
 * the program up to date.
 */
#include "layers/dispersion/formula_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base_dialog.h"
#include "core/fit_port.h"
#include "core/ui_handles.h"
#include "model/optics/model.h"
#include "model/model_services.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

// Each line starts with a tab, so column one begins at the first tab stop set in
// OperatorListDialog; a second tab, where present, moves the description to the second stop.
const char* const kEquationOperatorLines[] = {
    "\t+\tAddition",
    "\t-\tSubtraction",
    "\t*\tMultiplication",
    "\t/\tDivision",
    "\t^\tPower",
    "\t( { [\tLeft grouping",
    "\t) } ]\tRight grouping",
    "\tLN(\tNatural logarithm",
    "\tLOG(\tBase 10 logarithm",
    "\tSIN(\tSine function",
    "\tCOS(\tCosine function",
    "\tATAN(\tArcTangent function",
    "\tTAN(\tTangent function",
    "\tEXP(\tExponentiation",
    "\tUNIT(\tUnit step function",
    "\tEDGE(x,a,b)\ta:x<0,b:x>=0",
    "\tABS(\tAbsolute Value",
    "\tSGN(\tSign of value",
    "\tMAX(x,y)\tMaximum",
    "\tMIN(x,y)\tMinimum",
    "\tSTO(#,val)\tStore (#0..19)",
    "\tRCL(#,val)\tRecall (#0..19)",
    "\t;\tExpression separator",
    "\tERF(\tError Function",
    "\tERFC(\tComplimentary Error Function",
    "\tSQRT(\tSquare Root",
    "\tSINH(\tHyperbolic Sine",
    "\tCOSH(\tHyperbolic Cosine",
    "\tTANH(\tHyperbolic Tangent",
    "\tTORAD(\t* Pi/180°",
    "\tTODEG(\t* 180°/Pi",
    "\tREPART(\tReal Part",
    "\tIMPART(\tImaginary Part",
    "\tCONJ(\tConjugate",
    "\tIMAG(\t* sqrt(-1)",
    "\tPI(0)\t3.141592654",
    "\tEPSZ(0)\tEps zero 8.8542e-12 F/m",
    "\tMUZ(0)\tMu zero 4*pi*1e-7",
    "\tEV(0)\t1.60218e-19 J/eV",
    "\tSOL(0)\t 2.99793e8 m/s",
    "\tPLANK(0)\t6.6256e-34 J*s",
    "\tHBAR(0)\t1.0545e-34 J*s",
    "\tBOLTZ(0)\t1.38054e-23 J/K",
    "\tPLANK(1)\t4.1354e-15 eV*s",
    "\tHBAR(1)\t6.5817e-16 eV*s",
    "\tBOLTZ(1)\t8.61663e-5 eV/K",
    "\tLORENTZ(A,E,Br)   Lorentian Osc.",
    "\tHARMONIC(A,E,Br)  Harmonic Osc.",
    "\tGAUSSIAN(A,E,Br)  Gaussian Osc.",
    "\tGAUSSLOR(A,E,Br,Bmix)  Gauss-Lorentz Osc.",
    "\tCPPB(A,E,Br,theta,u)  CPPB Osc.",
    "\tTAUCLOR(A,E0,C,Eg) Tauc-Lorentz",
    "\tPOLE(A,E)\tUnbroadened Osc.",
    "\tDRUDE(A,B)\tDrude Form",
    "\tCPM0(A,E,Br)",
    "\tCPM1(A,E,Br)",
    "\tCPM2(A,E,Br)",
    "\tCPM3(A,E,Br)",
    "\tTANGUY(A,Eg,B,R,ln(g)) Tanguy",
    "\tCODYLOR(A,E0,B,Eg,Ep,Et,Eu) Cody-Lorentz",
    "\tIONIC(ET,eDC,einf,B) Restrahlung Band",
    "\tIONIC2(Eto,Elo,eDC,B) Restrahlung Band",
    "\tTOLO(Eto,Elo,Bto,Blo) IR Phonon (eV)",
    "\tTOLOCM(Eto,Elo,Bto,Blo) IR Phonon (cm-1)",
    "\tLayerNK(\tOptConst in NK",
    "\tLayerEps(\tOptConst in e1e2",
    "\tUser(1)\tData Pt User value",
    "\tUserTime(0)\tData Pt Time value",
};
// The count has to be computed here, because the header declares the array without a size and
// sizeof would not compile elsewhere. The header's extern declarations also give both constants
// external linkage.
const int kEquationOperatorLineCount =
    static_cast<int>(sizeof kEquationOperatorLines / sizeof kEquationOperatorLines[0]);

namespace {

// A parameter's mark is addressed by these three values plus its number, which the port takes
// between kind and model.
struct FitKey {
  int layer;
  int kind;
  int model;
};

// The equation's fit key; without an explicit one, the model window's
// current layer and model with kind 1.
FitKey KeyOf(ParamEquation* eq) {
  // The fallback is written into the equation but fitKeySet stays 0, so the next call again takes
  // whatever layer and model are current then. An operation that touches several marks should
  // therefore call this once and keep the result.
  if (eq->fitKeySet == 0) {
    eq->fitLayer = CurrentLayerIndex;
    eq->fitModel = CurrentModelIndex;
    eq->fitKind = 1;
  }
  return {eq->fitLayer, eq->fitKind, eq->fitModel};
}

bool IsFitted(const FitKey& k, int number) {
  return ports::Fit().IsFitParm(k.layer, k.kind, number, k.model) != 0;
}
void SetFitted(const FitKey& k, int number, bool on) {
  ports::Fit().AddRemoveDefault(k.layer, k.kind, number, k.model, on ? 1 : 0);
}

// LB_GETCURSEL answers LB_ERR, which is -1, when nothing is selected; callers test for a negative
// result.
int SelectedLine(HWND window, int list) {
  return static_cast<int>(platform::SendDlgItemMessage(window, list, LB_GETCURSEL, 0, 0));
}

std::string LineText(HWND window, int list, int i) {
  // A bad index gives LB_ERR and so an empty string. The length excludes the terminating zero,
  // hence the extra byte in the buffer.
  const LRESULT n = platform::SendDlgItemMessage(window, list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (n < 0) return {};
  std::vector<char> buffer(static_cast<size_t>(n) + 1, '\0');
  platform::SendDlgItemMessage(window, list, LB_GETTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(buffer.data()));
  return buffer.data();
}

// The parameter name of a list line: after the leading tabs, blanks and
// fit mark, up to the next tab.
std::string NameOfLine(const std::string& line) {
  // For "*\tA1\t2.5" the loop skips the mark and the tab, the next tab is found after A1, and "A1"
  // is returned. A line of only skipped characters gives an empty name.
  size_t p = 0;
  while (p < line.size() && (line[p] == '\t' || line[p] == ' ' || line[p] == '*')) ++p;
  const size_t end = line.find('\t', p);
  return line.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

void SelectLine(HWND window, int list, int i) {
  // An index of -1 clears the selection, which Equation_DeleteParam uses after deleting the first
  // line.
  platform::SendDlgItemMessage(window, list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

// MODEL_CHG_PARAM_DLG: one parameter's value and fit mark.
class ChangeParamDialog final : public BaseDialog_Class {
 public:
  // `parameter` indexes the equation's list while `number` is the fit number. The key is fixed
  // here, so OK sets the mark under the same layer and model that the check box was read from.
  ChangeParamDialog(ParamEquation* equation, int parameter, int number)
      : eq_(equation), index_(parameter), number_(number), key_(KeyOf(equation)) {
    template_name = "MODEL_CHG_PARAM_DLG";
  }
  int BaseDialog_InitDisplay() override {
    EqnVarList* list = eq_->parameters;
    if (list == nullptr || index_ >= EqnVarList_Count(list)) return 1;
    DlgSetText(206, list->names[index_]);
    // The name is for display only; the value in 380 and the check box 3001 are what OK reads
    // back.
    DlgEnableItem(206, 0);
    char text[64];
    std::snprintf(text, sizeof text, "%g", list->values[index_]);
    DlgSetText(380, text);
    DlgSetCheck(3001, IsFitted(key_, number_) ? 1 : 0);
    return 1;
  }
  int BaseDialog_OkLocal(INT_PTR& result) override {
    result = 1;
    std::string text;
    DlgGetText(380, text);
    if (text.size() > 199) text.resize(199);
    // The value is stored first, so a refused store returns 1 with the fit mark untouched. atof
    // reads the leading number and ignores the rest: "2.5x" gives 2.5, and text without a number
    // gives 0.
    if (EqnVarList_SetAt(eq_->parameters, index_, std::atof(text.c_str())) == 0) return 1;
    SetFitted(key_, number_, DlgIsChecked(3001) != 0);
    return 0;
  }

 private:
  ParamEquation* eq_;
  int index_;
  int number_;
  FitKey key_;
};

// MODEL_SHOW_AVAIL_OPS_DLG: the operator list; any button ends it.
class OperatorListDialog final : public BaseDialog_Class {
 public:
  explicit OperatorListDialog(ParamEquation* equation) : eq_(equation) {
    template_name = "MODEL_SHOW_AVAIL_OPS_DLG";
  }
  int BaseDialog_InitDisplay() override {
    const int unit = platform::DialogUnitsToPixelsX(4);
    // The division by 4 comes first and drops the remainder: a unit of 8 or 10 gives 2, and so
    // stops at 8 and 64.
    const int stops[2] = {(unit / 4) * 4, 32 * (unit / 4)};
    platform::SendDlgItemMessage(window, 200, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
    // ParamEquation_Setup builds headerLine as tab, variable, tab, display name, so it lines up
    // with the operator lines below it.
    platform::SendDlgItemMessage(window, 200, LB_ADDSTRING, 0,
                                 reinterpret_cast<LPARAM>(eq_->headerLine));
    for (int i = 0; i < kEquationOperatorLineCount; ++i) {
      platform::SendDlgItemMessage(window, 200, LB_ADDSTRING, 0,
                                   reinterpret_cast<LPARAM>(kEquationOperatorLines[i]));
    }
    return 1;
  }
  int DialogProcess(int control, int) override {
    if (control == 200) return 0;  // the list itself is no button
    platform::EndDialog(window, control);
    return 1;
  }

 private:
  ParamEquation* eq_;
};

// Runs MODEL_CHG_PARAM_DLG for parameter `index` over a disabled `window`.
void RunChangeParam(ParamEquation* eq, HWND window, int base, int index) {
  // Index 2 with base 10 edits list entry 2 and fit number 12. The dialog object is local, so this
  // relies on DialogDisplayStacked returning only once the dialog is over; `window` must then be
  // enabled again.
  ChangeParamDialog dialog(eq, index, base + index);
  platform::EnableWindow(window, false);
  DialogDisplayStacked(&dialog, MainWindowHandle.load());
  platform::EnableWindow(window, true);
}

}  // namespace

// ParamEquation_Init leaves both control ids 0, so this has to run before operations that are
// passed 0 as their control. With fitKeySet 0 the layer, kind and model given here are replaced at
// the first use of the key.
void ParamEquation_SetDlgItems(ParamEquation* eq, int textControl, int listControl, int fitKeySet,
                               int layer, int kind, int model) {
  eq->textControl = textControl;
  eq->listControl = listControl;
  eq->fitKeySet = fitKeySet;
  eq->fitLayer = layer;
  eq->fitKind = kind;
  eq->fitModel = model;
}

int Equation_DlgInit(ParamEquation* eq, HWND window, int textControl) {
  const int id = textControl != 0 ? textControl : eq->textControl;
  if (id == 0) return 0;
  // The limit applies to what the user types, not to text set by the program.
  platform::SendDlgItemMessage(window, id, EM_LIMITTEXT, 1999, 0);
  platform::SetDlgItemText(window, id, eq->textBuffer);
  return 1;
}

int Equation_GetText(ParamEquation* eq, HWND window, int textControl) {
  const int id = textControl != 0 ? textControl : eq->textControl;
  if (id == 0) return 0;
  std::string text = platform::GetDlgItemTextS(window, id);
  if (text.size() > 2000) text.resize(2000);
  // Only the text is replaced; tokens and program still belong to the old text until
  // Equation_Compile runs.
  ParamEquation_SetText(eq, text.c_str());
  return 1;
}

int Equation_ParamListFill(ParamEquation* eq, HWND window, int base, int listControl) {
  const int id = listControl != 0 ? listControl : eq->listControl;
  if (id == 0) return 0;
  // Resetting also drops the selection, so callers that want to keep it select a line again
  // afterwards.
  platform::SendDlgItemMessage(window, id, LB_RESETCONTENT, 0, 0);
  const int unit = platform::DialogUnitsToPixelsX(4);
  // With the initial tab stops 2 and 20, a unit of 8 gives stops at 8 and 80.
  const int stops[2] = {unit / 4 * eq->tabStop1 * 2, unit / 4 * eq->tabStop2 * 2};
  platform::SendDlgItemMessage(window, id, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
  EqnVarList* list = eq->parameters;
  const int n = list != nullptr ? EqnVarList_Count(list) : 0;
  // KeyOf may write to the equation, so it is called only when there are parameters; the zero key
  // is never used, as the loop then does not run.
  const FitKey key = n > 0 ? KeyOf(eq) : FitKey{0, 0, 0};
  for (int i = 0; i < n; ++i) {
    char line[96];
    // NameOfLine parses this layout, so the two must change together. Lines must also stay in list
    // order, because toggling and deleting take the line number as the parameter index; a list box
    // with the LBS_SORT style would break that.
    std::snprintf(line, sizeof line, "%c\t%s\t%.5g", IsFitted(key, base + i) ? '*' : ' ',
                  list->names[i], list->values[i]);
    platform::SendDlgItemMessage(window, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  }
  return 1;
}

int Equation_ChangeParamDlg(ParamEquation* eq, HWND window, int base, int checkFlag,
                            int listControl) {
  // A zero checkFlag makes the call do nothing unless a text control id is stored; a nonzero one
  // skips that test.
  if (checkFlag == 0 && eq->textControl == 0) return 0;
  const int id = listControl != 0 ? listControl : eq->listControl;
  if (id == 0 || eq->parameters == nullptr) return 0;
  const int line = SelectedLine(window, id);
  if (line < 0) return 0;
  int index = -1;
  // The parameter is looked up by the name shown in the line, and a name no longer in the list
  // ends the call with 0.
  if (EqnVarList_Find(eq->parameters, NameOfLine(LineText(window, id, line)).c_str(), &index) == 0)
    return 0;
  RunChangeParam(eq, window, base, index);
  Equation_ParamListFill(eq, window, base, id);
  SelectLine(window, id, line);
  platform::SetFocus(platform::GetDlgItem(window, id));
  return 1;
}

int Equation_ToggleParamFit(ParamEquation* eq, HWND window, int base, int checkFlag,
                            int listControl) {
  if (checkFlag == 0 && eq->textControl == 0) return 0;
  const int id = listControl != 0 ? listControl : eq->listControl;
  if (id == 0) return 0;
  const int line = SelectedLine(window, id);
  if (line < 0) return 0;
  const FitKey key = KeyOf(eq);
  // The line number serves directly as the parameter index here, without a lookup by name.
  SetFitted(key, base + line, !IsFitted(key, base + line));
  Equation_ParamListFill(eq, window, base, id);
  SelectLine(window, id, line);
  return 1;
}

int Equation_DeleteParam(ParamEquation* eq, HWND window, int base, int checkFlag, int listControl) {
  if (checkFlag == 0 && eq->textControl == 0) return 0;
  const int id = listControl != 0 ? listControl : eq->listControl;
  if (id == 0 || eq->parameters == nullptr) return 0;
  const int line = SelectedLine(window, id);
  const int n = EqnVarList_Count(eq->parameters);
  if (line < 0 || line >= n) return 0;
  // The marks stay with their names: each later parameter's mark moves up
  // one place, and the last place is left without a mark.
  const FitKey key = KeyOf(eq);
  for (int j = line; j < n - 1; ++j) SetFitted(key, base + j, IsFitted(key, base + j + 1));
  SetFitted(key, base + n - 1, false);
  // The name is copied because the list entry it comes from is about to be removed.
  const std::string name = eq->parameters->names[line];
  EqnVarList_Remove(eq->parameters, name.c_str());
  Equation_ParamListFill(eq, window, base, id);
  SelectLine(window, id, line - 1);
  return 1;
}

int Equation_ShowOpsDlg(ParamEquation* eq, HWND window) {
  OperatorListDialog dialog(eq);
  platform::EnableWindow(window, false);
  DialogDisplayStacked(&dialog, window);
  // Enabling comes before SetFocus, since a disabled window cannot take the keyboard focus.
  platform::EnableWindow(window, true);
  platform::SetFocus(window);
  return 1;
}

int Equation_AskUnknownParms(ParamEquation* eq, HWND window, int base, int checkFlag) {
  // Unlike the other operations, this one tests the stored list control, not the text control.
  if (checkFlag == 0 && eq->listControl == 0) return 0;
  std::vector<std::string> names;
  if (Equation_UndefinedNames(eq, &names) == 0) return 1;
  if (eq->parameters == nullptr) return 1;
  for (const std::string& name : names) {
    int index = -1;
    // Equation_UndefinedNames leaves out keywords and the variable but not listed parameters, so
    // those are skipped here. For "A*X+B" with variable X and A already listed, it returns A and
    // B, and only B is asked for.
    if (EqnVarList_Find(eq->parameters, name.c_str(), &index) != 0) continue;
    if (EqnVarList_Set(eq->parameters, name.c_str(), 0.0) == 0) continue;
    // Relies on EqnVarList_Set putting a new name at the end of the list. The entry exists with
    // value 0 before its dialog opens, and the list box is not refilled here, so the caller has to
    // do that.
    index = EqnVarList_Count(eq->parameters) - 1;
    RunChangeParam(eq, window, base, index);
  }
  return 1;
}

int Equation_CheckInDialog(ParamEquation* eq, HWND window, int textControl) {
  int start = 0, end = 0;
  // Equation_Compile returns nonzero on success, the reverse of this function, and shows the error
  // message itself. It works on the stored text, so Equation_GetText must have run first for
  // recent edits to count.
  if (Equation_Compile(eq, &start, &end) != 0) return 0;
  const int id = textControl != 0 ? textControl : eq->textControl;
  // Without a control id only the selection is left out; the result is still 1, because the text
  // failed to compile.
  if (id != 0) {
    platform::SendDlgItemMessage(window, id, EM_SETSEL, static_cast<WPARAM>(start),
                                 static_cast<LPARAM>(end));
  }
  return 1;
}
