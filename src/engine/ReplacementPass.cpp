#include "ReplacementPass.h"

#include "CFile.h"
#include "CFileException.h"
#include "FileRewriter.h"

#include <sys/stat.h>
#include <cerrno>
#include <exception>

ReplacementPass::ReplacementPass(std::string_view find, std::string_view replacement, FileIo& io)
    : m_strReplace(replacement), m_search(find, replacement), m_io(io), m_files(io) {}

void FilePages::Store(const CString& path, const struct stat&, std::string_view newContent,
                      std::string_view oldContent) {
    RewriteFile(path, newContent, oldContent, m_io);
}

void ReplacementPass::TellNotOpened(const CString& path, int cause, PassObserver* observer) {
    if (observer == nullptr) {
        return;
    }
    // Refused for writing is what a user who is not the administrator meets at a read-only file.
    struct stat status {};
    if ((cause == EACCES || cause == EPERM) && m_io.Stat(path.c_str(), &status) == 0 &&
        S_ISREG(status.st_mode) && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return;
    }
    observer->OnFileNotOpened(path, cause);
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
            TellNotOpened(path, file.OpenError(), observer);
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
        try {
            pages.Store(path, status, newContent, oldContent);
        } catch (const CFolderFlushException&) {
            if (observer != nullptr) {
                observer->AfterRewrite(path);
            }
            throw CommittedFileException(result.outcome, std::current_exception());
        }
        if (observer != nullptr) {
            observer->AfterRewrite(path);
        }
    }
    return result.outcome;
}
