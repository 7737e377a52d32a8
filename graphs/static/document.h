// The static graph document: a page-layout graph. The document is itself
// the plot box; around it sit the margin box with the main title, the axes
// with their titles and tick labels, the legend and two ruler bands. It owns
// its member elements, keeps the elements that take part in drawing in its
// EList (drawing order), the data curves in its LList, and computes the page
// layout in hundredths of a millimetre before drawing it to a window, a
// printer page or a picture. Lengths are units of 0.01 mm, x right, y down,
// the origin at the plot box's top-left corner.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "graphs/static/arrow.h"
#include "graphs/static/axis.h"
#include "graphs/static/label.h"
#include "graphs/static/schemes.h"
#include "platform/draw/picture.h"

class StaticGraphDoc;

// A data curve of the LList: a polyline in axis values drawn with its curve
// style (line and symbols) in the second drawing pass.
class StaticGraphCurve : public StaticGraphElement {
 public:
  static constexpr int kLegendCapacity = 1000;  // 999 characters and the end
  StaticGraphCurve();
  // Bit 2: against the Y2 axis; bit 4: against the X2 axis; 0 an empty entry.
  std::int32_t flags = 1;
  CurveStyle curve_style;
  std::vector<double> xs, ys;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  // Filled by the legend's layout.
  double entry_w = 0, entry_h = 0, above = 0, below = 0, entry_margin = 0;

  // Replaces the legend text (cut at 999 characters).
  void SetLegendText(const std::string& text);
  const std::string& legend_text() const { return legend_text_; }
  virtual void ComputeRange();
  int DrawPass2(platform::HDC dc, double dx, double dy) override;

 private:
  std::string legend_text_;
};

// The legend: the curves' line and symbol samples with their texts, in
// columns (modecolrows 1) or rows.
class StaticGraphLegend : public StaticGraphLabel {
 public:
  StaticGraphLegend() { StaticGraphLegend::ResetType(); }
  int FieldList(int direction, KvText text) override;
  void ResetType() override;
  void Measure(platform::HDC dc) override;
  int DrawPass1(platform::HDC, double, double) override { return 1; }
  int DrawPass3(platform::HDC dc, double dx, double dy) override;
  // Opens the legend dialog (0 without a document).
  int DoubleClick(platform::HDC dc) override;
  void PrepareControlBoxes() override {}

  std::int32_t modecolrows = 1;
  std::int32_t numcolrows = 1;
  std::int32_t symskip = 0;
  std::int32_t sample_width = 1600;
  std::int32_t entry_count = 0;
  std::int32_t per_group = 0;
  std::int32_t column_width = 0;
  std::int32_t row_height = 0;
  // The widths (columns) or heights (rows) of the groups of the last layout.
  std::vector<double> group_sizes;

 private:
  StaticGraphDoc* Document();
  double largest_entry_w_ = 0, largest_entry_h_ = 0;
};

class StaticGraphDoc : public StaticGraphPlotBox {
 public:
  static constexpr int kMaxElements = StaticGraphElement::kMaxElements;
  static constexpr int kMaxControlBoxes = 1000;

  // The document's construction: name (null "StaticGraph#%d" with the
  // document counter), folder (null "c:").
  StaticGraphDoc(const char* name, const char* folder);
  ~StaticGraphDoc() override;

  // ---- element operations the document answers
  int ShowInfo(const char* text, int system_modal, const char* title) override;
  int ShowError(const char* text, int system_modal, const char* title) override;
  void ResetType() override { StaticGraphDoc_Reset(); }
  SchemeSet* GetSchemeSet() override { return &scheme_set; }
  StaticGraphElement* GetDocument() override { return this; }
  void PrepareControlBoxes() override {}
  int Print() override { return StaticGraphDoc_Print(); }
  int CopyOld(int a, int) override { return ClipOld(a); }
  int CopyEnhanced(int a, int) override { return ClipEnhanced(a); }
  int ZoomAllBy(double a, double b) override;
  int SetZoomAll(double a, double b) override;
  int SetOption(int type, int value, double x) override;
  int SetRefSizeAll(double x) override;
  int StaticGraphDoc_AttachDynamic(StaticGraphElement* e) override;
  int StaticGraphDoc_DetachElement(StaticGraphElement* e) override;
  int StaticGraphDoc_SetPending(StaticGraphElement* e, int placement_mode) override;

  // ---- the document's own operations
  virtual void StaticGraphDoc_CleanEList();
  virtual void ELog();
  virtual int StaticGraphDoc_AttachMember(StaticGraphElement* e);
  virtual void StaticGraphDoc_Layout(platform::HDC dc);
  virtual void MetaFileOLD(platform::HDC dc, HWND window);
  virtual void StaticGraphDoc_DrawPageFrame(platform::HDC dc);
  virtual void StaticGraphDoc_DrawAll(platform::HDC dc, int mode);
  virtual void StaticGraphDoc_Invalidate();
  virtual void StaticGraphDoc_Paint(platform::HDC dc);
  virtual int StaticGraphDoc_PushControlBoxes(StaticGraphElement* e);
  virtual void StaticGraphDoc_DropControlBoxes(StaticGraphElement* owner);
  virtual void StaticGraphDoc_ClearControlBoxes();
  virtual void StaticGraphDoc_AutoScale();
  void StaticGraphDoc_Reset();
  void StaticGraphDoc_CleanBList();
  // Exchanges two LList entries: the count, or -1 for an index out of range.
  int StaticGraphDoc_SwapCurves(int i, int j);
  int StaticGraphDoc_Print();
  // "Push testdata to LList": three fixed curves (a sine, a damped cosine
  // and a line over 0 .. 10) appended to the LList.
  void StaticGraphDoc_PushTestData();
  int ClipEnhanced(int clipboard_open);
  int ClipOld(int clipboard_open);

  // The page: the margin box and the four bands.
  double PageWidth() const { return left_band + margin_box.width + right_band; }
  double PageHeight() const { return top_band + bottom_band + margin_box.height; }
  // The page drawn at zoom 1 into a picture of the margin box's extents.
  bool PagePicture(platform::draw::Picture* out);

  // ---- the record
  HWND window = nullptr, frame_window = nullptr, display_window = nullptr;
  std::string name, folder;
  int child = 0;
  double scroll_fraction[2] = {0, 0};
  double scroll_offset[2] = {0, 0};
  double visible_ratio[2] = {1, 1};
  double top_margin = 2000, left_margin = 2000, bottom_margin = 2000, right_margin = 2000;
  double top_band = 1500, left_band = 1500, bottom_band = 1500, right_band = 1500;
  double origin[2] = {0, 0};
  int layout_pending = 1;
  int handles_pending = 0;
  int draw_all = 0;
  int fit_to_window = 0;
  int elist_count = 0;
  int current_element = -1;
  int selection_count = 0;
  std::array<int, kMaxElements> selection{};
  std::array<StaticGraphElement*, kMaxElements> elist{};
  int control_box_count = 0;
  std::array<StaticGraphElement*, kMaxControlBoxes> control_box_stack{};
  std::vector<StaticGraphElement*> blist;  // owned
  std::vector<StaticGraphElement*> clist;  // referenced
  std::vector<StaticGraphCurve*> llist;    // referenced
  // Member elements, in declaration order.
  StaticGraphTitle main_title;
  StaticGraphMarginBox margin_box;
  StaticGraphScaleBox scale_box;
  std::array<StaticGraphRuler, 8> rulers;
  StaticGraphAxisX1 axis_x1;
  StaticGraphAxisX2 axis_x2;
  StaticGraphAxisY1 axis_y1;
  StaticGraphAxisY2 axis_y2;
  StaticGraphAxisY1 axis_z;
  StaticGraphLegend legend;
  std::array<StaticGraphButton, 10> buttons;
  StaticGraphLabel plain_label;
  SchemeSet scheme_set;
  std::array<StaticGraphBar, 2> bars;
  std::array<StaticGraphSchemeBox, 8> scheme_boxes;
  int busy = 0, cross = 0;
  std::unique_ptr<StaticGraphElement> pending;
  int placement_mode = 0;
  // The curves "Push testdata to LList" made (the LList refers to them).
  std::vector<std::unique_ptr<StaticGraphCurve>> test_curves;

  enum Ruler { kTop1, kTop2a, kTop2b, kTop2c, kLeft1, kLeft2a, kLeft2b, kLeft2c };
};

// The process-wide list of documents and the counter of default names.
struct StaticGraphDocListRecord {
  std::vector<StaticGraphDoc*> docs;
  int counter = 0;
};
StaticGraphDocListRecord& StaticGraphDocList();

// The device mapping's pure parts, in units of 0.01 mm.
// A printer's usable extent: (physical - 2.5 offset) x 2540 / resolution.
double PrinterUsable(int physical, int offset, int pixels_per_inch);
// The zoom that fits a page of pw x ph into a window of wx x wy.
double FitZoom(double wx, double wy, double pw, double ph);

// One piece of a ruler band: fixed when its ruler is adjustable.
struct BandPiece {
  bool fixed;
  double length;
};
// Shares a band's total between a margin (a), the plot (b) and the other
// margin (c); the margins come in as measured and go out as laid out.
// Returns the total, grown to hold fixed pieces when it is itself free.
double DistributeBand(double total, bool total_fixed, BandPiece a, BandPiece b, BandPiece c,
                      double* first, double* plot, double* second);
