// The legend dialog (STATIC_LEGEND_DLG, "Edit Graph Legend"): the
// document's curves under a first entry "Default Line Style", each with its
// line and symbol sample and legend text; the pickers restyle every
// selected curve at once, Move Up and Move Down reorder them, and the
// legend's rows or columns and symbol skip are set here.
#pragma once

#include <string>

#include "core/base_dialog.h"
#include "graphs/static/style_pickers.h"

class StaticGraphDoc;
class StaticGraphLegend;

class StaticLegendDlg : public BaseDialog_Class {
 public:
  explicit StaticLegendDlg(StaticGraphDoc* document);
  int DialogExchange_Local() override;
  int DialogWM_INITDIALOG_Local() override;
  int DialogProcess(int control, int notification) override;
  INT_PTR BaseDialog_DefaultMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
  int BaseDialog_Paint() override;

  // The style of list entry data i: -1 the scheme set's default curve
  // style, else LList entry i (none when missing).
  CurveStyle* StyleOf(int i);

  StaticGraphDoc* document;
  StaticGraphLegend* legend;
  std::string entry_text;
  int current = -1;
  CurveStyle* current_style = nullptr;
  PickerBinding colour, line_style, symbol, size, thickness;

 private:
  void Bind();
  void ShowCurrentStyle();
  void ApplyPicker(int control);
  void Move(bool up);
  int Count() const;
  bool Selected(int entry) const;
  int Data(int entry) const;
  void SetSelected(int entry, bool on) const;
};

// Opens the legend dialog over the document's frame window and repaints
// the document: 1, or 0 without a document.
int RunLegendDialog(StaticGraphDoc* document);
