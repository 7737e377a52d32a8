// The simulation parameter list's operations.
#include "hardware/acquisition/named_parm.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/random_numbers.h"
#include "core/str_utils.h"
#include "platform/profile.h"

int NamedParmList_Clear(NamedParmList& list) {
  list.clear();
  return 0;
}

// The scan has no break, so with duplicate names the last match is replaced. Only when nothing
// matches does emplace_back run, and the pointer is taken from its result, so growth of the vector
// cannot leave it dangling.
int NamedParmList_Add(NamedParmList& list, const std::string& name, double* target, int autosynch,
                      int errsim, double initial, double simError, double stdMeas,
                      double stdSubmeas) {
  NamedParm* entry = nullptr;
  for (NamedParm& e : list)
    if (e.name == name) entry = &e;
  const bool appended = entry == nullptr;
  if (appended) entry = &list.emplace_back();
  NamedParm& e = *entry;
  // Adding a name again also clears its mark, so NamedParmList_SaveCnf passes the entry over until
  // NamedParmList_ReadCnf finds a line for it or a caller sets enabled.
  e.name = name, e.target = target, e.autosynch = autosynch, e.errsim = errsim, e.enabled = 0;
  e.nominal = e.working = e.saved = initial;
  e.sim_error = simError, e.std_meas = stdMeas, e.std_submeas = stdSubmeas, e.meas_error = 0;
  e.initial = appended ? initial : 0;
  return 0;
}

namespace {

// The configuration line's fields, in the order of the line.
struct CnfFields {
  int autosynch, errsim;
  double reals[5];  // initial, nominal, sim_error, std_meas, std_submeas
};

CnfFields FieldsOf(const NamedParm& e) {
  return {e.autosynch, e.errsim, {e.initial, e.nominal, e.sim_error, e.std_meas, e.std_submeas}};
}

// Touches the seven configured fields alone; working, saved, meas_error and the binding survive a
// reload of the configuration.
void Store(NamedParm& e, const CnfFields& f) {
  e.autosynch = f.autosynch, e.errsim = f.errsim;
  e.initial = f.reals[0], e.nominal = f.reals[1], e.sim_error = f.reals[2];
  e.std_meas = f.reals[3], e.std_submeas = f.reals[4];
}

// Reads the line's fields over those given; false when a field is not a
// whole number (the two flags) or a number (the five reals), or when more
// than seven are given. A hand-edited line that scanf would read in part
// would otherwise leave the entry half from the file and half from before.
bool ParseLine(const std::string& line, CnfFields& f) {
  // A short line is legal: "1 0 5.5" sets autosynch 1, errsim 0 and reals[0] 5.5 and leaves the
  // other four reals as the caller filled them. On false f may be partly overwritten, so the
  // caller must discard it.
  std::vector<std::string> tokens;
  SplitTokens(line, " \t", tokens);
  if (tokens.size() > 7) return false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const char* text = tokens[i].c_str();
    char* end = nullptr;
    if (i < 2) {
      const long v = std::strtol(text, &end, 10);
      // Refuses a token without digits and one with anything after them, so "2.5" fails as a flag
      // at its point. The bounds keep the cast to int in range.
      if (end == text || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
      (i == 0 ? f.autosynch : f.errsim) = static_cast<int>(v);
    } else {
      const double v = std::strtod(text, &end);
      if (end == text || *end != '\0') return false;
      // Tokens 2 to 6 land in reals[0] to reals[4]; the size check above keeps the index inside
      // the array.
      f.reals[i - 2] = v;
    }
  }
  return true;
}

std::string LineOf(const NamedParm& e) {
  return StrPrintf("%d %d %lf %lf %lf %lf %lf", e.autosynch, e.errsim, e.initial, e.nominal,
                   e.sim_error, e.std_meas, e.std_submeas);
}

}  // namespace

int NamedParmList_ReadCnf(NamedParmList& list, const char* section, std::string* error) {
  // Every line is checked before any entry changes.
  std::vector<CnfFields> fields(list.size());
  std::vector<int> enabled(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string line = HardwareCnfGet(section, list[i].name.c_str(), "");
    // An empty result counts as no line at all, so such an entry skips parsing and merely loses
    // its mark.
    enabled[i] = line.empty() ? 0 : 1;
    // Starting from the entry's present values is what lets a short line keep the fields it does
    // not give.
    fields[i] = FieldsOf(list[i]);
    if (enabled[i] != 0 && !ParseLine(line, fields[i])) {
      const std::string text = StrPrintf(
          "[%s] %s=%s is not a simulation parameter line "
          "(autosynch errsim initial nominal error std std)",
          section, list[i].name.c_str(), line.c_str());
      LogDiagnoseS(text);
      if (error != nullptr) *error = text;
      return -1;
    }
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].enabled = enabled[i];
    if (enabled[i] != 0) Store(list[i], fields[i]);
  }
  return 0;
}

int NamedParmList_SaveCnf(const NamedParmList& list, const char* section) {
  // The lines replaced are logged so that an overwritten hand edit can be
  // recovered; the batch makes the section change in one rewrite of the file.
  std::string before = StrPrintf("NamedParmList_SaveCnf [%s] before:", section);
  // Only enabled entries are logged because only their lines are replaced below; both loops must
  // keep the same condition.
  for (const NamedParm& e : list)
    if (e.enabled != 0)
      before += StrPrintf("\n  %s=%s", e.name.c_str(),
                          HardwareCnfGet(section, e.name.c_str(), "").c_str());
  LogDiagnoseS(before);
  platform::ProfileBatch batch;
  for (const NamedParm& e : list)
    if (e.enabled != 0) HardwareCnfPutS(section, e.name, LineOf(e));
  return batch.End() ? 0 : -1;
}

int NamedParmList_Simulate(NamedParmList& list, int off, int noOffset, int first) {
  if (off != 0) return 0;
  for (NamedParm& e : list) {
    if (e.target == nullptr) continue;
    // NamedParmList_Restore depends on this value. A second call without a restore in between
    // would save the perturbed value as the true one.
    e.saved = *e.target;
    // Taken only at the first sub-measurement, so the following ones perturb the same nominal
    // value.
    if (e.autosynch != 0 && first != 0) e.nominal = *e.target;
    e.working = e.nominal;
    if (e.errsim != 0) {
      // noOffset drops the fixed error alone; the random parts still apply. With nominal 10,
      // sim_error 0.5, meas_error 0.2 and a sub-measurement draw of -0.1 the variable gets 10.6,
      // or 10.1 with noOffset.
      if (noOffset == 0) e.working += e.sim_error;
      if (e.std_meas > 0) {
        // Drawn once and kept in the entry, so all sub-measurements of one measurement share the
        // same error.
        if (first != 0) e.meas_error = RandGauss(0, e.std_meas);
        e.working += e.meas_error;
      }
      if (e.std_submeas > 0) e.working += RandGauss(0, e.std_submeas);
    }
    *e.target = e.working;
  }
  return 0;
}

// Must get the same off as the matching NamedParmList_Simulate: without a preceding simulation,
// saved still holds the initial value given to NamedParmList_Add, and that would go into the
// variable.
int NamedParmList_Restore(NamedParmList& list, int off) {
  if (off != 0) return 0;
  for (NamedParm& e : list)
    if (e.target != nullptr) *e.target = e.saved;
  return 0;
}

int NamedParmList_Lines(NamedParmList& list, std::vector<std::string>& lines) {
  lines.resize(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    NamedParm& e = list[i];
    std::string& line = lines[i];
    line = e.enabled != 0 ? "*" : " ";
    line += e.name + "=";
    line += e.target != nullptr ? StrPrintf("%.5g", *e.target) : std::string("null");
    // Building the display text changes the list here, which is why the parameter is not const.
    if (e.autosynch != 0 && e.target != nullptr) e.nominal = *e.target;
    line += StrPrintf(", sim=%.5g", e.nominal);
    if (e.errsim != 0)
      line += StrPrintf(" + %.3g \u00b1%.3g \u00b1%.3g", e.sim_error, e.std_meas, e.std_submeas);
  }
  return 0;
}

void NamedParm_Copy(NamedParm& entry, const NamedParm& source) {
  if (&entry != &source) entry = source;
}

int NamedParmList_Resize(NamedParmList& list, std::size_t count) {
  try {
    // Entries added by growth are defaults, unbound and with errsim 1; shrinking drops entries
    // from the end.
    list.resize(count);
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const std::length_error&) {
    return -1;
  }
  return 0;
}

int NamedParmList_Append(NamedParmList& list, const NamedParm& entry) {
  try {
    if (list.size() == list.capacity()) {
      const std::size_t needed = list.size() + 1;
      // The 5 % is an integer division: a full list of 40 needs 41 and reserves 43, while below 20
      // needed entries the extra is 0 and the list grows one at a time.
      list.reserve(list.capacity() > 0 ? needed + needed * 5 / 100 : needed);
    }
    NamedParm copy;
    NamedParm_Copy(copy, entry);
    list.push_back(std::move(copy));
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const std::length_error&) {
    return -1;
  }
  return 0;
}
