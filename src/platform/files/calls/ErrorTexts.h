#pragma once

#include "CString.h"

// The cause of a failed system call in words for the user, in Russian like the rest of the
// program, for an errno value. The causes a user can act on have texts of their own; any other
// takes the C library's.
CString CauseText(int error);
