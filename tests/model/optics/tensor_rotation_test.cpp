#include <gtest/gtest.h>
#include "tests/support/test_paths.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/optics/layer_tensors.h"

namespace {

// Rows of tests/model/fixtures/euler_rotation.txt, made by euler_rotation.py from three
// Rodrigues rotations about fixed axes (independent of the matrix formula).
struct RotationCase {
  double a1, a2, a3, offset;
  Complex diag[3];
  Complex lab[9];
};

std::vector<RotationCase> LoadCases() {
  std::ifstream in(zt::SourceDir() + "/tests/model/fixtures/euler_rotation.txt");
  std::vector<RotationCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    RotationCase c{};
    f >> c.a1 >> c.a2 >> c.a3 >> c.offset;
    for (Complex& d : c.diag) f >> d.re >> d.im;
    for (Complex& v : c.lab) f >> v.re >> v.im;
    if (f) cases.push_back(c);
  }
  return cases;
}

DiagTensor Diag(const RotationCase& c) { return {c.diag[0], c.diag[1], c.diag[2]}; }

TEST(TensorRotationTest, DiagonalTensorMatchesIndependentRotation) {
  const std::vector<RotationCase> cases = LoadCases();
  ASSERT_EQ(cases.size(), 9u);
  for (const RotationCase& c : cases) {
    OrientationRecord o;
    o.angle[0] = c.a1;
    o.angle[1] = c.a2;
    o.angle[2] = c.a3;
    o.azimuthOffset = c.offset;
    Tensor3 t;
    Tensor3_FromDiag(t, Diag(c));
    RotateTensor3(o, t, t);  // in place
    for (int i = 0; i < 9; ++i) {
      EXPECT_NEAR(t.m[i].re, c.lab[i].re, 1e-13) << c.a1 << " " << c.a2 << " " << c.a3 << " #" << i;
      EXPECT_NEAR(t.m[i].im, c.lab[i].im, 1e-13) << c.a1 << " " << c.a2 << " " << c.a3 << " #" << i;
    }
  }
}

TEST(TensorRotationTest, EveryBlockOfTheSixBySixTurnsTheSameWay) {
  const RotationCase c = LoadCases().at(5);
  OrientationRecord o;
  o.angle[0] = c.a1;
  o.angle[1] = c.a2;
  o.angle[2] = c.a3;
  LayerTensorSet set;
  set.eps = set.gamma = set.zeta = set.mu = Diag(c);
  Matrix6 m;
  Matrix6_FromDiags(m, set);
  RotateMatrix6(o, m, m);
  for (const Tensor3* block : {&m.eps, &m.gamma, &m.zeta, &m.mu})
    for (int i = 0; i < 9; ++i) {
      EXPECT_NEAR(block->m[i].re, c.lab[i].re, 1e-13);
      EXPECT_NEAR(block->m[i].im, c.lab[i].im, 1e-13);
    }
}

// A full tensor (every element non-zero) takes the general product: turning
// the laboratory tensor of the first three angles about z by the offset is
// the same as starting the first angle at the offset, which the fixture's
// offset rows give.
TEST(TensorRotationTest, FullTensorTurnsAboutZLikeTheOffset) {
  const std::vector<RotationCase> cases = LoadCases();
  for (const RotationCase& c : cases) {
    if (c.offset == 0.0) continue;
    OrientationRecord first;
    first.angle[0] = c.a1;
    first.angle[1] = c.a2;
    first.angle[2] = c.a3;
    Tensor3 t;
    Tensor3_FromDiag(t, Diag(c));
    RotateTensor3(first, t, t);
    OrientationRecord aboutZ;
    aboutZ.angle[0] = c.offset;
    RotateTensor3(aboutZ, t, t);
    for (int i = 0; i < 9; ++i) {
      EXPECT_NEAR(t.m[i].re, c.lab[i].re, 1e-13) << c.offset << " #" << i;
      EXPECT_NEAR(t.m[i].im, c.lab[i].im, 1e-13) << c.offset << " #" << i;
    }
  }
}

TEST(TensorRotationTest, ZeroAnglesLeaveATensorUnchangedAndAQuarterTurnSwapsXAndY) {
  Tensor3 t;
  for (int i = 0; i < 9; ++i) t.m[i] = {1.0 + i, -0.5 * i};
  OrientationRecord o;
  Tensor3 out;
  RotateTensor3(o, t, out);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(out.m[i].re, t.m[i].re);
    EXPECT_EQ(out.m[i].im, t.m[i].im);
  }
  Tensor3 d;
  Tensor3_FromDiag(d, {{2.0, 0.0}, {3.0, 0.0}, {4.0, 0.0}});
  o.angle[0] = 90.0;
  RotateTensor3(o, d, out);
  EXPECT_NEAR(out.m[0].re, 3.0, 1e-15);
  EXPECT_NEAR(out.m[4].re, 2.0, 1e-15);
  EXPECT_NEAR(out.m[8].re, 4.0, 1e-15);
  EXPECT_NEAR(out.m[1].re, 0.0, 1e-15);
}

// A principal tensor turned without its zeros formed (RotateDiagTensor3,
// which the layers' tensor step takes) has the bits of the sums
// out(i, j) = sum over k of M(k, i) (t_k M(k, j)), k = 0, 1, 2 in order,
// which the rotation of the full tensor Tensor3_FromDiag makes forms for a
// diagonal one: every angle of the fixture, with principal values of every
// kind (signed zeros, a value below the normal range, an infinity, one
// that is not a number); and the same bits as that rotation in place.
TEST(TensorRotationTest, APrincipalTensorTurnsToTheBitsOfTheTermByTermSums) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const DiagTensor values[] = {
      {{2.25, 0.01}, {2.4, 0.02}, {2.1, 0.0}},
      {{-0.0, 0.0}, {0.0, -0.0}, {-0.0, -0.0}},
      {{4.9e-324, -1e-300}, {1e300, 3.5}, {-7.25, 1e-310}},
      {{kInf, 0.0}, {2.0, std::nan("")}, {-1.5, 0.25}},
  };
  for (const RotationCase& c : LoadCases())
    for (const DiagTensor& d : values) {
      OrientationRecord o;
      o.angle[0] = c.a1;
      o.angle[1] = c.a2;
      o.angle[2] = c.a3;
      o.azimuthOffset = c.offset;
      Tensor3 out;
      RotateDiagTensor3(o, d, out);
      const RMat3 m = OrientationMatrix(o);
      const Complex t[3] = {d.x, d.y, d.z};
      Tensor3 sums;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          double re = 0.0, im = 0.0;
          for (int k = 0; k < 3; ++k) {
            const double ri = m.m[3 * k + i], rj = m.m[3 * k + j];
            re = k == 0 ? ri * (t[k].re * rj) : re + ri * (t[k].re * rj);
            im = k == 0 ? ri * (t[k].im * rj) : im + ri * (t[k].im * rj);
          }
          sums.m[3 * i + j] = {re, im};
        }
      Tensor3 inPlace;
      Tensor3_FromDiag(inPlace, d);
      RotateTensor3(o, inPlace, inPlace);
      EXPECT_EQ(std::memcmp(&out, &sums, sizeof out), 0) << c.a1 << " " << c.a2 << " " << c.a3;
      EXPECT_EQ(std::memcmp(&out, &inPlace, sizeof out), 0) << c.a1 << " " << c.a2 << " " << c.a3;
    }
}

TEST(TensorRotationTest, SinesAndCosinesAreRefreshedOnlyWhenAnAngleChanges) {
  OrientationRecord o;
  EXPECT_EQ(o.cachedCos[0], 1.0);
  o.angle[1] = 30.0;
  OrientationMatrix(o);
  EXPECT_DOUBLE_EQ(o.cachedSin[1], 0.5);
  o.cachedSin[1] = 0.25;  // a stale value survives while the angle stays
  OrientationMatrix(o);
  EXPECT_EQ(o.cachedSin[1], 0.25);
  o.angle[1] = 31.0;
  OrientationMatrix(o);
  EXPECT_NEAR(o.cachedSin[1], 0.5150380749100542, 1e-15);
}

}  // namespace
