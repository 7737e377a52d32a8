// The hardware log window ("HARD_LOG_DLG", menu 8000 "View &Log File"): the
// running log current.log in a resizable dialog that reopens centred with
// the size the operator gave it, with an "Add Comment" button; and the log
// comment dialog ("HARD_LOG_COMMENT_DLG", menu 8024 and that button), whose
// text goes to current.log and the main log under a time-stamped heading.
// UI thread.
#pragma once
#include <string>

#include "core/base_dialog.h"
#include "platform/win_types.h"

class HardLogCommentDlg_Class final : public BaseDialog_Class {
 public:
  HardLogCommentDlg_Class() { template_name = "HARD_LOG_COMMENT_DLG"; }
  int BaseDialog_ExchangeAll() override;
  // Opens empty, whatever was typed before.
  int BaseDialog_InitDisplay() override;
  // "User Comment" as a new entry, then the text as typed (at most 1999
  // characters) and a line break, in both logs.
  int BaseDialog_OkLocal(INT_PTR& result) override;

  std::string comment;
};

class HardLogDlg_Class final : public BaseDialog_Class {
 public:
  HardLogDlg_Class() { template_name = "HARD_LOG_DLG"; }
  int BaseDialog_InitDisplay() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogWM_INITDIALOG_Local() override;
  int DialogProcess(int control_id, int notification) override;
  INT_PTR BaseDialog_DefaultMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

  // Places the edit and the two buttons in the current client area.
  void LogWindowLayout();
  // current.log, trimmed, into the edit with the caret at its end.
  void LogWindowLoad();

  // Captured at the first opening (window rectangles on the screen, the
  // client rectangle in client coordinates); all zero until then.
  RECT initialWindow{}, initialClient{}, initialOk{}, initialAddComment{}, initialEdit{};
  RECT minTrack{};  // width and height only
  // The size kept between openings; unset (zero) until the first OK.
  RECT savedSize{};
  int maximised = 0;
};

extern HardLogCommentDlg_Class HardLogCommentDlg;
extern HardLogDlg_Class HardLogDlg;

// Back to the start (tests).
void ResetHardLogDialogs();
