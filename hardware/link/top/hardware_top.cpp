#include "hardware/link/top/hardware_top.h"

#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/link/window_corrections.h"
#include "model/model_calculator.h"

namespace {

// The point's record with the caches of the last angles this thread used, so
// that points at one wavelength skip the trigonometry.
WindowEffects_Class& AtThisThread(const WindowEffects_Class& w) {
  thread_local WindowEffects_Class scratch;
  const WindowEffects_Class::Cache cache = scratch.cache;
  scratch = w;
  scratch.cache = cache;
  return scratch;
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

  // Every configuration (front, back side, transmission, reverse) sees the
  // same windows.
  bool ApplyWindowsToResult(const WindowEffects_Class& w, RMat4& m, int) override {
    WinEffectsApplyResult(AtThisThread(w), m);
    return true;
  }
  bool ApplyWindowsToJones(const WindowEffects_Class& w, JonesMatrix& j, int) override {
    WinEffectsApplyJones(AtThisThread(w), j.e);
    return true;
  }
  bool CorrectMeasuredForWindows(const WindowEffects_Class& w, double wvl, double* psi,
                                 double* delta) override {
    WinEffectsApplyPsiDelta(AtThisThread(w), wvl, *psi, *delta);
    return true;
  }
  bool CorrectRhoForWindows(const WindowEffects_Class& w, double wvl, double rho[2]) override {
    WinEffectsApplyRho(AtThisThread(w), static_cast<float>(wvl), rho);
    return true;
  }
  bool WindowPsiDelta(const WindowEffects_Class& w, const RMat4& m, double* psi,
                      double* delta) override {
    WinEffectsMuellerPsiDelta(AtThisThread(w), *psi, *delta, m);
    return true;
  }
};

}  // namespace

HardwarePort& HardwareTopOwner() {
  static HardwareTop owner;
  return owner;
}
