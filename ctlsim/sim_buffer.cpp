#include "ctlsim/sim_buffer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "hardware/acquisition/sim/sim_buffer.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

constexpr int kGratings = 3;

// The timing keys of the instrument file as the program reads them: each
// section in turn, a later one overriding.
void TimingFromInstrument(DasTiming& t, const std::string& path) {
  DasTiming_Init(t);
  if (path.empty()) return;
  auto scan = [&path](const char* section, const char* key, const char* format, auto*... out) {
    const std::string text = platform::ProfileGet(section, key, "", path);
    if (!text.empty()) std::sscanf(text.c_str(), format, out...);
  };
  for (const char* s : {"Hardware", "DRUX", "RAE"}) {
    scan(s, "druxfrequency", "%d %d %d %d", &t.nscan, &t.ctr0, &t.ctr2a, &t.ctr2b);
    scan(s, "ctrs", "%d %d %d", &t.ctr0, &t.ctr2a, &t.ctr2b);
    scan(s, "amotor", "%d %d", &t.anlsteps, &t.anldiv);
    scan(s, "chmotor", "%d %d", &t.chopsteps, &t.chopdiv);
    scan(s, "chblades", "%d", &t.nblade);
  }
  double clock = 1.0;  // MHz
  for (const char* s : {"DRUX", "RAE"}) {
    scan(s, "clock", "%lf", &clock);
    scan(s, "clk", "%lf", &clock);
  }
  t.fclk = clock * 1e6;
  t.dmapts = t.nscan;
  DasTiming_Derive(t);
  for (const char* s : {"Hardware", "DRUX", "RAE"}) scan(s, "rev_cycle", "%d", &t.rev_cycle);
}

}  // namespace

struct SimBufferEngine::State {
  SimBuffer sb;
  double light = -1;  // the level the intensity tables hold
};

SimBufferEngine::SimBufferEngine(std::unique_ptr<State> state) : state_(std::move(state)) {}
SimBufferEngine::~SimBufferEngine() = default;

std::shared_ptr<SimBufferEngine> SimBufferEngine::FromInstrument(const std::string& path,
                                                                 std::string* error) {
  if (!path.empty() && !std::ifstream(path)) {
    *error = "cannot read " + path;
    return nullptr;
  }
  auto state = std::make_unique<State>();
  SimBuffer& sb = state->sb;
  TimingFromInstrument(sb, path);
  SimBuffer_Refresh(sb);
  // The modulation is the simulator's sample, given before each
  // acquisition: the engine does not ask a generator of this process.
  sb.psg_terms_held = 1;
  // One flat, unpolarised table per grating for detector group 0, element 0.
  sb.intensity_db.assign(1, {std::vector<std::vector<std::vector<SimRtPoint>>>(kGratings)});
  return std::shared_ptr<SimBufferEngine>(new SimBufferEngine(std::move(state)));
}

SimBufferEngine::Result SimBufferEngine::Acquire(
    const Optics& o, const std::vector<std::pair<double, int>>& gainTable, int revs, int n,
    int slots) {
  SimBuffer& sb = state_->sb;
  if (sb.nscan != n) {
    sb.nscan = sb.dmapts = n;
    SimBuffer_Refresh(sb);
  }
  if (o.light != state_->light) {
    state_->light = o.light;
    const SimRtPoint entry{5000, 200, 1000, 1000, 0, o.light};
    for (auto& grating : sb.intensity_db[0][0]) grating.assign(3, {entry});
  }
  sb.source_model = 2;
  sb.noise_thermal = sb.noise_shot = sb.noise_modulation = o.noise != 0 ? 1 : 0;
  sb.noise_quantization = o.quant != 0 ? 1 : 0;
  sb.psg_terms = {PsgTerm{0, 1.0, 0.0}, PsgTerm{2, o.alpha, o.beta}};
  if (!o.terms.empty()) {
    sb.psg_terms.clear();
    for (const auto& t : o.terms)
      sb.psg_terms.push_back(PsgTerm{static_cast<int>(t[0]), t[1], t[2]});
  }
  std::vector<GainEntry> table;
  for (const auto& [value, bits] : gainTable)
    table.push_back(GainEntry{bits, bits, value, value, value});
  SimBuffer_SetGainTable(sb, table, 100);  // the controller ranges its gain itself
  const int used = std::clamp(slots, 1, 4);
  std::vector<int> order(static_cast<std::size_t>(used));
  for (int j = 0; j < used; ++j) order[static_cast<std::size_t>(j)] = j;
  sb.dasorder.assign(order.size(), -1);
  SimBuffer_SetCardOrder(sb, order, {0, 0, 0, 0});
  SimBuffer_SetOpticalState(sb, o.pol, o.wvl, std::max(o.grating, 0), 200, o.slits[0], o.slits[1],
                            o.blocked);
  Result r;
  r.revs = std::max(revs, 1);
  SimBuffer_SimulateBuffers(sb, r.revs, sb.rev_cycle);
  r.sums = sb.buffer;
  const SimCard& c = sb.cards[0];
  r.gain = c.gain;
  r.gainIndex = c.gain_index;
  for (int j = 0; j < used; ++j) r.oload |= sb.cards[static_cast<std::size_t>(j)].overloads != 0;
  return r;
}

void SimBufferEngine::Advance(int revs) {
  if (revs > 0) state_->sb.sim_time += revs;
}

std::string SimBufferEngine::StateText() const {
  const SimBuffer& sb = state_->sb;
  char text[200];
  std::snprintf(text, sizeof text, " nA=%.17g simtime=%.17g nscan=%d", sb.cards[0].nA, sb.sim_time,
                sb.nscan);
  return text;
}

}  // namespace ctlsim
