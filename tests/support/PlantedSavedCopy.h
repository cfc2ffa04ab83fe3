#pragma once

#include "RewriteJournal.h"
#include "TempDir.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <filesystem>
#include <string>

// Leaves beside `page` the saved copy of `oldContent` that a run of the running user's, stopped
// in the middle of the page's in-place rewrite, leaves there: 0600, with its record of the page.
inline void PlantSavedCopy(const std::string& page, const std::string& oldContent) {
    const std::filesystem::path path(page);
    const std::string copy =
        (path.parent_path() / ("." + path.filename().string() + ".vantrel-old")).string();
    WriteBytes(copy, oldContent);
    ::chmod(copy.c_str(), 0600);
    struct stat status {};
    ::stat(page.c_str(), &status);
    const CString record = rewriting::PageRecord(status, oldContent);
    ::setxattr(copy.c_str(), rewriting::kPageRecord, record.data(), record.size(), 0);
}
