/*
 * Fills the fixed title slots of the live graph and chooses which of them a drawing uses.
 * GraphBuildTitle writes the main titles from the graph class, GraphQuantityTitles the y titles
 * from the plotted quantity. GraphAxisLabels writes the x titles, replaces the y titles for some
 * classes, wraps texts for derivative and logarithmic plots and ends with GraphTitlePointers. The
 * wraps change the slots in place, so plain texts have to be written before it runs.
 * g_derivWrapped and the view's two logged flags remember which texts already carry a wrap.
 */
#include "graphs/graph_titles.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/current_slot.h"
#include "core/spectral_units.h"
#include "data/data_set.h"
#include "graphs/graph_derivative.h"
#include "graphs/graph_quantity.h"
#include "graphs/graph_state.h"
#include "graphs/graph_view.h"
#include "model/optics/model.h"

char GraphTitle2D[kGraphTitleChars];
char GraphTitle3D[kGraphTitleChars];
char XLabelTraj[kGraphTitleChars];
char XLabelMain[kGraphTitleChars];
char XLabel3D[kGraphTitleChars];
char XLabelAlt[kGraphTitleChars];
char YLabel3D[kGraphTitleChars];
char Y1Label[kGraphTitleChars];
char Y2Label[kGraphTitleChars];
// In this code the pointers are only aimed at the static slots above, so a pointer once read stays
// valid.
std::atomic<char*> GraphXTitle{XLabelMain};
std::atomic<char*> GraphY2Title{Y2Label};
std::atomic<char*> GraphMainTitle{GraphTitle2D};

namespace {
// 1 while the y titles carry their derivative wrap, so that a repeated GraphAxisLabels does not
// build Deriv1(Deriv1(...)).
int g_derivWrapped = 0;

// Texts are cut to 79 characters and always terminated.
void Set(char* slot, const std::string& text) { std::snprintf(slot, kGraphTitleChars, "%s", text.c_str()); }

// The form must hold exactly one %s. The result is built in a local buffer because snprintf must
// not read the slot it is writing; a long result loses its end, closing bracket included.
void Wrap(char* slot, const char* form) {
  char out[kGraphTitleChars];
  std::snprintf(out, sizeof out, form, slot);
  std::memcpy(slot, out, sizeof out);
}

DataSet* Exp() { return &ExpData[CurrentDataSlot]; }
DataSet* Gen() { return &GenData[CurrentDataSlot]; }
// A set without a points array counts as empty, whatever numPoints says.
int Count(const DataSet* s) { return s->points ? s->numPoints : 0; }

// The set whose codes decide: experimental, or generated for class 6012 or
// an empty experimental set.
const DataSet* Shown() {
  if (GraphSel.graphClass == kGraphGenOnly || Count(Exp()) == 0) return Gen();
  return Exp();
}

std::string SpectralTitle() {
  const char* sym = SpectralUnitSymbol();
  // The first character of the unit symbol picks the wording: eV gives "Photon Energy (eV)". A
  // symbol starting with 1 is replaced by the markup for a raised -1, and anything else is taken
  // as a wavelength unit.
  if (sym[0] == 'e') return std::string("Photon Energy (") + sym + ")";
  if (sym[0] == '1') return "Wave Number (cm\\^-1\\n)";
  return std::string("Wavelength (") + sym + ")";
}

// Fills every x slot except the trajectory one, so the title is the same whether the axes are
// exchanged or the graph is 3D.
void All(const std::string& t) {
  Set(XLabelMain, t);
  Set(XLabel3D, t);
  Set(XLabelAlt, t);
  Set(YLabel3D, t);
}
// The first text is for the normal x axis in 2D and 3D, the second for the x axis of an exchanged
// 2D plot and the depth axis of a 3D one.
void MainAlt(const std::string& main, const std::string& alt) {
  Set(XLabelMain, main);
  Set(XLabel3D, main);
  Set(XLabelAlt, alt);
  Set(YLabel3D, alt);
}

void XTitlesByMode(int mode, const DataSet* d, const std::string& W) {
  switch (mode) {
    case 0: {
      // Plotting by angle puts the angle on the x axis and the spectral title in the alternate
      // slots, unless stamp1Kind is 3.
      if (GraphSel.byangle && d->stamp1Kind != 3) {
        MainAlt(d->stamp1Kind == 10 ? "Relative Scatter Angle (\xB0)" : "Angle of Incidence (\xB0)", W);
      } else {
        MainAlt(W, "Angle of Incidence (\xB0)");
      }
      // This second choice replaces only the alternate pair and leaves the main titles set above.
      // With savedMode 1 and no plot by angle, x stays spectral and the alternate becomes "Time
      // Slice #". Codes not listed keep both texts.
      const char* alt = nullptr;
      switch (d->savedMode) {
        case 1: alt = "Time Slice #"; break;
        case 2: case 3: alt = "Translation Point #"; break;
        case 4: alt = "\\sq\\n-P Pair #"; break;
        case 5: alt = "User\\v1\\n-User\\v2\\n Pair #"; break;
        case 6: alt = "Time in Minutes"; break;
        case 0:
          switch (d->stamp1Kind) {
            case 1: alt = "\\sq\\n in degrees"; break;
            case 2: alt = "Polarizer in degrees"; break;
            case 4: alt = "Varied Parameter"; break;
            case 5: alt = "User1 Value"; break;
            case 6: alt = "User2 Value"; break;
            case 9: alt = "Temperature"; break;
            case 10: alt = "Specular Angle"; break;
            default: break;
          }
          break;
        default: break;
      }
      if (alt) {
        Set(XLabelAlt, alt);
        Set(YLabel3D, alt);
      }
      break;
    }
    case 1: MainAlt("Time in Minutes", W); break;
    // Here the 2D and 3D titles differ, radius and angle against X and Y, so the four slots are
    // set one by one.
    case 2:
      Set(XLabelMain, "R in cm");
      Set(XLabel3D, "X in cm");
      Set(XLabelAlt, "\\sq\\n in degrees");
      Set(YLabel3D, "Y in cm");
      break;
    case 3: MainAlt("X in cm", "Y in cm"); break;
    case 4: MainAlt("Polarizer in degrees", "\\sq\\n in degrees"); break;
    case 5: MainAlt("User Variable #1", "User Variable #2"); break;
    case 6: {
      const std::string alt = GraphSel.byangle ? "Angle of Incidence (\xB0)" : W;
      MainAlt("Time in Minutes", alt);
      break;
    }
    default: break;
  }
}
}  // namespace

void GraphBuildTitle() {
  const DataSet* E = Exp();
  const DataSet* G = Gen();
  char pos[80] = "";
  // Only these scans add the position to the title, and only with a valid reference. A converted
  // wavelength of 632.8 with the symbol nm and an angle of 70 gives " at 632.8nm, 70\xB0".
  if ((E->mode == kModeRTScan || E->mode == kModeXYScan) && GraphGroupReference.valid) {
    std::snprintf(pos, sizeof pos, " at %.5g%s, %.3g\xB0", AngstromToSpectral(GraphGroupReference.wavelength),
                  SpectralUnitSymbol(), GraphGroupReference.angle);
  }
  char title[kGraphTitleChars * 2] = "";
  bool set = true;
  switch (GraphSel.graphClass) {
    case kGraphGenAndExp:
      // The title names only sets that hold points. The generated set is tested first, so with
      // both empty it reads "Experimental Data".
      if (Count(G) == 0) std::snprintf(title, sizeof title, "Experimental Data%s", pos);
      else if (Count(E) == 0) std::snprintf(title, sizeof title, "Generated Data%s", pos);
      else std::snprintf(title, sizeof title, "Generated and Experimental%s", pos);
      break;
    case kGraphDifference: std::snprintf(title, sizeof title, "Difference: Generated-Experimental Data%s", pos); break;
    case kGraphGenOnly: std::snprintf(title, sizeof title, "Generated Data%s", pos); break;
    case kGraphExpOnly: std::snprintf(title, sizeof title, "Experimental Data%s", pos); break;
    case kGraphAllLayers: std::snprintf(title, sizeof title, "Optical Constants"); break;
    case kGraphDepthProfile:
      std::snprintf(title, sizeof title, "Depth Profile of Optical Constants at %.5g%s",
                    AngstromToSpectral(GraphSel.depthWavelength), SpectralUnitSymbol());
      break;
    case kGraphCalibration: std::snprintf(title, sizeof title, "Calibration Data"); break;
    default: set = false; break;  // the layer and parameter titles wait for their classes
  }
  // Classes without a title of their own leave both slots as they were.
  if (!set) return;
  Set(GraphTitle2D, title);
  Set(GraphTitle3D, title);
  // The 3D title names a single set, the experimental one if it has points. With both filled, 2D
  // reads "Generated and Experimental" and 3D "Experimental Data".
  if (GraphSel.graphClass == kGraphGenAndExp) {
    if (Count(E) > 0) {
      std::snprintf(title, sizeof title, "Experimental Data%s", pos);
      Set(GraphTitle3D, title);
    } else if (Count(G) > 0) {
      std::snprintf(title, sizeof title, "Generated Data%s", pos);
      Set(GraphTitle3D, title);
    }
  }
}

void GraphQuantityTitles() {
  const int q = GraphSel.quantity;
  // These two quantities mirror each other: whichever is plotted first, the other one names the
  // second axis.
  if (q == 6032) {
    Set(Y1Label, "Transmission");
    Set(Y2Label, "Reflection");
    return;
  }
  if (q == 6033) {
    Set(Y1Label, "Reflection");
    Set(Y2Label, "Transmission");
    return;
  }
  // Quantities listed here use one text for both axes and do not go through the tags below.
  const char* both = nullptr;
  switch (q) {
    case 6034: both = "Absorption"; break;
    case 6035: both = "Transmitted Phase"; break;
    case 6036: both = "Log Reflectivity"; break;
    case 6037: both = "Log(Reflectivity*k\\^4\\n"; break;
    case 6040: both = "%Depolarization"; break;
    case 6056: both = "Jones Matrix Quality Factor"; break;
    case 6057: both = "Logged Value"; break;
    case 6058: both = "Beam Deviation (\xB0)"; break;
    default: break;
  }
  if (both) {
    Set(Y1Label, both);
    Set(Y2Label, both);
    return;
  }
  char tag[64];
  GraphQuantityTag(q, tag);
  std::string y1 = tag;
  GraphQuantityTag(GraphPartnerQuantity(q), tag);
  std::string y2 = tag;
  if (q == 6019 || q == 6020) {
    y1 += " in degrees";
    y2 += " in degrees";
  }
  Set(Y1Label, y1);
  Set(Y2Label, y2);
  // GraphTitlePointers uses this slot as the x title of a trajectory plot, where it carries the
  // partner quantity's name.
  Set(XLabelTraj, y2);
  const DataSet* d = Shown();
  // The user's name for the variable replaces the second title only in a plain 2D plot with two y
  // axes. It goes into the slot GraphY2Title points at when this runs.
  if (d->mode == kModeDruxDynamic && (d->stamp2Kind == 5 || d->stamp2Kind == 8) && GraphSel.dblyaxis &&
      !GraphSel.exchangexy && !GraphSel.trajplot && GraphSel.style == kGraphStyle2D)
    Set(GraphY2Title.load(), GraphSel.userName1);
  if (d->mode == 0 && d->stamp1Kind == 3 && GraphSel.byangle) Set(Y1Label, "Angle of Incidence");
  // The y texts above are fresh and unwrapped, so the flags are cleared to let the next
  // GraphAxisLabels wrap them again.
  g_derivWrapped = 0;
  if (GraphViewLive) GraphViewLive->YTitleLogged = GraphViewLive->XTitleLogged = 0;
}

void GraphTitlePointers() {
  if (GraphSel.style == kGraphStyle3D) {
    // Exchanging the axes in 3D swaps the two horizontal titles, with GraphY2Title serving as the
    // depth title.
    GraphXTitle = GraphSel.exchangexy ? YLabel3D : XLabel3D;
    GraphY2Title = GraphSel.exchangexy ? XLabel3D : YLabel3D;
    GraphMainTitle = GraphTitle3D;
    return;
  }
  // A trajectory plot takes precedence over exchanged axes.
  GraphXTitle = GraphSel.trajplot ? XLabelTraj : (GraphSel.exchangexy ? XLabelAlt : XLabelMain);
  GraphY2Title = Y2Label;
  GraphMainTitle = GraphTitle2D;
}

void GraphAxisLabels() {
  const std::string W = SpectralTitle();
  const DataSet* d = Shown();
  const int cls = GraphSel.graphClass;
  // the x slots are written afresh for these classes, so a logarithmic axis
  // wraps the new texts whatever the flag says (the flag guards only texts
  // that were not rewritten)
  const bool rewritten = cls >= kGraphGenAndExp && cls <= kGraphCalibration;
  // This test and the class ranges below rely on the numeric order of the class constants.
  if (cls >= kGraphGenAndExp && cls <= kGraphExpOnly) {
    XTitlesByMode(d->mode, d, W);
    // Must follow XTitlesByMode, whose texts it overwrites for these two quantities.
    if (GraphSel.quantity == 6036 || GraphSel.quantity == 6037) All("K\\vz\\n (\xC5\\^-1\\n)");
  } else if (cls == kGraphCurrentLayer || cls == kGraphAllLayers) {
    All(W);
  } else if (cls == kGraphDepthProfile) {
    All(std::string("Distance from Substrate in ") + ThicknessUnitSymbol());
  } else if (cls == kGraphCalibration) {
    All("Polarizer Azimuth in degrees");
  } else if (cls == kGraphPointByPoint) {
    All(W);
  }
  GraphView* v = GraphViewLive;
  if (v) {
    // "Wavelength (nm)" becomes "Log(Wavelength (nm))" in all four slots.
    if (v->LogScaleX && (!v->XTitleLogged || rewritten)) {
      for (char* s : {XLabelMain, XLabel3D, XLabelAlt, YLabel3D}) Wrap(s, "Log(%s)");
      v->XTitleLogged = 1;
    } else if (!v->LogScaleX) {
      // Only the flag changes here; a plain text returns when its slot is rewritten.
      v->XTitleLogged = 0;
    }
  }
  if (cls >= kGraphCurrentLayer && cls <= kGraphDepthProfile) {
    std::string first, second;
    const int shown = GraphSel.tensorShown;
    // Kind 3 is tested before the tensor choice, so it overrides any tensor part, and further down
    // it sets only the first y title.
    if (GraphSel.optConstKind == 3) {
      first = second = "Absorption Coefficient in 1/cm";
    } else if (GraphSel.fulltensor == 0 && shown == 0) {
      if (OptConstForm == 1) {
        first = "Index of Refraction '\\in\\n'";
        second = "Extinction Coefficient '\\ik\\n'";
      } else {
        first = "Real(Dielectric Constant), \\se\\n\\v1";
        second = "Imag(Dielectric Constant), \\se\\n\\v2";
      }
    } else if (shown == 1) {
      first = "Real(Magnetic Constant), Re(\\sm\\n)";
      second = "Imag(Magnetic Constant), Im(\\sm\\n)";
    } else if (shown == 2) {
      first = "Real(Gyrotropic Constant), Re(\\sg\\n)";
      second = "Imag(Gyrotropic Constant), Im(\\sg\\n)";
    } else if (shown == 3) {
      first = "Real(Gyrotropic Constant), Re(\\sz\\n)";
      second = "Imag(Gyrotropic Constant), Im(\\sz\\n)";
    } else {
      first = "Real(Dielectric Constant), \\se\\n\\v1\\n";
      second = "Imag(Dielectric Constant), \\se\\n\\v2\\n";
    }
    if (GraphSel.optConstKind == 3) {
      Set(Y1Label, first);
    } else {
      Set(Y1Label, first);
      Set(Y2Label, second);
      // Kind 2 puts the second constant on the first axis too, so with OptConstForm 1 both titles
      // name the extinction coefficient.
      if (GraphSel.optConstKind == 2) Set(Y1Label, second);
    }
  } else if (cls == kGraphPointByPoint) {
    const int mode = Exp()->mode;
    const char* value = "Parameter Value";
    const char* limit = "90% Confidence Limit (error bar)";
    // For these scans both axes show the same thing, values or limits as errorBars says; otherwise
    // the first axis has the value and the second its limit.
    if (mode == kModeRTScan || mode == kModeXYScan) {
      Set(Y1Label, GraphSel.errorBars ? limit : value);
      Set(Y2Label, GraphSel.errorBars ? limit : value);
    } else {
      Set(Y1Label, value);
      Set(Y2Label, limit);
    }
  } else if (cls == kGraphCalibration) {
    Set(Y1Label, "Fourier Coefficients");
    Set(Y2Label, "Fourier Coefficients");
  }
  if (GraphSel.derivplot && !g_derivWrapped) {
    char form[32];
    // The doubled percent sign leaves a %s in the form for Wrap to fill. This wrap comes before
    // the logarithmic one, so a text T with derivorder 1 ends as Log(Deriv1(T)).
    std::snprintf(form, sizeof form, "Deriv%d(%%s)", derivorder);
    Wrap(Y1Label, form);
    Wrap(Y2Label, form);
    g_derivWrapped = 1;
  } else if (!GraphSel.derivplot) {
    g_derivWrapped = 0;
  }
  if (v) {
    if (v->LogScaleY && !v->YTitleLogged) {
      Wrap(Y1Label, "Log(%s)");
      Wrap(Y2Label, "Log(%s)");
      v->YTitleLogged = 1;
    } else if (!v->LogScaleY) {
      v->YTitleLogged = 0;
    }
  }
  // Comes last, so that every call also renews the choice of slots for the current style and axis
  // settings.
  GraphTitlePointers();
}

void GraphTitles_ResetForTests() {
  for (char* s : {GraphTitle2D, GraphTitle3D, XLabelTraj, XLabelMain, XLabel3D, XLabelAlt, YLabel3D, Y1Label, Y2Label})
    s[0] = '\0';
  GraphXTitle = XLabelMain;
  GraphY2Title = Y2Label;
  GraphMainTitle = GraphTitle2D;
  g_derivWrapped = 0;
}
