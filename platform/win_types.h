// The handle and message types the program's window code speaks, defined by
// us for the headless window layer. Values are those the program stores and
// compares (command 273, key-down 256 ...), kept in one place.
#pragma once
#include <cstdint>

struct WindowObject;  // owned by the window layer
using HWND = WindowObject*;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using BOOL = int;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
