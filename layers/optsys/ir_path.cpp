/*
 * Turns the words and numbers of an "irpath" command into one element of a beam path, and traces a
 * beam through the elements in index order. Read and ChosenKind give the values and the kind, and
 * IrPathCommand stores them in items, lengths in millimetres. process resets the beam and hands
 * each element up to item to the method for its type. These methods pass the beam on through
 * shared members such as Dist, Diameter, Signal and ImgPos, and FMode decides which formula
 * applies. The source sets the state the others build on, so it sits in element 0.
 */
#include "layers/optsys/ir_path.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/log.h"
#include "core/math_constants.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "layers/optsys/beam_args.h"

// The values follow the field order of IrPathItem, so a field added or moved there must be matched
// here.
void IrPathItem_Init(IrPathItem& e) { e = {0, 2.0, 0.0, 1.0, 6.0, 1.0, -1.0}; }

namespace {

constexpr double kPerInch = 0.03937007874015748;  // 1/25.4

enum Kind { kInfo = 0, kSource, kFreePath, kAperture, kFocus, kThruput, kDetector, kSourceBeam };

// The numbers of a command, read in the order of priority of their keys.
struct Entered {
  double dia = 2.0, dist = 0.0, sig = 1.0, fl = 6.0, thru = 1.0, halfangle = -1.0;
  bool halfangleGiven = false;
};

// The first of the keys given is read.
void FirstOf(const BeamArgs& a, double& out, std::initializer_list<const char*> keys) {
  // The order of this list decides, not the order in the command: with both "size=3" and "dia=1"
  // given, dia is 1.
  for (const char* k : keys)
    if (a.Double(k, out)) return;
}
// Each key given is read; the last one wins.
void LastOf(const BeamArgs& a, double& out, std::initializer_list<const char*> keys) {
  for (const char* k : keys) a.Double(k, out);
}

Entered Read(const BeamArgs& a) {
  Entered v;
  FirstOf(a, v.dia, {"dia=", "diameter=", "width=", "size="});
  LastOf(a, v.dist, {"dist=", "distance=", "len=", "length="});
  FirstOf(a, v.sig, {"sig=", "signal=", "int=", "intensity="});
  LastOf(a, v.fl, {"fl=", "focallength="});
  LastOf(a, v.thru, {"thru=", "thruput=", "refl=", "trans="});
  // Presence is recorded apart from the value, because it alone decides between a point source and
  // a source beam.
  v.halfangleGiven = a.Has("halfang=") || a.Has("halfangle=");
  FirstOf(a, v.halfangle, {"halfang=", "halfangle="});
  return v;
}

// The kind the command names (an edited element's kind first); -1 none.
int ChosenKind(const BeamArgs& a, int edited) {
  // The tests run in a fixed order and the first match wins, so a flag tested early can change the
  // kind of an edited element: "path" on a focus element makes it a free path. A loss key such as
  // "refl=" is enough to name a thruput element, but with "focus" the element is a focus.
  if (a.Flag("source") || edited == kSource || edited == kSourceBeam) return kSource;
  if (edited == kDetector || a.Flag("detector") || a.Flag("det")) return kDetector;
  if (edited == kFreePath || a.Flag("path") || a.Flag("freepath")) return kFreePath;
  if (edited == kAperture || a.Flag("aperture") || a.Flag("apt")) return kAperture;
  if (edited == kFocus || a.Flag("focus")) return kFocus;
  if (edited == kThruput || a.Flag("loss") || a.Flag("pol") || a.Flag("window") || a.Has("thru=") ||
      a.Has("thruput=") || a.Has("refl=") || a.Has("trans="))
    return kThruput;
  if (edited == kInfo || a.Flag("info")) return kInfo;
  return -1;
}

double TanDeg(double a) { return std::tan(a * MathConstants.DegToRad); }

std::unique_ptr<IrPath> g_ir_path_path;

}  // namespace

void IrPath::IrPathCommand() {
  // All slots are made at once, so an index below capacity is valid from here on. An unused slot
  // has type 0, info.
  if (items.empty()) {
    items.resize(static_cast<std::size_t>(capacity));
    for (IrPathItem& e : items) IrPathItem_Init(e);
  }
  const BeamArgs args;
  const Entered v = Read(args);
  const bool edit = args.Flag("edit");
  const int remembered = item;
  int edited = -1;
  // item is the index of the last element, not a count. With item 0, the source, the next element
  // goes to slot 1.
  int at = item + 1;  // the slot an added element goes to
  if (edit) {
    int target = item;
    args.Int("item=", target);
    // Read after "item=", so "edit=" decides when both carry a number; with neither, the last
    // element is edited.
    args.Int("edit=", target);
    if (target < 0 || target >= capacity) {
      ShowErrorBoxS(StrPrintf("irpath: edit names element %d; the path holds elements 0 to %d",
                              target, capacity - 1));
      return;
    }
    edited = items[static_cast<std::size_t>(target)].type;
    at = target;
  }
  const int kind = ChosenKind(args, edited);
  // A source needs no free slot, as it goes to element 0. A command that names no kind, such as a
  // bare "process", also passes.
  if (kind >= 0 && kind != kSource && at >= capacity) {
    ShowErrorBoxS(StrPrintf("irpath: the path is full (%d elements)", capacity));
    return;
  }
  std::string reply;
  if (kind == kSource) {
    // Without "edit" this starts a new path: later elements are added from slot 1 again, and
    // process stops at item, so old elements beyond it no longer count.
    item = 0;
    IrPathItem& e = items[0];
    e.distance = 0.0;
    e.signal = v.sig;
    if (v.halfangleGiven) {
      e.type = kSourceBeam;
      e.diameter = diameterscale * v.dia;
      e.halfangle = v.halfangle;
      reply =
          StrPrintf("sourcebeam: diamm=%.1fmm, diainch=%.2f, signal=%.3f, halfangle=%.2f, item=%d",
                    e.diameter, e.diameter * kPerInch, e.signal, e.halfangle, item);
    } else {
      e.type = kSource;
      e.diameter = imagescale * v.dia;
      reply = StrPrintf("source: size=%.3fmm, signal=%.3f, item=%d", e.diameter, e.signal, item);
    }
  } else if (kind >= 0) {
    item = at;
    IrPathItem& e = items[static_cast<std::size_t>(item)];
    e.type = kind;
    // A value left out of the command has the default from Entered, also in an edit. A focus
    // without "dia=" gets 2.0 * 25.4 = 50.8 mm, whatever it had before.
    const double distmm = distancescale * v.dist;
    const double distin = distmm * kPerInch;
    switch (kind) {
      case kDetector:
        e.diameter = imagescale * v.dia;
        e.distance = distmm;
        reply = StrPrintf("detector: size=%.3fmm, distmm=%.1f, distinch=%.2f, item=%d", e.diameter,
                          distmm, distin, item);
        break;
      case kFreePath:
        e.distance = distmm;
        reply = StrPrintf("freepath: distmm=%.1f, distinch=%.2f, item=%d", distmm, distin, item);
        break;
      case kAperture:
        e.diameter = diameterscale * v.dia;
        e.distance = distmm;
        reply =
            StrPrintf("aperture: diamm=%.1fmm, diainch=%.2f, distmm=%.1f, distinch=%.2f, item=%d",
                      e.diameter, e.diameter * kPerInch, distmm, distin, item);
        break;
      case kFocus:
        e.diameter = diameterscale * v.dia;
        e.distance = distmm;
        e.focallength = distancescale * v.fl;
        reply = StrPrintf(
            "focus: FLmm=%.1f, FLinch=%.2f, diamm=%.1fmm, diainch=%.2f, distmm=%.1f, "
            "distinch=%.2f, item=%d",
            e.focallength, e.focallength * kPerInch, e.diameter, e.diameter * kPerInch, distmm,
            distin, item);
        break;
      case kThruput:
        e.thruput = v.thru;
        e.distance = distmm;
        reply = StrPrintf("thruput: thruput=%.2f, distmm=%.1f, distinch=%.2f, item=%d", e.thruput,
                          distmm, distin, item);
        break;
      default:  // info
        e.diameter = imagescale * v.dia;
        e.distance = distmm;
        reply = StrPrintf("info: size=%.3fmm, distmm=%.1f, distinch=%.2f, item=%d", e.diameter,
                          distmm, distin, item);
        break;
    }
  }
  if (!reply.empty()) {
    DDE_Return = reply;
    LogDiagnoseFlagS(reply, 1);
  }
  // An edit must not move the end of the path, or the elements after the edited one would drop out
  // of process.
  if (edit) item = remembered;
  item = std::clamp(item, 0, capacity - 1);
  if (args.Flag("process")) process();
}

// Lengths are divided by the scales again, so the table shows the units the user entered. The
// suffix fills the last columns, thruput and F number, and its tabs keep the rows aligned.
void IrPath::Row(const char* label, const char* suffix) const {
  LogDiagnoseS(StrPrintf("%s\t%.2f\t%.4g\t%.3f\t%.3f\t%.2f\t%.3f\t%d\t%.2f\t%.3f", label,
                         Dist / distancescale, Signal, Diameter / diameterscale, HlfAng,
                         ImgPos / distancescale, ImgSize / imagescale, FMode, FPos / distancescale,
                         FDia / diameterscale) +
               suffix);
}

// The source counts as an image of its own size at position 0, with the beam diverging from it.
// beamDefined stays 0 until the first focus element, which then sets the distance and diameter
// itself.
void IrPath::Source(const IrPathItem& e) {
  Signal = e.signal;
  Diameter = e.diameter;
  HlfAng = 0.0;
  Dist = 0.0;
  ImgPos = 0.0;
  ImgSize = Diameter;
  FMode = 1;
  beamDefined = 0;
  Row("source  ", "\t\t\t\t\t");
}

void IrPath::SourceBeam(const IrPathItem& e) {
  Signal = e.signal;
  Diameter = e.diameter;
  HlfAng = e.halfangle;
  Dist = 0.0;
  ImgPos = 0.0;
  ImgSize = 0.0;
  FMode = 0;
  beamDefined = 1;
  Row("source  ", "\t\t\t\t\t");
}

void IrPath::FreePath(const IrPathItem& e) {
  Dist += e.distance;
  // Change of diameter per mm between the last focus (FPos, FDia) and its image (ImgPos, ImgSize).
  // With 50 mm at 100 and 10 mm at 300 it is 40 / 200 = 0.2. Equal positions, as right after a
  // point source, give 0 instead of a division by zero.
  const double slope = (FMode != 0 && ImgPos != FPos) ? (FDia - ImgSize) / (ImgPos - FPos) : 0.0;
  // With the numbers above, the diameter at 200 is 50 - 0.2 * 100 = 30. At 350 the image is
  // passed, FMode becomes 1, and the last branch below gives 10 + 0.2 * 50 = 20 in the same call.
  if (FMode < 0) {
    if (ImgPos < Dist)
      FMode = 1;  // past the image: diverging from it
    else
      Diameter = FDia - slope * (Dist - FPos);
  }
  if (FMode == 0)
    Diameter += 2.0 * TanDeg(HlfAng) * e.distance;
  else if (FMode > 0)
    Diameter = ImgSize + slope * (Dist - ImgPos);
  Row("freepath", "\t\t\t\t");
}

void IrPath::Aperture(const IrPathItem& e) {
  if (e.distance > 0.0) FreePath(e);
  // Within one image size of the image, the aperture trims the image itself rather than the cone
  // of light.
  const bool atImage = FMode != 0 && std::fabs(Dist - ImgPos) <= ImgSize;
  double thru = 1.0, F = 0.0;
  if (e.diameter < Diameter) {
    // The light is taken as even over the beam, so the share that passes is the ratio of the
    // areas: 10 mm in a 20 mm beam passes 0.25.
    thru = (e.diameter / Diameter) * (e.diameter / Diameter);
    Signal *= thru;
    Diameter = e.diameter;
    if (atImage) {
      ImgSize = e.diameter;
    } else if (FMode != 0 && ImgPos != FPos) {
      // The cone is narrowed to pass the aperture's edge, and FDia is recomputed so that FreePath
      // finds the new slope. A 20 mm aperture 100 mm from a 10 mm image gives t = 0.1; with the
      // focus 200 mm from the image, FDia becomes 30.
      const double t = std::max((e.diameter - ImgSize) / std::fabs(Dist - ImgPos), 0.0);
      FDia = ImgSize + t * (ImgPos - FPos);
      F = std::fabs(Dist - ImgPos) / Diameter;
    }
  }
  Row("aperture", F != 0.0 ? StrPrintf("\t%.3g\t%.2f\t\t", thru, F).c_str()
                           : StrPrintf("\t%.3g\t\t\t", thru).c_str());
}

void IrPath::Focus(const IrPathItem& e) {
  if (FMode < 0) {
    LogDiagnose("error: should not have found focusing element in converging portion of beam");
    return;
  }
  double F = 0.0;
  if (FMode == 0) {
    // Aperture moves the beam to the mirror and clips it there, so it must run before Dist and
    // Diameter are taken as FPos and FDia.
    Aperture(e);
    FPos = Dist;
    FDia = Diameter;
    F = e.focallength / Diameter;
    ImgPos = Dist + e.focallength;
    ImgSize = 2.0 * TanDeg(HlfAng) * e.focallength;
    FMode = -1;
  } else {
    if (beamDefined) {
      Aperture(e);
      // A mismatch is only logged; the beam is treated as collimated all the same.
      if (std::fabs(Dist - ImgPos - e.focallength) > 2.0)
        LogDiagnoseS(StrPrintf("expected focallength=%.2fmm, have focallength=%.2fmm",
                               Dist - ImgPos, e.focallength));
    } else {
      // A point source sits at the focal point.
      Dist = e.focallength;
      Diameter = e.diameter;
    }
    // The inverse of the image size formula above: a 2 mm image at 152.4 mm gives about 0.376
    // degrees. It needs ImgSize before that is set to -1, the mark for no image in a collimated
    // beam.
    HlfAng = std::atan(ImgSize / e.focallength * 0.5) * MathConstants.RadToDeg;
    beamDefined = 1;
    FMode = 0;
    FPos = Dist;
    FDia = Diameter;
    F = e.focallength / Diameter;
    ImgSize = -1.0;
  }
  Row("focus", StrPrintf("\t\t%.2f\t\t", F).c_str());
}

void IrPath::Thruput(const IrPathItem& e) {
  if (e.distance > 0.0) FreePath(e);
  // Logged before the loss is applied, so this row shows the signal that arrives and the next one
  // the signal that is left.
  Row("thruput", StrPrintf("\t%.3f\t\t\t", e.thruput).c_str());
  Signal *= e.thruput;
}

void IrPath::Detector(const IrPathItem& e) {
  if (e.distance > 0.0) FreePath(e);
  double thru = 1.0;
  // Diameter is not cut here, so the row shows the full beam beside the share the detector
  // catches.
  if (e.diameter < Diameter) {
    thru = (e.diameter / Diameter) * (e.diameter / Diameter);
    Signal *= thru;
  }
  Row("detector", StrPrintf("\t%.3g\t\t\t", thru).c_str());
}

void IrPath::process() {
  Signal = 1.0;
  Diameter = 25.4;
  FMode = 1;
  HlfAng = 0.0;
  Dist = 0.0;
  ImgPos = 0.0;
  ImgSize = 0.0;
  FPos = 0.0;
  if (item <= 0) {
    DDE_Return = StrPrintf("process: npathitems=%d<=0, output=%.3f", item, 1.0);
    LogDiagnoseFlagS(DDE_Return, 1);
  }
  LogDiagnose(
      "Element \tDist \tSignal\tDiameter\tHlfAng\tImgPos\tImgSize\tFMode\tFPos\tFDia \tThruput\tF# "
      " ");
  for (int i = 0; i <= item && i < static_cast<int>(items.size()); ++i) {
    const IrPathItem& e = items[static_cast<std::size_t>(i)];
    LogDiagnoseS(StrPrintf("i=%d, type=%d", i, e.type));
    switch (e.type) {
      case kInfo: LogDiagnose(""); break;
      case kSource: Source(e); break;
      case kFreePath: FreePath(e); break;
      case kAperture: Aperture(e); break;
      case kFocus: Focus(e); break;
      case kThruput: Thruput(e); break;
      case kDetector: Detector(e); break;
      case kSourceBeam: SourceBeam(e); break;
      default: break;
    }
  }
  DDE_Return = StrPrintf("process: output=%.4g", Signal);
  LogDiagnoseFlagS(DDE_Return, 1);
}

IrPath& TheIrPath() {
  if (!g_ir_path_path) g_ir_path_path = std::make_unique<IrPath>();
  return *g_ir_path_path;
}

// References obtained from TheIrPath before this call dangle afterwards; the next call makes a new
// path with the default scales.
void IrPath_ResetForTests() { g_ir_path_path.reset(); }

void IrPathCommand() { TheIrPath().IrPathCommand(); }
