#pragma once

// The commands every dialog knows, whatever its template holds: OK and Cancel, which end it,
// and help, which goes on to the application. A dialog's own controls and menu commands have
// numbers of their own, in the program's resources.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int ID_HELP = 57670;
