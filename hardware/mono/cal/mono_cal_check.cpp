// The grating peak check: where the peak of a grating really lies ("Exp")
// against where the calibration puts it ("Nom"), from a scan of both turrets
// together through the peak and its fit, over the selected entries of the
// check list. It never changes the calibration. The extended tests measure
// the same peak again after re-homing the turrets (at most five times),
// with turret 2 leading and lagging, with the slits widened step by step
// (centring) and approached from the other side (backlash); each compares
// with the reference scan and never stores anything.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "data/data_file.h"
#include "hardware/link/simulation_config.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"
#include "reports/rtf_window.h"

namespace {

// The re-home test runs at most this many times.
constexpr int kMcCheckMaxRehomes = 5;

}  // namespace

// Each step doubles a slit, or adds 100 if it is narrower than that, and goes straight to slitMax
// once within 100 of it. From 50 and 50 with a limit of 1000 the pairs are 150, 300, 600 and 1000.
// At most seven are returned, and the first slit alone decides when to stop.
std::vector<std::pair<double, double>> MC_CenteringSlits(double s1, double s2, double slitMax) {
  std::vector<std::pair<double, double>> out;
  double t1 = s1, t2 = s2;
  auto widen = [&](double t) {
    t += std::max(t, 100.0);
    return t > slitMax - 100 ? slitMax : t;
  };
  for (int j = 0; j < 7; ++j) {
    t2 = widen(t2), t1 = widen(t1);
    out.emplace_back(t1, t2);
    if (t1 >= slitMax) break;
  }
  return out;
}

// Finds the peak by climbs with ever smaller steps, scans both turrets through it and returns the
// fitted position: an angle for white light, otherwise a wavelength. The fit also leaves bx, dbx,
// a, cx, dd and mse in the members for MC_CHECK to report. An abort returns 0, which is also a
// possible position, so the caller must test abort and not the result.
double MonoCalDlg_Class::MC_CheckPeakScan(int quiet, int steps, int block, double s1, double s2,
                                          double mingood, int revs, double fcore) {
  Mono_Class* m = CurMono;
  if (m == nullptr || abort != 0) return 0;
  const bool white = wavelength == 0;
  // Only the sign of the backlash matters here. It sets the side from which the scan runs, which
  // is how the backlash test turns the scan round.
  const double w = m->backlash >= 0 ? 1.0 : -1.0;
  // The origin that bx is measured from. It must match the choice of x in the loop below.
  const double origin = white ? nominal[0] : wavelength;
  auto slits = [&] { return StrPrintf("s1,s2=%.1f,%.1f", m->SlitGet(1), m->SlitGet(2)); };
  if (logLevel >= 2)
    McLogLine(StrPrintf("\tstart: g=%d, wl=%.2f, a1,a2=%.4f,%.4f, w1,w2=%.2f,%.2f, ", grating + 1,
                        wavelength, m->AngGet(1), m->AngGet(2), m->TurretWvlGet(1),
                        m->TurretWvlGet(2)) +
              slits() + StrPrintf(", flash=%.1f", w));
  const double A1 = m->AngGet(1), A2 = m->AngGet(2);
  auto place = [&](double sig) {
    return StrPrintf("sig=%.5f, x,y=%.3f,%.3f, ", sig, m->AngGet(1) - A1, m->AngGet(2) - A2) +
           slits();
  };
  MC_ReduceSlits(fcore, 4 * mingood, 1);
  if (abort != 0) return 0;
  const double r = MC_BestRange(fcore);
  struct Stage {
    double range, step, target;
    int climbRevs, reduceRevs;
  };
  // Each stage climbs with a finer step, then narrows the slits. The divisions are whole numbers:
  // revs of 5 gives 1 for every climb and 1, 1 and 2 for the slit reductions.
  const Stage stages[3] = {{2 * r, 0.025, 2 * mingood, revs / 5, revs / 5},
                           {r, 0.01, 2 * mingood, revs / 5, revs / 5},
                           {r, 0.003, 1.5 * mingood, revs / 5, revs / 2}};
  // With dkFlag set the finest stage is left out.
  for (int k = 0; k < (dkFlag != 0 ? 2 : 3); ++k) {
    McStatus("Center on maximum ...");
    const double sig = MC_Climb(stages[k].range, stages[k].step, mingood, 1, stages[k].climbRevs);
    if (abort != 0) return 0;
    MC_ReduceSlits(fcore, stages[k].target, stages[k].reduceRevs);
    if (abort != 0) return 0;
    McLogLine(StrPrintf("\tclimb#%d: ", k + 1) + place(sig));
  }
  // The value -999 for the slits means leave them as the climbs did. Tests that need a given width
  // pass it, because the stages above have changed the slits.
  if (s1 > -999 && s2 > -999) {
    m->SetSlit(s1, s2);
    const double sig = MC_AutoRange(revs / 2);
    if (abort != 0) return 0;
    McLogLine("\tslit reset: " + place(sig));
  }
  const double t1 = m->AngGet(1), t2 = m->AngGet(2);
  McLogLine(StrPrintf("\tcoarse done: g=%d, wl=%.2f, a1,a2=%.4f,%.4f, w1,w2=%.2f,%.2f, ",
                      grating + 1, wavelength, t1, t2, m->TurretWvlGet(1), m->TurretWvlGet(2)) +
            slits());
  // Carries the sign of w, so the start, the end and the direction of travel all reverse together.
  const double h = MC_BestCheckRange(fcore) * w;
  McStatus("Fine resolution acquisition ...");
  if (logLevel >= 2) McLogLine("Fine resolution acquisition ...");
  // Goes out to twice the distance first, so that the move to the start already runs in the scan's
  // direction and the first points are not taken just after a reversal.
  McMove(t1 - 2 * h, t2 - 2 * h);
  if (abort != 0) return 0;
  McMove(t1 - h, t2 - h);
  if (abort != 0) return 0;
  // The end mirrors the start position actually read, which keeps the peak in the middle. With t1
  // at 10 and a start of 9.9 the scan ends at 10.1.
  const double s = m->AngGet(1), e = t1 + (t1 - s);
  map.rowSlit1[0] = m->SlitGet(1), map.rowSlit2[0] = m->SlitGet(2);
  map.rowBacklash[0] = m->backlash;
  double largest = 0;
  int n = 0;
  for (int i = 0; i <= steps && i < map.colCapacity; ++i) {
    m->MonoSleepDeactivate();
    const double theta = s + (e - s) * i / steps;
    // Turret 2 gets the same shift as turret 1, so the offset between them found by the climbs
    // stays fixed throughout the scan.
    McMove(theta, theta - t1 + t2);
    if (abort != 0) break;
    const double ang1 = m->AngGet(1), wvl1 = m->TurretWvlGet(1);
    SettleWait(1);
    const double z = MC_AutoRange(revs);
    if (abort != 0) break;
    largest = std::max(largest, std::fabs(z));
    // White light has no wavelength to measure by, so x is the angle from nominal; for a line it
    // is the wavelength read minus the true one.
    const double x = white ? ang1 - nominal[0] : wvl1 - wavelength;
    const auto k = static_cast<std::size_t>(i);
    map.x[k] = x, map.y[k] = 0, map.z[k] = z, map.g[k] = 0;
    map.colValues[k] = x;
    map.Z(i, 0) = z;
    // The block's copy, where the lists have room for it.
    const std::size_t b = static_cast<std::size_t>((block + 1) * map.colCapacity + i);
    // Block b lies in row b+1 of the lists, after the working row. A block beyond their size is
    // simply not stored, and the fit does not depend on it.
    if (b < map.x.size()) map.x[b] = x, map.y[b] = 0, map.z[b] = z;
    n = i + 1;
    const std::string line =
        StrPrintf("ang1=%.4f(%.4f), wvl1=%.2f(%.2f), x=%.4f, sig=%.5f, max=%.5f, w=%.4f", ang1,
                  theta, wvl1, wavelength, x, z, largest, w);
    McStatus(line);
    if (logLevel >= 101) McLogLine(line);
  }
  // The counts are set even after an abort, so the map describes the points that were really
  // taken.
  map.points = n, map.cols = n, map.rows = 1, map.rowValues[0] = 0;
  if (abort != 0) return 0;
  McStatus("Fitting ...");
  const double D = MC_GoodFitD(fcore);
  // The two cases give the fit different limits and starting widths because x is an angle in one
  // and a wavelength in the other.
  if (white)
    MC_FITDATA(1, quiet, 0, map.cols - 1, 0, 0, 0.006 * D, 1.0, D, 0.1);
  else
    MC_FITDATA(1, quiet, 0, map.cols - 1, 0, 0, 1.5 * D, 10.0, D, 6.0);
  // A line at 5460.74 with a fitted offset of 0.12 comes back as 5460.86.
  return origin + bx;
}

// Measures one grating at one wavelength: it moves there, runs the reference scan, logs and saves
// it, then runs the extended tests if asked to. The argument g counts from 0. The grating stays
// forced on return; MC_AutoCheck releases it once all entries are done.
int MonoCalDlg_Class::MC_CHECK(int g, double wl, double mingood, int revs, double fcore,
                               int extended) {
  Mono_Class* m = CurMono;
  if (m == nullptr || g < 0 || g > 8) return 1;
  const std::string prefix = titleText;
  const bool dk = dkFlag != 0;
  McLogLine("MC_CHECK THEPEAK START");
  if (logLevel >= 2)
    McLogLine(StrPrintf("\tg=%d, wl=%.2f, mingood=%.5f, revs=%d, fcore=%.1f", g + 1, wl, mingood,
                        revs, fcore));
  // With dkFlag set the backlash is 10 for the move to the line and 50 for the scans. MC_AutoCheck
  // puts it to 0 at the end.
  if (dk) m->backlash = 10;
  McStatus(StrPrintf("Moving to Grating #%d, Wvl=%.2f", g + 1, wl));
  wavelength = wl, grating = g;
  if (MC_MapAlloc(100, 30) != 0) return 1;
  MC_MapZero();
  m->ForceGrating = 1, m->ForcedGrating = g;
  m->Wvl(static_cast<float>(wl));
  m->SetSlit(m->SlitMax, m->SlitMax);
  if (abort != 0) return 1;
  // Read after the move and before any climb, since these angles are where the present calibration
  // puts the peak. For white light they are the Nom value itself.
  nominal[0] = m->AngGetAlt(1), nominal[1] = m->AngGetAlt(2);
  if (logLevel >= 101)
    McLogLine(
        StrPrintf("\tstart0: g=%d, wl=%.2f, a1,a2=%.4f,%.4f, w1,w2=%.2f,%.2f, s1,s2=%.1f,%.1f",
                  g + 1, wl, nominal[0], nominal[1], m->TurretWvlGet(1), m->TurretWvlGet(2),
                  m->SlitGet(1), m->SlitGet(2)));
  if (dk) m->backlash = 50;
  const double exp = MC_CheckPeakScan(0, 60, 0, -999, -999, mingood, revs, fcore);
  if (abort != 0) return 1;
  // The slits the reference scan ended with. The later tests go back to them, start from them or
  // report them.
  const double s1f = m->SlitGet(1), s2f = m->SlitGet(2);
  const bool white = wl == 0;
  const double nom = white ? nominal[0] : wl;
  checkNom = nom, checkExp = exp, checkBar = dbx;
  McLogLine(StrPrintf("\tNom,Exp=%.4f, %.4f, b=%.4f \xB1 %.4f, mse=%g, a,c,d=%.4f, %.3f, %.3f", nom,
                      exp, bx, dbx, mse, a, cx, dd));
  // The column heads go out once for a whole run; MC_AutoCheck clears the flag at its start.
  if (checkHeader == 0) {
    checkHeader = 1;
    LogMessageS("Checking Monochromator Calibration");
    LogMessageS(
        " g \t   Nom   \t   Exp   \t         b \xB1"
        "db         \t slit1,2       \t    a, c, d                        \t    mse   ");
  }
  LogMessageS(StrPrintf(white ? " %d \t%8.4f \t%8.4f \t%7.4f \xB1%7.4f \t%6.1f, %6.1f \t%.4f, "
                                "%.3f, %.3f \t%g"
                              : " %d \t%8.2f \t%8.2f \t%7.3f \xB1%7.3f \t%6.1f, %6.1f \t%.4f, "
                                "%.3f, %.3f \t%g",
                        g + 1, nom, exp, bx, dbx, s1f, s2f, a, cx, dd, mse));
  // These stay at the nominal angles unless the fitted offset passes the limit below, in which
  // case the angles read at the peak replace them. Each extended scan, and the last move of the
  // check, goes to this position.
  double final1 = nominal[0], final2 = nominal[1];
  graphY1 = "signal";
  if (white) {
    graphX = "x (\xB0)", graphY2 = "y (\xB0)";
    graphTitle = StrPrintf("Grating#%d, Nom=%.4f, Exp=%.4f, Diff=%.5f, s12=%.0f,%.0f", g + 1, nom,
                           exp, exp - nom, s1f, s2f);
    if (bx < 1) {
      McMove(nominal[0] + bx, nominal[1] + bx);
      final1 = m->AngGet(1), final2 = m->AngGet(2);
    }
  } else {
    graphX = "x (\xC5)", graphY2 = "y (\xC5)";
    graphTitle = StrPrintf("Grating#%d, Nom=%.2f, Exp=%.2f, Diff=%.3f, s12=%.0f,%.0f", g + 1, nom,
                           exp, exp - nom, s1f, s2f);
    if (bx < 100) {
      m->Wvl(static_cast<float>(wl + bx));
      final1 = m->AngGet(1), final2 = m->AngGet(2);
    }
  }
  if (logLevel >= 11)
    McLogLine(StrPrintf("a1final=%.4f, a2final=%.4f, s1final=%.0f, s2final=%.0f, grating=%d",
                        final1, final2, s1f, s2f, g + 1));
  MC_GraphSetup1D(0, 256, 0);
  // The wavelength in the file name is cut to a whole number, so 5460.74 gives w5460, and the time
  // stamp keeps repeated checks apart. Without a log folder nothing is saved and the check goes
  // on.
  auto save = [&](const char* form) {
    if (MC_LogFolder() != 0) return;
    std::string stamp;
    TimeStampFileName(stamp);
    const std::string name =
        StrPrintf(form, MonoCalLog.subfolder.c_str(), g + 1, static_cast<int>(wl), stamp.c_str());
    if (DataFileSave(&GenData[0], 1, 0, name.c_str()))
      McLogLine(StrPrintf("\tfile saved:<%s>", name.c_str()));
  };
  save("%s\\check_g%d_w%d_1d_%s.dat");
  if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
  // The reference scan's fit, which the lines of every test repeat.
  const std::string refFit = StrPrintf(
      "Nom,Exp=%.4f, %.4f, b=%.4f \xB1 %.4f, a,c,d=%.4f, %.3f, %.3f", nom, exp, bx, dbx, a, cx, dd);
  // Kept apart because every further scan overwrites mse along with the other fit results.
  const double mse0Check = mse;
  checkRehomes = 0;
  if (extended != 0 && rehome != 0 && rehomeCount >= 1) {
    const int count = std::min(rehomeCount, kMcCheckMaxRehomes);
    McStatus(prefix + "Testing Rehome ");
    McLogLine(
        StrPrintf("\t#0, Nom,Exp=%.4f, %.4f, b=%.4f \xB1 %.4f, a,c,d=%.4f, %.3f, %.3f, "
                  "slit1,2=%.0f, %.0f, mse=%g",
                  nom, exp, bx, dbx, a, cx, dd, s1f, s2f, mse));
    for (int k = 0; k < count && abort == 0; ++k) {
      // The wavelength is set again after the reset, because the turrets must find their way back
      // from a fresh homing before the peak is measured.
      m->TurretReset();
      m->Wvl(static_cast<float>(wl));
      McStatus(prefix +
               StrPrintf("Testing Rehome#%d of %d, s12=%.0f,%.0f: ", k + 1, count, s1f, s2f));
      McMove(final1, final2);
      if (abort != 0) break;
      // The slits are opened fully so that the search starts as the reference scan did; -999 then
      // lets the climbs narrow them freely.
      m->SetSlit(m->SlitMax, m->SlitMax);
      // Runs use blocks 3 to 7, which the limit of five fits. The lead and lag test uses 3 to 5
      // again, so this test's file has to be saved before that one starts.
      const double e = MC_CheckPeakScan(1, 60, 3 + k, -999, -999, mingood, revs, fcore);
      if (abort != 0) break;
      ++checkRehomes;
      McLogLine(
          StrPrintf("\t#%d, Nom,Exp=%.4f, %.4f, b=%.4f \xB1 %.4f, a,c,d=%.4f, %.3f, %.3f, "
                    "slit1,2=%.0f, %.0f, mse=%g",
                    k + 1, nom, e, bx, dbx, a, cx, dd, m->SlitGet(1), m->SlitGet(2), mse));
    }
    graphTitle = StrPrintf("Test Turret Rehome: Grating#%d, Nom=%.4f, s1=%.0f, s2=%.0f", g + 1, nom,
                           s1f, s2f);
    save("%s\\check_g%d_w%d_rehome_%s.dat");
    if (logLevel >= 101) McLogLine("Rehome Test Done");
    if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
  }
  auto fitText = [&](double e) {
    return StrPrintf("Nom,Exp=%.4f, %.4f, b=%.4f \xB1 %.4f, a,c,d=%.4f, %.3f, %.3f", nom, e, bx,
                     dbx, a, cx, dd);
  };
  checkLeadLags = checkCenterings = checkBacklashes = 0;
  if (extended != 0 && leadLag != 0 && leadLagCount != 0 && m->nturrets > 1 && abort == 0) {
    // The sign of the setting does not matter: 3 and -3 both test the lags -3, 3 and 0.
    const int L = std::abs(leadLagCount);
    McStatus(prefix + "Testing Lead/Lag ");
    McLogLine("\treference, " + refFit +
              StrPrintf(", slit1,2=%.0f, %.0f, mse=%g", s1f, s2f, mse0Check));
    const int lags[3] = {-L, L, 0};
    for (int k = 0; k < 3 && abort == 0; ++k) {
      McStatus(prefix + StrPrintf("Testing Lead/Lag=%d: ", lags[k]));
      McMove(final1, final2);
      if (abort != 0) break;
      m->SetSlit(s1f, s2f);
      m->SetLag(0, lags[k]);
      // Passes the reference slits, so that the lag is the only thing that differs from the
      // reference scan.
      const double e = MC_CheckPeakScan(1, 60, 3 + k, s1f, s2f, mingood, revs, fcore);
      // The lag never outlives its scan, not even an aborted one.
      m->SetLag(0, 0);
      if (abort != 0) break;
      ++checkLeadLags;
      McLogLine(StrPrintf("\tleadlag=%d, ", lags[k]) + fitText(e) +
                StrPrintf(", slit1,2=%.0f, %.0f, mse=%g", m->SlitGet(1), m->SlitGet(2), mse));
    }
    graphTitle = StrPrintf("Test Lead/Lag=%d: Grating#%d, Nom=%.4f, s1=%.0f, s2=%.0f", L, g + 1,
                           nom, s1f, s2f);
    save("%s\\check_g%d_w%d_leadlag_%s.dat");
    if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
  }
  // Needs room to widen: with slit 1 already at its limit the test is skipped.
  if (extended != 0 && centering != 0 && m->SlitMax > s1f && abort == 0) {
    McStatus(prefix + "Testing Slit Centering ");
    McLogLine(StrPrintf("\ts1,2=%.0f,%.0f, ", s1f, s2f) + refFit +
              StrPrintf(", mse=%g", mse0Check));
    const auto steps = MC_CenteringSlits(s1f, s2f, m->SlitMax);
    for (std::size_t j = 0; j < steps.size() && abort == 0; ++j) {
      const double t1 = steps[j].first, t2 = steps[j].second;
      McStatus(prefix + StrPrintf("Testing Centering, Slit1=%.0f, Slit2=%.0f: ", t1, t2));
      McMove(final1, final2);
      if (abort != 0) break;
      m->SetSlit(t1, t2);
      const double e =
          MC_CheckPeakScan(1, 60, 10 + static_cast<int>(j), t1, t2, mingood, revs, fcore);
      if (abort != 0) break;
      ++checkCenterings;
      McLogLine(StrPrintf("\ts1,2=%.0f,%.0f, ", t1, t2) + fitText(e) + StrPrintf(", mse=%g", mse));
    }
    graphTitle = StrPrintf("Test Slit Centering: Grating#%d, Nom=%.4f", g + 1, nom);
    save("%s\\check_g%d_w%d_centering_%s.dat");
    // The test leaves the slits wide, so the reference widths are put back.
    m->SetSlit(s1f, s2f);
    if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
  }
  if (extended != 0 && backlashTest != 0 && dkFlag == 0 && abort == 0) {
    // The configured value is the base for both runs and is also what gets restored, whatever the
    // backlash was before.
    const int lash = m->configuredBacklash;
    double e[2] = {0, 0};
    for (int k = 0; k < 2 && abort == 0; ++k) {
      // First from the other side (reverse), then as configured (forward).
      m->backlash = k == 0 ? -lash : lash;
      // Moves to the line again with the new sign in force, so the approach itself already comes
      // from the side under test.
      m->Wvl(static_cast<float>(wl));
      McStatus(prefix + StrPrintf("Testing Backlash=%d, s12=%.0f,%.0f: ", m->backlash, s1f, s2f));
      McMove(final1, final2);
      if (abort == 0) {
        m->SetSlit(m->SlitMax, m->SlitMax);
        e[k] = MC_CheckPeakScan(1, 60, 1 + k, s1f, s2f, mingood, revs, fcore);
      }
      // Restored before abort is looked at, so a stopped scan does not leave the reversed sign
      // behind.
      m->backlash = lash;
      if (abort != 0) break;
      ++checkBacklashes;
      if (k == 0) McLogLine("\treference, " + refFit + StrPrintf(", mse=%g", mse0Check));
      McLogLine((k == 0 ? "\treverse, " : "\tforward, ") + fitText(e[k]) +
                StrPrintf(", mse=%g", mse));
    }
    graphTitle =
        StrPrintf("Test Backlash: Grating#%d, Nom=%.4f, s1=%.0f, s2=%.0f", g + 1, nom, s1f, s2f);
    save("%s\\check_g%d_w%d_lash_%s.dat");
    if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
  }
  McMove(final1, final2);
  titleText = prefix;
  statusText.clear(), stepText.clear();
  // Reports what the scans and fits left in error; MC_AutoCheck collects it and clears it for the
  // next entry.
  return error;
}

// Goes through the selected gratings and, for each, through the selected list entries that name
// it. A failed entry does not stop the others; an abort does.
int MonoCalDlg_Class::MC_AutoCheck(double mingood, int revs, double fcore) {
  Mono_Class* m = CurMono;
  if (m == nullptr) return 1;
  // The message box is shown only for a check started on its own. Within a calibration the text
  // goes to the log alone, and the caller gets 1.
  auto refuse = [&](const char* text) {
    if (calibrating == 0) ShowErrorBox(text);
    McLogLine(text);
    return 1;
  };
  bool anyGrating = false;
  for (int g = 0; g < 4 && g < m->nGratings; ++g) anyGrating = anyGrating || gratingsToTest[g] != 0;
  if (m->nGratings < 1 || !anyGrating) return refuse("No gratings selected for check procedure.");
  // Brings the selection to the length of the list. Marks already there are kept and new places
  // are unselected.
  checkSelected.resize(checkList.size(), 0);
  if (checkList.empty() ||
      std::find(checkSelected.begin(), checkSelected.end(), 1) == checkSelected.end())
    return refuse("Nothing to check.");
  checkHeader = 0;
  int collected = 0;
  do {
    // The list names gratings 1 to 4 only.
    for (int g = 0; g < 4 && g < m->nGratings && abort == 0; ++g) {
      if (gratingsToTest[g] == 0) continue;
      for (std::size_t i = 0; i < checkList.size() && abort == 0; ++i) {
        if (checkSelected[i] == 0) continue;
        const std::string& entry = checkList[i];
        // The grating digit is searched for only behind the blank that follows the decimals. In
        // 5460.74 with flags 1___x, a search from the start would find the 4 and check grating 4
        // as well.
        const std::size_t dot = entry.find('.');
        const std::size_t blank = dot == std::string::npos ? dot : entry.find(' ', dot);
        if (blank == std::string::npos) continue;
        const std::size_t at = entry.find(static_cast<char>('1' + g), blank);
        if (at == std::string::npos) continue;
        const double wl = std::strtod(entry.c_str(), nullptr);
        // The x stands after the grating digits, so searching from the digit found is enough.
        const int extended = entry.find('x', at) != std::string::npos ? 1 : 0;
        titleText = StrPrintf("Auto check: grating=%d, wvl=%.2f: ", g + 1, wl);
        McLogLine("");
        McLogLine(titleText);
        MC_CHECK(g, wl, mingood, revs, fcore, extended);
        // Errors are joined over all entries and error is then cleared, so each check starts clean
        // and one failure still shows at the end.
        collected |= error;
        error = 0;
      }
    }
    // The check box is read after each pass, so a running loop can be ended without an abort.
    // During a calibration there is one pass only.
    if (window != nullptr) DlgExchangeCheck(4129, loop);
  } while (loop != 0 && calibrating == 0 && abort == 0);
  error = collected;
  statusText.clear(), titleText.clear(), stepText.clear();
  m->ForceGrating = 0;
  if (dkFlag != 0) m->backlash = 0;
  return error;
}

// Frames MC_AutoCheck for a check started by itself. While checking is set, Cancel asks for a stop
// and does not close the dialog, so each way out has to clear it.
int MonoCalDlg_Class::MC_RunAutoCheck() {
  checking = 1;
  // An abort left over from before would make every scan return at once.
  error = 0, abort = 0;
  statusText.clear();
  if (MC_LogOpen() != 0) {
    ShowErrorBox("Unable to open log file");
    checking = 0;
    return 1;
  }
  McLogLine("");
  McLogLine(TimeString24() + " AutoCheck Started");
  MC_AutoCheck(minGoodSignal, static_cast<int>(finalRevs), minSlitWidth);
  std::string end;
  // Abort together with an error means the procedure gave up because of the error; abort alone is
  // taken as the user's wish.
  if (abort != 0 && error != 0)
    end = "Error: Check aborted due to acquisition or fitting error.";
  else if (error != 0)
    end = "Error: One or more acquisition or fitting errors detected during check.";
  else if (abort != 0)
    end = "Check aborted by user.";
  else
    end = "Checking procedure completed.";
  if (error != 0)
    ShowErrorBox(end.c_str());
  else
    ShowInfoBox(end.c_str());
  McLogLine(end + " " + TimeString24());
  statusText = end;
  // Worked out before the next line clears both flags.
  const int result = error != 0 || abort != 0 ? 1 : 0;
  checking = 0, error = 0, abort = 0;
  MC_ShowStatus();
  if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
  return result;
}
