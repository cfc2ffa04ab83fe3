#include "ReplacementPass.h"

#include "CFile.h"
#include "FileRewriter.h"

#include <sys/stat.h>

ReplacementPass::ReplacementPass(std::string_view find, std::string_view replacement, FileIo& io)
    : m_strReplace(replacement), m_search(find, replacement), m_io(io), m_files(io) {}

void FilePages::Store(const CString& path, const struct stat&, std::string_view newContent,
                      std::string_view oldContent) {
    RewriteFile(path, newContent, oldContent, m_io);
}

PassOutcome ReplacementPass::ReplaceInFile(const CString& path, ReplaceMode mode,
                                           PassObserver* observer) {
    PageStore* const overlay = observer != nullptr ? observer->Pages() : nullptr;
    PageStore& pages = overlay != nullptr ? *overlay : m_files;
    CString oldContent;
    struct stat status {};
    {
        if (overlay == nullptr) {  // a preview writes nothing, not even the undoing of a rewrite
            RecoverRewrite(path, m_io);
        }
        CFile file(m_io);
        if (!file.Open(path, CFile::Mode::ReadWrite)) {
            return PassOutcome::FileNotOpened;
        }
        // The administrator may open any file for writing; a file that nobody may write to is
        // still read-only to the user, and stays untouched.
        if ((file.Status().st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            return PassOutcome::FileNotOpened;
        }
        status = file.Status();
        oldContent = pages.Load(file);
        file.Close();
    }

    CString newContent;
    ReplacementObserver onReplacement;
    if (observer != nullptr) {
        onReplacement = [observer](std::size_t position) { observer->OnReplacement(position); };
    }
    const TransformResult result =
        TransformText(oldContent, m_search, m_strReplace, mode, newContent, onReplacement);
    if (result.replacements > 0 &&
        (observer == nullptr || observer->BeforeRewrite(path, oldContent, newContent))) {
        pages.Store(path, status, newContent, oldContent);
        if (observer != nullptr) {
            observer->AfterRewrite(path);
        }
    }
    return result.outcome;
}
