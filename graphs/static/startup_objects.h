// The static graph objects the program builds before its main program runs
// and destroys after it ends: the one document ("tester", in the program
// folder) and the seven templates whose scheme defaults the scheme setting
// boxes copy. The holder is made once, by the executable's entry, and its
// destruction frees them in the reverse order of construction.
#pragma once

#include <memory>

#include "graphs/static/document.h"

class StaticGraphObjects {
 public:
  StaticGraphObjects();
  ~StaticGraphObjects();
  StaticGraphObjects(const StaticGraphObjects&) = delete;
  StaticGraphObjects& operator=(const StaticGraphObjects&) = delete;

  // The live holder (null before it is made and after it is gone).
  static StaticGraphObjects* Current();

  // In the order of construction.
  std::unique_ptr<StaticGraphDoc> document;
  std::unique_ptr<StaticGraphMarginBox> margin_box;
  std::unique_ptr<StaticGraphPlotBox> plot_box;
  std::unique_ptr<StaticGraphTitle> title;
  std::unique_ptr<StaticGraphAxisTitle> axis_title;
  std::unique_ptr<StaticGraphTickLabel> tick_label;
  std::unique_ptr<StaticGraphNote> note;
  std::unique_ptr<StaticGraphLegend> legend;

  // The template of a scheme setting box's style (1 margin boxes, 2 plot
  // boxes, 4 axis titles, 5 tick labels, 6 notes, 7 legends, others titles).
  const StaticGraphElement& Template(int style) const;

  // Registers the document window class and opens the "tester" document's
  // own top-level window (the start-up argument "STATICGRAPH=" asks for
  // it); the window, or none when it could not be made.
  HWND OpenTesterWindow();
};
