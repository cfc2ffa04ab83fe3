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

// Reads the list whole, before the run reads any page, up to where it ends; a long one is kept
// as List.txt is (ListReading.h), and one past a cap of its length is refused. Standard input is
// taken as it comes (a pipe, a terminal, a file), never a folder; a named list only as the
// user's own (OpenOwnInput): a regular file or a pipe of the user's that nobody else can have
// written, nothing else. Nothing, and `error` says why, when it cannot be opened or read, or is
// refused.
std::optional<FileList> ReadListInput(const ListInput& input, FileIo& io, CString& error);
