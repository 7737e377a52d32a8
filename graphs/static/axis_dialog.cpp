/*
 * Edits an axis in place through a dialog. DialogExchange_Local moves values both ways, depending
 * on exchange_direction: nonzero fills the controls, 0 reads them back into the axis.
 * DialogProcess reads and then refills after a change of mode or automatic flag, so the results of
 * AutoScaleTicks show at once. The colour and size pickers work beside this exchange: they are
 * bound to the axis's schemes when the dialog starts and write to them when a choice is made.
 * RunAxisDialog is the entry point and makes sure there is an axis with a document.
 */
#include "graphs/static/axis_dialog.h"

#include <algorithm>

#include "graphs/static/document.h"
#include "graphs/static/rich_text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

using namespace platform;

StaticAxisDlg::StaticAxisDlg(StaticGraphAxis* a)
    : axis(a), document(a ? dynamic_cast<StaticGraphDoc*>(a->GetDocument()) : nullptr) {
  template_name = "STATIC_AXIS_DLG";
}

int StaticAxisDlg::DialogExchange_Local() {
  StaticGraphAxis& a = *axis;
  const bool put = exchange_direction != 0;
  // Scaled before filling, so that the automatic ends, count and format shown are current.
  if (put) a.AutoScaleTicks();
  static const int kMax[3] = {3307, 3308, 3309}, kMin[3] = {3325, 3326, 3327};
  DlgExchangeRadio(kMax, 3, a.axismaxmode);
  DlgExchangeRadio(kMin, 3, a.axisminmode);
  DlgExchangeCheck(3350, a.tickformatauto);
  DlgExchangeCheck(3348, a.tickmajorauto);
  DlgExchangeCheck(3347, a.tickminorauto);
  DlgExchangeCheck(3314, a.tickmaxauto);
  DlgExchangeCheck(3315, a.tickminauto);
  // Mirroring needs a partner axis, so without one the flag is cleared and its box disabled.
  if (a.partner == nullptr) a.mirror = 0;
  EnableWindow(GetDlgItem(window, 3351), a.partner != nullptr);
  DlgExchangeCheck(3351, a.mirror);
  DlgExchangeCheck(3356, a.reverse);
  // push_back, not = "g": GCC 12 warns falsely (-Wrestrict) on that assignment here.
  if (a.tick_box.label.empty()) a.tick_box.label.push_back('g');
  // Taken before the format control is exchanged further down, so a newly typed format takes
  // effect at the next exchange.
  const std::string format = a.TickFormat();
  // Shown only: the data range, and the tick ends while they follow the ticks' auto-scaling.
  auto show = [&](int id, double value) {
    char text[128];
    std::snprintf(text, sizeof text, format.c_str(), value);
    SetDlgItemText(window, id, text);
  };
  if (put) {
    show(3304, a.data_max);
    show(3320, a.data_min);
  }
  // The automatic flags were exchanged above, so this already sees a box that was just switched.
  // An automatic end is shown but not read back; once the box is cleared, the text on display is
  // read as the fixed value, rounded as the format printed it.
  auto tick_end = [&](int id, double& value, int automatic) {
    EnableWindow(GetDlgItem(window, id), automatic == 0);
    if (automatic == 0)
      DlgExchangeDoubleFmt(id, value, format.c_str());
    else if (put)
      show(id, value);
  };
  tick_end(3305, a.tickmax, a.tickmaxauto);
  tick_end(3321, a.tickmin, a.tickminauto);
  EnableWindow(GetDlgItem(window, 3312), a.axismaxmode == 0);
  DlgExchangeDouble(3312, a.axismax);
  EnableWindow(GetDlgItem(window, 3323), a.axisminmode == 0);
  DlgExchangeDouble(3323, a.axismin);
  DlgExchangeTextN(3349, a.tick_box.label, 40);
  EnableWindow(GetDlgItem(window, 3341), a.tickmajorauto == 0);
  DlgExchangeInt(3341, a.tickmajornum);
  // Only negative counts are stopped here; Measure later limits the number to 1 to 50.
  a.tickmajornum = std::max(0, a.tickmajornum);
  DlgExchangeCheck(3338, a.tickmajorinside);
  DlgExchangeCheck(3340, a.tickmajoroutside);
  EnableWindow(GetDlgItem(window, 3346), a.tickminorauto == 0);
  DlgExchangeInt(3346, a.tickminornum);
  a.tickminornum = std::max(0, a.tickminornum);
  DlgExchangeCheck(3344, a.tickminorinside);
  DlgExchangeCheck(3345, a.tickminoroutside);
  if (put) SetDlgItemText(window, 3300, "Axis Title");
  DlgExchangeTextN(3301, a.title.label, StaticGraphLabel::kTextCapacity - 1);
  if (put)
    for (const PickerBinding& p : pickers)
      if (p.dialog != nullptr) ShowPicker(p);
  return 0;
}

int StaticAxisDlg::DialogWM_INITDIALOG_Local() {
  // The document scales first, because the axis then scales its ticks from data_min and data_max.
  if (document != nullptr) document->StaticGraphDoc_AutoScale();
  axis->AutoScaleTicks();
  struct Bind {
    PickerKind kind;
    int control;
    StaticGraphScheme* scheme;
  } const binds[6] = {
      // The line colour picker edits the colour the axis is drawn with.
      {PickerKind::kColour, 3328, &axis->foreground},
      {PickerKind::kThickness, 3329, &axis->weight},
      {PickerKind::kColour, 3332, &axis->tick_box.text_color},
      {PickerKind::kSize, 3333, &axis->tick_box.text_height},
      {PickerKind::kColour, 3336, &axis->title.text_color},
      {PickerKind::kSize, 3337, &axis->title.text_height},
  };
  for (int i = 0; i < 6; ++i) {
    // The binding keeps a pointer to the scheme inside the axis, so the axis must outlive the
    // dialog.
    pickers[i] = PickerBinding{binds[i].kind, window, binds[i].control, binds[i].scheme, axis};
    FillPicker(pickers[i]);
  }
  return 0;
}

int StaticAxisDlg::DialogProcess(int control, int notification) {
  if (control == 3301) {
    // Reads after each message of the title box and repaints, so the preview follows the typing.
    // The controls are not refilled, which would replace the text being typed.
    exchange_direction = 0;
    DialogExchange_Local();
    InvalidateRect(window, nullptr, true);
    return 1;
  }
  const bool refresh =
      (control >= 3307 && control <= 3309) || (control >= 3313 && control <= 3315) ||
      (control >= 3324 && control <= 3327) || control == 3347 || control == 3348 || control == 3350;
  if (refresh) {
    // Read first, or filling would undo the user's click. Ticking 3314, for example, stores
    // tickmaxauto = 1; the fill then recomputes tickmax, shows it and disables its box.
    exchange_direction = 0;
    DialogExchange_Local();
    exchange_direction = 1;
    DialogExchange_Local();
    return 0;
  }
  if (notification == 9)
    for (const PickerBinding& p : pickers)
      if (p.control == control) ReadPicker(p);
  return 0;
}

INT_PTR StaticAxisDlg::BaseDialog_DefaultMessage(HWND, UINT msg, WPARAM, LPARAM lp) {
  // Windows can send this before the dialog is initialised, so it is answered without searching
  // the pickers, which may still be unbound.
  if (msg == WM_MEASUREITEM) {
    MeasurePickerItem(window, reinterpret_cast<MEASUREITEMSTRUCT*>(lp));
    return 1;
  }
  if (msg != WM_DRAWITEM) return 0;
  const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
  // The control's id tells which picker to draw; 0 leaves items of other controls unhandled.
  for (const PickerBinding& p : pickers)
    if (static_cast<int>(d->CtlID) == p.control) {
      DrawPickerItem(p, d);
      return 1;
    }
  return 0;
}

int StaticAxisDlg::BaseDialog_Paint() {
  PaintTextPreview(window, 3301, 3302);
  return 0;
}

int RunAxisDialog(StaticGraphAxis* axis) {
  auto* doc = axis ? dynamic_cast<StaticGraphDoc*>(axis->GetDocument()) : nullptr;
  // Checked before the dialog is built, because its methods use the axis without testing it.
  if (doc == nullptr) return 0;
  StaticAxisDlg dialog(axis);
  DialogDisplayStacked(&dialog, doc->frame_window);
  // Repaints however the dialog was closed, since edits go straight into the axis while it is
  // open.
  doc->StaticGraphDoc_Invalidate();
  return 1;
}
