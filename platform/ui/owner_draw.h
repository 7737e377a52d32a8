// Owner-drawn controls: the requests a list box, combo box or button with an
// owner-draw style sends its owner (the parent). WM_MEASUREITEM asks the
// height of an entry: once when a fixed-height control is made (a combo box
// asks for its selection field, item -1, then for its entries, item 0), and
// for every entry added to a variable-height one. WM_DRAWITEM asks the owner
// to draw one entry (or the button): on paint every visible entry with
// ODA_DRAWENTIRE, on a selection change the entries whose selection changed
// with ODA_SELECT, on a focus change the caret entry with ODA_FOCUS. Both
// carry the control id in wParam and a pointer to the structure in lParam.
// hDC records into the control's display list (platform/ui/window_dc.h):
// the paint's own during a paint, else one appended to the control's
// contents, released when the owner returns. An empty list that gets the focus asks for item
// -1 so the owner can draw the focus alone.
#pragma once
#include "platform/ui/window.h"
#include "platform/win_types.h"

namespace platform {

// Control kinds (CtlType).
enum : UINT { ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5 };
// What to draw (itemAction).
enum : UINT { ODA_DRAWENTIRE = 0x1, ODA_SELECT = 0x2, ODA_FOCUS = 0x4 };
// The state to draw (itemState).
enum : UINT {
  ODS_SELECTED = 0x0001,
  ODS_GRAYED = 0x0002,
  ODS_DISABLED = 0x0004,
  ODS_CHECKED = 0x0008,
  ODS_FOCUS = 0x0010,
  ODS_DEFAULT = 0x0020,
  ODS_COMBOBOXEDIT = 0x1000,
};

struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;      // -1 (as unsigned): a combo box's selection field
  UINT itemWidth = 0;   // the control's client width
  UINT itemHeight = 0;  // preset to the default height; the owner sets it
  LONG_PTR itemData = 0;
};

struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;  // the entry (-1 as unsigned: none); 0 for a button
  UINT itemAction = 0;
  UINT itemState = 0;
  HWND hwndItem = nullptr;
  HDC hDC = nullptr;  // valid while the request is handled
  RECT rcItem;        // in the control's client coordinates (a combo box's
                      // entries: in its list, whose top is 0)
  LONG_PTR itemData = 0;
};

}  // namespace platform
