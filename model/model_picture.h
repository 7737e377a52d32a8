// The current model as a picture for the clipboard: a column of boxes, one
// per layer (back-side layers dotted, the lowest at the bottom), with the
// layer number, name and description on the left, the thickness on the
// right and brackets with the period count beside the superlattices. The
// logical drawing is 1000 units wide (1150 with superlattice 1) and 50 per
// layer plus 10 high; the picture's extents are 8000 (9200) by 500 per layer
// hundredths of a millimetre.
#pragma once

#include "platform/draw/picture.h"

struct Model;

// Draws the model into a picture; x extent xExtent01mm (0: the default).
bool ModelPictureDraw(const Model& m, platform::draw::Picture* out, int xExtent01mm);
// Draws the current model and puts it on the clipboard, replacing what it
// held. While a remote command runs, "width=" (centimetres, 8 when absent)
// sets the x extent to width x 1000. True when the clipboard took it.
bool ModelPictureToClipboard();
