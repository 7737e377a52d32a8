// Display lists rendered to PNG and PDF files (the SVG writer is in
// platform/draw). Only the executable and its tests link this library: it
// is the one place where the program's drawing meets a painting toolkit.
// Printing without a printer writes the PDF. Call these on the UI thread
// (through invoke_sync from others): the toolkit's application object,
// which text drawing needs, is made on the first call's thread.
#pragma once

#include <string>

#include "platform/draw/display_list.h"
#include "platform/draw/file_renderer.h"
#include "platform/draw/image.h"

namespace platform::draw {

// A PNG of the list's device extent, white behind the figures. Saved whole
// or not at all; false with error set when it fails.
bool WritePngFile(const DisplayList& list, const std::string& path, std::string& error);
// A one-page PDF whose page is the list's extent at its resolution.
bool WritePdfFile(const DisplayList& list, const std::string& path, std::string& error);
// The list's pixels (empty image for a list without an extent).
Image RenderImage(const DisplayList& list);
// A PNG file's pixels; false with error set for a missing or damaged file.
bool ReadPngFile(const std::string& path, Image* out, std::string& error);

// Prints one page: to the default CUPS printer when there is one (the
// document's name as its title), else as a PDF written to fallback_pdf.
// where tells which it was (the printer's name or the file).
bool PrintPage(const DisplayList& list, const std::string& document, const std::string& fallback_pdf,
               std::string* where, std::string& error);

// These functions as the program's file renderer (platform/draw/file_renderer.h),
// registered by the executable at start-up.
FileRenderer* QtFileRenderer();

}  // namespace platform::draw
