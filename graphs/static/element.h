// The element base of static graph pages. Every visible thing on a page
// (titles, labels, boxes, notes, buttons, arrows, rulers, axes, legends and
// the document itself) is an element: a box of width x height hundredths of
// a millimetre ("units"), rotated by alpha degrees (clockwise on the y-down
// page) about its bottom centre, hung on its owner. Nine reference points
// address the box:
//
//     3 --- 4 --- 5
//     |           |
//     2     8     6        fractional (u, v): u 0 left .. 1 right,
//     |           |                           v 0 bottom .. 1 top
//     1 --- 0 --- 7
//
// The element's point `anchor` sits at its origin: the owner's reference
// point `refpt` (0..8), the owner's fractional point (refx, refy) (refpt -1,
// or -2 for a floating anchor that moves rewrite), or the page origin
// (refpt below -98), plus the zoomed anchor offset. Requests that belong to
// the document (messages, printing, copying, zoom of all, options) travel up
// the owner chain; an element without owner swallows them.
//
// Element ids are unique 32-bit numbers from a counter (written in
// hexadecimal), so that an owner can be named in the key=value text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "graphs/static/key_value.h"
#include "graphs/static/pen_guard.h"
#include "graphs/static/schemes.h"
#include "platform/draw/gdi.h"
#include "platform/menu.h"

class StaticGraphElement : public StaticGraphObject {
 public:
  static constexpr int kMaxElements = 1000;

  StaticGraphElement();
  ~StaticGraphElement() override;
  StaticGraphElement(const StaticGraphElement&) = delete;
  StaticGraphElement& operator=(const StaticGraphElement&) = delete;

  // The owner as an element (null for none).
  StaticGraphElement* owner_element() const;
  void SetOwner(StaticGraphElement* element) { owner = element; }

  // ---- the element's operations, in their order
  int ShowInfo(const char* text, int system_modal, const char* title) override;
  int ShowError(const char* text, int system_modal, const char* title) override;
  int FieldList(int direction, KvText text) override;
  virtual void ResetType();
  virtual double AskNumber(const char* prompt, double value);
  virtual int AskText(const char* prompt, std::string* text, int capacity);
  virtual void RefPointRel(int i, double* x, double* y);
  virtual void GetOrigin(double* x, double* y);
  virtual void RefPointAbs(int i, double* x, double* y);
  virtual void UpdateBasePoint();
  virtual void FracToRel(double u, double v, double* x, double* y);
  virtual void FracToAbs(double u, double v, double* x, double* y);
  virtual void AbsToFrac(double* u, double* v, double x, double y);
  virtual SchemeSet* GetSchemeSet();
  virtual StaticGraphElement* GetDocument();
  virtual int HitTest(int x, int y);
  virtual void UpdateGeometry();
  virtual int DrawOutlineBand(platform::HDC dc, double dx, double dy);
  virtual int ShowOutlineBand(platform::HDC dc, double dx, double dy);
  virtual int HideOutlineBand(platform::HDC dc, double dx, double dy);
  virtual int DrawDotBand(platform::HDC dc, double dx, double dy);
  virtual int ShowDotBand(platform::HDC dc, double dx, double dy);
  virtual int HideDotBand(platform::HDC dc, double dx, double dy);
  virtual int TraceOutline(platform::HDC dc, double dx, double dy);
  virtual StaticGraphElement* GetControlBox(int i);
  virtual void PrepareControlBoxes() {}
  virtual void DrawBackground(platform::HDC dc, double dx, double dy);
  virtual void StrokeShape(platform::HDC dc, const double* xs, const double* ys, double dx,
                           double dy);
  virtual void FillShape(platform::HDC dc, const double* xs, const double* ys, double dx,
                         double dy);
  virtual void StrokeOwnShape(platform::HDC dc, double dx, double dy);
  virtual void FillOwnShape(platform::HDC dc, double dx, double dy);
  virtual int Element_AddDone(int result, double x0, double y0, double x1, double y1);
  virtual int MoveBy(double dx, double dy);
  virtual int ShiftAnchor(double dx, double dy);
  virtual void SetAngle(double a);
  virtual void ScaleSizeBy(double a, double b);
  virtual void SetSize(double w, double h);
  virtual void ResizeDelta(int k, double x1, double y1, double x0, double y0, double* dw,
                           double* dh);
  virtual int Deselect(platform::HDC dc);
  virtual int Select(platform::HDC dc);
  virtual void Measure(platform::HDC dc);
  virtual int DrawPass1(platform::HDC dc, double dx, double dy);
  virtual int DrawPass2(platform::HDC, double, double) { return 1; }
  virtual int DrawPass3(platform::HDC, double, double) { return 1; }
  virtual int ZoomBy(double a, double b);
  virtual int SetZoom(double a, double b);
  virtual int SetRefSize(double x);
  virtual int Attach(int* count, StaticGraphElement** list, int isdyn, double size);
  virtual int DoubleClick(platform::HDC dc);
  virtual int ResolveOwner(int count, StaticGraphElement* const* list);
  virtual void ResetBounds();
  virtual int Print();
  virtual int CopyOld(int a, int b);
  virtual int CopyEnhanced(int a, int b);
  virtual int ZoomAllBy(double a, double b);
  virtual int SetZoomAll(double a, double b);
  virtual int Edit();
  virtual int EditOwner();
  virtual int SetOption(int type, int value, double x);
  virtual int IsShown();
  virtual int SetRefSizeAll(double x);
  virtual double GetRefSize();
  virtual HMENU BuildPopupMenu(HMENU* menu);
  virtual int PopupCommand(int number, double x, double y);
  virtual int MenuOutlineColor(HMENU menu);
  virtual int MenuForegroundColor(HMENU menu);
  virtual int MenuBackgroundColor(HMENU menu);
  virtual int MenuTextColor(HMENU menu);
  virtual int MenuBackgroundStyle(HMENU menu);
  virtual int MenuOutlineWidth(HMENU menu);
  virtual int MenuArrowLineWidth(HMENU menu);
  virtual int MenuAxisLineWidth(HMENU menu);
  virtual int MenuTextHeight(HMENU menu);

  // The document's own operations that element commands call (answered by
  // the document at the top of the owner chain; an element that is no
  // document does nothing and answers 0): attaching an element added at run
  // time, detaching (and deleting a run-time) element, and keeping an
  // element the user is still to place with its placement mode.
  // Attaches an element added at run time (owning it): 1, or 0 refused.
  virtual int StaticGraphDoc_AttachDynamic(StaticGraphElement*) { return 0; }
  virtual int StaticGraphDoc_DetachElement(StaticGraphElement*) { return 0; }
  // Takes the element (owning it) and answers 1; 0 leaves it to the caller.
  virtual int StaticGraphDoc_SetPending(StaticGraphElement*, int /*placement_mode*/) { return 0; }

  SchemeSet* GoverningSchemeSet() override { return GetSchemeSet(); }
  // The sub-menu a property appends (shared by the Menu operations).
  int AppendPropertyMenu(HMENU menu, const std::string& text, HMENU sub);
  // Copies the settings a control box takes over.
  void CopySettingsTo(StaticGraphElement& box) const;

  // ---- the record
  std::uint32_t id;
  std::string type_name = "?";
  double alpha = 0;
  double width = 20000, height = 10000;
  std::int32_t anchor = 0;
  std::int32_t refpt = -99;
  double refx = 0.5, refy = 0.5;
  std::int32_t style = 0;
  std::int32_t visible = 1;
  std::int32_t enabled = 1;
  std::int32_t canprint = 1;
  std::int32_t canselect = 1;
  std::int32_t canpop = 1;
  std::int32_t candrag = 0;
  std::int32_t canopen = 0;
  std::int32_t user = 0;
  ColorScheme foreground{0x0264FF64};
  ColorScheme alternate{0x02FF9696};
  ColorScheme background{0x02FFFFFF};
  ColorScheme outline_color{0x0214C814};
  ColorScheme text_color{0x02000000};
  BorderStyleScheme border;
  LineWeightScheme weight;
  LineLengthScheme text_height;
  std::int32_t isdyn = 0;
  double angle_cache[3] = {0, 0, 1};  // alpha, its sine, its cosine
  double px[9] = {}, py[9] = {};      // the absolute reference points
  double basex = 0, basey = 0;
  double anchorx = 0, anchory = 0;
  double extent_w = 0, extent_h = 0;
  double overhang[4] = {};
  std::int32_t bounds[4] = {};
  PenBrushSelection tools;
  std::uint32_t band_colour = 0x02969696;
  double min_width = 200, min_height = 200;
  std::int32_t floating_allowed = 1;
  std::int32_t selected = 0;
  std::int32_t no_draw = 0;
  double ref_size = 10000;
  std::int32_t square_box[9] = {};
  std::int32_t circle_box[9] = {};
  std::array<std::unique_ptr<StaticGraphElement>, 9> control_boxes;
  double zoomx = 1, zoomy = 1;
  std::int32_t band_shown = 0;
  std::int32_t circular = 0;
  std::int32_t square = 0;
  std::int32_t filled_circle = 0;
  std::uint32_t loaded_owner_id = 0;  // the owner's id as read, until ResolveOwner

  // A fresh unique id.
  static std::uint32_t NextId();

 protected:
  int DrawBand(platform::HDC dc, int rop, int pen_style, double dx, double dy);
  int SetBandShown(platform::HDC dc, double dx, double dy, bool show,
                   int (StaticGraphElement::*draw)(platform::HDC, double, double));
  // The point relative to point 0 for the current box (no anchor).
  void RelToPoint0(int i, double* x, double* y);
  // The box size after zoom, squared when circular or square.
  void BoxSize(double* w, double* h) const;
  // A circle about point 8 through the outline (ellipse or two arcs).
  void CircleAbout8(platform::HDC dc, double dx, double dy, bool filled) const;
  void Polyline(platform::HDC dc, std::initializer_list<int> points, double dx, double dy) const;
  void Line(platform::HDC dc, double x0, double y0, double x1, double y1) const;
  std::uint32_t ResolvedColour(ColorScheme& scheme) { return scheme.Update(this); }
};
