// The two calibration dialog objects, their log lines, and the remote
// command "monocal" with its measurement test: a 19 x 19 grid of turret
// offsets around the current angles, measured and fitted with the peak
// surface, then three of its rows fitted alone.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "data/data_file.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_measure.h"
#include "platform/paths.h"
#include "remote/dde_args.h"
#include "reports/rtf_window.h"

// DDE_MonoCal works on this same object, so remote commands and the dialog share its map,
// wavelength and log fields.
MonoCalDlg_Class MonoCalDlg;
MonoSlitCalDlg_Class MonoSlitCalDlg;

namespace {

// The longest "command=" value "monocal" takes.
constexpr std::size_t kMonoCalCommandLimit = 100;

bool McHas(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

MonoCalDlg_Class::MonoCalDlg_Class() {
  template_name = "MONO_MONOCAL2_DLG";
  ResetFitFields();
  channel.Reset();
}

MonoCalDlg_Class::~MonoCalDlg_Class() { MC_MapFree(); }

MonoSlitCalDlg_Class::MonoSlitCalDlg_Class() { template_name = "MONO_MONOCAL3_DLG"; }

// Also called by the constructor. noiseFloor is the one value here that restarts at something
// other than zero.
void MonoCalDlg_Class::ResetFitFields() {
  a = bx = cx = by = cy = dd = 0;
  xFixed = yFixed = 0;
  noiseFloor = 0.002;
  MC_MapReset();
  map.wavelength = 0;
}

// MonoCalLog owns the log state and these are copies. They go stale when the log is opened or
// closed, so McLog and McLogLine refresh them before each use; without an open log the text is
// dropped.
void MonoCalDlg_Class::McLogRefresh() {
  logWindow = MonoCalLog.window;
  logPath = MonoCalLog.logPath;
  logFolder = MonoCalLog.subfolder;
}

void MonoCalDlg_Class::McLog(const std::string& text) {
  McLogRefresh();
  if (logWindow != nullptr) RtfWindow_Text(logWindow, text);
}

void MonoCalDlg_Class::McLogLine(const std::string& text) {
  McLogRefresh();
  if (logWindow != nullptr) RtfWindow_TextLine(logWindow, text, 1);
}

// Commands are found as substrings and the first match in this order wins. Text that matches none
// of them, an empty one included, answers "MC_DDE OK" with 0.
int MonoCalDlg_Class::MC_DDE(std::string* reply) {
  std::string command;
  DDE_GetString(command, "command=");
  // A value of exactly 100 characters is still taken. On refusal reply stays untouched.
  if (command.size() > kMonoCalCommandLimit) {
    ShowErrorBox("bad argument");
    return 1;
  }
  if (McHas(command, "graphtest1")) return MC_GRAPHTEST1(reply);
  if (McHas(command, "logclose")) {
    McLogRefresh();
    if (MonoCalLog.window == nullptr) {
      *reply = "OK, log not open";
      return 0;
    }
    const int result = MC_LogClose();
    if (result != 0) {
      *reply = "Error, could not close log";
      return result;
    }
    // The object's copy of the window must not outlive it.
    *reply = logWindow != nullptr && MonoCalLog.window != nullptr ? "closed but pRTF!=NULL"
                                                                  : "OK, log closed";
    McLogRefresh();
    return 0;
  }
  if (McHas(command, "graphtest2")) return MC_GRAPHTEST2(reply);
  if (McHas(command, "meastest1")) return MC_MEASTEST1(reply);
  *reply = "MC_DDE OK";
  return 0;
}

// Returns 0 when done, 1 when not initialized, 2 without a monochromator, 3 with fewer than two
// turrets, 4 when the map cannot be allocated and 5 when the link is lost on the way.
int MonoCalDlg_Class::MC_MEASTEST1(std::string* reply) {
  MC_LogOpen();
  McLogLine("MC_MEASTEST1");
  if (SysInitFlagsHave(0x3fff) == 0) {
    *reply = "monocal meastest1, not initialized";
    return 1;
  }
  Mono_Class* m = CurMono;
  if (m == nullptr) {
    *reply = "monocal meastest1, no Monochromator detected";
    return 2;
  }
  const bool offline = OfflineMode.load() != 0;
  // Offline the cached wavelength is used in place of the Wvl2 call.
  wavelength = offline ? m->CachedWvl : m->Wvl2();
  grating = m->curgrating;
  if (m->nturrets < 2) {
    *reply = "monocal meastest1, need double chamber mono";
    return 3;
  }
  HardwareAction action("MC_MeasTest1", 0, 1);
  // These angles are the centre of the grid; each point is set as an offset from them.
  const double t1 = m->AngGet(1), t2 = m->AngGet(2);
  if (MC_MapAlloc(100, 100) != 0) {
    *reply = "monocal meastest1, allocation error";
    return 4;
  }
  MC_MapZero();
  map.wavelength = wavelength;
  nominal[0] = t1, nominal[1] = t2;
  LogMessageS(StrPrintf("MC_MeastTest1 A: grating=%d, wvl=%.3f, ang1=%.3f, ang2=%.3f", grating,
                        wavelength, t1, t2));
  // The grid's offsets: 19 values per axis from -0.045 to 0.045 degrees.
  int n = 0;
  // The limit lies slightly above 0.045 because repeated adding of 0.005 is inexact, and a limit
  // of exactly 0.045 could lose the 19th value.
  for (double x = -0.045; x <= 0.0451; x += 0.005) map.colValues[static_cast<std::size_t>(n++)] = x;
  map.cols = map.rows = n;
  for (int j = 0; j < n; ++j)
    map.rowValues[static_cast<std::size_t>(j)] = map.colValues[static_cast<std::size_t>(j)];
  int k = 0;
  bool lost = false;
  // i steps the first turret and j the second, while k counts on through both loops: i=2, j=3 is
  // point 2 * 19 + 3 = 41.
  for (int i = 0; i < n && !lost; ++i) {
    const double x = map.colValues[static_cast<std::size_t>(i)];
    for (int j = 0; j < n; ++j, ++k) {
      const double y = map.rowValues[static_cast<std::size_t>(j)];
      double sig = 0;
      if (offline) {
        // Offline a peak is computed, cut off at 1.5. The centre would be 2.0 and becomes 1.5; at
        // x=0.02, y=0 the result is 2 * exp(-1), about 0.736.
        sig = std::min(1.5, 2.0 * std::exp(-2500.0 * (x * x + y * y)));
      } else {
        // The tests run in order, so nothing is acquired when the turrets could not be set. The
        // flags come last to catch a link that dropped during the acquisition.
        if (m->setang(t1 + x, t2 + y) == 0 ||
            LowLevelAcquire(channel, 5, 0, nullptr) == kAcqNotMeasured ||
            SysInitFlagsHave(0x3fff) == 0) {
          // break leaves only the inner loop; lost is what stops the outer one.
          lost = true;
          break;
        }
        sig = CurPoint_DC();
      }
      const auto kk = static_cast<std::size_t>(k);
      map.x[kk] = x, map.y[kk] = y, map.z[kk] = sig, map.g[kk] = 0;
      map.Z(i, j) = sig;
      map.rowSlit1[static_cast<std::size_t>(j)] = m->SlitGet(1);
      map.rowSlit2[static_cast<std::size_t>(j)] = m->SlitGet(2);
      map.rowBacklash[static_cast<std::size_t>(j)] = m->backlash;
      // Updated only after a point is stored, so after a lost link it still equals the number of
      // points in the map.
      map.points = k + 1;
      HardwareStatusText(
          StrPrintf("post k=%d, i=%d, j=%d, sig=%.6f, x=%.3f, y=%.3f, totx=%.3f, "
                    "toty=%.3f",
                    k, i, j, sig, x, y, t1 + x, t2 + y));
      McLogLine(StrPrintf("\tk=%d, i=%d, j=%d, sig=%.6f, x=%.3f, y=%.3f", k, i, j, sig, x, y));
    }
  }
  if (lost) {
    // What was measured stays in the map and the log; the calibration is
    // not touched.
    McLogLine(StrPrintf("Error: measurement stopped after %d points: the controller link is lost",
                        map.points));
    if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
    ShowErrorBox("monocal meastest1: controller link lost");
    return 5;
  }
  LogMessageS(StrPrintf("MC_MeastTest1 B: grating=%d, wvl=%.3f, ang1=%.3f, ang2=%.3f", grating,
                        wavelength, m->AngGet(1), m->AngGet(2)));
  // The grid ends with both turrets at +0.045 degrees, so the wavelength is set again. Messages B
  // and C log the angles before and after this move.
  m->Wvl(static_cast<float>(wavelength));
  const std::string c = StrPrintf("MC_MeastTest1 C: grating=%d, wvl=%.3f, ang1=%.3f, ang2=%.3f",
                                  grating, wavelength, m->AngGet(1), m->AngGet(2));
  LogMessageS(c);
  McLogLine(c);
  McLogLine("MC_MEASTEST1B");
  MC_FITDATA(1, 0, 0, map.cols - 1, 0, map.rows - 1, 0.02, 100000, 1.4, 100000);
  // Copied straight after the surface fit, before the row fits below call MC_FITDATA again.
  const double kept[8] = {bx, by, dbx, dby, cx, cy, mse, static_cast<double>(map.points)};
  std::copy(std::begin(kept), std::end(kept), fit2d);
  if (MC_LogFolder() == 0) {
    const std::string name =
        StrPrintf("%s\\%d_2d.dat", MonoCalLog.subfolder.c_str(), static_cast<int>(wavelength));
    if (DataFileSave(&GenData[0], 1, 0, name.c_str())) LogMessageS(name);
  }
  for (const double level : {60.0, 50.0, 40.0}) {
    // With 19 columns and rows the centre index is 19 / 2 = 9, the offset 0.
    MC_GraphSetupContour(0, 256, level, map.cols / 2, map.rows / 2);
    MC_GraphSetupContour(0, 257, level, map.cols / 2, map.rows / 2);
  }
  // With 19 rows these come to 6, 9 and 15, the offsets -0.015, 0 and 0.03 degrees.
  const int rows[3] = {static_cast<int>(0.33 * map.rows), static_cast<int>(0.5 * map.rows),
                       static_cast<int>(0.8 * map.rows)};
  for (int r = 0; r < 3; ++r) {
    // The same row is given as first and last, which limits the fit to that row across all
    // columns.
    MC_FITDATA(r == 0 ? 1 : 2, 0, 0, map.cols - 1, rows[r], rows[r], 0.02, 100000, 1.4, 100000);
    MC_GraphSetup1D(0, 256, 0);
  }
  if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
  *reply = "monocal meastest1 OK";
  return 0;
}

void DDE_MonoCal() {
  std::string reply;
  MonoCalDlg.MC_DDE(&reply);
  // An empty reply leaves DDE_Return as it was.
  if (!reply.empty()) DDE_Return = reply;
}
