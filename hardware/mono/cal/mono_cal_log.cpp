// The calibration log and the summary texts of the calibration dialogs.
#include <string>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/versions.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "reports/rtf_window.h"

// The one log shared by the calibration and manual dialogs. A non-null window is what marks it as
// open; the path and subfolder are filled with it and cleared when it closes.
MonoCalLogState MonoCalLog;

namespace {

// The folder exists or was made.
bool McLogMakeFolder(const std::string& path) { return platform::MakeFolder(path) >= 0; }

}  // namespace

// Returns 0 for an open log, but also when the configuration turns the log off, in which case
// window stays null. Code that uses the window must therefore test it and not rely on the result.
// 1 means a folder failure and 2 a file failure.
int MC_LogOpen() {
  if (MonoCalLog.window != nullptr) return 0;
  if (HardwareCnfGet("Mono", "monocalreport", "1") == "0") return 0;
  const std::string folder = platform::ProgramFolder() + "monocal";
  if (!McLogMakeFolder(folder)) {
    ShowErrorBoxS(StrPrintf("Warning unable to create/find folder named '%s'", folder.c_str()));
    return 1;
  }
  std::string stamp;
  TimeStampFileName(stamp);
  const std::string path =
      StrPrintf("%smonocal\\monolog_%s.rtf", platform::ProgramFolder().c_str(), stamp.c_str());
  RtfWindow* w = RtfWindow_CreateEx(path.c_str(), 0, 1, "Times New Roman", 10);
  if (w == nullptr || w->window == nullptr) {
    // An object that came back without its own window is still closed here, since nothing else
    // keeps a pointer to it.
    if (w != nullptr) RtfWindow_Close(w);
    ShowErrorBox("Unable to open monocal log file.");
    return 2;
  }
  // The state is filled in before MC_LogFolder is called, because that function returns early
  // without a window and a subfolder name. File and subfolder share one time stamp and so can be
  // matched.
  MonoCalLog.window = w;
  MonoCalLog.logPath = path;
  MonoCalLog.subfolder =
      StrPrintf("%smonocal\\%s", platform::ProgramFolder().c_str(), stamp.c_str());
  // The result is not used: if the subfolder cannot be made the user is told, and the log itself
  // stays open.
  MC_LogFolder();
  RtfWindow_SetAppendMode(w);
  RtfWindow_Margins(w, 1.75, 1.5, 1.5, 1.5);
  RtfWindow_Text(w, path);
  RtfWindow_NewLine(w, 1);
  RtfWindow_Text(w, StrPrintf("ZOLTA32 Version %s, Hardware Version %5.3f", "3.698",
                              VersionInfoGlobal().hardware_use / 1000.0));
  RtfWindow_NewLine(w, 1);
  RtfWindow_Text(w, TimeString24());
  RtfWindow_NewLine(w, 2);
  RtfWindow_Save(w, nullptr);
  LogMessageS(StrPrintf("MonoCal LogFile opened as <%s>", path.c_str()));
  return 0;
}

// Makes the subfolder of the open log. Returns 1 when no log is open and 2 when the folder cannot
// be made.
int MC_LogFolder() {
  if (MonoCalLog.window == nullptr || MonoCalLog.subfolder.empty()) return 1;
  if (!McLogMakeFolder(MonoCalLog.subfolder)) {
    ShowErrorBoxS(
        StrPrintf("Warning unable to create/find folder named '%s'", MonoCalLog.subfolder.c_str()));
    return 2;
  }
  return 0;
}

int MC_LogClose() {
  if (MonoCalLog.window == nullptr) return 0;
  // If closing fails the state is kept, so the log still counts as open and a later call can try
  // again.
  if (RtfWindow_Close(MonoCalLog.window) != 1) {
    ShowErrorBox("Could not close monocal log file.");
    return 1;
  }
  MonoCalLog.window = nullptr;
  MonoCalLog.logPath.clear();
  MonoCalLog.subfolder.clear();
  return 0;
}

void MC_SummaryText(std::string* general, std::string* turret1, std::string* turret2) {
  // Cleared before anything else, so without a monochromator all three texts are empty, and with
  // one turret the third stays empty.
  general->clear(), turret1->clear(), turret2->clear();
  Mono_Class* m = CurMono;
  if (m == nullptr) return;
  // An index outside the tables falls back to the first grating, which is then also the one named
  // in the text.
  const int g = m->curgrating >= 0 && m->curgrating < 9 ? m->curgrating : 0;
  *general = StrPrintf("%s\r\nWvlNominal=%.2f", m->MonoName().c_str(), m->MonoWvlGet());
  if (m->nturrets > 1 && m->Grooves[g][0] != m->Grooves[g][1])
    *general += StrPrintf("\r\nCurGrating=%d\r\n  Grooves/mm=%.1f\r\n  Grooves/mm=%.1f", g + 1,
                          m->Grooves[g][0], m->Grooves[g][1]);
  else
    *general += StrPrintf("\r\nCurGrating=%d\r\n  Grooves/mm=%.1f", g + 1, m->Grooves[g][0]);
  *general +=
      StrPrintf("\r\nFilter=%.2f\r\n  HomeConst=%d", m->FilterPosGet(), m->filter.homeFilter);
  *general += StrPrintf("\r\nnTurrets=%d\r\nnGratings=%d", m->nturrets, m->nGratings);
  if (m->MonoName().find("DK") != std::string::npos) {
    // The slot width of a turret is its grating slot word of the memory.
    if (m->nturrets > 1)
      *general += StrPrintf("\r\nSlotWidths=%d, %d", m->Novram[8 + g], m->Novram[34 + g]);
    else
      *general += StrPrintf("\r\nSlotWidth=%d", m->Novram[8 + g]);
  }
  // t counts from 0 as the calibration tables do, while the monochromator's getters count turrets
  // from 1.
  auto turret = [&](int t) {
    return StrPrintf("Turret#%d\r\nSlit=%.1f", t + 1, m->SlitGet(t + 1)) +
           StrPrintf("\r\nWvl_Calc=%.2f\r\nAng=%.3f\r\nStep=%d", m->TurretWvlGet(t + 1),
                     m->AngGet(t + 1), m->StepGet(t + 1)) +
           StrPrintf(
               "\r\nCalibration\r\n  Ang0=%.3f\r\n  Wvl1=%.2f\r\n  Ang1=%.3f\r\n  Wvl2=%.2f"
               "\r\n  Ang2=%.3f\r\n  C=%.5f\r\n  AngWL=%.3f",
               m->a0[g][t], m->w1[g][t], m->a1[g][t], m->w2[g][t], m->a2[g][t], m->C[g][t],
               m->awl[g][t]);
  };
  *turret1 = turret(0);
  if (m->nturrets > 1) *turret2 = turret(1);
}

void MonoCalDlg_Class::MC_ShowStatus() {
  // With display off, the wait at the end is skipped too, so window messages are not handled here.
  if (display == 0) return;
  MC_SummaryText(&summary[0], &summary[1], &summary[2]);
  if (window != nullptr) {
    DlgPutText(3000, summary[0]);
    DlgPutText(3002, summary[1]);
    if (CurMono != nullptr && CurMono->nturrets > 1) DlgPutText(3003, summary[2]);
    DlgPutText(3111, statusText);
    DlgPutText(4001, titleText + stepText);
  }
  // Handles window messages for a moment, so other handlers can run before this returns.
  WaitWithMessages(5);
}
