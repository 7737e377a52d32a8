// A model's delta offsets made the instrument's system settings: copied
// into the generator's window effects, stored into the switch
// configuration in force and written to hardware.cnf.
#pragma once

struct WindowEffects_Class;

// 0 saved; -1 refused (the generator's configuration not read yet).
int DeltaOffsetsSave(const WindowEffects_Class& options);
