/*
 * Runs a system calibration from start to finish, or refits stored calibration points, and decides
 * whether the resulting constants are kept. CalSystemRun turns the settings and options into a
 * point pattern, homes the axes and measures point by point, with fits at the marked points.
 * CalRefitRun takes its points from the backup list or a file instead and fits them in one go.
 * Both fill a CalSysRun with the range mask, means and fit figures, from which one result stage
 * judges, saves, logs and replies. A remote reply that begins with "E" stops a measuring run, and
 * CalSettings must be filled before either entry is called.
 */
#include "hardware/calibration/cal_system.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/shell_port.h"
#include "core/str_utils.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/acquisition/raw_point.h"
#include "hardware/calibration/cal_client_file.h"
#include "hardware/calibration/cal_pattern.h"
#include "hardware/calibration/cal_reports.h"
#include "hardware/calibration/cal_sim_to_exp.h"
#include "hardware/calibration/das_eq/cal_data_file.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/attachments.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/rcae/psg_rcae.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "remote/dde_args.h"

// CalibOk is 0 from the start of a result stage until a type other than 0 has passed its checks,
// then 1; a poor retarder model sets it back to 0.
std::atomic<int> CalibOk{0}, CalibOkLast{0};

namespace {

bool CalSysRemote() { return DDE_mode.load() != 0; }
// Option words count in a remote call only; for a local user each of them reads as absent.
bool CalSysWord(const char* w) { return CalSysRemote() && DDE_GetFlagWord(w, 0) != 0; }
bool CalSysLinkLost() { return notinitall() != 0; }
// rfind with position 0 matches at the very start only, so an "E" further on in the reply is no
// error.
bool CalSysReplyIsError() { return CalSysRemote() && DDE_Return.rfind("E", 0) == 0; }

// Indexed by a pattern point's kind, 0 to 3, for the progress text.
const char* const kCalSysRangeName[4] = {"UV-VIS", "IR", "VUV", "Extended IR"};

// The state of one run.
struct CalSysRun {
  explicit CalSysRun(PSG_Class& generator) : g(generator) {}
  // A reference, so the measuring and the fits change the caller's generator itself.
  PSG_Class& g;
  int type = 1;
  CalPattern pattern;
  // One bit per detector range, 1 << range: ranges 0 and 2 together give 5. The result stage
  // visits the ranges whose bit is set.
  int accMask = 0;
  // meanDc and meanRevs are running means per range, with meanCount as their divisor.
  double meanDc[4] = {}, meanRevs[4] = {}, q0[4] = {}, q2[4] = {};
  int meanCount[4] = {};
  // Points below the least intensity, counted from the last change of range.
  int lowCount = 0;
  // overload is set only when a point still overloads at its second try; fitted lets the
  // preparation before the first fit happen once per run.
  bool overload = false, fitted = false;
  double targetn = 0, targetf = 25, minIntensity = 0.01;
  int settles = 2;
  // Figures of the latest fit; the log and the reply show chiFull times 1000.
  double mse = 0, chiFull = 0;
  // Stays empty when no "savefile=" was given, and then no such file is written.
  std::string savefile;
  // The per-range As and Attn before anything was measured.
  double asBackup[4] = {}, attnBackup[4] = {};
};

// The options of a remote calibration that name a number.
const char* const kCalSysNumberKeys[] = {
    "type=",          "revs=",       "pts=",      "span=",       "aoi=",        "ang=",
    "kills=",         "targetn=",    "revsmax=",  "targetf=",    "wvl1=",       "wvl2=",
    "wvl3=",          "wvl4=",       "dl_calib=", "det=",        "clog=",       "armode=",
    "arresfactor=",   "revs2=",      "revs3=",    "revs4=",      "fitwindows=", "havewindows=",
    "fitdeloffsets=", "winfitmode=", "simyd=",    "expappend=",  "backfactor=", "background=",
    "unwrapgraph=",   "clearar=",    "step=",     "lowerlimit=", "upperlimit="};

// Trims blanks and tabs at both ends, then requires strtod to use up all the rest: " 12 " and
// "1e3" pass, "12x" and an empty text do not.
bool CalSysIsNumber(const std::string& v) {
  std::string t = v;
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  std::size_t b = 0;
  while (b < t.size() && (t[b] == ' ' || t[b] == '\t')) ++b;
  t = t.substr(b);
  if (t.empty()) return false;
  char* end = nullptr;
  const double x = std::strtod(t.c_str(), &end);
  // strtod also reads "inf" and "nan", so the value itself has to be tested as well.
  return end != nullptr && *end == 0 && std::isfinite(x);
}

// The polarizer azimuth of the record moved to (Ps + azimuth) and settled.
bool CalSysMovePolarizer(CalSysRun& r, double azimuth) {
  // PolMoveTo answers 0 for failure, the reverse of AngleSet and Wvl in CalSysMeasure, where 0 is
  // success.
  if (r.g.PolMoveTo(r.g.Polarizer.ps + azimuth) == 0) return false;
  // The settles setting is a number of waits, not a time; 0 or less means no waiting at all.
  for (int s = 0; s < r.settles; ++s) SettleWait(2);
  return !CalSysLinkLost();
}

// Cancel, an error in the reply or a lost link ends the run.
bool CalSysStopped() {
  // Tested before the cancel flag, so that a lost link ends the run without an Escape message in
  // the reply.
  if (CalSysLinkLost()) return true;
  if (HardCancelFlag.load() != 0) {
    if (CalSysRemote()) ShowErrorBox("Escape key pressed");
    return true;
  }
  return CalSysReplyIsError();
}

// The marker of a pattern point picks the fit. Each fit overwrites mse and chiFull, so the result
// stage judges the last one; a marker not listed here leaves both as they were.
void CalSysFit(CalSysRun& r, const CalSetupRec& p) {
  PSG_Class& g = r.g;
  // From the first fit on the constants are no longer the accepted ones, so the system counts as
  // uncalibrated until the result stage says otherwise.
  if (!r.fitted) {
    r.fitted = true;
    SystemNotCalibrated = 1;
    g.CalWindowsPrepare();
  }
  double chi = 0;
  switch (p.marker) {
    case 1:
      HardwareStatusText("Fitting Polarizer Calibration Data ...");
      chi = g.FCalV(r.type, p.ndet, p.npsidel);
      break;
    case 2:
      HardwareStatusText("Fitting Veltrin Calibration Data ...");
      chi = g.FCalComp(r.type, p.ndet, p.npsidel);
      break;
    case 10:
      HardwareStatusText("Fitting Calibration Data ...");
      // FCalNth runs first, for the marked detector and slot; only the figure of the FCalAll after
      // it is kept.
      g.FCalNth(r.type, p.ndet, p.npsidel);
      chi = g.FCalAll(r.type);
      break;
    case 102:
      HardwareStatusText("Fitting Multi-Wavelength Calibration Data ...");
      chi = g.FCalV_multiwvl(r.type);
      break;
    default: return;
  }
  r.mse = chi;
  r.chiFull = g.sumWeighted;
}

// Measures the pattern; true when every point was measured.
bool CalSysMeasure(CalSysRun& r) {
  PSG_Class& g = r.g;
  Mono_Class* m = CurMono;
  AngleBase_Class* base = CurrentAngleBase();
  const std::vector<CalSetupRec>& pts = r.pattern.points;
  const int count = static_cast<int>(pts.size());
  // Start values that no real point has, so the first point sets range, angle and wavelength.
  // After that only what differs from the point before is moved: wavelengths 5000, 5000, 7000 cost
  // two monochromator moves.
  int range = -1;
  double angle = -999, wvl = -1;
  for (int i = 0; i < count; ++i) {
    const CalSetupRec& p = pts[static_cast<std::size_t>(i)];
    // k indexes the four-element arrays and shifts the range bit, so it must stay within 0 to 3.
    const int k = std::clamp(p.range, 0, 3);
    if (k != range) {
      if (m != nullptr) m->ActiveList = 1 << k;
      r.accMask |= 1 << k;
      // Entering a range starts its means and the low count afresh. A pattern that comes back to a
      // range later therefore ends with the means of that last stretch only.
      r.meanDc[k] = r.meanRevs[k] = 0;
      r.meanCount[k] = 0;
      r.lowCount = 0;
    }
    if (p.angle != angle) {
      HardwareStatusText(StrPrintf("Moving Angle to %.2f\xB0 ...                      ", p.angle));
      if (base == nullptr || base->AngleSet(p.angle, 0, 0) != 0) {
        if (!CalSysLinkLost() && CalSysRemote())
          ShowErrorBox("Calibration angle was not set properly");
        return false;
      }
      angle = p.angle;
    }
    if (p.wvl != wvl) {
      HardwareStatusText(
          StrPrintf("Moving Monochromator to %.2f\xC5 ...                      ", p.wvl));
      if (m == nullptr || m->Wvl(static_cast<float>(p.wvl)) != 0) {
        // Shown to a local user too, unlike the angle error above, which only a remote caller
        // gets.
        if (!CalSysLinkLost())
          ShowErrorBoxS(StrPrintf("The monochromator could not be set to %.1f\xC5", p.wvl));
        return false;
      }
      wvl = p.wvl;
    }
    range = k;
    if (g.comppresent != 0) {
      if (p.arDefault != 0)
        g.ARMoveDefault();
      else
        g.ARMove(p.arX, p.arY, 0, 0);
    }
    // The polarizer moves last, so its settling waits also come after the angle, wavelength and
    // tilt moves of this point.
    if (CalSysLinkLost() || !CalSysMovePolarizer(r, p.pol)) return false;
    DetChannel& ch = DetChannels()[kPsgDetChannel];
    // A non-zero answer is examined for overload only. An overloaded point is measured a second
    // time, and if that overloads as well the run goes on and the log mentions it at the end.
    if (MeasTargeted(ch, p.revs, r.targetn, r.targetf) != 0 && !CalSysLinkLost()) {
      const RawPoint& raw = CurrentRawPoint();
      if (raw.gains.oload != 0 || raw.card.oload != 0) {
        if (DL_Calib.load() > 0)
          LogDiagnoseS(StrPrintf("oload #1, i=%d, r=%d, w=%.1f, p=%2f, x=%.3f, y=%.3f, DC=%.3f", i,
                                 p.revs, p.wvl, p.pol, p.arX, p.arY, CurPoint_DC()));
        MeasTargeted(ch, p.revs, r.targetn, r.targetf);
        const RawPoint& again = CurrentRawPoint();
        if (again.gains.oload != 0 || again.card.oload != 0) r.overload = true;
      }
    }
    if (CalSysLinkLost()) return false;
    const double dc = CurPoint_DC();
    // The mean is updated in place without keeping a sum: levels 2, 4 and 6 give 2, then 2 + 2/2 =
    // 3, then 3 + 3/3 = 4. Counting up before dividing keeps n at 1 or more.
    const int n = ++r.meanCount[k];
    r.meanDc[k] += (dc - r.meanDc[k]) / n;
    r.meanRevs[k] += (CurPoint_Revs() - r.meanRevs[k]) / n;
    // CalibIntensityFactor scales the level for this test only; the means and the message below
    // use the level as measured.
    if (dc * g.CalibIntensityFactor < r.minIntensity) {
      ++r.lowCount;
      // The decision rests on the low points of the current range and the index within the whole
      // pattern. A low point that does not end the run is stored and fitted like the others.
      if (CalLowIntensityEnds(r.lowCount, i)) {
        const std::string text = StrPrintf(
            "Insufficient intensity at too many points to perform calibration.\n %.1f\xC5, "
            "det=%d (%d, %d) (%.4f, %.2f)",
            p.wvl, k, r.lowCount, i, dc, r.minIntensity);
        LogMessageS(text);
        ShowErrorBoxS(text);
        g.ARMoveDefault();
        return false;
      }
    }
    // An error that the measurement left in the reply ends the run before the point is stored.
    if (CalSysReplyIsError()) {
      g.ARMoveDefault();
      return false;
    }
    // Carries the slot and the retarder flag to AddData, which has no arguments of its own for
    // them.
    CalPoint extra;
    extra.Slot = p.npsidel;
    extra.RetarderFlag = p.arIn;
    // Without a retarder the axes are not asked and the tilt is stored as 0, 0.
    const double az = g.comppresent != 0 ? g.ARAxisPos(1) : 0;
    const double el = g.comppresent != 0 ? g.ARAxisPos(2) : 0;
    // Polarizer, tilt and angle are asked for at this moment, while the wavelength is the
    // pattern's. base was tested at the angle move of the first point.
    if (g.AddData(g.PolPos(), p.wvl, az, el, base->AngleGet(), 1, &extra) != 0) {
      ShowErrorBoxS("The calibration point store is full");
      return false;
    }
    // The backup list every fit takes its points from.
    if (g.SavedCount < g.PointCount)
      g.SavedCalPoints[static_cast<std::size_t>(g.SavedCount++)] =
          g.CalPoints[static_cast<std::size_t>(g.PointCount - 1)];
    // i counts from 0, hence the + 1: the tenth of 40 points shows 25%, and the last one shows
    // 100%.
    const int percent = (i + 1) * 100 / count;
    if (p.kind >= 0 && p.kind <= 3)
      HardwareStatusText(
          StrPrintf("Acquiring %s-Detector Polarizer Calibration Data, %d%% completed ...    ",
                    kCalSysRangeName[p.kind], percent));
    else if (p.kind >= 10 && p.kind <= 17)
      HardwareStatusText(
          StrPrintf("Acquiring Veltrin Calibration Data, %d%% completed ...    ", percent));
    // Looked at only after the point is stored, so a cancelled run keeps this point in the backup
    // list.
    if (HardCancelFlag.load() != 0) {
      if (CalSysRemote()) ShowErrorBox("Escape key pressed");
      g.ARMoveDefault();
      return false;
    }
    // Fits run between the measurements. CalSysMovePolarizer counts azimuths from the generator's
    // current Ps, so a Ps changed by a fit shifts the points measured after it.
    if (p.marker != 0) {
      g.calibrating = 1;
      CalSysFit(r, p);
      if (CalSysStopped()) {
        // The retarder is sent back only while there is still a link to move it over.
        if (!CalSysLinkLost()) g.ARMoveDefault();
        return false;
      }
    }
  }
  return true;
}

// The file a remote caller names with "savefile=", checked before anything
// moves or is fitted; false (error shown) when it is refused.
bool CalSysSavefile(CalSysRun& r) {
  // A local run, or a remote one without the key, has nothing to check and goes on.
  if (!CalSysRemote() || !DDE_HasKey("savefile=")) return true;
  std::string named;
  if (!DDE_GetFileName(named, "savefile=") || named.empty()) {
    // An error already in the reply is left standing instead of being joined by this general one.
    if (!CalSysReplyIsError()) ShowErrorBox("savefile= names no file.");
    return false;
  }
  r.savefile = RemoteFilePath(named);
  std::string error;
  if (!RemoteWriteAllowed(r.savefile, error)) {
    ShowErrorBoxS(error);
    return false;
  }
  return true;
}

// The reply's block of one range.
std::string CalSysReplyRange(const CalSysRun& r, int k, double wvl) {
  // All four texts take the same eleven values in the same order, so a change to one or to the
  // argument list must be made to all. \xC5 and \xB1 are single-byte characters (angstrom and
  // plus-minus in Latin-1); a hex escape swallows hex digits that follow it, so neither may stand
  // directly before a digit or a letter A to F.
  static const char* const kFormats[4] = {
      " wvl1=%.0f\xC5, AttnUV=%.4f\xB1%.4f, AsUV=%.3f\xB1%.3f, PsiUV=%.3f\xB1%.3f, "
      "DelUV=%.3f\xB1%.3f, <I>=%.2f, <R>=%.1f, ",
      " wvl2=%.0f\xC5, AttnIR=%.4f\xB1%.4f, AsIR=%.3f\xB1%.3f, PsiIR=%.3f\xB1%.3f, "
      "DelIR=%.3f\xB1%.3f, <I>=%.3f, <R>=%.1f, ",
      " wvl3=%.0f\xC5, AttnVUV=%.4f\xB1%.4f, AsVUV=%.3f\xB1%.3f, PsiVUV=%.3f\xB1%.3f, "
      "DelVUV=%.3f\xB1%.3f, <I>=%.3f, <R>=%.1f, ",
      " wvl4=%.0f\xC5, AttnExIR=%.4f\xB1%.4f, AsExIR=%.3f\xB1%.3f, PsiExIR=%.3f\xB1%.3f, "
      "DelExIR=%.3f\xB1%.3f, <I>=%.3f, <R>=%.1f, "};
  const PSG_Class& g = r.g;
  const std::size_t d = static_cast<std::size_t>(k);
  return StrPrintf(kFormats[k], wvl, g.Equalisation.Attn[d], g.Equalisation.AttnErr[d],
                   g.Analyzer.As[d], g.Analyzer.AsErr[d], g.Sample.SlotPsi[k],
                   g.Sample.SlotPsiErr[k], g.Sample.SlotDelta[k], g.Sample.SlotDeltaErr[k],
                   r.meanDc[k], r.meanRevs[k]);
}

// The log line of one range.
std::string CalSysLogRange(const CalSysRun& r, int k, double wvl, const char* head) {
  // Fifteen values, again in one order for all ranges. Ps belongs to the polarizer and not to a
  // range, so it is repeated unchanged in every range's line of a run.
  static const char* const kFormats[4] = {
      "%sWvl1=%.1f  Ps=%.4f\xB1%.4f  Attn=%.4f\xB1%.4f  As=%.3f\xB1%.3f  Psi=%.3f\xB1%.3f  "
      "Del=%.3f\xB1%.3f  <I>=%.3f,  MSE=%.3g (%.3g)",
      "%sWvl2=%.1f  Ps=%.4f\xB1%.4f  IrAttn=%.4f\xB1%.4f  IrAs=%.3f\xB1%.3f  IrPsi=%.3f\xB1%.3f  "
      "IrDel=%.3f\xB1%.3f  <I>=%.3f  MSE=%.3g (%.3g)",
      "%sWvl3=%.1f  Ps=%.4f\xB1%.4f  VuvAttn=%.4f\xB1%.4f  VuvAs=%.3f\xB1%.3f  "
      "VuvPsi=%.3f\xB1%.3f  VuvDel=%.3f\xB1%.3f  <I>=%.3f  MSE=%.3g (%.3g)",
      "%sWvl4=%.1f  Ps=%.4f\xB1%.4f  ExIrAttn=%.4f\xB1%.4f  ExIrAs=%.3f\xB1%.3f  "
      "ExIrPsi=%.3f\xB1%.3f  ExIrDel=%.3f\xB1%.3f  <I>=%.3f  MSE=%.3g (%.3g)"};
  const PSG_Class& g = r.g;
  const std::size_t d = static_cast<std::size_t>(k);
  return StrPrintf(kFormats[k], head, wvl, g.Polarizer.ps, g.Polarizer.PsErr,
                   g.Equalisation.Attn[d], g.Equalisation.AttnErr[d], g.Analyzer.As[d],
                   g.Analyzer.AsErr[d], g.Sample.SlotPsi[k], g.Sample.SlotPsiErr[k],
                   g.Sample.SlotDelta[k], g.Sample.SlotDeltaErr[k], r.meanDc[k], r.mse,
                   r.chiFull * 1000);
}

// The rotating-compensator generator's tweak tables that "rcaesystemcal"
// filled in memory: written once the calibration is accepted, else put back
// as the run found them (a failed, cancelled or lost run keeps the file and
// the tables the model reads as they were).
void CalSysTweakTablesSettle(PSG_Class& g, bool accepted) {
  // The cast gives null for any other kind of generator, which has no such tables to settle.
  auto* rcae = dynamic_cast<PSGRCAE_Class*>(&g);
  if (rcae == nullptr) return;
  if (accepted)
    rcae->RcaeSystemCalTablesKeep();
  else
    rcae->RcaeSystemCalTablesRestore();
}

// Where the calibration graph draws each point: its polarizer, or its place
// in the list for the retarder's types, a pattern drawn by point index and
// "unwrapgraph=".
void CalSysGraphAbscissae(CalSysRun& r) {
  PSG_Class& g = r.g;
  const int t = r.type;
  int unwrap = 0;
  if (CalSysRemote()) DDE_GetInt(unwrap, "unwrapgraph=");
  const bool byIndex = t == 8 || t == 9 || t == 11 || t == 13 || t == 15 || t == 18 ||
                       (t >= 40 && t <= 43) || unwrap != 0 || r.pattern.byIndex;
  // The count is cut to the array's size before the loop. The working points and the backup list
  // get the same rule, so a refit that copies one into the other does not change what is drawn.
  auto set = [byIndex](CalPointArray& points, int n) {
    n = std::min(n, static_cast<int>(points.Size()));
    for (int i = 0; i < n; ++i) {
      CalPoint& p = points[static_cast<std::size_t>(i)];
      // By index the eighth point is drawn at 7; otherwise a point measured with the polarizer at
      // 45 is drawn at 45.
      p.GraphAbscissa = byIndex ? i : p.pol;
    }
  };
  set(g.CalPoints, g.PointCount);
  set(g.SavedCalPoints, g.SavedCount);
}

// The calibration data in the graph, once the hardware action has ended
// (the graph does not read the generator's points while one runs).
void CalSysGraphShow() {
  GraphSetData(kGraphCalibration, 1);
  GraphRepaint();
  ports::Shell().ActivateWindow(2);
}

// The result stage: files, acceptance, keeping, log lines and reply.
void CalSysResults(CalSysRun& r) {
  // The order matters. Data files and the table are written before the verdict, so that a rejected
  // calibration still leaves its data; saving constants and building the reply follow it, since
  // both depend on it.
  PSG_Class& g = r.g;
  CalSysGraphAbscissae(r);
  Mono_Class* m = CurMono;
  const int type = r.type;
  // Gives 0 when there is no monochromator, so the lines below can be written all the same.
  auto calWvl = [m](int k) { return m != nullptr ? m->CalWvls[k] : 0.0; };
  // The result lines name the wavelength each range was measured at; a
  // refit has no pattern and takes the monochromator's.
  auto sweptWvl = [&r, &calWvl](int k) {
    return r.pattern.calWvl[k] > 0 ? r.pattern.calWvl[k] : calWvl(k);
  };
  // The ar_cal.log and "savefile=" files are appended to, while cal_last.txt is written anew and
  // so holds the latest run only.
  if (type == 11 || type == 13 || type == 18)
    CalDataFile_Write(g, platform::ProgramFolder() + "ar_cal.log", "at");
  if (DL_Calib.load() > 0) CalDataFile_Write(g, platform::ProgramFolder() + "cal_last.txt", "wt");
  if (!r.savefile.empty()) CalDataFile_Write(g, r.savefile, "at");
  if (g.calTableLog != 0) CalTableLogOf(g, "");
  CalibOk = 0;
  bool arPoor = false;
  // Type 0 is the coarse calibration. Even a successful one leaves SystemNotCalibrated at 1; only
  // this branch can clear it.
  if (type != 0) {
    SystemNotCalibrated = 1;
    // No range counts as calibrated while the checks run; the measured ranges are entered once
    // they have passed.
    if (m != nullptr) m->CalList = 0;
    int psFailed = 0, mseFailed = 0;
    CalibCheckPsMseFine(g, r.mse, &psFailed, &mseFailed);
    int asFailed = -1;
    // Finds the first measured range whose As error is above 0.1. The test is written as "not at
    // most 0.1" so that a NaN error fails too; "greater than 0.1" would let it through.
    for (int k = 0; k < 4 && asFailed < 0; ++k)
      if ((r.accMask & (1 << k)) != 0 && !(g.Analyzer.AsErr[static_cast<std::size_t>(k)] <= 0.1))
        asFailed = k;
    const int arFailed = CalibCheckARAll(g);
    const char* tail =
        " is too large (check the Log File for details).  Repeat the Coarse and Fine Calibration "
        "procedures on a thin SiO2/Si standard sample.";
    // Built by appending: GCC 12 misreads a temporary string's concatenation
    // here as a copy past its end (-Warray-bounds) in the optimised build.
    std::string message;
    // One failure is named, the first in the order Ps, MSE, As, retarder, even when several checks
    // failed.
    if (psFailed != 0) {
      message.append("The error bar on the Calibration Parameter Ps");
    } else if (mseFailed != 0) {
      message.append("The Calibration MSE");
    } else if (asFailed >= 0) {
      static const char* const kAs[4] = {"AsUV", "AsIR", "AsVUV", "AsExIR"};
      message.append("The error bar on the Calibration Parameter ").append(kAs[asFailed]);
    } else if (arFailed != 0) {
      message.append("The error bar on an Veltrin Calibration Parameter");
    }
    if (!message.empty()) message.append(tail);
    if (!message.empty()) {
      ShowErrorBoxLoggedS(message);
    } else {
      SystemNotCalibrated = 0;
      if (m != nullptr) m->CalList = r.accMask;
      CalibOk = 1;
      HardInitRampCntCalib = HardInitRampCnt.load();
      const bool arType =
          type == 8 || type == 9 || type == 11 || type == 13 || type == 15 || type == 18;
      if (g.comppresent != 0 && arType) {
        // 0 means the retarder model may be saved. Otherwise bits 1 and 4 are tested before bit 2:
        // a code of 6 reports the offsets, because 6 & 5 is 4, and a code of 2 reports K.
        const int code = CalibARCode(g);
        if (code == 0) {
          Calib_SaveARModel(g);
        } else {
          // Takes back the acceptance given a few lines above, so that the constants are not saved
          // below; arPoor carries the reason on to the remote reply.
          CalibOk = 0;
          SystemNotCalibrated = 1;
          arPoor = true;
          ShowErrorBoxLoggedS(
              (code & 5) != 0
                  ? "The uncertainties in the retarder positioning offsets are too large.  "
                    "Perform Coarse and Fine Calibration procedures on a thin SiO2/Si standard "
                    "sample."
              : (code & 2) != 0
                  ? "The uncertainty in the retarder K value is too large.  Perform Coarse "
                    "and Fine Calibration procedures on a thin SiO2/Si standard sample."
                  : "Retarder system calibration failed.  Perform Coarse and Fine "
                    "Calibration procedures on a thin SiO2/Si standard sample.");
        }
      }
      // Asked again because the retarder check may just have cleared it.
      if (CalibOk.load() != 0) {
        // After a fine calibration the polarizer's home is passed on in a remote run only; a
        // successful coarse one does it for a local user as well.
        if (CalSysRemote()) Calib_PolHomeChange(g, type);
        Calib_SaveDet0J(g);
        Calib_SavePolCalibration(g);
        Calib_SaveAROffsets(g);
        Calib_SaveWinEffects(g);
        ShowInfoBox("\nCalibration completed\n");
      }
    }
  } else {
    int psFailed = 0, mseFailed = 0;
    if (CalibCheckPsMse(g, r.mse, &psFailed, &mseFailed) != 0) {
      ShowErrorBox("Coarse Calibration was not successful.");
    } else {
      Calib_CompHomeChange(g, type);
      Calib_PolHomeChange(g, type);
      LogMessage(
          "Calib: Coarse Calibration was successful.  A Fine Calibration must be performed "
          "before ellipsometric data acquisition.");
    }
    SystemNotCalibrated = 1;
  }
  if (!CalSysLinkLost()) {
    // Parks the polarizer 30 degrees from the Ps now in force. Types 11, 13 and 15 leave the
    // retarder at its last tilt.
    g.PolMoveTo(g.Polarizer.ps + 30);
    if (type != 11 && type != 13 && type != 15) g.ARMoveDefault();
  }
  // Only a good fine calibration's constants are kept for the next start.
  if (CalibOk.load() != 0 || type == 0) SaveCal();
  Calib_LogWinEffects(g);
  Calib_LogKDiv(g, type);

  const bool eadd = CalSysRemote() && DDE_GetFlag("eadd", 0) != 0;
  for (int k = 0; k < 4; ++k) {
    if ((r.accMask & (1 << k)) == 0) continue;
    LogMessageS(CalSysLogRange(r, k, sweptWvl(k), type != 0 ? "Calib: " : "Coarse Calib: "));
    // A coarse run logs its first measured range only and writes no equalisation entry, as the
    // loop ends here.
    if (type == 0) {
      Calib_LogCoarse(g, r.mse, r.chiFull);
      break;
    }
    // Equalisation entries are added only for an accepted calibration, and only when "eadd" asks
    // for them.
    if (CalibOk.load() == 0 || !eadd) continue;
    // The equalisation entry of the range: the change against the values
    // held before, the old As first brought within 180 degrees of the new.
    const std::size_t d = static_cast<std::size_t>(k);
    const double as = g.Analyzer.As[d], attn = g.Equalisation.Attn[d];
    // As repeats every 180 degrees, so a plain difference could be a whole turn off. With a new As
    // of 5 and an old one of 186, 5 + 180 <= 186 holds, old becomes 6 and the entry gets -1
    // instead of -181.
    double old = r.asBackup[k];
    while (as + 180 <= old) old -= 180;
    while (as - 180 >= old) old += 180;
    g.EqAdd(k, calWvl(k), attn - r.attnBackup[k], as - old);
    static const char* const kSuffix[4] = {"", "IR", "VUV", "ExIR"};
    // The differences are enlarged for reading, Attn by 1000 and As by 100: an Attn change of
    // 0.0021 is logged as 2.100.
    LogMessageS(
        StrPrintf("Calib: eadd%d %.1f,   AttnEq%s=%.3f (%.4f - %.4f),   AsEq%s=%.3f (%.3f - %.3f)",
                  k, calWvl(k), kSuffix[k], (attn - r.attnBackup[k]) * 1000, attn, r.attnBackup[k],
                  kSuffix[k], (as - old) * 100, as, old));
  }
  if (type != 0) {
    int poor = 0;
    Calib_LogARResult(g, type, CalibOk.load(), r.mse, r.chiFull, &poor);
    // The log step can add its own poor verdict but cannot clear one reached earlier.
    arPoor = arPoor || poor != 0;
  }
  // A local run is finished here; the reply, the offset and parameter logs and the sample-data
  // passes below are for remote calls.
  if (!CalSysRemote()) return;
  // An error text stays at the front with the figures on the next line. Anything else the reply
  // held is replaced, either by the retarder error or by nothing.
  if (DDE_Return.rfind("E", 0) == 0)
    DDE_Return += "\n";
  else if (arPoor)
    DDE_Return = "Error: Veltrin calibration not good enough to save current results.\n";
  else
    DDE_Return.clear();
  DDE_Return += StrPrintf("MSE=%.3f (%.3f), Ps=%.4f\xB1%.4f,", r.mse, r.chiFull * 1000,
                          g.Polarizer.ps, g.Polarizer.PsErr);
  for (int k = 0; k < 4; ++k)
    if ((r.accMask & (1 << k)) != 0) DDE_Return += CalSysReplyRange(r, k, sweptWvl(k));
  Calib_LogAROffsets(g);
  Calib_LogXeqWapMapJ(g, r.accMask);
  // The calibration points as sample data, when asked for.
  int simyd = 0, expappend = 0;
  // "simyd=" starts the zone passes only when it is exactly 1. Any "expappend=" other than 0 makes
  // them record their results and also starts SimToExp.
  DDE_GetInt(simyd, "simyd=");
  DDE_GetInt(expappend, "expappend=");
  if (simyd == 1) {
    const SimYDResults y = simYD(g, expappend);
    const double wvl = g.SavedCount > 0 ? g.SavedCalPoints[0].wvl : 0;
    LogMessageS(
        StrPrintf("Calib: Yzone=%.3f\xB1%.3f, Dzone=%.3f\xB1%.3f, Yminus=%.3f\xB1%.3f, "
                  "Dminus=%.3f\xB1%.3f, Yplus=%.3f\xB1%.3f, Dplus=%.3f\xB1%.3f, YDwvl=%.1f",
                  y.zone[0], y.zone[1], y.zone[2], y.zone[3], y.minus[0], y.minus[1], y.minus[2],
                  y.minus[3], y.plus[0], y.plus[1], y.plus[2], y.plus[3], wvl));
    DDE_Return += StrPrintf(", YDwvl=%.1f, Yzone=%.3f\xB1%.3f, Dzone=%.3f\xB1%.3f", wvl, y.zone[0],
                            y.zone[1], y.zone[2], y.zone[3]);
    DDE_Return += StrPrintf(", Yminus=%.3f\xB1%.3f, Dminus=%.3f\xB1%.3f", y.minus[0], y.minus[1],
                            y.minus[2], y.minus[3]);
    DDE_Return += StrPrintf(", Yplus=%.3f\xB1%.3f, Dplus=%.3f\xB1%.3f", y.plus[0], y.plus[1],
                            y.plus[2], y.plus[3]);
  }
  // Comes after simYD because both write the comment of data set 0: with simyd not 0, SimToExp's
  // comment explains the theta codes of both, and it has to be the one that remains.
  if (expappend != 0) SimToExp(g, CalSettings.pts, CalSettings.span, simyd);
  Calib_LogARParams(g, type);
}

}  // namespace

void CalConfigRead() {
  // Set before reading because the seventh number is optional. The fallback text has six: fine 30
  // revolutions, 60 points and 60 degrees, coarse 5, 100 and 180, which leaves settles at 2.
  CalSettings.settles = 2;
  const std::string text = HardwareCnfGet("Hardware", "CalConfig", "30 60 60 5 100 180");
  CalSettingsRec& s = CalSettings;
  // sscanf stops at the first number it cannot read, and the settings from there on keep the
  // values they had.
  std::sscanf(text.c_str(), " %d %d %lf %d %d %lf %d", &s.fineRevs, &s.finePts, &s.fineSpan,
              &s.coarseRevs, &s.coarsePts, &s.coarseSpan, &s.settles);
}

// Builds the settings in layers: the configuration's coarse or fine set, then the options of the
// running command, then the lower and upper limits. The angle is not in the configuration, so
// without an option it stays as the last call or the dialog left it.
void CalSettingsFromOptions(int type) {
  CalSettingsRec& s = CalSettings;
  CalConfigRead();
  if (type == 0) {
    s.revs = s.coarseRevs, s.pts = s.coarsePts, s.span = s.coarseSpan;
  } else {
    s.revs = s.fineRevs, s.pts = s.finePts, s.span = s.fineSpan;
  }
  DDE_GetDouble(s.angle, "aoi=");
  // Read second, so "ang=" wins when both keys are given.
  DDE_GetDouble(s.angle, "ang=");
  int revs = 0;
  // A "revs=" of 0 or less is ignored and the configured count stays; the next line turns a
  // configured count below 1 into 5.
  if (DDE_GetInt(revs, "revs=") && revs > 0) s.revs = revs;
  if (s.revs < 1) s.revs = 5;
  DDE_GetInt(s.settles, "kills=");
  DDE_GetInt(s.pts, "pts=");
  s.pts = std::max(s.pts, 5);
  DDE_GetDouble(s.span, "span=");
  // A span of -90 becomes 5 here, as the larger of -90 and 5.
  s.span = std::max(s.span, 5.0);
  if (CurMono != nullptr) {
    const char* keys[4] = {"wvl1=", "wvl2=", "wvl3=", "wvl4="};
    for (int k = 0; k < 4; ++k) {
      double w = 0;
      // Wavelengths are in angstroms and held to 1000..100000, so "wvl1=500" becomes 1000. The
      // value is written into the monochromator's own list and stays there after this call.
      if (DDE_GetDouble(w, keys[k])) CurMono->CalWvls[k] = std::clamp(w, 1000.0, 100000.0);
    }
  }
  int level = DL_Calib.load();
  if (DDE_GetInt(level, "dl_calib=")) DL_Calib = level;
  // The least span holds for the signed value, before its size is taken.
  s.span = std::fabs(s.span);
  // Only a coarse span is cut to half a turn; a fine one has no upper limit here.
  if (type == 0 && s.span > 180) s.span = 180;
}

// Answers the first key whose value is not a number, or null when all given ones can be read. The
// answer points at a literal in the key table, so the caller need not copy or free it.
const char* CalOptionBadNumber() {
  if (!CalSysRemote()) return nullptr;
  for (const char* key : kCalSysNumberKeys) {
    std::string value;
    if (DDE_HasKey(key) && DDE_GetStdString(value, key) && !CalSysIsNumber(value)) return key;
    // Catches a key with nothing behind it, also when DDE_GetStdString answered false and the test
    // above was passed over.
    if (DDE_HasKey(key) && value.empty()) return key;
  }
  return nullptr;
}

// Works out the window level and mode, first from the attachments and then from the remote
// options, and leaves the choice in the generator's fields. It may ask the user a question, so it
// can block a local run.
void CalWindowOptions(PSG_Class& g) {
  const bool remote = CalSysRemote();
  int level = AttachEffectsActive() != 0 ? 1 : 0;
  int mode = AttachWinFitMode();
  // The delta-offset fitting level lasts one call.
  g.fitdeloffsets = 0;
  if (remote) {
    DDE_GetInt(level, "fitwindows=");
    // Read after "fitwindows=" into the same variable, so "havewindows=" wins when both are given.
    DDE_GetInt(level, "havewindows=");
  }
  // Levels above 100 are held to 102..116: 101 becomes 102 and 130 becomes 116, while 100 itself
  // is left alone.
  if (level > 100) level = std::clamp(level, 102, 116);
  if (remote) DDE_GetInt(g.fitdeloffsets, "fitdeloffsets=");
  // Clears the units digit, which holds the question, and keeps the tens digit, which holds the
  // windows: 21 becomes 20. "winfitmode=" is read afterwards and can set both digits again.
  if (level > 100) mode = mode / 10 * 10;
  if (remote) DDE_GetInt(mode, "winfitmode=");
  g.level = g.havewindows = level;
  g.winfitmode = mode;
  g.calcwindows = 0;
  g.something = g.win1 = g.win2 = 0;
  if (level != 0) {
    g.calcwindows = 3;
    constexpr const char* kTitle = "DRUX Calibration";
    bool recalibrate = true;
    // The units digit decides about recalibrating. 1 suggests it and a remote call accepts
    // unasked; 2 offers it and a remote call declines; 3 rules it out; any other digit
    // recalibrates without asking. A remote call never reaches a message box, where nobody might
    // answer.
    switch (mode % 10) {
      case 1:
        recalibrate =
            remote ||
            platform::MessageBox(nullptr,
                                 "Recalibrating windows is suggested.\n\nDo "
                                 "you want to recalibrate the windows?",
                                 kTitle, platform::kMbYesNo | platform::kMbIconQuestion) == IDYES;
        break;
      case 2:
        recalibrate =
            !remote && platform::MessageBox(nullptr,
                                            "Recalibrating windows is optional.\n\nDo "
                                            "you want to recalibrate the windows?",
                                            kTitle,
                                            platform::kMbYesNo | platform::kMbIconQuestion |
                                                platform::kMbDefButton2) == IDYES;
        break;
      case 3: recalibrate = false; break;
      default: break;
    }
    if (recalibrate) {
      // The tens digit picks the windows: 1 the first, 2 the second, anything else both. Mode 21
      // gives which = 2, so win1 is 0 and win2 is 1.
      const int which = (mode / 10) % 10;
      g.win1 = which != 2 ? 1 : 0;
      g.win2 = which != 1 ? 1 : 0;
    }
    // A multi-wavelength window level always recalibrates, with the windows
    // the question left.
    g.something = recalibrate || level >= 100 ? 1 : 0;
  }
  // At level 0 the block above is skipped, and this stays 0 along with win1 and win2.
  g.fitwindows = g.something;
  // Only modes still at 0 are raised to 2; one that was already chosen is kept.
  if (level > 100 || g.fitdeloffsets > 100)
    for (int* m : {&g.WinEffects.offsetMode, &g.WinEffects.winEffectsMode, &g.WinEffects.rmode})
      if (*m == 0) *m = 2;
}

// Ends in one of three ways: an early return before the hardware action begins, a measured run
// that passes through the result stage, or a broken-off run whose starting constants are put back.
void CalSystemRun(PSG_Class& g, int type, int detMask) {
  CalSysRun r(g);
  r.type = type;
  Mono_Class* m = CurMono;
  if (!CalSysSavefile(r)) return;
  CalSettingsRec& s = CalSettings;
  r.settles = s.settles;
  if (CalSysRemote()) {
    DDE_GetDouble(r.targetn, "targetn=");
    // targetf is the ratio of the most revolutions allowed to the normal number: 30 revolutions
    // with "revsmax=300" give 10. Without the option, or with one not above revs, it stays 25.
    // "targetf=" is read last and overrides both.
    int revsmax = 25 * s.revs;
    if (DDE_GetInt(revsmax, "revsmax=") && revsmax > s.revs)
      r.targetf = std::max(1.0, static_cast<double>(revsmax) / s.revs);
    DDE_GetDouble(r.targetf, "targetf=");
  }
  std::sscanf(HardwareCnfGet("Retarder", "CalMinIntensity", "0.01").c_str(), " %lf",
              &r.minIntensity);
  int tableLog = 0;
  std::sscanf(HardwareCnfGet("Hardware", "CalCLog", "").c_str(), " %d", &tableLog);
  if (CalSysRemote()) DDE_GetInt(tableLog, "clog=");
  g.calTableLog = tableLog;
  // Both copies change together, since r.type steers the fits and the results while type goes into
  // the pattern.
  if (type == 11 && g.comppresent == 0) r.type = type = 1;

  // The constants as they were: a run that ends early gives them back.
  const PSG_Class::CalConstants start = g.CalConstantsTake();
  for (int k = 0; k < 4; ++k) {
    r.asBackup[k] = g.Analyzer.As[static_cast<std::size_t>(k)];
    r.attnBackup[k] = g.Equalisation.Attn[static_cast<std::size_t>(k)];
  }
  const double startAzoff = g.azoff, startEloff = g.eloff;

  CalPatternInput in;
  in.type = type;
  in.revs = s.revs, in.pts = s.pts, in.span = s.span, in.angle = s.angle;
  in.detMask = detMask;
  if (m != nullptr) std::copy(m->CalWvls, m->CalWvls + 4, in.calWvl);
  in.comppresent = g.comppresent;
  std::sscanf(HardwareCnfGet("Retarder", "CalARPattern", "0 45 1 .2 0").c_str(),
              " %d %lf %d %lf %d", &in.arKind, &in.arRetardance, &in.arCount, &in.arStep,
              &in.arMode);
  double resFactor = 1.0;
  std::sscanf(HardwareCnfGet("Retarder", "CalARResFactor", "").c_str(), " %lf", &resFactor);
  in.arResFactor = std::clamp(resFactor, 0.05, 2.0);
  if (CalSysRemote()) {
    DDE_GetInt(in.arMode, "armode=");
    DDE_GetDouble(in.arResFactor, "arresfactor=");
    for (const char* w : {"fitarg01", "fitarg02", "fitarg03", "fitarg04"})
      in.fitArG0 = in.fitArG0 || DDE_GetFlag(w, 0) != 0;
    DDE_GetDouble(in.wvl3, "wvl3=");
    DDE_GetDouble(in.wvl4, "wvl4=");
    DDE_GetInt(in.revs2, "revs2=");
    DDE_GetInt(in.revs3, "revs3=");
    DDE_GetInt(in.revs4, "revs4=");
    in.sthru = CalSysWord("sthru");
  }
  // Must come before the next line, which hands the level chosen here to the pattern.
  CalWindowOptions(g);
  in.level = g.level;
  in.maxAbs = g.MaxPoints;
  in.offline = SimulatorMode.load() != 0;
  in.tilt = [&g](double wvl, double ret) { return g.ARTiltForRetardance(wvl, ret, 0); };
  // Finds the range that is present and has its calibration wavelength within 0.1 of the one asked
  // for. The lowest such range wins, and 0 is answered when none fits.
  in.rangeOf = [m](double wvl) {
    if (m == nullptr) return 0;
    for (int k = 0; k < 4; ++k)
      if ((m->HaveList & (1 << k)) != 0 && std::fabs(m->CalWvls[k] - wvl) < 0.1) return k;
    return 0;
  };
  r.pattern = CalPatternBuild(in);
  // The builder can answer with another type than the one asked for, and the rest of the run goes
  // by its answer.
  r.type = type = r.pattern.type;
  if (r.pattern.points.empty()) {
    ShowErrorBox("No detector range to calibrate");
    return;
  }

  // Declared outside the block that holds the hardware action, because the graph is shown only
  // after that block has ended the action.
  bool measured = false;
  {
    HardwareAction action(type == 18                                ? "Retarder Calibration"
                          : (type == 1 || type == 11 || type == 13) ? "Fine Calibration"
                                                                    : "Coarse Calibration",
                          1, 0);
    HardwareStatusText("Preparing system for calibration ...                  ");
    // Every run fits its sample slots from the same start, whatever an
    // earlier run left in them; type 18's straight-through slot 2 starts as
    // no sample.
    for (int k = 0; k < kPsgSlots; ++k)
      g.Sample.SlotPsi[k] = 30, g.Sample.SlotDelta[k] = 90, g.Sample.SlotDepol[k] = 0;
    if (r.pattern.slot2Straight) g.Sample.SlotPsi[2] = 45, g.Sample.SlotDelta[2] = 0;
    LogMessage("");
    LogMessageS(StrPrintf("Calib: rvs=%d, pts=%d, span=%.1f, aoi=%.3f, t=%d, d=%d", s.revs,
                          r.pattern.pts, s.span, s.angle, type, detMask));
    // With "nohome" neither the retarder nor the polarizer is homed below.
    const bool homeAll = CalSysWord("nohome");
    bool ready = !CalSysReplyIsError();
    // A homing step answers 0 for failure. That clears ready, so after a failed retarder the
    // polarizer is not homed and nothing is measured.
    if (ready && g.comppresent != 0 && !homeAll && !CalSysWord("nocomphome")) {
      HardwareStatusText("Homing Veltrin ...");
      if (g.CompHome() == 0) ready = false;
    }
    // The polarizer also keeps its position when "psfixed" is given.
    if (ready && !homeAll && !CalSysWord("nopolhome") && !CalSysWord("psfixed")) {
      HardwareStatusText("Homing Polarizer ...");
      if (g.PolHomeDo() == 0) ready = false;
    }
    if (!ready) SystemNotCalibrated = 1;
    // CalSysMeasure narrows the list to one range at a time, so it is kept here and put back
    // whether or not the measuring succeeds.
    const int activeSaved = m != nullptr ? m->ActiveList : 0;
    if (ready) {
      // Room for every point before the first is measured, so that the
      // store never grows (and drops its backup count) during the run.
      const int count = static_cast<int>(r.pattern.points.size());
      if (static_cast<int>(g.CalPoints.Size()) < count + 2 &&
          g.PSGCalc_AllocStorage(count + 2, g.SetsPerPoint) != 0) {
        ShowErrorBox("The calibration point store cannot hold the pattern");
        ready = false;
      }
    }
    if (ready) {
      // Both counts start from 0 together, because CalSysMeasure adds to the backup list only
      // while SavedCount is behind PointCount.
      g.PointCount = 0;
      g.SavedCount = 0;
      g.dataStreamCheck = -1;
      g.calibrating = 1;
      measured = CalSysMeasure(r);
      g.calibrating = 0;
      if (m != nullptr) m->ActiveList = activeSaved;
    }
    if (measured) {
      // The windows and delta offsets against the sample model, once every
      // point is in.
      if (g.fitdeloffsets != 0) g.FCalMod(0);
      if (r.overload)
        LogMessage("Calib: Overload dectected and not cleared at one or more measurement points");
      CalSysResults(r);
      // Settled after the result stage, which decides CalibOk. A coarse run leaves that at 0, so
      // its tables are put back.
      CalSysTweakTablesSettle(g, CalibOk.load() != 0);
    } else {
      CalSysTweakTablesSettle(g, false);
      // Nothing half-fitted stays in use: the constants go back to where
      // they were; the measured points stay as the backup list.
      g.CalConstantsPut(start);
      g.azoff = startAzoff, g.eloff = startEloff;
      // Values cached during the run may come from the fitted constants that were just dropped, so
      // they have to be worked out again.
      g.CalcCacheClear();
      g.CacheSnap.forceRefresh = 1;
    }
  }
  if (measured) CalSysGraphShow();
}

void CalRefitRun(PSG_Class& g, int type) {
  CalSysRun r(g);
  // Refit types are the calibration types plus 400: 401 refits as type 1, and 419 as type 19.
  const int t = type - 400;
  r.type = t;
  LogMessageS(CalSysRemote() ? "hardcal(" + DDE_ArgsCase + ")" : std::string("hardcal"));
  if (!CalSysSavefile(r)) return;
  std::string text;
  if (CalSysWord("usebackup")) {
    // The list is also filled by a run that broke off, so its points can be refitted too.
    if (g.SavedCount <= 0) {
      ShowErrorBoxLogged("No backup data available");
      return;
    }
    if (static_cast<int>(g.CalPoints.Size()) < g.SavedCount + 2 &&
        g.PSGCalc_AllocStorage(g.SavedCount + 2, g.SetsPerPoint) != 0) {
      ShowErrorBox("The calibration point store cannot hold the backup points");
      return;
    }
    for (int i = 0; i < g.SavedCount; ++i)
      g.CalPoints[static_cast<std::size_t>(i)] = g.SavedCalPoints[static_cast<std::size_t>(i)];
    g.PointCount = g.SavedCount;
    text = StrPrintf("ReFitting existing cal data type %d...", t);
  } else {
    // The work file in the program folder serves unless a remote call names another with
    // "openfile=".
    std::string name = platform::ProgramFolder() + "calwork.cal", error;
    if (CalSysRemote() && DDE_HasKey("openfile=") && !CalClientFile("openfile=", &name, &error)) {
      ShowErrorBoxS(error);
      return;
    }
    // The reader leaves the points held before when the file is not whole.
    std::string readError;
    int count = 0;
    {
      // The reader may put its own error in the reply. It is taken out again here, so that the
      // message below can join it with the file name in a single error.
      const std::string replyBefore = DDE_Return;
      count = CalDataFile_Read(g, name, t, CalSettings.angle);
      if (count <= 0 && CalSysRemote()) {
        readError = DDE_Return;
        DDE_Return = replyBefore;
      }
    }
    if (count <= 0) {
      const std::string none = StrPrintf("No data found in <%s>", name.c_str());
      LogMessageS(none);
      // The first 7 characters, "Error: ", are cut off before the texts are joined. A reader text
      // that does not start that way is left out.
      ShowErrorBoxS(readError.rfind("Error: ", 0) == 0 ? readError.substr(7) + "\n" + none : none);
      return;
    }
    // Every fit takes its points from the backup list.
    g.SavedCount = std::min(count, static_cast<int>(g.SavedCalPoints.Size()));
    text = StrPrintf("ReFitting <%s> Data type %d...                                   ",
                     name.c_str(), t);
  }
  // Rebuilds from the stored points what CalSysMeasure gathers while measuring: the range mask and
  // the means.
  for (int i = 0; i < g.PointCount; ++i) {
    const CalPoint& p = g.CalPoints[static_cast<std::size_t>(i)];
    const int k = p.Detector;
    // The detector number indexes four-element arrays. A point outside 0 to 3 adds nothing to the
    // mask or the means but stays among the points.
    if (k < 0 || k > 3) continue;
    r.accMask |= 1 << k;
    // The means of the result lines, from the stored points.
    const int n = ++r.meanCount[k];
    r.meanDc[k] += (p.DcLevel - r.meanDc[k]) / n;
    r.meanRevs[k] += (p.revs - r.meanRevs[k]) / n;
  }
  for (int k = 0; k < 4; ++k) {
    r.asBackup[k] = g.Analyzer.As[static_cast<std::size_t>(k)];
    r.attnBackup[k] = g.Equalisation.Attn[static_cast<std::size_t>(k)];
  }
  // Reset here because a refit does not go through CalWindowOptions, which does it for a measured
  // run.
  g.fitdeloffsets = 0;
  if (CalSysRemote()) DDE_GetInt(g.fitdeloffsets, "fitdeloffsets=");
  // Lives to the end of the function unless ended by hand, which is why End is called before the
  // graph is shown.
  HardwareAction action(t == 0 ? "Coarse Calibration" : "Fine Calibration", 1, 0);
  LogMessageS(text);
  SystemNotCalibrated = 1;
  g.CalWindowsPrepare();
  HardwareStatusText(text);
  g.calibrating = 1;
  const CalRefitFigures fit = CalRefitFits(g, t);
  // The fits may answer with another type, and the result stage has to go by that one: 19 comes
  // back as 1 and is judged as a fine calibration.
  r.type = fit.type;
  r.mse = fit.mse;
  r.chiFull = fit.chiFull;
  g.calibrating = 0;
  CalSysResults(r);
  action.End();
  CalSysGraphShow();
}

// Runs the fits that belong to type 0, 1, 18 or 19 and hands back the type and figures to judge.
// Other types fit nothing, and the figures stay as they started.
CalRefitFigures CalRefitFits(PSG_Class& g, int t) {
  CalRefitFigures out;
  out.type = t;
  if (g.PointCount <= 0) return out;
  // The first point alone decides which detector and slot the single fits are given; the return
  // above makes sure that there is one.
  const int ndet = g.CalPoints[0].Detector, npsidel = g.CalPoints[0].Slot;
  // A driver that does not apply (the retarder's without a retarder)
  // answers -999 and leaves the figures of the fit before it.
  auto fitted = [&out, &g](double chi) {
    // -999 is a fixed code and not a computed value, so comparing it exactly is right.
    if (chi == -999) return;
    out.mse = chi;
    out.chiFull = g.sumWeighted;
  };
  if (t == 0 || t == 1) {
    // The polarizer, retarder and joint fits depend on one another's constants. The second round
    // lets the first two take up what the joint fit changed.
    for (int pass = 0; pass < 2; ++pass) {
      fitted(g.FCalV(t, ndet, npsidel));
      fitted(g.FCalComp(t, ndet, npsidel));
      fitted(g.FCalAll(t));
    }
  } else if (t == 18) {
    fitted(g.FCalV(t, ndet, npsidel));
    fitted(g.FCalComp(t, ndet, npsidel));
  } else if (t == 19) {
    LogMessage("type=419 rework");
    // There is no result handling for type 19, so it goes on as type 1 from here.
    out.type = 1;
    HardwareStatusText("Fitting Multi-Wavelength Calibration Data ...");
    fitted(g.FCalV_multiwvl(1));
    // CalSystemRun makes this call itself after measuring; among the refits only type 19 does.
    if (g.fitdeloffsets != 0) g.FCalMod(0);
  }
  return out;
}
