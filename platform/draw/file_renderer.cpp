/*
 * Forwards each drawing request to one process-wide renderer, and answers with a failure value
 * when none is registered: false, an empty Image or kNoDialog. The pointer is borrowed, so the
 * registered object must stay alive until SetFileRenderer replaces it. Pointer and log flag are
 * atomics, not a locked pair.
 */
#include "platform/draw/file_renderer.h"

#include <atomic>
#include <cstdio>

namespace platform::draw {

namespace {
std::atomic<FileRenderer*> g_renderer{nullptr};
std::atomic<bool> g_missing_logged{false};

FileRenderer* Renderer(std::string* error) {
  FileRenderer* r = g_renderer.load();
  if (r) return r;
  if (error) *error = "No renderer for PNG and PDF files is available";
  // exchange returns the previous flag, so repeated failures print one message until
  // SetFileRenderer clears it.
  if (!g_missing_logged.exchange(true))
    std::fprintf(stderr, "drawing: no PNG/PDF renderer is registered; nothing is rendered\n");
  return nullptr;
}
}  // namespace

void SetFileRenderer(FileRenderer* renderer) {
  g_renderer.store(renderer);
  g_missing_logged.store(false);
}

bool RenderToPng(const DisplayList& list, const std::string& path, std::string& error) {
  FileRenderer* r = Renderer(&error);
  return r && r->WritePng(list, path, error);
}

bool RenderToPdf(const DisplayList& list, const std::string& path, std::string& error) {
  FileRenderer* r = Renderer(&error);
  return r && r->WritePdf(list, path, error);
}

bool PrintDisplayList(const DisplayList& list, const std::string& document, const std::string& fallback_pdf,
                      std::string* where, std::string& error) {
  FileRenderer* r = Renderer(&error);
  return r && r->Print(list, document, fallback_pdf, where, error);
}

PrintAsked PrintDisplayListAsked(const DisplayList& list, const std::string& document,
                                 const std::string& proposed_file, std::string* where,
                                 std::string& error) {
  // Bypasses Renderer, so a missing renderer neither fills error nor logs; the caller can still
  // fall back to PrintDisplayList.
  FileRenderer* r = g_renderer.load();
  return r ? r->PrintWithDialog(list, document, proposed_file, where, error)
           : PrintAsked::kNoDialog;
}

Image RenderToImage(const DisplayList& list) {
  // With no error string to fill, a missing renderer is still logged.
  FileRenderer* r = Renderer(nullptr);
  return r ? r->Render(list) : Image{};
}

}  // namespace platform::draw
