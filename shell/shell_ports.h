// The shell's side of the ports: its own services (the recent-file lists,
// the menu bars and "&Cancel" bars, what it knows of the data slots around
// model dialogs) and the windows and dialogs it has so far (the Shift key,
// the layer dialogs and the superlattice and growth-rate dialogs).
// RegisterSubsystems registers both.
#pragma once

#include "core/shell_port.h"
#include "core/window_port.h"

ShellPort& ShellServicesOwner();
WindowPort& ShellWindowsOwner();
