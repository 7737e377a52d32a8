/*
 * Turns the state of the ellipsometer and its retarder into text, for remote replies and for the
 * calibration log. The info texts show stored constants beside their values at the monochromator's
 * present wavelength. The table functions append a row of values and a matching header row in
 * parallel, which the log functions then join into one entry. The columns depend on the detectors
 * and slots the measured points used, so rows of different calibrations can differ in width.
 */
#include "hardware/calibration/cal_reports.h"

#include <cmath>
#include <new>

#include "core/log.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/calibration/cal_settings.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/rcae/psg_rcae.h"
#include "model/optics/window_effects.h"

namespace {

constexpr double kPsgReportDegToRad = 3.141592653589793238462643383279502884 / 180.0;

// Without a monochromator the wavelength is 0, which the texts below treat as unknown and answer
// with 0 for the terms they guard.
double CalReportWvl() { return CurMono != nullptr ? CurMono->MonoWvlGet() : 0.0; }

}  // namespace

// Replaces the caller's text rather than adding to it. The figures in brackets are the equalised
// values at the present wavelength, next to the stored ones.
void PsgInfoText(PSG_Class& g, std::string& text) {
  const double wvl = CalReportWvl();
  const PolarizerElement& pol = g.Polarizer;
  text = StrPrintf("\r\nPs=%.4f, grain=%d, offset=%d, map=%.3f, mbp=%.3f, wap=%.3f, wbp=%.3f\r\n",
                   pol.ps, g.PolGrain, g.PolGrainOffset, pol.mapa, pol.mapb, pol.wapa, pol.wapb);
  text +=
      StrPrintf("As[0]=%.4f(%.4f), Attn[0]=%.5f(%.5f), As[1]=%.4f(%.4f), Attn[1]=%.5f(%.5f)\r\n",
                g.Analyzer.As[0], g.EqAsAt(0, wvl), g.Equalisation.Attn[0], g.EqAttnAt(0, wvl),
                g.Analyzer.As[1], g.EqAsAt(1, wvl), g.Equalisation.Attn[1], g.EqAttnAt(1, wvl));
  // The pair of the near-IR range above its switch wavelength when that
  // detector is present, else the UV-VIS range's; kept per cent in the
  // response tables.
  const int range =
      CurMono != nullptr && (CurMono->HaveList & 2) != 0 && wvl > CurMono->DetSwitchIR ? 1 : 0;
  const double xc = 100.0 * g.DetResponse1At(range, wvl), xs = 100.0 * g.DetResponse2At(range, wvl);
  text += StrPrintf("wvl=%.1f, Xc=%.4f, Xs=%.4f, |X|=%.4f, di=%.4f, db=%.4f, div=%.4f", wvl, xc, xs,
                    std::sqrt(xc * xc + xs * xs), g.Sample.div, g.Sample.divb,
                    wvl == 0.0 ? 0.0 : g.BeamSpreadAt(wvl));
  std::string windows;
  WinEffectsStatusText(windows, g.WinEffects, wvl);
  text += windows;
}

void CompInfoText(const PSG_Class& psg, std::string& text) {
  const double wvl = CalReportWvl();
  const RetarderElement& r = psg.Retarder;
  // Angstrom to micrometre, the unit the retarder functions take here: 5000 becomes 0.5. The tests
  // for lambda above 0 below keep an unknown wavelength out of them.
  const double lambda = wvl * 0.0001;
  text = StrPrintf("\r\nxoff=%.4f, yoff=%.4f, grain=%d, xoffset=%d, yoffset=%d\r\n", r.azoff,
                   r.eloff, psg.arGrain, psg.arGrainOffset, psg.arGrainOffset);
  text += StrPrintf("wvl=%.1f, K=%.3f, K1=%.3f, K2=%.3f, @wvl=%.3f\r\n", wvl, r.K + 2000.0, r.K1,
                    r.K2, lambda > 0 ? r.RetarderThicknessAt(lambda, 0) : 0.0);
  text += StrPrintf("wax=%.4f, wbx=%.4f, way=%.4f, wby=%.4f, g1=%.4f, g3=%.4f, g0=%.4f\r\n", r.wax,
                    r.wbx, r.way, r.wby, r.g1, r.g3, r.g0);
  // The second dispersion input (the pole) selects the input model 2.
  const double disp2z = r.Scale.pole;
  const int inputModel = disp2z != 0.0 ? 2 : 1;
  // One dispersion factor serves both d terms in the line below; without a wavelength it is 0 and
  // so are the two products.
  const double scale = lambda > 0 ? RetardanceScale(r.Scale, lambda) : 0.0;
  text +=
      StrPrintf("m=%d, d=%.4f,%.4f, w=%.4f,%.4f, 2z=%.4f(%.4f), @wvl d,w=%.6f, %.6f, 3x=%.4f\r\n",
                inputModel, r.d[0], r.d[1], r.w[0], r.w[1], disp2z, std::sqrt(std::fabs(disp2z)),
                r.d[0] * scale, r.d[1] * scale, psg.arPole3x);
  // The bracketed values are the s terms read as hundredths of a degree and turned into radians:
  // 50 is 0.5 degrees, or 0.008727.
  text += StrPrintf("s1=%.4f, s2=%.4f, s3=%.4f, (%.6f,%.6f,%.6f), sr=%.4f,%.4f\r\n", r.s1, r.s2,
                    r.s3, r.s1 * kPsgReportDegToRad * 0.01, r.s2 * kPsgReportDegToRad * 0.01,
                    r.s3 * kPsgReportDegToRad * 0.01, r.sr[0], r.sr[1]);
  text += StrPrintf("mode=%d, bpatt=%d(=1?), inpmodel=%d(=1?)\r\n", r.calcmode, psg.beampattern,
                    inputModel);
  text +=
      StrPrintf("ARoff=%.3f,%.3f, %.3f,%.3f, %.3f,%.3f, %.3f,%.3f\r\n", r.AzOffByGrating[0],
                r.ElOffByGrating[0], r.AzOffByGrating[1], r.ElOffByGrating[1], r.AzOffByGrating[2],
                r.ElOffByGrating[2], r.AzOffByGrating[3], r.ElOffByGrating[3]);
  auto four = [&text](const char* name, const double* v) {
    text += StrPrintf("%s=%.3f, %.3f, %.3f, %.3f\r\n", name, v[0], v[1], v[2], v[3]);
  };
  four("ar_g0_2", r.ar_g0_2);
  four("K_2", r.K_2);
  four("ar_win_2", r.ar_win_2);
  four("ar_del_2", r.ar_del_2);
}

// Appends to both strings and clears neither, so the callers can chain further columns. Each block
// adds its values and its titles in the same order and under the same condition; a change to one
// side alone shifts the columns that follow.
void CalTableColumns(const PSG_Class& psg, std::string& values, std::string& header) {
  values += StrPrintf("\t%.6f \t%d \t%d \t%.1f", psg.merit, CalSettings.revs, CalSettings.pts,
                      CalSettings.span);
  header += "\tMSE \trevs \tpts \tspan";
  values += StrPrintf("\t%.6f \t%.6f", psg.Polarizer.ps, psg.Polarizer.PsErr);
  header += "\tPs \tdPs";
  if (psg.comppresent != 0) {
    values += StrPrintf("\t%.6f \t%.6f\t%.6f \t%.6f", psg.Retarder.azoff, psg.calErr.AzOff,
                        psg.Retarder.eloff, psg.calErr.ElOff);
    header += "\tAzoff \tdAzoff\tEloff \tdEloff";
  }
  int detUsed[kPsgDetectors] = {}, slotUsed[kPsgSlots] = {};
  double slotWvl[kPsgSlots], slotAng[kPsgSlots];
  // Placeholders that never reach the table: a slot is printed only when a point used it, and that
  // point has then set both.
  for (int s = 0; s < kPsgSlots; ++s) slotWvl[s] = 999, slotAng[s] = -999;
  for (int i = 0; i < psg.PointCount; ++i) {
    const CalPoint& p = psg.CalPoints[static_cast<std::size_t>(i)];
    if (p.Detector >= 0 && p.Detector < kPsgDetectors) detUsed[p.Detector] = 1;
    if (p.Slot >= 0 && p.Slot < kPsgSlots) {
      slotUsed[p.Slot] = 1;
      // Later points overwrite earlier ones, so a slot measured at several settings shows the
      // wavelength and angle of its last point.
      slotWvl[p.Slot] = p.wvl;
      slotAng[p.Slot] = p.ang;
    }
  }
  for (int d = 0; d < kPsgDetectors; ++d) {
    // Only detectors that measured a point get columns, and the number in the title tells which
    // one it is.
    if (detUsed[d] == 0) continue;
    const std::size_t k = static_cast<std::size_t>(d);
    values += StrPrintf("\t%.6f \t%.6f \t%.6f \t%.6f", psg.Analyzer.As[k], psg.Analyzer.AsErr[k],
                        psg.Equalisation.Attn[k], psg.Equalisation.AttnErr[k]);
    header += StrPrintf("\tAs%d \tdAs%d \tAttn%d \tdAttn%d", d, d, d, d);
  }
  const SampleElement& e = psg.Sample;
  for (int s = 0; s < kPsgSlots; ++s) {
    if (slotUsed[s] == 0) continue;
    values += StrPrintf("\t%.1f \t%.2f \t%.6f \t%.6f \t%.6f \t%.6f \t%.3f \t%.3f", slotWvl[s],
                        slotAng[s], e.SlotPsi[s], e.SlotDelta[s], e.SlotPsiErr[s],
                        e.SlotDeltaErr[s], e.SlotDepol[s], e.SlotDepolErr[s]);
    header += StrPrintf("\twvl%d \tang%d \tPsi%d \tDel%d \tdPsi%d \tdDel%d \tDepol%d \tdDepol%d", s,
                        s, s, s, s, s, s, s);
  }
}

void CalTable_AppendParmColumns(const PSG_Class& psg, std::string& values, std::string& header) {
  for (const NamedCalEntry& n : psg.namedCal) {
    // Unnamed entries are skipped on both sides, since their titles would be empty.
    if (n.name.empty()) continue;
    values += StrPrintf("\t%.6f \t%.6f\t%.6f", n.mse, n.value, n.error);
    header += StrPrintf("\t%s_mse \t%s \td%s", n.name.c_str(), n.name.c_str(), n.name.c_str());
  }
}

void CalTableLog(const PSG_Class& psg, const char* part) {
  std::string values, header;
  try {
    // Reserving up front lets a shortage of memory show before anything is built; the table is
    // then dropped without a log entry.
    values.reserve(50000);
    header.reserve(20000);
  } catch (const std::bad_alloc&) {
    return;
  }
  CalTableColumns(psg, values, header);
  CalTable_AppendParmColumns(psg, values, header);
  // The header is joined behind the values, so the log entry holds the data first and its titles
  // after.
  values += header;
  LogCal(values.c_str(), 1, part != nullptr ? part : "");
}

void CalTableLog_RCAE(PSGRCAE_Class& psg, const char* name) {
  std::string values, header;
  try {
    values.reserve(50000);
    header.reserve(20000);
  } catch (const std::bad_alloc&) {
    return;
  }
  CalTableColumns(psg, values, header);
  // The extra columns go between the common and the named ones, so the named parameters stay last
  // in both kinds of table.
  psg.RcaeCalTableColumns(values, header);
  CalTable_AppendParmColumns(psg, values, header);
  values += header;
  LogCal(values.c_str(), 1, name != nullptr ? name : "");
}

void CalTableLogOf(PSG_Class& psg, const char* part) {
  // The pointer form of dynamic_cast yields null for another kind of generator instead of
  // throwing, and the plain table is then logged.
  if (auto* rcae = dynamic_cast<PSGRCAE_Class*>(&psg))
    CalTableLog_RCAE(*rcae, part);
  else
    CalTableLog(psg, part);
}

// The text is built in a local string because PsgInfoText assigns to its argument; handing it
// DDE_Return would wipe what the reply already holds.
void DDE_PsgInfo() {
  std::string text;
  PsgInfoText(*CurrentPsg(), text);
  DDE_Return += text;
}

// Takes the same detour as DDE_PsgInfo, as CompInfoText also begins by assigning.
void DDE_CompInfo() {
  std::string text;
  CompInfoText(*CurrentPsg(), text);
  DDE_Return += text;
}
