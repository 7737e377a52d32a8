// The clipboard: text, pictures and images. The program's side keeps the
// data (a view publishes it to the desktop's clipboard when there is one,
// watching the sequence number); tests read it back. A copy replaces what
// the clipboard held, in every format. Text line ends are stored as CR LF,
// whatever the caller wrote. Pictures and images are held in their encoded
// form (platform/draw/picture.h and image.h read and write them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class ClipboardFormat { kText, kPicture, kImage };

// Replaces the clipboard's text; false when it could not be stored.
bool SetClipboardText(const std::string& text);
// The clipboard's text, empty when it holds none.
std::string GetClipboardText();
// Replaces the clipboard's content with encoded data of one format; false
// when it could not be stored.
bool SetClipboardData(ClipboardFormat format, std::vector<std::uint8_t> bytes);
// The data of one format; false when the clipboard holds none.
bool GetClipboardData(ClipboardFormat format, std::vector<std::uint8_t>* bytes);
bool IsClipboardFormatAvailable(ClipboardFormat format);
// Counts every change (a view publishes the content when it moves).
std::uint32_t ClipboardSequenceNumber();
// Empties the clipboard (tests).
void ResetClipboard();

}  // namespace platform
