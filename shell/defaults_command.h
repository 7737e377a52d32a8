// The remote "defaults" command: the spectral unit, the thickness unit, the
// form of the optical constants and the data-point capacity, as the Defaults
// dialog sets them.
#pragma once

// Keys, later ones overriding earlier ones: spectral unit "angstroms",
// "nm", "ev", "um", "1/cm", "thz", "ghz" (a leading "-" on the first, second
// and fourth cancels them); thickness unit "thick-angstroms" ("thick-angstrom",
// "thick-ang"), "thick-nm", "thick-um" ("thick-micron", "thick-microns");
// display "nk" or "e1e2"; "maxdata=" the data-point capacity.
void DDE_Defaults();

// The units the Defaults dialog and the remote "defaults" choose: every layer
// thickness, the tabulated optical constants and the default ranges carried
// over from the old units, then the graph refreshed and every window
// repainted.
void DefaultsApplyUnits(int old_thickness, int thickness, int old_spectral, int spectral, int old_form, int form);
