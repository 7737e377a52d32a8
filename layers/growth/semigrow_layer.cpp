/*
 * Holds the settings of a slice-by-slice growth analysis and moves them between memory and their
 * outside forms: option keys, one text line in a model file, and a binary environment section. The
 * twelve stored values form a fixed sequence, so a writer and its reader must change together. The
 * readers and the option setter store numbers as they come; SemiGrow_Clamp brings them into range
 * afterwards. The fitter is created the first time Fitter is called and is then owned by the
 * layer.
 */
#include "layers/growth/semigrow_layer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"
#include "layers/growth/growth_options.h"
#include "layers/growth/semigrow_fit.h"
#include "model/optics/model.h"

SemiGrowLayer::SemiGrowLayer()
    : GrowthAnalysisLayer(kKind, "LAYER_SEMIGROW_DLG", "semigrow",
                          "SemiGrow must be layer #0 in the model (you must Delete this layer)") {}

// Defined here because the header only declares SemiGrowFitter, and the unique_ptr needs the
// complete type to delete it.
SemiGrowLayer::~SemiGrowLayer() = default;

SemiGrowFitter& SemiGrowLayer::Fitter() {
  if (!fitter_) fitter_ = std::make_unique<SemiGrowFitter>();
  return *fitter_;
}

// Values already in range stay as they are, so repeated calls do no harm.
void SemiGrowLayer::SemiGrow_Clamp() {
  if (layerfitwvlstart <= 0.0) layerfitwvlstart = 0.1;
  if (layerfitwvlend <= 0.0) layerfitwvlend = 0.1;
  if (maxthick < 10.0) maxthick = 10.0;
  relviloc = std::clamp(relviloc, -10.0, 10.0);
  // The upper limit is the size of the history arrays; a larger count would let the history
  // outgrow them.
  thickpts = std::clamp(thickpts, 2, kMaxThickPoints);
  // A filter of zero or below becomes 0.0001, while a smaller positive one such as 0.00005 is
  // kept.
  for (double* f : {&anglefilter, &roughfilter, &compfilter, &compfilter2, &tempfilter})
    if (*f <= 0.0) *f = 0.0001;
}

void SemiGrowLayer::FitParmRange(int i, float* low, float* high, float*) {
  if (i != 0) return;
  *low = -10.0f;
  *high = 100.0f;
}

// The one fit parameter is handed out as a pointer into the layer, so the layer must outlive its
// use. Other indices return 0 and leave the outputs unwritten.
int SemiGrowLayer::FitParmAddress(int i, double** address, const char** parmName) {
  if (i != 0) return 0;
  *address = &Roughness;
  *parmName = "Roughness";
  return 1;
}

int SemiGrowLayer::SetOptionKey(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return 0;
  struct RealKey {
    const char* key;
    double* field;
  };
  const RealKey reals[] = {{"relviloc", &relviloc},
                           {"maxthick", &maxthick},
                           {"anglefilter", &anglefilter},
                           {"roughfilter", &roughfilter},
                           {"compfilter", &compfilter},
                           {"compfilter2", &compfilter2},
                           {"tempfilter", &tempfilter},
                           {"layerstarttime", &layerstarttime},
                           {"layerfitwvlstart", &layerfitwvlstart},
                           {"layerfitwvlend", &layerfitwvlend}};
  double number = 0.0;
  if (strcasecmp(key, "thickpts") == 0) {
    // The cast cuts towards zero, so 12.9 gives 12. A value that does not parse leaves the setting
    // alone, yet 1 is returned because the key itself was recognised.
    if (growth::ParseOptionNumber(key, value, &number)) thickpts = static_cast<int>(number);
    return 1;
  }
  for (const RealKey& r : reals) {
    if (strcasecmp(key, r.key) != 0) continue;
    if (growth::ParseOptionNumber(key, value, &number)) *r.field = number;
    return 1;
  }
  return 0;
}

int SemiGrowLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string line;
  if (stream != nullptr && BlockReadLine(stream, line, kLineRoom) && line.size() > 1)
    ReadModelBlockText(stream, line.c_str());
  return 1;
}

void SemiGrowLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\nsemigrow", stream);
  WriteModelBlock(stream);
}

void SemiGrowLayer::WriteModelBlock(std::FILE* stream) {
  std::fprintf(stream, "\n\t%d %f %f %f %f %f %f %f %f %f %f %f", thickpts, relviloc, Roughness,
               maxthick, anglefilter, roughfilter, compfilter, tempfilter, layerstarttime,
               layerfitwvlstart, layerfitwvlend, compfilter2);
}

void SemiGrowLayer::ReadModelBlockText(std::FILE* stream, const char* given) {
  std::string line;
  if (given != nullptr)
    line = given;
  else if (!BlockReadLine(stream, line, kLineRoom))
    return;
  // A short line sets the leading fields and leaves the rest unchanged: with eleven numbers,
  // compfilter2 keeps its value. That is why it stands last, away from the other filters.
  std::sscanf(line.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &thickpts, &relviloc,
              &Roughness, &maxthick, &anglefilter, &roughfilter, &compfilter, &tempfilter,
              &layerstarttime, &layerfitwvlstart, &layerfitwvlend, &compfilter2);
}

void SemiGrowLayer::EnvExchange() {
  // Three reserved integers and three reserved doubles keep the section's
  // size; they are written as 0 and ignored on reading.
  std::int32_t ints[4] = {thickpts, 0, 0, 0};
  EnvFileIOInts(ints, 4);
  double d[14] = {relviloc,
                  Roughness,
                  maxthick,
                  anglefilter,
                  roughfilter,
                  compfilter,
                  tempfilter,
                  layerstarttime,
                  layerfitwvlstart,
                  layerfitwvlend,
                  compfilter2,
                  0.0,
                  0.0,
                  0.0};
  EnvFileIODoubles(d, 14);
  // The arrays were filled from the settings beforehand, so one routine serves both directions.
  // When writing, or after a failed read, the settings stay untouched.
  if (EnvDirection != 0 || !EnvOk()) return;
  thickpts = ints[0];
  relviloc = d[0];
  Roughness = d[1];
  maxthick = d[2];
  anglefilter = d[3];
  roughfilter = d[4];
  compfilter = d[5];
  tempfilter = d[6];
  layerstarttime = d[7];
  layerfitwvlstart = d[8];
  layerfitwvlend = d[9];
  compfilter2 = d[10];
}
