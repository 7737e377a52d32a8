// Rich-text report windows. Any subsystem writes reports (fit results,
// calibration summaries, analysis tables, logs) into an RtfWindow: text,
// line breaks, tabs, tables, pictures from the clipboard, character and
// paragraph formats, and saves it as an ".rtf" file. Each window has an
// identity unique in the run; one is current and takes the text when no
// identity is named.
//
// A window owns one editor of the rich-text control (platform/rich_text.h).
// Releasing a window deletes the object but leaves its editor open for the
// user. Windows are used from the main thread and from the threads that run
// commands and fits; the registry is guarded by one lock, and a window's
// document operations run under the command rule of docs/ARCHITECTURE.md
// (one writer at a time).
#pragma once

#include <string>

namespace platform {
class RichTextEditor;
namespace draw {
struct Picture;
}
}  // namespace platform

class RtfWindow {
 public:
  RtfWindow();  // registers the window and makes it current
  virtual ~RtfWindow();  // unregisters it (the editor stays open)
  RtfWindow(const RtfWindow&) = delete;
  RtfWindow& operator=(const RtfWindow&) = delete;

  platform::RichTextEditor* window = nullptr;  // null when the editor could not be made
  std::string folder;                          // the program folder
  std::string file_name;                       // "rtf#<id>.rtf" until named
  std::string font_name = "Arial";
  int identity = 0;
  int may_close = 1;
  int append_mode = 0;
  int font_size = 12;
  int log_mode = 0;
};

// Creation and lookup.
void RtfWindow_CreateControl(RtfWindow* w);
RtfWindow* RtfWindow_CreateDefault();
RtfWindow* RtfWindow_CreateEx(const char* file_name, int may_close, int log_mode, const char* font_name,
                              int font_size);
RtfWindow* RtfWindow_CreateFromArgs(const char* args);
RtfWindow* RtfWindow_FindById(int identity);
RtfWindow* RtfWindow_FindByArgs(const char* args);
RtfWindow* RtfWindow_Get(const char* args);
void RtfWindow_MakeCurrent(RtfWindow* w);
void RtfWindow_Delete(RtfWindow* w);

// Document operations; each does nothing without an editor. The text ones
// are false, and change nothing, when the document has no room for it.
bool RtfWindow_Text(RtfWindow* w, const std::string& text);
bool RtfWindow_TextLine(RtfWindow* w, const std::string& text, int n);
bool RtfWindow_NewLine(RtfWindow* w, int n);
bool RtfWindow_Tab(RtfWindow* w, int n);
void RtfWindow_PageBreak(RtfWindow* w);
// Inserts the clipboard's picture (or image); false when it holds none or
// no renderer is there to make an image of a picture.
bool RtfWindow_PasteClipboard(RtfWindow* w);
// Inserts a picture the program drew (a report's graph) without passing
// through the user's clipboard; false as above.
bool RtfWindow_InsertPicture(RtfWindow* w, const platform::draw::Picture& picture);
void RtfWindow_Clear(RtfWindow* w);
void RtfWindow_End(RtfWindow* w);
void RtfWindow_Top(RtfWindow* w);
void RtfWindow_SetAppendMode(RtfWindow* w);
void RtfWindow_SetInsertMode(RtfWindow* w);
void RtfWindow_Font(RtfWindow* w, const std::string& text);  // "name" or "name,size"
void RtfWindow_Normal(RtfWindow* w);
void RtfWindow_Bold(RtfWindow* w);
void RtfWindow_Underline(RtfWindow* w);
void RtfWindow_Italic(RtfWindow* w);
void RtfWindow_Super(RtfWindow* w);
void RtfWindow_Sub(RtfWindow* w);
void RtfWindow_Center(RtfWindow* w);
void RtfWindow_Right(RtfWindow* w);
void RtfWindow_Left(RtfWindow* w);
void RtfWindow_NewTable(RtfWindow* w, int rows, int cols);
void RtfWindow_TableCells(RtfWindow* w, int table, int row, int col);
void RtfWindow_TableWidth(RtfWindow* w, double cm);
void RtfWindow_Margins(RtfWindow* w, double left, double right, double top, double bottom);
void RtfWindow_SetFile(RtfWindow* w, const std::string& name);
// With a text, the file name becomes it (or its "filename="/"file=" value),
// ".rtf" appended when missing. False when nothing was written (no editor,
// no name, or the save failed: error says why, the old file is kept).
bool RtfWindow_Save(RtfWindow* w, const char* text, std::string* error = nullptr);
void RtfWindow_Show(RtfWindow* w);
void RtfWindow_Maximize(RtfWindow* w);
void RtfWindow_Hide(RtfWindow* w);
void RtfWindow_Release(RtfWindow* w);
// 1 closed (object deleted), 0 refused.
int RtfWindow_Close(RtfWindow* w);

inline void RtfWindow_SetFileStr(RtfWindow* w, const std::string& s) { RtfWindow_SetFile(w, s); }
inline bool RtfWindow_TextStr(RtfWindow* w, const std::string& s) { return RtfWindow_Text(w, s); }
inline bool RtfWindow_TextLineStr(RtfWindow* w, const std::string& s, int n) {
  return RtfWindow_TextLine(w, s, n);
}

// Centimetres to twips, rounded (held to the range of int).
int RtfCmToTwips(double cm);

// The registry's state.
int RtfCurrentId();         // rtf_cur, -1 when none
int RtfRegisteredCount();
int RtfRemoteDisabled();    // the flag of "rtfddeoff"
void RtfSetRemoteDisabled(int value);

// Deletes every window object and closes every editor, and starts the
// identities again at 0 (program end and tests).
void RtfWindow_ResetAll();
