// The on-screen view: the window layer (platform/ui) shown as Qt widgets on a
// desktop. The main frame becomes a main window with its menu bar and a
// multiple-document area holding the child windows, every dialog a dialog
// with its controls, message boxes and file choices the toolkit's own. The
// layer stays the one source of truth: the view reads its state
// (platform/ui/view_state.h) and sends user input back as the layer's
// messages and user actions, posted to the UI thread's queue, so no program
// code runs inside a toolkit handler and nothing the program sets is echoed
// back. The program never calls Qt; only the executable and the view's
// tests link this library.
//
// One thread runs both loops: the view installs the UI waiter
// (platform/message_pump.h), so every wait of the main thread handles the
// toolkit's events until something arrives; posts from any thread write an
// event counter that a socket notifier watches, and the layer's timers arm
// one single-shot timer for the next deadline. Before each wait the view
// brings its widgets up to date with the layer. Quitting is the program's
// decision (closing the last window does not quit); widgets the view drops
// are deleted by the program's loop.
#pragma once

#include <string>

#include "platform/draw/display_list.h"
#include "platform/draw/file_renderer.h"

namespace platform::qtview {

// True when the toolkit has somewhere to show windows: an X11 or Wayland
// display, or a platform named in QT_QPA_PLATFORM.
bool DisplayAvailable();

// Starts the view on the calling thread, which must be the UI thread, before
// the program makes its windows: the application object, the dialog font
// (whose average character size lays out the dialog templates), the screen
// size, the waiter and the responders of boxes, dialogs, pop-up menus and
// file choices. False with the reason when the toolkit cannot start.
bool StartView(std::string* why);
// Removes the view: its widgets go, the headless responders come back.
void StopView();
bool ViewRunning();

// Brings the widgets up to date with the layer now (the view does this by
// itself before every wait of the UI thread).
void SyncView();

// The toolkit's print dialog for one page (kNoDialog without the view): the
// list, scaled whole into the printable area, goes to the printer or the
// file the user chose. Where there is no printer the dialog proposes
// printing into proposed_file.
draw::PrintAsked PrintWithDialog(const draw::DisplayList& list, const std::string& document,
                                 const std::string& proposed_file, std::string* where,
                                 std::string& error);

// Milliseconds from StartView to the first paint of a main frame, -1 before
// it has been painted.
double FirstPaintMs();

}  // namespace platform::qtview
