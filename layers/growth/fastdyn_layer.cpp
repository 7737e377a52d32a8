/*
 * Holds the settings of the fast dynamic fit and moves them between the fields and option
 * commands, text blocks and the environment file. One order, lStart, lEnd, AveAlloy, IntThick,
 * numbers the layer's own fit parameters, and BlockInts fixes the order of the integers for text
 * reading and the environment exchange. The growth angle and the parameters of layer 1 live
 * outside the layer, so free functions reach them through the program's fit problem and the
 * current model.
 */
#include "layers/growth/fastdyn_layer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "fit/engine/fit_parms.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "layers/dispersion/block_reader.h"
#include "layers/growth/growth_options.h"
#include "model/layer_block_read.h"
#include "model/material_ref_layer.h"
#include "model/optics/model.h"

const char* const FastDynLayer::kWeightingTexts[kWeightings] = {"Exp. Standard Deviations",
                                                                "Psi & Delta",
                                                                "<e1> & <e2>",
                                                                "complex Rho",
                                                                "Psi Only",
                                                                "Delta Only",
                                                                "<e1> only",
                                                                "<e2> only",
                                                                "Re(Rho) Only",
                                                                "Im(Rho) Only"};

namespace {

// The position is the fit parameter number, shared with kOwnRanges and with the field list in
// FitParmAddress; a new parameter needs the same place in all three and a higher bound in both
// methods.
constexpr const char* kOwnNames[] = {"lStart", "lEnd", "AveAlloy", "IntThick"};
constexpr float kOwnRanges[][2] = {
    {0.0f, 9999.0f}, {0.0f, 9999.0f}, {-10.0f, 10.0f}, {-100.0f, 1000.0f}};

}  // namespace

double GrowthAngleDegrees() { return ProgramFitProblem().wvls.angleValue[0]; }
double GrowthDataAngleDegrees() { return ProgramFitProblem().wvls.angleNominal[0]; }
void GrowthAngleDefault() {
  // Exactly 0 counts as unset: with a first data angle of 70, 0 becomes 70 while 69.5 stays.
  if (ProgramFitProblem().wvls.angleValue[0] == 0.0)
    ProgramFitProblem().wvls.angleValue[0] = ProgramFitProblem().wvls.angleNominal[0];
}

const char* GrowthMaterialName(int index) {
  const Model& m = Models[CurrentModelIndex];
  if (m.layers == nullptr || index >= m.layerCount || m.layers[index] == nullptr) return "(none)";
  return m.layers[index]->LayerName();
}

double* GrowthLayer1Parm(const char* name, int* index) {
  const Model& m = Models[CurrentModelIndex];
  if (m.layers == nullptr || m.layerCount < 2 || m.layers[1] == nullptr) return nullptr;
  for (int i = 0; i < 1000; ++i) {
    double* address = nullptr;
    const char* parm = nullptr;
    // The first index the layer refuses ends the search; the limit of 1000 stops it for a layer
    // that never refuses.
    if (m.layers[1]->FitParmAddress(i, &address, &parm) == 0) break;
    if (parm != nullptr && address != nullptr && strcasecmp(parm, name) == 0) {
      if (index != nullptr) *index = i;
      return address;
    }
  }
  // On failure *index keeps the caller's value, so the returned address is what tells whether it
  // is valid.
  return nullptr;
}

FastDynLayer::FastDynLayer()
    : GrowthAnalysisLayer(kKind, "LAYER_FASTDYN_DLG", "fastdyn",
                          "FastDyn must be layer #0 in the model (you must Delete this layer)") {}

void FastDynLayer::SetWvlText(const char* text) { StrCopyCut(slwvls, sizeof slwvls, text); }

// Leaves *step untouched, and all three outputs when i is out of range, so the caller must set
// them beforehand.
void FastDynLayer::FitParmRange(int i, float* low, float* high, float* step) {
  if (i < 0 || i > 3) return;
  *low = kOwnRanges[i][0];
  *high = kOwnRanges[i][1];
  (void)step;
}

int FastDynLayer::FitParmAddress(int i, double** address, const char** parmName) {
  double* fields[] = {&lStart, &lEnd, &AveAlloy, &IntThick};
  if (i < 0 || i > 3) return 0;
  *address = fields[i];
  *parmName = kOwnNames[i];
  return 1;
}

int FastDynLayer::SetOptionKey(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return 0;
  // Paired by position with intKeys below: an entry added to one list needs its partner at the
  // same place in the other.
  int* ints[] = {&numpts,   &fittype, &fillgen, &minpts,   &maxiter,   &fitvi,
                 &anglemin, &vimin,   &ratemin, &alloymin, &fitweight, &nobranches};
  static const char* const intKeys[] = {"numpts",  "fittype",  "fillgen",   "minpts",
                                        "maxiter", "fitvi",    "anglemin",  "vimin",
                                        "ratemin", "alloymin", "fitweight", "nobranches"};
  int matched = 0;
  if (strcasecmp(key, "slwvls") == 0) {
    SetWvlText(value);
    matched = 1;
  } else if (strcasecmp(key, "start") == 0 || strcasecmp(key, "nomangle") == 0) {
    double number = 0.0;
    // A known key with an unreadable number still returns 1, claiming the key, but leaves the
    // setting and the angle as they were.
    if (!growth::ParseOptionNumber(key, value, &number)) return 1;
    if (strcasecmp(key, "start") == 0)
      start = number;
    else
      ProgramFitProblem().wvls.angleValue[0] = number;
    matched = 1;
  } else {
    for (size_t k = 0; k < std::size(intKeys); ++k) {
      if (strcasecmp(key, intKeys[k]) != 0) continue;
      double number = 0.0;
      if (!growth::ParseOptionNumber(key, value, &number)) return 1;
      *ints[k] = static_cast<int>(number);
      matched = 1;
      break;
    }
  }
  // Reached for unknown keys too, so an angle of 0 is replaced even when the result is 0.
  GrowthAngleDefault();
  return matched;
}

int FastDynLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  return ReadModelBlockFromNextLine(this, stream);
}

void FastDynLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\nfastdyn", stream);
  WriteModelBlock(stream);
}

std::array<int*, FastDynLayer::kBlockInts> FastDynLayer::BlockInts() {
  return {&fittype, &numpts, &fillgen, &fitvi,    &maxiter,
          &minpts,  &vimin,  &ratemin, &alloymin, &anglemin};
}

void FastDynLayer::WriteModelBlock(std::FILE* stream) {
  // Must list the integers in the order of BlockInts, because ReadModelBlockText assigns them by
  // position.
  std::fprintf(stream, "\n\t%d %d %d %d %d %d %d %d %d %d", fittype, numpts, fillgen, fitvi,
               maxiter, minpts, vimin, ratemin, alloymin, anglemin);
  // The wavelength text goes last because it may contain blanks; the reader takes what follows the
  // six numbers as its words.
  std::fprintf(stream, "\n\t%f %f %f %d %d %f %s", lStart, lEnd, start, fitweight, nobranches,
               IntThick, slwvls);
}

void FastDynLayer::ReadModelBlockText(std::FILE* stream, const char* given) {
  std::string first;
  if (given != nullptr)
    first = given;
  else if (!BlockReadLine(stream, first, kLineRoom))
    return;
  const auto fields = BlockInts();
  int v[kBlockInts];
  // Starting from the current values lets a short line change just its leading fields: "2 12" sets
  // fittype to 2 and numpts to 12 and keeps the other eight.
  for (int k = 0; k < kBlockInts; ++k) v[k] = *fields[k];
  std::sscanf(first.c_str(), "%d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4],
              &v[5], &v[6], &v[7], &v[8], &v[9]);
  for (int k = 0; k < kBlockInts; ++k) *fields[k] = v[k];
  std::string second;
  // The integers of the first line are already stored here and stay so when the second line is
  // absent.
  if (!BlockReadLine(stream, second, kLineRoom)) return;
  // The wavelength text is kept as up to four blank-separated words joined
  // by single blanks, so "2 - 3 eV" survives a write and a read.
  char words[4][kLineRoom] = {};
  const int got = std::sscanf(second.c_str(), "%lf %lf %lf %d %d %lf %1999s %1999s %1999s %1999s",
                              &lStart, &lEnd, &start, &fitweight, &nobranches, &IntThick, words[0],
                              words[1], words[2], words[3]);
  // Six numbers come before the text, so "2 - 3 eV" gives got = 10 and four words; with got at 6
  // or less the old text stays.
  if (got > 6) {
    std::string text;
    for (int k = 0; k < got - 6; ++k) {
      if (k > 0) text += ' ';
      text += words[k];
    }
    SetWvlText(text.c_str());
  }
}

void FastDynLayer::EnvExchange() {
  const auto fields = BlockInts();
  std::int32_t v[kBlockInts];
  for (int k = 0; k < kBlockInts; ++k) v[k] = *fields[k];
  EnvFileIOInts(v, kBlockInts);
  double d[3] = {lStart, lEnd, start};
  EnvFileIODoubles(d, 3);
  // The exchange works on local copies, and the fields take them over just for direction 0 with no
  // error, so a failed read leaves the integers and times unchanged.
  if (EnvDirection != 0 || !EnvOk()) return;
  for (int k = 0; k < kBlockInts; ++k) *fields[k] = v[k];
  lStart = d[0];
  lEnd = d[1];
  start = d[2];
}
