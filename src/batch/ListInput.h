#pragma once

#include "CString.h"
#include "FileIo.h"
#include "FileList.h"

#include <optional>

// A list of files given on the command line instead of List.txt: a list in List.txt's format
// (--list), or names each ended by a zero byte (--files0-from), so that a list made by `find
// -print0` or `git ls-files -z` can name any file.
struct ListInput {
    using Format = ListFormat;

    CString path;  // "-" for standard input
    Format format = Format::Entries;
};

// Reads the list whole, before the run reads any page: from a file, a pipe or a terminal, never
// a folder; a long one is kept as List.txt is (ListReading.h). Nothing, and `error` says why,
// when it cannot be opened or read.
std::optional<FileList> ReadListInput(const ListInput& input, FileIo& io, CString& error);
