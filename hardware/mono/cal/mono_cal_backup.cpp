// The calibration the dialogs open with, kept as a backup that a revert
// restores exactly, in memory and in hardware.cnf; the manual calibration of
// a grating at a known line; and the wavelength check list.
//
// The revert writes the configuration before it moves anything: with the
// controller gone the homing that follows fails, but what the next start
// reads is already the calibration of the opening.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"
#include "platform/message_box.h"
#include "platform/win_types.h"
#include "reports/rtf_window.h"

namespace {

// Logs the text between angle brackets along with its length, so that trailing blanks or an empty
// value show up in the log. With DL_Mono at zero it does nothing.
void McBackupDiag(const char* who, const char* key, const std::string& text) {
  if (DL_Mono.load() != 0)
    LogDiagnoseS(
        StrPrintf("%s: cnf%s=<%s>, %d", who, key, text.c_str(), static_cast<int>(text.size())));
}

}  // namespace

// Takes the copy that both CalRevert methods work from: the numbers from the live object and,
// separately, the raw texts from hardware.cnf, because a number formatted again need not give the
// same text. DialogWM_INITDIALOG_Local calls it before anything can be changed. Without a
// monochromator it returns 1 and leaves any earlier backup as it was.
int MonoCalDlg_Class::MC_CalSaveBackup() {
  Mono_Class* m = CurMono;
  if (m == nullptr) return 1;
  Backup& b = backup;
  for (int g = 0; g < 9; ++g) {
    b.cnf[g] = m->cnf[g];
    for (int t = 0; t < 2; ++t) {
      b.awl[g][t] = m->awl[g][t], b.a1[g][t] = m->a1[g][t], b.a2[g][t] = m->a2[g][t];
      b.w1[g][t] = m->w1[g][t], b.w2[g][t] = m->w2[g][t];
    }
  }
  b.homeFilter = m->filter.homeFilter;
  // The flags keep whether a home position could be read at all. The slit dialog's revert tests
  // them, so it never writes back a value that was not obtained.
  b.haveSlitHome = m->GetSlitHome(&b.slitHome[0], &b.slitHome[1]);
  b.haveSourceHome = m->GetSourceHome(&b.sourceHome);
  // A marker passed as the default, which tells a missing key from one that is present but empty.
  // The literal is in two pieces because a hex escape takes in every hex digit after it, so the a
  // and b of the word would otherwise become part of the escape.
  constexpr const char* kAbsent =
      "\x01"
      "absent";
  for (int g = 0; g < 9; ++g)
    for (int t = 0; t < 2; ++t) {
      // The key counts grating and turret from 1: g=2, t=1 reads Calibration32. CalRevert has to
      // build the same names.
      const std::string key = StrPrintf("Calibration%d%d", g + 1, t + 1);
      b.calKey[g][t] = HardwareCnfGet("Mono", key.c_str(), kAbsent);
      b.calKeyHad[g][t] = b.calKey[g][t] != kAbsent ? 1 : 0;
    }
  b.calver = HardwareCnfGet("mono", "calver", "");
  b.calmap1 = HardwareCnfGet("mono", "calmap1", "");
  b.calmap2 = HardwareCnfGet("mono", "calmap2", "");
  // Set once everything has been read. Until then both reverts return without touching anything.
  b.taken = 1;
  McBackupDiag("MC_CalSaveBackup", "calver", b.calver);
  McBackupDiag("MC_CalSaveBackup", "calmap1", b.calmap1);
  McBackupDiag("MC_CalSaveBackup", "calmap2", b.calmap2);
  return 0;
}

// Puts back memory first, then the file, then the edit fields, and homes the turrets last. It does
// nothing without a monochromator or before a backup has been taken.
void MonoCalDlg_Class::CalRevert() {
  Mono_Class* m = CurMono;
  const Backup& b = backup;
  if (m == nullptr || b.taken == 0) return;
  for (int g = 0; g < 9; ++g) {
    m->cnf[g] = b.cnf[g];
    for (int t = 0; t < 2; ++t) {
      m->awl[g][t] = b.awl[g][t], m->a1[g][t] = b.a1[g][t], m->a2[g][t] = b.a2[g][t];
      m->w1[g][t] = b.w1[g][t], m->w2[g][t] = b.w2[g][t];
    }
  }
  // The derived values follow from the numbers just restored, so they are computed again before
  // the save.
  m->MonoCalCompute();
  m->MonoCalSave();
  // The keys exactly as the file had them, absent ones removed.
  for (int g = 0; g < 9; ++g)
    for (int t = 0; t < 2; ++t) {
      const std::string key = StrPrintf("Calibration%d%d", g + 1, t + 1);
      // Comes after MonoCalSave on purpose: whatever that call left under these keys is replaced
      // by the saved text. In the other order the exact text could be lost again.
      HardwareCnfPut("Mono", key.c_str(),
                     b.calKeyHad[g][t] != 0 ? b.calKey[g][t].c_str() : nullptr);
    }
  // The edit fields show the wavelengths of turret 1 only, at index 0, although each turret has
  // its own pair.
  for (int g = 0; g < 9; ++g) wvlEdits[g][0] = m->w1[g][0], wvlEdits[g][1] = m->w2[g][0];
  m->filter.homeFilter = b.homeFilter;
  HardwareCnfPut("Hardware", "HomeFilter", StrPrintf("%d", b.homeFilter).c_str());
  changed = 0;
  int written = 0;
  for (const auto& [key, text] : {std::pair<const char*, const std::string&>{"calver", b.calver},
                                  {"calmap1", b.calmap1},
                                  {"calmap2", b.calmap2}}) {
    // An empty text is not written, so that key stays as it stands in the file, and it does not
    // count towards the homing below.
    if (text.empty()) continue;
    HardwareCnfPut("mono", key, text.c_str());
    McBackupDiag("MC_CalRevert", key, text);
    ++written;
  }
  // Homing is needed only if at least one of the three texts went back into the file.
  if (written > 0) m->TurretHome();
}

// Restores just the slit and source homes, not the grating calibration. Each goes back only if the
// device reports such a home now and did so when the backup was taken; e and mid serve only to
// make that query.
void MonoSlitCalDlg_Class::CalRevert() {
  Mono_Class* m = CurMono;
  const Backup& b = backup;
  if (m == nullptr || b.taken == 0) return;
  double e = 0, mid = 0;
  if (m->GetSlitHome(&e, &mid) != 0 && b.haveSlitHome != 0) {
    // The stored home is set before SlitHome runs, so that the homing works with the restored
    // values.
    m->SetSlitHome(b.slitHome[0], b.slitHome[1]);
    m->SlitHome();
  }
  int source = 0;
  if (m->GetSourceHome(&source) != 0 && b.haveSourceHome != 0) m->SetSourceHome(b.sourceHome, 0);
  changed = 0;
}

// Takes the present turret angles as the true position of one calibration point. The button
// selects the point and the turrets; the angles go into the tables, the result is saved, and the
// turrets are then sent to the wavelength through the new calibration. It returns 1 without
// changing the calibration if there is no monochromator, no log or an unknown button.
int MonoCalDlg_Class::MC_ManualCal(int button) {
  Mono_Class* m = CurMono;
  if (m == nullptr) return 1;
  // The current grating is forced into 0 to 8, so every table access below stays within the nine
  // rows.
  const int g = std::clamp(m->curgrating, 0, 8);
  McStatus(StrPrintf("Manual Calibration for Grating#%d ...", g + 1));
  if (MC_LogOpen() != 0) {
    McStatus("Unable to open log file");
    return 1;
  }
  // Captures by reference and reads the tables at the time of the call, which is why the same
  // lambda gives both the old and the new lines.
  auto values = [&](const char* tag, int t) {
    return StrPrintf("%s\tg=%d,t=%d\t%.5f,%.2f,%.5f,%.2f,%.5f,%.6f", tag, g + 1, t, m->awl[g][t],
                     m->w1[g][t], m->a1[g][t], m->w2[g][t], m->a2[g][t], m->C[g][t]);
  };
  McLogLine(TimeString24());
  for (int t = 0; t < m->nturrets && t < 2; ++t) McLogLine(values("old", t));
  // Which point (white light, Wvl 1, Wvl 2) and which turrets.
  int point = 0, turrets = 0;
  switch (button) {
    // The turrets value works as two bits: 1 is the first turret, 2 the second and 3 both. Button
    // 4225, for example, gives point 1 and turrets 3, so both turrets take the first wavelength.
    case 4207: point = 0, turrets = 1; break;
    case 4208: point = 0, turrets = 2; break;
    case 4209: point = 0, turrets = 3; break;
    case 4213: point = 1, turrets = 1; break;
    case 4232: point = 1, turrets = 2; break;
    case 4225: point = 1, turrets = 3; break;
    case 4229: point = 2, turrets = 1; break;
    case 4230: point = 2, turrets = 2; break;
    case 4231: point = 2, turrets = 3; break;
    default: return 1;
  }
  const double truth = point == 0 ? 0.0 : trueWvl[point - 1];
  // Starts from where each turret stands. A turret that is not being calibrated keeps this value
  // and is sent back to the wavelength it showed before.
  double W[2] = {m->TurretWvlGet(1), m->TurretWvlGet(2)};
  // Both angles are read before apply changes anything, so the second turret is not affected by
  // the work on the first.
  const double A[2] = {m->AngGet(1), m->AngGet(2)};
  const double wasWvl = point == 0 ? 0.0 : point == 1 ? m->w1[g][0] : m->w2[g][0];
  const double was[2] = {point == 0   ? m->awl[g][0]
                         : point == 1 ? m->a1[g][0]
                                      : m->a2[g][0],
                         point == 0   ? m->awl[g][1]
                         : point == 1 ? m->a1[g][1]
                                      : m->a2[g][1]};
  // Stores the angle for one turret in the table and hands it to WVLCal. The last six arguments
  // are three angle and wavelength pairs, for white light and the two lines; the pair 0, -1 stands
  // in for a point that is not being set.
  auto apply = [&](int t) {
    if (point == 0) {
      m->awl[g][t] = A[t];
      W[t] = 0;
      m->WVLCal(g + 1, t + 1, A[t], 0, 0, -1, 0, -1);
    } else if (point == 1) {
      m->w1[g][t] = truth, m->a1[g][t] = A[t], W[t] = truth;
      m->WVLCal(g + 1, t + 1, 0, -1, A[t], truth, 0, -1);
    } else {
      m->w2[g][t] = truth, m->a2[g][t] = A[t], W[t] = truth;
      m->WVLCal(g + 1, t + 1, 0, -1, 0, -1, A[t], truth);
    }
  };
  if (turrets == 3) {
    // White light passes turret 1 first, the lines turret 2 first.
    if (point == 0)
      apply(0), apply(1);
    else
      apply(1), apply(0);
  } else {
    apply(turrets - 1);
  }
  for (int t = 0; t < m->nturrets && t < 2; ++t) McLogLine(values("new", t));
  // The differences are new angle minus old: 10.02 now against 10.00 before logs 0.02000. The old
  // wavelength shown is that of turret 1.
  const std::string line =
      StrPrintf("MonoCal Manual: g=%d, wvl=%.2f, %.5f, %.5f, was=%.2f, %.5f, %.5f, diff=%.5f, %.5f",
                g + 1, truth, A[0], A[1], wasWvl, was[0], was[1], A[0] - was[0], A[1] - was[1]);
  McStatus(line);
  McLogLine(line);
  LogMessageS(line);
  // Marks the grating as configured. McFillCheckList passes over gratings where this is 0.
  m->cnf[g] = 1;
  m->MonoCalCompute();
  m->MonoCalSave();
  changed = 1;
  // Has to follow MonoCalCompute, so that the wavelengths in W are turned into angles by the new
  // calibration.
  m->setwvl(W[0], W[1]);
  statusText += " Done";
  return 0;
}

// ---- the wavelength check list ----

std::string MC_CheckListEntry(double wavelength, int flags) {
  // Pads to eight characters so that plain text comparison sorts by number: 546.07 with flags
  // 0x201 becomes two blanks, 546.07, two blanks and 1___x. MC_AutoCheck reads this layout back.
  std::string number = StrPrintf("%.2f", wavelength);
  const int pad = std::clamp(8 - static_cast<int>(number.size()), 0, 4);
  std::string text = std::string(static_cast<std::size_t>(pad), ' ') + number + "  ";
  text += (flags & 1) ? '1' : '_';
  text += (flags & 2) ? '2' : '_';
  text += (flags & 4) ? '3' : '_';
  text += (flags & 8) ? '4' : '_';
  text += (flags & 0x200) ? 'x' : '_';
  return text;
}

// Inserts in sorted order and returns the index. In the sort key an underscore counts as x, and
// digits come before x, so at equal wavelength 1___x stands ahead of _234_. An entry with an equal
// key goes after those already there; duplicates are kept.
int MC_CheckListInsert(std::vector<std::string>& list, const std::string& entry) {
  auto key = [](std::string s) {
    for (char& c : s)
      c = c == '_' ? 'x' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string k = key(entry);
  std::size_t at = 0;
  while (at < list.size() && key(list[at]) <= k) ++at;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), entry);
  return static_cast<int>(at);
}

int MC_CheckListAdd(std::vector<std::string>& list, const std::string& text) {
  if (StrTrimmed(text).empty()) return -1;
  char* end = nullptr;
  const double wavelength = std::strtod(text.c_str(), &end);
  const std::size_t start = static_cast<std::size_t>(end - text.c_str());
  // Grating digits are looked for only after the first blank behind the number, so those of the
  // wavelength do not count. The text 546.07 1x gives flags 1 and 0x200; without a blank no flag
  // is set.
  const std::size_t blank = text.find(' ', start);
  const std::string rest = blank == std::string::npos ? "" : text.substr(blank);
  int flags = 0;
  if (rest.find('1') != std::string::npos) flags |= 1;
  if (rest.find('2') != std::string::npos) flags |= 2;
  if (rest.find('3') != std::string::npos) flags |= 4;
  if (rest.find('4') != std::string::npos) flags |= 8;
  if (rest.find('x') != std::string::npos) flags |= 0x200;
  return MC_CheckListInsert(list, MC_CheckListEntry(wavelength, flags));
}

// Returning 1 here skips the base class, which keeps the dialog open. The running procedure sees
// abort at its next test of the flag and unwinds by itself.
int MonoCalDlg_Class::BaseDialog_CancelLocal(INT_PTR& result) {
  if (running != 0 || calibrating != 0 || checking != 0) {
    // Cancel during a procedure asks it to stop; the dialog stays open.
    abort = 1;
    statusText =
        calibrating != 0 ? "Stopping calibration procedure." : "Stopping checking procedure.";
    MC_ShowStatus();
    return 1;
  }
  // A run that failed leaves a calibration nobody asked to keep: back to
  // the one the dialog opened with.
  if (changed != 0 && lastRunFailed != 0) CalRevert();
  display = 0;
  return BaseDialog_Class::BaseDialog_CancelLocal(result);
}

// ---- opening and closing the dialogs ----

void MonoCalDlg_Class::McOpenChoices() {
  // CurMono must be set, which DialogWM_INITDIALOG_Local has checked. Any forced grating is
  // released when this dialog opens.
  Mono_Class* m = CurMono;
  m->ForceGrating = 0;
  for (int g = 0; g < 9; ++g) wvlEdits[g][0] = m->w1[g][0], wvlEdits[g][1] = m->w2[g][0];
}

void MonoSlitCalDlg_Class::McOpenChoices() {
  Mono_Class* m = CurMono;
  // Unlike the base version this keeps a forced grating and shows it: 0 means none, and a
  // ForcedGrating of 2 becomes choice 3.
  gratingChoice = m->ForceGrating != 0 ? m->ForcedGrating + 1 : 0;
}

void MonoCalDlg_Class::McConfigDefaults() {
  if (dkFlag != 0) minSlitWidth = 1000.0;
}

void MonoSlitCalDlg_Class::McConfigDefaults() {
  // The base defaults come first, then those that depend on the slit limits of the present
  // configuration.
  MonoCalDlg_Class::McConfigDefaults();
  Mono_Class* m = CurMono;
  finalRevs = 5.0;
  slitMax = m->SlitMax / 2;
  slitMin = m->SlitFloor;
}

// Rebuilds the list from nothing: white light for all four gratings, the calibration lines of the
// configured ones, then the configured extra entries. The x flag, which asks for the extended
// tests, goes to white light on grating 1 and to each grating's first line.
void MonoCalDlg_Class::McFillCheckList() {
  Mono_Class* m = CurMono;
  checkList.clear();
  MC_CheckListInsert(checkList, MC_CheckListEntry(0, 1 | 0x200));
  MC_CheckListInsert(checkList, MC_CheckListEntry(0, 2 | 4 | 8));
  for (int g = 0; g < 4 && g < m->nGratings; ++g) {
    if (m->cnf[g] == 0) continue;
    MC_CheckListInsert(checkList, MC_CheckListEntry(m->w1[g][0], (1 << g) | 0x200));
    if (m->w2[g][0] != m->w1[g][0])
      MC_CheckListInsert(checkList, MC_CheckListEntry(m->w2[g][0], 1 << g));
  }
  std::string rest = m->WvlChkList;
  // Splits at commas. The test includes the end position, so a trailing comma yields one more
  // empty piece, which MC_CheckListAdd drops.
  for (std::size_t at = 0; at <= rest.size();) {
    const std::size_t comma = rest.find(',', at);
    MC_CheckListAdd(checkList,
                    rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
}

int MonoCalDlg_Class::DialogWM_INITDIALOG_Local() {
  Mono_Class* m = CurMono;
  if (m == nullptr) return 1;
  // Must be known before McConfigDefaults, which chooses the minimum slit width by it.
  dkFlag = m->MonoName().find("DK") != std::string::npos ? 1 : 0;
  changed = 0, display = 1, running = calibrating = checking = 0;
  statusText.clear(), titleText.clear(), stepText.clear();
  // Choice 0 means no override. Doubling gives half positions their own entries: position 0 is
  // choice 1 and position 1.5 is choice 4.
  filterChoice = m->filter.overrideFlag != 0 ? static_cast<int>(m->filter.overridePos * 2 + 1) : 0;
  sourceChoice = m->SourceOverride != 0 ? m->OverrideSource + 1 : 0;
  McOpenChoices();
  MC_CalSaveBackup();
  McFillCheckList();
  // Defaults are set again only when the configuration has changed; otherwise the values from the
  // last use of the dialog stay.
  if (m->ConfigCount != configCount) {
    McConfigDefaults();
    configCount = m->ConfigCount;
  }
  return 1;
}

// Any answer but Yes returns 1 before the base class is reached, so the dialog stays open with the
// changes still in place. With dkFlag set the question is not asked.
int MonoCalDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  if (changed != 0 && dkFlag == 0 &&
      platform::MessageBox(window, "Keep changes in monochromator calibration and Exit?",
                           "Keep Changes and Exit", platform::kMbYesNo) != IDYES)
    return 1;
  if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
  if (CurMono != nullptr) CurMono->ForceGrating = 0;
  display = 0;
  return BaseDialog_Class::BaseDialog_OkLocal(result);
}
