// The page builder, the layout and the page frame of a static graph
// document.
#include <algorithm>
#include <cmath>

#include "graphs/static/document.h"

using namespace platform;

// Shares a ruler band's total T between a margin, the plot and the other
// margin. A piece whose ruler is adjustable keeps its ruler's length; the
// total grows to hold fixed pieces when it is itself free.
double DistributeBand(double total, bool total_fixed, BandPiece a, BandPiece b, BandPiece c,
                      double* first, double* plot, double* second) {
  // first and second come in holding the caller's automatic margins and are overwritten only where
  // that piece is fixed; plot is output only.
  double T = total;
  if (!total_fixed) {
    // A free total is raised to the sum of its parts, counting 20 for a free margin and 100 for a
    // free plot. It starts from the given total, so it can grow here but not shrink.
    T = std::max(T, std::max(100.0, (a.fixed ? a.length : 20) + (b.fixed ? b.length : 100) +
                                        (c.fixed ? c.length : 20)));
    if (a.fixed) *first = a.length;
    if (c.fixed) *second = c.length;
    // Checks again with the real margins: total 9000, plot fixed at 10000 and free margins of 1500
    // and 800 give 10040 above and 12300 here.
    T = std::max(T, *first + *second + (b.fixed ? b.length : 100));
    *plot = b.fixed ? b.length : T - *first - *second;
    return T;
  }
  // With a fixed total a free plot takes what is left: 14000 less 1500 and 800 is 11700. Large
  // margins can push it below zero, so the caller has to clamp it.
  T = std::max(T, 100.0);
  if (a.fixed) *first = a.length;
  if (c.fixed) *second = c.length;
  *plot = b.fixed ? b.length : T - *first - *second;
  return T;
}

void StaticGraphDoc::StaticGraphDoc_Reset() {
  // The base reset comes first because the settings below override parts of it.
  StaticGraphPlotBox::ResetType();
  width = 100000;
  height = 60000;
  top_margin = left_margin = bottom_margin = right_margin = 2000;
  top_band = left_band = bottom_band = right_band = 1500;
  fit_to_window = 0;
  elist_count = 0;
  elist.fill(nullptr);
  current_element = -1;
  StaticGraphDoc_ClearControlBoxes();
  selection_count = 0;
  StaticGraphDoc_CleanBList();
  clist.clear();
  // Drops the pointers only; curves made by StaticGraphDoc_PushTestData stay owned by test_curves.
  llist.clear();
  min_width = min_height = 500;
  pending.reset();
  handles_pending = 0;
  draw_all = 0;
  // Sizes set here are provisional until StaticGraphDoc_Layout has measured the members and
  // cleared this flag.
  layout_pending = 1;
  type_name = "GraphBox";
  anchorx = anchory = 0;
  canselect = candrag = canopen = 0;
  anchor = 3;
  UpdateGeometry();
  // This is the size that lasts; the 100000 by 60000 set earlier holds only until UpdateGeometry
  // has run.
  width = 10000;
  height = 6000;
  foreground.pick = foreground.base = foreground.value = 0x0264FFFF;
  label = "graph box";
  text_height.pickabs = text_height.base = text_height.value = text_height.work_base = 300;
  justifyv = frameh = framev = 2;

  main_title.ResetType();
  main_title.type_name = "Main Title";
  main_title.label = "Main Title";
  main_title.anchorx = main_title.anchory = 0;
  main_title.anchor = 4;
  main_title.refpt = 4;
  // The title and the scale box hang on the margin box, while the legend and the axes hang on the
  // document itself.
  main_title.owner = &margin_box;
  main_title.justifyh = 1;
  main_title.candrag = 1;
  for (int i = 0; i < 9; ++i) main_title.square_box[i] = main_title.circle_box[i] = 0;
  main_title.square_box[2] = main_title.square_box[4] = main_title.square_box[6] = 1;
  main_title.justifyv = 2;
  main_title.frameh = main_title.framev = 0;
  main_title.text_height.pickabs = main_title.text_height.base = main_title.text_height.value =
      main_title.text_height.work_base = 600;

  legend.ResetType();
  legend.owner = this;

  margin_box.ResetType();
  margin_box.type_name = "MarginBox";
  margin_box.owner = this;
  margin_box.anchor = 3;
  margin_box.canselect = 0;
  margin_box.justifyh = 0;
  margin_box.justifyv = margin_box.frameh = margin_box.framev = 2;
  margin_box.label.clear();

  scale_box.ResetType();
  scale_box.type_name = "ScaleBox";
  scale_box.anchorx = scale_box.anchory = 0;
  scale_box.anchor = scale_box.refpt = 3;
  scale_box.owner = &margin_box;
  scale_box.canselect = scale_box.canpop = 0;
  scale_box.foreground.pick = scale_box.foreground.base = scale_box.foreground.value = 0x02C8C8FF;
  scale_box.visible = 0;

  struct RulerSetup {
    const char* name;
    StaticGraphElement* owner;
    int anchor, refpt, justifyh;
    double alpha, anchorx, anchory, length;
    int frameh;  // -1: the kind's default
  };
  // Rows must follow the order of the ruler indexes, as row k fills rulers[k]. Rulers 2a, 2b and
  // 2c form a chain in which each is owned by the one before. The starting lengths agree: 2000 +
  // 10000 + 2000 is 14000 across, and 2000 + 6000 + 2000 is 10000 down.
  const RulerSetup setups[8] = {
      {"RulerTop1", &margin_box, 1, 3, 2, 0, 0, -0.5 * top_band, 14000, -1},
      {"RulerTop2a", &margin_box, 1, 3, 2, 0, 0, -200, 2000, 0},
      {"RulerTop2b", &rulers[kTop2a], 2, 6, 2, 0, 0, 0, 10000, 0},
      {"RulerTop2c", &rulers[kTop2b], 2, 6, 2, 0, 0, 0, 2000, 0},
      {"RulerLeft1", &margin_box, 7, 3, 0, -90, -0.5 * left_band, 0, 10000, -1},
      {"RulerLeft2a", &margin_box, 7, 3, 0, -90, -200, 0, 2000, 0},
      {"RulerLeft2b", &rulers[kLeft2a], 6, 2, 0, -90, 0, 0, 6000, 0},
      {"RulerLeft2c", &rulers[kLeft2b], 6, 2, 0, -90, 0, 0, 2000, 0},
  };
  for (int k = 0; k < 8; ++k) {
    StaticGraphRuler& r = rulers[static_cast<std::size_t>(k)];
    const RulerSetup& s = setups[k];
    r.ResetType();
    r.type_name = s.name;
    r.owner = s.owner;
    r.anchor = s.anchor;
    r.refpt = s.refpt;
    r.justifyh = s.justifyh;
    r.alpha = s.alpha;
    r.anchorx = s.anchorx;
    r.anchory = s.anchory;
    r.width = s.length;
    // A frameh of 0 marks a ruler as adjustable, so after a reset StaticGraphDoc_Layout is free to
    // size the six part rulers.
    if (s.frameh >= 0) r.frameh = s.frameh;
    if (k >= kLeft1) r.dimension.alpha = -90;
  }

  struct AxisSetup {
    StaticGraphAxis* axis;
    const char* name;
    int refpt;
    int hidden;
    const char* title;
    StaticGraphAxis* partner;
    const char* variable;
  };
  // The second axes start hidden and name the first axis of their direction as partner. A null
  // variable leaves the name that ResetType gave.
  const AxisSetup axes[5] = {
      {&axis_x1, "Axis X1", 1, 0, "Title Axis X1", nullptr, nullptr},
      {&axis_x2, "Axis X2", 3, 1, "Title Axis X2", &axis_x1, "x2"},
      {&axis_y1, "Axis Y1", 1, 0, "Title Axis Y1", nullptr, "y"},
      {&axis_y2, "Axis Y2", 7, 1, "Title Axis Y2", &axis_y1, "y2"},
      {&axis_z, "Axis Z", 1, 1, "Title Axis Z", nullptr, "z"},
  };
  for (const AxisSetup& s : axes) {
    s.axis->ResetType();
    s.axis->owner = this;
    s.axis->anchor = 2;
    s.axis->type_name = s.name;
    s.axis->refpt = s.refpt;
    if (s.hidden) s.axis->visible = 0;
    s.axis->title.label = s.title;
    s.axis->partner = s.partner;
    if (s.variable) s.axis->variable = s.variable;
    s.axis->ArrangeAxis(s.axis->style);
  }

  // Owners are all set by now, and the element list was emptied at the start of the reset. A new
  // member element has to be added here too, or this reset will not attach it; the document lists
  // itself as well.
  StaticGraphElement* order[] = {&margin_box,      &scale_box,       this,
                                 &rulers[kTop1],   &rulers[kTop2a],  &rulers[kTop2b],
                                 &rulers[kTop2c],  &rulers[kLeft1],  &rulers[kLeft2a],
                                 &rulers[kLeft2b], &rulers[kLeft2c], &axis_x1,
                                 &axis_y1,         &axis_x2,         &axis_y2,
                                 &axis_z,          &main_title,      &legend};
  for (StaticGraphElement* e : order) StaticGraphDoc_AttachMember(e);
}

void StaticGraphDoc::StaticGraphDoc_Layout(HDC dc) {
  StaticGraphRuler &t1 = rulers[kTop1], &ta = rulers[kTop2a], &tb = rulers[kTop2b],
                   &tc = rulers[kTop2c];
  StaticGraphRuler &l1 = rulers[kLeft1], &la = rulers[kLeft2a], &lb = rulers[kLeft2b],
                   &lc = rulers[kLeft2c];
  // Measuring comes first because the margins and bands below are built from extent_h and
  // overhang.
  for (StaticGraphElement* e : std::initializer_list<StaticGraphElement*>{
           &t1, &ta, &l1, &la, &axis_x1, &axis_x2, &axis_y1, &axis_y2, &main_title, &legend})
    e->Measure(dc);
  // Each margin must hold whatever sticks out past the ends of the axes that run towards it: the y
  // axes overhang at top and bottom, the x axes at left and right. 20 is the floor.
  const double min_top = std::max({20.0, axis_y1.overhang[0], axis_y2.overhang[0]});
  const double min_bottom = std::max({20.0, axis_y1.overhang[1], axis_y2.overhang[1]});
  const double min_left = std::max({20.0, axis_x2.overhang[0], axis_x1.overhang[0]});
  const double min_right = std::max({20.0, axis_x2.overhang[1], axis_x1.overhang[1]});
  top_band = t1.extent_h + 100;
  left_band = l1.extent_h + 100;
  // A title of height 600 with no extent for the second x axis gives 600 + 400 = 1000; without a
  // title only 100 is kept above that axis.
  top_margin = std::max(
      min_top, (main_title.extent_h > 0 ? main_title.extent_h + 400 : 100) + axis_x2.extent_h);
  bottom_margin = std::max(min_bottom, axis_x1.extent_h + 100);
  left_margin = std::max(min_left, axis_y1.extent_h + 100);
  right_margin = std::max(min_right, axis_y2.extent_h + 100);

  auto piece = [](const StaticGraphRuler& r) { return BandPiece{r.frameh != 0, r.width}; };
  // If all three parts are free, the total has to be fixed, or no length would be given to share
  // out. The change is stored in the ruler and so lasts beyond this layout.
  if (ta.frameh == 0 && tb.frameh == 0 && tc.frameh == 0) t1.frameh = 1;
  // The margins just computed go in as the automatic values and come back replaced where their
  // ruler is fixed.
  scale_box.width = DistributeBand(t1.width, t1.frameh != 0, piece(ta), piece(tb), piece(tc),
                                   &left_margin, &width, &right_margin);
  if (la.frameh == 0 && lb.frameh == 0 && lc.frameh == 0) l1.frameh = 1;
  scale_box.height = DistributeBand(l1.width, l1.frameh != 0, piece(la), piece(lb), piece(lc),
                                    &top_margin, &height, &bottom_margin);
  // A fixed ruler may be shorter than 20 and the shared-out plot may be negative, so both are
  // limited before anything is derived from them.
  for (double* m : {&top_margin, &left_margin, &bottom_margin, &right_margin})
    *m = std::max(*m, 20.0);
  width = std::clamp(width, 100.0, 30000.0);
  height = std::clamp(height, 100.0, 30000.0);
  // Summed from the limited parts, so the margin box matches them even where they no longer add up
  // to the scale box.
  margin_box.width = left_margin + width + right_margin;
  margin_box.height = top_margin + height + bottom_margin;
  margin_box.anchorx = -left_margin;
  margin_box.anchory = -top_margin;
  // Rulers take the resulting lengths, which are also the input of the next layout.
  t1.width = scale_box.width;
  ta.width = left_margin;
  tb.width = width;
  tc.width = right_margin;
  l1.width = scale_box.height;
  la.width = top_margin;
  lb.width = height;
  lc.width = bottom_margin;
  axis_x1.width = axis_x2.width = width;
  axis_y1.width = axis_y2.width = height;
  // The side of a square with the same area as the scale box: 14000 by 10000 gives about 11832.
  ref_size = std::sqrt(std::fabs(scale_box.width * scale_box.height));
  layout_pending = 0;
  // Shifts the origin by margin plus ruler band, so both fit to the left of and above the plot:
  // 1500 and 600 at zoom 1 give -2100.
  origin[0] = -(left_margin * zoomx) - left_band * zoomx;
  origin[1] = -(top_margin + top_band) * zoomy;
}

void StaticGraphDoc::StaticGraphDoc_DrawPageFrame(HDC dc) {
  PenBrushSelection pen;
  pen.Select(dc, R2_COPYPEN, 1, PS_SOLID, outline_color.Update(this), -1, 0);
  const double zx = zoomx, zy = zoomy, W = width, H = height;
  // Coordinates start at the plot's corner, so the left and bottom margins are negative. The extra
  // 10 and 5 are added after zooming and stay the same at any zoom. The fifth point repeats the
  // first because Polyline does not close the shape.
  const POINT frame[5] = {
      {static_cast<int>(-left_margin * zx), static_cast<int>(-bottom_margin * zy - 10)},
      {static_cast<int>(-left_margin * zx), static_cast<int>((top_margin + H) * zy)},
      {static_cast<int>(right_margin * zx + W * zx + 5), static_cast<int>((top_margin + H) * zy)},
      {static_cast<int>(right_margin * zx + W * zx + 5),
       static_cast<int>(-bottom_margin * zy - 10)},
      {static_cast<int>(-left_margin * zx), static_cast<int>(-bottom_margin * zy - 10)}};
  platform::Polyline(dc, frame, 5);
  // These squares share the corner at 0, 0 and ignore the zoom.
  for (int s : {1000, 2000, 3000}) {
    const POINT square[5] = {{0, 0}, {s, 0}, {s, s}, {0, s}, {0, 0}};
    platform::Polyline(dc, square, 5);
  }
  pen.Restore(dc);
}
