// The simulator's RT data file: method lines carry settings (slits, the
// chop-fundamental factor, a detector group and its preamplifier values),
// data lines a polarisation tag and six numbers; each usable data line
// becomes one recorded intensity in a cell of the 6 x 8 x 9 x 3 table.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "hardware/acquisition/sim/sim_buffer.h"

namespace {

// The shape of the recorded table. In the file elements and third indices count from 1 and groups
// from 0, so 1 is taken off the first two before they index anything.
constexpr int kGroups = 6, kElems = 8, kThird = 9, kTags = 3;

// One line of the file taken apart. A tag of -1 means that no known tag stood in the first word;
// group, elem and third come out of the sixth number and are not range checked here.
struct DataLine {
  bool parsed = false;
  int tag = -1;
  int group = 0, elem = 0, third = 0;
  double n[6] = {};
};

// Numbers missing from a short line stay 0. Without the sixth one elem and third become 0, and
// both passes of SimRtFileLoad then drop the line.
DataLine Decode(const char* line) {
  DataLine d;
  static thread_local char word[5001];
  const int got = std::sscanf(line, "%5000s %lf %lf %lf %lf %lf %lf", word, &d.n[0], &d.n[1],
                              &d.n[2], &d.n[3], &d.n[4], &d.n[5]);
  if (got < 1) return d;
  d.parsed = true;
  // The sixth number packs three indices in decimal: 20307 gives group 2, element 3, third 7. The
  // clamp keeps a huge number within int before the cast; a negative one gives parts that are zero
  // or below, which the callers refuse.
  const int C = static_cast<int>(std::clamp(d.n[5], -2e9, 2e9));
  d.group = C / 10000 % 100;
  d.elem = C / 100 % 100;
  d.third = C % 100;
  const char* tags[kTags] = {"pT", "sT", "uT"};
  // A tag may stand anywhere in the first word. When several do, the earliest in the order of the
  // array wins.
  for (int t = 0; t < kTags && d.tag < 0; ++t)
    if (std::strstr(word, tags[t])) d.tag = t;
  return d;
}

// The number after key anywhere in the line, when the key is there.
template <class T>
void ReadKey(const char* line, const char* key, T& value) {
  // Only the first occurrence counts, and it also matches at the end of a longer key.
  const char* p = std::strstr(line, key);
  if (!p) return;
  p += std::strlen(key);
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  // Without a number after the key, value keeps what it had, so a setting carries over from
  // earlier lines. An int target drops the fraction.
  if (end == p) return;
  value = static_cast<T>(v);
}

// Lines as the table was always read: pieces of at most 5000 characters,
// each handled before the next is read, and none once the end of the file
// was reached (a last line without a line break is not handled).
template <class F>
bool ForEachLine(const std::string& path, F handle) {
  // The pointer closes the file on every way out, also when handle throws. False means only that
  // the file could not be opened.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "r"), std::fclose);
  if (!f) return false;
  auto buf = std::make_unique<char[]>(5001);
  while (std::fgets(buf.get(), 5001, f.get()) && !std::feof(f.get())) handle(buf.get());
  return true;
}

}  // namespace

// Gives the table the wanted shape and keeps the points of cells that lie in both the old and the
// new one. 0 when done; -1 when memory runs out, with the table unchanged, because all allocation
// comes before the first move. Negative sizes count as 0.
int RtTableResize(SimRtTable& table, int n0, int n1, int n2, int n3) {
  const auto s0 = static_cast<std::size_t>(std::max(n0, 0)),
             s1 = static_cast<std::size_t>(std::max(n1, 0)),
             s2 = static_cast<std::size_t>(std::max(n2, 0)),
             s3 = static_cast<std::size_t>(std::max(n3, 0));
  // Every level is compared, since an outer size can fit while an inner one does not. A table
  // already in shape keeps its cells untouched.
  bool shaped = table.size() == s0;
  for (const auto& a : table) {
    shaped = shaped && a.size() == s1;
    for (const auto& b : a) {
      shaped = shaped && b.size() == s2;
      for (const auto& c : b) shaped = shaped && c.size() == s3;
    }
  }
  if (shaped) return 0;
  try {
    SimRtTable out(s0, std::vector<std::vector<std::vector<std::vector<SimRtPoint>>>>(
                           s1, std::vector<std::vector<std::vector<SimRtPoint>>>(
                                   s2, std::vector<std::vector<SimRtPoint>>(s3))));
    for (std::size_t i = 0; i < s0 && i < table.size(); ++i)
      for (std::size_t j = 0; j < s1 && j < table[i].size(); ++j)
        for (std::size_t k = 0; k < s2 && k < table[i][j].size(); ++k)
          for (std::size_t l = 0; l < s3 && l < table[i][j][k].size(); ++l)
            out[i][j][k][l] = std::move(table[i][j][k][l]);
    table = std::move(out);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

// Swapping with an empty temporary gives the memory back, which clear() would not have to do.
void RtTableClear(SimRtTable& table) { SimRtTable().swap(table); }

// Reads the file twice: the first pass counts the usable lines of each cell, the second stores
// them in file order. 0 also when the file cannot be opened or holds no usable line, and the table
// then stays as it was. -1 (shape) and -4 (cells) report memory running out and leave the table
// empty.
int SimRtFileLoad(const SimBuffer& sb, const std::string& path, SimRtTable& table, double s2) {
  // These hold until a method line replaces them; s2 starts from the caller's value in the same
  // way.
  double s0 = 200.0, cff = FcVec_TwiceMag1(sb.chopper.coef);
  int group = 0;
  // A copy, so that the preamplifier values of method lines last for this load only and sb keeps
  // its own.
  PreampTable preamps = sb.druxsim_preamp_db;

  std::array<int, kGroups * kElems * kThird * kTags> count{};
  // Flat index of a cell, all four parts from 0: group 2, element 3, third 7, tag 1 gives
  // ((2*8+3)*9+7)*3+1 = 535 of 1296.
  auto cell = [](int g, int e, int i, int t) {
    return ((g * kElems + e) * kThird + i) * kTags + t;
  };
  int counted = 0;
  if (!ForEachLine(path, [&](const char* line) {
        const DataLine d = Decode(line);
        if (!d.parsed || d.tag < 0 || d.group < 0 || d.group >= kGroups || d.elem < 1 ||
            d.elem > kElems || d.third < 1 || d.third > kThird)
          return;
        ++count[static_cast<std::size_t>(cell(d.group, d.elem - 1, d.third - 1, d.tag))];
        ++counted;
      }))
    return 0;
  if (counted == 0) return 0;
  if (RtTableResize(table, kGroups, kElems, kThird, kTags) != 0) {
    RtTableClear(table);
    return -1;
  }
  try {
    // Each cell gets its counted size, so a cell without lines in this file loses the points of an
    // earlier load.
    for (int g = 0; g < kGroups; ++g)
      for (int e = 0; e < kElems; ++e)
        for (int i = 0; i < kThird; ++i)
          for (int t = 0; t < kTags; ++t)
            table[static_cast<std::size_t>(g)][static_cast<std::size_t>(e)]
                 [static_cast<std::size_t>(i)][static_cast<std::size_t>(t)]
                     .resize(static_cast<std::size_t>(
                         count[static_cast<std::size_t>(cell(g, e, i, t))]));
  } catch (const std::bad_alloc&) {
    RtTableClear(table);
    return -4;
  }

  // The next free position in each cell, indexed like count.
  std::array<int, kGroups * kElems * kThird * kTags> fill{};
  ForEachLine(path, [&](const char* line) {
    if (std::strstr(line, "DRUXmethod[")) {
      ReadKey(line, "s0=", s0);
      ReadKey(line, "s2=", s2);
      ReadKey(line, "cff=", cff);
      ReadKey(line, "group=", group);
      // A method line without "group=" applies to the group named last, or to 0 at the start. The
      // digit in rf0= to rf3= picks the element, so a group with fewer than four records is passed
      // over.
      if (group >= 0 && static_cast<std::size_t>(group) < preamps.size() &&
          preamps[static_cast<std::size_t>(group)].size() >= 4) {
        std::vector<Preamp>& recs = preamps[static_cast<std::size_t>(group)];
        char key[8];
        for (int r = 0; r < 4; ++r) {
          std::snprintf(key, sizeof key, "rf%d=", r);
          ReadKey(line, key, recs[static_cast<std::size_t>(r)].Rf);
          std::snprintf(key, sizeof key, "pm%d=", r);
          ReadKey(line, key, recs[static_cast<std::size_t>(r)].PM);
          std::snprintf(key, sizeof key, "fg%d=", r);
          ReadKey(line, key, recs[static_cast<std::size_t>(r)].filterGain);
        }
      }
    }
    const DataLine d = Decode(line);
    if (!d.parsed || d.tag < 0 || d.group < 0 || static_cast<std::size_t>(d.group) >= table.size())
      return;
    const auto& grp = table[static_cast<std::size_t>(d.group)];
    if (d.elem < 1 || static_cast<std::size_t>(d.elem) > grp.size()) return;
    const auto& el = grp[static_cast<std::size_t>(d.elem - 1)];
    if (d.third < 1 || static_cast<std::size_t>(d.third) > el.size()) return;
    if (static_cast<std::size_t>(d.tag) >= el[static_cast<std::size_t>(d.third - 1)].size()) return;
    // Without a preamplifier record there is no gain to divide by, so the line is not stored.
    if (static_cast<std::size_t>(d.group) >= preamps.size() ||
        static_cast<std::size_t>(d.elem - 1) >= preamps[static_cast<std::size_t>(d.group)].size())
      return;
    const Preamp& p =
        preamps[static_cast<std::size_t>(d.group)][static_cast<std::size_t>(d.elem - 1)];
    // Turns the raw reading into an intensity by dividing out the gain chain: a product of 5e6
    // gives a scale of 200, and a raw 0.01 becomes 2. The values are those of the method lines
    // read so far, so the order of lines in the file matters.
    const double scale = 1e9 / (p.chopPerVolt * p.filterGain * p.PM * p.Rf * cff);
    std::vector<SimRtPoint>& list =
        table[static_cast<std::size_t>(d.group)][static_cast<std::size_t>(d.elem - 1)]
             [static_cast<std::size_t>(d.third - 1)][static_cast<std::size_t>(d.tag)];
    int& pos = fill[static_cast<std::size_t>(cell(d.group, d.elem - 1, d.third - 1, d.tag))];
    // The file is opened anew for this pass; lines beyond the counted number must not write past
    // the cell.
    if (static_cast<std::size_t>(pos) >= list.size()) return;
    // A negative reading is stored as 0, and the intensity is then 0 too.
    const double raw = std::max(d.n[2], 0.0);
    list[static_cast<std::size_t>(pos++)] = SimRtPoint{d.n[0],
                                                       std::clamp(s0, 1.0, 10000.0),
                                                       std::clamp(d.n[3], 1.0, 10000.0),
                                                       std::clamp(s2, 1.0, 10000.0),
                                                       raw,
                                                       raw * scale};
  });
  return 0;
}
