#include "ctlsim/sim_generator.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/profile_path.h"
#include "ctlsim/sim_sample.h"
#include "hardware/psg/psg_fitter.h"
#include "model/optics/window_effects.h"
#include "platform/profile.h"

namespace ctlsim {

struct SimGenerator::State {
  PSG_Class psg;
};

SimGenerator::SimGenerator(std::unique_ptr<State> state) : state_(std::move(state)) {}
SimGenerator::~SimGenerator() = default;

std::shared_ptr<SimGenerator> SimGenerator::FromInstrument(const std::string& path,
                                                           std::string* error) {
  if (path.empty()) {
    *error = "--modulation generator needs the instrument file (--config FILE)";
    return nullptr;
  }
  // This process has no configuration of its own: the instrument file is
  // the one the generator reads.
  HardwareCnfPathSet(path);
  auto state = std::make_unique<State>();
  PSG_Class& g = state->psg;
  // The ideal instrument and the simulation parameters of the file, then
  // the detector models of its [Simulation] section.
  g.NamedCalParmsSetup(0, "Simulation");
  g.ElementPreampsDefault();
  g.ElementFiltersDefault();
  g.DetModelsFromList(0, "Simulation", g.ElemPreamps, g.ElemFilters);
  // The built-in substrate is given as Psi and Delta of the current slot
  // (fts 0); a model file's sample as its Mueller matrix (fts 10).
  g.Sample.fts = 0;
  g.Sample.SlotDepol[0] = 0;
  g.PointCount = 1;
  // The periods of the polarizer's two wobble terms as the program reads
  // them ([Pol] "Calibration", "CalibrationB"); their TRUE amplitudes are
  // the named parameters "wapa", "wapb", "mapa", "mapb".
  PolarizerElement& pol = g.Polarizer;
  pol.Period1 = 10.0, pol.Period2 = 360.0;
  std::sscanf(platform::ProfileGet("Pol", "Calibration", "10.0", path).c_str(), "%lf",
              &pol.Period1);
  std::sscanf(platform::ProfileGet("Pol", "CalibrationB", "360.0", path).c_str(), "%lf",
              &pol.Period2);
  pol.F1 = pol.Period1 != 0 ? 1.0 / pol.Period1 : 0;
  pol.F2 = pol.Period2 != 0 ? 1.0 / pol.Period2 : 0;
  const std::string veltrin = platform::ProfileGet("Hardware", "Veltrin", "no", path);
  if (strcasecmp(veltrin.c_str(), "no") != 0) {
    g.comppresent = 1;
    // The plate's model as the program reads it ([Retarder] "CalcMode",
    // 4 when absent); the layer model (6) is the program's retarder model,
    // asked through this process's hardware port.
    g.Retarder.calcmode = 4;
    std::sscanf(platform::ProfileGet("Retarder", "CalcMode", "4", path).c_str(), "%d",
                &g.Retarder.calcmode);
    if (g.Retarder.calcmode == 6) InstallSimHardwarePort();
    RetarderElement& r = g.Retarder;
    const std::pair<const char*, double*> terms[] = {{"g1", &r.g1},   {"g3", &r.g3},
                                                     {"wax", &r.wax}, {"wbx", &r.wbx},
                                                     {"way", &r.way}, {"wby", &r.wby}};
    for (const auto& [key, target] : terms) {
      int autosynch = 0, errsim = 0;
      double initial = 0;
      std::sscanf(platform::ProfileGet("Simulation", key, "", path).c_str(), "%d %d %lf %lf",
                  &autosynch, &errsim, &initial, target);
    }
  }
  // The windows in the light path: their TRUE retardances and dispersion,
  // [Simulation] "WinEffects", a line of the program's own [Hardware] key.
  const std::string windows = platform::ProfileGet("Simulation", "WinEffects", "", path);
  g.calcwindows = 0;
  if (!windows.empty()) {
    g.WinEffects = WindowEffectsConstructed();
    WinEffectsParse(g.WinEffects, windows);
    g.calcwindows = 1;
  }
  if (g.PSGCalc_EnsureCapacity(0) < 0 || g.CalPoints.Size() < 1) {
    *error = "the simulator's generator has no point store";
    return nullptr;
  }
  return std::shared_ptr<SimGenerator>(new SimGenerator(std::move(state)));
}

bool SimGenerator::Stokes(double pol, double angle, double wvl, double az, double el,
                          double out[4]) {
  PSG_Class& g = state_->psg;
  if (g.comppresent == 0) return false;
  const int n = g.PointCount;
  g.PointCount = 0;
  const StokesVector v = g.StokesModelAt(pol, wvl, az, el, angle);
  g.PointCount = n;
  out[0] = v.s1, out[1] = v.s2, out[2] = v.s3, out[3] = v.s4;
  return true;
}

bool SimGenerator::AlphaBeta(double psi, double delta, double pol, double angle, double wvl,
                             double* alpha, double* beta, std::string* error, double az, double el,
                             bool modelSample) {
  PSG_Class& g = state_->psg;
  g.Sample.fts = modelSample ? 10 : 0;
  CalPoint& p = g.CalPoints[0];
  p.pol = pol, p.ang = angle, p.wvl = wvl, p.Detector = 0, p.Slot = 0;
  p.az = az, p.el = el;
  g.Sample.SlotPsi[0] = psi;
  g.Sample.SlotDelta[0] = delta;
  // The record is new at every reading: the train keeps no light of the
  // last one.
  g.CacheSnap.forceRefresh = 1;
  g.PSGCalc_ModelAlphaBeta(0);
  if (g.TrainFailure != nullptr) {
    *error = g.TrainFailure;
    return false;
  }
  if (modelSample && g.Sample.ModelMissing != 0) {
    *error = "the sample's Mueller matrix failed";
    return false;
  }
  // The modulation as the generator exports it: DC and the second
  // harmonic's cosine and sine amplitudes.
  g.SimSignalKeep(g.Dc);
  std::vector<PsgTerm> terms;
  g.SimSignalComponents(terms);
  const auto term = [&terms](int h) {
    auto it =
        std::find_if(terms.begin(), terms.end(), [h](const PsgTerm& t) { return t.harmonic == h; });
    return it != terms.end() ? *it : PsgTerm{h, 0.0, 0.0};
  };
  const PsgTerm dc = term(0), second = term(2);
  if (!(dc.c > 0)) {
    *error = "the generator's DC level is not positive";
    return false;
  }
  *alpha = second.c / dc.c;
  *beta = second.s / dc.c;
  return true;
}

}  // namespace ctlsim
