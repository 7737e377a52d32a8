// The multichannel family's live signal display (hardware window "Signal"
// after its dialog): the detector runs continuously and every block of
// revolutions redraws the spectrum of every channel (its AC amplitude, and
// with "AC & DC" its DC and their sum) in the hardware window's live plot,
// with the band averages as text, until the hardware action is cancelled
// (Cancel, Escape, "hardcancel"). The total-intensity mode steps the
// polarizer through four positions each pass, shows the intensity that no
// polarizer position changes, and leaves the polarizer at the position of
// the largest signal. Arrow keys jog the Z stage meanwhile.
#pragma once

#include <vector>

#include "hardware/multichannel/dialogs/tqq_live_settings.h"
#include "platform/draw/display_list.h"

// The spectrum's layout in a client area of width x height (the text band
// T on top, the zero line y0, the step xs between channels, d pixels per
// unit, the text height F); k text lines.
struct TqqLiveLayout {
  int width = 640, height = 480;
  int T = 0, y0 = 0, F = 16;
  double xs = 1, d = 1;
};
TqqLiveLayout TqqLiveSpectrumLayout(int width, int height, int lines, int channels);

// One spectrum frame: per channel its DC and AC values (gain applied), with
// the display's choices; the band texts are drawn on top. The layout's d
// is replaced when auto scale applies.
platform::draw::DisplayList TqqLiveSpectrumFrame(TqqLiveLayout& layout, const TqqLiveSettings& s,
                                                 bool rce, const std::vector<double>& dc,
                                                 const std::vector<double>& ac, int gain,
                                                 int measurementChannels, bool overload);

// One waveform frame of a client area of width x height: the samples
// raw[1..n] of one channel's revolution as red markers over the curve of
// their mean and harmonics 2 (and 4 with the rotating compensator), on a
// grid whose zero line is the middle; the text band on top is left to the
// status text. The sums of the samples go to *sums (mean, a2, b2, a4, b4,
// a1, b1) when given.
platform::draw::DisplayList TqqLiveWaveformFrame(int width, int height,
                                                 const std::vector<float>& raw, bool rce,
                                                 double sums[7] = nullptr);

// The display over the link; 0 when it ran until cancelled, else the
// acquisition's failure (shown). In the single-channel mode the controller
// sends the channel's waveform with every block (acquisition mode 0xB009).
int TqqLiveDisplay(const TqqLiveSettings& s);
// Frames shown since the program started (tests).
int TqqLiveFrames();
