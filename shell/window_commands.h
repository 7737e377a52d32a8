// The remote commands on the program's windows: "window" arranges one of
// them; "menudisable" and "menuenable" take the menu bar away from the user
// while a client drives the program, and give it back.
#pragma once

// "window": the first of the keys "hard", "exp", "gen", "graph", "fit",
// "model" picks the child window to activate (none: the main window); then
// "maximize", "size=x,y,width,height", "minimize", "restore", "hide" and
// "reset" apply, each when present. The keyboard focus stays where it was.
void DDE_Window();
// "menudisable": no menu bar is installed on the main window until
// "menuenable" (or Alt+M) gives it back.
void DDE_MenuDisable();
// "menuenable": the active window is activated again, which puts its bar back.
void DDE_MenuEnable();
