#include "InPlaceRewrite.h"

#include "CFileException.h"
#include "DescriptorPath.h"
#include "FileBytes.h"
#include "RewriteJournal.h"
#include "Sha256.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>

namespace rewriting {

namespace {

using Step = CFileException::Step;
using Detail = CFileException::Detail;

// Opens the file itself again with `flags`, through its descriptor, so that no name swapped
// meanwhile leads elsewhere. It takes no memory, so that putting the old content back cannot
// fail for the lack of it.
int Reopen(const Location& where, int flags, FileIo& io) {
    return io.Open(DescriptorPath(where.fileFd).c_str(), flags);
}

// Writes `content` over the file itself, from its first byte, and cuts it to that length.
void OverwriteInPlace(const Location& where, std::string_view content, const CString& listedPath,
                      FileIo& io) {
    UniqueFd fd(io, Reopen(where, O_WRONLY | O_CLOEXEC, io));
    if (!fd) {
        throw CFileException(Step::Write, errno, listedPath);
    }
    if (const int error = WriteAll(io, fd.Get(), content, 0); error != 0) {
        throw CFileException(Step::Write, error, listedPath);
    }
    if (io.Ftruncate(fd.Get(), static_cast<off_t>(content.size())) != 0) {
        throw CFileException(Step::Write, errno, listedPath);
    }
    if (io.Fdatasync(fd.Get()) != 0) {
        throw CFileException(Step::Flush, errno, listedPath);
    }
    if (!fd.Close()) {
        throw CFileException(Step::Close, errno, listedPath);
    }
}

// Whether the file's content has the SHA-256 `hash`, read a piece at a time: the page may be
// larger than anything the tool holds.
bool Holds(const Location& where, const CString& hash, const CString& listedPath, FileIo& io) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    const UniqueFd fd(io, Reopen(where, O_RDONLY | O_CLOEXEC, io));
    if (!fd) {
        throw CFileException(Step::Read, errno, listedPath);
    }
    Sha256 digest;
    CString piece;
    for (;;) {
        if (const int error = ReadAll(io, fd.Get(), piece, kPiece, kPiece); error != 0) {
            throw CFileException(Step::Read, error, listedPath);
        }
        if (piece.empty()) {
            return digest.FinishHex() == hash;
        }
        digest.Update(piece);
    }
}

}  // namespace

void RewriteInPlace(const Location& where, std::string_view newContent, std::string_view oldContent,
                    const CString& listedPath, FileIo& io) {
    RewriteJournal journal(io, where, listedPath);
    journal.Save(oldContent, newContent);
    try {
        OverwriteInPlace(where, newContent, listedPath, io);
    } catch (const CFileException&) {
        try {
            OverwriteInPlace(where, oldContent, listedPath, io);
        } catch (const CFileException& restoreFailure) {
            journal.Keep();
            throw CFileException(Step::Restore, restoreFailure.GetOsError(), listedPath,
                                 Detail::OldContentSavedIn, journal.Path());
        }
        journal.Remove();
        throw;
    }
    // The file is whole: a copy that cannot be removed now is removed by the next run.
    journal.Remove();
}

bool RecoverInPlaceRewrite(const CheckedFile& page, const CString& listedPath, FileIo& io) {
    const Location where = LocateOpened(page);
    RewriteJournal journal(io, where, listedPath);
    const auto found = journal.Find();
    if (!found) {
        return false;
    }
    bool putBack = false;
    try {
        if (!found->newContentHash || !Holds(where, *found->newContentHash, listedPath, io)) {
            OverwriteInPlace(where, found->oldContent, listedPath, io);
            putBack = true;
            io.Note({FileNote::Kind::PutBack, journal.Path(), listedPath});
        }
    } catch (const CFileException& failure) {
        throw CFileException(Step::Restore, failure.GetOsError(), listedPath,
                             Detail::OldContentSavedIn, journal.Path());
    }
    if (!journal.Remove()) {
        throw CFileException(Step::Restore, errno, listedPath, Detail::SavedCopyNotRemoved,
                             journal.Path());
    }
    return putBack;
}

}  // namespace rewriting
