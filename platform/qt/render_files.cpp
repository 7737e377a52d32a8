/*
 * Draws display lists with Qt and turns the result into PNG files, PDF files or plain pixels. The
 * writers first check the list's extent, then make sure an application object exists, and then
 * pass a painter to Replay, which draws the entries in order. PNG and pixel output share one
 * painted image, while PDF output replays the same list onto a page of matching size. Both file
 * formats are built completely in memory and only then saved, so a failed encoding leaves the
 * target path alone. A small stateless class offers these functions through the FileRenderer
 * interface.
 */
#include "platform/qt/render_files.h"

#include "platform/qt/view.h"
#include "platform/qt/replay.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontDatabase>
#include <QApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>

#include <cmath>
#include <map>
#include <mutex>

#include "platform/atomic_file.h"
#include "platform/draw/fonts.h"
#include "platform/draw/replay_geometry.h"

namespace platform::draw {

namespace {

}  // namespace

// Text needs the toolkit's font database, which needs an application
// object; without a display it is the offscreen one. Made once, kept (a
// widget application, so the view can share it).
void EnsureApplication() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps using argc and argv after its constructor returns, so they are static and
    // outlive it.
    static int argc = 1;
    static char name[] = "zolta";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  });
}

namespace {

// The family the toolkit knows a font file by: the program's own file is
// registered, so the glyphs drawn are those the text was measured with.
QString FamilyOf(const TextRun& t) {
  static std::mutex m;
  static std::map<std::string, QString> families;
  std::lock_guard<std::mutex> lock(m);
  auto it = families.find(t.file);
  if (it != families.end()) return it->second;
  QString family = QString::fromStdString(t.family);
  const std::string path = FontPath(t.file);
  if (!path.empty()) {
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
    const QStringList names = QFontDatabase::applicationFontFamilies(id);
    if (!names.isEmpty()) family = names.first();
  }
  // The fallback family is remembered too, so a font file that could not be found or registered is
  // not tried again for each run.
  families.emplace(t.file, family);
  return family;
}

// Red is the low byte and blue the third: 0x0080FF gives red 255, green 128, blue 0. QRgb has the
// opposite order, so the value can't be passed to Qt as it is.
QColor Color(std::uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

QPen PenOf(const PenState& p) {
  if (p.style == PenStyle::kNull) return QPen(Qt::NoPen);
  QPen pen(Color(p.color));
  pen.setWidthF(p.width);
  const bool wide = p.width > 1;
  pen.setCapStyle(wide ? Qt::RoundCap : Qt::FlatCap);
  pen.setJoinStyle(wide ? Qt::RoundJoin : Qt::MiterJoin);
  // Qt counts dash lengths in pen widths, so the same pattern stretches as the pen gets wider.
  const auto dashes = DashPattern(p.style);
  if (!dashes.empty()) pen.setDashPattern(QList<qreal>(dashes.begin(), dashes.end()));
  return pen;
}

QBrush BrushOf(const BrushState& b) {
  switch (b.style) {
    case BrushStyle::kNull: return QBrush(Qt::NoBrush);
    case BrushStyle::kSolid: return QBrush(Color(b.color));
    case BrushStyle::kHatched: {
      const Qt::BrushStyle styles[6] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                        Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
      // A hatch number outside the table takes the nearest end: 9 is drawn as 5, the diagonal
      // cross.
      return QBrush(Color(b.color), styles[std::clamp(b.hatch, 0, 5)]);
    }
  }
  return QBrush(Qt::NoBrush);
}

QPolygonF Poly(const PointStore& pts) {
  QPolygonF poly;
  poly.reserve(static_cast<qsizetype>(pts.size()));
  for (IntPoint p : pts) poly << QPointF(PixelCentre(p.x), PixelCentre(p.y));
  return poly;
}

}  // namespace

void Replay(QPainter& painter, const DisplayList& list, bool white_behind) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  if (white_behind) painter.fillRect(QRectF(0, 0, list.width, list.height), Qt::white);
  for (const DrawOp& op : list.ops) {
    // Each entry brings its own clip, pen and brush, and text also moves and turns the painter.
    // The save and restore pair keeps all that from reaching the next entry, so a case must leave
    // by break, not by return.
    painter.save();
    if (op.clipped)
      painter.setClipRect(QRectF(op.clip.left, op.clip.top, op.clip.right - op.clip.left, op.clip.bottom - op.clip.top));
    painter.setPen(PenOf(op.pen));
    painter.setBrush(BrushOf(op.brush));
    switch (op.kind) {
      case OpKind::kPolyline:
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(Poly(op.points));
        break;
      case OpKind::kPolygon:
        painter.drawPolygon(Poly(op.points), op.winding ? Qt::WindingFill : Qt::OddEvenFill);
        break;
      case OpKind::kRectangle:
      case OpKind::kEllipse: {
        const RealRect r = OutlineRect(op);
        if (op.kind == OpKind::kRectangle) painter.drawRect(QRectF(r.x, r.y, r.w, r.h));
        else painter.drawEllipse(QRectF(r.x, r.y, r.w, r.h));
        break;
      }
      case OpKind::kArc:
      case OpKind::kPie: {
        // The two points fix where the arc starts and ends. An entry with another count draws
        // nothing, but still reaches the restore below.
        if (op.points.size() != 2) break;
        const RealRect r = OutlineRect(op);
        const QRectF box(r.x, r.y, r.w, r.h);
        const ArcAngles a = ArcOf(r, op.points[0], op.points[1]);
        // Qt's path arcs take degrees while ArcOf gives radians: a sweep of pi/2 becomes 90.
        const double start = a.start * 180 / M_PI, sweep = a.sweep * 180 / M_PI;
        QPainterPath path;
        if (op.kind == OpKind::kPie) {
          path.moveTo(box.center());
          path.arcTo(box, start, sweep);
          path.closeSubpath();
        } else {
          // Starts the path on the arc itself; without this, arcTo would first draw a line from
          // the path's origin to the arc's start.
          path.arcMoveTo(box, start);
          path.arcTo(box, start, sweep);
          painter.setBrush(Qt::NoBrush);
        }
        painter.drawPath(path);
        break;
      }
      case OpKind::kPixel:
        if (!op.points.empty()) painter.fillRect(QRectF(op.points[0].x, op.points[0].y, 1, 1), Color(op.pen.color));
        break;
      case OpKind::kText: {
        const TextRun& t = op.text;
        // With the origin moved to the text's position, the rotation turns about that point and
        // the text is drawn at 0, 0. The angle is in tenths of a degree, counter-clockwise, and Qt
        // turns clockwise, hence the minus: 900 becomes -90.
        painter.translate(t.x, t.y);
        if (t.angle) painter.rotate(-t.angle / 10.0);
        // The background spans the ascent above the baseline and the descent below it: with 12 and
        // 3 the box starts at -12 and is 15 high. It is filled after the rotation, so it turns
        // with the text.
        if (t.opaque) painter.fillRect(QRectF(0, -t.ascent, t.advance, t.ascent + t.descent), Color(t.bk_color));
        QFont font(FamilyOf(t));
        // Qt takes only whole pixel sizes above zero, so 0.3 becomes 1 rather than being refused.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(t.size))));
        font.setWeight(t.weight >= 600 ? QFont::Bold : QFont::Normal);
        font.setItalic(t.italic);
        font.setUnderline(t.underline);
        font.setKerning(false);  // the text was measured without kerning
        painter.setFont(font);
        painter.setPen(Color(t.color));
        painter.drawText(QPointF(0, 0), QString::fromUtf8(t.text.data(), static_cast<qsizetype>(t.text.size())));
        break;
      }
    }
    painter.restore();
  }
}

namespace {

bool Save(const QByteArray& bytes, const std::string& path, std::string& error) {
  auto file = AtomicFile::Create(path, "wb", AtomicFile::Links::kFollow, error);
  if (!file) return false;
  // A short write returns before Commit, so an incomplete stream is never committed.
  if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file->stream()) !=
      static_cast<std::size_t>(bytes.size())) {
    error = "Could not write " + path;
    return false;
  }
  return file->Commit(error);
}

bool Drawable(const DisplayList& list, std::string& error) {
  // An extent beyond this is a damaged list, not a picture to allocate.
  constexpr int kMaxSide = 20000;
  // Later steps rely on this check: the image is allocated from the two sides, and the PDF page
  // size is divided by dpi.
  if (list.width <= 0 || list.height <= 0 || list.width > kMaxSide || list.height > kMaxSide || list.dpi <= 0) {
    error = "The drawing has no size to render";
    return false;
  }
  return true;
}

}  // namespace

namespace {
QImage Paint(const DisplayList& list) {
  EnsureApplication();
  QImage image(list.width, list.height, QImage::Format_ARGB32_Premultiplied);
  // PNG stores its resolution per metre, and 0.0254 is the metres in an inch: 96 dpi gives 3779.5,
  // rounded to 3780.
  const int per_metre = static_cast<int>(std::lround(list.dpi / 0.0254));
  image.setDotsPerMeterX(per_metre);
  image.setDotsPerMeterY(per_metre);
  {
    // The inner scope ends the painter before the image is converted. The white ground leaves the
    // pixels opaque, so dropping the alpha channel loses nothing.
    QPainter painter(&image);
    Replay(painter, list, true);
  }
  return image.convertToFormat(QImage::Format_RGB32);
}
}  // namespace

bool WritePngFile(const DisplayList& list, const std::string& path, std::string& error) {
  if (!Drawable(list, error)) return false;
  QImage image = Paint(list);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    error = "Could not encode the PNG image";
    return false;
  }
  return Save(bytes, path, error);
}

Image RenderImage(const DisplayList& list) {
  std::string error;
  // The error text is dropped here; the caller can tell a refused list only by the empty image.
  if (!Drawable(list, error)) return {};
  QImage image = Paint(list);
  Image out;
  out.width = image.width();
  out.height = image.height();
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    // RGB32 rows carry 0xFF in the top byte; the mask leaves red, green, blue from high to low, so
    // 0xFFFF8000 is stored as 0xFF8000.
    for (int x = 0; x < out.width; ++x) out.pixels[static_cast<std::size_t>(y) * out.width + x] = row[x] & 0xFFFFFF;
  }
  return out;
}

bool ReadPngFile(const std::string& path, Image* out, std::string& error) {
  EnsureApplication();
  QImage image;
  if (!image.load(QString::fromStdString(path), "PNG")) {
    error = "Could not read the PNG image " + path;
    return false;
  }
  // Transparent parts read as white paper.
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  {
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
  }
  // The pixels are collected in a local image, so a failed load leaves *out as it was.
  Image result;
  result.width = flat.width();
  result.height = flat.height();
  result.pixels.resize(static_cast<std::size_t>(result.width) * result.height);
  for (int y = 0; y < result.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
    for (int x = 0; x < result.width; ++x) result.pixels[static_cast<std::size_t>(y) * result.width + x] = row[x] & 0xFFFFFF;
  }
  *out = std::move(result);
  return true;
}

bool WritePdfFile(const DisplayList& list, const std::string& path, std::string& error) {
  if (!Drawable(list, error)) return false;
  EnsureApplication();
  QByteArray bytes;
  {
    // The buffer is declared before the writer and so outlives it. Both are gone at the end of
    // this block, which leaves the bytes complete for Save.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setResolution(list.dpi);
    // The page is given in points, 72 to the inch: 1600 by 1200 at 200 dpi becomes 576 by 432.
    // With the writer at the list's own dpi and no margins, one list unit is one painter unit and
    // the origin is the page corner. ExactMatch keeps Qt from choosing a standard size close to
    // it.
    pdf.setPageSize(QPageSize(QSizeF(list.width * 72.0 / list.dpi, list.height * 72.0 / list.dpi), QPageSize::Point,
                              QString(), QPageSize::ExactMatch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setCreator("Zolta");
    QPainter painter;
    if (!painter.begin(&pdf)) {
      error = "Could not start the PDF document";
      return false;
    }
    Replay(painter, list, true);
    painter.end();
  }
  return Save(bytes, path, error);
}

namespace {
class QtRenderer final : public FileRenderer {
 public:
  bool WritePng(const DisplayList& list, const std::string& path, std::string& error) override {
    return WritePngFile(list, path, error);
  }
  bool WritePdf(const DisplayList& list, const std::string& path, std::string& error) override {
    return WritePdfFile(list, path, error);
  }
  Image Render(const DisplayList& list) override { return RenderImage(list); }
  bool Print(const DisplayList& list, const std::string& document, const std::string& fallback_pdf,
             std::string* where, std::string& error) override {
    return PrintPage(list, document, fallback_pdf, where, error);
  }
  PrintAsked PrintWithDialog(const DisplayList& list, const std::string& document,
                             const std::string& proposed_file, std::string* where,
                             std::string& error) override {
    return qtview::PrintWithDialog(list, document, proposed_file, where, error);
  }
};
}  // namespace

FileRenderer* QtFileRenderer() {
  // Made on the first call and shared by all callers, who must not delete it.
  static QtRenderer renderer;
  return &renderer;
}

}  // namespace platform::draw
