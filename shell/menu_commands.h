// The remote commands that take the menu bar away from the user while a
// client drives the program, and give it back.
#pragma once

// "menudisable": no menu bar is installed on the main window until
// "menuenable" (or Alt+M) gives it back.
void DDE_MenuDisable();
// "menuenable": the active window is activated again, which puts its bar back.
void DDE_MenuEnable();
