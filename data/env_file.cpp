/*
 * Moves data sets between memory and a binary stream, one field walk serving both save and load.
 * EnvExchange_Begin sets the shared stream and direction that the primitives consult; multi-byte
 * items go through Transfer and byte blocks through EnvFileIOBytes. EnvFileIODataSets exchanges
 * both point counts first, sizes the arrays on a load, then runs SetSection for the experimental
 * and the generated set. Failures do not unwind: they latch a mark, and callers test EnvOk before
 * steps that depend on what was read.
 */
#include "data/env_file.h"

#include <bit>
#include <cstring>
#include <new>

#include "core/message_boxes.h"
#include "core/tracked_memory.h"

int EnvDirection = 0;
std::FILE* EnvStream = nullptr;
// Must be nonzero during an exchange, because Latch copies it into EnvErrorMark, where 0 means no
// error.
double EnvProgressMark = 1.0;
double EnvErrorMark = 0.0;
int EnvUnreadableLayers = 0;

namespace {

// Longest string or vector a reader accepts (a damaged length must not ask
// for gigabytes).
constexpr std::int32_t kMaxStringBytes = 16 * 1024 * 1024;
// Counted in elements, so a vector of doubles may reach 32 MiB and one of 32-bit integers 16 MiB.
constexpr std::int32_t kMaxVectorCount = 4 * 1024 * 1024;

// Once a mark is set, further calls change nothing until EnvExchange_Begin clears it, so callers
// may latch again after a primitive that already did.
void Latch() {
  if (EnvErrorMark == 0.0) EnvErrorMark = EnvProgressMark;
}

// Little-endian bytes of one item; the machine order is turned around on a
// big-endian host.
void ToLittle(unsigned char* bytes, int size) {
  // Reversing bytes is its own inverse, so the same routine serves reading and writing.
  if constexpr (std::endian::native == std::endian::big) {
    for (int i = 0; i < size / 2; ++i) std::swap(bytes[i], bytes[size - 1 - i]);
  } else {
    (void)bytes;
    (void)size;
  }
}

// Moves n items one at a time and stops at the first failure. The size must not exceed the 8-byte
// item buffer, which EnvFileIO checks for its callers.
int Transfer(void* data, int size, int n) {
  if (n <= 0) return 0;
  if (EnvStream == nullptr) {
    Latch();
    return 0;
  }
  auto* p = static_cast<unsigned char*>(data);
  int done = 0;
  for (; done < n; ++done) {
    // Going through a local item keeps the caller's data in machine order while writing, and
    // leaves an element untouched when its read fails.
    unsigned char item[8];
    unsigned char* at = p + static_cast<std::size_t>(done) * static_cast<std::size_t>(size);
    if (EnvDirection != 0) {
      std::memcpy(item, at, static_cast<std::size_t>(size));
      ToLittle(item, size);
      if (std::fwrite(item, static_cast<std::size_t>(size), 1, EnvStream) != 1) break;
    } else {
      if (std::fread(item, static_cast<std::size_t>(size), 1, EnvStream) != 1) break;
      ToLittle(item, size);
      std::memcpy(at, item, static_cast<std::size_t>(size));
    }
  }
  if (done < n) Latch();
  return done;
}

}  // namespace

void EnvExchange_Begin(std::FILE* stream, int direction) {
  EnvStream = stream;
  EnvDirection = direction;
  EnvErrorMark = 0.0;
  EnvProgressMark = 1.0;
  EnvUnreadableLayers = 0;
}

// Does not close the stream, and leaves EnvErrorMark and EnvUnreadableLayers readable for the
// caller.
void EnvExchange_End() {
  EnvStream = nullptr;
  EnvDirection = 0;
}

void EnvLatchError() { Latch(); }

int EnvFileIO(void* data, int size, int n) {
  if (size == 1) return EnvFileIOBytes(data, n);
  if (size != 2 && size != 4 && size != 8) {
    Latch();
    return 0;
  }
  return Transfer(data, size, n);
}

int EnvFileIOInts(std::int32_t* data, int n) { return Transfer(data, 4, n); }

// Passes through a 32-bit copy so that the file form is 4 bytes whatever the width of int. A
// failed read leaves the caller's value alone.
int EnvFileIOInt(int* value) {
  std::int32_t v = static_cast<std::int32_t>(*value);
  const int r = Transfer(&v, 4, 1);
  if (EnvDirection == 0 && r == 1) *value = v;
  return r;
}

int EnvFileIODoubles(double* data, int n) { return Transfer(data, 8, n); }

int EnvFileIOFloats(float* data, int n) { return Transfer(data, 4, n); }

// One bulk transfer without byte reordering, so it suits only texts and single-byte fields.
int EnvFileIOBytes(void* data, int n) {
  if (n <= 0) return 0;
  if (EnvStream == nullptr) {
    Latch();
    return 0;
  }
  const std::size_t want = static_cast<std::size_t>(n);
  const std::size_t done = EnvDirection != 0 ? std::fwrite(data, 1, want, EnvStream)
                                             : std::fread(data, 1, want, EnvStream);
  if (done < want) Latch();
  return static_cast<int>(done);
}

int EnvFileIOString(std::string* text) {
  std::int32_t n = EnvDirection != 0 ? static_cast<std::int32_t>(text->size()) : 0;
  if (EnvFileIOInts(&n, 1) != 1) return -1;
  if (n < 0 || n > kMaxStringBytes) {
    Latch();
    return -1;
  }
  // Sized before the bytes arrive; after a short read the rest of the string is zeros.
  if (EnvDirection == 0) text->assign(static_cast<std::size_t>(n), '\0');
  if (n == 0) return 0;
  return EnvFileIOBytes(text->data(), n);
}

int EnvFileIODoubleVector(std::vector<double>* values) {
  std::int32_t n = EnvDirection != 0 ? static_cast<std::int32_t>(values->size()) : 0;
  if (EnvFileIOInts(&n, 1) != 1) return -1;
  if (n < 0 || n > kMaxVectorCount) {
    Latch();
    return -1;
  }
  // The size must be set first, since the transfer writes straight into the vector's storage. A
  // count of 0 moves nothing and returns 0.
  if (EnvDirection == 0) values->assign(static_cast<std::size_t>(n), 0.0);
  return EnvFileIODoubles(values->data(), n);
}

int EnvFileIOIntVector(std::vector<std::int32_t>* values) {
  std::int32_t n = EnvDirection != 0 ? static_cast<std::int32_t>(values->size()) : 0;
  const int counted = EnvFileIOInts(&n, 1);
  if (counted != 1) {
    Latch();
    return counted;
  }
  if (n < 0 || n > kMaxVectorCount) {
    Latch();
    return -1;
  }
  if (EnvDirection == 0) {
    // Running out of memory here is reported as a failed exchange instead of an exception leaving
    // the load.
    try {
      values->assign(static_cast<std::size_t>(n), 0);
    } catch (const std::bad_alloc&) {
      EnvErrorMark = EnvProgressMark;
      return -1;
    }
  }
  if (n == 0) return counted;
  const int moved = EnvFileIOInts(values->data(), n);
  if (moved != n) Latch();
  return moved;
}

// Reads and discards instead of seeking, so that a stream ending too early is noticed. Skipping
// 10000 bytes takes chunks of 4096, 4096 and 1808.
int EnvFileSkip(long n) {
  if (EnvDirection != 0 || n <= 0) return 0;
  char buffer[4096];
  long left = n;
  while (left > 0) {
    const int chunk = static_cast<int>(left < 4096 ? left : 4096);
    if (EnvFileIOBytes(buffer, chunk) != chunk) return -1;
    left -= chunk;
  }
  return 0;
}

// Returns 1 only if every field moved. Later fields are still attempted after a failure, so
// callers looping over points test EnvOk between them. The sizes add up as 8 single bytes, a
// 4-byte type and 40 bytes of floats.
int EnvFileIOPoint(DataPoint* p) {
  int ok = 1;
  ok &= EnvFileIOBytes(&p->selected, 1) == 1;
  ok &= EnvFileIOBytes(&p->fileSlot, 1) == 1;
  ok &= EnvFileIOBytes(&p->fileMode, 1) == 1;
  ok &= EnvFileIOBytes(&p->fileStamp1, 1) == 1;
  ok &= EnvFileIOBytes(&p->ellipsometerType, 1) == 1;
  ok &= EnvFileIOBytes(&p->fileStamp2, 1) == 1;
  ok &= EnvFileIOBytes(p->unused, 2) == 2;
  ok &= EnvFileIOInts(&p->type, 1) == 1;
  ok &= EnvFileIOFloats(&p->wvl, 10) == 10;  // wvl .. extra2, in record order
  return ok;
}

namespace {

// EnvFileIOPoint moves these floats as one array starting at wvl, so a field inserted between them
// must break the build.
static_assert(offsetof(DataPoint, extra2) == offsetof(DataPoint, wvl) + 9 * sizeof(float),
              "the ten floats of a point follow each other");

// Points the set's array holds (0 without an array).
int PointRoom(const DataSet* s) {
  if (s->points == nullptr) return 0;
  // Measured from the allocated block and not from DataPointCapacity, as an array may be smaller
  // than the current capacity.
  return static_cast<int>(VGAListBlockSize(s->points) / sizeof(DataPoint));
}

// The set's texts are NUL-terminated inside their blocks; a damaged file
// must not leave an unterminated text behind.
void TerminateTexts(DataSet* s) {
  s->comment[sizeof s->comment - 1] = '\0';
  s->fileName[sizeof s->fileName - 1] = '\0';
  s->methodLine[sizeof s->methodLine - 1] = '\0';
  s->rtMethodLine[sizeof s->rtMethodLine - 1] = '\0';
  s->fileExt[sizeof s->fileExt - 1] = '\0';
}

void ModeWords(DataSet* s) {
  EnvFileIOInts(&s->mode, 1);
  EnvFileIOInts(&s->stamp1Kind, 1);
  EnvFileIOInts(&s->stamp2Kind, 1);
  EnvFileIOInts(&s->modeExtra, 1);
}

// Reading: the selection-group count and the current slot are indices into
// fixed tables; a value outside them is a damaged file.
void CheckHeaderCounts(DataSet* s) {
  // Must run before SetSection loops up to curSlot, which indexes slotHeaders.
  if (EnvDirection != 0) return;
  if (s->numSelGroups < 0 || s->numSelGroups > kMaxSelGroups) {
    s->numSelGroups = 0;
    Latch();
  }
  if (s->curSlot < 0 || s->curSlot >= kFileSlots) {
    s->curSlot = 0;
    Latch();
  }
}

// Items 3 .. 13 (experimental) or 14 .. 23 (generated) of the data-set
// section. count is the point count exchanged at the start.
void SetSection(DataSet* s, int count, bool experimental, double heapCode) {
  // The order of calls from here on is the file layout, so a field added or moved changes the
  // format for both directions.
  EnvFileIOInts(&s->firstVisibleLine, 1);
  ModeWords(s);
  EnvFileIOBytes(s->comment, sizeof s->comment);
  EnvFileIOBytes(s->fileName, sizeof s->fileName);
  if (experimental) {
    EnvFileIOBytes(s->methodLine, sizeof s->methodLine);
    EnvFileIOBytes(s->rtMethodLine, sizeof s->rtMethodLine);
  }
  TerminateTexts(s);
  if (count > 0 && s->points != nullptr) {
    // On a load the caller has already checked that the array has room for count points.
    for (int i = 0; i < count && EnvOk(); ++i) EnvFileIOPoint(&s->points[i]);
  }
  EnvFileIOInts(&s->passCount, 1);
  EnvFileIOInts(&s->savedMode, 1);
  EnvFileIOInts(&s->numSelGroups, 1);
  EnvFileIOFloats(s->selGroups, kMaxSelGroups);
  EnvFileIOInts(&s->curSlot, 1);
  CheckHeaderCounts(s);
  // Without points neither direction exchanges slot headers. The reader decides by the same count
  // the writer stored, which keeps both in step.
  if (count <= 0 || !EnvOk()) return;
  AllocProgressMarker = heapCode;
  // The current slot is included: curSlot = 2 exchanges three headers.
  for (int i = 0; i <= s->curSlot && EnvOk(); ++i) {
    DataSet*& h = s->slotHeaders[i];
    // Headers already present are reused and overwritten; only missing ones are created, zeroed
    // before construction.
    if (EnvDirection == 0 && h == nullptr) {
      h = static_cast<DataSet*>(std::calloc(1, sizeof(DataSet)));
      if (h == nullptr) {
        Latch();
        break;
      }
      DataSet_Construct(h);
    }
    if (h != nullptr) {
      DataSet_EnvFileIO(h);
    } else {
      // Writing a slot the set never filled: a zeroed header keeps the
      // reader in step.
      DataSet blank;
      std::memset(static_cast<void*>(&blank), 0, sizeof blank);
      DataSet_EnvFileIO(&blank);
    }
  }
  AllocProgressMarker = heapCode + 1;
}

}  // namespace

// Exchanges one slot header without its points. The result is 0 even after a failed transfer, so
// callers must look at EnvOk.
int DataSet_EnvFileIO(DataSet* h) {
  std::int32_t pointsWord = 0;  // the header's point pointer: no meaning in the file
  EnvFileIOInts(&pointsWord, 1);
  EnvFileIOInts(&h->mode, 1);
  // The mode stands twice in the file. On a load the second copy lands in this local and is
  // ignored.
  std::int32_t modeAgain = h->mode;
  EnvFileIOInts(&modeAgain, 1);
  EnvFileIOInts(&h->stamp1Kind, 1);
  EnvFileIOInts(&h->stamp2Kind, 1);
  EnvFileIOInts(&h->modeExtra, 1);
  EnvFileIOBytes(h->comment, sizeof h->comment);
  EnvFileIOBytes(h->fileName, sizeof h->fileName);
  EnvFileIOBytes(h->methodLine, sizeof h->methodLine);
  EnvFileIOBytes(h->rtMethodLine, sizeof h->rtMethodLine);
  EnvFileIOBytes(h->fileExt, sizeof h->fileExt);
  TerminateTexts(h);
  EnvFileIOInts(&h->numPoints, 1);
  EnvFileIOInts(&h->firstVisibleLine, 1);
  EnvFileIOInts(&h->passCount, 1);
  EnvFileIOInts(&h->numSelGroups, 1);
  EnvFileIOInts(&h->advDynMode, 1);
  EnvFileIOFloats(h->selGroups, kMaxSelGroups);
  // Holds the place of pointers, which mean nothing in a file; what a load reads here is discarded
  // and h's own table is untouched.
  std::int32_t table[kFileSlots] = {};  // the header's own slot table: zeros
  EnvFileIOInts(table, kFileSlots);
  EnvFileIOInts(&h->curSlot, 1);
  if (EnvDirection == 0) {
    // Bad values are set to 0 here without latching, so unlike in CheckHeaderCounts they do not
    // fail the load.
    if (h->numSelGroups < 0 || h->numSelGroups > kMaxSelGroups) h->numSelGroups = 0;
    if (h->curSlot < 0 || h->curSlot >= kFileSlots) h->curSlot = 0;
  }
  return 0;
}

// The direction must agree with EnvDirection: this routine branches on the argument, but the
// primitives follow the shared variable.
void EnvFileIODataSets(int direction, int slot) {
  if (slot < 0 || slot >= kDataSlots) {
    Latch();
    return;
  }
  DataSet* e = &ExpData[slot];
  DataSet* g = &GenData[slot];
  std::int32_t counts[2] = {0, 0};
  if (direction != 0) {
    // A set without an array is saved as empty, whatever its numPoints says.
    counts[0] = e->points != nullptr ? e->numPoints : 0;
    counts[1] = g->points != nullptr ? g->numPoints : 0;
  }
  if (EnvFileIOInts(counts, 2) != 2) return;
  if (direction == 0) {
    if (counts[0] < 0 || counts[1] < 0) {
      Latch();
      return;
    }
    const int larger = counts[0] > counts[1] ? counts[0] : counts[1];
    const bool needsArrays = larger > 0 && (e->points == nullptr || g->points == nullptr);
    if (larger > DataPointCapacity.load()) {
      // Rounds up with at least one spare block of 5000: 12000 points ask for (2 + 2) * 5000 =
      // 20000.
      int want = (larger / 5000 + 2) * 5000;
      const CapacityLimits& lim = DataPointLimits;
      if (lim.abs_min <= lim.abs_max) want = ClampCapacity(want, lim.abs_min, lim.abs_max);
      // Clamping can push the request below what the file needs, so that is tested before growing,
      // and the capacity reached is tested afterwards.
      if (want < larger || GrowDataPointCapacity(want) == 0 ||
          DataPointCapacity.load() < larger) {
        ShowErrorBox("Unable to allocate memory to complete environment load.");
        Latch();
        return;
      }
    }
    if (slot != 0 && (larger > 0 || needsArrays)) {
      DataSet_Allocate(e, slot, 0);
      DataSet_Allocate(g, slot, 1);
    } else if (needsArrays || PointRoom(e) < counts[0] || PointRoom(g) < counts[1]) {
      // An array that missed a capacity growth is made anew at the capacity.
      if (e->points == nullptr || PointRoom(e) < counts[0]) DataSet_Allocate(e, slot, 0);
      if (g->points == nullptr || PointRoom(g) < counts[1]) DataSet_Allocate(g, slot, 1);
    } else {
      DataSet_ClearSlots(e);
      DataSet_ClearSlots(g);
    }
    // The last check before points are read into the arrays; it looks at the real block sizes,
    // whichever branch ran above.
    if (PointRoom(e) < counts[0] || PointRoom(g) < counts[1]) {
      ShowErrorBox("Unable to allocate memory to complete environment load.");
      Latch();
      return;
    }
    // Set only once the room is confirmed, so a refused load does not leave a count larger than
    // its array.
    e->numPoints = counts[0];
    g->numPoints = counts[1];
  }
  SetSection(e, counts[0], true, 600 + slot);
  // A failed load stops before the generated set, since the stream position can no longer be
  // relied on.
  if (!EnvOk() && direction == 0) return;
  SetSection(g, counts[1], false, 610 + slot);
  if (direction == 0) DataChanged = 1;
}
