/*
 * Adds a free-carrier term to the epsilon of an optional base material. Two pairs of values, rho
 * with tau and N with mu, describe the same carriers; the mode tells which pair is the input and
 * whether rho and N hold logarithms. The calculation derives resistivity and time into locals,
 * while the dialog, the files and a mode change first bring the members into step through
 * Synchronise or KeepDerivedTau. Fit parameters 0 and 1 stand for whichever pair is the input, so
 * their names, targets and bounds follow the mode.
 */
#include "layers/dispersion/drude_layer.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/drude_carriers.h"
#include "core/fit_port.h"
#include "core/layer_dialog_exchange.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/dispersion/line_shapes.h"
#include "model/layer_block_read.h"
#include "model/layer_parms.h"
#include "model/env_file_model.h"
#include "model/filedlg.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/layer_eval_state.h"
#include "model/material_file.h"
#include "model/optics/model.h"
#include "model/model_services.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace {

constexpr int kMaterialButton = 317;
constexpr int kMaterialName = 318;
constexpr int kRho = 3026, kTau = 3027, kMstar = 3025, kN = 3021, kMu = 3023;
constexpr int kModeButtons[4] = {3004, 3007, 3006, 3009};
constexpr int kFitMstar = 3000;
constexpr int kFitRho = 3035, kFitTau = 3037, kFitN = 3029, kFitMu = 3033;

// The mode number combines two independent choices: modes 1 and 3 hold both rho and N as
// logarithms, modes 2 and 3 take N and mu as the input.
bool LogMode(int mode) { return mode == 1 || mode == 3; }
bool CarrierMode(int mode) { return mode == 2 || mode == 3; }

// Gives an existing fit entry of the current layer the default bounds and
// step of the parameter's present meaning.
void ResetBounds(LayerBase& layer, int parm) {
  const int n = ports::Fit().ParmCount();
  for (int k = 0; k < n; ++k) {
    FitParmEntry e;
    if (!ports::Fit().GetParm(k, e)) continue;
    // The match is on the current layer and model, not on the layer argument, so a caller has to
    // pass the layer being edited.
    if (e.layer != CurrentLayerIndex || e.kind != 1 || e.parm != parm || e.model != CurrentModelIndex)
      continue;
    // FitParmRange sets no step in some modes, so neutral values go in first; otherwise the step
    // of the old meaning would survive.
    e.low = -1e8f;
    e.high = 1e8f;
    e.step = 0.0f;
    layer.FitParmRange(parm, &e.low, &e.high, &e.step);
    ports::Fit().SetParm(k, e);
    return;
  }
}

}  // namespace

DrudeLayer::DrudeLayer() {
  kind = 58;
  constantForm = 1;
  subLayerCount = 1;
  parametric = 1;
  blockVersion = 2.0;
  template_name = "LAYER_DRUDE_DLG";
}

void DrudeLayer::Synchronise() {
  if (mstar < 1e-6) mstar = 1e-6;
  switch (mode) {
    case 0: DrudeToCarriers(rho, tau, mstar, N, mu); break;
    case 1:
      // The conversion works on linear values: a held rho of 3 goes in as 1000 Ohm cm, and an N of
      // 1e15 coming back is stored as 15.
      DrudeToCarriers(std::pow(10.0, rho), tau, mstar, N, mu);
      N = std::log10(N);
      break;
    case 2: CarriersToDrude(N, mu, mstar, rho, tau); break;
    case 3:
      CarriersToDrude(std::pow(10.0, N), mu, mstar, rho, tau);
      rho = std::log10(rho);
      break;
    default: break;
  }
}

void DrudeLayer::ChangeMode(int oldMode, int newMode) {
  if (oldMode == newMode) return;
  // Synchronise must run under the old mode, because the held numbers still have that meaning; it
  // also fills the pair that may now become the input.
  mode = oldMode;
  Synchronise();
  // rho and N change form together, whichever is the input. From mode 0 to 1 a rho of 1000 becomes
  // 3; between 0 and 2, or 1 and 3, nothing is rewritten, since Synchronise has already filled
  // both pairs.
  if (!LogMode(oldMode) && LogMode(newMode)) {
    rho = std::log10(rho);
    N = std::log10(N);
  } else if (LogMode(oldMode) && !LogMode(newMode)) {
    rho = std::pow(10.0, rho);
    N = std::pow(10.0, N);
  }
  // The mode is set before the bounds are reset, since FitParmRange chooses by it.
  mode = newMode;
  ResetBounds(*this, 0);
  ResetBounds(*this, 1);
}

void DrudeLayer::ResistivityAndTau(double& resistivity, double& time) const {
  time = tau;
  switch (mode) {
    case 1: resistivity = std::pow(10.0, rho); break;
    case 2: CarriersToDrude(N, mu, mstar, resistivity, time); break;
    case 3: CarriersToDrude(std::pow(10.0, N), mu, mstar, resistivity, time); break;
    default: resistivity = rho; break;
  }
}

void DrudeLayer::KeepDerivedTau() {
  double resistivity = 0.0;
  // Passing tau as the output puts the derived time into the member; in modes 0 and 1 it is
  // assigned to itself and stays as it was.
  ResistivityAndTau(resistivity, tau);
}

Complex* DrudeLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  double resistivity = 0.0;
  double time = 0.0;
  ResistivityAndTau(resistivity, time);
  // 1.24e4 over the wavelength in Angstrom is the photon energy in eV, so 12400 Angstrom gives 1
  // eV.
  Complex eps = DrudeRhoTau(1.24e4 / wvl, resistivity, time);
  if (reference != nullptr) eps = ComplexAdd(eps, LayerEpsAt(cx, reference, wvl));
  *out = eps;
  return out;
}

const char* DrudeLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  if (reference == nullptr)
    text[0] = '\0';
  else
    std::snprintf(text, kShortDescriptionRoom, "+ %s", reference->LayerName());
  return text;
}

double* DrudeLayer::GetWvlRange(double out[2]) {
  if (reference != nullptr) return reference->GetWvlRange(out);
  out[0] = 1e-6;
  out[1] = 1e10;
  return out;
}

int DrudeLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  return ReadModelBlockFromNextLine(this, stream);
}

void DrudeLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\ndrude", stream);
  WriteModelBlock(stream);
}

void DrudeLayer::WriteModelBlock(std::FILE* stream) {
  KeepDerivedTau();
  std::fprintf(stream, "\n\t%lf %d %d %lf %lf %lf %lf %lf", blockVersion, reference != nullptr ? 1 : 0,
               mode, rho, tau, mstar, N, mu);
  if (reference != nullptr) std::fprintf(stream, "\n\t'%s'\t%d", reference->LayerName(), 999);
}

void DrudeLayer::ReadModelBlockText(std::FILE* stream, const char* line) {
  char own[200];
  if (line == nullptr) {
    if (!ReadBlockLine(stream, own, sizeof own)) return;
    line = own;
  }
  int attached = 0;
  int readMode = mode;
  std::sscanf(line, "%lf %d %d %lf %lf %lf %lf %lf", &blockVersion, &attached, &readMode, &rho, &tau,
              &mstar, &N, &mu);
  // A mode outside the four would leave the values without meaning.
  if (readMode >= 0 && readMode <= 3) mode = readMode;
  if (attached == 0) return;
  char materialLine[200];
  if (!ReadBlockLine(stream, materialLine, sizeof materialLine)) return;
  std::string materialName;
  const char* q1 = std::strchr(materialLine, '\'');
  const char* q2 = q1 != nullptr ? std::strchr(q1 + 1, '\'') : nullptr;
  // A quoted name may hold spaces; without a closing quote only the first word is taken. A name
  // SiO2 film is read whole inside quotes and as SiO2 without them.
  if (q1 != nullptr && q2 != nullptr) {
    materialName.assign(q1 + 1, static_cast<std::size_t>(q2 - q1 - 1));
  } else {
    char word[200] = {};
    if (std::sscanf(q1 != nullptr ? q1 + 1 : materialLine, "%199s", word) == 1) materialName = word;
  }
  const std::string shown = materialName;
  LayerBase* loaded = materialName.empty() ? nullptr : LoadMaterialFile(materialName, 0);
  // A failed load passes null on, so the layer does not keep an earlier base material in place of
  // the one the block names.
  SetReference(loaded);
  if (loaded == nullptr)
    ShowErrorBoxS(StrPrintf("Drude Layer: Could not open file <%s>", shown.c_str()));
}

void DrudeLayer::FitParmRange(int i, float* low, float* high, float* step) {
  if (i == 0) {
    switch (mode) {
      case 0: *low = 1e-10f; *high = 1000.0f; break;
      case 1: *low = -10.0f; *high = 10.0f; *step = 0.01f; break;
      case 2: *low = 0.0f; *high = 1e25f; break;
      case 3: *low = 0.0f; *high = 25.0f; *step = 0.01f; break;
      default: break;
    }
  } else if (i == 1) {
    if (CarrierMode(mode)) {
      *low = 0.01f;
      *high = 1e8f;
    } else {
      *low = 1e-6f;
      *high = 1000.0f;
    }
  } else if (i == 2) {
    *low = 0.0001f;
    *high = 1000.0f;
  }
}

int DrudeLayer::FitParmAddress(int i, double** address, const char** parmName) {
  static const char* const kFirst[4] = {"rho", "logrho", "N", "logN"};
  const int m = mode >= 0 && mode <= 3 ? mode : 0;
  double* target = nullptr;
  const char* text = nullptr;
  if (i == 0) {
    target = CarrierMode(m) ? &N : &rho;
    text = kFirst[m];
  } else if (i == 1) {
    target = CarrierMode(m) ? &mu : &tau;
    text = CarrierMode(m) ? "mu" : "tau";
  } else if (i == 2) {
    target = &mstar;
    text = "mstar";
  } else {
    return 0;
  }
  return GiveLayerParm(target, text, address, parmName);
}

int DrudeLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  const bool put = dialog.DlgExchangeDirection() == 1;
  if (put) Synchronise();
  dialog.DlgExchangeDoubleFmt(kRho, rho, "%.5g");
  dialog.DlgExchangeDoubleFmt(kTau, tau, "%.5g");
  dialog.DlgExchangeDoubleFmt(kMstar, mstar, "%.5g");
  dialog.DlgExchangeDoubleFmt(kN, N, "%.5g");
  dialog.DlgExchangeDoubleFmt(kMu, mu, "%.5g");
  // The mode changes only through its buttons (which convert the values),
  // so it is put and never read back.
  if (put) dialog.DlgPutRadio(kModeButtons, 4, mode);
  const bool carriers = CarrierMode(mode);
  // In modes 0 and 1 epsilon does not depend on mstar, so it has no use as a fit parameter. Its
  // edit box stays enabled because it still sets the N and mu that are shown.
  if (!carriers && put) ports::Fit().AddRemoveDefault(CurrentLayerIndex, 1, 2, CurrentModelIndex, 0);
  FitParmCheckBox(dialog, kFitMstar, 2);
  FitParmCheckBox(dialog, carriers ? kFitN : kFitRho, 0);
  FitParmCheckBox(dialog, carriers ? kFitMu : kFitTau, 1);
  if (put) {
    for (int id : {kRho, kTau, kFitRho, kFitTau}) dialog.DlgEnableItem(id, carriers ? 0 : 1);
    for (int id : {kN, kMu, kFitN, kFitMu, kFitMstar}) dialog.DlgEnableItem(id, carriers ? 1 : 0);
    // Both pairs share fit parameters 0 and 1, so the boxes of the unused pair are cleared.
    if (carriers) {
      dialog.DlgSetCheck(kFitRho, 0);
      dialog.DlgSetCheck(kFitTau, 0);
    } else {
      dialog.DlgSetCheck(kFitN, 0);
      dialog.DlgSetCheck(kFitMu, 0);
    }
    dialog.DlgSetText(kMaterialName, reference != nullptr ? reference->LayerName() : "");
  } else {
    // After reading the dialog the unused pair is recomputed from the input pair, so whatever its
    // disabled boxes held does not count.
    Synchronise();
  }
  return 1;
}

int DrudeLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  if (control == kMaterialButton) {
    const bool shift = (platform::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (shift) {
      dialog.DlgGetData();
      SetReference(nullptr);
      dialog.DlgSetText(kMaterialName, "");
      return 1;
    }
    FilePath.clear();
    if (filedlg(1, 1) != 0) {
      dialog.DlgGetData();
      std::string materialName = FilePath;
      if (LayerBase* loaded = LoadMaterialFile(materialName, 0)) SetReference(loaded);
      dialog.DlgPutData();
    }
    platform::SetFocus(dialog.DlgWindow());
    return 1;
  }
  for (int m = 0; m < 4; ++m) {
    if (control != kModeButtons[m]) continue;
    // Typed values are taken over first, while the old mode still gives them their meaning;
    // ChangeMode then converts them and the dialog shows the result.
    dialog.DlgGetData();
    ChangeMode(mode, m);
    dialog.DlgPutData();
    return 0;
  }
  return 0;
}

void DrudeLayer::EnvExchange() {
  if (EnvDirection != 0) KeepDerivedTau();
  EnvFileIODoubles(&blockVersion, 1);
  int attached = reference != nullptr ? 1 : 0;
  EnvFileIOInt(&attached);
  EnvFileIOInt(&mode);
  EnvFileIODoubles(&rho, 1);
  EnvFileIODoubles(&tau, 1);
  EnvFileIODoubles(&mstar, 1);
  EnvFileIODoubles(&N, 1);
  EnvFileIODoubles(&mu, 1);
  if (attached != 0 && EnvOk()) {
    // On a load 17 is only a starting value: the kind read next replaces it and tells
    // EnvFileIOLayer which layer to exchange. On a save the kind of the attached layer is written.
    int baseKind = reference != nullptr ? reference->kind : 17;
    EnvFileIOInt(&baseKind);
    if (!EnvOk()) return;
    LayerBase* base = EnvFileIOLayer(baseKind, EnvDirection != 0 ? reference : nullptr);
    if (EnvDirection == 0 && base != nullptr) SetReference(base);
  }
  if (EnvDirection == 0) InvalidateEpsCache();
}
