// The axis dialog (STATIC_AXIS_DLG): an axis's range and how it follows the
// data, its ticks and tick format, mirror and reverse, the title text, and
// the colours and sizes of the axis line, the tick labels and the title.
#pragma once

#include "core/base_dialog.h"
#include "graphs/static/style_pickers.h"

class StaticGraphAxis;
class StaticGraphDoc;

class StaticAxisDlg : public BaseDialog_Class {
 public:
  explicit StaticAxisDlg(StaticGraphAxis* axis);
  int DialogExchange_Local() override;
  int DialogWM_INITDIALOG_Local() override;
  int DialogProcess(int control, int notification) override;
  INT_PTR BaseDialog_DefaultMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
  int BaseDialog_Paint() override;

  StaticGraphAxis* axis;
  StaticGraphDoc* document;
  // 3328 the axis line's colour, 3329 its weight, 3332 and 3333 the tick
  // labels' colour and height, 3336 and 3337 the title's.
  PickerBinding pickers[6];
};

// Opens the axis dialog over the axis's document and repaints it: 1, or 0
// without a document.
int RunAxisDialog(StaticGraphAxis* axis);
