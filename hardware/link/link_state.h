// State of the instrument services that the link reads but the hardware
// initialisation and the hardware window own: the diagnostic switch of the
// acquisition, the running initialisation, the hardware actions (title,
// nesting, status text). The initialisation and the hardware window set
// them; until they are built these are the whole of it.
#pragma once
#include <atomic>
#include <string>

// Diagnose-log switch of the acquisition (0 off; above 1 more lines).
extern std::atomic<int> DL_Acquire;
// Set while the hardware initialisation runs.
extern std::atomic<int> HardwareInitRunning;

// A long hardware action: title, whether Cancel may end it, the status
// line offset. Nestable; HardwareActionEnd ends one level (none left:
// nothing).
void HardwareActionStart(const char* title, int cancellable, int line_offset);
void HardwareActionEnd();
// Levels open now, and the title of the outermost.
int HardwareActionDepth();
std::string HardwareActionTitle();

// The hardware window's status text: set, and read.
void HardwareStatusText(const std::string& text);
std::string HardwareStatusTextGet();

// Back to the start (tests).
void ResetLinkState();
