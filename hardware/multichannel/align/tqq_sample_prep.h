// The multichannel family's short stage procedures around a sample change
// and a Z alignment at a chosen angle: the unloading and loading
// preparations (the angle base and the Z stage homed, the Z stage at the
// lower end of its range; the loading then asks for the sample, and under a
// remote command aligns its height), the Z alignment at an angle of
// incidence that is set for one run, and the positioning at program exit.
//
// Threads: the caller's (the UI thread for the menus, the command runner
// for a remote command).
#pragma once

// 1 when every step succeeded, else 0 ("Hardware not initialized" when
// the hardware is not initialised; a failed move reports itself).
int TqqUnloadPrepare();
int TqqLoadPrepare();
// The Z alignment at an angle: "aoi=", "ang=" of a remote command (the
// later one winning), from the menu the angle the operator enters in the
// incidence dialog (Cancel runs nothing); the Z stage's alignment angle
// and the family's Z-alignment angle are the same afterwards as before.
void TqqZAlignAtAngle(int shift);
// At program exit with the hardware initialised: the load lock parks the
// stages, or offers to unload a loaded sample first.
void TqqExitPosition();
