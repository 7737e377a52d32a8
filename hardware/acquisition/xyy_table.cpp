/*
 * Holds calibration records in ascending x, turns them to and from the text of a configuration
 * key, and interpolates between them. Records stay in stored units: adding divides by the scales
 * and looking up multiplies by them. Lookups go through a cache that knows only the last x, so the
 * methods that change records reset it afterwards. A typical round is read, look up, add or
 * remove, then write; without the write the key keeps its old value.
 */
#include "hardware/acquisition/xyy_table.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/link_state.h"

namespace {

bool CalibDiag() { return DL_Calib.load() > 0; }

}  // namespace

XyyTable::XyyTable() { XyyTable_SetDefaults(); }

XyyTable::XyyTable(const std::string& section_, const std::string& key_,
                   const std::string& xFormat_, const std::string& yFormat_, double scale1_,
                   double scale2_, double tolerance_) {
  // The defaults come first, as they would otherwise overwrite the arguments.
  XyyTable_SetDefaults();
  section = section_;
  key = key_;
  xFormat = xFormat_;
  yFormat = yFormat_;
  scale1 = scale1_;
  scale2 = scale2_;
  tolerance = tolerance_;
}

// Empties the table in memory too, but leaves the configuration key alone. From a constructor, the
// virtual call inside ResetCache reaches this class's interpolation even for XyyTableInvX; with no
// records both kinds give defaultPair.
void XyyTable::XyyTable_SetDefaults() {
  key.clear();
  section = "Hardware";
  xFormat = "%.0f";
  yFormat = "%.3f";
  scale1 = scale2 = 1.0;
  tolerance = 11.0;
  defaultPair = {};
  records.clear();
  snapshot.clear();
  ResetCache();
  active = 1;
}

void XyyTable::XyyTable_Destroy() {
  key.clear();
  section.clear();
  xFormat.clear();
  yFormat.clear();
  records = {};
  snapshot = {};
}

// Nothing is extrapolated: below the first or above the last record the end record's pair holds,
// and a single record holds everywhere.
XyyPair XyyTable::Cached(double x, bool inverseX) {
  // The cache compares x alone, so a change of records or scales without ResetCache would return
  // the old pair for the same x.
  if (x == cachedX) return cachedPair;
  XyyPair p = defaultPair;
  if (records.size() == 1) {
    p = {records[0].y1, records[0].y2};
  } else if (records.size() > 1) {
    // Finds the first record not below x, which is right only while the records ascend. Then lo.x
    // < x <= hi.x, so the divisions below never meet equal ends.
    std::size_t i = 0;
    while (i < records.size() && records[i].x < x) ++i;
    if (i == 0) {
      p = {records[0].y1, records[0].y2};
    } else if (i == records.size()) {
      p = {records.back().y1, records.back().y2};
    } else {
      const XyyRecord& lo = records[i - 1];
      const XyyRecord& hi = records[i];
      const bool linear = !inverseX || x == 0.0 || lo.x == 0.0 || hi.x == 0.0;
      // With records at 2000 and 4000 and x = 3000, t is 0.5 in x but 2/3 in 1/x.
      const double t =
          linear ? (x - lo.x) / (hi.x - lo.x) : (1.0 / x - 1.0 / lo.x) / (1.0 / hi.x - 1.0 / lo.x);
      p = {lo.y1 + t * (hi.y1 - lo.y1), lo.y2 + t * (hi.y2 - lo.y2)};
    }
  }
  cachedPair = {p.y1 * scale1, p.y2 * scale2};
  cachedX = x;
  return cachedPair;
}

XyyPair XyyTable::XyyTable_Interpolate(double x) { return Cached(x, false); }

// Records are taken in the order of the text and not sorted, so the key must list them in
// ascending x.
std::vector<XyyRecord> XyyTable::ParseValue(const std::string& value) {
  std::vector<std::string> words;
  SplitTokens(value.substr(0, kXyyValueRoom), " \t\r\n", words);
  std::vector<XyyRecord> out;
  if (words.empty()) return out;
  errno = 0;
  // A first word that is no number reads as 0 and gives an empty table.
  const long announced = std::strtol(words[0].c_str(), nullptr, 10);
  if (announced <= 0) return out;  // a negative count reads as an empty table
  // The smaller of the announced and the complete records counts: "3 2000 1 2 4000 3 4" announces
  // three but holds two, so two are read. A cut last triple is dropped.
  const std::size_t complete = (words.size() - 1) / 3;
  const std::size_t n = static_cast<unsigned long>(announced) < complete
                            ? static_cast<std::size_t>(announced)
                            : complete;
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i].x = std::atof(words[3 * i + 1].c_str());
    out[i].y1 = std::atof(words[3 * i + 2].c_str());
    out[i].y2 = std::atof(words[3 * i + 3].c_str());
  }
  return out;
}

// The formats decide what precision survives: with "%.0f" an x of 2500.4 is written as 2500. Each
// format must take exactly one double.
std::string XyyTable::FormatValue() const {
  if (records.empty()) return {};
  const std::string format = " " + xFormat + " " + yFormat + " " + yFormat;
  std::string value = StrPrintf("%d", static_cast<int>(records.size()));
  for (const XyyRecord& r : records) value += StrPrintfFormat(format.c_str(), r.x, r.y1, r.y2);
  return value;
}

// Logs stored, unscaled values in a fixed format, whatever xFormat and yFormat are.
void XyyTable::LogRecords() const {
  for (std::size_t i = 0; i < records.size(); ++i)
    LogDiagnoseS(StrPrintf("%d\t%.0f\t%.6f\t%.6f", static_cast<int>(i), records[i].x, records[i].y1,
                           records[i].y2));
}

void XyyTable::XyyTable_Read() {
  records.clear();
  snapshot.clear();
  ResetCache();
  records = ParseValue(HardwareCnfGetS(section, key, ""));
  snapshot = records;
  ResetCache();
  if (CalibDiag()) {
    LogDiagnoseS(StrPrintf("%sREAD", key.c_str()));
    LogRecords();
  }
}

int XyyTable::XyyTable_Write() {
  int written = 1;
  if (!records.empty()) {
    const std::string value = FormatValue();
    // A value of exactly kXyyValueRoom characters still fits and is written.
    if (value.size() > kXyyValueRoom) {
      // Written whole, the reader would cut it and drop records: keep the
      // key as it is and say so.
      LogMessageS(
          StrPrintf("%s: table of %d records not written: its value of %d characters is "
                    "longer than the %d the configuration reader takes",
                    key.c_str(), static_cast<int>(records.size()), static_cast<int>(value.size()),
                    static_cast<int>(kXyyValueRoom)));
      written = 0;
    } else {
      HardwareCnfPutS(section, key, value);
      if (CalibDiag()) LogDiagnoseS(StrPrintf("%sWRITE <%s>", key.c_str(), value.c_str()));
    }
  } else {
    HardwareCnfPutSK(section, key, nullptr);
    if (CalibDiag()) LogDiagnoseS(StrPrintf("%sWRITE deleted entry", key.c_str()));
  }
  ResetCache();
  return written;
}

void XyyTable::XyyTable_Add(double x, double y1, double y2) {
  const bool diag = CalibDiag();
  if (diag)
    LogDiagnoseS(StrPrintf("%sAdd  %.1f, y1=%.4f, y2=%.4f, n_before_add=%d", key.c_str(), x, y1, y2,
                           static_cast<int>(records.size())));
  // The inverse of the scaling in Cached, so that a lookup gives back the caller's units: y1 = 5
  // with scale1 = 0.01 is stored as 500. The scales must not be 0.
  const XyyRecord stored{x, y1 / scale1, y2 / scale2};
  // Takes the first record closer than the tolerance, not the nearest. With tolerance 11 and a
  // record at 5000, x = 5010 replaces it, its x included, while 5011 becomes a new record.
  std::size_t i = 0;
  while (i < records.size() && !(std::abs(records[i].x - x) < tolerance)) ++i;
  if (i < records.size()) {
    if (diag) LogDiagnose("replacement");
    records[i] = stored;
  } else {
    if (diag) LogDiagnose("addition");
    // Inserting before the first larger x keeps the ascending order that Cached searches by.
    std::size_t at = 0;
    while (at < records.size() && !(records[at].x > x)) ++at;
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(at), stored);
  }
  ResetCache();
  if (diag) LogRecords();
}

void XyyTable::XyyTable_Remove(double x) {
  const bool diag = CalibDiag();
  if (diag)
    LogDiagnoseS(StrPrintf("%sRemove  %.1f, n_before_remove=%d", key.c_str(), x,
                           static_cast<int>(records.size())));
  // At most one record goes, the first within the tolerance; when none is that close the table
  // stays as it is.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (std::abs(records[i].x - x) < tolerance) {
      if (diag) LogDiagnose("removal");
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  ResetCache();
  if (diag) LogRecords();
}

void XyyTable::XyyTable_Clear(int deleteKey) {
  const bool diag = CalibDiag();
  if (diag) LogDiagnoseS(StrPrintf("%s Clear", key.c_str()));
  records.clear();
  snapshot.clear();
  ResetCache();
  if (deleteKey != 0) {
    // The old value is fetched and stored under the backup name before the key is deleted, since
    // afterwards it could no longer be read.
    const std::string old = HardwareCnfGetS(section, key, "");
    if (diag) LogDiagnoseS(StrPrintf("%sClear, old=[%s]", key.c_str(), old.c_str()));
    if (!old.empty()) {
      std::string stamp;
      TimeStamp24S(stamp);
      const std::string backup = StrPrintf(";%s_%s", stamp.substr(0, 24).c_str(), key.c_str());
      if (diag) {
        LogDiagnoseS(backup);
        LogDiagnoseS(old);
      }
      HardwareCnfPutS(section, backup, old);
    }
    HardwareCnfPutSK(section, key, nullptr);
  }
  ResetCache();
}
