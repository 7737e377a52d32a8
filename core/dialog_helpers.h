// Small operations on dialog controls given by dialog window and control
// id, dialog centring, and path splitting. The members of BaseDialog_Class
// that act on the object's own dialog (Dlg...) are declared with the class.
#pragma once
#include <string>

#include "platform/win_types.h"

// Centres the window on its parent (owner), or on the screen when it would
// not fit there.
void CenterWindow(HWND window);

// The value with `digits` significant digits in the shortest fixed or
// exponent form; a whole number keeps its decimal point ("5.").
std::string FormatDoubleDigits(double value, int digits);

void ItemSetDoubleDigits(HWND dialog, int id, double value, int digits);
// The value written with the caller's printf format (at most 39 characters),
// leading blanks dropped.
void ItemSetDoubleFmt(HWND dialog, int id, double value, const char* format);
void ItemSetCheck(HWND dialog, int id, int state);
void ItemSetText(HWND dialog, int id, const std::string& text);
// The control text (up to 34 characters) converted as by strtod.
double ItemGetDouble(HWND dialog, int id);
int ItemGetCheck(HWND dialog, int id);
// Reads at most size - 1 characters and a terminator into the buffer.
void ItemGetText(HWND dialog, int id, char* buffer, int size);
// 1 when the packed point (x low, y high, unsigned 16-bit each) lies in the
// control's rectangle in screen coordinates (edges included).
int ItemHitTestScreen(HWND dialog, int ignored, LPARAM packed_point, int id);

// The text of a control read with a room (the terminator counted).
std::string ItemReadText(HWND dialog, int id, int room);

// Directory and file-name parts of a stored path: a ':' from the second
// character on, then the last '\' after it, separates; the first character
// is never a separator. "C:\dir\name.ext" gives "C:\dir" and "name.ext",
// "C:name" gives "C" and "name".
class PathParts_Class {
 public:
  const char* GetPathDir(const char* path, int size_unused = 0);
  const char* GetPathFile(const char* path, int size_unused = 0);
  std::string text;  // the last result (at most 499 characters)
};
