/*
 * Wraps a material and computes one part of its dielectric function from the other by a numerical
 * Kramers-Kronig integral, passing the known part through unchanged. GetEpsilon samples that known
 * part through Part on a grid centred on the wanted energy, then adds an offset and two poles for
 * what lies outside the range; calcE2 selects the direction. The layer owns its material, and the
 * text reader, the dialog and the environment exchange all replace it through SetMaterial. Both
 * file formats depend on a fixed order of fields.
 */
#include "layers/dispersion/kkmat_layer.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/layer_dialog_exchange.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "model/layer_block_read.h"
#include "model/layer_parms.h"
#include "model/env_file_model.h"
#include "model/filedlg.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_ref_layer.h"
#include "platform/ui/window.h"

namespace {

constexpr int kKkmatLayerMaterialButton = 317;
constexpr int kKkmatLayerMaterialName = 318;
constexpr int kRange1 = 109, kRange2 = 110, kKkmatLayerUnitLabel = 31111, kStep = 112;
constexpr int kCalcE2 = 105;
// Entry j of kEdits and kFits belongs to fit parameter j of FitParmAddress and to values[j] in
// DialogExchangeAll, so the four lists must keep one order.
constexpr int kEdits[5] = {113, 115, 117, 106, 111};
constexpr int kFits[5] = {114, 116, 118, 389, 119};

// Principal-value weights of the four steps next to the pole.
constexpr double kNearWeights[4] = {2.2708333333333335, -0.10416666666666667, 1.3125,
                                    1.0208333333333333};
constexpr double kKkmatLayerPi = 3.14159265358979323846;

// The material named, or a placeholder (kind 17) in its place after the
// message: a model or material file that names a lost material still loads.
LayerBase* LoadOrPlaceholder(std::string materialName) {
  const std::string shown = materialName;
  if (LayerBase* loaded = LoadMaterialFile(materialName, 0)) return loaded;
  ShowErrorBoxS(StrPrintf("Could not open file: %s", shown.c_str()));
  // If this fails too, the caller gets null and the layer is left without a material, which
  // ValidateLayer reports.
  LayerBase* dummy = CreateLayerByKind(17);
  if (dummy != nullptr) {
    std::snprintf(dummy->name, sizeof dummy->name, "Dummy for %s", shown.c_str());
    std::snprintf(dummy->comment, sizeof dummy->comment, "Error reading the %s layer", shown.c_str());
  }
  return dummy;
}

}  // namespace

KkMatLayer::KkMatLayer() {
  kind = 13;
  constantForm = 2;
  subLayerCount = 1;
  parametric = 1;
  template_name = "LAYER_KKMAT_DLG";
}

KkMatLayer::~KkMatLayer() { delete material; }

// Takes ownership of the layer passed in and deletes the one held before. Passing the current
// material again must do nothing, or it would be deleted while still in use.
void KkMatLayer::SetMaterial(LayerBase* layer) {
  if (layer == material) return;
  delete material;
  material = layer;
  // The transform asks the material at many energies per point: its
  // one-value cache would only be overwritten.
  if (material != nullptr) material->cacheOn = 0;
}

// Gives the known part at an energy in eV: e1 when e2 is being computed, else e2.
double KkMatLayer::Part(CalcContext& cx, double energy) {
  const Complex e = LayerEpsAt(cx, material, 12400.0 / energy);
  return calcE2 != 0 ? e.re : e.im;
}

Complex* KkMatLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  *out = LayerEpsAt(cx, material, wvl);
  const double e = 12400.0 / wvl;
  // The range ends are wavelengths and may come in either order; the longer one is the lower
  // energy. Ends of 2000 and 10000 give 1.24 to 6.2 eV.
  const double longer = rangeEnd1 > rangeEnd2 ? rangeEnd1 : rangeEnd2;
  const double shorter = rangeEnd1 > rangeEnd2 ? rangeEnd2 : rangeEnd1;
  const double eLo = 12400.0 / longer;
  const double eHi = 12400.0 / shorter;
  const double h = step;
  double sum = 0.0;
  // A step that is not positive has no integral (and would never end).
  if (h > 0.0 && std::isfinite(h)) {
    double near = 0.0;
    // The integrand is infinite at e itself, so points are taken in pairs at equal distance on
    // both sides. Each expression is the exact sum of the integrand at e + g and e - g over a
    // common denominator, in which the large opposite terms cancel.
    for (int i = 1; i <= 4; ++i) {
      const double g = i * h;
      const double up = Part(cx, e + g);
      const double down = Part(cx, e - g);
      const double den = g * (4.0 * e * e - g * g);
      if (calcE2 == 0)
        near += kNearWeights[i - 1] * ((2.0 * e * e - g * g) * (up - down) + (up + down) * e * g) / den;
      else
        near += kNearWeights[i - 1] * (2.0 * e * (up - down) - g * (up + down)) / den;
    }
    double below = 0.0;
    // Starts at 5 because steps 1 to 4 are already in near. With e = 3, h = 0.1 and eLo = 1.24 it
    // runs from 2.5 down to 1.3.
    for (int k = 5;; ++k) {
      const double x = e - k * h;
      if (x < eLo) break;
      below += calcE2 == 0 ? Part(cx, x) * x / (x * x - e * e) : Part(cx, x) / (x * x - e * e);
    }
    double above = 0.0;
    for (int k = 5;; ++k) {
      const double x = e + k * h;
      if (x > eHi) break;
      above += calcE2 == 0 ? Part(cx, x) * x / (x * x - e * e) : Part(cx, x) / (x * x - e * e);
    }
    sum = h * (above + near + below);
  }
  if (calcE2 == 0) {
    // The poles share the factor 2/pi with the integral, so PoleMag is on the scale of an
    // integrated e2. E1offset stands where the relation has its constant 1.
    out->re = E1offset +
              (2.0 / kKkmatLayerPi) * (PoleMag * PolePos / (PolePos * PolePos - e * e) +
                                       PoleMag2 * PolePos2 / (PolePos2 * PolePos2 - e * e) + sum);
  } else {
    out->im =
        E1offset - (2.0 * e / kKkmatLayerPi) * (PoleMag / (PolePos * PolePos - e * e) +
                                                PoleMag2 / (PolePos2 * PolePos2 - e * e) + sum);
  }
  return out;
}

const char* KkMatLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  std::snprintf(text, kShortDescriptionRoom, "%s",
                material != nullptr ? material->LayerName() : "");
  return text;
}

double* KkMatLayer::GetWvlRange(double out[2]) {
  if (material != nullptr) return material->GetWvlRange(out);
  out[0] = 0.0;
  out[1] = 0.0;
  return out;
}

// There is one sublayer, so the index is ignored. A write through this pointer bypasses
// SetMaterial, with its delete and its cache setting.
LayerBase** KkMatLayer::SubLayerSlot(int) { return &material; }

int KkMatLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  return ReadModelBlockFromNextLine(this, stream);
}

void KkMatLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\nkkmat", stream);
  WriteModelBlock(stream);
}

// ReadModelBlockText reads these fields back by position, so both must change together. The quotes
// let a material name contain spaces.
void KkMatLayer::WriteModelBlock(std::FILE* stream) {
  std::fprintf(stream, "\n\t'%s'\t%d\t%f %f %f %f %f %f %f %f",
               material != nullptr ? material->LayerName() : "", calcE2, rangeEnd1, rangeEnd2, step,
               E1offset, PolePos, PoleMag, PolePos2, PoleMag2);
}

void KkMatLayer::ReadModelBlockText(std::FILE* stream, const char* line) {
  char own[1001];
  if (line == nullptr) {
    if (!ReadBlockLine(stream, own, sizeof own)) return;
    line = own;
  }
  std::string materialName;
  const char* q1 = std::strchr(line, '\'');
  const char* q2 = q1 != nullptr ? std::strchr(q1 + 1, '\'') : nullptr;
  if (q1 != nullptr && q2 != nullptr) {
    materialName.assign(q1 + 1, static_cast<std::size_t>(q2 - q1 - 1));
    // Reading stops at the first number that is missing, and the members after it keep their
    // values.
    std::sscanf(q2 + 1, "%d %lf %lf %lf %lf %lf %lf %lf %lf", &calcE2, &rangeEnd1, &rangeEnd2, &step,
                &E1offset, &PolePos, &PoleMag, &PolePos2, &PoleMag2);
  } else {
    // Without a pair of quotes the name is the first word; the width 1000 leaves room for the
    // terminator.
    char word[1001] = {};
    std::sscanf(line, "%1000s %d %lf %lf %lf %lf %lf %lf %lf %lf", word, &calcE2, &rangeEnd1,
                &rangeEnd2, &step, &E1offset, &PolePos, &PoleMag, &PolePos2, &PoleMag2);
    materialName = word;
  }
  SetMaterial(LoadOrPlaceholder(materialName));
}

const char* KkMatLayer::ValidateLayer() {
  return material == nullptr ? "Must specify a material" : nullptr;
}

// The step is left as the caller set it, as are the bounds for an index outside 0 to 4.
void KkMatLayer::FitParmRange(int i, float* low, float* high, float*) {
  switch (i) {
    case 0: *low = -100.0f; *high = 1000.0f; break;
    case 1:
    case 3: *low = 0.0f; *high = 100.0f; break;
    case 2:
    case 4: *low = 0.0f; *high = 1000.0f; break;
    default: break;
  }
}

int KkMatLayer::FitParmAddress(int i, double** address, const char** parmName) {
  double* const members[5] = {&E1offset, &PolePos, &PoleMag, &PolePos2, &PoleMag2};
  const char* const names[5] = {"E1offset", "PolePos", "PoleMag", "PolePos2", "PoleMag2"};
  if (i < 0 || i > 4) return 0;
  return GiveLayerParm(members[i], names[i], address, parmName);
}

int KkMatLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  const bool put = dialog.DlgExchangeDirection() == 1;
  if (put) {
    dialog.DlgSetText(kKkmatLayerMaterialName, material != nullptr ? material->LayerName() : "");
    dialog.DlgSetText(kKkmatLayerUnitLabel, SpectralUnitSymbol());
  }
  double ends[2] = {rangeEnd1, rangeEnd2};
  for (int j = 0; j < 2; ++j) {
    double shown = put ? AngstromToSpectral(ends[j]) : 0.0;
    dialog.DlgExchangeDoubleFmt(j == 0 ? kRange1 : kRange2, shown, "%.5g");
    // Stored only when reading the controls, so merely showing the layer does not round its range
    // to five digits.
    if (!put) ends[j] = SpectralToAngstrom(shown);
  }
  rangeEnd1 = ends[0];
  rangeEnd2 = ends[1];
  dialog.DlgExchangeDoubleFmt(kStep, step, "%.5g");
  double* const values[5] = {&E1offset, &PolePos, &PoleMag, &PolePos2, &PoleMag2};
  for (int j = 0; j < 5; ++j) {
    dialog.DlgExchangeDoubleFmt(kEdits[j], *values[j], "%.5g");
    FitParmCheckBox(dialog, kFits[j], j);
  }
  dialog.DlgExchangeCheck(kCalcE2, calcE2);
  return 1;
}

int KkMatLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  if (control != kKkmatLayerMaterialButton) return 0;
  FilePath.clear();
  if (filedlg(1, 1) != 0) {
    // Edits not yet stored are read first, because DlgPutData rewrites the controls from the
    // layer. If the load fails, the old material stays.
    dialog.DlgGetData();
    std::string materialName = FilePath;
    if (LayerBase* loaded = LoadMaterialFile(materialName, 0)) SetMaterial(loaded);
    dialog.DlgPutData();
  }
  platform::SetFocus(dialog.DlgWindow());
  return 1;
}

// Serves both directions with one sequence, so the order of the calls is the file format.
// EnvDirection 0 reads.
void KkMatLayer::EnvExchange() {
  EnvFileIOInt(&calcE2);
  double* values[] = {&rangeEnd1, &rangeEnd2, &step,     &E1offset,
                      &PolePos,   &PoleMag,   &PolePos2, &PoleMag2};
  for (double* v : values) EnvFileIODoubles(v, 1);
  // The kind goes ahead of the layer so that reading knows which class to create; 17, the
  // placeholder kind, stands in when there is no material.
  int materialKind = material != nullptr ? material->kind : 17;
  EnvFileIOInt(&materialKind);
  if (!EnvOk()) return;
  LayerBase* m = EnvFileIOLayer(materialKind, EnvDirection != 0 ? material : nullptr);
  if (EnvDirection == 0 && m != nullptr) SetMaterial(m);
  // The values just read make any cached epsilon stale.
  if (EnvDirection == 0) InvalidateEpsCache();
}
