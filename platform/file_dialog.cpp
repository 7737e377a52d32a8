/*
 * Passes each file request to one replaceable responder, or answers Cancel without one.
 */
#include "platform/file_dialog.h"

#include <mutex>

namespace platform {
namespace {
std::mutex g_mutex;
FileDialogResponder g_responder;
}  // namespace

FileDialogAnswer ShowFileDialog(const FileDialogRequest& request) {
  FileDialogResponder responder;
  {
    // Only the copy is made under the lock, so a responder may replace itself while it runs.
    std::lock_guard<std::mutex> lock(g_mutex);
    responder = g_responder;
  }
  if (responder) return responder(request);
  FileDialogAnswer cancel;
  cancel.filter_index = request.filter_index;
  return cancel;
}

void SetFileDialogResponder(FileDialogResponder responder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_responder = std::move(responder);
}

}  // namespace platform
