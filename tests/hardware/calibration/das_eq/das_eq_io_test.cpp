// The equalisation calibration's data files: an independent numpy reader
// (fixtures/das_eq_data_files.py) finds the experimental-data text layout
// and every column of the points written, and the program's own data-file
// reader opens "_exp.dat" as experimental data.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>
#include <string>

#include "core/str_utils.h"
#include "hardware/acquisition/das_eq_func.h"
#include "hardware/calibration/das_eq/das_eq_io.h"
#include "tests/data/data_test_env.h"

namespace {

using DasEqIoTest = zt::DataFileTest;

// Three points over two gains; the model columns differ from the
// measured ones so that a file holding the wrong pair is seen.
void DasEqIoPoints() {
  std::vector<DasEqGainPoint>& pts = DasEqGainPoints();
  pts.clear();
  const float rows[3][9] = {
      {0.0125f, 200, 0.95125f, -131.25f, 0.95f, -131.5f, 1.5e-4f, 0.0125f, 9},
      {0.5f, 200, 0.99875f, -132.125f, 0.999f, -132.0f, 2.5e-4f, 0.025f, 9},
      {0.03125f, 2000, 1.00125f, 47.75f, 1.001f, 47.5f, 1e-3f, 0.05f, 12},
  };
  for (const auto& r : rows) {
    DasEqGainPoint p;
    p.level = r[0], p.gain = r[1], p.magnitude = r[2], p.phase = r[3];
    p.refMagnitude = r[4], p.refPhase = r[5], p.magSigma = r[6], p.phaseSigma = r[7];
    p.gainIndex = static_cast<int>(r[8]);
    pts.push_back(p);
  }
}

// The points as the reference script takes them, each float exactly.
std::string DasEqIoExpected() {
  std::string text;
  for (const DasEqGainPoint& p : DasEqGainPoints())
    text += StrPrintf(
        "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %d\n", static_cast<double>(p.level),
        static_cast<double>(p.gain), static_cast<double>(p.magnitude), static_cast<double>(p.phase),
        static_cast<double>(p.refMagnitude), static_cast<double>(p.refPhase),
        static_cast<double>(p.magSigma), static_cast<double>(p.phaseSigma), p.gainIndex);
  return text;
}

TEST_F(DasEqIoTest, NumpyAndTheDataReaderReadTheFilesAsExperimentalData) {
  CalibDiagLevel() = 0;
  DDE_Args = "type=200, admeas=1";
  DasEqIoPoints();
  DasEqComp comp;
  comp.Mag0 = 0.5, comp.As0 = -131.5;
  // The base is cut at the file name's first dot.
  ASSERT_EQ(DasEq_vCDE_io(comp, home.file("run.v1.txt"), "wt", 1 | 2 | 4), 1);
  zt::WriteFileBytes(home.file("expected.txt"), DasEqIoExpected());
  const std::string script =
      zt::SourceDir() + "/tests/hardware/calibration/das_eq/fixtures/das_eq_data_files.py";
  std::FILE* p = ::popen(("/usr/bin/python3 '" + script + "' '" + home.file("run") + "' '" +
                          home.file("expected.txt") + "' 2>&1")
                             .c_str(),
                         "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << out;
  EXPECT_EQ(out, "_exp.dat 3 ok\n_gen.dat 3 ok\n_exp2.dat 3 ok\n");

  // The program reads "_exp.dat" as ellipsometric points: the level in
  // micrometres as the wavelength, the gain as the angle, magnitude and
  // phase as the pair (the reader takes the phase into [0, 360) as it does
  // every Delta).
  DataFileOpen(&ExpData[0], 0, 0, home.file("run_exp.dat").c_str());
  ASSERT_EQ(ExpData[0].numPoints, 3) << (boxes.empty() ? "" : boxes.back());
  for (int i = 0; i < 3; ++i) {
    const DasEqGainPoint& w = DasEqGainPoints()[static_cast<std::size_t>(i)];
    const DataPoint& r = ExpData[0].points[i];
    EXPECT_FLOAT_EQ(r.wvl, w.level * 1e4f) << i;
    EXPECT_FLOAT_EQ(r.angle, w.gain) << i;
    EXPECT_FLOAT_EQ(r.value1, w.magnitude) << i;
    EXPECT_FLOAT_EQ(r.value2, w.phase < 0 ? w.phase + 360 : w.phase) << i;
  }
  DasEqGainPoints().clear();
}

}  // namespace
