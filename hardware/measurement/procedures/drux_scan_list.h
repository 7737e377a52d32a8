// The part of the ellipsometric scan that turns the live settings into the
// scan list: the ranges put in order, the principal-angle window, the
// fixed-polarizer type where it cannot be measured, the four lists, the
// validation with its messages and the order of measurement.
#pragma once

// Scan kinds: 0 standard, 1 translator, 2 dynamic, 3 time-marked rotator.
// 0 with the global scan list built, validated, sorted and rewound; -1
// when the scan cannot go on (the message shown, or the user cancelled at
// the question about invalid points).
int DruxScanList(int kind);
