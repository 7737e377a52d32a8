// "irpath" over the interpreter: element replies, the beam through a source,
// focusing mirrors, apertures and a detector against thin-lens closed forms,
// editing, and the refused commands.
#include <cmath>

#include "tests/layers/optsys/beam_fixture.h"

namespace {

constexpr double kInch = 25.4;

class IrPathCmd : public BeamTest {};

TEST_F(IrPathCmd, APointSourceAtTheFocusOfAMirrorIsCollimated) {
  EXPECT_EQ(Run("irpath(source, size=1)"), "source: size=1.000mm, signal=1.000, item=0");
  EXPECT_EQ(Run("irpath(focus, fl=6, dia=2)"),
            "focus: FLmm=152.4, FLinch=6.00, diamm=50.8mm, diainch=2.00, distmm=0.0, "
            "distinch=0.00, item=1");
  EXPECT_EQ(Run("irpath(process)"), "process: output=1");
  // The source sits at the focal point: 6 in away, the beam as wide as the
  // mirror, the half angle that of 1 mm seen from 152.4 mm, F = 6/2.
  const IrPath& p = TheIrPath();
  EXPECT_DOUBLE_EQ(p.Dist, 6 * kInch);
  EXPECT_DOUBLE_EQ(p.Diameter, 2 * kInch);
  EXPECT_NEAR(p.HlfAng, std::atan(1.0 / (2 * 6 * kInch)) * 180.0 / M_PI, 1e-14);
  EXPECT_EQ(p.FMode, 0);
  EXPECT_TRUE(Logged("source  \t0.00\t1\t0.039\t0.000\t0.00\t1.000\t1\t0.00\t0.000\t\t\t\t\t"));
  EXPECT_TRUE(Logged("focus\t6.00\t1\t2.000\t0.188\t0.00\t-1.000\t0\t6.00\t2.000\t\t3.00\t\t"));
}

TEST_F(IrPathCmd, AperturesAndTheDetectorClipTheBeam) {
  Run("irpath(source, size=1)\nirpath(focus, fl=6, dia=2)");
  // An aperture of 1 in in the collimated beam of 2 in passes a quarter.
  EXPECT_EQ(Run("irpath(aperture, dia=1)"),
            "aperture: diamm=25.4mm, diainch=1.00, distmm=0.0, distinch=0.00, item=2");
  EXPECT_EQ(Run("irpath(process)"), "process: output=0.25");
  EXPECT_TRUE(
      Logged("aperture\t6.00\t0.25\t1.000\t0.188\t0.00\t-1.000\t0\t6.00\t2.000\t0.25\t\t\t"));
  // A detector larger than the beam passes everything.
  Run("irpath(detector, size=100)");
  EXPECT_EQ(Run("irpath(process)"), "process: output=0.25");
  EXPECT_TRUE(Logged("detector\t6.00\t0.25\t1.000\t0.188\t0.00\t-1.000\t0\t6.00\t2.000\t1\t\t\t"));
  // A smaller one passes the share of its area.
  Run("irpath(edit=3, size=12.7)");
  EXPECT_EQ(Run("irpath(process)"), "process: output=0.0625");
}

// A relay of two mirrors images the source with the magnification f2/f1,
// one focal length behind the second mirror (thin-lens imaging of a source
// at the first focal point).
TEST_F(IrPathCmd, ASecondMirrorFormsTheImageOfTheSource) {
  const double h = 1.0, f1 = 6 * kInch, f2 = 3 * kInch, gap = 10 * kInch;
  Run("irpath(source, size=1)\nirpath(focus, fl=6, dia=2)\nirpath(focus, fl=3, dia=4, dist=10)");
  EXPECT_EQ(Run("irpath(process)"), "process: output=1");
  const IrPath& p = TheIrPath();
  EXPECT_NEAR(p.ImgPos, f1 + gap + f2, 1e-12);
  EXPECT_NEAR(p.ImgSize, h * f2 / f1, 1e-12);
  EXPECT_EQ(p.FMode, -1);
  // The collimated beam widens by its divergence over the gap.
  EXPECT_NEAR(p.Diameter, 2 * kInch + gap * h / f1, 1e-12);
}

TEST_F(IrPathCmd, KeysAreReadOnlyAtTheStartOfAnItem) {
  Run("irpath(source, size=1)");
  // "focallength=" gives the focal length and no distance.
  EXPECT_EQ(Run("irpath(focus, focallength=6)"),
            "focus: FLmm=152.4, FLinch=6.00, diamm=50.8mm, diainch=2.00, distmm=0.0, "
            "distinch=0.00, item=1");
  // "dia=" is read before "diameter=", and the last distance key wins.
  EXPECT_EQ(Run("irpath(apt, diameter=3, dia=1, distance=2, length=4)"),
            "aperture: diamm=25.4mm, diainch=1.00, distmm=101.6, distinch=4.00, item=2");
  EXPECT_EQ(Run("irpath(trans=0.5)"), "thruput: thruput=0.50, distmm=0.0, distinch=0.00, item=3");
}

TEST_F(IrPathCmd, EditingRewritesOneElementAndKeepsTheEnd) {
  Run("irpath(source, size=1)\nirpath(focus, fl=6, dia=2)\nirpath(path, dist=1)\n"
      "irpath(aperture, dia=1)\nirpath(detector, size=3)");
  ASSERT_EQ(TheIrPath().item, 4);
  EXPECT_EQ(Run("irpath(edit=3, dia=1.5)"),
            "aperture: diamm=38.1mm, diainch=1.50, distmm=0.0, distinch=0.00, item=3");
  EXPECT_EQ(TheIrPath().item, 4);
  EXPECT_EQ(TheIrPath().items[3].type, 3);
  EXPECT_DOUBLE_EQ(TheIrPath().items[3].diameter, 1.5 * kInch);
  EXPECT_EQ(TheIrPath().items[4].type, 6);
}

TEST_F(IrPathCmd, RefusedCommandsChangeNothing) {
  Run("irpath(source, size=1)");
  for (int k = 1; k < 100; ++k) Run("irpath(path, dist=1)");
  ASSERT_EQ(TheIrPath().item, 99);
  const std::vector<IrPathItem> items = TheIrPath().items;
  for (const char* cmd : {"irpath(path, dist=2)", "irpath(detector, size=3)", "irpath(edit=100)",
                          "irpath(edit=-1, dist=3)", "irpath(edit, item=250, dist=3)"}) {
    EXPECT_EQ(Run(cmd).rfind("Error: ", 0), 0u) << cmd;
    EXPECT_EQ(TheIrPath().item, 99) << cmd;
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(TheIrPath().items[i].type, items[i].type) << cmd << " " << i;
      EXPECT_EQ(TheIrPath().items[i].distance, items[i].distance) << cmd << " " << i;
      EXPECT_EQ(TheIrPath().items[i].diameter, items[i].diameter) << cmd << " " << i;
    }
  }
}

}  // namespace
