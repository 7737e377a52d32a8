/*
 * Renders a display list as SVG text and writes it to a file. Each drawing operation is turned
 * into markup appended to a body string, while the clip rectangles and hatch patterns it needs are
 * collected once each in a separate definitions string. The document is put together only after
 * all operations have run, with the definitions ahead of the body that refers to them. Body order
 * is list order, and SVG paints in document order, so later figures cover earlier ones.
 * Coordinates come from the shared replay geometry.
 */
#include "platform/draw/svg_writer.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "platform/atomic_file.h"
#include "platform/draw/replay_geometry.h"

namespace platform::draw {

namespace {

// Three decimals at most, with trailing zeros and a bare point removed: 10.500 becomes 10.5 and
// 10.000 becomes 10. The format always prints a point, so the zeros of a whole number such as 10
// are not eaten. A tiny negative value prints as -0.000, is cut to -0 and returned as 0.
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// Makes text fit for both element content and double-quoted attributes. Line breaks count as
// control characters here and become spaces; tabs and bytes from 0x80 up pass through unchanged.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') out += ' ';
        else out += c;
    }
  }
  return out;
}

// Holds the state of one rendering. The list is kept by reference and must outlive the object.
// Render appends to the body, so it is meant to be called once per object.
class Svg {
 public:
  explicit Svg(const DisplayList& list) : list_(list) {}

  std::string Render() {
    for (const DrawOp& op : list_.ops) Op(op);
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                       std::to_string(list_.width) + "\" height=\"" + std::to_string(list_.height) +
                       "\" viewBox=\"0 0 " + std::to_string(list_.width) + " " + std::to_string(list_.height) + "\">\n";
    head += "<defs>\n" + defs_ + "</defs>\n";
    // SVG has no background of its own, so a white sheet is laid under the figures.
    head += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(list_.width) + "\" height=\"" +
            std::to_string(list_.height) + "\" fill=\"#ffffff\"/>\n";
    return head + body_ + "</svg>\n";
  }

 private:
  // Operations with equal clip rectangles share one definition. The map's size before the
  // insertion numbers the new id, giving c0, c1 and so on without repeats.
  std::string ClipRef(const DrawOp& op) {
    if (!op.clipped) return "";
    auto key = std::make_tuple(op.clip.left, op.clip.top, op.clip.right, op.clip.bottom);
    auto it = clips_.find(key);
    if (it == clips_.end()) {
      std::string id = "c" + std::to_string(clips_.size());
      defs_ += "<clipPath id=\"" + id + "\"><rect x=\"" + std::to_string(op.clip.left) + "\" y=\"" +
               std::to_string(op.clip.top) + "\" width=\"" + std::to_string(op.clip.right - op.clip.left) +
               "\" height=\"" + std::to_string(op.clip.bottom - op.clip.top) + "\"/></clipPath>\n";
      it = clips_.emplace(key, id).first;
    }
    return " clip-path=\"url(#" + it->second + ")\"";
  }

  std::string Stroke(const PenState& p) {
    if (p.style == PenStyle::kNull) return " stroke=\"none\"";
    std::string s = " stroke=\"" + ColorText(p.color) + "\" stroke-width=\"" + Num(p.width) + "\"";
    if (p.width > 1) s += " stroke-linecap=\"round\" stroke-linejoin=\"round\"";
    const auto dashes = DashPattern(p.style);
    // The pattern is in pen widths, so it grows with the pen: a dash pen 2 wide turns {6, 2} into
    // 12,4.
    if (!dashes.empty()) {
      s += " stroke-dasharray=\"";
      for (std::size_t i = 0; i < dashes.size(); ++i) s += (i ? "," : "") + Num(dashes[i] * p.width);
      s += "\"";
    }
    return s;
  }

  std::string Fill(const BrushState& b) {
    switch (b.style) {
      case BrushStyle::kNull: return " fill=\"none\"";
      case BrushStyle::kSolid: return " fill=\"" + ColorText(b.color) + "\"";
      case BrushStyle::kHatched: return " fill=\"url(#" + Hatch(b) + ")\"";
    }
    // Reached only by a style value outside the cases above.
    return "";
  }

  // An 8-unit tile of the hatch's lines.
  std::string Hatch(const BrushState& b) {
    // One pattern per pair of hatch and colour, since the colour is written into the tile.
    auto key = std::make_pair(b.hatch, b.color);
    auto it = hatches_.find(key);
    if (it != hatches_.end()) return it->second;
    std::string id = "h" + std::to_string(hatches_.size());
    // Indexed by the HS_ values of gdi.h, 0 horizontal to 5 diagonal cross. The straight lines sit
    // at 4.5 so that a stroke 1 wide fills exactly the units from 4 to 5.
    const char* lines[6] = {"M0 4.5H8", "M4.5 0V8", "M0 0L8 8", "M0 8L8 0", "M0 4.5H8M4.5 0V8", "M0 0L8 8M0 8L8 0"};
    defs_ += "<pattern id=\"" + id + "\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\"><path d=\"" +
             lines[std::clamp(b.hatch, 0, 5)] + "\" stroke=\"" + ColorText(b.color) + "\" stroke-width=\"1\"/></pattern>\n";
    hatches_.emplace(key, id);
    return id;
  }

  // Points move to pixel centres: (10, 20) is written as 10.5,20.5.
  std::string Points(const PointStore& pts) {
    std::string s;
    for (IntPoint p : pts) s += Num(PixelCentre(p.x)) + "," + Num(PixelCentre(p.y)) + " ";
    if (!s.empty()) s.pop_back();
    return s;
  }

  void Op(const DrawOp& op) {
    const std::string clip = ClipRef(op);
    switch (op.kind) {
      case OpKind::kPolyline:
        body_ += "<polyline points=\"" + Points(op.points) + "\" fill=\"none\"" + Stroke(op.pen) + clip + "/>\n";
        break;
      case OpKind::kPolygon:
        body_ += "<polygon points=\"" + Points(op.points) + "\" fill-rule=\"" + (op.winding ? "nonzero" : "evenodd") +
                 "\"" + Fill(op.brush) + Stroke(op.pen) + clip + "/>\n";
        break;
      case OpKind::kRectangle: {
        // With an ordinary pen, left 10 and right 20 give x 10.5 and width 9, so a stroke 1 wide
        // covers columns 10 to 19.
        RealRect r = OutlineRect(op);
        body_ += "<rect x=\"" + Num(r.x) + "\" y=\"" + Num(r.y) + "\" width=\"" + Num(r.w) + "\" height=\"" +
                 Num(r.h) + "\"" + Fill(op.brush) + Stroke(op.pen) + clip + "/>\n";
        break;
      }
      case OpKind::kEllipse: {
        RealRect r = OutlineRect(op);
        body_ += "<ellipse cx=\"" + Num(r.x + r.w / 2) + "\" cy=\"" + Num(r.y + r.h / 2) + "\" rx=\"" + Num(r.w / 2) +
                 "\" ry=\"" + Num(r.h / 2) + "\"" + Fill(op.brush) + Stroke(op.pen) + clip + "/>\n";
        break;
      }
      case OpKind::kArc:
      case OpKind::kPie: {
        // An arc needs exactly its start and end points; with another count nothing is drawn.
        if (op.points.size() != 2) break;
        RealRect r = OutlineRect(op);
        const ArcAngles a = ArcOf(r, op.points[0], op.points[1]);
        const double cx = r.x + r.w / 2, cy = r.y + r.h / 2, rx = r.w / 2, ry = r.h / 2;
        // The sine is subtracted because y grows downwards while the angles run counter-clockwise
        // as seen.
        auto at = [&](double t) { return Num(cx + rx * std::cos(t)) + " " + Num(cy - ry * std::sin(t)); };
        std::string d;
        if (op.kind == OpKind::kPie) d = "M" + Num(cx) + " " + Num(cy) + "L" + at(a.start);
        else d = "M" + at(a.start);
        // Two halves, so a full turn is drawn too; counter-clockwise on
        // screen is SVG's negative sweep.
        const double mid = a.start + a.sweep / 2, end = a.start + a.sweep;
        // ArcOf gives a sweep above 0 and up to a full turn, so each half spans at most half a
        // turn and the large-arc flag stays 0. A single arc ending where it starts would be
        // dropped by SVG.
        d += "A" + Num(rx) + " " + Num(ry) + " 0 0 0 " + at(mid);
        d += "A" + Num(rx) + " " + Num(ry) + " 0 0 0 " + at(end);
        if (op.kind == OpKind::kPie) d += "Z";
        body_ += "<path d=\"" + d + "\"" + (op.kind == OpKind::kPie ? Fill(op.brush) : std::string(" fill=\"none\"")) +
                 Stroke(op.pen) + clip + "/>\n";
        break;
      }
      case OpKind::kPixel:
        if (op.points.empty()) break;
        // The corner is used here, not the centre: a unit square at (x, y) already covers that
        // pixel.
        body_ += "<rect x=\"" + std::to_string(op.points[0].x) + "\" y=\"" + std::to_string(op.points[0].y) +
                 "\" width=\"1\" height=\"1\" fill=\"" + ColorText(op.pen.color) + "\"" + clip + "/>\n";
        break;
      case OpKind::kText: {
        const TextRun& t = op.text;
        // The clip goes on the group and the rotation on the elements inside it, because a
        // transform on the clipped element would turn the clip as well.
        std::string g = "<g" + clip + ">";
        // Angles are tenths of a degree counter-clockwise, while SVG turns clockwise for positive
        // values, hence the minus: 900 becomes rotate(-90) about the text's origin.
        const std::string turn =
            t.angle ? " transform=\"rotate(" + Num(-t.angle / 10.0) + " " + Num(t.x) + " " + Num(t.y) + ")\"" : "";
        // The background goes in before the text so that it lies beneath, and turns with it. As y
        // is the baseline, ascent 10 and descent 3 at y 50 give a box from 40 to 53.
        if (t.opaque)
          g += "<rect x=\"" + Num(t.x) + "\" y=\"" + Num(t.y - t.ascent) + "\" width=\"" + Num(t.advance) +
               "\" height=\"" + Num(t.ascent + t.descent) + "\" fill=\"" + ColorText(t.bk_color) + "\"" + turn + "/>";
        g += "<text x=\"" + Num(t.x) + "\" y=\"" + Num(t.y) + "\" font-family=\"" + Escape(t.family) +
             "\" font-size=\"" + Num(t.size) + "\" fill=\"" + ColorText(t.color) + "\"";
        if (t.weight >= 600) g += " font-weight=\"bold\"";
        if (t.italic) g += " font-style=\"italic\"";
        if (t.underline) g += " text-decoration=\"underline\"";
        // Without xml:space, runs of spaces in the text would collapse.
        g += turn + " xml:space=\"preserve\">" + Escape(t.text) + "</text></g>\n";
        body_ += g;
        break;
      }
    }
  }

  const DisplayList& list_;
  std::string defs_, body_;
  std::map<std::tuple<int, int, int, int>, std::string> clips_;
  std::map<std::pair<int, std::uint32_t>, std::string> hatches_;
};

}  // namespace

std::string RenderSvg(const DisplayList& list) { return Svg(list).Render(); }

bool WriteSvgFile(const DisplayList& list, const std::string& path, std::string& error) {
  const std::string svg = RenderSvg(list);
  auto file = AtomicFile::Create(path, "wb", AtomicFile::Links::kFollow, error);
  if (!file) return false;
  // A short write returns before Commit, which is reached only once the whole text has been
  // accepted by the stream.
  if (std::fwrite(svg.data(), 1, svg.size(), file->stream()) != svg.size()) {
    error = "Could not write " + path;
    return false;
  }
  return file->Commit(error);
}

}  // namespace platform::draw
