/*
 * Decides which sample types and which R&T data types the scan dialogs may offer. The sample type
 * list is shared state: it is built from a rule table, the attachments and the generator, and its
 * order gives the combo box entries, so it must be built before an index is looked up. Both
 * building and looking up can change the generator's sample type to one that is offered. The R&T
 * part keeps no state and filters table rows by the baseline or the detector.
 */
#include "hardware/measurement/procedures/dialogs/scan_type_lists.h"

#include <algorithm>

#include "core/shell_state.h"
#include "hardware/link/attachments.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/psg/psg_current.h"

// Indexed by sample type. The first column is the 1-based display position and must hold each
// number from 1 to kSampleTypeCount once, because DisplayOrder uses it as an index.
const SampleTypeRule SampleTypeRules[kSampleTypeCount] = {
    {1, 0, 0, 0, 0, 0, 0},   // 0 Isotropic Sample
    {3, 0, 0, 0, 0, 1, 0},   // 1
    {5, 0, 0, 1, 1, 1, 0},   // 2
    {4, 0, 0, 0, 1, 1, 0},   // 3
    {11, 0, 0, 0, 1, 1, 0},  // 4
    {2, 1, 0, 0, 0, 0, 0},   // 5
    {6, 0, 0, 1, 1, 1, 1},   // 6 Fixed-Pol Anisotropic
    {7, 0, 0, 0, 1, 1, 0},   // 7
    {8, 0, 1, 0, 0, 1, 0},   // 8
    {10, 0, 0, 0, 1, 1, 0},  // 9
    {9, 0, 0, 0, 0, 0, 0},   // 10
};

bool ScanTranslatorFitted() {
  Translator_Class* t = ActiveTranslator();
  return t != nullptr && t->IsPresent() != 0;
}

std::vector<int> SampleTypeList;
// Nonzero leaves out the types whose rule has notDynamicOrTranslator.
int SampleTypeListKind = 0;

namespace {

// The sample types in display order (the inverse of the positions).
std::vector<int> DisplayOrder() {
  // Type 4 has position 11, so order[10] is 4; the whole order is 0, 5, 1, 3, 2, 6, 7, 8, 10, 9,
  // 4.
  std::vector<int> order(kSampleTypeCount);
  for (int t = 0; t < kSampleTypeCount; ++t) order[SampleTypeRules[t].position - 1] = t;
  return order;
}

}  // namespace

void SampleTypeListBuild() {
  SampleTypeList.clear();
  PSG_Class* psg = CurrentPsg();
  if (psg == nullptr) return;
  // Hidden types are cut from the end of the display order: 2 drops types 9 and 4.
  const int hidden = std::clamp(ExtraMuellerTypesHidden.load(), 0, kSampleTypeCount);
  // A fitted retarder that is switched off counts as none.
  const bool retarder = psg->comppresent != 0 && psg->RetarderMode != 0;
  const std::vector<int> order = DisplayOrder();
  for (int i = 0; i < kSampleTypeCount - hidden; ++i) {
    const int t = order[static_cast<std::size_t>(i)];
    const SampleTypeRule& rule = SampleTypeRules[t];
    if (rule.needsRetarder != 0 && !retarder) continue;
    if (rule.needsRetarderWin != 0 && AttachWinMode() != 0 && !retarder) continue;
    if (psg->SampleTypeAvailable(t) == 0) continue;
    if (rule.notDynamicOrTranslator != 0 && SampleTypeListKind != 0) continue;
    SampleTypeList.push_back(t);
  }
  // Leaves the sample type alone and keeps front() below from being called on an empty list.
  if (SampleTypeList.empty()) return;
  if (std::find(SampleTypeList.begin(), SampleTypeList.end(), psg->SampleType) ==
      SampleTypeList.end())
    psg->SampleType = SampleTypeList.front();
}

// Not a pure lookup: a type missing from the list is replaced in the generator by the first entry,
// to match the 0 returned.
int SampleTypeListIndex(int sampleType) {
  const auto at = std::find(SampleTypeList.begin(), SampleTypeList.end(), sampleType);
  if (at != SampleTypeList.end()) return static_cast<int>(at - SampleTypeList.begin());
  if (PSG_Class* psg = CurrentPsg(); psg != nullptr && !SampleTypeList.empty())
    psg->SampleType = SampleTypeList.front();
  return 0;
}

bool RTRowOfferedForBaseline(int row, int baselineRow, int baselineAuxDet) {
  if (row < 0 || row >= kRTTypeCount || baselineRow < 0 || baselineRow >= kRTTypeCount)
    return false;
  const RTTypeRow& r = RTTypeTable[row];
  const RTTypeRow& b = RTTypeTable[baselineRow];
  if (baselineAuxDet != 0 && r.analyzer != 0) return false;
  // A row passes if the baseline's nPol covers its own. A row with nPol 1 and p set passes against
  // a baseline with nPol 2 and p set; a row with nPol 2 needs p or u in common there, as a shared
  // s is not enough.
  const int f = b.nPol;
  const bool pShared = r.p != 0 && b.p != 0, uShared = r.u != 0 && b.u != 0,
             sShared = r.s != 0 && b.s != 0;
  switch (r.nPol) {
    case 1: return f >= 3 || ((f == 1 || f == 2) && (pShared || uShared || sShared));
    case 2: return f == 4 || (f == 3 && r.x == 0) || (f == 2 && (pShared || uShared));
    case 3: return f >= 3;
    case 4: return f == 4;
    default: return false;
  }
}

std::vector<int> RTRowsOffered(bool dataOnly, int baselineRow, int baselineAuxDet,
                               int auxDetSelected) {
  // The result holds table rows in ascending order, not list positions. With dataOnly the baseline
  // decides and auxDetSelected is ignored; otherwise only the selected detector matters.
  std::vector<int> rows;
  for (int row = 0; row < kRTTypeCount; ++row) {
    if (dataOnly) {
      if (RTRowOfferedForBaseline(row, baselineRow, baselineAuxDet)) rows.push_back(row);
    } else if (!(auxDetSelected != 0 && RTTypeTable[row].analyzer != 0)) {
      rows.push_back(row);
    }
  }
  return rows;
}
