/*
 * Models a graded transition between the layer's two neighbours as a stack of homogeneous
 * sublayers, each an effective-medium mixture whose upper share follows a power-law profile. The
 * shared part turns exponent and count into shares, and both the transfer calculation and the
 * depth scan select a sublayer through the calculation context before evaluating the mixture. The
 * neighbours are shortened by as much material as the transition takes from them, so it adds no
 * net thickness. The two concrete kinds add their parameters, fit tables and storage; their text
 * and environment readers go through local copies, so numbers that cannot be read leave the fields
 * alone.
 */
#include "layers/graded/graded_mix_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"
#include "layers/dispersion/ema_mix.h"
#include "layers/graded/graded_blocks.h"
#include "model/calc_publish.h"
#include "model/env_file_model.h"
#include "model/optics/calc_context.h"
#include "model/optics/link_state.h"
#include "model/material_file.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "platform/menu.h"

namespace graded {

// Gives the upper material's share at relative depth z, from 0 at the bottom to 1 at the top. The
// symmetric form bends each half towards its own end, so the shares at z and 1 - z add up to 1:
// with exponent 2, z = 0.25 gives 0.5^2 / 2 = 0.125 and z = 0.75 gives 0.875.
double GradedMix_Profile(double z, double exponent, int symmetric) {
  z = std::clamp(z, 0.0, 1.0);
  if (symmetric == 0) return std::pow(z, exponent);
  const double c = std::pow(2.0 * std::min(z, 1.0 - z), exponent);
  return z > 0.5 ? 1.0 - c / 2.0 : c / 2.0;
}

}  // namespace graded

// ---- the shared part ----------------------------------------------------------------

GradedMixLayer::GradedMixLayer(bool faces, bool tensors, int maxCount, int scanExtra)
    : NeighbourMixLayer(faces, tensors), maxCount_(maxCount), scanExtra_(scanExtra) {}

double GradedMixLayer::Exponent() const { return std::clamp(exponent, 0.01, 99.0); }

double GradedMixLayer::Profile(double z) const {
  return graded::GradedMix_Profile(z, Exponent(), symmetric);
}

// The part of the thickness made of the upper material, which is the integral of the profile over
// 0 to 1. For z^e that is 1 / (e + 1), so exponent 3 gives 0.25; the symmetric form gives one half
// for any exponent. It must change together with GradedMix_Profile, or the thickness correction no
// longer fits.
double GradedMixLayer::ConservationShare() const {
  return symmetric != 0 ? 0.5 : 1.0 / (Exponent() + 1.0);
}

int GradedMixLayer::SublayerCount() const {
  const double bound = std::min(200.0, static_cast<double>(maxCount_));
  const double n = std::clamp(std::trunc(count), 1.0, bound);
  // A count that is not a number fails this comparison and gives one sublayer, so the divisions by
  // the count stay valid.
  return n >= 1.0 ? static_cast<int>(n) : 1;
}

double GradedMixLayer::SublayerShare(int k) const { return Profile((k + 0.5) / SublayerCount()); }

// Writes the limits back into the fields, for the dialogs. Exponent and SublayerCount limit again
// on use, because the block readers store the numbers as read and FitParmAddress hands out the
// fields themselves.
void GradedMixLayer::Clamp(int max) {
  exponent = std::clamp(exponent, 0.01, 99.0);
  const double n = std::clamp(std::trunc(count), 1.0, static_cast<double>(max));
  count = n >= 1.0 ? n : 1.0;
}

Complex GradedMixLayer::Mix(CalcContext& cx, Complex below, Complex above) {
  const double p = UpperShare(cx);
  return EmaMix(below, above, 1.0 - p, p, 0.33333333);
}

// The share depends on the sublayer selected in the context, so SetLayerLinkSublayer has to run
// before the mixture is evaluated.
double GradedMixLayer::UpperShare(CalcContext& cx) {
  return SublayerShare(LayerLinkSublayer(cx, *this, currentSublayer));
}

int GradedMixLayer::IsGradedLayer() { return 1; }

// Walks from the bottom up: the lower neighbour, the n sublayers, the upper neighbour. The
// neighbours get negative thicknesses that take back the material now counted in the mixture: with
// d = 100 and a = 0.25 the steps are -75, +100 in all, and -25, which sum to zero.
double GradedMixLayer::LayerTransfer4x4(CalcContext& cx, int useExp, double d) {
  const int n = SublayerCount();
  const double a = ConservationShare();
  TransferIn(cx, kBelow, useExp, -(1.0 - a) * d);
  for (int k = 0; k < n; ++k) {
    SetLayerLinkSublayer(cx, *this, k);
    TransferIn(cx, kMixture, useExp, d / n);
  }
  TransferIn(cx, kAbove, useExp, -a * d);
  return 0.0;
}

// Gives one depth point per call and keeps its place in the layer, so a new scan must begin with
// restart set. Every region gives its two ends, which draws the sublayers as steps. With n = 2, a
// = 0.5, c = 100 and no extra sublayer, x runs 0, -50 | -50, 0 | 0, 50 | 50, 0. The last point
// already returns 1 with its value filled in; a further call returns 1 and writes nothing.
int GradedMixLayer::TensorComponentScan(CalcContext& cx, int restart, int code, int asN, double c,
                                        double wvl, double* x, Complex* value) {
  if (restart != 0) {
    scanDone = 0;
    scanStep = 0;
    scanDepth = 0.0;
  }
  if (scanDone != 0) return 1;
  const int n = SublayerCount();
  const double a = ConservationShare();
  const double g = -(1.0 - a) * c;
  const int k = scanStep;
  int state = kBelow;
  if (k == 0) {
    *x = 0.0;
  } else if (k == 1) {
    *x = g;
  } else if (k / 2 <= n + scanExtra_) {
    // Steps 2 and 3 belong to sublayer 0, steps 4 and 5 to sublayer 1, and so on; the even step is
    // the lower edge, the odd one the upper.
    const int h = k / 2;
    SetLayerLinkSublayer(cx, *this, h - 1);
    *x = g + c * (k % 2 == 0 ? h - 1 : h) / n;
    state = kMixture;
  } else {
    state = kAbove;
    *x = k % 2 == 0 ? a * c : 0.0;
    if (k % 2 != 0) scanDone = 1;
  }
  *value = ComponentIn(cx, state, wvl, code, asN);
  scanDepth = *x;
  scanStep = k + 1;
  return scanDone;
}

std::string GradedMixLayer::MixtureText(CalcContext& cx) {
  // The models are prepared before the neighbour is read for its name; without a neighbour the
  // text names the ambient.
  if (CurrentModelIndex >= 0 && CurrentModelIndex < kModelCount)
    PrepareModelsAndInvalidate(cx, &Models[CurrentModelIndex]);
  char text[200];
  std::snprintf(text, sizeof text, "EMA%% %s",
                farNeighbour != nullptr ? farNeighbour->LayerName() : "Ambient");
  return text;
}

// ---- Intermix2 ------------------------------------------------------------------------

Intermix2Layer::Intermix2Layer() : GradedMixLayer(true, true, 500, 0) {
  kind = kKind;
  template_name = "LAYER_INTERMIX2_DLG";
  std::snprintf(name, sizeof name, "%s", "Graded Intermix");
  blockVersion = 3.446;
  growthRate = 1.0;
  constantForm = 3;
}

void Intermix2Layer::AppendConvertMenu(HMENU menu) {
  graded::AppendNamedEntry(menu, 4068, "Convert '%s' to Single-Layer Intermix", LayerName());
}

int Intermix2Layer::ConvertLayer(int) {
  return graded::ReplaceCurrentByKind(25, "Unable to create new Intermix layer.");
}

int Intermix2Layer::SpecialLayerClass() { return 2; }

void Intermix2Layer::FitParmRange(int i, float* low, float* high, float*) {
  static constexpr float kRange[6][2] = {{0.01f, 99.0f}, {-2.0f, 2.0f}, {-1.0f, 1.0f},
                                         {0.0f, 10.0f},  {0.0f, 10.0f}, {1000.0f, 10000.0f}};
  // An index outside the table leaves the caller's values untouched.
  if (i < 0 || i >= 6) return;
  *low = kRange[i][0];
  *high = kRange[i][1];
}

// The position in this list is the parameter's number for the range table and the dialog's fit
// boxes as well, so all of them must keep the same order.
int Intermix2Layer::FitParmAddress(int i, double** address, const char** parmName) {
  double* fields[6] = {&exponent, &count, &spare[0], &spare[1], &spare[2], &bandEdge};
  static const char* const kNames[6] = {"Expon", "Bn", "Cn", "Ak", "Bk", "Ck"};
  if (i < 0 || i >= 6) return 0;
  *address = fields[i];
  *parmName = kNames[i];
  return 1;
}

void Intermix2Layer::WriteModelBlock(std::FILE* stream) {
  std::fprintf(stream, "\n%e\t%e\t%e\t%e\t%e\t%e\t%d\t%lf", exponent, count, spare[0], spare[1],
               spare[2], bandEdge, symmetric, blockVersion);
}

void Intermix2Layer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\nintermix2", stream);
  WriteModelBlock(stream);
}

void Intermix2Layer::ReadModelBlockText(std::FILE* stream, const char* given) {
  std::string line;
  if (!graded::BlockFirstLine(*this, blockRefused, stream, given, 1000, line,
                              "Graded intermix layer: the block is missing"))
    return;
  double v[6] = {exponent, count, spare[0], spare[1], spare[2], bandEdge};
  int sym = symmetric;
  double version = 0.0;
  // The six numbers and the symmetric flag are required; the version at the end may be absent and
  // is not used after reading.
  if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf %d %lf", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &v[5], &sym, &version) < 7) {
    graded::RefuseBlock(*this, blockRefused, "Graded intermix layer: the block cannot be read");
    return;
  }
  exponent = v[0];
  count = v[1];
  std::copy(v + 2, v + 5, spare);
  bandEdge = v[5];
  symmetric = sym;
}

int Intermix2Layer::ReadMaterialBlock(char*, std::FILE* stream) {
  return graded::ReadMaterialBodyAsBlock(*this, stream);
}

void Intermix2Layer::EnvExchange() {
  double v[6] = {exponent, count, spare[0], spare[1], spare[2], bandEdge};
  EnvFileIODoubles(v, 6);
  int sym = symmetric;
  EnvFileIOInt(&sym);
  // When writing, or after a failed read, the fields stay as they are.
  if (EnvDirection != 0 || !EnvOk()) return;
  exponent = v[0];
  count = v[1];
  std::copy(v + 2, v + 5, spare);
  bandEdge = v[5];
  symmetric = sym;
}

// ---- Scatter2 --------------------------------------------------------------------------

Scatter2Layer::Scatter2Layer() : GradedMixLayer(false, false, 200, 1) {
  kind = kKind;
  template_name = "LAYER_SCATTER2_DLG";
  std::snprintf(name, sizeof name, "%s", "Scatter2");
  blockVersion = 2.0;
  constantForm = 1;
  count = 10.0;
}

// The layer owns its material, so a replacement must delete the old one.
Scatter2Layer::~Scatter2Layer() { delete material; }

int Scatter2Layer::HidesThickness() { return 1; }
int Scatter2Layer::SpecialLayerClass() { return 1; }

void Scatter2Layer::FitParmRange(int i, float* low, float* high, float*) {
  static constexpr float kRange[6][2] = {{0.01f, 99.0f}, {-2.0f, 2.0f}, {0.0f, 50.0f},
                                         {0.0f, 1e8f},   {0.0f, 1e8f},  {1000.0f, 10000.0f}};
  if (i < 0 || i >= 6) return;
  *low = kRange[i][0];
  *high = kRange[i][1];
}

int Scatter2Layer::FitParmAddress(int i, double** address, const char** parmName) {
  double* fields[6] = {&exponent, &count, &slopes, &innerH, &outerH, &slopeCount};
  static const char* const kNames[6] = {"Expon", "Bn", "Slopes", "InnerH", "OuterH", "Ck"};
  if (i < 0 || i >= 6) return 0;
  *address = fields[i];
  *parmName = kNames[i];
  return 1;
}

void Scatter2Layer::WriteModelBlock(std::FILE* stream) {
  std::fprintf(stream, "\n%g %d %e %e %e %e %e %e %d %d %d", blockVersion, material != nullptr,
               exponent, count, slopes, innerH, outerH, slopeCount, symmetric, outerEqualsInner,
               choice);
  // This second line exists only if the held flag in the first is 1; the reader relies on that
  // flag to know whether to fetch it.
  if (material != nullptr) std::fprintf(stream, "\n\t'%s'\t%d", material->LayerName(), 0);
}

void Scatter2Layer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\nscatter2", stream);
  WriteModelBlock(stream);
}

void Scatter2Layer::ReadModelBlockText(std::FILE* stream, const char* given) {
  std::string line;
  if (!graded::BlockFirstLine(*this, blockRefused, stream, given, 200, line,
                              "Scatter2 layer: the block is missing"))
    return;
  double version = 0.0, v[6] = {exponent, count, slopes, innerH, outerH, slopeCount};
  int held = 0, flags[3] = {symmetric, outerEqualsInner, choice};
  // The version, the held flag and the six numbers are required. The three flags may be missing,
  // and each missing one keeps the layer's present value.
  if (std::sscanf(line.c_str(), "%lf %d %lf %lf %lf %lf %lf %lf %d %d %d", &version, &held, &v[0],
                  &v[1], &v[2], &v[3], &v[4], &v[5], &flags[0], &flags[1], &flags[2]) < 8) {
    graded::RefuseBlock(*this, blockRefused, "Scatter2 layer: the block cannot be read");
    return;
  }
  exponent = v[0];
  count = v[1];
  slopes = v[2];
  innerH = v[3];
  outerH = v[4];
  slopeCount = v[5];
  symmetric = flags[0];
  outerEqualsInner = flags[1];
  choice = std::clamp(flags[2], 0, 2);
  if (held == 0) return;
  std::string nameLine;
  if (!BlockReadLine(stream, nameLine, 200)) return;
  std::string names[1];
  graded::ReadNames(nameLine.c_str(), names, 1, 200);
  if (names[0].empty()) return;
  // The numbers are already stored by now, so a material that cannot be loaded costs only the
  // material. The old one is deleted after the new one has loaded, and therefore survives a
  // failure.
  LayerBase* loaded = LoadMaterialFile(names[0], 0);
  if (loaded == nullptr) {
    ShowErrorBoxS(StrPrintf("Could not open file: %s", names[0].c_str()));
    return;
  }
  delete material;
  material = loaded;
}

int Scatter2Layer::ReadMaterialBlock(char*, std::FILE* stream) {
  return graded::ReadMaterialBodyAsBlock(*this, stream);
}

// One sequence serves both directions, so the order of the exchanges is the stored format:
// version, held flag, six numbers, three flags, then the material. When reading, held is replaced
// by the stored flag before it reaches the material's exchange.
void Scatter2Layer::EnvExchange() {
  const bool reading = EnvDirection == 0;
  double version = blockVersion;
  EnvFileIODoubles(&version, 1);
  int held = material != nullptr ? 1 : 0;
  EnvFileIOInt(&held);
  double v[6] = {exponent, count, slopes, innerH, outerH, slopeCount};
  EnvFileIODoubles(v, 6);
  int flags[3] = {symmetric, outerEqualsInner, choice};
  EnvFileIOInts(reinterpret_cast<std::int32_t*>(flags), 3);
  // Returning here on failure keeps both the fields and the held material out of a partial read.
  if (!EnvOk()) return;
  if (reading) {
    exponent = v[0];
    count = v[1];
    slopes = v[2];
    innerH = v[3];
    outerH = v[4];
    slopeCount = v[5];
    symmetric = flags[0];
    outerEqualsInner = flags[1];
    choice = std::clamp(flags[2], 0, 2);
  }
  graded::EnvExchangeHeldLayer(material, held);
}
