/*
 * Keeps a document's element lists, control box stack, zoom and data ranges, and draws the page.
 * Elements sit in the first elist_count slots of a fixed array in drawing order, and the selection
 * refers to them by index, so removing an element also clears the selection. An isdyn of 1 marks
 * an element the document deletes. StaticGraphDoc_Paint maps the context, draws everything in
 * three passes and then puts control boxes on the selected elements. Each document enters itself
 * in a process-wide list and leaves it when destroyed.
 */
#include "graphs/static/document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "graphs/static/rich_text.h"
#include "platform/message_box.h"
#include "platform/ui/window.h"

using namespace platform;

namespace {

std::string DocumentPrintf(const char* format, auto... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// A null text shows as empty and a null title as the default one.
int Box(HWND owner, const char* text, int system_modal, const char* title, unsigned icon) {
  const unsigned flags = icon | (system_modal ? kMbSystemModal : kMbTaskModal);
  return MessageBox(owner, text ? text : "", title ? title : "Graph Message", flags);
}

}  // namespace

StaticGraphDocListRecord& StaticGraphDocList() {
  // Built on the first call, so a document constructed during static initialisation finds it
  // ready.
  static StaticGraphDocListRecord list;
  return list;
}

// ---------------------------------------------------------------- life

StaticGraphDoc::StaticGraphDoc(const char* doc_name, const char* doc_folder) {
  scheme_set.owner = this;
  StaticGraphDoc_Reset();
  StaticGraphDocListRecord& list = StaticGraphDocList();
  // The counter is read before it is raised, so the first unnamed document is StaticGraph#0 if no
  // other came before. Named documents raise it too.
  name = doc_name ? std::string(doc_name) : DocumentPrintf("StaticGraph#%d", list.counter);
  folder = doc_folder ? std::string(doc_folder) : std::string("c:");
  if (name.size() > 299) name.resize(299);
  if (folder.size() > 499) folder.resize(499);
  ++list.counter;
  list.docs.push_back(this);
}

StaticGraphDoc::~StaticGraphDoc() {
  // An open window goes with its document.
  if (window != nullptr && platform::IsWindow(window)) platform::DestroyWindow(window);
  StaticGraphDoc_CleanEList();
  StaticGraphDoc_CleanBList();
  std::vector<StaticGraphDoc*>& docs = StaticGraphDocList().docs;
  auto it = std::find(docs.begin(), docs.end(), this);
  // The last document takes the freed place, so the list does not keep creation order.
  if (it != docs.end()) {
    *it = docs.back();
    docs.pop_back();
  }
  if (docs.empty()) docs.shrink_to_fit();
}

// ---------------------------------------------------------------- messages

int StaticGraphDoc::ShowInfo(const char* text, int system_modal, const char* title) {
  return Box(window, text, system_modal, title, kMbIconInformation);
}

int StaticGraphDoc::ShowError(const char* text, int system_modal, const char* title) {
  return Box(window, text, system_modal, title, kMbIconError);
}

// ---------------------------------------------------------------- lists

int StaticGraphDoc::StaticGraphDoc_AttachDynamic(StaticGraphElement* e) {
  return e ? e->Attach(&elist_count, elist.data(), 1, 10000) : 0;
}

int StaticGraphDoc::StaticGraphDoc_AttachMember(StaticGraphElement* e) {
  return e ? e->Attach(&elist_count, elist.data(), 0, 10000) : 0;
}

// Returns 0 when the element is null or not in the list. After a 1, an element with isdyn 1 has
// been deleted and the caller's pointer must not be used.
int StaticGraphDoc::StaticGraphDoc_DetachElement(StaticGraphElement* e) {
  auto end = elist.begin() + elist_count;
  auto it = std::find(elist.begin(), end, e);
  if (e == nullptr || it == end) return 0;
  // Closes the gap without changing the drawing order: A, B, C without B becomes A, C and a null
  // slot.
  std::move(it + 1, end, it);
  elist[static_cast<std::size_t>(--elist_count)] = nullptr;
  // Has to come before the delete, since the boxes on the stack refer to their owner.
  StaticGraphDoc_DropControlBoxes(e);
  selection_count = 0;
  current_element = -1;
  if (e->isdyn == 1) delete e;
  return 1;
}

int StaticGraphDoc::StaticGraphDoc_SetPending(StaticGraphElement* e, int mode) {
  // Takes ownership of e and deletes an element that was still pending.
  pending.reset(e);
  placement_mode = mode;
  return 1;
}

void StaticGraphDoc::StaticGraphDoc_CleanEList() {
  // Entries with isdyn 2 are dropped undeleted before the deletions start, so the second loop
  // never reads them.
  for (int i = 0; i < elist_count; ++i)
    if (elist[static_cast<std::size_t>(i)] && elist[static_cast<std::size_t>(i)]->isdyn == 2)
      elist[static_cast<std::size_t>(i)] = nullptr;
  for (int i = 0; i < elist_count; ++i) {
    StaticGraphElement*& e = elist[static_cast<std::size_t>(i)];
    if (e && e->isdyn == 1) {
      StaticGraphDoc_DropControlBoxes(e);
      delete e;
      e = nullptr;
    }
  }
  // Members with isdyn 0 stay and move up in their order; the rest of the array is nulled, past
  // the old count as well.
  auto end = std::remove(elist.begin(), elist.begin() + elist_count, nullptr);
  std::fill(end, elist.end(), nullptr);
  elist_count = static_cast<int>(end - elist.begin());
  selection_count = 0;
  current_element = -1;
}

void StaticGraphDoc::StaticGraphDoc_CleanBList() {
  for (StaticGraphElement* e : blist) delete e;
  blist.clear();
  blist.shrink_to_fit();
}

int StaticGraphDoc::StaticGraphDoc_SwapCurves(int i, int j) {
  const int n = static_cast<int>(llist.size());
  // On success the count is at least 1, so it cannot be confused with -1.
  if (i < 0 || j < 0 || i >= n || j >= n) return -1;
  std::swap(llist[static_cast<std::size_t>(i)], llist[static_cast<std::size_t>(j)]);
  return n;
}

void StaticGraphDoc::ELog() {
  LogMessage("");
  LogMessage("");
  LogMessage("ELog()");
  for (int i = 0; i < elist_count; ++i) {
    const StaticGraphElement* e = elist[static_cast<std::size_t>(i)];
    if (e == nullptr) {
      LogMessageS(DocumentPrintf("EList[%d]=%x", i, 0u));
      continue;
    }
    const auto* o = e->owner_element();
    // The addresses are cut to an unsigned for %x, so a 64-bit pointer shows only its low part.
    LogMessageS(DocumentPrintf("EList[%d]=%x, %s, isdyn=%d, owner=%x, id=%x", i,
                               static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(e)),
                               e->type_name.c_str(), e->isdyn,
                               static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(o)), e->id));
  }
}

// ---------------------------------------------------------------- control boxes

int StaticGraphDoc::StaticGraphDoc_PushControlBoxes(StaticGraphElement* e) {
  // Here 0 means success, also for a null element, and 1 means the stack is full.
  if (e == nullptr) return 0;
  e->PrepareControlBoxes();
  for (int i = 0; i < 9; ++i) {
    // Boxes pushed before the stack filled up stay on it: from 995, five go in and the sixth pass
    // returns 1.
    if (control_box_count >= kMaxControlBoxes) return 1;
    StaticGraphElement* box = e->GetControlBox(i);
    control_box_stack[static_cast<std::size_t>(control_box_count)] = box;
    // A null box leaves the count alone, so the next box overwrites its slot.
    if (box != nullptr) ++control_box_count;
  }
  return 0;
}

void StaticGraphDoc::StaticGraphDoc_DropControlBoxes(StaticGraphElement* o) {
  auto begin = control_box_stack.begin(), end = begin + control_box_count;
  // Takes out null entries along with the owner's boxes and keeps the order of the others.
  auto kept = std::remove_if(
      begin, end, [o](StaticGraphElement* box) { return box == nullptr || box->owner == o; });
  std::fill(kept, end, nullptr);
  control_box_count = static_cast<int>(kept - begin);
}

void StaticGraphDoc::StaticGraphDoc_ClearControlBoxes() {
  control_box_count = 0;
  control_box_stack.fill(nullptr);
}

// ---------------------------------------------------------------- zoom, options

int StaticGraphDoc::ZoomAllBy(double a, double b) {
  for (int i = 0; i < elist_count; ++i)
    if (StaticGraphElement* e = elist[static_cast<std::size_t>(i)]) {
      e->ZoomBy(a, b);
      e->band_shown = 0;
    }
  return 1;
}

int StaticGraphDoc::SetZoomAll(double a, double b) {
  for (int i = 0; i < elist_count; ++i)
    if (StaticGraphElement* e = elist[static_cast<std::size_t>(i)]) {
      e->SetZoom(a, b);
      e->band_shown = 0;
    }
  return 1;
}

int StaticGraphDoc::SetRefSizeAll(double x) {
  for (int i = 0; i < elist_count; ++i)
    if (StaticGraphElement* e = elist[static_cast<std::size_t>(i)]) {
      e->SetRefSize(x);
      e->band_shown = 0;
    }
  return 1;
}

// Unknown types change nothing and still return 1. Turning off type 7 also sets the zoom back to
// 1, as the fitted zoom would otherwise remain.
int StaticGraphDoc::SetOption(int type, int value, double) {
  if (type == 1) draw_all = value;
  if (type == 7) {
    fit_to_window = value;
    if (value == 0) SetZoomAll(1, 1);
  }
  return 1;
}

// ---------------------------------------------------------------- data ranges

void StaticGraphDoc::StaticGraphDoc_AutoScale() {
  // The order matters: widen is called with these indices, 0 and 1 for X1 and X2, 2 and 3 for Y1
  // and Y2.
  StaticGraphAxis* axes[4] = {&axis_x1, &axis_x2, &axis_y1, &axis_y2};
  bool has[4] = {false, false, false, false};
  for (StaticGraphAxis* a : axes) a->data_min = a->data_max = 0;
  axis_z.data_min = axis_z.data_max = 0;
  auto widen = [&](int k, double lo, double hi) {
    StaticGraphAxis* a = axes[k];
    // The first range replaces the initial zeros, so data from 5 to 9 gives 5 to 9 and not 0 to 9.
    if (!has[k]) {
      a->data_min = lo;
      a->data_max = hi;
      has[k] = true;
    } else {
      a->data_min = std::min(a->data_min, lo);
      a->data_max = std::max(a->data_max, hi);
    }
  };
  for (StaticGraphCurve* c : llist) {
    if (c == nullptr || c->flags == 0) continue;
    // Refreshes the curve's extremes before they are read. With flags 3 the curve then widens Y2
    // and X1.
    c->ComputeRange();
    widen((c->flags & 2) ? 3 : 2, c->ymin, c->ymax);
    widen((c->flags & 4) ? 1 : 0, c->xmin, c->xmax);
  }
  // A secondary axis without curves copies its primary one. The reverse does not happen: with
  // curves only on X2, X1 stays at 0 to 0.
  if (!has[1]) {
    axis_x2.data_min = axis_x1.data_min;
    axis_x2.data_max = axis_x1.data_max;
  }
  if (!has[3]) {
    axis_y2.data_min = axis_y1.data_min;
    axis_y2.data_max = axis_y1.data_max;
  }
  axis_z.data_min = axis_y1.data_min;
  axis_z.data_max = axis_y1.data_max;
}

// ---------------------------------------------------------------- drawing

void StaticGraphDoc::StaticGraphDoc_DrawAll(HDC dc, int mode) {
  // Shared text state, set before anything is drawn.
  StaticGraphTextState().output_mode = mode;
  StaticGraphDoc_DrawPageFrame(dc);
  auto shown = [&](const StaticGraphElement* e) {
    // Mode 1 shows every element; in other modes one without canprint appears only when draw_all
    // is set.
    return e != nullptr && (e->canprint || draw_all || mode == 1);
  };
  for (int i = 0; i < elist_count; ++i) {
    StaticGraphElement* e = elist[static_cast<std::size_t>(i)];
    if (e == nullptr) continue;
    // Hidden elements are updated too, so their geometry stays current.
    e->UpdateGeometry();
    if (shown(e)) e->DrawPass1(dc, 0, 0);
  }
  // Curves come between the two element passes, above what pass 1 drew and below pass 3.
  for (StaticGraphCurve* c : llist)
    if (shown(c)) c->DrawPass2(dc, 0, 0);
  for (int i = 0; i < elist_count; ++i) {
    StaticGraphElement* e = elist[static_cast<std::size_t>(i)];
    if (shown(e)) e->DrawPass3(dc, 0, 0);
  }
}

void StaticGraphDoc::StaticGraphDoc_Paint(HDC dc) {
  if (dc == nullptr) {
    LogMessage("hDC=NULL");
    return;
  }
  // Makes the window mapping below lay out the page again.
  layout_pending = 1;
  handles_pending = 1;
  // The selected elements' old boxes go first, or the pushes after drawing would put them on the
  // stack twice.
  for (int i = 0; i < selection_count; ++i) {
    const int k = selection[static_cast<std::size_t>(i)];
    if (k >= 0 && k < elist_count && elist[static_cast<std::size_t>(k)])
      StaticGraphDoc_DropControlBoxes(elist[static_cast<std::size_t>(k)]);
  }
  MetaFileOLD(dc, display_window);
  StaticGraphDoc_DrawAll(dc, 1);
  for (int i = 0; handles_pending && i < selection_count; ++i) {
    const int k = selection[static_cast<std::size_t>(i)];
    if (k < 0 || k >= elist_count) continue;
    StaticGraphElement* e = elist[static_cast<std::size_t>(k)];
    if (e == nullptr) continue;
    // On overflow the element is reported and left without its selection drawn; the loop goes on
    // with the next one.
    if (StaticGraphDoc_PushControlBoxes(e)) {
      ShowError("Overflow of control box stack #2", 0, nullptr);
      continue;
    }
    e->band_shown = 0;
    e->Select(dc);
  }
  handles_pending = 0;
}

void StaticGraphDoc::StaticGraphDoc_Invalidate() {
  if (display_window != nullptr) InvalidateRect(display_window, nullptr, true);
}
