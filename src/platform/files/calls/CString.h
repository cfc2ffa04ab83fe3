#pragma once

#include <string>

// Every text of the program is a byte string: inputs, paths, file contents and log lines are
// carried as the bytes they are, in the locale's encoding, and compared byte for byte.
using CString = std::string;
