/*
 * Follows the p and s polarisation vectors of a beam along a path of points and works out the
 * rotation and angle of incidence at each mirror. The start, end and coordinate steps store the
 * path; Bounce_Process derives the mirror normals from the points and fills the trace array, and
 * Bounce_Deviation repeats the run on the copy array with a tilted beam and those same normals.
 * Both pass the beam through Reflect point by point, close with EndRotation and log a table of
 * summed rotations. A deviation therefore needs a trace of the current path first.
 */
#include "layers/optsys/bounce_path.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/log.h"
#include "core/math_constants.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/scalar_functions.h"
#include "core/stokes.h"
#include "core/str_utils.h"
#include "layers/optsys/beam_args.h"

void Vec3Normalize(Vec3& a) {
  const double len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  if (len == 0.0) return;
  a = {a.x / len, a.y / len, a.z / len};
}
Vec3 Vec3Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Vec3Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Vec3Scale(double k, const Vec3& a) { return {k * a.x, k * a.y, k * a.z}; }
void Vec3Zero(Vec3& a) { a = {0.0, 0.0, 0.0}; }
void BounceRecord_Clear(BounceRecord& r) { r = BounceRecord{}; }

namespace {

double Dot(const Vec3& a, const Vec3& b) { return Dot3(a.x, a.y, a.z, b.x, b.y, b.z); }
Vec3 Unit(Vec3 a) {
  Vec3Normalize(a);
  return a;
}
Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
bool IsZero(const Vec3& a) { return a.x == 0.0 && a.y == 0.0 && a.z == 0.0; }

// "(%.3f,%.3f,%.3f)"
std::string V(const Vec3& a) { return StrPrintf("(%.3f,%.3f,%.3f)", a.x, a.y, a.z); }

void Log(const std::string& text) { LogDiagnoseS(text); }
void LogStamped(const std::string& text) { LogDiagnoseFlagS(text, 1); }

constexpr const char* kTraceHeader =
    "#,   rot{y/x}         ,        svec        ,       p1vec           ,       z-prior       ,"
    "       s-prior      ,       p-prior       ,  aoi  ,       uvec        ,        vvec        ,"
    "        nvec        ,       p2vec       ";
constexpr const char* kStartFrameFailed =
    "Error: sstart and pstart are both zero length or both parallel to zstart";
constexpr const char* kEndFrameFailed =
    "Note: send and pend are both zero length or both parallel to zend";

// The projection of a unit vector on the plane normal to d, normalised; the
// zero vector when the vector lies along d (a remainder of rounding size
// counts as nothing, so parallel candidates are recognised as such).
Vec3 Perpendicular(const Vec3& v, const Vec3& d) {
  // Both arguments must be unit vectors, or the subtraction would not remove the whole part along
  // d.
  Vec3 r = Vec3Sub(v, Vec3Scale(Dot(d, v), d));
  if (Dot(r, r) <= 1e-24) return {0.0, 0.0, 0.0};
  return Unit(r);
}

// Makes the p candidate A and the s candidate B a frame normal to the unit
// direction d: the one closer to perpendicular to d stays (on a tie the s
// candidate), the other is rebuilt from it. False when both are of zero
// length or along d; they are then left as projected.
bool Orthogonalise(const Vec3& d, Vec3& A, Vec3& B) {
  A = Unit(A);
  B = Unit(B);
  // Both measures are taken before the projection, since afterwards either vector is normal to d
  // and the comparison would say nothing.
  const double dB = std::fabs(Dot(d, B));
  const double dA = std::fabs(Dot(d, A));
  B = Perpendicular(B, d);
  A = Perpendicular(A, d);
  const bool bZero = IsZero(B), aZero = IsZero(A);
  if (bZero && aZero) return false;
  // The cross products keep p, s and d right-handed: with d = (0,0,1) and p = (1,0,0), s becomes
  // (0,1,0). When just one candidate is usable, the other is built from it.
  if (bZero)
    B = Vec3Cross(d, A);
  else if (aZero || dB <= dA)
    A = Vec3Cross(B, d);
  else
    B = Vec3Cross(d, A);
  return true;
}

double Deg(double radians) { return radians * MathConstants.RadToDeg; }

void LogReflection(int i, const BounceRecord& r, double x, double y, const Vec3& z, const Vec3& S,
                   const Vec3& P) {
  Log(StrPrintf("%d, %.3f{%.3f/%.3f}, ", i, r.rot, y, x) + V(r.svec) + ", " + V(r.p1vec) + ", " +
      V(z) + ", " + V(S) + ", " + V(P) + StrPrintf(", %.3f, ", r.aoi) + V(r.uvec) + ", " +
      V(r.vvec) + ", " + V(r.nvec) + ", " + V(r.p2vec));
}

// Reflection i of a beam arriving along z with the frame (P, S) at a mirror
// (normal r.nvec) that turns -u into v: fills the record's angles and frame
// vectors, logs its line and moves the beam on (z, S, P become the leaving
// beam's). A point where the beam goes straight on keeps the frame; at
// normal incidence the plane of incidence is the one of the arriving s.
void Reflect(int i, BounceRecord& r, const Vec3& u, const Vec3& v, bool straight, Vec3& z, Vec3& S,
             Vec3& P) {
  double x = 0.0, y = 0.0;
  if (straight) {
    r.rot = 0.0;
    r.aoi = 90.0;
    r.svec = S;
    r.p1vec = P;
    r.p2vec = P;
  } else {
    // A beam along (0,0,1) turned into (1,0,0) has u = (0,0,-1) and v = (1,0,0). That gives s =
    // (0,1,0), p1vec = (1,0,0), p2vec = (0,0,-1) and an angle of incidence of 45 degrees, half the
    // angle between u and v.
    Vec3 s = Unit(Vec3Cross(v, u));
    if (IsZero(s)) s = S;  // back along the arriving leg
    r.svec = s;
    r.p1vec = Unit(Vec3Cross(s, z));
    r.p2vec = Unit(Vec3Cross(s, v));
    r.aoi = 0.5 * Deg(AcosClamped(Dot(u, v)));
    // The arriving p is split along the new p and s directions, and the angle between old and new
    // p follows from the two parts. An arriving p that already lies along p1vec has y = 0 and
    // needs no rotation.
    x = Dot(P, r.p1vec);
    y = Dot(P, s);
    r.rot = -Deg(Atan2Value(y, x));
  }
  r.uvec = u;
  r.vvec = v;
  // The arriving frame must be stored and logged before z, S and P are overwritten below.
  // Bounce_Deviation starts again from the values kept in record 1.
  r.pPrior = P;
  r.zPrior = z;
  LogReflection(i, r, x, y, z, S, P);
  z = v;
  S = r.svec;
  P = r.p2vec;
}

std::string FrameLine(const char* prefix, const Vec3& P, const Vec3& S, const Vec3& z) {
  return std::string(prefix) + "prior_p=" + V(P) + ", prior_s=" + V(S) + ", prior_z=" + V(z);
}
std::string EndLine(const BouncePath& b) { return "pend=" + V(b.pend) + ", send=" + V(b.send); }

// The rotation into the end frame for a beam leaving along zl with frame
// (P, S): logged, and the rotation returned.
double EndRotation(const BouncePath& b, int e, const Vec3& zl, const Vec3& P, const Vec3& S) {
  // Works on copies, so the end frame stays as the user gave it and can be fitted to another
  // leaving direction later. Unlike at the start, a frame that cannot be built is noted in the log
  // and the run goes on.
  Vec3 Es = b.send, Ep = b.pend;
  if (b.coordCount > 1 && !Orthogonalise(zl, Ep, Es)) Log(kEndFrameFailed);
  const double x = Dot(P, Ep), y = Dot(P, Es);
  const double rot = -Deg(Atan2Value(y, x));
  Log(StrPrintf("%d, %.3f{%.3f/%.3f}, ", e, rot, y, x) + V(Es) + ", " + V(Ep) + ", " + V(zl) +
      ", " + V(S) + ", " + V(P));
  return rot;
}

// Takes off one turn at most, which is enough because the sums grow by one rotation at a time: 200
// + 170 = 370 becomes 10. Exactly 360 or -360 stays.
double WrapOnce(double a) {
  if (a > 360.0) return a - 360.0;
  if (a < -360.0) return a + 360.0;
  return a;
}

// Each absent key keeps its own default component. With the default (1,0,0), py=1 alone gives
// (1,1,0), scaled to (0.707,0.707,0); px=0 is needed as well to get a pure y vector.
Vec3 ReadVector(const BeamArgs& args, const char* kx, const char* ky, const char* kz, Vec3 v) {
  args.Double(kx, v.x);
  args.Double(ky, v.y);
  args.Double(kz, v.z);
  return Unit(v);
}

std::unique_ptr<BouncePath> g_path;

}  // namespace

BouncePath& TheBouncePath() {
  if (!g_path) {
    g_path = std::make_unique<BouncePath>();
    BouncePath& b = *g_path;
    for (Vec3& c : b.coordinates) Vec3Zero(c);
    b.coordCount = 0;
    Vec3Zero(b.pstart);
    Vec3Zero(b.sstart);
    Vec3Zero(b.pend);
    Vec3Zero(b.send);
    for (BounceRecord& r : b.trace) BounceRecord_Clear(r);
    for (BounceRecord& r : b.copy) BounceRecord_Clear(r);
    b.traced = false;
  }
  return *g_path;
}

// References obtained earlier from TheBouncePath are invalid after this; the next call to it
// builds a fresh path.
void BouncePath_ResetForTests() { g_path.reset(); }

// Empties the path but leaves the end frame and the old records in place. The vectors are made
// unit length here, while fitting them to the beam direction waits for the trace, when the first
// leg is known.
void Bounce_Start(BouncePath& b) {
  const BeamArgs args;
  b.coordCount = 0;
  b.traced = false;
  b.pstart = ReadVector(args, "px=", "py=", "pz=", {1.0, 0.0, 0.0});
  b.sstart = ReadVector(args, "sx=", "sy=", "sz=", {0.0, 1.0, 0.0});
  DDE_Return = "pstart=" + V(b.pstart) + ", sstart=" + V(b.sstart);
}

void Bounce_AddCoord(BouncePath& b) {
  const BeamArgs args;
  Vec3 c{0.0, 0.0, 0.0};
  args.Double("cx=", c.x);
  args.Double("cy=", c.y);
  args.Double("cz=", c.z);
  int model = 0;
  args.Int("mod=", model);
  // Read second, so model= wins when both keys are given. The slot is then limited to 0..9: 12
  // becomes 9.
  args.Int("model=", model);
  model = std::clamp(model, 0, 9);
  b.coordinates[b.coordCount] = c;
  DDE_Return = StrPrintf("pathcoord[%d]=", b.coordCount) + V(c);
  // The count stops at kBounceMaxPoints, so further points land in slot 19, outside the traced
  // points, and the arrays cannot be overrun.
  b.coordCount = std::min(b.coordCount + 1, kBounceMaxPoints);
  b.trace[b.coordCount].model = model;
  b.traced = false;
}

void Bounce_End(BouncePath& b) {
  const BeamArgs args;
  b.pend = ReadVector(args, "px=", "py=", "pz=", {1.0, 0.0, 0.0});
  b.send = ReadVector(args, "sx=", "sy=", "sz=", {0.0, 1.0, 0.0});
  DDE_Return = EndLine(b);
}

// Traces the n points: records 1 to n - 2 become reflections and record n - 1 the rotation into
// the end frame. z, S and P carry the beam from one record to the next, so the points must be
// taken in order.
void Bounce_Process(BouncePath& b) {
  const int n = b.coordCount;
  const Vec3* c = b.coordinates;
  Log("");
  LogStamped("\npstart=" + V(b.pstart) + ", sstart=" + V(b.sstart));
  for (int k = 0; k < n; ++k) Log(StrPrintf("pathcoord[%d]=", k) + V(c[k]));
  Log(EndLine(b));
  if (n < 3) {
    // No reflection: the records stay those of the last trace.
    Log(
        StrPrintf("Note: a trace needs at least three points (start, reflection, end), the path "
                  "has %d; the records are kept",
                  n));
    ShowErrorBox("a trace needs at least three points: a start, a reflection and an end");
    return;
  }
  Vec3 P = b.pstart, S = b.sstart;
  Vec3 z = Unit(Vec3Sub(c[1], c[0]));
  if (!Orthogonalise(z, P, S)) {
    Log(kStartFrameFailed);
    // The box text skips the seven characters of "Error: ".
    ShowErrorBox(kStartFrameFailed + 7);
    return;
  }
  Log(FrameLine("", P, S, z));
  Log(kTraceHeader);
  for (int i = 1; i <= n - 2; ++i) {
    BounceRecord& r = b.trace[i];
    const Vec3 u = Unit(Vec3Sub(c[i - 1], c[i]));
    const Vec3 v = Unit(Vec3Sub(c[i + 1], c[i]));
    // u and v have equal length, so their sum halves the angle between them and points along the
    // mirror normal. For points (0,0,0), (0,0,1) and (1,0,1), u = (0,0,-1) and v = (1,0,0) give
    // the normal (0.707,0,-0.707). When they cancel there is no mirror, and the zero normal marks
    // that for a later deviation.
    const Vec3 h = Vec3Scale(0.5, Add(u, v));
    const bool straight = IsZero(h);
    r.nvec = straight ? h : Unit(h);
    Reflect(i, r, u, v, straight, z, S, P);
  }
  const int e = n - 1;
  b.trace[e].pPrior = P;
  b.trace[e].rot = EndRotation(b, e, b.trace[n - 2].vvec, P, S);
  // Fills the summed rotations in the trace, so it has to run before the copy is taken.
  Bounce_LogRotationTable(b, b.trace);
  std::copy(b.trace, b.trace + n, b.copy);
  b.traced = true;
}

// Changes directions only: the coordinates are not used again, and each mirror is represented by
// its stored normal. The result goes into the copy array, which the simulation reads, so a later
// "simdata" shows the deviated beam until "process" runs again.
void Bounce_Deviation(BouncePath& b) {
  const int n = b.coordCount;
  if (n < 3) {
    Log("Need at least one bounce to perform deviation analysis");
    ShowErrorBox("Need at least one bounce to perform deviation analysis");
    return;
  }
  if (!b.traced) {
    ShowErrorBox("the path has changed since the last trace: run \"process\" first");
    return;
  }
  const BeamArgs args;
  double devang = 0.0, devaz = 0.0;
  args.Double("devang=", devang);
  args.Double("devaz=", devaz);
  Log("");
  LogStamped(StrPrintf("\ndeviation: devang=%.3f, devaz=%.3f", devang, devaz));
  // Starting from the untouched trace keeps successive deviations from adding up.
  std::copy(b.trace, b.trace + n, b.copy);
  Vec3 P = b.copy[1].pPrior;
  Vec3 z = Unit(b.copy[1].zPrior);
  Vec3 S = Vec3Cross(z, P);
  Log(FrameLine("nominal: ", P, S, z));
  const double rad = MathConstants.DegToRad;
  // The offset lies in the plane normal to z, devaz turning it from P towards S. Its length is the
  // tangent of devang, so subtracting it from the unit z tilts the beam by that angle: 1 degree
  // gives a length of 0.0175.
  const Vec3 d = Vec3Scale(std::tan(devang * rad), Add(Vec3Scale(std::sin(devaz * rad), S),
                                                       Vec3Scale(std::cos(devaz * rad), P)));
  LogStamped(
      StrPrintf("dev=(%.6f,%.6f,%.6f),devang=%.3f, devaz=%.3f", d.x, d.y, d.z, devang, devaz));
  z = Unit(Vec3Sub(z, d));
  // Tilting z leaves P and S no longer exactly normal to it, so the frame is rebuilt before the
  // first reflection.
  if (!Orthogonalise(z, P, S)) {
    Log(kStartFrameFailed);
    ShowErrorBox(kStartFrameFailed + 7);
    return;
  }
  LogStamped(FrameLine("\n", P, S, z));
  Log(EndLine(b));
  LogStamped(FrameLine("\n", P, S, z));
  Log(kTraceHeader);
  for (int j = 1; j <= n - 2; ++j) {
    BounceRecord& r = b.copy[j];
    const Vec3 N = r.nvec;
    const Vec3 u = Vec3Scale(-1.0, z);
    // Mirror law for a unit normal: N = (0.707,0,-0.707) and u = (0,0,-1) give 2(N.u)N = (1,0,-1),
    // and less u that is (1,0,0). A zero normal, or a beam meeting the mirror from behind, gives v
    // = -u, the unchanged direction.
    const Vec3 v = Vec3Sub(Vec3Scale(2.0 * std::max(Dot(N, u), 0.0), N), u);
    Reflect(j, r, u, v, IsZero(N), z, S, P);
  }
  b.copy[n - 1].rot = EndRotation(b, n - 1, b.copy[n - 2].vvec, P, S);
  Bounce_LogRotationTable(b, b.copy);
}

// Prints one chain of rotations R and mirrors A in three equal forms. The third column is the
// plain chain; the first and second enclose each mirror between a summed rotation and its inverse,
// which cancel down to the single rotations when rows are multiplied.
void Bounce_LogRotationTable(BouncePath& b, BounceRecord* r) {
  const int n = b.coordCount;
  Log(StrPrintf("%3s\t%31s\t%31s\t%31s", "#", "1", "2", "3"));
  // One pass runs forward and the next backward, as each sum builds on its neighbour. Rotations
  // 30, 20 and 40 give 30, 50, 90 from the start and 90, 60, 40 from the end.
  for (int j = 1; j <= n - 1; ++j)
    r[j].rotFromStart = WrapOnce(r[j].rot + (j > 1 ? r[j - 1].rotFromStart : 0.0));
  for (int j = n - 1; j >= 1; --j)
    r[j].rotFromEnd = WrapOnce(r[j].rot + (j < n - 1 ? r[j + 1].rotFromEnd : 0.0));
  for (int j = 1; j <= n - 1; ++j) {
    const bool last = j == n - 1;
    const std::string first = last ? StrPrintf("R(%7.2f)", r[j].rotFromStart)
                                   : StrPrintf("R(%7.2f)A(%7.2f)R(%7.2f)", r[j].rotFromStart,
                                               r[j].aoi, -r[j].rotFromStart);
    // This column lags one row: row j shows mirror j - 1, because row 1 is taken up by the total
    // rotation.
    const std::string second = j == 1 ? StrPrintf("R(%7.2f)", r[1].rotFromEnd)
                                      : StrPrintf("R(%7.2f)A(%7.2f)R(%7.2f)", -r[j].rotFromEnd,
                                                  r[j - 1].aoi, r[j].rotFromEnd);
    const std::string third =
        last ? StrPrintf("R(%7.2f)", r[j].rot) : StrPrintf("R(%7.2f)A(%7.2f)", r[j].rot, r[j].aoi);
    Log(StrPrintf("%3d\t%31s\t%31s\t%31s", j, first.c_str(), second.c_str(), third.c_str()));
  }
  Log(StrPrintf("%3s\t%23s\t%23s\t%23s\t%23s", "#", "vec-n", "vec-s", "vec-p1", "vec-p2"));
  // Stops before record n - 1, which holds an end rotation and no mirror vectors of its own.
  for (int j = 1; j <= n - 2; ++j)
    Log(StrPrintf("%3d\t%23s\t%23s\t%23s\t%23s", j, V(r[j].nvec).c_str(), V(r[j].svec).c_str(),
                  V(r[j].p1vec).c_str(), V(r[j].p2vec).c_str()));
}
