// The slit calibration: the signal measured while one slit opens in equal
// steps, a straight line fitted to the part between a minimum and a maximum
// signal, and the slit re-zeroed where the line reaches zero signal. A zero
// is stored only from a fit that passes the checks and whose intercept is
// known better than one motor step of the slit: a worse one would move the
// home constant by noise. The slit dialog's command handler and its
// automatic procedure run it for each selected slit.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_models.h"
#include "platform/message_box.h"
#include "platform/win_types.h"
#include "reports/rtf_window.h"

namespace {

Mono_Class* McSlitMono() { return CurMono; }

// Sets the slit under calibration, the other at its given width.
void McSlitSet(int slit, double w, double other) {
  Mono_Class* m = McSlitMono();
  if (m == nullptr) return;
  if (slit == 1)
    m->SetSlit(w, other);
  else
    m->SetSlit(other, w);
}

// Clamps the width range to the monochromator's; false when it is empty.
bool McSlitClamp(double* wmin, double* wmax) {
  Mono_Class* m = McSlitMono();
  // std::clamp needs its limits in order, so reversed limits leave the range as it was given.
  if (m != nullptr && m->SlitMax >= m->SlitFloor) {
    *wmin = std::clamp(*wmin, m->SlitFloor, m->SlitMax);
    *wmax = std::clamp(*wmax, m->SlitFloor, m->SlitMax);
  }
  // A range wholly outside the limits collapses to one value and is refused: with SlitMax 2000,
  // the range 2500 to 3000 becomes 2000 to 2000.
  return *wmin < *wmax;
}

}  // namespace

// This is the step that the fit's error bar must stay under before MC_CALtheSLIT_MEASFIT accepts
// an offset.
double MonoSlitCalDlg_Class::McSlitStep(int slit) const {
  if (auto* q = dynamic_cast<QM640Mono_Class*>(CurMono); q != nullptr)
    return q->slits[slit == 2 ? 1 : 0].scale;
  return 1.0;  // micrometres: the serial monochromators' slit unit
}

// Finds the widths r1 to r2 over which the signal runs from about smin to beyond smax, as the
// interval for the fit. Returns 0 for a usable window, 1 when the signal is too strong even at the
// narrow end, 2 when it is too weak even at the wide end, and 10 for an empty range or no
// monochromator. An abort also returns 0, so callers test abort first.
int MonoSlitCalDlg_Class::MC_CALtheSLIT_RANGE(int slit, double wmin, double wmax, double smin,
                                              double smax, int revs, double* r1, double* r2) {
  auto head = [&] {
    return StrPrintf(
        "MC_CALtheSLIT RANGE(slitnum=%d, slitmin,max=%.1f,%.1f, sigmin,max=%.4f,%.4f, "
        "revs=%d",
        slit, wmin, wmax, smin, smax, revs);
  };
  if (logLevel > 1) McLogLine(head());
  if (!McSlitClamp(&wmin, &wmax)) return 10;
  // Logged a second time because head reads the limits by reference, and McSlitClamp may just have
  // changed them.
  if (logLevel > 1) McLogLine(head());
  revs = std::max(revs, 1);
  Mono_Class* m = McSlitMono();
  if (m == nullptr) return 10;
  stepText = "Slit Ranging ...";
  McStatus("");
  // Both slits are opened to the upper limit, so that the other one restricts the light as little
  // as possible while this one is moved. Its width is then read back and held through both loops.
  m->SetSlit(wmax, wmax);
  const double s1 = m->SlitGet(1), s2 = m->SlitGet(2);
  const double other = slit == 1 ? s2 : s1;
  McLogLine(StrPrintf("\ts1=%.1f, s2=%.1f, revs=%d", s1, s2, revs));
  auto progress = [&](double w, double S) {
    const std::string line = StrPrintf("\tmin=%.1f, r1=%.1f, cur=%.1f, r2=%.1f, max=%.1f, sig=%.4f",
                                       wmin, *r1, w, *r2, wmax, S);
    McStatus(line);
    if (logLevel > 1) McLogLine(line);
  };
  double w = (wmin + wmax) / 2, sig1 = 0, sig2 = 0;
  *r1 = *r2 = w;
  // Downwards from the middle by a tenth of the width, at least 5: 500, 450, 405. It ends below
  // smin or at wmin.
  do {
    w = std::max(w - std::max(0.1 * w, 5.0), wmin);
    McSlitSet(slit, w, other);
    *r1 = w;
    sig1 = std::fabs(MC_AutoRange(revs));
    if (abort != 0) return 0;
    // Remembers the narrowest width that was still too strong. The upward search can then start
    // there instead of at the middle.
    if (sig1 > smax) *r2 = w;
    progress(w, sig1);
  } while (w > wmin && sig1 >= smin);
  McLogLine(
      StrPrintf("\tloop middle: r1=%.1f, r2=%.1f(%.1f), s1=%.1f, s2=%.1f, sig1=%.4f, sig2=%.4f",
                *r1, *r2, w, m->SlitGet(1), m->SlitGet(2), sig1, sig2));
  w = *r2;
  // Upwards by a twentieth of the width, at least 5: 500, 525, 551.25. It ends once the signal
  // passes smax or the slit reaches wmax.
  do {
    w = std::min(w + std::max(0.05 * w, 5.0), wmax);
    McSlitSet(slit, w, other);
    *r2 = w;
    sig2 = std::fabs(MC_AutoRange(revs));
    if (abort != 0) return 0;
    progress(w, sig2);
  } while (w < wmax && sig2 <= smax);
  McLogLine(StrPrintf("\tloop done: r1=%.1f, r2=%.1f, s1=%.1f, s2=%.1f, sig1=%.4f, sig2=%.4f", *r1,
                      *r2, m->SlitGet(1), m->SlitGet(2), sig1, sig2));
  *r1 -= 0.15 * (*r2 - *r1);
  *r1 = std::clamp(*r1, m->SlitFloor, m->SlitMax);
  *r2 = std::clamp(*r2, m->SlitFloor, m->SlitMax);
  // The low end has been moved down by 15% of the window, so that the measurement also covers the
  // weak signals near smin: r1 = 100 and r2 = 500 give 40. Both ends were then brought back inside
  // the slit's limits, which that shift can cross.
  McLogLine(StrPrintf("\textended: r1=%.1f, r2=%.1f", *r1, *r2));
  // The first loop can end with a signal above smax just at wmin, and the second with one below
  // smin just at wmax, so no width in the range would help.
  if (sig1 > smax) return 1;
  if (sig2 < smin) return 2;
  return 0;
}

// Measures n + 1 widths, fits signal against width, and leaves the width of zero signal in a with
// its error in da. Returns 0 when the offset is accepted, 1 when there is nothing to fit, 2 when
// the fitted offset is refused, and 10 for a bad range, no monochromator or too small a map. An
// abort during the measurement also returns 0, with measFitAccepted still 0.
int MonoSlitCalDlg_Class::MC_CALtheSLIT_MEASFIT(int slit, int n, int block, double wmin,
                                                double wmax, double smin, double smax, int revs,
                                                int detail) {
  auto head = [&] {
    return StrPrintf(
        "MC_CALtheSLIT MEASFIT(slitnum=%d, slitmin,max=%.1f,%.1f, sigmin,max=%.4f,"
        "%.4f, revs=%d",
        slit, wmin, wmax, smin, smax, revs);
  };
  if (logLevel > 1) McLogLine(head());
  if (!McSlitClamp(&wmin, &wmax)) return 10;
  if (logLevel > 1) McLogLine(head());
  revs = std::max(revs, 1);
  Mono_Class* m = McSlitMono();
  // Both ends of the range are measured, hence n + 1 points.
  if (m == nullptr || map.pointCapacity < n + 1) return 10;
  // Cleared before anything can fail, so that an acceptance from an earlier run cannot be taken
  // for this one.
  measFitAccepted = 0;
  McStatus("");
  int count = 0;
  for (int i = 0; i <= n && abort == 0; ++i) {
    m->MonoSleepDeactivate();
    // With n = 50, a range from 100 to 600 is measured at 100, 110, 120 and so on: 51 points.
    const double w = wmin + i * (wmax - wmin) / n;
    McSlitSet(slit, w, slitMax);
    // The fit uses the width read back from the slit, not the one requested.
    const double x = m->SlitGet(slit);
    // The sign is kept: an overload that could not be cleared comes back negative, and the signal
    // window below drops it as long as smin is not negative.
    const double z = MC_AutoRange(revs);
    if (abort != 0) break;
    const auto k = static_cast<std::size_t>(i);
    map.x[k] = x, map.y[k] = 0, map.z[k] = z, map.g[k] = 0;
    map.colValues[k] = x;
    map.Z(i, 0) = z;
    // A second copy goes to a slot of 100 points chosen by block, such as 200 to 250 for block 1
    // and 300 to 350 for block 2. This keeps runs with different blocks apart, while the front of
    // the map is reused by the next run. More than 100 points would spill into the next slot.
    const int b = (block + 1) * 100 + i;
    if (b < map.pointCapacity) {
      const auto bk = static_cast<std::size_t>(b);
      map.x[bk] = x, map.y[bk] = 0, map.z[bk] = z, map.g[bk] = 0;
    }
    count = i + 1;
    map.points = map.cols = count, map.rows = 1;
    const std::string line = StrPrintf("slit=%.2f, x=%.2f, sig=%.5f, w=%.4f", w, x, z, w);
    if (logLevel > 100) McLogLine(StrPrintf("i=%d, ii=%d, ", i, i) + line);
    McStatus(StrPrintf("Measuring: slit=%.2f, sig=%.5f", w, z));
  }
  if (abort != 0) return 0;
  McStatus("Fitting ...");
  if (logLevel > 1) McLogLine("Fitting ...");
  // The points inside the signal window, in measurement order, to the front.
  const std::vector<double> allX(map.x.begin(), map.x.begin() + count),
      allZ(map.z.begin(), map.z.begin() + count);
  int k = 0, lo = -1, hi = -1;
  for (int i = 0; i < count; ++i) {
    if (allZ[static_cast<std::size_t>(i)] < smin || allZ[static_cast<std::size_t>(i)] > smax)
      continue;
    map.x[static_cast<std::size_t>(k)] = allX[static_cast<std::size_t>(i)];
    map.y[static_cast<std::size_t>(k)] = 0;
    map.z[static_cast<std::size_t>(k)] = allZ[static_cast<std::size_t>(i)];
    // lo and hi are positions in the packed list, of the narrowest and the widest point kept. They
    // give the starting line.
    if (lo < 0 || map.x[static_cast<std::size_t>(k)] < map.x[static_cast<std::size_t>(lo)]) lo = k;
    if (hi < 0 || map.x[static_cast<std::size_t>(k)] > map.x[static_cast<std::size_t>(hi)]) hi = k;
    ++k;
  }
  map.points = k;
  const double x0 = lo >= 0 ? map.x[static_cast<std::size_t>(lo)] : 0;
  const double y0 = lo >= 0 ? map.z[static_cast<std::size_t>(lo)] : 0;
  const double x1 = hi >= 0 ? map.x[static_cast<std::size_t>(hi)] : 0;
  const double y1 = hi >= 0 ? map.z[static_cast<std::size_t>(hi)] : 0;
  if (logLevel > 1)
    McLogLine(StrPrintf("k=%d, x0=%.4f, y0=%.4f, x1=%.4f, y1=%.4f", k, x0, y0, x1, y1));
  auto refuse = [&](const char* text) {
    McStatus(text);
    McLogLine(text);
    if (abortOnError != 0) ShowErrorBox(text);
    return 1;
  };
  // Two parameters need a third point before the fit can say anything about its error. The negated
  // comparison also refuses widths that are not numbers.
  if (k < 3 || !(x0 < x1)) return refuse("Insufficient number of fitting points");
  // The signal must rise with the width. This also makes bx greater than zero, so the division
  // that gives a is defined.
  if (!(y0 < y1)) return refuse("Wrong slope");
  // The starting line goes through the two end points: (100, 2) and (300, 10) give a slope of 0.04
  // and a zero at 100 - 2 / 0.04 = 50.
  bx = (y1 - y0) / (x1 - x0);
  a = x0 - y0 / bx;
  if (detail > 1)
    McLogLine(StrPrintf("\tprefit: x0=%.4f, y0=%.4f, x1=%.4f, y1=%.4f, a=%.5f, b=%.5f", x0, y0, x1,
                        y1, a, bx));
  auto mseLine = [&] {
    return StrPrintf("mse=%.3f, a=%.6f, bxby=%.6f,%.6f, cxcy=%.6f,%.6f, d=%.6f", mse, a, bx, by, cx,
                     cy, dd);
  };
  // The offset is fitted alone first, with the slope held at its starting value, and then both
  // together. The parameter list must be emptied before that, or entries from an earlier fit would
  // remain.
  parmCount = 0;
  SRFit_AddParm(&a, "a", -1000, 10000, 0, 0.0);
  mse0 = SRFit_Fit(0);
  McLogLine(StrPrintf("mse0=%.3f, a=%.6f, bxby=%.6f,%.6f, cxcy=%.6f,%.6f, d=%.6f", mse0, a, bx, by,
                      cx, cy, dd));
  mse = SRFit_Fit(50);
  McLogLine(mseLine());
  SRFit_AddParm(&bx, "bx", -10000, 100000, 0, 0.0);
  mse = SRFit_Fit(50);
  // Read after the joint fit, because da has to allow for the uncertainty of the slope as well.
  da = SRFit_ParmErrorByName("a");
  dbx = SRFit_ParmErrorByName("bx");
  McLogLine(mseLine());
  if (detail > 0)
    McLogLine(StrPrintf("\tpostfit: offset=%.2f \xB1 %.3f, slope=%.3f \xB1 %.3f", a, da, bx, dbx));
  int result = 2;
  const double step = McSlitStep(slit);
  // The slit is driven to the offset next, so an offset outside its range is refused before
  // anything moves.
  const bool inside = (a >= std::min(m->SlitFloor, wmax) && a <= std::max(m->SlitFloor, wmax));
  if (inside) {
    // The slit has to stand at the zero-signal width before MC_CALtheSLIT calls SlitCalibrate with
    // 0.0. It moves here even if the error bar is refused afterwards.
    McSlitSet(slit, a, slit == 1 ? m->SlitGet(2) : m->SlitGet(1));
    // Both limits must hold. With a step of 1.0 an error of 0.8 passes and 1.2 does not; the limit
    // of 5 matters when the step is larger than that.
    if (da < 5 && da < step && std::isfinite(da)) {
      slitOffset[slit == 2 ? 1 : 0] = a;
      measFitAccepted = 1;
      result = 0;
    }
  }
  if (result != 0) {
    const std::string why =
        !inside ? StrPrintf("\t\toffset %.2f outside the slit's range", a)
                : StrPrintf("\t\toffset's error bar %.3f not below 5 and the slit's step %.3f", da,
                            step);
    McStatus("\tSlit Fitting results NOT accepted.");
    McLogLine("\tSlit Fitting results NOT accepted.");
    McLogLine(why);
    if (abortOnError != 0) ShowErrorBox("\tSlit Fitting results NOT accepted.");
  }
  // The graph: the fitted points with the line, then every measured point.
  EvaluateFitPoints();
  GraphFill1D(0, 1, 0, 0.0, 0, map.points);
  // Puts the full measurement back over the packed points, so that the second evaluation covers
  // the points outside the signal window too.
  for (int i = 0; i < count; ++i) {
    map.x[static_cast<std::size_t>(i)] = allX[static_cast<std::size_t>(i)];
    map.z[static_cast<std::size_t>(i)] = allZ[static_cast<std::size_t>(i)];
    map.y[static_cast<std::size_t>(i)] = 0;
  }
  map.points = count;
  EvaluateFitPoints();
  for (int i = 0; i < count; ++i) {
    const int b = (block + 1) * 100 + i;
    // The line's values follow the points into the block's slot, under the same capacity check as
    // during the measurement.
    if (b < map.pointCapacity)
      map.g[static_cast<std::size_t>(b)] = map.g[static_cast<std::size_t>(i)];
  }
  GraphFill1D(0, 0, 0, 0.002, 0, count);
  McStatus("");
  return result;
}

namespace {

// Saves generated data set 0 into the log's subfolder.
void McSlitSaveData(MonoCalDlg_Class& d, const char* form, int slit) {
  // Without a log folder there is no place for the file, and nothing is saved.
  if (MC_LogFolder() != 0) return;
  std::string stamp;
  TimeStampFileName(stamp);
  const std::string name = StrPrintf(form, MonoCalLog.subfolder.c_str(), slit, stamp.c_str());
  if (DataFileSave(&GenData[0], 1, 0, name.c_str()))
    d.McLogLine(StrPrintf("\tfile saved:<%s>", name.c_str()));
  if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
}

}  // namespace

// Calibrates one slit unless checkOnly is set, then measures it again as a check and runs the
// optional tests. With abortOnError off, a failed step sets the error flag and the sequence goes
// on. The result is then that of the last step, which is why MC_AUTOCALIBRATESLIT collects the
// error flag and not this value.
int MonoSlitCalDlg_Class::MC_CALtheSLIT(int slit, double wmin, double wmax, double smin,
                                        double smax, int revs) {
  Mono_Class* m = McSlitMono();
  if (m == nullptr) return 1;
  McLogLine("");
  if (logLevel > 1)
    McLogLine(
        StrPrintf("MC_CALtheSLIT(slitnum=%d, slitmin,max=%.1f,%.1f, sigmin,max=%.4f,%.4f, "
                  "revs=%d",
                  slit, wmin, wmax, smin, smax, revs));
  // The 100 columns match the slots of 100 points in which MC_CALtheSLIT_MEASFIT keeps its blocks.
  if (MC_MapAlloc(100, 30) != 0) return 1;
  MC_MapZero();
  const double start1 = m->SlitGet(1), start2 = m->SlitGet(2);
  auto widths = [&] {
    if (logLevel > 1)
      McLogLine(StrPrintf("s1=%.1f, s2=%.1f, now1=%.1f, now2=%.1f", start1, start2, m->SlitGet(1),
                          m->SlitGet(2)));
  };
  // A failed step: the error flag; under Abort on Error the run ends.
  auto failed = [&](int r) {
    // True tells the caller to leave. That happens only under Abort on Error; otherwise the
    // failure is recorded and the next step still runs.
    if (r == 0) return false;
    error = 1;
    if (abortOnError != 0) abort = 1;
    return abortOnError != 0;
  };
  int result = 0;
  double r1 = 0, r2 = 0;
  auto graph = [&](const char* title, const char* file) {
    // The title takes a and da from the latest fit, so the graph must be drawn before another fit
    // replaces them.
    graphTitle = StrPrintf(title, slit, a, da);
    graphY1 = "signal", graphX = "slit (\xB5m)", graphY2 = "y2";
    MC_GraphSetup1D(0, 0x100, 1);
    McSlitSaveData(*this, file, slit);
  };
  if (checkOnly == 0) {
    widths();
    // Half the revolutions are enough to find the window. A count of 1 becomes 0 here and is
    // raised to 1 again inside.
    result = MC_CALtheSLIT_RANGE(slit, wmin, wmax, smin, smax, revs / 2, &r1, &r2);
    // Must come before the result is looked at, since an interrupted ranging returns 0 just like a
    // good one.
    if (abort != 0) return 1;
    if (failed(result)) return 1;
    titleText = StrPrintf("Calibrating Slit#%d", slit);
    result = MC_CALtheSLIT_MEASFIT(slit, 50, 1, r1, r2, smin, smax, revs, 2);
    // An interrupted measurement stores nothing.
    if (abort != 0) return 1;
    if (failed(result)) return 1;
    // Kept for display even when the fit was refused; storing the zero depends on the stricter
    // test that follows.
    calOffset[slit == 2 ? 1 : 0] = a, calError[slit == 2 ? 1 : 0] = da;
    if (result == 0 && measFitAccepted != 0) {
      McStatus("Storing calibration ...");
      double h1 = 0, h2 = 0, n1 = 0, n2 = 0;
      // The old home constants have to be read before SlitCalibrate changes them, or the log could
      // not show both.
      const bool before = m->GetSlitHome(&h1, &h2) != 0;
      // The slit still stands at the fitted zero-signal width from MC_CALtheSLIT_MEASFIT, and that
      // position is now declared to be width 0.
      if (m->SlitCalibrate(slit, 0.0) != 0) {
        changed = 1;
        if (before && m->GetSlitHome(&n1, &n2) != 0) {
          const std::string line = StrPrintf(
              "Auto Slit Home Calibration: were %.1f, %.1f, are now %.1f, %.1f", h1, h2, n1, n2);
          McLogLine(line);
          LogMessageS(line);
        }
      }
      McStatus("Homing slit ...");
      // Homes just the calibrated slit, so that its position rests on the new constant before the
      // check measures it.
      m->SlitHomeEach(slit == 1 ? 1 : 0, slit == 2 ? 1 : 0);
    }
    graph("Calibrate Slit#%d, Exp=%.2f \xB1 %.3f", "%s\\slit%d_cal_%s.dat");
  }
  widths();
  // The window is searched again because a new zero shifts the width scale, so the old r1 and r2
  // may no longer fit. After a calibration from a = 12, for example, a good check should find an
  // offset near 0.
  result = MC_CALtheSLIT_RANGE(slit, wmin, wmax, smin, smax, revs / 2, &r1, &r2);
  if (abort != 0) return 1;
  if (failed(result)) return 1;
  titleText = StrPrintf("Checking Slit#%d", slit);
  result = MC_CALtheSLIT_MEASFIT(slit, 50, 1, r1, r2, smin, smax, revs, 2);
  if (abort != 0) return 1;
  if (failed(result)) return 1;
  checkOffset[slit == 2 ? 1 : 0] = a, checkError[slit == 2 ? 1 : 0] = da;
  graph("Check Slit#%d, Exp=%.2f \xB1 %.3f", "%s\\slit%d_check_%s.dat");
  // Drives the slit to one end of its travel and then repeats ranging and fit, so a zero that
  // shifts after a long move shows up in the new offset. False means the whole procedure must end.
  auto testRun = [&](const char* say, double to, const char* title, const char* file) {
    widths();
    McStatus(say);
    McLogLine(say);
    McSlitSet(slit, to, slit == 1 ? m->SlitGet(2) : m->SlitGet(1));
    result = MC_CALtheSLIT_RANGE(slit, wmin, wmax, smin, smax, revs / 2, &r1, &r2);
    if (abort != 0 || failed(result)) return false;
    titleText = StrPrintf("Checking Slit#%d", slit);
    result = MC_CALtheSLIT_MEASFIT(slit, 50, 2, r1, r2, smin, smax, revs, 1);
    if (abort != 0 || failed(result)) return false;
    graph(title, file);
    return true;
  };
  if (rangeLimitTest != 0) {
    if (!testRun("\tClosing Slits ...", m->SlitFloor,
                 "After Minimizing Slit#%d, Exp=%.2f \xB1 %.3f", "%s\\slit%d_check-min_%s.dat"))
      return 1;
    if (!testRun("\tOpening Slits ...", m->SlitMax,
                 "After Maximizing Slit, Slit#%d, Exp=%.2f \xB1 %.3f",
                 "%s\\slit%d_check-max_%s.dat"))
      return 1;
  }
  if (rehomeTest != 0) {
    // The three passes go to blocks 2, 3 and 4, so their points stay side by side from 300, 400
    // and 500. One graph is made after the last pass, and its title shows that pass's offset.
    for (int pass = 0; pass < 3; ++pass) {
      widths();
      McStatus("\tHoming Slit ...");
      // Homing moves the slit, so the widths are noted first and set again afterwards.
      const double w1 = m->SlitGet(1), w2 = m->SlitGet(2);
      m->SlitHomeEach(slit == 1 ? 1 : 0, slit == 2 ? 1 : 0);
      m->SetSlit(w1, w2);
      result = MC_CALtheSLIT_RANGE(slit, wmin, wmax, smin, smax, revs / 2, &r1, &r2);
      if (abort != 0 || failed(result)) return 1;
      titleText = StrPrintf("Checking Slit#%d", slit);
      result = MC_CALtheSLIT_MEASFIT(slit, 50, 2 + pass, r1, r2, smin, smax, revs, 1);
      if (abort != 0 || failed(result)) return 1;
    }
    graph("Rehoming Test, Slit#%d, Exp=%.2f \xB1 %.3f", "%s\\slit%d_check-rehome_%s.dat");
  }
  return result;
}

// Validates the selected slits, then runs MC_CALtheSLIT for each of them, over and over while loop
// is set. Returns the collected error flag; an abort alone does not make it nonzero, so the caller
// tests abort as well.
int MonoSlitCalDlg_Class::MC_AUTOCALIBRATESLIT(double slitmin, double slitmax, double sigmin,
                                               double sigmax, int revs) {
  Mono_Class* m = McSlitMono();
  McLogLine("");
  if (logLevel >= 2)
    McLogLine(StrPrintf("MC_AUTOCALIBRATESLIT(slitmin,max=%.1f,%.1f, sigmin,max=%.4f,%.4f, revs=%d",
                        slitmin, slitmax, sigmin, sigmax, revs));
  if (slit1 == 0 && slit2 == 0) {
    McLogLine("No slit selected for calibration.");
    ShowErrorBox("No slit selected for calibration.");
    return 1;
  }
  if (m == nullptr) return 1;
  if (checkOnly == 0) {
    auto validate = [&](int s) {
      McStatus(StrPrintf("Validating Slit#%d ...", s));
      // A slit that fails its spot check is homed and checked once more. If it fails again, the
      // procedure ends only under Abort on Error; otherwise the failure is logged and the slit is
      // still processed.
      auto check = [&] { return s == 1 ? m->Slit1SpotCheck(1) : m->Slit2SpotCheck(1); };
      if (check() != 0) return true;
      m->SlitHomeEach(s == 1 ? 1 : 0, s == 2 ? 1 : 0);
      if (check() != 0) return true;
      McLogLine(StrPrintf("\tError: Unable to validate slit#%d.", s));
      if (abortOnError != 0) abort = 1, error = 1;
      return abortOnError == 0;
    };
    // Slit 2 is validated on a double monochromator only, and not at all once slit 1 has stopped
    // the procedure.
    if ((slit1 != 0 && !validate(1)) || (slit2 != 0 && m->nturrets > 1 && !validate(2))) {
      statusText.clear(), titleText.clear(), stepText.clear();
      return 1;
    }
  }
  McStatus("Setting Monochromator to Start Slit Check/Calibration ...");
  if (m->SourceOverride != 0) m->SourceForGrating(m->OverrideSource);
  // Cleared so that widths left from an earlier run do not move the slits when this one ends.
  endSlits[0] = endSlits[1] = 0;
  int collected = 0;
  do {
    for (int s = 1; s <= 2 && abort == 0; ++s) {
      if ((s == 1 ? slit1 : slit2) == 0) continue;
      McLogLine("");
      McLogLine(TimeString24());
      titleText = StrPrintf("Auto check/calibration slit #%d:  ", s);
      McLogLine(titleText);
      MC_CALtheSLIT(s, slitmin, slitmax, sigmin, sigmax, revs);
      // The flag is cleared after each slit so that one failure is not carried into the next,
      // while collected remembers it for the final result.
      collected |= error;
      error = 0;
    }
  } while (loop != 0 && abort == 0);
  error = collected;
  if (endSlits[0] != 0 || endSlits[1] != 0) m->SetSlit(endSlits[0], endSlits[1]);
  statusText.clear(), titleText.clear(), stepText.clear();
  return error;
}

// Runs the procedure with the dialog's settings and turns the two flags into one closing message.
// While calibrating is set, DialogProcess accepts nothing but the stop controls. Both flags are
// cleared at the start, since a leftover abort would end the run at once.
int MonoSlitCalDlg_Class::MC_RunAutoSlitCalibration() {
  calibrating = 1;
  error = 0, abort = 0;
  statusText.clear();
  // Nothing is measured without a log, and the busy flag has to be released on this way out too.
  if (MC_LogOpen() != 0) {
    ShowErrorBox("Unable to open log file");
    calibrating = 0;
    return 1;
  }
  Mono_Class* m = McSlitMono();
  if (m != nullptr && logLevel >= 2)
    McLogLine(
        StrPrintf("slit minslitshipment=%.1f, minslit=%.1f, closedslit=%.1f, defslit=%.1f, "
                  "maxslit=%.1f",
                  m->SlitFloor, m->SlitMin, m->SlitClosed, m->SlitSet, m->SlitMax));
  McLogLine("");
  McLogLine(TimeString24() + " AutoSlitCalibration Started");
  MC_AUTOCALIBRATESLIT(slitMin, slitMax, sigMin, sigMax, static_cast<int>(finalRevs));
  std::string end;
  // Both flags together mean that a failure ended the run. The stop controls set abort alone, and
  // an error alone means that the run went on to its end despite a failure.
  if (abort != 0 && error != 0)
    end = "Error: Calibration aborted due to acquisition or fitting error.";
  else if (error != 0)
    end = "Error: One or more acquisition or fitting errors detected during calibration.";
  else if (abort != 0)
    end = "Calibration aborted by user.";
  else
    end = "Slit Check/Calibration procedure completed.";
  McLogLine(end);
  statusText = end;
  // A stopped run counts as failed too, even without an error.
  lastRunFailed = error != 0 || abort != 0 ? 1 : 0;
  calibrating = 0;
  MC_ShowStatus();
  if (MonoCalLog.window != nullptr) RtfWindow_Save(MonoCalLog.window, nullptr);
  return error != 0 || abort != 0 ? 1 : 0;
}

// Returns 1 when the control was handled and 0 when it was not. A command can arrive while another
// is still at work, so the busy flags are tested before anything else.
int MonoSlitCalDlg_Class::DialogProcess(int control, int notification) {
  if (running != 0 || calibrating != 0 || checking != 0) {
    if ((control == 4288 || control == 4315) && notification == 0) {
      // The flag just asks for the stop: the running procedure sees it at its next test and
      // returns through its own clean-up.
      abort = 1;
      if (calibrating != 0) statusText = "Stopping calibration procedure.";
      if (checking != 0) statusText = "Stopping checking procedure.";
      MC_ShowStatus();
      return 1;
    }
    return 0;
  }
  static const int kKnown[] = {3021, 3023, 3033, 3039, 4269, 4270, 4271, 4272, 4274,
                               4441, 4445, 4402, 4295, 4297, 4401, 4409, 4434};
  // Unknown controls leave before the busy flag is set and before the dialog's fields are read, so
  // they change nothing.
  if (std::find(std::begin(kKnown), std::end(kKnown), control) == std::end(kKnown)) return 0;
  Mono_Class* m = McSlitMono();
  running = 1;
  // Takes over what the user has typed before the command uses it. The shared exit writes the
  // members back, so changes made by the command appear in the dialog.
  if (window != nullptr) BaseDialog_GetData();
  switch (control) {
    case 4269:
    case 4270:
    case 4271: ShowInfoBox("cal slit123 start"); break;
    case 4272: ShowInfoBox("cal filter start"); break;
    case 4274: ShowInfoBox("check filter start"); break;
    case 4441: ShowInfoBox("cal source start"); break;
    case 4445: ShowInfoBox("check source start"); break;
    case 4402: ShowInfoBox("CAL START"); break;
    case 4401:
      running = 0;  // the procedure's own flag takes over
      MC_RunAutoSlitCalibration();
      // Set again so that the rest of this command, up to the shared exit, still counts as busy.
      running = 1;
      break;
    case 3021:
    case 3023:
    case 3039: McMonoButton(control, m); break;
    case 3033:
      if (m != nullptr)
        McStatus("Setting Grating ..."), m->Wvl(static_cast<float>(m->MonoWvlGet()));
      break;
    case 4409:
    case 4434:
      if (m != nullptr) {
        const int s = control == 4409 ? 1 : 2;
        McStatus(StrPrintf("Manual Calibration for Slit#%d ...", s));
        double h1 = 0, h2 = 0, n1 = 0, n2 = 0;
        m->GetSlitHome(&h1, &h2);
        // The user gives the true width, and the slit's present position is declared to be that
        // width; the automatic procedure does the same with 0.0 at the fitted zero. The slit must
        // not move between reading its true width and this command.
        if (m->SlitCalibrate(s, trueSlit[s - 1]) != 0) {
          changed = 1;
          if (m->GetSlitHome(&n1, &n2) != 0) {
            const std::string line =
                StrPrintf("Manual Slit Home Calibration: were %.1f, %.1f, are now %.1f, %.1f", h1,
                          h2, n1, n2);
            McLogLine(line);
            LogMessageS(line);
          }
          McStatus("Homing Slit ...");
          // As in the automatic procedure, the slit is homed after its constant has changed, so
          // that its position agrees with it.
          m->SlitHomeEach(s == 1 ? 1 : 0, s == 2 ? 1 : 0);
        }
      }
      break;
    case 4295:
      // "Save and Exit": the dialog's OK handling, which closes it.
      running = 0;
      // Returns straight away, past the shared exit, because the dialog is closing and its fields
      // should not be written again. That is why running was cleared first.
      if (window != nullptr) DialogIDOK(0);
      return 1;
    case 4297:
      // The question appears only if a calibration was stored, and No is the default button, so
      // pressing Enter keeps the new values.
      if (changed != 0 &&
          platform::MessageBox(
              window, "Revert to previous monochromator calibration values?", "Revert?",
              platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbDefButton2) == IDYES) {
        CalRevert();
        // Sets the present wavelength again, so that the monochromator is driven with the restored
        // values.
        if (m != nullptr) m->Wvl(static_cast<float>(m->MonoWvlGet()));
      }
      break;
    default: break;
  }
  statusText.clear();
  if (window != nullptr) BaseDialog_PutData();
  running = 0;
  return 1;
}
