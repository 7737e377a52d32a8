// The remote command "bounce": the polarisation frame of a beam followed
// along a path of straight legs with a mirror reflection at every inner
// point. The command keeps the path between calls; "process" traces it,
// "deviation" traces it again with the incoming beam tilted and the mirror
// normals fixed, and "simdata" writes the Mueller matrices of the last trace
// over a wavenumber sweep as a data file. Results go to "diagnose.log".
#pragma once

#include <cstdint>

struct CalcContext;

struct Vec3 {
  double x, y, z;
};

// Scales a to unit length in place; a vector of zero length stays.
void Vec3Normalize(Vec3& a);
Vec3 Vec3Sub(const Vec3& a, const Vec3& b);
Vec3 Vec3Cross(const Vec3& a, const Vec3& b);
Vec3 Vec3Scale(double k, const Vec3& a);
void Vec3Zero(Vec3& a);

// One path point of a trace. Record i (1 .. count - 2) is the reflection at
// point i, record count - 1 the rotation into the end frame; record 0 is
// not used.
struct BounceRecord {
  std::int32_t model;   // model slot 0..9 of the mirror
  double rotFromStart;  // rotations summed from record 1 up to this one
  double rotFromEnd;    // rotations summed from this record to the end
  double rot;           // rotation of the beam frame into this reflection's frame
  double aoi;           // angle of incidence
  Vec3 nvec;            // mirror normal (zero when the beam goes straight on)
  Vec3 svec;            // s vector (normal to the plane of incidence)
  Vec3 p1vec;           // p vector of the arriving beam in this frame
  Vec3 p2vec;           // p vector of the leaving beam
  Vec3 uvec;            // from this point back towards the previous one
  Vec3 vvec;            // from this point towards the next one
  Vec3 pPrior;          // p vector of the arriving beam before the rotation
  Vec3 zPrior;          // direction of the arriving beam
};
void BounceRecord_Clear(BounceRecord& r);

constexpr int kBounceSlots = 100;
constexpr int kBounceMaxPoints = 19;

struct BouncePath {
  Vec3 coordinates[kBounceSlots];
  std::int32_t coordCount;
  Vec3 pstart, sstart;
  Vec3 pend, send;
  BounceRecord trace[kBounceSlots];
  BounceRecord copy[kBounceSlots];
  // True while the copy array holds a trace of the current path: set by a
  // trace and cleared by "start" and "addcoord", so that a simulation or a
  // deviation never runs on records of another path.
  bool traced;
};

// The program's one path, created on first use.
BouncePath& TheBouncePath();
void BouncePath_ResetForTests();

// The steps of the command on a path; the keys are read from the running
// command's argument list.
void Bounce_Start(BouncePath& b);
void Bounce_AddCoord(BouncePath& b);
void Bounce_End(BouncePath& b);
void Bounce_Process(BouncePath& b);
void Bounce_Deviation(BouncePath& b);
void Bounce_LogRotationTable(BouncePath& b, BounceRecord* records);
void Bounce_SimData(BouncePath& b, CalcContext& cx);

// The interpreter's handler of "bounce": the first of "start", "addcoord",
// "end", "simdata", "process" and "deviation" given as an item of the
// argument list runs on the program's path, in the program's calculation
// context.
void BounceCommand();
