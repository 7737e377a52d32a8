// The background (dark) measurement before a calibration: the filter
// wheel's shutter closed, the detector measured with the light blocked,
// the main and second background harmonics kept in the generator (each
// 1000 x the acquisition's coefficient) and its harmonic record stored as a
// background set; the shutter is opened again on every way out. Also the
// small split of a calibration pattern's value between two outputs.
#pragma once

#include <string>

// Revolutions n (scaled: n x the generator's factor, at most its maximum;
// 0 when the background is off). n <= 0 clears the stored background and
// measures nothing. Returns the revolutions used. A dark acquisition that
// fails keeps the previous background values and sets *error (when given)
// to the reason; error is emptied on every other way.
int DruxBackground(int n, int scaled, std::string* error = nullptr);

// Clears the stored background sets and, online with a controller older
// than 6.257, tells the controller to drop its own.
void BackgroundReset();

// The remote keyword "druxbackground(N)".
void DDE_DruxBackground();
