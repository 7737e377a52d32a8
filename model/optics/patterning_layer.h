// PatterningLayer (kind 88, "pattern-general"): a patterned sample as up to
// eight coherent mixtures, each the weighted sum of the complex reflection
// coefficients of up to five sample models (areas that add coherently); the
// Mueller matrices of the mixtures add with incoherent fractions. The element
// keeps the models and fractions consistent (Patterning_Normalize), offers
// the fractions to the fit (indices 69 ... 116) and saves them; the element
// chain does the sums (model/optics/element_chain.h).
#pragma once

#include <cstdio>

#include "model/optics/opt_sys_layer.h"

struct PatternEntry {
  int model = 0;                  // 1 ... highest; 0 an empty entry
  double coherentFraction = 0.0;  // percent of the model in the mixture's coherent sum
};

struct PatternMixture {
  static constexpr int kEntries = 5;
  PatternEntry entries[kEntries];
  double incoherentFraction = 0.0;  // percent of the mixture in the incoherent sum
};

// The fit names, fit indices and dialog controls of one mixture, shared by
// every patterning element.
struct MixtureTemplateRow {
  char fitName[16];
  int incoherentEdit, incoherentCheck, incoherentFit;  // 0 where the mixture has none
  struct Entry {
    char fitName[16];
    int modelEdit, fractionEdit, fractionCheck, fit;
  } entries[PatternMixture::kEntries];
};
// The eight rows; built on first use.
const MixtureTemplateRow* MixtureTemplate();

class PatterningLayer : public OptSysLayer {
 public:
  static constexpr int kKind = 88;
  static constexpr int kMixtures = 8;

  PatterningLayer();

  // Normalises the mixtures against the models in use; returns 8.
  int Patterning_Normalize();
  // Mixture `which` (0 ... 7) normalised, the element left as it is (the
  // point calculation reads, never writes, the model).
  PatternMixture NormalizedMixture(int which, int highestModel) const;

  const char* ShortDescription() override;
  // Patterning_Exchange: normalises, exchanges the incoherent fractions of
  // mixtures 2 ... 8, every entry's model and the fractions of entries 2 ...
  // 5 with their fit boxes, normalises again and shows the remainders (the
  // dialog companion's exchange).
  int LayerDialogExchangeAll(LayerDialogExchange& dialog);
  void ExtraFitParam(int i, double** address, const char** name) override;

  void WriteModelBlock(std::FILE* stream);
  void ReadModelBlockText(std::FILE* stream, const char* line);
  // The mixtures' environment section, after the element's own.
  void EnvExchange3();
  // Parses the mixtures' line of a model file.
  void ParseMixtureLine(const char* text);

  PatternMixture mixtures[kMixtures];
};
