// A display list: what a device context drew, in device units, one entry per
// call, with the pen, brush, font and clip that were current. Window
// painting, memory drawing and pictures all record one; the renderers to
// PNG, PDF and SVG replay it, and tests read it through DrawCallLog without
// any pixels. Colours are COLORREF values (0x00bbggrr).
#pragma once

#include <cstdint>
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
  std::vector<IntPoint> points;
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
