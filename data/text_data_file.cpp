/*
 * Writes, reads and checks text data files. A file is a chain of parts separated by "Append Here",
 * and a part is a header followed by data lines. Writing walks the points and starts a new part
 * when the file slot changes. Reading parses a header into the data set, whose mode and stamp
 * kinds then decide how the columns of the data lines are stored. The checker repeats the header
 * order as a state machine without touching a data set, so a change to the header rules has to be
 * made in both.
 */
#include "data/text_data_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cfloat>
#include <string>
#include <strings.h>

#include "core/message_boxes.h"
#include "core/text_check.h"
#include "core/tracked_memory.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/data_point_sigma.h"
#include "data/data_types.h"
#include "data/method_line.h"
#include "platform/paths.h"

namespace {

// The index is the code stored in DataSet::mode, and the stamp names below work the same way for
// both stamp kinds. These words are written to files and searched for on reading, so neither order
// nor spelling can change without breaking existing files.
const char* const kTextDataFileModeNames[7] = {
    "", "Dynamic", "RT-Scan", "XY-Scan", "Aniso_Special", "User-Scan", "DRUX-dynamic"};
const char* const kTextDataFileStampNames[11] = {
    "",      "Aniso_Theta", "Aniso_FixedPol", "Princ_Angle", "Vary_Parm",    "User1",
    "User2", "FTIR_DRUX",   "User12",         "Temp",        "Scatterometry"};

constexpr int kTypeE = 0;
constexpr int kTypeN = 17;
constexpr int kFirstPDev = 184, kLastPDev = 187;
constexpr int kFirstMueller = 68, kLastMueller = 131;
// Lines are read in pieces of at most this many characters.
constexpr int kLineRoom = 1500;
// Numbers beyond the twelfth are dropped by SplitLine, so a layout with more columns needs this
// raised.
constexpr int kMaxNumbers = 12;
constexpr double kTextDataFileDegPerRad = 180.0 / 3.14159265358979323846;

int TextDataFileClassOf(int type) {
  return type >= 0 && type < kDataTypeCount ? DataTypeClass[type] : -1;
}

// stamp1Kind kinds that have a column of their own in the data lines.
bool HasStampColumn(int kind) {
  switch (kind) {
    case 1: case 2: case 4: case 5: case 6: case 7: case 9: case 10: return true;
    default: return false;
  }
}

void Append(std::string& s, const char* format, double v) { s += StrPrintfFormat(format, v); }

// ---- Writing ----

void WriteHeader(std::FILE* f, const DataSet& h, bool first) {
  std::string s;
  // Neither a header nor a data line ends with a line break, so the separator has to bring its own
  // in front.
  if (!first) s += "\nAppend Here\n";
  s += h.comment;
  if (h.methodLine[0] != '\0') (s += "\n") += h.methodLine;
  if (h.rtMethodLine[0] != '\0') (s += "\n") += h.rtMethodLine;
  if (h.fileName[0] != '\0') s += StrPrintf("\nOriginal[%s.%s]", h.fileName, h.fileExt);
  // The line is left out when all three codes are 0, and the reader takes its absence as zeros. An
  // unset name still leaves its comma: mode 1 with stamps 0 and 5 gives "Dynamic, , User1", so the
  // third word stays the third word when read back.
  if (h.mode != 0 || h.stamp1Kind != 0 || h.stamp2Kind != 0) {
    s += "\n";
    if (h.mode != 0) s += DataModeName(h.mode);
    if (h.stamp1Kind != 0 || h.stamp2Kind != 0)
      s += StrPrintf(", %s, %s", DataStampName(h.stamp1Kind), DataStampName(h.stamp2Kind));
  }
  (s += "\n") += SpectralUnitName();
  std::fputs(s.c_str(), f);
}

std::string DataLine(const DataSet& set, const DataPoint& p) {
  const char* name = DataTypeName(p.type);
  const double wvl = AngstromToSpectral(p.wvl);
  // These types have a fixed layout of eight numbers and return here, without the mode-dependent
  // columns added below.
  if (p.type >= kFirstPDev && p.type <= kLastPDev)
    return StrPrintf("%s\t%f\t%f\t%g\t%g\t%g\t%g\t%g\t%g", name, wvl, p.angle, p.value1, p.sigma1,
                     p.extra1, p.extra2, p.value2, p.sigma2);
  std::string s;
  // An E point may go without its type name only when the column count alone identifies the
  // layout: six columns in mode 0, and seven in mode 1, where the time is appended. ReadPoint
  // relies on the same counts.
  if (p.type == kTypeE && (set.mode == 0 || set.mode == 1) && set.stamp1Kind == 0 &&
      set.stamp2Kind == 0)
    s = StrPrintf("%f\t%f\t%.8g\t%.8g\t%g\t%g", wvl, p.angle, p.value1, p.value2, p.sigma1,
                  p.sigma2);
  else if (p.type == kTypeN)
    s = StrPrintf("N\t%g\t%g\t%g", p.wvl, p.value1, p.sigma1);
  else if (TextDataFileClassOf(p.type) == 1)
    s = StrPrintf("%s\t%f\t%f\t%g\t%g\t%g\t%g", name, wvl, p.angle, p.value1, p.value2, p.sigma1,
                  p.sigma2);
  else
    s = StrPrintf("%s\t%f\t%f\t%g\t%g", name, wvl, p.angle, p.value1, p.sigma1);

  const int s1 = set.stamp1Kind, s2 = set.stamp2Kind;
  // Columns after the sigmas carry no label and are recognised by position, so their order is part
  // of the file format. Mode 6 with stamp kinds 4 and 5, for example, writes time, stamp, extra1,
  // extra2, which AssignExtras takes back in that order.
  switch (set.mode) {
    case 0:
      if (s1 == 1 || s1 == 2 || s1 == 7)
        Append(s, "\t%.3f", p.stamp);
      else if (s1 == 4 || s1 == 5 || s1 == 6 || s1 == 9 || s1 == 10)
        Append(s, "\t%f", p.stamp);
      if (s2 == 5) Append(s, "\t%f", p.extra2);
      if (s2 == 8) s += StrPrintf("\t%f\t%f", p.extra2, p.extra1);
      break;
    case 1:
      Append(s, "\t%f", p.time);
      if (s1 == 2) Append(s, "\t%.2f", p.stamp);
      break;
    case 2: case 3: case 4: case 5:
      s += StrPrintf("\t%f\t%f", p.time, p.stamp);
      break;
    case 6:
      Append(s, "\t%f", p.time);
      if (s1 == 4 || s1 == 6) Append(s, "\t%f", p.stamp);
      if (s1 == 2) Append(s, "\t%.2f", p.stamp);
      if (s1 == 1) Append(s, "\t%.3f", p.stamp);
      Append(s, "\t%f", p.extra1);
      if (s2 == 5) Append(s, "\t%f", p.extra2);
      if (s2 == 8) s += StrPrintf("\t%f\t%f", p.extra2, p.stamp);
      break;
    default:
      break;
  }
  return s;
}

// ---- Reading ----

class LineReader {
 public:
  explicit LineReader(std::FILE* f) : f_(f) {}
  // The next line without its line break; false at the end of the file. A
  // line longer than the room is returned in several pieces.
  bool Next(std::string& line) {
    if (std::fgets(buf_, kLineRoom, f_) == nullptr) return false;
    std::size_t n = std::strlen(buf_);
    while (n > 0 && (buf_[n - 1] == '\n' || buf_[n - 1] == '\r')) --n;
    line.assign(buf_, n);
    // Kept because a failed read leaves it alone: UnexpectedEnd can still quote the last line that
    // was there.
    last_ = line;
    return true;
  }
  const std::string& Last() const { return last_; }

 private:
  std::FILE* f_;
  char buf_[kLineRoom];
  std::string last_;
};

bool IsFormatComment(const std::string& line) {
  // Only the very first character counts. A line that begins with a blank and then "[" is not a
  // comment, and can still be taken for a method line by the FirstWord tests.
  return !line.empty() && std::strchr(";/.[{", line[0]) != nullptr;
}

bool ContainsNoCase(const std::string& text, const char* word) {
  // Only the text is lowered, so word must be given in lower case.
  std::string low = text;
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return low.find(word) != std::string::npos;
}

// The position put in next is just past the word and relative to the string passed in, so a caller
// working on a substring has to add its own offset. A blank line gives an empty word and next at
// the end.
std::string FirstWord(const std::string& line, std::size_t* next = nullptr) {
  std::size_t a = line.find_first_not_of(" \t");
  if (a == std::string::npos) {
    if (next) *next = line.size();
    return {};
  }
  std::size_t b = line.find_first_of(" \t", a);
  if (b == std::string::npos) b = line.size();
  if (next) *next = b;
  return line.substr(a, b - a);
}

int HighestNameIn(const std::string& word, const char* const* names, int count) {
  // Matching is by substring, so trailing commas do no harm, and the last match wins because names
  // can contain each other: "User12" also contains "User1" (5), but the later entry 8 is the one
  // returned. 0 means no name was found.
  int found = 0;
  for (int i = 1; i < count; ++i)
    if (!word.empty() && word.find(names[i]) != std::string::npos) found = i;
  return found;
}

// Wavelength units of the unit line; the divisor form for the reciprocal ones.
enum class Unit { kAngstrom, kEv, kNm, kUm, kWavenumber, kTHz, kGHz };

bool UnitFromWord(const std::string& word, Unit& unit) {
  static const struct { const char* name; Unit unit; } kUnits[] = {
      {"ev", Unit::kEv},   {"angstroms", Unit::kAngstrom}, {"nm", Unit::kNm},
      {"um", Unit::kUm},   {"1/cm", Unit::kWavenumber},    {"THz", Unit::kTHz},
      {"GHz", Unit::kGHz}};
  // On failure unit is left as it was, which lets ReadHeader preset Angstrom as the default.
  for (const auto& u : kUnits)
    if (strcasecmp(word.c_str(), u.name) == 0) {
      unit = u.unit;
      return true;
    }
  return false;
}

double ToAngstrom(Unit unit, double x) {
  // Photon energy, wave number and frequency run inversely to wavelength: 2 eV gives 12400 / 2 =
  // 6200 Angstrom, and 20000 1/cm gives 5000. Zero stays zero instead of becoming infinite.
  auto reciprocal = [x](double k) { return x == 0 ? 0.0 : k / x; };
  switch (unit) {
    case Unit::kEv: return reciprocal(12400.0);
    case Unit::kNm: return 10.0 * x;
    case Unit::kUm: return 10000.0 * x;
    case Unit::kWavenumber: return reciprocal(1e8);
    case Unit::kTHz: return reciprocal(2997925.0);
    case Unit::kGHz: return reciprocal(2.997925e9);
    case Unit::kAngstrom: break;
  }
  return x;
}

struct LineItems {
  std::string first;
  double num[kMaxNumbers] = {};
  int count = 0;  // numbers read after the first token
};

// A first token and up to 12 numbers; the numbers end at the first field
// that is not one.
LineItems SplitLine(const std::string& line) {
  LineItems items;
  std::size_t pos = 0;
  items.first = FirstWord(line, &pos);
  const char* p = line.c_str() + pos;
  while (items.count < kMaxNumbers) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // Nothing was converted, which covers both a field that is not a number and the end of the
    // line. "E 4000 75 x 20" thus gives first "E" and a count of 2; the 20 is not reached.
    if (end == p) break;
    items.num[items.count++] = v;
    p = end;
  }
  return items;
}

// Reads all parts of one file into set_. ReadHeader sets the unit, the trig flag and the model
// options for the data lines of its part, and set_->numPoints is the place where the next point
// goes.
class TextReader {
 public:
  TextReader(std::FILE* f, DataSet* set, DataFileReading& r) : in_(f), set_(set), r_(r) {}

  void Run() {
    std::string line;
    for (;;) {
      // A part: its header, then its data lines.
      if (!ReadHeader(line)) {
        // An end of file is an error only inside a header; after the header it is the normal end
        // of the reading.
        UnexpectedEnd();
        return;
      }
      // Without a unit line, ReadHeader has already fetched the first data line. It is handled
      // before another line is read, or that point would be lost.
      bool pending = !unitConsumed_;
      for (;;) {
        if (!pending && !in_.Next(line)) return;
        pending = false;
        // Not-a-number and infinite values are skipped in any spelling: the
        // number reader here takes "NaN" and "INF" as values, which would
        // otherwise reach the fit.
        if (IsFormatComment(line) || ContainsNoCase(line, "nan") || ContainsNoCase(line, "inf"))
          continue;
        if (line.find("Append Here") != std::string::npos) {
          // The finished part's header is stored before the next ReadHeader overwrites the
          // comment, mode and stamps in set_. Outside a merge the points that follow then go to a
          // new slot.
          DataSet_StoreSlotHeader(set_, set_, 1);
          if (r_.merge == 0) DataSet_NextSlot(set_);
          break;
        }
        if (!ReadPoint(line)) return;
      }
    }
  }

 private:
  // Reads one part's header; the first line that is not a header line stays
  // in line (unitConsumed_ false). False at an end of file.
  bool ReadHeader(std::string& line) {
    // The first line is the comment whatever it holds, even if it starts like a format comment;
    // those are skipped only from the second line on.
    if (!in_.Next(line)) return false;
    StrCopyCut(set_->comment, sizeof set_->comment, line);
    if (!NextHeaderLine(line)) return false;
    set_->mode = 0;
    set_->methodLine[0] = '\0';
    set_->rtMethodLine[0] = '\0';
    const int appending = r_.appendAt != 0 ? 1 : 0;
    // From here each optional line is tested in a fixed order. A line that matches is consumed and
    // the next one fetched, while a line that does not match is handed on to the following test,
    // so the tests cannot be reordered.
    if (line.find("DRUXmethod") != std::string::npos || FirstWord(line).rfind('[', 0) == 0) {
      StrCopyCut(set_->methodLine, sizeof set_->methodLine, line);
      DataSet_ParseMethod(set_, nullptr, r_.appendAt, appending);
      // Stays set for the later parts of the same reading, since no header clears it. PostProcess
      // then stores the current ellipsometer type instead of 255.
      r_.hadMethodLine = true;
      if (!NextHeaderLine(line)) return false;
    }
    if (line.find("RTmethod") != std::string::npos || FirstWord(line).rfind('{', 0) == 0) {
      StrCopyCut(set_->rtMethodLine, sizeof set_->rtMethodLine, line);
      DataSet_ParseRTMethod(set_, nullptr, r_.appendAt, appending);
      if (!NextHeaderLine(line)) return false;
    }
    if (line.find("Original") != std::string::npos) {
      std::string name = line;
      const std::size_t open = name.find('[');
      if (open != std::string::npos) name = name.substr(open + 1);
      const std::size_t close = name.find(']');
      if (close != std::string::npos) name.resize(close);
      std::string ext;
      // The last dot separates the extension: "Original[scan.one.dat]" gives the name "scan.one"
      // and the extension "dat". Without brackets the whole line is split this way.
      const std::size_t dot = name.rfind('.');
      if (dot != std::string::npos) {
        ext = name.substr(dot + 1);
        name.resize(dot);
      }
      StrCopyCut(set_->fileName, sizeof set_->fileName, name);
      StrCopyCut(set_->fileExt, sizeof set_->fileExt, ext);
      if (!NextHeaderLine(line)) return false;
    }
    // Mode and stamps: three words.
    std::string words[3];
    std::size_t pos = 0;
    for (std::string& w : words) {
      std::size_t next = 0;
      w = FirstWord(line.substr(pos), &next);
      pos += next;
    }
    set_->mode = HighestNameIn(words[0], kTextDataFileModeNames, 7);
    set_->stamp1Kind = HighestNameIn(words[1], kTextDataFileStampNames, 11);
    set_->stamp2Kind = HighestNameIn(words[2], kTextDataFileStampNames, 11);
    // If no name was recognised, this is already the unit line or the first data line, and it must
    // stay in line for the test below.
    if (set_->mode != 0 || set_->stamp1Kind != 0 || set_->stamp2Kind != 0) {
      if (!NextHeaderLine(line)) return false;
    }
    // Remote options override the mode of the file before any point is read, because ReadPoint
    // chooses the column layout by it. The User1 form wins over the time form, which wins over the
    // XY form.
    const DataFileRemoteOptions& ro = r_.remote;
    if (ro.makeUser1DruxDynamic) {
      set_->stamp2Kind = 5;
      set_->mode = 6;
    } else if (ro.hasTimeStamp || ro.makeDruxDynamic) {
      set_->mode = 6;
    } else if (ro.hasXStamp || ro.hasYStamp || ro.makeXYScan) {
      set_->mode = 3;
    }
    // Unit line.
    std::size_t next = 0;
    const std::string first = FirstWord(line, &next);
    unit_ = Unit::kAngstrom;
    trig_ = false;
    unitConsumed_ = UnitFromWord(first, unit_);
    // The second word must be exactly "trig" in lower case, while the unit itself is matched in
    // any case.
    if (unitConsumed_) trig_ = FirstWord(line.substr(next)) == "trig";
    // The model's options as this part's method lines left them.
    opts_ = MethodLine_CurrentOptions();
    return true;
  }

  bool NextHeaderLine(std::string& line) {
    do {
      if (!in_.Next(line)) return false;
    } while (IsFormatComment(line));
    return true;
  }

  void UnexpectedEnd() {
    // Undoes the reading by moving the count back to the saved one; point data written past it is
    // no longer counted. The slot has to be restored before its header is loaded, so that the
    // header fields match it again.
    set_->numPoints = r_.savedPoints;
    set_->curSlot = r_.savedSlot;
    DataSet_LoadSlotHeader(set_, set_->curSlot);
    ShowErrorBoxTwoTextsS(
        StrPrintf("Unexpected end of file <%s> encountered.\nLast line read was:\n%s\n",
                  r_.path.c_str(), in_.Last().c_str()),
        StrPrintf("Unexpected end of file <%s> encountered.", r_.path.c_str()));
  }

  // One data line; false ends the reading.
  bool ReadPoint(const std::string& line) {
    const LineItems it = SplitLine(line);
    int items = 1 + it.count;
    const int mode = set_->mode, s1 = set_->stamp1Kind, s2 = set_->stamp2Kind;
    // The stamp column is taken out of the count so that it does not change the layout of a
    // nameless line. In mode 0 with stamp kind 4, "4000 75 20 120 0.5" counts as 4 items; counted
    // as 5, its last number would be taken for a time and the set switched to mode 1.
    if ((mode == 0 || mode == 1 || mode == 6) && HasStampColumn(s1)) --items;
    // Too few items end the whole reading without a message, and the points read so far stay. A
    // blank line counts as one item and therefore ends it too.
    if (items < 3) return false;
    // A full array (a file read into a set that was already full) ends the
    // reading rather than writing past it.
    if (set_->numPoints >= DataSet_ArrayCapacity(set_)) return false;

    // The point is built in place just past the counted ones and becomes part of the set only when
    // numPoints is raised below.
    DataPoint& p = set_->points[set_->numPoints];
    std::memset(&p, 0, sizeof p);
    p.selected = 1;
    const double* x = it.num;
    const int nx = it.count;
    // Missing trailing numbers read as 0, so a short line still fills its point.
    auto num = [&](int i) { return i < nx ? x[i] : 0.0; };
    bool sigmas = false;
    int type = DataTypeCodeNoCase(it.first.c_str());
    double wvl = 0;
    if (type == kTypeN) {
      wvl = num(0);
      p.value1 = static_cast<float>(num(1));
      if (nx == 3) {
        p.sigma1 = static_cast<float>(x[2]);
        sigmas = true;
      }
    } else if (type >= kFirstPDev && type <= kLastPDev) {
      wvl = num(0);
      p.angle = static_cast<float>(num(1));
      p.value1 = static_cast<float>(num(2));
      p.sigma1 = static_cast<float>(num(3));
      p.extra1 = static_cast<float>(num(4));
      p.extra2 = static_cast<float>(num(5));
      p.value2 = static_cast<float>(num(6));
      p.sigma2 = static_cast<float>(num(7));
      sigmas = nx >= 4;
    } else if (type >= 0) {
      wvl = num(0);
      p.angle = static_cast<float>(num(1));
      p.value1 = static_cast<float>(num(2));
      int used;
      if (TextDataFileClassOf(type) == 1) {
        p.value2 = static_cast<float>(num(3));
        p.sigma1 = static_cast<float>(num(4));
        p.sigma2 = static_cast<float>(num(5));
        sigmas = nx >= 5;
        used = 6;
      } else {
        p.sigma1 = static_cast<float>(num(3));
        sigmas = nx >= 4;
        used = 4;
      }
      // Both limits matter for a line shorter than its fixed layout: with 3 numbers where 6 are
      // expected the pointer stays inside the array and the count is 0. With 8 numbers, the last
      // two are passed on.
      AssignExtras(p, x + std::min(used, nx), std::max(0, nx - used), mode, s1, s2);
    } else {
      // No type name: the first token is the wavelength of an E point. Only
      // the item counts of the known layouts give values; any other count
      // leaves the point at zero, its wavelength included.
      type = kTypeE;
      const int n = items;
      if (n >= 4 && n <= 8) {
        wvl = std::strtod(it.first.c_str(), nullptr);
        p.angle = static_cast<float>(num(0));
        double v1 = num(1), v2 = num(2);
        // With trig_ the file holds a tangent and a cosine, turned into degrees here: 1 and 0
        // become 45 and 90. The clamp keeps a cosine slightly beyond 1, such as 1.0001, from
        // giving not-a-number.
        if ((n == 4 || n == 5) && trig_) {
          v1 = std::atan(v1) * kTextDataFileDegPerRad;
          v2 = std::acos(std::clamp(v2, -1.0, 1.0)) * kTextDataFileDegPerRad;
        }
        p.value1 = static_cast<float>(v1);
        p.value2 = static_cast<float>(v2);
      }
      // The item count stands in for a mode line: 5 has a time after the values, 7 a time after
      // the sigmas, and 8 a stamp as well. The mode is changed on the set, so it also governs the
      // following lines, and it must be set before PostProcess copies it into the point.
      switch (n) {
        case 5:
          p.time = static_cast<float>(num(3));
          set_->mode = 1;
          break;
        case 6: case 7: case 8:
          p.sigma1 = static_cast<float>(num(3));
          p.sigma2 = static_cast<float>(num(4));
          sigmas = true;
          if (n >= 7) {
            p.time = static_cast<float>(num(5));
            set_->mode = 1;
          }
          if (n == 8) {
            p.stamp = static_cast<float>(num(6));
            set_->mode = 3;
          }
          break;
        default:
          break;
      }
    }
    PostProcess(p, type, wvl, sigmas);
    const int cls = TextDataFileClassOf(type);
    // Noted even for a point rejected below. The bound keeps the shift within the 32 bits of the
    // mask.
    if (cls >= 0 && cls < 32) r_.classesRead |= 1u << cls;
    const bool rejected = std::fabs(p.value1) > 1e6 && (cls == 2 || cls == 3);
    // The count is not raised, so the next line overwrites this point.
    if (rejected) return true;
    ++set_->numPoints;
    // Room is asked for as soon as the last free place is taken, not when the next line arrives.
    // If the answer is false, the reading ends with this point kept.
    if (set_->numPoints >= DataPointCapacity.load() ||
        set_->numPoints >= DataSet_ArrayCapacity(set_))
      return DataFile_MakeRoom(set_, r_);
    return true;
  }

  static void AssignExtras(DataPoint& p, const double* x, int n, int mode, int s1, int s2) {
    // Columns are counted from 1. A column the line does not have leaves the target as it was,
    // which is 0 from the memset unless an earlier call filled it.
    auto at = [&](int i, float& target) {
      if (i - 1 < n) target = static_cast<float>(x[i - 1]);
    };
    switch (mode) {
      case 0:
        if (!HasStampColumn(s1)) break;
        at(1, p.stamp);
        if (s2 == 5) at(2, p.extra2);
        if (s2 == 8) {
          at(2, p.extra2);
          at(3, p.stamp);
        }
        break;
      case 1:
        at(1, p.time);
        if (HasStampColumn(s1)) at(2, p.stamp);
        break;
      case 2: case 3: case 4: case 5:
        at(1, p.time);
        at(2, p.stamp);
        break;
      case 6:
        at(1, p.time);
        at(2, p.extra1);
        if (s2 == 5) at(3, p.extra2);
        if (s2 == 8) {
          at(3, p.extra2);
          at(4, p.stamp);
        }
        // With these stamp kinds a stamp stands between time and extra1, so the columns are
        // assigned again, shifted by one. For kinds 4 and 5 the columns 10 300 1 2 first put 300
        // in extra1 and 1 in extra2, and end as time 10, stamp 300, extra1 1, extra2 2.
        if (s1 == 1 || s1 == 2 || s1 == 4 || s1 == 6 || s1 == 7) {
          at(2, p.stamp);
          at(3, p.extra1);
          if (s2 == 5) at(4, p.extra2);
          if (s2 == 8) {
            at(4, p.extra2);
            at(5, p.stamp);
          }
        }
        break;
      default:
        break;
    }
  }

  void PostProcess(DataPoint& p, int type, double wvl, bool sigmas) {
    // No stored sigma is exactly 0, whether the file gave a 0 or the column was missing.
    if (p.sigma1 == 0) p.sigma1 = 1e-12f;
    if (p.sigma2 == 0) p.sigma2 = 1e-12f;
    const DataFileRemoteOptions& ro = r_.remote;
    // Only the first option that applies is used, so a fixed time or position wins over rescaling.
    // Rescaling takes the offset off first: time 30 with offset 10 and scale 2 becomes 40. The
    // time options also write extra1, which the separate extra1 option further down can still
    // replace.
    if (ro.hasTimeStamp) {
      p.time = p.extra1 = static_cast<float>(ro.timeStamp);
    } else if (ro.hasXStamp || ro.hasYStamp) {
      p.time = static_cast<float>(ro.xStamp);
      p.stamp = static_cast<float>(ro.yStamp);
    } else if (ro.hasTimeRescale) {
      p.time = static_cast<float>((p.time - ro.timeOffset) * ro.timeScale);
      p.extra1 = p.time;
    } else if (ro.hasXYRescale) {
      p.time = static_cast<float>((p.time - ro.xOffset) * ro.xScale);
      p.stamp = static_cast<float>((p.stamp - ro.yOffset) * ro.yScale);
    }
    if (ro.hasAoiStamp)
      p.angle = static_cast<float>(ro.aoiStamp);
    else if (ro.hasAoiRescale)
      p.angle = static_cast<float>((p.angle - ro.aoiOffset) * ro.aoiScale);
    if (ro.hasExtra1) p.extra1 = static_cast<float>(ro.extra1);
    if (ro.hasExtra2) p.extra2 = static_cast<float>(ro.extra2);

    const MethodLineOptions& opts = opts_;
    p.type = type;
    p.fileSlot = static_cast<std::uint8_t>(set_->curSlot);
    p.fileMode = static_cast<std::uint8_t>(set_->mode);
    p.fileStamp1 = static_cast<std::uint8_t>(set_->stamp1Kind);
    p.fileStamp2 = static_cast<std::uint8_t>(set_->stamp2Kind);
    p.ellipsometerType =
        r_.hadMethodLine ? static_cast<std::uint8_t>(opts.ellipsometerType) : std::uint8_t{255};
    // Type N is stored as read, without unit conversion, and DataLine writes it back unconverted
    // as well.
    p.wvl = static_cast<float>(type == kTypeN ? wvl : ToAngstrom(unit_, wvl));

    if (type < kFirstMueller || type > kLastMueller) {
      // A note only: the box rule drops it while a remote command runs.
      if (opts.ellipsometerType == 0 && !r_.warnedDelta && (p.value2 < 0 || p.value2 > 180)) {
        r_.warnedDelta = true;
        ShowInfoBox(
            "One or more delta values are outside the usual range for a standard RAE "
            "measurement.\n\nYou may need to change the Ellipsometer Type using the "
            "|Model|Options menu item.");
      }
      // Wrapped into [d, d + 360]; far-off values are pinned instead of
      // looping over them.
      const double d = opts.minDelta;
      // With minDelta -90 the range is -90 to 270, so 300 becomes -60, while 270 itself stays.
      double v = p.value2;
      if (v < -90000)
        v = -90000;
      else
        while (v < d) v += 360;
      if (v > 90000)
        v = 90000;
      else
        while (v > d + 360) v -= 360;
      p.value2 = static_cast<float>(v);
    }
    // Runs last, when the type, wavelength and values of the point are final. The index is that of
    // the new point, since numPoints has not been raised yet.
    if (!sigmas) DataPointDefaultSigma(set_->points, set_->numPoints);
  }

  LineReader in_;
  DataSet* set_;
  DataFileReading& r_;
  Unit unit_ = Unit::kAngstrom;
  bool trig_ = false;
  bool unitConsumed_ = false;
  MethodLineOptions opts_;
};

}  // namespace

// Codes outside the table, 0 included, give an empty string, so a caller can print the result
// without checking it.
const char* DataModeName(int mode) {
  return mode >= 1 && mode <= 6 ? kTextDataFileModeNames[mode] : "";
}
const char* DataStampName(int kind) {
  return kind >= 1 && kind <= 10 ? kTextDataFileStampNames[kind] : "";
}

void TextDataFile_Write(std::FILE* file, const DataSet* set, bool saveAll) {
  int lastHeader = -1;
  bool first = true;
  // A set whose first point has no header of its own (or that has no
  // points) still begins with a header: that of its current slot.
  auto header = [set](int slot) -> const DataSet* {
    return slot >= 0 && slot < kFileSlots ? set->slotHeaders[slot] : nullptr;
  };
  const bool firstHasHeader = set->numPoints > 0 && header(set->points[0].fileSlot) != nullptr;
  if (!firstHasHeader && header(set->curSlot) != nullptr) {
    WriteHeader(file, *set->slotHeaders[set->curSlot], true);
    lastHeader = set->curSlot;
    first = false;
  }
  for (int i = 0; i < set->numPoints; ++i) {
    const DataPoint& p = set->points[i];
    const int slot = p.fileSlot;
    // A header is written when the slot changes, not once per slot: points from slots 0, 1, 0 give
    // three parts. It is written even if the point itself is then left out. Points of a slot
    // without a header continue under the previous one.
    if (slot != lastHeader && header(slot) != nullptr) {
      WriteHeader(file, *header(slot), i == 0);
      lastHeader = slot;
      first = false;
    }
    if (p.selected != 0 || saveAll) {
      // The break goes in front of the line because the text before it has none. It is left out
      // only when nothing has been written yet.
      if (!first) std::fputc('\n', file);
      first = false;
      std::fputs(DataLine(*set, p).c_str(), file);
    }
  }
}

namespace {

// Walks the parts of a text data file line by line as the reader will, and
// stops at the first thing that shows it is not one.
class TextChecker {
 public:
  explicit TextChecker(const std::string& path) : path_(path) {}

  // Takes one line at a time. An optional header line that does not match falls through to the
  // next state within the same call, so "nm" as the second line of a file passes from kMethod to
  // kUnit at once and is accepted there.
  void Line(std::string line) {
    ++number_;
    // The file is opened in binary mode, so the carriage return of a Windows line end is still
    // present.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t\v\f\x1a") != std::string::npos) blank_ = false;
    // The first error is kept. Later lines only advance the line number and can still show that
    // the file is not blank.
    if (!out_.error.empty()) return;
    switch (state_) {
      case State::kComment:
        state_ = State::kMethod;
        return;
      case State::kMethod:
        if (IsFormatComment(line)) return;
        state_ = State::kRtMethod;
        if (line.find("DRUXmethod") != std::string::npos || FirstWord(line).rfind('[', 0) == 0)
          return;
        [[fallthrough]];
      case State::kRtMethod:
        if (IsFormatComment(line)) return;
        state_ = State::kOriginal;
        if (line.find("RTmethod") != std::string::npos || FirstWord(line).rfind('{', 0) == 0)
          return;
        [[fallthrough]];
      case State::kOriginal:
        if (IsFormatComment(line)) return;
        state_ = State::kModes;
        if (line.find("Original") != std::string::npos) return;
        [[fallthrough]];
      case State::kModes: {
        if (IsFormatComment(line)) return;
        state_ = State::kUnit;
        std::string words[3];
        std::size_t pos = 0;
        for (std::string& w : words) {
          std::size_t next = 0;
          w = FirstWord(line.substr(pos), &next);
          pos += next;
        }
        if (HighestNameIn(words[0], kTextDataFileModeNames, 7) != 0 ||
            HighestNameIn(words[1], kTextDataFileStampNames, 11) != 0 ||
            HighestNameIn(words[2], kTextDataFileStampNames, 11) != 0)
          return;
        [[fallthrough]];
      }
      case State::kUnit: {
        if (IsFormatComment(line)) return;
        state_ = State::kData;
        Unit unit;
        if (UnitFromWord(FirstWord(line), unit)) return;
        // Without a unit line the first data line stands in its place; any
        // other text there is a unit the program does not know.
        if (FirstWord(line).empty()) {
          out_.error = StrPrintf("Empty line in place of the wavelength unit in line %d of <%s>.",
                                 number_, path_.c_str());
          return;
        }
        if (!IsDataLine(line)) {
          out_.error = StrPrintf("Unknown wavelength unit <%s> in line %d of <%s>.",
                                 FirstWord(line).c_str(), number_, path_.c_str());
          return;
        }
        [[fallthrough]];
      }
      case State::kData:
        if (IsFormatComment(line) || ContainsNoCase(line, "nan") || ContainsNoCase(line, "inf"))
          return;
        if (line.find("Append Here") != std::string::npos) {
          // The line after the separator is the comment of a new part, and the header states run
          // again from the start.
          state_ = State::kComment;
          return;
        }
        ++out_.dataLines;
        // Points store their values as float, so a number beyond FLT_MAX would not fit even though
        // strtod reads it as a double.
        if (HasNumberBeyond(line, FLT_MAX)) {
          out_.error = StrPrintf("Number out of range in line %d of <%s>.", number_, path_.c_str());
        } else if (const double wvl = LineWavelength(line); wvl < 0.0) {
          out_.error = StrPrintf("Negative wavelength <%g> in line %d of <%s>.", wvl, number_,
                                 path_.c_str());
        }
        return;
    }
  }

  void Bytes(const char* data, std::size_t n) {
    // Called before the lines of the same block are checked, so the binary message comes ahead of
    // errors in those lines, but an error from an earlier block stays.
    if (out_.error.empty() && HasBinaryBytes(data, n))
      out_.error = StrPrintf("<%s> is not a text data file: it holds binary bytes.", path_.c_str());
  }

  TextDataFileCheck Finish() {
    // A file of blank lines is empty, whatever its lines were taken for.
    if (blank_) out_.error = StrPrintf("<%s> is empty.", path_.c_str());
    return out_;
  }

 private:
  enum class State { kComment, kMethod, kRtMethod, kOriginal, kModes, kUnit, kData };

  // A line the reader takes as a point or skips as one: a type name or a
  // number first.
  static bool IsDataLine(const std::string& line) {
    if (ContainsNoCase(line, "nan") || ContainsNoCase(line, "inf") ||
        line.find("Append Here") != std::string::npos)
      return true;
    const std::string first = FirstWord(line);
    if (first.empty()) return false;
    if (DataTypeCodeNoCase(first.c_str()) >= 0) return true;
    // The reader takes the number at the start of the field ("4000nm").
    char* end = nullptr;
    std::strtod(first.c_str(), &end);
    return end != first.c_str();
  }

  // The wavelength (or neutron wave number) a data line gives: the number
  // after a type name, else the first number.
  static double LineWavelength(const std::string& line) {
    const LineItems it = SplitLine(line);
    // "E 4000 75" gives 4000 and "4000 75" gives the same. A type name with no number after it
    // gives 0, which the caller does not report as negative.
    if (DataTypeCodeNoCase(it.first.c_str()) >= 0) return it.count > 0 ? it.num[0] : 0.0;
    return std::strtod(it.first.c_str(), nullptr);
  }

  std::string path_;
  State state_ = State::kComment;
  int number_ = 0;
  bool blank_ = true;
  TextDataFileCheck out_;
};

}  // namespace

TextDataFileCheck TextDataFile_Check(const std::string& path) {
  TextChecker checker(path);
  std::FILE* f = platform::OpenFile(path, "rb");
  if (f == nullptr) {
    TextDataFileCheck out;
    out.error = StrPrintf("Could not open file <%s>.", path.c_str());
    return out;
  }
  char buf[65536];
  std::string line;
  std::size_t n;
  // Lines are put together across blocks: what follows the last line break of a block stays in
  // line, and the next block is appended to it before the line is checked.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    checker.Bytes(buf, n);
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') continue;
      line.append(buf + start, i - start);
      checker.Line(line);
      line.clear();
      start = i + 1;
    }
    line.append(buf + start, n - start);
  }
  // A last line without a line break is still checked; after a final line break nothing is left
  // over, so no extra blank line is counted.
  if (!line.empty()) checker.Line(line);
  std::fclose(f);
  return checker.Finish();
}

void TextDataFile_Read(std::FILE* file, DataSet* set, DataFileReading& reading) {
  TextReader reader(file, set, reading);
  reader.Run();
  // The forced modes are applied again because nameless data lines can set the mode to 1 or 3
  // while they are read. The points keep the mode they were read with; only the set is changed
  // here.
  const DataFileRemoteOptions& ro = reading.remote;
  if (ro.makeUser1DruxDynamic) {
    set->mode = 6;
    set->stamp2Kind = 5;
  } else if (ro.makeDruxDynamic) {
    set->mode = 6;
  } else if (ro.makeXYScan) {
    set->mode = 3;
  }
}
