// What the scan settings dialogs offer to choose from: the ellipsometric
// sample types for the scan kind at hand (the sample types' constant
// tables, the generator's support and the extra Mueller-matrix types'
// switch), and the R&T data types a stored baseline can serve in a
// data-only run (by the rows' polarizer-state counts and polarizations).
#pragma once

#include <vector>

// A sample translator is fitted and present.
bool ScanTranslatorFitted();

// The scan kinds that exclude sample types.
inline constexpr int kScanKindDynamic = 1, kScanKindTranslator = 2;

// Per sample type (0..10): what the type needs and closes.
struct SampleTypeRule {
  int position;           // display position, 1-based
  int needsRetarder;      // retarder mode forced on
  int needsRetarderWin;   // the same when a window mode is active
  int noRetarder;         // retarder mode forced off
  int polarizerDisabled;  // the polarizer choice closed
  int zoneAverageDisabled;
  int notDynamicOrTranslator;
};
inline constexpr int kSampleTypeCount = 11;
extern const SampleTypeRule SampleTypeRules[kSampleTypeCount];

// The offered sample types, in display order.
extern std::vector<int> SampleTypeList;
// The scan kind (bits above) the list is built for; the ellipsometric
// dialog notes it when its options open.
extern int SampleTypeListKind;

// Fills SampleTypeList for SampleTypeListKind and keeps the current
// generator's sample type when offered, else makes it the first offered.
void SampleTypeListBuild();
// The position of the generator's sample type in the list; a type not in
// it becomes the first entry (position 0).
int SampleTypeListIndex(int sampleType);

// Whether R&T row `row` can be measured against a stored baseline of row
// `baselineRow` (the polarizer-state count of each and their p, s, u and x
// flags); analyzer rows are not when the baseline used the auxiliary
// detector.
bool RTRowOfferedForBaseline(int row, int baselineRow, int baselineAuxDet);
// The rows offered, in table order: against the stored baseline in a
// data-only run, else all but analyzer rows while the auxiliary detector
// is selected.
std::vector<int> RTRowsOffered(bool dataOnly, int baselineRow, int baselineAuxDet,
                               int auxDetSelected);
