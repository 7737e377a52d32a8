// The Model menu: the file commands with the recent models, Add Layer, the
// recent layers and the model dialogs.
#pragma once

#include "platform/menu.h"

// Appends the Model menu's items to the menu (a bar or a pop-up).
void ModelMenuBuild(HMENU menu);
