// Graph label text: plain characters with backslash codes. \^ up a level
// (superscript), \v down a level (subscript), \b bold, \i italic, \u
// underline, \s the symbol font (Greek) at 1.15 times the height, \n back
// to normal, \r turn the following text by 270 degrees, \d the date, \t the
// time, \c the current data set's comment, \e its source file, \p the path
// of the slot's data file, \m the current model's name, \\ a backslash. Any
// other character after a backslash is dropped with it. The size at level L
// is 0.7^|L| of the base.
#pragma once

#include "platform/draw/gdi.h"

// Measures prefix + text at (x, y) (baseline, world units) and height, and
// draws it when draw is 1, turned by angle degrees. blankHeight receives
// the height of a blank in the base font, width the total width. A joined
// text over 999 characters draws nothing and sets neither.
void GraphText_Draw(platform::HDC dc, platform::HDC measure, double x, double y, double height,
                    const char* prefix, const char* text, double* blankHeight, double* width, int draw,
                    double angle);

// The ascent and descent (world units) of the main font at this height: how
// far its letters reach above and below the baseline.
void GraphText_Reach(platform::HDC measure, double height, double* ascent, double* descent);
