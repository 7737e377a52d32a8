// The instrument of the one-point tests against the controller simulator:
// the motion tests' goniometer and polarizer, a DK242 monochromator, the
// simulator started and initialised ("hardinit", "movemono(6328)",
// "moveaoi(70)"), its acquisition reading the polarizer's true position
// and the sample at the goniometer sample axis's true angle,
// and the generator set to an ideal instrument at one fixed polarizer
// azimuth. The scans' tests use the same instrument.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "hardware/mono/mono.h"
#include "hardware/acquisition/raw_point.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_file.h"
#include "platform/profile.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/test_paths.h"

namespace zt {

inline constexpr double kDeg = 3.141592653589793238462643383279502884 / 180.0;

// The rotating analyzer's closed form inverted: at polarizer P the pair
// (alpha, beta) of the sample is tan Psi = sqrt((1 + alpha) / (1 - alpha))
// |tan P| and cos Delta = beta / sqrt(1 - alpha^2) (sign of P).
inline void PsiCosDelta(double alpha, double beta, double p, double* psi, double* cosDelta) {
  *psi = std::atan(std::sqrt((1 + alpha) / (1 - alpha)) * std::abs(std::tan(p * kDeg))) / kDeg;
  *cosDelta = beta / std::sqrt(1 - alpha * alpha) * (p < 0 ? -1 : 1);
}

// The motion tests' instrument (goniometer and polarizer with their
// switches), initialised as the program does it, with the simulator's
// acquisition reading the polarizer's true position.
class TakeDataSimTest : public zt::MotionTest {
 protected:
  // The automatic retarder in the program's hardware.cnf and the
  // simulator's instrument file: axes on ports 0x0809 and 0x0A0B, limits 50
  // to 53, the plate's TRUE offsets 0 (what the homing leaves the program
  // holding).
  void RetarderKeys() {
    const std::string path = home.file("instrument.ini");
    auto both = [&](const char* section, const char* key, const char* value) {
      HardwareCnfPut(section, key, value);
      platform::ProfileWriteString(section, key, value, path);
    };
    both("Hardware", "Veltrin", "Yes");
    both("Motors", "comp1", "2000 0.002 2 100 0 0 120");
    both("Retarder", "motports1", "8 9 -1");
    both("Retarder", "motports2", "10 11 -1");
    both("Retarder", "limits1", "50 51 1");
    both("Retarder", "limits2", "52 53 1");
    both("Retarder", "wholestep", "0.25");
    both("Retarder", "Calibration5a", "2000 0 0 0 0 0 0 0 0");
    platform::ProfileWriteString("CtlSimMotors", "Axis4", "0x0809 -20000", path);
    platform::ProfileWriteString("CtlSimMotors", "Axis5", "0x0A0B -20000", path);
  }
  void SetUp() override {
    MotionTest::SetUp();
    zt::PutBackInitState();
    zt::PutBackMonoModels();
    ResetRawPoints();
    HardwareCnfPut("Hardware", "Monochromator", "DK242");
    HardwareCnfPut("hardware", "hardwareversion", "6.250 6.256");
    HardwareCnfPut("Angle", "GoniometerSafetyLimits", "-50 120 -10 200");
  }
  void TearDown() override {
    zt::PutBackMonoModels();
    CurMono = nullptr;
    StandardPsg().PolTracking = 1;
    StandardPsg().PolSetting = 20;
    MotionTest::TearDown();
    zt::PutBackInitState();
  }
  // extra: further arguments of the simulator; the closed form unless
  // another modulation is asked for ("--modulation generator").
  std::unique_ptr<CtlSim> Start(const std::vector<std::string>& extra = {"--modulation",
                                                                         "closed"}) {
    Configure();
    std::vector<std::string> args{"--config", Instrument(), "--firmware", "6256"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<CtlSim>(home.path(), args);
    if (!sim->started()) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    EXPECT_EQ(RunCommandBuffer("movemono(6328)"), "OK");
    EXPECT_EQ(RunCommandBuffer("moveaoi(70)"), "OK");
    EXPECT_EQ(sim->Control("das noise 0"), "OK");
    EXPECT_EQ(sim->Control("das polport " + std::to_string(zt::kPolPort)), "OK");
    // The sample's angle of incidence is the goniometer sample axis's.
    EXPECT_EQ(sim->Control("das angleport " + std::to_string(zt::kSamplePort)), "OK");
    EXPECT_EQ(sim->Control("das anglesteps 400"), "OK");
    // The initialisation does not home the polarizer: the simulator's axis
    // is put where the program believes it stands, so that the true
    // azimuth is the one the program sets.
    EXPECT_EQ(sim->Control(StrPrintf("axis %d %d", zt::kPolPort, CurrentPsg()->PolPosition)), "OK");
    IdealInstrument();
    return sim;
  }
  // The ideal instrument (analyzer at 0, no attenuation) and the settings
  // of one fixed polarizer azimuth, after the configuration set its own.
  static PSG_Class& IdealInstrument() {
    PSG_Class& g = *CurrentPsg();
    g.SampleType = 0;
    g.ZoneAverage = 0;
    g.RetarderMode = 0;
    g.PolTracking = 0;
    g.PolSetting = 30;
    g.DynamicAveraging = 0;
    g.PointCount = 0;
    std::fill(g.Equalisation.Attn.begin(), g.Equalisation.Attn.end(), 1.0);
    std::fill(g.Analyzer.As.begin(), g.Analyzer.As.end(), 0.0);
    g.Polarizer.ps = 0;
    return g;
  }
};

// The simulator's sample is the committed model file (1000 Angstrom of SiO2
// on Si); the program holds the same file as its model, so "genpoint" at
// the simulator's true wavelength and angle is the reference of a measured
// point.
class ModelSimTest : public TakeDataSimTest {
 protected:
  static std::string Demo() { return zt::SourceDir() + "/ctlsim/demo/"; }
  void LoadModel() {
    RegisterDispersionLayers();
    CalcGenPoint_Startup();
    ResetAllModels();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = Demo();
    ModelFileOpen((Demo() + "sio2_on_si.mod").c_str());
    ASSERT_EQ(Models[0].layerCount, 2);
  }
  void TearDown() override {
    ResetAllModels();
    TakeDataSimTest::TearDown();
  }
  std::unique_ptr<CtlSim> StartWithModel(const std::string& modulation) {
    auto sim = Start({"--sample", Demo() + "sio2_on_si.mod", "--modulation", modulation});
    LoadModel();
    return sim;
  }
  // "genpoint" of the model at a wavelength (Angstrom, given in the
  // program's spectral unit, which a scan's "nm" switches) and angle: Psi
  // and |Delta| (the rotating analyzer does not see Delta's sign).
  static void Genpoint(double wvl, double angle, double* psi, double* delta) {
    const std::string reply = RunCommandBuffer(
        StrPrintf("genpoint(wvl=%.17g,ang=%.17g,type=E)", AngstromToSpectral(wvl), angle));
    ASSERT_EQ(std::sscanf(reply.c_str(), "GenPsi=%lf, GenDelta=%lf", psi, delta), 2) << reply;
    *delta = std::abs(*delta);
  }
};

}  // namespace zt
