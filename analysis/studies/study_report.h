// What the fit studies' reports share: the live graph's settings kept while
// a study draws its own graphs, a graph put into a report as a picture (never
// through the user's clipboard), and the end of a report (time, the offer to
// save it, the window handed to the user).
#pragma once

#include <atomic>
#include <new>
#include <string>

#include "analysis/var_guard.h"
#include "core/heapobj.h"

class RtfWindow;
namespace platform {
class RichTextEditor;
}

// The object a study's holder keeps, made on first use; null when it could
// not be made.
template <class T>
T* StudyInstanceOf(zkp::heapobj<T>& handle) {
  if (T* p = handle.peek()) return p;
  try {
    return handle.get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Guards an atomic flag of the fit engine.
void StudyGuardAtomic(VarGuardList& guards, std::atomic<int>* flag);
// Guards the graph object, its selection and its legends.
void StudyGuardGraph(VarGuardList& guards);
// After a study's own graphs: generated set 0 emptied (its title too), the
// guarded graph settings back at once and the data graph shown again.
void StudyGraphsDone(VarGuardList& guards);
// The live graph as a picture of widthCm into the report; false when none
// was drawn.
bool StudyReportGraph(RtfWindow* w, double widthCm);
// The report's closing time line, its name in the data folder, the yes/no
// question (caption, text) and the save; then the window is shown, brought
// to the top and handed over (the window stays open).
// timeLine false: the report wrote its closing time line itself.
void StudyReportFinish(RtfWindow* w, const std::string& caption, const std::string& question,
                       bool timeLine = true);
// Hands the window over without showing it (a study that computed nothing):
// its editor is closed.
void StudyReportDiscard(RtfWindow* w);
// The document of the last report a study handed over (tests read it).
const platform::RichTextEditor* StudyLastReport();
