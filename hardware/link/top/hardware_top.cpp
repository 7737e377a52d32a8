#include "hardware/link/top/hardware_top.h"

#include "hardware/acquisition/sim/sim_instrument.h"
#include "hardware/link/top/hardware_hooks.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/link/window_corrections.h"
#include "hardware/measurement/model_mueller_at.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "model/model_calculator.h"

namespace {

// The sines of the last angles this thread used, so that points at one
// wavelength skip the trigonometry; the model's record is only read.
WindowEffects_Class::Cache& ThisThreadsCache() {
  thread_local WindowEffects_Class::Cache cache;
  return cache;
}

// The corrections of measured values and of a ratio work on a record of
// their own; it carries this thread's caches in and out.
template <class Fn>
void WithThisThreadsRecord(const WindowEffects_Class& w, Fn fn) {
  thread_local WindowEffects_Class scratch;
  scratch = w;
  scratch.cache = ThisThreadsCache();
  fn(scratch);
  ThisThreadsCache() = scratch.cache;
}

class HardwareTop final : public HardwarePort {
 public:
  // The instrument-class objects have no status routine of their own yet;
  // both families' routines report the same initialisation state.
  void StatusShow() override { HardwareStatusShow(); }

  // "AUTOINIT=" on the command line (spectroscopic family).
  void AutoInitialise() override { DruxInitHard(0); }
  void ShutdownPositioning() override { ExitPositioning(); }
  void CloseLink() override { HardwareShutdown(); }
  bool ModelMuellerAt(double wvl, double aoi, RMat4* m) override {
    return ::ModelMuellerAt(wvl, aoi, m);
  }
  bool SimulatorUpdate(int revolutions) override {
    SimBuffer_TakeInstrumentState(simbuffer, revolutions);
    return true;
  }
  bool SimulatorAcquire(int revs, int cycle, SimAcquisition* out) override {
    return SimBuffer_Acquire(simbuffer, revs, cycle, *out);
  }
  void LoadDefaultMethod() override { MeasMethod_LoadDefault(); }
  bool GainIndexSet(int index) override { return SetGainIndex(index) == 1; }

  // Every configuration (front, back side, transmission, reverse) sees the
  // same windows.
  bool ApplyWindowsToResult(const WindowEffects_Class& w, double invWvl, RMat4& m, int) override {
    WinEffectsApplyResultAt(w, ThisThreadsCache(), invWvl, m);
    return true;
  }
  bool ApplyWindowsToJones(const WindowEffects_Class& w, double invWvl, JonesMatrix& j,
                           int) override {
    WinEffectsApplyJonesAt(w, ThisThreadsCache(), invWvl, j.e);
    return true;
  }
  bool CorrectMeasuredForWindows(const WindowEffects_Class& w, double wvl, double* psi,
                                 double* delta) override {
    WithThisThreadsRecord(
        w, [&](WindowEffects_Class& r) { WinEffectsApplyPsiDelta(r, wvl, *psi, *delta); });
    return true;
  }
  bool CorrectRhoForWindows(const WindowEffects_Class& w, double wvl, double rho[2]) override {
    WithThisThreadsRecord(
        w, [&](WindowEffects_Class& r) { WinEffectsApplyRho(r, static_cast<float>(wvl), rho); });
    return true;
  }
  bool WindowPsiDelta(const WindowEffects_Class& w, const RMat4& m, double* psi,
                      double* delta) override {
    WinEffectsMuellerPsiDeltaAt(w, ThisThreadsCache(), *psi, *delta, m);
    return true;
  }
  bool WindowPsiDeltaIso(const WindowEffects_Class& w, double invWvl, const double iso[4],
                         double* psi, double* delta) override {
    WinEffectsIsoPsiDeltaAt(w, ThisThreadsCache(), invWvl, iso, *psi, *delta);
    return true;
  }
};

}  // namespace

HardwarePort& HardwareTopOwner() {
  static HardwareTop owner;
  return owner;
}
