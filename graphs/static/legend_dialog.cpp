/*
 * Runs the legend editor as a list of curves whose edits go straight into the document. Each list
 * entry carries an index into llist, or -1 for the default style, and StyleOf turns that index
 * into the style being edited. A selection change makes the first selected entry current, and Bind
 * then points the five pickers at its style. A picker change is read into that style and copied to
 * the other selected entries. Entry strings stay empty: the list is painted from the document, so
 * text and order changes only need a repaint.
 */
#include "graphs/static/legend_dialog.h"

#include <algorithm>

#include "graphs/static/document.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "graphs/static/rich_text.h"

using namespace platform;

// legend points inside the document, so it is null exactly when the document is, and the document
// must outlive the dialog.
StaticLegendDlg::StaticLegendDlg(StaticGraphDoc* doc)
    : document(doc), legend(doc ? &doc->legend : nullptr) {
  template_name = "STATIC_LEGEND_DLG";
}

int StaticLegendDlg::Count() const {
  return static_cast<int>(SendDlgItemMessage(window, 3004, LB_GETCOUNT, 0, 0));
}
// LB_GETSEL answers -1 on an error, so the test is for a positive value and a bad entry reads as
// unselected.
bool StaticLegendDlg::Selected(int entry) const {
  return SendDlgItemMessage(window, 3004, LB_GETSEL, static_cast<WPARAM>(entry), 0) > 0;
}
// A failed LB_GETITEMDATA also yields -1, the mark of the default style, so pass only entries
// below Count().
int StaticLegendDlg::Data(int entry) const {
  return static_cast<int>(
      SendDlgItemMessage(window, 3004, LB_GETITEMDATA, static_cast<WPARAM>(entry), 0));
}
void StaticLegendDlg::SetSelected(int entry, bool on) const {
  SendDlgItemMessage(window, 3004, LB_SETSEL, on ? 1 : 0, entry);
}

// The result points into the document itself, so writing through it changes the curve or the
// default style at once.
CurveStyle* StaticLegendDlg::StyleOf(int i) {
  if (document == nullptr) return nullptr;
  if (i == -1) return &document->scheme_set.curvebase;
  if (i < 0 || i >= static_cast<int>(document->llist.size())) return nullptr;
  StaticGraphCurve* c = document->llist[static_cast<std::size_t>(i)];
  return c ? &c->curve_style : nullptr;
}

int StaticLegendDlg::DialogExchange_Local() {
  if (legend != nullptr) {
    // The position in this array is the mode value: 3018 stands for modecolrows 0 and 3017 for 1.
    static const int kRadios[2] = {3018, 3017};
    int mode = legend->modecolrows != 0 ? 1 : 0;
    DlgExchangeRadio(kRadios, 2, mode);
    legend->modecolrows = mode;
    int skip = legend->symskip;
    DlgExchangeInt(3013, skip);
    legend->symskip = std::max(0, skip);
    int n = legend->numcolrows;
    DlgExchangeInt(3016, n);
    // Stored as typed; StaticGraphLegend::Measure raises anything below 1 to 1.
    legend->numcolrows = n;
  }
  DlgExchangeTextN(3002, entry_text, 255);
  return 0;
}

// Must run again whenever current_style changes, because each binding holds a pointer into that
// style. Without a style the scheme pointers become null, which ApplyPicker tests for.
void StaticLegendDlg::Bind() {
  CurveStyle* s = current_style;
  auto bind = [&](PickerBinding& b, PickerKind kind, int control, StaticGraphScheme* scheme) {
    b.kind = kind;
    b.dialog = window;
    b.control = control;
    b.scheme = scheme;
    b.element = document;
  };
  bind(colour, PickerKind::kColour, 3005, s ? &s->linecolor : nullptr);
  bind(line_style, PickerKind::kLineStyle, 3008, s ? &s->dash : nullptr);
  bind(symbol, PickerKind::kSymbol, 3009, s ? &s->symbol : nullptr);
  bind(size, PickerKind::kSize, 3011, s ? &s->symbolsize : nullptr);
  bind(thickness, PickerKind::kThickness, 3012, s ? &s->thickness : nullptr);
}

void StaticLegendDlg::ShowCurrentStyle() {
  current_style = StyleOf(current);
  Bind();
  if (current_style == nullptr) return;
  for (const PickerBinding* b : {&colour, &line_style, &thickness, &size, &symbol}) ShowPicker(*b);
}

int StaticLegendDlg::DialogWM_INITDIALOG_Local() {
  // The pickers are bound to the default style before they are filled; ShowCurrentStyle at the end
  // rebinds them to the entry that starts out selected.
  current_style = StyleOf(-1);
  Bind();
  for (const PickerBinding* b : {&thickness, &size, &colour, &line_style, &symbol}) FillPicker(*b);
  SendDlgItemMessage(window, 3004, LB_RESETCONTENT, 0, 0);
  auto add = [&](int data) {
    const auto i = SendDlgItemMessage(window, 3004, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
    SendDlgItemMessage(window, 3004, LB_SETITEMDATA, static_cast<WPARAM>(i), data);
  };
  // The default style takes entry 0, so curve i sits at entry i + 1. Move relies on this when it
  // starts at entry 1.
  add(-1);
  SetSelected(0, true);
  EnableWindow(GetDlgItem(window, 3002), false);
  current = -1;
  if (document != nullptr && !document->llist.empty()) {
    for (int i = 0; i < static_cast<int>(document->llist.size()); ++i) add(i);
    SetSelected(0, false);
    SetSelected(1, true);
    if (StaticGraphCurve* c = document->llist[0]) SetDlgItemText(window, 3002, c->legend_text());
    EnableWindow(GetDlgItem(window, 3002), true);
    current = 0;
  }
  ShowCurrentStyle();
  return 0;
}

// ReadPicker changes only the current style; the loop then copies that one attribute to the other
// selected entries. With curves 0, 1 and 2 selected and 0 current, curves 1 and 2 receive it and
// their other attributes stay as they were.
void StaticLegendDlg::ApplyPicker(int control) {
  PickerBinding* b = control == 3005   ? &colour
                     : control == 3008 ? &line_style
                     : control == 3009 ? &symbol
                     : control == 3011 ? &size
                                       : &thickness;
  ReadPicker(*b);
  // A null scheme means there is no current style, so the copying below can use current_style
  // without another test.
  if (b->scheme == nullptr) return;
  for (int entry = 0; entry < Count(); ++entry) {
    if (!Selected(entry)) continue;
    CurveStyle* s = StyleOf(Data(entry));
    if (s == nullptr || s == current_style) continue;
    switch (control) {
      case 3005:
        s->linecolor.index = current_style->linecolor.index;
        // pick is copied only along with index 0; for other indexes each target keeps its own
        // pick.
        if (s->linecolor.index == 0) s->linecolor.pick = current_style->linecolor.pick;
        break;
      case 3008:
        s->dash.index = current_style->dash.index;
        if (s->dash.index == 0) s->dash.pick = current_style->dash.pick;
        break;
      case 3009: s->symbol.index = current_style->symbol.index; break;
      case 3011:
        s->symbolsize.index = current_style->symbolsize.index;
        s->symbolsize.pickrel = current_style->symbolsize.pickrel;
        s->symbolsize.pickabs = current_style->symbolsize.pickabs;
        break;
      default:
        s->thickness.index = current_style->thickness.index;
        s->thickness.pickrel = current_style->thickness.pickrel;
        s->thickness.pickabs = current_style->thickness.pickabs;
        break;
    }
  }
  ShowCurrentStyle();
  InvalidateRect(GetDlgItem(window, 3004), nullptr, true);
}

// Entries keep their item data; the curves are swapped in the document and the selection follows
// them. The default style at entry 0 takes no part.
void StaticLegendDlg::Move(bool up) {
  if (document == nullptr || document->llist.empty()) return;
  const int n = Count();
  if (up) {
    // d is the slot just above that can be taken, or -1 while the selection touches the top. With
    // A, B, C, D and C, D selected, C swaps with B, then D swaps with B, giving A, C, D, B. With
    // A, B selected nothing moves.
    int d = Selected(1) ? -1 : Data(1);
    for (int i = 2; i < n; ++i) {
      if (!Selected(i)) {
        d = Data(i);
        continue;
      }
      const int e = Data(i);
      if (d < 0) continue;
      document->StaticGraphDoc_SwapCurves(d, e);
      d = e;
      SetSelected(i - 1, true);
      SetSelected(i, false);
    }
  } else {
    // Mirror of the upward case: walking from the bottom lets a selected block move down in order.
    // Selection changes touch only entries already visited, so the tests ahead still see the
    // original selection.
    int b = Selected(n - 1) ? -1 : Data(n - 1);
    for (int i = n - 2; i >= 1; --i) {
      if (!Selected(i)) {
        b = Data(i);
        continue;
      }
      const int d = Data(i);
      if (b < 0) continue;
      document->StaticGraphDoc_SwapCurves(b, d);
      b = d;
      SetSelected(i + 1, true);
      SetSelected(i, false);
    }
  }
  InvalidateRect(GetDlgItem(window, 3004), nullptr, true);
}

int StaticLegendDlg::DialogProcess(int control, int notification) {
  const bool has_curves = document != nullptr && !document->llist.empty();
  switch (control) {
    case 3002: {
      if (!has_curves) break;
      bool first = true;
      std::string text;
      for (int entry = 0; entry < Count(); ++entry) {
        if (!Selected(entry)) continue;
        const int i = Data(entry);
        if (i < 0) break;  // the default style leads the selection
        StaticGraphCurve* c = document->llist[static_cast<std::size_t>(i)];
        if (first) {
          text = GetDlgItemTextS(window, 3002).substr(0, 999);
          // Text equal to the first selected curve's ends the loop, so merely showing that text in
          // the field does not spread it over the rest of the selection.
          if (c != nullptr && text == c->legend_text()) break;
          first = false;
        }
        if (c != nullptr) c->SetLegendText(text);
      }
      // Both the list names and the text preview depend on the new text, so the whole window is
      // repainted.
      InvalidateRect(window, nullptr, true);
      return 1;
    }
    case 3004: {
      int first = -1;
      for (int entry = 0; entry < Count() && first < 0; ++entry)
        if (Selected(entry)) first = entry;
      // With nothing selected the text field is emptied and disabled, so typing has no target.
      if (first < 0) {
        SetDlgItemText(window, 3002, "");
        EnableWindow(GetDlgItem(window, 3002), false);
        current = -1;
        return 0;
      }
      current = Data(first);
      StaticGraphCurve* c =
          current >= 0 && document != nullptr && current < static_cast<int>(document->llist.size())
              ? document->llist[static_cast<std::size_t>(current)]
              : nullptr;
      // The default style has no curve and so no legend text: its field is blank and disabled,
      // while the pickers still show its style.
      SetDlgItemText(window, 3002, c ? c->legend_text() : std::string());
      EnableWindow(GetDlgItem(window, 3002), c != nullptr);
      ShowCurrentStyle();
      return 0;
    }
    case 3005:
    case 3008:
    case 3009:
    case 3011:
    case 3012:
      if (notification == 9) ApplyPicker(control);
      return 0;
    case 3014: Move(true); return 0;
    case 3015: Move(false); return 0;
    default: break;
  }
  return 0;
}

INT_PTR StaticLegendDlg::BaseDialog_DefaultMessage(HWND, UINT msg, WPARAM, LPARAM lp) {
  const PickerBinding* pickers[5] = {&colour, &line_style, &symbol, &size, &thickness};
  if (msg == WM_MEASUREITEM) {
    MeasurePickerItem(window, reinterpret_cast<MEASUREITEMSTRUCT*>(lp));
    return 1;
  }
  if (msg != WM_DRAWITEM) return 0;
  const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
  for (const PickerBinding* b : pickers)
    if (static_cast<int>(d->CtlID) == b->control) {
      DrawPickerItem(*b, d);
      return 1;
    }
  // An itemID of -1 comes when the list has no item to draw, so itemData must not be used then.
  if (d->CtlID != 3004 || d->itemID == static_cast<UINT>(-1)) return 0;
  const int i = static_cast<int>(d->itemData);
  const bool hot = (d->itemState & ODS_SELECTED) != 0;
  HBRUSH back = CreateSolidBrush(GetSysColor(hot ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  FillRect(d->hDC, &d->rcItem, back);
  DeleteObject(back);
  std::string text = "Default Line Style";
  if (i >= 0 && document != nullptr && i < static_cast<int>(document->llist.size())) {
    const StaticGraphCurve* c = document->llist[static_cast<std::size_t>(i)];
    // The name is looked up at paint time by index, which is why a swap in the document shows up
    // after a plain invalidate.
    text = c == nullptr || c->legend_text().empty() ? "<blank>" : c->legend_text();
  }
  SetTextColor(d->hDC, GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  SetBkMode(d->hDC, TRANSPARENT);
  SetTextAlign(d->hDC, TA_LEFT | TA_TOP);
  TextOut(d->hDC, d->rcItem.left, d->rcItem.top, text.c_str(), static_cast<int>(text.size()));
  if ((d->itemState & ODS_FOCUS) != 0) DrawFocusRect(d->hDC, &d->rcItem);
  return 1;
}

int StaticLegendDlg::BaseDialog_Paint() {
  PaintTextPreview(window, 3002, 3003);
  return 0;
}

int RunLegendDialog(StaticGraphDoc* document) {
  if (document == nullptr) return 0;
  StaticLegendDlg dialog(document);
  DialogDisplayStacked(&dialog, document->frame_window);
  // Repaints whatever way the dialog ended, since picker, text and order edits are already in the
  // document by then.
  document->StaticGraphDoc_Invalidate();
  return 1;
}
