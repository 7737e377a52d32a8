// The sample page of the static graph elements: every label kind, rich text
// with Greek and sub- and superscripts at 0, 30 and 90 degrees, two arrows
// and a ruler, on a 200 x 150 mm page drawn at 96 dpi. One display list,
// shared by the golden draw-call log and the PNG, PDF and SVG renderings.
#pragma once

#include <memory>
#include <vector>

#include "graphs/static/arrow.h"
#include "graphs/static/label.h"
#include "platform/draw/display_list.h"
#include "platform/draw/gdi.h"
#include "static_graph_env.h"

namespace zt {

struct SamplePage {
  TestDocument doc;
  StaticGraphPlotBox plot;
  StaticGraphTitle title;
  StaticGraphAxisTitle axis_title;
  StaticGraphTickLabel tick;
  StaticGraphMarginBox margin;
  StaticGraphNote note;
  StaticGraphButton button;
  StaticGraphBar bar;
  StaticGraphSchemeBox scheme_box;
  StaticGraphScaleBox scale_box;
  StaticGraphLabel greek[3];
  StaticGraphArrow arrows[2];
  StaticGraphRuler ruler;

  // Hangs e on the page's top-left corner with its own top-left at (x, y).
  static void Place(StaticGraphElement& e, StaticGraphElement& owner, double x, double y) {
    e.SetOwner(&owner);
    e.refpt = 3;
    e.anchor = 3;
    e.anchorx = x;
    e.anchory = y;
  }

  SamplePage() {
    Place(plot, doc, 2000, 2500);
    plot.frameh = plot.framev = 1;
    plot.width = 9000;
    plot.height = 5500;
    plot.justifyh = 1;
    plot.justifyv = 2;
    plot.label = "Plot Box";
    Place(title, doc, 2000, 600);
    title.label = "Sample page: \\bPsi\\n and \\sD\\n of \\iSiO\\v2\\n";
    Place(axis_title, doc, 2000, 8400);
    axis_title.label = "Wavelength (nm)";
    Place(tick, doc, 9500, 8400);
    tick.label = "500";
    Place(margin, doc, 12500, 600);
    margin.label = "Margin Box";
    note.SetOwner(&plot);
    note.label = "note on the plot";
    Place(button, doc, 12500, 2000);
    button.label = "Zoom";
    button.action = 7;
    Place(bar, doc, 12500, 3500);
    bar.AddToBar(&scheme_box);
    bar.AddToBar(&scale_box);
    scheme_box.style = 2;
    scale_box.width = 2000;
    scale_box.height = 600;
    const double angles[3] = {0, 30, 90};
    const double xs[3] = {2000, 7000, 12000}, ys[3] = {10000, 9200, 10000};
    for (int i = 0; i < 3; ++i) {
      Place(greek[i], doc, xs[i], ys[i]);
      greek[i].alpha = angles[i];
      greek[i].label = "\\sY\\n = tan\\^-1\\n(r\\vp\\n/r\\vs\\n) e\\^i\\sD";
    }
    // One arrow from the title to the plot box's outline, one between two
    // points of the page without a head at its tail.
    arrows[0].SetOwner(&doc);
    arrows[0].tail.SetOwner(&doc);
    arrows[0].tail.refpt = -2;
    arrows[0].tail.refx = 0.3;
    arrows[0].tail.refy = 0.9;
    arrows[0].tail.style = 1;
    arrows[0].tip.SetOwner(&plot);
    arrows[0].tip.toboundary = 1;
    arrows[0].tip.style = 1;
    arrows[1].SetOwner(&doc);
    arrows[1].tail.anchorx = 13000;
    arrows[1].tail.anchory = 13500;
    arrows[1].tip.anchorx = 18000;
    arrows[1].tip.anchory = 11500;
    arrows[1].tail.style = 0;
    arrows[1].tip.style = 1;
    Place(ruler, doc, 2000, 13000);
    ruler.width = 5000;
  }

  std::vector<StaticGraphElement*> Elements() {
    std::vector<StaticGraphElement*> list = {
        &plot,       &note,      &title,    &axis_title, &tick,     &margin,    &button,    &bar,
        &scheme_box, &scale_box, &greek[0], &greek[1],   &greek[2], &arrows[0], &arrows[1], &ruler};
    return list;
  }

  // The page drawn into a recording device of 756 x 567 pixels.
  platform::draw::DisplayList Draw() {
    using namespace platform;
    HDC dc = CreateRecordingDC(756, 567, 96);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 20000, 15000, nullptr);
    SetViewportExtEx(dc, 756, 567, nullptr);
    // The bar measures and places its column before anything is drawn.
    bar.Measure(dc);
    for (StaticGraphElement* e : Elements()) {
      e->UpdateGeometry();
      e->DrawPass1(dc, 0, 0);
    }
    draw::DisplayList list = DisplayListOf(dc);
    DeleteDC(dc);
    return list;
  }
};

}  // namespace zt
