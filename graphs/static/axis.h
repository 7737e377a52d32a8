// Axes of static graph pages: a thin box laid along one side of the plot
// box with the axis line, major and minor ticks, the tick labels, an axis
// title and grid lines across the plot box. The axis keeps the range it
// shows (fixed, following the data or following the ticks), builds the tick
// values and texts, measures the room it needs beside the plot box, and
// turns its labels and title to the side it sits on: X1 below, X2 above,
// Y1 left and Y2 right.
#pragma once

#include <array>
#include <string>

#include "graphs/static/label.h"

// A transform of axis values: stored and saved with the axis; nothing
// evaluates it yet.
class AxisTransform : public StaticGraphObject {
 public:
  int FieldList(int direction, KvText text) override;
  std::int32_t mode = 0;
  double a = 0, b = 0, c = 0;
};

class StaticGraphAxis : public StaticGraphElement {
 public:
  // The major ticks number up to tickmajornum + 1 = 51; each has a label.
  static constexpr int kMaxTicks = 51;

  StaticGraphAxis();

  int FieldList(int direction, KvText text) override;
  void ResetType() override;
  void RefPointRel(int i, double* x, double* y) override;
  void Measure(platform::HDC dc) override;
  int DrawPass1(platform::HDC dc, double dx, double dy) override;
  int SetZoom(double a, double b) override;
  int Attach(int* count, StaticGraphElement** list, int isdyn, double size) override;
  // The axis dialog (0 without a document).
  int DoubleClick(platform::HDC) override { return Edit(); }
  int Edit() override;
  HMENU BuildPopupMenu(HMENU* menu) override;
  int PopupCommand(int number, double x, double y) override;

  virtual void ArrangeAxis(int) {}
  virtual void UpdateScale();
  virtual void DrawGrid(platform::HDC dc);
  virtual void AutoScaleTicks();

  // The printf format of the tick texts: "%" and the tick box's text when
  // that is one floating conversion, else "%g".
  std::string TickFormat() const;
  // The fraction along the axis (clamped to -0.2..1.2) of a value.
  double Fraction(double value);

  double shown_min = -0.2, shown_max = 10.2;
  double tickmin = 0, tickmax = 10;
  double tickalpha = 0;
  double labelspace = 20;
  double titlespace1 = 20, titlespace2 = 0;
  double lxspace = 1, lyspace = 0;
  double txspace = 1, tyspace = 0;
  std::int32_t previous_arrangement = 0;
  std::int32_t tickmajornum = 5, tickminornum = 2;
  std::int32_t label_skip = 0;
  std::int32_t tickmajorinside = 1, tickminorinside = 1, tickmajoroutside = 1, tickminoroutside = 1;
  std::int32_t gridson = 0;
  StaticGraphAxisTitle title;
  std::int32_t tickformatauto = 0, tickmajorauto = 0, tickminorauto = 0, tickmaxauto = 0,
               tickminauto = 0;
  std::int32_t axismaxmode = 2, axisminmode = 2;
  std::int32_t mirror = 0, reverse = 0;
  AxisTransform data_transform, tick_transform;
  StaticGraphAxis* partner = nullptr;
  std::string tick_format;
  std::string auto_format = "%g";
  std::string variable = "x";
  double data_max = 0, data_min = 0;
  double axismax = 0, axismin = 0;
  double scale = 1 / 10.4;
  double value_vector[2] = {0, 0};
  StaticGraphTickLabel tick_box;
  std::array<StaticGraphTickLabel, kMaxTicks> tick_labels;
  std::array<double, kMaxTicks> tick_values{};

 protected:
  // Title placement of one arrangement: its direction, anchor, reference
  // point on the tick box, justification and angle.
  struct TitlePlace {
    double tx, ty;
    int anchor, refpt, justifyh, justifyv;
    double alpha;
  };
  // Applies a kind's placement (ArrangeAxis's common part).
  void Arrange(int a, double axis_alpha, double tick_alpha, double lx, double ly, int label_anchor,
               int label_justifyv, int box_anchor, int box_refpt, const TitlePlace& place);
  double OwnerAlpha() const;

 private:
  void TickAt(double t, double* bx, double* by, double* tx, double* ty) const;
};

class StaticGraphAxisX1 : public StaticGraphAxis {
 public:
  StaticGraphAxisX1() { ArrangeAxis(0); }
  void ArrangeAxis(int a) override;
};
class StaticGraphAxisX2 : public StaticGraphAxis {
 public:
  StaticGraphAxisX2() { ArrangeAxis(0); }
  void ArrangeAxis(int a) override;
};
class StaticGraphAxisY1 : public StaticGraphAxis {
 public:
  StaticGraphAxisY1() { ArrangeAxis(0); }
  void ArrangeAxis(int a) override;
};
class StaticGraphAxisY2 : public StaticGraphAxis {
 public:
  StaticGraphAxisY2() { ArrangeAxis(0); }
  void ArrangeAxis(int a) override;
};

// Whether a printf format holds exactly one conversion and that one takes a
// double ("%%" aside).
bool IsOneFloatingFormat(const std::string& format);
