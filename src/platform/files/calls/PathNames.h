#pragma once

#include "CString.h"

#include <string_view>

// A path's parts as the file calls see them, bytes only: no folder is looked up.

// The folder a path names its file in: "." for a bare name, "/" for a name in the root.
CString FolderOf(std::string_view path);

// The last name of a path: what follows its last "/", empty when it ends with one.
CString NameOf(std::string_view path);

// `name` inside `folder`, with one "/" between them; `name` alone when `folder` is empty.
CString JoinPath(std::string_view folder, std::string_view name);
