// The status line of long work that has no window of its own (a data
// generation, an averaging): what runs, how far it is, and how to stop it.
// The work sets it from whatever thread it runs on; an on-screen view shows
// it at the foot of the main window while it is not empty. Text in code
// page 1252, like every window text.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Any thread. Setting a different text wakes the UI thread, so that a view
// shows it even while the UI thread waits; "" clears the line.
void SetWorkStatus(const std::string& text);

namespace view {
// The line now, and a number that changes with every new text (a view
// compares it to know whether anything changed).
std::string WorkStatus(std::uint64_t* serial = nullptr);
}  // namespace view

}  // namespace platform
