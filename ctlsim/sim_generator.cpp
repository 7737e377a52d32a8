#include "ctlsim/sim_generator.h"

#include <algorithm>
#include <vector>

#include "core/profile_path.h"
#include "hardware/psg/psg_fitter.h"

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
  // The sample is given as Psi and Delta of the current slot (fts 0), the
  // least that carries the simulator's substrate; no model is consulted.
  g.Sample.fts = 0;
  g.Sample.SlotDepol[0] = 0;
  g.PointCount = 1;
  if (g.PSGCalc_EnsureCapacity(0) < 0 || g.CalPoints.Size() < 1) {
    *error = "the simulator's generator has no point store";
    return nullptr;
  }
  return std::shared_ptr<SimGenerator>(new SimGenerator(std::move(state)));
}

bool SimGenerator::AlphaBeta(double psi, double delta, double pol, double angle, double wvl,
                             double* alpha, double* beta, std::string* error) {
  PSG_Class& g = state_->psg;
  CalPoint& p = g.CalPoints[0];
  p.pol = pol, p.ang = angle, p.wvl = wvl, p.Detector = 0, p.Slot = 0;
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
