// The automated grating calibration: for each selected point (white light,
// Wvl#1, Wvl#2 of a grating) the peak is found coarsely (spiral and climbs
// with ever smaller steps while the slits close towards the minimum width),
// mapped in both turret angles and fitted, then scanned along the diagonal
// at the final revolutions and fitted once more. Only a final fit whose
// centre lies inside the best range on either side, with a bar below it,
// changes the calibration; the calibration is written before the flags that
// mark it changed, so a grating calibrated for the first time has its keys
// written by the next save.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "data/data_file.h"
#include "hardware/link/link_state.h"
#include "hardware/link/simulation_config.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"
#include "platform/message_box.h"
#include "platform/win_types.h"
#include "reports/rtf_window.h"

namespace {

// Degrees per radian and the grating equation's constant: sin(theta) =
// lambda (Angstrom) x grooves (per mm) x K at the calibration's geometry.
constexpr double kMcPeakDegrees = 57.29577951308232;
// Worked example: 1200 grooves at 5000 Angstrom give 6,000,000 * K = 0.3043, an angle of about
// 17.7 degrees.
constexpr double kMcPeakGrooveK = 5.072022722661797e-8;

std::string McPeakStamp() {
  std::string stamp;
  TimeStampFileName(stamp);
  return stamp;
}

// 90 degrees less the arc cosine of N lambda K, the argument held to [-1, 1].
double McPeakNewSystemAngle(double grooves, double wvl) {
  // This equals the arc sine in degrees. Without the clamp a product beyond 1 would make acos
  // return NaN, which would end up in the stored angles; with it the angle stops at 90.
  return 90.0 - std::acos(std::clamp(grooves * wvl * kMcPeakGrooveK, -1.0, 1.0)) * kMcPeakDegrees;
}

}  // namespace

// Calibrates one point of grating g (counted from 0; the logs count from 1). Mode 0 adds the
// two-dimensional fit when there are two turrets, mode 1 stops after the coarse search, and mode 2
// skips the spiral and works in one dimension. An abort returns 1; otherwise the result is the
// member error, which is not cleared here, so the caller must clear it between points.
int MonoCalDlg_Class::MC_CALTHEPEAK(int g, int point, int mode, double wl, double sr, double ss,
                                    double mingood, int revs, double fcore) {
  Mono_Class* m = CurMono;
  peakStored = 0;
  if (m == nullptr || g < 0 || g > 8) return 1;
  // Asked after the moves, searches and fits. Leaving through it cannot leave a half-changed
  // calibration, because the angles and wavelengths are stored only after the last of these
  // checks.
  auto stopped = [&] {
    MC_ShowStatus();
    return abort != 0;
  };
  auto values = [&](const char* tag, int gg, int t) {
    return StrPrintf("%s\tg=%d,t=%d\t%.5f,%.2f,%.5f,%.2f,%.5f,%.6f", tag, gg + 1, t, m->awl[gg][t],
                     m->w1[gg][t], m->a1[gg][t], m->w2[gg][t], m->a2[gg][t], m->C[gg][t]);
  };
  const bool dk = dkFlag != 0;
  McLogLine("MC_CALTHEPEAK START");
  if (logLevel >= 2)
    McLogLine(
        StrPrintf("\tg=%d, wl=%.2f, modefit=%d, modesearch=%d, sr=%.3f, ss=%.3f, mingood=%.5f, "
                  "revs=%d, fcore=%.1f",
                  g + 1, wl, point, mode, sr, ss, mingood, revs, fcore));
  int ndim = mode == 2 ? 1 : m->nturrets;
  if (dk) {
    if (std::fabs(wl) > 10) ndim = 1;
    m->backlash = 10;
  }
  McStatus(StrPrintf("Moving to Grating #%d, Wvl=%.2f", g + 1, wl));
  wavelength = wl, grating = g;
  // The grating is forced before the wavelength is set, so that the move goes to the grating being
  // calibrated. MC_AUTOCALIBRATE lifts the force when its run ends.
  m->ForceGrating = 1, m->ForcedGrating = g;
  m->Wvl(static_cast<float>(wl));
  if (logLevel >= 11) McLogLine("past setting grating/wvl combo");
  if (stopped()) return 1;
  // Kept from before the search: the white light change is later measured against these two
  // angles.
  const double oldAwl[2] = {m->awl[g][0], m->awl[g][1]};
  // The search starts with the slits fully open and closes them in steps as the peak is centred.
  m->SetSlit(m->SlitMax, m->SlitMax);
  if (logLevel >= 11) McLogLine("past opening slits");
  // A1 and A2 are the origin for the offsets that place() logs. The lambda holds them by
  // reference, so its offsets count from whatever centre is current.
  double A1 = m->AngGet(1), A2 = m->AngGet(2);
  auto slits = [&] { return StrPrintf("s1,s2=%.1f,%.1f", m->SlitGet(1), m->SlitGet(2)); };
  McLogLine(StrPrintf("\tstart: g=%d, wl=%.2f, a1,a2=%.4f,%.4f, ", g + 1, wl, A1, A2) + slits());
  if (stopped()) return 1;
  auto place = [&](double sig) {
    return StrPrintf("sig=%.5f, x,y=%.3f,%.3f, ", sig, m->AngGet(1) - A1, m->AngGet(2) - A2) +
           slits();
  };
  double sig = 0;
  // The spiral is skipped in mode 2 and with dkFlag set; the climbs then start from where the
  // wavelength move ended.
  if (mode != 2 && !dk) {
    MC_ReduceSlits(fcore, 5 * mingood, 1);
    if (stopped()) return 1;
    McStatus("Coarse Search ...");
    sig = MC_Spiral(sr, ss, mingood, ndim, 1);
    if (stopped()) return 1;
    McLogLine("\tspiral done: " + place(sig));
  }
  MC_ReduceSlits(fcore, 5 * mingood, 1);
  if (stopped()) return 1;
  McStatus("Coarse Search Part 2...");
  // Outside the dkFlag case this climb is worth running only when its step is coarser than the
  // 0.06 of the first stage. A search step of 0.5 gives 0.1 and it runs; 0.2 gives 0.04 and the
  // stages begin directly.
  if (dk)
    sig = MC_Climb(sr, 0.12, mingood, ndim, 1);
  else if (0.2 * ss > 0.06 && mode != 2)
    sig = MC_Climb(sr, 0.2 * ss, mingood, ndim, 1);
  if (stopped()) return 1;
  McLogLine("\tclimb#0: " + place(sig));
  const double r = MC_BestRange(fcore);
  struct Stage {
    double range, step, target;
    int revs;
  };
  // Each row holds the climb's range and step, the signal target for the slits, and the
  // revolutions. The divisions are whole numbers: revs = 20 gives 4, 4, 4 and 10.
  const Stage stages[4] = {{2 * r, 0.06, 2 * mingood, revs / 5},
                           {2 * r, 0.03, 2 * mingood, revs / 5},
                           {r, 0.01, 2 * mingood, revs / 5},
                           {r, 0.003, 1.5 * mingood, revs / 2}};
  // With dkFlag set the finest stage, step 0.003, is left out. Climbing comes before closing the
  // slits in each stage, so that the narrower opening is applied on the peak and not on its flank.
  for (int k = 0; k < (dk ? 3 : 4); ++k) {
    McStatus("Center on maximum ...");
    sig = MC_Climb(stages[k].range, stages[k].step, mingood, ndim, stages[k].revs);
    if (stopped()) return 1;
    McStatus("Reducing slits ...");
    MC_ReduceSlits(fcore, stages[k].target, stages[k].revs);
    if (stopped()) return 1;
    McLogLine(StrPrintf("\tclimb#%d: ", k + 1) + place(sig));
  }
  // From here the climb's result is the centre, and all later offsets and corrections are relative
  // to it.
  A1 = m->AngGet(1), A2 = m->AngGet(2);
  McLogLine(StrPrintf("\tcoarse done: g=%d, wl=%.2f, sig=%.5f, a1,a2=%.4f,%.4f, ", g + 1, wl, sig,
                      A1, A2) +
            slits());
  // Asked again now that the stages are done. l is both the half width of the final scan and the
  // limit that the final fit's centre and bar must stay below.
  const double l = MC_BestRange(fcore);
  const double D = MC_GoodFitD(fcore);
  // Reads the slits at the moment of the call, so it is called after the acquisition it describes.
  auto title = [&] {
    graphTitle =
        StrPrintf("Grating#%d, Wvl=%.2f, s1=%.1f,%.1f", g + 1, wl, m->SlitGet(1), m->SlitGet(2));
    graphY1 = "signal", graphX = "x (\xB0)", graphY2 = "y (\xB0)";
  };
  // The format must take the folder, the grating counted from 1, the whole part of the wavelength
  // and a time stamp, in that order. Grating index 0 at 5000 gives a name starting cal_g1_w5000.
  // Without a log folder the data are not saved, and the calibration goes on.
  auto save = [&](const char* form) {
    if (MC_LogFolder() != 0) return;
    const std::string name = StrPrintf(form, MonoCalLog.subfolder.c_str(), g + 1,
                                       static_cast<int>(wl), McPeakStamp().c_str());
    if (DataFileSave(&GenData[0], 1, 0, name.c_str()))
      McLogLine(StrPrintf("\tfile saved:<%s>", name.c_str()));
  };
  // The two-dimensional map needs both turrets, so a single one goes straight to the final scan.
  if (mode == 0 && ndim >= 2) {
    if (dk) m->backlash = 50;
    McStatus("2D fit acquisition ...");
    sig = MC_SearchPeakSweep(l, l / 6, mingood, revs);
    if (stopped()) return 1;
    if (logLevel >= 11) McLogLine("2D done  ");
    title();
    if (logLevel >= 2)
      McLogLine(StrPrintf("\tsearchpeak: sig=%.5f, wl=%.2f(%.2f), x,y=%.3f,%.3f, ", sig, wl,
                          m->TurretWvlGet(1), m->AngGet(1) - A1, m->AngGet(2) - A2) +
                slits());
    McStatus("fitting ...");
    // The bounds are last indices, hence the minus 1. When the fit converges, bx is treated as the
    // sum of both turrets' offsets and by as the second's: bx = 0.03 and by = 0.01 move A1 by 0.02
    // and A2 by 0.01.
    const int fit = MC_FITDATA(1, 0, 0, map.cols - 1, 0, map.rows - 1, 0.006 * D, 1.0, D, 0.1);
    if (stopped()) return 1;
    // Only a fit that converged moves the centre; a failed one flagged the
    // error and the final scan runs about the climb's centre.
    if (fit == kMcFitOk) A1 = A1 + bx - by, A2 = A2 + by;
    McLogLine(StrPrintf("\t2D fit done: g=%d, wl=%.2f, sig=%.5f, a1,a2=%.4f,%.4f, ", g + 1, wl, sig,
                        A1, A2) +
              slits());
    // Each level is plotted and pasted into the log twice, 256 being the log flag 0x100 alone and
    // 257 the same with the low bits equal to 1.
    for (const double level : {60.0, 50.0, 40.0}) {
      MC_GraphSetupContour(0, 256, level, map.cols / 2, map.rows / 2);
      MC_GraphSetupContour(0, 257, level, map.cols / 2, map.rows / 2);
    }
    save("%s\\cal_g%d_w%d_2d_%s.dat");
  }
  if (dk) m->backlash = 50;
  // Mode 1 ends here, before the final scan and before any calibration value is stored.
  if (mode == 1) {
    const char* text = error != 0 ? "\tError during acquisition/fitting: calibration not changed."
                       : testOnly != 0 ? "\tTest Only Mode: calibration not changed."
                                       : "Done";
    McStatus(text);
    McLogLine(text);
    statusText.clear();
    McStatus("Done");
    return error;
  }

  // The final scan along both turrets together, from below so that the
  // backlash is taken up in the same direction at every point.
  McStatus("Final fine resolution acquisition ...");
  // Two moves upward, first to 2l below the centre and then to l below it, so the scan's start is
  // itself reached from below.
  McMove(A1 - 2 * l, A2 - 2 * l);
  if (stopped()) return 1;
  McMove(A1 - l, A2 - l);
  if (stopped()) return 1;
  // The start is the angle read back, not the one asked for, and the end mirrors it about A1. With
  // A1 = 10 and s = 9.8 the end is 10.2, and step 30 of 60 falls on the centre.
  const double s = m->AngGet(1), e = A1 + (A1 - s);
  // Room for 100 columns covers the 61 points of the scan.
  if (MC_MapAlloc(100, 2) != 0) return 1;
  MC_MapZero();
  map.rowSlit1[0] = m->SlitGet(1), map.rowSlit2[0] = m->SlitGet(2);
  map.rowBacklash[0] = m->backlash;
  map.wavelength = wl;
  double largest = 0;
  int n = 0;
  for (int i = 0; i <= 60; ++i) {
    m->MonoSleepDeactivate();
    const double theta = s + (e - s) * i / 60.0;
    // The second turret gets the same offset from its centre as the first, which keeps the scan on
    // the diagonal.
    McMove(theta, A2 + (theta - A1));
    // Leaving the loop instead of the method lets the counts below match the points really
    // measured; the check after them then returns.
    if (abort != 0) break;
    SettleWait(1);
    const double z = MC_AutoRange(static_cast<int>(finalRevs));
    if (abort != 0) break;
    largest = std::max(largest, std::fabs(z));
    // The position is read back after the move, so the fit works with the angle reached and not
    // the one requested.
    const double x = m->AngGet(1) - A1;
    const auto k = static_cast<std::size_t>(i);
    // The reading goes into both the point list and the grid, and the counts grow with each point,
    // so the map is consistent at every step.
    map.x[k] = x, map.y[k] = 0, map.z[k] = z, map.g[k] = 0;
    map.colValues[k] = x;
    map.Z(i, 0) = z;
    map.points = n = i + 1;
    McStatus(StrPrintf("x=%.4f, sig=%.5f, max=%.5f", x, z, largest));
  }
  // The scan is a single row at y = 0, although two rows were allocated.
  map.cols = n, map.rows = 1, map.rowValues[0] = 0;
  if (stopped()) return 1;
  McStatus("Fitting ...");
  const int fit = MC_FITDATA(1, 0, 0, map.cols - 1, 0, 0, 0.006 * D, 1.0, D, 0.1);
  if (stopped()) return 1;
  title();
  MC_GraphSetup1D(0, 256, 0);
  save("%s\\cal_g%d_w%d_1d_%s.dat");
  // The centre must lie inside the best range on either side: a far
  // negative centre is as wrong as a far positive one.
  if (fit == kMcFitOk && std::fabs(bx) < l && dbx < l) {
    // Both turrets take the whole of bx, because they moved together during the scan: bx = 0.012
    // turns 10.200 into 10.212 on one and shifts the other by the same amount.
    A1 += bx, A2 += bx;
    const std::string text =
        StrPrintf("\tfinal fit: g=%d, wl=%.2f(%.2f), sig=%.5f, a1,a2=%.3f,%.3f, ", g + 1, wl,
                  m->TurretWvlGet(1), a, A1, A2) +
        slits();
    McStatus(text);
    McLogLine(text);
  } else {
    // Reached when the fit did not converge, when its centre lies outside the range or when its
    // bar is too wide. Setting error closes the storing block below; with abortOnError the
    // remaining points are dropped as well.
    const std::string text =
        StrPrintf("Error: final fit not good enough to accept calibration: %.4f>%.4f or %.4f>%.4f",
                  bx, l, dbx, l);
    McStatus(text);
    McLogLine(text);
    error = 1;
    if (abortOnError != 0) abort = 1;
  }
  // The result is kept for the caller even when it was not accepted, so peakStored has to be
  // consulted to know whether it became the calibration.
  peakAngles[0] = A1, peakAngles[1] = A2, peakError = dbx;
  // pointError is written only for the first six gratings, the ones MC_AUTOCALIBRATE goes through,
  // while g may be as high as 8.
  if (g < 6) pointError[g][point] = dbx;
  // The flags are exchanged with the dialog just before they decide what is stored.
  if (window != nullptr) {
    DlgExchangeCheck(4311, testOnly);
    DlgExchangeCheck(4011, whiteLightChange);
    DlgExchangeCheck(4301, newSystem);
  }
  if (testOnly == 0 && error == 0 && abort == 0) {
    for (int t = 0; t < m->nturrets && t < 2; ++t) McLogLine(values("old", g, t));
    // The old values are copied before anything is overwritten, since the acceptance line reports
    // them and the differences. The white light point has wavelength 0.
    const double was = point == 0 ? 0.0 : point == 1 ? m->w1[g][0] : m->w2[g][0];
    const double wasA[2] = {point == 0   ? m->awl[g][0]
                            : point == 1 ? m->a1[g][0]
                                         : m->a2[g][0],
                            point == 0   ? m->awl[g][1]
                            : point == 1 ? m->a1[g][1]
                                         : m->a2[g][1]};
    if (whiteLightChange != 0 && !dk) {
      // The distance of the new centre from the old white light angles. If these were 10.00 and
      // the centre is now 10.05, the angles of both wavelengths move by 0.05 too, which keeps
      // their distance from white light.
      const double delta[2] = {A1 - oldAwl[0], A2 - oldAwl[1]};
      if (applyAllGratings != 0) {
        for (int gg = 0; gg < 9; ++gg)
          if (m->cnf[gg] != 0)
            for (int t = 0; t < m->nturrets && t < 2; ++t) McLogLine(values("old", gg, t));
        // All nine gratings are shifted, including those not marked in cnf; that flag limits just
        // the logging around this loop.
        for (int gg = 0; gg < 9; ++gg)
          for (int t = 0; t < 2; ++t)
            m->awl[gg][t] += delta[t], m->a1[gg][t] += delta[t], m->a2[gg][t] += delta[t];
        for (int gg = 0; gg < 9; ++gg)
          if (m->cnf[gg] != 0)
            for (int t = 0; t < m->nturrets && t < 2; ++t) McLogLine(values("new", gg, t));
        McLogLine(
            StrPrintf("applying whitelight changes (%.5f, %.5f) to all monochromator "
                      "calibration values",
                      delta[0], delta[1]));
      } else {
        // awl is left out here because the white light branch below sets it directly.
        for (int t = 0; t < 2; ++t) m->a1[g][t] += delta[t], m->a2[g][t] += delta[t];
        McLogLine(StrPrintf("applying whitelight changes (%.5f, %.5f) to wvl1 & wvl2", delta[0],
                            delta[1]));
      }
    }
    const double N = m->Grooves[g][0];
    if (point == 0) {
      m->awl[g][0] = A1, m->awl[g][1] = A2;
      m->WVLCal(g + 1, 1, A1, 0, 0, -1, 0, -1);
      if (m->nturrets > 1) m->WVLCal(g + 1, 2, A2, 0, 0, -1, 0, -1);
      // For a new system the angles of both wavelengths are worked out from white light: the
      // grating equation gives the turn away from it, added to each turret's centre. With 1200
      // grooves and 5000 Angstrom, A1 + 17.7 becomes the first wavelength's angle.
      if (newSystem != 0) {
        const double t1 = McPeakNewSystemAngle(N, m->w1[g][0]);
        const double t2 = McPeakNewSystemAngle(N, m->w2[g][0]);
        // The turns are computed from the first turret's wavelengths, so the second turret must
        // carry the same ones for its angles to fit.
        m->w1[g][1] = m->w1[g][0], m->w2[g][1] = m->w2[g][0];
        m->a1[g][0] = A1 + t1, m->a1[g][1] = A2 + t1;
        m->a2[g][0] = A1 + t2, m->a2[g][1] = A2 + t2;
        McLogLine(StrPrintf("calscratch: case0: def1=%.4f, def2=%.4f", t1, t2));
      }
    } else if (point == 1) {
      m->w1[g][0] = m->w1[g][1] = wl;
      m->a1[g][0] = A1, m->a1[g][1] = A2;
      m->WVLCal(g + 1, 1, 0, -1, A1, wl, 0, -1);
      // White light is not the reference here, so the second wavelength is placed by the
      // difference of the two turns. With 1200 grooves, 5000 and 10000 Angstrom give about 17.7
      // and 37.5 degrees, so it lands 19.8 above the measured angle.
      if (newSystem != 0) {
        const double t1 = McPeakNewSystemAngle(N, m->w1[g][0]);
        const double t2 = McPeakNewSystemAngle(N, m->w2[g][0]);
        m->w2[g][1] = m->w2[g][0];
        m->a2[g][0] = A1 + t2 - t1, m->a2[g][1] = A2 + t2 - t1;
        McLogLine(StrPrintf("calscratch: case1: def1=%.4f, def2=%.4f", t1, t2));
      }
    } else {
      // Nothing is derived from the last point, even for a new system.
      m->w2[g][0] = m->w2[g][1] = wl;
      m->a2[g][0] = A1, m->a2[g][1] = A2;
    }
    const std::string accept = StrPrintf(
        "MonoCal Accept: g=%d, wvl=%.2f, %.5f, %.5f, \xB1%.5f, sig=%.4f, s1=%.1f, s2=%.1f, "
        "was=%.2f, %.5f, %.5f, diff=%.5f, %.5f",
        g + 1, wl, A1, A2, dbx, a, m->SlitGet(1), m->SlitGet(2), was, wasA[0], wasA[1],
        A1 - wasA[0], A2 - wasA[1]);
    McStatus(accept);
    McLogLine(accept);
    LogMessageS(accept);
    // Both calls come after every angle and wavelength of this point has been stored, so that they
    // work on the new values.
    m->MonoCalCompute();
    m->MonoCalSave();
    changed = 1;
    m->cnf[g] = 1;
    // The mark of a stored result. A return of 0 is not enough, because test-only mode also ends
    // without an error.
    peakStored = 1;
    for (int t = 0; t < m->nturrets && t < 2; ++t) McLogLine(values("new", g, t));
  }
  statusText.clear();
  McStatus("Done");
  return error;
}

// Checks that the run can be carried out, then calibrates the selected points grating by grating,
// with an optional check after each pass. The outcome is left in error and abort, which
// MC_RunAutoCalibration turns into its message.
int MonoCalDlg_Class::MC_AUTOCALIBRATE(double sr, double ss, double mingood, int revs,
                                       double fcore) {
  Mono_Class* m = CurMono;
  if (m == nullptr) return 1;
  if (logLevel >= 2)
    McLogLine(StrPrintf("MC_AUTOCALIBRATE(sr=%.3f, ss=%.3f, mingood=%.4f, revs=%d, fcore=%.1f", sr,
                        ss, mingood, revs, fcore));
  int selected = 0, lastP = 0;
  // lastP ends as the last selected point. It is used only when exactly one point is selected,
  // where it is that point.
  for (int g = 0; g < 6; ++g)
    for (int p = 0; p < 3; ++p)
      if (calPoints[g][p] != 0) ++selected, lastP = p;
  if (selected == 0) {
    McLogLine("Nothing to calibrate.");
    ShowErrorBox("Nothing to calibrate.");
    return 1;
  }
  // Cleared on every run, so that an earlier yes does not carry over. The question is put only
  // when a single white light point is selected.
  applyAllGratings = 0;
  if (selected == 1 && whiteLightChange != 0 && lastP == 0) {
    const int answer = platform::MessageBox(
        window, "Apply white light change to ALL calibration values \nfor ALL gratings?",
        "Calibrate",
        platform::kMbYesNoCancel | platform::kMbIconWarning | platform::kMbSystemModal);
    // Cancel sets abort but not error, so the run is reported as aborted by the user. No goes on
    // and limits the change to the one grating.
    if (answer == IDCANCEL) {
      abort = 1;
      return 1;
    }
    applyAllGratings = answer == IDYES ? 1 : 0;
  }
  if ((applyAllGratings != 0 || newSystem != 0) && m->MonoStateCheck() != 0) {
    platform::MessageBox(window, "Problem preparing for calibration reset.", "Calibrate",
                         platform::kMbOk | platform::kMbIconWarning | platform::kMbSystemModal);
    abort = 1;
    return 1;
  }
  if (followCheck != 0) {
    // The check that follows must be possible before anything moves.
    bool anyGrating = false;
    for (int g = 0; g < 4 && g < m->nGratings; ++g)
      anyGrating = anyGrating || gratingsToTest[g] != 0;
    // Brings the selection to the length of the wavelength list; entries that are added count as
    // not selected.
    checkSelected.resize(checkList.size(), 0);
    const char* text = nullptr;
    if (m->nGratings < 1 || !anyGrating)
      text = "No gratings selected for check procedure.  Auto Calibration will not start.";
    else if (checkList.empty() ||
             std::find(checkSelected.begin(), checkSelected.end(), 1) == checkSelected.end())
      text = "No wavelengths selected for check procedure.  Auto Calibration will not start.";
    if (text != nullptr) {
      McLogLine(text);
      ShowErrorBox(text);
      return 1;
    }
  }
  // A failed position check is followed by homing and one more check. If that fails too, the run
  // ends only when abortOnError is set; otherwise it goes on after the log entry.
  if (m->homeValidate[0] != 0 || m->homeValidate[1] != 0) {
    McStatus("Validating Turret Position ...");
    if (m->TableSpotCheck(1) == 0) {
      m->TurretHome();
      if (m->TableSpotCheck(1) == 0) {
        McLogLine("\tError: Unable to validate grating turret(s).");
        if (abortOnError != 0) {
          abort = 1, error = 1;
          return 1;
        }
      }
    }
  }
  const bool offline = OfflineMode.load() != 0;
  if (m->SourceOverride != 0) m->SourceForGrating(m->OverrideSource);
  // Offline the cached wavelength picks the filter, so Wvl2 is not called.
  if (m->filter.overrideFlag != 0)
    m->FilterForWvl(offline ? m->CachedWvl : static_cast<float>(m->Wvl2()));
  int collected = 0;
  // The body runs at least once and repeats while loop is set; an abort ends both the inner loops
  // and the repetition.
  do {
    for (int g = 0; g < 6 && abort == 0; ++g)
      for (int p = 0; p < 3 && abort == 0; ++p) {
        if (calPoints[g][p] == 0) continue;
        // Point 0 is white light at wavelength 0; points 1 and 2 take entries 0 and 1 of the
        // grating's wavelength edits.
        const double wl = p == 0 ? 0.0 : wvlEdits[g][p - 1];
        McLogLine("");
        McLogLine(TimeString24());
        if (logLevel >= 2) McLogLine(StrPrintf("g%d_w%d", g + 1, static_cast<int>(wl)));
        titleText = StrPrintf("Auto calibration, grating=%d, wvl=%.2f:  ", g + 1, wl);
        MC_CALTHEPEAK(g, p, calMode, wl, sr, ss, mingood, revs, fcore);
        // The error is gathered and then cleared for the next point. If it were left set, the next
        // point would be refused at the storing step even with a good fit.
        collected |= error;
        error = 0;
      }
    if (window != nullptr) DlgExchangeCheck(4125, followCheck);
    if (followCheck != 0 && abort == 0) {
      // The flag marks the time of the check, and its errors are gathered like those of the
      // calibration.
      checking = 1;
      McLogLine("");
      McLogLine(TimeString24() + " AutoCheck Started Following Calibration");
      MC_AutoCheck(mingood, revs, fcore);
      collected |= error;
      error = 0;
      checking = 0;
    }
    if (window != nullptr) DlgExchangeCheck(4129, loop);
  } while (loop != 0 && abort == 0);
  // The cleared flag gets back the sum of all points and checks, so one failure anywhere makes the
  // whole run count as failed.
  error = collected;
  statusText.clear(), titleText.clear(), stepText.clear();
  // Undoes what MC_CALTHEPEAK set for its moves: the forced grating and, with dkFlag, the backlash
  // of 10 or 50.
  m->ForceGrating = 0;
  if (dkFlag != 0) m->backlash = 0;
  return error;
}

// Runs a whole calibration with the dialog's settings, reports the outcome and returns 1 if it
// failed or was aborted. A log that cannot be opened ends it before anything moves.
int MonoCalDlg_Class::MC_RunAutoCalibration() {
  calibrating = 1;
  error = 0, abort = 0;
  statusText.clear();
  if (MC_LogOpen() != 0) {
    ShowErrorBox("Unable to open log file");
    calibrating = 0;
    return 1;
  }
  McLogLine("");
  McLogLine(TimeString24() + " AutoCalibration Started");
  // The return value is not used; error and abort are read below because they tell a failure from
  // a user's stop.
  MC_AUTOCALIBRATE(searchRange, searchStep, minGoodSignal, static_cast<int>(finalRevs),
                   minSlitWidth);
  std::string end;
  // The case with both flags comes first, since either of the later tests would also match it and
  // hide half of the outcome.
  if (abort != 0 && error != 0)
    end = "Error: Calibration aborted due to acquisition or fitting error.";
  else if (error != 0)
    end = "Error: One or more acquisition or fitting errors detected during calibration.";
  else if (abort != 0)
    end = "Calibration aborted by user.";
  else
    end = "Calibration procedure completed.";
  if (error != 0)
    ShowErrorBox(end.c_str());
  else
    ShowInfoBox(end.c_str());
  McLogLine(end + " " + TimeString24());
  statusText = end;
  // Recorded before the flags are cleared two lines further on, so the result outlives them.
  lastRunFailed = error != 0 || abort != 0 ? 1 : 0;
  const int result = lastRunFailed;
  calibrating = 0, error = 0, abort = 0;
  MC_ShowStatus();
  if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
  return result;
}
