/*
 * Holds the clipboard in process memory as a map from format to bytes, with a change counter, both
 * behind one mutex. Both setters end in Replace, which swaps the content, moves the counter and
 * wakes the UI thread; text passes through the line-end conversion first. Readers take the same
 * lock and get copies, so nothing they hold changes under them.
 */
#include "platform/clipboard.h"

#include <map>
#include <mutex>
#include <new>

#include "platform/message_pump.h"

namespace platform {

namespace {
std::mutex g_m;
std::map<ClipboardFormat, std::vector<std::uint8_t>> g_data;  // guarded by g_m
std::uint32_t g_sequence = 0;                                 // guarded by g_m

bool Replace(ClipboardFormat format, std::vector<std::uint8_t> bytes) {
  bool stored = true;
  {
    std::lock_guard<std::mutex> lock(g_m);
    // The old content goes before the new is stored, so a failed store leaves the clipboard empty.
    // The counter still moves, because the content did change.
    g_data.clear();
    try {
      g_data[format] = std::move(bytes);
    } catch (const std::bad_alloc&) {
      stored = false;
    }
    ++g_sequence;
  }
  // a view waiting on the UI thread publishes the change
  WakeUi();
  return stored;
}
}  // namespace

bool SetClipboardText(const std::string& text) {
  try {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() + text.size() / 8 + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      // "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is, so storing text read back from
      // here adds nothing.
      if (c == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
      out.push_back(static_cast<std::uint8_t>(c));
    }
    return Replace(ClipboardFormat::kText, std::move(out));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::string GetClipboardText() {
  std::lock_guard<std::mutex> lock(g_m);
  auto it = g_data.find(ClipboardFormat::kText);
  if (it == g_data.end()) return {};
  return std::string(it->second.begin(), it->second.end());
}

bool SetClipboardData(ClipboardFormat format, std::vector<std::uint8_t> bytes) {
  if (format == ClipboardFormat::kText) return SetClipboardText(std::string(bytes.begin(), bytes.end()));
  return Replace(format, std::move(bytes));
}

bool GetClipboardData(ClipboardFormat format, std::vector<std::uint8_t>* bytes) {
  std::lock_guard<std::mutex> lock(g_m);
  auto it = g_data.find(format);
  if (it == g_data.end()) return false;
  // A null pointer turns the call into a test for presence.
  if (bytes) *bytes = it->second;
  return true;
}

bool IsClipboardFormatAvailable(ClipboardFormat format) {
  std::lock_guard<std::mutex> lock(g_m);
  return g_data.count(format) != 0;
}

std::uint32_t ClipboardSequenceNumber() {
  std::lock_guard<std::mutex> lock(g_m);
  return g_sequence;
}

void ResetClipboard() {
  std::lock_guard<std::mutex> lock(g_m);
  g_data.clear();
  ++g_sequence;
}

}  // namespace platform
