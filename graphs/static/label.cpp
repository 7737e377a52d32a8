/*
 * Measures, draws and edits the text boxes of static graph pages, serves their pop-up menus and
 * gives each kind its defaults. Drawing starts with Measure, which sets the text metrics and fits
 * the box to the text where its frame modes ask for it; after UpdateGeometry, DrawPass1 places the
 * text between the box corners. Command numbers handed out by BuildPopupMenu are decoded in
 * PopupCommand, so the two must change together. ResetType runs from base to derived kind, so
 * later assignments win. The scheme setting box holds links to scheme entries: ApplyStyle
 * refreshes them and a menu command writes through them.
 */
#include "graphs/static/label.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "graphs/static/arrow.h"
#include "graphs/static/popup_menus.h"
#include "graphs/static/rich_text.h"
#include "graphs/static/startup_objects.h"

using namespace platform;

namespace {

using static_graph::FreshMenu;
using static_graph::Separator;

// True for the modes in which Measure gives the box the size of the text. Modes 0 and 3 do so at
// each measure, 10 to 12 once, because Measure then lowers them by 10. Mode 13 is tested
// separately there, for the height.
bool Contracts(std::int32_t mode) {
  return mode == 0 || mode == 3 || mode == 10 || mode == 11 || mode == 12;
}

void LabelItem(HMENU menu, int command, const char* text, UINT flags = MF_STRING) {
  AppendMenu(menu, flags, static_cast<std::uintptr_t>(command), text);
}
}  // namespace

// ---------------------------------------------------------------- label

StaticGraphLabel::StaticGraphLabel() { StaticGraphLabel::ResetType(); }

// While a derived kind is being built this runs twice: from the label constructor, then through
// the kind's own ResetType. The base call comes first, so that the label's values replace those of
// the element.
void StaticGraphLabel::ResetType() {
  StaticGraphElement::ResetType();
  type_name = "Label";
  label = "empty string";
  text_height.index = 6;
  text_height.pickabs = text_height.base = text_height.value = 500;
  justifyh = justifyv = frameh = framev = 0;
}

// The read_ calls take no text argument but work on the current exchange, so the base field list
// has to run before them. The measured sizes (text_w, ascent and so on) are not listed, since
// Measure derives them again.
int StaticGraphLabel::FieldList(int direction, KvText text) {
  StaticGraphElement::FieldList(direction, text);
  kv_newline();
  read_i("justifyh=", &justifyh);
  read_i("justifyv=", &justifyv);
  read_i("frameh=", &frameh);
  read_i("framev=", &framev);
  kv_newline();
  // One less than the capacity: a longer text is cut to 999 characters when read.
  read_s("label=", &label, kTextCapacity - 1);
  border.FileRW(direction, "border=", text);
  kv_newline();
  weight.FileRW(direction, "borderweight=", text);
  kv_newline();
  outline_color.FileRW(direction, "outlinecolor=", text);
  kv_newline();
  background.FileRW(direction, "background=", text);
  kv_newline();
  text_height.FileRW(direction, "textheight=", text);
  kv_newline();
  text_color.FileRW(direction, "textcolor=", text);
  return 0;
}

// Works in unzoomed units and changes the frame modes as well as the sizes, so a second call can
// take another path than the first.
void StaticGraphLabel::Measure(HDC dc) {
  const double size = text_height.Update(this);
  weight.Update(this);
  RichTextMetrics m;
  DrawRichText(dc, dc, 0, 0, size, "", label.c_str(), &m, 0, alpha);
  text_h = m.height;
  text_w = m.width + 2 * m.half_leading;
  ascent = m.ascent;
  descent = m.descent;
  margin = m.half_leading;
  // A one-time mode must act before it is lowered: with frameh 12 the width becomes text_w, then
  // the mode becomes 2 and later measures keep that width.
  if (Contracts(frameh)) width = text_w;
  if (Contracts(framev) || framev == 13) height = text_h;
  if (frameh >= 10 && frameh <= 19) frameh -= 10;
  if (framev >= 10 && framev <= 19) framev -= 10;
  // An empty label has no extent, though its box keeps its width and height. Otherwise the extent
  // covers the text even where it is larger than a box of fixed size.
  if (label.empty()) {
    extent_w = extent_h = 0;
  } else {
    extent_w = std::max(width, text_w);
    extent_h = std::max(height, text_h);
  }
}

// CreateCompatibleDC(nullptr) gives a memory context matching the screen, which must be released
// with DeleteDC.
void StaticGraphLabel::MeasureWithoutDevice() {
  HDC dc = CreateCompatibleDC(nullptr);
  Measure(dc);
  DeleteDC(dc);
}

int StaticGraphLabel::DrawPass1(HDC dc, double dx, double dy) {
  // Measuring comes before the visibility test, so a hidden label still has current sizes. The
  // geometry is updated after it because the box may just have changed size.
  Measure(dc);
  UpdateGeometry();
  if (visible == 0) return 1;
  DrawBackground(dc, dx, dy);
  // u and v are the fractions of the box width and height at which the text starts, v counted from
  // the bottom up to the baseline. With height 1000, text_h 500 and descent 100, v is about 0.1
  // for bottom, 0.35 for centre and 0.6 for top. The 0.1 in each divisor avoids dividing by zero
  // for a box without size.
  double u = 0, v = descent / (std::fabs(height) + 0.1);
  if (justifyh == 1) u = (width - text_w) * 0.5 / (std::fabs(width) + 0.1);
  if (justifyh == 2) u = (width - text_w) / (std::fabs(width) + 0.1);
  if (justifyv == 1) v = ((height - text_h) * 0.5 + descent) / (std::fabs(height) + 0.1);
  if (justifyv == 2) v = (height - text_h + descent) / (std::fabs(height) + 0.1);
  // Interpolates between the corners 1 (bottom left), 3 (top left), 5 (top right) and 7 (bottom
  // right), so the text start follows the box wherever its corners lie. Sizes enter only as
  // ratios, so zoom has to be applied to the text height alone, below.
  const double x = v * ((1 - u) * px[3] + u * px[5]) + (1 - v) * ((1 - u) * px[1] + u * px[7]);
  const double y = v * ((1 - u) * py[3] + u * py[5]) + (1 - v) * ((1 - u) * py[1] + u * py[7]);
  if (no_draw) return 1;
  SetTextColor(dc, text_color.Update(this));
  DrawRichText(dc, dc, x + dx, y + dy, zoomy * text_height.Update(this), "", label.c_str(), nullptr,
               1, alpha);
  return 1;
}

// In frame mode 3 a change of box size becomes a change of text height. This has to happen here,
// because the next Measure fits the box to the text again and the dragged size would be lost.
int StaticGraphLabel::MoveBy(double dx, double dy) {
  const int r = StaticGraphElement::MoveBy(dx, dy);
  if ((frameh == 3 || framev == 3) && !label.empty()) {
    const double old_w = width, old_h = height;
    // Measures the text at 100 percent as the yardstick. If the box was dragged to 3000 and the
    // text measures 1500 wide, fw is 200 and the text height doubles. With both frames in mode 3
    // the smaller factor wins, so that the text fits both ways.
    text_height.index = 1;
    text_height.pickrel = 100;
    MeasureWithoutDevice();
    if (width == 0 || height == 0) return r;
    const double fh = old_h / height * 100, fw = old_w / width * 100;
    if (frameh == 3 && framev == 3)
      text_height.pickrel = std::min(fw, fh);
    else
      text_height.pickrel = frameh == 3 ? fw : fh;
    ShiftAnchor(0, 0);
  }
  return r;
}

// Decides which of the nine reference points show a square or a circle box. Odd numbers are
// corners, even ones up to 6 edge middles, 8 the centre. Later steps only switch squares off, and
// the last loop settles what remains.
void StaticGraphLabel::PrepareControlBoxes() {
  for (int i = 0; i < 9; ++i) {
    square_box[i] = i < 8 ? 1 : 0;
    circle_box[i] = (i == 1 || i == 3 || i == 5 || i == 7) ? 1 : 0;
  }
  // Wraps round the eight outer points, so that neighbours of the anchor can be given as a + k:
  // for a = 1, k = -2 gives 7.
  auto off = [this](int i) { square_box[((i % 8) + 8) % 8] = 0; };
  const int a = anchor;
  // A corner anchor loses the two points on either side of it. Anchor 3 (top left) switches off 1,
  // 2, 4 and 5, leaving the far edges 0 and 6 and the opposite corner 7.
  if (a == 1 || a == 3 || a == 5 || a == 7) {
    for (int k : {-2, -1, 1, 2}) off(a + k);
  } else if (a == 0 || a == 2 || a == 4 || a == 6) {
    off(a - 1);
    off(a + 1);
  } else if (a == 8) {
    off(1);
    off(5);
  }
  // A contracting or fixed height leaves only the side points 2 and 6, which change the width;
  // likewise a contracting or fixed width leaves only 0 and 4. If both apply, no square is left.
  if (framev == 0 || framev == 2)
    for (int i : {0, 1, 3, 4, 5, 7}) off(i);
  if (frameh == 0 || frameh == 2)
    for (int i : {1, 2, 3, 5, 6, 7}) off(i);
  if (frameh == 3 && framev == 3)
    for (int i : {1, 3, 5, 7}) off(i);
  // The anchor itself shows neither box, and a square takes precedence over a circle, so circles
  // remain just at corners without a square.
  for (int i = 0; i < 9; ++i) {
    if (i == a) {
      square_box[i] = circle_box[i] = 0;
    } else if (square_box[i]) {
      circle_box[i] = 0;
    }
  }
}

// Left and top give 3, right and bottom give 7, centre both ways gives 8. A justification outside
// 0 to 2 keeps the present anchor.
int StaticGraphLabel::JustifyToAnchor() const {
  static constexpr int kAnchors[3][3] = {{1, 2, 3}, {0, 8, 4}, {7, 6, 5}};  // [justifyh][justifyv]
  if (justifyh < 0 || justifyh > 2 || justifyv < 0 || justifyv > 2) return anchor;
  return kAnchors[justifyh][justifyv];
}

// The offset from the old to the new reference point is added to the anchor position, divided by
// the zoom because anchorx and anchory are unzoomed. The offset must be taken while the old anchor
// is still set. A number outside 0 to 8 changes nothing.
void StaticGraphLabel::ChangeAnchor(int a) {
  if (a < 0 || a > 8) return;
  UpdateGeometry();
  double rx, ry;
  RefPointRel(a, &rx, &ry);
  anchorx += rx / zoomx;
  anchory += ry / zoomy;
  // A floating label keeps its place as a fraction of the owner, so the offset just added is
  // folded into refx and refy.
  if (refpt == -2) ReanchorFloating();
  anchor = a;
  UpdateGeometry();
}

// Without an owner there is nothing to take a fraction of, and the offsets stay as they are.
void StaticGraphLabel::ReanchorFloating() {
  StaticGraphElement* o = owner_element();
  if (o == nullptr) return;
  double ox, oy;
  GetOrigin(&ox, &oy);
  o->AbsToFrac(&refx, &refy, ox, oy);
  anchorx = anchory = 0;
}

int StaticGraphLabel::Edit() {
  AskText("New Text:", &label, kTextCapacity);
  return 1;
}

// Submenus attached with MF_POPUP belong to the menu they are attached to and are destroyed with
// it. Numbers that PopupCommand does not handle here, such as 2000, 2001 and 2005, go on to the
// element's version.
HMENU StaticGraphLabel::BuildPopupMenu(HMENU* menu) {
  HMENU m = FreshMenu(menu);
  const std::string edit = "&Edit " + type_name;
  LabelItem(m, 2000, edit.c_str());
  const bool has_owner = owner_element() != nullptr;
  LabelItem(m, 2001, "Edit &Owner", has_owner ? MF_STRING : MF_GRAYED);
  Separator(m);
  MenuTextHeight(m);
  MenuTextColor(m);
  Separator(m);
  MenuBackgroundStyle(m);
  MenuBackgroundColor(m);
  MenuOutlineColor(m);
  MenuOutlineWidth(m);
  Separator(m);
  if (floating_allowed) {
    UINT flags = has_owner ? MF_STRING : MF_GRAYED;
    if (has_owner && refpt == -2) flags |= MF_CHECKED;
    LabelItem(m, 3015, "Floating Anchor Position", flags);
  }
  HMENU h = CreatePopupMenu();
  LabelItem(h, 3000, "&left");
  LabelItem(h, 3001, "&center");
  LabelItem(h, 3002, "&right");
  if (justifyh >= 0 && justifyh <= 2)
    CheckMenuItem(h, static_cast<UINT>(3000 + justifyh), MF_CHECKED);
  AppendMenu(m, MF_POPUP, reinterpret_cast<std::uintptr_t>(h), "&Horiz. Justify");
  HMENU v = CreatePopupMenu();
  LabelItem(v, 3005, "&bottom");
  LabelItem(v, 3004, "&center");
  LabelItem(v, 3003, "&top");
  // Vertical numbers run against justifyv: bottom (0) is 3005 and top (2) is 3003. PopupCommand
  // undoes this with the same subtraction.
  if (justifyv >= 0 && justifyv <= 2)
    CheckMenuItem(v, static_cast<UINT>(3005 - justifyv), MF_CHECKED);
  AppendMenu(m, MF_POPUP, reinterpret_cast<std::uintptr_t>(v), "&Vert. Justify");
  Separator(m);
  auto frame_menu = [&](const char* title, int first, std::int32_t mode) {
    HMENU f = CreatePopupMenu();
    LabelItem(f, first, "&contracting");
    LabelItem(f, first + 1, "&adjustable");
    LabelItem(f, first + 2, "&fixed");
    LabelItem(f, first + 3, "&sets text height");
    // The one-time modes 11 and 12 are shown as the mode they turn into. Modes without an entry,
    // such as 10 and 13, leave the submenu without a check mark.
    int checked = -1;
    if (mode == 0) checked = 0;
    if (mode == 1 || mode == 11) checked = 1;
    if (mode == 2 || mode == 12) checked = 2;
    if (mode == 3) checked = 3;
    if (checked >= 0) CheckMenuItem(f, static_cast<UINT>(first + checked), MF_CHECKED);
    AppendMenu(m, MF_POPUP, reinterpret_cast<std::uintptr_t>(f), title);
  };
  frame_menu("&Horiz. Frame", 3007, frameh);
  frame_menu("&Vert. Frame", 3011, framev);
  Separator(m);
  LabelItem(m, 2003, "add annotation");
  LabelItem(m, 2004, "add box");
  LabelItem(m, 2006, "add line");
  LabelItem(m, 2007, "add arrow1");
  LabelItem(m, 2008, "add arrow2");
  if (user) LabelItem(m, 2005, "delete");
  return m;
}

// Handles justification, frame modes, floating and the "add" commands, and passes other numbers to
// the element. Frame changes only store the mode; the box follows at the next Measure.
int StaticGraphLabel::PopupCommand(int number, double x, double y) {
  if (number >= 3000 && number <= 3002) {
    justifyh = number - 3000;
    // The anchor moves to the justified side, so a box that later follows its text grows away from
    // that side: right with top gives anchor 5, and the box extends left and down.
    ChangeAnchor(JustifyToAnchor());
    return 1;
  }
  if (number >= 3003 && number <= 3005) {
    justifyv = 3005 - number;
    ChangeAnchor(JustifyToAnchor());
    return 1;
  }
  if (number >= 3007 && number <= 3010) {
    frameh = number - 3007;
    return 1;
  }
  if (number >= 3011 && number <= 3014) {
    framev = number - 3011;
    return 1;
  }
  // The place is stored as an owner fraction with zero offsets before the mode flips, in either
  // direction.
  if (number == 3015) {
    UpdateGeometry();
    ReanchorFloating();
    refpt = refpt == -2 ? -1 : -2;
    return 1;
  }
  if (number != 2003 && number != 2004 && number != 2006 && number != 2007 && number != 2008)
    return StaticGraphElement::PopupCommand(number, x, y);

  StaticGraphElement* doc = GetDocument();
  if (doc == nullptr) return 1;
  // An annotation is attached to the document at once, while a box or line is handed over as
  // pending. In both cases a refused note is still held here and must be deleted.
  if (number == 2003 || number == 2004 || number == 2006) {
    StaticGraphNote* note = new (std::nothrow) StaticGraphNote;
    if (note == nullptr) {
      ShowError(number == 2003 ? "Unable to allocate memeory to add annotation"
                               : "Unable to allocate memeory to add box",
                0, nullptr);
      return 1;
    }
    if (number == 2003 && !doc->StaticGraphDoc_AttachDynamic(note)) {
      delete note;
      return 1;
    }
    note->label.clear();
    note->anchorx = note->anchory = 0;
    note->candrag = 1;
    note->user = 1;
    note->owner = this;
    // Anchor 3 agrees with left and top justification, so the top left corner lies at the point
    // (x, y), stored as a fraction of this label.
    note->anchor = 3;
    note->justifyh = 0;
    note->justifyv = 2;
    note->refpt = -2;
    AbsToFrac(&note->refx, &note->refy, x, y);
    if (number == 2003) {
      note->Edit();
      return 1;
    }
    note->Edit();
    // Adjustable both ways, so the box keeps its own size instead of following the text.
    note->frameh = note->framev = 1;
    if (!doc->StaticGraphDoc_SetPending(note, number == 2004 ? 0 : 1)) delete note;
    return 2;
  }
  StaticGraphArrow* arrow = new (std::nothrow) StaticGraphArrow;
  if (arrow == nullptr) {
    ShowError(number == 2007 ? "Unable to allocate memeory to add arrow1"
                             : "Unable to allocate memeory to add arrow2",
              0, nullptr);
    return 1;
  }
  arrow->owner = this;
  StaticGraphArrowHead& tail = arrow->tail;
  StaticGraphArrowHead& tip = arrow->tip;
  // The first arrow kind has both ends on the document; the second starts at this label, with its
  // tail going to the boundary. The return value 2 or 3 tells the caller which was made, also when
  // the document refused it.
  if (number == 2007) {
    tail.owner = doc;
    tail.refx = tail.refy = 0;
    tail.toboundary = 0;
    tail.style = 1;
  } else {
    tail.owner = this;
    tail.toboundary = 1;
    tail.style = 0;
  }
  tail.refpt = -2;
  tip.owner = doc;
  tip.refpt = -2;
  tip.refx = tip.refy = 0.5;
  tip.toboundary = 0;
  tip.style = 1;
  arrow->candrag = 1;
  arrow->user = 1;
  if (!doc->StaticGraphDoc_SetPending(arrow, 1)) delete arrow;
  return number == 2007 ? 2 : 3;
}

// ---------------------------------------------------------------- plain kinds

namespace {

// The references of a plain kind: text, background, outline colour,
// background style, line weight.
void SetRefs(StaticGraphElement& e, std::int32_t text, std::int32_t background,
             std::int32_t outline, std::int32_t border, std::int32_t weight) {
  e.text_color.SetRef(text);
  e.background.SetRef(background);
  e.outline_color.SetRef(outline);
  e.border.SetRef(border);
  e.weight.SetRef(weight);
}

}  // namespace

// The plain kinds differ from a label mainly in the scheme entries they refer to. The base call
// must come first, as it sets type_name and the references again.
void StaticGraphTitle::ResetType() {
  StaticGraphLabel::ResetType();
  type_name = "Title";
  SetRefs(*this, -9994, -9992, -9993, -9998, -9998);
}

void StaticGraphAxisTitle::ResetType() {
  StaticGraphLabel::ResetType();
  type_name = "Axis Title";
  SetRefs(*this, -9982, -9980, -9981, -9994, -9993);
}

void StaticGraphTickLabel::ResetType() {
  StaticGraphLabel::ResetType();
  type_name = "Tick Label";
  SetRefs(*this, -9979, -9977, -9978, -9993, -9992);
}

void StaticGraphMarginBox::ResetType() {
  StaticGraphLabel::ResetType();
  type_name = "Margin Box";
  SetRefs(*this, -8995, -8996, -8994, -9997, -9997);
  // The text height also follows a reference here, which SetRefs does not cover.
  text_height.index = 9;
  text_height.def = -8999;
  text_height.pickabs = text_height.base = text_height.value = 100;
}

void StaticGraphPlotBox::ResetType() {
  StaticGraphLabel::ResetType();
  type_name = "Plot Box";
  SetRefs(*this, -9988, -9986, -9987, -9996, -9996);
}

void StaticGraphNote::ResetType() {
  StaticGraphLabel::ResetType();
  type_name = "Note";
  SetRefs(*this, -8995, -8996, -8994, -9995, -9995);
  refpt = -2;
  refx = refy = 0.5;
  // Replaces the label's defaults: centred text whose height scales with the box width (mode 3),
  // while the box height follows the text.
  justifyh = justifyv = 1;
  frameh = 3;
  framev = 0;
  candrag = 1;
  text_height.pickabs = text_height.base = text_height.value = 400;
}

void StaticGraphScaleBox::ResetType() {
  StaticGraphElement::ResetType();
  type_name = "Scale Box";
}

// ---------------------------------------------------------------- button

void StaticGraphButton::ResetType() {
  // The boxes cleared here stay off, because the button's PrepareControlBoxes does nothing.
  StaticGraphLabel::ResetType();
  action = 0;
  canprint = 0;
  border.index = border.def = border.base = 3;
  outline_color.index = 3;
  background.index = 4;
  text_color.index = 2;
  for (int i = 0; i < 9; ++i) square_box[i] = circle_box[i] = 0;
  type_name = "Button";
}

// Options are set before the owner acts, since they select the variant: 1 and 11 both print, 3 and
// 13 both copy, differing in the value of option 1. Without an owner the options still change, but
// nothing is printed, copied or zoomed. Zooming and the toggle return 1, the rest 0.
int StaticGraphButton::DoubleClick(HDC) {
  StaticGraphElement* o = owner_element();
  switch (action) {
    case 1:
      SetOption(1, 0, 0);
      if (o) o->Print();
      return 0;
    case 2:
      if (o) o->CopyOld(0, 0);
      return 0;
    case 3:
      SetOption(1, 0, 0);
      if (o) o->CopyEnhanced(0, 0);
      return 0;
    case 4:
      // 1.25 and 0.8 are reciprocal, so zooming in and then out restores the scale.
      if (o) o->ZoomAllBy(1.25, 1.25);
      return 1;
    case 5:
      if (o) o->ZoomAllBy(0.8, 0.8);
      return 1;
    case 7:
      // The caption is the state of this toggle: a text containing "Zoom" switches option 7 on,
      // any other text switches it off. Rewording either caption must keep this test working.
      if (label.find("Zoom") != std::string::npos) {
        SetOption(7, 1, 0);
        label = "wysiwyg";
      } else {
        SetOption(7, 0, 0);
        label = "Zoom";
      }
      return 1;
    case 11:
      SetOption(1, 1, 0);
      if (o) o->Print();
      return 0;
    case 13:
      SetOption(1, 1, 0);
      if (o) o->CopyEnhanced(0, 0);
      return 0;
    default: return 0;
  }
}

HMENU StaticGraphButton::BuildPopupMenu(HMENU* menu) {
  // Drops a menu left from an earlier call and clears the caller's handle, so that it cannot be
  // used after destruction. IsMenu skips a handle that is already gone.
  if (menu != nullptr) {
    if (*menu != nullptr && IsMenu(*menu)) DestroyMenu(*menu);
    *menu = nullptr;
  }
  return nullptr;
}

// ---------------------------------------------------------------- bar

void StaticGraphBar::ResetType() {
  StaticGraphLabel::ResetType();
  width = height = 1000;
  refpt = 5;
  anchor = 3;
  style = 1;
  canselect = 1;
  candrag = 1;
  canprint = 0;
  justifyh = 0;
  justifyv = 2;
  frameh = framev = 2;
  text_height.pickabs = text_height.base = text_height.value = 400;
  border.index = border.def = border.base = 3;
  weight.index = weight.def = 20;
  weight.pickabs = weight.base = weight.value = 75;
  weight.pickrel = 100;
  text_color.index = outline_color.index = 2;
  background.index = 4;
  label = " Bar Title: ";
  type_name = "Bar";
  // Comes with every reset: elements added before it are dropped from the list but not deleted, as
  // the bar does not own them.
  ClearBarList();
}

void StaticGraphBar::ClearBarList() {
  std::fill(std::begin(bar_list), std::end(bar_list), nullptr);
  bar_count = 0;
}

// Returns the element even if the bar is full, in which case it is left unchanged; bar_count tells
// whether it was added. The position set here is provisional, as Measure assigns both coordinates.
StaticGraphElement* StaticGraphBar::AddToBar(StaticGraphElement* element) {
  if (element == nullptr || bar_count >= kMaxBarElements) return element;
  bar_list[bar_count++] = element;
  element->anchorx = 25;
  element->anchory = 20;  // below the caption: y grows downwards
  element->owner = this;
  element->anchor = 3;
  element->refpt = 3;
  return element;
}

void StaticGraphBar::Measure(HDC dc) {
  StaticGraphLabel::Measure(dc);
  // Starts again from the caption size at each measure; otherwise the additions below would pile
  // up from call to call.
  width = text_w;
  height = text_h;
  if (bar_count == 0) return;
  double c = 250;
  for (int i = 0; i < bar_count; ++i) {
    StaticGraphElement* e = bar_list[i];
    // The element is measured without an owner, so that its sizes do not depend on the bar, whose
    // own size is still growing. The owner must be put back before the next element.
    e->owner = nullptr;
    e->Measure(dc);
    const double w = std::trunc(e->weight.Update(e));
    width = std::max(width, e->width + w);
    c = std::max(c, w + 250);
    // With a caption 400 high and two elements 500 high with outlines of 10, the first stands at
    // 400 + 100 + 10 = 510 and the height becomes 930; the second stands at 1040. That leaves 10
    // between their outlines.
    e->anchory = height + 100 + w;  // the column grows downwards
    height += e->height + 2 * w + 10;
    e->owner = this;
  }
  height += 200;
  width += c + 200;
  // A second pass, because the common left edge depends on the widest outline, known only after
  // the first.
  for (int i = 0; i < bar_count; ++i) bar_list[i]->anchorx = c;
}

HMENU StaticGraphBar::BuildPopupMenu(HMENU*) { return nullptr; }

// ---------------------------------------------------------------- scheme setting box

const StaticGraphElement& SchemeBoxTemplate(int style) {
  // The local templates are built only if there are no startup objects. None of them is a scheme
  // setting box, so building them does not lead back here through ApplyStyle.
  if (const StaticGraphObjects* objects = StaticGraphObjects::Current())
    return objects->Template(style);
  static const StaticGraphMarginBox margin_box;
  static const StaticGraphPlotBox plot_box;
  static const StaticGraphTitle title;
  static const StaticGraphAxisTitle axis_title;
  static const StaticGraphTickLabel tick_label;
  static const StaticGraphNote note;
  // The legend's references (line weight, text, background, outline).
  static const StaticGraphLabel& legend = []() -> const StaticGraphLabel& {
    static StaticGraphLabel l;
    l.weight.SetRef(-9994);
    l.text_color.SetRef(-9973);
    l.background.SetRef(-9971);
    l.outline_color.SetRef(-9972);
    return l;
  }();
  switch (style) {
    case 1: return margin_box;
    case 2: return plot_box;
    case 4: return axis_title;
    case 5: return tick_label;
    case 6: return note;
    case 7: return legend;
    default: return title;
  }
}

void StaticGraphSchemeBox::ResetType() {
  StaticGraphLabel::ResetType();
  // The style must be set before ApplyStyle, which chooses the caption and the references by it.
  style = 1;
  ApplyStyle();
  refpt = 1;
  justifyh = justifyv = 1;
  anchor = 3;
  frameh = 3;
  framev = 0;
  canselect = candrag = canprint = 0;
  text_height.pickabs = text_height.base = text_height.value = 500;
  type_name = "Scheme Setting Box";
}

// Takes the template's def values rather than its current index, so a choice made on the template
// itself does not carry over.
void StaticGraphSchemeBox::CopyTemplateRefs(const StaticGraphElement& t) {
  text_color.SetRef(t.text_color.def);
  outline_color.SetRef(t.outline_color.def);
  background.SetRef(t.background.def);
  foreground.SetRef(t.foreground.def);
  border.SetRef(t.border.def);
  weight.SetRef(t.weight.def);
}

// Finds the entry behind each scheme and copies its index into the box, so the menu shows the
// entry's present choice. The links are used at once, so TableEntry must return an entry of the
// matching scheme type, not null.
void StaticGraphSchemeBox::LinkSchemeEntries() {
  SchemeSet* set = GetSchemeSet();
  auto link_colour = [set](ColorScheme& s) -> ColorScheme* {
    s.Update();
    return static_cast<ColorScheme*>(s.TableEntry(set));
  };
  link_foreground = link_colour(foreground);
  link_background = link_colour(background);
  link_outline = link_colour(outline_color);
  link_text = link_colour(text_color);
  link_border = static_cast<BorderStyleScheme*>(border.TableEntry(set));
  link_weight = static_cast<LineWeightScheme*>(weight.TableEntry(set));
  foreground.index = link_foreground->index;
  background.index = link_background->index;
  outline_color.index = link_outline->index;
  text_color.index = link_text->index;
  border.index = link_border->index;
  weight.index = link_weight->index;
}

void StaticGraphSchemeBox::ApplyStyle() {
  static const char* const kCaptions[9] = {"Titles", "Margin Box",  "Plot Box",
                                           "Titles", "Axis Titles", "Tick Labels",
                                           "Notes",  "Legend Box",  "Axis Lines"};
  label = style >= 0 && style <= 8 ? kCaptions[style] : "Titles";
  if (style != 8) {
    CopyTemplateRefs(SchemeBoxTemplate(style));
  } else {
    // Axis lines have just a colour and a width. The non-negative def values keep the other items
    // out of the pop-up menu, which offers a scheme only if its def is below -1.
    background.def = 0;
    text_color.index = text_color.def = 0;
    outline_color.index = outline_color.def = 0;
    foreground.SetRef(-9976);
    border.index = border.def = 1;
    weight.SetRef(-9991);
  }
  LinkSchemeEntries();
  if (style == 8) {
    // The caption and outline take the line colour, so the swatch shows it. This must follow the
    // linking, which sets the foreground index.
    const std::uint32_t c = foreground.Update(this);
    for (ColorScheme* s : {&text_color, &outline_color}) s->pick = s->base = s->value = c;
  }
}

void StaticGraphSchemeBox::Measure(HDC dc) {
  // Refreshes the box at each measure, so changes to the entries made elsewhere appear here; it
  // also sets the caption again.
  ApplyStyle();
  StaticGraphLabel::Measure(dc);
}

HMENU StaticGraphSchemeBox::BuildPopupMenu(HMENU* menu) {
  HMENU m = FreshMenu(menu);
  if (text_color.def < -1) {
    MenuTextHeight(m);
    MenuTextColor(m);
    Separator(m);
  }
  if (foreground.def < -1) {
    MenuForegroundColor(m);
    Separator(m);
  }
  if (border.def < -1) MenuBackgroundStyle(m);
  if (background.def < -1) MenuBackgroundColor(m);
  if (outline_color.def < -1) MenuOutlineColor(m);
  if (weight.def < -1) {
    if (weight.def == -9991)
      MenuAxisLineWidth(m);
    else
      MenuOutlineWidth(m);
  }
  return m;
}

int StaticGraphSchemeBox::PopupCommand(int number, double x, double y) {
  ApplyStyle();  // the links to the entries as they are now
  // Skips the label's version on purpose of effect: justification, frame and "add" commands are
  // not handled for this box.
  const int r = StaticGraphElement::PopupCommand(number, x, y);
  // The choice lands in the box's own schemes first and is then written through the links, which
  // is how it reaches the elements following those entries. ApplyStyle afterwards rebuilds the box
  // from the changed entries.
  link_foreground->index = foreground.index;
  link_background->index = background.index;
  link_outline->index = outline_color.index;
  link_text->index = text_color.index;
  link_border->index = border.index;
  link_weight->index = weight.index;
  link_weight->pickabs = weight.pickabs;
  link_weight->pickrel = weight.pickrel;
  ApplyStyle();
  return r;
}
