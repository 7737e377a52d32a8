/*
 * Turns the live scan settings into the global scan list, in the order it will be measured.
 * PrepareRanges first corrects the shared range variables and the generator's sample type, because
 * the setter calls after it read those corrected values. DruxScanList then fills the angle,
 * wavelength, polarizer and position lists, builds the points from them, validates, numbers, sorts
 * and rewinds. The list stays in the global object; the return value only tells whether the scan
 * may go on.
 */
#include "hardware/measurement/procedures/drux_scan_list.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/ui_handles.h"
#include "hardware/link/link_state.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_list.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "platform/message_box.h"

namespace {

// The ranges the scan measures, put in order; the principal-angle scan
// measures the middle of its angle range, the range being the search window.
void PrepareRanges(int kind, PSG_Class& psg) {
  // A negative step skips this block and leaves the range as it is. A zero step means one
  // wavelength, taken after the swap: 800 to 400 by 0 becomes 400 to 400 by 1.
  if (WvlBy >= 0) {
    if (WvlStart > WvlEnd) std::swap(WvlStart, WvlEnd);
    if (WvlBy == 0) WvlBy = 1, WvlEnd = WvlStart;
  }
  // The step takes its sign from the direction of the range, whatever sign was entered: 75 to 65
  // by 5 gets a step of -5. The ends are not swapped.
  if (AngBy == 0)
    AngBy = 1, AngEnd = AngStart;
  else
    AngBy = std::copysign(std::fabs(AngBy), AngEnd - AngStart);
  if (psg.SAPolStep == 0) psg.SAPolStep = 1;
  if (psg.comppresent == 0) psg.RetarderMode = 0;
  // Runs after the step has its sign, since the window's step is copied from AngBy. A range of 65
  // to 75 by 5 leaves that window and the single scan angle 70.
  if (psg.PrincipalAngleScan) {
    psg.PrincipalAngleMin = AngStart, psg.PrincipalAngleMax = AngEnd;
    psg.PrincipalAngleStep = AngBy;
    AngStart = AngEnd = (AngStart + AngEnd) / 2;
    AngBy = 1;
  }
  // The fixed-polarizer type needs the sample turned in place: standard
  // scans, and translator scans on a theta-only translator.
  Translator_Class* t = ActiveTranslator();
  const bool turns = kind == 1 && t != nullptr && t->IsPresent() != 0 && t->isThetaOnly() != 0;
  // Has to happen before DruxScanList tests for type 6, so that a type reset here also gets the
  // empty polarizer range.
  if (psg.SampleType == 6 && kind != 0 && !turns) psg.SampleType = 0;
}

void LogPositions(int kind, const ScanList& list) {
  const ScanSettingsRec& s = ScanSettings;
  LogDiagnoseS(StrPrintf("j=%d, vstyle=%d, r=%g to %g by %g, t=%g to %g by %g", list.XYZCount, kind,
                         s.MapStart1, s.MapEnd1, s.MapBy1, s.MapStart2, s.MapEnd2, s.MapBy2));
  for (int i = 0; i < list.XYZCount; ++i) {
    const ScanXYZEntry& e = list.ScanXYZList[static_cast<std::size_t>(i)];
    LogDiagnoseS(StrPrintf("xyz#%dof%d, set=%g,%g,%g, sort=%g,%g,%g, save=%g,%g,%g", i,
                           list.XYZCount, e.xset, e.yset, e.zset, e.xsort, e.ysort, e.zsort,
                           e.xsave, e.ysave, e.zsave));
  }
}

}  // namespace

int DruxScanList(int kind) {
  PSG_Class& psg = *CurrentPsg();
  const ScanSettingsRec& s = ScanSettings;
  ScanList& list = GlobalScanList;
  PrepareRanges(kind, psg);
  list.ScanList_SetAngRange(static_cast<float>(AngStart), static_cast<float>(AngEnd),
                            static_cast<float>(AngBy));
  if (s.WvlDiscrete)
    list.ScanList_SetWvlList(std::clamp(s.WvlNum, 0, kWvlListMax), s.WvlList);
  else
    list.ScanList_SetWvlRange(static_cast<float>(WvlStart), static_cast<float>(WvlEnd),
                              static_cast<float>(WvlBy));
  if (psg.WvlSkipMode == 1) list.ScanList_SkipWvlRange(psg.WvlSkipMin, psg.WvlSkipMax);
  if (psg.SampleType == 6)
    list.ScanList_SetPolRange(static_cast<float>(psg.SAPolStart), static_cast<float>(psg.SAPolEnd),
                              static_cast<float>(psg.SAPolStep));
  else
    list.ScanList_SetPolRange(0, 0, 0);
  const auto f = [](double v) { return static_cast<float>(v); };
  if (kind == 1)
    list.ScanList_SetXYZGrid(f(s.MapStart1), f(s.MapEnd1), f(s.MapBy1), f(s.MapStart2),
                             f(s.MapEnd2), f(s.MapBy2), 0, 0, 1);
  else if (kind == 3)
    list.ScanList_SetXYZGrid(0, 0, 0, f(s.MapStart2), f(s.MapEnd2), f(s.MapBy2), 0, 0, 1);
  else
    list.ScanList_SetXYZGrid(0, 0, 0, 0, 0, 0, 0, 0, 1);
  // The second number of [Hardware] "Diagnose", the scans' diagnose switch.
  const bool diagnose = DL_Acquire.load() > 0;
  if (diagnose) LogPositions(kind, list);
  if (kind == 2) {
    // A dynamic scan shows about ten of its wavelengths as it goes.
    const int n = list.WvlCount;
    // The lower bound of 1 keeps the modulus below from being zero. With 95 wavelengths k is 9, so
    // indexes 0, 9 and so on up to 90 are marked 1, and 94 too because it is the last.
    const int k = std::max(n / 10, 1);
    for (int i = 0; i < n; ++i)
      list.ScanWvlList[static_cast<std::size_t>(i)].wvlsel = i % k == 0 || i == n - 1 ? 1 : 2;
  }
  list.ScanList_Build();
  if (diagnose) list.ScanList_DLog(0);
  // A nonzero result ends the scan only when no point exists or none is active. With some active
  // points left, a remote command logs the fact and goes on, while a user is asked.
  if (list.ScanList_Validate() != 0) {
    if (list.PtCount < 1 || list.ScanPtList.empty()) {
      ShowErrorBoxS("No measurement points in list.\n\n" + list.Message);
      return -1;
    }
    if (list.ActiveCount < 1) {
      ShowErrorBoxS("No valid measurement points found in list.\n\n" + list.Message);
      return -1;
    }
    if (DDE_mode.load() != 0) {
      LogMessage("ZOR DRUX scan: Some measurement points are not valid and will be skipped.");
    } else if (platform::MessageBox(
                   MainWindowHandle.load(), list.Message + "\n\nContinue with measurement?",
                   "D.R.U.X. Scan", platform::kMbOkCancel | platform::kMbIconQuestion) != IDOK) {
      return -1;
    }
  }
  const int third = CurMono != nullptr && CurMono->SplitByGrating ? 13 : 999;
  const int groups[8] = {-6, 999, third, 2, 3, 0, 0, 0};
  // Begins with the same five keys as groups and then adds 1 and 4, so a change to the leading
  // keys belongs in both arrays.
  const int order[8] = {-6, 999, third, 2, 3, 1, 4, 0};
  list.ScanList_SortNumberScans(groups);
  list.ScanList_Sort(order);
  const int rewound = list.ScanList_Rewind();
  if (rewound != 0) {
    ShowErrorBox(rewound == -2 ? "No measurement points in list."
                               : "No valid measurement points found in list.");
    return -1;
  }
  return 0;
}
