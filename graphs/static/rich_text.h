// The label text renderer of static graph documents: one line of text with
// inline escapes, measured and drawn at any angle (degrees, clockwise on a
// y-down page). Escapes: \b bold, \i italic, \u underline, \s the Symbol
// face for the following characters (Greek: Y is Psi, D is Delta), \n back
// to plain, \^ and \v one level up or down (scale 0.7 per level), \d the
// local date, \t the local time (both from the program's clock), \\ a
// backslash; any other escape draws nothing. Measuring and drawing may use
// two device contexts (text measured on a real device, recorded elsewhere).
#pragma once

#include "platform/draw/gdi.h"
#include "platform/ui/window.h"

// The measured extent of a text (logical units of the measuring device).
struct RichTextMetrics {
  double height = 0, width = 0, ascent = 0, descent = 0, half_leading = 0;
};

// Process-wide renderer state (the static graphs belong to the user-
// interface thread).
struct RichTextState {
  int output_mode = 1;                   // 1 screen, 2 printer, 5 old-style picture
  platform::HDC reference_dc = nullptr;  // measuring device while a picture is recorded
  int platform_id = 2;                   // 0: the 16-bit extent call
  char regular_family[32] = "Arial";     // the families the fonts are enumerated from
  char symbol_family[32] = "Symbol";
  platform::LOGFONT regular;  // the font descriptions
  platform::LOGFONT symbol;
  bool fonts_enumerated = false;
};
RichTextState& StaticGraphTextState();
void ResetStaticGraphTextState();

// Fills the two font descriptions from the first TrueType face of each
// family (the last face enumerated when none is TrueType).
void StaticGraphDoc_EnumFonts(platform::HDC dc);

// Measures (draw 0) or measures and draws the joined prefix and text with
// its baseline starting at (x, y), character height `size`. Returns 0.
int DrawRichText(platform::HDC draw_dc, platform::HDC measure_dc, double x, double y, double size,
                 const char* prefix, const char* text, RichTextMetrics* out, int draw,
                 double angle);

// Draws the text scaled down to fit a rectangle with relative margins.
void DrawRichTextInBox(platform::HDC dc, double margin_x, double margin_y, double size,
                       const char* prefix, const char* text, double left, double top, double right,
                       double bottom);

// Paints a dialog's text preview control from its text field (at most 1500
// characters).
void PaintTextPreview(HWND dialog, int text_control, int preview_control);

// A rectangle's integer edges from doubles, truncated toward zero.
void RectFromDoubles(RECT* rect, double left, double top, double right, double bottom);
