/*
 * Splits a path at its last slash and joins a folder and a name again.
 */
#include "PathNames.h"

CString FolderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? CString(".")
           : slash == 0                    ? CString("/")
                                           : CString(path.substr(0, slash));
}

CString NameOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return CString(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

CString JoinPath(std::string_view folder, std::string_view name) {
    if (folder.empty()) {
        return CString(name);
    }
    CString joined(folder);
    // The root already ends in a slash, so "/" and "a" give "/a", not "//a".
    if (!joined.ends_with('/')) {
        joined += '/';
    }
    return joined += name;
}
