// The experimental data window and the data services, joined to the shell's
// window table, menus and command chain at start-up.
#pragma once

void RegisterDataServices();
