/*
 * Turns two formulas typed by the user into the complex optical constant of a layer, and carries
 * their texts, parameters, unit and mode through material blocks, environment sections and the
 * dialog. A wavelength enters FormulaPair, which converts it to the chosen unit and evaluates both
 * formulas; GetEpsilon and GetN then square the pair, take its root or pass it on, as mode says. A
 * text that has been read in must be compiled again, so the two readers end in CompileBoth.
 * Parameter storage and fit addresses go through the first formula, whose list the second one
 * shares.
 */
#include "layers/dispersion/formula_layers.h"

#include <cstring>
#include <string>

#include "core/layer_dialog_exchange.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"
#include "layers/dispersion/formula_dialogs.h"
#include "model/optics/calc_context.h"
#include "model/eqn_layer_access.h"
#include "model/layer_parms.h"
#include "model/env_file_model.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

EquationLayerCommon::EquationLayerCommon(int kindCode, const char* variable, const char* display,
                                         const char* keyword)
    : keyword_(keyword) {
  kind = kindCode;
  template_name = "LAYER_USER_DLG";
  ParamEquation_Setup(&first, variable, nullptr, nullptr, display);
  ParamEquation_Setup(&second, variable, nullptr, nullptr, display);
  // A name used in both formulas is thus one parameter with one value. FitParmAddress,
  // WriteMaterialBlock and EnvExchange look at first.parameters alone, so a separate list for
  // second would be neither fitted nor saved.
  second.parameters = first.parameters;
}

bool EquationLayerCommon::WritesItselfDuringPoint() const {
  // Formulas that read each other's layers: past a few the answer is yes.
  thread_local int depth = 0;
  // Layers can read each other in a ring, say 2 reading 3 and 3 reading 2, so the recursion needs
  // a stop. The ninth nested call on a thread finds depth 8 and answers yes, the answer that sends
  // FormulaPair to the equations' own registers.
  if (depth >= 8) return true;
  RestoreOnExit<int> restore(depth);
  ++depth;
  for (const Equation* eq :
       {static_cast<const Equation*>(&first), static_cast<const Equation*>(&second)}) {
    if (Equation_RecallsEarlierEvaluations(eq) != 0) return true;
    int read[8];
    const int n = Equation_LayersRead(eq, read, 8);
    if (n < 0) return true;
    for (int i = 0; i < n; ++i) {
      // A formula reading its own layer fails as re-entered: on the
      // equation's own path, which shows why.
      const LayerBase* layer = EqnLayerAt(read[i]);
      // An index with no layer behind it gives null and does not by itself make the answer yes.
      if (layer == this || (layer != nullptr && layer->WritesItselfDuringPoint())) return true;
    }
  }
  return false;
}

Complex EquationLayerCommon::FormulaPair(CalcContext& cx, double wvl) {
  // Photon energy in eV for a wavelength in Angstrom: 5000 gives 2.48. It goes in as the imaginary
  // part of the argument whatever the unit, because the spectral functions take E from there.
  const double e = 12400.0 / wvl;
  double x = wvl;
  // For wvl = 5000 the variable becomes 500 nm, 0.5 micron, 2.48 eV or 20000 1/cm for units 1 to
  // 4; unit 0 keeps 5000.
  switch (unit) {
    case 1: x = wvl * 0.1; break;
    case 2: x = wvl * 0.0001; break;
    case 3: x = e; break;
    case 4: x = 1e8 / wvl; break;
    default: break;
  }
  Complex p, q;
  if (WritesItselfDuringPoint()) {
    // A failure fails the point with the text the evaluation always showed
    // in a box; the entry of the calculation shows it.
    EqnFailure failure;
    p = Equation_EvaluateQuiet(cx, &first, {x, e}, PointFailed(cx), failure);
    q = Equation_EvaluateQuiet(cx, &second, {x, e}, PointFailed(cx), failure);
    if (failure.code != 0) FailPoint(cx, failure.code, failure.text, true);
  } else {
    EqnWork work;
    p = Equation_EvaluateIn(cx, &first, work, {x, e});
    q = Equation_EvaluateIn(cx, &second, work, {x, e});
  }
  // This is p + i q with both values complex: i q adds -q.im to the real part and q.re to the
  // imaginary part.
  return {p.re - q.im, p.im + q.re};
}

// In mode 1 the pair is N = n + ik and has to be squared: n = 2 and k = 1 give epsilon 3 + 4i. In
// mode 0 the pair is epsilon already.
Complex* EquationLayerCommon::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  const Complex r = FormulaPair(cx, wvl);
  *out = mode == 0 ? r : ComplexSquare(r);
  return out;
}

int EquationLayerCommon::CompileBoth() {
  const int ok1 = Equation_Compile(&first, nullptr, nullptr);
  const int ok2 = Equation_Compile(&second, nullptr, nullptr);
  // A formula that reads values of the data point can change between points at one wavelength, so
  // a single such formula switches the epsilon cache off.
  cacheOn = Equation_UsesPointValues(&first) == 0 && Equation_UsesPointValues(&second) == 0 ? 1 : 0;
  return ok1 != 0 && ok2 != 0 ? 1 : 0;
}

int EquationLayerCommon::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string line;
  if (!BlockReadLine(stream, line, 100)) return 0;
  int u = 0;
  int m = 0;
  if (std::sscanf(line.c_str(), "%d %d", &u, &m) != 2) return 0;
  // A unit or mode outside the known ones would leave the variable without
  // meaning: the block is refused.
  if (u < 0 || u > 4 || (m != 0 && m != 1)) return 0;
  unit = u;
  mode = m;
  std::string text1;
  std::string text2;
  if (!BlockReadLine(stream, text1, ParamEquation::kTextSize - 1)) return 0;
  BlockReadLine(stream, text2, ParamEquation::kTextSize - 1);  // may be the file's end
  ParamEquation_SetText(&first, text1.c_str());
  ParamEquation_SetText(&second, text2.c_str());
  // The values enter the shared list before the compile below. A line that is not a name and a
  // number is skipped and does not fail the block.
  while (BlockReadLine(stream, line, 100)) {
    char name[101] = {};
    double value = 0.0;
    if (std::sscanf(line.c_str(), "%100s %lf", name, &value) == 2) {
      EqnVarList_Set(first.parameters, name, value);
    }
  }
  if (CompileBoth() != 0) return 1;
  readError = Equation_CompileMessage(first.error != 0 ? &first : &second);
  return 0;
}

void EquationLayerCommon::WriteMaterialBlock(std::FILE* stream) {
  std::fprintf(stream, "\n%s\n%d %d\n%s\n%s", keyword_, unit, mode, first.text, second.text);
  EqnVarList* list = first.parameters;
  for (int i = 0; i < list->count; ++i) {
    std::fprintf(stream, "\n%s %e", list->names[i], list->values[i]);
  }
}

// The address points into the list's own array. EqnVarList_Remove moves later values down, so
// addresses have to be fetched again after a removal.
int EquationLayerCommon::FitParmAddress(int i, double** address, const char** name) {
  EqnVarList* list = first.parameters;
  if (i < 0 || i >= list->count) return 0;
  return GiveLayerParm(&list->values[i], list->names[i], address, name);
}

UserLayer::UserLayer() : EquationLayerCommon(10, "Wvl", "Wavelength", "USER") {
  constantForm = 1;
}

Complex* UserLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  const Complex r = FormulaPair(cx, wvl);
  *out = mode == 0 ? r : ComplexSquare(r);
  return out;
}

// In mode n,k the formulas' own N (no square root of its square).
Complex* UserLayer::GetN(CalcContext& cx, Complex* out, double wvl) {
  const Complex r = FormulaPair(cx, wvl);
  *out = mode != 0 ? r : ComplexSqrt(r);
  return out;
}

TimeDependentLayer::TimeDependentLayer()
    : EquationLayerCommon(62, "time", "Time", "timedependent") {
  constantForm = 2;
  parametric = 1;
  convertible = 0;
}

// ---- the dialog ----------------------------------------------------------------

namespace {

constexpr int kFirstText = 225;
constexpr int kSecondText = 228;
constexpr int kParamList = 206;
constexpr int kUnitRadios[5] = {385, 386, 387, 388, 389};

}  // namespace

int EquationLayerCommon::DialogExchangeAll(LayerDialogExchange& dialog) {
  if (dialog.DlgExchangeDirection() != 1 || dialog.DlgWindow() == nullptr) return 0;
  Equation_DlgInit(&first, dialog.DlgWindow(), kFirstText);
  Equation_DlgInit(&second, dialog.DlgWindow(), kSecondText);
  platform::CheckRadioButton(dialog.DlgWindow(), 550, 551, mode == 1 ? 550 : 551);
  dialog.DlgShowItem(500, mode == 1 ? 1 : 0);
  dialog.DlgShowItem(501, mode == 1 ? 1 : 0);
  dialog.DlgShowItem(502, mode == 1 ? 0 : 1);
  dialog.DlgShowItem(503, mode == 1 ? 0 : 1);
  Equation_ParamListFill(&first, dialog.DlgWindow(), 0, kParamList);
  // A unit outside 0 to 4 would index past the five-entry table; the radio buttons are then left
  // alone.
  if (unit >= 0 && unit <= 4)
    platform::CheckRadioButton(dialog.DlgWindow(), 385, 389, kUnitRadios[unit]);
  return 0;
}

const char* EquationLayerCommon::ValidateLayer() {
  // Outside the dialog there is nothing to read: only the check.
  if (Equation_Compile(&first, nullptr, nullptr) == 0)
    return mode == 1 ? "Error in 'n' equation." : "Error in 'e1' equation.";
  if (Equation_Compile(&second, nullptr, nullptr) == 0)
    return mode == 1 ? "Error in 'k' equation." : "Error in 'e2' equation.";
  // Both formulas have compiled by now; this call is needed for cacheOn, which CompileBoth works
  // out from what they read.
  CompileBoth();
  return nullptr;
}

const char* EquationLayerCommon::ValidateInDialog(LayerDialogExchange& dialog) {
  if (dialog.DlgWindow() == nullptr) return ValidateLayer();
  Equation_GetText(&first, dialog.DlgWindow(), kFirstText);
  Equation_AskUnknownParms(&first, dialog.DlgWindow(), 0, 1);
  Equation_GetText(&second, dialog.DlgWindow(), kSecondText);
  Equation_AskUnknownParms(&second, dialog.DlgWindow(), 0, 1);
  // Both texts must have been read by now, since a put sets the formula edits up again from the
  // stored equations.
  dialog.DlgPutData();
  if (Equation_CheckInDialog(&first, dialog.DlgWindow(), kFirstText) != 0)
    return mode == 1 ? "Error in 'n' equation." : "Error in 'e1' equation.";
  if (Equation_CheckInDialog(&second, dialog.DlgWindow(), kSecondText) != 0)
    return mode == 1 ? "Error in 'k' equation." : "Error in 'e2' equation.";
  cacheOn = Equation_UsesPointValues(&first) == 0 && Equation_UsesPointValues(&second) == 0 ? 1 : 0;
  return nullptr;
}

int EquationLayerCommon::LayerDialogCommand(LayerDialogExchange& dialog, int control,
                                            int notification) {
  switch (control) {
    case kParamList:
      if (notification != 2) return 0;
      Equation_ChangeParamDlg(&first, dialog.DlgWindow(), 0, 1, kParamList);
      return 1;
    case 380: Equation_ChangeParamDlg(&first, dialog.DlgWindow(), 0, 1, kParamList); return 1;
    case 250: Equation_ShowOpsDlg(&first, dialog.DlgWindow()); return 1;
    case 379: Equation_ToggleParamFit(&first, dialog.DlgWindow(), 0, 1, kParamList); return 1;
    case 382: Equation_DeleteParam(&first, dialog.DlgWindow(), 0, 1, kParamList); return 1;
    case 385: case 386: case 387: case 388: case 389:
      unit = control - 385;
      return 1;
    case 550:
    case 551:
      // The texts typed so far are kept across the switch.
      Equation_GetText(&first, dialog.DlgWindow(), kFirstText);
      Equation_GetText(&second, dialog.DlgWindow(), kSecondText);
      // The texts are not converted: a formula typed for n is taken as e1 from here on.
      mode = control == 550 ? 1 : 0;
      dialog.DlgShowItem(500, mode);
      dialog.DlgShowItem(501, mode);
      dialog.DlgShowItem(502, 1 - mode);
      dialog.DlgShowItem(503, 1 - mode);
      return 1;
    default:
      return 0;
  }
}

void EquationLayerCommon::EnvExchange() {
  if (!EqnVarList_EnvExchange(first.parameters)) return;
  EnvFileIOBytes(first.textBuffer, 2000);
  // A read fills all 2000 bytes and may bring no terminator, so one is set behind them.
  first.textBuffer[2000] = '\0';
  EnvFileIOBytes(second.textBuffer, 2000);
  second.textBuffer[2000] = '\0';
  EnvFileIOInt(&unit);
  EnvFileIOInt(&mode);
  if (EnvDirection == 0 && EnvOk()) CompileBoth();
}
