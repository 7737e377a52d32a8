// The grating turret dialog's commands: filter, source and home filter
// constant, the manual calibration buttons, the wavelength check list with
// its ".chk" files, Start, Abort and Revert. While a procedure runs only
// Abort is taken (the status refresh pumps messages, so a click re-enters
// here); every other command reads the controls, runs and puts them back.
//
// A ".chk" file is read whole and checked before the list changes: a file
// with one line that is not an entry leaves the list as it was.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"
#include "platform/atomic_file.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/win_types.h"

namespace {

// The longest line of a ".chk" file.
constexpr std::size_t kMcCommandLineLimit = 500;

// An entry: a wavelength (0 to 1e6 Angstrom) at the start, then blanks and
// the grating characters only.
bool McCommandIsEntry(const std::string& line) {
  // strtod skips leading blanks and stops at the first character that is not part of the number.
  // For "5460.74 13x" it gives 5460.74 and leaves " 13x" for the loop below.
  const char* begin = line.c_str();
  char* end = nullptr;
  const double w = std::strtod(begin, &end);
  // When end equals begin, no number was read. The isfinite test is needed because strtod also
  // accepts "nan" and "inf", and a NaN makes both range comparisons false, so it would pass them.
  if (end == begin || !std::isfinite(w) || w < 0 || w > 1e6) return false;
  for (const char* c = end; *c != '\0'; ++c)
    if (std::string(" \t1234xX_\r").find(*c) == std::string::npos) return false;
  return true;
}

// A name without "." gets ".chk" (the folders' dots do not count).
std::string McCommandChkName(std::string path) {
  // Either slash ends the folder part. "C:\my.dir\list" has the name "list" and becomes
  // "C:\my.dir\list.chk", while "list.txt" stays as it is.
  const std::size_t slash = path.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.find('.') == std::string::npos) path += ".chk";
  return path;
}

}  // namespace

// Copies the entry at the caret into checkWvl and the five grating flags, the fields from which
// DialogProcess builds a new entry. A caret outside the list leaves them unchanged.
void MonoCalDlg_Class::McCheckListPick() {
  if (checkCaret < 0 || checkCaret >= static_cast<int>(checkList.size())) return;
  const std::string& text = checkList[static_cast<std::size_t>(checkCaret)];
  checkWvl = std::strtod(text.c_str(), nullptr);
  // The flags follow the first blank after the number's ".".
  const std::size_t dot = text.find('.');
  // The search starts behind the number so that its own digits are not taken for gratings. In
  // "5460.74 13x" the dot is at 4 and the blank at 7, rest is " 13x", and the flags become 1, 0,
  // 1, 0, 1. An entry without "." or without a later blank clears all five.
  const std::size_t blank = dot == std::string::npos ? std::string::npos : text.find(' ', dot);
  const std::string rest = blank == std::string::npos ? "" : text.substr(blank);
  const char flags[5] = {'1', '2', '3', '4', 'x'};
  for (int k = 0; k < 5; ++k) checkGratings[k] = rest.find(flags[k]) != std::string::npos ? 1 : 0;
  // Without a window only the fields are set.
  if (window != nullptr) {
    DlgSetDoubleFmt(4255, checkWvl, "%.2f");
    const int ids[5] = {4250, 4252, 4253, 4254, 4461};
    for (int k = 0; k < 5; ++k) DlgSetCheck(ids[k], checkGratings[k]);
  }
}

// Returns 0 when loaded, 1 when the file does not open and 2 for a bad line; problem is written
// only in the last two cases. Lines are gathered first, and checkList is cleared only once the
// last of them has passed.
int MonoCalDlg_Class::McCheckListLoad(const std::string& path, std::string* problem) {
  std::ifstream in(platform::MapPath(path), std::ios::binary);
  if (!in) {
    *problem = "Could not open file";
    return 1;
  }
  std::vector<std::string> lines;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Blank lines are counted too, so the number in the message agrees with a text editor's,
    // starting at 1.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The length is measured after the carriage return is gone: 500 characters pass, 501 do not.
    // Blank lines are accepted here and handed on to MC_CheckListAdd.
    if (line.size() > kMcCommandLineLimit ||
        (!StrTrimmed(line).empty() && !McCommandIsEntry(line))) {
      *problem = StrPrintf("Line %d of %s is not a check-list entry; the list was not changed.",
                           number, path.c_str());
      return 2;
    }
    lines.push_back(line);
  }
  checkList.clear();
  for (const std::string& line : lines) MC_CheckListAdd(checkList, line);
  // checkSelected runs parallel to checkList, so it is sized from the finished list and not from
  // the number of lines read. A caret of -1 means no entry.
  checkSelected.assign(checkList.size(), 0);
  checkCaret = -1;
  return 0;
}

// Writes one entry per line, the form McCheckListLoad reads. The result is 0 only when Commit
// succeeds; a failed Create and a failed Commit both give 1.
int MonoCalDlg_Class::McCheckListSave(const std::string& path) {
  std::string error;
  auto file = platform::AtomicFile::Create(path, "wt", platform::AtomicFile::Links::kFollow, error);
  if (!file) return 1;
  for (const std::string& line : checkList) std::fprintf(file->stream(), "%s\n", line.c_str());
  return file->Commit(error) ? 0 : 1;
}

// Returns 1 for a command that was taken and 0 for one that is unknown or refused.
int MonoCalDlg_Class::DialogProcess(int control, int notification) {
  // Entries may have been added or removed since the last command. The flags must have the list's
  // length because they are indexed by list position below.
  checkSelected.resize(checkList.size(), 0);
  // A pick in the list is served ahead of the running test and returns without the shared reading
  // and writing of the controls.
  if (control == 4307 && notification == 1) {
    McCheckListPick();
    return 1;
  }
  if (running != 0 || calibrating != 0 || checking != 0) {
    if ((control == 4288 || control == 4315) && notification == 0) {
      // This only raises a flag. With running alone set, the function returns without a status
      // text or a refresh.
      abort = 1;
      if (calibrating != 0)
        statusText = "Stopping calibration procedure.";
      else if (checking != 0)
        statusText = "Stopping checking procedure.";
      else
        return 1;
      MC_ShowStatus();
      return 1;
    }
    return 0;
  }
  static const int kKnown[] = {3021, 3023, 3039, 4207, 4208, 4209, 4213, 4225, 4229, 4230,
                               4231, 4232, 4241, 4243, 4245, 4247, 4249, 4256, 4275, 4258,
                               4269, 4270, 4271, 4272, 4274, 4295, 4297, 4462};
  // Unknown controls leave before running is set or the dialog is read. A new command therefore
  // needs its number in this table as well as a case below.
  if (std::find(std::begin(kKnown), std::end(kKnown), control) == std::end(kKnown)) return 0;
  Mono_Class* m = CurMono;
  // Message boxes and file dialogs opened by a command pump messages too. Until this is cleared at
  // the end, a click arriving through them ends in the branch above.
  running = 1;
  if (window != nullptr) BaseDialog_GetData();
  // Leaves one entry selected with the caret on it; -1 clears the whole selection.
  auto selectOnly = [&](int at) {
    checkSelected.assign(checkList.size(), 0);
    if (at >= 0 && at < static_cast<int>(checkList.size()))
      checkSelected[static_cast<std::size_t>(at)] = 1;
    checkCaret = at;
  };
  auto add = [&] {
    int mask = 0;
    const int bits[5] = {1, 2, 4, 8, 0x200};
    // The bits stand in the order of checkGratings. Gratings 1 and 3 with x give 1 + 4 + 0x200 =
    // 0x205.
    for (int k = 0; k < 5; ++k) mask |= checkGratings[k] != 0 ? bits[k] : 0;
    selectOnly(MC_CheckListInsert(checkList, MC_CheckListEntry(checkWvl, mask)));
  };
  auto anySelected = [&] {
    return std::find(checkSelected.begin(), checkSelected.end(), 1) != checkSelected.end();
  };
  switch (control) {
    case 3021:
    case 3039: McMonoButton(control, m); break;
    case 3023:
      if (m != nullptr) changed = 1;
      McMonoButton(control, m);
      break;
    case 4207:
    case 4208:
    case 4209:
    case 4213:
    case 4225:
    case 4229:
    case 4230:
    case 4231:
    case 4232: MC_ManualCal(control); break;
    case 4241: add(); break;
    case 4243:
      if (anySelected() && checkCaret >= 0 && checkCaret < static_cast<int>(checkList.size())) {
        // The old entry is removed and the new one inserted afresh, so MC_CheckListInsert decides
        // its position; it need not be the old one.
        checkList.erase(checkList.begin() + checkCaret);
        add();
      }
      break;
    case 4245: {
      std::vector<std::string> kept;
      for (std::size_t i = 0; i < checkList.size(); ++i)
        if (checkSelected[i] == 0) kept.push_back(checkList[i]);
      checkList.swap(kept);
      selectOnly(-1);
      break;
    }
    case 4247:
    case 4249: {
      platform::FileDialogRequest request;
      request.open = control == 4247;
      request.filters = {{"Check lists (*.chk)", "*.chk"}};
      request.default_ext = "chk";
      request.proposed = checkListPath.empty()
                             ? StrPrintf("%smonocal\\*.chk", platform::ProgramFolder().c_str())
                             : checkListPath;
      const platform::FileDialogAnswer answer = platform::ShowFileDialog(request);
      if (answer.result != 1) break;
      const std::string path = McCommandChkName(answer.path);
      if (control == 4247) {
        std::string problem;
        const int r = McCheckListLoad(path, &problem);
        // The path is remembered only after a load or save has succeeded, so a failed one leaves
        // the former path as the next proposal.
        if (r == 0) checkListPath = path;
        if (r != 0) DlgErrorBox(problem.c_str(), 0, nullptr);
      } else if (McCheckListSave(path) != 0) {
        DlgErrorBox("Could not open file", 0, nullptr);
      } else {
        checkListPath = path;
      }
      break;
    }
    case 4256:
      running = 0;  // the procedure's own flag takes over
      MC_RunAutoCalibration();
      running = 1;
      break;
    case 4258:
    case 4275:
      // 4258 selects the whole list and then shares the path of 4275. An empty list still has
      // nothing selected and ends in the message.
      if (control == 4258) checkSelected.assign(checkList.size(), 1);
      if (!anySelected()) {
        DlgErrorBox("No wavelength selected for checking", 0, nullptr);
        break;
      }
      running = 0;  // the procedure's own flag takes over
      MC_RunAutoCheck();
      running = 1;
      break;
    case 4269:
    case 4270:
    case 4271: DlgInfoBox("cal slit123 start", 0, nullptr); break;
    case 4272: DlgInfoBox("cal filter start", 0, nullptr); break;
    case 4274: DlgInfoBox("check filter start", 0, nullptr); break;
    case 4295:
      running = 0;
      if (window != nullptr) DialogIDOK(0);
      // Returns directly, so the shared ending does not put data into a dialog that was just told
      // to end.
      return 1;
    case 4297:
      // The question appears only when something was changed, and its default button is No.
      if (changed != 0 &&
          platform::MessageBox(
              window, "Revert to previous monochromator calibration values?", "Revert?",
              platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbDefButton2) == IDYES) {
        CalRevert();
        // Must follow CalRevert, so that the move is requested with the reverted calibration in
        // place.
        if (m != nullptr) m->Wvl(static_cast<float>(m->MonoWvlGet()));
      }
      break;
    case 4462:
      McStatus("Special DK Monochromator Functions ...");
      DialogDisplayStacked(&MonoDKDlg, window);
      statusText.clear();
      DialogWM_INITDIALOG_Local();
      break;
    default: break;
  }
  statusText.clear();
  if (window != nullptr) BaseDialog_PutData();
  running = 0;
  return 1;
}
