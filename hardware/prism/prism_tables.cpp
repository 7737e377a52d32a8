// The prism's calibration list kept in wavelength order (an entry of the
// same wavelength is replaced unless repeats are allowed), the tables of
// the log (the index table, the calibration summary, the points of one
// deviation curve) and the generated data sets behind its graphs (the
// deviation curves and n and k over the wavelength), and "Save Index
// Values".
#include <algorithm>
#include <cmath>

#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "fit/engine/fit_orderings.h"
#include "hardware/prism/prism_experiment.h"
#include "model/optics/calc_context.h"
#include "model/optics/incidence.h"
#include "platform/message_box.h"
#include "reports/rtf_window.h"

namespace {

// Indexed by PrismTableUnit together with the formats below and the list in PrismWvlText; the
// three must keep the same order and length.
constexpr const char* kPrismTableUnitNames[] = {"\xC5", "nm", "eV", "\xB5m", "1/cm"};
constexpr const char* kPrismTableWvlFormats[] = {"%.1f", "%.2f", "%.3f", "%.5f", "%.1f"};

// An unknown unit falls back to 0, the Angstrom entry, which keeps the index inside the tables.
int PrismTableUnit() { return SpectralUnit >= 0 && SpectralUnit <= 4 ? SpectralUnit : 0; }

// The selection filters of the tables and graphs: 0 measured (state), 1
// measured (status), 2 measured with k, other: all.
bool PrismTablePasses(const PrismDeviation_Class::Entry& e, int filter) {
  // IndexTable, GraphIndexCurve and GraphDeviationCurves hand their mode straight to this filter,
  // so a code changed here changes all of them. An entry just added by PrismEntryInsert has state
  // and status 0 and passes in the default case alone.
  switch (filter) {
    case 0: return e.state >= 2;
    case 1: return e.status >= 2;
    case 2: return e.state >= 2 && e.status >= 3;
    default: return true;
  }
}

// With clear at 0 an existing set keeps its points, which is how several curves gather in one
// graph. Null means a slot number out of range or no storage, and callers have to test for it.
DataSet* PrismGraphSet(int slot, int clear, const std::string& name) {
  if (slot < 0 || slot >= kDataSlots) return nullptr;
  DataSet& s = GenData[slot];
  if (clear != 0 || s.points == nullptr) {
    DataSet_Delete(&s);
    DataSet_Allocate(&s, s.slotNumber, s.isGenerated);
  }
  if (s.points == nullptr) return nullptr;
  // PrismGraphPoint copies the mode and both stamps into each point, so they are settled here
  // before any point is made.
  s.mode = 0;
  s.stamp1Kind = 0, s.stamp2Kind = 0;
  StrCopyCut(s.comment, sizeof s.comment, StrPrintf("Min. Deviation, %s", name.c_str()));
  StrCopyCut(s.methodLine, sizeof s.methodLine,
             StrPrintf("[Min. Deviation, %s, EllipsometerType=1]", name.c_str()));
  DataSet_StoreSlotHeader(&s, &s, 1);
  return &s;
}

// Fields not named here start at zero; the caller fills in wavelength, angle, values and errors.
DataPoint PrismGraphPoint(const DataSet& s, int type) {
  DataPoint p{};
  p.selected = 1;
  p.ellipsometerType = 1;
  p.type = type;
  p.fileMode = static_cast<std::uint8_t>(s.mode);
  p.fileStamp1 = static_cast<std::uint8_t>(s.stamp1Kind);
  p.fileStamp2 = static_cast<std::uint8_t>(s.stamp2Kind);
  return p;
}

// A full set refuses the point instead of growing. GraphIndexCurve counts the accepted ones
// through the result.
bool PrismGraphAppend(DataSet& s, const DataPoint& p) {
  if (s.points == nullptr || s.numPoints >= DataSet_ArrayCapacity(&s)) return false;
  s.points[s.numPoints++] = p;
  return true;
}

void PrismGraphSort(DataSet& s) {
  if (s.points == nullptr) return;
  // The stable sort leaves points that compare equal in the order they were appended.
  std::stable_sort(s.points, s.points + s.numPoints, [](const DataPoint& a, const DataPoint& b) {
    return DataPointCompare(&a, &b) < 0;
  });
}

}  // namespace

// The tolerance is a millionth of the first wavelength: for 5000 it is 0.005, so 5000.004 matches
// and 5000.006 does not. As the comparison is strict, a first value of 0 matches nothing, not even
// 0.
int WvlWithin(double a, double b) { return std::fabs(a - b) < std::fabs(a * 1e-6) ? 1 : 0; }

// Gives the number without its unit, which the column heading carries: 5000 Angstrom in nm is
// "500.00". PrismWvlText adds the unit for use in running text.
std::string PrismTableWvl(double angstrom) {
  return StrPrintf(kPrismTableWvlFormats[PrismTableUnit()], AngstromToSpectral(angstrom));
}

const char* PrismTableUnitName() { return kPrismTableUnitNames[PrismTableUnit()]; }

std::string PrismDeviation_Class::PrismWvlText(double angstrom) {
  static const char* const kUnits[] = {"%.1f \xC5", "%.2f nm", "%.3f eV", "%.5f \xB5m",
                                       "%.1f 1/cm"};
  return StrPrintf(kUnits[PrismTableUnit()], AngstromToSpectral(angstrom));
}

// Returns positions in the list and leaves the list itself unmoved, so indices held elsewhere stay
// valid. Wavelengths 6000, 4000 and 5000 at positions 0, 1 and 2 give 1, 2, 0.
std::vector<int> PrismDeviation_Class::PrismSortedEntries() const {
  std::vector<int> order;
  const int count = std::min(entryCount, static_cast<int>(list.size()));
  auto key = [&](int e) {
    const Entry& x = list[static_cast<std::size_t>(e)];
    // An entry without a fitter has no wavelength to sort by; the huge key puts it behind the real
    // ones.
    return x.fitter ? x.wavelength : 9e99;
  };
  for (int j = 0; j < count; ++j) {
    auto at = std::find_if(order.begin(), order.end(), [&](int o) {
      return !list[static_cast<std::size_t>(o)].fitter || key(o) > key(j);
    });
    // Inserted before the first entry of longer wavelength or without a fitter. Because the
    // comparison is strict, repeated wavelengths stay in list order.
    order.insert(at, j);
  }
  return order;
}

// Takes ownership of the fitter in any case: on a return of 1, for a null fitter or a full list,
// it is destroyed with the parameter. The index pointer may be null.
int PrismDeviation_Class::PrismEntryInsert(std::unique_ptr<prismfitter> fitter, int* index) {
  if (!fitter) return 1;
  int at = -1;
  if (wvlrepeatok == 0) {
    for (int e = 0; e < entryCount && e < static_cast<int>(list.size()); ++e) {
      Entry& x = list[static_cast<std::size_t>(e)];
      if (x.fitter && WvlWithin(fitter->wavelength, x.wavelength) != 0) {
        // Called while the entry still exists, before it is emptied two lines further on.
        PrismDlg_ListRemove(e);
        // Emptying the entry frees its fitter, so a currentFitter that points to it has to be
        // cleared first.
        if (currentFitter == x.fitter.get()) currentFitter = nullptr;
        x = Entry{};
        // Taken back by the update of entryCount below. Replacing entry 1 of 3 lowers the count to
        // 2 and then raises it to 3 again.
        --entryCount;
        at = e;
        break;
      }
    }
  }
  if (at < 0) at = entryCount;
  // Cannot stop a replacement, whose position lies inside the list; it refuses a new wavelength
  // when the list is full.
  if (at >= static_cast<int>(list.size())) return 1;
  if (debugLevel > 100)
    PrismLogLine(StrPrintf("workinsert i=%d,num=%d,max=%d,wvl=%.3f,%d", at, entryCount,
                           static_cast<int>(list.size()), fitter->wavelength, 4));
  Entry& x = list[static_cast<std::size_t>(at)];
  // Read before the move below, after which the parameter is null.
  x.wavelength = fitter->wavelength;
  x.selected = 1, x.state = 0, x.status = 0;
  x.fitter = std::move(fitter);
  if (index != nullptr) *index = at;
  // Covers both ways in: appending to 3 entries gives 4, and a replacement restores the old count.
  entryCount = std::max(entryCount + 1, at + 1);
  const std::vector<int> order = PrismSortedEntries();
  // Rebuilt as a whole after each insertion; places beyond the entries hold -1.
  sortedIndex.assign(list.size(), -1);
  std::copy(order.begin(), order.end(), sortedIndex.begin());
  return 0;
}

// Logs one row per entry that passes the filter, in wavelength order, and returns the number of
// rows. tableMode is a code of PrismTablePasses.
int PrismDeviation_Class::IndexTable(int selectedOnly, int tableMode) {
  if (debugLevel > 10) PrismLogLine("index table: calling P_wvllistcnt");
  // Has to run first, because the choice of columns and the counts in the log line below rest on
  // its results.
  P_wvllistcnt();
  // The k columns appear in mode 2 or as soon as one entry has been refined, and then for each
  // row, so rows without a refinement carry them too.
  const int dok = (tableMode == 2 || refinedCount > 0) ? 1 : 0;
  const std::string kHead = dok != 0 ? "\tk*1e6\t\xB1k*1e6\tsigmeasK\tsigRef" : "";
  std::string cHead;
  if (debugLevel > 10) {
    PrismLogLine(StrPrintf("index table: mode=%d, selcnt=%d, meascnt=%d, refinecnt=%d, dok=%d",
                           tableMode, selectedCount, measuredCount, refinedCount, dok));
    // Heading and row text have to grow together: cHead goes with cText and kHead with kText, or
    // the columns shift.
    cHead = "\tCfit";
  }
  PrismLogLine(
      StrPrintf("wvl(%s)\tindex \t \xB1index%s\tangoffset\t\xB1"
                "angoffset\tnambient\tmin-dev\tmin-ang\tsigmeas\tangcal\tsigcal\t  s1  \t  s2  \t "
                "rvs \t pol %s",
                kPrismTableUnitNames[PrismTableUnit()], kHead.c_str(), cHead.c_str()));
  int rows = 0;
  for (int e : PrismSortedEntries()) {
    const Entry& x = list[static_cast<std::size_t>(e)];
    if (!x.fitter || (selectedOnly != 0 && x.selected == 0) || !PrismTablePasses(x, tableMode))
      continue;
    const prismfitter& f = *x.fitter;
    std::string kText;
    if (dok != 0) {
      // The reference is the mean of the two reference peaks around the measurement in single[0]:
      // 0.8 and 1.0 give 0.9.
      const double ref = 0.5 * (f.single[1].peak + f.single[2].peak);
      // A ratio not below 1 (noise, or k near 0) gives no attenuation to
      // report: the bound that dk sets stands in its place.
      if (f.k < 0)
        kText = StrPrintf("\tbelow detection (<%.3f)\t\xB1%.3f\t%.3f\t%.3f", f.dk * 1e6, f.dk * 1e6,
                          f.single[0].peak, ref);
      else
        kText =
            StrPrintf("\t%.3f\t\xB1%.3f\t%.3f\t%.3f", f.k * 1e6, f.dk * 1e6, f.single[0].peak, ref);
    }
    const std::string cText = cHead.empty() ? "" : StrPrintf("\t%.3f", f.C * 1000);
    const SweepPoint& r = f.sweepRef[0];
    PrismLogLine(
        StrPrintf("%s\t%.7f\t\xB1%.7f%s\t%.4f\t\xB1%.4f\t%.7f\t%.4f\t%.3f\t%.3f\t%.3f\t%.3f\t%."
                  "1f\t%.1f\t%d\t%"
                  ".2f%s",
                  PrismTableWvl(x.wavelength).c_str(), f.n, f.dn, kText.c_str(), f.off, f.doff,
                  f.ambientIndex, f.ymin - f.deviationOffset, f.xmin, f.p[0], f.deviationOffset,
                  f.reference.peak, r.slit1, r.slit2, r.revs, r.pol, cText.c_str()));
    ++rows;
  }
  if (debugLevel > 10) PrismLogLine(StrPrintf("index table: done newcnt=%d", rows));
  return rows;
}

void PrismDeviation_Class::CalibrationSummaryTable(int selectedOnly, int measuredOnly) {
  PrismLogLine("Calibration summary table");
  bool edge = edgeForce != 0;
  // Looks at the whole list, not just the rows to be printed, so the edge column can appear
  // although every printed row says no.
  for (const Entry& x : list)
    if (x.fitter && x.fitter->reference.mirrored != 0) edge = true;
  PrismLogLine(
      StrPrintf(" # \twvl(%s)\tangcal\t\xB1"
                "dangcal\tsigpeak\twidth\t s1 \t s2 \t rvs\t pol\tgrating%s",
                kPrismTableUnitNames[PrismTableUnit()], edge ? "\tedge" : ""));
  int position = 0;
  for (int e : PrismSortedEntries()) {
    // Counted before the filter, so the number is the entry's place in the sorted list. If the
    // second entry is left out, the rows are numbered 1 and 3.
    ++position;
    const Entry& x = list[static_cast<std::size_t>(e)];
    if (!x.fitter || (selectedOnly != 0 && x.selected == 0) || (measuredOnly != 0 && x.status < 2))
      continue;
    const prismfitter& f = *x.fitter;
    // The same condition by which PackPF takes the edge as offset, so the angcal column shows the
    // value the fits work with.
    const bool used = f.reference.mirrored != 0 || edgeForce != 0;
    const SweepPoint& r = f.sweepRef[0];
    std::string edgeText;
    if (edge) edgeText = used ? "\tyes" : "\tno";
    PrismLogLine(
        StrPrintf("%d\t%s\t%s\t\xB1%.4f\t%.3f\t%.3f\t%.1f\t%.1f\t%d\t%.2f\t%d%s", position,
                  PrismTableWvl(x.wavelength).c_str(),
                  StrPrintf("%.4f", used ? f.reference.edge : f.reference.deviation).c_str(),
                  f.reference.deviationError, f.reference.peak, f.reference.width, r.slit1, r.slit2,
                  r.revs, r.pol, r.grating, edgeText.c_str()));
  }
  if (debugLevel > 100) PrismLogLine("done CalibrationSummaryTable");
}

// Logs either the points of the curve or, with refine, the readings in single. It evaluates the
// fitter for each row, which changes the fitter's genmode and the shared calculation context; that
// is why f is not const.
void PrismDeviation_Class::ScanTable(prismfitter& f, int pathColumns, int slotColumn, int refine,
                                     int secondRef) {
  if (f.pf_datanum < 1 && refine == 0) return;
  // A debugLevel above 10 adds the path columns even if the caller did not ask for them.
  const bool longPath = debugLevel > 10;
  std::string pathHead;
  if (pathColumns != 0 || longPath)
    pathHead = longPath ? "\tpath\t zin \t zout \t  g1  \t  g2  \t  g3  \t  gt  \tgdeg"
                        : "\tpath\t zin \t zout";
  const std::string slotHead = slotColumn != 0 ? "\tslot" : "";
  // Reads whatever geometry the shared context holds at the moment, so a row has to be written
  // straight after its own point was evaluated.
  auto pathText = [&]() -> std::string {
    if (pathHead.empty()) return "";
    const PrismGeometryRecord& g = CalcCx().PrismGeometry;
    std::string t = StrPrintf("\t%.3f\t%.2f\t%.2f", g.RayLength, g.InY, g.OutY);
    if (longPath)
      t += StrPrintf("\t%.2f\t%.2f\t%.2f\t%.2f\t%.4f", g.PathA, g.PathB, g.PathC, g.EntryDist,
                     g.FaceAngle);
    return t;
  };
  const SweepPoint& r = f.sweepRef[0];
  auto row = [&](const char* label, const PfPoint& q) {
    PrismLogLine(StrPrintf(
        "%s\t%.3f\t%.4f\t\xB1%.4f\t%.4f\t%.4f\t%.3f\t%.3f\t%.1f\t%.1f\t%d\t%.1f%s%s", label,
        q.stageAngle, q.fitted - f.deviationOffset, q.deviationError, q.model - f.deviationOffset,
        q.model - q.fitted, q.peak, q.width, r.slit1, r.slit2, r.revs, r.pol, pathText().c_str(),
        slotColumn != 0 ? StrPrintf("\t%d", q.slot).c_str() : ""));
  };
  // With fewer than three fitted points the refinement rows give way to the ordinary table, which
  // is a heading alone if there are no points.
  if (f.nfit < 3 && refine != 0) refine = 0;
  if (refine == 0) {
    PrismLogLine(
        StrPrintf("\t #\t ang\tdeviation\t\xB1"
                  "dev\t gen\tgen-exp\tpeak\twidth\t s1 \t s2 \t rvs\t pol %s%s",
                  pathHead.c_str(), slotHead.c_str()));
    f.genmode = 0;
    for (int j = 0; j < f.pf_datanum && j < static_cast<int>(f.pf_data.size()); ++j) {
      // Load, evaluate, ray positions, row: the order matters, because row picks up the path
      // through the context.
      f.LoadPoint(j);
      f.EvalPoint(j);
      PrismRayPositions(CalcCx());
      row(StrPrintf("\t%d", j).c_str(), f.pf_data[static_cast<std::size_t>(j)]);
    }
  } else {
    PrismLogLine(
        StrPrintf("\t   \t ang\tdeviation\t\xB1"
                  "dev\t gen\tgen-exp\tpeak\twidth\t s1 \t s2 \t rvs\t pol %s%s",
                  pathHead.c_str(), slotHead.c_str()));
    const char* labels[3] = {"\tmeasK", "\tRef#1", "\tRef#2"};
    for (int i = 0; i < (secondRef != 0 ? 3 : 2); ++i) {
      // Modes 3, 4 and 5 belong to single[0], single[1] and single[2]; the labels follow the same
      // order.
      f.genmode = 3 + i;
      f.LoadPoint(0);
      f.EvalPoint(0);
      PrismRayPositions(CalcCx());
      row(labels[i], f.single[i]);
    }
    // Brings the fitter and the context back to the ordinary mode, so that later users do not meet
    // the geometry of a reference reading.
    f.genmode = 0;
    f.EvalPoint(0);
  }
}

// Returns 1 without a fitter, 2 without points or storage and 3 for fewer than two points. The
// lowest bit of addGraph clears the set first; with 0 the curve joins what is there. single leaves
// out the model curve.
int PrismDeviation_Class::GraphDeviation1Curve(prismfitter* f, int slot, int addGraph, int single) {
  if (f == nullptr) return 1;
  if (f->pf_datanum < 2) return 3;
  if (f->pf_data.empty()) return 2;
  if (debugLevel > 100)
    PrismLogLine(
        StrPrintf("GraphDeviation1Curve, mode=%d, addgraph=%d, mode=%d", slot, addGraph, single));
  DataSet* s = PrismGraphSet(slot, addGraph & 1, PrismLogFile.stamp);
  if (s == nullptr) return 2;
  for (int i = 0; i < f->pf_datanum && i < static_cast<int>(f->pf_data.size()); ++i) {
    const PfPoint& q = f->pf_data[static_cast<std::size_t>(i)];
    DataPoint p = PrismGraphPoint(*s, pointDataType);
    p.wvl = static_cast<float>(f->wavelength);
    p.angle = static_cast<float>(q.stageAngle);
    p.value1 = p.value2 = static_cast<float>(q.fitted - f->deviationOffset);
    p.sigma1 = p.sigma2 = static_cast<float>(q.deviationError);
    PrismGraphAppend(*s, p);
    if (single == 0) {
      // The model gets a wavelength 0.01 higher, 5000.01 beside 5000, so that it stays a curve of
      // its own next to the measured points.
      p.wvl = static_cast<float>(f->wavelength + 0.01);
      p.value1 = p.value2 = static_cast<float>(q.model - f->deviationOffset);
      PrismGraphAppend(*s, p);
    }
  }
  PrismGraphSort(*s);
  return 0;
}

// Goes by the filter alone and does not look at the entries' selected mark, unlike
// GraphIndexCurve. It returns 0 as soon as one curve could be written.
int PrismDeviation_Class::GraphDeviationCurves(int slot, int selection) {
  int drawn = 0;
  bool any = false;
  for (int e : PrismSortedEntries()) {
    const Entry& x = list[static_cast<std::size_t>(e)];
    if (!x.fitter || !PrismTablePasses(x, selection)) continue;
    // The limit counts the entries tried, including those whose curve could not be written.
    if (drawn >= 49) break;
    // The first entry asks for a cleared set; the later ones add to it.
    if (GraphDeviation1Curve(x.fitter.get(), slot, drawn == 0 ? 1 : 0, 0) == 0) any = true;
    ++drawn;
  }
  GraphPrismStyle(2, 1);
  return any ? 0 : 1;
}

// Writes one point per selected entry. In mode 2 the second value is k in millionths; otherwise
// both values are the index. It returns 0 from two points up, because a single point makes no
// curve, although it is still stored.
int PrismDeviation_Class::GraphIndexCurve(int slot, int graphMode) {
  if (debugLevel > 100) PrismLogLine(StrPrintf("GraphIndexCurve, mode=%d", graphMode));
  DataSet* s = PrismGraphSet(slot, 1, PrismLogFile.stamp);
  if (s == nullptr) return 1;
  int written = 0;
  for (int e : PrismSortedEntries()) {
    const Entry& x = list[static_cast<std::size_t>(e)];
    if (!x.fitter || x.selected == 0 || !PrismTablePasses(x, graphMode)) continue;
    const prismfitter& f = *x.fitter;
    DataPoint p = PrismGraphPoint(*s, graphMode == 2 ? 0 : pointDataType);
    p.wvl = static_cast<float>(x.wavelength);
    p.angle = 0;
    p.value1 = static_cast<float>(f.n);
    p.sigma1 = static_cast<float>(f.dn);
    p.value2 = static_cast<float>(graphMode == 2 ? f.k * 1e6 : f.n);
    p.sigma2 = static_cast<float>(graphMode == 2 ? f.dk * 1e6 : f.dn);
    if (PrismGraphAppend(*s, p)) ++written;
  }
  PrismGraphSort(*s);
  if (graphMode == 2)
    GraphPrismStyle(0, 5);
  else
    GraphPrismStyle(2, 4);
  return written > 1 ? 0 : 1;
}

// Each way out returns 0, also cancelling and a log that cannot be opened, so the result does not
// tell whether anything was saved.
int PrismDeviation_Class::PrismDlg_SaveIndexValues() {
  // The marks in the dialog have to reach the entries before P_wvllistcnt counts them.
  PrismDlg_StoreListSelection();
  P_wvllistcnt();
  if (selectedCount == 0) {
    DlgInfoBox("No entries selected to save.", 0, nullptr);
    return 0;
  }
  if (measuredCount == 0) {
    DlgInfoBox("None of the selected entries have a measured index to save.", 0, nullptr);
    return 0;
  }
  int saveMode = 1;
  // Asked only if some but not all are refined: 2 of 5 brings the question, 5 of 5 saves all in
  // mode 1. Mode 1 and 2 are the filter codes of PrismTablePasses, so the table, the graphs and
  // the file cover entries by the same choice.
  if (refinedCount > 0 && refinedCount < measuredCount) {
    const int a = platform::MessageBox(
        window,
        "Save just the index values that have had a refinement measurement?\n\nYES: "
        "Continue\n\nNO: Save all selected index values.",
        "Min. Deviation Scan", platform::kMbYesNoCancel | platform::kMbIconQuestion);
    if (a == IDCANCEL) return 0;
    if (a == IDYES) saveMode = 2;
  }
  if (PrismAddComment() != 0) {
    DlgErrorBox("Unable to open log file", 0, nullptr);
    return 0;
  }
  IndexTable(1, saveMode);
  if (debugLevel > 0) {
    // Both graphs are built in slot 0, so the index curve has to be in the log before the
    // deviation curves take over the slot.
    if (GraphIndexCurve(0, saveMode) == 0 && logWindow != nullptr) PrismGraphToLog(logWindow, 0, 0);
    if (logWindow != nullptr) RtfWindow_Tab(logWindow, 1);
    if (GraphDeviationCurves(0, saveMode) == 0) {
      GraphPrismStyle(2, 1);
      if (logWindow != nullptr) PrismGraphToLog(logWindow, 0, 1);
    }
  }
  PrismDlg_DataFolder();
  FileSaveIndexMaterial("index_", saveMode, 1);
  return 0;
}
