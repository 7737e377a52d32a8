// The simulator's construction with the default simulation settings, the
// build of every detector element's digital filter, the deep copy the
// timing dialog keeps for Cancel, and the global object.
#include <algorithm>

#include "hardware/acquisition/sim/sim_buffer.h"

SimBuffer::SimBuffer() { SimBuffer_Init(*this); }

// The refresh comes last, so that it runs on the timing, chopper and settings made just before;
// its result is the result of the whole set-up.
int SimBuffer_Init(SimBuffer& sb) {
  DasTiming_Init(sb);
  ChopperModel_Init(sb.chopper);
  SimBuffer_SetDefaults(sb);
  return SimBuffer_Refresh(sb);
}

int SimBuffer_SetDefaults(SimBuffer& sb) {
  sb.sim_time = 0;
  sb.pol = 0;
  sb.wvl = 5000;
  sb.slits[0] = 200, sb.slits[1] = 2000, sb.slits[2] = 2000;
  sb.oversampAD = 1;
  sb.light_blocked = 0;
  sb.grating = 0;
  sb.source_model = 2;
  sb.nAmps = 1.0;
  sb.chop_sig = 1.0;
  // The cards are sized before the calls below hand over values for four of them.
  sb.cards.resize(4);
  sb.dasorder.resize(4);
  SimBuffer_SetCardOrder(sb, {}, {0, 0, 0, 0});
  SimBuffer_SetCardElemMux(sb, {0, 0, 0, 0}, {0, 0, 0, 0});
  sb.noise_thermal = sb.noise_shot = sb.noise_modulation = sb.noise_quantization = 1;
  sb.opt_calc_model = 0;
  sb.filter_model = 2;
  sb.max_coadd = 2;
  return 0;
}

// Rebuilds filter_db in the shape of filter_models. The filters are made for one sample interval,
// so a change of oversampAD, nscan, fbuf or the models calls for another build.
int SimBuffer_BuildDigitalFilters(SimBuffer& sb) {
  // Time between samples: oversampling 1, nscan 100 and fbuf 50 give 1/5000 = 0.0002. An
  // oversampling below 1 counts as 1.
  const double T = 1 / (std::max(sb.oversampAD, 1) * static_cast<double>(sb.nscan) * sb.fbuf);
  sb.filter_db.resize(sb.filter_models.size());
  for (std::size_t g = 0; g < sb.filter_db.size(); ++g) {
    std::vector<DigitalFilter>& d = sb.filter_db[g];
    const std::vector<CutoffFilter>& m = sb.filter_models[g];
    if (d.size() != m.size()) d.resize(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) DigitalFilter_Build(d[i], m[i], T);
  }
  return 0;
}

SimBuffer& SimBuffer_Assign(SimBuffer& sb, const SimBuffer& src) {
  if (&sb != &src) sb = src;
  return sb;
}
