/*
 * Keeps the current cursor and 256 key flags in process-wide atomics, so threads can set and read
 * them without a lock. A key code outside 0 to 255 reads as released and is ignored when set.
 */
#include "platform/ui/input.h"

#include <array>
#include <atomic>

namespace platform {

namespace {
std::atomic<Cursor> g_cursor{Cursor::kArrow};
std::array<std::atomic<bool>, 256> g_keys{};
}  // namespace

Cursor SetCursor(Cursor cursor) { return g_cursor.exchange(cursor); }
Cursor CurrentCursor() { return g_cursor.load(); }

short GetAsyncKeyState(int vkey) {
  if (vkey < 0 || vkey > 255) return 0;
  return g_keys[static_cast<size_t>(vkey)].load() ? static_cast<short>(0x8000) : 0;
}

short GetKeyState(int vkey) { return GetAsyncKeyState(vkey); }

void SetKeyDown(int vkey, bool down) {
  if (vkey < 0 || vkey > 255) return;
  g_keys[static_cast<size_t>(vkey)].store(down);
}

void ResetKeyState() {
  for (auto& k : g_keys) k.store(false);
}

}  // namespace platform
