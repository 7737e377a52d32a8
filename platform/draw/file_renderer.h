// Display lists to PNG and PDF files and to the printer. The renderer belongs to the executable
// (platform/qt, the only library using Qt), so the program's lower
// layers reach it through this interface, registered at start-up. While
// none is registered a request fails with an error text and is logged once;
// nothing is written. SVG needs no renderer (platform/draw/svg_writer.h).
// Called on the UI thread, as every toolkit call is.
#pragma once

#include <string>

#include "platform/draw/display_list.h"
#include "platform/draw/image.h"

namespace platform::draw {

// What a print dialog came to.
enum class PrintAsked {
  kPrinted,    // on the printer or into the file the user chose (where says which)
  kCancelled,  // the user cancelled: nothing printed
  kNoDialog,   // no dialog can be shown here (no view): print without one
  kFailed,     // chosen, but the page could not be made (error says why)
};

class FileRenderer {
 public:
  virtual ~FileRenderer() = default;
  virtual bool WritePng(const DisplayList& list, const std::string& path, std::string& error) = 0;
  virtual bool WritePdf(const DisplayList& list, const std::string& path, std::string& error) = 0;
  virtual Image Render(const DisplayList& list) = 0;
  virtual bool Print(const DisplayList& list, const std::string& document, const std::string& fallback_pdf,
                     std::string* where, std::string& error) = 0;
  // The desktop's print dialog for one page: its printer or a file of the
  // user's choice (proposed_file first where there is no printer).
  virtual PrintAsked PrintWithDialog(const DisplayList& /*list*/, const std::string& /*document*/,
                                     const std::string& /*proposed_file*/, std::string* /*where*/,
                                     std::string& /*error*/) {
    return PrintAsked::kNoDialog;
  }
};

// Registers the renderer (nullptr: none). Not owned.
void SetFileRenderer(FileRenderer* renderer);
bool RenderToPng(const DisplayList& list, const std::string& path, std::string& error);
bool RenderToPdf(const DisplayList& list, const std::string& path, std::string& error);
// An empty image when no renderer is registered.
Image RenderToImage(const DisplayList& list);
// Prints one page after the user chose where in the print dialog; kNoDialog
// when no dialog can be shown (headless, or no renderer).
PrintAsked PrintDisplayListAsked(const DisplayList& list, const std::string& document,
                                 const std::string& proposed_file, std::string* where,
                                 std::string& error);
// Prints one page: to the default printer where there is one, else as a PDF
// file at fallback_pdf; where names the printer or the file.
bool PrintDisplayList(const DisplayList& list, const std::string& document, const std::string& fallback_pdf,
                      std::string* where, std::string& error);

}  // namespace platform::draw
