/*
 * Converts a data set to and from a stream of 32-bit fields. Run takes the comment, then negative
 * tags with their payloads until a non-negative integer, which is the data type, and then one of
 * two point layouts. Both layouts pass their values to Add, which fills one point and asks for
 * more memory when the set is full. BinaryDataFile_Write emits the same tags and always includes
 * the end marker, which is what selects the newer layout on reading.
 */
#include "data/binary_data_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "data/data_types.h"
#include "data/method_line.h"
#include "platform/paths.h"

namespace {

constexpr int kCommentBytes = 80;
constexpr int kMethodBytes = 500;
// A tag at or below this value carries advDynMode as its distance below -10: -10 means 0 and -12
// means 2.
constexpr int kEndMarker = -10;
// Stands for "no point seen yet" while the writer measures the length of the first spectrum.
constexpr float kNoWavelength = -1000.0f;

// ---- Little-endian fields ----

class Writer {
 public:
  explicit Writer(std::FILE* f) : f_(f) {}
  void Bytes(const void* data, std::size_t n) {
    // After one failed write ok_ stays false and later writes are skipped, so the caller can check
    // once at the end.
    if (ok_ && std::fwrite(data, 1, n, f_) != n) ok_ = false;
  }
  void Int(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Float(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
  }
  // A zero-padded text field of exactly room bytes (at most room - 1
  // characters of the text).
  void Text(const char* text, std::size_t room) {
    // room must be at least 1, because room - 1 is unsigned. With room 80 at most 79 characters
    // are kept, so the field ends in a NUL.
    std::vector<char> field(room, '\0');
    const std::size_t n = std::min(std::strlen(text), room - 1);
    std::memcpy(field.data(), text, n);
    Bytes(field.data(), room);
  }
  bool ok() const { return ok_; }

 private:
  void U32(std::uint32_t u) {
    // The lowest byte goes first, so 0x01020304 is written as 04 03 02 01 whatever the machine's
    // own byte order.
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16),
                                static_cast<unsigned char>(u >> 24)};
    Bytes(b, 4);
  }
  std::FILE* f_;
  bool ok_ = true;
};

class Reader {
 public:
  explicit Reader(std::FILE* f) : f_(f) {}
  bool Bytes(void* data, std::size_t n) { return std::fread(data, 1, n, f_) == n; }
  bool Int(std::int32_t& v) {
    std::uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
  }
  bool Float(float& v) {
    std::uint32_t u;
    if (!U32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
  }
  // The bytes from the read position to the end of the file.
  long long Remaining() {
    // Goes to the end and back so that reading continues where it was. The callers only estimate
    // memory from the result, so 0 on failure loses no data.
    const long pos = std::ftell(f_);
    if (pos < 0 || std::fseek(f_, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(f_);
    std::fseek(f_, pos, SEEK_SET);
    return end > pos ? end - pos : 0;
  }
  bool Floats(float* v, int n) {
    for (int i = 0; i < n; ++i)
      if (!Float(v[i])) return false;
    return true;
  }

 private:
  bool U32(std::uint32_t& u) {
    unsigned char b[4];
    if (!Bytes(b, 4)) return false;
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 128 or more
    // would be shifted into the sign bit.
    u = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
        static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return true;
  }
  std::FILE* f_;
};

// Reports an end of file in the header or the wavelength list. In the point loops the end of file
// is the ordinary finish and shows no message.
void Truncated(const std::string& path) {
  ShowErrorBoxS(StrPrintf("Unexpected end of file <%s> encountered.", path.c_str()));
}

// Reads one file into the caller's set. The stream stays the caller's to close, and the header's
// type and angle are given to each point added.
class BinaryReader {
 public:
  BinaryReader(std::FILE* f, DataSet* set, DataFileReading& r) : in_(f), set_(set), r_(r) {}

  void Run() {
    char comment[kCommentBytes];
    if (!in_.Bytes(comment, sizeof comment)) return Truncated(r_.path);
    // The file may fill all 80 bytes, so the terminator is forced. The set's comment field must
    // hold at least 80 bytes.
    comment[kCommentBytes - 1] = '\0';
    std::memcpy(set_->comment, comment, kCommentBytes);

    // The count restarts at 0 whatever appendAt is, but only once the comment has been read; a
    // file shorter than that leaves the set as the caller prepared it.
    set_->numPoints = 0;
    DataSet_ClearSlots(set_);
    set_->mode = 1;
    set_->passCount = 0;
    set_->methodLine[0] = '\0';
    set_->rtMethodLine[0] = '\0';

    bool current = false;
    std::int32_t v = 0;
    const int appending = r_.appendAt != 0 ? 1 : 0;
    // Tags may come in any order. -5 to -9 match no branch and are skipped as single integers
    // without a payload.
    for (;;) {
      if (!in_.Int(v)) return Truncated(r_.path);
      if (v >= 0) break;
      if (v == -1 || v == -2) {
        char text[kMethodBytes];
        if (!in_.Bytes(text, sizeof text)) return Truncated(r_.path);
        char* field = v == -1 ? set_->methodLine : set_->rtMethodLine;
        // The size of methodLine sets the copy length for both targets, so rtMethodLine must not
        // be smaller, and the length must not exceed the 500 bytes in text.
        std::memcpy(field, text, sizeof set_->methodLine - 1);
        field[sizeof set_->methodLine - 1] = '\0';
        if (v == -1) {
          DataSet_ParseMethod(set_, nullptr, r_.appendAt, appending);
          r_.hadMethodLine = true;
        } else {
          DataSet_ParseRTMethod(set_, nullptr, r_.appendAt, appending);
        }
      } else if (v == -3 || v == -4) {
        std::int32_t kind = 0;
        if (!in_.Int(kind)) return Truncated(r_.path);
        if (kind < 0 || kind > 10) return Refuse(StrPrintf("Invalid stamp kind %d", kind));
        (v == -3 ? set_->stamp1Kind : set_->stamp2Kind) = kind;
      } else if (v <= kEndMarker) {
        set_->advDynMode = static_cast<std::int32_t>(static_cast<std::int64_t>(kEndMarker) - v);
        current = true;
      }
    }
    type_ = v;
    ellipsometerType_ = r_.hadMethodLine
                            ? static_cast<std::uint8_t>(MethodLine_CurrentOptions().ellipsometerType)
                            : std::uint8_t{255};
    // The type indexes DataTypeClass in Add, so it needs an upper bound here; the loop's exit
    // already guarantees it is not negative.
    if (type_ >= kDataTypeCount) return Refuse(StrPrintf("Invalid data type %d", type_));
    if (!in_.Float(angle_)) return Truncated(r_.path);
    if (current)
      ReadCurrentForm();
    else
      ReadOlderForm();
  }

 private:
  void Refuse(const std::string& what) {
    ShowErrorBoxS(StrPrintf("%s in binary data file <%s>.", what.c_str(), r_.path.c_str()));
  }

  void ReadCurrentForm() {
    std::int32_t n = 0;
    if (!in_.Int(n)) return Truncated(r_.path);
    if (n < 0) return Refuse(StrPrintf("Invalid wavelength count %d", n));
    if (n >= WvlCapacity.load()) {
      // The capacity must stay above n, so 500 wavelengths at a capacity of 500 ask for 600. The
      // 64-bit sum cannot overflow for a count near the int limit.
      const std::int64_t want = static_cast<std::int64_t>(n) + 100;
      const int target = static_cast<int>(std::min<std::int64_t>(want, std::numeric_limits<int>::max()));
      // A count no growth can hold is refused before anything grows; growth
      // is clamped to the limits, so a count it still cannot hold fails too.
      const bool beyond = n >= WvlLimits.abs_max;
      if (beyond || GrowWavelengthCapacity(target) == 0 || n >= WvlCapacity.load()) {
        if (beyond || WvlCapacity.load() >= WvlLimits.abs_max)
          ShowErrorBox("Absolute maximum # of wavelengths exceeded while opening binary data file.");
        else
          ShowErrorBox(
              "Unable to automatically allocate additional wavelengths while opening binary data "
              "file.\n Use Global|Defaults menu item to increase memory allocation.");
        return;
      }
    }
    std::vector<float> wavelengths(static_cast<std::size_t>(n));
    if (!in_.Floats(wavelengths.data(), n)) return Truncated(r_.path);
    const int perPoint = set_->advDynMode != 0 ? 6 : 4;
    if (n > 0) {
      // A spectrum is one time and perPoint floats per wavelength. With 10 wavelengths of 4 values
      // that is 164 bytes, so 1640 remaining bytes give 10 spectra and a request for 101 points.
      // Dividing first counts whole spectra only.
      const long long spectrum = 4 + 4LL * perPoint * n;
      DataFile_PreSize(set_, r_, in_.Remaining() / spectrum * n + 1);
    }
    for (;;) {
      float time = 0;
      if (!in_.Float(time)) return;
      for (int i = 0; i < n; ++i) {
        float v[6] = {};
        if (!in_.Floats(v, perPoint)) return;
        if (!Add(wavelengths[static_cast<std::size_t>(i)], time, v)) return;
      }
      if (set_->numPoints >= DataSet_ArrayCapacity(set_)) return;
    }
  }

  void ReadOlderForm() {
    // A record is six floats, 24 bytes. One extra place is requested because Add asks for growth
    // as soon as the count reaches the capacity.
    DataFile_PreSize(set_, r_, in_.Remaining() / 24 + 1);
    for (;;) {
      float rec[6];
      if (!in_.Floats(rec, 6)) return;
      // The record order is wavelength, two values, two sigmas, time; this layout has no extra
      // values, so they become 0.
      float v[6] = {rec[1], rec[2], rec[3], rec[4], 0, 0};
      if (!Add(rec[0], rec[5], v)) {
        // The point that met the capacity goes too.
        if (set_->numPoints > 0) --set_->numPoints;
        return;
      }
    }
  }

  // Adds one point; false ends the reading.
  bool Add(float wvl, float time, const float* v) {
    // A set without a point array has capacity 0, so this test also keeps the next line from using
    // a null pointer.
    if (set_->numPoints >= DataSet_ArrayCapacity(set_)) return false;
    DataPoint& p = set_->points[set_->numPoints];
    // Fields not set below, fileSlot among them, become zero instead of keeping what an earlier
    // point left here.
    std::memset(&p, 0, sizeof p);
    p.value1 = v[0];
    p.value2 = v[1];
    p.sigma1 = v[2];
    p.sigma2 = v[3];
    p.extra1 = v[4];
    p.extra2 = v[5];
    p.wvl = wvl;
    p.time = time;
    p.type = type_;
    p.angle = angle_;
    p.selected = 1;
    p.fileMode = 1;
    p.fileStamp1 = static_cast<std::uint8_t>(set_->stamp1Kind);
    p.fileStamp2 = static_cast<std::uint8_t>(set_->stamp2Kind);
    p.ellipsometerType = ellipsometerType_;
    const int cls = DataTypeClass[type_];
    // One bit per class: class 3 sets the value 8. A class outside 0 to 31 has no bit and is left
    // out.
    if (cls >= 0 && cls < 32) r_.classesRead |= 1u << cls;
    ++set_->numPoints;
    // Room is made after the point is stored, so false here means that no further point fits, not
    // that this one was lost.
    if (set_->numPoints >= DataPointCapacity.load() ||
        set_->numPoints >= DataSet_ArrayCapacity(set_))
      return DataFile_MakeRoom(set_, r_);
    return true;
  }

  Reader in_;
  DataSet* set_;
  DataFileReading& r_;
  std::int32_t type_ = 0;
  float angle_ = 0;
  std::uint8_t ellipsometerType_ = 255;
};

}  // namespace

bool BinaryDataFile_Write(std::FILE* f, const DataSet* set, bool saveAll) {
  Writer w(f);
  w.Text(set->comment, kCommentBytes);
  if (set->methodLine[0] != '\0') {
    w.Int(-1);
    w.Text(set->methodLine, kMethodBytes);
  }
  if (set->rtMethodLine[0] != '\0') {
    w.Int(-2);
    w.Text(set->rtMethodLine, kMethodBytes);
  }
  if (set->stamp1Kind != 0) {
    w.Int(-3);
    w.Int(set->stamp1Kind);
  }
  if (set->stamp2Kind != 0) {
    w.Int(-4);
    w.Int(set->stamp2Kind);
  }
  w.Int(kEndMarker - set->advDynMode);
  // Type and angle come from the set's first point, whether or not it is selected; an empty set
  // writes 0 for both.
  const DataPoint* first = set->numPoints > 0 ? &set->points[0] : nullptr;
  w.Int(first != nullptr ? first->type : 0);
  w.Float(first != nullptr ? first->angle : 0.0f);

  std::vector<const DataPoint*> saved;
  for (int i = 0; i < set->numPoints; ++i)
    if (saveAll || set->points[i].selected != 0) saved.push_back(&set->points[i]);
  // One spectrum: from the first saved point up to the next one at the
  // first wavelength.
  float w0 = kNoWavelength;
  int n = 0;
  // Saved wavelengths 4000, 5000, 6000, 4000 give n = 3. With no saved point n stays 0.
  for (const DataPoint* p : saved) {
    if (w0 == kNoWavelength)
      w0 = p->wvl;
    else if (p->wvl == w0)
      break;
    ++n;
  }
  w.Int(n);
  for (int i = 0; i < n; ++i) w.Float(saved[static_cast<std::size_t>(i)]->wvl);
  for (const DataPoint* p : saved) {
    // A point at the first wavelength starts a new spectrum, so its time goes first. The reader
    // pairs values with wavelengths by position, so each saved spectrum must have the same
    // wavelengths in the same order.
    if (p->wvl == w0) w.Float(p->time);
    w.Float(p->value1);
    w.Float(p->value2);
    w.Float(p->sigma1);
    w.Float(p->sigma2);
    if (set->advDynMode != 0) {
      w.Float(p->extra1);
      w.Float(p->extra2);
    }
  }
  return w.ok();
}

void BinaryDataFile_Read(const std::string& path, DataSet* set, DataFileReading& reading) {
  std::FILE* f = platform::OpenFile(path, "rb");
  if (f == nullptr) {
    ShowErrorBoxS(StrPrintf("Could not open file <%s>.", path.c_str()));
    return;
  }
  BinaryReader reader(f, set, reading);
  reader.Run();
  // Run returns from many places, so the stream is closed here, once for all of them.
  std::fclose(f);
}
