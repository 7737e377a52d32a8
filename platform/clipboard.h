// The clipboard in the plain-text format. The program's side keeps the text
// (a view publishes it to the desktop's clipboard); tests read it back.
// Line ends are stored as CR LF, whatever the caller wrote.
#pragma once

#include <string>

namespace platform {

// Replaces the clipboard's text; false when it could not be stored.
bool SetClipboardText(const std::string& text);
// The clipboard's text, empty when it holds none.
std::string GetClipboardText();
// Empties the clipboard (tests).
void ResetClipboard();

}  // namespace platform
