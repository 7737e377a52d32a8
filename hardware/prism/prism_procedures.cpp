// The prism refractometer's runs: the calibration scan (the undeviated
// beam at stage angle 90 with the sample out, one fitter per wavelength in
// the calibration list with its arm zero as angcal), the index measurement
// (the deviated beam found in stages around the expected minimum deviation,
// then an even grid of stage angles, the deviation fit giving n), and the
// extinction measurement (the deviated beam's peak at two sample positions
// whose ray paths through the prism differ, Beer-Lambert giving k). Each
// run walks the scan list's wavelengths and ends with its tables and files;
// a failed wavelength is logged and the run goes on unless abortonerror.
#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "core/log.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_list.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/loadlock/load_lock.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/prism/bf_fitter.h"
#include "hardware/prism/prism_experiment.h"
#include "hardware/psg/psg_current.h"
#include "model/optics/calc_context.h"
#include "model/optics/incidence.h"
#include "platform/message_box.h"
#include "reports/rtf_window.h"

namespace {

// Asked again before each wavelength and before the final move to stage angle 90, so a run that
// loses its hardware part way leaves the wavelength loop. The refits of the N and K runs skip this
// test, because they work from stored points and move nothing.
bool PrismRunInitOk() { return SysInitFlagsHave(0x3FFF) != 0; }

// The texts of one procedure's scan-list checks.
struct PrismListTexts {
  // This text, noValid and question each hold one %s that PrismBuildScanList fills with the list's
  // Message. A changed text has to keep exactly one such place, or the formatting reads an
  // argument that was not passed.
  const char* noPoints;
  const char* noValid;
  // Used in place of question while DDE_mode is set. It goes to the log without the list's
  // Message, and the run continues with the valid points.
  const char* remote;
  const char* question;
  const char* title;
  // The two short texts serve the later check, when the sorted list is rewound. They are shown as
  // they stand, without the list's Message.
  const char* noPointsShort;
  const char* noValidShort;
};

constexpr PrismListTexts kPrismCalTexts = {
    "No measurement points in list.\n\n%s",
    "No valid measurement points found in list.\n\n%s",
    "ZOR prism scan: Some measurement points are not valid and will be skipped.",
    "%s\n\nContinue with measurement?",
    "D.R.U.X. Scan",
    "No measurement points in list.",
    "No valid measurement points found in list."};
constexpr PrismListTexts kPrismNTexts = {
    "No measurement points in list.\n\n%s",
    "No valid measurement points found in list.\n\n%s",
    "ZOR prism scan: Some measurement points are not valid and will be skipped.",
    "%s\n\nContinue with measurement?",
    "Min. Deviation Scan",
    "No measurement points in list.",
    "No valid measurement points found in list."};
constexpr PrismListTexts kPrismKTexts = {
    "No k-measurement points in list.\n\n%s",
    "No valid k-measurement points found in list.\n\n%s",
    "ZOR prism scan: Some k-measurement points are not valid and will be skipped.",
    "%s\n\nContinue with k-measurement?",
    "Min. Deviation Scan",
    "No k-measurement points in list.",
    "No valid k-measurement points found in list."};

// The scan list of a run: the current wavelength settings, or the given
// wavelengths (Angstrom). 0 ready; 4 to 7 its problems (boxes shown); -1
// cancelled at the invalid-points question.
int PrismBuildScanList(const std::vector<double>* wavelengths, const PrismListTexts& t,
                       BaseDialog_Class& owner) {
  ScanList& list = GlobalScanList;
  // Angles here, and the polarizer and XYZ grid below, are set to zero ranges so that the list
  // steps through wavelengths alone. The runs choose stage angles and sample positions themselves
  // for each wavelength.
  list.ScanList_SetAngRange(0, 0, 0);
  const ScanSettingsRec& s = ScanSettings;
  // Given wavelengths win over the settings; without them a discrete list wins over the start, end
  // and step range. The stored count is clamped to 0..kWvlListMax before it is passed on with the
  // array.
  if (wavelengths != nullptr)
    list.ScanList_SetWvlList(static_cast<int>(wavelengths->size()), wavelengths->data());
  else if (s.WvlDiscrete)
    list.ScanList_SetWvlList(std::clamp(s.WvlNum, 0, kWvlListMax), s.WvlList);
  else
    list.ScanList_SetWvlRange(static_cast<float>(WvlStart), static_cast<float>(WvlEnd),
                              static_cast<float>(WvlBy));
  // The skip range also applies to wavelengths handed in by the N and K runs, so a selected
  // calibration entry lying inside it can drop out of the measurement.
  PSG_Class* psg = CurrentPsg();
  if (psg != nullptr && psg->WvlSkipMode == 1)
    list.ScanList_SkipWvlRange(psg->WvlSkipMin, psg->WvlSkipMax);
  list.ScanList_SetPolRange(0, 0, 0);
  list.ScanList_SetXYZGrid(0, 0, 0, 0, 0, 0, 0, 0, 0);
  list.ScanList_Build();
  // A nonzero result is not yet a failure. An empty list gives 4 and a list without active points
  // gives 5; if some points remain active, the run may go on with those once the operator agrees
  // or a remote caller is driving it.
  if (list.ScanList_Validate() != 0) {
    if (list.PtCount < 1 || list.ScanPtList.empty()) {
      owner.DlgErrorBox(StrPrintf(t.noPoints, list.Message.c_str()).c_str(), 0, nullptr);
      return 4;
    }
    if (list.ActiveCount < 1) {
      owner.DlgErrorBox(StrPrintf(t.noValid, list.Message.c_str()).c_str(), 0, nullptr);
      return 5;
    }
    // With DDE_mode set no question box opens, so a remotely started run does not wait for an
    // answer. Otherwise an answer other than OK cancels with -1, which callers treat apart from
    // the positive problem codes.
    if (DDE_mode.load() != 0) {
      LogMessage(t.remote);
    } else if (platform::MessageBox(owner.window, StrPrintf(t.question, list.Message.c_str()),
                                    t.title,
                                    platform::kMbOkCancel | platform::kMbIconQuestion) != IDOK) {
      return -1;
    }
  }
  // The same value goes into both key arrays, so numbering and sorting agree on their first five
  // keys. The sort then has two further keys, 1 and 4, where the numbering has zeros.
  const int third = CurMono != nullptr && CurMono->SplitByGrating ? 13 : 999;
  const int groups[8] = {-6, 999, third, 2, 3, 0, 0, 0};
  const int order[8] = {-6, 999, third, 2, 3, 1, 4, 0};
  list.ScanList_SortNumberScans(groups);
  list.ScanList_Sort(order);
  // Rewinding is the last check, made after the sort so that the run starts at the head of the
  // final order. A result of -2 becomes 6, and another nonzero result becomes 7.
  const int rewound = list.ScanList_Rewind();
  if (rewound != 0) {
    owner.DlgErrorBox(rewound == -2 ? t.noPointsShort : t.noValidShort, 0, nullptr);
    return rewound == -2 ? 6 : 7;
  }
  return 0;
}

// The points of a sweep over -w/2 .. +w/2, counted as the sweep counts.
int PrismSweepPoints(double w, double step) {
  int n = 0;
  // With w=1 and step=0.1 the positions run from -0.5 to 0.5 and n ends at 11. Each position is
  // computed from n instead of being summed, so rounding does not build up, and the 0.0001 margin
  // keeps the end point. The count stops at 100000.
  if (step > 0)
    for (double s = -w / 2; s <= w / 2 + 0.0001 && n < 100000; s = -w / 2 + n * step) ++n;
  // At least three points are reported, which also covers a zero or negative step, where the loop
  // does not run and n is still 0. The callers size the fitting array with this number.
  return std::max(n, 3);
}

constexpr double kPrismDeg = std::numbers::pi / 180.0;

}  // namespace

// ---------------------------------------------------------------------------
// The calibration scan.

// The instrument as every run wants it before its first wavelength: the
// load lock in its normal state, no transmission measurement, the middle
// slit's pending reset done and, with setSlits, the entrance slit at the
// dialog's maximum width and the middle slit at its setting. A run so
// starts from the slits the dialog shows, not from those an earlier
// overload recovery or another procedure left (offline they are stored).
void PrismDeviation_Class::PrismMonoPrepare(int setSlits) {
  PrismDlg_ShowStatus();
  if (LoadLockPresent != 0) LoadLockStateSet(&LoadLock, kValveNormal);
  if (PSG_Class* psg = CurrentPsg()) psg->Transmission = 0;
  Mono_Class* m = CurMono;
  // Without a monochromator the method summary keeps the slit it had, since there is no width to
  // read.
  if (m == nullptr) return;
  // The K run passes 0: the entrance slit stays where the index measurement left it, and only the
  // middle slit is restored.
  if (setSlits == 0) {
    // The double monochromator's middle slit is put back to its setting.
    if (m->HasSlits != 0) m->MidSlitChanged = 1;
    m->MidSlitReset();
    PrismSlitSummary();
    return;
  }
  m->MonoSlitWidthSet(m->SlitSet);
  // The middle slit has its own width only when MidSlitIndependent is set; otherwise it follows
  // the entrance slit. Both moves come before PrismSlitSummary, which reads the width back from
  // the monochromator and not from the dialog.
  m->MonoMidSlitWidthSet(m->MidSlitIndependent != 0 ? m->MidSlitSet : m->SlitSet);
  m->MidSlitChanged = 0;
  PrismSlitSummary();
}

// The entrance width in use is what the method summary of the run's data
// reports as its slit.
void PrismDeviation_Class::PrismSlitSummary() {
  const double width = CurMono != nullptr ? CurMono->SlitGet(1) : 0;
  // A width of zero or less leaves the earlier value standing, so a reading that gives nothing
  // does not wipe the slit in the summary.
  if (width > 0) MethodSummaryRecord.MaxSlit = width;
}

// Walks the scan list twice: once to count the points and find those already calibrated, then,
// after the replace question and a rewind, to measure. Returns 8 or 9 when it ends before
// measuring at a question, 3 when the fitting array cannot be allocated, 4 to 7 for list problems,
// else 0. Errors of single wavelengths show in errorFlag and not in the return value.
int PrismDeviation_Class::PrismCalibrationScan() {
  listBuilding = 1;
  statusPrefix = "Calibration: ";
  PrismDlg_ShowStatus();
  const int built = PrismBuildScanList(nullptr, kPrismCalTexts, *this);
  listBuilding = 0;
  if (built != 0) {
    if (built < 0) {
      stopFlag = 1;
      return 8;
    }
    errorFlag = 1;
    return built;
  }
  ScanList& sl = GlobalScanList;
  // The run number goes up once per run and the file count restarts with it, ahead of the saves
  // made further down.
  ++runNumber;
  fileNumber = 0;
  // Count pass: the points, and those matching a calibrated wavelength.
  int m = 0, k = 0;
  // This pass marks the points done as it goes, which is why the rewind below is needed before
  // they can be measured. The break counts a new point once in k even if several entries match it,
  // so k equal to m means that every new point has a match. With wvlrepeatok set, k stays 0 and no
  // question is asked.
  while (sl.Scan_SplitScanNext() != 0) {
    double disp = 0, wvl = 0;
    int grat = 0;
    sl.ScanList_GetWvl(&disp, &wvl, &grat);
    ++m;
    if (wvlrepeatok == 0)
      for (int e = 0; e < entryCount && e < static_cast<int>(list.size()); ++e)
        if (list[static_cast<std::size_t>(e)].fitter &&
            WvlWithin(list[static_cast<std::size_t>(e)].wavelength, wvl) != 0) {
          ++k;
          break;
        }
    sl.ScanList_MarkDone();
  }
  sl.ScanList_Rewind();
  // Room for the case in which nothing is replaced: 5 stored entries and 3 new points ask for 8
  // slots.
  PrismFitterSlots(entryCount + m);
  if (debugLevel > 100)
    PrismLogLine(StrPrintf("CalibrationAdd Overlap?   worknum=%d, nwvl=m=%d, workmax=%d, k=%d",
                           entryCount, m, static_cast<int>(list.size()), k));
  // Replacing is the default, so a remote run, which gets no question, overwrites matching
  // entries.
  int replace = 1;
  if (k > 0 && DDE_mode.load() == 0) {
    const char* text =
        k == m ? "All of the new calibration wavelengths would replace existing calibration "
                 "wavelengths.\nUnless replacement is permitted, there will be nothing new to "
                 "measure.\nDo you want to replace the matched existing calibration data?"
        : k == entryCount
            ? "All of the existing calibration wavelengths are matched by a new calibration "
              "wavelength.\nDo you want to completely replace existing calibration data?"
            : "Some of the existing calibration wavelengths are matched by a new calibration "
              "wavelength.\nDo you want to replace the matched existing calibration data?";
    // The second button, No, is the default, so pressing Enter keeps the existing calibration.
    const int a = platform::MessageBox(
        window, text, "Prism Calibration Scan",
        platform::kMbYesNoCancel | platform::kMbIconQuestion | platform::kMbDefButton2);
    if (a == IDCANCEL) {
      stopFlag = 1;
      return 9;
    }
    // Refusing leaves the points without a match to be measured. If every point matched there is
    // nothing to do, and the scan ends without setting stopFlag, unlike Cancel, so it is not
    // reported as aborted by the user.
    if (a == IDNO) {
      replace = 0;
      if (k == m) {
        DlgInfoBox(
            "There are no new wavelengths to measure without replacing existing "
            "calibration.\nEnding measurement.",
            0, nullptr);
        return 9;
      }
    }
  }
  status2 = "Preparing monochromator for calibration";
  PrismMonoPrepare(1);
  int mnew = 0, hadError = 0;
  bool positioned = false;
  if (stopFlag.load() == 0) {
    const int nx = PrismSweepPoints(scatterrange, scatterstep);
    // Slot 0 receives the sweep being taken, and slots 1 to m hold the kept ones, hence m + 1.
    if (PrismBF().BF_Allocate(nx, m + 1) != 0) return 3;
    if (debugLevel > 100) PrismLogLine(StrPrintf("BF setup:  m=%d, n=%d,", m, nx));
    int point = 0;
    while (PrismRunInitOk() && stopFlag.load() == 0 && sl.Scan_SplitScanNext() != 0) {
      ++point;
      double disp = 0, wvl = 0;
      int grat = 0;
      sl.ScanList_GetWvl(&disp, &wvl, &grat);
      // Marked done before it is measured, so a point that is skipped or fails below still counts
      // as dealt with and the walk moves on.
      sl.ScanList_MarkDone();
      if (debugLevel > 100)
        PrismLogLine(
            StrPrintf("Calibration Add/Replace Scan?   m=%d, wvlx=%.3f, wvla=%.1f, "
                      "grating=%d",
                      point, disp, wvl, grat));
      bool matches = false;
      for (int e = 0; e < entryCount && e < static_cast<int>(list.size()); ++e)
        if (list[static_cast<std::size_t>(e)].fitter &&
            WvlWithin(list[static_cast<std::size_t>(e)].wavelength, wvl) != 0)
          matches = true;
      if (matches && replace == 0 && wvlrepeatok == 0) continue;
      // The sample moves out of the beam once, and not until a wavelength is really going to be
      // measured. If every point is skipped the sample stays where it was. A failed move ends the
      // scan, since no wavelength could be calibrated without it.
      if (!positioned) {
        status2 = "Setting sample position";
        PrismDlg_ShowStatus();
        if (PXYZset(0) != 0) {
          errorFlag = 1;
          break;
        }
        if (stopFlag.load() != 0) break;
        PrismDlg_DataFolder();
        positioned = true;
      }
      // mnew is both the count of good wavelengths and the slot of the current one. It is raised
      // here, and every failure path below lowers it again, so the kept sweeps fill slots 1 to
      // mnew without gaps. A new exit from this loop body has to do the same.
      ++mnew;
      const std::string wtext = PrismWvlText(wvl);
      status2 = StrPrintf("Wvl=%s (#%d of %d)", wtext.c_str(), point, m);
      if (logWindow != nullptr) {
        RtfWindow_Text(logWindow, statusPrefix + status2 + "   ");
        if (debugLevel > 10) RtfWindow_NewLine(logWindow, 1);
      }
      PrismStatus(StrPrintf("Setting wavelength: %s", wtext.c_str()));
      if (stopFlag.load() != 0) {
        --mnew;
        break;
      }
      SweepPoint ref;
      ref.wvl = wvl, ref.pol = polarizer, ref.grating = grat;
      int count = 0, ipeak = -1, oload = 0;
      // The arm sweeps symmetrically about zero with the stage at 90. A scatterrange of 1 gives
      // -0.5 to 0.5, the same span from which PrismSweepPoints sized the array.
      const int r = P_Sweep(0, ref, 90, revs, -scatterrange / 2, 0, scatterrange / 2, scatterstep,
                            1.0, &count, &ipeak, &oload);
      // A failed sweep ends the scan whatever abortonerror says, whereas an uncleared overload or
      // a failed fit below costs that one wavelength.
      if (r != 0) {
        errorFlag = 1;
        --mnew;
        if (logWindow != nullptr) RtfWindow_NewLine(logWindow, 1);
        break;
      }
      if (stopFlag.load() != 0) {
        --mnew;
        break;
      }
      if (oload == 2) {
        PrismStatus("\tError: Overload not cleared.");
        PrismLogLine("\tError: Overload not cleared.");
        --mnew;
        errorFlag = 1;
      } else {
        PrismStatus("Analyzing data ...");
        auto f = std::make_unique<prismfitter>();
        f->prismfitter_Allocate(deviationnum + 6);
        f->wavelength = wvl;
        // The reference peak names the slot its sweep is copied into just below. The copy is
        // needed because the next wavelength sweeps into slot 0 again.
        f->reference.slot = mnew;
        PrismLoadSweep(*f, count);
        bool ok = PrismBF().BF_CopySlot(mnew, 0) == 0;
        if (!ok) PrismLogLine("\tError: Unable to collect data from fitting array.");
        if (ok && simcalibration != 0) {
          simAmbient = f->prismfitter_AmbientIndex(wvl);
          simWindowIndex = f->prismfitter_WindowIndex(wvl);
        }
        if (ok && SweepFit(f.get(), f->reference, 0, mnew) != 0) {
          PrismLogLine("\tError: Unable to evalute calibration peak.");
          ok = false;
        }
        if (!ok) {
          --mnew;
          errorFlag = 1;
        } else {
          // The sweep point at the peak is kept as the record of the settings in use, among them
          // slits and revolutions, which the dependency table prints later. An index outside the
          // sweep leaves the default record, and the grating comes from the scan list in both
          // cases.
          if (ipeak >= 0 && ipeak < static_cast<int>(sweep.size()))
            f->sweepRef[0] = sweep[static_cast<std::size_t>(ipeak)];
          f->sweepRef[0].grating = grat;
          f->n = indexEstimate;
          f->off = 0;
          // The arm zero is normally the fitted centre of the undeviated peak. zerocal forces it
          // to 0, and a mirrored peak or edgeForce takes the fitted edge instead. The edge test
          // stands last, so it also wins over zerocal.
          f->deviationOffset = f->reference.deviation;
          if (zerocal != 0) f->deviationOffset = 0;
          if (f->reference.mirrored != 0 || edgeForce != 0) f->deviationOffset = f->reference.edge;
          const std::string line =
              StrPrintf("\tangcal=%.4f\xB1%.4f\tsigpeak=%.3f", f->deviationOffset,
                        f->reference.deviationError, f->reference.peak);
          PrismLogLine(line);
          PrismStatus(line);
          int at = -1;
          // The list takes over the fitter here, so f must not be used afterwards; the log line
          // was therefore formed beforehand. The call gives back the position of the entry, which
          // is used to renew the matching dialog row.
          if (PrismEntryInsert(std::move(f), &at) != 0) {
            PrismLogLine("\tError: Unable to insert data into storage list.");
            --mnew;
            errorFlag = 1;
          } else {
            PrismDlg_ListRemove(at);
            PrismDlg_ListInsert(at, list[static_cast<std::size_t>(at)].wavelength, 1);
          }
        }
      }
      // The error is moved from errorFlag into hadError so that the next wavelength starts clean.
      // With abortonerror the stop flag ends the loop instead, and the error stays set for the
      // closing message.
      if (errorFlag != 0) {
        hadError = 1;
        errorFlag = 0;
        if (abortonerror != 0) stopFlag = 1, errorFlag = 1;
      }
    }
    if (debugLevel > 100)
      PrismLogLine(StrPrintf("n=%d, m=%d, mnew=%d, p_worknum=%d", point, m, mnew, entryCount));
    // The slot count is cut to slot 0 plus the mnew kept sweeps, so slots that were allocated for
    // skipped or failed wavelengths lie outside it when the picture is drawn.
    if (debugLevel > 0 && logWindow != nullptr && mnew > 0) {
      // The sweeps of this run, one curve each, as a picture in the log.
      PrismBF().slots = mnew + 1;
      PrismBF().BF_GraphSlots(0, -999, 0);
      PrismGraphToLog(logWindow, 0, 1);
    }
    // The stage goes back to 90 and the arm to 0 only if the hardware is still up and nothing
    // stopped the scan. Single failed wavelengths do not prevent it, because their errors are held
    // in hadError until afterwards.
    if (PrismRunInitOk() && stopFlag.load() == 0 && errorFlag == 0) {
      if (CurrentAngleBase()->AngleSet(90, 0, 0) != 0) {
        PrismLogLine(notinitall() != 0 ? "Error: Lost hardware initialization"
                                       : "Error: Unable to set sample/detector at end of "
                                         "calibration.");
        errorFlag = 1;
      }
    }
    errorFlag = errorFlag != 0 || hadError != 0 ? 1 : 0;
  }
  // Tables and files are written only if this scan added something. Results gathered before a stop
  // or an error are still reported.
  if (entryCount > 0 && mnew > 0) {
    CalibrationSummaryTable(0, 0);
    if (debugLevel > 1) FileSaveDeviationData(0, "caldeviation_", 1);
    if (debugLevel > 0) FileSaveScatterData(0, 1, mnew, "calscatter_");
  }
  // The operator's selection is read out of the dialog before the rows are rebuilt; the other
  // order would lose it.
  PrismDlg_StoreListSelection();
  PrismDlg_ListRefill();
  status2 = "Done";
  status1.clear();
  PrismDlg_ShowStatus();
  return 0;
}

// ---------------------------------------------------------------------------
// The index measurement.

namespace {

// The stage angles from aguess up and down to where the model deviation
// exceeds the minimum by r (or the limits are passed).
void PrismAngleSpan(prismfitter& f, double aguess, double dguess, double r, double lo, double* alo,
                    double* ahi) {
  // Walks outward from aguess in steps of 0.005 degrees. Each limit is the first angle past the
  // bound, so it can overshoot by up to one step. With dguess=37 and r=1 the walk ends where the
  // model passes 38. If the model is already above the bound at aguess, both limits equal aguess.
  double a = aguess;
  while (a <= 90 && f.prismfitter_Deviation(a) <= dguess + r) a += 0.005;
  *ahi = std::min(a, 90.0);
  a = aguess;
  while (a >= lo && f.prismfitter_Deviation(a) <= dguess + r) a -= 0.005;
  *alo = std::max(a, lo);
}

}  // namespace

// Measures or refits n for the selected entries. With refit nonzero the monochromator, the stages
// and the beam search are left out, and only the analysis of the points held in each fitter runs.
// Returns 1 without entries, 3 without selected wavelengths or when the fitting array cannot be
// allocated, 4 to 7 for list problems, else 0; failures during the run are reported through
// errorFlag.
int PrismDeviation_Class::PrismMeasureN(int refit) {
  const double A = std::fabs(angABC);
  // The lowest usable stage angle, where the incidence angle on the prism face reaches 90 degrees.
  // The relation is stage = 180 - (incidence + angCBD): with angCBD=60, an incidence of 50 puts
  // the stage at 70, and grazing incidence gives 30, which is this limit.
  const double lo = 90 - angCBD;
  auto stageOf = [&](double theta) { return 180 - (theta + angCBD); };
  if (debugLevel > 10) {
    PrismLogLine(StrPrintf("n-min=%.4f, n-est=%.4f, n-max=%.4f, x,y,zcal=%.3f,%.3f,%.3f", indexMin,
                           indexEstimate, indexMax, xyzcal[0], xyzcal[1], xyzcal[2]));
    PrismLogLine(StrPrintf("rvs=%d, simulate=%d, ABC=%.4f, CBD=%.2f, pol=%.3f", revs,
                           simcalibration, angABC, angCBD, polarizer));
    PrismLogLine(StrPrintf("scatter rng,step=%.3f,%.3f,  deviation rng,num=%.3f,%d", scatterrange,
                           scatterstep, deviationrange, deviationnum));
    PrismLogLine(StrPrintf("anglimlo,hi=%.3f,%.3f", lo, 90.0));
  }
  // The order matters: expected[i] belongs to indices[i], and the search below tries the estimate
  // first, then the smallest and the largest index.
  const double indices[3] = {indexEstimate, indexMin, indexMax};
  for (int i = 0; i < 3; ++i) {
    // At minimum deviation the sine of the incidence angle is n times sin(A/2), and the deviation
    // is twice that angle minus A. With A=60 and n=1.5, s is 0.75, theta is 48.59 and dmin is
    // 37.18. The clamps still give a usable starting angle when n*sin(A/2) would exceed 1, where
    // no such beam exists.
    const double s = std::clamp(indices[i] * std::sin(A / 2 * kPrismDeg), 0.001, 0.999);
    const double theta = std::min(std::acos(std::sqrt(1 - s * s)) / kPrismDeg, 85.0);
    Expected& x = expected[i];
    x.dmin = 2 * theta - A;
    // Both limits are computed at the same incidence angle, so at this one stage position they
    // bracket the beam for indices between indexMin and indexMax. The geometry routine takes the
    // square of the index.
    x.lo = PrismGeometry_Deviation(CalcCx(), A, theta, 1, indexMin * indexMin);
    x.hi = PrismGeometry_Deviation(CalcCx(), A, theta, 1, indexMax * indexMax);
    x.stage = stageOf(theta);
    // std::clamp needs its lower bound not to exceed the upper one, hence the test here and the
    // one on 180 - A below.
    if (lo <= 90) x.stage = std::clamp(x.stage, lo, 90.0);
    if (180 - A >= 0) x.lo = std::clamp(x.lo, 0.0, 180 - A), x.hi = std::clamp(x.hi, 0.0, 180 - A);
  }
  if (debugLevel > 10)
    PrismLogLine(
        StrPrintf("sample stage referenced: dmin=%.3f@%.3f[%.3f,%.3f], "
                  "dest=%.3f@%.3f[%.3f,%.3f], dmax=%.3f@%.3f[%.3f,%.3f]",
                  expected[1].dmin, expected[1].stage, expected[1].lo, expected[1].hi,
                  expected[0].dmin, expected[0].stage, expected[0].lo, expected[0].hi,
                  expected[2].dmin, expected[2].stage, expected[2].lo, expected[2].hi));
  if (entryCount < 1) return 1;
  std::vector<double> wavelengths;
  for (int e = 0; e < entryCount && e < static_cast<int>(list.size()); ++e) {
    Entry& x = list[static_cast<std::size_t>(e)];
    // state belongs to the current run: 0 waits to be measured, -1 is left out, 1 has been
    // started, 2 has an index and 3 an extinction. status survives between runs and tells the K
    // run which entries already have an index.
    x.state = x.selected != 0 && x.fitter ? 0 : -1;
    if (x.state == 0) wavelengths.push_back(x.wavelength);
  }
  statusPrefix = "Measurement: ";
  PrismDlg_ShowStatus();
  if (debugLevel > 100) PrismLogLine("TAKE DATA 1");
  if (debugLevel > 10) CalibrationSummaryTable(1, 0);
  if (wavelengths.empty()) {
    DlgErrorBox("No wavelengths selected for N measurement.", 0, nullptr);
    return 3;
  }
  const int built = PrismBuildScanList(&wavelengths, kPrismNTexts, *this);
  if (built < 0) return 0;
  if (built != 0) {
    errorFlag = 1;
    return built;
  }
  ScanList& sl = GlobalScanList;
  const int mcnt = sl.ActiveCount;
  if (debugLevel > 100) PrismLogLine(StrPrintf("mcnt=%d", mcnt));
  if (refit == 0) {
    status2 = "Preparing monochromator for measurement";
    PrismMonoPrepare(1);
  }
  PrismSlitSummary();
  // At least three points are required, because the analysis needs more than two and the grid step
  // is divided by N - 1. The six extra slots allocated below leave room for beams found during the
  // search.
  const int N = std::clamp(deviationnum, 3, 101);
  const int nx = PrismSweepPoints(scatterrange, scatterstep);
  if (PrismBF().BF_Allocate(nx, N + 6) != 0) return 3;
  ++runNumber;
  fileNumber = 0;
  int hadError = 0, point = 0, measured = 0;
  bool positioned = false, direct = false;  // direct: straight to the results
  while (!direct && stopFlag.load() == 0 && (refit != 0 || PrismRunInitOk()) &&
         sl.Scan_SplitScanNext() != 0) {
    ++point;
    double disp = 0, wvl = 0;
    int grat = 0;
    sl.ScanList_GetWvl(&disp, &wvl, &grat);
    sl.ScanList_MarkDone();
    const std::string wtext = PrismWvlText(wvl);
    int found = -1;
    // Only waiting entries are considered. If a wavelength was calibrated twice, the first match
    // leaves state 0 when its measurement begins, and the second scan point of that wavelength
    // then finds the other entry.
    for (int e = 0; e < entryCount && e < static_cast<int>(list.size()); ++e)
      if (list[static_cast<std::size_t>(e)].state == 0 &&
          WvlWithin(list[static_cast<std::size_t>(e)].wavelength, wvl) != 0) {
        found = e;
        break;
      }
    if (debugLevel > 100)
      PrismLogLine(StrPrintf("wvl=%.3f, wvlx=%.3f m,k=%d,%d", wvl, disp, point, found));
    if (found < 0) {
      PrismLogLine(StrPrintf("Unable to find calibration for %s", wtext.c_str()));
      continue;
    }
    Entry& entry = list[static_cast<std::size_t>(found)];
    if (!entry.fitter) {
      PrismLogLine(StrPrintf("Invalid calibration object detected for %s", wtext.c_str()));
      continue;
    }
    prismfitter& f = *entry.fitter;
    currentFitter = &f;
    PackPF(f);
    bool failed = false;
    if (refit != 0) {
      PrismDlg_DataFolder();
      ++measured;
      f.n = f.nAnalysisStart;  // the start of the analysis that measured them
    } else {
      // The earlier result is withdrawn before its points are discarded. If this measurement
      // fails, status stays 0 and the K run, which requires a status above 1, will not take the
      // entry.
      entry.state = 1, entry.status = 0;
      f.prismfitter_Allocate(N + 6);
      f.pf_datanum = f.nfit = 0;
      if (!positioned) {
        status2 = "Setting sample position";
        PrismDlg_ShowStatus();
        if (PXYZset(1) != 0) {
          errorFlag = 1;
          direct = true;
          break;
        }
        if (stopFlag.load() != 0) {
          direct = true;
          break;
        }
        PrismDlg_DataFolder();
        positioned = true;
      }
      // The search for each wavelength starts from the dialog's estimate without an angle offset,
      // so the result of one wavelength does not influence the next.
      f.n = indexEstimate;
      f.off = 0;
      statusPrefix = StrPrintf("Measurement at Wvl=%s (#%d of %d): ", wtext.c_str(), point, mcnt);
      status2.clear();
      PrismLogLine(statusPrefix + StrPrintf("ambient=%.7f", f.ambientIndex) +
                   (windowInUse > 0 ? StrPrintf(", window=%.4f", f.windowIndex) : ""));
      PrismStatus(StrPrintf("Setting wavelength: %s", wtext.c_str()));
      if (stopFlag.load() != 0) break;
      if (simcalibration != 0) simAmbient = f.ambientIndex, simWindowIndex = f.windowIndex;
      f.sweepRef[0].wvl = wvl, f.sweepRef[0].pol = polarizer;
      // The grating recorded by the calibration is kept; the one from the scan list fills in only
      // where none was recorded.
      if (f.sweepRef[0].grating < 0) f.sweepRef[0].grating = grat;
      // First deviated beam, for n-est, n-min and n-max in turn.
      int oload = 0, code = 0;
      bool got = false;
      // Three guesses for the index give three stage angles and arm windows, and the first beam
      // found ends the search. A nonzero code ends the whole run, an uncleared overload fails this
      // wavelength, and a beam that is merely missing moves on to the next guess.
      for (int i = 0; i < 3 && !got; ++i) {
        const Expected& x = expected[i];
        status2 = StrPrintf("Searching for 1st deviated beam assuming n=%.6f ...", indices[i]);
        PrismDlg_ShowStatus();
        // The expected deviations are true angles, so the calibrated arm zero is added to turn
        // them into arm positions. With an arm zero of 0.12 and dmin of 37.18 the search centres
        // on 37.30.
        const int r = CoarseA(&f, 0, x.stage, x.lo + f.deviationOffset, x.dmin + f.deviationOffset,
                              x.hi + f.deviationOffset, &oload, &code);
        if (code != 0) {
          errorFlag = 1;
          direct = true;
          break;
        }
        if (oload == 2) {
          PrismLogLine("\tError: Unable to clear overload.");
          failed = true;
          break;
        }
        if (stopFlag.load() != 0) {
          direct = true;
          break;
        }
        got = r == 0 && f.pf_data[0].status == 0;
      }
      if (direct) break;
      if (!failed && !got) {
        PrismLogLine(
            StrPrintf("\tError: Unable to locate a first deviated beam for %s", wtext.c_str()));
        failed = true;
      }
      double alo = lo, ahi = 90, atol = 0, step = 0;
      if (!failed) {
        PrismStatus("Analyzing deviation data ...");
        // One point is enough for a first value of n, which makes the model good enough to predict
        // where to look at other stage angles.
        f.nfit = f.pf_datanum = 1;
        f.prismfitter_fit01();
        PrismLogLine(StrPrintf("\tLocated 1st deviated beam: nguess=%.3f", f.n));
        const double a0 = f.pf_data[0].stageAngle;
        double dguess = 0;
        const double aguess = std::clamp(f.prismfitter_MinDeviation(&dguess, 0), lo, 90.0);
        PrismAngleSpan(f, aguess, dguess, deviationrange, lo, &alo, &ahi);
        const double amid = (ahi + alo) / 2;
        // A trial angle closer to the first beam than a fifth of the span adds little new
        // information and is skipped. With a span of 60 to 70 the tolerance is 2, so a first beam
        // at 65.5 rules out the middle at 65 and leaves 70 and 60.
        atol = 0.2 * (ahi - alo);
        if (debugLevel > 10)
          PrismLogLine(
              StrPrintf("nguess=%.6f, aguess=%.3f, dguess=%.3f, atol=%.3f, alo=%.3f, "
                        "ahi=%.3f, amid=%.3f, a0=%.3f",
                        f.n, aguess, dguess, atol, alo, ahi, amid, a0));
        const double tries[3] = {ahi, amid, alo};
        for (double ang : tries) {
          if (std::fabs(ang - a0) <= atol) continue;
          status2 =
              StrPrintf("Searching for deviated beam, ang=%.3f assuming n=%.6f ...", ang, f.n);
          PrismDlg_ShowStatus();
          // The model's deviation already contains the arm zero, as the subtraction of
          // deviationOffset in the result line shows. It is therefore passed on as an arm position
          // without adding the offset again.
          const double d = f.prismfitter_Deviation(ang);
          const int k = f.pf_datanum;
          // The first window is one scatterrange wide around the predicted beam. If nothing is
          // found there, a second try spans four scatterranges to either side: for a scatterrange
          // of 1, from +/-0.5 to +/-4. The second try is left out after a fatal code, an uncleared
          // overload or a stop.
          int r = CoarseA(&f, k, ang, d - scatterrange / 2, d, d + scatterrange / 2, &oload, &code);
          if (r != 0 && code == 0 && oload != 2 && stopFlag.load() == 0)
            r = CoarseA(&f, k, ang, d - 4 * scatterrange, d, d + 4 * scatterrange, &oload, &code);
          if (code != 0) {
            errorFlag = 1;
            direct = true;
            break;
          }
          if (oload == 2) {
            PrismLogLine(ang == ahi ? "\tError:Unable to clear overload."
                                    : "\tError: Unable to clear overload.");
            failed = true;
            break;
          }
          if (stopFlag.load() != 0) {
            direct = true;
            break;
          }
          // The count grows only when the beam was found, so a failed attempt leaves its place to
          // be overwritten by the next one.
          if (r == 0 && f.pf_data[static_cast<std::size_t>(k)].status == 0) ++f.pf_datanum;
          f.nfit = f.pf_datanum;
        }
        if (direct) break;
      }
      auto sortPoints = [&] {
        std::stable_sort(
            f.pf_data.begin(), f.pf_data.begin() + f.pf_datanum,
            [](const PfPoint& p, const PfPoint& q) { return PfPointCompare(p, q) < 0; });
      };
      if (!failed) {
        sortPoints();
        // Two beams at different stage angles are needed from here on, since the next fit has to
        // separate the index from the angle offset.
        if (f.pf_datanum < 2) {
          PrismLogLine(
              StrPrintf("\tError: Unable to locate a second deviated beam for %s", wtext.c_str()));
          failed = true;
        }
      }
      if (!failed) {
        PrismStatus("Analyzing deviation data ...");
        // This fit yields n together with the angle offset, and the span is computed anew from it.
        // The measuring grid thus rests on a better model than the one that guided the search.
        f.nfit = f.pf_datanum;
        f.prismfitter_fit01();
        PrismLogLine(
            StrPrintf("\tLocated 2nd deviated beam: nguess=%.3f, angoffset=%.3f", f.n, f.off));
        double dguess = 0;
        const double aguess = std::clamp(f.prismfitter_MinDeviation(&dguess, 0), lo, 90.0);
        PrismAngleSpan(f, aguess, dguess, deviationrange, lo, &alo, &ahi);
        // The tolerance is slightly less than half a grid step, so one held point cannot stand in
        // for two neighbouring grid angles. For a span of 10 and N=11 the step is 1 and the
        // tolerance is about 0.45.
        atol = (ahi - alo) / (2 * N);
        step = (ahi - alo) / (N - 1);
        // Cull to the measuring range (every point with tracking: they were
        // taken at other heights); the kept points keep their own sweeps.
        for (int i = 0; i < f.pf_datanum;) {
          const PfPoint& q = f.pf_data[static_cast<std::size_t>(i)];
          const bool out =
              ztracking != 0 || q.stageAngle < alo - atol / 2 || q.stageAngle > ahi + atol / 2;
          if (debugLevel > 10)
            PrismLogLine(StrPrintf(
                "cull to deviation range: ang=%.3f, range=%.3f<%.3f %.3f<%.3f, "
                "dguess=%.3f",
                q.stageAngle, alo - atol / 2, q.stageAngle, q.stageAngle, ahi + atol / 2, dguess));
          // The index moves on only past a kept point. After a cull another point may stand at i,
          // and it has to be tested as well.
          if (!out) {
            ++i;
            continue;
          }
          if (debugLevel > 10) PrismLogLine(StrPrintf("\tcull i=%d, j=%d", i, f.pf_datanum - 1));
          if (PfCullPoint(f, PrismBF(), i) != 0) {
            PrismLogLine("Unable move data slot with storage array");
            hadError = 1;
            if (abortonerror != 0) stopFlag = 1;
          }
        }
        sortPoints();
        // A failed cull with abortonerror set arrives here through stopFlag, as does a stop by the
        // operator. Both go straight to the results.
        if (stopFlag.load() != 0) {
          direct = true;
          break;
        }
        // The primary beam at the minimum.
        double dmin = 0;
        const double a0 = std::clamp(f.prismfitter_MinDeviation(&dmin, 0), lo, 90.0);
        // A held point within a quarter of the grid tolerance of the minimum serves as the primary
        // beam; otherwise one is measured there. Failing to find it fails the wavelength, as the
        // minimum is where the beam is expected most surely.
        bool near = false;
        for (int j = 0; j < f.pf_datanum; ++j)
          near |= std::fabs(f.pf_data[static_cast<std::size_t>(j)].stageAngle - a0) < atol / 4;
        if (!near) {
          status2 = StrPrintf("Measuring deviated beam, ang=%.3f assuming n=%.6f ...", a0, f.n);
          PrismDlg_ShowStatus();
          const int k = f.pf_datanum;
          const int r =
              TakeDatafine(&f, k, f.pf_data, a0, f.prismfitter_Deviation(a0), &oload, &code);
          if (code != 0) {
            errorFlag = 1;
            direct = true;
            break;
          }
          if (stopFlag.load() != 0) {
            direct = true;
            break;
          }
          if (oload == 2) {
            PrismLogLine("\tError: Unable to clear overload.");
            failed = true;
          } else if (r != 0 || f.pf_data[static_cast<std::size_t>(k)].status != 0) {
            PrismLogLine(
                StrPrintf("\tError: Unable to locate the primary minimum deviation beam "
                          "for %s",
                          wtext.c_str()));
            failed = true;
          } else if (oload == 1) {
            // An overload that was cleared can leave other slits behind, so the points taken
            // before it no longer match this one. They are dropped, and the beam just measured
            // becomes the first point of a new set.
            f.pf_data[0] = f.pf_data[static_cast<std::size_t>(k)];
            f.pf_datanum = f.nfit = 1;
          } else {
            f.pf_datanum = f.nfit = k + 1;
          }
        }
      }
      if (!failed) {
        // The measuring grid.
        for (int k = 0; k < N && stopFlag.load() == 0;) {
          // The counter k is advanced by hand because an overload sends the grid back to its
          // start. With alo=60 and a step of 1, k=3 stands for 63.
          const double ang = alo + k * step;
          bool have = false;
          // Held points stand in for grid angles only once there are more than two of them. Before
          // that the angle is measured even beside an existing point, which helps to reach the
          // three points the analysis needs. A full point array skips the remaining angles.
          if (f.pf_datanum > 2)
            for (int j = 0; j < f.pf_datanum; ++j)
              have |= std::fabs(f.pf_data[static_cast<std::size_t>(j)].stageAngle - ang) < atol;
          if (have || f.pf_datanum >= f.pf_maxdata) {
            ++k;
            continue;
          }
          status2 = StrPrintf("Measuring deviated beam, ang=%.3f (#%d of %d), nest=%.7f", ang,
                              k + 1, N, f.n);
          PrismDlg_ShowStatus();
          const int j = f.pf_datanum;
          const int r =
              TakeDatafine(&f, j, f.pf_data, ang, f.prismfitter_Deviation(ang), &oload, &code);
          if (code != 0) {
            errorFlag = 1;
            direct = true;
            break;
          }
          if (stopFlag.load() != 0) break;
          if (oload == 2) {
            PrismLogLine("\tError: Unable to clear overload.");
            failed = true;
            break;
          }
          // A beam missing at one grid angle does not fail the wavelength. Whether enough points
          // came together is decided after the grid.
          if (r != 0 || f.pf_data[static_cast<std::size_t>(j)].status != 0) {
            ++k;
            continue;
          }
          // As with the primary beam, the earlier points are dropped after a cleared overload. The
          // grid then restarts at its first angle, so that the whole curve is taken under the same
          // conditions.
          if (oload == 1) {
            f.pf_data[0] = f.pf_data[static_cast<std::size_t>(j)];
            f.pf_datanum = f.nfit = 1;
            k = 0;
            continue;
          }
          f.pf_datanum = f.nfit = j + 1;
          ++k;
        }
        if (direct) break;
        // A stopped grid is not analysed. The wavelength keeps state 1 and status 0 and does not
        // count as measured.
        if (stopFlag.load() != 0) {
          direct = true;
          break;
        }
        sortPoints();
        if (debugLevel > 10 && logWindow != nullptr) {
          PrismBF().BF_GraphSlots(0, -999, 0);
          PrismGraphToLog(logWindow, 0, 1);
        }
      }
      // The analysis starts from the index of the search; a refit starts
      // there again and so gives the same n.
      f.nAnalysisStart = f.n;
    }
    if (!failed) {
      f.nfit = f.pf_datanum;
      // An index, an offset and the fit quality cannot be judged from two points, so three is the
      // minimum. This also holds for a refit, whose entry may have no stored points.
      if (f.nfit > 2) {
        if (debugLevel > 100) PrismLogLine("preanalyze");
        PrismStatus("Analyzing deviation data ...");
        // The additional fit runs during a dependency test and comes first, so the values left in
        // n and off are those of the normal fit. Its own results are kept in separate fields,
        // which PrismDependencyRow reads.
        if (PrismDependencyTest != 0) f.prismfitter_fit01nc();
        f.prismfitter_fit01();
        double ymin = 0;
        const double xmin = f.prismfitter_MinDeviation(&ymin, 0);
        entry.state = 2, entry.status = 2;
        if (debugLevel > 10)
          PrismLogLine(
              StrPrintf("\tDeviation measurements and fit results for %s, ambient=%.7f, "
                        "window=%.7f, %.3fmm",
                        wtext.c_str(), f.ambientIndex, f.windowIndex, windowInUse));
        ScanTable(f, 0, 0, 0, 0);
        PrismLogLine(StrPrintf(
            "\tDeviation analysis: %s, index=%.6f\xB1%.6f, offset=%.3f\xB1%.3f, "
            "minangdev=%.4f@%.2f (aoi=%.2f), mineffdev=%.4f@%.2f, mse=%.6f%s, C=%.3f",
            wtext.c_str(), f.n, f.dn, f.off, f.doff, f.yminNc - f.deviationOffset, f.xminNc,
            180 - f.xminNc - angCBD, ymin - f.deviationOffset, xmin, f.mse,
            ztracking != 0 ? StrPrintf(", Zpos=%.2f", currentXYZ[2]).c_str() : "", f.C * 1000));
        f.nSingle = f.n;
        if (debugLevel > 0 && logWindow != nullptr) {
          // This wavelength's deviation curve and the sweeps behind its
          // points, as two pictures in the log.
          if (GraphDeviation1Curve(&f, 0, 1, 0) == 0) {
            GraphPrismStyle(2, 2);
            PrismGraphToLog(logWindow, 0, 0);
          }
          PrismBF().BF_GraphSlots(0, -999, 0);
          PrismGraphToLog(logWindow, 1, 2);
        }
        if (debugLevel > 1 && refit == 0)
          FileSaveScatterData(0, 1, std::max(f.pf_datanum, 1), "scatter_");
        // The stage relation solved for the incidence angle: a minimum at stage 70 with angCBD=60
        // gives 50 degrees. Beyond maxaoi the entry goes back to status 0, so the K run does not
        // use it, although its fit has been logged.
        const double aoi = 180 - f.xminNc - angCBD;
        if (aoi > maxaoi) {
          PrismLogLine(
              StrPrintf("\t***** The incidence angle of the beam with respect to the "
                        "prism face = %.2f > %.2f.",
                        aoi, maxaoi));
          PrismLogLine(
              "\t***** This measurement is unlikely to be accurate and therefore will "
              "not be included in the successfully measured list.");
          entry.state = 1, entry.status = 0;
        }
        PrismLogLine("\t" + TimeString24());
        PrismDlg_ListRefill();
      } else {
        PrismLogLine(StrPrintf("\tError: Unable to locate three acceptable deviated beams for %s",
                               wtext.c_str()));
        failed = true;
      }
    }
    // Failures of a single wavelength are gathered in hadError. With abortonerror the stop flag
    // then ends the loop, and the tables below are still produced.
    if (failed) {
      hadError = 1;
      if (abortonerror != 0) stopFlag = 1;
    }
  }
  // After a fatal error or a stop the final move is left out and the stages stay where they are. A
  // refit does not move them in either case.
  if (!direct) {
    if (debugLevel > 10) PrismLogLine("\ntake data1 loop over wavelengths done");
    if (refit == 0 && PrismRunInitOk() && CurrentAngleBase()->AngleSet(90, 0, 0) != 0) {
      PrismLogLine(notinitall() != 0 ? "Error: Lost hardware initialization"
                                     : "Error: Unable to set sample/detector at end of "
                                       "measurement.");
      errorFlag = 1;
    }
    if (refit == 0 && !PrismRunInitOk() && stopFlag.load() == 0) {
      PrismLogLine("Error: Lost hardware initialization");
      errorFlag = 1;
    }
  } else if (refit == 0 && !PrismRunInitOk() && stopFlag.load() == 0) {
    PrismLogLine("Error: Lost hardware initialization");
    errorFlag = 1;
  }
  errorFlag = errorFlag != 0 || hadError != 0 ? 1 : 0;
  // Tables and files are written after aborted runs too. They draw on the stored entries, so
  // wavelengths finished before the abort are not lost. The curves need at least two rows.
  if (entryCount > 0) {
    PrismLogLine("Minimum deviation measurement results.");
    const int rows = IndexTable(0, 0);
    if (logWindow != nullptr && rows > 1) {
      if (GraphIndexCurve(0, 0) == 0) PrismGraphToLog(logWindow, 0, 0);
      RtfWindow_Tab(logWindow, 1);
      if (GraphDeviationCurves(0, 0) == 0) PrismGraphToLog(logWindow, 0, 1);
    }
    PrismDlg_DataFolder();
    FileSaveIndexMaterial("index_", 0, 0);
    FileSaveDeviationData(0, "deviation_", 0);
  }
  status1.clear(), status2.clear();
  PrismDlg_ShowStatus();
  (void)measured;
  return 0;
}

// ---------------------------------------------------------------------------
// The extinction measurement.

int PrismDeviation_Class::PrismMeasureK(int refit) {
  // For each selected entry that has an index, the beam at minimum deviation is measured at the
  // first and the second data position, and k follows from the ratio of the two peaks and the
  // difference of the two ray paths. A refit repeats only the analysis. The return values follow
  // those of PrismMeasureN.
  if (entryCount < 1) return 1;
  std::vector<double> wavelengths;
  for (int e = 0; e < entryCount && e < static_cast<int>(list.size()); ++e) {
    Entry& x = list[static_cast<std::size_t>(e)];
    // A status above 1 means that an index is available, which the ray paths and the stage angle
    // of this measurement depend on. Entries without one are passed over without a message.
    x.state = x.selected != 0 && x.status > 1 && x.fitter ? 0 : -1;
    if (x.state == 0) wavelengths.push_back(x.wavelength);
  }
  statusPrefix = "K-Measurement: ";
  PrismDlg_ShowStatus();
  if (debugLevel > 100) PrismLogLine("TAKE DATA 2");
  if (debugLevel > 10) CalibrationSummaryTable(1, 1);
  if (wavelengths.empty()) {
    DlgErrorBox("No wavelengths selected for K measurement.", 0, nullptr);
    return 3;
  }
  const int built = PrismBuildScanList(&wavelengths, kPrismKTexts, *this);
  if (built < 0) return 0;
  if (built != 0) {
    errorFlag = 1;
    return built;
  }
  ScanList& sl = GlobalScanList;
  const int mcnt = sl.ActiveCount;
  if (debugLevel > 100) PrismLogLine(StrPrintf("k-mcnt=%d", mcnt));
  if (refit == 0) {
    status2 = "Preparing monochromator for k-measurement";
    PrismMonoPrepare(0);
  }
  PrismSlitSummary();
  const int nx = PrismSweepPoints(scatterrange, scatterstep);
  // A refit keeps the fitting array as it is. A new measurement asks for the same size as the
  // index run, although it fills three slots at most.
  if (refit == 0 && PrismBF().BF_Allocate(nx, std::clamp(deviationnum, 3, 101) + 6) != 0) return 3;
  ++runNumber;
  fileNumber = 0;
  int hadError = 0, point = 0;
  bool positioned = false, direct = false;
  // The fitter set up for one of the single points: genmode 3 at the
  // second data position, 4 and 5 at the first.
  auto setUp = [&](prismfitter& f, int genmode) {
    PackPF(f);
    f.genmode = genmode;
    const double* pos = genmode == 3 ? xyzdata2 : xyzdata1;
    f.currentZ = pos[2], f.currentX = pos[0];
    // A refit leaves the stored positions alone, because they describe where the points were
    // really taken. With tracking the Z values are not overwritten here either, as the height then
    // comes from the tracking and not from the dialog.
    if (refit == 0) {
      if (genmode == 3) {
        f.set2X = pos[0];
        if (ztracking == 0) f.set2Z = pos[2];
      } else {
        f.set1X = pos[0];
        if (ztracking == 0) f.set1Z = pos[2];
      }
    }
  };
  while (!direct && stopFlag.load() == 0 && (refit != 0 || PrismRunInitOk()) &&
         sl.Scan_SplitScanNext() != 0) {
    ++point;
    double disp = 0, wvl = 0;
    int grat = 0;
    sl.ScanList_GetWvl(&disp, &wvl, &grat);
    sl.ScanList_MarkDone();
    const std::string wtext = PrismWvlText(wvl);
    int found = -1;
    for (int e = 0; e < entryCount && e < static_cast<int>(list.size()); ++e)
      if (list[static_cast<std::size_t>(e)].state == 0 &&
          WvlWithin(list[static_cast<std::size_t>(e)].wavelength, wvl) != 0) {
        found = e;
        break;
      }
    if (found < 0) {
      PrismLogLine(StrPrintf("Unable to find calibration for %s", wtext.c_str()));
      continue;
    }
    Entry& entry = list[static_cast<std::size_t>(found)];
    if (!entry.fitter) {
      PrismLogLine(StrPrintf("Invalid calibration object detected for %s", wtext.c_str()));
      continue;
    }
    prismfitter& f = *entry.fitter;
    currentFitter = &f;
    setUp(f, 3);
    PrismDlg_DataFolder();
    bool failed = false;
    if (refit == 0) {
      entry.state = 1;
      // The three single points are 0 for the beam at the second position, 1 for the baseline
      // before it and 2 for the baseline after it. The baselines start from the first point of the
      // index measurement with the fitted peak height, and are replaced as the measurements come
      // in.
      f.single[1] = f.pf_data[0];
      f.single[1].peak = f.p[0];
      f.single[2] = f.single[1];
      if (!positioned) {
        status2 = "Setting sample position";
        PrismDlg_ShowStatus();
        positioned = true;
      }
      statusPrefix = StrPrintf("K-Measurement at Wvl=%s (#%d of %d): ", wtext.c_str(), point, mcnt);
      status2.clear();
      PrismLogLine(
          statusPrefix + StrPrintf("index=%.7f, ambient=%.7f", f.n, f.ambientIndex) +
          (windowInUse > 0 ? StrPrintf(", window=%.7f, %.2fmm", f.windowIndex, windowInUse) : ""));
      PrismStatus(StrPrintf("Setting wavelength: %s", wtext.c_str()));
      if (stopFlag.load() != 0) break;
      if (simcalibration != 0) simAmbient = f.ambientIndex, simWindowIndex = f.windowIndex;
      f.sweepRef[0].wvl = wvl, f.sweepRef[0].pol = polarizer;
      // One single point: the beam at the angle of minimum deviation with
      // the sample at a data position. 0 measured; 1 the wavelength failed;
      // 2 the run ends.
      auto single = [&](int slotIndex, int position, int genmode, const char* failText,
                        const char* overloadText, const char* what) -> int {
        status2 = "Setting sample position";
        PrismDlg_ShowStatus();
        if (PXYZset(position) != 0) {
          errorFlag = 1;
          return 2;
        }
        if (stopFlag.load() != 0) return 2;
        PrismDlg_DataFolder();
        const double a = f.prismfitter_MinDeviation(nullptr, 1);
        // Tracking needs the stage angle and therefore follows its calculation. If it fails, this
        // wavelength is given up but the run goes on.
        if (ztracking != 0 && PXYZtrack(position, &f, a) != 0) return 1;
        status2 = StrPrintf("Measuring %s, ang=%.3f for n=%.6f ...", what, a, f.n);
        PrismDlg_ShowStatus();
        if (debugLevel > 10) PrismLogLine(status2);
        // The measurement works on a copy of the three points, and the result is stored only after
        // the beam has been found. A failed attempt leaves the fitter's points as they were.
        std::vector<PfPoint> points(f.single, f.single + 3);
        int oload = 0, code = 0;
        setUp(f, 0);
        const int r =
            TakeDatafine(&f, slotIndex, points, a, f.prismfitter_Deviation(a), &oload, &code);
        if (code != 0) {
          errorFlag = 1;
          return 2;
        }
        if (stopFlag.load() != 0) return 2;
        if (r != 0 || points[static_cast<std::size_t>(slotIndex)].status != 0) {
          PrismLogLine(StrPrintf(failText, wtext.c_str()));
          return 1;
        }
        f.single[slotIndex] = points[static_cast<std::size_t>(slotIndex)];
        setUp(f, genmode);
        // Even a cleared overload fails the wavelength here. The slits may have changed in
        // between, and k rests on the ratio of peaks that must be taken under equal conditions.
        if (oload > 0) {
          PrismLogLine(overloadText);
          return 1;
        }
        f.prismfitter_fit03(genmode);
        return 0;
      };
      auto pathLine = [&](const char* head, const PfPoint& q, double path, double nv) {
        PrismLogLine(StrPrintf(
            "\t%s=%.3f, sigcal=%.3f, path=%.3f, index=%.7f, X=%.2f, Y=%.2f, "
            "Z=%.2f",
            head, q.peak, f.reference.peak, path, nv, currentXYZ[0], currentXYZ[1], currentXYZ[2]));
      };
      int r =
          single(1, 1, 4, "Error: Unable to locate pre-k baseline beam for %s",
                 "Unable to clear overload for pre-K baseline measurement.", "pre-k baseline beam");
      if (r == 0) {
        // Without the second baseline both reference points are the same, so their mean below is
        // simply the first one.
        f.single[2] = f.single[1];
        pathLine("sigRef#1", f.single[1], f.raySeparationSingle, f.nSingle);
        r = single(0, 2, 3, "\tError: Unable to locate a minimum deviation beam for %s",
                   "\tUnable to clear overload for K measurement.", "deviated beam");
        if (r == 0) pathLine("sigmeasK", f.single[0], f.raySeparation3, f.nSingle3);
      }
      // The second baseline brackets the measurement in time. Averaging the two takes out a steady
      // drift of the beam's intensity, which would otherwise be read as absorption.
      if (r == 0 && kinterleave != 0) {
        const double keepPath = f.raySeparationSingle, keepN = f.nSingle;
        r = single(2, 1, 5, "\tError: Unable to locate post-k baseline beam for %s",
                   "\tUnable to clear overload for post-K baseline measurement.",
                   "post-k baseline beam");
        if (r == 0) pathLine("sigRef#2", f.single[2], f.raySeparationSingle, f.nSingle);
        // The reference path is the first baseline's (the two share the
        // position).
        f.raySeparationSingle = keepPath, f.nSingle = keepN;
      }
      if (r == 2) {
        direct = true;
        break;
      }
      failed = r != 0;
    }
    if (!failed) {
      // The analysis.
      PrismStatus("Analyzing k-measurement data ...");
      // The entry counts as measured for k before the calculation, so that the tables include it.
      // A negative k is kept as well and is marked in the log.
      entry.state = 3, entry.status = 3;
      ScanTable(f, 0, 0, 1, kinterleave);
      // Baselines of 100 and 96 give a reference of 98. The lower limit keeps the ratio finite if
      // both peaks are zero.
      const double sigRef = std::max((f.single[2].peak + f.single[1].peak) / 2, 1e-12);
      const double sigmeasK = f.single[0].peak;
      const double signedPath = f.raySeparation3 - f.raySeparationSingle;
      // Beer-Lambert solved for k: -ln(ratio) * wavelength / (4 pi * path). The factor 1e-7 turns
      // Angstrom into mm, the unit of the path. A ratio of 0.9 at 5000 Angstrom over 10 mm gives
      // about 4.2e-7, logged as 0.419.
      auto kOf = [&](double ratio, double pathExtra) {
        ratio = std::max(ratio, 1e-12);
        double pathdiff = signedPath;
        // If the second position has the shorter path, the roles of the two beams are exchanged.
        // Turning the sign of the path and inverting the ratio leaves k unchanged, and the extra
        // path can then be added to a positive length.
        if (pathdiff < 0) pathdiff = -pathdiff, ratio = 1 / ratio;
        pathdiff = std::max(pathdiff, 1e-12);
        return -std::log(ratio) * (wvl / (pathExtra + pathdiff) * 1e-7) / (4 * std::numbers::pi);
      };
      const double ratio = std::max(sigmeasK / sigRef, 1e-12);
      const double k = kOf(ratio, 0);
      // k is worked out again with the path longer by the path error, and then with the ratio
      // raised by the ratio error. For patherror[1]=0.02 the ratio grows by 1.01/0.99, about 2
      // percent.
      const double x1 = kOf(ratio, std::fabs(patherror[0]));
      const double x2 =
          kOf((1 + patherror[1] / 2) * sigmeasK / ((1 - patherror[1] / 2) * sigRef), 0);
      f.k = k;
      // The path shift is counted twice in the sum of squares and the ratio shift once. Shifts of
      // 3e-8 and 4e-8 give the root of 18 + 16, which is 5.8e-8.
      f.dk = std::sqrt(2 * (k - x1) * (k - x1) + (k - x2) * (k - x2));
      // The error the two peaks' own fit errors give (as bars of the peak
      // fit), beside the one of the path and ratio settings.
      const double pathdiff = std::max(std::fabs(signedPath), 1e-12);
      const double refRel = f.single[1].peakError / std::max(f.single[1].peak, 1e-12);
      const double measRel = f.single[0].peakError / std::max(sigmeasK, 1e-12);
      // The error of a logarithm is the relative error of its argument, so the two relative peak
      // errors add in squares and are scaled by the same factor as k. One percent on each peak
      // gives 0.014 before scaling.
      f.dkPeaks = wvl / pathdiff * 1e-7 / (4 * std::numbers::pi) *
                  std::sqrt(refRel * refRel + measRel * measRel);
      if (debugLevel > 10)
        PrismLogLine(
            StrPrintf("x=%.6f, x1=%.6f, x2=%.6f, dx1=%.6f, dx2=%.6f, dk=%.6f, "
                      "patherr=%.3f, ratioerr=%.3f",
                      k * 1e6, x1 * 1e6, x2 * 1e6, (k - x1) * 1e6, (k - x2) * 1e6, f.dk * 1e6,
                      patherror[0], patherror[1]));
      // Noise can push the ratio above 1 and k below zero. The log then gives the error as an
      // upper bound, while f.k keeps the negative value.
      const std::string kText = k < 0 ? StrPrintf("below detection (<%.3f)", f.dk * 1e6)
                                      : StrPrintf("%.3f\xB1%.3f", k * 1e6, f.dk * 1e6);
      PrismLogLine(
          StrPrintf("\tK analysis:  %s, k*1e6=%s, sigmeasK=%.3f, sigRef=%.3f, "
                    "ratio=%.3f, pathdiff=%.3f, dk(peaks)*1e6=%.3f",
                    wtext.c_str(), kText.c_str(), sigmeasK, sigRef, ratio, std::fabs(signedPath),
                    f.dkPeaks * 1e6));
      if (debugLevel > 0 && logWindow != nullptr) {
        RtfWindow_NewLine(logWindow, 1);
        PrismBF().BF_GraphSlots(0, kinterleave != 0 ? 3 : 2, 0);
        PrismGraphToLog(logWindow, 0, 2);
      }
      if (debugLevel > 1 && logWindow != nullptr && refit == 0)
        FileSaveScatterData(0, 1, kinterleave != 0 ? 3 : 2, "scatter_");
      PrismDlg_ListRefill();
    } else {
      hadError = 1;
      if (abortonerror != 0) stopFlag = 1;
    }
  }
  if (!direct) {
    if (debugLevel > 10) PrismLogLine("\ntake data2 loop over wavelengths done");
    if (refit == 0 && PrismRunInitOk() && CurrentAngleBase()->AngleSet(90, 0, 0) != 0) {
      PrismLogLine(notinitall() != 0 ? "Error: Lost hardware initialization"
                                     : "Error: Unable to set sample/detector at end of "
                                       "measurement.");
      errorFlag = 1;
    }
  }
  // Reported only if no error is pending, so that lost hardware does not add a second message to a
  // failure already logged.
  if (refit == 0 && !PrismRunInitOk() && stopFlag.load() == 0 && errorFlag == 0) {
    PrismLogLine("Error: Lost hardware initialization");
    errorFlag = 1;
  }
  errorFlag = errorFlag != 0 || hadError != 0 ? 1 : 0;
  if (entryCount > 0) {
    PrismLogLine("Minimum deviation measurement results.");
    const int rows = IndexTable(0, 2);
    if (logWindow != nullptr && rows > 1 && GraphIndexCurve(0, 2) == 0)
      PrismGraphToLog(logWindow, 0, 0);
    if (logWindow != nullptr) RtfWindow_Tab(logWindow, 1);
    PrismDlg_DataFolder();
    FileSaveIndexMaterial("index_", 2, 0);
  }
  status1.clear(), status2.clear();
  PrismDlg_ShowStatus();
  return 0;
}

// ---------------------------------------------------------------------------
// The dialog's run commands.

namespace {

// The end-of-run text of a run: from the error and stop flags.
void PrismRunOutcome(PrismDeviation_Class& p, int nested, const char* errorAbort,
                     const char* errorsSeen, const char* stopped, const char* completed) {
  // Errors are tested before the stop flag, because an abort on error sets both and has to be
  // reported as an error. A nested run shows no box for completion or for errors it survived; an
  // abort or a stop is shown even then.
  const char* text = nullptr;
  bool error = false, show = true;
  if (p.errorFlag != 0 && p.abortonerror != 0) {
    text = errorAbort, error = true;
    // Also tells an enclosing run to end. The flags are cleared only by the outermost command, so
    // its caller still finds them set after this returns.
    p.stopFlag = 1;
  } else if (p.errorFlag != 0) {
    text = errorsSeen, error = true, show = nested == 0;
  } else if (p.stopFlag.load() != 0) {
    text = stopped;
  } else {
    text = completed, show = nested == 0;
  }
  if (p.logWindow != nullptr) {
    RtfWindow_Text(p.logWindow, text);
    RtfWindow_NewLine(p.logWindow, 3);
    RtfWindow_Save(p.logWindow, nullptr);
  }
  p.status1 = text;
  p.PrismDlg_ShowStatus();
  if (show) {
    if (error)
      p.DlgErrorBox(text, 0, nullptr);
    else
      p.DlgInfoBox(text, 0, nullptr);
  }
}

// Called by the outermost command alone. Starting again inside a nested run would wipe the stop
// and error flags that the outer run still has to read.
void PrismRunStart(PrismDeviation_Class& p) {
  p.running = 1;
  p.errorFlag = 0;
  p.stopFlag = 0;
  p.statusPrefix.clear(), p.statusSuffix.clear(), p.status1.clear();
  p.PrismDlg_ShowStatus();
}

void PrismRunEnd(PrismDeviation_Class& p) {
  if (p.logWindow != nullptr) RtfWindow_Save(p.logWindow, nullptr);
  // The stop flag has to be read before it is cleared below. The log window is brought up after a
  // run that went through, but not after a stopped one.
  if (p.stopFlag.load() == 0 && p.logWindow != nullptr) RtfWindow_Show(p.logWindow);
  p.errorFlag = 0;
  p.stopFlag = 0;
  p.running = 0;
  p.statusPrefix = "Idle ";
  p.statusSuffix = PrismLogFile.path;
  p.PrismDlg_ShowStatus();
}

}  // namespace

// The value of running on entry tells whether another command is in charge. In that case starting,
// ending and the completion box are left to that command. Returns 1 only if the log cannot be
// opened; how the scan went is read from the flags, which is why its return value is not used.
int PrismDeviation_Class::PrismDlg_Calibrate() {
  const int nested = running;
  if (nested == 0) PrismRunStart(*this);
  if (PrismAddComment() != 0) {
    DlgErrorBox("Unable to open log file", 0, nullptr);
    if (nested == 0) PrismRunEnd(*this);
    return 1;
  }
  if (logWindow != nullptr) {
    RtfWindow_Show(logWindow);
    RtfWindow_NewLine(logWindow, 2);
    PrismLogTime();
    PrismLogLine("Calibration for minimum deviation experiment started.  ");
    PrismLogLine(
        StrPrintf("\trvs=%d, pol=%.3f, scatter rng=%.3f, step=%.3f, X=%.2f, Y=%.2f, "
                  "Z=%.2f",
                  revs, polarizer, scatterrange, scatterstep, xyzcal[0], xyzcal[1], xyzcal[2]));
    PrismLogLine("\tcomment: " + comment);
  }
  PrismBF().debugLevel = debugLevel;
  BF_LogWindow = logWindow;
  PrismCalibrationScan();
  PrismLogTime();
  PrismRunOutcome(*this, nested, "Error: Calibration aborted due to acquisition or fitting error.",
                  "Error: One or more acquisition or fitting errors detected during calibration.",
                  "Calibration aborted by user.", "Calibration procedure completed.");
  if (nested == 0) PrismRunEnd(*this);
  return 0;
}

namespace {

std::string PrismHeaderWindow(const PrismDeviation_Class& p) {
  return p.windowInUse > 0 ? StrPrintf(", window=%.2fmm", p.windowInUse) : "";
}

// The tip angle is added only if a tilt stage is present, since tipalign has no effect on the
// instrument otherwise.
std::string PrismHeaderTip(const PrismDeviation_Class& p) {
  SampleTilt_Class* t = ActiveSampleTilt();
  return t != nullptr && t->present != 0 ? StrPrintf(", tip=%.2f\xB0", p.tipalign[0]) : "";
}

// The settings block that opens the log of an N or K run; xyz is the
// sample position that run measures at.
void PrismLogRunSettings(PrismDeviation_Class& p, const double* xyz) {
  p.PrismLogLine(
      StrPrintf("\tindex=%.4f [%.4f,%.4f], angABC=%.3f, angBCD=%.3f, zapex=%.2f, "
                "xapex=%.3f, detarm=%.2f%s",
                p.indexEstimate, p.indexMin, p.indexMax, p.angABC, p.angCBD, p.zapex, p.xapex,
                p.detarm, PrismHeaderWindow(p).c_str()));
  p.PrismLogLine(StrPrintf(
      "\trvs=%d, pol=%.3f, scatter rng=%.1f, step=%.3f, deviation rng=%.2f, "
      "num=%d, X=%.2f, Y=%.2f, Z=%.2f%s%s",
      p.revs, p.polarizer, p.scatterrange, p.scatterstep, p.deviationrange, p.deviationnum, xyz[0],
      xyz[1], xyz[2], PrismHeaderTip(p).c_str(), p.ztracking != 0 ? ", tracking=1" : ""));
  p.PrismLogLine("\tcomment: " + p.comment);
}

}  // namespace

// Makes sure there is a calibration to measure against, then runs PrismMeasureN. With useSelection
// nonzero the question about the selected entries is left out, as the K command and the dependency
// test need. Returns 0 also when the operator cancels, and 1 if the log cannot be opened.
int PrismDeviation_Class::PrismDlg_MeasureN(int refit, int useSelection) {
  const int nested = running;
  PrismDlg_StoreListSelection();
  P_wvllistcnt();
  // With nothing selected there is nothing to choose, so a calibration follows without a question.
  bool calibrateFirst = selectedCount == 0;
  if (!calibrateFirst && useSelection == 0) {
    const int a = platform::MessageBox(
        window,
        "Use calibration wavelengths selected in list?\n\nYES: Continue\n\nNO: Perform a new "
        "calibration before performing measurement.",
        "Min. Deviation Scan", platform::kMbYesNoCancel | platform::kMbIconQuestion);
    if (a == IDCANCEL) return 0;
    calibrateFirst = a == IDNO;
  }
  if (calibrateFirst) {
    // A refit works on stored points, and a new calibration would replace the fitters that hold
    // them.
    if (refit != 0) {
      DlgErrorBox("No selected wavelengths to refit", 0, nullptr);
      return 0;
    }
    if (nested == 0) PrismRunStart(*this);
    // The old selection is cleared first, so that wavelengths picked earlier do not join the newly
    // calibrated ones in the measurement.
    PrismDlg_SelectAll(0);
    PrismDlg_Calibrate();
    // An error at a single calibration wavelength is enough to end the command here, even without
    // abortonerror.
    if (stopFlag.load() != 0 || errorFlag != 0) {
      if (nested == 0) PrismRunEnd(*this);
      return 0;
    }
  }
  // The calibration branch may have started the run already, in which case running is set and the
  // start is not repeated.
  if (nested == 0 && running == 0) PrismRunStart(*this);
  if (PrismAddComment() != 0) {
    DlgErrorBox("Unable to open log file", 0, nullptr);
    if (nested == 0) PrismRunEnd(*this);
    return 1;
  }
  if (logWindow != nullptr) {
    RtfWindow_Show(logWindow);
    RtfWindow_NewLine(logWindow, 2);
    PrismLogTime();
    PrismLogLine("Measurements for minimum deviation experiment started.  ");
    PrismLogRunSettings(*this, xyzdata1);
  }
  PrismBF().debugLevel = debugLevel;
  BF_LogWindow = logWindow;
  PrismMeasureN(refit);
  PrismLogTime();
  PrismRunOutcome(*this, nested, "Error: Data taking aborted due to acquisition or fitting error.",
                  "Error: One or more acquisition or fitting errors detected during data taking.",
                  "Data taking aborted by user.", "Data taking procedure completed.");
  if (nested == 0) PrismRunEnd(*this);
  return 0;
}

// Builds up the chain that k depends on: calibration, index, extinction. Each missing step is run
// first as a nested command, after which the flags decide whether to go on. Returns 1 if the log
// cannot be opened, else 0.
int PrismDeviation_Class::PrismDlg_MeasureK(int refit, int useSelection) {
  const int nested = running;
  // The difference in ray path comes from the different heights on the prism. At equal Z there is
  // none, and k would come from a division by almost zero.
  if (xyzdata2[2] == xyzdata1[2]) {
    DlgInfoBox(
        "Error: For the K-Measurement to work Z-position for the MeasN and MeasK must be "
        "different.",
        0, nullptr);
    return 0;
  }
  PrismDlg_StoreListSelection();
  P_wvllistcnt();
  if (debugLevel > 10)
    PrismLogLine(StrPrintf("A cnt=%d, cntsel=%d, cntmeas=%d, cntrefin=%d", entryCount,
                           selectedCount, measuredCount, refinedCount));
  auto ask = [&](const char* text) {
    return platform::MessageBox(window, text, "K-Measurement",
                                platform::kMbYesNoCancel | platform::kMbIconQuestion);
  };
  bool calibrateFirst = selectedCount == 0;
  if (!calibrateFirst && useSelection == 0) {
    const int a =
        ask("Use calibration wavelengths selected in list?\n\nYES: Continue\n\nNO: Perform a new "
            "calibration before performing measurement.");
    if (a == IDCANCEL) return 0;
    calibrateFirst = a == IDNO;
  }
  // Started before the nested commands, so they find running set and leave the flags and the
  // completion box to this one.
  if (nested == 0) PrismRunStart(*this);
  auto end = [&] {
    if (nested == 0) PrismRunEnd(*this);
    return 0;
  };
  if (calibrateFirst) {
    if (refit != 0) {
      DlgErrorBox("No selected wavelengths to refit", 0, nullptr);
      return end();
    }
    PrismDlg_SelectAll(0);
    PrismDlg_Calibrate();
    if (stopFlag.load() != 0 || errorFlag != 0) return end();
  }
  // Counted again because the calibration may have changed the list. Fresh entries have no index
  // yet, so measuredCount can be 0 here even if it was not before.
  PrismDlg_StoreListSelection();
  P_wvllistcnt();
  bool measureFirst = measuredCount == 0;
  if (!measureFirst && useSelection == 0) {
    const int a =
        ask("Use Calibration+MeasN entries selected in list?\n\nYES: Continue\n\nNO: Measure N "
            "before measuring K.");
    if (a == IDCANCEL) return end();
    measureFirst = a == IDNO;
  }
  if (measureFirst) {
    if (refit != 0) {
      DlgErrorBox("No pre-measured wavelengths to refit", 0, nullptr);
      return end();
    }
    // The second argument keeps the index command from asking about the selection, which has been
    // settled above.
    PrismDlg_MeasureN(0, 1);
    if (stopFlag.load() != 0 || errorFlag != 0) return end();
  }
  if (PrismAddComment() != 0) {
    DlgErrorBox("Unable to open log file", 0, nullptr);
    if (nested == 0) PrismRunEnd(*this);
    return 1;
  }
  if (logWindow != nullptr) {
    RtfWindow_NewLine(logWindow, 2);
    PrismLogTime();
    PrismLogLine("Measurements for extinction (K) experiment started.  ");
    PrismLogRunSettings(*this, xyzdata2);
  }
  PrismBF().debugLevel = debugLevel;
  BF_LogWindow = logWindow;
  PrismMeasureK(refit);
  PrismLogTime();
  PrismRunOutcome(*this, nested, "Error: Data taking aborted due to acquisition or fitting error.",
                  "Error: One or more acquisition or fitting errors detected during data taking.",
                  "Data taking aborted by user.", "Data taking procedure completed.");
  if (nested == 0) PrismRunEnd(*this);
  return 0;
}

// Runs outside the start and end steps of the other commands. The comment is written a second time
// after the alignment if the log window is open.
int PrismDeviation_Class::PrismDlg_TipAlign() {
  if (PrismAddComment() != 0) {
    DlgErrorBox("Unable to open log file", 0, nullptr);
    return 1;
  }
  statusPrefix = "Tip Alignment: ";
  const int r = PrismTipAlign();
  if (PrismLogFile.window != nullptr) PrismAddComment();
  status1.clear();
  return r;
}

// ---------------------------------------------------------------------------
// The dependency test.

namespace {

// One measured wavelength at one test value: what the index (and, with the
// extinction, the k) measurement found, with the settings it ran at.
struct PrismDependencyRecord {
  // The tested setting and the pass it belongs to; together with the wavelength they tell the rows
  // of the table apart.
  double value = 0;
  int loop = 0;
  double wavelength = 0, n = 0, dn = 0, off = 0, doff = 0, minDev = 0, minAng = 0;
  double sigfit = 0, cfit = 0, angcal = 0, ambient = 0, sigmeas = 0, slit1 = 0, slit2 = 0;
  int revs = 0;
  double pol = 0;
  // The same quantities from the extra fit that PrismMeasureN makes while PrismDependencyTest is
  // set, printed beside the normal ones for comparison.
  double n0 = 0, dn0 = 0, off0 = 0, doff0 = 0, minDev0 = 0, minAng0 = 0;
  double path = 0, zin = 0, k = 0, path2 = 0, zin2 = 0;
};

// Reserved in one piece before measuring starts, so lack of memory shows at once and not after
// hours of data. The test does not store more than this, so the vector does not have to grow.
constexpr std::size_t kPrismReportRoom = 5000;
// The test ends once this many are stored: one more value's wavelengths
// still fit.
constexpr std::size_t kPrismReportFull = 4900;

// Copies the numbers out at once, because the next test value measures into the same entries. The
// calibrated arm zero is subtracted from both minimum deviations to give true angles.
PrismDependencyRecord PrismDependencyRow(const prismfitter& f, double value, int loop) {
  PrismDependencyRecord r;
  r.value = value, r.loop = loop;
  r.wavelength = f.wavelength;
  r.n = f.n, r.dn = f.dn, r.off = f.off, r.doff = f.doff;
  r.minDev = f.ymin - f.deviationOffset, r.minAng = f.xmin;
  r.sigfit = f.p[0], r.cfit = f.C * 1000, r.angcal = f.deviationOffset;
  r.ambient = f.ambientIndex, r.sigmeas = f.reference.peak;
  const SweepPoint& s = f.sweepRef[0];
  r.slit1 = s.slit1, r.slit2 = s.slit2, r.revs = s.revs, r.pol = s.pol;
  r.n0 = f.ncN, r.dn0 = f.ncDn, r.off0 = f.ncOff, r.doff0 = f.ncDoff;
  r.minDev0 = f.ncYmin - f.deviationOffset, r.minAng0 = f.ncXmin;
  r.path = f.raySeparation, r.zin = f.entry, r.k = f.k;
  // The extinction's own position: the single-point fit there.
  r.path2 = f.raySeparation3, r.zin2 = f.entry3;
  return r;
}

}  // namespace

// Steps one setting through its values and runs the N or K measurement at each, then prints the
// table of everything found so far. The setting itself is changed, and no earlier value is put
// back at the end.
int PrismDeviation_Class::PrismDlg_Tests(int control) {
  const int loops = std::clamp(testLoops, 1, 200);
  testLoops = loops;
  const int n = std::max(testPoints, 1);
  const double x1 = testStart, x2 = testEnd;
  PrismRunStart(*this);
  if (PrismAddComment() != 0) {
    DlgErrorBox("Unable to open log file", 0, nullptr);
    PrismRunEnd(*this);
    return 1;
  }
  const std::string loopsText = loops > 1 ? StrPrintf("Loops=%d, ", loops) : "";
  if (logWindow != nullptr) {
    RtfWindow_Show(logWindow);
    RtfWindow_NewLine(logWindow, 2);
    PrismLogTime();
    PrismLogLine("DEPENDENCY TEST: Measurements for minimum deviation experiment started.  ");
    PrismLogLine(
        StrPrintf("\t%sNum=%d, X1=%.6f, X2=%.6f, ID=%d", loopsText.c_str(), n, x1, x2, control));
    RtfWindow_NewLine(logWindow, 1);
  }
  // With testRepeatFirst the first value is measured once more at the end, which shows how far the
  // instrument drifted during the test.
  const int count = n + (testRepeatFirst != 0 ? 1 : 0);
  std::vector<PrismDependencyRecord> store;
  try {
    store.reserve(kPrismReportRoom);
  } catch (const std::bad_alloc&) {
    DlgErrorBox("Unable to allocate report storage", 0, nullptr);
    PrismRunEnd(*this);
    return 1;
  }
  const bool k = testExtinction != 0;
  // Points at the position the run itself uses, so writing through it moves the sample. For k the
  // second position is varied while the baseline position stays fixed.
  double* position = k ? xyzdata2 : xyzdata1;
  const char* name = "testval";
  // The ids here and in the switch inside the loop belong together. An id added to one needs its
  // case in the other, or the test falls back to asking for a manual setting.
  switch (control) {
    case 4567: name = k ? "X2-pos" : "X-pos"; break;
    case 4569: name = k ? "Y2-pos" : "Y-pos"; break;
    case 4568: name = k ? "Z2-pos" : "Z-pos"; break;
    case 4571: name = "Pol"; break;
    case 4573: name = "DevRng"; break;
    case 4574: name = "DevNum"; break;
    case 4576: name = "Step"; break;
    case 4580: name = "Tip"; break;
    default: break;
  }
  bool full = false;
  for (int loop = 0; loop < loops && !full; ++loop) {
    const std::string loopText = loops > 1 ? StrPrintf("loop#%d of %d", loop + 1, loops) : "";
    for (int i = 0; i < count && stopFlag.load() == 0 && !full; ++i) {
      // Evenly spaced values including both ends: n=5 from 0 to 1 gives 0, 0.25, 0.5, 0.75 and 1,
      // and the repeat at i=5 gives 0 again. The test for n < 2 avoids a division by zero.
      const double v = i == n || n < 2 ? x1 : x1 + (x2 - x1) * i / (n - 1);
      // An empty selection makes the N and K commands calibrate before they measure, so clearing
      // it here forces a new calibration at each value.
      if (testAlwaysCal != 0) PrismDlg_SelectAll(0);
      switch (control) {
        case 4567: position[0] = v; break;
        case 4569: position[1] = v; break;
        case 4568: {
          ZStage_Class* z = ActiveZStage();
          if (!k && (z == nullptr || z->present == 0))
            DlgInfoBox(StrPrintf("Set the Z-Stage micrometer to %.2fmm.", v).c_str(), 0, nullptr);
          position[2] = v;
          break;
        }
        case 4571:
          polarizer = v;
          // The calibration peak was measured with the old polarizer setting, so it has to be
          // taken again. The sweep step below is treated the same way.
          PrismDlg_SelectAll(0);
          break;
        case 4573: deviationrange = std::clamp(v, 0.1, 5.0); break;
        case 4574: deviationnum = std::clamp(static_cast<int>(v), 3, 101); break;
        case 4576:
          scatterstep = std::clamp(v, 0.01, 0.2);
          PrismDlg_SelectAll(0);
          break;
        case 4580: tipalign[0] = v; break;
        default:
          DlgInfoBox(
              StrPrintf("DEPENDENCY #%d of %d: Set Manual value to %.6f", i + 1, count, v).c_str(),
              0, nullptr);
          break;
      }
      if (logWindow != nullptr) RtfWindow_NewLine(logWindow, 2);
      PrismLogLine(StrPrintf("DEPENDENCY\t%s\t#%d of %d\tTestVal=%.3f\t%s", name, i + 1, count, v,
                             loopText.c_str()));
      // Set only around the measurement, so that the extra fit runs for the test and not for
      // ordinary runs that follow.
      PrismDependencyTest = 1;
      if (k)
        PrismDlg_MeasureK(0, 1);
      else
        PrismDlg_MeasureN(0, 1);
      PrismDependencyTest = 0;
      for (int e : PrismSortedEntries()) {
        const Entry& x = list[static_cast<std::size_t>(e)];
        // States below 2 are entries that were not part of this measurement or did not yield an
        // index at this value.
        if (!x.fitter || x.state < 2) continue;
        store.push_back(PrismDependencyRow(*x.fitter, v, loop));
        // The inner limit stops at the reserved room, while the lower one lets the current value
        // finish and then ends both loops.
        if (store.size() > kPrismReportFull) full = true;
        if (store.size() >= kPrismReportRoom) break;
      }
      PrismLogLine(StrPrintf("DEPENDENCY SUMMARY after\t#%d of %d\tTestVal=%.6f\t%s", i + 1, count,
                             v, loopText.c_str()));
      if (store.empty()) continue;
      // The whole table is printed again after each value, so the log holds everything measured so
      // far even if the test is stopped. The header and the rows below must keep the same order of
      // columns, including the optional loop, k and second path columns.
      PrismLogLine(StrPrintf(
          "%s # \t%s\twvl(%s)\tindex\tdindex\t%sangoffset\tdangoffset\tmin-dev\tmin-ang\tsigfit\t"
          "Cfit\tangcal\tnambient\tsigmeas\t  s1\t  s2\t rvs\t pol\tindex0\tdindex0\t"
          "angoffset0\tdangoffset0\tmin-dev0\tmin-ang0\tpath\t zin%s",
          loops > 1 ? "loop\t" : "", name, PrismTableUnitName(), k ? "k*1e-6\t" : "",
          k ? "\tpath2\tzin2" : ""));
      for (std::size_t j = 0; j < store.size(); ++j) {
        const PrismDependencyRecord& r = store[j];
        PrismLogLine(StrPrintf(
            "%s%d\t%.3f\t%s\t%.7f\t\xB1%.7f\t%s%.4f\t\xB1%.4f\t%.4f\t%.3f\t%.3f\t%.3f\t%.3f\t%."
            "7f\t%.3f\t%.1f\t%.1f\t%d\t%.2f\t%.7f\t\xB1%.7f\t%.4f\t\xB1%.4f\t%.4f\t%.4f\t%.2f\t%."
            "2f%s",
            loops > 1 ? StrPrintf("%d\t", r.loop + 1).c_str() : "", static_cast<int>(j), r.value,
            PrismTableWvl(r.wavelength).c_str(), r.n, r.dn,
            k ? StrPrintf("%.3f\t", r.k * 1e6).c_str() : "", r.off, r.doff, r.minDev, r.minAng,
            r.sigfit, r.cfit, r.angcal, r.ambient, r.sigmeas, r.slit1, r.slit2, r.revs, r.pol, r.n0,
            r.dn0, r.off0, r.doff0, r.minDev0, r.minAng0, r.path, r.zin,
            k ? StrPrintf("\t%.2f\t%.2f", r.path2, r.zin2).c_str() : ""));
      }
    }
  }
  PrismLogTime();
  // Passed as not nested, so the outcome box that the nested runs held back appears once for the
  // whole test.
  PrismRunOutcome(*this, 0, "Error: Data taking aborted due to acquisition or fitting error.",
                  "Error: One or more acquisition or fitting errors detected during data taking.",
                  "Data taking aborted by user.", "Data taking procedure completed.");
  if (logWindow != nullptr) {
    RtfWindow_TextLine(logWindow, StrPrintf("DEPENDENCY TEST \t%s\tDONE.  ", name), 3);
    RtfWindow_Save(logWindow, nullptr);
  }
  PrismRunEnd(*this);
  return 0;
}
