// Joins the instrument's top to the shell: the hardware window's procedure,
// menu builder and command handler (the last of the command chain).
#pragma once

void RegisterHardwareWindow();
