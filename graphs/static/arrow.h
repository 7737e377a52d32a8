// Arrows and rulers of static graph pages. An arrow is a thin rotated box
// laid between its two heads; each head hangs on an element (or the
// document) at a fractional point or on that element's outline, and the
// arrow's layout follows them whenever it is measured. A ruler is a
// dimension line whose length in millimetres stands above its middle.
#pragma once

#include "graphs/static/label.h"

class StaticGraphArrow;

// One end of an arrow; style 0 draws no head there, any other a V.
class StaticGraphArrowHead : public StaticGraphElement {
 public:
  StaticGraphArrowHead() { StaticGraphArrowHead::ResetType(); }
  int FieldList(int direction, KvText text) override;
  void ResetType() override;
  int HitTest(int x, int y) override;
  int TraceOutline(platform::HDC dc, double dx, double dy) override;
  int DrawPass1(platform::HDC, double, double) override { return 1; }
  virtual void HeadSpare() {}

  StaticGraphArrow* tail_of = nullptr;
  StaticGraphArrow* tip_of = nullptr;
  std::int32_t toboundary = 0;
};

class StaticGraphArrow : public StaticGraphElement {
 public:
  StaticGraphArrow();
  int FieldList(int direction, KvText text) override;
  void ResetType() override;
  int TraceOutline(platform::HDC dc, double dx, double dy) override;
  int Element_AddDone(int result, double x0, double y0, double x1, double y1) override;
  int MoveBy(double dx, double dy) override;
  void Measure(platform::HDC dc) override;
  int DrawPass1(platform::HDC dc, double dx, double dy) override;
  int SetZoom(double a, double b) override;
  int Attach(int* count, StaticGraphElement** list, int isdyn, double size) override;
  int Edit() override { return 0; }
  HMENU BuildPopupMenu(HMENU* menu) override;
  virtual void DrawArrowLines(platform::HDC dc, double dx, double dy);

  StaticGraphArrowHead tail;
  StaticGraphArrowHead tip;
  double tail_pt[2] = {0, 0};
  double tip_pt[2] = {0, 0};
  double length = 0;  // the distance of the two ends (0: coincident, nothing drawn)

 private:
  // Tries the owner's reference points 0..7 for a head on its owner's
  // outline and keeps the one nearest (x, y); the head's origin.
  static void SnapToBoundary(StaticGraphArrowHead& head, double x, double y, double* ox,
                             double* oy);
};

class StaticGraphRuler : public StaticGraphLabel {
 public:
  StaticGraphRuler();
  int FieldList(int direction, KvText text) override;
  void ResetType() override;
  int HitTest(int x, int y) override;
  int TraceOutline(platform::HDC dc, double dx, double dy) override;
  void PrepareControlBoxes() override;
  void Measure(platform::HDC dc) override;
  int DrawPass1(platform::HDC dc, double dx, double dy) override;
  int SetZoom(double a, double b) override;
  int Edit() override;
  HMENU BuildPopupMenu(HMENU* menu) override;
  virtual void DrawRulerLines(platform::HDC dc);
  virtual void FormatRulerText();

  StaticGraphLabel dimension;  // the length, above the middle
};
