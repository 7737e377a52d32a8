/*
 * Rebuilds a Qt text document from the items of a rich-text editor. FillReportDocument empties the
 * document and walks the body with one cursor, which each kind of item moves on, so the items land
 * in their original order. A table cell holds an item list of its own and is filled by the same
 * walk with a cursor inside that cell. Items that point at a missing table or picture are left
 * out, and the rest still follow.
 */
#include "platform/qt/report_document.h"

#include <QImage>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QTextTable>
#include <QTextTableFormat>
#include <QUrl>

#include <algorithm>

#include "platform/encoding.h"

namespace platform::qtview {

namespace {

using Item = RichTextEditor::Item;

// A twip is 1/1440 inch, and 1440 / 96 = 15: a table 3000 twips wide becomes 200 pixels.
constexpr double kTwipsPerPixel = 15.0;  // 96 dots per inch

QTextCharFormat CharFormatOf(const RichCharFormat& f) {
  QTextCharFormat c;
  c.setFontFamilies({QString::fromStdString(f.font)});
  // Qt refuses a point size of zero or less, so 1 is the smallest used.
  c.setFontPointSize(std::max(1, f.size_pt));
  c.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
  c.setFontItalic(f.italic);
  c.setFontUnderline(f.underline);
  c.setVerticalAlignment(f.super ? QTextCharFormat::AlignSuperScript
                         : f.sub ? QTextCharFormat::AlignSubScript
                                 : QTextCharFormat::AlignNormal);
  return c;
}

Qt::Alignment AlignmentOf(RichAlign a) {
  switch (a) {
    case RichAlign::kCenter: return Qt::AlignHCenter;
    case RichAlign::kRight: return Qt::AlignRight;
    default: return Qt::AlignLeft;
  }
}

void Align(QTextCursor& cursor, RichAlign align) {
  QTextBlockFormat block = cursor.blockFormat();
  block.setAlignment(AlignmentOf(align));
  cursor.setBlockFormat(block);
}

// A run of text: "\r\n", "\n" and "\r" each end a paragraph.
void InsertRun(QTextCursor& cursor, const Item& item) {
  const QTextCharFormat format = CharFormatOf(item.format);
  const std::string& t = item.text;
  // Alignment belongs to the paragraph, not the run: a run that continues a paragraph realigns all
  // of it, so the last run decides.
  Align(cursor, item.align);
  std::size_t from = 0;
  // The loop runs one step past the text so that the last piece is inserted too. For "a\r\nb" it
  // inserts "a", takes both end characters as one new paragraph, then inserts "b" at the extra
  // step.
  for (std::size_t i = 0; i <= t.size(); ++i) {
    const bool end = i == t.size();
    if (!end && t[i] != '\r' && t[i] != '\n') continue;
    if (i > from)
      cursor.insertText(QString::fromStdString(Cp1252ToUtf8(t.substr(from, i - from))), format);
    if (end) break;
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    cursor.insertBlock();
    Align(cursor, item.align);
    from = i + 1;
  }
}

void InsertItems(QTextCursor& cursor, const RichTextEditor& editor, const std::vector<Item>& items,
                 int depth) {
  for (const Item& item : items) {
    switch (item.kind) {
      case Item::Kind::kText: InsertRun(cursor, item); break;
      case Item::Kind::kTable: {
        if (item.index >= editor.tables().size() || depth > 0)
          break;  // tables are in the body only
        const RichTextEditor::Table& t = editor.tables()[item.index];
        if (t.rows <= 0 || t.cols <= 0 ||
            t.cells.size() < static_cast<std::size_t>(t.rows) * static_cast<std::size_t>(t.cols))
          break;
        QTextTableFormat format;
        format.setBorder(1);
        format.setCellPadding(2);
        format.setCellSpacing(0);
        if (t.width_twips > 0)
          format.setWidth(QTextLength(QTextLength::FixedLength, t.width_twips / kTwipsPerPixel));
        QTextTable* table = cursor.insertTable(t.rows, t.cols, format);
        for (int r = 0; r < t.rows; ++r) {
          for (int c = 0; c < t.cols; ++c) {
            QTextCursor cell = table->cellAt(r, c).firstCursorPosition();
            // Cells are stored row by row: in a table of 3 columns, row 1, column 2 is cell 5. The
            // size check above keeps this index in range, and the greater depth makes a table
            // inside a cell be skipped.
            InsertItems(cell, editor, t.cells[static_cast<std::size_t>(r * t.cols + c)], depth + 1);
          }
        }
        // The cursor is still where the table was inserted. From the last cell, the next block is
        // the one after the table, where the following items belong.
        cursor = table->lastCursorPosition();
        cursor.movePosition(QTextCursor::NextBlock);
        break;
      }
      case Item::Kind::kPicture: {
        if (item.index >= editor.pictures().size()) break;
        const RichPicture& p = editor.pictures()[item.index];
        QImage image;
        if (!image.loadFromData(p.png.data(), static_cast<int>(p.png.size()), "PNG")) break;
        // The image format refers to the picture by name only, so the resource must be added under
        // exactly this name. The index keeps different pictures apart.
        const QString name = QStringLiteral("zolta-report-picture-%1").arg(item.index);
        cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
        QTextImageFormat format;
        format.setName(name);
        format.setWidth(p.width_twips > 0 ? p.width_twips / kTwipsPerPixel : image.width());
        format.setHeight(p.height_twips > 0 ? p.height_twips / kTwipsPerPixel : image.height());
        cursor.insertImage(format);
        break;
      }
      case Item::Kind::kPageBreak: {
        QTextBlockFormat block;
        block.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        cursor.insertBlock(block);
        break;
      }
    }
  }
}

}  // namespace

void FillReportDocument(QTextDocument* doc, const RichTextEditor& editor) {
  doc->clear();
  QTextCursor cursor(doc);
  InsertItems(cursor, editor, editor.body(), 0);
}

}  // namespace platform::qtview
