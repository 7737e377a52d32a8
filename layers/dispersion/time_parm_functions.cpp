/*
 * Replaces fit parameters by functions of time, kept in a growable table of slots whose members
 * share node times, node count, named parameters and time unit. ApplyFitParmFunctions walks the
 * slots, evaluates each function that has a target, by formula or by interpolation between nodes,
 * and writes the bounded result through that pointer. FtStore_Refresh brings the table and the fit
 * parameter list into agreement and clears the targets, so they must be set again before functions
 * can be applied. Model text and the EnvFileIO exchange carry the shared node data with every
 * function, so the function read last decides it. The port methods at the end are thin entries to
 * the same store.
 */
#include "layers/dispersion/time_parm_functions.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/fit_port.h"
#include "core/message_boxes.h"
#include "data/data_set.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"
#include "model/optics/calc_context.h"
#include "model/model_services.h"
#include "platform/message_box.h"

FitParmFunctionStore FtStore;
// 0 is seconds, 1 minutes and 2 hours. The unit affects the argument of formulas; node times stay
// in minutes.
int FtTimeUnit = 1;

namespace {

// The names FtStore_ParamAddress and FitParmAddress hand out stay valid until
// the next such call.
char g_nameBuffer[64];

void RemoveFitParm(int p) { ports::Fit().AddRemoveDefault(kFtNoLayer, kFtFitKind, p, 0, 0); }

// Slot 0, node 3 gives 2103; slot 1, node 0 gives 4100. Adding 1 to the slot keeps numbers below
// 2000 free for shared parameters: node times from 0 and named parameters from 200.
int NodeValueParm(int slot, int c) { return 2000 * (slot + 1) + 100 + c; }

// The earliest and latest time of the experimental points, (0, 0) when there
// are none.
void ExperimentalTimeRange(double* tmin, double* tmax) {
  // The first point sets both limits, so the initial zeros do not enter the range: times 5 to 9
  // give 5 to 9, not 0 to 9.
  bool any = false;
  double lo = 0.0, hi = 0.0;
  for (int s = 0; s < kDataSlots; ++s) {
    const DataSet& set = ExpData[s];
    if (set.points == nullptr) continue;
    for (int i = 0; i < set.numPoints; ++i) {
      const double t = set.points[i].time;
      if (!any || t < lo) lo = t;
      if (!any || t > hi) hi = t;
      any = true;
    }
  }
  *tmin = lo;
  *tmax = hi;
}

// FtStore_Refresh fills the counts: 0 for formulas, 1 for piecewise functions, 2 and 3 for the
// active ones of each. They describe the store as it was at the last refresh.
bool AnyActivePiecewise() { return FtStore.counts[3] > 0; }
bool AnyActiveFormula() { return FtStore.counts[2] > 0; }

}  // namespace

// ---- the function ----------------------------------------------------------

TimeParmLayer::TimeParmLayer() {
  kind = 55;
  std::snprintf(name, sizeof name, "%s", "timeparm_layer");
  template_name = "MODEL_DUNVALE_DLG";
  constantForm = 3;
  subLayerCount = 2;
  blockVersion = 2.0;
  convertible = 0;
  canSave = 0;
  hasConstantsView = 0;
  // All functions are given the one shared parameter list, so a name used in two formulas has one
  // value. FtStore_Alloc sets this pointer before it creates the slots.
  ParamEquation_Setup(&equation, "time", "time", FtStore.parameters, "Time");
  equation.textControl = 400;
  equation.listControl = 206;
  // With this key the equation's fit parameters belong to the store and not to a layer, as in
  // RemoveFitParm.
  equation.fitKeySet = 1;
  equation.fitLayer = kFtNoLayer;
  equation.fitKind = kFtFitKind;
  equation.fitModel = 0;
  Equation_Compile(&equation, nullptr, nullptr);
}

TimeParmLayer::~TimeParmLayer() = default;

namespace {

// F(t) with the formula evaluated by `evaluate(equation, argument)`.
template <class Evaluate>
double TimeValue(TimeParmLayer* fn, double t, Evaluate evaluate) {
  if (fn->mode == 0) {
    // The caller passes minutes; the formula sees the chosen unit. With seconds, t = 2 reaches it
    // as 120.
    const double s = t * FtStore.timeScale;
    return evaluate(&fn->equation, Complex{s, s}).re;
  }
  const int n = std::clamp(FtStore.nodeCount, 1, kFtUsedNodes);
  const double* p = FtStore.nodeTimes;
  const double* v = fn->nodeValues;
  // One node has no segment: the function is that node's constant value.
  if (n == 1) return v[0];
  // The search starts from the end node and looks for the first inner node that t does not exceed.
  // With n = 3 the nodes are 0, 1 and 7: t up to p[1] gives k = 1, a later t leaves k = 7.
  int k = kFtUsedNodes - 1;
  for (int i = 1; i <= n - 2; ++i) {
    if (!(t > p[i])) {
      k = i;
      break;
    }
  }
  // The left neighbour of the end node is the last inner node in use, not node 6: for n = 3 and k
  // = 7 this gives j = 1.
  const int j = std::min(k - 1, n - 2);
  // Two nodes at the same time would divide by zero, so their mean is used.
  if (p[k] == p[j]) return (v[j] + v[k]) / 2.0;
  // There is no limit at the ends, so times outside the nodes continue the outer segment. Values 1
  // at time 0 and 3 at time 10 give 2 at time 5 and 3.4 at time 12.
  return v[j] + (t - p[j]) / (p[k] - p[j]) * (v[k] - v[j]);
}

}  // namespace

double TimeParmLayer_Value(CalcContext& cx, TimeParmLayer* fn, double t) {
  return TimeValue(
      fn, t, [&cx](Equation* eq, Complex argument) { return Equation_Evaluate(cx, eq, argument); });
}

double TimeParmLayer_Value(CalcContext& cx, TimeParmLayer* fn, double t, EqnFailure& failure) {
  return TimeValue(fn, t, [&cx, &failure](Equation* eq, Complex argument) {
    // Failures go into the caller's record; the flag tells the evaluator whether that record
    // already holds one.
    return Equation_EvaluateQuiet(cx, eq, argument, failure.code != 0, failure);
  });
}

const char* TimeParmLayer::ShortDescription() {
  char* out = ShortDescriptionBuffer();
  std::snprintf(out, kShortDescriptionRoom, "Profile %s", parmName);
  return out;
}

double* TimeParmLayer::GetWvlRange(double out[2]) {
  // The low end lies above the high end, so the pair describes no interval.
  out[0] = 1.0;
  out[1] = 0.0;
  return out;
}

int TimeParmLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string line;
  // The header line has now left the stream, so its text is handed on for ReadModelBlockText to
  // parse.
  if (BlockReadLine(stream, line, 1000) && line.size() > 1) ReadModelBlockText(stream, line.c_str());
  return 1;
}

void TimeParmLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\nprofile", stream);
  WriteModelBlock(stream);
}

void TimeParmLayer::WriteModelBlock(std::FILE* stream) {
  const char* text = equation.textBuffer;
  // The reader depends on this field order. It takes the first eight fields and works by whole
  // lines, so the two lengths are not used when a block is read back.
  std::fprintf(stream, "\n\t%lf %d %d %d %d %d %d %lf %d", blockVersion, mode, FtStore.nodeCount,
               index, static_cast<int>(std::strlen(parmName)), static_cast<int>(std::strlen(text)),
               active, staticValue, reserved);
  std::fprintf(stream, "\n\t%s\n\t%s", parmName, text);
  std::fputs("\n\t", stream);
  // All kFtNodes numbers are written, although the reader takes the first eight.
  for (int i = 0; i < kFtNodes; ++i) std::fprintf(stream, "%lf ", FtStore.nodeTimes[i]);
  std::fputs("\n\t", stream);
  for (int i = 0; i < kFtNodes; ++i) std::fprintf(stream, "%lf ", nodeValues[i]);
  EqnVarList* list = equation.parameters;
  const int count = list != nullptr ? EqnVarList_Count(list) : 0;
  // The list is shared, so each function's block repeats it in full.
  std::fprintf(stream, "\n\t%d", count);
  for (int i = 0; i < count; ++i) {
    std::fprintf(stream, "\n\t%s %lg", list->names[i], list->values[i]);
  }
  std::fprintf(stream, "\n\t%lf", blockVersion);
}

void TimeParmLayer::ReadModelBlockText(std::FILE* stream, const char* first) {
  std::string line;
  if (first != nullptr) {
    line = first;
  } else if (!BlockReadLine(stream, line, 1000)) {
    return;
  }
  // The locals start from the present settings, so a header with fewer fields keeps those for the
  // rest. A line without a leading number ends the read before anything is changed.
  double version = blockVersion;
  int m = mode, nodes = FtStore.nodeCount, fileIndex = 0, nameLength = 0, textLength = 0;
  int act = active;
  double stat = staticValue;
  if (std::sscanf(line.c_str(), "%lf %d %d %d %d %d %d %lf", &version, &m, &nodes, &fileIndex,
                  &nameLength, &textLength, &act, &stat) < 1) {
    return;
  }
  // The index in the file is the slot the function had when it was written;
  // the function keeps the slot the store gave it, and the model-file reader
  // moves the links from the old slot to the new one.
  blockVersion = version;
  // Any mode other than 1 is taken as a formula, so the rest of the code meets just 0 and 1.
  mode = m == 1 ? 1 : 0;
  FtStore.nodeCount = std::clamp(nodes, 1, kFtUsedNodes);
  active = act;
  staticValue = stat;
  // Name and formula: the line without its line end and its leading tab.
  auto stripTab = [](std::string& s) {
    // One tab is removed because the writer puts one in front; further tabs belong to the text.
    if (!s.empty() && s[0] == '\t') s.erase(0, 1);
  };
  if (!BlockReadLine(stream, line, 2001)) return;
  stripTab(line);
  std::snprintf(parmName, sizeof parmName, "%s", line.c_str());
  if (!BlockReadLine(stream, line, 2001)) return;
  stripTab(line);
  ParamEquation_SetText(&equation, line.c_str());
  // Node times and node values: the first 8 numbers of their lines.
  auto readEight = [&](double* into) {
    if (!BlockReadLine(stream, line, 4000)) return false;
    const char* s = line.c_str();
    for (int i = 0; i < kFtUsedNodes; ++i) {
      char* end = nullptr;
      const double v = std::strtod(s, &end);
      // Parsing stops at the first text that is not a number, and the remaining nodes keep their
      // values.
      if (end == s) break;
      into[i] = v;
      s = end;
    }
    return true;
  };
  if (!readEight(FtStore.nodeTimes)) return;
  if (!readEight(nodeValues)) return;
  if (!BlockReadLine(stream, line, 1000)) return;
  int count = 0;
  if (std::sscanf(line.c_str(), "%d", &count) != 1) count = 0;
  // The loop also ends with the stream, so a count larger than the lines present does no harm to
  // the loop, and a negative count reads none.
  for (int i = 0; i < count && BlockReadLine(stream, line, 1000); ++i) {
    char pname[64] = {};
    double value = 0.0;
    // The width 63 leaves room for the terminator in pname. Parameters are set by name, so
    // repeated lists from several blocks meet in the same entries.
    if (std::sscanf(line.c_str(), "%63s %lg", pname, &value) == 2 && equation.parameters != nullptr) {
      EqnVarList_Set(equation.parameters, pname, value);
    }
  }
  if (BlockReadLine(stream, line, 1000)) std::sscanf(line.c_str(), "%lf", &blockVersion);
  // Compiled last, after the named parameters of the block have been set.
  if (mode == 0) Equation_Compile(&equation, nullptr, nullptr);
}

void TimeParmLayer::FitParmRange(int i, float* low, float* high, float* step) {
  (void)step;
  // Node times get 0 to 100 and node values -200 to 200. For other numbers, such as named
  // parameters from 200 on, the limits passed in stay unchanged.
  if (i >= 0 && i < kFtUsedNodes) {
    *low = 0.0f;
    *high = 100.0f;
  } else if ((i >= 100 && i < 100 + kFtUsedNodes) ||
             (i >= 2100 && i % 2000 >= 100 && i % 2000 < 100 + kFtUsedNodes)) {
    *low = -200.0f;
    *high = 200.0f;
  }
}

// Finds the storage and name behind a parameter number. Numbers 100 to 107 mean this object's own
// node values, whichever slot it has, while numbers from 2100 on name the slot themselves.
int TimeParmLayer::FitParmAddress(int i, double** address, const char** outName) {
  *address = nullptr;
  *outName = nullptr;
  if (i >= 0 && i < kFtUsedNodes) {
    std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "NodePos%d", i);
    *address = &FtStore.nodeTimes[i];
    *outName = g_nameBuffer;
  } else if (i >= 100 && i < 100 + kFtUsedNodes) {
    std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "NodeVal%d", i - 100);
    *address = &nodeValues[i - 100];
    *outName = g_nameBuffer;
  } else if (i >= 200 && i < 300) {
    const int c = i - 200;
    EqnVarList* list = equation.parameters;
    if (list != nullptr && c < EqnVarList_Count(list)) {
      *address = &list->values[c];
      *outName = list->names[c];
    }
  } else if (i >= 2000 && i % 2000 >= 100 && i % 2000 < 100 + kFtUsedNodes) {
    // 4103 gives slot 1 and node 3, with the name NodeVal3p2. An empty slot still yields the name,
    // with a null address.
    const int slot = i / 2000 - 1, c = i % 2000 - 100;
    TimeParmLayer* fn = FtStore_At(slot);
    std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "NodeVal%dp%d", c, slot + 1);
    *outName = g_nameBuffer;
    if (fn != nullptr) *address = &fn->nodeValues[c];
  }
  return i < 6000 ? 1 : 0;
}

// ---- the store ---------------------------------------------------------------

TimeParmLayer* FtStore_At(int slot) {
  // Null covers a number out of range, a table not yet allocated and an empty slot, so callers
  // need one test.
  if (slot < 0 || slot >= FtStore.capacity || FtStore.slots == nullptr) return nullptr;
  return FtStore.slots[slot];
}

// Deletes the functions and their table. The shared node times, named parameters and unit keep
// their values.
void FtStore_Clear() {
  for (int i = 0; i < FtStore.capacity; ++i) {
    delete FtStore.slots[i];
  }
  delete[] FtStore.slots;
  FtStore.slots = nullptr;
  FtStore.functionCount = 0;
  FtStore.capacity = 0;
}

int FtStore_Alloc(int n) {
  // A table that is large enough is kept with its functions, so a caller that wants an empty one
  // must call FtStore_Clear first.
  if (FtStore.slots != nullptr && FtStore.capacity >= n) return 1;
  FtStore_Clear();
  std::fill(std::begin(FtStore.counts), std::end(FtStore.counts), 0);
  FtStore.parameters = &FtStore.sharedList;
  EqnVarList_Clear(&FtStore.sharedList);
  // One slot is added to the request, so the table has room even for n = 0; a request for 4 gives
  // 5.
  const int room = std::max(n, 0) + 1;
  TimeParmLayer** slots = new (std::nothrow) TimeParmLayer*[room];
  if (slots == nullptr) {
    ShowErrorBox("Unable to createmem for fitparm functionalization storage.");
    return 0;
  }
  std::fill(slots, slots + room, nullptr);
  FtStore.slots = slots;
  FtStore.capacity = room;
  return 1;
}

// Puts a new function into the lowest free slot and returns its number, or -1 when memory runs
// out.
int FtStore_Add() {
  if (FtStore.slots == nullptr && !FtStore_Alloc(4)) return -1;
  int slot = -1;
  for (int i = 0; i < FtStore.capacity; ++i) {
    if (FtStore.slots[i] == nullptr) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    // Growing copies the pointers to the same positions. Slot numbers must not move, because links
    // and the numbers from NodeValueParm are built on them.
    const int room = FtStore.capacity + 5;
    TimeParmLayer** grown = new (std::nothrow) TimeParmLayer*[room];
    if (grown == nullptr) {
      ShowErrorBox("Unable to increase fitparm functionalization storage.");
      return -1;
    }
    std::copy(FtStore.slots, FtStore.slots + FtStore.capacity, grown);
    std::fill(grown + FtStore.capacity, grown + room, nullptr);
    slot = FtStore.capacity;
    delete[] FtStore.slots;
    FtStore.slots = grown;
    FtStore.capacity = room;
  }
  TimeParmLayer* fn = new (std::nothrow) TimeParmLayer();
  if (fn == nullptr) {
    ShowErrorBox("Unable to increase fitparm functionalization item.");
    return -1;
  }
  // The index must equal the slot: the dialog derives the numbers of its node value parameters
  // from it.
  fn->index = slot;
  fn->active = 1;
  // The first function sets up the shared unit and node times; later ones leave them alone, since
  // functions already present use them.
  if (FtStore.functionCount == 0) {
    FtTimeUnit = 1;
    double tmin = 0.0, tmax = 0.0;
    ExperimentalTimeRange(&tmin, &tmax);
    // Without data, or with a single time, the span would be zero and the nodes would coincide.
    if (!(tmax > tmin)) tmax = tmin + 1.0;
    for (int j = 0; j < kFtNodes; ++j) {
      // Inner nodes are spaced by 15 % of the span. For 0 to 10 minutes the times are 0, 1.5, 3
      // and so on to 9 at node 6, then 10 from node 7 on.
      FtStore.nodeTimes[j] = j >= 7 ? tmax : tmin + 0.15 * j * (tmax - tmin);
      fn->nodeValues[j] = tmin;
    }
  }
  FtStore.slots[slot] = fn;
  ++FtStore.functionCount;
  return slot;
}

int FtStore_Remove(int slot) {
  if (slot < 0 || slot >= FtStore.capacity || FtStore.slots == nullptr) return -1;
  // The fit parameters go first, as they refer to node values that are deleted next. A link from
  // the fit list to this slot stays until FtStore_Refresh drops it.
  for (int c = 0; c < kFtUsedNodes; ++c) RemoveFitParm(NodeValueParm(slot, c));
  if (FtStore.slots[slot] != nullptr) {
    delete FtStore.slots[slot];
    FtStore.slots[slot] = nullptr;
    --FtStore.functionCount;
  }
  return 0;
}

// The order of the steps matters: the first may switch functions off, and the second and third go
// by the resulting active flags. Steps 4 and 5 use the counts made in step 3.
void FtStore_Refresh() {
  // 1. Links to empty slots go; a coupled parameter's function is switched off.
  const int n = ports::Fit().ParmCount();
  for (int k = 0; k < n; ++k) {
    FitParmEntry e;
    if (!ports::Fit().GetParm(k, e) || e.ftLink < 0) continue;
    TimeParmLayer* fn = FtStore_At(e.ftLink);
    if (fn == nullptr) {
      e.ftLink = -1;
      ports::Fit().SetParm(k, e);
    } else if (e.couple >= 0) {
      fn->active = 0;
    }
  }
  // 2. A parameter cannot be coupled to one that a function drives.
  for (int k = 0; k < n; ++k) {
    FitParmEntry e, t;
    if (!ports::Fit().GetParm(k, e) || e.couple < 0) continue;
    if (!ports::Fit().GetParm(e.couple % 20000, t) || t.ftLink < 0) continue;
    TimeParmLayer* fn = FtStore_At(t.ftLink);
    // Just an active function breaks the coupling; one that step 1 switched off lets it stand.
    if (fn != nullptr && fn->active != 0) {
      e.couple = -1;
      ports::Fit().SetParm(k, e);
    }
  }
  // 3. Count the functions and drop the parameters of what is gone.
  std::fill(std::begin(FtStore.counts), std::end(FtStore.counts), 0);
  for (int s = 0; s < FtStore.capacity; ++s) {
    TimeParmLayer* fn = FtStore.slots[s];
    if (fn == nullptr) {
      for (int c = 0; c < kFtUsedNodes; ++c) RemoveFitParm(NodeValueParm(s, c));
      continue;
    }
    // An address from before the refresh may no longer be valid. Until a new target is set,
    // ApplyFitParmFunctions passes over the function.
    fn->target = nullptr;
    Equation_Compile(&fn->equation, nullptr, nullptr);
    if (fn->mode == 1) {
      ++FtStore.counts[1];
      if (fn->active != 0) ++FtStore.counts[3];
    } else {
      ++FtStore.counts[0];
      if (fn->active != 0) ++FtStore.counts[2];
      // The node values themselves stay in the function; a formula merely has none of them to fit.
      for (int c = 0; c < kFtUsedNodes; ++c) RemoveFitParm(NodeValueParm(s, c));
    }
  }
  // 4. Without formulas the unit is minutes and the named parameters go.
  if (FtStore.counts[0] == 0) {
    FtTimeUnit = 1;
    const int count = EqnVarList_Count(&FtStore.sharedList);
    // The entries remain in the shared list with their values; just their place in the fit ends.
    for (int c = 0; c < count; ++c) RemoveFitParm(200 + c);
  }
  // 5. Without piecewise functions the inner node times go.
  if (FtStore.counts[1] == 0) {
    // End nodes 0 and 7 keep their fit parameters; FtStore_ParamAddress gives them status -2 while
    // no piecewise function is active.
    for (int c = 1; c <= 6; ++c) RemoveFitParm(c);
  }
}

// Turns a parameter number into address, name and status. The status is written just when a
// parameter is to be left out, so the caller must set it beforehand. A number that matches no
// group leaves address and name null.
int FtStore_ParamAddress(int p, double** address, const char** outName, int* status) {
  *address = nullptr;
  *outName = nullptr;
  // 4103 splits into function 2, group 1 and item 3, which is node 3 in slot 1. Division rounds
  // toward zero, so -5 would also give function 0 and group 0; hence the tests for p >= 0.
  const int fnNumber = p / 2000, group = (p % 2000) / 100, item = p % 100;
  if (p >= 0 && fnNumber == 0 && group == 0) {
    if (item < kFtUsedNodes) {
      std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "NodePos%d", item);
      *address = &FtStore.nodeTimes[item];
    } else {
      std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "InvalidNodePos%d", item);
    }
    *outName = g_nameBuffer;
    if (!AnyActivePiecewise()) *status = -2;
  } else if (p >= 0 && fnNumber == 0 && group == 2) {
    if (item < EqnVarList_Count(&FtStore.sharedList)) {
      *address = &FtStore.sharedList.values[item];
      *outName = FtStore.sharedList.names[item];
    }
    if (!AnyActiveFormula()) *status = -2;
  } else if (fnNumber >= 1 && group == 1 && item < kFtUsedNodes) {
    TimeParmLayer* fn = FtStore_At(fnNumber - 1);
    std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "NodeVal%d.F%d", item, fnNumber);
    *outName = g_nameBuffer;
    if (fn != nullptr) *address = &fn->nodeValues[item];
    if (!AnyActivePiecewise() || fn == nullptr || fn->active == 0) *status = -2;
  }
  // Tested last, so that exclusion from the fit replaces a status of -2.
  if (FtStore.excludeFlag != 0) *status = -4;
  return p < 2000 * FtStore.capacity + 8000 ? 1 : 0;
}

// Returns 1 when the user cancels the fit, otherwise 0. The choice is left in excludeFlag, which
// FtStore_ParamAddress reports for each parameter.
int FtStore_AskIncludeInFit() {
  FtStore.excludeFlag = 0;
  // The counts tested next must reflect the present functions. With none active, the parameters
  // are excluded without a question.
  FtStore_Refresh();
  if (FtStore.counts[2] + FtStore.counts[3] == 0) {
    FtStore.excludeFlag = 1;
    return 0;
  }
  const std::string text =
      "\nShould F(t) defining parameters be included in this time-by-time fit?"
      "\n\nYES: Include them in the fit."
      "\n\nNO: Do not include them in the fit."
      "\n\nCANCEL: Cancel the fit.\n";
  const int answer =
      platform::MessageBox(nullptr, text, "Include F(t) defining parameters?",
                           platform::kMbYesNoCancel | platform::kMbIconQuestion | platform::kMbTaskModal);
  if (answer == IDNO) FtStore.excludeFlag = 1;
  return answer == IDCANCEL ? 1 : 0;
}

void ApplyFitParmFunctions(CalcContext& cx, double timeMinutes, EqnFailure* failure) {
  EqnFailure own;
  EqnFailure& f = failure != nullptr ? *failure : own;
  for (int s = 0; s < FtStore.capacity; ++s) {
    TimeParmLayer* fn = FtStore.slots[s];
    if (fn == nullptr || fn->target == nullptr) continue;
    double v = TimeParmLayer_Value(cx, fn, timeMinutes, f);
    // An upper bound below the lower one means no bounds. The test also keeps std::clamp within
    // its precondition.
    if (fn->upperBound >= fn->lowerBound) v = std::clamp(v, fn->lowerBound, fn->upperBound);
    *fn->target = v;
  }
}

void FtStore_Startup() {
  if (FtStore.slots == nullptr) FtStore_Alloc(4);
}

// A function counts as in use once it has a target, so this returns 0 right after a refresh.
int FitParmFunctionStorePort::TimeFunctionsInUse() {
  for (int s = 0; s < FtStore.capacity; ++s) {
    if (FtStore.slots[s] != nullptr && FtStore.slots[s]->target != nullptr) return 1;
  }
  return 0;
}

// A port operation is an entry: the functions are evaluated in the calling
// thread's calculation.
int FitParmFunctionStorePort::ApplyTimeFunctions(double timeMinutes, std::string* failure) {
  // Evaluation goes on through the remaining slots after a failure; the code returned is 0 when
  // none occurred.
  EqnFailure f;
  ApplyFitParmFunctions(CalcCx(), timeMinutes, &f);
  if (f.code != 0 && failure != nullptr) *failure = f.text;
  return f.code;
}

// This is the table size with empty slots included, so a loop over it needs TimeFunctionExists.
int FitParmFunctionStorePort::TimeFunctionSlots() { return FtStore.capacity; }

bool FitParmFunctionStorePort::TimeFunctionExists(int slot) { return FtStore_At(slot) != nullptr; }

void FitParmFunctionStorePort::RefreshTimeFunctions() { FtStore_Refresh(); }

void FitParmFunctionStorePort::ClearTimeFunctionSaveMarks() {
  for (int s = 0; s < FtStore.capacity; ++s)
    if (FtStore.slots[s] != nullptr) FtStore.slots[s]->saveMark = 0;
}

void FitParmFunctionStorePort::MarkTimeFunctionForSave(int slot) {
  if (TimeParmLayer* fn = FtStore_At(slot)) fn->saveMark = 1;
}

bool FitParmFunctionStorePort::TimeFunctionMarkedForSave(int slot) {
  TimeParmLayer* fn = FtStore_At(slot);
  return fn != nullptr && fn->saveMark != 0;
}

void FitParmFunctionStorePort::TimeFunctionNumbers(int& header, int& unit) {
  header = FtStore.headerValue;
  unit = FtTimeUnit;
}

void FitParmFunctionStorePort::SetTimeFunctionHeader(int header) { FtStore.headerValue = header; }

void FitParmFunctionStorePort::SetTimeFunctionUnit(int unit) { FtTimeUnit = unit; }

void FitParmFunctionStorePort::WriteTimeFunction(int slot, std::FILE* file) {
  if (TimeParmLayer* fn = FtStore_At(slot)) fn->WriteModelBlock(file);
}

int FitParmFunctionStorePort::ReadTimeFunction(std::FILE* file) {
  const int slot = FtStore_Add();
  // The slot is returned even if the block ends early; -1 means that no function could be created.
  if (slot >= 0) FtStore.slots[slot]->ReadModelBlockText(file, nullptr);
  return slot;
}

void FitParmFunctionStorePort::ResetTimeFunctions(int n) {
  // Cleared first, because FtStore_Alloc would otherwise keep a table that is already large
  // enough.
  FtStore_Clear();
  FtStore_Alloc(n);
}

void FtStore_ResetForTests() {
  FtStore_Clear();
  FtStore.headerValue = 0;
  FtStore.excludeFlag = 0;
  FtStore.timeScale = 1.0;
  FtStore.nodeCount = 2;
  std::fill(std::begin(FtStore.nodeTimes), std::end(FtStore.nodeTimes), 0.0);
  std::fill(std::begin(FtStore.counts), std::end(FtStore.counts), 0);
  FtStore.parameters = &FtStore.sharedList;
  EqnVarList_Clear(&FtStore.sharedList);
  FtTimeUnit = 1;
}

namespace {

// Must give the same factors as ScaleOfUnit in the dialog, since both set FtStore.timeScale.
double TimeScaleOf(int unit) {
  if (unit == 0) return 60.0;
  if (unit == 2) return 1.0 / 60.0;
  return 1.0;
}

// Most functions a file may hold.
constexpr int kMaxStoredFunctions = 10000;

}  // namespace

// One sequence of calls serves both directions, with EnvDirection 0 for reading. The order of the
// calls is the layout of the record, so a field moved here no longer matches stored data.
void TimeParmLayer::EnvExchange() {
  EnvFileIODoubles(&blockVersion, 1);
  EnvFileIOInt(&active);
  EnvFileIODoubles(&staticValue, 1);
  EnvFileIOInt(&graphPoints);
  EnvFileIOInt(&reserved);
  // Zeros hold these places when writing; when reading, the numbers are taken in and dropped.
  double reservedD[10] = {};
  std::int32_t reservedI[10] = {};
  EnvFileIODoubles(reservedD, 10);
  EnvFileIOInts(reservedI, 10);
  EnvFileIOInt(&mode);
  EnvFileIOInt(&FtStore.nodeCount);
  // A local takes the stored index, so reading cannot change the slot the function already has.
  int fileIndex = index;
  EnvFileIOInt(&fileIndex);
  EnvFileIODoubles(FtStore.nodeTimes, kFtNodes);
  EnvFileIODoubles(nodeValues, kFtNodes);
  int nameLength = static_cast<int>(strnlen(parmName, sizeof parmName - 1));
  EnvFileIOInt(&nameLength);
  if (!EnvOk()) return;
  if (EnvDirection == 0) {
    parmName[0] = '\0';
    // Checked before the bytes are read, as a longer name would run past parmName.
    if (nameLength < 0 || nameLength >= static_cast<int>(sizeof parmName)) {
      EnvLatchError();
      return;
    }
  }
  if (nameLength > 0) {
    // The terminator is stored with the name, and set again afterwards in case the bytes read lack
    // it. An empty name stores no bytes at all.
    EnvFileIOBytes(parmName, nameLength + 1);
    parmName[nameLength] = '\0';
  }
  // The text has a fixed size of 2000 bytes, whatever its length; the next byte is the terminator.
  EnvFileIOBytes(equation.textBuffer, 2000);
  equation.textBuffer[2000] = '\0';
  (void)EqnVarList_EnvExchange(equation.parameters);
  // Just a successful read goes on to bring the values into range and compile; after writing, the
  // members are left untouched.
  if (EnvDirection != 0 || !EnvOk()) return;
  mode = mode == 1 ? 1 : 0;
  FtStore.nodeCount = std::clamp(FtStore.nodeCount, 1, kFtUsedNodes);
  graphPoints = std::clamp(graphPoints, 5, 10000);
  if (mode == 0) Equation_Compile(&equation, nullptr, nullptr);
}

void FtStore_EnvExchange() {
  EnvFileIOInt(&FtStore.headerValue);
  EnvFileIOInt(&FtTimeUnit);
  double reservedD[10] = {};
  std::int32_t reservedI[10] = {};
  EnvFileIODoubles(reservedD, 10);
  EnvFileIOInts(reservedI, 10);
  // The slots up to the last function in use: a store read back writes the
  // same count again.
  int n = 0;
  // With functions in slots 0 and 2, n is 3 and slot 1 is recorded as absent, so the others keep
  // their numbers.
  for (int k = 0; FtStore.slots != nullptr && k < FtStore.capacity; ++k)
    if (FtStore.slots[k] != nullptr) n = k + 1;
  EnvFileIOInt(&n);
  if (!EnvOk()) return;
  if (EnvDirection == 0) {
    FtTimeUnit = std::clamp(FtTimeUnit, 0, 2);
    FtStore.timeScale = TimeScaleOf(FtTimeUnit);
    // The count is tested before it sizes the table and the vector below.
    if (n < 0 || n > kMaxStoredFunctions) {
      EnvLatchError();
      return;
    }
    FtStore_Clear();
    if (!FtStore_Alloc(n)) {
      EnvLatchError();
      return;
    }
  }
  std::vector<std::int32_t> present(static_cast<std::size_t>(n), 0);
  // When reading, the new table is empty, so these flags start at 0 and the stored ones replace
  // them.
  for (int k = 0; k < n; ++k)
    present[static_cast<std::size_t>(k)] = FtStore.slots != nullptr && FtStore.slots[k] != nullptr;
  EnvFileIOInts(present.data(), n);
  for (int k = 0; k < n && EnvOk(); ++k) {
    if (present[static_cast<std::size_t>(k)] == 0) continue;
    if (EnvDirection == 0) {
      TimeParmLayer* fn = new (std::nothrow) TimeParmLayer();
      if (fn == nullptr) {
        EnvLatchError();
        return;
      }
      fn->index = k;
      // The function enters the table before its data is read, so the store owns it even if the
      // read then fails. FtStore_Add is bypassed, because it would choose the slot itself and set
      // default node times.
      FtStore.slots[k] = fn;
      ++FtStore.functionCount;
    }
    FtStore.slots[k]->EnvExchange();
  }
  // Reached after writing as well as after reading, so a save also clears the targets.
  FtStore_Refresh();
}
