/*
 * Saves the settings of the live graph as a text file of bracketed sections with key=value lines,
 * and applies such a file again. Six flags choose the sections, kept separately for saving and for
 * applying. Writer and reader meet only in the text, so a key, a name or the order of the numbers
 * in a line has to change on both sides together. SetupName finds the path for both; it is stored
 * in the view, and LoadGraphSetup takes it from there. Applying goes through the selection
 * functions of the graph, which reset settings as they run, so the order in which sections are
 * read matters.
 */
#include "graphs/graph_setup.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/app_busy.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "graphs/graph_derivative.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_titles.h"
#include "graphs/graph_view.h"
#include "model/filedlg.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "remote/dde_args.h"

namespace {

bool GraphSetupRemote() { return DDE_mode.load() != 0; }

// The names in these tables are the words stored in the file. Renaming one makes files written
// earlier lose that entry, while a change of case does no harm because the reader ignores it.
struct Named {
  int value;
  const char* name;
};

const Named kLightUnits[] = {{0, "angstroms"}, {1, "nanometers"}, {2, "ev"}, {3, "microns"},
                             {4, "1/cm"},      {5, "thz"},        {6, "ghz"}};
const Named kThicknessUnits[] = {{0, "angstroms"}, {1, "nanometers"}, {2, "microns"}};
const Named kClasses[] = {{kGraphGenAndExp, "generated and experimental"},
                          {kGraphDifference, "difference between gen. and exp."},
                          {kGraphGenOnly, "generated only"},
                          {kGraphExpOnly, "experimental only"},
                          {kGraphPointByPoint, "point by point fit parms"},
                          {kGraphCalibration, "calibration data"},
                          {kGraphCurrentLayer, "current_layer (opt. const.)"},
                          {kGraphAllLayers, "all layers (opt. const.)"},
                          {kGraphDepthProfile, "depth profile (opt. const.)"}};
const Named kTypes[] = {{6019, "psi"},
                        {6020, "delta"},
                        {6021, "tanpsi"},
                        {6022, "cosdel"},
                        {6023, "<e1>"},
                        {6024, "<e2>"},
                        {6025, "<n>"},
                        {6026, "<k>"},
                        {6027, "re(rho)"},
                        {6028, "im(rho)"},
                        {6029, "cos2psi"},
                        {6030, "sin2psi*cosdel"},
                        {6031, "sin2psi*sindel"},
                        {6032, "transmission"},
                        {6033, "reflection"},
                        {6034, "absorption"},
                        {6035, "transmitted phase"},
                        {6036, "neutron reflectivity"},
                        {6037, "r * k^4"},
                        {6040, "depolarization"},
                        {6056, "qJ"},
                        {6057, "logging data"},
                        {6058, "prism deviation"}};

// The table's length is deduced, so entries can be added without keeping a count. A value without
// a name gives nullptr, which the writer has to test before printing.
template <std::size_t N>
const char* NameOf(const Named (&table)[N], int value) {
  for (const Named& n : table)
    if (n.value == value) return n.name;
  return nullptr;
}
// The output is written only on a match, so a missing or unknown name lets the caller keep its
// present setting.
template <std::size_t N>
bool ValueOf(const Named (&table)[N], const std::string& name, int& value) {
  for (const Named& n : table)
    if (::strcasecmp(n.name, name.c_str()) == 0) {
      value = n.value;
      return true;
    }
  return false;
}

// The optical-constant kinds of the layer classes: n and k, n, k, absorption.
constexpr int kOptConstKinds = 4;

// The reversal switches of the style in effect: x, first y, second y in
// 2D; x, y, z in 3D. The other style's come second.
void ReversalSwitches(int* mine[3], int* other[3]) {
  // Pointers are handed out so that the writer can print the switches and the reader can set them
  // through one mapping. In 3D, mine[0] is rev3dx and other[0] is revx; in 2D they are swapped.
  // The result depends on the style at the time of the call.
  int* s2[3] = {&GraphSel.revx, &GraphSel.revy1, &GraphSel.revy2};
  int* s3[3] = {&GraphSel.rev3dx, &GraphSel.rev3dy, &GraphSel.rev3dz};
  const bool is3D = GraphSel.style == kGraphStyle3D;
  for (int i = 0; i < 3; ++i) {
    mine[i] = is3D ? s3[i] : s2[i];
    if (other) other[i] = is3D ? s2[i] : s3[i];
  }
}

// Holds pointers into a GraphView, so it must not be kept longer than that view.
struct Axis {
  const char* range;
  const char* precision;
  double* min;
  double* max;
  std::int32_t* divisions;
  char* format;
};
// The one place that ties the scaling keys to the fields of the view. Writer and reader both loop
// over it, which keeps them in step.
void Axes(GraphView& v, Axis out[3]) {
  out[0] = {"xrange", "xprecision", &v.XMin, &v.XMax, &v.XDivisions, v.XPrecision};
  out[1] = {"y1range", "y1precision", &v.Y1Min, &v.Y1Max, &v.Y1Divisions, v.Y1Precision};
  out[2] = {"y2range", "y2precision", &v.Y2Min, &v.Y2Max, &v.Y2Divisions, v.Y2Precision};
}

// ---- the file name ----

// The setup file: the argument text while a remote command runs (relative
// names from the current folder), else the file dialog on SetupFileName.
// A name without any "." gets ".wgs". False when cancelled or refused.
bool SetupName(bool save, std::string& path) {
  GraphView* v = GraphViewLive;
  if (v == nullptr) return false;
  if (GraphSetupRemote()) {
    std::string given = StrTrimmed(DDE_ArgsCase);
    if (given.empty()) {
      ShowErrorBoxS("No file name given.");
      return false;
    }
    // The name is tested as it was given, before the folder is added, so a "." in the current
    // folder's name does not stop the ending from being added: "plots" becomes "plots.wgs".
    if (given.find('.') == std::string::npos) given += ".wgs";
    path = RemoteFilePath(given);
    FileNamesFromPath(path);
  } else {
    // The dialog starts from the setup file used last.
    FilePath = v->SetupFileName;
    if (filedlg(save ? 0 : 1, 4) == 0) return false;
    path = FilePath;
    if (path.find('.') == std::string::npos) path += ".wgs";
  }
  // The path is later copied into this fixed buffer, and a shortened copy would name a different
  // file. The comparison includes equality because the closing zero needs one character.
  if (path.size() >= sizeof v->SetupFileName) {
    ShowErrorBoxS("The graph setup file name is too long");
    return false;
  }
  return true;
}

// ---- the writer ----

void WriteSections(std::FILE* f, const int flags[6]) {
  // The view is used without a test; SaveGraphSetup gets here only after SetupName has found it
  // present.
  GraphView& v = *GraphViewLive;
  if (flags[kSetupDefaults]) {
    const char* light = NameOf(kLightUnits, SpectralUnit);
    const char* thick = NameOf(kThicknessUnits, ThicknessUnit);
    std::fprintf(f, "[Defaults]\n");
    // a unit without a name leaves its line empty
    std::fprintf(f, "%s%s\n", light ? "lightunits=" : "", light ? light : "");
    std::fprintf(f, "%s%s\n", thick ? "thicknessunits=" : "", thick ? thick : "");
    std::fprintf(f, "opticalconstants=%s\n\n", OptConstForm ? "nk" : "e1e2");
  }
  if (flags[kSetupClassType]) {
    std::fprintf(f, "[ClassType]\n");
    const int c = GraphSel.graphClass;
    const char* cls = NameOf(kClasses, c);
    if (cls) std::fprintf(f, "class=%s", cls);
    std::fprintf(f, "\n");
    // This line and the depth wavelength are written only for the classes that use them, and
    // ReadClassType looks for them under the same conditions.
    if (c == kGraphCurrentLayer || c == kGraphAllLayers)
      std::fprintf(f, "OptConstType=%d\n", GraphSel.optConstKind);
    if (c == kGraphDepthProfile) std::fprintf(f, "depthwvl=%g\n", GraphSel.depthWavelength);
    const char* type = NameOf(kTypes, GraphSel.quantity);
    std::fprintf(f, "%s%s\n\n", type ? "type=" : "", type ? type : "");
  }
  if (flags[kSetupStyle]) {
    std::fprintf(f, "[Style]\nstyle=%s\n", GraphSel.style == kGraphStyle3D ? "3D" : "2D");
    std::fprintf(f, "dblyaxis=%d\nbyangle=%d\ntrajplot=%d\nexchangexy=%d\n", GraphSel.dblyaxis,
                 GraphSel.byangle, GraphSel.trajplot, GraphSel.exchangexy);
    // The four numbers share one line because the reader takes them together or not at all.
    std::fprintf(f, "derivplot=%d %d %d %d\n", GraphSel.derivplot, derivorder, derivpts,
                 derivpolydegree);
    std::fprintf(f, "elevation=%g\n", GraphSel.elevation3d);
    int* mine[3];
    int* other[3];
    ReversalSwitches(mine, other);
    const char* keys[3] = {"xreverse", "yreverse", "zreverse"};
    // The first number belongs to the style being saved, the second to the other one. Saved in 3D,
    // "xreverse=1 0" means that rev3dx is on and revx is off.
    for (int i = 0; i < 3; ++i) std::fprintf(f, "%s=%d %d\n", keys[i], *mine[i], *other[i]);
    std::fprintf(f, "colorsurface=%d\n\n", GraphSel.color3d);
  }
  if (flags[kSetupTitles]) {
    GraphTitlePointers();
    std::fprintf(f, "[Titles]\ntitle=%s\nxlabel=%s\ny1label=%s\ny2label=%s\n",
                 GraphMainTitle.load(), GraphXTitle.load(), Y1Label, GraphY2Title.load());
    std::fprintf(f, "titlesize=%g\nxlabelsize=%g\ny1labelsize=%g\ny2labelsize=%g\n\n", v.TitleSize,
                 v.XTitleSize, v.Y1TitleSize, v.Y2TitleSize);
  }
  if (flags[kSetupScaling]) {
    std::fprintf(f, "[Scaling]\n");
    Axis axes[3];
    Axes(v, axes);
    for (const Axis& a : axes) {
      std::fprintf(f, "%s=%g %g %d\n", a.range, *a.min, *a.max, *a.divisions);
      std::fprintf(f, "%s=%s\n", a.precision, a.format);
    }
    std::fprintf(f, "logscale=%d %d\nautoscale=%d %d %d\n", v.LogScaleX, v.LogScaleY, v.AutoScaleX,
                 v.AutoScaleY1, v.AutoScaleY2);
    std::fprintf(f, "showgrid=%d %d\nshowticks=%d %d %d\n", v.ShowGridX, v.ShowGridY, v.ShowTicksX,
                 v.ShowTicksY1, v.ShowTicksY2);
    std::fprintf(f, "ticklabelsize=%g %g %g\n\n", v.XTickLabelSize, v.Y1TickLabelSize,
                 v.Y2TickLabelSize);
  }
  if (flags[kSetupLegend]) {
    const GraphCurveStore& c = GraphCurves;
    // With a second axis, block a starts at entry 0 and block b at the base, both with the base as
    // their length: a base of 3 gives entries 0 to 2 and 3 to 5. Without it, block b starts right
    // behind the last legend.
    const int count = GraphSel.secondAxisActive ? c.secondAxisLegendBase : c.legendCount;
    const int second = GraphSel.secondAxisActive ? c.secondAxisLegendBase : count;
    std::fprintf(f, "[Legend]\nblackwhite=%d\nsupressed=%d\nsize=%g\n", GraphSel.blackLegends,
                 GraphGeom.legendHidden, v.LegendSize);
    std::fprintf(f, "position=%g %g\nlegendnum=%d %d %d\n", GraphGeom.legendPos[0],
                 GraphGeom.legendPos[1], count, 0, second);
    const int starts[2] = {0, second};
    for (int b = 0; b < 2; ++b)
      for (int i = 0; i < count; ++i) {
        const int e = starts[b] + i;
        // Block b can run past the tables. With a base of 120 it would reach entry 239, so it ends
        // at entry 199.
        if (e < 0 || e >= kGraphMaxLegends) break;
        // Flags and symbol are packed into one number, with the flags taken as signed. Flags 2 and
        // symbol 5 give 517; flags 0xFF count as -1 and give -251. The ">" marks the start of the
        // text, which may therefore contain spaces and digits.
        const int flagsByte = static_cast<std::int8_t>(GraphLegends.flags[e]);
        std::fprintf(f, "legend%d%s=%d %d >%s\n", i, b == 0 ? "a" : "b",
                     flagsByte * 256 + GraphLegends.symbol[e],
                     static_cast<int>(static_cast<std::int8_t>(GraphLegends.color[e])),
                     GraphLegends.text[e]);
      }
    std::fprintf(f, "lineweight=%d\nlineskippts=%d\n\n", v.LineWeight, v.LineSkipPts);
    if (v.LineWeight < 1) v.LineWeight = 1;
    if (v.LineWeight > 10) v.LineWeight = 10;
  }
}

// ---- the reader ----

class Reader {
 public:
  // Only the file name is kept. Values are looked up by section and key, so the order of the lines
  // in the file does not matter.
  explicit Reader(std::string file) : file_(std::move(file)) {}
  // The value of a key, empty when missing (at most 1000 characters).
  std::string Get(const char* section, const char* key) const {
    return platform::ProfileGet(section, key, "", file_, 1001);
  }
  // True only when the full number of fields was converted. sscanf stores the fields it reads
  // before it stops, so values that must change together are scanned into locals first. The
  // pointers have to fit the format: %lf for double, %f for float, %d for int.
  template <typename... T>
  bool Scan(const char* section, const char* key, const char* format, int count, T*... out) const {
    const std::string text = Get(section, key);
    return !text.empty() && std::sscanf(text.c_str(), format, out...) == count;
  }
  bool Int(const char* section, const char* key, int& out) const {
    return Scan(section, key, "%d", 1, &out);
  }

 private:
  std::string file_;
};

void ReadDefaults(const Reader& r) {
  int n = 0;
  if (ValueOf(kLightUnits, r.Get("Defaults", "lightunits"), n)) SpectralUnit = n;
  if (ValueOf(kThicknessUnits, r.Get("Defaults", "thicknessunits"), n)) ThicknessUnit = n;
  // Other text, or a missing key, keeps the present form.
  const std::string oc = r.Get("Defaults", "opticalconstants");
  if (::strcasecmp(oc.c_str(), "nk") == 0) OptConstForm = 1;
  if (::strcasecmp(oc.c_str(), "e1e2") == 0) OptConstForm = 0;
}

void ReadClassType(const Reader& r) {
  int n = 0;
  // The type comes before the class, because GraphSetType changes a class without quantities to
  // generated and experimental. In this order the class named in the file has the last word.
  if (ValueOf(kTypes, r.Get("ClassType", "type"), n)) GraphSetType(n, 1);
  if (!ValueOf(kClasses, r.Get("ClassType", "class"), n)) return;
  GraphSetData(n, 0);
  int kind = 0;
  // The file can be edited by hand, so only the kinds 0 to 3 are taken over.
  if ((n == kGraphCurrentLayer || n == kGraphAllLayers) &&
      r.Int("ClassType", "OptConstType", kind) && kind >= 0 && kind < kOptConstKinds)
    GraphSel.optConstKind = kind;
  double wvl = 0;
  if (n == kGraphDepthProfile && r.Scan("ClassType", "depthwvl", "%lf", 1, &wvl))
    GraphSel.depthWavelength = wvl;
}

void ReadStyleRest(const Reader& r) {
  const char* s = "Style";
  r.Int(s, "dblyaxis", GraphSel.dblyaxis);
  r.Int(s, "byangle", GraphSel.byangle);
  r.Int(s, "trajplot", GraphSel.trajplot);
  r.Int(s, "exchangexy", GraphSel.exchangexy);
  // Read into a local array, so an incomplete line leaves the four derivative settings as they
  // were.
  int d[4];
  if (r.Scan(s, "derivplot", "%d %d %d %d", 4, &d[0], &d[1], &d[2], &d[3])) {
    GraphSel.derivplot = d[0];
    derivorder = d[1];
    derivpts = d[2];
    derivpolydegree = d[3];
  }
  r.Scan(s, "elevation", "%lf", 1, &GraphSel.elevation3d);
  int* mine[3];
  // Needs the final style, because the same key sets a 2D or a 3D switch depending on it.
  ReversalSwitches(mine, nullptr);
  // This key carries x and y in one line. It is read before the separate keys, which are the ones
  // the writer produces, so those win when both are present.
  r.Scan(s, "xyreverse", "%d %d", 2, mine[0], mine[1]);
  r.Int(s, "xreverse", *mine[0]);
  r.Int(s, "yreverse", *mine[1]);
  r.Int(s, "zreverse", *mine[2]);
  r.Int(s, "colorsurface", GraphSel.color3d);
}

void ReadScaling(const Reader& r, bool setRanges) {
  GraphView& v = *GraphViewLive;
  const char* s = "Scaling";
  r.Scan(s, "logscale", "%d %d", 2, &v.LogScaleX, &v.LogScaleY);
  r.Scan(s, "autoscale", "%d %d %d", 3, &v.AutoScaleX, &v.AutoScaleY1, &v.AutoScaleY2);
  Axis axes[3];
  Axes(v, axes);
  for (const Axis& a : axes) {
    double lo = 0, hi = 0;
    int divisions = 0;
    // Minimum, maximum and divisions are replaced only together; an incomplete line keeps the old
    // axis.
    if (r.Scan(s, a.range, "%lf %lf %d", 3, &lo, &hi, &divisions)) {
      *a.min = lo;
      *a.max = hi;
      *a.divisions = divisions;
    }
    const std::string format = r.Get(s, a.precision);
    // The text replaces the old format only after this test. The size is that of the x buffer
    // because the axis holds just a pointer, so the three precision buffers must be equally long.
    if (GraphTickFormatValid(format.c_str()))
      std::snprintf(a.format, sizeof v.XPrecision, "%s", format.c_str());
  }
  r.Scan(s, "showgrid", "%d %d", 2, &v.ShowGridX, &v.ShowGridY);
  r.Scan(s, "showticks", "%d %d %d", 3, &v.ShowTicksX, &v.ShowTicksY1, &v.ShowTicksY2);
  r.Scan(s, "ticklabelsize", "%f %f %f", 3, &v.XTickLabelSize, &v.Y1TickLabelSize,
         &v.Y2TickLabelSize);
  if (!setRanges) return;
  // A set flag tells the drawing that the range is already given. With "autoscale=0 1 1" only the
  // x axis is marked and keeps the limits from the file.
  if (v.AutoScaleX == 0) v.XRangeSet = 1;
  if (v.AutoScaleY1 == 0) v.Y1RangeSet = 1;
  if (v.AutoScaleY2 == 0) v.Y2RangeSet = 1;
}

void ReadLegend(const Reader& r) {
  GraphView& v = *GraphViewLive;
  const char* s = "Legend";
  // Cleared so that the next drawing keeps the legends read here. The selection functions raise
  // this flag, so the section has to be read after class and type.
  GraphSel.rebuildLegends = 0;
  r.Int(s, "blackwhite", GraphSel.blackLegends);
  r.Int(s, "supressed", GraphGeom.legendHidden);
  r.Scan(s, "size", "%f", 1, &v.LegendSize);
  if (r.Int(s, "lineweight", v.LineWeight)) {
    if (v.LineWeight < 1) v.LineWeight = 1;
    if (v.LineWeight > 10) v.LineWeight = 10;
  }
  r.Int(s, "lineskippts", v.LineSkipPts);
  double x = 0, y = 0;
  if (r.Scan(s, "position", "%lf %lf", 2, &x, &y)) {
    // Position and fraction are kept in step: "5000 1500" gives 0.5 and 0.25, from which a later
    // selection computes the same place again.
    GraphGeom.legendPos[0] = x;
    GraphGeom.legendPos[1] = y;
    GraphGeom.legendFrac[0] = x / 10000;
    GraphGeom.legendFrac[1] = y / 6000;
  }
  int count = 0, starts[2] = {0, 0};
  // Without this line the number of entries is unknown, and the legends in memory stay as they
  // are.
  if (!r.Scan(s, "legendnum", "%d %d %d", 3, &count, &starts[0], &starts[1])) return;
  // the lines name entries of the 200-entry tables: a count or start beyond
  // them reads nothing there
  if (count > kGraphMaxLegends) count = kGraphMaxLegends;
  for (int b = 0; b < 2; ++b) {
    for (int i = 0; i < count; ++i) {
      const long e = static_cast<long>(starts[b]) + i;
      // Skips the entry instead of ending the loop, because a negative start can still reach valid
      // ones: from -2, the third line fills entry 0.
      if (e < 0 || e >= kGraphMaxLegends) continue;
      char key[32];
      std::snprintf(key, sizeof key, "legend%d%s", i, b == 0 ? "a" : "b");
      const std::string line = r.Get(s, key);
      int number = 0, color = 0;
      if (std::sscanf(line.c_str(), "%d %d", &number, &color) != 2) continue;
      // Reverses the packing of the writer. The low byte is the symbol, and once it is subtracted
      // the rest divides exactly: 517 gives symbol 5 and flags 2, -251 gives symbol 5 and flags
      // -1, stored as 0xFF. The wider type keeps the subtraction from overflowing near the upper
      // limit of int.
      const std::int8_t symbol = static_cast<std::int8_t>(number & 0xFF);
      GraphLegends.symbol[e] = symbol;
      GraphLegends.flags[e] =
          static_cast<std::uint8_t>((static_cast<long long>(number) - symbol) / 256);
      GraphLegends.color[e] = static_cast<std::uint8_t>(color & 0xFF);
      // Only the first ">" counts, so the text itself may contain more, as in "<e1>". A line
      // without one keeps the old text.
      const std::size_t gt = line.find('>');
      if (gt != std::string::npos)
        std::snprintf(GraphLegends.text[e], kGraphLegendChars, "%s", line.c_str() + gt + 1);
    }
  }
}

void ReadTitles(const Reader& r) {
  GraphView& v = *GraphViewLive;
  GraphTitlePointers();
  struct Text {
    const char* key;
    char* slot;
  } texts[] = {{"title", GraphMainTitle.load()},
               {"xlabel", GraphXTitle.load()},
               {"y1label", Y1Label},
               {"y2label", GraphY2Title.load()}};
  for (const Text& t : texts) {
    const std::string text = r.Get("Titles", t.key);
    // A missing key and an empty value look alike here, so an empty title in the file leaves the
    // current one in place.
    if (!text.empty()) std::snprintf(t.slot, kGraphTitleChars, "%s", text.c_str());
  }
  r.Scan("Titles", "titlesize", "%f", 1, &v.TitleSize);
  r.Scan("Titles", "xlabelsize", "%f", 1, &v.XTitleSize);
  r.Scan("Titles", "y1labelsize", "%f", 1, &v.Y1TitleSize);
  r.Scan("Titles", "y2labelsize", "%f", 1, &v.Y2TitleSize);
}

// Gives nullptr while there is no view, and the users of the result test for that. Changes made
// through the pointer stay in the view, so a dialog opens with the choices made last.
int* Flags(bool save) {
  if (GraphViewLive == nullptr) return nullptr;
  return save ? GraphViewLive->SaveSections : GraphViewLive->ApplySections;
}

// The control numbers do not follow the order of the sections: 3002 is the defaults and 3001 is
// class and type.
void ExchangeFlags(BaseDialog_Class& d, int* f) {
  if (f == nullptr) return;
  d.DlgExchangeCheck(3002, f[kSetupDefaults]);
  d.DlgExchangeCheck(3001, f[kSetupClassType]);
  d.DlgExchangeCheck(3003, f[kSetupStyle]);
  d.DlgExchangeCheck(3005, f[kSetupTitles]);
  d.DlgExchangeCheck(3007, f[kSetupScaling]);
  d.DlgExchangeCheck(3009, f[kSetupLegend]);
}

}  // namespace

void SaveGraphSetup(const int flags[6]) {
  std::string path;
  if (!SetupName(true, path)) return;
  std::string error;
  auto out = OpenSave(path, SaveKind::kGraphSetup, "wt", error);
  if (!out) {
    ShowErrorBoxS(error.empty() ? std::string("Could not open file") : error);
    return;
  }
  // Stored once the file could be opened, so the next dialog offers this name. It fits, because
  // SetupName has checked the length.
  std::snprintf(GraphViewLive->SetupFileName, sizeof GraphViewLive->SetupFileName, "%s",
                path.c_str());
  WriteSections(out->stream(), flags);
  AppBusyOn();
  // The stream has to be complete before this call, and its result alone decides whether the save
  // is reported as failed.
  const bool ok = out->Commit(error);
  AppBusyOff();
  if (!ok) ShowErrorBoxS(error);
}

void LoadGraphSetup(const int flags[6]) {
  if (GraphViewLive == nullptr) return;
  // the file as it is now, even when edited within the time stamp's tick
  platform::ProfileFlushCache();
  const Reader r(GraphViewLive->SetupFileName);
  // While this is set, the selection functions also refresh titles and legends as they do for a
  // remote command. It is cleared further down, so a return added in between would leave it on.
  GraphSel.applyingSetup = 1;
  if (flags[kSetupDefaults]) ReadDefaults(r);
  if (flags[kSetupStyle]) {
    // The style comes before the class, because GraphSetData may still have to put it back to 2D
    // for a class that is not a data class.
    const std::string style = r.Get("Style", "style");
    if (::strcasecmp(style.c_str(), "2D") == 0) GraphSetStyle(kGraphStyle2D, 0);
    if (::strcasecmp(style.c_str(), "3D") == 0) GraphSetStyle(kGraphStyle3D, 0);
  }
  if (flags[kSetupClassType]) ReadClassType(r);
  // Class and style are settled now, so the reversal keys reach the switches of the style really
  // in use.
  if (flags[kSetupStyle]) ReadStyleRest(r);
  if (flags[kSetupScaling]) ReadScaling(r, true);
  if (flags[kSetupLegend]) ReadLegend(r);
  // Titles are read after the selections, which build their own titles and would overwrite those
  // from the file.
  if (flags[kSetupTitles]) ReadTitles(r);
  GraphSel.applyingSetup = 0;
  GraphRepaint();
  // the class and type selection may have reset the scaling
  if (flags[kSetupScaling]) {
    // This pass only puts the values back; the range flags are left as they stand.
    ReadScaling(r, false);
    GraphRepaint();
  }
}

void GraphSetupApply() {
  std::string path;
  if (!SetupName(false, path)) return;
  // Opened only to find out whether it can be read, before the stored name is replaced.
  // LoadGraphSetup later reads the file by its name, so this handle is not passed on.
  std::FILE* test = platform::OpenFile(path, "rt");
  if (test == nullptr) {
    ShowErrorBoxS("Could not open file");
    return;
  }
  std::snprintf(GraphViewLive->SetupFileName, sizeof GraphViewLive->SetupFileName, "%s",
                path.c_str());
  AppBusyOn();
  std::fclose(test);
  // A remote command has no one to answer a dialog, so it uses the stored section flags, which
  // DDE_GraphSetupFlags can set beforehand. Otherwise the dialog loads the file when it is
  // confirmed.
  if (GraphSetupRemote()) {
    LoadGraphSetup(GraphViewLive->ApplySections);
  } else {
    GraphSetupApplyDlg dialog;
    DialogDisplay(&dialog);
  }
  AppBusyOff();
}

GraphSetupSaveDlg::GraphSetupSaveDlg() { template_name = "GRAPH_SAVESETUP_DLG"; }

int GraphSetupSaveDlg::BaseDialog_ExchangeAll() {
  ExchangeFlags(*this, Flags(true));
  return DialogExchange_Local();
}

int GraphSetupSaveDlg::BaseDialog_OkLocal(INT_PTR& result) {
  // With direction 0 the exchange moves the check boxes into the flags. It has to run before the
  // save, which reads those flags.
  exchange_direction = 0;
  BaseDialog_ExchangeAll();
  result = 1;
  if (int* f = Flags(true)) SaveGraphSetup(f);
  return 0;
}

GraphSetupApplyDlg::GraphSetupApplyDlg() { template_name = "GRAPH_APPLYSETUP_DLG"; }

int GraphSetupApplyDlg::BaseDialog_ExchangeAll() {
  ExchangeFlags(*this, Flags(false));
  return DialogExchange_Local();
}

int GraphSetupApplyDlg::BaseDialog_OkLocal(INT_PTR& result) {
  // As in the save dialog, the boxes go into the flags before these are used. The file name was
  // already stored before this dialog opened.
  exchange_direction = 0;
  BaseDialog_ExchangeAll();
  result = 1;
  if (int* f = Flags(false)) LoadGraphSetup(f);
  return 0;
}

// The sections are chosen first and the file name is asked for after OK, the reverse of the order
// when applying.
void GraphSetupSaveDialog() {
  GraphSetupSaveDlg dialog;
  DialogDisplay(&dialog);
}

void DDE_GraphSetupSave() {
  // Uses the section flags as they were last set by the dialog or by DDE_GraphSetupFlags; the file
  // name comes from the command's arguments.
  if (int* f = Flags(true)) SaveGraphSetup(f);
}

void DDE_GraphSetupApply() { GraphSetupApply(); }

void DDE_GraphSetupFlags() {
  GraphView* v = GraphViewLive;
  if (v == nullptr) return;
  // The position in this list is the section index, so the order has to follow the kSetup
  // constants.
  const char* keys[6] = {"defaults=", "classtype=", "style=", "titles=", "scaling=", "legend="};
  for (int i = 0; i < 6; ++i) {
    int n = 0;
    // One key sets the flag for saving and for applying alike. Sections that the command does not
    // name keep both of their flags.
    if (DDE_GetInt(n, keys[i])) v->SaveSections[i] = v->ApplySections[i] = n;
  }
}
