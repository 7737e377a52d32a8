/*
 * Gives the optical elements their common behaviour: the brackets around a data point, a default
 * Mueller matrix, the table of fit parameters and the reporting of failures. BeginPoint stores the
 * angle, type and incidence medium before it changes them, the caller then asks for the matrix,
 * and EndPoint puts the stored values back, so both calls need the same save record. Materials
 * come from the referenced layers, which the element owns and which RefEps reads at the context's
 * wavelength. FitParmRange and FitParmAddress read the same tables by the same index, so moving a
 * row changes both answers.
 */
#include "model/optics/opt_sys_layer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/interface_optics.h"
#include "core/polarization.h"
#include "core/str_utils.h"
#include "model/optics/calc_context.h"
#include "model/optics/model_calculator.h"
#include "model/optics/model_messages.h"
#include "model/optics/model_options.h"
#include "model/optics/opt_sys_line_cursor.h"
#include "model/optics/type_record.h"

namespace {

// One hook serves all elements; while it is null, OptSysShowError falls back to the model's
// message sink.
OptSysErrorFn g_errorHook = nullptr;

// One row of the fit-parameter table that every element kind binds.
struct FitRow {
  const char* name;
  // Null in rows whose value lives in R[] or M[], and in rows that bind nothing; FitParmAddress
  // tells these apart by index.
  double OptSysLayer::*field;
  float low, high, step;
};

constexpr float kBig = 1e8f;

// Index 13 ... 28 address M[] and 69 ... 116 the kind's extra parameters;
// those rows are filled in by FitRowOf.
const FitRow kFitRows[] = {
    {"CalcAng1", &OptSysLayer::CalcAng1, -180, 180, 0.01f},  // 0
    {"CalcAng2", &OptSysLayer::CalcAng2, -180, 180, 0.01f},  // 1
    {"CalcAng3", &OptSysLayer::CalcAng3, -180, 180, 0.01f},  // 2
    {"FNum", &OptSysLayer::FNum, 0, 0.5f, 0.001f},           // 3
    {"Rot1", &OptSysLayer::Rot1, -190, 190, 0.01f},          // 4
    {"Rot2", &OptSysLayer::Rot2, -190, 190, 0.01f},          // 5
    {"Rot3", &OptSysLayer::Rot3, -190, 190, 0.01f},          // 6
    {"Rot4", &OptSysLayer::Rot4, -kBig, kBig, 0.1f},         // 7
    {"Thick1", &OptSysLayer::Thick1, -kBig, kBig, 0.1f},     // 8
    {"Thick2", &OptSysLayer::Thick2, -kBig, kBig, 0.1f},     // 9
    {"Angle1", &OptSysLayer::Angle1, -kBig, kBig, 0.1f},     // 10
    {"Angle2", &OptSysLayer::Angle2, -kBig, kBig, 0.1f},     // 11
    {"Angle3", &OptSysLayer::Angle3, -kBig, kBig, 0.1f},     // 12
};

// A row's position plus 29 is its fit index, so the empty rows 40 to 44 must stay to hold the
// later ones in place. Several names share one field: "g2" and "j" both bind Rot2, so fitting
// either moves the same value.
const FitRow kLaterRows[] = {
    {"t0", &OptSysLayer::thickness, -100, 100000, 0.1f},        // 29
    {"g1", &OptSysLayer::Thick2, -50000, 50000, 0.5f},          // 30
    {"g2", &OptSysLayer::Rot2, -10000, 10000, 0.5f},            // 31
    {"starttime", &OptSysLayer::Thick1, -1000, 100000, 0.1f},   // 32
    {"j", &OptSysLayer::Rot2, -30, 30, 1.01f},                  // 33
    {"n", &OptSysLayer::Rot3, -30, 30, 1.01f},                  // 34
    {"wvl0", &OptSysLayer::Thick1, 0.1f, 1000000, 1},           // 35
    {"AOI", &OptSysLayer::Angle1, 1, 89.99f, 0.1f},             // 36
    {"slider", &OptSysLayer::Rot3, -30, 30, 1},                 // 37
    {"slider", &OptSysLayer::CalcAng1, -30, 30, 1},             // 38
    {"slider", &OptSysLayer::CalcAng2, -30, 30, 0.02f},         // 39
    {nullptr, nullptr, 0, 0, 0},                                // 40
    {nullptr, nullptr, 0, 0, 0},                                // 41
    {nullptr, nullptr, 0, 0, 0},                                // 42
    {nullptr, nullptr, 0, 0, 0},                                // 43
    {nullptr, nullptr, 0, 0, 0},                                // 44
    {"disp0", &OptSysLayer::Angle2, -1, 1, 0.001f},             // 45
    {"R0", nullptr, -100000, 100000, -0.01f},                   // 46
    {"R1", nullptr, -2, 2, 0.00001f},                           // 47
    {"R2", nullptr, -2, 2, 0.00001f},                           // 48
    {"R3", nullptr, -2, 2, 0.00001f},                           // 49
    {"R4", nullptr, -2, 2, 0.00001f},                           // 50
    {"wvldesign", &OptSysLayer::wvldesign, -kBig, kBig, 0.1f},  // 51
    {"user1", &OptSysLayer::Rot1, -kBig, kBig, 0.1f},           // 52
    {"user2", &OptSysLayer::Rot1, -kBig, kBig, 0.1f},           // 53
    {"Jppr", nullptr, -kBig, kBig, 0.1f},                       // 54 M11
    {"Jppi", nullptr, -kBig, kBig, 0.1f},                       // 55 M12
    {"Jpsr", nullptr, -kBig, kBig, 0.1f},                       // 56 M21
    {"Jpsi", nullptr, -kBig, kBig, 0.1f},                       // 57 M22
    {"Jspr", nullptr, -kBig, kBig, 0.1f},                       // 58 M13
    {"Jspi", nullptr, -kBig, kBig, 0.1f},                       // 59 M14
    {"Jssr", nullptr, -kBig, kBig, 0.1f},                       // 60 M23
    {"Jssi", nullptr, -kBig, kBig, 0.1f},                       // 61 M24
    {"endtime", &OptSysLayer::Angle1, -1000, 100000, 0.1f},     // 62
    {"duration", &OptSysLayer::Angle2, -1000, 100000, 0.1f},    // 63
    {"Hmag", &OptSysLayer::Rot1, -kBig, kBig, 0.1f},            // 64
    {"Hhx", &OptSysLayer::Rot2, -1, 1, -0.01f},                 // 65
    {"Hhy", &OptSysLayer::Rot3, -1, 1, -0.01f},                 // 66
    {"user3", &OptSysLayer::Rot1, -kBig, kBig, 0.1f},           // 67
    {"user4", &OptSysLayer::Rot1, -kBig, kBig, 0.1f},           // 68
};
constexpr int kLaterFirst = 29;
// Must equal kLaterFirst plus the number of rows in kLaterRows, 29 + 40 = 69, because the lookups
// test against this constant and not against the array's size.
constexpr int kExtraFirst = 69;
// The matrix element of the Jones rows 54 ... 61.
constexpr int kJonesElement[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// Fit index i takes name i - 13, in step with M[i - 13]: index 18 is M[5], "M22".
const char* const kMatrixNames[16] = {"M11", "M12", "M13", "M14", "M21", "M22", "M23", "M24",
                                      "M31", "M32", "M33", "M34", "M41", "M42", "M43", "M44"};

}  // namespace

bool OptSysErrorToHook(OptSysLayer* element, const char* text) {
  if (g_errorHook == nullptr) return false;
  g_errorHook(element, text);
  return true;
}

void OptSysShowError(OptSysLayer* element, const char* text) {
  // The optics shows nothing itself: the program's message sink shows the
  // text as the box it has always been.
  if (!OptSysErrorToHook(element, text)) ModelErrorReport(text);
}

void SetOptSysErrorHook(OptSysErrorFn fn) { g_errorHook = fn; }

RMat4 MuellerFromPsiDelta(double psi, double delta) {
  double c = 0.0, s = 1.0;
  // Psi of exactly 45 keeps the starting values, since the cosine of a rounded right angle would
  // leave a tiny residue instead of 0 in m12 and m21.
  if (psi != 45.0) {
    c = std::cos(2.0 * psi * MathConstants.DegToRad);
    s = std::sin(2.0 * psi * MathConstants.DegToRad);
  }
  const double d = delta * MathConstants.DegToRad;
  const double sc = s * std::cos(d), ss = s * std::sin(d);
  return RMat4Set(1.0, -c, 0.0, 0.0,  //
                  -c, 1.0, 0.0, 0.0,  //
                  0.0, 0.0, sc, ss,   //
                  0.0, 0.0, -ss, sc);
}

// A derived kind's constructor runs after this one and calls SetKindNames again, which replaces
// the kind, keyword and dialog set here.
OptSysLayer::OptSysLayer() {
  constantForm = 3;
  convertible = 0;
  hasConstantsView = 0;
  SetKindNames(29, "opt-sys", "LAYER_OPTSYS_DLG");
}

OptSysLayer::~OptSysLayer() {
  // The loop variable is a reference so that the null reaches the array. ambientOverride is not
  // deleted: it is not owned and may point to one of these same layers.
  for (LayerBase*& slot : refLayer) {
    delete slot;
    slot = nullptr;
  }
}

void OptSysLayer::SetKindNames(int kindCode, const char* word, const char* dialog) {
  kind = kindCode;
  // The keyword has room for 15 characters and the terminator, which "pattern-general" fills
  // exactly.
  StrCopyCut(keyword, sizeof keyword, word);
  template_name = dialog;
}

int OptSysLayer::AnisotropyCount() { return 1; }
int OptSysLayer::ShowsOwnMicronValue() { return 1; }
int OptSysLayer::IsZeroThickness(const double*) { return 1; }
int OptSysLayer::SpecialLayerClass() { return 1; }
int OptSysLayer::HidesThickness() { return 1; }

// Hands out the slot itself, so a caller can exchange the layer in place; such a write does not
// pass through SetRef, which also keeps refPresent and ambientOverride in step. An empty slot and
// an index out of range both give null.
LayerBase** OptSysLayer::SubLayerSlot(int i) {
  if (i < 0 || i >= kRefSlots || refLayer[i] == nullptr) return nullptr;
  return &refLayer[i];
}

const char* OptSysLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  std::snprintf(text, kShortDescriptionRoom, "%s", "you should not see this");
  return text;
}

int OptSysLayer::PackDelta(CalcContext& cx, double, double, double, CMat4*) {
  // Told through the element's hook, not shown again with the point.
  FailPoint(cx, 23, "OptSys::PackDelta Error");
  OptSysShowError(this, "OptSys::PackDelta Error");
  return 0;
}

// ---- fit parameters -----------------------------------------------------------

void OptSysLayer::FitParmRange(int i, float* low, float* high, float* step) {
  // These defaults stand for the matrix elements 13 to 28 and for an index outside the table, so
  // the three outputs are set in every case.
  float lo = -kBig, hi = kBig, st = 0.1f;
  if (i >= 0 && i < 13) {
    lo = kFitRows[i].low, hi = kFitRows[i].high, st = kFitRows[i].step;
  } else if (i >= kLaterFirst && i < kExtraFirst) {
    const FitRow& r = kLaterRows[i - kLaterFirst];
    lo = r.low, hi = r.high, st = r.step;
  } else if (i >= kExtraFirst && i < kFitParams) {
    lo = 0.0f, hi = 100.0f, st = -0.1f;
  }
  *low = lo;
  *high = hi;
  *step = st;
}

int OptSysLayer::FitParmAddress(int i, double** address, const char** name) {
  // The fit list asks by index until the layer answers 0, so the table's
  // end answers 0; indices without a parameter inside it answer 1 and set
  // nothing.
  if (i < 0 || i >= kFitParams) return 0;
  // Results are gathered in locals first, so the caller's variables stay untouched when the index
  // binds nothing.
  double* a = nullptr;
  const char* n = nullptr;
  if (i < 13) {
    a = &(this->*kFitRows[i].field);
    n = kFitRows[i].name;
  } else if (i < kLaterFirst) {
    a = &M[i - 13];
    n = kMatrixNames[i - 13];
  } else if (i < kExtraFirst) {
    const FitRow& r = kLaterRows[i - kLaterFirst];
    n = r.name;
    // Rows without a field are resolved by index: 47 gives R[1], and 58 gives kJonesElement[4] =
    // 2, thus M[2], which is M13.
    if (r.field != nullptr)
      a = &(this->*r.field);
    else if (i >= 46 && i <= 50)
      a = &R[i - 46];
    else if (i >= 54 && i <= 61)
      a = &M[kJonesElement[i - 54]];
  } else {
    // The base version writes nothing and leaves the address null; a kind with parameters of its
    // own fills in both.
    ExtraFitParam(i, &a, &n);
    if (a == nullptr) n = nullptr;
  }
  if (a == nullptr) return 1;
  // Either output may be null when the caller wants just the other.
  if (address != nullptr) *address = a;
  if (name != nullptr) *name = n;
  return 1;
}

// ---- the eight operations --------------------------------------------------

void OptSysLayer::UpdateDesignDisplay(LayerDialogExchange*) {}
double OptSysLayer::RetardanceAt(double) { return 0.0; }
void OptSysLayer::PostElementHook() {}
void OptSysLayer::ExtraFitParam(int, double**, const char**) {}

int OptSysLayer::BeginPoint(CalcContext& cx, float& angle, int& type, OptSysPointSave& saved) {
  // Saved before the mapping: EndPoint restores this value and does not invert the map, which
  // could not be undone with CalcAng2 = 0 and would round.
  saved.angle = angle;
  saved.type = type;
  saved.incidenceMedium = cx.IncidenceMediumLayer;
  // With CalcAng1 = 60, CalcAng2 = 2 and CalcAng3 = 5, an angle of 70 becomes (70 - 60) * 2 + 5 =
  // 25; the defaults 0, 1, 0 leave it as it is.
  angle = static_cast<float>((angle - CalcAng1) * CalcAng2 + CalcAng3);
  if (ambientOverride != nullptr) cx.IncidenceMediumLayer = ambientOverride;
  // Codes 1 to 4 pick sideType[0] to sideType[3] of the incoming type's record; other codes keep
  // the type.
  if (typeOverload >= 1 && typeOverload <= 4) type = TypeRecordOf(type).sideType[typeOverload - 1];
  // The rotation goes to the save record and Rot1 stays unchanged, so EndPoint has nothing to undo
  // for it. With slot 16 filled it follows the wavelength, which the context must already hold.
  saved.rotation = refLayer[16] != nullptr ? RefEps(cx, 16, {}).re : Rot1;
  return 1;
}

void OptSysLayer::EndPoint(CalcContext& cx, float& angle, int& type, const OptSysPointSave& saved) {
  angle = saved.angle;
  type = saved.type;
  cx.IncidenceMediumLayer = saved.incidenceMedium;
}

RMat4 OptSysLayer::ElementMueller(CalcContext& cx) {
  // One set layer is enough for a reflection; the other side then counts as epsilon 1.
  if (refLayer[0] == nullptr && refLayer[1] == nullptr) return MuellerIdentity();
  const Complex e1 = RefEps(cx, 0, {1.0, 0.0});
  const Complex e2 = RefEps(cx, 1, {1.0, 0.0});
  Complex p, s;
  FresnelInterfaceR(e1, e2, cx.CalcAngle, p, s);
  // The cross coefficients are zero because this reflection does not mix p and s.
  return JonesToMueller(p, s, {}, {});
}

RMat4 OptSysLayer::AveragedMueller(CalcContext& cx, const ModelOptions& o) {
  const int mode = o.NonIdealMode;
  const int n = o.ConvPoints;
  // Fewer than two points would also make the divisor n - 1 below zero or negative.
  if (mode == 0 || n < 2) return ElementMueller(cx);
  // Samples run from -h to h: n = 5 gives h = 2 and k = -2 ... 2.
  const int h = n / 2;
  const double lambda0 = cx.CalcWavelength, theta0 = cx.CalcAngle;
  double q = 1.0, norm = 1.0;
  // At n = 5 the flat profile reaches k / (n - 1) = half a width to each side; the peaked profiles
  // reach a whole one.
  if (o.ConvProfile == 1 || o.ConvProfile == 2) q = 2.0;
  if (o.ConvProfile == 2) {
    norm = 1.0;
    // The centre counts 1 and each pair twice, so the weights add up to 1: for h = 2, 1 + 2 *
    // (0.3679 + 0.0183) = 1.772.
    for (int i = 1; i <= h; ++i) norm += 2.0 * std::exp(-4.0 * i * i / (double(h) * h));
  }
  // Wavelength and angle move together along k, so a second pass with the wavelength reversed adds
  // the opposite pairing; each pass then carries half the weight.
  const bool both = mode == 4 && o.BndWidth != 0.0 && o.AngSprd != 0.0;
  RMat4 sum = {};
  for (int pass = 0; pass < (both ? 2 : 1); ++pass) {
    const double sign = pass == 0 ? 1.0 : -1.0;
    for (int k = -h; k <= h; ++k) {
      double w = 0.0;
      if (o.ConvProfile == 0) w = 1.0 / n;
      // For h = 2 the weights are 1/9, 2/9, 3/9, 2/9, 1/9.
      if (o.ConvProfile == 1) w = (h + 1.0 - std::abs(k)) / ((h + 1.0) * (h + 1.0));
      if (o.ConvProfile == 2) w = std::exp(-4.0 * k * k / (double(h) * h)) / norm;
      if (both) w *= 0.5;
      cx.CalcWavelength = lambda0;
      cx.CalcAngle = theta0;
      if (mode == 2 || mode == 4) {
        // Type 17 takes the bandwidth as a fraction of the wavelength, the others as an absolute
        // amount: 5000 with BndWidth 2, n = 5, k = 2 and q = 1 gives 5000 + 10 * 2 * 2 / 4 = 5010.
        cx.CalcWavelength = cx.CalcDataType == 17
                                ? lambda0 * (1.0 + sign * k * q * o.BndWidth / (n - 1))
                                : lambda0 + 10.0 * std::fabs(o.BndWidth) * sign * k * q / (n - 1);
      }
      if (mode == 3 || mode == 4) cx.CalcAngle = theta0 + k * q * o.AngSprd / (n - 1);
      // Must follow each wavelength change, or the context would hold two values that disagree.
      cx.CalcInvWavelength = 1.0 / cx.CalcWavelength;
      sum = RMat4Add(sum, RMat4Scale(w, ElementMueller(cx)));
    }
  }
  // The context outlives this call, so the point's own values go back before returning.
  cx.CalcWavelength = lambda0;
  cx.CalcInvWavelength = 1.0 / lambda0;
  cx.CalcAngle = theta0;
  return sum;
}

// ---- referenced layers ------------------------------------------------------

Complex OptSysLayer::RefEps(CalcContext& cx, int i, Complex missing) const {
  // The index is not checked here and must lie in 0 ... 19.
  LayerBase* layer = refLayer[i];
  return layer != nullptr ? LayerEpsAt(cx, layer, cx.CalcWavelength) : missing;
}

const char* OptSysLayer::RefName(int i, const char* missing) const {
  return refLayer[i] != nullptr ? refLayer[i]->LayerName() : missing;
}

void OptSysLayer::SetRef(int i, LayerBase* layer) {
  // Setting the same layer again must stop here, or the delete below would free the layer being
  // kept.
  if (refLayer[i] == layer) return;
  // Cleared before the delete so that it does not dangle; the new layer does not take over as the
  // medium.
  if (ambientOverride == refLayer[i]) ambientOverride = nullptr;
  delete refLayer[i];
  refLayer[i] = layer;
  refPresent[i] = layer != nullptr ? 1 : 0;
}
