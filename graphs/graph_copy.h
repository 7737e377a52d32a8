// The graph as a picture: copied to the clipboard (menu, context menu, the
// remote "graphcopy" and the reports that paste it), drawn into another of
// the program's windows, and printed.
#pragma once

#include <string>

#include "platform/draw/picture.h"

// Draws the graph into a picture of width x 1000 by width x 600 hundredths
// of a millimetre (the page's 10 : 6) and puts it on the clipboard. With
// askWidth the width dialog edits GraphCopyWidth first (Cancel: 0);
// otherwise GraphCopyWidth becomes width. While a remote command runs its
// keys are applied first, "width=" overriding the width, and "graphwnd="
// draws into that window instead of the clipboard. 1 when done, 0 when
// cancelled, refused or failed (the reason shown).
int GraphCopy(int askWidth, double width);

// The picture alone, width in cm; false when the width is out of range.
bool GraphPicture(double widthCm, platform::draw::Picture* out);

// Prints the graph as the document "ZOLTA32 Graph". A user chooses the
// printer or a file in the print dialog (without a printer it proposes a PDF
// file of a new name in the program folder); a remote command, and the
// program without a view, print on the default printer, or without one into
// a PDF file (GraphPrintFallbackPath). The status line, the log and
// GraphPrintStatusText say where the graph went.
void GraphPrint();
// The printed page: A4 landscape at 300 dots per inch (an empty list when
// no page could be made).
platform::draw::DisplayList GraphPrintPage();
std::string GraphPrintFallbackPath();
// What the last print did ("" before any).
const char* GraphPrintStatusText();

// The remote "graphcopy".
void DDE_GraphCopy();

void GraphCopy_ResetForTests();
