/*
 * Moves the current monochromator to a wavelength taken from the menu value or, in remote mode,
 * from the argument text. Both paths convert it to angstroms, with 0 passed through unconverted,
 * and end in Move, which turns the result code into a message.
 */
#include "hardware/mono/move_mono.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/item_moves.h"

namespace {

void Move(Mono_Class& m, double wvl) {
  const int r = m.Wvl(static_cast<float>(wvl));
  if (r == kWvlNotInitialised) {
    ShowErrorBox("Monochromator is not initialized.");
  } else if (r == kWvlMoveFailed && DDE_Return.rfind("Error", 0) != 0) {
    // A reply that already starts with "Error" is more specific, so it is kept.
    ShowErrorBoxS(StrPrintf("The monochromator did not reach %.1f \xC5.", wvl));
  }
}

}  // namespace

void MoveMono(double menuValue) {
  Mono_Class* m = CurMono;
  if (notinitall() || m == nullptr) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  if (DDE_mode.load() == 0) {
    HardwareAction action("", 1, 0);
    HardwareStatusText("Moving Monochromator ...");
    Move(*m, menuValue == 0 ? 0 : SpectralToAngstrom(menuValue));
    return;
  }
  double v = 0;
  bool hasNumber = false;
  if (!ItemArgsCheck(DDE_Args, {}, &v, &hasNumber)) return;
  if (!hasNumber) {
    ShowErrorBox("bad argument");
    return;
  }
  const double wvl = v == 0 ? 0 : SpectralToAngstrom(v);
  // FLT_MAX is the bound because Move narrows the value to float.
  if (!std::isfinite(wvl) || wvl < 0 || wvl > FLT_MAX) {
    ShowErrorBox("bad argument");
    return;
  }
  Move(*m, wvl);
}

void DDE_MoveMono() { MoveMono(0); }
