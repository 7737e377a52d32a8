// The translator's item command: "movetranslator" / "movetrans" of the
// remote language and the hardware menu's Move Translator entry.
//
// Remote keywords, tried in this order: "backlash=", "loghome" (toggles
// the home log and ends); nothing more for a translator that is not
// present; "setrange"; "ismovesafe" (the reply becomes 1 or 0); the first
// named position present ("movetopark[=n]" ... "movetosampleholderuninstall
// [=n]", n 1 unless given); "home"; else a move to "x=", "y=" (each
// keeping the current value when absent), or, with neither, to "r=", "t="
// (polar, keeping the other). The reply after a move: ", X=..., Y=..." of
// the position read back (an r-theta stage adds ", R=..., T=..."), for a
// polar move ", R=..., T=..., X=..., Y=...", on a theta-only stage ", T=...";
// "info" or "lash" append the translator's status. A value that is not a
// finite number is "Error: bad argument" and nothing moves.
#pragma once

// Remote: the keywords of the running command; from the menu: a move to
// (menuX, menuY) in user coordinates.
void MoveTranslator(double menuX, double menuY);
void DDE_MoveTranslator();
