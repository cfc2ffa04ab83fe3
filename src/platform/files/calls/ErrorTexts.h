#pragma once

#include "CString.h"

// The words for an errno, made by the run's texts in src/engine (FileErrorText.cpp). Only
// walk/PrivateFolder.cpp still reaches them from here, until it tells its errors as values;
// nothing else in the file layer makes words for the user.
CString CauseText(int error);
