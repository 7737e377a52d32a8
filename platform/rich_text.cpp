/*
 * Keeps a report document as lists of items and writes it out as RTF or plain text. Insertions go
 * through one routine that places an item at the caret, in the body or in a table cell. Tables and
 * pictures sit in side arrays that items refer to by index, so those arrays only grow until the
 * document is cleared. Writing walks the body in order, goes down into table cells and tracks
 * whether a paragraph is open. The editing methods neither lock the document nor advance its
 * revision; both are left to the caller. A registry under one mutex owns the open editors.
 */
#include "platform/rich_text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Letter page (8.5 x 11 in) in twips; margins are taken off for tables.
constexpr int kPageWidth = 12240;
// A twip is 1/1440 inch: 8.5 x 1440 = 12240 and 11 x 1440 = 15840.
constexpr int kPageHeight = 15840;

}  // namespace

// An empty font or a size of 0 or less keeps the default of the character format, Arial at 12
// points.
RichTextEditor::RichTextEditor(const RichTextCreate& create) : create_(create), file_name_(create.title) {
  if (!create.font.empty()) format_.font = create.font;
  if (create.font_size > 0) format_.size_pt = create.font_size;
}

// The row and column count only while caret_table_ is 0 or more. Cells are row-major: in a table
// of 3 columns, row 1 and column 2 is cell 1 * 3 + 2 = 5.
std::vector<RichTextEditor::Item>& RichTextEditor::CaretList() {
  if (caret_table_ >= 0) {
    Table& t = tables_[static_cast<std::size_t>(caret_table_)];
    return t.cells[static_cast<std::size_t>(caret_row_ * t.cols + caret_col_)];
  }
  return body_;
}

// Leaves the caret behind the inserted item. When text joins the previous run the index stays as
// it is, because that run already lies before the caret.
void RichTextEditor::InsertItem(Item item) {
  std::vector<Item>& list = CaretList();
  caret_index_ = std::min(caret_index_, list.size());
  // Text of the same formats as the run just before the caret joins it, so
  // a report written a word at a time stays a few runs.
  if (item.kind == Item::Kind::kText && caret_index_ > 0) {
    Item& prev = list[caret_index_ - 1];
    if (prev.kind == Item::Kind::kText && prev.format == item.format && prev.align == item.align) {
      prev.text += item.text;
      return;
    }
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(caret_index_), std::move(item));
  ++caret_index_;
}

void RichTextEditor::InsertText(const std::string& text) {
  // Text that does not fit is dropped whole, so a report never holds half of an inserted piece.
  if (text.empty() || !HasRoomFor(text.size())) return;
  text_bytes_ += text.size();
  Item item;
  item.text = text;
  item.format = format_;
  item.align = align_;
  InsertItem(std::move(item));
}

// A table over the limits is refused before anything changes, while counts below 1 are raised: 0
// rows and 5 columns make one row of five cells.
void RichTextEditor::InsertTable(int rows, int cols) {
  if (rows > kMaxTableRows || cols > kMaxTableColumns) return;
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  // Going to the body first keeps a table from being nested in the cell the caret was in.
  CaretToEnd();
  Table t;
  t.rows = rows;
  t.cols = cols;
  t.width_twips = default_table_width_;
  t.cells.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  tables_.push_back(std::move(t));
  Item item;
  item.kind = Item::Kind::kTable;
  // The table is stored before its item is made, so that the item can hold the table's final
  // index.
  item.index = tables_.size() - 1;
  InsertItem(std::move(item));
}

// The checks come before any caret field is written, which is what keeps the caret unchanged on
// failure.
bool RichTextEditor::CaretToCell(int table, int row, int col) {
  if (table < 0 || static_cast<std::size_t>(table) >= tables_.size()) return false;
  const Table& t = tables_[static_cast<std::size_t>(table)];
  if (row < 0 || row >= t.rows || col < 0 || col >= t.cols) return false;
  caret_table_ = table;
  caret_row_ = row;
  caret_col_ = col;
  // CaretList reads the three fields set above, so the index has to come last.
  caret_index_ = CaretList().size();
  return true;
}

void RichTextEditor::CaretToEnd() {
  caret_table_ = -1;
  caret_index_ = body_.size();
}

void RichTextEditor::CaretToStart() {
  caret_table_ = -1;
  caret_index_ = 0;
}

// A break put into a table cell is kept in its list, but the RTF writer skips it there; the plain
// text still shows it as a form feed.
void RichTextEditor::InsertPageBreak() {
  Item item;
  item.kind = Item::Kind::kPageBreak;
  InsertItem(std::move(item));
}

void RichTextEditor::InsertPicture(RichPicture picture) {
  pictures_.push_back(std::move(picture));
  Item item;
  item.kind = Item::Kind::kPicture;
  item.index = pictures_.size() - 1;
  item.align = align_;
  InsertItem(std::move(item));
}

// Items hold indexes into the tables and pictures, so all three go together. Formats, alignment,
// margins and the default table width stay.
void RichTextEditor::Clear() {
  body_.clear();
  tables_.clear();
  pictures_.clear();
  text_bytes_ = 0;
  caret_table_ = -1;
  caret_index_ = 0;
}

// The two arguments are judged apart: an empty name with size 14 changes the size alone, and a
// size above kMaxFontSize keeps the old one.
void RichTextEditor::SetFont(const std::string& name, int size_pt) {
  if (!name.empty()) format_.font = name;
  if (size_pt > 0 && size_pt <= kMaxFontSize) format_.size_pt = size_pt;
}

// Font name and size stay, and text already inserted keeps its format.
void RichTextEditor::SetNormal() {
  format_.bold = format_.italic = format_.underline = format_.super = format_.sub = false;
  align_ = RichAlign::kLeft;
}

void RichTextEditor::SetTableWidth(int twips) {
  // 40000 becomes 31680, and a negative width becomes 0, which stands for the width between the
  // margins.
  twips = std::clamp(twips, 0, kMaxLengthTwips);
  // With the caret in a cell the default for later tables is left alone.
  if (caret_table_ >= 0) {
    tables_[static_cast<std::size_t>(caret_table_)].width_twips = twips;
    return;
  }
  default_table_width_ = twips;
  if (!tables_.empty()) tables_.back().width_twips = twips;
}

void RichTextEditor::SetMargins(int left, int right, int top, int bottom) {
  // Each margin is judged by itself; one out of range is skipped and the others still apply.
  const int v[4] = {left, right, top, bottom};
  for (int i = 0; i < 4; ++i)
    if (v[i] >= 0 && v[i] <= kMaxLengthTwips) margins_[i] = v[i];
}

namespace {

// The writer keeps the font table and the state of the paragraph it is in.
class RtfWriter {
 public:
  // The font table stands ahead of the text that refers to it by number, so fonts are gathered
  // before writing. The document is held by reference and must not change meanwhile.
  explicit RtfWriter(const RichTextEditor& doc) : doc_(doc) { CollectFonts(); }

  // Use a writer for one call, since para_open_ carries over. The default font 0 is the one
  // CollectFonts adds first, and the margin words follow the index order of margin().
  std::string Write() {
    out_ = "{\\rtf1\\ansi\\ansicpg1252\\deff0\n{\\fonttbl";
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
      out_ += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 ";
      Escape(fonts_[i]);
      out_ += ";}";
    }
    out_ += "}\n";
    out_ += "\\paperw" + std::to_string(kPageWidth) + "\\paperh" + std::to_string(kPageHeight);
    static const char* kMarginWords[4] = {"\\margl", "\\margr", "\\margt", "\\margb"};
    for (int i = 0; i < 4; ++i) out_ += kMarginWords[i] + std::to_string(doc_.margin(i));
    out_ += "\n";
    List(doc_.body(), false);
    out_ += "\\par\n}\n";
    return out_;
  }

 private:
  // Visits the body and the cells of all tables, so that FontIndex finds the font of any run it is
  // asked for. Numbers follow first appearance.
  void CollectFonts() {
    auto add = [this](const std::string& f) {
      if (std::find(fonts_.begin(), fonts_.end(), f) == fonts_.end()) fonts_.push_back(f);
    };
    add(doc_.create().font.empty() ? std::string("Arial") : doc_.create().font);
    auto scan = [&](const std::vector<RichTextEditor::Item>& list) {
      for (const auto& it : list)
        if (it.kind == RichTextEditor::Item::Kind::kText) add(it.format.font);
    };
    scan(doc_.body());
    for (const auto& t : doc_.tables())
      for (const auto& c : t.cells) scan(c);
  }

  int FontIndex(const std::string& f) const {
    return static_cast<int>(std::find(fonts_.begin(), fonts_.end(), f) - fonts_.begin());
  }

  // Text bytes: RTF's own characters escaped, bytes above 127 as hex escapes
  // of code page 1252, other control bytes dropped.
  void Escape(const std::string& text) {
    // Read as unsigned, so byte 0xE9 is above 0x80 and becomes \'e9 rather than a negative value.
    for (unsigned char c : text) {
      if (c == '\\' || c == '{' || c == '}') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c == '\t') {
        out_ += "\\tab ";
      } else if (c >= 0x80) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\'%02x", c);
        out_ += buf;
      } else if (c >= 0x20) {
        out_ += static_cast<char>(c);
      }
    }
  }

  // Does nothing inside an open paragraph, so runs written one after another share it, and the
  // first one decides its alignment. \pard resets the properties, which is why \intbl is repeated
  // for each paragraph of a cell.
  void ParagraphStart(RichAlign align, bool in_table) {
    if (!para_open_) {
      out_ += "\\pard";
      if (in_table) out_ += "\\intbl";
      out_ += align == RichAlign::kCenter ? "\\qc " : align == RichAlign::kRight ? "\\qr " : "\\ql ";
      para_open_ = true;
    }
  }

  // Splits the text at line ends and wraps each piece in a group of its own, so its formats end
  // with it. "a\r\n\r\nb" gives a paragraph a, an empty paragraph, and b in a paragraph left open
  // for the next run.
  void Run(const RichTextEditor::Item& it, bool in_table) {
    const RichCharFormat& f = it.format;
    std::size_t pos = 0;
    const std::string& s = it.text;
    while (pos < s.size()) {
      std::size_t brk = s.find_first_of("\r\n", pos);
      const std::string piece = s.substr(pos, brk == std::string::npos ? std::string::npos : brk - pos);
      if (!piece.empty()) {
        ParagraphStart(it.align, in_table);
        // \fs counts half points, so 12 points are written as \fs24.
        out_ += "{\\f" + std::to_string(FontIndex(f.font)) + "\\fs" + std::to_string(2 * f.size_pt);
        if (f.bold) out_ += "\\b";
        if (f.italic) out_ += "\\i";
        if (f.underline) out_ += "\\ul";
        if (f.super) out_ += "\\super";
        if (f.sub) out_ += "\\sub";
        // The space ends the last control word; without it text starting with a letter or digit
        // would be read as part of that word.
        out_ += ' ';
        Escape(piece);
        out_ += '}';
      }
      if (brk == std::string::npos) break;
      // "\r\n" is one line end, as is a lone "\r" or "\n".
      ParagraphStart(it.align, in_table);
      out_ += "\\par\n";
      para_open_ = false;
      pos = brk + 1;
      if (s[brk] == '\r' && pos < s.size() && s[pos] == '\n') ++pos;
    }
  }

  void Picture(const RichPicture& p, RichAlign align, bool in_table) {
    ParagraphStart(align, in_table);
    out_ += "{\\pict\\pngblip\\picw" + std::to_string(p.width_px) + "\\pich" + std::to_string(p.height_px) +
            "\\picwgoal" + std::to_string(p.width_twips) + "\\pichgoal" + std::to_string(p.height_twips) + "\n";
    static const char* kHex = "0123456789abcdef";
    for (std::size_t i = 0; i < p.png.size(); ++i) {
      // High half first: byte 0x89 is written as 89. A line break follows each 64 bytes.
      out_ += kHex[p.png[i] >> 4];
      out_ += kHex[p.png[i] & 15];
      if (i % 64 == 63) out_ += '\n';
    }
    out_ += "}\n";
  }

  void Table(const RichTextEditor::Table& t) {
    // An open paragraph is ended first, so the text before the table does not run into its first
    // row.
    if (para_open_) {
      out_ += "\\par\n";
      para_open_ = false;
    }
    // With the default margins the width is 12240 - 1440 - 1440 = 9360 twips. Three columns get
    // 3120 each, and \cellx gives right edges, so they are 3120, 6240 and 9360.
    const int width = t.width_twips > 0 ? t.width_twips : kPageWidth - doc_.margin(0) - doc_.margin(1);
    const int cell = std::max(width / std::max(t.cols, 1), 1);
    for (int r = 0; r < t.rows; ++r) {
      out_ += "\\trowd\\trgaph108";
      for (int c = 0; c < t.cols; ++c)
        out_ += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" +
                std::to_string(cell * (c + 1));
      out_ += "\n";
      for (int c = 0; c < t.cols; ++c) {
        para_open_ = false;
        const auto& items = t.cells[static_cast<std::size_t>(r * t.cols + c)];
        List(items, true);
        // An empty cell still needs a paragraph for \cell to end; after content that left one open
        // this adds nothing.
        ParagraphStart(RichAlign::kLeft, true);
        out_ += "\\cell\n";
        para_open_ = false;
      }
      out_ += "\\row\n";
    }
    // Resets the in-table property, so that what follows stands outside the table.
    out_ += "\\pard\n";
    para_open_ = false;
  }

  // Serves the body and, through Table, the cells. Tables and page breaks inside a cell are
  // skipped, so the recursion ends one level down.
  void List(const std::vector<RichTextEditor::Item>& list, bool in_table) {
    using K = RichTextEditor::Item::Kind;
    for (const auto& it : list) {
      switch (it.kind) {
        case K::kText: Run(it, in_table); break;
        case K::kTable:
          if (!in_table) Table(doc_.tables()[it.index]);
          break;
        case K::kPicture: Picture(doc_.pictures()[it.index], it.align, in_table); break;
        case K::kPageBreak:
          if (!in_table) {
            out_ += para_open_ ? "\\par\\page\n" : "\\page\n";
            para_open_ = false;
          }
          break;
      }
    }
  }

  const RichTextEditor& doc_;
  std::vector<std::string> fonts_;
  std::string out_;
  // True from the \pard that starts a paragraph until a \par or \cell ends it.
  bool para_open_ = false;
};

// Pictures add nothing. A table of two rows and columns holding a, b, c, d gives
// "a\tb\r\nc\td\r\n"; line ends inside a cell are copied as they are.
void PlainList(const RichTextEditor& doc, const std::vector<RichTextEditor::Item>& list, std::string& out) {
  using K = RichTextEditor::Item::Kind;
  for (const auto& it : list) {
    if (it.kind == K::kText) {
      out += it.text;
    } else if (it.kind == K::kTable) {
      const auto& t = doc.tables()[it.index];
      for (int r = 0; r < t.rows; ++r) {
        for (int c = 0; c < t.cols; ++c) {
          if (c > 0) out += '\t';
          PlainList(doc, t.cells[static_cast<std::size_t>(r * t.cols + c)], out);
        }
        out += "\r\n";
      }
    } else if (it.kind == K::kPageBreak) {
      out += '\f';
    }
  }
}

}  // namespace

std::string RichTextEditor::ToRtf() const { return RtfWriter(*this).Write(); }

std::string RichTextEditor::PlainText() const {
  std::string out;
  PlainList(*this, body_, out);
  return out;
}

namespace {

// Guards the list of editors, not their documents, which have their own mutexes.
std::mutex g_editors_mu;
// Made on first use; hold g_editors_mu for as long as the returned reference is used.
std::vector<std::unique_ptr<RichTextEditor>>& Editors() {
  static std::vector<std::unique_ptr<RichTextEditor>> editors;
  return editors;
}

}  // namespace

RichTextEditor* CreateRichTextEditor(const RichTextCreate& create) {
  std::lock_guard<std::mutex> lock(g_editors_mu);
  // The list holds pointers, so an editor keeps its address while the list grows, until it is
  // closed.
  Editors().push_back(std::make_unique<RichTextEditor>(create));
  return Editors().back().get();
}

bool CloseRichTextEditor(RichTextEditor* editor) {
  std::lock_guard<std::mutex> lock(g_editors_mu);
  auto& v = Editors();
  // Compares addresses without reading through the pointer, so null or an editor already closed
  // simply gives false.
  auto it = std::find_if(v.begin(), v.end(), [editor](const auto& p) { return p.get() == editor; });
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}

bool RichTextEditorIsOpen(const RichTextEditor* editor) {
  std::lock_guard<std::mutex> lock(g_editors_mu);
  const auto& v = Editors();
  return std::any_of(v.begin(), v.end(), [editor](const auto& p) { return p.get() == editor; });
}

std::size_t OpenRichTextEditorCount() {
  std::lock_guard<std::mutex> lock(g_editors_mu);
  return Editors().size();
}

// Takes the registry lock, then the editor's. fn must not call the registry functions, which would
// wait for the lock held here, and code holding an editor's mutex must not enter the registry.
void ForEachRichTextEditor(const std::function<void(const RichTextEditor&)>& fn) {
  std::lock_guard<std::mutex> lock(g_editors_mu);
  for (const auto& editor : Editors()) {
    std::lock_guard<std::mutex> hold(editor->mutex());
    fn(*editor);
  }
}

// Pointers handed out earlier dangle after this.
void CloseAllRichTextEditors() {
  std::lock_guard<std::mutex> lock(g_editors_mu);
  Editors().clear();
}

}  // namespace platform
