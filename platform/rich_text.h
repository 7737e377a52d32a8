// The rich-text editor control: the document behind a report window, with a
// caret, character and paragraph formats, tables and pictures, written out as
// RTF that word processors open. Reports are built by appending to it; the
// user may later edit the same document in the view.
//
// The document is a list of items (text runs, tables, pictures, page breaks);
// a table cell holds its own list. The caret is a place in the body or in one
// cell. Text in the program's code page (1252) is written with RTF's escapes
// for bytes above 127, so no character depends on the reader's code page.
//
// Editors are created and closed through the registry below. An editor may
// outlive the report object that made it (the user keeps a released report
// open); the registry owns every open editor until it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct RichCharFormat {
  std::string font = "Arial";
  int size_pt = 12;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool super = false;
  bool sub = false;
  bool operator==(const RichCharFormat&) const = default;
};

enum class RichAlign { kLeft, kCenter, kRight };

struct RichPicture {
  std::vector<std::uint8_t> png;  // the encoded image
  int width_px = 0, height_px = 0;
  int width_twips = 0, height_twips = 0;  // the size shown on the page
};

// What the window of an editor is made with.
struct RichTextCreate {
  std::string title;  // the document's file name, empty for none
  std::string font = "Arial";
  int font_size = 12;
  bool may_close = true;
  bool log_mode = false;  // a log window: no tool and ruler bars
  int x = 30, y = 25, width = 600, height = 450;
};

class RichTextEditor {
 public:
  struct Item {
    enum class Kind { kText, kTable, kPicture, kPageBreak } kind = Kind::kText;
    std::string text;  // kText: bytes of code page 1252; "\r\n", "\n" end a paragraph
    RichCharFormat format;
    RichAlign align = RichAlign::kLeft;
    std::size_t index = 0;  // kTable: into tables(); kPicture: into pictures()
  };
  struct Table {
    int rows = 0, cols = 0;
    int width_twips = 0;  // 0: the width between the margins
    std::vector<std::vector<Item>> cells;  // row-major
  };

  // What one document holds: tables of at most this many rows and columns
  // (the column count of word processors' tables), text of at most this many
  // bytes, character sizes up to this many points and lengths (table widths,
  // margins) up to the page's size. Callers check before they insert; beyond
  // these the editor does nothing.
  static constexpr int kMaxTableRows = 10000;
  static constexpr int kMaxTableColumns = 63;
  static constexpr std::size_t kTextCapacity = 16u << 20;
  static constexpr int kMaxFontSize = 1638;
  static constexpr int kMaxLengthTwips = 31680;  // 22 inches

  explicit RichTextEditor(const RichTextCreate& create);

  // The text bytes inserted since creation or the last Clear.
  std::size_t text_bytes() const { return text_bytes_; }
  bool HasRoomFor(std::size_t bytes) const {
    return text_bytes_ <= kTextCapacity && bytes <= kTextCapacity - text_bytes_;
  }

  const RichTextCreate& create() const { return create_; }

  // Inserts text at the caret with the current formats.
  void InsertText(const std::string& text);
  // Moves the caret to the end of the body, then inserts a table there and
  // leaves the caret in the body after it.
  void InsertTable(int rows, int cols);
  // Puts the caret at the end of a cell's content (all counted from 0);
  // false and the caret unchanged when there is no such cell.
  bool CaretToCell(int table, int row, int col);
  void CaretToEnd();
  void CaretToStart();
  void InsertPageBreak();
  void InsertPicture(RichPicture picture);
  void Clear();

  void SetFont(const std::string& name, int size_pt);  // size <= 0 keeps it
  void SetNormal();                                    // plain characters
  void SetBold() { format_.bold = true; }
  void SetItalic() { format_.italic = true; }
  void SetUnderline() { format_.underline = true; }
  void SetSuper() { format_.super = true; format_.sub = false; }
  void SetSub() { format_.sub = true; format_.super = false; }
  void SetAlign(RichAlign align) { align_ = align; }
  const RichCharFormat& format() const { return format_; }

  // The width of the table the caret is in, else of the last table and of
  // every table inserted afterwards.
  void SetTableWidth(int twips);
  // Page margins in twips; a negative value leaves that margin unchanged.
  void SetMargins(int left, int right, int top, int bottom);
  int margin(int which) const { return margins_[which]; }  // 0 left, 1 right, 2 top, 3 bottom

  void SetFileName(const std::string& name) { file_name_ = name; }
  const std::string& file_name() const { return file_name_; }

  // The whole document as RTF.
  std::string ToRtf() const;
  // The text of the document without formats, tables cell by cell separated
  // by tabs and rows by line ends (for tests and the clipboard).
  std::string PlainText() const;

  const std::vector<Item>& body() const { return body_; }
  const std::vector<Table>& tables() const { return tables_; }
  const std::vector<RichPicture>& pictures() const { return pictures_; }

  // Counts every change; a view repaints when it moves.
  std::uint64_t revision() const { return revision_; }
  void Changed() { ++revision_; }

  // The window's show state as the report last asked for it.
  enum class Show { kNormal, kMaximized, kMinimized };
  void SetShow(Show show) { show_ = show; }
  Show show() const { return show_; }

  // Held by whoever changes the document while an on-screen view may read
  // it (the report commands run on the command port's thread, the view
  // reads on the UI thread).
  std::mutex& mutex() const { return mutex_; }

 private:
  std::vector<Item>& CaretList();
  void InsertItem(Item item);

  RichTextCreate create_;
  std::string file_name_;
  std::vector<Item> body_;
  std::vector<Table> tables_;
  std::vector<RichPicture> pictures_;
  RichCharFormat format_;
  RichAlign align_ = RichAlign::kLeft;
  int margins_[4] = {1440, 1440, 1440, 1440};
  int default_table_width_ = 0;
  // The caret: a cell (table >= 0) or the body, and the item index in it.
  int caret_table_ = -1, caret_row_ = 0, caret_col_ = 0;
  std::size_t caret_index_ = 0;
  std::uint64_t revision_ = 0;
  std::size_t text_bytes_ = 0;
  Show show_ = Show::kNormal;
  mutable std::mutex mutex_;
};

// The registry of open editors. Create returns null when the window cannot
// be made (never here, but callers handle it). Close asks the window to
// close: false when it refuses (it never does headless), true when it was
// closed and freed. Every call is made under the caller's lock or on one
// thread at a time; the registry itself is guarded.
RichTextEditor* CreateRichTextEditor(const RichTextCreate& create);
bool CloseRichTextEditor(RichTextEditor* editor);
bool RichTextEditorIsOpen(const RichTextEditor* editor);
std::size_t OpenRichTextEditorCount();
// Closes every editor (program end and tests).
void CloseAllRichTextEditors();
// Calls fn for each open editor, in the order they were opened, with the
// registry and the editor's own mutex held: nothing closes or changes it
// meanwhile.
void ForEachRichTextEditor(const std::function<void(const RichTextEditor&)>& fn);

}  // namespace platform
