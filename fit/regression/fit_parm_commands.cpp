/*
 * Turns the argument text of a remote command into changes to layers, model options and the
 * fit-parameter list, or into a reply text. The editing commands split the text into items, try
 * the fixed names before the names that a layer or model supplies, and count what they cannot use,
 * so one bad item does not stop the rest. The count is reported once at the end. The commands for
 * bounds and values read bare numbers instead and match them to the fit parameters by position, so
 * they depend on the order of the list built earlier.
 */
#include "fit/regression/fit_parm_commands.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "core/model_port.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/window_effects.h"
#include "remote/dde_args.h"

namespace {

constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;
// What fit code writes into the reply at most.
constexpr std::size_t kReplyLimit = 32900;
constexpr std::size_t kValueTextLimit = 200;

// The cast matters: isalnum is undefined for a negative char, which bytes above 127 can be.
bool StartsItem(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

void ReportInvalid(int invalid) {
  if (invalid <= 0) return;
  char text[64];
  std::snprintf(text, sizeof text, "%d parameters were not valid", invalid);
  ShowErrorBox(text);
}

// The items of an argument text: each begins with a letter or digit
// (anything else before it is skipped) and ends at a separator. A comma
// inside a bracket part does not end a "fitparms" item.
std::vector<std::string> SplitItems(const std::string& text, bool blankSeparates,
                                    bool keepBrackets) {
  std::vector<std::string> items;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !StartsItem(text[i])) ++i;
    if (i >= text.size()) break;
    std::size_t end = i;
    int depth = 0;
    while (end < text.size()) {
      const char c = text[end];
      // Depth is counted only with keepBrackets. "thick.1[0,50], n.2" then gives "thick.1[0,50]"
      // and "n.2"; without it the first comma would cut the bracket part in two.
      if (keepBrackets && c == '[') ++depth;
      if (keepBrackets && c == ']' && depth > 0) --depth;
      if (depth == 0 && (c == ',' || (blankSeparates && (c == ' ' || c == '\t')))) break;
      ++end;
    }
    items.push_back(text.substr(i, end - i));
    // Scanning resumes on the separator itself, which the skip at the top of the loop then passes
    // over, so repeated separators yield no empty items.
    i = end;
  }
  return items;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
  return s;
}

bool SameName(const std::string& a, const char* b) {
  return b != nullptr && strcasecmp(a.c_str(), b) == 0;
}

// The index of the layer parameter named so, -1 when the layer has none.
int LayerParmByName(LayerBase* layer, const std::string& name, double** address) {
  // The loop has no bound of its own: it relies on FitParmAddress returning 0 past the layer's
  // last parameter.
  for (int i = 0;; ++i) {
    double* a = nullptr;
    const char* n = nullptr;
    if (layer->FitParmAddress(i, &a, &n) == 0) return -1;
    if (SameName(name, n)) {
      if (address != nullptr) *address = a;
      return i;
    }
  }
}

// The index of the model option fit parameter named so, -1 when none.
int OptionByName(int model, const std::string& name, double** address) {
  for (int i = 0;; ++i) {
    double* a = nullptr;
    const char* n = nullptr;
    if (ports::Model().OptionFitParm(model, i, &a, &n) == 0) return -1;
    if (SameName(name, n)) {
      if (address != nullptr) *address = a;
      return i;
    }
  }
}

// The numbers of a text separated by blanks or commas, read one at a time.
struct NumberReader {
  const char* p;
  // Returns false at the end of the text or at something that is not a number. The position then
  // stays where it is, so later calls fail too and nothing behind the bad text is read.
  bool Next(double& v) {
    while (*p != '\0' && (*p == ' ' || *p == ',' || *p == '\t')) ++p;
    if (*p == '\0') return false;
    char* end = nullptr;
    v = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
    return true;
  }
};

void SetReply(const std::string& text) {
  DDE_Return = text.size() > kReplyLimit ? text.substr(0, kReplyLimit) : text;
}

}  // namespace

void EditLayerCmd() {
  Model& model = Models[CurrentModelIndex];
  if (model.layers == nullptr || model.layerCount <= 0) return;
  // Valid layer indices run from -backCount to layerCount - 1, so a negative index is not an error
  // in itself.
  if (CurrentLayerIndex < -model.backCount || CurrentLayerIndex >= model.layerCount) return;
  LayerBase* layer = Model_Layer(model, CurrentLayerIndex);
  if (layer == nullptr || Trimmed(DDE_ArgsCase).empty()) return;
  int invalid = 0;
  for (const std::string& item : SplitItems(DDE_ArgsCase, false, false)) {
    // The last '=' divides the item: "a=b=3" has the key "a=b" and the value "3".
    const std::size_t eq = item.rfind('=');
    if (eq == std::string::npos) {
      ++invalid;
      continue;
    }
    const std::string key = Trimmed(item.substr(0, eq));
    const std::string valueText = Trimmed(item.substr(eq + 1, kValueTextLimit));
    // atof gives 0 for text that is not a number. The text itself is kept as well, because
    // SetOptionKey takes the value as text.
    const double value = std::atof(valueText.c_str());
    double* address = nullptr;
    // These two names are tested first, so a layer parameter of the same name cannot be reached
    // from here.
    if (SameName(key, "thick")) {
      layer->thickness = value;
    } else if (SameName(key, "rate")) {
      layer->growthRate = value;
    } else if (LayerParmByName(layer, key, &address) >= 0 && address != nullptr) {
      *address = value;
    } else {
      std::string lowerKey = key;
      for (char& c : lowerKey) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (layer->SetOptionKey(lowerKey.c_str(), valueText.c_str()) == 0) ++invalid;
    }
  }
  // Done once after all items, and also when some were not valid, since the others have already
  // changed the layer.
  InvalidateAllLayerCaches();
  ReportInvalid(invalid);
}

void EditOptionsCalQuery() {
  const WindowEffects_Class& w = ModelOptionsInUse(Models[CurrentModelIndex]).WinEffects;
  // The reply labels carry these values divided by ten: 2000 appears as "Win1_200".
  static constexpr int kWvl[10] = {2000, 2500, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000};
  std::string reply;
  char text[128];
  for (int lambda : kWvl) {
    double w1 = 0.0, w2 = 0.0;
    WinRetAtWvl(w, lambda, w1, w2);
    std::snprintf(text, sizeof text, "Win1_%d=%.6f, Win2_%d=%.6f, ", lambda / 10, w1 * kRadToDeg,
                  lambda / 10, w2 * kRadToDeg);
    reply += text;
  }
  // Wavelengths are taken in pairs, two to each formatted piece; k + 1 stays in range because the
  // table has an even number of entries. The d1 and d2 results are not used.
  for (int k = 0; k < 10; k += 2) {
    double d1 = 0.0, d2 = 0.0;
    const double a = DelOffsetAtWvl(w, kWvl[k], d1, d2) * kRadToDeg;
    const double b = DelOffsetAtWvl(w, kWvl[k + 1], d1, d2) * kRadToDeg;
    std::snprintf(text, sizeof text, "DelMod_%d=%.6f, DelMod_%d=%.6f, ", kWvl[k] / 10, a,
                  kWvl[k + 1] / 10, b);
    reply += text;
  }
  SetReply(reply);
}

void EditOptionsCmd() {
  if (DDE_mode.load() != 0 && DDE_HasWord("queryx4vcal")) {
    EditOptionsCalQuery();
    return;
  }
  const int model = CurrentModelIndex;
  int invalid = 0;
  // Blanks separate items here, unlike in EditLayerCmd, so name and value must be joined: "a = 3"
  // splits into "a" and "3", which both count as not valid.
  for (const std::string& item : SplitItems(DDE_ArgsCase, true, false)) {
    const std::size_t eq = item.rfind('=');
    if (eq == std::string::npos) {
      ++invalid;
      continue;
    }
    std::string key = Trimmed(item.substr(0, eq));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string valueText = Trimmed(item.substr(eq + 1, kValueTextLimit));
    const double value = std::atof(valueText.c_str());
    double* address = nullptr;
    // "angle2=70" stores 70 in angleValue[2]. The rest of the name must be a whole number within
    // the array, and a name starting with "angle" that fails this is counted as not valid without
    // being tried as a model option.
    if (key.compare(0, 5, "angle") == 0) {
      const std::string number = key.substr(5);
      char* end = nullptr;
      const long n = std::strtol(number.c_str(), &end, 10);
      if (!number.empty() && *end == '\0' && n >= 0 && n < kFitMaxAngles)
        ProgramFitProblem().wvls.angleValue[n] = value;
      else
        ++invalid;
    } else if (OptionByName(model, key, &address) >= 0 && address != nullptr) {
      *address = value;
    } else if (ports::Model().SetOptionByName(model, key.c_str(), valueText.c_str()) == 0) {
      ++invalid;
    }
  }
  ReportInvalid(invalid);
}

void FitParmsCmd() {
  // The list is rebuilt from nothing, so a command without items leaves it empty.
  FitParmList_Clear(ProgramFitProblem());
  const int slots = std::clamp(ModelsInUseCount, 1, kModelCount);
  int invalid = 0;
  for (std::string item : SplitItems(DDE_Args, false, true)) {
    item = Trimmed(item);
    bool bracket = false;
    // These stand for whatever the bracket part leaves out: sscanf fills bounds and step from the
    // left and stops at the first number it cannot read, so "[0 50]" keeps the step 0.
    float lower = -1e8f, upper = 1e8f, step = 0.0f, factor = 1.0f;
    int coupling = -1;
    if (!item.empty() && item.back() == ']') {
      const std::size_t open = item.rfind('[');
      if (open != std::string::npos) {
        bracket = true;
        // Takes the text between the brackets. In "thick.1[0 50 1]" the length is 15 and open is
        // 7, which leaves 15 - 7 - 2 = 6 characters, "0 50 1".
        const std::string part = item.substr(open + 1, item.size() - open - 2);
        item = Trimmed(item.substr(0, open));
        // A '#' makes the part a coupling instead of bounds. "#3*2" gives coupling 3 and factor 2;
        // "#3+5" gives coupling 20003 and factor 5, the added 20000 marking the '+' form. A '*'
        // wins when both signs are present.
        const std::size_t hash = part.find('#');
        if (hash != std::string::npos) {
          coupling = std::atoi(part.c_str() + hash + 1);
          if (const std::size_t star = part.find('*'); star != std::string::npos) {
            factor = static_cast<float>(std::atof(part.c_str() + star + 1));
          } else if (const std::size_t plus = part.find('+'); plus != std::string::npos) {
            factor = static_cast<float>(std::atof(part.c_str() + plus + 1));
            coupling += 20000;
          }
        } else {
          std::sscanf(part.c_str(), "%f %f %f", &lower, &upper, &step);
        }
      }
    }
    int slot = 0;
    // The text after the last '-' is the model number, counted from 1. "thick.1-2" with two models
    // in use gives slot 1 and the head "thick.1"; without a dash the slot is 0.
    const std::size_t dash = item.rfind('-');
    std::string head = item;
    if (dash != std::string::npos) {
      // Held to the slots before the count from 1 becomes an index, so that
      // no number overflows.
      slot = ArgToInt(item.c_str() + dash + 1);
      slot = std::clamp(slot, 1, std::max(slots, 1)) - 1;
      head = item.substr(0, dash);
    }
    const std::size_t dot = head.rfind('.');
    const bool hasLayer = dot != std::string::npos;
    int layerIndex = NoLayer;
    std::string name = head;
    if (hasLayer) {
      // The layer number is read from the item itself, so that a negative
      // one ("thick.-2") also serves as the model part.
      layerIndex = std::atoi(item.c_str() + dot + 1);
      name = head.substr(0, dot);
    }
    name = Trimmed(name);
    int kind = 0, parm = 0, model = slot;
    Model& m = Models[slot];
    if (!hasLayer) {
      // Angle offsets are entered under model 0, whatever slot the item named.
      if (name.compare(0, 5, "angle") == 0) {
        kind = static_cast<int>(FitParmKind::AngleOffset);
        parm = std::atoi(name.c_str() + 5);
        model = 0;
      } else {
        kind = static_cast<int>(FitParmKind::ModelOption);
        parm = OptionByName(slot, name, nullptr);
        if (parm < 0) {
          ++invalid;
          continue;
        }
      }
    } else {
      // The range is tested before Model_Layer is called, against the layers of the item's own
      // slot and not of the current model.
      LayerBase* layer = m.layers != nullptr && layerIndex >= -m.backCount &&
                                 layerIndex < m.layerCount
                             ? Model_Layer(m, layerIndex)
                             : nullptr;
      if (layer == nullptr) {
        ++invalid;
        continue;
      }
      // The fixed names come before the layer's own parameter names; for these four kinds parm
      // stays 0.
      if (SameName(name, "thick")) {
        kind = static_cast<int>(FitParmKind::Thickness);
      } else if (SameName(name, "rate")) {
        kind = static_cast<int>(FitParmKind::Rate);
      } else if (SameName(name, "n")) {
        kind = static_cast<int>(FitParmKind::OptConstN);
      } else if (SameName(name, "k")) {
        kind = static_cast<int>(FitParmKind::OptConstK);
      } else {
        kind = static_cast<int>(FitParmKind::LayerParm);
        parm = LayerParmByName(layer, name, nullptr);
        if (parm < 0) {
          ++invalid;
          continue;
        }
      }
    }
    const int layerKey = hasLayer ? layerIndex : NoLayer;
    if (bracket)
      FitParmAddRemove(layerKey, kind, parm, model, 1, lower, upper, step, coupling, factor);
    else
      FitParmAddRemoveDefault(layerKey, kind, parm, model, 1);
  }
  // A coupling must name another entry of the list; one that names none
  // (or the entry itself) would send the fit to a parameter that is not
  // there: the entry stays, uncoupled, and the item counts as not valid.
  for (int i = 0; i < FitParmList.count; ++i) {
    int& c = FitParmList.entries[i].coupling;
    if (c == -1) continue;
    // The remainder removes the mark of the '+' form, so 20003 and 3 both point at entry 3.
    const int target = c >= 0 ? c % 20000 : -1;
    if (c < -1 || c >= 40000 || target >= FitParmList.count || target == i) {
      c = -1;
      FitParmList.entries[i].couplingFactor = 1.0f;
      ++invalid;
    }
  }
  ReportInvalid(invalid);
}

void ListParmsCmd() {
  FitParmSet& parms = ProgramFitProblem().parms;
  // The names are expanded before the count and the records are read, as in the two commands
  // below.
  FitParmExpandNames(ProgramFitProblem());
  std::string reply = std::to_string(parms.nfit) + " ";
  for (int i = 0; i < parms.nfit; ++i) {
    reply += parms.records[i].name;
    reply += ' ';
  }
  SetReply(reply);
}

void SetParmBoundsCmd() {
  FitParmSet& parms = ProgramFitProblem().parms;
  FitParmExpandNames(ProgramFitProblem());
  // The reader points into DDE_Args, so that string must not change while numbers are being read.
  NumberReader numbers{DDE_Args.c_str()};
  bool more = true;
  for (int j = 0; j < parms.nfit && j < FitParmList.count; ++j) {
    FitParm& e = FitParmList.entries[j];
    double lo = 0.0, hi = 0.0;
    // Numbers are used in pairs. Once one is missing, more stays false and the remaining entries
    // keep their bounds; a single number left over at the end is dropped.
    if (more && numbers.Next(lo) && numbers.Next(hi)) {
      e.lowerBound = static_cast<float>(lo);
      e.upperBound = static_cast<float>(hi);
    } else {
      more = false;
    }
    // The value moves to the middle of the bounds also for entries that got no new ones: "10 20"
    // sets the first value to 15. Widening to double first keeps the sum from being rounded to
    // float.
    if (parms.records[j].value != nullptr)
      *parms.records[j].value = (static_cast<double>(e.lowerBound) + e.upperBound) / 2.0;
  }
}

void SetParmValuesCmd() {
  FitParmSet& parms = ProgramFitProblem().parms;
  FitParmExpandNames(ProgramFitProblem());
  NumberReader numbers{DDE_Args.c_str()};
  for (int i = 0; i < parms.nfit; ++i) {
    double v = 0.0;
    // Parameters beyond the last number keep their values.
    if (!numbers.Next(v)) break;
    if (parms.records[i].value != nullptr) *parms.records[i].value = v;
  }
}
