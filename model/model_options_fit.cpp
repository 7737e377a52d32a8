/*
 * Turns option numbers into addresses, names and default ranges within a ModelOptions record, and
 * builds the listing, the mode keys and the Delta wrapping around them. The listing asks the fit
 * port which numbers are fitted, so an option can show up there through its value or through its
 * fit. ModelsOwner at the end hands the same functions to the rest of the program through
 * ModelPort, checking the model index before it touches Models. The per-slot ModelActive switches
 * and PrismMode are defined here and shared program-wide.
 */
#include "model/model_options_fit.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <strings.h>

#include "core/fit_port.h"
#include "core/model_port.h"
#include "data/data_set.h"
#include "model/optics/model.h"
#include "model/model_active.h"

// One switch per model slot, all off at start. The "active" key below and the model selection
// dialog write it; ActiveInFit reads it.
int ModelActive[kModelCount] = {};

int PrismMode = 0;

namespace {

struct OptRange {
  float low, high, step;
};

// Defaults by option number; the entries of 26 and 27 are not used.
constexpr OptRange kRanges[kModelOptFitParmLast + 1] = {
    {0, 5, 0.01f},         {-90, 90, 0.01f},     {0, 110, 0.1f},       {-200, 200, 0.0001f},
    {0, 100, 0.1f},        {-200, 200, 0.001f},  {-200, 200, 0.001f},  {-100, 360, 0.001f},
    {-100, 360, 0.001f},   {-100, 360, 0.001f},  {-10, 10, 0.005f},    {0, 20, 0.1f},
    {0, 10, 0.05f},        {0, 100, 0.1f},       {0, 100, 0.1f},       {0, 100, 0.1f},
    {-100, 100, 0.001f},   {-100, 100, 0.001f},  {-10, 10, 0.0001f},   {-10, 10, 0.0001f},
    {-89, 89, 0.005f},     {0.0001f, 1000, 0.001f}, {0.0001f, 1000, 0.001f}, {-10, 10, 1e-6f},
    {-10, 10, 1e-6f},      {-10, 10, 1e-6f},     {0, 0, 0},            {0, 0, 0},
    {0, 120, 0.01f},       {-50, 50, 0.1f},      {-50, 50, 0.1f},      {0, 10000, 1},
    {-1, 1, 0.01f},        {-100, 10, 0.001f},   {-1000000, 1000000, 0.01f}, {-100, 100, 0.001f},
    {-100, 10, 0.001f},    {-100, 10, 0.001f},   {-100, 10, 0.001f},   {-100, 100, 0.001f},
    {-100, 100, 0.001f},   {-100, 100, 0.001f},  {-100, 100, 0.001f},  {-100, 100, 0.001f},
    {-100, 100, 0.001f},   {-100, 100, 0.001f},  {-100, 100, 0.001f},  {-100, 100, 0.001f},
    {-100, 100, 0.001f},   {-100, 100, 0.001f},  {-100, 100, 0.001f},  {-100, 100, 0.001f},
    {-100, 100, 0.001f},   {-100, 100, 0.001f},  {-100, 100, 0.001f},
};

// Stops at the first fitted number, so the fit port is asked no more often than needed.
bool AnyFitted(int model, std::initializer_list<int> options) {
  for (int n : options)
    if (ModelOptIsFitted(model, n)) return true;
  return false;
}

}  // namespace

// The address points into o itself: writing through it changes the option, and it holds only as
// long as that record exists. Names are string constants the caller must not free. For an unknown
// n both the result and *name are null.
double* ModelOptFitParm(ModelOptions& o, int n, const char** name) {
  static const char* const kDelOff2Names[7] = {"DelOff1_2", "DelOff2_2", "DelOff3_2", "DelOff4_2",
                                               "DelOff5_2", "DelOff6_2", "DelOff7_2"};
  WindowEffects_Class& w = o.WinEffects;
  double* a = nullptr;
  const char* t = nullptr;
  switch (n) {
    case 0: a = &o.BackRefl, t = "BackRefl"; break;
    case 1: a = &o.PolAngle, t = "Pol"; break;
    case 2: a = &o.FirstRefl, t = "1stRefl"; break;
    case 3: a = &o.WvlShift, t = "WvlShift"; break;
    case 4: a = &o.ThkUni, t = "ThkUni"; break;
    case 5: a = &o.WRetard, t = "WRetard"; break;
    case 6: a = &o.WAzimuth, t = "WAzimuth"; break;
    case 7: a = &w.DelOff[0], t = "DelOff1"; break;
    case 8: a = &w.DelOff[1], t = "DelOff2"; break;
    case 9: a = &w.DelOff[2], t = "DelOff3"; break;
    case 10: a = &o.AngOff, t = "AngOff"; break;
    case 11: a = &o.BndWidth, t = "BndWidth"; break;
    case 12: a = &o.AngSprd, t = "AngSprd"; break;
    case 13: a = &o.PercPat, t = "PercPat"; break;
    case 14: a = &o.PercSSPat, t = "PercSSPat"; break;
    // Shares its address with option 13, so a write through either number changes the same value.
    case 15: a = &o.PercPat, t = "zqz1234qx%"; break;
    case 16: a = &w.Ret1, t = "WinRet1"; break;
    case 17: a = &w.Ret2, t = "WinRet2"; break;
    case 18: a = &w.Disp1, t = "WinDisp1"; break;
    case 19: a = &w.Disp2, t = "WinDisp2"; break;
    case 20: a = &w.Pol, t = "WinPol"; break;
    case 21: a = &o.SS_Pat, t = "SS_Pat"; break;
    case 22: a = &o.SS_UnPat, t = "SS_UnPat"; break;
    case 23: a = &o.WvlShift1, t = "WvlShift1"; break;
    case 24: a = &o.WvlShift2, t = "WvlShift2"; break;
    case 25: a = &o.WvlShift3, t = "WvlShift3"; break;
    case 26: a = &o.WvlShift4, t = "WvlShift4"; break;
    case 27: a = &o.WvlShift5, t = "WvlShift5"; break;
    // Options 28 to 32 map to MinDevParms[n - 24], for example 30 to element 6.
    case 28: a = &o.MinDevParms[4], t = "angABC"; break;
    case 29: a = &o.MinDevParms[5], t = "Apex"; break;
    case 30: a = &o.MinDevParms[6], t = "Bisector"; break;
    case 31: a = &o.MinDevParms[7], t = "DetArm"; break;
    case 32: a = &o.MinDevParms[8], t = "DevOffset"; break;
    case 33: a = &w.DelOff[3], t = "DelOff4"; break;
    case 34: a = &w.DelSplit, t = "DelSplit"; break;
    case 35: a = &w.Disp3, t = "WinDisp3"; break;
    case 36: a = &w.DelOff[4], t = "DelOff5"; break;
    case 37: a = &w.DelOff[5], t = "DelOff6"; break;
    case 38: a = &w.DelOff[6], t = "DelOff7"; break;
    case 39: a = &w.Ret5, t = "WinRet5"; break;
    case 40: a = &w.Ret6, t = "WinRet6"; break;
    case 41: a = &w.Ret7, t = "WinRet7"; break;
    case 49: a = &w.Disp1_2, t = "WinDisp1_2"; break;
    case 50: a = &w.Disp2_2, t = "WinDisp2_2"; break;
    case 51: a = &w.Disp3_2, t = "WinDisp3_2"; break;
    case 52: a = &w.Ret5_2, t = "WinRet5_2"; break;
    case 53: a = &w.Ret6_2, t = "WinRet6_2"; break;
    case 54: a = &w.Ret7_2, t = "WinRet7_2"; break;
    default:
      // Options 42 to 48 are computed instead of listed: n = 45 gives DelOff_2[3] and the name
      // "DelOff4_2". The range test keeps the index within the seven names.
      if (n >= 42 && n <= 48) a = &w.DelOff_2[n - 42], t = kDelOff2Names[n - 42];
      break;
  }
  if (name != nullptr) *name = t;
  return a;
}

void ModelOptParmDefaults(int n, float* low, float* high, float* step) {
  // Options 26 and 27 have an address above but no range, so callers should fill in their own
  // values before the call. Unlike name in ModelOptFitParm, the three pointers are written without
  // a null test.
  if (n < 0 || n > kModelOptFitParmLast || n == 26 || n == 27) return;
  *low = kRanges[n].low;
  *high = kRanges[n].high;
  *step = kRanges[n].step;
}

bool ModelOptIsFitted(int modelIndex, int n) {
  // The port takes the option number before the model index, the reverse of this function's order.
  return ports::Fit().IsFitParm(-5000, 2, n, modelIndex) != 0;
}

// Each line sets its text first and then decides whether it is active; a fitted option counts as
// active even while its value is 0. Both outputs are cleared up front, so the early returns leave
// them empty.
int ModelOptions_List(int modelIndex, int which, std::string& text, int& fitted) {
  fitted = 0;
  text.clear();
  if (modelIndex < 0 || modelIndex >= kModelCount) return 0;
  Model& m = Models[modelIndex];
  if (m.layerCount < 1) return 0;
  const ModelOptions& o = ModelOptionsInUse(m);
  const int mi = modelIndex;
  bool active = false;
  switch (which) {
    case 0: {
      int f = 0;
      std::string t;
      for (int j = 1; j <= 8 && !active; ++j) active = ModelOptions_List(mi, j, t, f) != 0;
      if (active) text = "Model Options:";
      return active ? 1 : 0;
    }
    case 1:
      fitted = AnyFitted(mi, {4, 11, 12});
      active = o.NonIdealMode != 0 || fitted;
      text = "   Non-ideal Model";
      break;
    case 2:
      fitted = AnyFitted(mi, {13});
      active = o.PatternMode != 0 || fitted;
      text = "   Patterned";
      break;
    case 3:
      fitted = AnyFitted(mi, {16, 17, 18, 19, 20});
      active = o.WinEffects.Ret1 != 0.0 || o.WinEffects.Ret2 != 0.0 || fitted;
      text = "   Window Effects";
      break;
    case 4:
      fitted = AnyFitted(mi, {7, 8, 9});
      active = o.WinEffects.DelOff[0] != 0.0 || fitted;
      text = "   Delta Offset";
      break;
    case 5:
      active = AnyFitted(mi, {0, 2});
      fitted = 1;
      text = "   Backside Correction";
      break;
    case 6:
      active = AnyFitted(mi, {1});
      fitted = 1;
      text = "   Polarizer Angle";
      break;
    case 7:
      fitted = AnyFitted(mi, {3});
      active = o.WvlShift != 0.0 || fitted;
      text = "   Wavelength Shift";
      break;
    case 8:
      active = AnyFitted(mi, {28, 29, 30, 31, 32});
      fitted = 1;
      text = "   Min. Deviation Parameter";
      break;
    default:
      break;
  }
  // The cases fill text and sometimes fitted before active is known, so an inactive line has to
  // clear them again.
  if (!active) {
    text.clear();
    fitted = 0;
    return 0;
  }
  return 1;
}

// The table is built on each call because most targets lie in this model's record. "global" and
// "prismmode" are the exceptions: they change program-wide switches whichever model is passed.
// Keys compare without regard to case, and atoi turns text that is not a number into 0.
int ModelOptions_SetFromArgs(Model& m, const char* key, const char* value) {
  ModelOptions& o = m.options;
  struct IntKey {
    const char* name;
    int* target;
  };
  const IntKey keys[] = {
      {"global", &GlobalModelOptions},          {"prismmode", &PrismMode},
      {"mode", &o.NonIdealMode},                {"convtype", &o.ConvProfile},
      {"convpts", &o.ConvPoints},               {"thickunilayer", &o.ThkUniLayer},
      {"patterned", &o.PatternMode},            {"ellipsometertype", &o.EllipsometerType},
      {"modambient", &o.AmbientOnTop},          {"offsetmode", &o.WinEffects.offsetMode},
      {"wineffectsmode", &o.WinEffects.winEffectsMode}, {"winzoneave", &o.WinEffects.zoneAveMode},
  };
  int matched = 0;
  for (const IntKey& k : keys) {
    if (strcasecmp(key, k.name) != 0) continue;
    *k.target = std::atoi(value);
    matched = 1;
  }
  if (strcasecmp(key, "mindelta") == 0) {
    o.MinDelta = std::atof(value);
    matched = 1;
  }
  if (strcasecmp(key, "active") == 0) {
    // An index outside the slots stores nothing, yet the key still counts as matched.
    if (m.modelIndex >= 0 && m.modelIndex < kModelCount) ModelActive[m.modelIndex] = std::atoi(value);
    matched = 1;
  }
  // Runs even when no key matched.
  ModelOptions_SetupAvgWindow(o);
  return matched;
}

// With newMin = -90, a Delta of 300 lies above 270 and becomes -60, while -100 becomes 260. Both
// ends of the range are kept, so exactly 270 stays 270.
void ModelOptions_WrapDelta(int modelIndex, double oldMin, double newMin) {
  if (oldMin == newMin) return;
  auto wrap = [newMin](DataSet& set) {
    // A slot whose set has no point array is skipped.
    if (set.points == nullptr) return;
    for (int i = 0; i < set.numPoints; ++i) {
      float& d = set.points[i].value2;
      // Bounds the loops below to about 278 turns for each point; values further away are left as
      // they are.
      if (std::abs(d - newMin) > 100000.0) continue;
      // The turns are added in double and rounded to float once, when the result is stored.
      double v = d;
      while (v < newMin) v += 360.0;
      while (v > newMin + 360.0) v -= 360.0;
      d = static_cast<float>(v);
    }
  };
  if (GlobalModelOptions != 0) {
    // Limited by both counts, since the loop runs over model slots but indexes the data sets.
    for (int s = 0; s < kModelCount && s < kDataSlots; ++s) wrap(ExpData[s]);
  } else if (modelIndex >= 0 && modelIndex < kDataSlots) {
    wrap(ExpData[modelIndex]);
  }
}

namespace {

// Holds no state of its own; everything it reads or changes is in the program-wide model data.
class ModelsOwner final : public ModelPort {
 public:
  void ScaleThicknesses(double factor) override { ModelsScaleThickness(factor); }
  void ConvertOptConstTables(int newForm) override { ModelsConvertGridTables(newForm); }
  void RefreshAveragingLists() override { ModelsRefreshAvgWindows(); }
  int OptionFitParm(int model, int i, double** address, const char** name) override {
    if (model < 0 || model >= kModelCount) return 0;
    // Addresses the model's own options, not the record ModelOptionsInUse would pick. A model
    // index out of range returns earlier and leaves *address and *name untouched.
    double* a = ModelOptFitParm(Models[model].options, i, name);
    if (address != nullptr) *address = a;
    return a != nullptr ? 1 : 0;
  }
  void OptionFitParmRange(int i, float* lower, float* upper, float* step) override {
    ModelOptParmDefaults(i, lower, upper, step);
  }
  int SetOptionByName(int model, const char* key, const char* value) override {
    if (model < 0 || model >= kModelCount) return 0;
    return ModelOptions_SetFromArgs(Models[model], key, value);
  }
  bool ActiveInFit(int slot) override {
    // The bounds are tested before the array is read, so a slot out of range is simply inactive.
    return slot >= 0 && slot < kModelCount && ModelActive[slot] != 0;
  }
};

}  // namespace

void InstallModelPort() {
  // A function-local static lives until the program ends, so the registered pointer stays valid,
  // and a repeated call registers the same object.
  static ModelsOwner owner;
  ports::RegisterModel(&owner);
}
