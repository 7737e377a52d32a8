// "bounce" over the interpreter: the replies and log lines of a trace, the
// clamps and the rotation table, the traces against an independent numpy
// calculation (fixtures/bounce_reference.py: law of reflection and frame
// transport), the simulated Mueller data against the same script's Fresnel
// products, and the refused commands.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "core/str_utils.h"
#include "data/data_types.h"
#include "model_matrix/model_mueller.h"
#include "tests/layers/optsys/beam_fixture.h"

namespace {

struct PathCase {
  const char* name;
  int n;
  double pts[6][3];
  double p0[3], s0[3], pe[3], se[3];
  double devang, devaz;
  double aoi[6], rot[6];        // records 1 .. n-1 of the nominal trace
  double devAoi[6], devRot[6];  // the same after the tilted re-trace
  double mueller[16];           // the simulated matrix (mirror k uses slot k - 1)
};

const PathCase kPaths[] = {
#include "tests/layers/optsys/fixtures/bounce_reference.inc"
};
// The substrates of slots 0, 1, 2 in the script.
const Complex kIndex[3] = {{3.0, 4.0}, {1.5, 0.2}, {0.8, 6.5}};

std::string Vec(const double v[3]) {
  return StrPrintf("cx=%.17g, cy=%.17g, cz=%.17g", v[0], v[1], v[2]);
}
std::string Frame(const double p[3], const double s[3]) {
  return StrPrintf("px=%.17g, py=%.17g, pz=%.17g, sx=%.17g, sy=%.17g, sz=%.17g", p[0], p[1], p[2],
                   s[0], s[1], s[2]);
}
// Rotations are angles: -180 and 180 are one.
double AngleDiff(double a, double b) { return std::remainder(a - b, 360.0); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

bool SameVec(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool SameRecords(const BounceRecord* a, const BounceRecord* b) {
  for (int i = 0; i < kBounceSlots; ++i) {
    const BounceRecord &x = a[i], &y = b[i];
    if (x.model != y.model || x.rot != y.rot || x.aoi != y.aoi ||
        x.rotFromStart != y.rotFromStart || x.rotFromEnd != y.rotFromEnd ||
        !SameVec(x.nvec, y.nvec) || !SameVec(x.svec, y.svec) || !SameVec(x.p2vec, y.p2vec) ||
        !SameVec(x.pPrior, y.pPrior) || !SameVec(x.zPrior, y.zPrior))
      return false;
  }
  return true;
}
bool SamePath(const BouncePath& a, const BouncePath& b) {
  for (int i = 0; i < kBounceSlots; ++i)
    if (!SameVec(a.coordinates[i], b.coordinates[i])) return false;
  return a.coordCount == b.coordCount && a.traced == b.traced && SameVec(a.pstart, b.pstart) &&
         SameVec(a.sstart, b.sstart) && SameVec(a.pend, b.pend) && SameVec(a.send, b.send) &&
         SameRecords(a.trace, b.trace) && SameRecords(a.copy, b.copy);
}

class Bounce : public BeamTest {
 protected:
  // Enters a path of the script (point k given with the slot of mirror k+1)
  // and traces it.
  void Trace(const PathCase& c) {
    std::string cmd = "bounce(start, " + Frame(c.p0, c.s0) + ")\n";
    for (int k = 0; k < c.n; ++k)
      cmd += "bounce(addcoord, " + Vec(c.pts[k]) + StrPrintf(", mod=%d)\n", k);
    cmd += "bounce(end, " + Frame(c.pe, c.se) + ")\nbounce(process)";
    const std::string reply = Run(cmd);
    ASSERT_EQ(reply.substr(reply.size() - 4), "\r\nOK") << reply;
  }
  void Substrates() {
    ModelsInUseCount = 3;
    for (int s = 0; s < 3; ++s) {
      Build(s, {Layer(kIndex[s], 0.0)});
      DataSet_Allocate(&ExpData[s], s, 0);
    }
  }
};

TEST_F(Bounce, ATurnInOnePlaneRepliesAndLogsItsTrace) {
  const std::string reply =
      Run("bounce(start)\nbounce(addcoord, cx=0)\nbounce(addcoord, cx=100)\n"
          "bounce(addcoord, cx=100, cy=100)\nbounce(end)\nbounce(process)");
  EXPECT_EQ(reply,
            "pstart=(1.000,0.000,0.000), sstart=(0.000,1.000,0.000)\r\n"
            "pathcoord[0]=(0.000,0.000,0.000)\r\npathcoord[1]=(100.000,0.000,0.000)\r\n"
            "pathcoord[2]=(100.000,100.000,0.000)\r\n"
            "pend=(1.000,0.000,0.000), send=(0.000,1.000,0.000)\r\nOK");
  // The start p lies along the first leg: s stays and p is rebuilt, (0,0,-1);
  // the mirror's s is z, so the frame turns by 90 degrees into it; the beam
  // leaves with p = -x, half a turn from the end frame.
  EXPECT_TRUE(
      Logged("prior_p=(0.000,0.000,-1.000), prior_s=(0.000,1.000,0.000), "
             "prior_z=(1.000,0.000,0.000)"));
  // (-0.000 is what the cross products give.)
  EXPECT_TRUE(
      Logged("1, 90.000{-1.000/0.000}, (0.000,-0.000,1.000), (-0.000,1.000,0.000), "
             "(1.000,0.000,0.000), (0.000,1.000,0.000), (0.000,0.000,-1.000), 45.000, "
             "(-1.000,0.000,0.000), (0.000,1.000,0.000), (-0.707,0.707,0.000), "
             "(-1.000,0.000,0.000)"));
  EXPECT_TRUE(
      Logged("2, -180.000{0.000/-1.000}, (0.000,0.000,-1.000), (1.000,0.000,0.000), "
             "(0.000,1.000,0.000), (0.000,-0.000,1.000), (-1.000,0.000,0.000)"));
  // The rotation table: sums from the start 90, -90; from the end -90, -180.
  EXPECT_TRUE(
      Logged("  #\t                              1\t                              2\t"
             "                              3"));
  EXPECT_TRUE(
      Logged("  1\t R(  90.00)A(  45.00)R( -90.00)\t                     R( -90.00)\t"
             "           R(  90.00)A(  45.00)"));
  EXPECT_TRUE(
      Logged("  2\t                     R( -90.00)\t R( 180.00)A(  45.00)R(-180.00)\t"
             "                     R(-180.00)"));
  EXPECT_TRUE(
      Logged("  1\t   (-0.707,0.707,0.000)\t   (0.000,-0.000,1.000)\t"
             "   (-0.000,1.000,0.000)\t   (-1.000,0.000,0.000)"));
  EXPECT_EQ(TheBouncePath().copy[1].aoi, 45.0);
}

TEST_F(Bounce, PathCasesOfTheCommand) {
  BouncePath& b = TheBouncePath();
  // Three collinear points: the beam goes straight through the middle one.
  ASSERT_EQ(Run("bounce(start)\nbounce(addcoord, cx=0)\nbounce(addcoord, cx=50)\n"
                "bounce(addcoord, cx=100)\nbounce(end)\nbounce(process)")
                .substr(0, 6),
            "pstart");
  EXPECT_EQ(b.trace[1].rot, 0.0);
  EXPECT_EQ(b.trace[1].aoi, 90.0);
  EXPECT_EQ(b.trace[1].nvec.x, 0.0);
  EXPECT_EQ(b.trace[1].nvec.y, 0.0);
  EXPECT_EQ(b.trace[1].nvec.z, 0.0);

  // From the 20th point on, the index stays 19.
  Run("bounce(start)");
  for (int k = 0; k < 19; ++k) Run("bounce(addcoord, cx=1)");
  EXPECT_EQ(Run("bounce(addcoord, cx=7)"), "pathcoord[19]=(7.000,0.000,0.000)");
  EXPECT_EQ(Run("bounce(addcoord, cx=8)"), "pathcoord[19]=(8.000,0.000,0.000)");
  EXPECT_EQ(b.coordCount, 19);

  // Model slots are held to 0..9, and "model=" wins over "mod=".
  const struct {
    const char* keys;
    int slot;
  } slots[] = {{"mod=12", 9}, {"mod=-3", 0}, {"mod=4, model=6", 6}, {"model=2, mod=8", 2}};
  for (const auto& s : slots) {
    Run("bounce(start)");
    Run(std::string("bounce(addcoord, ") + s.keys + ")");
    EXPECT_EQ(b.trace[1].model, s.slot) << s.keys;
  }
}

TEST_F(Bounce, TheRotationTableWrapsItsSumsOnce) {
  BouncePath& b = TheBouncePath();
  b.coordCount = 3;
  BounceRecord r[kBounceSlots] = {};
  r[1].rot = 200.0;
  r[2].rot = 170.0;
  Bounce_LogRotationTable(b, r);
  EXPECT_EQ(r[2].rotFromStart, 10.0);
  EXPECT_EQ(r[1].rotFromEnd, 10.0);
  EXPECT_TRUE(
      Logged("  2\t                     R(  10.00)\t R(-170.00)A(   0.00)R( 170.00)\t"
             "                     R( 170.00)"));
  r[1].rot = -200.0;
  r[2].rot = -170.0;
  Bounce_LogRotationTable(b, r);
  EXPECT_EQ(r[2].rotFromStart, -10.0);
  EXPECT_EQ(r[1].rotFromEnd, -10.0);
}

// The periscope and the random path against the script, and the tilted
// re-trace with the mirrors held.
TEST_F(Bounce, TracesAgreeWithTheReflectionLawReference) {
  const BouncePath& b = TheBouncePath();
  for (const PathCase& c : kPaths) {
    Trace(c);
    for (int i = 1; i < c.n; ++i) {
      if (i < c.n - 1) {
        EXPECT_NEAR(b.trace[i].aoi, c.aoi[i], 1e-12) << c.name << " " << i;
      }
      EXPECT_NEAR(AngleDiff(b.trace[i].rot, c.rot[i]), 0.0, 1e-12) << c.name << " " << i;
    }
    // No tilt reproduces the trace.
    ASSERT_EQ(Run("bounce(deviation, devang=0, devaz=40)"), "OK");
    for (int i = 1; i < c.n; ++i) {
      if (i < c.n - 1) {
        EXPECT_NEAR(b.copy[i].aoi, c.aoi[i], 1e-12) << c.name << " " << i;
      }
      EXPECT_NEAR(AngleDiff(b.copy[i].rot, c.rot[i]), 0.0, 1e-12) << c.name << " " << i;
    }
    ASSERT_EQ(Run(StrPrintf("bounce(deviation, devang=%.17g, devaz=%.17g)", c.devang, c.devaz)),
              "OK");
    for (int i = 1; i < c.n; ++i) {
      if (i < c.n - 1) {
        EXPECT_NEAR(b.copy[i].aoi, c.devAoi[i], 1e-12) << c.name << " " << i;
      }
      EXPECT_NEAR(AngleDiff(b.copy[i].rot, c.devRot[i]), 0.0, 1e-12) << c.name << " " << i;
    }
    // The trace itself is kept.
    EXPECT_NEAR(b.trace[1].aoi, c.aoi[1], 1e-12);
  }
}

TEST_F(Bounce, SimulatedDataAreTheRotatedMirrorProducts) {
  Substrates();
  const PathCase& c = kPaths[1];
  Trace(c);
  ASSERT_EQ(Run("bounce(simdata, file=sim1.dat, cm1=2000, cm2=3000, cmby=500)"), "OK");
  const std::vector<std::string> lines = Lines(zt::ReadFileBytes(home_.file("sim1.dat")));
  ASSERT_EQ(lines.size(), 3u + 3u * 16u);
  EXPECT_EQ(lines[0], "BounceTest simdata comment line");
  EXPECT_EQ(lines[1], "DRUXmethod[EllipsometerType=1, BounceTest simdata]");
  EXPECT_EQ(lines[2], "1/cm");
  const char* names[16] = {"mm11", "mm12", "mm13", "mm14", "mm21", "mm22", "mm23", "mm24",
                           "mm31", "mm32", "mm33", "mm34", "mm41", "mm42", "mm43", "mm44"};
  for (int w = 0; w < 3; ++w) {
    for (int e = 0; e < 16; ++e) {
      const std::string& line = lines[static_cast<size_t>(3 + 16 * w + e)];
      char name[8] = {};
      double nu = 0, ang = 0, v1 = 0, v2 = 0, e1 = 0, e2 = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "%7s\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf", name, &nu, &ang, &v1,
                            &v2, &e1, &e2),
                7)
          << line;
      EXPECT_STREQ(name, names[e]);
      EXPECT_EQ(nu, 2000.0 + 500.0 * w);
      EXPECT_EQ(ang, 0.0);
      // Six decimals written: half a unit of the last place, and a little
      // for the angle of incidence held as a float in the point.
      EXPECT_NEAR(v1, c.mueller[e], 6e-7) << line;
      EXPECT_EQ(v1, v2);
      EXPECT_EQ(e1, 0.001);
    }
  }
  // The log holds the same lines.
  EXPECT_TRUE(Logged(lines[3]));
  EXPECT_TRUE(Logged(lines.back()));
  // The descending sweep stops before cm2.
  ASSERT_EQ(Run("bounce(simdata, file=sim2.dat, cm1=3000, cm2=2000, cmby=-500)"), "OK");
  EXPECT_EQ(Lines(zt::ReadFileBytes(home_.file("sim2.dat"))).size(), 3u + 2u * 16u);
  // The data reader takes the file as sixteen Mueller-matrix types.
  ASSERT_EQ(Run("expopen(file=" + home_.file("sim1.dat") + ")"), "OK");
  ASSERT_EQ(ExpData[0].numPoints, 48);
  for (int e = 0; e < 16; ++e) {
    const DataPoint& p = ExpData[0].points[e];
    EXPECT_STREQ(DataTypeName(p.type), names[e]);
    EXPECT_TRUE(DataTypes[p.type].isMueller) << names[e];
  }
}

// "simdata" is no longer taken for "start" when its file name holds the word.
TEST_F(Bounce, AFileNameHoldingAKeywordIsOnlyAName) {
  Substrates();
  Trace(kPaths[0]);
  EXPECT_EQ(Run("bounce(simdata, file=restart.dat, cm1=2000)"), "OK");
  EXPECT_EQ(TheBouncePath().coordCount, kPaths[0].n);
  EXPECT_EQ(Lines(zt::ReadFileBytes(home_.file("restart.dat"))).size(), 3u + 16u);
  // A tag marks the file as an XY scan; with "tagx=" alone y is 0.
  EXPECT_EQ(Run("bounce(simdata, file=tag.dat, cm1=2000, tagx=1.5)"), "OK");
  const std::vector<std::string> tagged = Lines(zt::ReadFileBytes(home_.file("tag.dat")));
  ASSERT_EQ(tagged.size(), 4u + 16u);
  EXPECT_EQ(tagged[2], "XY-Scan");
  EXPECT_EQ(tagged[4].substr(tagged[4].size() - 12), "\t1.500\t0.000");
  // Without a name the default one takes the data extension.
  EXPECT_EQ(Run("bounce(simdata)"), "OK");
  EXPECT_TRUE(std::filesystem::exists(home_.file("bouncetest_simdata.dat")));
}

TEST_F(Bounce, RefusedCommandsChangeNothing) {
  Substrates();
  // Before any trace.
  EXPECT_EQ(Run("bounce(simdata, file=early.dat)").rfind("Error: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(home_.file("early.dat")));
  Trace(kPaths[1]);
  const std::string kept = home_.file("kept.dat");
  ASSERT_EQ(Run("bounce(simdata, file=kept.dat)"), "OK");
  const std::string keptBytes = zt::ReadFileBytes(kept);
  const std::string cases[] = {
      "bounce(simdata, file=kept.dat, cm1=0)",
      "bounce(simdata, file=kept.dat, cm1=2000, cm2=-5)",
      "bounce(simdata, file=kept.dat, cm1=nan)",
      "bounce(simdata, file=kept.dat, cm1=2000, cm2=inf, cmby=1)",
      "bounce(simdata, file=kept.dat, cm1=1, cm2=200000, cmby=1)",
      "bounce(simdata, file=kept.txt)",
      "bounce(simdata, file=kept.bdt)",
      "bounce(simdata, file=no/such/folder/x.dat)",
  };
  const BouncePath before = TheBouncePath();
  auto files = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home_.file("")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> listing = files();
  for (const std::string& cmd : cases) {
    const std::string reply = Run(cmd);
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << cmd << " -> " << reply;
    EXPECT_TRUE(SamePath(before, TheBouncePath())) << cmd;
    EXPECT_EQ(files(), listing) << cmd;
    EXPECT_EQ(zt::ReadFileBytes(kept), keptBytes) << cmd;
  }
  // Points added since the trace: the records are stale.
  Run("bounce(addcoord, cx=5)");
  EXPECT_EQ(Run("bounce(simdata, file=stale.dat)").rfind("Error: ", 0), 0u);
  EXPECT_EQ(Run("bounce(deviation, devang=1)").rfind("Error: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(home_.file("stale.dat")));
  // A trace of fewer than three points keeps the records of the last one.
  Run("bounce(start)\nbounce(addcoord, cx=1)\nbounce(addcoord, cx=2)");
  const BouncePath traced = TheBouncePath();
  EXPECT_EQ(Run("bounce(process)").rfind("Error: ", 0), 0u);
  EXPECT_TRUE(SameRecords(traced.trace, TheBouncePath().trace));
  EXPECT_TRUE(SameRecords(traced.copy, TheBouncePath().copy));
  EXPECT_EQ(Run("bounce(deviation)").rfind("Error: ", 0), 0u);
  EXPECT_EQ(Run("bounce(simdata, file=short.dat)").rfind("Error: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(home_.file("short.dat")));
}

}  // namespace

namespace {

// A slot without layers, or without experimental points to borrow, is the
// identity; a slot with both is its mirror (here the reference's slot 0 at
// 45 degrees: M12/M11 = (|rp|^2 - |rs|^2)/(|rp|^2 + |rs|^2) < 0).
TEST_F(Bounce, ASlotWithoutLayersOrPointsIsTheIdentity) {
  Substrates();
  Build(4, {Layer(kIndex[0], 0.0)});
  const RMat4 one = MuellerIdentity();
  DataSet_Allocate(&ExpData[3], 3, 0);
  for (int slot : {3, 4, 11, -1}) {
    const RMat4 m = ModelMuellerMatrix(TheCalcContext, slot, 50000.0, 45.0);
    for (int e = 0; e < 16; ++e) EXPECT_EQ(m.m[e], one.m[e]) << slot << " " << e;
  }
  DataSet_Allocate(&ExpData[4], 4, 0);
  Build(3, {Layer(kIndex[1], 0.0)});
  ModelsInUseCount = 5;
  PrepareModelsAndInvalidate(CalcCx(), nullptr);
  CalcStatus status;
  const RMat4 m = ModelMuellerMatrix(TheCalcContext, 4, 50000.0, 45.0, &status);
  ASSERT_TRUE(status.ok()) << status.reason;
  EXPECT_LT(m.m[1], 0.0);
  EXPECT_EQ(m.m[4], m.m[1]);
  EXPECT_EQ(m.m[2], 0.0);
}

}  // namespace
