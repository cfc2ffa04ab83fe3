#pragma once

#include <string_view>

// The application's message box: the text, the application's name as caption, an icon and one
// OK button; it is owned by the main window, which takes no input until the box is closed, and
// returns when the user has closed it.

inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;

int AfxMessageBox(std::string_view text, unsigned type = MB_OK | MB_ICONEXCLAMATION);
