// The preamplifier and filter models of the detector groups' elements,
// assigned from the configuration: every value is read first under the
// element's own key ("det%d", "filter%d") and then under the key with the
// group's name before it ("Maindet0"), so that the group's key wins.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/psg/psg_fitter.h"

namespace {

// The two texts of a value key: under the element's key, then under the
// group's.
struct KeyTexts {
  std::string generic, group;
};

// The suffix is appended to both keys, so "det0" and "Maindet0" with "model" read "det0model" and
// "Maindet0model".
KeyTexts ReadKeys(const char* section, const std::string& generic, const std::string& group,
                  const char* suffix) {
  return {HardwareCnfGet(section, (generic + suffix).c_str(), ""),
          HardwareCnfGet(section, (group + suffix).c_str(), "")};
}

// Values a reading delivered (0 for none).
int Delivered(int n) { return n > 0 ? n : 0; }

}  // namespace

// Both texts are scanned into the same variables, and a scan that stops early leaves the remaining
// ones alone. A group text with two numbers therefore replaces just those two and keeps the rest
// of the element's own text. The first number is only stepped over here; DetModelsFromList has
// already chosen the model with it.
int PreampReadModel(Preamp& element, const char* section, const std::string& generic,
                    const std::string& group, int /*pass*/) {
  int v1 = -1, v4 = -1;
  double v2 = -1, v3 = -1, v5 = -1, v6 = -1, v7 = -1, v8 = -1;
  const KeyTexts t = ReadKeys(section, generic, group, "model");
  for (const std::string* text : {&t.generic, &t.group})
    std::sscanf(text->c_str(), "%d %lf %lf %d %lf %lf %lf %lf", &v1, &v2, &v3, &v4, &v5, &v6, &v7,
                &v8);
  if (v2 > 0) element.Rf = v2;
  if (v3 > 0) element.PM = v3;
  // Assigned without a check: -1 records that no filter model was given, and DetModelsFromList
  // then falls back to the filter's own index.
  element.configuredFilterModel = v4;
  if (v5 >= 0) element.Rn = v5;
  if (v6 >= 0) element.Ns = v6;
  if (v7 >= 0) element.Nm = v7;
  if (v8 >= 0) element.Rn = v8;
  return 0;
}

// The model line is read twice: first so that the noise figures can be derived from it, and again
// at the end because the noise line overwrites some of the same fields.
int PreampReadNoise(Preamp& element, const char* section, const std::string& generic,
                    const std::string& group) {
  PreampReadModel(element, section, generic, group, 1);
  // The model expressed in the noise line's four figures. They stand in for numbers the line omits
  // and fill further[] even when there is no line.
  double a = element.Nm * 3.0 / std::sqrt(2.0);
  double b = element.Rn > 0 ? std::sqrt(2e8 / element.Rn) * 0.00126 : 0.0;
  double c = element.PM > 0 && element.Ns > 0 ? std::sqrt(element.PM) / 48000.0 : 0.0;
  double d = element.Nq;
  const KeyTexts t = ReadKeys(section, generic, group, "n");
  int delivered = 0;
  // The larger count of the two texts decides. With four numbers in the generic text and one in
  // the group's, a comes from the group, b to d from the generic text, and all four are applied.
  for (const std::string* text : {&t.generic, &t.group})
    delivered = std::max(delivered,
                         Delivered(std::sscanf(text->c_str(), "%lf %lf %lf %lf", &a, &b, &c, &d)));
  if (delivered >= 1) {
    // The floor keeps Nm from falling below about 0.00033 (0.0007 * 1.4142 / 3).
    a = std::max(a, 0.0007);
    element.Nm = a * std::sqrt(2.0) / 3.0;
  }
  if (delivered >= 2) {
    // The inverse of the derivation of b above: b = 0.00126 gives r = 1 and Rn = 2e8, which
    // derives 0.00126 again. Zero or less gives Rn = 0 instead of a division by zero.
    const double r = b * 1e5 / 126.0;
    element.Rn = b > 0 ? 2e8 / (r * r) : 0.0;
  }
  if (delivered >= 3) {
    // c = 0.001 gives PM = 48 * 48 = 2304. Without a positive c, Ns = 0 switches the term off and
    // PM is set to 1.
    element.PM = c > 0 ? (c * 48000.0) * (c * 48000.0) : 1.0;
    element.Ns = c > 0 ? 1.0 : 0.0;
  }
  if (delivered >= 4) element.Nq = d;
  element.further[0] = a;
  element.further[1] = b;
  element.further[2] = c;
  // Explicit model values win over those derived from the noise line.
  PreampReadModel(element, section, generic, group, 2);
  return 0;
}

int FilterReadModel(CutoffFilter& filter, const char* section, const std::string& generic,
                    const std::string& group) {
  int number = 0;
  double gain = 0, frequency = 0;
  const KeyTexts t = ReadKeys(section, generic, group, "model");
  for (const std::string* text : {&t.generic, &t.group})
    std::sscanf(text->c_str(), "%d %lf %lf", &number, &gain, &frequency);
  if (gain != 0) filter.gain = gain;
  if (frequency > 0) filter.fref = frequency;
  return 0;
}

// The preamplifiers come first because their model lines supply the default filter models. The
// gains are computed last, from both finished tables.
int PSG_Class::DetModelsFromList(int reset, const char* section, PreampTable& groups,
                                 FilterTable& filters) {
  int number = 0;  // without a reset, carried from element to element
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const std::string name = DetGroupName(static_cast<int>(i));
    for (std::size_t g = 0; g < groups[i].size(); ++g) {
      const std::string generic = StrPrintf("det%d", static_cast<int>(g));
      // With a reset, an element without a number gets the model of its own index. Without one it
      // repeats the preceding number, also across groups: after a 4 for det0, a silent det1 gets 4
      // too.
      if (reset != 0) number = -1;
      int v1 = number, v4 = 0;
      double v2 = 0, v3 = 0;
      const KeyTexts t = ReadKeys(section, generic, name + generic, "model");
      for (const std::string* text : {&t.generic, &t.group})
        std::sscanf(text->c_str(), "%d %lf %lf %d", &v1, &v2, &v3, &v4);
      number = v1;
      const int wanted = number != -1 ? number : static_cast<int>(g);
      Preamp& element = groups[i][g];
      element = PreampModelById(wanted);
      // -1 stands both for a model chosen by index and for a lookup that returned another model
      // than the one wanted.
      element.configuredModel = element.model != wanted ? -1 : number;
      PreampReadNoise(element, section, generic, name + generic);
    }
  }
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const std::string name = DetGroupName(static_cast<int>(i));
    for (std::size_t s = 0; s < filters[i].size(); ++s) {
      const std::string generic = StrPrintf("filter%d", static_cast<int>(s));
      int read =
          i < groups.size() && s < groups[i].size() ? groups[i][s].configuredFilterModel : -1;
      const KeyTexts t = ReadKeys(section, generic, name + generic, "model");
      for (const std::string* text : {&t.generic, &t.group})
        std::sscanf(text->c_str(), "%d", &read);
      const int wanted = read != -1 ? read : static_cast<int>(s);
      CutoffFilter& filter = filters[i][s];
      filter = FilterModelById(wanted);
      filter.model2 = filter.model != wanted ? -1 : read;
      // Set before the filter's line is read, so that a configured frequency replaces it.
      filter.fref = Timing.fblade;
      FilterReadModel(filter, section, generic, name + generic);
    }
  }
  FilterGainsAt(Timing.fblade, groups, filters);
  return 0;
}
