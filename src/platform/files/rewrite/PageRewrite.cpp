/*
 * Makes a page's backup copies and records durable, then overwrites the page where it stands. A
 * failure in the first part throws before the page is touched.
 */
#include "PageRewrite.h"

#include "CFileException.h"
#include "CommitBatch.h"
#include "FileLocation.h"
#include "FolderFlush.h"
#include "InPlaceRewrite.h"
#include "NewVersion.h"

#include <cerrno>

namespace rewriting {

using Step = CFileException::Step;

void MakePrerequisitesLast(const PageRewrite& page, FileIo& io) {
    CopyPlaces places(io);
    for (const CString& path : page.prerequisites.copiesOfOldContent) {
        const Location where = places.Of(path);
        const UniqueFd folder = OpenFolder(io, where, path);
        NewVersion copy(io, where, path);
        // A file made anew takes only its mode, and a mode not set raises.
        if (!copy.Write(page.OldContent())) {
            throw CFileException(Step::Write, ENOTSUP, path);
        }
        // Flushed before it gets its name, so that a crash cannot leave the name on partly written
        // content.
        if (io.Fsync(copy.Fd()) != 0) {
            throw CFileException(Step::Flush, errno, path);
        }
        copy.PutInPlaceOfNone();
        // Only Failed stops the page; any other result lets it go on.
        if (FlushFolder(io, folder.Get()) == FolderFlush::Failed) {
            throw CFileException(Step::FlushFolder, errno, path);
        }
    }
    for (const RecordToFlush& record : page.prerequisites.records) {
        if (io.Fdatasync(record.fd) != 0) {
            throw CFileException(Step::Flush, errno, record.name);
        }
    }
}

void RewriteInPlaceAfterPrerequisites(const PageRewrite& page, FileIo& io) {
    MakePrerequisitesLast(page, io);
    // The old content may be only a view of the buffer it was read into, which must outlive this
    // call.
    RewriteInPlace(LocateOpened(page.replaced), page.newContent, page.OldContent(), page.listedPath,
                   io);
}

}  // namespace rewriting
