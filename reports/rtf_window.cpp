/*
 * Builds rich-text reports in editor windows and writes them to disk as RTF. An RtfWindow enters a
 * global registry when constructed and leaves it when destroyed; its editor is made separately by
 * RtfWindow_CreateControl, so title, font and flags must be set in between. Lookups go by identity
 * or by key=value text and fall back to the current window. Functions that alter a document pass a
 * small operation to Edit, which holds the editor's mutex and counts the change. While append_mode
 * is set, text and pictures go to the document's end; otherwise they go in at the caret.
 */
#include "reports/rtf_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/save_targets.h"
#include "core/str_utils.h"
#include "platform/clipboard.h"
#include "platform/draw/file_renderer.h"
#include "platform/draw/gdi.h"
#include "platform/draw/picture.h"
#include "platform/draw/png_writer.h"
#include "platform/program_folder.h"
#include "platform/rich_text.h"
#include "remote/dde_args.h"

namespace {

// The registry. Its array grows by five entries; the identities count from
// 0 through the run. One lock guards it, since reports are written from the
// main thread, the command reader and fit threads.
std::recursive_mutex g_mu;
// The registry refers to the windows without owning them; a destructor takes its own entry out.
std::vector<RtfWindow*> g_windows;
// Deleting a window does not free its number, so an old identity finds nothing rather than a newer
// window. RtfWindow_ResetAll alone starts the count again.
int g_next_id = 0;
// Holds an identity, not an index into g_windows; -1 means no window is current.
int g_cur = -1;
// Kept for callers to read and set; no report function here tests it.
int g_remote_off = 0;

void Register(RtfWindow* w) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  if (g_windows.size() == g_windows.capacity()) g_windows.reserve(g_windows.size() + 5);
  g_windows.push_back(w);
}

// Runs from the destructor while the members of w can still be read. A pointer that is not
// registered is ignored.
void Unregister(RtfWindow* w) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  auto it = std::find(g_windows.begin(), g_windows.end(), w);
  if (it == g_windows.end()) return;
  g_windows.erase(it);
  // When the current window goes, the one registered last takes over: with 0, 1 and 2 open and 1
  // current, deleting 1 makes 2 current, while deleting 0 leaves 1 current.
  if (w->identity == g_cur) {
    g_cur = -1;
    if (!g_windows.empty()) g_cur = g_windows.back()->identity;
  }
  if (g_windows.empty()) {
    g_windows.shrink_to_fit();
    g_cur = -1;
  }
}

// A report's file name: trimmed, ".rtf" appended when the name lacks it
// anywhere (in any case).
std::string RtfFileName(std::string name) {
  TrimSpaces(name);
  // An empty name stays empty, so callers can still tell that none was given. "fit" becomes
  // "fit.rtf", but "fit.RTF.bak" stays as it is, because the extension is looked for anywhere.
  if (!name.empty() && StrLower(name).find(".rtf") == std::string::npos) name += ".rtf";
  return name;
}

// The value of "filename=" or "file=" found in the lower-case text, copied
// from source (the text as written, or the lower-case text itself).
bool FileKey(const std::string& lower, const std::string& source, std::string& out) {
  // "filename=" is tried first and wins when both keys are present.
  return ArgGetStringCase(lower, out, "filename=", source) || ArgGetStringCase(lower, out, "file=", source);
}

// The file name a save's text gives: its "filename=" or "file=" value, else
// the whole text.
std::string NameFromText(const std::string& text) {
  std::string name;
  if (!FileKey(StrLower(text), text, name)) name = text;
  return RtfFileName(name);
}

// Runs one document operation on the window's editor, then counts the
// change (the call that follows every change).
template <typename F>
void Edit(RtfWindow* w, F&& f, bool changed = true) {
  if (w == nullptr || w->window == nullptr) return;
  // This mutex is not recursive, so the operation f must work on the editor directly; calling
  // another function that uses Edit on the same window from inside it would deadlock.
  std::lock_guard<std::mutex> lock(w->window->mutex());
  f(*w->window);
  if (changed) w->window->Changed();
}

// Call this only from inside an Edit operation: it moves the caret without taking the lock and
// without checking that the editor exists.
void ToEndIfAppending(RtfWindow* w) {
  if (w->append_mode) w->window->CaretToEnd();
}

}  // namespace

RtfWindow::RtfWindow() {
  folder = platform::ProgramFolder();
  {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    identity = g_next_id++;
    // A new window becomes current at once, before it has an editor.
    g_cur = identity;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "rtf#%d.rtf", identity);
  file_name = buf;
  Register(this);
}

RtfWindow::~RtfWindow() { Unregister(this); }

void RtfWindow_CreateControl(RtfWindow* w) {
  // A second call leaves an existing editor alone. The fields are read here once, so changing font
  // or flags on the object later does not reach the editor.
  if (w == nullptr || w->window != nullptr) return;
  platform::RichTextCreate create;
  create.title = w->file_name;
  create.font = w->font_name;
  create.font_size = w->font_size;
  create.may_close = w->may_close != 0;
  create.log_mode = w->log_mode != 0;
  w->window = platform::CreateRichTextEditor(create);
  // The name is no change to the content, so it is not counted. If no editor could be made, Edit
  // simply returns.
  if (!w->file_name.empty())
    Edit(
        w, [w](platform::RichTextEditor& e) { e.SetFileName(w->file_name); }, false);
}

RtfWindow* RtfWindow_CreateDefault() {
  auto* w = new RtfWindow();
  RtfWindow_CreateControl(w);
  return w;
}

RtfWindow* RtfWindow_CreateEx(const char* file_name, int may_close, int log_mode, const char* font_name,
                              int font_size) {
  auto* w = new RtfWindow();
  w->may_close = may_close;
  w->log_mode = log_mode;
  // A font name of a single character is ignored and the default stays.
  if (font_name != nullptr && std::string(font_name).size() > 1) w->font_name = font_name;
  // Sizes outside 7 to 19 are dropped, not clamped: 24 leaves the default of 12.
  if (font_size >= 7 && font_size <= 19) w->font_size = font_size;
  if (file_name != nullptr && *file_name != '\0') w->file_name = file_name;
  RtfWindow_CreateControl(w);
  return w;
}

// Since the whole text is lower-cased first, "file=Fit1" gives "fit1.rtf". A save, by contrast,
// keeps the case as written.
RtfWindow* RtfWindow_CreateFromArgs(const char* args) {
  if (args == nullptr) return RtfWindow_CreateDefault();
  const std::string lower = StrLower(args);
  // The file name is read from the lower-case text, as every key is.
  std::string name;
  FileKey(lower, lower, name);
  name = RtfFileName(name);
  std::string font;
  ArgGetString(lower, font, "font=");
  // Without "canclose=" the window gets may_close 0, unlike the object's own default of 1, so
  // RtfWindow_Release will not delete it.
  int size = 12, can_close = 0, log_mode = 0, append = 0;
  ArgGetInt(lower, size, "fontsize=");
  ArgGetInt(lower, can_close, "canclose=");
  ArgGetInt(lower, log_mode, "logmode=");
  RtfWindow* w = RtfWindow_CreateEx(name.empty() ? nullptr : name.c_str(), can_close, log_mode,
                                    font.empty() ? nullptr : font.c_str(), size);
  if (ArgGetInt(lower, append, "appendmode=")) w->append_mode = append;
  return w;
}

// A successful search also makes the window current, so later calls that name no identity go to
// it. A failed one leaves the current window as it was.
RtfWindow* RtfWindow_FindById(int identity) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  if (identity < 0) identity = g_cur;
  if (identity < 0) return nullptr;
  for (RtfWindow* w : g_windows) {
    if (w->identity == identity) {
      g_cur = identity;
      return w;
    }
  }
  return nullptr;
}

RtfWindow* RtfWindow_FindByArgs(const char* args) {
  // Staying at -1 asks RtfWindow_FindById for the current window. "rtf_id=" is read second and
  // overrides "rtfid=".
  int id = -1;
  if (args != nullptr) {
    const std::string lower = StrLower(args);
    ArgGetInt(lower, id, "rtfid=");
    ArgGetInt(lower, id, "rtf_id=");
  }
  return RtfWindow_FindById(id);
}

// An identity that is not found yields a new window, which takes the next number in the count, not
// the one asked for.
RtfWindow* RtfWindow_Get(const char* args) {
  RtfWindow* w = RtfWindow_FindByArgs(args);
  return w != nullptr ? w : RtfWindow_CreateDefault();
}

void RtfWindow_MakeCurrent(RtfWindow* w) {
  if (w == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  g_cur = w->identity;
}

void RtfWindow_Delete(RtfWindow* w) { delete w; }

// True means the text was not refused for lack of room; it is also the answer when there is no
// editor to write to.
bool RtfWindow_Text(RtfWindow* w, const std::string& text) {
  if (w == nullptr || w->window == nullptr) return true;
  if (!w->window->HasRoomFor(text.size())) return false;
  Edit(w, [&](platform::RichTextEditor& e) {
    ToEndIfAppending(w);
    // Byte 1 is the report writers' line break: one gives CR, a second one
    // right after it LF, so two make a line end.
    std::string t = text;
    // Each byte is replaced by one byte, so the size checked above still holds. Two marks become
    // CR LF; three become CR LF CR, because the inner step skips the second mark of a pair.
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\x01') {
        t[i] = '\r';
        if (i + 1 < t.size() && t[i + 1] == '\x01') t[++i] = '\n';
      }
    }
    e.InsertText(t);
  });
  return true;
}

bool RtfWindow_TextLine(RtfWindow* w, const std::string& text, int n) {
  // A refused text stops here, so no line breaks are written for it.
  return RtfWindow_Text(w, text) && RtfWindow_NewLine(w, n);
}

namespace {

// n marks: the first alone, each further one after a blank, inserted at once
// (the same run as one insert per mark) when the document has room for it.
bool InsertRepeated(RtfWindow* w, const char* mark, int n) {
  if (w == nullptr || w->window == nullptr) return true;
  // Zero and negative counts still insert one mark.
  const std::size_t count = n < 1 ? 1 : static_cast<std::size_t>(n);
  const std::string one = mark;
  // The size covers the blanks too: three line ends need 2 + 2 * 3 = 8 bytes.
  if (!w->window->HasRoomFor(one.size() + (count - 1) * (one.size() + 1))) return false;
  std::string text = one;
  text.reserve(one.size() + (count - 1) * (one.size() + 1));
  for (std::size_t i = 1; i < count; ++i) text += " " + one;
  Edit(w, [&](platform::RichTextEditor& e) {
    ToEndIfAppending(w);
    e.InsertText(text);
  });
  return true;
}

}  // namespace

bool RtfWindow_NewLine(RtfWindow* w, int n) { return InsertRepeated(w, "\r\n", n); }

bool RtfWindow_Tab(RtfWindow* w, int n) { return InsertRepeated(w, "\t", n); }

// The break goes to the end of the document even in insert mode, and the caret is left behind it
// for the text that follows.
void RtfWindow_PageBreak(RtfWindow* w) {
  Edit(w, [&](platform::RichTextEditor& e) {
    e.CaretToEnd();
    e.InsertPageBreak();
    e.CaretToEnd();
  });
}

namespace {

// An image into the document at the caret (or the end while appending).
bool InsertImage(RtfWindow* w, const platform::draw::Image& image, int widthTwips,
                 int heightTwips) {
  platform::RichPicture pic;
  pic.width_twips = widthTwips;
  pic.height_twips = heightTwips;
  // Encoding comes before Edit, so the editor is not locked meanwhile and a failure leaves the
  // document untouched.
  pic.png = platform::draw::EncodePng(image);
  if (pic.png.empty()) return false;
  pic.width_px = image.width;
  pic.height_px = image.height;
  Edit(w, [&](platform::RichTextEditor& e) {
    ToEndIfAppending(w);
    e.InsertPicture(std::move(pic));
  });
  return true;
}

}  // namespace

bool RtfWindow_PasteClipboard(RtfWindow* w) {
  if (w == nullptr || w->window == nullptr) return false;
  platform::draw::Picture picture;
  platform::draw::Image image;
  // A picture with a real size is preferred, and its result is final: if it cannot be drawn, the
  // clipboard's image is not tried instead.
  if (platform::draw::GetClipboardPicture(&picture) && picture.width_01mm > 0 &&
      picture.height_01mm > 0)
    return RtfWindow_InsertPicture(w, picture);
  if (!platform::draw::GetClipboardImage(&image) || image.width <= 0) return false;
  // An inch has 1440 twips, and 1440 / 96 gives 15 per pixel: 200 pixels become 3000 twips.
  return InsertImage(w, image, image.width * 15, image.height * 15);  // 96 dots per inch
}

bool RtfWindow_InsertPicture(RtfWindow* w, const platform::draw::Picture& picture) {
  if (w == nullptr || w->window == nullptr || picture.width_01mm <= 0 || picture.height_01mm <= 0)
    return false;
  // The picture is drawn at 96 dots per inch and shown at its own size.
  const int px_w = std::max(1, static_cast<int>(std::lround(picture.width_01mm / 2540.0 * 96.0)));
  const int px_h = std::max(1, static_cast<int>(std::lround(picture.height_01mm / 2540.0 * 96.0)));
  platform::HDC dc = platform::CreateRecordingDC(px_w, px_h, 96);
  if (dc == nullptr) return false;
  RECT r{0, 0, px_w, px_h};
  platform::PlayPicture(dc, picture, &r);
  // The recorded drawing is taken out before the device context that holds it is deleted.
  const platform::draw::DisplayList list = platform::DisplayListOf(dc);
  platform::DeleteDC(dc);
  const platform::draw::Image image = platform::draw::RenderToImage(list);
  if (image.width == 0) {
    LogDiagnose("Report picture skipped: no renderer to draw it");
    return false;
  }
  return InsertImage(w, image, static_cast<int>(std::lround(picture.width_01mm * 1440.0 / 2540.0)),
                     static_cast<int>(std::lround(picture.height_01mm * 1440.0 / 2540.0)));
}

void RtfWindow_Clear(RtfWindow* w) {
  Edit(w, [](platform::RichTextEditor& e) { e.Clear(); });
}

void RtfWindow_End(RtfWindow* w) {
  Edit(w, [](platform::RichTextEditor& e) { e.CaretToEnd(); });
}

void RtfWindow_Top(RtfWindow* w) {
  if (w == nullptr) return;
  // With append mode left on, the next insert would jump back to the end.
  w->append_mode = 0;
  Edit(w, [](platform::RichTextEditor& e) { e.CaretToStart(); });
}

void RtfWindow_SetAppendMode(RtfWindow* w) {
  // Only the flag changes here; the caret moves when the next text or picture is inserted.
  if (w != nullptr) w->append_mode = 1;
}

void RtfWindow_SetInsertMode(RtfWindow* w) {
  if (w != nullptr) w->append_mode = 0;
}

void RtfWindow_Font(RtfWindow* w, const std::string& text) {
  Edit(w, [&](platform::RichTextEditor& e) {
    std::string name = text;
    int size = 0;
    const std::size_t comma = text.find(',');
    if (comma != std::string::npos) {
      name = text.substr(0, comma);
      // "Arial, 14" gives 14, since atoi skips the blank. Without a comma the size passed on is 0.
      size = std::atoi(text.c_str() + comma + 1);
    }
    TrimSpaces(name);
    e.SetFont(name, size);
  });
}

// This and the formats below, alignment included, are not counted as changes. They apply where the
// caret stands and do not move it to the end first, even in append mode.
void RtfWindow_Normal(RtfWindow* w) { Edit(w, [](platform::RichTextEditor& e) { e.SetNormal(); }, false); }
void RtfWindow_Bold(RtfWindow* w) { Edit(w, [](platform::RichTextEditor& e) { e.SetBold(); }, false); }
void RtfWindow_Underline(RtfWindow* w) { Edit(w, [](platform::RichTextEditor& e) { e.SetUnderline(); }, false); }
void RtfWindow_Italic(RtfWindow* w) { Edit(w, [](platform::RichTextEditor& e) { e.SetItalic(); }, false); }
void RtfWindow_Super(RtfWindow* w) { Edit(w, [](platform::RichTextEditor& e) { e.SetSuper(); }, false); }
void RtfWindow_Sub(RtfWindow* w) { Edit(w, [](platform::RichTextEditor& e) { e.SetSub(); }, false); }
void RtfWindow_Center(RtfWindow* w) {
  Edit(w, [](platform::RichTextEditor& e) { e.SetAlign(platform::RichAlign::kCenter); }, false);
}
void RtfWindow_Right(RtfWindow* w) {
  Edit(w, [](platform::RichTextEditor& e) { e.SetAlign(platform::RichAlign::kRight); }, false);
}
void RtfWindow_Left(RtfWindow* w) {
  Edit(w, [](platform::RichTextEditor& e) { e.SetAlign(platform::RichAlign::kLeft); }, false);
}

void RtfWindow_NewTable(RtfWindow* w, int rows, int cols) {
  Edit(w, [&](platform::RichTextEditor& e) { e.InsertTable(rows, cols); });
}

void RtfWindow_TableCells(RtfWindow* w, int table, int row, int col) {
  if (w == nullptr) return;
  // Append mode must go off, or the next text would land at the document's end instead of in the
  // cell.
  w->append_mode = 0;
  Edit(w, [&](platform::RichTextEditor& e) { e.CaretToCell(table, row, col); });
}

int RtfCmToTwips(double cm) {
  // Held to the range of int, so that no length can overflow it.
  const double twips = cm * 566.9291338582676 + 0.5;
  // The test is written as a negation so that NaN, which fails every comparison, lands here too
  // and gives 0.
  if (!(twips > -2e9)) return twips != twips ? 0 : -2000000000;
  // The cast drops the fraction, and the 0.5 added above makes that rounding for positive lengths:
  // 2.54 cm gives 1440.
  return twips < 2e9 ? static_cast<int>(twips) : 2000000000;
}

void RtfWindow_TableWidth(RtfWindow* w, double cm) {
  Edit(w, [&](platform::RichTextEditor& e) { e.SetTableWidth(RtfCmToTwips(cm)); });
}

void RtfWindow_Margins(RtfWindow* w, double left, double right, double top, double bottom) {
  // A margin of zero or less is handed over as -1 instead of a length.
  auto tw = [](double cm) { return cm <= 0 ? -1 : RtfCmToTwips(cm); };
  Edit(w, [&](platform::RichTextEditor& e) { e.SetMargins(tw(left), tw(right), tw(top), tw(bottom)); });
}

void RtfWindow_SetFile(RtfWindow* w, const std::string& name) {
  if (w == nullptr) return;
  // Only the editor's name changes; w->file_name, which a save uses, stays.
  Edit(w, [&](platform::RichTextEditor& e) { e.SetFileName(name); });
}

bool RtfWindow_Save(RtfWindow* w, const char* text, std::string* error) {
  std::string err;
  if (w == nullptr) return false;
  // Null, or a text that yields no name, keeps the present name. A new name stays on the window
  // even if the save then fails.
  if (text != nullptr) {
    const std::string name = NameFromText(text);
    if (!name.empty()) w->file_name = name;
  }
  // This return neither logs nor fills error, so a caller may get false with no message.
  if (w->window == nullptr || w->file_name.empty()) return false;
  Edit(
      w, [w](platform::RichTextEditor& e) { e.SetFileName(w->file_name); }, false);
  // A report is named relative to the current folder when a remote command
  // names it, as every file a client names; the save rule decides.
  const std::string path = RemoteFilePath(w->file_name);
  auto file = OpenSave(path, SaveKind::kReport, "wb", err);
  bool ok = file != nullptr;
  if (ok) {
    const std::string rtf = w->window->ToRtf();
    // Commit runs only after every byte was written, so a short write never replaces the old file.
    ok = std::fwrite(rtf.data(), 1, rtf.size(), file->stream()) == rtf.size() && file->Commit(err);
    // A short write leaves err empty, so a message is supplied here; a reason already given is
    // kept.
    if (!ok && err.empty()) err = "Could not write the report file " + path;
  }
  if (!ok) {
    LogMessage(("Report not saved: " + err).c_str());
    if (error != nullptr) *error = err;
  }
  return ok;
}

void RtfWindow_Show(RtfWindow* w) {
  Edit(w, [](platform::RichTextEditor& e) { e.SetShow(platform::RichTextEditor::Show::kNormal); });
}

void RtfWindow_Maximize(RtfWindow* w) {
  Edit(w, [](platform::RichTextEditor& e) { e.SetShow(platform::RichTextEditor::Show::kMaximized); });
}

void RtfWindow_Hide(RtfWindow* w) {
  // Hiding minimises the editor, and unlike the two functions above it is not counted as a change.
  Edit(w, [](platform::RichTextEditor& e) { e.SetShow(platform::RichTextEditor::Show::kMinimized); }, false);
}

void RtfWindow_Release(RtfWindow* w) {
  // With may_close 0 nothing happens and w stays valid; otherwise the pointer is dead after the
  // call.
  if (w == nullptr || !w->may_close) return;
  // The operation is empty on purpose: Edit still counts a change on the editor before the object
  // goes.
  Edit(w, [](platform::RichTextEditor&) {});
  delete w;
}

int RtfWindow_Close(RtfWindow* w) {
  if (w == nullptr) return 0;
  if (w->window != nullptr) {
    // Saving must come first, since the text is read from the editor that is about to close.
    if (!w->file_name.empty()) RtfWindow_Save(w, nullptr);
    // On a refusal the object stays registered with its editor, so the caller may go on using w.
    // may_close plays no part here.
    if (!platform::CloseRichTextEditor(w->window)) return 0;
    w->window = nullptr;
  }
  delete w;
  return 1;
}

int RtfCurrentId() {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  return g_cur;
}

int RtfRegisteredCount() {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  return static_cast<int>(g_windows.size());
}

int RtfRemoteDisabled() {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  return g_remote_off;
}

void RtfSetRemoteDisabled(int value) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  g_remote_off = value;
}

void RtfWindow_ResetAll() {
  std::vector<RtfWindow*> all;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    // The loop needs a copy, because each delete makes Unregister erase from g_windows, which
    // would upset a loop over the registry itself.
    all = g_windows;
  }
  for (RtfWindow* w : all) delete w;
  // Editors left open by released windows have no object any more, so deleting the windows does
  // not reach them.
  platform::CloseAllRichTextEditors();
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  g_windows.clear();
  g_windows.shrink_to_fit();
  // The counters are reset last, because the deletions above still move g_cur.
  g_next_id = 0;
  g_cur = -1;
  g_remote_off = 0;
}
