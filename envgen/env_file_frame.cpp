/*
 * Saves the whole working state to a binary environment file and loads it back. One set of section
 * functions serves both directions: EnvDirection decides whether a transfer reads or writes, so
 * the order of calls in ExchangeBody is the file format. EnvLoadSave finds the path and hands it
 * to Save or Load. Load checks the header, writes the present state to memory, reads the body, and
 * puts the old state back if the body fails. Stream, direction, progress mark and error mark are
 * shared state set up by EnvExchange_Begin, which must run before any section.
 */
#include "envgen/env_file_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fit_studies_port.h"
#include "core/averaging_windows.h"
#include "core/graph_port.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/shell_port.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/window_port.h"
#include "data/env_file.h"
#include "envgen/gen_data.h"
#include "data/method_line.h"
#include "data/range_settings.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_represent.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "layers/dispersion/time_parm_functions.h"
#include "model/layer_companions.h"
#include "model/env_file_model.h"
#include "model/filedlg.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/optics/model_options.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "fit/regression/fit_program_settings.h"

// Sections transfer straight through this record, so values the program does not otherwise hold
// are written back by a later save as they were read.
EnvKeptState EnvKept;
std::string EnvCurrentName;

namespace {

// Each caller passes its own static flag, which gives one message per feature and run.
void LogOnce(bool& done, const char* what) {
  if (done) return;
  done = true;
  LogMessageS(StrPrintf("Environment file: %s not built yet, skipped", what));
}

EnvShellLink g_defaultShell;
EnvShellLink* g_shell = &g_defaultShell;

}  // namespace

// Leaves both arguments untouched, so a save without a linked shell writes the layout kept from
// the last load.
bool EnvShellLink::GetLayout(std::int32_t*, std::int32_t*) {
  static bool logged = false;
  LogOnce(logged, "the window layout");
  return false;
}
void EnvShellLink::SetLayout(const std::int32_t*, bool) {}
void EnvShellLink::Activate(int) {}
void EnvShellLink::ShowName(const std::string&) {}

// The link is not owned: it must outlive its use here or be replaced with null, which brings the
// default back.
void SetEnvShellLink(EnvShellLink* link) { g_shell = link != nullptr ? link : &g_defaultShell; }
EnvShellLink& EnvShell() { return *g_shell; }

namespace {

constexpr int kMaxPagesInFile = 5;
constexpr int kBaseSlots = 10;
// Upper limit for a channel-table length read from a file, so that a damaged value cannot cause a
// huge skip.
constexpr std::int32_t kMaxChannelLength = 1 << 20;
// Any non-null pointer keeps the wavelength-list rebuild from asking.
const int kQuietList = 1;

// kQuiet is an older file that ends early and counts as a success. kError goes with a latched
// error mark. kRefused means the file's memory limits cannot be met and the message has already
// been shown.
enum class BodyEnd { kComplete, kQuiet, kError, kRefused };

bool Reading() { return EnvDirection == 0; }
bool Remote() { return DDE_mode.load() != 0; }

// Names the place in the file being worked on, so it must be set before the transfer it describes.
// The mark latched by an error is the number shown to the user, such as 24.3 for a bad page
// number.
void Mark(double m) { EnvProgressMark = m; }

// Keeps the bit pattern: 0xffffffff becomes -1 in the file's signed integers.
std::int32_t Magic(std::uint32_t m) { return static_cast<std::int32_t>(m); }

// Slots the fit can reach ("NumPages" x 10).
int AccessibleSlots() { return std::clamp(ModelPagesConfigured, 1, kMaxPagesInFile) * kBaseSlots; }

// Reading: true when the file has no byte left (an older file ends here).
bool AtFileEnd() {
  // Peeks one byte and puts it back, so the following section still starts at the right place.
  if (!Reading() || EnvStream == nullptr) return false;
  const int c = std::fgetc(EnvStream);
  if (c == EOF) return true;
  std::ungetc(c, EnvStream);
  return false;
}

// A block's four begin markers. Reading: a missing or different marker is
// the quiet end of an older file (nothing latched).
bool BlockBegin(double mark, std::uint32_t third, std::uint32_t fourth) {
  Mark(mark);
  std::int32_t want[4] = {0, 1, Magic(third), Magic(fourth)};
  if (!Reading()) {
    EnvFileIOInts(want, 4);
    return EnvOk();
  }
  std::int32_t got[4] = {};
  // Putting the old error mark back keeps a short read here from counting as damage.
  const double keep = EnvErrorMark;
  const int n = EnvFileIOInts(got, 4);
  EnvErrorMark = keep;
  // On false the marker bytes may already be consumed, so the caller must end the body and not try
  // another block.
  return n == 4 && std::equal(got, got + 4, want);
}

// A block's four end markers: a mismatch is an error at that marker's mark.
void BlockEnd(double mark, std::uint32_t third, std::uint32_t fourth) {
  const std::int32_t want[4] = {0, 1, Magic(third), Magic(fourth)};
  // Checks one marker at a time so that the error number tells which one differs: a block ending
  // at 33.01 uses 33.01 to 33.04.
  for (int k = 0; k < 4 && EnvOk(); ++k) {
    Mark(mark + 0.01 * k);
    std::int32_t v = want[k];
    EnvFileIOInts(&v, 1);
    if (Reading() && EnvOk() && v != want[k]) EnvLatchError();
  }
}

template <class Fn>
void EachLayerOf(int slot, Fn fn) {
  Model& m = Models[slot];
  if (m.layers == nullptr) return;
  // Layers behind the model have negative indices: backCount 2 and layerCount 3 visit -2 to 2.
  // Empty places are skipped and the walk stops at the first error.
  for (int i = -m.backCount; i < m.layerCount && EnvOk(); ++i) {
    LayerBase* layer = Model_Layer(m, i);
    if (layer != nullptr) fn(layer);
  }
}

template <class Fn>
void EachLayerBelow(int slots, Fn fn) {
  for (int s = 0; s < slots && EnvOk(); ++s) EachLayerOf(s, fn);
}

// ---- sections ----------------------------------------------------------

BodyEnd MemoryLimits() {
  // Must run before the other sections, since they read into the arrays sized here. Writing just
  // records the present capacities.
  Mark(2.0);
  std::int32_t limits[4] = {DataPointCapacity.load(), LayerCapacity.load(),
                            FitParmCapacity.load(), WvlCapacity.load()};
  EnvFileIOInts(limits, 4);
  if (!EnvOk() || !Reading()) return EnvOk() ? BodyEnd::kComplete : BodyEnd::kError;
  const CapacityLimits* lim[4] = {&DataPointLimits, &LayerLimits, &FitParmLimits, &WvlLimits};
  bool tooMuch = false;
  // All four limits are tested before any array grows, so a file that asks for too much changes no
  // capacity.
  for (int k = 0; k < 4; ++k) tooMuch = tooMuch || limits[k] > lim[k]->abs_max;
  if (tooMuch) {
    ShowErrorBoxS(StrPrintf(
        "Enivornment requesting too much memory.\ndata=%d(%d), layers=%d(%d), fitparms=%d(%d), "
        "wvls=%d(%d)",
        limits[0], lim[0]->abs_max, limits[1], lim[1]->abs_max, limits[2], lim[2]->abs_max,
        limits[3], lim[3]->abs_max));
    return BodyEnd::kRefused;
  }
  // The arrays grow to the file's limits and never shrink: the working
  // state read into them must fit, and what is loaded stays.
  int (*grow[4])(int) = {GrowDataPointCapacity, GrowLayerCapacity, GrowFitParmCapacity,
                         GrowWavelengthCapacity};
  std::atomic<int>* now[4] = {&DataPointCapacity, &LayerCapacity, &FitParmCapacity, &WvlCapacity};
  for (int k = 0; k < 4; ++k) {
    // A limit below 1 is refused as damaged. If a later array cannot grow, the earlier ones keep
    // their new size.
    if (limits[k] < 1 || (limits[k] > now[k]->load() && grow[k](limits[k]) == 0)) {
      ShowErrorBox("Problem reconfiguring memory.  Unable to load envionment.");
      return BodyEnd::kRefused;
    }
  }
  return BodyEnd::kComplete;
}

void WindowLayout(const std::string& name, bool quiet) {
  Mark(3.0);
  // An empty name, as used for the memory snapshot, leaves the current name alone.
  if (!name.empty() && !quiet) {
    EnvCurrentName = name;
    EnvShell().ShowName(name);
  }
  if (!Reading() && !quiet) EnvShell().GetLayout(EnvKept.windows, &EnvKept.activeWindow);
  // Transferred whether or not the shell takes part, because the following sections depend on the
  // stream position.
  EnvFileIOInts(EnvKept.windows, 36);
  if (Reading() && EnvOk() && !quiet) EnvShell().SetLayout(EnvKept.windows, Remote());
}

void UnitsAndRanges(bool quiet) {
  Mark(4.0);
  // When writing, the value was fetched by WindowLayout just before, so the two sections must stay
  // in this order.
  EnvFileIOInts(&EnvKept.activeWindow, 1);
  if (EnvOk() && !quiet && !Remote()) EnvShell().Activate(EnvKept.activeWindow);
  // Units and ranges go through locals and are taken over once all of them have been read, so a
  // short file does not leave a mixture.
  int units[3] = {ThicknessUnit, SpectralUnit, OptConstForm};
  for (int& u : units) EnvFileIOInt(&u);
  EnvFileIOBytes(EnvKept.graphFont, sizeof EnvKept.graphFont);
  // The bytes come from a file and may lack a terminator.
  EnvKept.graphFont[sizeof EnvKept.graphFont - 1] = '\0';
  double ranges[6] = {WvlStart, WvlEnd, WvlBy, AngStart, AngEnd, AngBy};
  EnvFileIODoubles(ranges, 6);
  if (Reading() && EnvOk()) {
    // Values outside the range are pulled to its edge: a spectral unit of 9 becomes 6.
    ThicknessUnit = std::clamp(units[0], 0, 2);
    SpectralUnit = std::clamp(units[1], 0, 6);
    OptConstForm = units[2] != 0 ? 1 : 0;
    WvlStart = ranges[0], WvlEnd = ranges[1], WvlBy = ranges[2];
    AngStart = ranges[3], AngEnd = ranges[4], AngBy = ranges[5];
  }
}

void SlotDataSets(int slot, bool reserved) {
  EnvFileIODataSets(EnvDirection, slot);
  // The first ten slots are followed by a reserved area of zeros; the slots of later pages have
  // none. It must be transferred even though its content is dropped.
  if (!reserved || !EnvOk()) return;
  std::int32_t ints[20] = {};
  double doubles[20] = {};
  static char bytes[1000];
  // The buffer is static and still holds what the last read put there; without clearing, a later
  // save would write those bytes.
  std::memset(bytes, 0, sizeof bytes);
  EnvFileIOInts(ints, 20);
  EnvFileIODoubles(doubles, 20);
  EnvFileIOBytes(bytes, 1000);
}

void SlotModel(int slot) {
  // Moves the current model along with the slot. Callers that must not disturb it save the index
  // and put it back.
  CurrentModelIndex = slot;
  EnvFileIOModel(&Models[slot], EnvDirection);
  if (EnvOk()) EnvFileIOModelHeader(&Models[slot].multiModel, EnvDirection);
}

void FtStoreSection();

// Reading: a count of 40-byte entries must fit the fit-parameter capacity
// (which grows when it can) and the list's arrays.
bool FitCountAcceptable(std::int32_t n) {
  // The entries are stored by index without further checks, so a count must pass here first:
  // range, then capacity, then the list's own arrays.
  if (!Reading()) return true;
  if (n < 0 || n > FitParmLimits.abs_max) return false;
  if (n > FitParmCapacity.load() && GrowFitParmCapacity(n) == 0) return false;
  if (n > FitParmList.capacity &&
      !FitParmList_Allocate(FitParmList, std::max(n, FitParmCapacity.load())))
    return false;
  return true;
}

// One list entry: its ten 4-byte fields in order.
void FitParmEntryIO(FitParm& e) {
  // Transferred field by field, so the file does not depend on padding or member order in the
  // struct. This order must not change.
  EnvFileIOInts(&e.layerIndex, 1);
  EnvFileIOInts(&e.modelIndex, 1);
  EnvFileIOInts(&e.parmIndex, 1);
  EnvFileIOInts(&e.coupling, 1);
  EnvFileIOInts(&e.globalGuesses, 1);
  EnvFileIOFloats(&e.lowerBound, 1);
  EnvFileIOFloats(&e.upperBound, 1);
  EnvFileIOFloats(&e.couplingFactor, 1);
  EnvFileIOFloats(&e.step, 1);
  EnvFileIOInts(&e.kind, 1);
}

// The selection flags of the first n expanded parameters.
void SelectionFlags(int n) {
  FitParmSet& parms = ProgramFitProblem().parms;
  // Exactly n flags are transferred even when there are fewer records. With n = 5 and 3 records
  // the last two are written as 1, and on reading they are dropped.
  for (int k = 0; k < n && EnvOk(); ++k) {
    std::uint8_t flag = k < static_cast<int>(parms.records.size()) ? parms.records[k].selected : 1;
    EnvFileIOBytes(&flag, 1);
    if (Reading() && k < static_cast<int>(parms.records.size())) parms.records[k].selected = flag;
  }
}

// Reading replaces the list by the entries of the file, without functions
// of time (block 31 links them again).
void FitEntries(std::int32_t n, const std::vector<int>& written) {
  if (Reading()) {
    FitStateInvalidate();
    FitParmList.count = 0;
    // The count follows each stored entry, so if an error stops the loop the list contains no
    // entry that was not set.
    for (int k = 0; k < n && EnvOk(); ++k) {
      FitParm e{};
      FitParmEntryIO(e);
      FitParmList.entries[k] = e;
      FitParmList.ftLink[k] = -1;
      FitParmList.count = k + 1;
    }
    return;
  }
  for (int k : written) FitParmEntryIO(FitParmList.entries[k]);
}

void FitListFirstForm() {
  Mark(7.0);
  // This form holds only kinds up to 7: kinds 3, 9, 5 give indices 0 and 2 and a count of 2. Block
  // 31 later carries the complete list, which replaces this one on reading.
  std::vector<int> written;
  for (int k = 0; k < FitParmList.count; ++k)
    if (FitParmList.entries[k].kind <= 7) written.push_back(k);
  // On reading the file's count overwrites this one, and the index list is not used.
  std::int32_t n = static_cast<std::int32_t>(written.size());
  EnvFileIOInts(&n, 1);
  if (!EnvOk()) return;
  if (!FitCountAcceptable(n)) {
    EnvLatchError();
    return;
  }
  Mark(7.01);
  FitEntries(n, written);
  Mark(7.02);
  EnvFileIOInt(&ProgramFitProblem().defaults.notAllParms);
  SelectionFlags(n);
  Mark(7.03);
}

void FitListFull() {
  // Entries come first, because reading them resets every link to -1; then the links and kinds,
  // and last the functions of time.
  Mark(31.01);
  std::vector<int> written;
  for (int k = 0; k < FitParmList.count; ++k) written.push_back(k);
  std::int32_t n = static_cast<std::int32_t>(written.size());
  EnvFileIOInts(&n, 1);
  if (!EnvOk()) return;
  if (!FitCountAcceptable(n)) {
    EnvLatchError();
    return;
  }
  Mark(31.02);
  FitEntries(n, written);
  Mark(31.03);
  EnvFileIOInt(&ProgramFitProblem().defaults.notAllParms);
  SelectionFlags(n);
  for (int k = 0; k < n && EnvOk(); ++k) {
    Mark(31.1 + 0.001 * k);
    EnvFileIOInt(&FitParmList.ftLink[k]);
    EnvFileIOInts(&FitParmList.entries[k].kind, 1);
  }
  if (EnvOk()) FtStoreSection();
}

void FitSettings() {
  Mark(7.03);
  // Covers the first ten slots; the page section's part repeats them together with the slots of
  // further pages.
  EnvFileIOInts(EnvKept.modelFitEnabled, kBaseSlots);
  Mark(7.04);
  EnvFileIOInt(&GraphFitIterations);
  EnvFileIODoubles(&ProgramFitProblem().merit.derivIncrement, 1);
  EnvFileIODoubles(&ReflWeight, 1);
  EnvFileIODoubles(&TransWeight, 1);
  EnvFileIOInt(&FitLogIntensity);
  EnvFileIOInt(&FitWeighting);
  Mark(7.05);
  if (Reading() && EnvOk()) {
    Mark(7.06);
    // Uses the wavelength range read by UnitsAndRanges. The angle values belong to the same object
    // and are read after the rebuild, so the file's values stand.
    BuildWavelengthList(ProgramFitProblem().wvls, 1, &kQuietList);
  }
  EnvFileIODoubles(ProgramFitProblem().wvls.angleValue, 5);
  if (EnvOk()) ports::Graphs().Refresh();
  Mark(7.07);
  EnvFileIOInt(&ProgramFitProblem().defaults.singularHandling);
  // Stored as floats in the file, hence the copies; they reach the settings after the section has
  // been read whole.
  float selected[2] = {static_cast<float>(RangeSettings.rtWavelength),
                       static_cast<float>(RangeSettings.rtAngle)};
  EnvFileIOFloats(selected, 2);
  Mark(7.08);
  double times[2] = {RangeSettings.timeStart, RangeSettings.timeEnd};
  EnvFileIODoubles(times, 2);
  int skip = RangeSettings.skip;
  EnvFileIOInt(&skip);
  // Holds the first 1200 bytes of each channel table; block 37 carries the rest.
  EnvFileIOBytes(RangeSettings.channelsFit, 1200);
  EnvFileIOBytes(RangeSettings.channelsGraph, 1200);
  if (Reading() && EnvOk()) {
    RangeSettings.rtWavelength = selected[0];
    RangeSettings.rtAngle = selected[1];
    RangeSettings.timeStart = times[0];
    RangeSettings.timeEnd = times[1];
    RangeSettings.skip = skip;
  }
}

// Mark 0: a short transfer here is not reported (older files end inside).
void ClosingValues() {
  Mark(0.0);
  int globalIter = GlobalIterations, maxIter = ProgramFitProblem().defaults.maxIterations;
  EnvFileIOInt(&globalIter);
  EnvFileIOInt(&maxIter);
  if (Reading()) {
    // Zero or a negative number in the file keeps the present setting.
    if (globalIter > 0) GlobalIterations = globalIter;
    if (maxIter > 0) ProgramFitProblem().defaults.maxIterations = maxIter;
  }
  // Reserved space of 48 doubles and 59 integers, 384 and 236 bytes, written as zeros and dropped
  // on reading. Its size is part of the format.
  double reservedD[48] = {};
  EnvFileIODoubles(reservedD, 48);
  EnvFileIOInt(&GlobalModelOptions);
  std::int32_t reservedI[59] = {};
  EnvFileIOInts(reservedI, 49);
  EnvFileIOInts(reservedI, 10);
  std::int32_t codes[3];
  for (int k = 0; k < 3; ++k) codes[k] = IntegrationSlots.current_codes[static_cast<std::size_t>(k)];
  EnvFileIOInts(codes, 3);
  if (Reading() && EnvOk())
    for (int k = 0; k < 3; ++k) IntegrationSlots.current_codes[static_cast<std::size_t>(k)] = codes[k];
  // Must follow the copying of the codes above, so that the selection works on the values from the
  // file.
  if (EnvOk()) IntegrationListSelect();
  EachLayerBelow(kBaseSlots, [](LayerBase* l) { LayerEnvExchange(*l, 2); });
  // The names are fixed fields of 50 bytes, at most 49 characters and a terminator, which is set
  // again after reading.
  std::memset(EnvKept.userNames, 0, sizeof EnvKept.userNames);
  for (int k = 0; k < 2; ++k) {
    if (!Reading()) std::snprintf(EnvKept.userNames[k], 50, "%.49s", UserStampLabel[k].c_str());
    else std::snprintf(EnvKept.userNames[k], 50, "%s", k == 0 ? "User1" : "User2");
  }
  EnvFileIOBytes(EnvKept.userNames, 100);
  for (auto& n : EnvKept.userNames) n[49] = '\0';
  double factor = ThickRoundFactor;
  EnvFileIODoubles(&factor, 1);
  // Turns the factor into a power of ten: 1000 gives floor(3.499) = 3 and 0.01 gives floor(-1.501)
  // = -2. The 0.499 absorbs small errors of the logarithm. The rounding read further down replaces
  // this result if it lies within -12 to 12.
  if (Reading() && factor > 0 && std::isfinite(factor))
    ThickRoundApply(static_cast<int>(std::floor(std::log10(factor) + 0.499)));
  int digits[2] = {ValueDigits, ErrorDigits};
  EnvFileIOInt(&digits[0]);
  EnvFileIOInt(&digits[1]);
  for (int s = 0; s < kBaseSlots; ++s)
    ModelOptions_EnvExchangeInUse(Models[s], ModelOptions_EnvIOExtra);
  int round = ThickRound;
  EnvFileIOInt(&round);
  // Labels and digits are taken over only if everything up to here was read, so an older file that
  // ends inside keeps the present ones.
  if (Reading() && EnvOk()) {
    UserStampLabel[0] = EnvKept.userNames[0];
    UserStampLabel[1] = EnvKept.userNames[1];
    ValueDigits = digits[0];
    ErrorDigits = digits[1];
    if (round >= -12 && round <= 12) ThickRoundApply(round);
  }
}

bool SlotUsed(int s) {
  const DataSet& e = ExpData[s];
  const DataSet& g = GenData[s];
  return EnvKept.modelFitEnabled[s] != 0 || (e.points != nullptr && e.numPoints > 0) ||
         (g.points != nullptr && g.numPoints > 0) || Models[s].layerCount > 0;
}

// The page section; returns the slot count c of the file, 0 for a quiet end,
// -1 for an error.
int PageSection(bool quiet) {
  Mark(24.0);
  if (AtFileEnd()) return 0;
  const int accessible = AccessibleSlots();
  // Values to write; on reading the file's numbers replace them, and only the first is checked.
  std::int32_t head[7] = {std::clamp(ModelPagesConfigured, 1, kMaxPagesInFile), kMaxPagesInFile,
                          EnvKept.pageSetting, accessible, kMaxPagesInFile * kBaseSlots, 5, 50};
  EnvFileIOInts(head, 7);
  if (!EnvOk()) return -1;
  if (Reading() && (head[0] < 1 || head[0] > kMaxPagesInFile)) {
    ShowErrorBoxS(StrPrintf("Environment contains an invalid number of maximum model pages=%d.  "
                            "Should be from %d to %d.",
                            head[0], 1, kMaxPagesInFile));
    Mark(24.1);
    EnvLatchError();
    return -1;
  }
  // Finds the last slot in use so that a save can stop at the end of its page. On reading the
  // file's numbers take its place.
  int lastSlot = 0;
  for (int s = 0; s < accessible && s < kDataSlots; ++s)
    if (SlotUsed(s)) lastSlot = s;
  std::int32_t last[2] = {lastSlot / kBaseSlots, lastSlot};
  Mark(24.2);
  EnvFileIOInts(last, 2);
  if (!EnvOk()) return -1;
  if (Reading()) {
    // Negative numbers count as an older file without further pages, not as an error.
    if (last[0] < 0 || last[1] < 0) return 0;
    if (last[0] >= kMaxPagesInFile) {
      ShowErrorBoxS(StrPrintf(
          "Environment contains an incompatible number of model pages=%d.  \nShould be from %d "
          "to %d.\nlastmodel=%d\n\nMay need to change zolta.cnf file to [mod]NumPages=%d",
          head[0] + 1, 1, kMaxPagesInFile, last[1], last[0] + 1));
      Mark(24.3);
      EnvLatchError();
      return -1;
    }
  }
  // Whole pages are stored: last used slot 23 is on page 2, so c is 30. When reading, the checks
  // above keep c between 10 and 50.
  const int c = kBaseSlots * (last[0] + 1);
  // Just a notice: the slots beyond the accessible ones are still loaded.
  if (Reading() && c > accessible && !quiet) {
    ShowInfoBoxS(StrPrintf(
        "Environment contains more models that are currently accessible for fitting.\n"
        "lastmodel=%d > %d=lastfitmodel\n\nMay need to change (or add) zolta.cnf file entry to be "
        "[mod]NumPages=%d.\nResarting ZOLTA32 is required to activate changed entry.",
        c, accessible, last[0] + 1));
  }
  return c;
}

void FtStoreSection() {
  Mark(32.0);
  FtStore_EnvExchange();
}

// Everything after the header, in file order.
BodyEnd ExchangeBody(const std::string& name, bool quiet) {
  Mark(1.51);
  const BodyEnd limits = MemoryLimits();
  if (limits != BodyEnd::kComplete) return limits;
  WindowLayout(name, quiet);
  if (EnvOk()) UnitsAndRanges(quiet);
  for (int s = 0; s < kBaseSlots && EnvOk(); ++s) {
    Mark(5.01 + 0.01 * s);
    SlotDataSets(s, true);
  }
  for (int s = 0; s < kBaseSlots && EnvOk(); ++s) {
    Mark(6.01 + 0.01 * s);
    SlotModel(s);
  }
  if (EnvOk()) FitListFirstForm();
  if (EnvOk()) FitSettings();
  if (!EnvOk()) return BodyEnd::kError;
  ClosingValues();
  // Mark 0: a file that ends inside these values is an older file.
  if (!EnvOk()) {
    // The error mark is cleared here because the short read belongs to an older file; Load would
    // otherwise see a failure.
    EnvErrorMark = 0.0;
    return BodyEnd::kQuiet;
  }
  const int c = PageSection(quiet);
  if (c < 0) return BodyEnd::kError;
  if (c == 0) return BodyEnd::kQuiet;
  // The first ten slots were exchanged above, so these loops start at the second page and do
  // nothing when c is 10.
  for (int s = kBaseSlots; s < c && EnvOk(); ++s) {
    Mark(25.01 + 0.01 * (s - kBaseSlots));
    SlotDataSets(s, false);
  }
  for (int s = kBaseSlots; s < c && EnvOk(); ++s) {
    Mark(26.01 + 0.01 * (s - kBaseSlots));
    SlotModel(s);
  }
  Mark(27.0);
  if (EnvOk()) EnvFileIOInts(EnvKept.modelFitEnabled, c);
  for (int s = kBaseSlots; s < c && EnvOk(); ++s) {
    Mark(28.01 + 0.01 * (s - kBaseSlots));
    EachLayerOf(s, [](LayerBase* l) { LayerEnvExchange(*l, 2); });
  }
  for (int s = kBaseSlots; s < c && EnvOk(); ++s) {
    Mark(29.01 + 0.01 * (s - kBaseSlots));
    ModelOptions_EnvExchangeInUse(Models[s], ModelOptions_EnvIOExtra);
  }
  // These end markers are required: a file that got past the page section must be complete up to
  // here.
  if (EnvOk()) BlockEnd(30.01, kEnvMagicA5, 0xffffffffu);
  if (!EnvOk()) return BodyEnd::kError;

  // Optional blocks.
  if (!BlockBegin(31.0, 0xffffffffu, kEnvMagicA5)) return BodyEnd::kQuiet;
  FitListFull();
  BlockEnd(33.01, kEnvMagicA5, 0xffffffffu);
  if (!EnvOk()) return BodyEnd::kError;

  if (!BlockBegin(34.0, 0xffffffffu, kEnvMagicA5)) return BodyEnd::kQuiet;
  for (int s = 0; s < c && EnvOk(); ++s) {
    // The mark carries the slot: an error in slot 12 shows as 34.012.
    Mark(34.0 + 0.001 * s);
    ModelOptions_EnvExchangeInUse(Models[s], ModelOptions_EnvIOExtra2);
  }
  BlockEnd(34.01, kEnvMagicA5, 0xffffffffu);
  if (!EnvOk()) return BodyEnd::kError;

  if (!BlockBegin(35.0, kEnvMagicA5, 0xffffffffu)) return BodyEnd::kQuiet;
  // The second argument differs by place: 2 in the mandatory part, then 3, 4, 5 and 6 in blocks
  // 35, 39, 41 and 45.
  EachLayerBelow(c, [](LayerBase* l) { LayerEnvExchange(*l, 3); });
  BlockEnd(36.01, 0xffffffffu, kEnvMagicA5);
  if (!EnvOk()) return BodyEnd::kError;

  if (!BlockBegin(37.0, kEnvMagicA6, 0xffffffffu)) return BodyEnd::kQuiet;
  {
    std::int32_t length = kChannelTableUsed;
    EnvFileIOInts(&length, 1);
    Mark(37.2);
    if (Reading() && (length < 0 || length > kMaxChannelLength)) EnvLatchError();
    // Bytes of each table beyond the 1200 already exchanged. A file length of 1500 leaves 300 if
    // the table has room for them, and a length below 1200 leaves none.
    const int tail = Reading() ? std::max(0, std::min<int>(length, kChannelTableUsed) - 1200)
                               : kChannelTableUsed - 1200;
    // A table longer than the one in use is read as far as it fits and the surplus skipped, once
    // per table, so the stream stays in step.
    const long extra = Reading() ? std::max<long>(0, length - kChannelTableUsed) : 0;
    Mark(37.3);
    if (EnvOk() && tail > 0) EnvFileIOBytes(RangeSettings.channelsFit + 1200, tail);
    if (EnvOk()) EnvFileSkip(extra);
    Mark(37.4);
    if (EnvOk() && tail > 0) EnvFileIOBytes(RangeSettings.channelsGraph + 1200, tail);
    if (EnvOk()) EnvFileSkip(extra);
  }
  BlockEnd(38.01, 0xffffffffu, kEnvMagicA6);
  if (!EnvOk()) return BodyEnd::kError;

  if (!BlockBegin(39.0, kEnvMagic5A, 0xffffffffu)) return BodyEnd::kQuiet;
  EachLayerBelow(c, [](LayerBase* l) { LayerEnvExchange(*l, 4); });
  BlockEnd(40.01, 0xffffffffu, kEnvMagic5A);
  if (!EnvOk()) return BodyEnd::kError;

  if (!BlockBegin(41.0, kEnvMagic58, 0xffffffffu)) return BodyEnd::kQuiet;
  EachLayerBelow(c, [](LayerBase* l) { LayerEnvExchange(*l, 5); });
  BlockEnd(42.01, 0xffffffffu, kEnvMagic58);
  if (!EnvOk()) return BodyEnd::kError;

  if (!BlockBegin(43.0, kEnvMagic7A, 0xffffffffu)) return BodyEnd::kQuiet;
  // The repeated-fit analysis's record (kept as read while the studies are
  // not there), then the fit-study settings.
  if (!ports::FitStudies().ExchangeEnvironment(FitStudyRecord::kRepeatedFit)) {
    EnvFileIOInts(&EnvKept.repeatedFitCount, 1);
    // A count of 0 or less means that nothing follows it in the file.
    if (EnvOk() && EnvKept.repeatedFitCount > 0) {
      EnvFileIOBytes(EnvKept.repeatedFitSettings, sizeof EnvKept.repeatedFitSettings);
      EnvFileIOIntVector(&EnvKept.repeatedFitLayers);
    }
  }
  if (!ports::FitStudies().ExchangeEnvironment(FitStudyRecord::kUniqueness)) {
    EnvFileIOInts(&EnvKept.studyCount, 1);
    if (EnvOk() && EnvKept.studyCount > 0) {
      EnvFileIOInts(EnvKept.studyInts, 5);
      EnvFileIODoubles(EnvKept.studyDoubles, 2);
    }
  }
  BlockEnd(44.01, 0xffffffffu, kEnvMagic7A);
  if (!EnvOk()) return BodyEnd::kError;

  if (!BlockBegin(45.0, kEnvMagic5B, 0xffffffffu)) return BodyEnd::kQuiet;
  EachLayerBelow(c, [](LayerBase* l) { (void)LayerEnvExchange(*l, 6); });
  BlockEnd(46.01, 0xffffffffu, kEnvMagic5B);
  if (!EnvOk()) return BodyEnd::kError;

  if (!BlockBegin(47.0, kEnvMagicC5, 0xffffffffu)) return BodyEnd::kQuiet;
  if (!ports::FitStudies().ExchangeEnvironment(FitStudyRecord::kMseSurface)) {
    EnvFileIOInts(&EnvKept.mseSurfaceCount, 1);
    if (EnvOk() && EnvKept.mseSurfaceCount > 0)
      EnvFileIOBytes(EnvKept.mseSurfaceSettings, sizeof EnvKept.mseSurfaceSettings);
  }
  BlockEnd(48.01, 0xffffffffu, kEnvMagicC5);
  if (!EnvOk()) return BodyEnd::kError;

  if (!BlockBegin(49.0, 0xffffffffu, kEnvMagicA5)) return BodyEnd::kQuiet;
  for (int s = 0; s < c && EnvOk(); ++s) {
    Mark(49.0 + 0.001 * s);
    ModelOptions_EnvExchangeInUse(Models[s], ModelOptions_EnvIOExtra3);
  }
  BlockEnd(50.01, kEnvMagicA5, 0xffffffffu);
  if (!EnvOk()) return BodyEnd::kError;
  // Zero is the value for no error, so nothing after the body is reported as a place in the file.
  Mark(0.0);
  return BodyEnd::kComplete;
}

void WriteHeader() {
  // Four zero integers and the version make 16 + 8 = 24 bytes, the offset where RestoreSnapshot
  // starts. CheckHeader takes anything but zeros as an older format.
  std::int32_t zeros[4] = {0, 0, 0, 0};
  EnvFileIOInts(zeros, 4);
  double version = kEnvVersion;
  EnvFileIODoubles(&version, 1);
}

// The whole state written to memory, for putting back after a failed load.
struct Snapshot {
  // The buffer is allocated by open_memstream and freed here, so a Snapshot must not be copied;
  // pass it by reference.
  char* data = nullptr;
  std::size_t size = 0;
  ~Snapshot() { std::free(data); }
};

bool TakeSnapshot(Snapshot& snap) {
  std::FILE* f = open_memstream(&snap.data, &snap.size);
  if (f == nullptr) return false;
  // Takes over the shared exchange state, so a caller in the middle of its own exchange must begin
  // again afterwards.
  EnvExchange_Begin(f, 1);
  WriteHeader();
  const int keepSlot = CurrentModelIndex;
  const BodyEnd end = ExchangeBody("", false);
  CurrentModelIndex = keepSlot;
  // Judged before EnvExchange_End, while the error state still belongs to this exchange. A quiet
  // end also fails, since it would leave a shortened snapshot.
  const bool ok = end == BodyEnd::kComplete && EnvOk();
  // Closing the stream makes the buffer and its size final.
  std::fclose(f);
  EnvExchange_End();
  return ok;
}

void RestoreSnapshot(const Snapshot& snap, const std::string& name) {
  std::FILE* f = fmemopen(snap.data, snap.size, "rb");
  if (f == nullptr) return;
  EnvExchange_Begin(f, 0);
  // Skips the header that WriteHeader put there. The body then reads like a file, and since
  // capacities do not shrink the old limits still fit.
  std::fseek(f, 24, SEEK_SET);
  ExchangeBody(name, false);
  std::fclose(f);
  EnvExchange_End();
}

// Order of precedence: the remote command's argument, a given name, the current file, then the
// dialog. An empty result means there is no name or the dialog was cancelled.
std::string ChooseName(int direction, int sameFile, const char* name) {
  if (Remote()) return RemoteFilePath(DDE_ArgsCase);
  if (name != nullptr && name[0] != '\0') {
    FileNamesFromPath(name);  // the default data folder becomes the name's folder
    return name;
  }
  if (sameFile != 0) return EnvCurrentName;
  // Serves as the dialog's starting name and receives the user's choice.
  FilePath = EnvCurrentName;
  if (filedlg(direction == 0 ? 1 : 0, 3) == 0) return "";
  return FilePath;
}

// Reading the header: 0 to go on, else refused (the message shown).
int CheckHeader(int force) {
  std::int32_t first[4] = {};
  double version = 0.0;
  EnvFileIOInts(first, 4);
  // With an older format the version stays 0 and the next test refuses the file, as it does when
  // the version cannot be read.
  const bool old = first[0] != 0 || first[1] != 0 || first[2] != 0 || first[3] != 0;
  if (!old) EnvFileIODoubles(&version, 1);
  if (!EnvOk() && !old) version = 0.0;
  // The limit lies just above 2.99, so version 2.99 itself is refused as well.
  if (version < 2.99000001) {
    ShowErrorBoxS(StrPrintf("Environments saved with versions earlier than %5.3f can not be "
                            "loaded.\nThis environment is from version %5.3f.",
                            2.99, version));
    return 1;
  }
  if (std::fabs(version - kEnvVersion) > 1e-8) {
    if (Remote()) {
      // Force applies to remote loads alone; at the screen the user is asked whatever its value.
      if (force == 0) {
        ShowErrorBoxS(StrPrintf("Version Mis-match, Environment=%5.3f, ZOLTA=%5.3f", version,
                                kEnvVersion));
        return 1;
      }
    } else {
      const int answer = platform::MessageBox(
          nullptr,
          StrPrintf("Environment version (%5.3f) does not match current ZOLTA32 version "
                    "(%5.3f).\nDo you wish to proceed with environment load anyway?",
                    version, kEnvVersion),
          "Version Mismatch", platform::kMbYesNo | platform::kMbIconError);
      if (answer != IDYES) return 1;
    }
  }
  if (std::fabs(version - 3.426) < 1e-8 || std::fabs(version - 3.427) < 1e-8) {
    ShowInfoBoxS(StrPrintf(
        "Caution: Environments saved with version %5.3f may have errors reading optical "
        "constants for tabulated layers.\nThe enivronment load will continue, but optical "
        "constants for some layers may be incorrect.",
        version));
  }
  // Cleared once the file is accepted; ExchangeBody sets the new name, and Load puts the old one
  // back if the body fails.
  EnvCurrentName.clear();
  EnvShell().ShowName("");
  return 0;
}

void EndProcessing(bool reading, double errorMark, int unknownLayers) {
  if (reading) ports::Graphs().Refresh();
  // Slots and layers may have changed, so both indices return to 0 before the windows are painted
  // again.
  CurrentLayerIndex = 0;
  CurrentModelIndex = 0;
  ports::Windows().RepaintWindows();
  if (unknownLayers > 0) {
    ShowErrorBoxS(StrPrintf(
        "Error: Unknown layer types were found for %d layers. \n\tPlaceholder layer(s) were "
        "inserted.\nProbable cause: Backwards compatibility problem. \n\tThis older ZOLTA32 "
        "version does not support layer type(s) saved by a newer version.",
        unknownLayers));
  }
  DataChanged = 1;
  // Zero means no error, which is why sections running under mark 0 are not reported here.
  if (errorMark != 0.0) {
    ShowErrorBoxLoggedS(StrPrintf("Enivronment saving/loading error: %.4f", errorMark));
  }
}

int Save(const std::string& path, int noRecent) {
  std::string error;
  auto file = OpenSave(path, SaveKind::kEnvironment, "wb", error);
  if (file == nullptr) {
    ShowErrorBoxS(error.empty() ? StrPrintf("Could not open file <%s>", path.c_str()) : error);
    return 1;
  }
  if (!Remote() && noRecent == 0) ports::Shell().AddRecent(RecentKind::kEnvironments, "", path);
  EnvExchange_Begin(file->stream(), 1);
  WriteHeader();
  const int keepSlot = CurrentModelIndex;
  // The result is ignored on purpose of the error mark: a write failure at a block's begin markers
  // comes back as kQuiet, but the mark still shows it.
  ExchangeBody(path, false);
  CurrentModelIndex = keepSlot;
  // Both values are read before EnvExchange_End closes the exchange.
  const double errorMark = EnvErrorMark;
  const int unknown = EnvUnreadableLayers;
  EnvExchange_End();
  int result = errorMark != 0.0 ? 1 : 0;
  // Commit runs only when the body was written without an error; its own failure also makes the
  // save fail.
  if (result == 0 && !file->Commit(error)) {
    ShowErrorBoxS(error);
    result = 1;
  }
  (void)unknown;
  EndProcessing(false, errorMark, 0);
  return result;
}

int Load(const std::string& path, int force, int noRecent) {
  // Kept here because CheckHeader clears the current name.
  const std::string nameBefore = EnvCurrentName;
  std::FILE* f = platform::OpenFile(path, "rb");
  if (f == nullptr) {
    ShowErrorBoxS(StrPrintf("Could not open file <%s>", path.c_str()));
    return 1;
  }
  EnvExchange_Begin(f, 0);
  if (CheckHeader(force) != 0) {
    std::fclose(f);
    EnvExchange_End();
    return 1;
  }
  // The working state as it is now, to be put back if the file is damaged.
  const long bodyStart = std::ftell(f);
  Snapshot snap;
  const bool haveSnapshot = TakeSnapshot(snap);
  if (!haveSnapshot) {
    std::fclose(f);
    ShowErrorBox("Unable to allocate memory to complete environment load.");
    return 1;
  }
  // The snapshot ended the shared exchange, so reading from the file is set up again.
  EnvExchange_Begin(f, 0);
  std::fseek(f, bodyStart, SEEK_SET);
  // The functions of time come only from the file (an older file has none).
  FtStore_Clear();
  // Emptied after the snapshot was taken, so the old functions can still be put back.
  FtStore_Alloc(4);
  if (!Remote() && noRecent == 0) ports::Shell().AddRecent(RecentKind::kEnvironments, "", path);
  const BodyEnd end = ExchangeBody(path, false);
  // A quiet end is a success, whatever mark was left.
  const double errorMark = end == BodyEnd::kQuiet ? 0.0 : EnvErrorMark;
  const int unknown = EnvUnreadableLayers;
  std::fclose(f);
  EnvExchange_End();
  const bool failed = end == BodyEnd::kError || end == BodyEnd::kRefused || errorMark != 0.0;
  if (failed) {
    // The old state comes back before the windows are refreshed and the error is shown. The name
    // is set separately, since the snapshot is read without one.
    RestoreSnapshot(snap, "");
    EnvCurrentName = nameBefore;
    EnvShell().ShowName(nameBefore);
  }
  // The reason was already shown by MemoryLimits, so this path adds no second message.
  if (end == BodyEnd::kRefused) {
    CurrentLayerIndex = 0;
    CurrentModelIndex = 0;
    return 1;
  }
  // On failure the unknown layers went away with the restored state, so their warning is left out.
  EndProcessing(true, errorMark, failed ? 0 : unknown);
  return failed ? 1 : 0;
}

}  // namespace

// Returns 0 on success and 1 otherwise. A missing name is an error for a remote command but silent
// after a cancelled dialog.
int EnvLoadSave(int direction, int sameFile, const char* name, int force, int noRecent) {
  const std::string path = ChooseName(direction, sameFile, name);
  if (path.empty()) {
    if (Remote()) ShowErrorBox("Could not open file <>");
    return 1;
  }
  return direction != 0 ? Save(path, noRecent) : Load(path, force, noRecent);
}

// These pass no name: in remote mode ChooseName takes it from the command's arguments. The force
// variant lets a load go on despite a different version.
void DDE_EnvLoad() { EnvLoadSave(0, 0, nullptr, 0, 0); }
void DDE_EnvForceLoad() { EnvLoadSave(0, 0, nullptr, 1, 0); }
void DDE_EnvSave() { EnvLoadSave(1, 0, nullptr, 0, 0); }

void EnvFile_ResetForTests() {
  SetEnvShellLink(nullptr);
  EnvKept = EnvKeptState{};
  EnvCurrentName.clear();
  // Ends any open exchange before the marks are set, so the values below are the ones that remain.
  EnvExchange_End();
  EnvErrorMark = 0.0;
  EnvProgressMark = 1.0;
  EnvUnreadableLayers = 0;
}
