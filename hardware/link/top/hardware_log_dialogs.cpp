/*
 * Shows the current log in a resizable window and lets the user append a comment to it. Opening
 * the window measures the template layout once, restores the last size, arranges the controls and
 * loads the file's text. "Add Comment" stacks the second dialog on top, whose OK writes to the
 * log, and the window then reads the file again. Both dialogs are global objects, so the measured
 * rectangles and the saved size outlive each opening.
 */
#include "hardware/link/top/hardware_log_dialogs.h"

#include <cstdio>
#include <string>

#include "core/log.h"
#include "platform/program_folder.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

HardLogCommentDlg_Class HardLogCommentDlg;
HardLogDlg_Class HardLogDlg;

namespace {

constexpr int kLogEditId = 1000, kLogAddCommentId = 1001, kCommentEditId = 3000;
constexpr std::size_t kCommentMax = 1999;
constexpr long kLogWindowReadMax = 32999;
// The edges WM_SIZING names.
constexpr WPARAM kLogSizingLeft = 1, kLogSizingTop = 3, kLogSizingTopLeft = 4,
                 kLogSizingTopRight = 5, kLogSizingBottomLeft = 7;

int LogRectWidth(const RECT& r) { return r.right - r.left; }
int LogRectHeight(const RECT& r) { return r.bottom - r.top; }
// An all-zero rectangle stands for "not measured yet", so the dialog needs no separate flag for
// it.
bool LogRectUnset(const RECT& r) {
  return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

RECT LogItemRect(HWND dialog, int id) {
  RECT r{};
  platform::GetWindowRect(platform::GetDlgItem(dialog, id), &r);
  return r;
}

// The start of current.log, at most kLogWindowReadMax bytes; false when it
// cannot be read.
bool LogWindowRead(std::string* text) {
  std::FILE* f = std::fopen((platform::ProgramFolder() + "current.log").c_str(), "rb");
  if (f == nullptr) return false;
  text->assign(static_cast<std::size_t>(kLogWindowReadMax), '\0');
  // An empty file still counts as read: the text shrinks to the n bytes received, possibly none,
  // and the result is true.
  const std::size_t n = std::fread(text->data(), 1, text->size(), f);
  std::fclose(f);
  text->resize(n);
  return true;
}

}  // namespace

// ---- the comment dialog ----

int HardLogCommentDlg_Class::BaseDialog_ExchangeAll() {
  DlgExchangeTextLong(kCommentEditId, comment);
  // The cap counts bytes and applies after either direction of the exchange, so the logged text
  // never exceeds 1999 bytes.
  if (comment.size() > kCommentMax) comment.resize(kCommentMax);
  return 0;
}

int HardLogCommentDlg_Class::BaseDialog_InitDisplay() {
  comment.clear();
  exchange_direction = 1;
  BaseDialog_ExchangeAll();
  return 1;
}

int HardLogCommentDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  exchange_direction = 0;
  BaseDialog_ExchangeAll();
  // The heading as an entry of its own, then the text as typed: every log
  // entry ends its line, so the text follows the heading line directly and
  // ends with its own line end. The edit's CR LF line ends become the logs'
  // line feeds.
  std::string text;
  // Only a CR directly followed by LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR stays.
  for (std::size_t i = 0; i < comment.size(); ++i)
    if (!(comment[i] == '\r' && i + 1 < comment.size() && comment[i + 1] == '\n'))
      text.push_back(comment[i]);
  LogMessage("User Comment");
  LogMessageEx(text.c_str(), 1);
  result = 1;
  return 0;
}

// ---- the log window ----

int HardLogDlg_Class::BaseDialog_InitDisplay() {
  BaseDialog_Class::BaseDialog_InitDisplay();
  return 0;
}

int HardLogDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  // A maximised size is not kept, so the next opening returns to the last normal size. Only width
  // and height are stored, not the position.
  if (maximised == 0) {
    RECT w{};
    platform::GetWindowRect(window, &w);
    savedSize = RECT{0, 0, LogRectWidth(w), LogRectHeight(w)};
  }
  return BaseDialog_Class::BaseDialog_OkLocal(result);
}

int HardLogDlg_Class::DialogWM_INITDIALOG_Local() {
  // Measured on the first opening only, and before the window is moved below: the layout
  // arithmetic needs the rectangles of the untouched template.
  if (LogRectUnset(initialWindow)) {
    platform::GetWindowRect(window, &initialWindow);
    platform::GetClientRect(window, &initialClient);
    initialOk = LogItemRect(window, IDOK);
    initialAddComment = LogItemRect(window, kLogAddCommentId);
    initialEdit = LogItemRect(window, kLogEditId);
    const int frameW = LogRectWidth(initialWindow) - LogRectWidth(initialClient);
    const int frameH = LogRectHeight(initialWindow) - LogRectHeight(initialClient);
    // With "Add Comment" 80 wide, OK 50 and a frame of 16, the minimum width is 2 * (80 + 50) + 16
    // + 2 = 278.
    minTrack =
        RECT{0, 0, 2 * (LogRectWidth(initialAddComment) + LogRectWidth(initialOk)) + frameW + 2,
             5 * LogRectHeight(initialOk) + frameH + 2};
  }
  if (LogRectUnset(savedSize))
    savedSize = RECT{0, 0, LogRectWidth(initialWindow), LogRectHeight(initialWindow)};
  const int w = LogRectWidth(savedSize), h = LogRectHeight(savedSize);
  platform::MoveWindow(window, (platform::GetSystemMetrics(platform::SM_CXSCREEN) - w) / 2,
                       (platform::GetSystemMetrics(platform::SM_CYSCREEN) - h) / 2, w, h, true);
  LogWindowLayout();
  LogWindowLoad();
  return 0;
}

void HardLogDlg_Class::LogWindowLayout() {
  // Size messages can arrive before the first measurement; without it there are no distances to
  // keep.
  if (window == nullptr || LogRectUnset(initialWindow)) return;
  RECT c{};
  platform::GetClientRect(window, &c);
  const int cw = LogRectWidth(c), ch = LogRectHeight(c);
  // The initial rectangles are on the screen: each control keeps its
  // distance from the window's bottom (and "Add Comment" from its right).
  const int editH = initialEdit.bottom + ch - initialWindow.bottom;
  // The edit starts at 0, so its bottom is also its height: a bottom of 400 in a window ending at
  // 450, with a client height now 500, gives 450.
  platform::MoveWindow(platform::GetDlgItem(window, kLogEditId), 0, 0, cw, editH, true);
  const int okW = LogRectWidth(initialOk), okH = LogRectHeight(initialOk);
  const int okTop = initialOk.top + ch - initialWindow.bottom;
  platform::MoveWindow(platform::GetDlgItem(window, IDOK), (cw - okW) / 2, okTop, okW, okH, true);
  const int addW = LogRectWidth(initialAddComment), addH = LogRectHeight(initialAddComment);
  // The two buttons share a bottom edge: okTop 460, okH 24 and addH 20 put this one at 464.
  platform::MoveWindow(platform::GetDlgItem(window, kLogAddCommentId),
                       cw + initialAddComment.left - initialWindow.right, okTop + okH - addH, addW,
                       addH, true);
}

void HardLogDlg_Class::LogWindowLoad() {
  LogTrimCurrent();
  std::string text;
  if (!LogWindowRead(&text)) return;  // the edit keeps its text
  text += "\r\n";
  HWND edit = platform::GetDlgItem(window, kLogEditId);
  platform::SetWindowText(edit, text);
  const LPARAM end = static_cast<LPARAM>(text.size());
  // Equal start and end select nothing and put the caret behind the last character.
  platform::SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(end), end);
  platform::SetFocus(edit);
}

int HardLogDlg_Class::DialogProcess(int control_id, int) {
  if (control_id != kLogAddCommentId) return 0;
  DialogDisplayStacked(&HardLogCommentDlg, window);
  // Runs whatever the comment dialog returned, so a cancelled comment also refreshes the text.
  LogWindowLoad();
  return 1;
}

INT_PTR HardLogDlg_Class::BaseDialog_DefaultMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE: LogWindowLayout(); return 0;
    case WM_WINDOWPOSCHANGED: maximised = platform::IsZoomed(hwnd) ? 1 : 0; return 0;
    case WM_SIZING: {
      if (LogRectUnset(initialWindow) || lp == 0) return 0;
      // lp points to the proposed window rectangle, which is edited in place; the result 1 reports
      // that it was changed.
      RECT& r = *reinterpret_cast<RECT*>(lp);
      int changed = 0;
      if (LogRectWidth(r) < LogRectWidth(minTrack)) {
        if (wp == kLogSizingLeft || wp == kLogSizingTopLeft || wp == kLogSizingBottomLeft)
          r.right = r.left + LogRectWidth(minTrack);
        else
          r.left = r.right - LogRectWidth(minTrack);
        changed = 1;
      }
      if (LogRectHeight(r) < LogRectHeight(minTrack)) {
        if (wp == kLogSizingTop || wp == kLogSizingTopLeft || wp == kLogSizingTopRight)
          r.bottom = r.top + LogRectHeight(minTrack);
        else
          r.top = r.bottom - LogRectHeight(minTrack);
        changed = 1;
      }
      return changed;
    }
    default: return 0;
  }
}

// Zeroed rectangles read as unset, so the next opening measures the template again and starts at
// its size.
void ResetHardLogDialogs() {
  HardLogCommentDlg.comment.clear();
  HardLogDlg.initialWindow = HardLogDlg.initialClient = HardLogDlg.initialOk = RECT{};
  HardLogDlg.initialAddComment = HardLogDlg.initialEdit = HardLogDlg.minTrack = RECT{};
  HardLogDlg.savedSize = RECT{};
  HardLogDlg.maximised = 0;
}
