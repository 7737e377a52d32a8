// Labels of static graph pages: an element carrying one rich text (up to 999
// characters, see rich_text.h) in a box with a background style and an
// outline. The box follows the text (contracting frame 0), keeps its size
// (adjustable 1, fixed 2), or scales the text to fill it (3); 10..13 act as
// contracting once and then become 0..3. The text sits in the box by its
// horizontal (0 left, 1 centre, 2 right) and vertical (0 bottom, 1 centre,
// 2 top) justification. The label kinds differ only in their defaults, above
// all in which scheme-set entries their colours and widths follow; the
// button, the bar and the scheme setting box add behaviour.
#pragma once

#include <string>

#include "graphs/static/element.h"

class StaticGraphLabel : public StaticGraphElement {
 public:
  static constexpr int kTextCapacity = 1000;

  StaticGraphLabel();

  int FieldList(int direction, KvText text) override;
  void ResetType() override;
  void PrepareControlBoxes() override;
  int MoveBy(double dx, double dy) override;
  void Measure(platform::HDC dc) override;
  int DrawPass1(platform::HDC dc, double dx, double dy) override;
  int DoubleClick(platform::HDC) override { return Edit(); }
  int Edit() override;
  HMENU BuildPopupMenu(HMENU* menu) override;
  int PopupCommand(int number, double x, double y) override;

  // Expresses the origin as a fractional point of the owner, offsets 0.
  void ReanchorFloating();
  // Makes reference point a the anchor without moving the box.
  void ChangeAnchor(int a);
  // The reference point that matches the justification.
  int JustifyToAnchor() const;

  std::string label = "empty string";
  std::int32_t justifyh = 0, justifyv = 0;
  std::int32_t frameh = 0, framev = 0;
  double text_h = 0, text_w = 0, ascent = 0, descent = 0, margin = 0;

 protected:
  // Measures on a context of its own when no device is at hand (a move).
  void MeasureWithoutDevice();
};

// The plain kinds: labels with other defaults.
class StaticGraphTitle : public StaticGraphLabel {
 public:
  StaticGraphTitle() { StaticGraphTitle::ResetType(); }
  void ResetType() override;
};
class StaticGraphAxisTitle : public StaticGraphLabel {
 public:
  StaticGraphAxisTitle() { StaticGraphAxisTitle::ResetType(); }
  void ResetType() override;
};
class StaticGraphTickLabel : public StaticGraphLabel {
 public:
  StaticGraphTickLabel() { StaticGraphTickLabel::ResetType(); }
  void ResetType() override;
};
class StaticGraphMarginBox : public StaticGraphLabel {
 public:
  StaticGraphMarginBox() { StaticGraphMarginBox::ResetType(); }
  void ResetType() override;
};
class StaticGraphPlotBox : public StaticGraphLabel {
 public:
  StaticGraphPlotBox() { StaticGraphPlotBox::ResetType(); }
  void ResetType() override;
};
class StaticGraphNote : public StaticGraphLabel {
 public:
  StaticGraphNote() { StaticGraphNote::ResetType(); }
  void ResetType() override;
};
// A plain element with its own type name.
class StaticGraphScaleBox : public StaticGraphElement {
 public:
  StaticGraphScaleBox() { StaticGraphScaleBox::ResetType(); }
  void ResetType() override;
};

// A button: a double click runs its document action.
class StaticGraphButton : public StaticGraphLabel {
 public:
  StaticGraphButton() { StaticGraphButton::ResetType(); }
  void ResetType() override;
  int DoubleClick(platform::HDC dc) override;
  HMENU BuildPopupMenu(HMENU* menu) override;
  void PrepareControlBoxes() override {}

  std::int32_t action = 0;
};

// A bar: a caption with up to twenty elements stacked under it (not owned).
class StaticGraphBar : public StaticGraphLabel {
 public:
  static constexpr int kMaxBarElements = 20;
  StaticGraphBar() { StaticGraphBar::ResetType(); }
  void ResetType() override;
  void Measure(platform::HDC dc) override;
  HMENU BuildPopupMenu(HMENU* menu) override;
  void PrepareControlBoxes() override {}
  virtual void ClearBarList();
  virtual StaticGraphElement* AddToBar(StaticGraphElement* element);

  StaticGraphElement* bar_list[kMaxBarElements] = {};
  int bar_count = 0;
};

// A swatch through whose pop-up menu the user changes scheme-set entries
// (and every element following them). Its style picks the group:
// 1 margin boxes, 2 plot boxes, 4 axis titles, 5 tick labels, 6 notes,
// 7 legends, 8 axis lines, any other titles.
class StaticGraphSchemeBox : public StaticGraphLabel {
 public:
  StaticGraphSchemeBox() { StaticGraphSchemeBox::ResetType(); }
  void ResetType() override;
  void Measure(platform::HDC dc) override;
  HMENU BuildPopupMenu(HMENU* menu) override;
  int PopupCommand(int number, double x, double y) override;
  virtual void CopyTemplateRefs(const StaticGraphElement& source);
  virtual void LinkSchemeEntries();
  virtual void ApplyStyle();

  // The linked scheme-set entries (or the box's own schemes): foreground,
  // background, outline, text colour, background style, line weight.
  ColorScheme* link_foreground = nullptr;
  ColorScheme* link_background = nullptr;
  ColorScheme* link_outline = nullptr;
  ColorScheme* link_text = nullptr;
  BorderStyleScheme* link_border = nullptr;
  LineWeightScheme* link_weight = nullptr;
};

// The template element whose scheme defaults a scheme setting box of the
// given style copies (built on first use, never drawn, without owner).
const StaticGraphElement& SchemeBoxTemplate(int style);
