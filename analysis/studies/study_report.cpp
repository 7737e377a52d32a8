/*
 * Carries a fit study's report from borrowing the live graph to handing over the window. A study
 * first fills a guard list with the graph settings and flags it will change, draws its graphs and
 * copies each into the report as a picture. It then gives the graph back through the same list.
 * The report ends in one of two ways, finished and shown or discarded, and the writer object must
 * not be used after either.
 */
#include "analysis/studies/study_report.h"

#include <new>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "data/data_set.h"
#include "graphs/graph_copy.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_view.h"
#include "model/filedlg.h"
#include "platform/message_box.h"
#include "platform/rich_text.h"
#include "reports/rtf_window.h"

namespace {
const platform::RichTextEditor* g_study_report_lastReport = nullptr;
}  // namespace

namespace {

// Takes the flag's value at construction and writes that same value on each restore, explicit or
// by the destructor. The flag must therefore outlive the guard.
class AtomicGuard final : public VarGuard {
 public:
  explicit AtomicGuard(std::atomic<int>* flag) : flag_(flag), saved_(flag->load()) {}
  ~AtomicGuard() override { VarGuard_Restore(); }
  void VarGuard_Restore() override { flag_->store(saved_); }
  const void* VarGuard_Address() const override { return flag_; }

 private:
  std::atomic<int>* flag_;
  int saved_;
};

}  // namespace

void StudyGuardAtomic(VarGuardList& guards, std::atomic<int>* flag) {
  try {
    VarGuardList_Append(guards, VarGuardRef(new AtomicGuard(flag)));
  } catch (const std::bad_alloc&) {
  }
}

void StudyGuardGraph(VarGuardList& guards) {
  VarGuardAdd(guards, GraphViewLive);
  VarGuardAdd(guards, &GraphSel);
  VarGuardAdd(guards, &GraphLegends);
}

// Order matters: the study's points go and the guarded settings return before the refresh, so the
// redraw works with the user's own graph settings.
void StudyGraphsDone(VarGuardList& guards) {
  DataSet_Delete(&GenData[0]);
  GenData[0].comment[0] = '\0';
  VarGuardList_RestoreNow(guards);
  GraphSetData(6010, 0);
  GraphRefresh(0);
}

bool StudyReportGraph(RtfWindow* w, double widthCm) {
  platform::draw::Picture picture;
  return GraphPicture(widthCm, &picture) && RtfWindow_InsertPicture(w, picture);
}

void StudyReportFinish(RtfWindow* w, const std::string& caption, const std::string& question,
                       bool timeLine) {
  if (timeLine) RtfWindow_Text(w, "\r\n" + TimeString24() + "\r\n\r\n");
  RtfWindow_SetFileStr(w, DataDir + "/" + w->file_name);
  const int answer =
      platform::MessageBox(MainWindowHandle.load(), question, caption,
                           platform::kMbYesNo | platform::kMbIconQuestion, DDE_mode.load() != 0);
  if (answer == IDYES) {
    // FilePath passes the name both ways: the dialog starts from the report's name, and the chosen
    // one is read back from it.
    FilePath = w->file_name;
    if (filedlg(0, 8) != 0) {
      std::string name = FilePath;
      if (name.find('.') == std::string::npos) name += ".rtf";
      std::string error;
      if (!RtfWindow_Save(w, name.c_str(), &error))
        ShowErrorBox(("Report not saved: " + error).c_str());
    }
  }
  RtfWindow_Show(w);
  RtfWindow_Top(w);
  // Taken before the release, while w can still be read; only the address is kept, with no
  // ownership.
  g_study_report_lastReport = w->window;
  RtfWindow_Release(w);
}

void StudyReportDiscard(RtfWindow* w) {
  if (w == nullptr) return;
  if (w->window != nullptr && platform::CloseRichTextEditor(w->window)) w->window = nullptr;
  delete w;
}

const platform::RichTextEditor* StudyLastReport() { return g_study_report_lastReport; }
