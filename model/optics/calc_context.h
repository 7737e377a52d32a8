// The calculation context of the one point being computed: its wavelength
// (after the model's wavelength shift), angle, data type, time and stamps,
// and the few program-wide values that other subsystems own but the point
// calculation reads (dynamic acquisition, measurement cycle, growth mode,
// functions of time). One point is computed at a time, so nothing is locked.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include "core/complex.h"
#include "core/not_finite.h"
#include "core/math_constants.h"
#include "core/matrix4.h"
#include "core/stokes.h"
#include "core/run_flags.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "model/optics/element_value_record.h"
#include "model/optics/layer_tensors.h"
#include "model/optics/model_calculator.h"
#include "model/optics/model_options.h"

class LayerBase;
struct Model;

// Nominal angles found in the data and the actual angles the user gave them
// ("Experimental Angles of Incidence").
struct AngleSubstitutionRecord {
  int count = 0;
  float nominal[5] = {};
  double actual[5] = {};
};

// Repeat counters of one superlattice during a stack walk.
struct SuperlatticeRepeat {
  int defined = 0;
  int remaining = 0;
  int first = 0;
  int last = 0;
  int lastOfFinal = 0;
  double fraction = 1.0;
};

// The distinct wavelengths of the loaded data (Angstrom, ascending, floats)
// with a selection flag each, and the grid made of the selected ones: the
// grid position's wavelength and its index in the list, which is also the
// index of its entry in a layer's gridTable.
struct WavelengthGridRecord {
  std::vector<float> list;
  std::vector<int> selected;
  std::vector<float> grid;
  std::vector<int> gridIndex;
  // The grid position found last: the search for the next wavelength
  // starts there.
  int hint = 0;
};

// The point being computed.
struct CalcPointState {
  const DataPoint* CurrentCalcPoint = nullptr;
  double CalcWavelength = 5000.0;           // Angstrom, after the wavelength shift
  double CalcInvWavelength = 1.0 / 5000.0;  // 1 / CalcWavelength
  double CalcAngle = 0.0;                   // degrees, in the ambient; may be negative
  int CalcDataType = 0;
  int CalcMode = 0;  // configurations asked for besides the type's own
  double CalcTimeSeconds = 0.0;
  double CalcStampValue = 0.0;
  double CalcExtra1 = 0.0;
  double CalcExtra2 = 0.0;
  double CalcSampleRotation = 0.0;    // degrees, for anisotropic layers
  double OptSysRotationOffset = 0.0;  // degrees, set by optical-system elements
  // The models whose element chains are being evaluated (bit k: Models[k]);
  // an element naming one of them is a circular reference.
  std::uint64_t ElementModelsActive = 0;
  double CalcUserValue = 0.0;
  AngleSubstitutionRecord AngleSubstitution;
  // The baseline model's Mueller result; while the pointer is set, intensity
  // values of the sample model are normalised with it.
  RMat4 BaselineSampleMatrix = {};
  RMat4* BaselineSampleResult = nullptr;
  // Number of wavelengths in one measurement cycle of dynamic data.
  int CycleLength = 1;
  // The stack is the one grown up to the point's time (fit, data generation).
  int GrowthMode = 0;
  // The analyser of the last intensity type computed: types that name no
  // analyser of their own keep it.
  StokesVector LastAnalyser = MathConstants.StokesDoubleUnpolarized;

  // Incidence terms (model/optics/incidence.h).
  double CosIncidence = 1.0;  // cos(CalcAngle)
  double AmbientEps = 1.0;    // real epsilon of the ambient; 1 without an ambient layer
  double InPlaneTerm = 0.0;   // kx^2 = AmbientEps sin^2(CalcAngle), in vacuum wave numbers
  // Cosine and sine of the last few angles of incidence, each entry keyed
  // by the angle it was computed from (a fit visits the same few angles
  // over and over).
  struct IncidenceEntry {
    double angle = std::numeric_limits<double>::quiet_NaN();
    double cosine = 1.0, sine = 0.0;
  };
  IncidenceEntry IncidenceMemo[8];
  unsigned IncidenceMemoNext = 0;  // the entry a new angle replaces
  // sqrt(InPlaneTerm) for the term in InPlaneRootKey (the 4x4 layer steps
  // of one point all ask for it).
  double InPlaneRootKey = 0.0;
  double InPlaneRoot = 0.0;
  // The medium in which the point's angle is given (a prism); set by an
  // optical-system element for one point.
  LayerBase* IncidenceMediumLayer = nullptr;
  // While set, OptionsModel is computed with the options OptionsSource is
  // computed with, in place of its own (model/optics/calc_options.h).
  const Model* OptionsModel = nullptr;
  const Model* OptionsSource = nullptr;
  // The shared options of GlobalModelOptions, resolved by each point's
  // context: the first model's options, which every model but it and the
  // retarder's private one is computed with (its own angle offset aside);
  // null while each model has its own.
  const ModelOptions* SharedOptions = nullptr;
  // What an optical-system element changes of the model it evaluates (a
  // patterning entry, a calcmod's sample): while `model` is set, that model
  // is computed with these in place of its options' back-side reflections,
  // averaging mode and patterning mode (model/optics/calc_options.h). One record
  // is enough: such a model holds no elements, so no second element acts
  // while it is computed.
  struct ElementOptionsRecord {
    const Model* model = nullptr;
    double BackRefl = 0.0;
    int NonIdealMode = 0;
    int PatternMode = 0;
  };
  ElementOptionsRecord ElementOptions;

  // The response bookkeeping (model/optics/model_response.h).
  const DataTypeInfo* CalcTypeRecord = nullptr;
  int ForceIdeal = 0;
  int WindowEffectsOn = 0;
  int QuantityBits = 0;
  int NeedBit1 = 0, NeedBit2 = 0, NeedBit3 = 0, NeedFront = 0;
  int ResultIsCached = 0;
  LayerBase* VirtualInterfaceLayer = nullptr;
  // The data generation lets bandwidth averages keep per-node layer values.
  int BandwidthCacheOption = 0;

  // Effective values of the point that the model's options do not carry:
  // the instrument type (the point's own, else the options'), the fixed
  // polariser the point's stamp asks for, and the top layers the stack
  // leaves out (1 while a defined ambient is the medium of incidence).
  int PointEllipsometerType = 0;
  int PointFixedPolOn = 0;
  double PointFixedPolAngle = 0.0;
  int AmbientLayersOut = 0;

  // The thickness in use of the layers the point changes for a while (in
  // the thickness unit; model/optics/thickness_in_use.h): the layers whose
  // thickness is replaced (a patterned layer left out, layer 1 of a running
  // virtual interface; the last entry of a layer holds), the factor of the
  // node of a thickness non-uniformity (every layer's thickness and growth
  // rate, or one layer's) and the growth front of a grown stack.
  struct ThicknessEntry {
    const LayerBase* layer = nullptr;
    double thickness = 0.0;
  };
  ThicknessEntry ThicknessSet[4] = {};
  int ThicknessSetCount = 0;
  int ThicknessScaleOn = 0;
  const LayerBase* ThicknessScaleLayer = nullptr;  // null: every layer
  double ThicknessScale = 1.0;
  const LayerBase* GrowthFrontLayer = nullptr;
  double GrowthFrontThickness = 0.0;
};

// The walk through a model's layer stack (model/optics/stack_eval.h). The stored
// field vectors equal the true ones times StackScale.
struct StackWalkState {
  Complex IsoFieldA[4] = {};
  Complex IsoFieldB[4] = {};
  double StackScale = 1.0;
  int FrontOnly = 0;
  // The isotropic walk keeps each layer's face fields in the layer (calcA to
  // calcD) for the absorption analysis, which turns this on for its own
  // point; a point computed for anything else writes no layer.
  int SaveLayerFields = 0;
  LayerBase** StackLayers = nullptr;
  int StackCount = 0;
  int StackBackCount = 0;
  int StackAniso = 0;
  int SuperlatticeOn = 0;
  int RoughTopIndex = 0;
  SuperlatticeRepeat StackRepeat[2];
  // The model whose stack is evaluated, and the layer that refers a
  // patterned model's stack back to the substrate plane (none outside
  // patterning).
  Model* CalcModel = nullptr;
  LayerBase* AmbientReference = nullptr;
  // The 4x4 path (model/optics/aniso_optics.h): the product of the transfer
  // matrices so far times the substrate's modes, and the substrate's modes
  // and normal wave-vector components kept for the back side.
  CMat4 StackMatrix = {};
  CMat4 SubstrateModes = {};
  Complex SubstrateEigenvalues[4] = {};
  // Three factors an optical-system layer stores during a stack calculation
  // and their valid flag; the 4x4 stack sets them to 1 and clears the flag
  // before every stack.
  Complex OptSysFactors[3] = {{1.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}};
  int OptSysFactorsValid = 0;
};

// A cache stamp that no calculation serial matches: serials count up from 0,
// so a layer can mark its caches empty without asking any context.
inline constexpr int kNoCalcSerial = -1;

// The state the layers' epsilon caches read (model/optics/layer_eval_state.h).
struct LayerEvalCacheState {
  // Every invalidation of the calculation adds 1; a cache entry is valid
  // only while its stored serial equals it.
  int CalcSerial = 0;
  // The centre wavelength whose nodes the node tables hold; -9999 when none.
  double CachedWavelength = -9999.0;
  // LayerEpsAt may read the node tables.
  int BandwidthCacheValid = 0;
  // LayerEpsAt stores its results into the node tables.
  int BandwidthCacheActive = 0;
  // Node being computed (0 outside a bandwidth average) and the node count.
  // The per-wavelength caches of layer classes are indexed by the same
  // value, then called the current wavelength index (CurrentWvlIndex).
  int BandwidthNodeIndex = 0;
  int BandwidthNodeCount = 0;
  // When set, ResetLayerEvalCache leaves the layers' one-value caches alone.
  int LayerCacheOff = 0;
  // Working switch: LayerEpsAt reads and fills the caches only while
  // non-zero.
  int LayerCacheWork = 0;
  // When 0, a newly allocated node table is announced to its layer
  // (AllocWvlCache); when set, the layers' own per-wavelength caches are
  // freed instead of allocated.
  int InternalCacheOff = 0;
  // Set in a context of a thread of its own (CalcContext::MakePrivate): the
  // per-wavelength caches and working fields a layer keeps inside itself
  // are shared by every context, so the layers neither read nor write them
  // and compute those values anew, with the same operations.
  int LayerOwnCachesOff = 0;
  // Epsilon evaluations: calls, one-value cache hits, node-table hits and
  // uncached evaluations (reported and reset by a remote command).
  int CalcCounters[4] = {0, 0, 0, 0};
  // Two wavelengths match when they differ by less than this times the
  // first.
  double WvlRelTolerance = 1e-6;
  WavelengthGridRecord WavelengthGrid;

  int& CurrentWvlIndex() { return BandwidthNodeIndex; }
};

// The prism's geometry as the last incidence through a prism found it
// (model/optics/incidence.h).
struct PrismGeometryRecord {
  int Clamped;
  double HalfApex, FaceAngle, RefrIn, InnerAngle, ExitAngle, Deviation, Incidence;
  double EpsOut, EpsPrism, Apex, BeamOffset, LateralOffset, DetArm, Divergence;
  double EntryDist, PathA, PathB, PathC;
  double TanHalfApex, TanRefr;
  double LateralTerm, LateralRatio;
  double PathSum, ArmTerm1, ArmTerm2, ArmOffset;
  double ArmCorrection;
  double EntryX, EntryY, ApexX, BaseY, InX, InY, OutX, OutY, RayLength;
  double PlateThickness, PlateIndex;
  double PlateShift, PlateRefrIn, PlateRefrOut, ExitShift, PlateShiftOut, PlateShiftExit;
};

// The calculator's own state: the result calculator with its result cache
// (model/optics/model_calculator.h), the prism geometry and the remote option
// "calccacheoff=" (model/optics/model_prepare.h).
struct CalcEngineState {
  ModelCalculatorClass ModelCalculator;
  PrismGeometryRecord PrismGeometry = {};
  // When non-zero, the calculator's result cache is never used.
  int CalcCacheOff = 0;
};

// Why a point could not be computed: 0 when it was, else the code the
// point calculation has always given (1 a failed calculation, 2 a
// patterning error, 101 to 103 a missing model, layer list or layer; a
// formula's own codes), with a text for the caller to log or show.
struct CalcStatus {
  int code = 0;
  const char* reason = "";  // valid until the context's next point
  // The calculation has always shown this reason in a box where it failed;
  // a caller that keeps the old behaviour shows it (other reasons went to
  // the log only).
  bool shown = false;
  bool ok() const { return code == 0; }
};

// The status of the point being computed (model/calc_status.h): the first
// failure of a point is kept, with its reason.
struct CalcPointStatusState {
  int PointStatus = 0;
  // The code of the last preparation in this context (model/optics/model_prepare.h)
  // when it failed: each point starts failed with it.
  int PrepareStatus = 0;
  int PointReasonShown = 0;
  char PointReason[256] = {};
};

// The epsilon values a context of a thread of its own keeps while the model
// does not change (it reads no layer's shared cache): each entry answers
// only for its layer, its exact wavelength and the memo's generation, and
// the generation moves on whenever the owner of the context may have changed
// the model (EpsMemoForget). Off unless the owner turns it on; only layers
// whose one-value cache would keep the value are served
// (LayerBase::EpsMemoAllowed).
struct EpsMemoState {
  struct Entry {
    const LayerBase* layer = nullptr;
    double wvl = 0.0;
    unsigned generation = 0;
    Complex eps{0.0, 0.0};
  };
  static constexpr int kEntries = 64;
  Entry entries[kEntries];
  unsigned generation = 1;  // 0 is never current: a fresh entry is empty
  bool on = false;
  // The entry a layer's value at wvl lives in.
  Entry& SlotOf(const LayerBase* layer, double wvl) {
    const auto bits = std::bit_cast<std::uint64_t>(wvl);
    const std::uint64_t h = (reinterpret_cast<std::uintptr_t>(layer) >> 4) * 0x9E3779B97F4A7C15u ^
                            bits * 0xC2B2AE3D27D4EB4Fu;
    return entries[(h >> 58) & (kEntries - 1)];
  }
};

// The states the layers that take their optics from their neighbours or
// walk sublayers of their own set just before they are evaluated
// (model/optics/link_state.h): per layer the link state, the sublayer and, for a
// top layer the point links to other neighbours than the preparation did,
// those neighbours; the sublayer walk in progress with its base values; the
// layer in a neighbour-film pass; and the mixtures entered up the call
// chain. The context owns them, so two contexts computing points of one
// model at once never write the model nor see each other's states.
struct LinkStateRecord {
  struct Entry {
    const LayerBase* layer = nullptr;
    int state = 0;
    int sublayer = 0;
    unsigned generation = 0;
    // Set while the point links the layer to `near` and `far` in place of
    // its own neighbours.
    int relinked = 0;
    LayerBase* near = nullptr;
    LayerBase* far = nullptr;
  };
  // Room for every mixing layer of a model; when full the oldest entry
  // goes (its layer gives its own state again).
  static constexpr int kRoom = 64;
  Entry entries[kRoom];
  int count = 0;
  // The entry found last, tried first: a layer sets and reads its state
  // several times in a row.
  mutable int last = 0;

  // A sublayer walk in progress: the walking layer (null outside one) and
  // the base values it loaded for the walk.
  struct SublayerWalk {
    const LayerBase* layer = nullptr;
    Complex eps{1.0, 0.0};
    LayerTensorSet set{};
  };
  SublayerWalk walk;
  // The layer in a neighbour-film pass (null outside one).
  const LayerBase* neighbourPass = nullptr;
  // The mixtures whose constituents are being asked, innermost last: a
  // constituent that leads back to one of them would recurse without end.
  static constexpr int kEnteredRoom = 16;
  const LayerBase* entered[kEnteredRoom] = {};
  int enteredCount = 0;
};

// Everything the point calculation reads and writes while it computes one
// point: the point's effective values (wavelength, angle, options the point
// sets, the layers in use), the stack walk, the layers' cache state and the
// result calculator. The point calculation writes neither the model nor the
// data set: what a point changes for a while lives here.
//
// The entry points (CalcGenPoint, the commands, dialogs, graphs and reports
// that ask a layer for its constants, the fit's and the generation's runs)
// take a context, once, with CalcCx(), and hand it by reference to
// everything below them: the response, the element chain, the stack walk,
// the layers' slots, the formula language. Nothing below an entry asks for
// the context itself. TheCalcContext is the program's own (the command
// thread's); a thread that computes points of its own gives each entry its
// own context (CalcContextScope below, which an entry called on that thread
// then sees through CalcCx()).
struct CalcContext : CalcPointState,
                     StackWalkState,
                     LayerEvalCacheState,
                     CalcEngineState,
                     CalcPointStatusState {
  // A context of a thread of its own: the layers' shared caches and saved
  // fields (which live in the model) are neither read nor written, and the
  // context keeps no result of its own between points (no invalidation of
  // the program's reaches it), so two threads may compute points of one
  // model at once and nothing they read can be stale.
  static void MakePrivate(CalcContext& cx);
  // A worker's context for points of the program's current model: the
  // program's point, walk and evaluation settings, then made private.
  static void MakeWorkerOf(CalcContext& worker, const CalcContext& program);

  EpsMemoState EpsMemo;
  LinkStateRecord LinkStates;
  // The values the value-setting elements set (model/optics/element_values.h).
  ElementValueRecord ElementValues;
};

// Empties the context's epsilon memo: every entry kept so far stops
// answering (the owner may have changed the model).
inline void EpsMemoForget(CalcContext& cx) {
  if (++cx.EpsMemo.generation == 0) {
    for (EpsMemoState::Entry& e : cx.EpsMemo.entries) e.generation = 0;
    cx.EpsMemo.generation = 1;
  }
}

extern CalcContext TheCalcContext;

namespace calc_detail {
extern thread_local constinit CalcContext* t_current;
}

// The context of the calling thread: TheCalcContext unless an entry point
// put another one in place for its scope.
inline CalcContext& CalcCx() { return *calc_detail::t_current; }

// Puts a context in place for the calling thread for the scope (an entry
// point computing with a context of its own).
class CalcContextScope {
 public:
  explicit CalcContextScope(CalcContext& cx) : saved_(calc_detail::t_current) {
    calc_detail::t_current = &cx;
  }
  ~CalcContextScope() { calc_detail::t_current = saved_; }
  CalcContextScope(const CalcContextScope&) = delete;
  CalcContextScope& operator=(const CalcContextScope&) = delete;

 private:
  CalcContext* saved_;
};

// Saves the values of the places given and writes them back when the scope
// ends, on every way out: a calculation step that changes the context (or a
// layer, or a point) for a while puts it back with one of these.
template <class... T>
class RestoreOnExit {
 public:
  explicit RestoreOnExit(T&... places) : places_(places...), saved_(places...) {}
  ~RestoreOnExit() { places_ = saved_; }
  RestoreOnExit(const RestoreOnExit&) = delete;
  RestoreOnExit& operator=(const RestoreOnExit&) = delete;

 private:
  std::tuple<T&...> places_;
  std::tuple<T...> saved_;
};

// ---- values other subsystems own ------------------------------------------

// (FastDynamicActive, set while the fast dynamic acquisition runs, is in
// core/run_flags.h. CycleLength and GrowthMode are in the context.)

// The functions of time of fit parameters, applied at each point's time,
// are the fit's: ports::Fit().TimeFunctionsInUse and ApplyTimeFunctions
// (core/fit_port.h).

// The target of column c of a model's dynamic multi-model table (a fit
// parameter's value) is the fit's: ports::Fit().MultiModelTarget
// (core/fit_port.h).

// A data set holding dynamic (time-resolved) data.
inline bool DataSetIsDynamic(const DataSet* set) {
  return set != nullptr && (set->mode == kModeDynamic || set->mode == kModeDruxDynamic);
}

// ---- the point's status ---------------------------------------------------

// Clears the status at the start of a point (or of a layer report), or
// starts it failed with the failed preparation's code, whose reason stays.
// The reason is written with the first failure and read only while the
// status is set, so the code alone is cleared.
inline void StartPointStatus(CalcContext& cx) { cx.PointStatus = cx.PrepareStatus; }
// Fails the point computed in cx: the first failure's code (0 counts as 1)
// and reason are kept; shown marks a reason the calculation has always shown
// in a box.
void FailPoint(CalcContext& cx, int code, const char* reason, bool shown = false);
// A result that is not finite: the point fails with code 1 whatever failed
// before (the code the error flag has always been given then).
void FailNotFinite(CalcContext& cx);
// The point has failed: its own status, which nothing on another thread or
// in another context sets.
inline bool PointFailed(const CalcContext& cx) { return cx.PointStatus != 0; }
// The status of the failed point: its code, reason and whether the reason
// has always been shown.
CalcStatus FailedPointStatus(const CalcContext& cx);
inline CalcStatus PointStatusOf(const CalcContext& cx) {
  if (!PointFailed(cx)) return CalcStatus{};
  return FailedPointStatus(cx);
}

// Writes a text to the log the first time it is given (per text), for
// calculations that cannot be done and would otherwise log at every point.
void LogCalcOnce(const char* text);

// Puts the point and stack-walk parts of the context back to their start
// (tests).
void CalcContext_ResetForTests();
