/*
 * Turns a display list into a readable log, and into a binary form and back, and works out the box
 * a text run covers. DrawCallLog builds one line per operation from small text helpers.
 * EncodeDisplayList and DecodeDisplayList go through Writer and Reader and must handle the same
 * fields in the same order. Reader remembers its first failure, so the decoder can read several
 * fields and check afterwards; it hands over a list only when the whole buffer has been used up
 * exactly.
 */
#include "platform/draw/display_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform::draw {

namespace {

const char* KindName(OpKind k) {
  switch (k) {
    case OpKind::kPolyline: return "polyline";
    case OpKind::kPolygon: return "polygon";
    case OpKind::kRectangle: return "rectangle";
    case OpKind::kEllipse: return "ellipse";
    case OpKind::kArc: return "arc";
    case OpKind::kPie: return "pie";
    case OpKind::kText: return "text";
    case OpKind::kPixel: return "pixel";
  }
  return "?";
}

const char* PenName(PenStyle s) {
  switch (s) {
    case PenStyle::kSolid: return "solid";
    case PenStyle::kDash: return "dash";
    case PenStyle::kDot: return "dot";
    case PenStyle::kDashDot: return "dashdot";
    case PenStyle::kDashDotDot: return "dashdotdot";
    case PenStyle::kNull: return "null";
    case PenStyle::kInsideFrame: return "insideframe";
  }
  return "?";
}

// The pieces start with a space, so the log can append them directly. A null pen leaves out width
// and colour, which have no effect on the drawing.
std::string PenText(const PenState& p) {
  if (p.style == PenStyle::kNull) return " pen null";
  return std::string(" pen ") + PenName(p.style) + " " + std::to_string(p.width) + " " + ColorText(p.color);
}

std::string BrushText(const BrushState& b) {
  switch (b.style) {
    case BrushStyle::kNull: return " brush null";
    case BrushStyle::kSolid: return " brush solid " + ColorText(b.color);
    case BrushStyle::kHatched: return " brush hatch" + std::to_string(b.hatch) + " " + ColorText(b.color);
  }
  return "";
}

std::string PointText(IntPoint p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }
std::string RectText(const IntRect& r) {
  return PointText({r.left, r.top}) + "-" + PointText({r.right, r.bottom});
}

// ---- binary layout: fixed-width little-endian fields
class Writer {
 public:
  void U8(std::uint8_t v) { out.push_back(v); }
  void U32(std::uint32_t v) {
    // Shifting puts the low byte first on any host: kMagic is written as 5A 54 44 4C.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F64(double d) {
    std::uint64_t v;
    // Copies the bit pattern, so the value comes back exactly, without rounding through text.
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Str(const std::string& s) {
    // The length goes in front and no terminator follows, so text may contain zero bytes.
    U32(static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  std::vector<std::uint8_t> out;
};

// Reads from the caller's buffer without copying it, so the buffer must outlive the Reader. After
// a failed read every further one returns zero or an empty string and the position stays put.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& b) : b_(b) {}
  bool ok() const { return ok_; }
  bool done() const { return pos_ == b_.size(); }
  std::uint8_t U8() {
    if (!Need(1)) return 0;
    return b_[pos_++];
  }
  std::uint32_t U32() {
    if (!Need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b_[pos_++]) << (8 * i);
    return v;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  double F64() {
    if (!Need(8)) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b_[pos_++]) << (8 * i);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  std::string Str() {
    std::uint32_t n = U32();
    if (!Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(b_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  bool Need(std::size_t n) {
    // pos_ never passes the end, so the subtraction cannot wrap, whereas adding a huge n to pos_
    // could.
    if (!ok_ || b_.size() - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  void Fail() { ok_ = false; }

 private:
  const std::vector<std::uint8_t>& b_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

constexpr std::uint32_t kMagic = 0x4C44545Au;  // "ZTDL"
// The decoder accepts only this number, so a change to the layout needs a new one.
constexpr std::uint32_t kVersion = 1;

}  // namespace

std::string ColorText(std::uint32_t c) {
  char buf[8];
  // Red sits in the low byte: 0x00112233 gives "#332211". The top byte is ignored, and the buffer
  // just fits the seven characters and the terminator.
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

IntRect TextBounds(const TextRun& t) {
  // The angle is in tenths of a degree and turns counter-clockwise on a y axis that points down:
  // at 900 the text runs straight up.
  const double a = t.angle * M_PI / 1800.0;
  const double ux = std::cos(a), uy = -std::sin(a);  // along the baseline
  const double vx = std::sin(a), vy = std::cos(a);   // downwards
  double xs[4], ys[4];
  const double along[2] = {0, t.advance};
  // The ascent is negative because it lies above the baseline, against the downward direction.
  const double down[2] = {-t.ascent, t.descent};
  int k = 0;
  for (double s : along)
    for (double d : down) {
      xs[k] = t.x + s * ux + d * vx;
      ys[k] = t.y + s * uy + d * vy;
      ++k;
    }
  IntRect r;
  // Rounds outwards so that the box covers every corner. With angle 0, x 10.5, y 20, advance 30,
  // ascent 8 and descent 2 it is (10,12)-(41,22).
  r.left = static_cast<int>(std::floor(*std::min_element(xs, xs + 4)));
  r.right = static_cast<int>(std::ceil(*std::max_element(xs, xs + 4)));
  r.top = static_cast<int>(std::floor(*std::min_element(ys, ys + 4)));
  r.bottom = static_cast<int>(std::ceil(*std::max_element(ys, ys + 4)));
  return r;
}

std::vector<std::string> DrawCallLog(const DisplayList& list) {
  std::vector<std::string> lines;
  lines.reserve(list.ops.size());
  char buf[160];
  for (const DrawOp& op : list.ops) {
    std::string s = KindName(op.kind);
    switch (op.kind) {
      case OpKind::kPolyline:
        for (IntPoint p : op.points) s += " " + PointText(p);
        s += PenText(op.pen);
        break;
      case OpKind::kPolygon:
        for (IntPoint p : op.points) s += " " + PointText(p);
        s += op.winding ? " winding" : " alternate";
        s += PenText(op.pen) + BrushText(op.brush);
        break;
      case OpKind::kRectangle:
      case OpKind::kEllipse:
        s += " " + RectText(op.rect) + PenText(op.pen) + BrushText(op.brush);
        break;
      case OpKind::kArc:
      case OpKind::kPie:
        s += " " + RectText(op.rect);
        for (IntPoint p : op.points) s += " " + PointText(p);
        s += PenText(op.pen);
        // An arc is an open line, so only the pie lists a brush.
        if (op.kind == OpKind::kPie) s += BrushText(op.brush);
        break;
      case OpKind::kPixel:
        // A pixel keeps its colour in the pen; without a point the default one is logged.
        s += " " + PointText(op.points.empty() ? IntPoint{} : op.points[0]) + " " + ColorText(op.pen.color);
        break;
      case OpKind::kText: {
        const TextRun& t = op.text;
        std::snprintf(buf, sizeof buf, " (%.1f,%.1f) \"", t.x, t.y);
        // The text itself bypasses the fixed buffer, so its length is not limited by it.
        s += buf + t.text + "\" " + t.face;
        std::snprintf(buf, sizeof buf, " %.1f angle %d ", t.size, t.angle);
        s += buf + ColorText(t.color);
        if (t.weight >= 700) s += " bold";
        if (t.italic) s += " italic";
        if (t.underline) s += " underline";
        if (t.opaque) s += " opaque " + ColorText(t.bk_color);
        break;
      }
    }
    if (op.clipped) s += " clip " + RectText(op.clip);
    lines.push_back(std::move(s));
  }
  return lines;
}

std::vector<std::uint8_t> EncodeDisplayList(const DisplayList& list) {
  Writer w;
  w.U32(kMagic);
  w.U32(kVersion);
  w.I32(list.width);
  w.I32(list.height);
  w.I32(list.dpi);
  w.U32(static_cast<std::uint32_t>(list.ops.size()));
  for (const DrawOp& op : list.ops) {
    w.U8(static_cast<std::uint8_t>(op.kind));
    w.U8(static_cast<std::uint8_t>(op.pen.style));
    w.I32(op.pen.width);
    w.U32(op.pen.color);
    w.U8(static_cast<std::uint8_t>(op.brush.style));
    w.I32(op.brush.hatch);
    w.U32(op.brush.color);
    w.U8(op.winding ? 1 : 0);
    w.U32(static_cast<std::uint32_t>(op.points.size()));
    for (IntPoint p : op.points) {
      w.I32(p.x);
      w.I32(p.y);
    }
    // Both rectangles are written even when the operation is not clipped, which keeps the part
    // before the text the same apart from the points.
    for (const IntRect* r : {&op.rect, &op.clip}) {
      w.I32(r->left);
      w.I32(r->top);
      w.I32(r->right);
      w.I32(r->bottom);
    }
    w.U8(op.clipped ? 1 : 0);
    // Only text operations carry this block, so a text run set on another kind is not saved.
    if (op.kind == OpKind::kText) {
      const TextRun& t = op.text;
      w.Str(t.text);
      w.Str(t.face);
      w.Str(t.family);
      w.Str(t.file);
      for (double d : {t.x, t.y, t.size, t.advance, t.ascent, t.descent}) w.F64(d);
      w.I32(t.angle);
      w.I32(t.weight);
      // One bit for each flag: italic and opaque together give 5.
      w.U8(static_cast<std::uint8_t>((t.italic ? 1 : 0) | (t.underline ? 2 : 0) | (t.opaque ? 4 : 0)));
      w.U32(t.color);
      w.U32(t.bk_color);
    }
  }
  return std::move(w.out);
}

bool DecodeDisplayList(const std::vector<std::uint8_t>& bytes, DisplayList* out) {
  Reader r(bytes);
  if (r.U32() != kMagic || r.U32() != kVersion || !r.ok()) return false;
  DisplayList list;
  list.width = r.I32();
  list.height = r.I32();
  list.dpi = r.I32();
  std::uint32_t n = r.U32();
  // Every entry takes at least this many bytes: a count beyond the buffer is
  // refused before anything is reserved.
  constexpr std::uint32_t kMinOp = 1 + 1 + 4 + 4 + 1 + 4 + 4 + 1 + 4 + 32 + 1;
  // kMinOp adds up to 57, so a buffer of 1000 bytes can claim at most 17 entries. The header is
  // counted in as well, so the limit is loose; the reads below catch the rest.
  if (!r.ok() || n > bytes.size() / kMinOp) return false;
  list.ops.reserve(n);
  for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
    DrawOp op;
    std::uint8_t kind = r.U8();
    // Checked before the cast, so no value outside the enumeration gets into the list. A read past
    // the end gives 0 and is refused here too.
    if (kind < 1 || kind > 8) return false;
    op.kind = static_cast<OpKind>(kind);
    std::uint8_t ps = r.U8();
    if (ps > 6) return false;
    op.pen.style = static_cast<PenStyle>(ps);
    op.pen.width = r.I32();
    op.pen.color = r.U32();
    std::uint8_t bs = r.U8();
    if (bs > 2) return false;
    op.brush.style = static_cast<BrushStyle>(bs);
    op.brush.hatch = r.I32();
    op.brush.color = r.U32();
    op.winding = r.U8() != 0;
    std::uint32_t np = r.U32();
    // Each point takes 8 bytes; a count the buffer cannot hold is refused before resize allocates
    // for it.
    if (!r.Need(static_cast<std::size_t>(np) * 8)) return false;
    op.points.resize(np);
    for (IntPoint& p : op.points) {
      p.x = r.I32();
      p.y = r.I32();
    }
    for (IntRect* rc : {&op.rect, &op.clip}) {
      rc->left = r.I32();
      rc->top = r.I32();
      rc->right = r.I32();
      rc->bottom = r.I32();
    }
    op.clipped = r.U8() != 0;
    if (op.kind == OpKind::kText) {
      TextRun& t = op.text.Edit();
      t.text = r.Str();
      t.face = r.Str();
      t.family = r.Str();
      t.file = r.Str();
      for (double* d : {&t.x, &t.y, &t.size, &t.advance, &t.ascent, &t.descent}) *d = r.F64();
      t.angle = r.I32();
      t.weight = r.I32();
      std::uint8_t f = r.U8();
      t.italic = f & 1;
      t.underline = f & 2;
      t.opaque = f & 4;
      t.color = r.U32();
      t.bk_color = r.U32();
    }
    list.ops.push_back(std::move(op));
  }
  // Refuses both a buffer that ended early and one with bytes left over. An entry filled with
  // zeros after a short read is thrown away here with the list, and the caller's list stays
  // untouched.
  if (!r.ok() || !r.done()) return false;
  *out = std::move(list);
  return true;
}

}  // namespace platform::draw
