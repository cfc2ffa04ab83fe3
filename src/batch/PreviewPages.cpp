/*
 * Keeps in memory what a dry run's passes would have written. Expect has to run before the passes,
 * since Store keeps content only for identities marked as repeated, and Load prefers kept content
 * to the file's own.
 */
#include "PreviewPages.h"

#include <sys/stat.h>

void PreviewPages::Expect(const FileList& paths) {
    m_repeated.clear();
    m_contents.clear();
    std::set<FileIdentity> seen;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const CString path(paths[index]);
        struct stat status {};
        if (m_io.Stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            !seen.insert(IdentityOf(status)).second) {
            m_repeated.insert(IdentityOf(status));
        }
        paths.LetGoBefore(index);
    }
}

CString PreviewPages::Load(CFile& file) {
    const auto kept = m_contents.find(IdentityOf(file.Status()));
    return kept != m_contents.end() ? kept->second : file.ReadAll();
}

bool PreviewPages::Store(const CString&, CFile& file, std::string_view newContent,
                         std::string_view) {
    // A copy, so that the identity is still at hand after Close.
    const struct stat status = file.Status();
    file.Close();
    if (m_repeated.contains(IdentityOf(status))) {
        m_contents[IdentityOf(status)] = CString(newContent);
    }
    return true;
}
