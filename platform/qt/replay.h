// Inside the Qt library: display lists replayed onto a painter, shared by
// the file renderer and the view's window painting.
#pragma once

#include <QPainter>

#include "platform/draw/display_list.h"

namespace platform::draw {

// Makes the toolkit's application object when none exists yet (a widget
// application; offscreen when no platform is named).
void EnsureApplication();
// Draws every entry of the list; white_behind first fills its extent white.
void Replay(QPainter& painter, const DisplayList& list, bool white_behind);

}  // namespace platform::draw
