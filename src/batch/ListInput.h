#pragma once

#include "CString.h"
#include "FileIo.h"

#include <optional>
#include <vector>

// A list of files given on the command line instead of List.txt: a list in List.txt's format
// (--list), or names each ended by a zero byte (--files0-from), so that a list made by `find
// -print0` or `git ls-files -z` can name any file.
struct ListInput {
    enum class Format { Entries, NulSeparated };

    CString path;  // "-" for standard input
    Format format = Format::Entries;
};

// Reads the list whole, before the run reads any page: from a file, a pipe or a terminal, never
// a folder. Nothing, and `error` says why, when it cannot be opened or read.
std::optional<std::vector<CString>> ReadListInput(const ListInput& input, FileIo& io,
                                                  CString& error);
