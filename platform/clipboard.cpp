#include "platform/clipboard.h"

#include <mutex>
#include <new>

namespace platform {

namespace {
std::mutex g_m;
std::string g_text;
}  // namespace

bool SetClipboardText(const std::string& text) {
  try {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
      out.push_back(c);
    }
    std::lock_guard<std::mutex> lock(g_m);
    g_text.swap(out);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::string GetClipboardText() {
  std::lock_guard<std::mutex> lock(g_m);
  return g_text;
}

void ResetClipboard() {
  std::lock_guard<std::mutex> lock(g_m);
  g_text.clear();
}

}  // namespace platform
