// Pictures: vector drawings with a physical size, in place of metafiles. A
// picture recorder is a device context whose device unit is 0.01 mm and
// whose extent is the picture's; closing it gives the picture, which can be
// played into another device context (scaled to a rectangle), rendered to a
// file, or put on the clipboard.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/draw/display_list.h"
#include "platform/draw/gdi.h"
#include "platform/draw/image.h"

namespace platform::draw {

struct Picture {
  DisplayList list;     // device units of 0.01 mm
  int width_01mm = 0;   // extents
  int height_01mm = 0;
  bool operator==(const Picture&) const = default;
};

std::vector<std::uint8_t> EncodePicture(const Picture& picture);
bool DecodePicture(const std::vector<std::uint8_t>& bytes, Picture* out);

// The clipboard's picture and image formats.
bool SetClipboardPicture(const Picture& picture);
bool GetClipboardPicture(Picture* picture);
bool SetClipboardImage(const Image& image);
bool GetClipboardImage(Image* image);

}  // namespace platform::draw

namespace platform {

// A recorder of the given extents (0.01 mm, both positive); nullptr otherwise.
HDC CreatePictureDC(int width_01mm, int height_01mm);
// Ends the recording and deletes the device context.
bool ClosePictureDC(HDC dc, draw::Picture* out);
// Draws the picture scaled into a rectangle in the device context's logical
// units, within its clip.
bool PlayPicture(HDC dc, const draw::Picture& picture, const RECT* rect);
// The same for a display list whose extents are its picture's.
bool PlayDisplayList(HDC dc, const draw::DisplayList& list, const RECT* rect);

}  // namespace platform
