/*
 * Builds the start-up document and the element templates in one holder and publishes it through
 * g_current from the end of construction to the start of destruction, which assumes one holder at
 * a time.
 */
#include "graphs/static/startup_objects.h"

#include "graphs/static/document_window.h"
#include "platform/program_folder.h"

namespace {
StaticGraphObjects* g_current = nullptr;
}  // namespace

StaticGraphObjects::StaticGraphObjects() {
  document = std::make_unique<StaticGraphDoc>("tester", platform::ProgramFolder().c_str());
  margin_box = std::make_unique<StaticGraphMarginBox>();
  plot_box = std::make_unique<StaticGraphPlotBox>();
  title = std::make_unique<StaticGraphTitle>();
  axis_title = std::make_unique<StaticGraphAxisTitle>();
  tick_label = std::make_unique<StaticGraphTickLabel>();
  note = std::make_unique<StaticGraphNote>();
  legend = std::make_unique<StaticGraphLegend>();
  // Set last, so Current() stays null while the members are still being built.
  g_current = this;
}

StaticGraphObjects::~StaticGraphObjects() {
  // Cleared first, so code run by the destructors below gets null from Current().
  g_current = nullptr;
  legend.reset();
  note.reset();
  tick_label.reset();
  axis_title.reset();
  title.reset();
  plot_box.reset();
  margin_box.reset();
  document.reset();
}

StaticGraphObjects* StaticGraphObjects::Current() { return g_current; }

const StaticGraphElement& StaticGraphObjects::Template(int style) const {
  switch (style) {
    case 1: return *margin_box;
    case 2: return *plot_box;
    case 4: return *axis_title;
    case 5: return *tick_label;
    case 6: return *note;
    case 7: return *legend;
    default: return *title;
  }
}

HWND StaticGraphObjects::OpenTesterWindow() {
  // A repeated call gives back the open window instead of making a second one.
  if (document->window != nullptr) return document->window;
  if (!RegisterStaticGraphWindowClass()) return nullptr;
  return StaticGraphDoc_CreateWindow(document.get(), nullptr, 0);
}
