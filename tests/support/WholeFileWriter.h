#pragma once

#include "CFile.h"
#include "CFileException.h"
#include "CheckedFile.h"
#include "FileLocation.h"
#include "FileRewriter.h"
#include "RenameRewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <string_view>

// The rewriter's steps for a file named by its path, found by the run's own walk: the tests' way
// to them. Raises CFileException naming `path` when the file cannot be found.
inline void RewriteFile(const CString& path, std::string_view newContent,
                        std::string_view oldContent, FileIo& io) {
    const auto page = OpenListedPage(io, path, O_RDONLY);
    if (!page) {
        throw CFileException(CFileException::Step::Resolve, errno, path);
    }
    RewriteOpenedFile(*page, path, newContent, oldContent, io);
}
// Does nothing when the file cannot be found: its reading reports why.
inline void RecoverRewrite(const CString& path, FileIo& io) {
    if (const auto page = OpenListedPage(io, path, O_RDONLY)) {
        RecoverOpenedFile(*page, path, io);
    }
}

// Writes a whole file by the rewriter's own means, making it when it does not exist and
// replacing it when it does: a reader sees no file or the old one, or else all of the new
// content. A file made anew gets the mode any new file gets in its folder; an existing one keeps
// its permission bits, owner and links. Raises CFileException naming `path`. The tests' way to
// put a file in place through the same steps a run takes.
inline void WriteWholeFile(const CString& path, std::string_view content, FileIo& io) {
    using Step = CFileException::Step;
    struct stat status {};
    if (io.Lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            throw CFileException(Step::Resolve, errno, path);
        }
        const rewriting::NewFilePlace place = rewriting::LocateNew(path, io);
        // A file made anew takes only its mode, and a mode not set raises.
        if (!rewriting::ReplaceByRename(place.where, content, path, io)) {
            throw CFileException(Step::Write, ENOTSUP, path);
        }
        return;
    }
    RecoverRewrite(path, io);
    CFile file(io);
    if (!file.Open(path, CFile::Mode::Read)) {
        const int error = file.OpenError();
        throw CFileException(error == EISDIR || error == EINVAL ? Step::Replace : Step::Resolve,
                             error, path);
    }
    const CString old = file.ReadAll();
    RewriteOpenedFile(file.Checked(), path, content, old, io);
    file.Close();
}
