/*
 * Shares out 100 percent among mixtures of models, and each mixture's own 100 percent among its
 * entries. The first mixture and the first entry of each take what the others leave, so their
 * fractions are computed rather than free. Patterning_Normalize corrects the stored mixtures
 * against the models in use, while NormalizedMixture corrects a copy and leaves the element
 * unchanged. A table built once ties each fraction to its dialog controls and fit index, and
 * ExtraFitParam searches it when the base class resolves a fit index.
 */
#include "model/optics/patterning_layer.h"

#include <cstdio>
#include <span>

#include "model/optics/model_prepare.h"

namespace {

constexpr int kEntries = PatternMixture::kEntries;

// Dialog controls and fit indices of the eight mixtures.
constexpr int kIncoherentEdit[8] = {31006, 31007, 31008, 31009, 31010, 31011, 31012, 31020};
constexpr int kIncoherentCheck[8] = {0, 32008, 32009, 32010, 32011, 32012, 32013, 32014};
// 0 means no fit parameter here, although it is a valid index in the base table. The jump from 72
// to 93 leaves room for the entries of the first four mixtures, 73 to 92.
constexpr int kIncoherentFit[8] = {0, 70, 71, 72, 93, 94, 95, 96};
constexpr int kModelEdits[8][5] = {
    {31026, 31021, 31023, 31025, 31030}, {31027, 31022, 31024, 31028, 31031},
    {31029, 31032, 31033, 31034, 31035}, {31036, 31037, 31038, 31039, 31040},
    {31041, 31042, 31043, 31044, 31045}, {31046, 31047, 31048, 31049, 31050},
    {31051, 31052, 31053, 31054, 31055}, {31056, 31058, 31059, 31060, 31061}};
constexpr int kFractionEdits[8][5] = {
    {31013, 1029, 1030, 1031, 1032}, {31014, 1045, 1047, 1049, 1051},
    {31015, 1057, 1059, 1061, 1063}, {31016, 1069, 1071, 1073, 1075},
    {31017, 1081, 1083, 1085, 1087}, {31018, 1093, 1095, 1097, 1099},
    {31019, 1105, 1107, 1109, 1111}, {31057, 1117, 1119, 1121, 1123}};
// The first column is 0, no check box, because entry 0 takes the remainder.
constexpr int kFractionChecks[8][5] = {{0, 1033, 1034, 1035, 1036}, {0, 1046, 1048, 1050, 1052},
                                       {0, 1058, 1060, 1062, 1064}, {0, 1070, 1072, 1074, 1076},
                                       {0, 1082, 1084, 1086, 1088}, {0, 1094, 1096, 1098, 1100},
                                       {0, 1106, 1108, 1110, 1112}, {0, 1118, 1120, 1122, 1124}};
// Entry e adds its number: mixture 4, entry 2 is 97 + 2 = 99. The last, 112 + 4 = 116, is the
// highest index below kFitParams.
constexpr int kEntryFitFirst[8] = {73, 78, 83, 88, 97, 102, 107, 112};

struct Templates {
  MixtureTemplateRow rows[PatterningLayer::kMixtures];
  Templates() {
    for (int m = 0; m < PatterningLayer::kMixtures; ++m) {
      MixtureTemplateRow& r = rows[m];
      // Mixtures count from 1 in this name but from 0 in the entry names, so "incohfract1" and
      // "cohfract0_0" belong to the same mixture.
      std::snprintf(r.fitName, sizeof r.fitName, "incohfract%d", m + 1);
      r.incoherentEdit = kIncoherentEdit[m];
      r.incoherentCheck = kIncoherentCheck[m];
      r.incoherentFit = kIncoherentFit[m];
      for (int e = 0; e < kEntries; ++e) {
        MixtureTemplateRow::Entry& t = r.entries[e];
        std::snprintf(t.fitName, sizeof t.fitName, "cohfract%d_%d", m, e);
        t.modelEdit = kModelEdits[m][e];
        t.fractionEdit = kFractionEdits[m][e];
        t.fractionCheck = kFractionChecks[m][e];
        t.fit = kEntryFitFirst[m] + e;
      }
    }
  }
};

// One mixture's entries against the models in use: an entry naming no
// model in use names none and has no fraction; entry 0 takes what the others
// leave. A mixture whose entry 0 names no model has no share (its other
// entries are left as they are).
void NormalizeEntries(PatternMixture& m, int highest) {
  double s = 0.0;
  for (int e = 0; e < kEntries; ++e) {
    PatternEntry& entry = m.entries[e];
    if (entry.model > highest || entry.model < 0) entry.model = 0;
    if (entry.model < 1) {
      if (e == 0) {
        m.incoherentFraction = 0.0;
        // Leaves the loop with s still 0, so entry 0 ends with a coherent fraction of 100 in a
        // mixture that has no share.
        break;
      }
      entry.coherentFraction = 0.0;
    } else if (e != 0) {
      s += entry.coherentFraction;
    }
  }
  // Other entries of 30 and 20 leave 50 for entry 0.
  m.entries[0].coherentFraction = 100.0 - s;
}

// Mixture 0 takes what the others' shares leave: their shares as
// NormalizeEntries leaves them, added in order.
double FirstShare(std::span<const PatternMixture, PatterningLayer::kMixtures> mix, int highest) {
  double s = 0.0;
  for (int m = 1; m < PatterningLayer::kMixtures; ++m) {
    const int model = mix[m].entries[0].model;
    // Applies the same test of entry 0 as NormalizeEntries, so it works on mixtures not yet
    // normalized: shares of 20 and 30, the latter naming a model above highest, leave 80.
    s += model >= 1 && model <= highest ? mix[m].incoherentFraction : 0.0;
  }
  return 100.0 - s;
}

void Normalize(std::span<PatternMixture, PatterningLayer::kMixtures> mix, int highest) {
  const double first = FirstShare(mix, highest);
  for (PatternMixture& m : mix) NormalizeEntries(m, highest);
  // Set after the loop, because NormalizeEntries may have put mixture 0's share to 0.
  mix[0].incoherentFraction = first;
}

}  // namespace

const MixtureTemplateRow* MixtureTemplate() {
  // Built on the first call and kept until the program ends, so the returned rows and their names
  // stay valid.
  static const Templates table;
  return table.rows;
}

PatterningLayer::PatterningLayer() {
  SetKindNames(kKind, "pattern-general", "LAYER_OPTSYS_PATTERNING_DLG");
  // Builds the table now, so that later lookups just read it.
  MixtureTemplate();
  Patterning_Normalize();
}

int PatterningLayer::Patterning_Normalize() {
  Normalize(mixtures, ModelSlotsInUse());
  return kMixtures;
}

PatternMixture PatterningLayer::NormalizedMixture(int which, int highest) const {
  // One mixture at a time: the chain asks at every point and reads only the
  // mixtures that have a share.
  PatternMixture out = mixtures[which];
  NormalizeEntries(out, highest);
  // Needs the stored mixtures, since the share depends on all the others and not on the copy
  // alone.
  if (which == 0) out.incoherentFraction = FirstShare(mixtures, highest);
  return out;
}

const char* PatterningLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  std::snprintf(text, kShortDescriptionRoom, "%s",
                "Optical-System: General Mutli-Model Patterning");
  return text;
}

void PatterningLayer::ExtraFitParam(int i, double** address, const char** name) {
  const MixtureTemplateRow* rows = MixtureTemplate();
  for (int m = 0; m < kMixtures; ++m) {
    // The test for 0 keeps mixture 0, whose index 0 means none, from matching.
    if (rows[m].incoherentFit == i && i != 0) {
      *address = &mixtures[m].incoherentFraction;
      *name = rows[m].fitName;
      return;
    }
    for (int e = 0; e < kEntries; ++e) {
      // Index 99 finds mixture 4, entry 2, "cohfract4_2". An index without a match, such as 69,
      // leaves both outputs unwritten.
      if (rows[m].entries[e].fit == i) {
        *address = &mixtures[m].entries[e].coherentFraction;
        *name = rows[m].entries[e].fitName;
        return;
      }
    }
  }
}
