// The patterning layer's blocks in model and environment files and its
// dialog: the editing side of the layer, apart from its optics so that the
// point calculation reaches no file or dialog code through it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/layer_dialog_exchange.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "model/optics/patterning_layer.h"

namespace {

// Blank- or tab-separated fields of the mixtures' line.
class Fields {
 public:
  // Keeps a pointer into the caller's text without copying it, so the text must outlive the
  // object.
  explicit Fields(const char* text) : p_(text) {}
  // On failure the cursor and out stay as they were, since strtol sets end back to its start when
  // it finds no digits.
  bool Long(long& out) {
    char* end = nullptr;
    const long v = std::strtol(p_, &end, 10);
    if (end == p_) return false;
    p_ = end;
    out = v;
    return true;
  }
  bool Double(double& out) {
    char* end = nullptr;
    const double v = std::strtod(p_, &end);
    if (end == p_) return false;
    p_ = end;
    out = v;
    return true;
  }

 private:
  const char* p_;
};

}  // namespace

// Normalizes before writing so that the file holds the same fractions the layer will use. The
// order of the fields is the one ParseMixtureLine reads back.
void PatterningLayer::WriteModelBlock(std::FILE* stream) {
  if (stream == nullptr) return;
  Patterning_Normalize();
  OptSysLayer::WriteModelBlock(stream);
  std::fprintf(stream, "\n\t\t%d %d ", kMixtures, PatternMixture::kEntries);
  // The mixture count is written a second time: the reader skips the two numbers before it and
  // takes this third one as its loop bound.
  std::fprintf(stream, "%d ", kMixtures);
  for (const PatternMixture& m : mixtures) std::fprintf(stream, "%.6f ", m.incoherentFraction);
  // The incoherent fractions of all mixtures come before any entry list, which is why the reader
  // needs two separate loops.
  for (const PatternMixture& m : mixtures) {
    std::fprintf(stream, "%d ", PatternMixture::kEntries);
    for (const PatternEntry& e : m.entries)
      std::fprintf(stream, "%d %.6f ", e.model, e.coherentFraction);
  }
}

// Fills the mixtures from one text line. It stops at the first field that does not read; values
// stored up to there remain, and the rest keep what they had.
void PatterningLayer::ParseMixtureLine(const char* text) {
  Fields f(text);
  long ignored = 0, count = 0;
  if (!f.Long(ignored) || !f.Long(ignored) || !f.Long(count)) return;
  for (long m = 0; m < count; ++m) {
    double v = 0.0;
    if (!f.Double(v)) return;
    // A mixture beyond kMixtures is still read but dropped, so that the cursor stays in step with
    // the fields that follow.
    if (m < kMixtures) mixtures[m].incoherentFraction = v;
  }
  for (long m = 0; m < count; ++m) {
    long n = 0;
    if (!f.Long(n)) return;
    // The bound is the line's own entry count. If it is one more than kEntries, the extra model
    // and fraction pair is consumed without being stored, and the next mixture starts at the right
    // field.
    for (long e = 0; e < n; ++e) {
      long model = 0;
      double fraction = 0.0;
      if (!f.Long(model) || !f.Double(fraction)) return;
      if (m < kMixtures && e < PatternMixture::kEntries) {
        mixtures[m].entries[e].model = static_cast<int>(model);
        mixtures[m].entries[e].coherentFraction = fraction;
      }
    }
  }
}

void PatterningLayer::ReadModelBlockText(std::FILE* stream, const char* line) {
  OptSysLayer::ReadModelBlockText(stream, line);
  std::string text;
  // The mixture line follows the base block, so the base class must have read its part first.
  // Without a line the mixtures are just normalized.
  if (stream != nullptr && ReadLineS(text, stream) != nullptr) ParseMixtureLine(text.c_str());
  Patterning_Normalize();
}

// One routine serves both directions: each value is loaded from the layer, passed through the
// exchange call, and stored back only when reading.
void PatterningLayer::EnvExchange3() {
  const bool writing = EnvDirection != 0;
  std::int32_t shape[3] = {kMixtures, PatternMixture::kEntries, kMixtures};
  EnvFileIOInts(shape, 3);
  // When reading, the count comes from the file and may differ from kMixtures, so it is bounded
  // before it drives the loops.
  const int count = shape[2];
  if (!EnvOk() || count < 0 || count > 1000) {
    if (EnvOk()) EnvLatchError();
    return;
  }
  for (int m = 0; m < count && EnvOk(); ++m) {
    double v = m < kMixtures ? mixtures[m].incoherentFraction : 0.0;
    EnvFileIODoubles(&v, 1);
    if (!writing && m < kMixtures) mixtures[m].incoherentFraction = v;
  }
  for (int m = 0; m < count && EnvOk(); ++m) {
    std::int32_t n = PatternMixture::kEntries;
    EnvFileIOInts(&n, 1);
    if (!EnvOk() || n < 0 || n > 1000) {
      if (EnvOk()) EnvLatchError();
      return;
    }
    for (int e = 0; e < n && EnvOk(); ++e) {
      std::int32_t model = 0;
      double fraction = 0.0;
      // Slots outside the layer's arrays exchange zeros, which keeps the sequence of values intact
      // whatever the counts are.
      if (m < kMixtures && e < PatternMixture::kEntries) {
        model = mixtures[m].entries[e].model;
        fraction = mixtures[m].entries[e].coherentFraction;
      }
      EnvFileIOInts(&model, 1);
      EnvFileIODoubles(&fraction, 1);
      if (!writing && m < kMixtures && e < PatternMixture::kEntries) {
        mixtures[m].entries[e].model = model;
        mixtures[m].entries[e].coherentFraction = fraction;
      }
    }
  }
  Patterning_Normalize();
}

int PatterningLayer::LayerDialogExchangeAll(LayerDialogExchange& dialog) {
  // A nested exchange (a re-show from inside this one) returns at once.
  static bool running = false;
  if (running) return 0;
  running = true;
  Patterning_Normalize();
  const MixtureTemplateRow* rows = MixtureTemplate();
  for (int m = 0; m < kMixtures; ++m) {
    const MixtureTemplateRow& row = rows[m];
    PatternMixture& mix = mixtures[m];
    // Mixture 0 and entry 0 of each mixture hold the remainders, so their fractions are not taken
    // from the dialog here.
    if (m > 0) {
      ExchangeValue(dialog, row.incoherentEdit, mix.incoherentFraction);
      FitParmCheckBox(dialog, row.incoherentCheck, row.incoherentFit);
    }
    for (int e = 0; e < PatternMixture::kEntries; ++e) {
      const MixtureTemplateRow::Entry& t = row.entries[e];
      ExchangeWhole(dialog, t.modelEdit, mix.entries[e].model);
      if (e > 0) {
        ExchangeValue(dialog, t.fractionEdit, mix.entries[e].coherentFraction);
        FitParmCheckBox(dialog, t.fractionCheck, t.fit);
      }
    }
  }
  // The remainders show whichever way the exchange went.
  Patterning_Normalize();
  const int direction = dialog.DlgExchangeDirection();
  // Forces the direction towards the dialog to show the normalized values, then puts the caller's
  // direction back.
  dialog.DlgSetExchangeDirection(1);
  for (int m = 0; m < kMixtures; ++m) {
    const MixtureTemplateRow& row = rows[m];
    ExchangeValue(dialog, row.incoherentEdit, mixtures[m].incoherentFraction);
    for (int e = 0; e < PatternMixture::kEntries; ++e) {
      ExchangeWhole(dialog, row.entries[e].modelEdit, mixtures[m].entries[e].model);
      ExchangeValue(dialog, row.entries[e].fractionEdit, mixtures[m].entries[e].coherentFraction);
    }
  }
  dialog.DlgSetExchangeDirection(direction);
  // An early return added above this line would leave the flag set and turn every later exchange
  // into a no-op.
  running = false;
  return 0;
}
