#pragma once

#include "CString.h"

#include <string_view>

namespace rewriting {

// The names the tool gives its own files beside a page NAME: all hidden, all `.NAME.vantrel-`
// and a suffix that says what the file is. One rule for the writer that makes them and for
// whoever must tell them from the user's files (the list builder never offers them as pages).
enum class OwnFile {
    NewVersion,     // `.NAME.vantrel-new`: the page's new version just before its rename
    SavedCopy,      // `.NAME.vantrel-old`: the old content while the page is written in place
    SavedCopyPart,  // `.NAME.vantrel-old-part`: that copy while it is being written
    UniqueName,     // `.NAME.vantrel-` and eight random letters or digits: a name no file has
};

// The name of one of the tool's own files beside the page named `pageName` (a name in a
// folder, not a path). A page name too long to carry whole is cut and told apart by a hash of
// the whole name, so that the result stays within the system's limit for one name and two
// pages never share one. `unique` is the random suffix of a UniqueName, unused for the others.
CString OwnName(std::string_view pageName, OwnFile kind, std::string_view unique = {});

// Eight random letters or digits for a UniqueName.
CString RandomOwnSuffix();

// Whether `name`, a name in a folder, is one OwnName gives, so that nobody takes one for a file
// of the user's.
bool IsOwnFileName(std::string_view name);

}  // namespace rewriting
