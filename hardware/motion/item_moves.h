// The item move commands of the remote language and the hardware menu's
// Move entries: each reads the command's keywords, acts on its item and
// appends its reply fragments.
#pragma once
#include <initializer_list>
#include <string>

// Checks the argument text of an item command: comma-separated items, each
// one of the keys (a key ending in "=" takes a value) or, first of all, a
// strictly numeric finite number. False (and the reply "Error: bad
// argument") for anything else; the number and whether there was one.
bool ItemArgsCheck(const std::string& args, std::initializer_list<const char*> keys, double* number,
                   bool* hasNumber);
// As ItemArgsCheck, for a command that takes no bare number: a number
// among its items is refused as well ("bad argument").
bool ItemArgsKeysOnly(const std::string& args, std::initializer_list<const char*> keys);

// "moveaoi": the angle of incidence of the current angle base.
void DDE_MoveAOI();
// The angle-of-incidence move; remote: its keywords, else the dialog's value.
void MoveAOI(double menuValue);
// "systemstatesave" and "systemstaterestore" (n, 0..4): the current base's
// save and restore of a measurement state (restore with every switch on).
void DDE_SystemStateSave();
void DDE_SystemStateRestore();
// "sensormap": the goniometer's map of its home and limit inputs ("type="
// 700 combined, 701 sample, 702 detector; "step=", "lowerlimit=",
// "upperlimit="); other types do nothing.
void DDE_SensorMap();
