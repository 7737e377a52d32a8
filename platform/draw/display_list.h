// A display list: what a device context drew, in device units, one entry per
// call, with the pen, brush, font and clip that were current. Window
// painting, memory drawing and pictures all record one; the renderers to
// PNG, PDF and SVG replay it, and tests read it through DrawCallLog without
// any pixels. Colours are COLORREF values (0x00bbggrr).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace platform::draw {

struct IntPoint {
  int x = 0;
  int y = 0;
  bool operator==(const IntPoint&) const = default;
};

struct IntRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const IntRect&) const = default;
};

// An entry's points. A pixel, a line or an arc holds one or two: those stay
// inside the entry, no heap block each, for a live display records five
// pixels per cross and every window paint copies each entry again. Longer
// runs (curves, polygons) go to one heap block. The size is that of a
// vector, so an entry does not grow; it reads like one (size, [], begin,
// end, push_back) and converts to one.
class PointStore {
 public:
  using value_type = IntPoint;
  using iterator = IntPoint*;
  using const_iterator = const IntPoint*;
  using size_type = std::size_t;

  PointStore() = default;
  PointStore(std::initializer_list<IntPoint> pts) { Assign(pts.begin(), pts.size()); }
  // NOLINTNEXTLINE: implicit on purpose
  PointStore(const std::vector<IntPoint>& pts) { Assign(pts.data(), pts.size()); }
  PointStore(const PointStore& other) { Assign(other.data(), other.size()); }
  PointStore(PointStore&& other) noexcept { Steal(other); }
  PointStore& operator=(const PointStore& other) {
    if (this != &other) Assign(other.data(), other.size());
    return *this;
  }
  PointStore& operator=(PointStore&& other) noexcept {
    if (this != &other) {
      Free();
      Steal(other);
    }
    return *this;
  }
  PointStore& operator=(std::initializer_list<IntPoint> pts) {
    Assign(pts.begin(), pts.size());
    return *this;
  }
  PointStore& operator=(const std::vector<IntPoint>& pts) {
    Assign(pts.data(), pts.size());
    return *this;
  }
  ~PointStore() { Free(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return cap_; }
  IntPoint* data() { return cap_ > kInline ? heap_ : inline_; }
  const IntPoint* data() const { return cap_ > kInline ? heap_ : inline_; }
  IntPoint* begin() { return data(); }
  IntPoint* end() { return data() + size_; }
  const IntPoint* begin() const { return data(); }
  const IntPoint* end() const { return data() + size_; }
  IntPoint& operator[](std::size_t i) { return data()[i]; }
  const IntPoint& operator[](std::size_t i) const { return data()[i]; }
  IntPoint& front() { return data()[0]; }
  const IntPoint& front() const { return data()[0]; }
  IntPoint& back() { return data()[size_ - 1]; }
  const IntPoint& back() const { return data()[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > cap_) Grow(n);
  }
  void push_back(IntPoint p) {
    if (size_ == cap_) Grow(std::max<std::size_t>(2 * static_cast<std::size_t>(cap_), 4));
    data()[size_++] = p;
  }
  // New points are (0,0), as a vector's would be.
  void resize(std::size_t n) {
    reserve(n);
    std::fill(data() + std::min<std::size_t>(size_, n), data() + n, IntPoint{});
    size_ = static_cast<std::uint32_t>(n);
  }
  void clear() { size_ = 0; }

  // NOLINTNEXTLINE: implicit on purpose
  operator std::vector<IntPoint>() const { return {begin(), end()}; }
  bool operator==(const PointStore& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }
  bool operator==(const std::vector<IntPoint>& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  static constexpr std::uint32_t kInline = 2;

  void Assign(const IntPoint* from, std::size_t n) {
    if (n > cap_) {
      Free();
      Grow(n);
    }
    std::copy(from, from + n, data());
    size_ = static_cast<std::uint32_t>(n);
  }
  // Moves the points held into a block of n (more than held).
  void Grow(std::size_t n) {
    if (n <= kInline) return;
    auto* block = new IntPoint[n];
    std::copy(begin(), end(), block);
    if (cap_ > kInline) delete[] heap_;
    heap_ = block;
    cap_ = static_cast<std::uint32_t>(n);
  }
  void Free() {
    if (cap_ > kInline) delete[] heap_;
    cap_ = kInline;
    size_ = 0;
  }
  void Steal(PointStore& other) {
    size_ = other.size_;
    cap_ = other.cap_;
    if (cap_ > kInline)
      heap_ = other.heap_;
    else
      std::copy(other.inline_, other.inline_ + size_, inline_);
    other.cap_ = kInline;
    other.size_ = 0;
  }

  std::uint32_t size_ = 0;
  std::uint32_t cap_ = kInline;
  union {
    IntPoint inline_[kInline] = {};
    IntPoint* heap_;
  };
};

enum class PenStyle : std::uint8_t { kSolid = 0, kDash = 1, kDot = 2, kDashDot = 3, kDashDotDot = 4, kNull = 5, kInsideFrame = 6 };
enum class BrushStyle : std::uint8_t { kSolid = 0, kNull = 1, kHatched = 2 };

struct PenState {
  PenStyle style = PenStyle::kSolid;
  int width = 1;  // device units, at least 1 (a zero width is the thinnest line)
  std::uint32_t color = 0;
  bool operator==(const PenState&) const = default;
};

struct BrushState {
  BrushStyle style = BrushStyle::kSolid;
  int hatch = 0;  // HS_ value of a hatched brush
  std::uint32_t color = 0xFFFFFF;
  bool operator==(const BrushState&) const = default;
};

// A text run, placed: the renderers draw it with its baseline starting at
// (x, y), turned counter-clockwise by angle tenths of a degree.
struct TextRun {
  std::string text;    // UTF-8, after any Symbol-font mapping
  std::string face;    // the face the program asked for ("Arial", "Symbol" ...)
  std::string family;  // the family of the font file drawn with ("Liberation Sans")
  std::string file;    // the font file's name
  double x = 0, y = 0;          // baseline origin, device units
  double size = 0;              // em size, device units
  double advance = 0;           // width along the baseline
  double ascent = 0, descent = 0;
  int angle = 0;  // escapement, 0.1 degree counter-clockwise
  int weight = 400;
  bool italic = false;
  bool underline = false;
  std::uint32_t color = 0;
  bool opaque = false;  // background box filled with bk_color
  std::uint32_t bk_color = 0xFFFFFF;
  bool operator==(const TextRun&) const = default;
};

// An entry's text run, kept out of line: nearly every entry is a line or a
// figure, and a run held in each entry would make it three times its size,
// so that a page of long curves spent its paint moving memory. Reading an
// entry without a run sees an empty one; a copy copies the run.
class TextSlot {
 public:
  TextSlot() = default;
  TextSlot(TextRun run)
      : run_(std::make_unique<TextRun>(std::move(run))) {}  // NOLINT: implicit on purpose
  TextSlot(const TextSlot& other)
      : run_(other.run_ ? std::make_unique<TextRun>(*other.run_) : nullptr) {}
  TextSlot(TextSlot&&) noexcept = default;
  TextSlot& operator=(const TextSlot& other) {
    if (this != &other) run_ = other.run_ ? std::make_unique<TextRun>(*other.run_) : nullptr;
    return *this;
  }
  TextSlot& operator=(TextSlot&&) noexcept = default;
  ~TextSlot() = default;

  const TextRun& get() const { return run_ ? *run_ : Empty(); }
  operator const TextRun&() const { return get(); }  // NOLINT: implicit on purpose
  const TextRun* operator->() const { return &get(); }
  TextRun& Edit() {
    if (!run_) run_ = std::make_unique<TextRun>();
    return *run_;
  }
  bool operator==(const TextSlot& other) const { return get() == other.get(); }

 private:
  static const TextRun& Empty() {
    static const TextRun empty;
    return empty;
  }
  std::unique_ptr<TextRun> run_;
};

enum class OpKind : std::uint8_t {
  kPolyline = 1,  // a line is a polyline of two points
  kPolygon = 2,
  kRectangle = 3,
  kEllipse = 4,
  kArc = 5,  // rect, then the start and end points (counter-clockwise)
  kPie = 6,
  kText = 7,
  kPixel = 8,
};

struct DrawOp {
  OpKind kind = OpKind::kPolyline;
  PenState pen;
  BrushState brush;
  bool winding = false;  // polygon fill mode
  PointStore points;
  IntRect rect;
  bool clipped = false;
  IntRect clip;
  TextSlot text;  // kText only
  bool operator==(const DrawOp&) const = default;
};

struct DisplayList {
  int width = 0;   // device extent
  int height = 0;
  int dpi = 96;    // device units per inch
  std::vector<DrawOp> ops;
  bool operator==(const DisplayList&) const = default;
};

// One line per entry, e.g.
//   rectangle (10,10)-(50,40) pen solid 1 #000000 brush solid #ff0000
//   text (12.0,30.0) "abc" Arial 16.0 angle 0 #000000
// with " clip (l,t)-(r,b)" appended to a clipped entry.
std::vector<std::string> DrawCallLog(const DisplayList& list);
std::string ColorText(std::uint32_t colorref);  // "#rrggbb"

// The device-unit bounding box of a text run (rotated with it).
IntRect TextBounds(const TextRun& run);

// Field by field, little-endian; Decode returns false on a bad or truncated
// buffer and leaves out untouched.
std::vector<std::uint8_t> EncodeDisplayList(const DisplayList& list);
bool DecodeDisplayList(const std::vector<std::uint8_t>& bytes, DisplayList* out);

}  // namespace platform::draw
