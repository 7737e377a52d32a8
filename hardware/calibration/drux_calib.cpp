#include "hardware/calibration/drux_calib.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/calibration/cal_eq_table.h"
#include "hardware/calibration/cal_system.h"
#include "hardware/calibration/calib_dialog.h"
#include "hardware/link/angle_base.h"
#include "hardware/calibration/das_eq/das_cal.h"
#include "hardware/calibration/gain_ratio_cal.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/multichannel/calibration/tqq_system_calibrate.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "remote/dde_args.h"

namespace {

// Type -1: each option given replaces its constant; nothing is measured.
void SetConstants(PSG_Class& psg) {
  DDE_GetInt(psg.usesampleroll, "usesampleroll=");
  DDE_GetDouble(psg.azoff, "azoff=");
  DDE_GetDouble(psg.eloff, "eloff=");
  // K is given as the plate's thickness value; the model keeps it less 2000.
  double k = 0;
  if (DDE_GetDouble(k, "k=")) psg.Retarder.K = k - 2000;
  int notcal = SystemNotCalibrated.load();
  if (DDE_GetInt(notcal, "notcal=")) {
    // A system declared calibrated with no calibrated detector yet counts
    // the active detectors as calibrated.
    if (notcal == 0 && SystemNotCalibrated.load() != 0 && CurMono != nullptr &&
        CurMono->CalList == 0)
      CurMono->CalList = CurMono->ActiveList;
    SystemNotCalibrated = notcal;
  }
  if (CurMono != nullptr) DDE_GetInt(CurMono->CalList, "callist=");
  DDE_GetDouble(psg.Polarizer.ps, "ps=");
  DDE_GetDouble(psg.Analyzer.As[0], "asuv=");
  DDE_GetDouble(psg.Equalisation.Attn[0], "attnuv=");
  DDE_GetDouble(psg.Analyzer.As[1], "asir=");
  DDE_GetDouble(psg.Equalisation.Attn[1], "attnir=");
  DDE_GetInt(psg.comppresent, "comppresent=");
  bool tolerance = DDE_GetDouble(psg.stokestolfine, "stokestolfine=");
  tolerance = DDE_GetDouble(psg.stokestolcoarse, "stokestolcoarse=") || tolerance;
  tolerance = DDE_GetDouble(psg.compnulllashfactor, "compnulllashfactor=") || tolerance;
  if (tolerance)
    DDE_Return += StrPrintf(" TolFine=%.6f, TolCoarse=%.6f, LashF=%.1f", psg.stokestolfine,
                            psg.stokestolcoarse, psg.compnulllashfactor);
}

// Types 600 to 699: the active monochromator's sensor tests.
void MonoTests(int type) {
  double lower = -15, upper = 15, step = 0.1;
  int pts = 10, repeats = 1, homemode = 1;
  if (type == 601 || type == 602) lower = -50, upper = 1000, step = 2;
  if (type == 610) lower = -2, upper = 2, step = 0.01;
  DDE_GetDouble(step, "step=");
  DDE_GetDouble(lower, "lowerlimit=");
  DDE_GetDouble(upper, "upperlimit=");
  DDE_GetInt(repeats, "repeats=");
  DDE_GetInt(homemode, "homemode=");
  DDE_GetInt(pts, "npass=");
  DDE_GetInt(pts, "pts=");
  int r = 1;
  if (type == 600)
    r = CurMono->TableMap(type, lower, upper, step);
  else if (type == 601 || type == 602)
    r = CurMono->SlitTest(type, lower, upper, step, pts, repeats);
  else if (type == 610)
    r = CurMono->TurretTest(610, lower, upper, step, pts, repeats, homemode);
  if (r == 0) ShowErrorBox("Wrong Monochromator Type");
}

// Types 700 to 799: the goniometer tests. 700 to 702 are the angle base's
// sensor map (700 both axes, 701 the sample's, 702 the detector's) from
// "lowerlimit=" to "upperlimit=" by "step="; the others do nothing.
void GonioTests(int type) {
  double step = 0.01, lower = 85, upper = 95;
  DDE_GetDouble(step, "step=");
  DDE_GetDouble(lower, "lowerlimit=");
  DDE_GetDouble(upper, "upperlimit=");
  AngleBase_Class* base = CurrentAngleBase();
  if (base == nullptr) {
    ShowErrorBox("Base pointer in NULL");
    return;
  }
  if (type <= 702 && base->SensorMap(type, lower, upper, step) == 0)
    ShowErrorBox("Wrong Goniometer Type");
}

// The types the system calibration knows (the service procedures have
// their own ranges).
bool CalTypeIsSystem(int type) {
  return type == 0 || type == 1 || type == 8 || type == 9 || type == 11 || type == 13 ||
         type == 15 || type == 18 || (type >= 40 && type <= 43);
}

// "det=": 0 the UV-VIS range, 2 the near-IR, another value below 100 both,
// 100 + m the low four bits of m (0 the UV-VIS).
int CalDetMask(int det) {
  if (det == 0) return 1;
  if (det == 2) return 2;
  if (det < 100) return 3;
  const int m = (det - 100) & 15;
  return m == 0 ? 1 : m;
}

// The equalisation side commands of the masked ranges; the ranges whose
// entries "eadd" / "xadd" added.
void CalSideCommands(PSG_Class& psg, int type, int mask, bool* eadd, bool* xadd) {
  *eadd = *xadd = false;
  if (type <= 0 || CurMono == nullptr) return;
  const bool eclear = DDE_GetFlag("eclear", 0) != 0;
  *eadd = DDE_GetFlag("eadd", 0) != 0 || DDE_GetFlag("eanchor", 0) != 0;
  const bool xclear = DDE_GetFlag("xclear", 0) != 0;
  *xadd = DDE_GetFlag("xadd", 0) != 0 || DDE_GetFlag("xanchor", 0) != 0;
  for (int k = 0; k < 4; ++k) {
    if ((mask & (1 << k)) == 0) continue;
    const double w = CurMono->CalWvls[k];
    if (eclear) psg.EqClear(k);
    if (*eadd) psg.EqAdd(k, w, 0, 0);
    if (xclear) psg.XeqClear(k);
    if (*xadd) psg.XeqAdd(k, w, 0, 0);
  }
}

// A failed or ended calibration takes back the zero entries it added.
void CalSideCommandsUndo(PSG_Class& psg, int mask, bool eadd, bool xadd) {
  if (CurMono == nullptr) return;
  for (int k = 0; k < 4; ++k) {
    if ((mask & (1 << k)) == 0) continue;
    const double w = CurMono->CalWvls[k];
    if (xadd) psg.XeqRemove(k, w);
    if (eadd) psg.EqRemove(k, w);
  }
}

// Type 500: the equalisation table from "wvl1=" to "wvl2=" (the first two
// calibration wavelengths unless given) in "pts=" steps.
void EqTableCommand(PSG_Class& psg) {
  if (CurMono == nullptr) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  int pts = CalSettings.pts;
  double wvl1 = CurMono->CalWvls[0], wvl2 = CurMono->CalWvls[1];
  DDE_GetInt(pts, "pts=");
  DDE_GetDouble(wvl1, "wvl1=");
  DDE_GetDouble(wvl2, "wvl2=");
  if (pts < 1) {
    ShowErrorBoxS(StrPrintf("hardcal: pts=%d, the equalisation table needs at least 1", pts));
    return;
  }
  if (!(wvl1 > 0) || !(wvl2 > 0)) {
    ShowErrorBox("hardcal: the equalisation table needs wavelengths above 0");
    return;
  }
  CalEqTable(psg, wvl1, wvl2, pts);
}

}  // namespace

void DruxCalib() {
  if (InstrumentFamily.load() == 1) {
    TqqSystemCalibrate(0);
    return;
  }
  PSG_Class* psg = CurrentPsg();
  if (notinitall() != 0 || psg == nullptr) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  if (CurMono != nullptr) CurMono->ActiveList &= CurMono->HaveList;
  if (const char* bad = CalOptionBadNumber()) {
    ShowErrorBoxS(StrPrintf("hardcal: %s needs a number", bad));
    return;
  }
  int type = 1;
  if (DDE_mode.load() == 0) {
    // From the menu: the operator chooses in the set-up dialog; Cancel
    // starts nothing.
    if (!CalibDialogRun()) return;
    type = CalSettings.type;
  }
  DDE_GetInt(type, "type=");
  if (type == -1) {
    SetConstants(*psg);
    return;
  }
  const bool monoTest = type >= 600 && type <= 699;
  if (monoTest && CurMono == nullptr) {
    ShowErrorBox("Wrong Monochromator Type");
    return;
  }
  if ((type >= 21 && type <= 23) || (type >= 1001 && type <= 1015)) {
    // The fine calibration's revolutions ([Hardware] CalConfig), unless
    // the command gives its own.
    int revs = 30;
    std::sscanf(HardwareCnfGet("Hardware", "CalConfig", "30 60 60 5 100 180").c_str(), " %d",
                &revs);
    DDE_GetInt(revs, "revs=");
    GainRatioCal(type, std::clamp(revs, 1, 9900));
    return;
  }
  if (type >= 200 && type <= 232) {
    if (CurMono == nullptr) {
      ShowErrorBox("Hardware not initialized");
      return;
    }
    int revs = 20, pts = 10;
    double accuracy = 0.0003;
    DDE_GetInt(revs, "revs=");
    DDE_GetInt(pts, "pts=");
    DDE_GetDouble(accuracy, "accuracy=");
    CalibDasEq(type, pts, revs, accuracy);
    return;
  }
  if (type == 500) {
    EqTableCommand(*psg);
    return;
  }
  const bool gonioTest = type >= 700 && type <= 799;
  const bool refit = type >= 400 && type <= 420;
  if (!CalTypeIsSystem(type) && !refit && !monoTest && !gonioTest) {
    ShowErrorBoxS(StrPrintf("Calibration type %d is not available", type));
    return;
  }
  if (CurMono == nullptr) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  const int levelSaved = DL_Calib.load();
  const int activeSaved = CurMono->ActiveList;
  int det = activeSaved + 100;
  DDE_GetInt(det, "det=");
  CurMono->ActiveList = CalDetMask(det) & CurMono->HaveList;
  const int mask = CurMono->ActiveList;
  CalSettingsRec& s = CalSettings;
  const bool serviceTest = monoTest || gonioTest;
  if (!serviceTest) s.type = type;
  // The sensor tests' "pts=" counts their passes: it is not taken as the
  // calibration's point count.
  if (DDE_mode.load() != 0 && !serviceTest) {
    // A remote command gives its settings as options; the menu's come from
    // the set-up dialog.
    s.settles = 2;
    if (AngleBase_Class* base = CurrentAngleBase()) s.angle = base->AngleGet();
    if (type == 13) s.angle = 90;
    CalSettingsFromOptions(type);
  }
  bool eadd = false, xadd = false;
  CalSideCommands(*psg, type, mask, &eadd, &xadd);
  if (monoTest)
    MonoTests(type);
  else if (gonioTest)
    GonioTests(type);
  else if (refit)
    CalRefitRun(*psg, type);
  else
    CalSystemRun(*psg, type, mask);
  // The common end.
  psg->calibrating = 0;
  if (CalibOk.load() == 0) CalSideCommandsUndo(*psg, mask, eadd, xadd);
  CalibOkLast = CalibOk.load();
  CalibOk = 0;
  CurMono->ActiveList = activeSaved;
  DL_Calib = levelSaved;
}

void DDE_HardCal() { DruxCalib(); }
