#include "shell/defaults_command.h"

#include "core/graph_port.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "platform/ui/window.h"
#include "remote/dde_args.h"
#include "shell/shell_services.h"
#include "shell/window_table.h"

void DDE_Defaults() {
  const int old_spectral = SpectralUnit;
  const int old_thickness = ThicknessUnit;
  const int old_form = OptConstForm;
  int spectral = old_spectral;
  int thickness = old_thickness;
  int form = old_form;

  // "nm" alone would also be found in "thick-nm"; the "-" forms keep the
  // thickness keys from changing the spectral unit.
  if (DDE_HasKey("angstroms") && !DDE_HasKey("-angstroms")) spectral = 0;
  if (DDE_HasKey("nm") && !DDE_HasKey("-nm")) spectral = 1;
  if (DDE_HasWord("ev")) spectral = 2;
  if (DDE_HasKey("um") && !DDE_HasKey("-um")) spectral = 3;
  if (DDE_HasWord("1/cm")) spectral = 4;
  if (DDE_HasWord("thz")) spectral = 5;
  if (DDE_HasWord("ghz")) spectral = 6;

  if (DDE_HasWord("thick-angstroms") || DDE_HasWord("thick-angstrom") || DDE_HasWord("thick-ang"))
    thickness = 0;
  if (DDE_HasWord("thick-nm")) thickness = 1;
  if (DDE_HasWord("thick-um") || DDE_HasWord("thick-micron") || DDE_HasWord("thick-microns"))
    thickness = 2;

  if (DDE_HasWord("nk")) form = 1;
  if (DDE_HasWord("e1e2")) form = 0;

  int max_data = 0;
  if (DDE_GetInt(max_data, "maxdata=")) {
    const CapacityLimits& lim = DataPointLimits;
    if (lim.abs_max >= lim.abs_min) {
      if (max_data < lim.abs_min) max_data = lim.abs_min;
      if (max_data > lim.abs_max) max_data = lim.abs_max;
    }
    // 0 would ask the growth for its automatic step, which no client meant.
    if (max_data > 0 && max_data != DataPointCapacity.load()) GrowDataPointCapacity(max_data);
  }

  DefaultsApplyUnits(old_thickness, thickness, old_spectral, spectral, old_form, form);
}

void DefaultsApplyUnits(int old_thickness, int thickness, int old_spectral, int spectral, int old_form, int form) {
  // The switches carry stored values over and set the unit themselves; the
  // form is set here and its owners are told.
  ThicknessUnitSwitch(old_thickness, thickness);
  OptConstForm = form;
  OptConstFormSwitch(old_form, form);
  SpectralUnitSwitch(old_spectral, spectral);
  ports::Graphs().Refresh();
  for (int k = 0; k < kWinCount; ++k)
    platform::InvalidateRect(WindowTable[static_cast<std::size_t>(k)].hwnd, nullptr, true);
}
