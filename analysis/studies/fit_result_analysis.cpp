/*
 * Holds the settings of the repeated-fit analysis and moves them between the object, its dialog,
 * the settings file and the environment record. Both ways of loading end in ClampLoadedSettings,
 * so the limits are the same for either source. While the dialog is up, the wavelength range and
 * unit are edited in the program's own globals and not in the object. One main and one variant
 * instance are shared by the whole program, and the port installed at the end leads calls to them.
 */
#include "analysis/studies/fit_result_analysis.h"

#include "analysis/studies/mse_surface_study.h"
#include "analysis/studies/study_report.h"
#include "analysis/studies/uniqueness_study.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>

#include "core/capacity_hooks.h"
#include "core/dialog_helpers.h"
#include "core/dialog_utils.h"
#include "core/fit_studies_port.h"
#include "core/heapobj.h"
#include "core/log.h"
#include "core/settings_target.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/program_fit.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "platform/profile.h"

// The index is the unit number, as the combo box pairs these names with 0 to 6. The byte \xb5 is
// the micro sign in Latin-1.
const char* const kFitStudyUnitNames[7] = {"Ang", "nm", "eV", "\xb5m", "1/cm", "THz", "GHz"};

namespace {

constexpr int kUnitCombo = 1051;
constexpr int kLayerList = 1052;
constexpr int kSaveEnv = 1070;
const std::vector<int> kWvlModeIds = {1054, 1055};
// The position in the list is the mode: FitResultAnalysis_UpdateControls takes a checked 1061 as
// mode 1.
const std::vector<int> kFillModeIds = {1060, 1061, 1062};
const std::vector<int> kTargetIds = {1064, 1065};

}  // namespace

FitResultAnalysis::FitResultAnalysis() {
  template_name = "FIT_BOOTSTRAPANALYSIS_DLG";
  SetDefaults();
}

FitResultAnalysis::FitResultAnalysis(const FitResultAnalysis& other) : BaseDialog_Class(other) {
  CopyFields(other);
}

FitResultAnalysis& FitResultAnalysis::operator=(const FitResultAnalysis& other) {
  if (this == &other) return *this;
  BaseDialog_Class::operator=(other);
  template_name = other.template_name;
  CopyFields(other);
  return *this;
}

FitResultAnalysis::~FitResultAnalysis() = default;

// Serves both the copy constructor and the assignment. The list is kept by hand, so a new field
// has to be added here or copies will miss it.
void FitResultAnalysis::CopyFields(const FitResultAnalysis& o) {
  savedSets = o.savedSets;
  dataBlocks = o.dataBlocks;
  fitRecords = o.fitRecords;
  parmEntries = o.parmEntries;
  parmSummary = o.parmSummary;
  refCorrelation = o.refCorrelation;
  fitCorrelation = o.fitCorrelation;
  runCount = o.runCount;
  refitAtStart = o.refitAtStart;
  repeats = o.repeats;
  maxFitIterations = o.maxFitIterations;
  tabulateAll = o.tabulateAll;
  correlationAnalysis = o.correlationAnalysis;
  analysisName = o.analysisName;
  fillModeLabel = o.fillModeLabel;
  saveEnvFiles = o.saveEnvFiles;
  debugPanel = o.debugPanel;
  debugDumps = o.debugDumps;
  fillMode = o.fillMode;
  refillPercent = o.refillPercent;
  refillPercentNoReplace = o.refillPercentNoReplace;
  modifyTarget = o.modifyTarget;
  noisePercent = o.noisePercent;
  optConstGraph = o.optConstGraph;
  optConstTable = o.optConstTable;
  optConstDeviations = o.optConstDeviations;
  analysisLayers = o.analysisLayers;
  layerSelection = o.layerSelection;
  wvlMode = o.wvlMode;
  wvlStart = o.wvlStart;
  wvlEnd = o.wvlEnd;
  wvlStep = o.wvlStep;
  wvlUnit = o.wvlUnit;
  dataPointStats = o.dataPointStats;
  rescaled = o.rescaled;
  wvlList = o.wvlList;
}

// The negative maxFitIterations, wvlStart, wvlEnd and wvlUnit mean not chosen yet;
// BaseDialog_InitDisplay replaces them with the program's current values. The work data, the layer
// selection and the labels are not touched.
void FitResultAnalysis::SetDefaults() {
  runCount = 0;
  refitAtStart = 1;
  repeats = 5;
  maxFitIterations = -1;
  tabulateAll = 0;
  correlationAnalysis = 0;
  saveEnvFiles = 0;
  debugPanel = 0;
  debugDumps = 0;
  fillMode = 0;
  refillPercent = 100.0;
  refillPercentNoReplace = 50.0;
  modifyTarget = 0;
  noisePercent = 100.0;
  optConstGraph = 0;
  optConstTable = 0;
  optConstDeviations = 1.0;
  wvlMode = 0;
  wvlStart = -1.0;
  wvlEnd = -1.0;
  wvlStep = 1.0;
  wvlUnit = -1;
  dataPointStats = RunningStats_Class{};
  rescaled = 0;
}

// Gives up the work data and keeps the settings. The saved sets go too, so DataPost_Restore has to
// run first or the measured points cannot be brought back.
void FitResultAnalysis::FreeWorkData() {
  std::vector<FitStudyParmEntry>().swap(parmEntries);
  std::vector<FitStudyFitRecord>().swap(fitRecords);
  std::vector<std::vector<DataPoint>>().swap(savedSets);
  std::vector<FitStudyDataBlock>().swap(dataBlocks);
  std::vector<std::pair<double, double>>().swap(parmSummary);
  refCorrelation.Matrix2D_Clear();
  fitCorrelation.Matrix2D_Clear();
  std::vector<FitStudyLayerEntry>().swap(analysisLayers);
}

// ---- Dialog ----

void FitResultAnalysis::BuildAnalysisLayers() {
  analysisLayers.clear();
  const int slots = ModelSlotsInUse();
  for (int s = 0; s < slots; ++s) {
    const Model& m = Models[s];
    if (m.layerCount < 1 || m.layers == nullptr) continue;
    // Layers behind the model have negative indices, so m.layers must point past backCount entries
    // of its array.
    for (int i = -m.backCount; i < m.layerCount; ++i) {
      LayerBase* layer = m.layers[i];
      if (layer == nullptr || layer->SpecialLayerClass() != 0 || layer->AnisotropyCount() != 0)
        continue;
      FitStudyLayerEntry e;
      e.slot = s;
      e.layerIndex = i;
      e.layer = layer;
      // Layer 3 of the first slot is labelled "3: " and its name, that of the second slot "3-2: ",
      // with the slot counted from 1.
      e.label =
          (s == 0 ? StrPrintf("%d: ", i) : StrPrintf("%d-%d: ", i, s + 1)) + layer->LayerName();
      // Asks for about a twentieth more room at a time: a full list of 40 entries reserves 43. The
      // + 1 lets an empty or short list grow at all.
      if (analysisLayers.size() == analysisLayers.capacity())
        analysisLayers.reserve(analysisLayers.size() + analysisLayers.size() / 20 + 1);
      analysisLayers.push_back(std::move(e));
    }
  }
}

int FitResultAnalysis::BaseDialog_InitDisplay() {
  if (maxFitIterations < 0) maxFitIterations = ProgramFitProblem().defaults.maxIterations;
  // One unusable value replaces all four, because the range only has a meaning together with its
  // unit.
  if (wvlStart < 0.0 || wvlEnd < 0.0 || wvlUnit < 0 || wvlUnit > 6) {
    wvlStart = WvlStart;
    wvlEnd = WvlEnd;
    wvlStep = WvlBy;
    wvlUnit = SpectralUnit;
  }
  // The dialog edits the program's range and unit themselves.
  WvlStart = wvlStart;
  WvlEnd = wvlEnd;
  WvlBy = wvlStep;
  // Set directly, without SpectralUnitSwitch, since the range just stored already belongs to this
  // unit.
  SpectralUnit = wvlUnit;
  BuildAnalysisLayers();
  std::vector<std::string> labels;
  std::vector<int> values;
  for (std::size_t i = 0; i < analysisLayers.size(); ++i) {
    labels.push_back(analysisLayers[i].label);
    // A layer's value is its position in analysisLayers, so layerSelection fits only a list built
    // from the same models.
    values.push_back(static_cast<int>(i));
  }
  DlgItemContainer_Class& c = items;
  c.DlgItemContainer_Clear();
  c.DlgItemContainer_AddDouble(&WvlStart, 64, WvlStart);
  c.DlgItemContainer_AddDouble(&WvlEnd, 1049, WvlEnd);
  c.DlgItemContainer_AddDouble(&WvlBy, 1050, WvlBy);
  c.DlgItemContainer_AddComboBox(
      &SpectralUnit, kUnitCombo,
      std::vector<std::string>(kFitStudyUnitNames, kFitStudyUnitNames + 7), {0, 1, 2, 3, 4, 5, 6},
      SpectralUnit);
  c.DlgItemContainer_AddListBoxMulti(&layerSelection, kLayerList, labels, values, layerSelection);
  DlgAddIndexedList(c, &wvlMode, kWvlModeIds);
  c.DlgItemContainer_AddCheck(&optConstGraph, 3003, optConstGraph);
  c.DlgItemContainer_AddCheck(&optConstTable, 3004, optConstTable);
  c.DlgItemContainer_AddCheck(&tabulateAll, 1056, tabulateAll);
  c.DlgItemContainer_AddCheck(&correlationAnalysis, 1057, correlationAnalysis);
  c.DlgItemContainer_AddDouble(&refillPercent, 1048, refillPercent);
  c.DlgItemContainer_AddDouble(&refillPercentNoReplace, 1063, refillPercentNoReplace);
  c.DlgItemContainer_AddDouble(&noisePercent, 1066, noisePercent);
  DlgAddIndexedList(c, &fillMode, kFillModeIds);
  DlgAddIndexedList(c, &modifyTarget, kTargetIds);
  c.DlgItemContainer_AddCheck(&saveEnvFiles, kSaveEnv, saveEnvFiles);
  c.DlgItemContainer_AddCheck(&refitAtStart, 1045, refitAtStart);
  c.DlgItemContainer_AddInt(&repeats, 1047, repeats);
  c.DlgItemContainer_AddInt(&maxFitIterations, 1046, maxFitIterations);
  c.DlgItemContainer_AttachAll();
  CenterWindow(window);
  BaseDialog_Class::BaseDialog_InitDisplay();
  // Reads the check states of the controls, so it has to follow the attaching of the items.
  FitResultAnalysis_UpdateControls();
  return 1;
}

// Goes by what the controls show now, not by the fields, so the display follows a click before any
// setting is stored. With no fill mode checked, mode 0 counts as chosen.
void FitResultAnalysis::FitResultAnalysis_UpdateControls() {
  int mode = 0;
  for (int k = 0; k < 3; ++k)
    if (DlgIsChecked(kFillModeIds[static_cast<std::size_t>(k)]) != 0) mode = k;
  DlgEnableItem(1048, mode == 0);
  DlgEnableItem(1068, mode == 0);
  DlgEnableItem(1063, mode == 1);
  DlgEnableItem(1069, mode == 1);
  for (int id : {1066, 1064, 1065, 1067}) DlgEnableItem(id, mode == 2);
  const bool layers = !analysisLayers.empty();
  for (int id : {1053, 3003, 3004, kLayerList}) DlgEnableItem(id, layers);
  // The conditions nest: without layers nothing below is enabled, and the range fields need an
  // output checked as well as button 1055.
  const bool chosen = layers && (DlgIsChecked(3003) != 0 || DlgIsChecked(3004) != 0);
  DlgEnableItem(1054, chosen);
  DlgEnableItem(1055, chosen);
  const bool range = chosen && DlgIsChecked(1055) != 0;
  for (int id : {64, 1049, 1050, kUnitCombo, 112, 118, 120}) DlgEnableItem(id, range);
  DlgShowEnableItem(kSaveEnv, debugPanel != 0);
}

int FitResultAnalysis::DialogProcess(int id, int notification) {
  if (id == kUnitCombo && notification == 9) {
    const int unit = items.DlgItemContainer_ReadInt(&SpectralUnit);
    // The same unit or one outside 0 to 6 changes nothing, yet the message counts as handled.
    if (unit == SpectralUnit || unit < 0 || unit > 6) return 1;
    // Needs the old unit, so it must run before SpectralUnit is overwritten. The three range
    // fields are then refilled from the globals.
    SpectralUnitSwitch(SpectralUnit, unit);
    SpectralUnit = unit;
    items.DlgItemContainer_SetDouble(&WvlStart, WvlStart);
    items.DlgItemContainer_SetDouble(&WvlEnd, WvlEnd);
    items.DlgItemContainer_SetDouble(&WvlBy, WvlBy);
    FitResultAnalysis_UpdateControls();
    return 1;
  }
  if (notification == 0) {
    switch (id) {
      case 1054:
      case 1055:
      case 1060:
      case 1061:
      case 1062:
      case 1064:
      case 1065:
      case 3003:
      case 3004: FitResultAnalysis_UpdateControls(); return 1;
      default: break;
    }
  }
  return 0;
}

// ---- Settings file and environment record ----

void FitResultAnalysis::ClampLoadedSettings(int previousUnit) {
  // The value -1 passes, as it stands for a unit not chosen yet. Anything else outside 0 to 6
  // gives way to the unit held before loading.
  if (wvlUnit < -1 || wvlUnit > 6) {
    LogMessageS(StrPrintf("Monte Carlo settings: wavelength unit %d refused", wvlUnit));
    wvlUnit = previousUnit;
  }
  repeats = std::clamp(repeats, 2, 10000);
  fillMode = std::clamp(fillMode, 0, 2);
  refillPercent = std::clamp(refillPercent, 0.0, 100.0);
  refillPercentNoReplace = std::clamp(refillPercentNoReplace, 0.0, 50.0);
  // Only a NaN differs from itself. std::clamp hands it through, because both of its comparisons
  // are false, so it is caught here and replaced by the default.
  if (!(refillPercent == refillPercent)) refillPercent = 100.0;
  if (!(refillPercentNoReplace == refillPercentNoReplace)) refillPercentNoReplace = 50.0;
}

// Direction 0 reads, any other value writes. Both sides use the same word order, with runCount
// first and optConstDeviations as word 18, so a new setting belongs at the end of both. The layer
// selection is not part of the line; only the environment record carries it.
int FitResultAnalysis::FitResultAnalysis_ProfileRW(int direction, const std::string& file) {
  if (direction == 0) {
    debugPanel = 0;
    debugDumps = 0;
    // Read only: the key is never written.
    const std::string debug =
        platform::ProfileGet("FitStudies", "MonteCarloDebug", "", SettingsFilePath);
    // A lone "1" turns on the panel and leaves the dumps off.
    if (std::sscanf(debug.c_str(), "%d %d", &debugPanel, &debugDumps) < 2) debugDumps = 0;
    std::istringstream in(platform::ProfileGet("FitStudies", "MonteCarlo", "", file, 2001));
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) return 0;
    runCount = std::atoi(w[0].c_str());
    if (w.size() < 2 || runCount <= 0) return 0;
    // The stored count only shows that the line is valid; loaded settings start with no run made.
    runCount = 0;
    const int previousUnit = wvlUnit;
    auto i = [&](std::size_t k, std::int32_t& v) {
      // A word missing from a shorter line leaves its field as it was.
      if (k < w.size()) v = std::atoi(w[k].c_str());
    };
    auto d = [&](std::size_t k, double& v) {
      if (k < w.size()) v = std::atof(w[k].c_str());
    };
    i(1, repeats);
    i(2, refitAtStart);
    i(3, tabulateAll);
    i(4, correlationAnalysis);
    i(5, maxFitIterations);
    i(6, wvlMode);
    i(7, wvlUnit);
    d(8, wvlStart);
    d(9, wvlEnd);
    d(10, wvlStep);
    i(11, fillMode);
    d(12, refillPercent);
    d(13, refillPercentNoReplace);
    i(14, modifyTarget);
    d(15, noisePercent);
    i(16, optConstGraph);
    i(17, optConstTable);
    d(18, optConstDeviations);
    ClampLoadedSettings(previousUnit);
    return 0;
  }
  // Before the first run nothing is written, so a line already in the file stays.
  if (runCount <= 0) return 0;
  // The text rounds: a refill of 33.333 percent comes back as 33.33, and the range keeps six
  // significant digits.
  const std::string line =
      StrPrintf("%d %d %d %d %d %d", runCount, repeats, refitAtStart, tabulateAll,
                correlationAnalysis, maxFitIterations) +
      StrPrintf(" %d %d %.6g %.6g %.6g", wvlMode, wvlUnit, wvlStart, wvlEnd, wvlStep) +
      StrPrintf(" %d %.2f %.2f", fillMode, refillPercent, refillPercentNoReplace) +
      StrPrintf(" %d %.2f", modifyTarget, noisePercent) +
      StrPrintf(" %d %d %.2f", optConstGraph, optConstTable, optConstDeviations);
  platform::ProfileWriteString("FitStudies", "MonteCarlo", line.c_str(), file);
  return 0;
}

// The same calls read and write, so their order is the layout of the record. The locals start with
// the current settings, which is what a write sends out.
int FitResultAnalysis::FitResultAnalysis_EnvRW() {
  // Read into a copy first, so a short or damaged record changes nothing.
  std::int32_t count = runCount;
  EnvFileIOInts(&count, 1);
  if (!EnvOk()) return 0;
  // A record without runs consists of the count alone, so both directions stop here.
  if (count <= 0) {
    runCount = count;
    return 0;
  }
  std::int32_t ints[7] = {repeats,          refitAtStart, tabulateAll, correlationAnalysis,
                          maxFitIterations, wvlMode,      wvlUnit};
  double range[3] = {wvlStart, wvlEnd, wvlStep};
  std::int32_t mode = fillMode;
  double refill[2] = {refillPercent, refillPercentNoReplace};
  std::int32_t target = modifyTarget;
  double noise = noisePercent;
  std::int32_t flags[2] = {optConstGraph, optConstTable};
  double deviations = optConstDeviations;
  std::vector<std::int32_t> selection = layerSelection;
  EnvFileIOInts(ints, 7);
  EnvFileIODoubles(range, 3);
  EnvFileIOInts(&mode, 1);
  EnvFileIODoubles(refill, 2);
  EnvFileIOInts(&target, 1);
  EnvFileIODoubles(&noise, 1);
  EnvFileIOInts(flags, 2);
  EnvFileIODoubles(&deviations, 1);
  EnvFileIOIntVector(&selection);
  // Past this point only a complete read goes on; after a write or a failure the members stay as
  // they were. Unlike the settings file, the record also brings back runCount.
  if (!EnvOk() || EnvDirection != 0) return 0;
  const int previousUnit = wvlUnit;
  runCount = count;
  repeats = ints[0];
  refitAtStart = ints[1];
  tabulateAll = ints[2];
  correlationAnalysis = ints[3];
  maxFitIterations = ints[4];
  wvlMode = ints[5];
  wvlUnit = ints[6];
  wvlStart = range[0];
  wvlEnd = range[1];
  wvlStep = range[2];
  fillMode = mode;
  refillPercent = refill[0];
  refillPercentNoReplace = refill[1];
  modifyTarget = target;
  noisePercent = noise;
  optConstGraph = flags[0];
  optConstTable = flags[1];
  optConstDeviations = deviations;
  layerSelection.swap(selection);
  ClampLoadedSettings(previousUnit);
  return 0;
}

// ---- The variant ----

OlvanFitResultAnalysis::OlvanFitResultAnalysis() {
  template_name = "FIT_OLVAN_BOOTSTRAPANALYSIS_DLG";
  SetDefaults();
}

int OlvanFitResultAnalysis::FitResultAnalysis_Run(int type) {
  const int result = FitResultAnalysis::FitResultAnalysis_Run(type);
  // Hands the variant's settings and results to the main instance, because ExchangeEnvironment
  // reads and writes the environment record through that one.
  if (FitResultAnalysis* main = FitResultAnalysisDlg_Get()) *main = *this;
  return result;
}

// ---- Instances and the port ----

namespace {

// A static inside a function is built at the first call, so no other file's static initialisation
// can find it unbuilt.
zkp::heapobj<FitResultAnalysis>& MainHandle() {
  static zkp::heapobj<FitResultAnalysis> h;
  return h;
}
zkp::heapobj<OlvanFitResultAnalysis>& VariantHandle() {
  static zkp::heapobj<OlvanFitResultAnalysis> h;
  return h;
}

class FitStudiesOwner final : public FitStudiesPort {
 public:
  int RepeatedFitAnalysis(int variant, int type) override {
    FitResultAnalysis* a = variant != 0
                               ? static_cast<FitResultAnalysis*>(OlvanFitResultAnalysisDlg_Get())
                               : FitResultAnalysisDlg_Get();
    // Without an instance no analysis runs and the caller gets 32.
    return a != nullptr ? a->FitResultAnalysis_Run(type) : 32;
  }
  int RunStudy(int command) override { return StudyCommand(command); }
  bool ExchangeEnvironment(FitStudyRecord record) override {
    switch (record) {
      case FitStudyRecord::kUniqueness: UniquenessStudy.UniquenessStudy_EnvRW(); return true;
      case FitStudyRecord::kMseSurface: {
        MseSurfaceStudy* s = MseSurfaceDlg_Get();
        if (s == nullptr) return false;
        s->MseSurfaceStudy_EnvRW();
        return true;
      }
      // Every other record kind goes to the main instance, never to the variant. A false result
      // means that no instance was there and nothing was read or written.
      default: {
        FitResultAnalysis* a = FitResultAnalysisDlg_Get();
        if (a == nullptr) return false;
        a->FitResultAnalysis_EnvRW();
        return true;
      }
    }
  }
};

}  // namespace

FitResultAnalysis* FitResultAnalysisDlg_Get() { return StudyInstanceOf(MainHandle()); }
OlvanFitResultAnalysis* OlvanFitResultAnalysisDlg_Get() { return StudyInstanceOf(VariantHandle()); }

void InstallFitStudiesPort() {
  // Static, because the port is given its address and it must outlive this call.
  static FitStudiesOwner owner;
  ports::RegisterFitStudies(&owner);
  // With runCount at 0 the main analysis writes no settings line, and its environment record
  // shrinks to the count. The instances are looked up when the hook runs, not when it is
  // installed.
  GetCapacityHooks().mark_studies_empty = [] {
    if (FitResultAnalysis* a = FitResultAnalysisDlg_Get()) a->runCount = 0;
    if (MseSurfaceResearchStudy* s = MseSurfaceResearchDlg_Get()) s->runCount = 0;
    UniquenessRunCount = 0;
  };
}

void FitResultAnalysis_ResetForTests() {
  // Assigns fresh defaults into the existing object instead of replacing it, so pointers handed
  // out earlier stay valid.
  if (FitResultAnalysis* a = MainHandle().peek()) *a = FitResultAnalysis();
  if (OlvanFitResultAnalysis* v = VariantHandle().peek()) *v = OlvanFitResultAnalysis();
}
